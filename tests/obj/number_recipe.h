// The number recipe step by step, one single-precision operation at a time and with no shortcut: what the
// scanners' fast forms are held against, bit for bit and to the character where they stop.
#pragma once

#include <cstdint>
#include <cstring>

namespace numberrecipe {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline const char* Float(const char* p, float& result) {
    while (*p == ' ' || *p == '\t') ++p;
    float sign = 1.0f;
    if (*p == '-') {
        sign = -1.0f;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    float value = 0.0f;
    for (; IsDigit(*p); ++p) value = static_cast<float>(*p - '0') + value * 10.0f;
    if (*p == '.') {
        ++p;
        float divisor = 10.0f;
        for (; IsDigit(*p); ++p) {
            // Each digit is divided and added on its own, so the sum rounds at every step;
            // collecting the digits first and dividing once could differ in the last bit.
            value = value + static_cast<float>(*p - '0') / divisor;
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
        // The cap keeps the scale finite in single precision. The digits above add up modulo 2^32,
        // so a very long exponent wraps before it is capped.
        if (e > 38) e = 38;
        if (e >= 30) {
            scale = scale * 1e30f;
            e = e - 30;
        }
        // The count is taken once, before e shrinks: 38 leaves 8 after the 1e30 step, which makes
        // one 1e8 step and no tens.
        for (uint32_t n = e / 8; n > 0; --n) {
            scale = scale * 1e8f;
            e = e - 8;
        }
        for (; e > 0; --e) scale = scale * 10.0f;
    }
    // The sign comes last, so a zero keeps it: "-e" gives -0.0.
    result = negative ? (value / scale) * sign : (scale * value) * sign;
    return p;
}

inline float Float(const char* p) {
    float f;
    Float(p, f);
    return f;
}

inline const char* Int(const char* p, int32_t& result) {
    while (*p == ' ' || *p == '\t') ++p;
    // Unsigned arithmetic wraps where signed overflow would be undefined: 4294967297 becomes 1 and
    // -2147483649 becomes 2147483647.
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

} // namespace numberrecipe
