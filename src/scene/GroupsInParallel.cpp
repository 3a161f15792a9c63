#include "scene/GroupsInParallel.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "scene/scene.h"

namespace {

// A build's working memory goes with its group's size: builds run at once only while their elements together
// stay within a share of the model's, so that the peak stays near one thread's. A group past the share alone
// runs by itself.
class ElementBudget {
public:
    explicit ElementBudget(size_t nBudget) : m_nBudget(nBudget) {}
    void Take(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_freed.wait(lock, [&] { return m_nInUse == 0 || m_nInUse + n <= m_nBudget; });
        m_nInUse += n;
    }
    void Give(size_t n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nInUse -= n;
        m_freed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    const size_t m_nBudget;
    size_t m_nInUse = 0;
};
// The share of the model's elements that builds at once may hold.
constexpr size_t kBudgetShare = 4;

struct Build {
    CObjImporterImpler* pImpler;
    std::vector<ObjGroupTable::value_type*> groups;
    std::vector<PrebuiltGroup*> out; // each group's entry
    ElementBudget* pBudget;
};

void MakeGroup(void* p, size_t i) {
    Build& b = *static_cast<Build*>(p);
    ObjGroupTable::value_type& entry = *b.groups[i];
    PrebuiltGroup& out = *b.out[i];
    const size_t n = entry.second.m_elements.size();
    b.pBudget->Take(n);
    try {
        out.renderable = CreateGroupRenderable(*b.pImpler, entry.second.m_elements, entry.first);
    } catch (...) {
        out.error = std::current_exception();
    }
    b.pBudget->Give(n);
}

} // namespace

orv::CPrimitiveRenderable* PrebuiltGroup::Take() {
    if (error) std::rethrow_exception(error);
    return renderable.release();
}

std::vector<PrebuiltGroup> PrebuildGroups(CObjImporterImpler& impler) {
    std::vector<PrebuiltGroup> out;
    if (!impler.m_pWorkers || impler.m_pWorkers->Threads() < 2 || impler.m_groups.size() < 2) return out;
    size_t nElements = 0;
    for (const auto& entry : impler.m_groups) nElements += entry.second.m_elements.size();
    ElementBudget budget(nElements / kBudgetShare);
    Build b{&impler, {}, {}, &budget};
    b.groups.reserve(impler.m_groups.size());
    out.resize(impler.m_groups.size());
    size_t nGroup = 0;
    for (auto& entry : impler.m_groups) {
        if (entry.second.m_elements.size() >= 2 * kGroupChunkElements) {
            out[nGroup].bOnCaller = true;
        } else {
            b.groups.push_back(&entry);
            b.out.push_back(&out[nGroup]);
        }
        ++nGroup;
    }
    CPoolJob job(*impler.m_pWorkers, MakeGroup, &b, b.groups.size());
    job.WaitAll();
    return out;
}
