// Binary model files, decoded from memory or streamed from the file through one small buffer (large sections go
// straight from the file into their arrays). The reader creates nothing the input does not hold, whatever its
// counts announce: an entry past the end is not made, so a tiny file cannot ask for gigabytes. A stream whose
// length is unknown (a pipe, a device) gets room a block at a time as its bytes arrive, and is read no further
// than the layout goes. Past the end every read finds nothing and every count reads as 0.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "memory/HugePages.h"
#include "source/source.h"

using objImporter::CElement;

namespace {

static_assert(sizeof(orv::CVec3<float>) == 12 && sizeof(orv::CVec2<float>) == 8, "vertex records are packed");

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndianHost = false;
#else
constexpr bool kLittleEndianHost = true;
#endif

[[noreturn]] void ThrowTooLong() { throw std::length_error("vector<T> too long"); }

// The file's 32-bit words in the host's order, in place.
void FromLittleEndian(void* p, size_t nWords) {
    if (kLittleEndianHost) return;
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < nWords; ++i, b += 4) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
}

class CByteReader {
public:
    // A whole input in memory.
    CByteReader(const unsigned char* p, size_t n) : m_p(p), m_pEnd(p + n) {}
    // The next nSize bytes of a stream, through a buffer of nBlock bytes; all it has for kUnknownLength.
    CByteReader(FILE* pFile, uint64_t nSize, size_t nBlock)
        : m_pFile(pFile),
          m_nUnread(nSize),
          m_bSized(nSize != kUnknownLength),
          m_nBlock(std::max<size_t>(nBlock, 4)),
          m_block(new unsigned char[m_nBlock]) {
        m_p = m_pEnd = m_block.get();
    }

    // A stream tells its end only when a read finds it: an empty window is refilled to know.
    bool AtEnd() {
        if (Window() == 0 && m_nUnread) Fill(1);
        return Window() == 0 && m_nUnread == 0;
    }

    // A field needs all its bytes; one cut by the end leaves its target as it was.
    bool Int(int32_t& v) {
        if (Window() < 4 && !Fill(4)) return ToEnd();
        uint32_t u = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        v = static_cast<int32_t>(u);
        m_p += 4;
        return true;
    }
    void Float(float& f) {
        int32_t v;
        if (Int(v)) std::memcpy(&f, &v, 4);
    }
    void Floats4(float (&f)[4]) {
        for (float& c : f) Float(c);
    }
    void Flag(bool& b) {
        if (Window() < 1 && !Fill(1)) {
            ToEnd();
            return;
        }
        b = *m_p++ != 0;
    }
    // 0 when no bytes are left.
    int32_t Count() {
        int32_t n = 0;
        Int(n);
        return n;
    }
    // The bytes of the string that the input holds.
    void String(std::string& s) { Bytes(s, Count()); }
    // The n bytes of a string whose count has been read.
    void Bytes(std::string& s, int32_t n) {
        if (n <= 0) return;
        EndUnless(Records(s, size_t(n)) == size_t(n));
    }
    // Up to n records appended to an array (or bytes to a string), with room made only for those the input
    // holds: at once when its length is known, otherwise a block at a time, the array growing geometrically.
    // The number of whole records read.
    template <class Array>
    size_t Records(Array& a, size_t n) {
        constexpr size_t kRecord = sizeof(typename Array::value_type);
        const size_t nOld = a.size();
        size_t nDone = 0;
        while (nDone < n) {
            const size_t nStep = Take(n - nDone, kRecord);
            if (nStep == 0) break;
            const size_t nAt = nOld + nDone;
            if (nAt + nStep > a.capacity()) {
                a.reserve(m_bSized ? nAt + nStep : std::max(nAt + nStep, 2 * a.capacity()));
                objsource::AdviseFreeRoom(a);
            }
            a.resize(nAt + nStep);
            const size_t nGot = Read(&a[nAt], nStep * kRecord) / kRecord;
            nDone += nGot;
            if (nGot < nStep) break;
        }
        a.resize(nOld + nDone);
        assert(nDone <= n);
        return nDone;
    }
    // How many of n records of the given size to make room for now: as many as the input holds whole when its
    // length is known; for a stream, what has arrived or one block, whichever is more (at least one record).
    size_t Take(size_t n, size_t nRecord) const {
        const bool bMore = !m_bSized && m_nUnread;
        const uint64_t nLeft = bMore ? std::max<uint64_t>(Window(), m_nBlock) : Window() + m_nUnread;
        if (uint64_t(n) * nRecord <= nLeft) return n; // n < 2^31, small records: no overflow, no division
        return std::max<size_t>(static_cast<size_t>(nLeft / nRecord), bMore ? 1 : 0);
    }
    // Up to n bytes into p; fewer only at the end of the input.
    size_t Read(void* p, size_t n) {
        auto* pDst = static_cast<unsigned char*>(p);
        size_t nDone = std::min(Window(), n);
        if (nDone) std::memcpy(pDst, m_p, nDone);
        m_p += nDone;
        while (nDone < n && m_nUnread) {
            const size_t nRest = n - nDone;
            if (nRest < m_nBlock) {
                if (!Fill(1)) break;
                const size_t c = std::min(Window(), nRest);
                std::memcpy(pDst + nDone, m_p, c);
                m_p += c;
                nDone += c;
            } else {
                // a large section: from the file straight into its array
                const size_t nWant = static_cast<size_t>(std::min<uint64_t>(nRest, m_nUnread));
                const size_t nGot = std::fread(pDst + nDone, 1, nWant, m_pFile);
                Consumed(nWant, nGot);
                nDone += nGot;
            }
        }
        return nDone;
    }
    // The next n bytes where they lie, when the input has them and they fit the window; null otherwise.
    const unsigned char* Peek(size_t n) {
        if (Window() >= n) return m_p;
        if (m_pFile && n > m_nBlock) return nullptr;
        return Fill(n) ? m_p : nullptr;
    }
    // Past bytes that Peek showed.
    void Skip(size_t n) { m_p += n; }
    // After a section that announced more than the input held: nothing more is read.
    void EndUnless(bool bWhole) {
        if (!bWhole) ToEnd();
    }

private:
    size_t Window() const { return static_cast<size_t>(m_pEnd - m_p); }
    bool ToEnd() {
        m_p = m_pEnd;
        m_nUnread = 0;
        return false;
    }
    void Consumed(size_t nWant, size_t nGot) {
        // a stream that comes short has ended early (changed or failed): the input ends where it stopped
        if (nGot < nWant)
            m_nUnread = 0;
        else if (m_bSized)
            m_nUnread -= nGot;
    }
    // At least n (at most the block) bytes in the window, when the input has them.
    bool Fill(size_t n) {
        if (!m_pFile || !m_nUnread) return Window() >= n;
        const size_t nKeep = Window();
        std::memmove(m_block.get(), m_p, nKeep);
        const size_t nWant = static_cast<size_t>(std::min<uint64_t>(m_nBlock - nKeep, m_nUnread));
        const size_t nGot = std::fread(m_block.get() + nKeep, 1, nWant, m_pFile);
        Consumed(nWant, nGot);
        m_p = m_block.get();
        m_pEnd = m_p + nKeep + nGot;
        assert(Window() <= m_nBlock); // a stream's window never outgrows its block
        return Window() >= n;
    }

    const unsigned char* m_p = nullptr;
    const unsigned char* m_pEnd = nullptr;
    FILE* m_pFile = nullptr;
    uint64_t m_nUnread = 0; // for a stream of unknown length, 0 once it has ended
    bool m_bSized = true;
    size_t m_nBlock = 0;
    std::unique_ptr<unsigned char[]> m_block;
};

void ReadTextureMap(CByteReader& in, ObjTextureMap& map) {
    in.Int(map.m_nKind);
    in.String(map.m_strFile);
    in.Float(map.m_fScaleU);
    in.Float(map.m_fScaleV);
    in.Float(map.m_fOffsetU);
    in.Float(map.m_fOffsetV);
    in.Flag(map.m_bClamp);
}

void ReadMaterials(CByteReader& in, ObjMaterialTable& table) {
    for (int32_t i = 0, n = in.Count(); i < n && !in.AtEnd(); ++i) {
        std::string key;
        in.String(key);
        ObjMaterial m;
        in.String(m.m_strName);
        in.Floats4(m.m_ambient);
        in.Floats4(m.m_diffuse);
        in.Floats4(m.m_specular);
        in.Floats4(m.m_emissive);
        in.Float(m.m_fSharpness);
        in.Int(m.m_nIllum);
        in.Floats4(m.m_Tf);
        in.Int(m.m_nOpticalDensity);
        in.Int(m.m_nShininess);
        for (int32_t k = 0, nMaps = in.Count(); k < nMaps && !in.AtEnd(); ++k) {
            m.m_textureMaps.emplace_back();
            ReadTextureMap(in, m.m_textureMaps.back());
        }
        table[key] = std::move(m); // an existing entry is replaced whole, texture maps included
    }
}

// Positions, normals or texture coordinates: a count, then that many packed records of floats.
template <class Vec>
void ReadVertexSection(CByteReader& in, objImporter::GrowableArray<Vec>& array) {
    int32_t n = in.Count();
    if (n < 0) ThrowTooLong();
    const size_t nOld = array.size();
    const size_t nRead = in.Records(array, size_t(n));
    FromLittleEndian(array.data() + nOld, nRead * sizeof(Vec) / 4);
    in.EndUnless(nRead == size_t(n));
}

// One list of an element entry, into a scratch array that keeps its room from entry to entry.
inline void ReadIndexList(CByteReader& in, objImporter::GrowableArray<int32_t>& list) {
    list.clear();
    int32_t n = in.Count();
    if (n <= 0) {
        if (n < 0) ThrowTooLong();
        return; // most lists of most files: normals or texture coordinates absent
    }
    const size_t nRead = in.Records(list, size_t(n));
    FromLittleEndian(list.data(), nRead);
    in.EndUnless(nRead == size_t(n));
}

// kind and three list counts
constexpr size_t kMinElementBytes = 16;

inline int32_t WordAt(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// An element entry that lies whole in the reader's window, made straight from its bytes: the common case.
// False, with nothing read, for anything else (an entry cut by the end, a negative count, a big-endian host),
// which the field-by-field path then reads.
bool ReadElementInPlace(CByteReader& in, orv::CRefPtr<CElement>& element) {
    constexpr int32_t kMaxInPlace = 1 << 16; // entries per list; longer lists take the other path
    if (!kLittleEndianHost) return false;
    size_t nBytes = 4; // the kind
    size_t nStart[3];
    int32_t n[3];
    for (int l = 0; l < 3; ++l) {
        const unsigned char* p = in.Peek(nBytes + 4);
        if (!p) return false;
        n[l] = WordAt(p + nBytes);
        if (n[l] < 0 || n[l] > kMaxInPlace) return false;
        nStart[l] = nBytes + 4;
        nBytes = nStart[l] + 4 * size_t(n[l]);
    }
    const unsigned char* p = in.Peek(nBytes);
    if (!p) return false;
    // the entries are copied byte for byte, so their alignment in the window does not matter
    element = CElement::Make(WordAt(p), reinterpret_cast<const int32_t*>(p + nStart[0]), uint32_t(n[0]),
                             reinterpret_cast<const int32_t*>(p + nStart[1]), uint32_t(n[1]),
                             reinterpret_cast<const int32_t*>(p + nStart[2]), uint32_t(n[2]));
    in.Skip(nBytes);
    return true;
}

uint32_t Size32(const objImporter::GrowableArray<int32_t>& list) { return static_cast<uint32_t>(list.size()); }

// A group entry's name, interned; a negative count names a shared name given before (one it does not name, as
// any other count of 0 or less, reads as the empty name).
struct NameReader {
    ObjNameTable& names;
    std::vector<ObjName> shared;
    std::string text;

    ObjName Read(CByteReader& in) {
        const int32_t n = in.Count();
        if (n < 0) {
            const uint64_t k = uint64_t(-int64_t(n));
            return k <= shared.size() ? shared[size_t(k - 1)] : ObjName();
        }
        text.clear();
        in.Bytes(text, n);
        const ObjName name = names.Intern(text);
        if (text.size() >= kBinaryModelSharedName) shared.push_back(name);
        return name;
    }
};

void ReadGroups(CByteReader& in, ObjGroupTable& groups, ObjNameTable& names) {
    objImporter::GrowableArray<int32_t> lists[3];
    NameReader name{names, {}, {}};
    for (int32_t i = 0, n = in.Count(); i < n && !in.AtEnd(); ++i) {
        ObjGroupKey key;
        key.m_strObject = name.Read(in);
        key.m_strGroup = name.Read(in);
        key.m_strMaterial = name.Read(in);
        in.Int(key.m_nSmoothing);
        in.Int(key.m_nAttribMask);
        auto& elements = groups[key].m_elements;
        const int32_t nElements = in.Count();
        if (nElements > 0) {
            elements.reserve(elements.size() + in.Take(size_t(nElements), kMinElementBytes));
            objsource::AdviseFreeRoom(elements);
        }
        for (int32_t e = 0; e < nElements && !in.AtEnd(); ++e) {
            orv::CRefPtr<CElement> fast;
            if (ReadElementInPlace(in, fast)) {
                elements.push_back(std::move(fast));
                continue;
            }
            int32_t nKind = objImporter::ELEMENT_FACE;
            in.Int(nKind);
            ReadIndexList(in, lists[0]);
            ReadIndexList(in, lists[1]);
            ReadIndexList(in, lists[2]);
            orv::CRefPtr<CElement> element(CElement::Make(nKind, lists[0].data(), Size32(lists[0]), lists[1].data(),
                                                          Size32(lists[1]), lists[2].data(), Size32(lists[2])));
            elements.push_back(std::move(element));
        }
    }
}

// Everything behind the magic.
void ReadBody(CObjImporterImpler& impler, CByteReader& in) {
    ReadMaterials(in, impler.m_materials);
    ReadVertexSection(in, impler.m_positions);
    ReadVertexSection(in, impler.m_normals);
    ReadVertexSection(in, impler.m_texCoords);
    ReadGroups(in, impler.m_groups, impler.m_names);
}

} // namespace

bool HasBinaryModelMagic(const unsigned char* pData, size_t nSize) {
    int32_t magic = 0;
    CByteReader(pData, nSize).Int(magic);
    return magic == kBinaryModelMagic;
}

bool ReadBinaryModelFromMemory(CObjImporterImpler& impler, const unsigned char* pData, size_t nSize) {
    if (!HasBinaryModelMagic(pData, nSize)) return false;
    CByteReader in(pData + kBinaryModelMagicBytes, nSize - kBinaryModelMagicBytes);
    ReadBody(impler, in);
    return true;
}

void ReadBinaryModelBody(CObjImporterImpler& impler, FILE* pFile, uint64_t nBytes, size_t nBlock) {
    CByteReader in(pFile, nBytes, nBlock);
    ReadBody(impler, in);
}

bool ReadBinaryModelSource(CObjImporterImpler& impler, const std::wstring& strPath, SourceFile& source) {
    FILE* const pFile = source.file.get();
    unsigned char head[kBinaryModelMagicBytes] = {};
    const size_t nHead = std::fread(head, 1, sizeof head, pFile);
    if (!HasBinaryModelMagic(head, nHead)) {
        // a file goes back to its start and is read as if never probed; a stream cannot, so it keeps the bytes
        if (!source.IsStream() && std::fseek(pFile, 0, SEEK_SET) == 0) return false;
        source.nSize = -1;
        source.head.assign(head, head + nHead);
        return false;
    }
    impler.SetSourceDirectory(strPath);
    // a stream has no size: its bytes as they come
    ReadBinaryModelBody(impler, pFile,
                        source.nSize >= int64_t(kBinaryModelMagicBytes)
                            ? static_cast<uint64_t>(source.nSize) - kBinaryModelMagicBytes
                            : kUnknownLength,
                        kBinaryModelBlockBytes);
    return true;
}
