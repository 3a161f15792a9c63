// The two number scanners against a plain reimplementation of their recipe, one single-precision step at a
// time: results must agree bit for bit, and both must stop at the same character.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "obj/NumberScan.h"
#include "obj/obj.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
float Digit(char c) { return static_cast<float>(c - '0'); }

const char* ReferenceFloat(const char* p, float& result) {
    while (*p == ' ' || *p == '\t') ++p;
    float sign = 1.0f;
    if (*p == '-') {
        sign = -1.0f;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    float value = 0.0f;
    for (; IsDigit(*p); ++p) value = Digit(*p) + value * 10.0f;
    if (*p == '.') {
        ++p;
        float divisor = 10.0f;
        for (; IsDigit(*p); ++p) {
            value = value + Digit(*p) / divisor;
            divisor = divisor * 10.0f;
        }
    }
    float scale = 1.0f;
    bool negative = false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '-') {
            negative = true;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        uint32_t e = 0;
        for (; IsDigit(*p); ++p) e = e * 10u + static_cast<uint32_t>(*p - '0');
        if (e > 38) e = 38;
        if (e >= 30) {
            scale = scale * 1e30f;
            e = e - 30;
        }
        for (uint32_t n = e / 8; n > 0; --n) {
            scale = scale * 1e8f;
            e = e - 8;
        }
        for (; e > 0; --e) scale = scale * 10.0f;
    }
    result = negative ? (value / scale) * sign : (scale * value) * sign;
    return p;
}

const char* ReferenceInt(const char* p, int32_t& result) {
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t value = 0;
    if (*p == '-') {
        for (++p; IsDigit(*p); ++p) value = value * 10u - static_cast<uint32_t>(*p - '0');
    } else {
        if (*p == '+') ++p;
        for (; IsDigit(*p); ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    std::memcpy(&result, &value, 4);
    return p;
}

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
    const char* pWant = ReferenceFloat(s, fWant);
    const char* pGot = objscan::ScanFloat(s, fGot);
    if (Bits(fGot) != Bits(fWant)) Mismatch("ScanFloat", s, Bits(fGot), Bits(fWant));
    if (pGot != pWant) Mismatch("ScanFloat's end", s, uint32_t(pGot - s), uint32_t(pWant - s));
    if (Bits(ParseFloat(s)) != Bits(fWant)) Mismatch("ParseFloat", s, Bits(ParseFloat(s)), Bits(fWant));

    int32_t nWant, nGot;
    pWant = ReferenceInt(s, nWant);
    pGot = objscan::ScanInt(s, nGot);
    if (nGot != nWant) Mismatch("ScanInt", s, uint32_t(nGot), uint32_t(nWant));
    if (pGot != pWant) Mismatch("ScanInt's end", s, uint32_t(pGot - s), uint32_t(pWant - s));
    if (ParseInt(s) != nWant) Mismatch("ParseInt", s, uint32_t(ParseInt(s)), uint32_t(nWant));
    return 0;
}
