// The number scanners, byte-wise and padded, against the recipe step by step (tests/obj/number_recipe.h):
// results must agree bit for bit, and each must stop where the recipe stops.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "obj/NumberScan.h"
#include "obj/number_recipe.h"
#include "obj/obj.h"

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

[[noreturn]] void Mismatch(const char* what, const char* text, uint32_t got, uint32_t want) {
    std::fprintf(stderr, "%s of \"%s\": 0x%08X, expected 0x%08X\n", what, text, got, want);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> text = fuzz::Text(data, size);
    const char* s = text.data();

    float fWant, fGot;
    const char* pWant = numberrecipe::Float(s, fWant);
    const char* pGot = objscan::ScanFloat(s, fGot);
    if (Bits(fGot) != Bits(fWant)) Mismatch("ScanFloat", s, Bits(fGot), Bits(fWant));
    if (pGot != pWant) Mismatch("ScanFloat's end", s, uint32_t(pGot - s), uint32_t(pWant - s));

    int32_t nWant, nGot;
    pWant = numberrecipe::Int(s, nWant);
    pGot = objscan::ScanInt(s, nGot);
    if (nGot != nWant) Mismatch("ScanInt", s, uint32_t(nGot), uint32_t(nWant));
    if (pGot != pWant) Mismatch("ScanInt's end", s, uint32_t(pGot - s), uint32_t(pWant - s));
    if (ParseInt(s) != nWant) Mismatch("ParseInt", s, uint32_t(ParseInt(s)), uint32_t(nWant));
    // the word-at-a-time form, in a copy padded as the reader pads its buffer
    std::vector<char> padded(text);
    padded.resize(padded.size() + objscan::kScanPadding, '7');
    const char* sp = padded.data();
    const char* pFloatWant = numberrecipe::Float(s, fWant);
    pGot = objscan::ScanFloatPadded(sp, fGot);
    if (Bits(fGot) != Bits(fWant)) Mismatch("ScanFloatPadded", s, Bits(fGot), Bits(fWant));
    if (pGot - sp != pFloatWant - s)
        Mismatch("ScanFloatPadded's end", s, uint32_t(pGot - sp), uint32_t(pFloatWant - s));
    pGot = objscan::ScanIntPadded(sp, nGot);
    if (nGot != nWant) Mismatch("ScanIntPadded", s, uint32_t(nGot), uint32_t(nWant));
    if (pGot - sp != pWant - s) Mismatch("ScanIntPadded's end", s, uint32_t(pGot - sp), uint32_t(pWant - s));
    return 0;
}
