// A job's life: start on a valid printer, the plug-in's start-of-document
// hook, pages, the write-error latch, the end, the abort, and a close that
// leaves nothing behind whatever happened before it.
#include "job_support.h"

#include "graphics/pcl/brush.h"
#include "graphics/pcl/halftone.h"
#include "graphics/pcl/writers.h"
#include "settings/prndata.h"
#include "vnplat/machine.h"

namespace vn::test {
namespace {

// Zero and a made-up handle value must both be turned away with a null job. The refusal itself may
// not keep an allocation, since the caller then has no job to close.
TEST_F(JobTest, InvalidPrinterHandleGivesNoJob) {
    Install(false);
    EXPECT_EQ(DrvSplStartDoc(0, 1), nullptr);
    EXPECT_EQ(DrvSplStartDoc(0x7FFF0001, 1), nullptr);
    EXPECT_EQ(Leaked(), 0);
}

// The same printer is started twice with the INI file written in between, so the second value can
// come neither from the installation nor from the first start. The first value is read back after
// the close, the second while the job is still open.
TEST_F(JobTest, CommentSwitchIsCopiedFromTheDriverIniAtEveryStart) {
    HANDLE printer = Install(false);
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    DrvSplClose(job);
    EXPECT_EQ(GetByteFromRegistry(printer, REGKEY_WRITEPDLCOMMENT), 0) << "no INI: 0";

    WCHAR dir[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(dir, MAX_PATH), 0u);
    WriteTextFile(vn::ToUtf8(dir) + "/Kelvane.INI", "[WritePDLComment]\nWrite=2\n");
    job = DrvSplStartDoc(printer, 1);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(GetByteFromRegistry(printer, REGKEY_WRITEPDLCOMMENT), 2);
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

TEST_F(JobTest, AcceptedJobRunsItsStepsInOrder) {
    HANDLE printer = Install(true);
    SplJobHandle* job = StartJob(printer, DMPDL_PCL5, u"Report");
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(DrvSplStartPage(job));
    EXPECT_EQ(PlugInCalls("StartDoc doc=Report").size(), 1u);
    EXPECT_NE(job->pluginTable, 0u) << "the plug-in's table is kept for the job";
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    ASSERT_NE(rec->xfer[0], nullptr) << "a monochrome job reads its transfer tables";
    // Only the sum of the three last entries is fixed, so the test does not depend on how the 255
    // is shared among the tables.
    EXPECT_EQ(rec->xfer[0][255] + rec->xfer[1][255] + rec->xfer[2][255], 255);
    // A marker planted in the loaded table: if the second page start read the tables again, the 99
    // checked there would be lost.
    rec->xfer[0][255] = 99;
    // rfind with position 0 can match nowhere but at the very start, which makes this a prefix
    // test.
    EXPECT_EQ(SpoolCapture::All().rfind("\x1b%-12345X@PJL\n", 0), 0u) << "the job header first";
    EXPECT_EQ(vn::job::JobRecordOf(job)->sort->state, 0) << "sort word 0: nothing is recorded";
    EXPECT_TRUE(SortFilesLeft().empty());

    // The graphics library's page: records 1, 2, data, 1, 2, page end.
    PdevImage img = Image(printer);
    img.pageCounter = 0;
    ASSERT_TRUE(Send(job, Block(img)).result);
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, DevmodeBytes())).result);
    // The count covers the five payload bytes; the record byte that leads the block is not part of
    // it.
    EXPECT_EQ(Send(job, Block(SPLREC_DATA, std::string("PAGE1"))).written, 5u);
    ASSERT_TRUE(DrvSplEndPage(job));
    EXPECT_EQ(SpoolCapture::All().find('\f'), std::string::npos) << "PCL 5 writes the footer at the next page";

    vn::job::ClearPendingCalls();
    ASSERT_TRUE(DrvSplStartPage(job));
    EXPECT_EQ(rec->xfer[0][255], 99) << "the tables are read once per job";
    EXPECT_NE(SpoolCapture::All().find("PAGE1\x1b%0A\x1b%0A\f"), std::string::npos) << "the previous page's footer";
    EXPECT_EQ(PlugInCalls("StartDoc").size(), 1u) << "the start hook runs once";

    // The graphics library marks the headers written; the end writes footers.
    job->pageFlags |= PF_DOC_STARTED;
    DrvSplEndDoc(job);
    const std::string all = SpoolCapture::All();
    // Taking the text from the last form feed and comparing it whole also proves that nothing
    // follows the document footer. The literal is split before E because a hex escape swallows
    // every hex digit after it, and E is one.
    EXPECT_EQ(all.substr(all.rfind('\f')), "\f\x1b*c1F\x1b" "E\x1b%-12345X") << "last eject, document footer";
    EXPECT_EQ(PlugInCalls("EndDoc").size(), 1u);
    EXPECT_EQ(job->pluginTable, 0u) << "released at the end";
    EXPECT_TRUE(job->state & JOBSTATE_ENDED);
    EXPECT_NE(all.find("PAGE1"), std::string::npos);
    // First and last position agree when the text occurs once. The check before this one is needed
    // because both would also agree, as npos, if the page were missing.
    EXPECT_EQ(all.find("PAGE1"), all.rfind("PAGE1"));
    DrvSplClose(job);
    // A document that was ended must not be aborted as well by the close.
    EXPECT_TRUE(PlugInCalls("AbortDoc").empty());
    EXPECT_EQ(Leaked(), 0);
    EXPECT_TRUE(SortFilesLeft().empty());
}

// One kind of job: pdl goes into the devmode record, sortWord into the device record, and the
// three flags are the steps expected from that pair.
struct StepCase {
    const char* label;
    WORD pdl;
    LONG sortWord;
    // pageFooter says whether the page end itself writes the eject. False does not mean the eject
    // is dropped: a PCL 5 job holds it back until the next page starts.
    bool xfer, sortStart, pageFooter;
};
class PageSteps : public JobTest, public ::testing::WithParamInterface<StepCase> {};

// The device record and the devmode record are both sent before the page start, so the sort word
// and the language are in place when the first page begins. The checks before the document end
// look at the steps of one page, those after it at how the document is finished.
TEST_P(PageSteps, JobKindDecidesTheSteps) {
    const StepCase& c = GetParam();
    HANDLE printer = Install(true);
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    ASSERT_NE(job, nullptr);
    PdevImage img = Image(printer);
    img.layout.info.v[LI_SortWord] = c.sortWord;
    ASSERT_TRUE(Send(job, Block(img)).result);
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, DevmodeBytes(c.pdl))).result);
    ASSERT_TRUE(DrvSplStartPage(job));
    ASSERT_TRUE(DrvSplEndPage(job));
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->xfer[0] != nullptr, c.xfer) << "monochrome jobs read transfer tables";
    // A sorted job records from its first page on, into a pair of sort files.
    ASSERT_NE(rec->sort, nullptr);
    // Here one bit of the state word is tested; the playback check after the end compares the
    // whole word, so no other bit may be left set by then.
    EXPECT_EQ((rec->sort->state & SORTSTATE_RECORDING) != 0, c.sortStart);
    EXPECT_EQ(SortFilesLeft().size(), c.sortStart ? 2u : 0u);
    EXPECT_EQ(SpoolCapture::All().find('\f') != std::string::npos, c.pageFooter) << "the page's eject";
    DrvSplEndDoc(job);
    EXPECT_EQ(rec->sort->state == SORTSTATE_PLAYBACK, c.sortStart) << "the end plays the recording back";
    // The sort files must be gone once the document has ended, without waiting for the close.
    EXPECT_TRUE(SortFilesLeft().empty());
    EXPECT_NE(SpoolCapture::All().find("\x1b*c1F\x1b" "E\x1b%-12345X"), std::string::npos)
        << "the page start wrote the headers, so the end writes the document footer";
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}
// Mono and Colour differ in the DMPDL_COLOR bit alone, and that bit is what switches the transfer
// tables off; Gdi carries it too and reads none. Sorted is Mono with a sort word other than 0.
INSTANTIATE_TEST_SUITE_P(Kinds, PageSteps,
                         ::testing::Values(StepCase{"Mono", DMPDL_PCL5, 0, true, false, false},
                                           StepCase{"Colour", DMPDL_PCL5 | DMPDL_COLOR, 0, false, false, false},
                                           StepCase{"Sorted", DMPDL_PCL5, 0x102, true, true, false},
                                           StepCase{"Pcl6", DMPDL_PCL6, 0, true, false, true},
                                           StepCase{"Gdi", DMPDL_GDI | DMPDL_COLOR, 0, false, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(JobTest, WriteFailureDropsEverythingUntilTheNextDeviceRecord) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    SpoolCapture::Writes().clear();
    // Writes are counted from the clear above: blk0 and blk1 pass, blk2 is the third write and
    // fails, and blk3 and blk4 are dropped by the latch. That gives the counts 4, 4, 0, 0, 0.
    SpoolCapture::FailAt() = 3;
    const DWORD expected[] = {4, 4, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        const Sent s = Send(job, Block(SPLREC_DATA, std::string("blk") + char('0' + i)));
        // The call still succeeds after a failed write; the caller can tell the loss only from the
        // written count of 0.
        EXPECT_TRUE(s.result) << i;
        EXPECT_EQ(s.written, expected[i]) << "a failed block is never reported written: " << i;
    }
    // The failed attempt is recorded too, so three entries are two good writes and the one that
    // failed.
    EXPECT_EQ(SpoolCapture::Writes().size(), 3u) << "nothing after the failed write";
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    // The latch also stops the writers that bypass the spool records: both return FALSE, and the
    // count below stays at 3 because neither attempts a write.
    EXPECT_FALSE(DevWrite(rec, "x", 1));
    EXPECT_FALSE(PDLDeviceWrite(rec->devmode, "x", 1));
    EXPECT_EQ(SpoolCapture::Writes().size(), 3u);

    // The next device record brings the graphics library's own flags.
    PdevImage img = Image(printer);
    img.jobFlags = JF_WRITE_ERROR;
    ASSERT_TRUE(Send(job, Block(img)).result);
    EXPECT_EQ(Send(job, Block(SPLREC_DATA, std::string("late"))).written, 0u) << "its flags carry the error";
    // Flags without the error bit lift the latch. The failure was set for the third write alone,
    // so the next block, the fourth write, goes through.
    img.jobFlags = JF_DOC_OPEN;
    ASSERT_TRUE(Send(job, Block(img)).result);
    EXPECT_EQ(Send(job, Block(SPLREC_DATA, std::string("next"))).written, 4u);
    EXPECT_EQ(SpoolCapture::Writes().back(), "next");
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

TEST_F(JobTest, CommandWritersWriteThroughTheJob) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    SpoolCapture::Writes().clear();
    ASSERT_TRUE(WriteColorMap(rec, 7));
    // Five command characters and three data bytes, as the 3 before the W announces, make 8; the
    // last byte is the value passed in.
    EXPECT_EQ(SpoolCapture::All(), std::string("\x1b*o3W\x06\x04\x07", 8));
    // The first map took one write, so the second map is the one that fails. The third finds the
    // latch set and makes no attempt, which leaves two recorded writes.
    SpoolCapture::FailAt() = 2;
    EXPECT_FALSE(WriteColorMap(rec, 8));
    EXPECT_FALSE(WriteColorMap(rec, 9));
    EXPECT_EQ(SpoolCapture::Writes().size(), 2u) << "the writer stops at the latched error";
    DrvSplClose(job);
}

// A write that the spooler takes only in part counts as failed as a whole: four bytes are sent, 0
// are reported written and the error is latched.
TEST_F(JobTest, ShortSpoolerWriteLatchesTheError) {
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    SpoolCapture::Writes().clear();
    SpoolCapture::FailAt() = 1;
    SpoolCapture::Short() = true;
    EXPECT_EQ(Send(job, Block(SPLREC_DATA, std::string("abcd"))).written, 0u);
    EXPECT_TRUE(vn::job::JobRecordOf(job)->WriteFailed());
    DrvSplClose(job);
}

TEST_F(JobTest, DefaultWriterPrintsToThePrinter) {
    HANDLE printer = Install(false);
    // A null procedure selects the library's own writer, so the bytes go to the printer's output
    // file and not to the capture.
    vn::job::SetPrinterWriteProc(nullptr);
    SplJobHandle* job = StartJob(printer);
    ASSERT_EQ(Send(job, Block(SPLREC_DATA, std::string("\x1b" "E"))).written, 2u);
    DrvSplClose(job);
    // The file is read after the close and compared whole, so a job that never starts a page adds
    // no header of its own.
    EXPECT_EQ(ReadTextFile(vn::PrinterDir(u"J1") + "/output.prn"), "\x1b" "E");
}

TEST_F(JobTest, RefusedJobPrintsNothingAfterwards) {
    HANDLE printer = Install(true);
    // Set before the first page because the plug-in's start hook runs at the page start, not when
    // the job is created.
    setenv("VN_OEMREC_STARTDOC", "2", 1);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    SpoolCapture::Writes().clear();
    EXPECT_FALSE(DrvSplStartPage(job));
    EXPECT_TRUE(job->state & JOBSTATE_ABORTED);
    EXPECT_EQ(PlugInCalls("AbortDoc").size(), 1u) << "the plug-in's document is closed";
    EXPECT_EQ(job->pluginTable, 0u);
    EXPECT_TRUE(SpoolCapture::Writes().empty()) << "no headers";

    // An aborted job fails the call itself, unlike a latched write error, where the call succeeds
    // and only the count is 0.
    const Sent s = Send(job, Block(SPLREC_DATA, std::string("data")));
    EXPECT_FALSE(s.result);
    EXPECT_EQ(s.written, 0u);
    // A device record lifts a write error but must not revive an aborted job.
    EXPECT_FALSE(Send(job, Block(Image(printer))).result);
    EXPECT_FALSE(DrvSplStartPage(job));
    // The page end reports success even on the aborted job, whereas the page start before it is
    // refused.
    EXPECT_TRUE(DrvSplEndPage(job));
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    EXPECT_FALSE(PDLDeviceWrite(rec->devmode, "hook", 4));
    EXPECT_FALSE(DevWrite(rec, "x", 1));
    // With this flag the document end would normally write footers; it is set by hand to show that
    // the abort outweighs it.
    job->pageFlags |= PF_DOC_STARTED;
    DrvSplEndDoc(job);
    EXPECT_TRUE(SpoolCapture::Writes().empty()) << "no footers";
    EXPECT_TRUE(PlugInCalls("EndDoc").empty());
    EXPECT_EQ(PlugInCalls("AbortDoc").size(), 1u);
    EXPECT_TRUE(SpoolCapture::Writes().empty());
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0);
}

// A plug-in that refuses the configuration leaves the job without one: the
// first page is refused before the plug-in hears of the document, and
// nothing reaches the printer, not even the job header made from no
// configuration. The same plug-in accepting it lets the page start.
TEST_F(JobTest, RefusedConfigurationRefusesTheJob) {
    HANDLE printer = Install(true);
    struct Case {
        const char* getConfig;
        bool starts;
    };
    // The refusing round comes first, so the accepting one also shows that a refusal does not
    // stick to the printer.
    for (const Case c : {Case{"0", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.getConfig);
        setenv("VN_OEMREC_GETCONFIG", c.getConfig, 1);
        // The calls are counted for each round, so the log of the round before has to go first.
        std::filesystem::remove(log_);
        SplJobHandle* job = StartJob(printer);
        ASSERT_NE(job, nullptr);
        SpoolCapture::Writes().clear();
        EXPECT_EQ(DrvSplStartPage(job) != FALSE, c.starts);
        EXPECT_FALSE(PlugInCalls("GetConfig").empty()) << "the plug-in was asked";
        EXPECT_EQ(PlugInCalls("StartDoc").size(), c.starts ? 1u : 0u);
        EXPECT_EQ((job->state & JOBSTATE_ABORTED) != 0, !c.starts);
        EXPECT_EQ(SpoolCapture::All().rfind("\x1b%-12345X@PJL", 0) == 0, c.starts) << "the job header";
        if (!c.starts) {
            EXPECT_TRUE(SpoolCapture::Writes().empty());
            EXPECT_FALSE(DrvSplStartPage(job)) << "a refused job stays refused";
            job->pageFlags |= PF_DOC_STARTED;
            DrvSplEndDoc(job);
            EXPECT_TRUE(SpoolCapture::Writes().empty()) << "no footers";
            EXPECT_TRUE(PlugInCalls("AbortDoc").empty()) << "no document of the plug-in's to close";
        } else {
            DrvSplEndDoc(job);
        }
        DrvSplClose(job);
        DiscardDeviceInfo(nullptr);
        EXPECT_EQ(Leaked(), 0);
    }
}

// Closing after each way a job can go wrong leaves nothing allocated and
// no sort file.
struct CloseCase {
    const char* label;
    bool plugIn;
    bool plugInTold;  // the plug-in hears of the end of a document it started
    // A plain function pointer, so the lambdas in the table cannot capture and get all they need
    // as arguments.
    void (*run)(JobTest* t, SplJobHandle* job, HANDLE printer);
};

// Has the signature of run so that it can stand in the table itself. It ignores the fixture and
// the printer, which is why the other rows may pass nullptr and 0.
void StartAndFail(JobTest*, SplJobHandle* job, HANDLE) { EXPECT_FALSE(DrvSplStartPage(job)); }

const CloseCase kCloseCases[] = {
    {"RightAfterStart", true, false, [](JobTest*, SplJobHandle*, HANDLE) {}},
    {"NoPlugIn", false, false, StartAndFail},
    {"PlugInRefuses", true, true,
     [](JobTest*, SplJobHandle* job, HANDLE) {
         setenv("VN_OEMREC_STARTDOC", "0", 1);
         StartAndFail(nullptr, job, 0);
     }},
    {"ConfigurationRefused", true, false,
     [](JobTest*, SplJobHandle* job, HANDLE) {
         setenv("VN_OEMREC_GETCONFIG", "0", 1);
         StartAndFail(nullptr, job, 0);
     }},
    {"SessionRefused", true, false,
     [](JobTest*, SplJobHandle* job, HANDLE) {
         setenv("VN_OEMREC_REFUSE", "1", 1);
         StartAndFail(nullptr, job, 0);
     }},
    {"WriteFailedThenEnded", true, true,
     [](JobTest*, SplJobHandle* job, HANDLE) {
         // A failed ASSERT leaves only this function, which is why it must return void; the test
         // body goes on to the close.
         ASSERT_TRUE(DrvSplStartPage(job));
         // The writes of the page start are kept in the capture, so the count so far plus one is
         // the very next write: after 6 writes it would be 7.
         SpoolCapture::FailAt() = static_cast<int>(SpoolCapture::Writes().size()) + 1;
         DWORD w = 0;
         BYTE data[] = {SPLREC_DATA, 'a', 'b'};
         DrvSplWritePrinter(job, data, 3, &w);
         DrvSplEndPage(job);
         DrvSplEndDoc(job);
     }},
    {"MidPage", true, true, [](JobTest*, SplJobHandle* job, HANDLE) { ASSERT_TRUE(DrvSplStartPage(job)); }},
    {"MidPageWithoutDevmode", true, false,
     [](JobTest*, SplJobHandle* job, HANDLE printer) {
         ASSERT_TRUE(DrvSplStartPage(job));
         DWORD w = 0;
         PdevImage img = JobTest::Image(printer);
         // The vector is filled with the record byte and then overwritten from index 1 on, so that
         // byte survives only at the front. No devmode record follows, and the plug-in is then
         // told nothing at the close, unlike in MidPage.
         std::vector<BYTE> b(sizeof img + 1, SPLREC_DEVICE);
         std::memcpy(b.data() + 1, &img, sizeof img);
         ASSERT_TRUE(DrvSplWritePrinter(job, b.data(), static_cast<DWORD>(b.size()), &w));
     }},
    {"Aborted", true, true,
     [](JobTest*, SplJobHandle* job, HANDLE) {
         ASSERT_TRUE(DrvSplStartPage(job));
         DrvSplAbort(job);
         // The second abort must do nothing: the plug-in may hear of the end once, however often
         // the job is aborted and closed.
         DrvSplAbort(job);
     }},
};

class CloseAfter : public JobTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseAfter, NothingIsLeft) {
    const CloseCase& c = GetParam();
    HANDLE printer = Install(c.plugIn);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    c.run(this, job, printer);
    EXPECT_TRUE(DrvSplClose(job));
    EXPECT_EQ(Leaked(), 0);
    EXPECT_TRUE(SortFilesLeft().empty());
    // The two calls are added up because either may finish a document, depending on the case; a
    // sum of 2 would mean that the plug-in was told twice.
    EXPECT_EQ(PlugInCalls("AbortDoc").size() + PlugInCalls("EndDoc").size(), c.plugInTold ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(Failures, CloseAfter, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// Watermark gray fills on a monochrome job: the job's screens are made at
// the first page end that draws a watermark, kept for the later pages,
// make gray brushes on the job record and go with the job.
TEST_F(JobTest, MonochromeWatermarkScreensLiveWithTheJob) {
    HANDLE printer = Install(true);
    SplJobHandle* job = StartJob(printer, DMPDL_PCL5);
    ASSERT_NE(job, nullptr);
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    ASSERT_NE(rec, nullptr);
    ASSERT_TRUE(DrvSplStartPage(job));
    EXPECT_EQ(CreateGrayBrush(rec, 128), nullptr) << "no screens yet";
    job->watermarkFont = 1;  // as if a watermark font had been downloaded
    // Forgets the calls made so far, so that the check after the page end speaks for that page end
    // alone.
    vn::job::ClearPendingCalls();
    ASSERT_TRUE(DrvSplEndPage(job));
    EXPECT_TRUE(Called("CreateDithers"));
    ASSERT_NE(rec->ditherList, nullptr);
    ASSERT_NE(DRVHT_CurrentDither(rec->ditherList), nullptr);
    const DitherList* made = rec->ditherList;

    vn::job::ClearPendingCalls();
    ASSERT_TRUE(DrvSplStartPage(job));
    ASSERT_TRUE(DrvSplEndPage(job));
    EXPECT_FALSE(Called("CreateDithers")) << "made once";
    EXPECT_EQ(rec->ditherList, made);

    // A level above the range is brought down to the limit: 300 becomes 255.
    GrayBrush* brush = CreateGrayBrush(rec, 300);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->level, 255);
    EXPECT_TRUE(DestroyGrayBrush(brush));

    // The 1 stands for no real font, so it is taken back before the document end can act on it.
    job->watermarkFont = 0;
    job->pageFlags |= PF_DOC_STARTED;
    DrvSplEndDoc(job);
    // Cleared between the end and the close, so the deletion seen below must come from the close.
    vn::job::ClearPendingCalls();
    DrvSplClose(job);
    EXPECT_TRUE(Called("DeleteDithers"));
    EXPECT_EQ(Leaked(), 0);
}

}  // namespace
}  // namespace vn::test
