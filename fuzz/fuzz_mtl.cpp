// MTL text through the MTL reader (line reader, statements, texture options), then every material through
// both conversions to render state.
#include "fuzz_common.h"
#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/MaterialLibrary.h"
#include "orv/StateSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    CObjImporterImpler impler;
    const CLoadContext load(impler);
    impler.m_strDirectory = L"/nonexistent-fuzz-dir/";
    // the text exactly as given: no terminator, so any read past its end is an overread
    ReadMtlText(impler, reinterpret_cast<const char*>(data), size);

    orv::CMaterialLibrary library;
    for (const auto& entry : impler.m_materials) {
        orv::CRefPtr<orv::CStateSet> direct(MakeStateSetDirect(impler, entry.first));
        impler.m_pMaterialLibrary = &library;
        orv::CRefPtr<orv::CStateSet> fromLibrary(MakeStateSetFromLibrary(impler, entry.first));
        impler.m_pMaterialLibrary = nullptr;
    }
    return 0;
}
