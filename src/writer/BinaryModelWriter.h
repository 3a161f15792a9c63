// The writer of binary model files, for the tool's pack and the tests: no load needs it, so the shipped library
// leaves it out.
#pragma once

#include <string>
#include <vector>

class CObjImporterImpler;

// The parsed model (before a build rewrites its elements) as a binary model file. False when a count or length
// does not fit the format's 32-bit fields.
bool EncodeBinaryModel(const CObjImporterImpler& impler, std::vector<unsigned char>& out);
// False when the file cannot be opened, written or closed.
bool WriteBinaryModel(const CObjImporterImpler& impler, const std::wstring& strPath);
