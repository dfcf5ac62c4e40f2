// Row-sliced parallel runner of the QRN utilities library.
#ifndef QRN_PARALLEL_H
#define QRN_PARALLEL_H

#include <pthread.h>
#include <stdint.h>

// Handed to every piece of a parallel run.
struct CQRNParallelParam {
    int32_t index;  // piece index, 0-based
    int32_t count;  // number of pieces of the run
};

typedef void* (*QRNParallelFunc)(CQRNParallelParam* piece, void* param);

// A fixed set of POSIX threads that take pieces of one run at a time.
class CQRNPThreadPool {
public:
    CQRNPThreadPool();
    ~CQRNPThreadPool();
    CQRNPThreadPool(const CQRNPThreadPool&) = delete;
    CQRNPThreadPool& operator=(const CQRNPThreadPool&) = delete;

    // Starts n threads (n >= 1), named "<name>-0", "<name>-1", ... when name
    // is not null.  Returns 0, or -1 when no thread could start.
    int start(int n, const char* name = nullptr);
    // Stops and joins every thread.
    void stop();
    int threadCount() const { return m_nThreads; }

    // Runs fn for pieces 0..n-1 on the pool threads and the calling thread;
    // returns after every piece has returned or been skipped.  A piece that
    // ends in an exception is stopped on its own thread (on the calling
    // thread too, so the caller never unwinds while other pieces still use
    // its frame); the pieces not yet started are then skipped.  Returns 0,
    // or -1 when a piece ended in an exception.
    int run(QRNParallelFunc fn, void* param, int n);

private:
    static void* threadEntry(void* self);
    void workLoop();
    // Takes and runs pieces of the current run until none is left; called
    // and returns with m_mutex held.
    void drainPieces();

    pthread_t* m_threads;
    int m_nThreads;
    pthread_mutex_t m_mutex;
    pthread_cond_t m_wake;
    pthread_cond_t m_done;
    bool m_bStop;
    unsigned m_nGeneration;  // counts runs, so threads see a new one
    unsigned m_nStartGeneration;  // m_nGeneration when the threads were started
    QRNParallelFunc m_fn;
    void* m_param;
    int m_nPieces;
    int m_nNext;      // next piece to hand out
    int m_nFinished;  // pieces that have returned
    bool m_bFailed;   // a piece of the current run ended in an exception
    bool m_bBusy;     // a run owns the threads; other runs go inline
};

class CQRNParallel {
public:
    // threadName (kept as given: a string literal) names the pool threads
    // "<threadName>-N"; at most 15 characters in all are kept.
    explicit CQRNParallel(const char* threadName = "qrn-par");
    ~CQRNParallel();  // releases the pool threads
    CQRNParallel(const CQRNParallel&) = delete;
    CQRNParallel& operator=(const CQRNParallel&) = delete;

    // Creates the runner's own pool with the given number of threads.
    // Returns 0, or -1 when no thread could start.
    int Init(int threads);

    // Runs fn once per piece index 0..n-1, concurrently, with param handed to
    // every call unchanged, and returns when all pieces have returned.  pool
    // chooses another pool; null uses the runner's own, which is created on
    // first use when Init was never called.  fn's results are ignored.
    // Returns 0, or -1 when a piece ended in an exception (memory running
    // out, a library error): the exception goes no further, the pieces not
    // yet started were skipped, and the run's output is incomplete.
    int Run(QRNParallelFunc fn, void* param, int n, CQRNPThreadPool* pool);

private:
    CQRNPThreadPool m_pool;
    const char* m_szThreadName;
    pthread_mutex_t m_initMutex;  // guards the start of m_pool
    bool m_bPoolTried;            // Init or a first Run has tried to start m_pool
};

// Writes the half-open row range [start, end) of piece index out of count
// pieces over rows rows.  The ranges are disjoint and cover 0..rows-1;
// boundaries are multiples of align except that the last range ends at rows.
void getThreadStartAndEndLine(int count, int index, int rows, int& start, int& end, int align);

#endif
