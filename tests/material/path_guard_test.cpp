// On Windows a model's library and texture names reach no other machine, no device and no drive's current
// directory; elsewhere the same spellings are ordinary local file names.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "model/PathName.h"
#include "material/material.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"
#include "orv/StateSet.h"
#include "orv/StringTrans.h"
#include "scene/scene.h"
#include "source/PathGuard.h"

#include "../host_records.h"
#include "library_test_util.h"
#include "../test_load.h"

namespace {

using librarytest::FeedLines;
using librarytest::LibraryDir;
using librarytest::Texts;

struct NameCase {
    const wchar_t* name;
    PathRefusal refusal;
};

const NameCase kNames[] = {
    {L"\\\\host\\share\\x.mtl", PATH_NETWORK},
    {L"//host/share/x.mtl", PATH_NETWORK},
    {L"\\/host\\share/x.mtl", PATH_NETWORK},
    {L"/\\host/x.mtl", PATH_NETWORK},
    {L"\\\\\\x.mtl", PATH_NETWORK},
    {L"\\\\.\\PhysicalDrive0", PATH_DEVICE_NAMESPACE},
    {L"\\\\.\\C:", PATH_DEVICE_NAMESPACE},
    {L"//./GLOBALROOT/Device/HarddiskVolume1/x.mtl", PATH_DEVICE_NAMESPACE},
    {L"\\\\?\\C:\\x.mtl", PATH_DEVICE_NAMESPACE},
    {L"\\\\?\\UNC\\host\\share\\x.mtl", PATH_DEVICE_NAMESPACE},
    {L"\\??\\C:\\x.mtl", PATH_DEVICE_NAMESPACE},
    {L"\\\\.", PATH_DEVICE_NAMESPACE},
    {L"NUL", PATH_DEVICE_NAME},
    {L"nul", PATH_DEVICE_NAME},
    {L"AUX", PATH_DEVICE_NAME},
    {L"con", PATH_DEVICE_NAME},
    {L"Prn", PATH_DEVICE_NAME},
    {L"COM1", PATH_DEVICE_NAME},
    {L"com9", PATH_DEVICE_NAME},
    {L"LPT1", PATH_DEVICE_NAME},
    {L"lpt9.mtl", PATH_DEVICE_NAME},
    {L"COM1.mtl", PATH_DEVICE_NAME},
    {L"nul.txt", PATH_DEVICE_NAME},
    {L"aux.tar.gz", PATH_DEVICE_NAME},
    {L"NUL.", PATH_DEVICE_NAME},
    {L"NUL. . ", PATH_DEVICE_NAME},
    {L"NUL .mtl", PATH_DEVICE_NAME},
    {L"NUL:", PATH_DEVICE_NAME},
    {L"CONIN$", PATH_DEVICE_NAME},
    {L"conout$.mtl", PATH_DEVICE_NAME},
    {L"COM\u00b9", PATH_DEVICE_NAME},
    {L"lpt\u00b3.mtl", PATH_DEVICE_NAME},
    {L"sub\\NUL", PATH_DEVICE_NAME},
    {L"sub/com1.mtl", PATH_DEVICE_NAME},
    {L"C:\\x\\AUX.mtl", PATH_DEVICE_NAME},
    {L"C:red.mtl", PATH_DRIVE_RELATIVE},
    {L"c:..\\red.mtl", PATH_DRIVE_RELATIVE},
    {L"C:", PATH_DRIVE_RELATIVE},
    {L"1:x.mtl", PATH_DRIVE_RELATIVE}, // any character before the colon is a drive to the system
    // local names
    {L"lib.mtl", PATH_ALLOWED},
    {L"sub\\lib.mtl", PATH_ALLOWED},
    {L"./lib.mtl", PATH_ALLOWED},
    {L"..\\lib.mtl", PATH_ALLOWED},
    {L"C:\\x\\lib.mtl", PATH_ALLOWED},
    {L"c:/x/lib.mtl", PATH_ALLOWED},
    {L"\\x\\lib.mtl", PATH_ALLOWED},
    {L"/x/lib.mtl", PATH_ALLOWED},
    {L"NUL\\lib.mtl", PATH_ALLOWED}, // only the last component names a device
    {L"nullable.mtl", PATH_ALLOWED},
    {L"auxiliary.mtl", PATH_ALLOWED},
    {L"console", PATH_ALLOWED},
    {L"COM10", PATH_ALLOWED},
    {L"COM0", PATH_ALLOWED},
    {L"LPT", PATH_ALLOWED},
    {L"my NUL.mtl", PATH_ALLOWED},
    {L"\\.\\x.mtl", PATH_ALLOWED},
};

TEST(PathGuard, WindowsNamesAreClassified) {
    for (const NameCase& c : kNames)
        EXPECT_EQ(ClassifyWindowsPathName(c.name), c.refusal) << orv::GStdStringTrans::WstringToString(c.name);
}

// One definition of a drive, any one character but a separator before a colon: a name the guard lets through as
// a drive's path stands as it is, and one it refuses as drive-relative is a drive to the joiner too (on Windows;
// elsewhere only a letter before the colon roots a name, since nothing is refused there). Narrow names
// are UTF-8, a character being one UTF-16 unit as the system counts it.
TEST(PathGuard, TheGuardAndTheJoinerAgreeOnWhatADriveIs) {
    const struct {
        const char* name;
        bool bDrive;
    } cases[] = {
        {"C:\\x.mtl", true},       {"1:\\x.mtl", true},      {"1:x.mtl", true}, {"::x", true},
        {"\xC3\xA9:/x.mtl", true}, {"\xE4\xB8\xAD:x", true}, {"\xE9:x", true},  {"\xF0\x9F\x98\x80:x", false},
        {"ab:x", false},           {"/:x", false},           {"\\:x", false},   {":", false},
        {"x.mtl", false},
    };
    CObjImporterImpler impler;
    impler.m_strDirectory = L"models/";
    for (const auto& c : cases) {
        const std::wstring wide = orv::GStdStringTrans::StringToWString(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BeginsWithDrive(std::string(c.name)), c.bDrive);
        EXPECT_EQ(BeginsWithDrive(wide), c.bDrive);
        const bool bRelative = c.bDrive && (wide.size() == 2 || (wide[2] != L'\\' && wide[2] != L'/'));
        EXPECT_EQ(ClassifyWindowsPathName(wide) == PATH_DRIVE_RELATIVE, bRelative);
        const bool bRooted = c.name[0] == '/' || c.name[0] == '\\';
#if defined(_WIN32)
        const bool bJoinerDrive = c.bDrive;
#else
        const bool bJoinerDrive = std::isalpha(static_cast<unsigned char>(c.name[0])) && c.name[1] == ':';
#endif
        EXPECT_EQ(impler.ResolvePath(wide), bJoinerDrive || bRooted ? wide : L"models/" + wide);
    }
}

#if defined(_WIN32)

// One message naming the refusal, and nothing opened: a device name would otherwise open (and read as empty,
// without any message), a network name would be looked up.
TEST(PathGuard, RefusedLibraryNamesGiveOneMessageEach) {
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"\\\\host\\share\\x.mtl", L"mtllib is a network path, not read - \\\\host\\share\\x.mtl"},
        {"//host/share/x.mtl", L"mtllib is a network path, not read - //host/share/x.mtl"},
        {"\\\\.\\PhysicalDrive0", L"mtllib is a device namespace path, not read - \\\\.\\PhysicalDrive0"},
        {"\\\\.\\C:", L"mtllib is a device namespace path, not read - \\\\.\\C:"},
        {"\\\\?\\C:\\x.mtl", L"mtllib is a device namespace path, not read - \\\\?\\C:\\x.mtl"},
        {"NUL", L"mtllib is a device name, not read - NUL"},
        {"aux", L"mtllib is a device name, not read - aux"},
        {"COM1.mtl", L"mtllib is a device name, not read - COM1.mtl"},
        {"CONIN$", L"mtllib is a device name, not read - CONIN$"},
        {"sub\\nul.txt", L"mtllib is a device name, not read - sub\\nul.txt"},
        {"C:red.mtl", L"mtllib is relative to a drive's current directory, not read - C:red.mtl"},
    };
    LibraryDir dir;
    dir.Write(L"lib.mtl", "newmtl kept\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ImplerInLoad impler;
        impler.m_strDirectory = dir.Directory();
        const std::vector<orv::CLogManager::Message> messages = FeedLines(impler, {std::string("mtllib ") + c.first});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.second);
        EXPECT_EQ(messages[0].level, orv::CLogManager::LOG_ERROR);
        EXPECT_TRUE(impler.m_materials.empty());
        // the load goes on
        EXPECT_TRUE(FeedLines(impler, {"mtllib lib.mtl"}).empty());
        EXPECT_EQ(impler.m_materials.count("kept"), 1u);
    }
}

#else

// What Windows refuses is a file like any other here.
TEST(PathGuard, DeviceSpellingsAreLocalFilesElsewhere) {
    LibraryDir dir;
    const char* names[] = {"aux.mtl", "NUL", "COM1.mtl", "con", "nul.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        dir.Write(orv::GStdStringTrans::StringToWString(name), std::string("newmtl ") + name + "\n");
        ImplerInLoad impler;
        impler.m_strDirectory = dir.Directory();
        EXPECT_TRUE(FeedLines(impler, {std::string("mtllib ") + name}).empty());
        EXPECT_EQ(impler.m_materials.count(name), 1u);
    }
}

#endif

// A texture name is refused where a library name would be: the map gives no texture, and one message.
TEST(PathGuard, RefusedTextureNamesAreNotHandedOn) {
    const std::string refused[] = {
        "\\\\host\\share\\t.png", "//host/share/t.png", "\\\\.\\PhysicalDrive0", "sub\\NUL.png", "COM1", "C:t.png"};
    std::string mtl = "newmtl m\nmap_Kd kept.png\n";
    for (const std::string& name : refused) mtl += "map_Kd " + name + "\n";
    ImplerInLoad impler;
    orv::CMaterialLibrary library;
    impler.m_pMaterialLibrary = &library;
    impler.SetSourceDirectory(L"models/m.obj");
    ReadMtlText(impler, mtl.data(), mtl.size());

    HostRecords records;

    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    log.ClearMessages();
    orv::CRefPtr<orv::CStateSet> direct = MakeStateSetDirect(impler, "m");
    const std::vector<orv::CLogManager::Message> directMessages = log.GetMessages();
    log.ClearMessages();
    orv::CRefPtr<orv::CStateSet> fromLibrary = MakeStateSetFromLibrary(impler, "m");
    const std::vector<orv::CLogManager::Message> libraryMessages = log.GetMessages();
    log.ClearMessages();
    ASSERT_TRUE(fromLibrary);
    ASSERT_EQ(library.GetAppearances().size(), 1u);
    const auto texture = library.GetAppearances()[0]->GetDiffuseTexture();
    ASSERT_NE(texture, nullptr);
#if defined(_WIN32)
    std::vector<std::wstring> expected;
    const std::wstring kinds[] = {L"a network path", L"a network path", L"a device namespace path",
                                  L"a device name",  L"a device name",  L"relative to a drive's current directory"};
    for (size_t i = 0; i < std::size(refused); ++i)
        expected.push_back(L"texture is " + kinds[i] + L", not used - " +
                           orv::GStdStringTrans::StringToWString(refused[i]));
    EXPECT_EQ(Texts(directMessages), expected);
    EXPECT_EQ(Texts(libraryMessages), expected);
    for (const orv::CLogManager::Message& m : directMessages) EXPECT_EQ(m.level, orv::CLogManager::LOG_WARNING);
    ASSERT_EQ(direct->GetNumTextureStates(), 1u);
    EXPECT_EQ(direct->GetTextureState(0)->GetFile(), L"models/kept.png");
    EXPECT_EQ(texture->GetTextureFile(), "models/kept.png");
#else
    EXPECT_TRUE(directMessages.empty());
    EXPECT_TRUE(libraryMessages.empty());
    EXPECT_EQ(direct->GetNumTextureStates(), 1 + std::size(refused));
    EXPECT_EQ(texture->GetTextureFile(), "C:t.png"); // a drive-like name stands as it is
#endif
}

// A library can hold a refused map on every line: the conversion logs the first thousand and counts the rest,
// for each conversion of the load, with and without a material library.
TEST(PathGuard, RefusedTextureMessagesAreCappedPerConversion) {
    const size_t nRefusalsMax = GetPoolRow(POOL_TEXTURE_REFUSALS).nMax;
    const size_t nRefused = nRefusalsMax + 7;
    std::string mtl = "newmtl m\nmap_Kd kept.png\n";
    for (size_t i = 0; i < nRefused; ++i) mtl += i % 2 ? "map_Kd NUL\n" : "map_Kd //host/share/t.png\n";
    for (bool bLibrary : {false, true}) {
        ImplerInLoad impler;
        orv::CMaterialLibrary library;
        if (bLibrary) impler.m_pMaterialLibrary = &library;
        ReadMtlText(impler, mtl.data(), mtl.size());
        HostRecords records;
        orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
        for (int round = 0; round < 2; ++round) {
            log.ClearMessages();
            orv::CRefPtr<orv::CVisualNode> root(new orv::CVisualNode);
            BuildFlatScene(impler, root.get());
            const std::vector<std::wstring> texts = Texts(log.GetMessages());
#if defined(_WIN32)
            ASSERT_EQ(texts.size(), nRefusalsMax + 1) << bLibrary << round;
            EXPECT_EQ(texts[0], L"texture is a network path, not used - //host/share/t.png");
            EXPECT_EQ(texts[nRefusalsMax - 1], L"texture is a device name, not used - NUL");
            EXPECT_EQ(texts.back(), L"*** textures not used, not logged *** : 7");
#else
            EXPECT_TRUE(texts.empty()) << bLibrary << round;
#endif
        }
    }
}

} // namespace
