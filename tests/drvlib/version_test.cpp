/*
 * Checks the platform code that DRVLIB_GetWindowsVersion derives from VARNO_WINVER, and that a
 * later SetWindowsVersion overrides it. Unset, "3" and "junk" are all expected to give 10.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "config/drvlib.h"
#include "support/machine_root.h"

namespace {

struct VersionCase {
    const char* setting;  // VARNO_WINVER; nullptr leaves it unset
    int code;
};
// gtest finds PrintTo through the namespace of its argument, so it must stay beside VersionCase.
// The null check matters because streaming a null const char pointer is undefined.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << (c.setting ? c.setting : "unset"); }

class WindowsVersionTest : public vn::test::MachineRootTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(WindowsVersionTest, PlatformCodeFollowsReportedVersion) {
    if (GetParam().setting) setenv("VARNO_WINVER", GetParam().setting, 1);
    EXPECT_EQ(DRVLIB_GetWindowsVersion(), GetParam().code);
    // Computed on every call: a changed setting shows at once.
    SetWindowsVersion(4);
    EXPECT_EQ(DRVLIB_GetWindowsVersion(), 4);
}

// Each value becomes a test of its own, with its own set-up and tear-down.
INSTANTIATE_TEST_SUITE_P(AllSettings, WindowsVersionTest,
                         ::testing::Values(VersionCase{nullptr, 10}, VersionCase{"1", 1}, VersionCase{"4", 4},
                                           VersionCase{"5", 5}, VersionCase{"6", 6}, VersionCase{"7", 7},
                                           VersionCase{"8", 8}, VersionCase{"9", 9}, VersionCase{"10", 10},
                                           VersionCase{"11", 11}, VersionCase{"3", 10}, VersionCase{"junk", 10}));

}  // namespace
