// The pool of one load's threads, made when the host allows more than the caller's and joined as the load
// ends, however it ends.
#pragma once

#include <memory>

class CObjImporterImpler;
class CWorkerPool;

class CLoadWorkers {
public:
    explicit CLoadWorkers(CObjImporterImpler& impler);
    ~CLoadWorkers();
    CLoadWorkers(const CLoadWorkers&) = delete;
    CLoadWorkers& operator=(const CLoadWorkers&) = delete;

private:
    CObjImporterImpler& m_impler;
    std::unique_ptr<CWorkerPool> m_pool;
};
