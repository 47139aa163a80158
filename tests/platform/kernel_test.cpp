// The clock and the executable path as tests set them, and the executable
// path's short-buffer contract.
#include <gtest/gtest.h>

#include <string>

#include "vnplat/kernel.h"
#include "vnplat/strings.h"

namespace {

TEST(TestHooks, SetTickCountHoldsTheClockUntilGivenBack) {
    VnTestSetTickCount(0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u) << "the count stays where it was set";
    VnTestSetTickCount(7);
    EXPECT_EQ(GetTickCount(), 7u);
    VnTestClearTickCount();
    VnTestSetTickCount(GetTickCount() + 100000u);
    const DWORD held = GetTickCount();
    VnTestClearTickCount();
    EXPECT_NE(GetTickCount(), held) << "the real clock again";
}

TEST(TestHooks, ExecutablePathIsReportedAsModuleZero) {
    WCHAR real[4096];
    const DWORD realLength = GetModuleFileNameW(0, real, 4096);
    ASSERT_GT(realLength, 0u);

    VnTestSetExecutablePath(u"/opt/app/Writer.EXE");
    WCHAR buf[64];
    EXPECT_EQ(GetModuleFileNameW(0, buf, 64), 19u);
    EXPECT_EQ(std::u16string(buf), u"/opt/app/Writer.EXE");

    // A short buffer is filled and terminated; the result is its size.
    SetLastError(0);
    WCHAR shortBuf[8];
    EXPECT_EQ(GetModuleFileNameW(0, shortBuf, 8), 8u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(shortBuf), u"/opt/ap");
    // A path of exactly size - 1 characters fits.
    WCHAR exact[20];
    EXPECT_EQ(GetModuleFileNameW(0, exact, 20), 19u);

    VnTestSetExecutablePath(nullptr);
    WCHAR again[4096];
    EXPECT_EQ(GetModuleFileNameW(0, again, 4096), realLength);
    EXPECT_EQ(std::u16string(again), std::u16string(real));
}

}  // namespace
