#include "objimporter/ObjImporter.h"

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "orv/SceneNode.h"
#include "scene/scene.h"

CObjImporter::CObjImporter() : m_pImpler(new CObjImporterImpler) {}

// A copy starts from an empty model of its own; see operator= for what it takes over.
CObjImporter::CObjImporter(const CObjImporter& other) : CObjImporter() { *this = other; }

CObjImporter& CObjImporter::operator=(const CObjImporter& other) {
    if (this != &other) {
        m_options = other.m_options;
        // the library in use, which may differ from the options' one; it was pointed at its system library when
        // it was set, so the copy only shares it
        m_pImpler->m_pMaterialLibrary = other.m_pImpler->m_pMaterialLibrary;
    }
    return *this;
}

CObjImporter::~CObjImporter() { delete m_pImpler; }

const CImportOptions& CObjImporter::GetImportOptions() const { return m_options; }

// The options keep the library as given, for GetImportOptions to report; the implementation object owns the
// library in use, which a null library leaves as it was. So after a null the two differ, by design: the host
// gets back what it set, and later loads still convert materials through the library it set before.
void CObjImporter::SetImportOptions(const CImportOptions& options) {
    m_options = options;
    m_pImpler->UseMaterialLibrary(options.m_pMaterialLibrary);
}

orv::CSceneNode* CObjImporter::Load(const std::wstring& strPath) { return Load(strPath, nullptr); }

orv::CSceneNode* CObjImporter::Load(const std::wstring& strPath, orv::IObserver* pObserver) {
    try {
        const CModelLoad load(*m_pImpler, strPath, pObserver);
        // the root is held until it is handed back: an allocation that fails, or an observer that cancels,
        // releases the scene built so far
        if (m_options.m_bSeparateGroups) {
            orv::CRefPtr<orv::CGroupNode> root(new orv::CGroupNode);
            BuildGroupedScene(*m_pImpler, root.get());
            return root.release();
        }
        orv::CRefPtr<orv::CVisualNode> root(new orv::CVisualNode);
        BuildFlatScene(*m_pImpler, root.get());
        return root.release();
    } catch (...) {
        // a model half read or half built is of no use to the next load, which empties it anyway
        m_pImpler->ResetModel();
        throw;
    }
}
