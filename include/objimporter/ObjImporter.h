// Imports Wavefront OBJ models (and the MTL files they name) into a scene subtree of the host platform.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#if defined(OBJIMPORTER_BUILD)
#define OBJIMPORTER_API __declspec(dllexport)
#elif defined(OBJIMPORTER_STATIC)
#define OBJIMPORTER_API
#else
#define OBJIMPORTER_API __declspec(dllimport)
#endif
#else
#define OBJIMPORTER_API __attribute__((visibility("default")))
#endif

namespace orv {
class CMaterialLibrary;
class CSceneNode;
class IObserver;
} // namespace orv

class CObjImporterImpler;

// The code of the notifications that Load sends its observers: the percentage done, carried in the pointer
// argument itself.
constexpr uint32_t kObjImportProgress = 1;

struct CImportOptions {
    // Not owned: the host keeps the library alive while the importer uses it.
    orv::CMaterialLibrary* m_pMaterialLibrary = nullptr;
    bool m_bReserved1 = false;
    std::wstring m_strReserved;
    // true: a CGroupNode root with one CVisualNode per group; false: a single CVisualNode root.
    bool m_bSeparateGroups = false;
    int32_t m_nReserved = 0;
    bool m_bReserved2 = true;
    double m_dReserved = 1.0;
    bool m_bReserved3 = false;
    bool m_bReserved4 = false;
};

class OBJIMPORTER_API CObjImporter {
public:
    CObjImporter();
    // A copy gets the options and an empty model of its own; it uses the same material library.
    CObjImporter(const CObjImporter& other);
    CObjImporter& operator=(const CObjImporter& other);
    ~CObjImporter();

    const CImportOptions& GetImportOptions() const;
    void SetImportOptions(const CImportOptions& options);

    // Always returns a new root that the caller owns; a file that cannot be read gives an empty one, and the log
    // one level-0 message, "Obj unable to read file - PATH: REASON" with the system's reason. The root's
    // reference count is 0: hold it in an orv::CRefPtr, which deletes it with its last reference, or delete it
    // yourself, never both.
    // The path is wide on every platform. On Linux the library opens its UTF-8 encoding, so a host makes it
    // from a UTF-8 name with orv::GStdStringTrans::StringToWString(name) and from a std::filesystem::path with
    // StringToWString(path.string()) (path.wstring() throws for a name that is not ASCII); a name that is not
    // valid UTF-8 cannot be loaded. On Windows, path.wstring() is the name itself.
    orv::CSceneNode* Load(const std::wstring& strPath);
    // The observer stays attached for later loads too; it receives kObjImportProgress with the percentage, on
    // the loading thread. An attached observer must outlive the importer, or detach itself first: it may call
    // pSubject->Detach(this) from inside Update (the importer notifies from a copy of its list) and may then be
    // destroyed, there or later. An exception that it throws leaves Load unchanged, which is how a host cancels
    // a load; a load that throws, so or for want of memory, keeps nothing of what it built.
    // Messages go to the process's one log, orv::CLogManager::SingletonInstance(): one sink for every importer
    // on every thread, called on the thread that logs. A host that loads on several threads sets the sink once,
    // before the loads, makes it safe to call from several threads, and tells the loads apart by thread.
    orv::CSceneNode* Load(const std::wstring& strPath, orv::IObserver* pObserver);

private:
    CObjImporterImpler* m_pImpler;
    CImportOptions m_options;
};
