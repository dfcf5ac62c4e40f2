// Worker-thread base class: one POSIX thread running the derived body.
#include "qrn_thread_manager.h"

#include <errno.h>

#include "qrn_thread_name.h"

CThreadManger::CThreadManger()
    : m_nState(0), m_thread(), m_pArg(nullptr), m_bThreadStarted(false), m_nWorkingStatus(0) {
    sem_init(&m_semWork, 0, 0);
    sem_init(&m_semDone, 0, 0);
    pthread_mutex_init(&m_mutex, nullptr);
}

CThreadManger::~CThreadManger() {
    // The owner has already asked the body to leave (finish() and a wait on
    // m_semDone); the join only collects the thread.
    threadJoin();
    sem_destroy(&m_semWork);
    sem_destroy(&m_semDone);
    pthread_mutex_destroy(&m_mutex);
}

int CThreadManger::threadInit(void* arg) {
    m_pArg = arg;
    return 0;
}

void* CThreadManger::threadEntry(void* self) {
    CThreadManger* owner = static_cast<CThreadManger*>(self);
    owner->threadProcess(owner->m_pArg);
    return nullptr;
}

int CThreadManger::threadRun(const char* name) {
    if (m_bThreadStarted) {
        return 0;  // one thread per object; a second call keeps the running one
    }
    if (pthread_create(&m_thread, nullptr, &CThreadManger::threadEntry, this) != 0) {
        return -1;
    }
    m_bThreadStarted = true;
    qrnSetThreadName(m_thread, name);
    return 0;
}

void CThreadManger::threadJoin() {
    if (!m_bThreadStarted) return;
    pthread_join(m_thread, nullptr);
    m_bThreadStarted = false;
}

void CThreadManger::waitUninterrupted(sem_t* sem) {
    // A signal handled by the thread (profilers and crash reporters signal
    // every thread of the process) ends the wait early without taking the
    // semaphore.
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

void CThreadManger::setAddWork() { sem_post(&m_semWork); }

void CThreadManger::finish() {
    // Without a running thread the post is simply never consumed.
    m_nState.store(1);
    sem_post(&m_semWork);
}

void CThreadManger::setWorkingStatus(int status) { m_nWorkingStatus.store(status); }

int CThreadManger::getWorkingStatus() const { return m_nWorkingStatus.load(); }
