#include "importer/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/StateSet.h"

orv::CStateSet* MakeStateSetFromLibrary(CObjImporterImpler&, const std::string&) { return nullptr; } // TODO(stub)
