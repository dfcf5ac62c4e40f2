// CThreadManger: the start / work / stop handshake with a body written the
// way the engine's workers are.
#include "qrn_thread_manager.h"

#include <errno.h>
#include <time.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// Waits at most a few seconds, so a broken handshake fails instead of hanging.
bool waitFor(sem_t* sem) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    int rc;
    while ((rc = sem_timedwait(sem, &deadline)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

class CountingWorker : public CThreadManger {
public:
    CountingWorker() { sem_init(&m_jobDone, 0, 0); }
    ~CountingWorker() override { sem_destroy(&m_jobDone); }

    int threadProcess(void* arg) override {
        m_arg.store(arg);
        for (;;) {
            setWorkingStatus(0);
            sem_wait(&m_semWork);
            if (m_nState.load() == 1) {
                setWorkingStatus(2);
                m_nState.store(2);
                sem_post(&m_semDone);  // the last access to this object
                return 0;
            }
            setWorkingStatus(1);
            m_jobs.fetch_add(1);
            sem_post(&m_jobDone);
        }
    }

    bool waitJob() { return waitFor(&m_jobDone); }
    bool waitStopped() { return waitFor(&m_semDone); }
    bool workPending() { return sem_trywait(&m_semWork) == 0; }
    int state() const { return m_nState.load(); }
    int jobs() const { return m_jobs.load(); }
    void* argSeen() const { return m_arg.load(); }

private:
    sem_t m_jobDone;
    std::atomic<int> m_jobs{0};
    std::atomic<void*> m_arg{nullptr};
};

TEST(ThreadManager, StartWorkStop) {
    int tag = 0;
    CountingWorker worker;
    EXPECT_EQ(worker.getWorkingStatus(), 0);
    EXPECT_EQ(worker.state(), 0);
    EXPECT_EQ(worker.threadInit(&tag), 0);
    EXPECT_FALSE(worker.threadStarted());
    ASSERT_EQ(worker.threadRun(), 0);
    EXPECT_TRUE(worker.threadStarted());

    for (int i = 1; i <= 3; ++i) {
        worker.setAddWork();
        ASSERT_TRUE(worker.waitJob());
        EXPECT_EQ(worker.jobs(), i);
    }
    EXPECT_EQ(worker.argSeen(), &tag);

    worker.finish();
    ASSERT_TRUE(worker.waitStopped());
    EXPECT_EQ(worker.getWorkingStatus(), 2);
    EXPECT_EQ(worker.state(), 2);
    // The destructor joins the thread that has left its body.
}

TEST(ThreadManager, JoinCollectsTheThreadOnce) {
    CountingWorker worker;
    worker.threadJoin();  // nothing started: returns at once
    ASSERT_EQ(worker.threadRun(), 0);
    worker.finish();
    ASSERT_TRUE(worker.waitStopped());
    worker.threadJoin();
    EXPECT_FALSE(worker.threadStarted());
    worker.threadJoin();  // a second join is a no-op, and so is the destructor's
}

TEST(ThreadManager, FinishWithoutThreadDoesNotBlock) {
    CountingWorker worker;
    worker.finish();
    EXPECT_FALSE(worker.threadStarted());
    EXPECT_EQ(worker.state(), 1);
    EXPECT_TRUE(worker.workPending());  // the wake-up was posted, nobody took it
    EXPECT_EQ(worker.jobs(), 0);

    worker.setWorkingStatus(1);
    EXPECT_EQ(worker.getWorkingStatus(), 1);
    // Leaving scope must not wait for a thread that never ran.
}

}  // namespace
