// The job handle's fixed layout and its shared page state as the graphics
// library reads and writes it (by offset), and what records 1 and 2 put into
// the job record.
#include "job_support.h"

namespace vn::test {
namespace {

// Treats the job handle as raw memory: ReadAt and WriteAt copy fields at literal byte offsets, as
// a separate library would, and the tests compare them with the job record from JobRecordOf. State
// is set up with blocks passed to Send, then the page entry points are called and both sides are
// checked again. A device record drops the devmode the job holds, so a devmode block has to follow
// it before a page gives output. Where Leaked is checked, the job has been closed first.
template <typename T>
T ReadAt(const SplJobHandle* h, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(h) + offset, sizeof v);
    return v;
}
// T is named at the call and sets how many bytes change: WriteAt<BYTE> at 34 leaves byte 35 alone,
// where a deduced int would overwrite 34 to 37.
template <typename T>
void WriteAt(SplJobHandle* h, size_t offset, T v) {
    std::memcpy(reinterpret_cast<BYTE*>(h) + offset, &v, sizeof v);
}

TEST_F(JobTest, NewHandleHasItsFixedLayout) {
    HANDLE printer = Install(false);
    // Calls DrvSplStartDoc directly because StartJob would also send records, and those already
    // fill in a document name.
    SplJobHandle* job = DrvSplStartDoc(printer, 7);
    ASSERT_NE(job, nullptr);
    HGLOBAL block = GlobalHandle(job);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(GlobalSize(block), 72u);
    EXPECT_EQ(std::memcmp(job, "ZQKW", 4), 0);
    EXPECT_EQ(ReadAt<DWORD>(job, 4), printer);
    EXPECT_EQ(ReadAt<DWORD>(job, 8), 0u) << "no document name yet";
    EXPECT_NE(VnPtrLookup(ReadAt<DWORD>(job, 12)), nullptr) << "the job record";
    EXPECT_EQ(ReadAt<DWORD>(job, 16), 7u);
    EXPECT_EQ(ReadAt<DWORD>(job, 20), JOBSTATE_CREATED);
    for (size_t off : {28, 30, 32}) EXPECT_EQ(ReadAt<SHORT>(job, off), -1) << off;
    EXPECT_EQ(ReadAt<DWORD>(job, 52), 0u) << "no object consumer";
    EXPECT_EQ(ReadAt<DWORD>(job, 56), 0u) << "no watermark font";
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

TEST_F(JobTest, SharedPageStateRoundTripsByOffset) {
    HANDLE printer = Install(true);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    ASSERT_NE(rec, nullptr);

    // The graphics library writes page flags and pages per sheet; the job
    // record sees them at the next entry and writes its state back.
    WriteAt<BYTE>(job, 34, PF_PAGE_OPEN | PF_DOC_STARTED | PF_PAGE_STARTED);
    WriteAt<LONG>(job, 36, -1);
    WriteAt<LONG>(job, 40, 6);
    ASSERT_TRUE(DrvSplEndPage(job));
    EXPECT_EQ(ReadAt<BYTE>(job, 34), PF_DOC_STARTED | PF_PAGE_STARTED) << "the page is closed";
    EXPECT_EQ(ReadAt<LONG>(job, 36), -1);
    EXPECT_EQ(ReadAt<LONG>(job, 40), 6);
    EXPECT_EQ(rec->pageFlags, PF_DOC_STARTED | PF_PAGE_STARTED);
    EXPECT_EQ(rec->subPageCounter, 6);

    // The job maintains the sub-page counter: its first page starts it at
    // 0 whatever the handle held, and the graphics library reads that back.
    WriteAt<LONG>(job, 36, -1);
    WriteAt<LONG>(job, 40, 9);
    ASSERT_TRUE(DrvSplStartPage(job));
    EXPECT_EQ(ReadAt<LONG>(job, 40), 0);
    EXPECT_EQ(ReadAt<DWORD>(job, 20), JOBSTATE_CREATED | JOBSTATE_STARTED);
    DrvSplClose(job);
}

TEST_F(JobTest, DeviceRecordFillsTheCopyTableAndReplacesTheLatch) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    ASSERT_NE(rec->devmode, nullptr);

    PdevImage img = Image(printer);
    for (int i = 0; i < 5; ++i) img.reserved160[i] = 0x100 + i;
    img.jobFlags = JF_DOC_OPEN;
    img.paper = {1, 2, 3, 4, 5, 6, 7, 8};
    img.pageCounter = 4;
    img.subPageCounter = 99;  // not the job's: it keeps its own
    img.commentLevel = 2;
    img.reserved7916 = 0x16;
    img.lastPatternId = 1234;
    img.pen = -2;
    img.ccObjectType = 5;
    img.validBits = GSV_PEN | GSV_LINE_CAP;
    img.reserved7852 = 0x7852;
    img.reserved7905 = 0x05;
    img.reserved7912 = 0x7912;
    img.outputMode = OUTMODE_HPGL;
    img.lineCap = 3;
    img.lineJoin = 4;
    img.miterLimit = 9;
    img.reserved276[3] = 0x76;
    img.penColor[0] = 0x10;
    img.penColor[2] = 0x30;
    img.layout.pagesPerSheet = 2;
    img.layout.info.v[LI_SortWord] = 0;
    img.layout.sel.v[PSI_Duplex] = 3;
    // Seeds the record with two values that must fare differently: the error latch gives way to
    // the image's JF_DOC_OPEN, while the counter stays 3 although the image says 99.
    rec->jobFlags = JF_WRITE_ERROR;
    rec->subPageCounter = 3;

    // Sent unaligned, as any block may be.
    std::vector<BYTE> block(sizeof img + 2);
    block[1] = SPLREC_DEVICE;
    std::memcpy(block.data() + 2, &img, sizeof img);
    DWORD written = 0;
    ASSERT_TRUE(DrvSplWritePrinter(job, block.data() + 1, sizeof img + 1, &written));
    EXPECT_EQ(written, sizeof img + 1);

    EXPECT_EQ(rec->devmode, nullptr) << "the devmode block that follows replaces it";
    EXPECT_EQ(rec->reserved160[4], 0x104u);
    EXPECT_EQ(rec->jobFlags, JF_DOC_OPEN) << "the latch is replaced";
    EXPECT_EQ(rec->printer, printer);
    EXPECT_EQ(rec->paper.marginY, 6);
    EXPECT_EQ(rec->paper.pixelsY, 8);
    EXPECT_EQ(rec->pageCounter, 4);
    EXPECT_EQ(rec->subPageCounter, 3);
    EXPECT_EQ(rec->commentLevel, 2);
    EXPECT_EQ(rec->gs.reserved7916, 0x16);
    EXPECT_EQ(rec->gs.lastPatternId, 1234);
    EXPECT_EQ(rec->gs.pen, -2);
    EXPECT_EQ(rec->gs.ccObjectType, 5);
    EXPECT_EQ(rec->gs.validBits, GSV_PEN | GSV_LINE_CAP);
    EXPECT_EQ(rec->reserved7852, 0x7852u);
    EXPECT_EQ(rec->reserved7903[2], 0x05);
    EXPECT_EQ(rec->reserved7912, 0x7912u);
    EXPECT_EQ(rec->gs.outputMode, OUTMODE_HPGL);
    EXPECT_EQ(rec->gs.lineCap, 3);
    EXPECT_EQ(rec->docLineJoin, 4);
    EXPECT_EQ(rec->gs.miterLimit, 9);
    EXPECT_EQ(rec->reserved276[3], 0x76);
    EXPECT_EQ(rec->gs.penColor[0], 0x10u);
    EXPECT_EQ(rec->gs.penColor[2], 0x30u);
    EXPECT_EQ(rec->layout.pagesPerSheet, 2);
    EXPECT_EQ(rec->layout.sel.v[PSI_Duplex], 3);

    // An image without both signatures is no device record: refused,
    // nothing taken.
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, DevmodeBytes())).result);
    // The devmode just sent gives the refusal something to lose, because an accepted device record
    // would clear it. Finding it still there, and the page counter at 4 instead of 40, shows that
    // one wrong signature stops the whole image.
    PdevImage bad = img;
    bad.signature2 = 0;
    bad.pageCounter = 40;
    EXPECT_FALSE(Send(job, Block(bad)).result);
    EXPECT_EQ(rec->pageCounter, 4);
    EXPECT_NE(rec->devmode, nullptr);

    // Transfer-table marks make the job read its own tables (the defaults,
    // stored for the printer on first use).
    EXPECT_EQ(rec->xfer[0], nullptr);
    img.xferR = img.xferG = img.xferB = 1;
    ASSERT_TRUE(Send(job, Block(img)).result);
    ASSERT_NE(rec->xfer[0], nullptr);
    ASSERT_NE(rec->xfer[2], nullptr);
    EXPECT_EQ(rec->xfer[0][255] + rec->xfer[1][255] + rec->xfer[2][255], 255);
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

TEST_F(JobTest, DevmodeFromTheStreamIsClearedAndOwnedByTheJob) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    _UMPDDATA* rec = vn::job::JobRecordOf(job);

    // Run-time values of the graphics library's process.
    std::vector<BYTE> bytes = DevmodeBytes(DMPDL_PCL5, 16);
    auto* sent = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
    sent->dwOwner = 0x1234;
    sent->hConfig = 0x55;
    sent->dwOEMTable = 0x66;
    sent->hPlugInSession = 0x77;
    sent->hLongPrinterName = 0x88;
    sent->hFontSubTable = 0x99;
    sent->dwCustDataPtr = 484;
    // This is byte 3 of the 16 extra bytes, past the driver's own part, so its survival shows that
    // the job's copy reaches beyond the fixed structure.
    bytes[DRIVER_DM_SIZE + 3] = 0xAB;  // plug-in data
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, bytes)).result);

    DRIVERDEVMODE* dm = rec->devmode;
    ASSERT_NE(dm, nullptr);
    // The 0x1234 that was sent is not just cleared but replaced, so that the owner lookup leads to
    // this job's record.
    EXPECT_EQ(DevmodeOwnerOf(dm), static_cast<DevmodeOwner*>(rec));
    EXPECT_EQ(dm->hConfig, 0u);
    EXPECT_EQ(dm->dwOEMTable, 0u);
    EXPECT_EQ(dm->hPlugInSession, 0u);
    EXPECT_EQ(dm->hLongPrinterName, 0u) << "a short printer name is not attached";
    EXPECT_EQ(dm->hFontSubTable, 0u);
    // The devmode refers to the name block the job already holds, by the same handle, rather than
    // to a second copy.
    EXPECT_EQ(dm->hJobName, job->docName);
    EXPECT_EQ(reinterpret_cast<BYTE*>(dm)[DRIVER_DM_SIZE + 3], 0xAB);

    // A devmode block whose stated size runs past the block, or that is not
    // the driver's own, is refused and leaves the job without a devmode.
    std::vector<BYTE> cut(bytes.begin(), bytes.begin() + 490);
    // The header still states its full size, 16 extra bytes included, but only 490 bytes arrive.
    // Unlike a refused device record, this also drops the devmode accepted before.
    EXPECT_FALSE(Send(job, Block(SPLREC_DEVMODE, cut)).result);
    EXPECT_EQ(rec->devmode, nullptr);
    std::vector<BYTE> foreign = DevmodeBytes();
    reinterpret_cast<DRIVERDEVMODE*>(foreign.data())->wPrivSize = 300;
    EXPECT_FALSE(Send(job, Block(SPLREC_DEVMODE, foreign)).result);
    EXPECT_EQ(rec->devmode, nullptr);
    EXPECT_TRUE(DrvSplStartPage(job)) << "a page before any devmode does nothing";
    EXPECT_TRUE(SpoolCapture::Writes().empty()) << "no headers";
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

struct NameCase {
    size_t length;
    bool attached;
};
class LongName : public JobTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LongName, AttachedFromThirtyTwoCharacters) {
    const std::u16string name(GetParam().length, u'n');
    // Install keeps the name for DevmodeBytes, which puts at most 31 characters into dmDeviceName.
    // A name of 31 fits there; one of 32 would lose its last character, so the job has to attach
    // the full name separately.
    HANDLE printer = Install(false, name);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    DRIVERDEVMODE* dm = vn::job::JobRecordOf(job)->devmode;
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->hLongPrinterName != 0, GetParam().attached);
    if (GetParam().attached) {
        EXPECT_EQ(ENV_LongPrinterName(dm), name);
    }
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}
INSTANTIATE_TEST_SUITE_P(Lengths, LongName, ::testing::Values(NameCase{31, false}, NameCase{32, true}));

TEST_F(JobTest, HandlesNotIssuedHereAreRefused) {
    HANDLE printer = Install(false);
    // This handle has the right signature and printer but did not come from DrvSplStartDoc, so
    // matching contents alone must not be enough for it to be accepted.
    SplJobHandle fake{};
    std::memcpy(fake.signature, "ZQKW", 4);
    fake.printer = printer;
    BYTE data[] = {SPLREC_DATA, 'x'};
    DWORD written = 5;
    EXPECT_FALSE(DrvSplWritePrinter(&fake, data, 2, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(DrvSplStartPage(&fake));
    EXPECT_FALSE(DrvSplClose(&fake));

    SplJobHandle* job = StartJob(printer);
    ASSERT_TRUE(DrvSplClose(job));
    // The pointer is stale from here on. The entry points have to turn it down without reading
    // through it, because its block may already be released or reused.
    EXPECT_FALSE(DrvSplClose(job)) << "a closed handle is never followed";
    EXPECT_FALSE(DrvSplWritePrinter(job, data, 2, &written));
    EXPECT_TRUE(SpoolCapture::Writes().empty());
    EXPECT_EQ(Leaked(), 0);
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

TEST_F(JobTest, NupPagesAreLaidOutOnTheJobsOwnLayout) {
    HANDLE printer = Install(true);
    // The records are built by hand because StartJob sends an image with -1 pages per sheet; here
    // the image and the devmode's bNup both say 4.
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    ASSERT_NE(job, nullptr);
    PdevImage img = Image(printer);
    img.layout.pagesPerSheet = 4;
    ASSERT_TRUE(Send(job, Block(img)).result);
    std::vector<BYTE> bytes = DevmodeBytes();
    reinterpret_cast<DRIVERDEVMODE*>(bytes.data())->bNup = 4;
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, bytes)).result);
    WriteAt<LONG>(job, 36, 4);
    // A counter of 3 looks like leftover state in the middle of a sheet of 4. The job's first page
    // must start it at 0 instead of counting on from there.
    WriteAt<LONG>(job, 40, 3);
    ASSERT_TRUE(DrvSplStartPage(job));
    EXPECT_EQ(ReadAt<LONG>(job, 36), 4) << "the first page lays the sheet out again";
    EXPECT_EQ(ReadAt<LONG>(job, 40), 0);
    ASSERT_TRUE(DrvSplEndPage(job));
    DrvSplEndDoc(job);
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

}  // namespace
}  // namespace vn::test
