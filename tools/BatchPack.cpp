// pack on many models: a pool of worker threads takes the jobs in turn, each load with an importer of its own;
// a failure is reported by name as it happens and the batch goes on.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "model/ObjImporterImpler.h"
#include "objimport.h"
#include "objimporter/ObjImporter.h"

namespace objimport {

namespace {

// Reading a text source reports up to kProgressTextRead percent; the rest belongs to a scene build, which pack
// does not do.
constexpr double kReadEndPercent = kProgressTextRead;

struct JobProgress : orv::IObserver {
    BatchProgress& batch;
    size_t nSlot;
    uint64_t nBytes;
    JobProgress(BatchProgress& b, size_t slot, uint64_t bytes) : batch(b), nSlot(slot), nBytes(bytes) {}
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        if (nCode == kObjImportProgress)
            batch.SetShare(nSlot, nBytes, double(reinterpret_cast<intptr_t>(pArg)) / kReadEndPercent);
    }
};

struct Totals {
    std::atomic<size_t> nPacked{0}, nFailed{0};
    std::atomic<uint64_t> nBytesWritten{0};
};

// --out trees are made before any worker starts, so that no two threads race to make the same directory.
void MakeOutputDirectories(std::vector<PackJob>& jobs) {
    for (PackJob& job : jobs) {
        if (!job.strError.empty()) continue;
        std::filesystem::path dir = std::filesystem::u8path(job.strOutput).parent_path();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
        if (ec) job.strError = "cannot make the directory " + dir.u8string() + ": " + ec.message();
    }
}

void RunJob(const PackJob& job, size_t nSlot, BatchProgress& batch, Totals& totals) {
    PackResult r;
    if (job.strError.empty()) {
        LogCapture::FileScope scope(job.strInput);
        JobProgress progress(batch, nSlot, job.nBytes);
        r = PackModel(job.strInput, job.strOutput, &progress);
    } else {
        r.strFile = job.strInput;
        r.strReason = job.strError;
    }
    for (const std::string& w : r.warnings) batch.PrintLine("objimport: warning: " + w);
    if (r.bOk) {
        ++totals.nPacked;
        totals.nBytesWritten += r.nBytes;
    } else {
        ++totals.nFailed;
        batch.PrintLine("objimport: " + r.strFile + ": " + r.strReason);
    }
    batch.Finish(nSlot, job.nBytes);
}

size_t WorkerCount(int nJobsOption, size_t nJobs) {
    size_t n = nJobsOption > 0 ? size_t(nJobsOption) : size_t(std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min(n, nJobs));
}

} // namespace

int RunBatchPack(const ToolOptions& options) {
    LogCapture log(options.nLogLevel, false);
    std::vector<PackJob> jobs = PlanPack(options.inputs, options.strOutDir);
    MakeOutputDirectories(jobs);
    uint64_t nTotalBytes = 0;
    for (const PackJob& job : jobs) nTotalBytes += job.nBytes;

    BatchProgress batch(stderr, WantProgress(options), nTotalBytes, jobs.size());
    log.SetBatch(&batch);
    Totals totals;
    std::atomic<size_t> nNext{0};
    auto work = [&](size_t nSlot) {
        for (size_t i = nNext++; i < jobs.size(); i = nNext++) {
            try {
                RunJob(jobs[i], nSlot, batch, totals);
            } catch (...) { // an exception leaving a thread would end the process
                ++totals.nFailed;
                batch.PrintLine("objimport: " + jobs[i].strInput + ": " + DescribeCurrentException());
            }
        }
    };
    auto start = std::chrono::steady_clock::now();
    size_t nWorkers = WorkerCount(options.nJobs, jobs.size());
    std::vector<std::thread> workers;
    for (size_t w = 1; w < nWorkers; ++w) {
        try {
            workers.emplace_back(work, w);
        } catch (const std::system_error&) {
            break; // fewer threads than asked for still pack everything
        }
    }
    work(0);
    for (std::thread& t : workers) t.join();
    double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    batch.Clear();
    log.SetBatch(nullptr);

    errno = 0;
    std::printf("pack: %zu of %zu models packed, %zu failed; %llu bytes written in %.2f s on %zu thread%s\n",
                totals.nPacked.load(), jobs.size(), totals.nFailed.load(),
                static_cast<unsigned long long>(totals.nBytesWritten.load()), dSeconds, nWorkers,
                nWorkers == 1 ? "" : "s");
    const int nStatus = FinishStandardOutput();
    return totals.nFailed == 0 ? nStatus : 1;
}

} // namespace objimport
