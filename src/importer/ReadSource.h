// The first stage of a load: the source into the parsed model, as a binary model file or as OBJ text; and the
// one entry that every reader of a model goes through.
#pragma once

#include <string>

#include "importer/FloatEnvironment.h"
#include "model/LoadContext.h"

class CObjImporterImpler;
namespace orv {
class IObserver;
}

// True when a binary model file or a text file was opened and read; false when the path opens nothing, which is
// logged with the system's reason (the source directory is set either way). Runs inside a load's context.
bool ReadSource(CObjImporterImpler& impler, const std::wstring& strPath);

// One load of a model, from its start to its end: whatever a load does around reading happens here, so that
// CObjImporter::Load, the tool and the benchmark read a model alike. Made, it has run the floating-point guard's
// start, the observer's attachment, the emptying of the model, the reading and the closing counts of the messages
// not logged; what is built from the model while it lives (the scene) runs under the same guard and context, and
// its destruction ends both.
class CModelLoad {
public:
    CModelLoad(CObjImporterImpler& impler, const std::wstring& strPath, orv::IObserver* pObserver = nullptr);
    CModelLoad(const CModelLoad&) = delete;
    CModelLoad& operator=(const CModelLoad&) = delete;

    // What ReadSource returned.
    bool WasRead() const { return m_bRead; }

private:
    const CFloatEnvironmentGuard m_environment; // first: the observer and the log see it too
    CLoadContext m_context;
    bool m_bRead = false;
};
