/*
 * Holds the steps that prepare the importer state for a load and the helpers its stages call.
 * ResolvePath relies on the directory that SetSourceDirectory stored, so the directory must be set
 * before a model's file names are resolved.
 */
#include "model/ObjImporterImpler.h"

#include <cstdint>

#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"

CObjImporterImpler::CObjImporterImpler() = default;
CObjImporterImpler::~CObjImporterImpler() = default;

void CObjImporterImpler::SetSourceDirectory(const std::wstring& strPath) {
    size_t slash = strPath.rfind(L'/');
    size_t backslash = strPath.rfind(L'\\');
    // npos is the largest size_t, so taking the larger of the two positions is right only when
    // both were found. For "a/b\c.obj" they are 1 and 3, and the directory becomes "a/b\".
    size_t last = slash == std::wstring::npos       ? backslash
                  : backslash == std::wstring::npos ? slash
                                                    : (slash > backslash ? slash : backslash);
    m_strDirectory = last == std::wstring::npos ? std::wstring() : strPath.substr(0, last + 1);
}

void CObjImporterImpler::UseMaterialLibrary(orv::CMaterialLibrary* pLibrary) {
    if (!pLibrary) return;
    m_pMaterialLibrary = pLibrary;
    pLibrary->SetSystemlibrary(orv::CPlenaxHelper::ms_strResourcesPath + L"MaterialLibrary", "zh-cn");
}

void CObjImporterImpler::ResetModel() {
    // Points into m_groups, so it is dropped before the groups it could refer to are destroyed.
    m_pCurGroup = nullptr;
    m_groups.clear();
    m_curKey = ObjGroupKey();
    m_names.Clear(); // after the keys that hold its names
    m_materials.clear();
    // swap, not clear: a load must not keep the previous model's memory
    decltype(m_positions)().swap(m_positions);
    decltype(m_normals)().swap(m_normals);
    decltype(m_texCoords)().swap(m_texCoords);
}

void CObjImporterImpler::NotifyProgress(int nPercent) {
    Notify(kObjImportProgress, reinterpret_cast<void*>(static_cast<intptr_t>(nPercent)));
}

std::wstring CObjImporterImpler::ResolvePath(const std::wstring& strName) const {
    // Plain concatenation is enough, since m_strDirectory is either empty or ends in its
    // separator.
    return IsAbsolutePathName(strName) ? strName : m_strDirectory + strName;
}
