#include "model/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace {
// Up to this many threads, a waiter runs any job's tasks: the workers alone fall behind, and the waiter's help is
// worth the wait another job's task may add. With more, it runs only its own job's, since it is then the load's
// sequential part, which another job's task would hold up past the moment its own is done.
constexpr unsigned kHelpingThreads = 4;

// How long a thread with nothing to do watches for work before it sleeps, and how many workers watch at once: each
// event sends every watcher to the lock, and a crowd there costs more than waking a sleeper does.
constexpr std::chrono::microseconds kSpin(50);
constexpr unsigned kWatchingWorkers = 2;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}
} // namespace

CWorkerPool::CWorkerPool(unsigned nThreads, ThreadEntry entry)
    : m_nThreads(nThreads ? nThreads : 1),
      m_nLimit(m_nThreads),
      m_entry(entry),
      m_bSpin(m_nThreads <= LoadThreadsFor(0)) {}

void CWorkerPool::LimitThreads(unsigned nThreads) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLimit = nThreads < 1 ? 1 : nThreads > m_nThreads ? m_nThreads : nThreads;
}

CWorkerPool::~CWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_nEvents.fetch_add(1, std::memory_order_release);
        m_work.notify_all();
    }
    for (std::thread& t : m_workers) t.join();
}

void CWorkerPool::StartWorkers(size_t nWaiting) {
    const size_t nMax = m_nLimit - 1;
    while (m_workers.size() < nMax && m_workers.size() < nWaiting) {
        try {
            m_workers.emplace_back([this] { m_entry(&CWorkerPool::WorkerLoop, this); });
        } catch (...) {
            return;
        }
    }
}

bool CWorkerPool::RunOneTask(std::unique_lock<std::mutex>& lock, const CPoolJob* pOnly) {
    for (CPoolJob* job : m_jobs) {
        if (job->m_nNext == job->m_nTasks || (pOnly && job != pOnly)) continue;
        const size_t i = job->m_nNext++;
        ++job->m_nRunning;
        lock.unlock();
        std::exception_ptr error;
        try {
            job->m_task(job->m_pContext, i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        job->m_errors[i] = std::move(error);
        job->m_done[i] = 1;
        --job->m_nRunning;
        m_nEvents.fetch_add(1, std::memory_order_release);
        if (m_nWaiting) m_done.notify_all();
        return true;
    }
    return false;
}

void CWorkerPool::AwaitEvent(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, size_t& nSleeping,
                             bool bWorker) {
    const uint32_t nSeen = m_nEvents.load(std::memory_order_relaxed);
    bool bChanged = false;
    if (m_bSpin && (!bWorker || m_nWatching < kWatchingWorkers)) {
        if (bWorker) ++m_nWatching;
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kSpin;
        for (unsigned i = 1; !bChanged; ++i) {
            bChanged = m_nEvents.load(std::memory_order_acquire) != nSeen;
            if (i % 64 == 0 && std::chrono::steady_clock::now() > until) break;
            CpuRelax();
        }
        lock.lock();
        if (bWorker) --m_nWatching;
    }
    // an event counted under the lock before this check is seen here; one after it finds this thread asleep
    if (bChanged || m_nEvents.load(std::memory_order_relaxed) != nSeen) return;
    ++nSleeping;
    condition.wait(lock);
    --nSleeping;
}

void CWorkerPool::WorkerLoop(void* pPool) {
    CWorkerPool& pool = *static_cast<CWorkerPool*>(pPool);
    std::unique_lock<std::mutex> lock(pool.m_mutex);
    while (!pool.m_bStop)
        if (!pool.RunOneTask(lock)) pool.AwaitEvent(lock, pool.m_work, pool.m_nIdle, true);
}

CPoolJob::CPoolJob(CWorkerPool& pool, Task task, void* pContext, size_t nTasks, bool bUrgent)
    : m_pool(pool), m_task(task), m_pContext(pContext), m_nTasks(nTasks), m_done(nTasks), m_errors(nTasks) {
    std::lock_guard<std::mutex> lock(pool.m_mutex);
    if (bUrgent)
        pool.m_jobs.push_front(this);
    else
        pool.m_jobs.push_back(this);
    pool.m_nEvents.fetch_add(1, std::memory_order_release);
    size_t nWaiting = 0;
    for (const CPoolJob* job : pool.m_jobs) nWaiting += job->m_nTasks - job->m_nNext;
    // the caller runs tasks too, so one task waiting needs no worker
    pool.StartWorkers(nWaiting > 0 ? nWaiting - 1 : 0);
    // as many sleepers as there are tasks the watching workers leave (each sees the post before it sleeps): the
    // others would wake to find nothing
    const size_t nWake = nTasks > pool.m_nWatching ? nTasks - pool.m_nWatching : 0;
    if (pool.m_nIdle > nWake)
        for (size_t i = 0; i < nWake; ++i) pool.m_work.notify_one();
    else if (pool.m_nIdle && nWake)
        pool.m_work.notify_all();
}

CPoolJob::~CPoolJob() {
    std::unique_lock<std::mutex> lock(m_pool.m_mutex);
    m_nNext = m_nTasks;
    while (m_nRunning) {
        ++m_pool.m_nWaiting;
        m_pool.m_done.wait(lock);
        --m_pool.m_nWaiting;
    }
    m_pool.m_jobs.erase(std::find(m_pool.m_jobs.begin(), m_pool.m_jobs.end(), this));
}

void CPoolJob::Wait(size_t i) {
    std::unique_lock<std::mutex> lock(m_pool.m_mutex);
    while (!m_done[i])
        if (!m_pool.RunOneTask(lock, m_pool.m_nLimit > kHelpingThreads ? this : nullptr))
            m_pool.AwaitEvent(lock, m_pool.m_done, m_pool.m_nWaiting, false);
    if (m_errors[i]) std::rethrow_exception(std::exchange(m_errors[i], nullptr));
}

void CPoolJob::WaitAll() {
    for (size_t i = 0; i < m_nTasks; ++i) Wait(i);
}

unsigned LoadThreadsFor(int nRequested) {
    if (nRequested > 0) return static_cast<unsigned>(nRequested);
#if defined(_WIN32)
    DWORD_PTR nProcess = 0, nSystem = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &nProcess, &nSystem) && nProcess) {
        unsigned n = 0;
        for (; nProcess; nProcess &= nProcess - 1) ++n;
        return n;
    }
#elif defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}
