// The host's floating-point environment through the shared library: a host that unmasks exceptions or rounds
// another way gets the scene it would get by default, no trap, and its environment back as it was.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <float.h>
#endif

#include "../threads/thread_model.h"
#include "objimporter/ObjImporter.h"
#include "orv/Subject.h"

namespace {

// Files in a directory of this process's own, removed with the object.
class ModelDir {
public:
    ModelDir() {
        m_dir = std::filesystem::temp_directory_path() /
                ("objimporter-fenv-" + std::to_string(testprocess::ProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    ModelDir(const ModelDir&) = delete;
    ModelDir& operator=(const ModelDir&) = delete;
    ~ModelDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::wstring Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_dir / name, std::ios::binary) << text;
        return (m_dir / name).wstring();
    }

private:
    std::filesystem::path m_dir;
};

// Ordinary input whose arithmetic divides by zero, overflows or is invalid somewhere in a load.
const struct {
    const char* name;
    std::string text;
} kModels[] = {
    {"collinear", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nf 1 2 3 4 5\n"},
    {"beyond-float", "v 1e39 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n"},
    {"zero-w", "v 1 1 1 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n"},
    {"forty-digits", "v 1234567890123456789012345678901234567890 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n"},
    {"cycling", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3 1 2 4 3\n"},
};

// A circle of 6,000 corners: its ear tests lie close enough to zero that rounding decides them.
std::string Circle() {
    std::string text;
    const int n = 6000;
    char line[64];
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        std::snprintf(line, sizeof line, "v %.9g %.9g 0\n", std::cos(a), std::sin(a));
        text += line;
    }
    text += "f";
    for (int i = 1; i <= n; ++i) text += " " + std::to_string(i);
    return text + "\n";
}

// Circles of 600 corners with their normals, a group each: pieces of text and groups enough for a load's
// threads, whose ear tests rounding decides.
std::string Circles() {
    std::string text = Circle();
    text.resize(text.rfind("f "));
    text += "vn 0 0 1\n";
    for (int g = 0; g < 40; ++g) {
        text += "g circle" + std::to_string(g) + "\nf";
        for (int i = 1 + g; i <= 600 + g; ++i) text += " " + std::to_string(i) + "//1";
        text += "\n";
    }
    return text;
}

class FloatEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& m : kModels) m_files.push_back(m_dir.Write(std::string(m.name) + ".obj", m.text));
        m_files.push_back(m_dir.Write("circles.obj", Circles()));
        m_files.push_back(m_dir.Write("circle.obj", Circle()));
        for (const std::wstring& f : m_files) m_defaults.push_back(Digest(f));
    }
    void TearDown() override {
        std::fesetenv(FE_DFL_ENV);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    // On several threads, the workers compute under the load's environment too.
    static uint64_t Digest(const std::wstring& file, int nThreads = 1) {
        CObjImporter importer;
        importer.SetLoadThreads(nThreads);
        orv::CRefPtr<orv::CSceneNode> root(importer.Load(file));
        return threadtest::SceneDigest(root.get());
    }

    ModelDir m_dir;
    std::vector<std::wstring> m_files;
    std::vector<uint64_t> m_defaults; // under the default environment
};

// The exceptions that a host unmasks; what it finds unmasked.
#if defined(_WIN32)
unsigned int Unmask() {
    unsigned int cw = 0;
    _controlfp_s(&cw, 0, 0);
    _controlfp_s(&cw, cw & ~unsigned(_EM_ZERODIVIDE | _EM_INVALID | _EM_OVERFLOW), _MCW_EM);
    return cw & _MCW_EM;
}
unsigned int Unmasked() {
    unsigned int cw = 0;
    _controlfp_s(&cw, 0, 0);
    return cw & _MCW_EM;
}
#else
int Unmask() {
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    return fegetexcept();
}
int Unmasked() { return fegetexcept(); }
#endif

TEST_F(FloatEnvironment, UnmaskedExceptionsDoNotTrapAndStayUnmasked) {
    const auto host = Unmask();
    for (size_t i = 0; i < m_files.size(); ++i) {
        // a trap ends the test program here
        EXPECT_EQ(Digest(m_files[i]), m_defaults[i]) << i;
        EXPECT_EQ(Digest(m_files[i], 4), m_defaults[i]) << i;
        EXPECT_EQ(Unmasked(), host) << i;
    }
}

TEST_F(FloatEnvironment, TheHostsRaisedFlagsAreExactlyAsBefore) {
    for (const int flags : {0, FE_UNDERFLOW, FE_DIVBYZERO | FE_INEXACT}) {
        for (size_t i = 0; i < m_files.size(); ++i) {
            std::feclearexcept(FE_ALL_EXCEPT);
            if (flags) std::feraiseexcept(flags);
            Digest(m_files[i]);
            EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), flags) << i << " after flags " << flags;
        }
    }
}

// What the host's observer sees while a load runs: the load's environment.
class RoundingRecorder : public orv::IObserver {
public:
    void Update(orv::ISubject*, uint32_t, void*) override { m_modes.push_back(std::fegetround()); }
    std::vector<int> m_modes;
};

TEST_F(FloatEnvironment, EveryRoundingModeGivesTheSameSceneAndStays) {
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (size_t i = 0; i < m_files.size(); ++i) {
            EXPECT_EQ(Digest(m_files[i]), m_defaults[i]) << i << " rounding " << mode;
            EXPECT_EQ(Digest(m_files[i], 4), m_defaults[i]) << i << " rounding " << mode << " on 4 threads";
            EXPECT_EQ(std::fegetround(), mode) << i;
        }
        RoundingRecorder observer;
        CObjImporter importer;
        orv::CRefPtr<orv::CSceneNode> root(importer.Load(m_files.back(), &observer));
        ASSERT_FALSE(observer.m_modes.empty());
        for (int seen : observer.m_modes) EXPECT_EQ(seen, FE_TONEAREST);
    }
}

} // namespace
