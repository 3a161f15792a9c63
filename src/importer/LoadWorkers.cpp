#include "importer/LoadWorkers.h"

#include "importer/FloatEnvironment.h"
#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"

namespace {
// A worker computes under the environment the load's own thread has, and carves its elements from blocks of its
// own that it gives up as it ends.
void RunWorker(void (*loop)(void*), void* pLoop) {
    const CFloatEnvironmentGuard environment;
    objImporter::ElementCarvingScope carving;
    loop(pLoop);
}
} // namespace

CLoadWorkers::CLoadWorkers(CObjImporterImpler& impler) : m_impler(impler) {
    const unsigned nThreads = LoadThreadsFor(impler.m_nLoadThreads);
    if (nThreads <= 1) return;
    m_pool = std::make_unique<CWorkerPool>(nThreads, RunWorker);
    impler.m_pWorkers = m_pool.get();
}

CLoadWorkers::~CLoadWorkers() { m_impler.m_pWorkers = nullptr; }
