// Helpers for the source reader tests: temporary files, a progress recorder, a byte builder for binary model
// files and a field-for-field model comparison.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "orv/StringTrans.h"
#include "orv/Subject.h"
#include "source/source.h"
#include "reference_lines.h"
#include "../test_process.h"

namespace sourcetest {

using testprocess::ProcessId;

// A file in the temporary directory, removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::wstring& suffix = L".obj") {
        // Shared by all instances in the process and atomic, so files made at once on several
        // threads get different names; the process id separates processes.
        static std::atomic<int> counter{0};
        std::filesystem::path dir = std::filesystem::temp_directory_path();
        // Only the name is made here; the file appears with the first Write. The slash is added by
        // hand because Directory() cuts at the last L'/', whatever separator the system's own path
        // uses.
        m_path = dir.wstring() + L"/objimporter-source-" + std::to_wstring(ProcessId()) + L"-" +
                 std::to_wstring(counter++) + suffix;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
#if defined(_WIN32)
        _wremove(m_path.c_str());
#else
        // as the readers open it: std::filesystem would convert through the C locale and fail on non-ASCII
        std::remove(orv::GStdStringTrans::WstringToString(m_path).c_str());
#endif
    }

    const std::wstring& Path() const { return m_path; }
    void Write(const std::string& bytes) const { Write(bytes.data(), bytes.size()); }
    void Write(const std::vector<unsigned char>& bytes) const { Write(bytes.data(), bytes.size()); }
    // The ASSERTs return from Write alone, so a test continues after a failed write, with the
    // failure recorded. With n of 0 the file is still opened and closed, which gives an empty
    // file, and p is not used.
    void Write(const void* p, size_t n) const {
        FileHandle f(OpenFileForWriting(m_path));
        ASSERT_TRUE(f);
        if (n) {
            ASSERT_EQ(std::fwrite(p, 1, n, f.get()), n);
        }
        // Buffered bytes may be written out as late as the close, so a failed close counts as a
        // failed write.
        ASSERT_TRUE(CloseFile(f));
    }
    // The directory part, as SetSourceDirectory takes it.
    std::wstring Directory() const { return m_path.substr(0, m_path.rfind(L'/') + 1); }

private:
    std::wstring m_path;
};

// Every progress value sent with the progress code.
class ProgressRecorder : public orv::IObserver {
public:
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        if (nCode == kObjImportProgress) {
            // The number travels in the pointer value itself; pArg is not an address and must not
            // be dereferenced.
            m_values.push_back(static_cast<int>(reinterpret_cast<intptr_t>(pArg)));
        } else {
            // Notifications with other codes are counted apart, so a test can also require that
            // none were sent.
            ++m_nOther;
        }
    }
    std::vector<int> m_values;
    int m_nOther = 0;
};

// The readers from a path, as a load opens its source: the directory set first; false when the file does not
// open (or, for the binary reader, holds no binary model).
inline bool ReadTextSource(CObjImporterImpler& impler, const std::wstring& strPath, int64_t nChunkBytes,
                           PieceParser parser, LineSink lastLine, void* pContext) {
    impler.SetSourceDirectory(strPath);
    SourceFile source;
    if (!OpenSource(strPath, source)) return false;
    ::ReadTextSource(impler, source, nChunkBytes, parser, lastLine, pContext);
    return true;
}
struct LineSplit {
    LineSink sink;
    void* pContext;
};
inline void SplitPiece(void* pContext, char* pBuffer, size_t nLength, std::vector<char>& carry) {
    const LineSplit& split = *static_cast<LineSplit*>(pContext);
    SplitLines(pBuffer, nLength, carry, split.sink, split.pContext);
}
inline void SplitLastLine(void* pContext, char* pLine) {
    const LineSplit& split = *static_cast<LineSplit*>(pContext);
    split.sink(split.pContext, pLine);
}
// The same with every line handed to the sink as SplitLines cuts it.
inline bool ReadTextSource(CObjImporterImpler& impler, const std::wstring& strPath, int64_t nChunkBytes, LineSink sink,
                           void* pContext) {
    LineSplit split{sink, pContext};
    return ReadTextSource(impler, strPath, nChunkBytes, SplitPiece, SplitLastLine, &split);
}
inline bool ReadBinaryModel(CObjImporterImpler& impler, const std::wstring& strPath) {
    SourceFile source;
    return OpenSource(strPath, source) && ReadBinaryModelSource(impler, strPath, source);
}

// A whole file's bytes; none when it does not open.
inline std::vector<unsigned char> FileBytes(const std::wstring& strPath) {
    std::vector<unsigned char> bytes;
    FileHandle f(OpenFileForReading(strPath));
    if (!f) return bytes;
    unsigned char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f.get())) > 0;) bytes.insert(bytes.end(), block, block + n);
    return bytes;
}

// Every line handed to a sink, as a string.
inline void CollectLine(void* pContext, char* pLine) {
    // Copies the text up to its terminating zero, so the caller may reuse its buffer afterwards.
    // pContext must point to a vector of std::string, and pLine must not be null.
    static_cast<std::vector<std::string>*>(pContext)->emplace_back(pLine);
}

// Little-endian fields of a binary model file.
class Bytes {
public:
    // Appends four bytes, lowest first, whatever the byte order of the machine: 258 becomes 02 01
    // 00 00. The cast to unsigned makes negative values shift as their two's complement bits, so
    // -2 becomes FE FF FF FF.
    Bytes& Int(int32_t v) {
        for (int i = 0; i < 4; ++i) m_b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& Float(float f) {
        int32_t v;
        // Copies the bits rather than converting the value, so NaN payloads and signed zeros reach
        // the file unchanged. With IEEE floats, 1.0f is 3F800000 and is stored as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        return Int(v);
    }
    Bytes& Floats(std::initializer_list<float> fs) {
        for (float f : fs) Float(f);
        return *this;
    }
    // A length in bytes, then the characters without a terminator: "abc" takes 7 bytes and an
    // empty string takes 4 zero bytes.
    Bytes& Str(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        m_b.insert(m_b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Byte(unsigned char c) {
        m_b.push_back(c);
        return *this;
    }
    Bytes& Append(const Bytes& o) {
        m_b.insert(m_b.end(), o.m_b.begin(), o.m_b.end());
        return *this;
    }
    // A material entry with the given key and name, default-like values and no texture maps.
    Bytes& Material(const std::string& key, const std::string& name, float fDiffuse, int32_t nMaps = 0) {
        // The fields must keep this order. The fixed part is 100 bytes after the two strings, so a
        // key and a name of one character each give 5 + 5 + 100 = 110 bytes.
        Str(key).Str(name);
        Floats({0.2f, 0.2f, 0.2f, 1})
            .Floats({fDiffuse, fDiffuse, fDiffuse, 1})
            .Floats({0, 0, 0, 1})
            .Floats({0, 0, 0, 1});
        Float(0).Int(2).Floats({0, 0, 0, 1}).Int(0).Int(0);
        // Only the count is written; a caller that passes a number above 0 must append that many
        // map entries itself.
        return Int(nMaps);
    }
    // A group key: object, group, material, smoothing, mask; then the element count.
    Bytes& GroupKey(const std::string& object, const std::string& group, const std::string& material,
                    int32_t nSmoothing, int32_t nMask, int32_t nElements) {
        // The caller must follow this with nElements elements, or the count will disagree with the
        // data after it.
        return Str(object).Str(group).Str(material).Int(nSmoothing).Int(nMask).Int(nElements);
    }
    // An element with only position indices.
    Bytes& Element(int32_t nKind, std::initializer_list<int32_t> pos) {
        // The position count comes from the list, so it matches the indices that follow. A
        // triangle {0, 1, 2} takes 4 + 4 + 12 + 8 = 28 bytes.
        Int(nKind).Int(static_cast<int32_t>(pos.size()));
        for (int32_t i : pos) Int(i);
        // Two zero counts stand for the empty normal and texture coordinate lists.
        return Int(0).Int(0);
    }

    const std::vector<unsigned char>& Data() const { return m_b; }
    size_t Size() const { return m_b.size(); }

private:
    std::vector<unsigned char> m_b;
};

// Int returns a reference to the temporary, so the result must be returned by value: the copy is
// made before the temporary dies.
inline Bytes Magic() { return Bytes().Int(kBinaryModelMagic); }

// Reads bytes into the importer through the memory entry point.
inline bool ReadBytes(CObjImporterImpler& impler, const Bytes& b) {
    return ReadBinaryModelFromMemory(impler, b.Data().data(), b.Size());
}

// Copied into a vector so that gtest can compare the lists and print their contents on a mismatch.
inline std::vector<int32_t> Indices(const objImporter::IndexList& l) {
    return std::vector<int32_t>(l.begin(), l.end());
}

// Float fields compared by their bits, so NaN payloads and signed zeros count too.
inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

inline void ExpectSameFloats(const float* a, const float* b, int n, const std::string& what) {
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(SameBits(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " vs " << b[i];
}

// Materials and groups are walked in step, so both models must hold them in the same order. Each
// size is asserted before its loop because only the iterator or index of a is checked against an
// end. A fatal failure ends this function, not the calling test.
inline void ExpectSameModel(const CObjImporterImpler& a, const CObjImporterImpler& b) {
    ASSERT_EQ(a.m_materials.size(), b.m_materials.size());
    for (auto ia = a.m_materials.begin(), ib = b.m_materials.begin(); ia != a.m_materials.end(); ++ia, ++ib) {
        const ObjMaterial& ma = ia->second;
        const ObjMaterial& mb = ib->second;
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ma.m_strName, mb.m_strName);
        ExpectSameFloats(ma.m_ambient, mb.m_ambient, 4, ia->first + " ambient");
        ExpectSameFloats(ma.m_diffuse, mb.m_diffuse, 4, ia->first + " diffuse");
        ExpectSameFloats(ma.m_specular, mb.m_specular, 4, ia->first + " specular");
        ExpectSameFloats(ma.m_emissive, mb.m_emissive, 4, ia->first + " emissive");
        ExpectSameFloats(&ma.m_fSharpness, &mb.m_fSharpness, 1, ia->first + " sharpness");
        EXPECT_EQ(ma.m_nIllum, mb.m_nIllum);
        ExpectSameFloats(ma.m_Tf, mb.m_Tf, 4, ia->first + " Tf");
        EXPECT_EQ(ma.m_nOpticalDensity, mb.m_nOpticalDensity);
        EXPECT_EQ(ma.m_nShininess, mb.m_nShininess);
        ASSERT_EQ(ma.m_textureMaps.size(), mb.m_textureMaps.size()) << ia->first;
        for (size_t t = 0; t < ma.m_textureMaps.size(); ++t) {
            const ObjTextureMap& ta = ma.m_textureMaps[t];
            const ObjTextureMap& tb = mb.m_textureMaps[t];
            EXPECT_EQ(ta.m_nKind, tb.m_nKind);
            EXPECT_EQ(ta.m_strFile, tb.m_strFile);
            // Gathered into arrays so that one call compares all four by their bits; a reported
            // index 2 means the U offset.
            float fa[4] = {ta.m_fScaleU, ta.m_fScaleV, ta.m_fOffsetU, ta.m_fOffsetV};
            float fb[4] = {tb.m_fScaleU, tb.m_fScaleV, tb.m_fOffsetU, tb.m_fOffsetV};
            ExpectSameFloats(fa, fb, 4, ia->first + " texture map scale/offset");
            EXPECT_EQ(ta.m_bClamp, tb.m_bClamp);
        }
    }
    // An ASSERT in a lambda returns from the lambda only, so a size mismatch in the positions
    // still lets the normals and texture coordinates be compared.
    auto expectSameArray = [](const auto& va, const auto& vb, const char* what) {
        ASSERT_EQ(va.size(), vb.size()) << what;
        if (!va.empty()) {
            EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(va[0])), 0) << what;
        }
    };
    expectSameArray(a.m_positions, b.m_positions, "positions");
    expectSameArray(a.m_normals, b.m_normals, "normals");
    expectSameArray(a.m_texCoords, b.m_texCoords, "texture coordinates");
    ASSERT_EQ(a.m_groups.size(), b.m_groups.size());
    for (auto ga = a.m_groups.begin(), gb = b.m_groups.begin(); ga != a.m_groups.end(); ++ga, ++gb) {
        EXPECT_TRUE(ga->first == gb->first) << ga->first.m_strGroup << " vs " << gb->first.m_strGroup;
        const auto& ea = ga->second.m_elements;
        const auto& eb = gb->second.m_elements;
        ASSERT_EQ(ea.size(), eb.size()) << ga->first.m_strGroup;
        // Elements are held through pointers, so their contents are compared here, not their
        // addresses.
        for (size_t i = 0; i < ea.size(); ++i) {
            EXPECT_EQ(ea[i]->m_nKind, eb[i]->m_nKind);
            EXPECT_EQ(Indices(ea[i]->m_posIndices), Indices(eb[i]->m_posIndices));
            EXPECT_EQ(Indices(ea[i]->m_nrmIndices), Indices(eb[i]->m_nrmIndices));
            EXPECT_EQ(Indices(ea[i]->m_texIndices), Indices(eb[i]->m_texIndices));
        }
    }
}

} // namespace sourcetest
