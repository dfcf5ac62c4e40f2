// Worker-thread base class of the QRN utilities library.
#ifndef QRN_THREAD_MANAGER_H
#define QRN_THREAD_MANAGER_H

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#include <atomic>

// A class that owns one POSIX thread running its virtual body threadProcess.
// The body waits on m_semWork for work, leaves when m_nState is 1 (stop
// requested), writes 2 into m_nState on leaving and posts m_semDone.
class CThreadManger {
public:
    CThreadManger();
    // Joins the thread if it was started and not yet joined.  The owner asks
    // it to stop first (finish(), then a wait on m_semDone).
    virtual ~CThreadManger();

    CThreadManger(const CThreadManger&) = delete;
    CThreadManger& operator=(const CThreadManger&) = delete;

    // Stores the argument that threadRun hands to the body. Returns 0.
    int threadInit(void* arg);
    // Starts the thread, named name when not null (see qrn_thread_name.h).
    // Returns 0, or -1 when the thread cannot be created.
    int threadRun(const char* name = nullptr);
    // 1 once threadRun has started the thread (until it is joined).
    bool threadStarted() const { return m_bThreadStarted; }
    // Waits for a started thread to end and collects it; at once without one.
    // After the join nothing of the thread runs any more, so an owner calls
    // it before freeing what the body used.
    void threadJoin();

    // Posts the work semaphore.
    void setAddWork();
    // Requests a stop (state 1) and wakes the body's wait for work.
    void finish();

    // 0 idle (ready for work), 1 busy, 2 finished.
    void setWorkingStatus(int status);
    int getWorkingStatus() const;

    // The thread body.
    virtual int threadProcess(void* arg) = 0;

protected:
    // sem_wait that goes on waiting when a signal interrupts it (EINTR):
    // returns once the semaphore has been taken (at once for one that is
    // not a valid semaphore).
    static void waitUninterrupted(sem_t* sem);

    sem_t m_semWork;
    sem_t m_semDone;
    pthread_mutex_t m_mutex;
    std::atomic<int32_t> m_nState;

private:
    static void* threadEntry(void* self);

    pthread_t m_thread;
    void* m_pArg;
    bool m_bThreadStarted;
    std::atomic<int32_t> m_nWorkingStatus;
};

#endif
