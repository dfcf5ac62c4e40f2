// What every fuzz target shares: a reader over the input, the check that
// aborts on a broken property, buffers of exactly the size asked for, and
// the seed list each target hands to its replay binary.
#ifndef QRN_TESTS_FUZZ_FUZZ_INPUT_H
#define QRN_TESTS_FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Reads the input front to back; past its end every read gives 0.
class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool empty() const { return m_p >= m_end; }
    size_t left() const { return m_p < m_end ? (size_t)(m_end - m_p) : 0; }
    uint8_t u8() { return m_p < m_end ? *m_p++ : 0; }
    // Low byte first; the reads are sequenced (the operands of | are not).
    uint16_t u16() {
        const uint16_t lo = u8();
        return (uint16_t)(lo | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | ((uint32_t)u16() << 16);
    }
    int32_t i32() { return (int32_t)u32(); }
    // lo .. hi inclusive, from two bytes.
    int range(int lo, int hi) { return lo + (int)(u16() % (uint32_t)(hi - lo + 1)); }
    // A coordinate: mostly near [lo, hi], sometimes anywhere in int32.
    int32_t coord(int lo, int hi) {
        const uint8_t mode = u8();
        if (mode < 224) return lo - 16 + (int32_t)(u16() % (uint32_t)(hi - lo + 33));
        static const int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -65536, -32768, 32767, 65535, INT32_MAX - 1,
                                            INT32_MAX};
        if (mode < 240) return kExtremes[mode % 8];
        return i32();
    }
    // The rest of the input, for pixel contents.
    const uint8_t* rest() const { return m_p; }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

inline void fuzzCheck(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz check failed: %s\n", what);
        abort();
    }
}

// A heap block of exactly n bytes (at least 1), so AddressSanitizer reports
// the first byte read or written past either end.
class FuzzBuffer {
public:
    explicit FuzzBuffer(size_t n) : m_size(n), m_data(new uint8_t[n ? n : 1]) {}
    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    uint8_t& operator[](size_t i) { return m_data[i]; }
    // The input's remaining bytes over and over (each pass shifted by one
    // byte, so short inputs still give varied pixels), or noise from seed.
    void fill(const uint8_t* src, size_t srcSize, uint32_t seed) {
        if (srcSize == 0) {
            for (size_t i = 0; i < m_size; ++i) {
                seed = seed * 1664525u + 1013904223u;
                m_data[i] = (uint8_t)(seed >> 24);
            }
            return;
        }
        for (size_t i = 0, pass = 0; i < m_size; ++pass) {
            const size_t from = srcSize > 1 ? pass % srcSize : 0;
            const size_t n = std::min(m_size - i, srcSize - from);
            memcpy(m_data.get() + i, src + from, n);
            i += n;
        }
    }
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(m_data.get(), m_data.get() + m_size); }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
};

// Seeds of a target: named inputs its replay binary writes with --write-seeds.
using FuzzSeeds = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
FuzzSeeds fuzzSeeds();

// Builds an input in the reader's byte order.
struct FuzzSeedBytes {
    std::vector<uint8_t> b;
    FuzzSeedBytes& u8(int v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    FuzzSeedBytes& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    FuzzSeedBytes& i32(int64_t v) { return u16((int)(v & 0xFFFF)).u16((int)((v >> 16) & 0xFFFF)); }
    // A value that range(lo, hi) reads back as v.
    FuzzSeedBytes& range(int lo, int v) { return u16(v - lo); }
    // A value that coord(lo, hi) reads back as v (v within [lo - 16, hi + 16]).
    FuzzSeedBytes& coord(int lo, int v) { return u8(0).u16(v - lo + 16); }
    // n bytes of noise.
    FuzzSeedBytes& noise(size_t n, uint32_t seed) {
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            b.push_back((uint8_t)(seed >> 24));
        }
        return *this;
    }
};

#endif
