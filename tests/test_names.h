// Names for keys that tests build by hand: interned in one table of the test program's own, which compare with an
// importer's names by their bytes.
#pragma once

#include <string>

#include "model/InternedName.h"

inline ObjName TestName(const std::string& s) {
    static ObjNameTable table;
    return table.Intern(s);
}
