// The calling-application record: the file-name part of a path, the
// accessors' size protocol, and a record only for a versioned executable
// whose path was had whole.
#include <gtest/gtest.h>

#include <string>

#include "settings/callerid.h"
#include "support/machine_root.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

struct NameCase {
    const char16_t* path;
    const char16_t* name;
};

TEST(FilenameFromPath, WhatFollowsTheLastSeparator) {
    const NameCase cases[] = {
        {u"/a/b", u"b"},
        {u"C:\\x\\y.EXE", u"y.EXE"},
        {u"C:\\x/y\\z.exe", u"z.exe"},  // either separator, the last one wins
        {u"writer", u"writer"},         // no separator: the whole path
        {u"/x", u"/x"},                 // a separator only in front is not looked at
        {u"/a/b/", u""},                // a trailing separator leaves no name
        {u"", u""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(vn::ToUtf8(c.path));
        const std::u16string path(c.path);
        WCHAR out[64];
        std::fill(std::begin(out), std::end(out), u'#');
        const DWORD n = FilenameFromPath(out, path.c_str(), static_cast<DWORD>(path.size()));
        EXPECT_EQ(std::u16string(out), c.name);
        EXPECT_EQ(n, std::u16string(c.name).size());
    }
    // Only the given length is looked at.
    WCHAR out[16];
    EXPECT_EQ(FilenameFromPath(out, u"/a/bc/d", 4), 1u);
    EXPECT_EQ(std::u16string(out), u"b");
}

class CallerIdTest : public MachineRootTest {
protected:
    void TearDown() override {
        VnTestSetExecutablePath(nullptr);
        MachineRootTest::TearDown();
    }
    // An executable at Root()/bin/<name>, with a version file when given,
    // reported as the process's executable.
    std::string UseExecutable(const std::string& name, const char* versionText) {
        const std::string exe = Root() + "/bin/" + name;
        WriteTextFile(exe, "program");
        if (versionText) WriteTextFile(exe + ".version", versionText);
        const std::u16string w = vn::FromUtf8(exe);
        VnTestSetExecutablePath(w.c_str());
        return exe;
    }
};

TEST_F(CallerIdTest, RecordOfAVersionedExecutable) {
    const size_t blocks = VnGlobalLiveCount();
    const std::string exe = UseExecutable("Writer.exe", "FileVersion=1.2.3.4\nProductVersion=5.6.7.8\n");
    CallerAppInfo* info = CALLERID_InitAppInfo();
    ASSERT_NE(info, nullptr);

    WCHAR name[40];
    DWORD size = 40;
    EXPECT_TRUE(CALLERID_GetModName(info, name, &size));
    EXPECT_EQ(std::u16string(name), u"Writer.exe");
    EXPECT_EQ(size, 11u);
    WCHAR path[512];
    size = 512;
    EXPECT_TRUE(CALLERID_GetExePath(info, path, &size));
    EXPECT_EQ(vn::ToUtf8(path), exe);
    EXPECT_EQ(size, exe.size() + 1);

    // The product version; each part only where asked.
    WORD major = 0, minor = 0, build = 0xAAAA, revision = 0;
    EXPECT_TRUE(CALLERID_GetAppVersion(info, &major, &minor, nullptr, &revision));
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 6);
    EXPECT_EQ(build, 0xAAAA);
    EXPECT_EQ(revision, 8);

    EXPECT_EQ(CALLERID_FreeAppInfo(info), nullptr);
    EXPECT_EQ(VnGlobalLiveCount(), blocks) << "the record and both strings are freed";
    EXPECT_EQ(CALLERID_FreeAppInfo(nullptr), nullptr);
}

TEST_F(CallerIdTest, NoRecordWithoutAVersionOrAWholePath) {
    const size_t blocks = VnGlobalLiveCount();
    UseExecutable("Plain.exe", nullptr);
    EXPECT_EQ(CALLERID_InitAppInfo(), nullptr) << "no version resource";
    UseExecutable("Zero.exe", "FileVersion=0.0.0.0\n");
    EXPECT_EQ(CALLERID_InitAppInfo(), nullptr) << "a version of 0 is none";
    VnTestSetExecutablePath(u"");
    EXPECT_EQ(CALLERID_InitAppInfo(), nullptr) << "no path";
    EXPECT_EQ(VnGlobalLiveCount(), blocks);

    // A path that fills the 512-character buffer was cut: no record, even
    // when the cut path names a versioned file.
    const std::string dir = Root() + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    const std::string cut = dir + std::string(CALLERID_MAX_PATH - 1 - dir.size(), 'w');
    WriteTextFile(cut, "program");
    WriteTextFile(cut + ".version", "1.0.0.0\n");
    for (const std::string& p : {cut + "x", cut + "xyz"}) {
        const std::u16string w = vn::FromUtf8(p);
        VnTestSetExecutablePath(w.c_str());
        EXPECT_EQ(CALLERID_InitAppInfo(), nullptr) << p.size();
    }
    const std::u16string w = vn::FromUtf8(cut);
    VnTestSetExecutablePath(w.c_str());
    CallerAppInfo* info = CALLERID_InitAppInfo();
    EXPECT_NE(info, nullptr) << "511 characters fit";
    CALLERID_FreeAppInfo(info);
    EXPECT_EQ(VnGlobalLiveCount(), blocks);
}

struct SizeCase {
    size_t nameLength;
    DWORD bufferSize;
    BOOL copied;
};

TEST_F(CallerIdTest, NameFitsOnlyWithRoomForItsTerminator) {
    const SizeCase cases[] = {{39, 40, TRUE}, {40, 40, FALSE}, {45, 40, FALSE}, {3, 4, TRUE}, {3, 3, FALSE}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.nameLength);
        const std::string name(c.nameLength, 'n');
        UseExecutable(name, "2.1.0.0\n");
        CallerAppInfo* info = CALLERID_InitAppInfo();
        ASSERT_NE(info, nullptr);
        WCHAR out[64];
        std::fill(std::begin(out), std::end(out), u'#');
        DWORD size = c.bufferSize;
        EXPECT_EQ(CALLERID_GetModName(info, out, &size), c.copied);
        EXPECT_EQ(size, c.nameLength + 1) << "the size needed, either way";
        if (c.copied)
            EXPECT_EQ(vn::ToUtf8(out), name);
        else
            EXPECT_EQ(out[0], u'#') << "nothing copied";
        CALLERID_FreeAppInfo(info);
    }
}

TEST_F(CallerIdTest, MissingPiecesReportFalse) {
    WCHAR out[8];
    DWORD size = 8;
    EXPECT_FALSE(CALLERID_GetModName(nullptr, out, &size));
    EXPECT_EQ(size, 0u);
    size = 8;
    EXPECT_FALSE(CALLERID_GetExePath(nullptr, out, &size));
    EXPECT_EQ(size, 0u);
    WORD major = 9;
    EXPECT_FALSE(CALLERID_GetAppVersion(nullptr, &major, nullptr, nullptr, nullptr));
    EXPECT_EQ(major, 9);

    UseExecutable("App.exe", "3.4.0.0\n");
    CallerAppInfo* info = CALLERID_InitAppInfo();
    ASSERT_NE(info, nullptr);
    size = 8;
    EXPECT_FALSE(CALLERID_GetModName(info, nullptr, &size));
    EXPECT_EQ(size, 0u) << "no destination";
    // An empty path reads no version and leaves the flag as it was.
    EXPECT_FALSE(CALLERID_GetExeVersion(info, u""));
    EXPECT_TRUE(CALLERID_GetAppVersion(info, &major, nullptr, nullptr, nullptr));
    EXPECT_EQ(major, 3);
    // A file without a version clears it.
    WriteTextFile(Root() + "/bin/Other.exe", "program");
    const std::u16string other = vn::FromUtf8(Root() + "/bin/Other.exe");
    EXPECT_FALSE(CALLERID_GetExeVersion(info, other.c_str()));
    EXPECT_FALSE(CALLERID_GetAppVersion(info, &major, nullptr, nullptr, nullptr));
    CALLERID_FreeAppInfo(info);
}

}  // namespace
}  // namespace vn::test
