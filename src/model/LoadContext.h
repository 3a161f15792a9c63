// What one load keeps beside the model: the capped logger and the library files it has met. Made where the load
// starts (CModelLoad, importer/ReadSource.h), reached by every stage through the importer state while the load
// runs, and gone when the load ends: nothing of it carries into the next load.
#pragma once

#include "model/Messages.h"
#include "model/MtlFilesSeen.h"

class CObjImporterImpler;

class CLoadContext {
public:
    // Becomes the importer state's context until it is destroyed; the context it replaces, if any, then returns.
    explicit CLoadContext(CObjImporterImpler& impler);
    ~CLoadContext();
    CLoadContext(const CLoadContext&) = delete;
    CLoadContext& operator=(const CLoadContext&) = delete;

    CMessageLog log;
    // The material library files read, and the paths that opened none, so that each is read or looked for once
    // (MtlReader.cpp).
    MtlFilesSeen mtlFiles;

private:
    CObjImporterImpler& m_impler;
    CLoadContext* m_pOuter;
};
