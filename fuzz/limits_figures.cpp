// Figures for the limits a small or simple file must not break: each case is loaded at doubling sizes, each
// load in a child process of its own, and the wall time and peak memory are printed with their ratio to the
// previous size. A linear or n log n case shows time ratios near 2 (quadratic would show 4) and memory that
// stays a small multiple of the file. The failed-load case gives what a load that throws leaves behind.
//
//   limits_figures [--quick] [CASE...]      (fuzz/run.sh --limits builds and runs it)
#include <fcntl.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"
#include "orv/Subject.h"

// Allocations counted, and one of them failed on request, for the figures of loads that throw.
namespace {
std::atomic<uint64_t> g_nAllocations{0};
std::atomic<uint64_t> g_nFailAt{0}; // 0 fails none
void* Allocate(size_t n) {
    if (++g_nAllocations == g_nFailAt.load(std::memory_order_relaxed)) throw std::bad_alloc();
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using Writer = std::function<void(FILE*, uint64_t)>;

struct Case {
    const char* name;
    const char* what;
    std::vector<uint64_t> sizes;      // the case's own unit: corners, groups, megabytes
    std::vector<uint64_t> quickSizes; // for a short run
    bool bGroups;
    Writer write;
    bool bPipe = false;            // the model arrives through a FIFO from a writer process, which it may stop
    bool bMaterialLibrary = false; // materials go through a material library
    // the objimport tool's arguments after its name, for a case that runs the tool on the model instead of a load
    std::function<std::vector<std::string>(const std::string& model, uint64_t n)> tool = nullptr;
};

// Where a case that runs the tool writes its output.
std::string ToolOutputPath() {
    return (std::filesystem::temp_directory_path() / ("objimporter-limits-" + std::to_string(getpid()) + ".png"))
        .string();
}

// A wavy sheet of n x n quads, each two triangles: a model that covers most of the frame once.
void WavySheet(FILE* f, uint64_t n) {
    for (uint64_t j = 0; j <= n; ++j)
        for (uint64_t i = 0; i <= n; ++i) {
            const double x = double(i) / double(n), y = double(j) / double(n);
            std::fprintf(f, "v %.6f %.6f %.6f\n", x, y, 0.1 * std::sin(12 * x) * std::cos(9 * y));
        }
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < n; ++i) {
            const unsigned long long a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
            std::fprintf(f, "f %llu %llu %llu %llu\n", a, b, c, d);
        }
}

// Beside the model: the material library that some cases name.
std::string LibraryPath() {
    return (std::filesystem::temp_directory_path() / ("objimporter-limits-" + std::to_string(getpid()) + ".mtl"))
        .string();
}

void NameLibrary(FILE* f) { std::fprintf(f, "mtllib %s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", LibraryPath().c_str()); }

// n megabytes of text lines, each unit repeated, after a head.
void LibraryOfLines(uint64_t mb, const char* head, const char* unit) {
    FILE* f = std::fopen(LibraryPath().c_str(), "wb");
    if (!f) return;
    std::fputs(head, f);
    const size_t nUnit = std::strlen(unit);
    for (uint64_t n = 0; n < (mb << 20) / nUnit; ++n) std::fwrite(unit, 1, nUnit, f);
    std::fclose(f);
}

// A binary model's 32-bit words, written little-endian.
void Word(FILE* f, uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void FloatWord(FILE* f, float x) {
    uint32_t v;
    std::memcpy(&v, &x, 4);
    Word(f, v);
}

// A binary model of n positions and one triangle over them, then trailing megabytes that its layout never reaches.
void BinaryModel(FILE* f, uint64_t nPositions, uint64_t nTrailingMb) {
    Word(f, 0x000FFFFF);
    Word(f, 0);
    Word(f, uint32_t(nPositions));
    for (uint64_t i = 0; i < nPositions; ++i) {
        FloatWord(f, float(i % 1000));
        FloatWord(f, float(i / 1000));
        FloatWord(f, 0.0f);
    }
    Word(f, 0);
    Word(f, 0);
    Word(f, 1);
    for (int i = 0; i < 3; ++i) Word(f, 0); // three empty names
    Word(f, 0);
    Word(f, 0);
    Word(f, 1);
    Word(f, 2);
    Word(f, 3);
    for (uint32_t i = 0; i < 3; ++i) Word(f, i);
    Word(f, 0);
    Word(f, 0);
    const std::vector<char> zeros(1 << 20, 0);
    for (uint64_t i = 0; i < nTrailingMb; ++i) std::fwrite(zeros.data(), 1, zeros.size(), f);
}

void Polygon(FILE* f, uint64_t n, const std::function<void(uint64_t, double&, double&)>& corner) {
    for (uint64_t i = 0; i < n; ++i) {
        double x, y;
        corner(i, x, y);
        std::fprintf(f, "v %.7g %.7g 0\n", x, y);
    }
    std::fputs("f", f);
    for (uint64_t i = 1; i <= n; ++i) std::fprintf(f, " %llu", static_cast<unsigned long long>(i));
    std::fputs("\n", f);
}

// A line of about mb megabytes: the prefix, then the unit repeated.
void LongLine(FILE* f, uint64_t mb, const char* prefix, const char* unit, const char* after) {
    std::fputs(prefix, f);
    const size_t nUnit = std::strlen(unit);
    std::string block;
    while (block.size() < (1u << 20)) block += unit;
    block.resize((1u << 20) / nUnit * nUnit);
    for (uint64_t i = 0; i < mb; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fputs("\n", f);
    std::fputs(after, f);
}

const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// nFaces faces of the same nCorners positions, no s line: every face gets a flat normal of its own, so every
// position gathers one corner key per face. With bRandomCorners the positions lie at random and each face visits
// them in an order of its own, crossing itself.
void SharedPositionFaces(FILE* f, uint64_t nFaces, uint32_t nCorners, bool bRandomCorners) {
    std::mt19937 random(2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (uint32_t i = 0; i < nCorners; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / nCorners;
        if (bRandomCorners)
            std::fprintf(f, "v %.7g %.7g 0\n", unit(random), unit(random));
        else
            std::fprintf(f, "v %.7g %.7g 0\n", std::cos(a), std::sin(a));
    }
    std::vector<uint32_t> order(nCorners);
    for (uint32_t i = 0; i < nCorners; ++i) order[i] = i + 1;
    for (uint64_t k = 0; k < nFaces; ++k) {
        if (bRandomCorners) std::shuffle(order.begin(), order.end(), random);
        std::fputs("f", f);
        for (uint32_t n : order) std::fprintf(f, " %u", n);
        std::fputs("\n", f);
    }
}

// About mb megabytes of faces of n corners over a pool of n vertices: the pool, then each face visiting the
// pool in the order corner(face, i) gives. Every corner carries normal 1, so that corner merging (one entry per
// position) stays out of the figure.
void PoolFaces(FILE* f, uint64_t mb, uint32_t n, const std::function<void(uint32_t, double&, double&)>& vertex,
               const std::function<uint32_t(uint64_t, uint32_t)>& corner) {
    for (uint32_t i = 0; i < n; ++i) {
        double x, y;
        vertex(i, x, y);
        std::fprintf(f, "v %.7g %.7g 0\n", x, y);
    }
    std::fputs("vn 0 0 1\n", f);
    std::string line;
    for (uint64_t face = 0; std::ftell(f) < long(mb << 20); ++face) {
        line = "f";
        for (uint32_t i = 0; i < n; ++i) line += " " + std::to_string(corner(face, i) + 1) + "//1";
        line += "\n";
        std::fputs(line.c_str(), f);
    }
}

// Corner i of a face that visits 0 .. n-1 in an order of its own (a step ending in 3, so coprime to n = 100 or
// 1000, from a start of its own): self-crossing, and no two faces alike.
uint32_t Jumbled(uint64_t face, uint32_t i, uint32_t n) {
    const uint64_t step = 10 * (face % 97) + 3;
    return static_cast<uint32_t>((face * 7919 + uint64_t(i) * step) % n);
}

std::vector<Case> Cases() {
    const double kPi = 3.14159265358979323846;
    return {
        {"polygon-convex",
         "one face, corners on a circle",
         {10000, 20000, 40000, 80000},
         {5000, 10000},
         false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t i, double& x, double& y) {
                 x = std::cos(2 * kPi * double(i) / double(n));
                 y = std::sin(2 * kPi * double(i) / double(n));
             });
         }},
        {"polygon-star",
         "one face, corners alternating between two radii",
         {10000, 20000, 40000, 80000},
         {5000, 10000},
         false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t i, double& x, double& y) {
                 const double r = i % 2 ? 0.3 : 1.0;
                 x = r * std::cos(2 * kPi * double(i) / double(n));
                 y = r * std::sin(2 * kPi * double(i) / double(n));
             });
         }},
        {"polygon-random",
         "one self-crossing face, corners at random",
         {1000, 2000, 4000, 8000},
         {500, 1000},
         false,
         [](FILE* f, uint64_t n) {
             std::mt19937 random(1);
             std::uniform_real_distribution<double> unit(0.0, 1.0);
             Polygon(f, n, [&](uint64_t, double& x, double& y) {
                 x = unit(random);
                 y = unit(random);
             });
         }},
        {"polygon-circle-huge",
         "one face, corners on a circle",
         {250000, 500000, 1000000},
         {50000, 100000},
         false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t i, double& x, double& y) {
                 x = std::cos(2 * kPi * double(i) / double(n));
                 y = std::sin(2 * kPi * double(i) / double(n));
             });
         }},
        {"polygon-spiral",
         "one face, a band wound four turns",
         {20000, 40000, 80000, 160000},
         {10000, 20000},
         false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t k, double& x, double& y) {
                 const uint64_t m = n / 2, i = k < m ? k : n - 1 - k;
                 const double a = 8 * kPi * double(i) / double(n - m), r = 1 + a + (k < m ? 0.0 : 0.5);
                 x = r * std::cos(a);
                 y = r * std::sin(a);
             });
         }},
        {"polygon-comb",
         "one face, a comb of N/4 teeth",
         {20000, 40000, 80000, 160000},
         {10000, 20000},
         false,
         [](FILE* f, uint64_t n) {
             const uint64_t k = n / 4;
             std::vector<double> xs = {0, double(2 * k)}, ys = {0, 0};
             for (uint64_t i = k; i-- > 0;) {
                 const double h = 2 + 3 * double((i * 2654435761u) % 1000) / 1000;
                 xs.insert(xs.end(), {double(2 * i + 2), double(2 * i + 1), double(2 * i + 1), double(2 * i)});
                 ys.insert(ys.end(), {h, h, 1, 1});
             }
             Polygon(f, xs.size(), [&](uint64_t i, double& x, double& y) { x = xs[i], y = ys[i]; });
         }},
        {"faces-1000-jumbled",
         "N MB of 1,000-corner faces, each jumbling one pool of random vertices",
         {10, 20, 40},
         {2, 4},
         false,
         [](FILE* f, uint64_t mb) {
             std::mt19937 random(2);
             std::uniform_real_distribution<double> unit(0.0, 1.0);
             PoolFaces(
                 f, mb, 1000, [&](uint32_t, double& x, double& y) { x = unit(random), y = unit(random); },
                 [](uint64_t face, uint32_t i) { return Jumbled(face, i, 1000); });
         }},
        {"faces-1000-flat",
         "N MB of 1,000-corner faces around one circle flattened 100,000 times",
         {10, 20, 40},
         {2, 4},
         false,
         [=](FILE* f, uint64_t mb) {
             PoolFaces(
                 f, mb, 1000,
                 [&](uint32_t i, double& x, double& y) {
                     x = std::cos(2 * kPi * i / 1000.0);
                     y = 1e-5 * std::sin(2 * kPi * i / 1000.0);
                 },
                 [](uint64_t face, uint32_t i) { return uint32_t((face + i) % 1000); });
         }},
        {"faces-100-jumbled",
         "N MB of 100-corner faces, each jumbling one pool of random vertices",
         {10, 20, 40},
         {2, 4},
         false,
         [](FILE* f, uint64_t mb) {
             std::mt19937 random(3);
             std::uniform_real_distribution<double> unit(0.0, 1.0);
             PoolFaces(
                 f, mb, 100, [&](uint32_t, double& x, double& y) { x = unit(random), y = unit(random); },
                 [](uint64_t face, uint32_t i) { return Jumbled(face, i, 100); });
         }},
        {"polygon-one-point",
         "one face whose corners are all the same vertex",
         {250000, 500000, 1000000},
         {100000, 200000},
         false,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nf", f);
             for (uint64_t i = 0; i < n; ++i) std::fputs(" 1", f);
             std::fputs("\n", f);
         }},
        {"g-lines",
         "a g line and a triangle per group, grouped mode",
         {250000, 500000, 1000000},
         {50000, 100000},
         true,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\n", f);
             for (uint64_t i = 0; i < n; ++i) std::fprintf(f, "g g%llu\nf 1 2 3\n", static_cast<unsigned long long>(i));
         }},
        {"name-long-groups",
         "an o name of N MiB, then 1,000 g lines each making a group of one point, grouped mode",
         {1, 2, 4},
         {1, 2},
         true,
         [](FILE* f, uint64_t mb) {
             LongLine(f, mb, "v 0 0 0\no ", "x", "");
             for (int i = 0; i < 1000; ++i) std::fprintf(f, "g g%d\np 1\n", i);
         }},
        {"name-mask-flips",
         "N faces whose attribute mask flips, under an o name of N * 4 MiB / 40,000",
         {10000, 20000, 40000},
         {5000, 10000},
         false,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\no ", f);
             const std::string name(size_t(n * (4u << 20) / 40000), 'y');
             std::fwrite(name.data(), 1, name.size(), f);
             std::fputs("\n", f);
             for (uint64_t i = 0; i < n; i += 2) std::fputs("f 1 2 3\nf 1/1 2/1 3/1\n", f);
         }},
        {"name-usemtl-toggles",
         "N faces under usemtl a / usemtl b in turn, under an o name of N * 4 MiB / 40,000",
         {10000, 20000, 40000},
         {5000, 10000},
         false,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\no ", f);
             const std::string name(size_t(n * (4u << 20) / 40000), 'y');
             std::fwrite(name.data(), 1, name.size(), f);
             std::fputs("\n", f);
             for (uint64_t i = 0; i < n; i += 2) std::fputs("usemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\n", f);
         }},
        {"g-points",
         "a g line and a point per group (10 bytes each), flat mode",
         {250000, 500000, 1000000},
         {50000, 100000},
         false,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\n", f);
             for (uint64_t i = 0; i < n; ++i) std::fprintf(f, "g %llu\np 1\n", static_cast<unsigned long long>(i));
         }},
        {"shared-17-corners",
         "faces of 17 corners over the same 17 positions, no s line",
         {20000, 40000, 80000, 160000},
         {10000, 20000},
         false,
         [](FILE* f, uint64_t n) { SharedPositionFaces(f, n, 17, false); }},
        {"shared-48-crossing",
         "self-crossing faces of 48 corners over the same 48 positions, no s line",
         {10000, 20000, 40000, 80000},
         {5000, 10000},
         false,
         [](FILE* f, uint64_t n) { SharedPositionFaces(f, n, 48, true); }},
        {"fan-disc",
         "a disc of triangles round its centre, one normal, a texture coordinate per corner",
         {80000, 160000, 320000, 640000},
         {40000, 80000},
         false,
         [=](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nvn 0 0 1\n", f);
             for (uint64_t i = 0; i < n; ++i) {
                 const double a = 2 * kPi * double(i) / double(n);
                 std::fprintf(f, "v %.7g %.7g 0\n", std::cos(a), std::sin(a));
             }
             for (uint64_t i = 0; i < n; ++i) {
                 const unsigned long long b = 2 + i, c = 2 + (i + 1) % n, t = 3 * i;
                 std::fprintf(f, "vt 0.5 0.5\nvt %.5f 0\nvt %.5f 1\n", double(i) / n, double(i + 1) / n);
                 std::fprintf(f, "f 1/%llu/1 %llu/%llu/1 %llu/%llu/1\n", t + 1, b, t + 2, c, t + 3);
             }
         }},
        {"three-positions",
         "triangles over three positions, each with a normal index of its own",
         {80000, 160000, 320000, 640000},
         {40000, 80000},
         false,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\n", f);
             for (uint64_t i = 0; i < n; ++i) {
                 const unsigned long long k = i + 1;
                 std::fprintf(f, "vn 0 0 1\nf 1//%llu 2//%llu 3//%llu\n", k, k, k);
             }
         }},
        {"line-comment",
         "one comment line of N MB, then a triangle",
         {25, 50, 100},
         {8, 16},
         false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "#", "x", kTriangle); }},
        {"line-group-name",
         "a g line naming a group of N MB, then a triangle",
         {25, 50, 100},
         {8, 16},
         true,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "g ", "x", kTriangle); }},
        {"line-vertex",
         "a v line of N MB (a vertex error: its message quotes a prefix)",
         {16, 32, 64},
         {8, 16},
         false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "v", " 1", kTriangle); }},
        {"line-unknown",
         "an unknown statement of N MB (a line not handled: its message quotes a prefix)",
         {16, 32, 64},
         {8, 16},
         false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "what", " x", kTriangle); }},
        {"line-mtllib-name",
         "a mtllib line naming a file of N MB (unable to read: the message quotes a prefix)",
         {16, 32, 64},
         {8, 16},
         false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "mtllib ", "n", kTriangle); }},
        {"line-face",
         "an f line of N MB: one face of N/2 M corners",
         {25, 50, 100},
         {8, 16},
         false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf", " 1 2 3", ""); }},
        {"mtllib-sparse",
         "a 60-byte model naming a sparse library of N GiB",
         {1, 2, 4},
         {1, 2},
         false,
         [](FILE* f, uint64_t gb) {
             NameLibrary(f);
             FILE* lib = std::fopen(LibraryPath().c_str(), "wb");
             if (lib) {
                 std::fputs("newmtl m\n", lib);
                 std::fclose(lib);
                 truncate(LibraryPath().c_str(), off_t(gb << 30));
             }
         }},
        {"mtllib-foreign",
         "a model naming a text file of N MB that is no library",
         {8, 16, 32},
         {4, 8},
         false,
         [](FILE* f, uint64_t mb) {
             NameLibrary(f);
             LibraryOfLines(mb, "", "user:x:1000:1000:A User:/home/user:/bin/sh\n");
         }},
        {"mtl-unhandled",
         "a library of N MB of lines not handled after its newmtl",
         {8, 16, 32},
         {4, 8},
         false,
         [](FILE* f, uint64_t mb) {
             NameLibrary(f);
             LibraryOfLines(mb, "newmtl m\n", "Pr 0.5 0.25 0.125\n");
         }},
        {"mtllib-zeros",
         "a model naming a file of N MiB of zero bytes (sparse)",
         {16, 32, 64},
         {16, 32},
         false,
         [](FILE* f, uint64_t mb) {
             NameLibrary(f);
             FILE* lib = std::fopen(LibraryPath().c_str(), "wb");
             if (lib) {
                 std::fclose(lib);
                 truncate(LibraryPath().c_str(), off_t(mb << 20));
             }
         }},
        {"vertex-errors",
         "N lines of v 1 2 3 4 5 (each a vertex error), then a triangle",
         {1 << 20, 2 << 20, 4 << 20},
         {1 << 18, 1 << 19},
         false,
         [](FILE* f, uint64_t n) {
             for (uint64_t i = 0; i < n; ++i) std::fputs("v 1 2 3 4 5\n", f);
             std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -3\n", f);
         }},
        {"mtllib-missing",
         "N mtllib lines naming one missing file, then a triangle",
         {100000, 200000, 400000},
         {25000, 50000},
         false,
         [](FILE* f, uint64_t n) {
             for (uint64_t i = 0; i < n; ++i) std::fputs("mtllib objimporter-limits-missing.mtl\n", f);
             std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", f);
         }},
        {"library-materials",
         "N materials, each used by a group of one triangle, through a material library, grouped mode",
         {20000, 40000, 80000},
         {5000, 10000},
         true,
         [](FILE* f, uint64_t n) {
             NameLibrary(f);
             FILE* lib = std::fopen(LibraryPath().c_str(), "wb");
             if (!lib) return;
             for (uint64_t i = 0; i < n; ++i) {
                 std::fprintf(lib, "newmtl m%llu\nKd 0.5 0.5 0.5\n", static_cast<unsigned long long>(i));
                 std::fprintf(f, "usemtl m%llu\nf 1 2 3\n", static_cast<unsigned long long>(i));
             }
             std::fclose(lib);
         },
         false,
         true},
        {"render-size",
         "objimport render of a wavy sheet of 20,000 triangles at N x N pixels, 4 x 4 samples",
         {2048, 4096, 8192},
         {512, 1024},
         false,
         [](FILE* f, uint64_t) { WavySheet(f, 100); },
         false,
         false,
         [](const std::string& model, uint64_t n) {
             const std::string size = std::to_string(n);
             return std::vector<std::string>{"render", model,           "-o", ToolOutputPath(), "--size",
                                             size,     "--supersample", "4",  "--no-progress"};
         }},
        {"render-overdraw",
         "objimport render of N triangles each covering the frame, 1024 x 1024, 4 x 4 samples (refused past the "
         "budget)",
         {25, 50, 100, 200},
         {5, 10},
         false,
         [](FILE* f, uint64_t n) {
             std::fputs("v -1 -1 0\nv 1 -1 0\nv 0 1 0\n", f);
             for (uint64_t i = 0; i < n; ++i) std::fputs("f 1 2 3\n", f);
         },
         false,
         false,
         [](const std::string& model, uint64_t) {
             return std::vector<std::string>{"render",        model, "-o",     ToolOutputPath(), "--size",       "1024",
                                             "--supersample", "4",   "--view", "front",          "--no-progress"};
         }},
        {"binary-pipe-tail",
         "a binary model through a pipe, then N MB it never reaches",
         {256, 512, 1024},
         {64, 128},
         false,
         [](FILE* f, uint64_t mb) { BinaryModel(f, 3, mb); },
         true},
        {"binary-pipe-model",
         "a binary model of N MB of positions through a pipe",
         {64, 128, 256},
         {16, 32},
         false,
         [](FILE* f, uint64_t mb) { BinaryModel(f, (mb << 20) / 12, 0); },
         true},
    };
}

// What a writer process put through the pipe, or meant to once its reader had gone.
struct PipeCount {
    int fd;
    int standIn; // a reader that keeps the first writes from failing until the load has opened the pipe
    uint64_t* pBytes;
};
ssize_t CountedWrite(void* pCookie, const char* p, size_t n) {
    PipeCount& c = *static_cast<PipeCount*>(pCookie);
    *c.pBytes += n;
    if (c.fd >= 0 && write(c.fd, p, n) != ssize_t(n)) {
        close(c.fd); // the reader has gone: the rest is counted, not sent
        c.fd = -1;
    }
    if (c.standIn >= 0) {
        // once the load has taken some bytes it is there, and the stand-in goes, so that its leaving shows
        for (int i = 0, nQueued = 0; i < 10000; ++i) {
            if (c.fd < 0 || ioctl(c.fd, FIONREAD, &nQueued) != 0 || size_t(nQueued) < n) break;
            usleep(1000);
        }
        close(c.standIn);
        c.standIn = -1;
    }
    return ssize_t(n);
}

// The writer of a pipe case, forked before the load, with the FIFO's write end already open, so that the load
// never finds the pipe without a writer.
pid_t StartWriter(const Case& c, uint64_t n, const std::string& fifo, uint64_t* pBytes) {
    const int standIn = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_IGN);
        PipeCount count{fd, standIn, pBytes};
        cookie_io_functions_t io{nullptr, CountedWrite, nullptr, nullptr};
        FILE* f = fopencookie(&count, "w", io);
        if (f) {
            c.write(f, n);
            std::fclose(f);
        }
        _exit(0);
    }
    close(fd);
    close(standIn);
    return pid;
}

struct Figure {
    bool bOk = false;
    double seconds = 0;
    double peakMb = 0;
    const char* failure = "";
};

// The load in a child process, so that each figure's peak memory is its own; stopped after a time limit. With
// toolArgs the child is the objimport tool, run on them.
Figure LoadInChild(const std::string& path, bool bGroups, bool bMaterialLibrary, unsigned nLimitSeconds,
                   const std::vector<std::string>& toolArgs = {}) {
    Figure fig;
    std::fflush(stdout); // the child's stdio must not print what the parent has not yet
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(nLimitSeconds);
#ifdef OBJIMPORT_TOOL
        if (!toolArgs.empty()) {
            std::vector<char*> argv;
            static char name[] = "objimport";
            argv.push_back(name);
            for (const std::string& a : toolArgs) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (!freopen("/dev/null", "w", stdout)) _exit(3);
            execv(OBJIMPORT_TOOL, argv.data());
            _exit(4);
        }
#endif
        orv::CSingleton<orv::CLogManager>::GetInstance()->SetKeepMessages(false);
        CObjImporter importer;
        CImportOptions options;
        options.m_bSeparateGroups = bGroups;
        orv::CMaterialLibrary library;
        if (bMaterialLibrary) options.m_pMaterialLibrary = &library;
        importer.SetImportOptions(options);
        orv::CRefPtr<orv::CSceneNode> root(importer.Load(std::wstring(path.begin(), path.end())));
        _exit(root ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fig.peakMb = double(usage.ru_maxrss) / 1024.0;
    if (WIFSIGNALED(status))
        fig.failure = WTERMSIG(status) == SIGALRM ? "time limit" : "killed";
    else if (WEXITSTATUS(status) != 0)
        fig.failure = toolArgs.empty() ? "failed" : "refused";
    else
        fig.bOk = true;
    return fig;
}

// N groups of two triangles each, under three materials of a library beside the model.
void GroupsWithMaterials(FILE* f, uint64_t nGroups) {
    NameLibrary(f);
    FILE* lib = std::fopen(LibraryPath().c_str(), "wb");
    if (lib) {
        std::fputs("newmtl m0\nKd 1 0 0\nnewmtl m1\nKd 0 1 0\nmap_Kd m1.png\nnewmtl m2\nKd 0 0 1\n", lib);
        std::fclose(lib);
    }
    for (uint64_t g = 0; g < nGroups; ++g) {
        std::fprintf(f, "g part%llu\nusemtl m%llu\n", static_cast<unsigned long long>(g),
                     static_cast<unsigned long long>(g % 3));
        std::fprintf(f, "v %llu 0 0\nv %llu 1 0\nv %llu 1 1\nv %llu 0 1\nvn 0 0 1\nf -4//1 -3//1 -2//1 -1//1\n",
                     static_cast<unsigned long long>(g), static_cast<unsigned long long>(g),
                     static_cast<unsigned long long>(g), static_cast<unsigned long long>(g));
    }
}

// The C library's heap in use: operator new's allocations and its own.
int64_t HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}

// Cancels the load at the first progress report of at least nPercent.
struct CancelAt : orv::IObserver {
    intptr_t nPercent = 101;
    void Update(orv::ISubject*, uint32_t, void* pArg) override {
        if (reinterpret_cast<intptr_t>(pArg) >= nPercent) throw nPercent;
    }
};

const char* const kFailedLoadChild = "--failed-load-child";

struct LeftBehind {
    int64_t nInImporter; // the failed load's memory while the importer lives on
    int64_t nLost;       // what is still held once the importer is gone too
};

// One load that throws: the allocation at nFailPercent of the load's count fails, or (with nFailPercent 0) the
// observer cancels at nCancelPercent. Group mode. Run in a child process of its own (FailedLoadInChild).
LeftBehind FailedLoad(const std::string& path, int nFailPercent, int nCancelPercent) {
    const std::wstring wpath(path.begin(), path.end());
    CImportOptions options;
    options.m_bSeparateGroups = true;
    { // the libraries' lazily made state, made before anything is measured
        CObjImporter warm;
        warm.SetImportOptions(options);
        orv::CRefPtr<orv::CSceneNode> root(warm.Load(wpath));
    }
    const int64_t nStart = HeapBytes();
    CancelAt observer;
    LeftBehind out{0, 0};
    {
        CObjImporter importer;
        importer.SetImportOptions(options);
        const uint64_t nFirst = g_nAllocations.load();
        { orv::CRefPtr<orv::CSceneNode> root(importer.Load(wpath, &observer)); }
        const uint64_t nLoad = g_nAllocations.load() - nFirst;
        { orv::CRefPtr<orv::CSceneNode> root(importer.Load(wpath + L".missing")); } // an empty model
        const int64_t nBefore = HeapBytes();
        if (nFailPercent)
            g_nFailAt = g_nAllocations.load() + nLoad * uint64_t(nFailPercent) / 100;
        else
            observer.nPercent = nCancelPercent;
        try {
            orv::CRefPtr<orv::CSceneNode> root(importer.Load(wpath));
        } catch (...) {}
        g_nFailAt = 0;
        out.nInImporter = HeapBytes() - nBefore;
    }
    out.nLost = HeapBytes() - nStart;
    return out;
}

// FailedLoad in a fresh process whose allocator keeps no per-thread cache, which would count as in use.
LeftBehind FailedLoadInChild(const std::string& path, int nFailPercent, int nCancelPercent) {
    LeftBehind left{-1, -1};
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return left;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDOUT_FILENO);
        setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
        const std::string fail = std::to_string(nFailPercent), cancel = std::to_string(nCancelPercent);
        execl("/proc/self/exe", "limits_figures", kFailedLoadChild, path.c_str(), fail.c_str(), cancel.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char text[128] = {};
    const ssize_t n = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    long long a = -1, b = -1;
    if (n > 0 && std::sscanf(text, "%lld %lld", &a, &b) == 2) left = LeftBehind{a, b};
    return left;
}

// What a load that throws leaves behind: a late allocation failure and a host's cancel, at doubling sizes.
void FailedLoadFigures(const std::string& path, bool bQuick) {
    std::printf(
        "# failed-load: N groups of two triangles under three materials, group mode; KB left behind "
        "while the importer lives, and once it is gone\n");
    std::printf("%-18s %9s %-34s %12s %12s\n", "case", "groups", "how the load ends", "KB left", "KB lost");
    const std::vector<uint64_t> sizes =
        bQuick ? std::vector<uint64_t>{500, 1000} : std::vector<uint64_t>{500, 1000, 2000};
    for (uint64_t n : sizes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::perror(path.c_str());
            return;
        }
        GroupsWithMaterials(f, n);
        std::fclose(f);
        struct Ending {
            const char* what;
            int nFailPercent;
            int nCancelPercent;
        };
        for (const Ending& e :
             {Ending{"allocation failed at 90 % of them", 90, 0}, Ending{"observer throws at 91 %", 0, 91}}) {
            const LeftBehind left = FailedLoadInChild(path, e.nFailPercent, e.nCancelPercent);
            std::printf("%-18s %9llu %-34s %12.1f %12.1f\n", "failed-load", static_cast<unsigned long long>(n), e.what,
                        double(left.nInImporter) / 1024.0, double(left.nLost) / 1024.0);
            std::fflush(stdout);
        }
        std::remove(path.c_str());
        std::remove(LibraryPath().c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kFailedLoadChild) == 0) {
        const LeftBehind left = FailedLoad(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
        std::printf("%lld %lld\n", static_cast<long long>(left.nInImporter), static_cast<long long>(left.nLost));
        return 0;
    }
    bool bQuick = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            bQuick = true;
        else
            only.emplace_back(argv[i]);
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("objimporter-limits-" + std::to_string(getpid()) + ".obj")).string();
    const unsigned nLimit = 300;
    const std::string fifo = path + ".fifo";
    auto* pPipeBytes = static_cast<uint64_t*>(
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::printf("%-18s %9s %10s %9s %9s %10s %8s %8s\n", "case", "size", "file MB", "seconds", "time x", "peak MB",
                "mem/file", "");
    for (const Case& c : Cases()) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
#ifndef OBJIMPORT_TOOL
        if (c.tool) {
            std::printf("# %s: skipped, built without the objimport tool\n", c.name);
            continue;
        }
#endif
        std::printf("# %s: %s\n", c.name, c.what);
        double prevSeconds = 0;
        for (uint64_t n : bQuick ? c.quickSizes : c.sizes) {
            Figure fig;
            double fileMb = 0;
            if (c.bPipe) {
                std::remove(fifo.c_str());
                *pPipeBytes = 0;
                if (mkfifo(fifo.c_str(), 0600) != 0) {
                    std::perror(fifo.c_str());
                    return 1;
                }
                const pid_t writer = StartWriter(c, n, fifo, pPipeBytes);
                fig = LoadInChild(fifo, c.bGroups, c.bMaterialLibrary, nLimit);
                if (writer > 0) waitpid(writer, nullptr, 0);
                fileMb = double(*pPipeBytes) / (1024.0 * 1024.0);
                std::remove(fifo.c_str());
            } else {
                FILE* f = std::fopen(path.c_str(), "wb");
                if (!f) {
                    std::perror(path.c_str());
                    return 1;
                }
                c.write(f, n);
                std::fclose(f);
                std::error_code ec;
                const uintmax_t nLibrary = std::filesystem::file_size(LibraryPath(), ec); // the library is input too
                fileMb = double(std::filesystem::file_size(path) + (ec ? 0 : nLibrary)) / (1024.0 * 1024.0);
                fig = LoadInChild(path, c.bGroups, c.bMaterialLibrary, nLimit,
                                  c.tool ? c.tool(path, n) : std::vector<std::string>());
                std::remove(ToolOutputPath().c_str());
            }
            char ratio[32] = "";
            if (prevSeconds > 0 && fig.bOk) std::snprintf(ratio, sizeof ratio, "%.2f", fig.seconds / prevSeconds);
            std::printf("%-18s %9llu %10.2f %9.3f %9s %10.1f %8.1f %8s\n", c.name, static_cast<unsigned long long>(n),
                        fileMb, fig.seconds, ratio, fig.peakMb, fig.peakMb / std::max(fileMb, 0.001), fig.failure);
            std::fflush(stdout);
            prevSeconds = fig.bOk ? fig.seconds : 0;
            std::remove(path.c_str());
            std::remove(LibraryPath().c_str());
            if (!fig.bOk) break; // a larger size would only fail the same way, later
        }
    }
    if (only.empty() || std::find(only.begin(), only.end(), "failed-load") != only.end())
        FailedLoadFigures(path, bQuick);
    return 0;
}
