// The first stage of a load: the source into the parsed model, as a binary model file or as OBJ text.
#pragma once

#include <string>

class CObjImporterImpler;

// True when a binary model file or a text file was opened and read; false when the path opens nothing (the
// source directory is set either way).
bool ReadSource(CObjImporterImpler& impler, const std::wstring& strPath);
