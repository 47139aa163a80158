/*
 * Checks how a program's four-part version is read from a text file named like the program with
 * ".version" appended. A table of file texts runs under a wide and an ANSI platform code, and
 * another test goes through the codes to see which ones answer at all. The tests reach
 * DRVLIB_GetExeVersion directly or through a helper that fills the outputs beforehand, so that a
 * failed call can be seen to leave them alone. The last test uses the version-block functions
 * themselves.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

#include "config/drvlib.h"
#include "support/machine_root.h"
#include "vnplat/strings.h"
#include "vnplat/system.h"

namespace {

// The defaulted comparison lets a whole version be checked in one expectation. The parts are int,
// so a WORD of 65535 stays positive.
struct Quad {
    int major, minor, build, revision;
    bool operator==(const Quad&) const = default;
};

// The version is looked at only when found is true, which is why the failing rows leave it as {}.
struct VersionTextCase {
    const char* what;
    const char* text;  // nullptr: no version file
    bool found;
    Quad version;
};
void PrintTo(const VersionTextCase& c, std::ostream* os) { *os << c.what; }
void PrintTo(const Quad& q, std::ostream* os) {
    *os << q.major << '.' << q.minor << '.' << q.build << '.' << q.revision;
}

class ExeVersionTest : public vn::test::MachineRootTest {
protected:
    // The program's content does not matter, but the file has to exist for its version to count. A
    // null text only skips the writing and does not remove a version file already there.
    std::string MakeExe(const char* versionText) {
        std::string exe = Root() + "/app/Writer.exe";
        vn::test::WriteTextFile(exe, "not really a program");
        if (versionText) vn::test::WriteTextFile(exe + ".version", versionText);
        return exe;
    }
    static bool Read(const std::string& exe, Quad& q) {
        // No row expects 0xAAAA, so an output that was not written cannot pass for a version part.
        WORD v[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
        std::u16string w = vn::FromUtf8(exe);
        BOOL ok = DRVLIB_GetExeVersion(w.c_str(), &v[0], &v[1], &v[2], &v[3]);
        q = {v[0], v[1], v[2], v[3]};
        // Asks for exactly 1, not just for a nonzero result.
        return ok == 1;
    }
};

// The base is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ExeVersionTextTest : public ExeVersionTest, public ::testing::WithParamInterface<VersionTextCase> {};

TEST_P(ExeVersionTextTest, ProductVersionElseFileVersion) {
    for (int code : {10, 4}) {  // wide and ANSI version functions
        SCOPED_TRACE(code);
        SetWindowsVersion(code);
        std::string exe = MakeExe(GetParam().text);
        Quad q;
        EXPECT_EQ(Read(exe, q), GetParam().found);
        if (GetParam().found)
            EXPECT_EQ(q, GetParam().version);
        else
            EXPECT_EQ(q, (Quad{0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}));  // outputs untouched
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExeVersionTextTest,
    ::testing::Values(
        VersionTextCase{"both", "FileVersion=1.2.3.4\nProductVersion=5.6.7.8\n", true, {5, 6, 7, 8}},
        VersionTextCase{"file only", "FileVersion=1.2.3.4\n", true, {1, 2, 3, 4}},
        VersionTextCase{"product only", "ProductVersion = 9.0.65535.1\r\n", true, {9, 0, 65535, 1}},
        VersionTextCase{"bare line", "# comment\n\n  3.1.4.1  \n", true, {3, 1, 4, 1}},
        // The product version's high part alone decides.
        VersionTextCase{"product 0.1", "FileVersion=1.2.3.4\nProductVersion=0.1.0.0", true, {0, 1, 0, 0}},
        VersionTextCase{"product low part only", "FileVersion=1.2.3.4\nProductVersion=0.0.7.7", true, {1, 2, 3, 4}},
        VersionTextCase{"all zero", "FileVersion=0.0.1.1\nProductVersion=0.0.2.2", false, {}},
        VersionTextCase{"no version file", nullptr, false, {}},
        VersionTextCase{"empty file", "", false, {}},
        VersionTextCase{"part too large", "FileVersion=1.2.3.65536", false, {}},
        VersionTextCase{"three parts", "FileVersion=1.2.3", false, {}},
        VersionTextCase{"five parts", "1.2.3.4.5", false, {}},
        VersionTextCase{"unknown name", "BuildVersion=1.2.3.4", false, {}},
        VersionTextCase{"given twice", "FileVersion=1.2.3.4\nFileVersion=1.2.3.5", false, {}},
        VersionTextCase{"sign", "FileVersion=-1.2.3.4", false, {}}),
    [](const ::testing::TestParamInfo<VersionTextCase>& i) {
        std::string n;
        // Test names allow only letters, digits and underscores, so "product 0.1" becomes
        // "product_0_1"; labels must stay distinct after this. The cast is needed because isalnum
        // is undefined for negative char values.
        for (const char* p = i.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST_F(ExeVersionTest, OnlyPlatformsWithVersionResourcesAnswer) {
    std::string exe = MakeExe("FileVersion=1.2.3.4\nProductVersion=5.6.7.8\n");
    struct Case {
        int code;
        bool found;
    } cases[] = {{1, false}, {4, true}, {5, true}, {6, false}, {7, true},
                 {8, true},  {9, true}, {10, true}, {11, false}};
    // The program and its version file stay the same throughout, so the platform code alone
    // decides the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetWindowsVersion(c.code);
        Quad q;
        EXPECT_EQ(Read(exe, q), c.found);
    }
}

TEST_F(ExeVersionTest, OutputsMayBeLeftOut) {
    std::string exe = MakeExe("ProductVersion=5.6.7.8\n");
    std::u16string w = vn::FromUtf8(exe);
    WORD build = 0;
    EXPECT_EQ(DRVLIB_GetExeVersion(w.c_str(), nullptr, nullptr, &build, nullptr), 1);
    EXPECT_EQ(build, 7);
    EXPECT_EQ(DRVLIB_GetExeVersion(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(DRVLIB_GetExeVersion(u"", nullptr, nullptr, nullptr, nullptr), 0);
    // A version file without the file it describes is no version resource.
    vn::test::WriteTextFile(Root() + "/ghost.exe.version", "1.2.3.4");
    std::u16string ghost = vn::FromUtf8(Root() + "/ghost.exe");
    EXPECT_EQ(DRVLIB_GetExeVersion(ghost.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ExeVersionTest, VersionBlockQueries) {
    std::string exe = MakeExe("FileVersion=1.2.3.4\nProductVersion=5.6.7.8\n");
    // Starts nonzero so that the check for 0 proves the call wrote it.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(handle, 0u);
    std::string block(size, '\0');
    // The size reported is the least that is accepted: one byte less fails.
    EXPECT_FALSE(GetFileVersionInfoA(exe.c_str(), 0, size - 1, block.data()));  // short buffer
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data()));
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    // Copied out because the value points into a character buffer, which need not be aligned for
    // the structure.
    std::memcpy(&fixed, value, sizeof(fixed));
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    // Each DWORD packs two parts, the first in the high word: 1.2 gives 1 * 65536 + 2 =
    // 0x00010002.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00070008u);
    // The wide query has to accept a block that was filled by the ANSI function.
    EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    // Other sub-blocks and foreign blocks are refused.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &value, &length));
    // Both outputs still held the earlier successful answer, so these checks prove that a refusal
    // clears them.
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(length, 0u);
    // As large as a real block but filled with 0x55, so it must be refused for its content.
    std::string foreign(size, '\x55');
    EXPECT_FALSE(VerQueryValueA(foreign.data(), "\\", &value, &length));
    EXPECT_EQ(GetFileVersionInfoSizeA((Root() + "/missing.exe").c_str(), nullptr), 0u);
}

}  // namespace
