// The sample printer with its plug-in beside its PDD: the configuration
// loads through the plug-in, and the plug-in's custom data is made, stored
// and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "job/watermark.h"
#include "oem_support.h"
#include "samples/vncl9000_custdata.h"
#include "settings/oemwrap.h"
#include "vnplat/machine.h"

using namespace vn::test;

namespace {

// Each test calls InstallSample once and then drives the OEM calls with a devmode built on the
// handle it returns. Tests that use custom data need DevmodeWithData, because a plain
// DRIVERDEVMODE has no bytes behind it for the plug-in's block.
class SamplePlugInTest : public OemTest {
protected:
    HANDLE InstallSample() {
        namespace fs = std::filesystem;
        const std::string dir = Root() + "/pdd";
        fs::create_directories(dir);
        // copy_file without options throws when the source is missing or the target exists, so the
        // samples must be built first and a second InstallSample under the same Root() would fail.
        for (const char* f : {"VNCL9000.PDD", "VNCL9000.INC", "VNCL9000.so"})
            fs::copy_file(std::string(VN_BIN_DIR) + "/samples/" + f, dir + "/" + f);
        const std::u16string pdd = vn::FromUtf8(dir + "/VNCL9000.PDD");
        const HANDLE h = AddAndOpenPrinter(u"Sample", u"Varno Colour", pdd);
        open_.push_back(h);
        return h;
    }
    // A devmode with room for the plug-in's data.
    static std::vector<BYTE> DevmodeWithData(HANDLE h, DWORD extra, const char* model = "Varno ColorLaser 9000") {
        // The vector is zero-filled and only the first sizeof dm bytes are overwritten below, so
        // the plug-in's block at DRIVER_DM_SIZE starts as zeros.
        std::vector<BYTE> buf(DRIVER_DM_SIZE + extra);
        DRIVERDEVMODE dm = Devmode(h, u"Sample", model);
        // dmDriverExtra has to count the driver's private part as well as the plug-in's bytes. It
        // is a WORD, so a large extra would be cut short by the cast.
        dm.dm.dmDriverExtra = static_cast<WORD>(DRIVER_DM_PRIVATE_SIZE + extra);
        std::memcpy(buf.data(), &dm, sizeof dm);
        return buf;
    }
};

TEST_F(SamplePlugInTest, ConfigurationLoadsForTheSampleModelOnly) {
    HANDLE h = InstallSample();
    DRIVERDEVMODE dm = Devmode(h, u"Sample", "Varno ColorLaser 9000");
    ASSERT_TRUE(RetrieveDeviceInfo(&dm, nullptr));
    EXPECT_TRUE(ValidCfgModel(&dm));
    DiscardDeviceInfo(&dm);
    // The plug-in refuses a configuration asked for by a devmode of another
    // model, and the block is discarded.
    DRIVERDEVMODE other = Devmode(h, u"Sample", "Some Other Model");
    // Handle and printer name are the same as before, so the model string alone causes the
    // refusal.
    EXPECT_FALSE(RetrieveDeviceInfo(&other, nullptr));
    EXPECT_EQ(hCfg, 0u);
}

TEST_F(SamplePlugInTest, DocumentAndSessions) {
    HANDLE h = InstallSample();
    DRIVERDEVMODE dm = Devmode(h, u"Sample");
    ASSERT_EQ(OEMStartDoc(&dm, u"Doc"), 1);
    EXPECT_NE(dm.hPlugInSession, 0u);
    EXPECT_EQ(OEMEndDoc(&dm), 1);
    // OEMStartDoc left a session in the devmode, and OEMEndDoc must clear it there, along with
    // dwOEMTable.
    EXPECT_EQ(dm.hPlugInSession, 0u);
    EXPECT_EQ(dm.dwOEMTable, 0u);
}

TEST_F(SamplePlugInTest, CustomDataIsMadeStoredAndReadBack) {
    HANDLE h = InstallSample();
    const DWORD size = OEMGetCustDataSize(u"Sample");
    ASSERT_EQ(size, sizeof(vncl9000::SampleCustData));
    std::vector<BYTE> buf = DevmodeWithData(h, size);
    auto* dm = reinterpret_cast<DRIVERDEVMODE*>(buf.data());
    ASSERT_TRUE(OEMInitCustData(dm));
    EXPECT_EQ(std::memcmp(buf.data() + DRIVER_DM_SIZE, "VNSP", 4), 0);
    // The edit falls between making and writing, so what gets stored is the caller's block as it
    // stands at the write.
    buf[DRIVER_DM_SIZE + 8] = 42;  // the account number
    ASSERT_TRUE(OEMWriteCustData(dm));

    // This second buffer starts with a zeroed block, so the match below can only come from what
    // OEMReadCustData fills in.
    std::vector<BYTE> again = DevmodeWithData(h, size);
    auto* dm2 = reinterpret_cast<DRIVERDEVMODE*>(again.data());
    ASSERT_TRUE(OEMReadCustData(dm2));
    EXPECT_EQ(std::memcmp(again.data() + DRIVER_DM_SIZE, buf.data() + DRIVER_DM_SIZE, size), 0);

    // A devmode without room for the data is refused, not overrun.
    std::vector<BYTE> small = DevmodeWithData(h, 0);
    EXPECT_FALSE(OEMInitCustData(reinterpret_cast<DRIVERDEVMODE*>(small.data())));
}

TEST_F(SamplePlugInTest, InsertListIsEnumeratedFromTheCustomData) {
    HANDLE h = InstallSample();
    std::vector<BYTE> buf = DevmodeWithData(h, sizeof(vncl9000::SampleCustData));
    auto* dm = reinterpret_cast<DRIVERDEVMODE*>(buf.data());
    ASSERT_TRUE(OEMInitCustData(dm));
    vncl9000::SampleCustData data;
    // The block is copied out to a struct and back, so each later change to data reaches the
    // plug-in only after another memcpy into buf.
    std::memcpy(&data, buf.data() + DRIVER_DM_SIZE, sizeof data);
    EXPECT_EQ(data.insertCount, 0);
    data.insertCount = 2;
    data.inserts[0] = {3, 1, 0};
    data.inserts[1] = {7, 2, 2};
    std::memcpy(buf.data() + DRIVER_DM_SIZE, &data, sizeof data);

    struct Answer {
        DWORD next, page, tray, kind, count;
    };
    // The handle is an index into inserts and the return value is the next handle, with 0 as the
    // end. Handle 0 gives page 3 and next 1; handle 1 gives page 7 and next 0, being the last.
    // Handle 2 is past the end and also returns 0, so it is count, 0 instead of 1, that tells the
    // two apart.
    const std::pair<DWORD, Answer> steps[] = {{0, {1, 3, 1, 0, 1}}, {1, {0, 7, 2, 2, 1}}, {2, {0, 0, 0, 0, 0}}};
    for (const auto& [handle, want] : steps) {
        DWORD page = 0, tray = 0, kind = 0, count = 0;
        EXPECT_EQ(OEMGetIPPInfo(dm, handle, &page, &tray, &kind, &count), want.next) << handle;
        EXPECT_EQ(page, want.page) << handle;
        EXPECT_EQ(tray, want.tray) << handle;
        EXPECT_EQ(kind, want.kind) << handle;
        EXPECT_EQ(count, want.count) << handle;
    }
    EXPECT_EQ(OEMGetIPPInfo(dm, 1, nullptr, nullptr, nullptr, nullptr), 0u) << "ends the enumeration";
    // A count beyond the list's room is read as its room.
    data.insertCount = 500;
    std::memcpy(buf.data() + DRIVER_DM_SIZE, &data, sizeof data);
    DWORD page = 0, tray = 0, kind = 0, count = 0;
    // Were 500 taken at its word, handle 15 would lead on to 16; the 0 shows that the list ends
    // here.
    EXPECT_EQ(OEMGetIPPInfo(dm, 15, &page, &tray, &kind, &count), 0u);
    EXPECT_EQ(count, 15u);
}

}  // namespace

namespace {

// The sample's watermarks: the plug-in answers 1 and 2, the sample INI file
// in the Windows folder the indexes after them.
TEST_F(SamplePlugInTest, WatermarksFromThePlugInThenTheSampleIni) {
    HANDLE h = InstallSample();
    // The INI file must be in place before the loop, since indexes 3 and 4 are answered from it.
    std::filesystem::copy_file(std::string(VN_BIN_DIR) + "/samples/VNWMARK.INI", vn::WindowsDir() + "/VNWMARK.INI");
    const struct {
        WORD index;
        LONG result;
        const char* text;
        const char* face;
        LONG weight;
        BYTE italic;
        // Red is the one colour part compared. For index 4, lightness 0.4 and saturation 0.8 give
        // a chroma of 0.64, and red at hue 120 is the minimum, 0.4 - 0.32 = 0.08; times 255 that
        // is 20.4, stored as 20.
        LONG red;
        DWORD flags;
    } cases[] = {
        {1, 1, "CONFIDENTIAL", "DejaVu Sans", 700, 0, 192, 0},
        {2, 1, "DRAFT", "DejaVu Sans", 400, 255, 128, 1},
        {3, 1, "COPY", "DejaVu Sans", 700, 0, 0, 0},  // hue 240: blue
        {4, 1, "SAMPLE", "DejaVu Sans Mono", 400, 0, 20, 0},  // hue 120, saturation 0.8, lightness 0.4,
        {5, 0, "", "", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        DRIVERDEVMODE dm = Devmode(h, u"Sample");
        dm.wWatermarkIndex = c.index;
        vn::job::WatermarkInfo w{};
        // 9 is none of the expected values, so the flags check fails unless the call writes flags,
        // even for index 5, where it returns 0.
        DWORD flags = 9;
        ASSERT_EQ(vn::job::GetWaterMarkInfo(&dm, &w, &flags), c.result);
        EXPECT_EQ(vn::ToUtf8(w.text), c.text);
        EXPECT_EQ(vn::ToUtf8(w.face), c.face);
        EXPECT_EQ(w.weight, c.weight);
        EXPECT_EQ(w.italic, c.italic);
        EXPECT_EQ(w.red, c.red);
        EXPECT_EQ(flags, c.flags);
    }
}

}  // namespace
