#include "importer/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/StateSet.h"

orv::CStateSet* MakeStateSetDirect(CObjImporterImpler&, const std::string&) { return new orv::CStateSet; } // TODO(stub)
