// Slices grouped into pieces: every slice runs once with its own index and
// the run's slice count, whatever the number of pieces; the piece counts
// for an amount of work.
#include "qrn_slice_groups.h"

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Seen {
    std::vector<std::atomic<int>> hits;
    std::atomic<int> wrongCount{0};
    std::atomic<int> threads{0};
    int slices;
    explicit Seen(int n) : hits((size_t)n), slices(n) {
        for (auto& h : hits) h.store(0);
    }
};

void* recordSlice(CQRNParallelParam* slice, void* param) {
    Seen* s = static_cast<Seen*>(param);
    if (slice->count != s->slices || slice->index < 0 || slice->index >= s->slices)
        s->wrongCount.fetch_add(1);
    else
        s->hits[(size_t)slice->index].fetch_add(1);
    return nullptr;
}

}  // namespace

TEST(SliceGroups, EverySliceOnceWithItsOwnIndex) {
    CQRNParallel runner;
    ASSERT_EQ(runner.Init(3), 0);
    for (int slices : {1, 6, 8, 13}) {
        for (int pieces : {-2, 0, 1, 2, 3, 5, 8, 20}) {
            Seen seen(slices);
            runSliceGroups(runner, recordSlice, &seen, slices, pieces);
            EXPECT_EQ(seen.wrongCount.load(), 0) << slices << " slices, " << pieces << " pieces";
            for (int i = 0; i < slices; ++i)
                EXPECT_EQ(seen.hits[(size_t)i].load(), 1) << "slice " << i << " of " << slices << ", " << pieces;
        }
    }
    Seen none(1);
    runSliceGroups(runner, recordSlice, &none, 0, 4);
    runSliceGroups(runner, nullptr, &none, 4, 4);
    EXPECT_EQ(none.hits[0].load(), 0);
}

// A group is a run of consecutive slices, taken in order on one thread.
TEST(SliceGroups, GroupsAreConsecutiveSlicesOnOneThread) {
    struct Order {
        std::thread::id owner[8];
    };
    static Order order;
    CQRNParallel runner;
    ASSERT_EQ(runner.Init(4), 0);
    for (auto& id : order.owner) id = std::thread::id();
    auto slice = [](CQRNParallelParam* s, void*) -> void* {
        order.owner[s->index] = std::this_thread::get_id();
        return nullptr;
    };
    runSliceGroups(runner, slice, nullptr, 8, 3);  // groups [0, 2), [2, 5), [5, 8)
    EXPECT_EQ(order.owner[0], order.owner[1]);
    EXPECT_EQ(order.owner[2], order.owner[3]);
    EXPECT_EQ(order.owner[3], order.owner[4]);
    EXPECT_EQ(order.owner[5], order.owner[6]);
    EXPECT_EQ(order.owner[6], order.owner[7]);
}

// A slice that throws fails the run, as a failed piece fails a plain run;
// the exception goes no further and the runner serves the next run.
TEST(SliceGroups, ASliceThatThrowsFailsTheRun) {
    CQRNParallel runner;
    ASSERT_EQ(runner.Init(3), 0);
    auto throwing = [](CQRNParallelParam* s, void* param) -> void* {
        if (s->index == 5) throw std::bad_alloc();
        static_cast<Seen*>(param)->hits[(size_t)s->index].fetch_add(1);
        return nullptr;
    };
    for (int pieces : {1, 3, 8}) {
        Seen seen(8);
        EXPECT_EQ(runSliceGroups(runner, throwing, &seen, 8, pieces), -1) << pieces << " pieces";
        EXPECT_EQ(seen.hits[5].load(), 0);
    }
    Seen seen(8);
    EXPECT_EQ(runSliceGroups(runner, recordSlice, &seen, 8, 3), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen.hits[(size_t)i].load(), 1);
}

TEST(SliceGroups, PiecesFollowTheBytes) {
    struct Case {
        int64_t bytes, per;
        int max, pieces;
    };
    const Case cases[] = {
        {0, 1 << 20, 7, 1},           {1 << 20, 1 << 20, 7, 1},     {(1 << 20) + 1, 1 << 20, 7, 2},
        {2073600, 1 << 20, 7, 2},     {12000000, 1 << 20, 7, 7},    {12000000, 1 << 20, 1, 1},
        {12000000, 0, 7, 1},          {12000000, -5, 7, 1},         {5 << 20, 1 << 20, 0, 1},
        {INT64_MAX, 1, 6, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(piecesForBytes(c.bytes, c.per, c.max), c.pieces) << c.bytes << " / " << c.per << " max " << c.max;
}
