// FNV-1a, 64 bits, over what a scene hands the host: the digest that pinned and cross-thread scene tests compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orv/Color.h"

namespace testdigest {

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void Value(const T& v) {
        Bytes(&v, sizeof v);
    }
    template <class T>
    void Array(const std::vector<T>& a) {
        Value(static_cast<uint64_t>(a.size()));
        if (!a.empty()) Bytes(a.data(), a.size() * sizeof(T));
    }
    void Text(const std::wstring& s) {
        Value(static_cast<uint64_t>(s.size()));
        for (wchar_t c : s) Value(static_cast<uint32_t>(c));
    }
    void Color(const orv::CColor& c) { Value(c.r), Value(c.g), Value(c.b), Value(c.a); }
};

} // namespace testdigest
