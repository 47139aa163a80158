#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "config/drvlib.h"
#include "fixture.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// Levels each platform answers. The spooler here serves printer levels 1, 2,
// 4, 5, 7, 8, 9 (no 3) and driver levels 1 to 6, so a level that the platform
// accepts but the spooler lacks reads as NULL too.
struct LevelCase {
    int code;
    std::set<DWORD> printerLevels;
    std::set<DWORD> driverLevels;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << "platform code " << c.code; }

class InfoLevelTest : public vn::test::PrinterTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(InfoLevelTest, OnlyThePlatformsLevelsAreAnswered) {
    SetWindowsVersion(GetParam().code);
    size_t liveBefore = VnGlobalLiveCount();
    for (DWORD level = 0; level <= 12; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        LPBYTE p = DRVLIB_GetPrinter(printer_, level);
        EXPECT_EQ(p != nullptr, GetParam().printerLevels.count(level) == 1);
        if (p) {
            HGLOBAL h = GlobalHandle(p);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(GlobalFlags(h) & 0xFF, 1u);  // handed out locked once
            if (level == 2) {
                auto* i2 = reinterpret_cast<PRINTER_INFO_2W*>(p);
                ASSERT_NE(i2->pPrinterName, nullptr);
                EXPECT_EQ(std::u16string(i2->pPrinterName), u"Sample");
            }
            DRVLIB_FreeBuffer(p);
        }
        LPBYTE d = DRVLIB_GetPrinterDriver(printer_, level);
        EXPECT_EQ(d != nullptr, GetParam().driverLevels.count(level) == 1);
        if (d && level >= 2) {
            auto* i2 = reinterpret_cast<DRIVER_INFO_2W*>(d);
            ASSERT_NE(i2->pDataFile, nullptr);
            EXPECT_EQ(vn::ToUtf8(i2->pDataFile), pdd_);
        }
        DRVLIB_FreeBuffer(d);
    }
    EXPECT_EQ(VnGlobalLiveCount(), liveBefore);  // every refusal and free leaves nothing behind
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, InfoLevelTest,
    ::testing::Values(LevelCase{1, {}, {}},                                         // Win32s
                      LevelCase{4, {1, 2, 5}, {1, 2, 3, 4, 5}},                     // Windows 95
                      LevelCase{5, {1, 2, 5}, {1, 2, 3, 4, 5}},                     // Windows 98
                      LevelCase{6, {1, 2, 4, 5, 7}, {}},                            // NT 3.51: no driver info
                      LevelCase{7, {1, 2, 4, 5, 7}, {1, 2, 3, 4, 5}},               // NT 4.0
                      LevelCase{8, {1, 2, 4, 5, 7, 8, 9}, {1, 2, 3, 4, 5, 6}},      // 2000: printer 6 refused
                      LevelCase{9, {}, {}},                                         // Me: nothing
                      LevelCase{10, {1, 2, 4, 5, 7, 8, 9}, {1, 2, 3, 4, 5, 6}},     // XP
                      LevelCase{11, {}, {}}),                                       // other
    [](const ::testing::TestParamInfo<LevelCase>& i) { return "Code" + std::to_string(i.param.code); });

using InfoTest = vn::test::PrinterTest;

TEST_F(InfoTest, UnknownPrinterHandleGivesNull) {
    size_t liveBefore = VnGlobalLiveCount();
    EXPECT_EQ(DRVLIB_GetPrinter(0, 2), nullptr);
    EXPECT_EQ(DRVLIB_GetPrinter(printer_ + 1000, 2), nullptr);
    EXPECT_EQ(DRVLIB_GetPrinterDriver(printer_ + 1000, 2), nullptr);
    EXPECT_EQ(VnGlobalLiveCount(), liveBefore);
}

TEST_F(InfoTest, PrinterLevelsAreChosenOnceForTheProcess) {
    SetWindowsVersion(9);
    EXPECT_EQ(DRVLIB_GetPrinter(printer_, 2), nullptr);
    // The choice made on the first call stays, while driver levels follow the
    // platform code of each call.
    SetWindowsVersion(10);
    EXPECT_EQ(DRVLIB_GetPrinter(printer_, 2), nullptr);
    LPBYTE d = DRVLIB_GetPrinterDriver(printer_, 2);
    EXPECT_NE(d, nullptr);
    DRVLIB_FreeBuffer(d);
}

TEST_F(InfoTest, DriverDataFileIsThePddPath) {
    WCHAR buffer[MAX_PATH];
    ASSERT_TRUE(GetPrinterDriverDataFile(printer_, buffer));
    EXPECT_EQ(vn::ToUtf8(buffer), pdd_);
    EXPECT_FALSE(GetPrinterDriverDataFile(printer_ + 1000, buffer));
    EXPECT_FALSE(GetPrinterDriverDataFile(printer_, nullptr));
}

TEST_F(InfoTest, DriverDataFileThatDoesNotFitIsRefused) {
    // 259 characters fit a MAX_PATH buffer with its terminator; 260 do not.
    for (size_t length : {259u, 260u, 600u}) {
        SCOPED_TRACE(length);
        std::string pdd = "/" + std::string(length - 5, 'p') + ".PDD";
        ASSERT_EQ(pdd.size(), length);
        InstallPrinter(u"Long", pdd);
        HANDLE h = 0;
        ASSERT_TRUE(OpenPrinterW(u"Long", &h, nullptr));
        WCHAR buffer[MAX_PATH + 1];
        buffer[MAX_PATH] = u'#';
        BOOL ok = GetPrinterDriverDataFile(h, buffer);
        EXPECT_EQ(ok, length < MAX_PATH ? TRUE : FALSE);
        if (ok) {
            EXPECT_EQ(vn::ToUtf8(buffer), pdd);
        }
        EXPECT_EQ(buffer[MAX_PATH], u'#');  // nothing written past the buffer
        ClosePrinter(h);
    }
}

}  // namespace
