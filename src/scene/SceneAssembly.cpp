// The last stage of a load: a state set per material (70 to 85 per cent), then a renderable per group in
// group-table order (85 to 100), attached to a visual node of its own (group mode) or straight to the root.
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "scene/GroupsInParallel.h"
#include "scene/scene.h"

namespace {

using StateSetTable = std::map<std::string, orv::CRefPtr<orv::CStateSet>>;

// Progress over one stage: a single-precision running value, reported whenever its whole part changes.
class StageProgress {
public:
    StageProgress(CObjImporterImpler& impler, float fStart, float fSpan, size_t nItems)
        : m_impler(impler),
          m_fValue(fStart),
          m_nLast(static_cast<int32_t>(fStart)),
          m_fStep(nItems ? fSpan / static_cast<float>(static_cast<uint64_t>(nItems)) : 0.0f) {}

    void Step() {
        m_fValue = m_fValue + m_fStep;
        const int32_t p = static_cast<int32_t>(std::floor(m_fValue));
        if (p != m_nLast) {
            m_nLast = p;
            m_impler.NotifyProgress(p);
        }
    }

private:
    CObjImporterImpler& m_impler;
    float m_fValue;
    int32_t m_nLast;
    float m_fStep;
};

StateSetTable MakeStateSets(CObjImporterImpler& impler, bool bUseLibrary) {
    StateSetTable table;
    StageProgress progress(impler, float(kProgressTextRead), float(kProgressMaterialsMade - kProgressTextRead),
                           impler.m_materials.size());
    impler.Context().log.Open(POOL_TEXTURE_REFUSALS);
    for (const auto& entry : impler.m_materials) {
        const std::string& name = entry.first;
        // held before the table's entry is made, which may throw
        orv::CRefPtr<orv::CStateSet> stateSet(bUseLibrary ? MakeStateSetFromLibrary(impler, name)
                                                          : MakeStateSetDirect(impler, name));
        table[name] = std::move(stateSet);
        progress.Step();
    }
    impler.Context().log.Close(POOL_TEXTURE_REFUSALS);
    impler.NotifyProgress(kProgressMaterialsMade);
    return table;
}

// Calls attach(renderable) for every group that yields one; a group that yields none is passed over.
template <class Attach>
void BuildGroups(CObjImporterImpler& impler, const StateSetTable& stateSets, Attach attach) {
    StageProgress progress(impler, float(kProgressMaterialsMade), float(kProgressDone - kProgressMaterialsMade),
                           impler.m_groups.size());
    // The groups of one material are adjacent: its name is looked up once, not once per group, since a long
    // name would cost its length per group.
    ObjName material;
    auto it = stateSets.find(material.str());
    std::vector<PrebuiltGroup> prebuilt = PrebuildGroups(impler); // empty on the caller's thread alone
    size_t nGroup = 0;
    for (auto& entry : impler.m_groups) {
        const bool bHere = prebuilt.empty() || prebuilt[nGroup].bOnCaller;
        orv::CRefPtr<orv::CPrimitiveRenderable> r(
            bHere ? CreateGroupRenderable(impler, entry.second.m_elements, entry.first, impler.m_pWorkers)
                  : prebuilt[nGroup].Take());
        if (!prebuilt.empty()) ++nGroup;
        if (r) {
            if (entry.first.m_strMaterial != material) {
                material = entry.first.m_strMaterial;
                it = stateSets.find(material.str());
            }
            if (it != stateSets.end()) r->SetStateSet(it->second.get());
            attach(r.get());
        }
        progress.Step();
    }
    impler.NotifyProgress(kProgressDone);
}

} // namespace

void BuildGroupedScene(CObjImporterImpler& impler, orv::CGroupNode* pRoot) {
    const StateSetTable stateSets = MakeStateSets(impler, impler.m_pMaterialLibrary != nullptr);
    BuildGroups(impler, stateSets, [pRoot](orv::CRenderable* r) {
        orv::CRefPtr<orv::CVisualNode> node(new orv::CVisualNode);
        node->AddRenderable(r);
        pRoot->AddChild(node.get());
    });
}

void BuildFlatScene(CObjImporterImpler& impler, orv::CVisualNode* pRoot) {
    const StateSetTable stateSets = MakeStateSets(impler, false);
    BuildGroups(impler, stateSets, [pRoot](orv::CRenderable* r) { pRoot->AddRenderable(r); });
}
