// Names that a model gives for its files (mtllib, textures), as a path joiner and the path guard read them. One
// definition of a drive serves both, so that a name the guard lets through as a drive's path is never joined to
// the model's directory, and the reverse.
#pragma once

#include <string>

// A drive as Windows reads one: any one character but a slash or backslash, then a colon ("C:", "1:", "::"). The
// character is one UTF-16 unit, as Windows counts: a narrow name is taken as UTF-8, a byte that is not being a
// character of its own.
bool BeginsWithDrive(const std::wstring& strName);
bool BeginsWithDrive(const std::string& strName);
// Whether a name begins with a slash or backslash, or with a drive: joined to a directory it would name nothing.
// Outside Windows, where the guard lets every name through, a drive is a letter and a colon only.
bool IsAbsolutePathName(const std::wstring& strName);
bool IsAbsolutePathName(const std::string& strName);
