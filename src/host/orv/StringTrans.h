// Narrow and wide string conversion. Narrow text is taken as UTF-8; a byte that is not part of a valid
// UTF-8 sequence becomes the wide character of the same value, so no byte is lost.
#pragma once

#include <string>

#include "orv/Export.h"

namespace orv {

class ORV_API GStdStringTrans {
public:
    static std::wstring StringToWString(const std::string& text);
    static std::wstring StringToWString(const char* text);
    static std::string WstringToString(const std::wstring& text);
};

} // namespace orv
