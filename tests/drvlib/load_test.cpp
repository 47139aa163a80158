/*
 * Checks where a driver library is looked for and in which order: the name as given, then the "2"
 * sub-folder of the driver directory, then the directory itself. Tests copy a small built module
 * into the chosen folders, ask for it by a .DLL name and compare the file behind the returned
 * handle with the expected copy. The platform code selects wide or ANSI functions, so the
 * placement table runs under both. Two further calls test the sub-folder step alone, with a buffer
 * supplied by the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "config/drvlib.h"
#include "support/machine_root.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/module.h"
#include "vnplat/strings.h"

namespace fs = std::filesystem;

namespace {

enum class Place { Nowhere, SubFolder, Directory, Both };

struct LoadCase {
    int code;  // 10 uses the wide functions, 4 the ANSI ones
    Place place;
};

class LoadTest : public vn::test::MachineRootTest {
protected:
    // Copies the test module into the printer-driver directory or its "2"
    // sub-folder under the given file name.
    void Put(const std::string& folder, const std::string& fileName = "VNTDRV.so") {
        fs::create_directories(folder);
        // Real copies, not links, so that copies in two folders remain different files and can be
        // told apart later.
        fs::copy_file(VN_DRVMOD, folder + "/" + fileName, fs::copy_options::overwrite_existing);
    }
    static std::string PathOf(HMODULE h) {
        WCHAR buffer[1024];
        DWORD n = GetModuleFileNameW(h, buffer, 1024);
        return n ? vn::ToUtf8(buffer) : std::string();
    }
    // Calls into the module to show that it is usable: the entry triples its argument, so 4 gives
    // 12. A result of -1 means the export was not found.
    static int CallEntry(HMODULE h) {
        auto f = reinterpret_cast<int (*)(int)>(GetProcAddress(h, "VnDrvModEntry"));
        return f ? f(4) : -1;
    }
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << "platform code " << c.code << ", place " << static_cast<int>(c.place);
}

std::string LoadCaseName(const ::testing::TestParamInfo<LoadCase>& i) {
    // Indexed by the enum's value, so the order must match Place. Code 10 with SubFolder becomes
    // "Code10SubFolder".
    static const char* names[] = {"Nowhere", "SubFolder", "Directory", "Both"};
    return "Code" + std::to_string(i.param.code) + names[static_cast<int>(i.param.place)];
}

class LoadPlaceTest : public LoadTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadPlaceTest, DriverSubFolderFirstThenDirectory) {
    SetWindowsVersion(GetParam().code);
    std::string drivers = vn::DriversDir();
    Place place = GetParam().place;
    if (place == Place::SubFolder || place == Place::Both) Put(drivers + "/2");
    if (place == Place::Directory || place == Place::Both) Put(drivers);

    HMODULE h = DRVLIB_LoadLibrary(u"VNTDRV.DLL");
    if (place == Place::Nowhere) {
        EXPECT_EQ(h, 0u);
        return;
    }
    ASSERT_NE(h, 0u);
    // With copies in both folders the one in "2" is expected, which is what proves the order.
    std::string expected = place == Place::Directory ? drivers + "/VNTDRV.so" : drivers + "/2/VNTDRV.so";
    // Compares the files' identity rather than their spelling, so another way of writing the same
    // path also passes.
    EXPECT_TRUE(fs::equivalent(PathOf(h), expected)) << PathOf(h);
    EXPECT_EQ(CallEntry(h), 12);
    FreeLibrary(h);
}

INSTANTIATE_TEST_SUITE_P(
    Places, LoadPlaceTest,
    ::testing::Values(LoadCase{10, Place::Nowhere}, LoadCase{10, Place::SubFolder}, LoadCase{10, Place::Directory},
                      LoadCase{10, Place::Both}, LoadCase{4, Place::Nowhere}, LoadCase{4, Place::SubFolder},
                      LoadCase{4, Place::Directory}, LoadCase{4, Place::Both}),
    LoadCaseName);

TEST_F(LoadTest, PathIsTriedFirst) {
    std::string elsewhere = Root() + "/elsewhere";
    Put(elsewhere);
    // A decoy: if the given path were not tried first, this copy would load instead.
    Put(vn::DriversDir() + "/2");
    std::u16string path = vn::FromUtf8(elsewhere + "/VNTDRV.DLL");
    HMODULE h = DRVLIB_LoadLibrary(path.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(fs::equivalent(PathOf(h), elsewhere + "/VNTDRV.so"));
    FreeLibrary(h);
}

TEST_F(LoadTest, NoNameLoadsNothing) {
    // The module is in place, so a refusal below comes from the missing name and not from an empty
    // folder.
    Put(vn::DriversDir());
    EXPECT_EQ(DRVLIB_LoadLibrary(nullptr), 0u);
    EXPECT_EQ(DRVLIB_LoadLibrary(u""), 0u);
    EXPECT_EQ(DRVLIB_LoadPrinterLibraryW(nullptr), 0u);
    EXPECT_EQ(DRVLIB_LoadPrinterLibraryA(""), 0u);
}

// U+4E00 has no ANSI form here. The same file is refused under code 4 and loads under code 10, so
// the name conversion makes the difference.
TEST_F(LoadTest, NameWithoutAnsiFormIsNotLoadedThroughAnsiFunctions) {
    Put(vn::DriversDir() + "/2", vn::ToUtf8(std::u16string(u"VNT\u4E00.so")));
    SetWindowsVersion(4);
    EXPECT_EQ(DRVLIB_LoadLibrary(u"VNT\u4E00.DLL"), 0u);
    SetWindowsVersion(10);
    HMODULE h = DRVLIB_LoadLibrary(u"VNT\u4E00.DLL");
    EXPECT_NE(h, 0u);
    if (h) FreeLibrary(h);
}

TEST_F(LoadTest, SubDirectoryAttemptKeepsTheDirectory) {
    std::string drivers = vn::DriversDir();
    Put(drivers + "/2");
    std::u16string dir = vn::FromUtf8(drivers);
    const char16_t* name = u"VNTDRV.DLL";
    // The size is in bytes: 3 for "/2/", 10 for the name and 1 for the NUL are added to the
    // directory's length, then multiplied by 2.
    const DWORD room = static_cast<DWORD>((dir.size() + 3 + 10 + 1) * sizeof(WCHAR));  // "/2/" + name + NUL
    // Eight extra characters lie behind the stated size, so that a write past it would change a
    // mark.
    std::u16string buffer(room / sizeof(WCHAR) + 8, u'#');
    for (DWORD size : {room - 2, room}) {
        SCOPED_TRACE(size);
        std::fill(buffer.begin(), buffer.end(), u'#');
        std::copy(dir.begin(), dir.end(), buffer.begin());
        buffer[dir.size()] = 0;
        HMODULE h = DRVLIB_LoadSubDirLibraryW(name, u"/2/", buffer.data(), size);
        EXPECT_EQ(h != 0, size == room);  // one character short: refused, nothing written
        // Whether or not the load succeeds, the buffer must again hold just the directory, so that
        // a caller can reuse it for another attempt.
        EXPECT_EQ(std::u16string(buffer.c_str()), dir);
        EXPECT_EQ(buffer[room / sizeof(WCHAR)], u'#');
        if (h) FreeLibrary(h);
    }
    std::string dirA = vn::ToAnsi(dir);
    // Twenty spare bytes are more than the 3 + 10 + 1 = 14 that the sub-folder, the name and the
    // NUL need.
    std::string bufferA = dirA + std::string(20, '\0');
    HMODULE h = DRVLIB_LoadSubDirLibraryA("VNTDRV.DLL", "/2/", bufferA.data(), static_cast<DWORD>(bufferA.size()));
    EXPECT_NE(h, 0u);
    EXPECT_EQ(std::string(bufferA.c_str()), dirA);
    if (h) FreeLibrary(h);
}

}  // namespace
