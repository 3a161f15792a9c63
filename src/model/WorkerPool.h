// The threads one load may spend besides its caller's: started when work first comes, joined when the pool goes,
// so that none outlives the load. The caller takes part: while it waits for a task, it runs tasks not yet taken,
// on a pool of many threads only its own job's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class CPoolJob;

class CWorkerPool {
public:
    // Runs loop(pLoop) on a new worker, set up as the load's own thread is (its float environment, its element
    // blocks); the worker ends when it returns.
    using ThreadEntry = void (*)(void (*loop)(void*), void* pLoop);
    // nThreads counts the caller: a pool of one starts no thread.
    CWorkerPool(unsigned nThreads, ThreadEntry entry);
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    unsigned Threads() const { return m_nThreads; }
    // The threads that may take tasks from here on (the caller's among them), at most Threads(): workers are
    // started only within it, and those already running stay.
    void LimitThreads(unsigned nThreads);
    unsigned ThreadLimit() const { return m_nLimit; }

private:
    friend class CPoolJob;
    static void WorkerLoop(void* pPool);
    // Starts workers for the tasks waiting, as far as the pool allows; a thread the system refuses leaves the
    // work to those there are, and to the caller.
    void StartWorkers(size_t nWaiting);
    // Under the lock: runs one task not yet taken, of pOnly's if given, and says whether it did.
    bool RunOneTask(std::unique_lock<std::mutex>& lock, const CPoolJob* pOnly = nullptr);
    // Under the lock, with nothing to do: waits on the condition for the next post or finished task, first
    // spinning a little with the lock let go (a waiter always, a worker when few others do), since on a virtual
    // machine a sleeping thread may take longer to wake than a piece takes to parse.
    void AwaitEvent(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, size_t& nSleeping,
                    bool bWorker);

    const unsigned m_nThreads;
    unsigned m_nLimit;
    const ThreadEntry m_entry;
    // more threads than processors would spin on the ones that have work
    const bool m_bSpin;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<CPoolJob*> m_jobs; // served front first: urgent jobs, the latest first, then the rest in order
    // threads asleep on each condition: a wake-up costs a system call, and most find no one asleep
    size_t m_nIdle = 0;
    size_t m_nWaiting = 0;
    unsigned m_nWatching = 0; // workers watching for work with the lock let go
    std::vector<std::thread> m_workers;
    bool m_bStop = false;
    // counts posts, finished tasks and the stop, changed under the lock and read by spinners without it
    std::atomic<uint32_t> m_nEvents{0};
};

// Tasks 0..n-1 of one function, posted at construction. Its end takes no more tasks and waits for those running,
// so that what they read may be freed behind it.
class CPoolJob {
public:
    using Task = void (*)(void* pContext, size_t nTask);
    // An urgent job is served before those already posted: work that the caller will soon wait for.
    CPoolJob(CWorkerPool& pool, Task task, void* pContext, size_t nTasks, bool bUrgent = false);
    ~CPoolJob();
    CPoolJob(const CPoolJob&) = delete;
    CPoolJob& operator=(const CPoolJob&) = delete;

    // Returns once task i has run, rethrowing what it threw.
    void Wait(size_t i);
    // Waits for every task, rethrowing the exception of the first (in task order) that threw.
    void WaitAll();

private:
    friend class CWorkerPool;
    CWorkerPool& m_pool;
    const Task m_task;
    void* const m_pContext;
    const size_t m_nTasks;
    size_t m_nNext = 0;
    size_t m_nRunning = 0;
    std::vector<uint8_t> m_done;
    std::vector<std::exception_ptr> m_errors;
};

// The threads a load of nRequested may use: nRequested itself, or for 0 the cores the process may run on.
unsigned LoadThreadsFor(int nRequested);
