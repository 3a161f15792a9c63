#include "importer/ObjImporterImpler.h"
#include "source/source.h"

bool CObjImporterImpler::ReadBinaryModel(const std::wstring&) { return false; } // TODO(stub)
