// FNV-1a, 64 bits, over what a scene hands the host: the digest that pinned and cross-thread scene tests compare.
// A pinned digest may keep a trail beside it (a file in tests/data/pins/): its input cut into labelled segments,
// each digested in blocks of a few entries, so that a result that departs from the pin names the first segment
// and block where it does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "orv/Color.h"

namespace testdigest {

constexpr uint64_t kFnvStart = 1469598103934665603ull;
inline uint64_t Fnv(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

class Trail {
public:
    explicit Trail(size_t nBlockEntries) : m_nBlockEntries(nBlockEntries) {}

    // What follows, up to the next segment, is entries of nEntryBytes each.
    void Segment(const std::string& label, size_t nEntryBytes) { m_segments.push_back({label, nEntryBytes, 0, {}}); }
    void Bytes(const void* p, size_t n) {
        if (m_segments.empty()) Segment("start", 1);
        const auto* b = static_cast<const unsigned char*>(p);
        Seg& s = m_segments.back();
        const size_t nBlockBytes = m_nBlockEntries * s.nEntryBytes;
        while (n > 0) {
            const size_t nAt = s.nBytes % nBlockBytes;
            if (nAt == 0) s.blocks.push_back(kFnvStart);
            const size_t nStep = std::min(n, nBlockBytes - nAt);
            s.blocks.back() = Fnv(s.blocks.back(), b, nStep);
            s.nBytes += nStep;
            b += nStep;
            n -= nStep;
        }
    }

    // One line per segment: label, entry size, bytes, then the digest of each block.
    std::string Text() const {
        std::ostringstream out;
        for (const Seg& s : m_segments) {
            out << s.label << '\t' << s.nEntryBytes << '\t' << s.nBytes << '\t';
            for (size_t i = 0; i < s.blocks.size(); ++i) {
                char hex[20];
                std::snprintf(hex, sizeof hex, "%s%016llx", i ? " " : "", static_cast<unsigned long long>(s.blocks[i]));
                out << hex;
            }
            out << '\n';
        }
        return out.str();
    }

    // Where this trail first departs from a pinned one's text; empty when it does not.
    std::string FirstDifference(const std::string& pinned) const {
        std::istringstream in(pinned);
        std::string line;
        for (size_t k = 0; k < m_segments.size(); ++k) {
            const Seg& s = m_segments[k];
            if (!std::getline(in, line)) return "segment " + std::to_string(k) + " (" + s.label + "): not pinned";
            std::istringstream fields(line);
            std::string label, entry, bytes;
            std::getline(fields, label, '\t');
            std::getline(fields, entry, '\t');
            std::getline(fields, bytes, '\t');
            if (label != s.label) return "segment " + std::to_string(k) + ": " + s.label + ", pinned " + label;
            const size_t nPinned = std::strtoull(bytes.c_str(), nullptr, 10) / s.nEntryBytes;
            const size_t nHere = s.nBytes / s.nEntryBytes;
            std::vector<uint64_t> blocks;
            for (std::string hex; fields >> hex;) blocks.push_back(std::strtoull(hex.c_str(), nullptr, 16));
            for (size_t i = 0; i < std::max(blocks.size(), s.blocks.size()); ++i) {
                if (i < blocks.size() && i < s.blocks.size() && blocks[i] == s.blocks[i]) continue;
                const size_t nFirst = i * m_nBlockEntries;
                return s.label + ": entries " + std::to_string(nFirst) + " to " +
                       std::to_string(nFirst + m_nBlockEntries - 1) + " (" + std::to_string(nHere) + " here, " +
                       std::to_string(nPinned) + " pinned)";
            }
            if (nHere != nPinned)
                return s.label + ": " + std::to_string(nHere) + " entries here, " + std::to_string(nPinned) + " pinned";
        }
        if (std::getline(in, line)) return "pinned segment " + std::to_string(m_segments.size()) + " missing here";
        return "";
    }

private:
    struct Seg {
        std::string label;
        size_t nEntryBytes;
        size_t nBytes;
        std::vector<uint64_t> blocks;
    };
    size_t m_nBlockEntries;
    std::vector<Seg> m_segments;
};

struct Digest {
    uint64_t h = kFnvStart;
    Trail* pTrail = nullptr;

    void Bytes(const void* p, size_t n) {
        h = Fnv(h, p, n);
        if (pTrail) pTrail->Bytes(p, n);
    }
    template <class T>
    void Value(const T& v) {
        Bytes(&v, sizeof v);
    }
    // The segments a trail cuts the input into; nothing without a trail.
    void Segment(const std::string& label, size_t nEntryBytes = 1) {
        if (pTrail) pTrail->Segment(label, nEntryBytes);
    }
    template <class T>
    void Array(const std::vector<T>& a) {
        Value(static_cast<uint64_t>(a.size()));
        if (!a.empty()) Bytes(a.data(), a.size() * sizeof(T));
    }
    // The same bytes, the entries in a segment of their own; the trail counts them, so the count stays out of
    // it (and what follows the entries needs a segment of its own).
    template <class T>
    void Array(const std::vector<T>& a, const std::string& label) {
        const uint64_t n = a.size();
        h = Fnv(h, &n, sizeof n);
        Segment(label, sizeof(T));
        if (!a.empty()) Bytes(a.data(), a.size() * sizeof(T));
    }
    void Text(const std::wstring& s) {
        Value(static_cast<uint64_t>(s.size()));
        for (wchar_t c : s) Value(static_cast<uint32_t>(c));
    }
    void Color(const orv::CColor& c) { Value(c.r), Value(c.g), Value(c.b), Value(c.a); }
};

// The pinned trail's text, from tests/data/pins/NAME; empty when there is none.
inline std::string ReadPins(const std::string& strName) {
    std::string text;
    if (FILE* f = std::fopen((std::string(OBJIMPORTER_TEST_DATA) + "/pins/" + strName).c_str(), "rb")) {
        char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
        std::fclose(f);
    }
    return text;
}

// Holds a trail to the pinned one in tests/data/pins/NAME once the digests it stands beside hold: "" when it
// agrees, else where it departs. With OBJIMPORTER_WRITE_PINS set it is written as the new pinned trail instead
// (after a change of output, once the test holds the new digests).
inline std::string CheckTrail(bool bDigestsHold, const Trail& trail, const std::string& strName) {
    if (!bDigestsHold) return "";
    const std::string text = trail.Text();
    if (std::getenv("OBJIMPORTER_WRITE_PINS")) {
        const std::string path = std::string(OBJIMPORTER_TEST_DATA) + "/pins/" + strName;
        FILE* f = std::fopen(path.c_str(), "wb");
        const bool bWritten = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (f) std::fclose(f);
        return bWritten ? "" : "cannot write " + path;
    }
    const std::string where = trail.FirstDifference(ReadPins(strName));
    return where.empty() ? "" : strName + " departs from the digests that hold: " + where;
}

// "" when the digest is the pinned one and its trail agrees; else the two digests and where the trail departs.
inline std::string CheckPinned(uint64_t nDigest, uint64_t nPinned, const Trail& trail, const std::string& strName) {
    if (nDigest == nPinned) return CheckTrail(true, trail, strName);
    const std::string where = trail.FirstDifference(ReadPins(strName));
    return "digest " + std::to_string(nDigest) + ", pinned " + std::to_string(nPinned) +
           "; first difference: " + (where.empty() ? "none in " + strName : where);
}

} // namespace testdigest
