/*
 * Checks the choice of the temporary folder and the drive tests it goes with. DRVLIB_GetTempPathW
 * is expected to give the temporary folder, or the Windows folder when the first one lies on a
 * CD-ROM. The tests turn a folder into a CD-ROM by naming it in VARNO_CDROM_DIRS, a
 * colon-separated list that belongs to the whole process, so tear-down has to clear it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/drvlib.h"
#include "support/machine_root.h"
#include "vnplat/machine.h"
#include "vnplat/strings.h"
#include "vnplat/system.h"

namespace {

class TempPathTest : public vn::test::MachineRootTest {
protected:
    void TearDown() override {
        // The variable outlives the fixture; left set, it could turn a later test's folder into a
        // CD-ROM.
        unsetenv("VARNO_CDROM_DIRS");
        MachineRootTest::TearDown();
    }
};

TEST_F(TempPathTest, TemporaryFolderWithoutTrailingSeparator) {
    WCHAR buffer[MAX_PATH];
    DWORD n = DRVLIB_GetTempPathW(MAX_PATH, buffer);
    std::string expected = vn::TempDir();
    // The count leaves out the closing zero, so buffer[n - 1] below is the last character.
    // Comparing it with a UTF-8 size holds for ASCII paths.
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(vn::ToUtf8(buffer), expected);
    EXPECT_NE(buffer[n - 1], u'/');
}

TEST_F(TempPathTest, CdromTemporaryFolderFallsBackToWindowsFolder) {
    setenv("VARNO_CDROM_DIRS", vn::TempDir().c_str(), 1);
    WCHAR buffer[MAX_PATH];
    DWORD n = DRVLIB_GetTempPathW(MAX_PATH, buffer);
    std::string expected = vn::WindowsDir();
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(vn::ToUtf8(buffer), expected);
}

TEST_F(TempPathTest, ShortBufferGivesTheNeededSize) {
    // For a folder of 10 characters temp holds 11 with its separator, and the closing zero makes
    // 12 the needed size; offering 11 is one short.
    std::string temp = vn::TempDir() + "/";
    WCHAR buffer[MAX_PATH];
    // Too short for the temporary folder: the needed size comes back as is.
    DWORD n = DRVLIB_GetTempPathW(static_cast<DWORD>(temp.size()), buffer);
    EXPECT_EQ(n, temp.size() + 1);
    // Room for the temporary folder but not for the longer Windows folder it
    // falls back to.
    std::string windows = vn::WindowsDir();
    // If the Windows folder were not longer, it would fit the buffer below and the second failure
    // could not be seen.
    ASSERT_GT(windows.size() + 1, temp.size() + 1);
    setenv("VARNO_CDROM_DIRS", vn::TempDir().c_str(), 1);
    n = DRVLIB_GetTempPathW(static_cast<DWORD>(temp.size() + 1), buffer);
    EXPECT_EQ(n, windows.size() + 1);
    EXPECT_GT(n, temp.size() + 1);
}

TEST_F(TempPathTest, DriveChecks) {
    std::string cd = Root() + "/disc";
    std::filesystem::create_directories(cd + "/sub");
    std::filesystem::create_directories(Root() + "/discs");
    setenv("VARNO_CDROM_DIRS", ("/nonexistent-vn:" + cd).c_str(), 1);
    // Validity is TRUE just where the type is DRIVE_FIXED. The last case resolves to Root(), so
    // the dots must be worked out before the path is matched against the CD-ROM folder.
    struct Case {
        std::string path;
        UINT type;
        BOOL valid;
    } cases[] = {
        {"/", DRIVE_FIXED, TRUE},
        {Root(), DRIVE_FIXED, TRUE},
        {Root() + "/discs", DRIVE_FIXED, TRUE},  // only starts like the CD-ROM folder's name
        {Root() + "/missing", DRIVE_NO_ROOT_DIR, FALSE},
        {"C:\\", DRIVE_NO_ROOT_DIR, FALSE},
        {cd, DRIVE_CDROM, FALSE},
        {cd + "/sub", DRIVE_CDROM, FALSE},
        {cd + "/sub/../..", DRIVE_FIXED, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetDriveTypeA(c.path.c_str()), c.type);
        EXPECT_EQ(IsValidTmpDriveA(c.path.c_str()) != 0, c.valid != 0);
        std::u16string w = vn::FromUtf8(c.path);
        EXPECT_EQ(IsValidTmpDriveW(w.c_str()) != 0, c.valid != 0);
    }
    // A drive-letter path is judged by its first three characters.
    EXPECT_FALSE(IsValidTmpDriveW(u"C:\\Windows\\Temp"));
    EXPECT_FALSE(IsValidTmpDriveW(nullptr));
    EXPECT_FALSE(IsValidTmpDriveA(""));
}

TEST_F(TempPathTest, FreeSpaceOfExistingPathsOnly) {
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(Root().c_str(), &spc, &bps, &freeClusters, &total));
    EXPECT_EQ(bps, 512u);
    EXPECT_GE(spc, 1u);
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeClusters, total);
    EXPECT_TRUE(GetDiskFreeSpaceA(Root().c_str(), nullptr, nullptr, nullptr, nullptr));
    // A missing folder must fail even though the disk of its parent could answer.
    EXPECT_FALSE(GetDiskFreeSpaceA((Root() + "/missing").c_str(), &spc, &bps, &freeClusters, &total));
}

}  // namespace
