// CQRNParallel / CQRNPThreadPool runs and the row ranges of the pieces.
#include "qrn_parallel.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

const int kMaxPieces = 64;

struct Tally {
    std::atomic<int> hits[kMaxPieces];
    std::atomic<int> wrongCount{0};
    int count = 0;
    Tally() { reset(0); }
    void reset(int n) {
        count = n;
        wrongCount.store(0);
        for (auto& h : hits) h.store(0);
    }
};

// Slow enough that a run returning before its pieces would show up.
void* countPiece(CQRNParallelParam* piece, void* param) {
    Tally* t = static_cast<Tally*>(param);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (piece->count != t->count || piece->index < 0 || piece->index >= kMaxPieces) {
        t->wrongCount.fetch_add(1);
    } else {
        t->hits[piece->index].fetch_add(1);
    }
    return nullptr;
}

void expectEachPieceOnce(const Tally& t, int n) {
    EXPECT_EQ(t.wrongCount.load(), 0) << "n=" << n;
    for (int i = 0; i < kMaxPieces; ++i) {
        EXPECT_EQ(t.hits[i].load(), i < n ? 1 : 0) << "n=" << n << " piece " << i;
    }
}

enum class RunnerSetup { Init3, NoInit, StartedPool, IdlePool };

TEST(Parallel, RunExecutesEveryPieceOnce) {
    const RunnerSetup setups[] = {RunnerSetup::Init3, RunnerSetup::NoInit, RunnerSetup::StartedPool,
                                  RunnerSetup::IdlePool};
    const int sizes[] = {1, 2, 4, 5, 17, kMaxPieces};
    for (RunnerSetup setup : setups) {
        CQRNParallel runner;
        CQRNPThreadPool pool;
        CQRNPThreadPool* given = nullptr;
        if (setup == RunnerSetup::Init3) {
            ASSERT_EQ(runner.Init(3), 0);
        } else if (setup == RunnerSetup::StartedPool) {
            ASSERT_EQ(pool.start(2), 0);
            EXPECT_EQ(pool.threadCount(), 2);
            given = &pool;
        } else if (setup == RunnerSetup::IdlePool) {
            given = &pool;  // never started: the caller runs the pieces
        }
        for (int n : sizes) {
            SCOPED_TRACE(testing::Message() << "setup " << static_cast<int>(setup));
            Tally t;
            t.reset(n);
            EXPECT_EQ(runner.Run(countPiece, &t, n, given), 0);
            expectEachPieceOnce(t, n);
        }
    }
}

void* failPiece(CQRNParallelParam*, void* param) {
    static_cast<std::atomic<int>*>(param)->fetch_add(1);
    return nullptr;
}

TEST(Parallel, NonPositiveCountReturnsAtOnce) {
    CQRNParallel runner;
    std::atomic<int> calls{0};
    EXPECT_EQ(runner.Run(failPiece, &calls, 0, nullptr), 0);
    EXPECT_EQ(runner.Run(failPiece, &calls, -3, nullptr), 0);
    EXPECT_EQ(calls.load(), 0);
}

void* fastPiece(CQRNParallelParam* piece, void* param) {
    static_cast<Tally*>(param)->hits[piece->index].fetch_add(1);
    return nullptr;
}

// Many short runs back to back: a piece of one run must never be lost to or
// repeated in the next.
TEST(Parallel, BackToBackRuns) {
    CQRNParallel runner;
    ASSERT_EQ(runner.Init(4), 0);
    Tally t;
    const int runs = 500;
    for (int r = 0; r < runs; ++r) {
        runner.Run(fastPiece, &t, 8, nullptr);
    }
    for (int i = 0; i < kMaxPieces; ++i) {
        EXPECT_EQ(t.hits[i].load(), i < 8 ? runs : 0) << "piece " << i;
    }
}

// Runs of fewer pieces than threads wake only some of the threads; the
// pieces are still each run once, run after run, including when a woken
// thread has not yet gone back to waiting.
TEST(Parallel, BackToBackRunsOfFewerPiecesThanThreads) {
    CQRNParallel runner;
    ASSERT_EQ(runner.Init(6), 0);
    Tally t;
    const int runs = 300;
    const int counts[] = {2, 3, 6, 2, 7};
    int expected[kMaxPieces] = {};
    for (int r = 0; r < runs; ++r) {
        const int n = counts[r % 5];
        runner.Run(fastPiece, &t, n, nullptr);
        for (int i = 0; i < n; ++i) ++expected[i];
    }
    for (int i = 0; i < kMaxPieces; ++i) EXPECT_EQ(t.hits[i].load(), expected[i]) << "piece " << i;
}

struct Nested {
    CQRNParallel* runner;
    Tally inner[4];
};

void* nestingPiece(CQRNParallelParam* piece, void* param) {
    Nested* n = static_cast<Nested*>(param);
    n->inner[piece->index].reset(6);
    n->runner->Run(countPiece, &n->inner[piece->index], 6, nullptr);
    return nullptr;
}

// A piece that runs its own pieces, and two callers sharing one runner, both
// complete with every piece run once.
TEST(Parallel, NestedAndConcurrentRuns) {
    CQRNParallel runner;
    ASSERT_EQ(runner.Init(2), 0);
    Nested nested;
    nested.runner = &runner;
    runner.Run(nestingPiece, &nested, 4, nullptr);
    for (const Tally& t : nested.inner) expectEachPieceOnce(t, 6);

    Tally a, b;
    std::thread other([&] {
        for (int r = 0; r < 50; ++r) runner.Run(fastPiece, &a, 5, nullptr);
    });
    for (int r = 0; r < 50; ++r) runner.Run(fastPiece, &b, 7, nullptr);
    other.join();
    for (int i = 0; i < kMaxPieces; ++i) {
        EXPECT_EQ(a.hits[i].load(), i < 5 ? 50 : 0);
        EXPECT_EQ(b.hits[i].load(), i < 7 ? 50 : 0);
    }
}

// A run in which one piece throws: on the calling thread, or on a pool
// thread.  The others take a while, so a run that returned (or unwound)
// before them would show pieces still running.
struct Throwing {
    pthread_t caller;
    bool throwOnCaller = true;
    bool waitForPool = false;
    std::atomic<bool> armed{true};
    std::atomic<int> thrown{0};
    std::atomic<int> running{0};
    std::atomic<int> offCaller{0};
};

void* throwingPiece(CQRNParallelParam*, void* param) {
    Throwing* t = static_cast<Throwing*>(param);
    const bool onCaller = pthread_equal(pthread_self(), t->caller) != 0;
    // Where a pool thread must take a piece (to throw, or to show the pool
    // is free again), the caller's pieces hold back (up to 5 s) until one
    // has, so that a slow wake-up under load cannot leave them all to it.
    if (onCaller && t->waitForPool) {
        for (int i = 0; i < 5000 && t->thrown.load() == 0 && t->offCaller.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool expected = true;
    if (onCaller == t->throwOnCaller && t->armed.compare_exchange_strong(expected, false)) {
        t->thrown.fetch_add(1);
        throw std::runtime_error("piece failed");
    }
    t->running.fetch_add(1);
    if (!onCaller) t->offCaller.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t->running.fetch_sub(1);
    return nullptr;
}

// The exception stops in the runner, on whichever thread it was raised: Run
// answers -1 only once no other piece runs, and the next run uses the pool
// threads again and runs every piece.
TEST(Parallel, PieceThatThrowsFailsTheRunAndNothingElse) {
    for (bool throwOnCaller : {true, false}) {
        for (bool withThreads : {true, false}) {
            if (!throwOnCaller && !withThreads) continue;  // no other thread
            SCOPED_TRACE(testing::Message() << (throwOnCaller ? "calling thread" : "pool thread")
                                            << (withThreads ? ", 3 pool threads" : ", no pool thread"));
            CQRNParallel runner;
            CQRNPThreadPool idle;  // never started: the caller runs every piece
            if (withThreads) {
                ASSERT_EQ(runner.Init(3), 0);
                // Threads that start after a run began wait for the next one.
                Tally warm;
                warm.reset(8);
                runner.Run(countPiece, &warm, 8, nullptr);
            }
            for (int round = 0; round < 3; ++round) {
                Throwing t;
                t.caller = pthread_self();
                t.throwOnCaller = throwOnCaller;
            t.waitForPool = !throwOnCaller;
                EXPECT_EQ(runner.Run(throwingPiece, &t, 8, withThreads ? nullptr : &idle), -1);
                EXPECT_EQ(t.running.load(), 0) << "a piece still runs";
                EXPECT_EQ(t.thrown.load(), 1);

                Tally after;
                after.reset(8);
                EXPECT_EQ(runner.Run(countPiece, &after, 8, withThreads ? nullptr : &idle), 0);
                expectEachPieceOnce(after, 8);
            }
            if (withThreads) {
                // The pool is not left taken by the failed run.
                Throwing quiet;
                quiet.caller = pthread_self();
                quiet.armed = false;  // nothing throws
                quiet.waitForPool = true;
                EXPECT_EQ(runner.Run(throwingPiece, &quiet, 8, nullptr), 0);
                EXPECT_GT(quiet.offCaller.load(), 0);
            }
        }
    }
}

// ---- getThreadStartAndEndLine ---------------------------------------------------

struct RangeCase {
    int count, rows, align;
};

TEST(ThreadLines, RangesTileTheRowsOnAlignedBoundaries) {
    const RangeCase cases[] = {
        {4, 100, 1}, {4, 100, 2}, {3, 7, 1},   {3, 7, 2},   {8, 3, 1},  {8, 3, 2},
        {4, 101, 16}, {1, 10, 4}, {5, 5, 2},   {16, 720, 2}, {3, 2, 4}, {7, 1, 1},
        {6, 1080, 16}, {2, 99, 1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "count " << c.count << " rows " << c.rows << " align " << c.align);
        int expectedStart = 0;
        for (int i = 0; i < c.count; ++i) {
            int s = -1, e = -1;
            getThreadStartAndEndLine(c.count, i, c.rows, s, e, c.align);
            // Contiguous from 0 to rows: disjoint and covering.
            EXPECT_EQ(s, expectedStart) << "piece " << i;
            EXPECT_LE(s, e) << "piece " << i;
            EXPECT_EQ(s % c.align, 0) << "piece " << i;
            if (i + 1 < c.count) {
                EXPECT_EQ(e % c.align, 0) << "piece " << i;
            } else {
                EXPECT_EQ(e, c.rows);
            }
            expectedStart = e;
        }
    }
}

TEST(ThreadLines, EvenSplitIsBalanced) {
    // 100 rows over 4 pieces: 25 each.
    for (int i = 0; i < 4; ++i) {
        int s = -1, e = -1;
        getThreadStartAndEndLine(4, i, 100, s, e, 1);
        EXPECT_EQ(s, 25 * i);
        EXPECT_EQ(e, 25 * (i + 1));
    }
}

TEST(ThreadLines, InvalidArgumentsGiveEmptyRange) {
    struct Bad {
        int count, index, rows, align;
    };
    const Bad cases[] = {
        {0, 0, 100, 1},  {-2, 0, 100, 1}, {4, -1, 100, 1}, {4, 4, 100, 1},
        {4, 0, 0, 1},    {4, 0, -8, 1},   {4, 0, 100, 0},  {4, 1, 100, -2},
    };
    for (const Bad& c : cases) {
        int s = -1, e = -1;
        getThreadStartAndEndLine(c.count, c.index, c.rows, s, e, c.align);
        EXPECT_EQ(s, e) << c.count << " " << c.index << " " << c.rows << " " << c.align;
    }
}

}  // namespace
