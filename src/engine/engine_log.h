// Timing helpers and process-wide statistics shared by every stage (the log
// tags and macros: common/qrn_log.h).
#ifndef QRN_ENGINE_ENGINE_LOG_H
#define QRN_ENGINE_ENGINE_LOG_H

#include <stdint.h>
#include <sys/time.h>

#include <atomic>

#include "common/qrn_log.h"

inline timeval timeOfDay() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv;
}

// (seconds difference) * 1,000,000 + (microseconds difference).
inline int64_t elapsedMicros(const timeval& start, const timeval& end) {
    return (int64_t)(end.tv_sec - start.tv_sec) * 1000000 + (end.tv_usec - start.tv_usec);
}

inline int64_t elapsedMillis(const timeval& start, const timeval& end) {
    return elapsedMicros(start, end) / 1000;
}

// A process-wide windowed count and total, updated together in one atomic
// word: the count in the top 16 bits, the total in the low 48.
class WindowedStatistics {
public:
    struct Sample {
        int64_t count;
        int64_t total;
    };

    // Adds value; when the count is already above resetAbove the window
    // restarts with this value alone.  Returns the new state.
    Sample add(int64_t value, int64_t resetAbove) {
        uint64_t old = m_word.load(std::memory_order_relaxed);
        for (;;) {
            Sample s = unpack(old);
            if (s.count > resetAbove) {
                s.count = 0;
                s.total = 0;
            }
            s.count += 1;
            s.total += value;
            uint64_t next = pack(s);
            if (m_word.compare_exchange_weak(old, next, std::memory_order_relaxed)) return s;
        }
    }

private:
    static constexpr uint64_t kTotalMask = (uint64_t(1) << 48) - 1;
    static Sample unpack(uint64_t w) { return Sample{(int64_t)(w >> 48), (int64_t)(w & kTotalMask)}; }
    static uint64_t pack(const Sample& s) {
        return ((uint64_t)(s.count & 0xffff) << 48) | ((uint64_t)s.total & kTotalMask);
    }
    std::atomic<uint64_t> m_word{0};
};

// A process-wide count and total that are never reset.
class CumulativeStatistics {
public:
    // Adds value and returns the average over all values so far.
    int64_t addAndAverage(int64_t value) {
        int64_t count = m_count.fetch_add(1, std::memory_order_relaxed) + 1;
        int64_t total = m_total.fetch_add(value, std::memory_order_relaxed) + value;
        return total / count;
    }
    // Adds one pass without a value and returns the pass count.
    int64_t addPass() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Adds value to the total and returns the new total.
    int64_t addTotal(int64_t value) { return m_total.fetch_add(value, std::memory_order_relaxed) + value; }
    int64_t count() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_count{0};
    std::atomic<int64_t> m_total{0};
};

#endif
