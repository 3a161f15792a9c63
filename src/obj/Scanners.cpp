// The integer argument of a statement that takes one (a smoothing group), read from the start of its text.
#include <cstdint>

#include "obj/NumberScan.h"
#include "obj/obj.h"

int32_t ParseInt(const char* pText) {
    int32_t n;
    objscan::ScanInt(pText, n);
    return n;
}
