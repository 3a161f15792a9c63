// The importer state behind every CObjImporter: owns the parsed model and sends progress to observers.
#pragma once

#include <cassert>
#include <set>
#include <string>
#include <vector>

#include "memory/GrowableArray.h"
#include "model/ParsedModel.h"
#include "model/PathName.h"
#include "objimporter/ObjImporter.h"
#include "orv/Subject.h"
#include "orv/Vec.h"

namespace orv {
class CMaterialLibrary;
}
class CLoadContext;

// Where a load's progress stands after each phase: reading OBJ text runs up to kProgressTextRead, converting the
// materials up to kProgressMaterialsMade, building the groups up to kProgressDone. A binary model file reports
// nothing while it is read.
constexpr int kProgressTextRead = 70;
constexpr int kProgressMaterialsMade = 85;
constexpr int kProgressDone = 100;

class CObjImporterImpler : public orv::GSubject {
public:
    CObjImporterImpler();
    ~CObjImporterImpler() override;

    // Directory of the path up to and including its last slash or backslash; empty when it has none.
    void SetSourceDirectory(const std::wstring& strPath);
    // Stores the library and points it at its system library; a null library changes nothing.
    void UseMaterialLibrary(orv::CMaterialLibrary* pLibrary);
    // Empties the parsed model before a load; observers, the library and the directory stay.
    void ResetModel();

    // Sends kObjImportProgress with the percentage carried in the pointer argument itself.
    void NotifyProgress(int nPercent);

    // A file name given in a model (mtllib, texture) joined to the source directory; an absolute name stands
    // as it is, since joining it would name nothing.
    std::wstring ResolvePath(const std::wstring& strName) const;

    std::wstring m_strDirectory;
    ObjMaterialTable m_materials;
    objImporter::GrowableArray<orv::CVec3<float>> m_positions;
    objImporter::GrowableArray<orv::CVec3<float>> m_normals;
    objImporter::GrowableArray<orv::CVec2<float>> m_texCoords;
    // The object, group and material names of the keys below, each once; declared before them, so that it
    // outlives them.
    ObjNameTable m_names;
    ObjGroupKey m_curKey;
    ObjGroupTable m_groups;
    ObjGroup* m_pCurGroup = nullptr;
    // The library in use (scene assembly and material conversion read it), owned here only: the facade's options
    // report the library last set, null included, which leaves this one as it was.
    orv::CMaterialLibrary* m_pMaterialLibrary = nullptr;
    // The context of the load that runs, null between loads (LoadContext.h).
    CLoadContext* m_pLoad = nullptr;
    CLoadContext& Context() const {
        assert(m_pLoad && "a stage of a load runs inside its context (CModelLoad)");
        return *m_pLoad;
    }
};
