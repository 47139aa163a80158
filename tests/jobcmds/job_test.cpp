// A whole job through the job library's entry points, as the graphics
// library drives them for the sample printer: the stream that reaches the
// spooler is one well-formed PJL job.
#include "job/compose.h"
#include "jobcmds_support.h"

namespace vn::test {
namespace {

struct WholeCase {
    const char* label;
    WORD pdl;
    size_t palettes;
};
class WholeJob : public SampleJobTest, public ::testing::WithParamInterface<WholeCase> {};

std::string PageData(int page) { return "\x1b*p300x300YPage " + std::to_string(page); }

TEST_P(WholeJob, IsOnePjlJobWithThreePages) {
    const WholeCase& c = GetParam();
    HANDLE printer = InstallSample();
    job_ = DrvSplStartDoc(printer, 1);
    ASSERT_NE(job_, nullptr);
    PdevImage img = Image(printer);
    const std::vector<BYTE> dm = DevmodeBytes(c.pdl);
    const std::u16string name = u"Report";
    ASSERT_TRUE(SendImage(job_, img));
    ASSERT_TRUE(SendDevmode(job_, dm));
    ASSERT_TRUE(Send(job_, SPLREC_DOCNAME, name.data(), name.size() * 2));
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(DrvSplStartPage(job_)) << page;
        img.pageCounter = page;
        ASSERT_TRUE(SendImage(job_, img));
        ASSERT_TRUE(SendDevmode(job_, dm));
        const std::string data = PageData(page + 1);
        ASSERT_TRUE(Send(job_, SPLREC_DATA, data.data(), data.size()));
        img.pageCounter = page + 1;
        ASSERT_TRUE(SendImage(job_, img));
        ASSERT_TRUE(SendDevmode(job_, dm));
        ASSERT_TRUE(DrvSplEndPage(job_));
    }
    DrvSplEndDoc(job_);
    DrvSplClose(job_);
    job_ = nullptr;

    const std::string stream = Take();
    const PdlParse parsed = ParsePdl(stream);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front() << "\n" << Summarize(parsed.tokens);
    const std::vector<PdlToken>& t = parsed.tokens;
    ASSERT_GT(t.size(), 2u);

    // One PJL job: it opens and closes with the universal exit, and the
    // document footer's exit is the only other one.
    EXPECT_EQ(Summarize({t.front()}), "UEL");
    EXPECT_EQ(Summarize({t.back()}), "UEL");
    EXPECT_EQ(CountOf(t, "UEL"), 2u);
    EXPECT_EQ(CountOf(t, "@PJL"), 1u);
    EXPECT_EQ(CountOf(t, "@PJL COMMENT Job Name: Report"), 1u);
    EXPECT_EQ(CountOf(t, "@PJL ENTER LANGUAGE=PCL"), 1u);
    EXPECT_EQ(CountOf(t, "@PJL SET RESOLUTION=600"), 1u);

    // The document header once; the reset twice (header and footer).
    EXPECT_EQ(CountOf(t, "E"), 2u);
    EXPECT_EQ(CountOf(t, "&u600D"), 1u);
    EXPECT_EQ(CountOf(t, "&l1X"), 1u);
    EXPECT_EQ(CountOf(t, "&p6C"), c.palettes);
    EXPECT_EQ(CountOf(t, "PP1;"), 1u);

    // Three physical pages: the paper is selected once, every page has its
    // frame, bin, raster presentation and HP-GL/2 scale, and is ejected.
    EXPECT_EQ(CountOf(t, "&l2A"), 1u);
    EXPECT_EQ(CountOf(t, "*c5880X"), 3u);
    EXPECT_EQ(CountOf(t, "&l1G"), 3u);
    EXPECT_EQ(CountOf(t, "*r0F"), 3u);
    EXPECT_EQ(CountOf(t, "SC0,4900,0,6400,1,0,0;"), 3u);
    EXPECT_EQ(CountOf(t, "\\f"), 3u);

    // Each page's data comes in PCL mode after its header and before its
    // eject; the HP-GL/2 stretches are all closed again.
    std::string mode = "%0A";
    size_t page = 0, ejects = 0;
    for (const PdlToken& tok : t) {
        const std::string s = Summarize({tok});
        if (s == "%0A" || s == "%0B") mode = s;
        if (s == "\\f") {
            ++ejects;
            EXPECT_EQ(ejects, page) << "an eject follows each page's data";
            EXPECT_EQ(mode, "%0A");
        }
        if (tok.kind == PdlKind::PclText && tok.name.rfind("Page ", 0) == 0) {
            ++page;
            EXPECT_EQ(tok.name, "Page " + std::to_string(page));
            EXPECT_EQ(mode, "%0A") << "page data in PCL";
            EXPECT_EQ(ejects, page - 1);
        }
    }
    EXPECT_EQ(page, 3u);
    EXPECT_EQ(mode, "%0A");
    // The document footer closes the job after the last eject.
    const size_t lastEject = stream.rfind('\f');
    EXPECT_EQ(stream.substr(lastEject + 1), "\x1b*c1F\x1b" "E\x1b%-12345X");
}
INSTANTIATE_TEST_SUITE_P(Printers, WholeJob,
                         ::testing::Values(WholeCase{"Monochrome", DMPDL_PCL5E, 0},
                                           WholeCase{"Colour", DMPDL_PCL5E | DMPDL_COLOR, 10}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SampleJobTest, DocumentWithoutPagesWritesNoFooters) {
    HANDLE printer = InstallSample();
    _UMPDDATA* job = Open(printer, DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    DrvSplEndDoc(job_);
    EXPECT_EQ(Take(), "");
}

TEST_F(SampleJobTest, PageFooterOnlyForAnOpenSubPage) {
    HANDLE printer = InstallSample();
    _UMPDDATA* job = Open(printer, DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    // Nothing open: nothing written.
    EXPECT_TRUE(vn::job::WritePageFooter(job));
    EXPECT_EQ(Take(), "");
    // A page whose header is out: its sub-page is closed and the page
    // ejected; the counter advances.
    job->compositionFlags = COMP_HEADER_SENT | COMP_SUBPAGE_OPEN;
    job->subPageCounter = 4;
    EXPECT_TRUE(vn::job::WritePageFooter(job));
    EXPECT_EQ(Take(), "\x1b%0A\x1b%0A\f");
    EXPECT_EQ(job->subPageCounter, 5);
    EXPECT_EQ(job->compositionFlags, 0);
    // A deferred side is closed without an eject.
    job->compositionFlags = COMP_HEADER_DEFERRED | COMP_SUBPAGE_OPEN;
    EXPECT_TRUE(vn::job::WritePageFooter(job));
    EXPECT_EQ(Take(), "\x1b%0A");
    EXPECT_EQ(job->compositionFlags, 0);
}

TEST_F(SampleJobTest, NupSheetIsEjectedWhenItsLastSubPageCloses) {
    HANDLE printer = InstallSample();
    _UMPDDATA* job = Open(printer, DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    job->layout.pagesPerSheet = 2;
    job->compositionFlags = COMP_HEADER_SENT | COMP_SUBPAGE_OPEN;
    job->subPageCounter = 0;
    vn::job::WritePageFooter(job);
    EXPECT_EQ(Take(), "\x1b%0A") << "first sub-page of two: the sheet stays";
    EXPECT_EQ(job->compositionFlags, COMP_HEADER_SENT);
    job->compositionFlags |= COMP_SUBPAGE_OPEN;
    vn::job::WritePageFooter(job);
    EXPECT_EQ(Take(), "\x1b%0A\x1b%0A\f");
    EXPECT_EQ(job->subPageCounter, 2);
}

TEST_F(SampleJobTest, JobFooterFollowsThePlugInsAnswer) {
    HANDLE printer = InstallSample();
    _UMPDDATA* job = Open(printer, DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    // The sample plug-in has no PJL job-footer hook: no second exit.
    EXPECT_TRUE(vn::job::WriteJobFooter(job));
    EXPECT_EQ(Take(), "");
}

}  // namespace
}  // namespace vn::test
