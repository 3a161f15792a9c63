// Figures for the limits a small or simple file must not break: each case is loaded at doubling sizes, each
// load in a child process of its own, and the wall time and peak memory are printed with their ratio to the
// previous size. A linear or n log n case shows time ratios near 2 (quadratic would show 4) and memory that
// stays a small multiple of the file.
//
//   limits_figures [--quick] [CASE...]      (fuzz/run.sh --limits builds and runs it)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/SceneNode.h"

namespace {

using Writer = std::function<void(FILE*, uint64_t)>;

struct Case {
    const char* name;
    const char* what;
    std::vector<uint64_t> sizes;      // the case's own unit: corners, groups, megabytes
    std::vector<uint64_t> quickSizes; // for a short run
    bool bGroups;
    Writer write;
};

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
        {"polygon-convex", "one face, corners on a circle", {10000, 20000, 40000, 80000}, {5000, 10000}, false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t i, double& x, double& y) {
                 x = std::cos(2 * kPi * double(i) / double(n));
                 y = std::sin(2 * kPi * double(i) / double(n));
             });
         }},
        {"polygon-star", "one face, corners alternating between two radii", {10000, 20000, 40000, 80000},
         {5000, 10000}, false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t i, double& x, double& y) {
                 const double r = i % 2 ? 0.3 : 1.0;
                 x = r * std::cos(2 * kPi * double(i) / double(n));
                 y = r * std::sin(2 * kPi * double(i) / double(n));
             });
         }},
        {"polygon-random", "one self-crossing face, corners at random", {1000, 2000, 4000, 8000}, {500, 1000},
         false,
         [](FILE* f, uint64_t n) {
             std::mt19937 random(1);
             std::uniform_real_distribution<double> unit(0.0, 1.0);
             Polygon(f, n, [&](uint64_t, double& x, double& y) {
                 x = unit(random);
                 y = unit(random);
             });
         }},
        {"polygon-circle-huge", "one face, corners on a circle", {250000, 500000, 1000000}, {50000, 100000}, false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t i, double& x, double& y) {
                 x = std::cos(2 * kPi * double(i) / double(n));
                 y = std::sin(2 * kPi * double(i) / double(n));
             });
         }},
        {"polygon-spiral", "one face, a band wound four turns", {20000, 40000, 80000, 160000}, {10000, 20000}, false,
         [=](FILE* f, uint64_t n) {
             Polygon(f, n, [&](uint64_t k, double& x, double& y) {
                 const uint64_t m = n / 2, i = k < m ? k : n - 1 - k;
                 const double a = 8 * kPi * double(i) / double(n - m), r = 1 + a + (k < m ? 0.0 : 0.5);
                 x = r * std::cos(a);
                 y = r * std::sin(a);
             });
         }},
        {"polygon-comb", "one face, a comb of N/4 teeth", {20000, 40000, 80000, 160000}, {10000, 20000}, false,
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
        {"faces-1000-jumbled", "N MB of 1,000-corner faces, each jumbling one pool of random vertices", {10, 20, 40},
         {2, 4}, false,
         [](FILE* f, uint64_t mb) {
             std::mt19937 random(2);
             std::uniform_real_distribution<double> unit(0.0, 1.0);
             PoolFaces(f, mb, 1000, [&](uint32_t, double& x, double& y) { x = unit(random), y = unit(random); },
                       [](uint64_t face, uint32_t i) { return Jumbled(face, i, 1000); });
         }},
        {"faces-1000-flat", "N MB of 1,000-corner faces around one circle flattened 100,000 times", {10, 20, 40},
         {2, 4}, false,
         [=](FILE* f, uint64_t mb) {
             PoolFaces(f, mb, 1000,
                       [&](uint32_t i, double& x, double& y) {
                           x = std::cos(2 * kPi * i / 1000.0);
                           y = 1e-5 * std::sin(2 * kPi * i / 1000.0);
                       },
                       [](uint64_t face, uint32_t i) { return uint32_t((face + i) % 1000); });
         }},
        {"faces-100-jumbled", "N MB of 100-corner faces, each jumbling one pool of random vertices", {10, 20, 40},
         {2, 4}, false,
         [](FILE* f, uint64_t mb) {
             std::mt19937 random(3);
             std::uniform_real_distribution<double> unit(0.0, 1.0);
             PoolFaces(f, mb, 100, [&](uint32_t, double& x, double& y) { x = unit(random), y = unit(random); },
                       [](uint64_t face, uint32_t i) { return Jumbled(face, i, 100); });
         }},
        {"polygon-one-point", "one face whose corners are all the same vertex", {250000, 500000, 1000000},
         {100000, 200000}, false,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nf", f);
             for (uint64_t i = 0; i < n; ++i) std::fputs(" 1", f);
             std::fputs("\n", f);
         }},
        {"g-lines", "a g line and a triangle per group, grouped mode", {250000, 500000, 1000000}, {50000, 100000},
         true,
         [](FILE* f, uint64_t n) {
             std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\n", f);
             for (uint64_t i = 0; i < n; ++i) std::fprintf(f, "g g%llu\nf 1 2 3\n", static_cast<unsigned long long>(i));
         }},
        {"line-comment", "one comment line of N MB, then a triangle", {25, 50, 100}, {8, 16}, false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "#", "x", kTriangle); }},
        {"line-group-name", "a g line naming a group of N MB, then a triangle", {25, 50, 100}, {8, 16}, true,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "g ", "x", kTriangle); }},
        {"line-vertex", "a v line of N MB (a vertex error, logged whole)", {25, 50, 100}, {8, 16}, false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "v", " 1", kTriangle); }},
        {"line-face", "an f line of N MB: one face of N/2 M corners", {25, 50, 100}, {8, 16}, false,
         [](FILE* f, uint64_t mb) { LongLine(f, mb, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf", " 1 2 3", ""); }},
    };
}

struct Figure {
    bool bOk = false;
    double seconds = 0;
    double peakMb = 0;
    const char* failure = "";
};

// The load in a child process, so that each figure's peak memory is its own; stopped after a time limit.
Figure LoadInChild(const std::string& path, bool bGroups, unsigned nLimitSeconds) {
    Figure fig;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(nLimitSeconds);
        orv::CSingleton<orv::CLogManager>::GetInstance()->SetKeepMessages(false);
        CObjImporter importer;
        CImportOptions options;
        options.m_bSeparateGroups = bGroups;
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
        fig.failure = "failed";
    else
        fig.bOk = true;
    return fig;
}

} // namespace

int main(int argc, char** argv) {
    bool bQuick = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            bQuick = true;
        else
            only.emplace_back(argv[i]);
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("objimporter-limits-" + std::to_string(getpid()) + ".obj")).string();
    const unsigned nLimit = 300;
    std::printf("%-18s %9s %10s %9s %9s %10s %8s %8s\n", "case", "size", "file MB", "seconds", "time x", "peak MB",
                "mem/file", "");
    for (const Case& c : Cases()) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
        std::printf("# %s: %s\n", c.name, c.what);
        double prevSeconds = 0;
        for (uint64_t n : bQuick ? c.quickSizes : c.sizes) {
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) {
                std::perror(path.c_str());
                return 1;
            }
            c.write(f, n);
            std::fclose(f);
            const double fileMb = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
            const Figure fig = LoadInChild(path, c.bGroups, nLimit);
            char ratio[32] = "";
            if (prevSeconds > 0 && fig.bOk) std::snprintf(ratio, sizeof ratio, "%.2f", fig.seconds / prevSeconds);
            std::printf("%-18s %9llu %10.2f %9.3f %9s %10.1f %8.1f %8s\n", c.name, static_cast<unsigned long long>(n),
                        fileMb, fig.seconds, ratio, fig.peakMb, fig.peakMb / std::max(fileMb, 0.001), fig.failure);
            std::fflush(stdout);
            prevSeconds = fig.bOk ? fig.seconds : 0;
            std::remove(path.c_str());
            if (!fig.bOk) break; // a larger size would only fail the same way, later
        }
    }
    return 0;
}
