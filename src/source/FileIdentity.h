// What an open file is, whatever name opened it: the same file opened under two spellings gives one identity.
#pragma once

#include <cstdio>
#include <string>

// Device and inode, or on Windows volume serial number and file index; the fallback when the system cannot say.
std::wstring FileIdentity(FILE* pFile, const std::wstring& strFallback);
