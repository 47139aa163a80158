// The devmode's owner: the driver-data keys of the running job, the
// plug-ins' device writer, and the graphics library's configuration loader
// finding the PDD through the owner.
#include "job_support.h"

#include "settings/ddiapi.h"

namespace vn::test {
namespace {

// Two ways of having no owner are tried: a devmode in which the test sets none, and one with an id
// that leads nowhere. Key 55 falls back to page 1, keys 117 and 118 to -1, and the device writer
// refuses.
TEST_F(JobTest, KeysWithoutOwnerAnswerTheNeutralValues) {
    Install(false);
    std::vector<BYTE> bytes = DevmodeBytes();
    auto* dm = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
    EXPECT_EQ(DDIGetDWord(dm, 55), 1);
    EXPECT_EQ(DDIGetDWord(dm, 117), -1);
    EXPECT_EQ(DDIGetDWord(dm, 118), -1);
    dm->dwOwner = 0x7FFFFFF0;  // an id nobody registered
    EXPECT_EQ(DDIGetDWord(dm, 118), -1);
    EXPECT_FALSE(PDLDeviceWrite(dm, "x", 1));
}

TEST_F(JobTest, CurrentPageComesFromTheJob) {
    HANDLE printer = Install(false);
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    PdevImage img = Image(printer);
    img.pageCounter = 4;
    ASSERT_TRUE(Send(job, Block(img)).result);
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, DevmodeBytes())).result);
    // The question goes to the job's devmode and not to the bytes that were sent, because the
    // job's own is the one tied to its owner.
    EXPECT_EQ(DDIGetDWord(vn::job::JobRecordOf(job)->devmode, 55), 5) << "four pages sent: the fifth is composed";
    DrvSplClose(job);
}

// The values sent in the two records and the codes expected back. The rows give the selection and
// the devmode different values, so that an answer taken from the wrong source shows.
struct RunningCase {
    const char* label;
    LONG pagesPerSheet;
    LONG selDuplex, selOrientation, kept;
    WORD pdl;
    SHORT dmDuplex, dmOrientation;
    BYTE orientByte;
    LONG duplexCode, orientCode;
};

// The orientation code is 0 for portrait and 1 for landscape; with N-up on, an orientation that
// was not kept swaps the two, and DMORIENT_ROTATED adds 2. In OnLandscapeTurnedRotated landscape
// turns to 0 and the rotation makes it 2. For PostScript with N-up on, a selected duplex of 2 is
// answered as 3.
const RunningCase kRunning[] = {
    // N-up off: the devmode's own settings.
    {"OffPortrait", -1, 3, 2, 0, DMPDL_PCL5, 2, 1, 0, 2, 0},
    {"OffLandscapeRotated", -1, 1, 1, 1, DMPDL_PCL5, 3, 2, DMORIENT_ROTATED, 3, 3},
    // N-up on: the sheet's selection and whether it kept its orientation.
    {"OnPortraitKept", 4, 2, 1, 1, DMPDL_PCL5, 1, 2, 0, 2, 0},
    {"OnPortraitTurned", 4, 2, 1, 0, DMPDL_PCL5, 1, 1, 0, 2, 1},
    {"OnLandscapeKept", 2, 3, 2, 1, DMPDL_PCL5, 1, 1, 0, 3, 1},
    {"OnLandscapeTurnedRotated", 2, 1, 2, 0, DMPDL_PCL5, 1, 2, DMORIENT_ROTATED, 1, 2},
    {"OnPostScriptExchangesDuplex", 2, 2, 1, 1, DMPDL_POSTSCRIPT, 1, 1, 0, 3, 0},
};

class RunningJob : public JobTest, public ::testing::WithParamInterface<RunningCase> {};

TEST_P(RunningJob, DuplexAndOrientation) {
    const RunningCase& c = GetParam();
    HANDLE printer = Install(false);
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    PdevImage img = Image(printer);
    img.layout.pagesPerSheet = c.pagesPerSheet;
    img.layout.sel.v[PSI_Duplex] = c.selDuplex;
    img.layout.sel.v[PSI_Orientation] = c.selOrientation;
    img.layout.orientationKept = c.kept;
    ASSERT_TRUE(Send(job, Block(img)).result);
    std::vector<BYTE> bytes = DevmodeBytes(c.pdl);
    // Points into the vector, so the fields must be set before the block is built from it.
    auto* sent = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
    sent->dm.dmDuplex = c.dmDuplex;
    sent->dm.dmOrientation = c.dmOrientation;
    sent->bOrientation = c.orientByte;
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, bytes)).result);
    DRIVERDEVMODE* dm = vn::job::JobRecordOf(job)->devmode;
    EXPECT_EQ(DDIGetDWord(dm, 117), c.duplexCode);
    EXPECT_EQ(DDIGetDWord(dm, 118), c.orientCode);
    EXPECT_EQ(DDISetDWord(dm, 117, 1), 0) << "read only";
    DrvSplClose(job);
}
INSTANTIATE_TEST_SUITE_P(Layouts, RunningJob, ::testing::ValuesIn(kRunning),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(JobTest, DeviceWriterAppendsToTheOwnersJob) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    DRIVERDEVMODE* dm = vn::job::JobRecordOf(job)->devmode;
    SpoolCapture::Writes().clear();
    EXPECT_TRUE(PDLDeviceWrite(dm, "@PJL", 4));
    EXPECT_FALSE(PDLDeviceWrite(dm, "@PJL", 0));
    EXPECT_FALSE(PDLDeviceWrite(dm, nullptr, 4));
    EXPECT_FALSE(PDLDeviceWrite(nullptr, "@PJL", 4));
    const DWORD owner = dm->dwOwner;
    // Without its owner the devmode leads to no job, so a valid text is refused too. The id is put
    // back before the close.
    dm->dwOwner = 0;
    EXPECT_FALSE(PDLDeviceWrite(dm, "@PJL", 4));
    dm->dwOwner = owner;
    // Exactly one copy arrived, so none of the refused calls wrote anything.
    EXPECT_EQ(SpoolCapture::All(), "@PJL");
    DrvSplClose(job);
}

// An owner that knows its PDD, as the graphics library's device record does.
class PddOwner final : public DevmodeOwner {
public:
    explicit PddOwner(std::u16string path) : path_(std::move(path)) {}
    LONG CurrentPage() const override { return 1; }
    const LayoutRecord* JobLayout() const override { return nullptr; }
    // The pointer belongs to path_ and is good only as long as this owner lives.
    LPCWSTR PddPath() const override { return path_.c_str(); }
    BOOL DeviceWrite(const void*, LONG) override { return FALSE; }

private:
    std::u16string path_;
};

TEST_F(JobTest, GraphicsLoaderFindsTheCacheThroughTheOwner) {
    SetWindowsVersion(4);  // the cache is the file beside the PDD
    HANDLE printer = Install(true);
    std::vector<BYTE> bytes = DevmodeBytes();
    auto* dm = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
    dm->hPrinter = printer;
    dm->sPlatform = 4;
    // The job library's loader builds the cache through the plug-in.
    ASSERT_TRUE(RetrieveDeviceInfo(dm, nullptr));
    // Lets go of what the job library's loader attached, so that the configuration checked at the
    // end is the graphics loader's own.
    DiscardDeviceInfo(dm);

    EXPECT_FALSE(vn::graph::RetrieveDeviceInfo(dm, nullptr)) << "no owner, no path";
    PddOwner owner(vn::FromUtf8(Root() + "/pdd/JOBT.PDD"));
    // The devmode holds a registered id, not a pointer. The object is registered as its
    // DevmodeOwner base, the interface through which the path is asked for.
    dm->dwOwner = VnPtrRegister(static_cast<DevmodeOwner*>(&owner));
    EXPECT_TRUE(vn::graph::RetrieveDeviceInfo(dm, nullptr));
    EXPECT_NE(dm->hConfig, 0u);
    // The id is released while the owner, a local object, still exists, so it never refers to a
    // dead one.
    VnPtrRelease(dm->dwOwner);
    DiscardDeviceInfo(dm);
}

}  // namespace
}  // namespace vn::test
