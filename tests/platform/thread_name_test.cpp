// Thread names of the utilities layer, read back from /proc/self/task/*/comm
// as a profiler or a crash report sees them.
#include "qrn_thread_name.h"

#include <semaphore.h>

#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qrn_parallel.h"
#include "qrn_thread_manager.h"
#include "support/thread_names.h"

namespace {

class IdleWorker : public CThreadManger {
public:
    int threadProcess(void*) override {
        sem_wait(&m_semWork);  // the stop request
        m_nState.store(2);
        sem_post(&m_semDone);
        return 0;
    }
    void stop() {
        finish();
        sem_wait(&m_semDone);
        threadJoin();
    }
};

// Writes the name of the thread running piece i into names[i].
void* recordName(CQRNParallelParam* piece, void* param) {
    static_cast<std::string*>(param)[piece->index] = ownThreadName();
    return nullptr;
}

}  // namespace

TEST(ThreadName, LongNamesAreCutToFifteenCharacters) {
    if (threadNames().empty()) GTEST_SKIP() << "/proc/self/task is not readable here";
    struct Case {
        const char* prefix;  // null: qrnSetThreadName(name) instead of the indexed form
        const char* name;
        int index;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "qrn-worker", 0, "qrn-worker"},
        {nullptr, "a-name-of-twenty-chars", 0, "a-name-of-twent"},
        {nullptr, "exactly-15-char", 0, "exactly-15-char"},
        {"qrn-par", nullptr, 3, "qrn-par-3"},
        {"qrn-light", nullptr, 12, "qrn-light-12"},
        {"a-long-prefix", nullptr, 123, "a-long-prefix-1"},
    };
    for (const Case& c : cases) {
        std::string seen;
        std::thread t([&] {
            const int rc = c.prefix ? qrnSetThreadNameIndexed(pthread_self(), c.prefix, c.index)
                                    : qrnSetThreadName(pthread_self(), c.name);
            EXPECT_EQ(rc, 0);
            seen = ownThreadName();
        });
        t.join();
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(ThreadName, WorkerAndPoolThreadsCarryTheirNames) {
    if (threadNames().empty()) GTEST_SKIP() << "/proc/self/task is not readable here";
    ASSERT_EQ(threadNames().count("test-worker"), 0u);
    {
        IdleWorker worker;
        worker.threadInit(nullptr);
        ASSERT_EQ(worker.threadRun("test-worker"), 0);
        CQRNParallel runner("test-par");
        ASSERT_EQ(runner.Init(3), 0);
        CQRNParallel unnamed(nullptr);
        ASSERT_EQ(unnamed.Init(2), 0);

        std::map<std::string, int> names = threadNames();
        EXPECT_EQ(names["test-worker"], 1);
        for (const char* n : {"test-par-0", "test-par-1", "test-par-2"}) EXPECT_EQ(names[n], 1) << n;
        EXPECT_EQ(names.count("test-par-3"), 0u);
        // Threads without a name keep their creator's, the test program's.
        EXPECT_GE(names[ownThreadName()], 3);

        // A runner used without Init names the pool it starts then; a piece
        // on a pool thread reads the name from inside.
        CQRNParallel lazy("test-lazy");
        std::string pieceNames[8];
        lazy.Run(recordName, pieceNames, 8, nullptr);
        names = threadNames();
        for (const char* n : {"test-lazy-0", "test-lazy-1", "test-lazy-2", "test-lazy-3"})
            EXPECT_EQ(names[n], 1) << n;
        for (const std::string& n : pieceNames) EXPECT_TRUE(n == ownThreadName() || n.rfind("test-lazy-", 0) == 0) << n;
        worker.stop();
    }
    // Joined threads are gone with their names.
    for (const char* n : {"test-worker", "test-par-", "test-lazy-"}) EXPECT_EQ(threadsNamedAfterExit(n, 0), 0) << n;
}
