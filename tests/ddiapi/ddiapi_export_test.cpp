// Both the job and the interface library export the driver-data API, each
// with its own copy of the code and the same behaviour.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>

#include "records/devmode.h"

namespace {

using GetDWordFn = LONG (*)(DRIVERDEVMODE*, DWORD);
using SetDWordFn = LONG (*)(DRIVERDEVMODE*, DWORD, LONG);
using GetStringFn = BOOL (*)(DRIVERDEVMODE*, DWORD, LPWSTR, LPDWORD);

// The parameter is the path of the library to load, so the same checks run once for each library.
class ExportTest : public testing::TestWithParam<const char*> {};

TEST_P(ExportTest, ApiWorksThroughTheLoadedLibrary) {
    // RTLD_LOCAL keeps the names out of the global scope. Both libraries export the same ones, and
    // dlsym on this handle must find this library's copy.
    void* lib = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* names[] = {"DDIGetDWord", "DDISetDWord", "DDIGetString", "DDISetString",
                           "DDIGetKeywordNumOptions", "DDIGetKeywordDefaultOption", "DDIGetKeywordOptionString",
                           "DDIGetKeywordOptionTranslation", "DDIGetCustDataPtr", "DDISetDialogResult"};
    for (const char* n : names) EXPECT_NE(dlsym(lib, n), nullptr) << n;
    auto get = reinterpret_cast<GetDWordFn>(dlsym(lib, "DDIGetDWord"));
    auto set = reinterpret_cast<SetDWordFn>(dlsym(lib, "DDISetDWord"));
    auto str = reinterpret_cast<GetStringFn>(dlsym(lib, "DDIGetString"));
    ASSERT_TRUE(get && set && str);
    DRIVERDEVMODE dm;
    // No configuration is attached, so only keys that manage without one are used below.
    std::memset(&dm, 0, sizeof dm);
    // The getters answer -1 unless the size word fits, so it is set before the first call.
    dm.wPrivSize = DRIVER_DM_SIZE;
    dm.bVersionMajor = 7;
    dm.wVersionBuild = 60;
    EXPECT_EQ(get(&dm, 27), 1);
    EXPECT_EQ(set(&dm, 22, 1), 1);
    EXPECT_EQ(dm.dm.dmOrientation, 2);
    EXPECT_EQ(get(&dm, 22), 1);
    WCHAR buf[16];
    DWORD size = 16;
    ASSERT_TRUE(str(&dm, 8, buf, &size));
    // The build number is padded to four digits, so 60 appears as 0060.
    EXPECT_EQ(std::u16string(buf), u"7.0.0060");
    // Must come last, since get, set and str point into the library.
    dlclose(lib);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ExportTest, testing::Values(VN_SPOOL_SO, VN_FACE_SO));

}  // namespace
