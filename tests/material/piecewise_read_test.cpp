// A library is read a piece at a time: its lines, materials and messages are those of the whole file read at once,
// and a file that shows it is no library costs the first piece, not its size.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/Log.h"
#include "orv/StringTrans.h"
#include "source/source.h"

#include "../host_records.h"
#include "library_test_util.h"
#include "../test_load.h"

namespace {

using librarytest::FeedLines;
using librarytest::LibraryDir;
using librarytest::Texts;

std::string Digest(const CObjImporterImpler& impler) {
    std::ostringstream out;
    for (const auto& [name, m] : impler.m_materials) {
        out << '[' << name << '|' << m.m_strName << '|' << m.m_fSharpness << '|' << m.m_nIllum << '|'
            << m.m_nOpticalDensity << '|' << m.m_nShininess;
        for (const float* c : {m.m_ambient, m.m_diffuse, m.m_specular, m.m_emissive, m.m_Tf})
            out << '|' << c[0] << ',' << c[1] << ',' << c[2] << ',' << c[3];
        for (const ObjTextureMap& t : m.m_textureMaps)
            out << "|map " << t.m_nKind << ',' << t.m_strFile << ',' << t.m_fScaleU << ',' << t.m_fScaleV << ','
                << t.m_fOffsetU << ',' << t.m_fOffsetV << ',' << t.m_bClamp;
        out << "]\n";
    }
    return out.str();
}

struct Outcome {
    std::string materials;
    std::vector<std::wstring> messages;
};

Outcome Whole(const std::string& text) {
    HostRecords records;
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    log.ClearMessages();
    ImplerInLoad impler;
    ReadMtlText(impler, text.data(), text.size(), L"lib.mtl");
    Outcome o{Digest(impler), Texts(log.GetMessages())};
    log.ClearMessages();
    return o;
}

Outcome Pieces(const LibraryDir& dir, const std::string& text, size_t nFirstPiece, size_t& nRead) {
    dir.Write(L"lib.mtl", text);
    HostRecords records;
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    log.ClearMessages();
    ImplerInLoad impler;
    FileHandle f(OpenFileForReading(dir.Directory() + L"lib.mtl"));
    EXPECT_TRUE(f);
    if (!f) return {};
    nRead = ReadMtlStream(impler, f.get(), text.size(), L"lib.mtl", nFirstPiece);
    Outcome o{Digest(impler), Texts(log.GetMessages())};
    log.ClearMessages();
    return o;
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Libraries whose lines cross every kind of piece boundary: long lines cut at the line limit, continuations
// with both line ends, blank runs longer than a piece, NUL bytes and the message cap.
std::vector<std::pair<const char*, std::string>> Texts() {
    std::vector<std::pair<const char*, std::string>> texts;
    std::string shortLines = "newmtl a\r\n";
    for (int i = 0; i < 9000; ++i)
        shortLines += "Kd 0." + std::to_string(i) + " 1 1\r\nmap_Kd -s 1 2 t" + std::to_string(i) + ".png\n";
    texts.push_back({"short lines", shortLines});
    std::string longLines = "newmtl b\n";
    for (int i = 0; i < 40; ++i)
        longLines += "Kd 1 \\\n" + Repeat("x\\\r\n", 1000 + 37 * i) + Repeat("y", 9000 + i) + "\\\r" + "\n";
    texts.push_back({"long lines and continuations", longLines});
    texts.push_back({"blank runs", "newmtl c\n" + Repeat(" \t", 40000) + "Kd 0.5 0.5 0.5\n" + Repeat(" ", 70000) +
                                       "\n" + Repeat("\t", 30000) + "Ks 1\n" + Repeat(" ", 50000)});
    texts.push_back({"message cap", "newmtl d\n" + Repeat("Kx unknown statement\n", 3000) + "Kd 0.25 0.25 0.25\n"});
    texts.push_back({"NUL bytes after the first material",
                     "newmtl e\n" + Repeat("Kd 1 1 1\n", 5000) + std::string(30000, '\0') + "Kx after\nKs 0.5\n"});
    texts.push_back({"statements before newmtl", Repeat("Pr 1\n", 63) + "newmtl f\n" + Repeat("map_Ka a.png\n", 4000)});
    texts.push_back({"no library after 64 statements", Repeat("Pr 1\n", 70000)});
    // random text over the reader's special bytes, the same for every run
    std::mt19937 random(20);
    const char* pieces[] = {"newmtl g",
                            "Kd 1 2 3",
                            "Ks 0.5",
                            "\\\n",
                            "\\\r\n",
                            "\\\r",
                            "\\",
                            "\r",
                            "\n",
                            "\r\n",
                            " ",
                            "\t",
                            "map_Kd -clamp on x.png",
                            "Kx",
                            "# c",
                            "d 0.5",
                            "Tr 0.2"};
    std::string mixed = "newmtl g\n";
    while (mixed.size() < 400000) {
        const size_t k = random() % std::size(pieces);
        mixed += pieces[k];
        if (random() % 50 == 0) mixed += std::string(random() % 9000, random() % 2 ? ' ' : 'z');
    }
    texts.push_back({"random", mixed});
    return texts;
}

TEST(MtlPiecewiseRead, LinesMaterialsAndMessagesAsWhole) {
    LibraryDir dir;
    const size_t firstPieces[] = {1, kMtlLineBytesMax + 2, 20000, kMtlFirstPieceBytes};
    for (const auto& [what, text] : Texts()) {
        SCOPED_TRACE(what);
        const Outcome whole = Whole(text);
        for (size_t nFirst : firstPieces) {
            SCOPED_TRACE(nFirst);
            size_t nRead = 0;
            const Outcome pieces = Pieces(dir, text, nFirst, nRead);
            EXPECT_EQ(pieces.materials, whole.materials);
            EXPECT_EQ(pieces.messages, whole.messages);
            // a library is read to its end; only what shows it is none stops the read
            if (std::string(what) != "no library after 64 statements") {
                EXPECT_EQ(nRead, text.size());
            }
        }
    }
}

// Bytes read, counted by the reader and by the file's position: the first piece for a file that is no library,
// all of a library.
TEST(MtlPiecewiseRead, NoLibraryCostsOnePiece) {
    LibraryDir dir;
    const std::wstring kGivenUp = L"mtllib is not a material library - ";
    struct Case {
        const char* what;
        std::string text;
        bool bLibrary;
    };
    const Case cases[] = {
        {"zeros", std::string(16 << 20, '\0'), false},
        {"text without newmtl", Repeat("Kd 1 1 1\n", 4 << 20 >> 3), false},
        {"binary after a comment", "# x\n" + std::string(8 << 20, '\x01'), false},
        {"library", "newmtl m\n" + Repeat("Kd 0.5 0.5 0.5\n", 3 << 20 >> 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write(L"lib.mtl", c.text);
        FileHandle f(OpenFileForReading(dir.Directory() + L"lib.mtl"));
        ASSERT_TRUE(f);
        HostRecords records;
        orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
        log.ClearMessages();
        ImplerInLoad impler;
        const size_t nRead = ReadMtlStream(impler, f.get(), c.text.size(), L"lib.mtl");
        const std::vector<std::wstring> messages = Texts(log.GetMessages());
        log.ClearMessages();
        const long nPosition = std::ftell(f.get());
        EXPECT_EQ(size_t(nPosition), nRead);
        if (c.bLibrary) {
            EXPECT_EQ(nRead, c.text.size());
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(impler.m_materials.count("m"), 1u);
        } else {
            EXPECT_LE(nRead, kMtlFirstPieceBytes);
            EXPECT_EQ(messages, std::vector<std::wstring>{kGivenUp + L"lib.mtl"});
        }
    }
}

#if defined(__linux__)

// Bytes the process has read, as the kernel counts them.
unsigned long long ProcessBytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A model naming large files that are no libraries reads a piece of each, whatever their size.
TEST(MtlPiecewiseRead, ModelNamingLargeFilesReadsLittleOfThem) {
    if (ProcessBytesRead() == 0) GTEST_SKIP() << "no /proc/self/io";
    LibraryDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "zeros" + std::to_string(i) + ".dat";
        dir.Write(orv::GStdStringTrans::StringToWString(name), "");
        std::filesystem::resize_file(dir.Path() / name, 32 << 20); // sparse: no disk written
        lines.push_back("mtllib " + name);
    }
    dir.Write(L"words.txt", Repeat("some words of a text file\n", 600000));
    lines.push_back("mtllib words.txt");
    ImplerInLoad impler;
    impler.m_strDirectory = dir.Directory();
    const unsigned long long nBefore = ProcessBytesRead();
    const std::vector<orv::CLogManager::Message> messages = FeedLines(impler, lines);
    const unsigned long long nRead = ProcessBytesRead() - nBefore;
    EXPECT_EQ(messages.size(), lines.size()); // each given up by name
    EXPECT_LT(nRead, lines.size() * 2 * kMtlFirstPieceBytes);
}

#endif

} // namespace
