/*
 * Returns false for every model and path, and opens no file.
 */
#include "importer/ObjImporterImpler.h"
#include "source/source.h"

bool WriteBinaryModel(const CObjImporterImpler&, const std::wstring&) { return false; } // TODO(stub)
