// The calling-application engine: its hooks keep a record in the slot from
// job start to job end, pass it on at a device reset, and no engine table
// of the driver lists them.
#include <gtest/gtest.h>

#include "graphics/ddi/callereng.h"
#include "graphics/ddi/engines.h"
#include "graphics/device/pdev.h"
#include "settings/callerid.h"
#include "support/machine_root.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

// Lets a test pose as another calling program by pointing the platform layer at a file under the
// test's own root.
class CallerEngineTest : public MachineRootTest {
protected:
    void TearDown() override {
        // Drops the path set by UseExecutable, so that it does not carry over into the next test.
        VnTestSetExecutablePath(nullptr);
        MachineRootTest::TearDown();
    }
    // The version comes from a companion file named after the program with ".version" added. A
    // null `versionText` leaves that file out, which gives a program without a version.
    void UseExecutable(const std::string& name, const char* versionText) {
        const std::string exe = Root() + "/bin/" + name;
        WriteTextFile(exe, "program");
        if (versionText) WriteTextFile(exe + ".version", versionText);
        const std::u16string w = vn::FromUtf8(exe);
        VnTestSetExecutablePath(w.c_str());
    }
};

TEST_F(CallerEngineTest, HooksKeepTheRecordForTheJob) {
    EngineSlot slot{};
    // Filled in beforehand so that the null checks below prove that InitEng clears these hooks.
    slot.DevEnable = slot.DevDisable = slot.FlushPage = [](PDEV*, EngineSlot*) { return TRUE; };
    EXPECT_FALSE(CALLERID_InitEng(nullptr));
    ASSERT_TRUE(CALLERID_InitEng(&slot));
    EXPECT_EQ(slot.DevEnable, nullptr);
    EXPECT_EQ(slot.DevDisable, nullptr);
    EXPECT_EQ(slot.FlushPage, nullptr);
    EXPECT_EQ(slot.Reset, CALLERID_DevReset);
    EXPECT_EQ(slot.StartJob, CALLERID_DocStartJob);
    EXPECT_EQ(slot.EndJob, CALLERID_DocEndJob);

    const size_t blocks = VnGlobalLiveCount();
    UseExecutable("Paint.exe", "FileVersion=4.2.0.0\n");
    PDEV pdev;
    pdev.engines = &slot;
    pdev.engineCount = 1;
    ASSERT_TRUE(DRVENG_StartJob(&pdev));
    ASSERT_NE(slot.data, nullptr);
    // Both start with values other than the expected 4 and 2, so a call that wrote nothing would
    // be noticed.
    WORD major = 0, minor = 9;
    EXPECT_TRUE(CALLERID_GetAppVersion(static_cast<CallerAppInfo*>(slot.data), &major, &minor, nullptr, nullptr));
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 2);
    // A second start replaces the record.
    ASSERT_TRUE(DRVENG_StartJob(&pdev));

    PDEV fresh;
    EngineSlot freshSlot{};
    EXPECT_FALSE(CALLERID_DevReset(&fresh, nullptr, &freshSlot, &slot));
    EXPECT_FALSE(CALLERID_DevReset(&fresh, &pdev, nullptr, &slot));
    ASSERT_TRUE(CALLERID_DevReset(&fresh, &pdev, &freshSlot, &slot));
    // The new slot gets the same pointer, not a copy. Only one of the two slots may end the job,
    // or the record would be freed twice.
    EXPECT_EQ(freshSlot.data, slot.data);

    ASSERT_TRUE(DRVENG_EndJob(&pdev));
    EXPECT_EQ(slot.data, nullptr);
    // Had the second start left the first record behind, the count would now be one above
    // `blocks`.
    EXPECT_EQ(VnGlobalLiveCount(), blocks) << "one record at a time, freed at the end";
    EXPECT_FALSE(CALLERID_DocEndJob(&pdev, nullptr));

    // Without a version there is no record, and the job start fails.
    UseExecutable("Plain.exe", nullptr);
    EXPECT_FALSE(DRVENG_StartJob(&pdev));
    EXPECT_EQ(slot.data, nullptr);
    EXPECT_FALSE(CALLERID_DocStartJob(&pdev, nullptr));
    // The slot is a local variable, so the PDEV gives up its pointer to it before both go out of
    // scope.
    pdev.engines = nullptr;
}

TEST(CallerEngine, NoDriverTableListsIt) {
    for (const EngineSlot& row : DRV_Engines) {
        EXPECT_NE(row.InitEng, CALLERID_InitEng);
        EXPECT_NE(row.StartJob, CALLERID_DocStartJob);
    }
}

}  // namespace
}  // namespace vn::test
