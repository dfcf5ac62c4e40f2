/*
 * Stands between the callers and libyuv's two scalers: a wrapped call first builds a key from its
 * inputs, then runs the real scaler, then passes the output planes to one shared step. Depending
 * on the mode, that step does nothing, stores the output bytes under the key, or overwrites them
 * with the bytes stored earlier. Mode, results and counters are globals under one mutex, which is
 * not held while a plane is hashed or scaled. For a replay the results must be in place before the
 * calls are made, because a key that is not found leaves the scaler's own output standing.
 */
#include "support/scaler_replay.h"

#include <libyuv/scale.h>
#include <stdint.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace {

// One plane of a scaler call, source and destination together. It only borrows the caller's
// pointers, so it is valid just for the length of the call. Strides are in bytes and may exceed
// the widths.
struct Plane {
    const uint8_t* src;
    int srcStride, srcWidth, srcHeight;
    uint8_t* dst;
    int dstStride, dstWidth, dstHeight;
};

// Guards the three globals below.
std::mutex g_mutex;
scaler_replay::Mode g_mode = scaler_replay::Mode::kPass;
std::map<std::string, std::vector<uint8_t>> g_results;
scaler_replay::Counts g_counts;

// Sizes, filter and a digest of the source rows of every plane.
std::string keyOf(const char* function, const Plane* planes, int count, int filter) {
    // A ScalePlane call from 640 x 480 to 384 x 288 with filter 1 gives "ScalePlane
    // 640x480>384x288:", the checksum in decimal, then " f1". I420Scale adds one such size and
    // checksum group per plane.
    std::string key = function;
    for (int p = 0; p < count; ++p) {
        const Plane& pl = planes[p];
        uLong crc = crc32(0L, Z_NULL, 0);
        // Row by row over the width only, so that the padding between width and stride, whose
        // content may vary, does not change the key.
        for (int y = 0; y < pl.srcHeight; ++y)
            crc = crc32(crc, pl.src + (size_t)y * pl.srcStride, (uInt)pl.srcWidth);
        key += ' ' + std::to_string(pl.srcWidth) + 'x' + std::to_string(pl.srcHeight) + '>' +
               std::to_string(pl.dstWidth) + 'x' + std::to_string(pl.dstHeight) + ':' +
               std::to_string(crc);
    }
    return key + " f" + std::to_string(filter);
}

// Packs the destination rows without their padding, plane after plane. Strides therefore need not
// match between the recording and the replaying call.
std::vector<uint8_t> gather(const Plane* planes, int count) {
    std::vector<uint8_t> bytes;
    for (int p = 0; p < count; ++p)
        for (int y = 0; y < planes[p].dstHeight; ++y) {
            const uint8_t* row = planes[p].dst + (size_t)y * planes[p].dstStride;
            bytes.insert(bytes.end(), row, row + planes[p].dstWidth);
        }
    return bytes;
}

// The inverse of gather. It reads as many bytes as the planes need without checking the length;
// the destination sizes are part of the key, so a result recorded under the same key has that
// length.
void scatter(const std::vector<uint8_t>& bytes, const Plane* planes, int count) {
    size_t at = 0;
    for (int p = 0; p < count; ++p)
        for (int y = 0; y < planes[p].dstHeight; ++y) {
            std::copy(bytes.begin() + at, bytes.begin() + at + planes[p].dstWidth,
                      planes[p].dst + (size_t)y * planes[p].dstStride);
            at += planes[p].dstWidth;
        }
}

// libyuv reads a negative source height as a request to flip the picture. Such calls, and empty
// ones, get no key and so are neither recorded nor replaced.
bool plain(const Plane* planes, int count) {
    for (int p = 0; p < count; ++p)
        if (planes[p].srcWidth <= 0 || planes[p].srcHeight <= 0 || planes[p].dstWidth <= 0 ||
            planes[p].dstHeight <= 0)
            return false;
    return true;
}

// After the real call: keep its result, or put the recorded one in its place.
void afterCall(const Plane* planes, int count, const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The key is empty when the mode was kPass before the call or a size was not positive. The
    // mode is read again here because it may have changed while the scaler ran.
    if (g_mode == scaler_replay::Mode::kPass || key.empty()) return;
    ++g_counts.calls;
    if (g_mode == scaler_replay::Mode::kRecord) {
        // A repeated call with the same key replaces its earlier record.
        g_results[key] = gather(planes, count);
        return;
    }
    auto it = g_results.find(key);
    // Without a record the scaler's own output stays. The call is already counted, so calls minus
    // replayed is the number of misses in a replay.
    if (it == g_results.end()) return;
    ++g_counts.replayed;
    // Must come before scatter, which overwrites the output being compared.
    if (gather(planes, count) != it->second) ++g_counts.differed;
    scatter(it->second, planes, count);
}

// The inner block releases the mutex before the source is hashed. In kPass no source byte is read,
// so an ordinary run pays only for the lock.
std::string keyIfActive(const char* function, const Plane* planes, int count, int filter) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_mode == scaler_replay::Mode::kPass) return std::string();
    }
    return plain(planes, count) ? keyOf(function, planes, count, filter) : std::string();
}

}  // namespace

extern "C" {
// With --wrap the linker sends calls of the plain name to the __wrap_ function and resolves the
// __real_ name to libyuv's own. Both need C linkage to keep these exact symbol names.
void __real_ScalePlane(const uint8_t* src, int src_stride, int src_width, int src_height,
                       uint8_t* dst, int dst_stride, int dst_width, int dst_height,
                       enum libyuv::FilterMode filtering);
int __real_I420Scale(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                     int src_stride_u, const uint8_t* src_v, int src_stride_v, int src_width,
                     int src_height, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                     int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int dst_width,
                     int dst_height, enum libyuv::FilterMode filtering);

void __wrap_ScalePlane(const uint8_t* src, int src_stride, int src_width, int src_height,
                       uint8_t* dst, int dst_stride, int dst_width, int dst_height,
                       enum libyuv::FilterMode filtering) {
    const Plane planes[1] = {
        {src, src_stride, src_width, src_height, dst, dst_stride, dst_width, dst_height}};
    // The key is taken from the source as the engine hands it over.
    const std::string key = keyIfActive("ScalePlane", planes, 1, filtering);
    __real_ScalePlane(src, src_stride, src_width, src_height, dst, dst_stride, dst_width,
                      dst_height, filtering);
    afterCall(planes, 1, key);
}

int __wrap_I420Scale(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                     int src_stride_u, const uint8_t* src_v, int src_stride_v, int src_width,
                     int src_height, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
                     int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int dst_width,
                     int dst_height, enum libyuv::FilterMode filtering) {
    // Chroma sizes round up as in I420: a width of 5 has 3 chroma columns. Rounding down would
    // leave the last column out of the key and the record.
    const int sw2 = (src_width + 1) / 2, sh2 = (src_height + 1) / 2;
    const int dw2 = (dst_width + 1) / 2, dh2 = (dst_height + 1) / 2;
    const Plane planes[3] = {
        {src_y, src_stride_y, src_width, src_height, dst_y, dst_stride_y, dst_width, dst_height},
        {src_u, src_stride_u, sw2, sh2, dst_u, dst_stride_u, dw2, dh2},
        {src_v, src_stride_v, sw2, sh2, dst_v, dst_stride_v, dw2, dh2}};
    const std::string key = keyIfActive("I420Scale", planes, 3, filtering);
    const int r = __real_I420Scale(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v,
                                   src_width, src_height, dst_y, dst_stride_y, dst_u, dst_stride_u,
                                   dst_v, dst_stride_v, dst_width, dst_height, filtering);
    // A nonzero result means that the scaler failed, so its output is neither recorded nor
    // replaced.
    if (r == 0) afterCall(planes, 3, key);
    return r;
}
}

namespace scaler_replay {

// Keeps results and counters, so a process can record and then replay its own results.
void setMode(Mode mode) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mode = mode;
}

// The mode stays as it is.
void clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_results.clear();
    g_counts = Counts();
}

Counts counts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_counts;
}

// One record per line of text (the key), then its bytes, their count first.
bool save(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::ofstream f(path, std::ios::binary);
    for (const auto& r : g_results) {
        // The key holds no line break, so load can read it back with getline. The count is needed
        // because the raw bytes may themselves contain line breaks.
        f << r.first << '\n' << r.second.size() << '\n';
        f.write(reinterpret_cast<const char*>(r.second.data()), (std::streamsize)r.second.size());
    }
    return (bool)f;
}

// Adds to the results already held; a key present in both takes the bytes from the file.
bool load(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::string key, size;
    // Nothing separates a record's bytes from the next key, so after the read the stream stands at
    // the start of that key.
    while (std::getline(f, key) && std::getline(f, size)) {
        std::vector<uint8_t> bytes(std::strtoul(size.c_str(), nullptr, 10));
        f.read(reinterpret_cast<char*>(bytes.data()), (std::streamsize)bytes.size());
        // The file ended inside a record. The records read before it stay loaded.
        if (!f) return false;
        g_results[key] = std::move(bytes);
    }
    return f.eof();
}

}  // namespace scaler_replay
