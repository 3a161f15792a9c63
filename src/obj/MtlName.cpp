#include "obj/obj.h"

std::wstring DecodeMtlName(const std::string&) { return std::wstring(); } // TODO(stub)
