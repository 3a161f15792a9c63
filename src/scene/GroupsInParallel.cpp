#include "scene/GroupsInParallel.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "memory/HugePages.h"
#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "scene/scene.h"

namespace {

// Over-cautious by design: any face without normal indices may get normals made, valid or not.
bool DependsOnNormalsMade(const ObjGroup& group, size_t nFileNormals) {
    for (const auto& e : group.m_elements) {
        if (!e) continue;
        if (e->m_nKind == objImporter::ELEMENT_FACE && e->m_nrmIndices.empty()) return true;
        for (int32_t n : e->m_nrmIndices)
            if (n >= 0 && static_cast<size_t>(n) >= nFileNormals) return true;
    }
    return false;
}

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
    std::vector<PrebuiltGroup>* pOut;
    std::vector<uint8_t> dependent;
    size_t nFileNormals;
    ElementBudget* pBudget;
};

void Classify(void* p, size_t i) {
    Build& b = *static_cast<Build*>(p);
    b.dependent[i] = DependsOnNormalsMade(b.groups[i]->second, b.nFileNormals);
}

void Make(PrebuiltGroup& out, CObjImporterImpler& impler, ObjGroupTable::value_type& entry) {
    try {
        out.renderable = CreateGroupRenderable(impler, entry.second.m_elements, entry.first);
    } catch (...) {
        out.error = std::current_exception();
    }
}

void MakeIndependent(void* p, size_t i) {
    Build& b = *static_cast<Build*>(p);
    if (b.dependent[i]) return;
    const size_t n = b.groups[i]->second.m_elements.size();
    b.pBudget->Take(n);
    Make((*b.pOut)[i], *b.pImpler, *b.groups[i]);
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
    Build b{&impler, {}, &out, {}, impler.m_normals.size(), &budget};
    b.groups.reserve(impler.m_groups.size());
    for (auto& entry : impler.m_groups) b.groups.push_back(&entry);
    out.resize(b.groups.size());
    b.dependent.assign(b.groups.size(), 0);
    {
        CPoolJob job(*impler.m_pWorkers, Classify, &b, b.groups.size());
        job.WaitAll();
    }
    // every build advises the normal array's free room: once here first, the page it probes is touched, so that
    // the builds on the workers only read it
    objsource::AdviseFreeRoom(impler.m_normals);
    {
        CPoolJob job(*impler.m_pWorkers, MakeIndependent, &b, b.groups.size());
        job.WaitAll();
    }
    for (size_t i = 0; i < b.groups.size(); ++i) {
        if (out[i].error) break; // one thread stops at the first group that throws
        if (b.dependent[i]) Make(out[i], impler, *b.groups[i]);
    }
    return out;
}
