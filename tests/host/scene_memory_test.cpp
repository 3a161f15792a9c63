// What the scene of a model of many one-point groups takes from the heap, per group: the returned subtree's
// renderables, their arrays and the nodes that hold them, counted by the allocator itself. A group of one
// point may cost a whole load under 300 bytes: the scene's share and the parsed model's are bounded here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "objimporter/ObjImporter.h"
#include "orv/SceneNode.h"

#include "../source/source_test_util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
constexpr bool kCounted = false; // a sanitizer's allocator keeps its own books; elsewhere no count is read
#else
constexpr bool kCounted = true;
#endif

size_t HeapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

constexpr int kGroups = 16384; // a power of two: the root's array of references is then exactly full

// The heap that the returned scene holds, per group: what releasing it gives back, the model kept.
double SceneBytesPerGroup(const sourcetest::TempFile& file, bool bSeparateGroups) {
    CObjImporter importer;
    CImportOptions options;
    options.m_bSeparateGroups = bSeparateGroups;
    importer.SetImportOptions(options);
    orv::CRefPtr<orv::CSceneNode> root(importer.Load(file.Path()));
    const size_t nHeld = HeapInUse();
    root = nullptr;
    return double(nHeld - HeapInUse()) / kGroups;
}

TEST(SceneMemory, AGroupOfOnePointCostsTheSceneLittle) {
    if (!kCounted) GTEST_SKIP() << "the heap is counted through the C library's own figures";
    std::string text = "v 1 2 3\n";
    for (int i = 0; i < kGroups; ++i) text += "g " + std::to_string(i) + "\np 1\n";
    sourcetest::TempFile file;
    file.Write(text);
    // flat: the renderable (56 bytes, pooled), its one position (a 32-byte chunk), the root's reference;
    // grouped: the group's node (24, pooled) and the root's reference to it in place of the root's to the
    // renderable
    const double flat = SceneBytesPerGroup(file, false), grouped = SceneBytesPerGroup(file, true);
    std::printf("scene heap per one-point group: %.1f bytes flat, %.1f grouped\n", flat, grouped);
    EXPECT_LE(flat, 102.0);
    EXPECT_LE(grouped, 128.0);
    // and the pools give their blocks back with the last scene
    EXPECT_GE(flat, 88.0);
    EXPECT_GE(grouped, 112.0);
}

// The parsed model's share, which the importer keeps after the scene is gone: per group its table entry, its
// name's entry and bytes (the elements come from blocks of their own, not the heap).
TEST(SceneMemory, AGroupOfOnePointCostsTheModelLittle) {
    if (!kCounted) GTEST_SKIP() << "the heap is counted through the C library's own figures";
    std::string text = "v 1 2 3\n";
    for (int i = 0; i < kGroups; ++i) text += "g " + std::to_string(i) + "\np 1\n";
    sourcetest::TempFile file;
    file.Write(text);
    const size_t nBefore = HeapInUse();
    CObjImporter importer;
    orv::CRefPtr<orv::CSceneNode> root(importer.Load(file.Path()));
    root = nullptr;
    const double model = double(HeapInUse() - nBefore) / kGroups;
    std::printf("parsed model heap per one-point group: %.1f bytes\n", model);
    // a table node of 72 bytes and a name node of 56, with the name's bytes and the arenas' last blocks
    EXPECT_LE(model, 148.0);
}

} // namespace
