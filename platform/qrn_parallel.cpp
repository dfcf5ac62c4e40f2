// Row-sliced parallel runner: a fixed POSIX thread pool handing out pieces of
// one run through a shared counter.
#include "qrn_parallel.h"

#include <new>

#include "qrn_thread_name.h"

namespace {

// Threads of a runner's own pool when Run is used before Init.
const int kDefaultThreads = 4;

// Runs one piece; false when it ended in an exception.  Nothing may leave a
// pool thread (that ends the process), nor the calling thread while other
// pieces still use the caller's frame.
bool runPiece(QRNParallelFunc fn, CQRNParallelParam* piece, void* param) {
    try {
        fn(piece, param);
        return true;
    } catch (...) {
        return false;
    }
}

int runInline(QRNParallelFunc fn, void* param, int n) {
    for (int i = 0; i < n; ++i) {
        CQRNParallelParam piece = {i, n};
        if (!runPiece(fn, &piece, param)) return -1;
    }
    return 0;
}

}  // namespace

// ---- CQRNPThreadPool ----------------------------------------------------------

CQRNPThreadPool::CQRNPThreadPool()
    : m_threads(nullptr),
      m_nThreads(0),
      m_bStop(false),
      m_nGeneration(0),
      m_nStartGeneration(0),
      m_fn(nullptr),
      m_param(nullptr),
      m_nPieces(0),
      m_nNext(0),
      m_nFinished(0),
      m_bFailed(false),
      m_bBusy(false) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_wake, nullptr);
    pthread_cond_init(&m_done, nullptr);
}

CQRNPThreadPool::~CQRNPThreadPool() {
    stop();
    pthread_cond_destroy(&m_done);
    pthread_cond_destroy(&m_wake);
    pthread_mutex_destroy(&m_mutex);
}

int CQRNPThreadPool::start(int n, const char* name) {
    if (n < 1) {
        return -1;
    }
    stop();
    pthread_t* threads = new (std::nothrow) pthread_t[n];
    if (threads == nullptr) {
        return -1;
    }
    pthread_mutex_lock(&m_mutex);
    m_bStop = false;
    // Runs begun from here on are the new threads' to join, also one that
    // begins before a thread first takes the lock.
    m_nStartGeneration = m_nGeneration;
    pthread_mutex_unlock(&m_mutex);

    int started = 0;
    for (int i = 0; i < n; ++i) {
        if (pthread_create(&threads[started], nullptr, &CQRNPThreadPool::threadEntry, this) == 0) {
            qrnSetThreadNameIndexed(threads[started], name, started);
            ++started;
        }
    }
    if (started == 0) {
        delete[] threads;
        return -1;
    }
    pthread_mutex_lock(&m_mutex);
    m_threads = threads;
    m_nThreads = started;
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

void CQRNPThreadPool::stop() {
    pthread_mutex_lock(&m_mutex);
    pthread_t* threads = m_threads;
    int count = m_nThreads;
    m_bStop = true;
    m_threads = nullptr;
    m_nThreads = 0;
    pthread_cond_broadcast(&m_wake);
    pthread_mutex_unlock(&m_mutex);

    for (int i = 0; i < count; ++i) {
        pthread_join(threads[i], nullptr);
    }
    delete[] threads;
}

void* CQRNPThreadPool::threadEntry(void* self) {
    static_cast<CQRNPThreadPool*>(self)->workLoop();
    return nullptr;
}

void CQRNPThreadPool::workLoop() {
    pthread_mutex_lock(&m_mutex);
    unsigned seen = m_nStartGeneration;
    for (;;) {
        while (!m_bStop && m_nGeneration == seen) {
            pthread_cond_wait(&m_wake, &m_mutex);
        }
        if (m_bStop) {
            break;
        }
        seen = m_nGeneration;
        drainPieces();
    }
    pthread_mutex_unlock(&m_mutex);
}

void CQRNPThreadPool::drainPieces() {
    // A piece's run cannot finish before the piece returns, so the counters
    // read here always belong to the run the piece was taken from.
    while (m_nNext < m_nPieces) {
        CQRNParallelParam piece = {m_nNext++, m_nPieces};
        QRNParallelFunc fn = m_fn;
        void* param = m_param;
        // After a failed piece the run's output is lost anyway.
        const bool skip = m_bFailed;
        pthread_mutex_unlock(&m_mutex);
        const bool ok = skip || runPiece(fn, &piece, param);
        pthread_mutex_lock(&m_mutex);
        if (!ok) m_bFailed = true;
        if (++m_nFinished == m_nPieces) {
            pthread_cond_broadcast(&m_done);
        }
    }
}

int CQRNPThreadPool::run(QRNParallelFunc fn, void* param, int n) {
    if (fn == nullptr || n <= 0) {
        return 0;
    }
    pthread_mutex_lock(&m_mutex);
    // Without threads, for a single piece, or while another run (possibly the
    // caller's own, from inside a piece) owns the threads, the caller runs
    // every piece itself rather than waiting.
    if (m_bBusy || m_nThreads == 0 || n == 1) {
        pthread_mutex_unlock(&m_mutex);
        return runInline(fn, param, n);
    }
    m_bBusy = true;
    m_fn = fn;
    m_param = param;
    m_nPieces = n;
    m_nNext = 0;
    m_nFinished = 0;
    m_bFailed = false;
    ++m_nGeneration;
    // The caller takes pieces too: a run of n pieces wakes at most n - 1
    // threads, so that threads with nothing to take stay asleep.
    if (n - 1 >= m_nThreads) {
        pthread_cond_broadcast(&m_wake);
    } else {
        for (int i = 0; i < n - 1; ++i) pthread_cond_signal(&m_wake);
    }

    drainPieces();
    while (m_nFinished < m_nPieces) {
        pthread_cond_wait(&m_done, &m_mutex);
    }
    const int rc = m_bFailed ? -1 : 0;
    m_fn = nullptr;
    m_param = nullptr;
    m_bBusy = false;
    pthread_mutex_unlock(&m_mutex);
    return rc;
}

// ---- CQRNParallel -------------------------------------------------------------

CQRNParallel::CQRNParallel(const char* threadName) : m_szThreadName(threadName), m_bPoolTried(false) {
    pthread_mutex_init(&m_initMutex, nullptr);
}

CQRNParallel::~CQRNParallel() {
    m_pool.stop();
    pthread_mutex_destroy(&m_initMutex);
}

int CQRNParallel::Init(int threads) {
    pthread_mutex_lock(&m_initMutex);
    m_bPoolTried = true;
    int rc = m_pool.start(threads, m_szThreadName);
    pthread_mutex_unlock(&m_initMutex);
    return rc;
}

int CQRNParallel::Run(QRNParallelFunc fn, void* param, int n, CQRNPThreadPool* pool) {
    if (fn == nullptr || n <= 0) {
        return 0;
    }
    if (pool == nullptr) {
        pthread_mutex_lock(&m_initMutex);
        if (!m_bPoolTried) {
            m_bPoolTried = true;
            m_pool.start(kDefaultThreads, m_szThreadName);  // on failure the pieces run inline
        }
        pthread_mutex_unlock(&m_initMutex);
        pool = &m_pool;
    }
    return pool->run(fn, param, n);
}

// ---- row ranges ---------------------------------------------------------------

void getThreadStartAndEndLine(int count, int index, int rows, int& start, int& end, int align) {
    start = 0;
    end = 0;
    if (count <= 0 || index < 0 || index >= count || rows <= 0 || align <= 0) {
        return;
    }
    // Split the rows into align-row blocks (the last may be short) and give
    // piece i the blocks [i * blocks / count, (i + 1) * blocks / count).
    const int64_t blocks = (static_cast<int64_t>(rows) + align - 1) / align;
    const int64_t first = static_cast<int64_t>(index) * blocks / count;
    const int64_t last = (static_cast<int64_t>(index) + 1) * blocks / count;
    const int64_t s = first * align;
    const int64_t e = (index == count - 1) ? rows : last * align;
    start = static_cast<int>(s < rows ? s : rows);
    end = static_cast<int>(e < rows ? e : rows);
}
