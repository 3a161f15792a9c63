#include "importer/ObjImporterImpler.h"
#include "material/material.h"

bool ReadMtlFile(CObjImporterImpler&, const std::wstring&) { return false; } // TODO(stub)
