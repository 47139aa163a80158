// The markers that the header and footer writers put into a sorted job's
// tag file: a sheet at the front of every sheet, a page header and footer
// per side, a sub-page per logical page, end markers after each, and a
// second end marker after a complete sheet.
#include "graphics/pcl/layout.h"
#include "job/compose.h"
#include "sort_support.h"

namespace vn::test {
namespace {

struct MarkerCase {
    const char* label;
    LONG duplex;
    LONG pagesPerSheet;  // -1: no N-up
    std::vector<DWORD> types;
    DWORD sheets;
};
class ComposedJob : public SortTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(ComposedJob, MarksEverySection) {
    const MarkerCase& c = GetParam();
    KeepSortFiles(true);
    SortJob j;
    j.job->layout.pagesPerSheet = c.pagesPerSheet;
    j.job->layout.orientationKept = 1;
    j.job->layout.sel.v[PSI_Orientation] = 1;
    j.job->layout.origins[1][0] = 300;  // the second cell one inch to the right
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    vn::job::WriteDocHeader(j.job);
    const std::string headers = PrinterLog::All();
    PaperSelInfo sel{};
    SetPaperInfoToUnknown(&sel);
    sel.v[PSI_Duplex] = c.duplex;
    for (const char* page : {"PAGE1;", "PAGE2;"}) {
        vn::job::SendPageHeader(j.job, &sel, FALSE);
        vn::job::WriteSubPageHeader(j.job, FALSE);
        ASSERT_TRUE(j.Write(page));
        // The sub-page footer, and the page footer at the end of a side.
        vn::job::WritePageFooter(j.job);
    }
    vn::job::WriteDocFooter(j.job);
    EXPECT_EQ(PrinterLog::All(), headers) << "everything after the document header is recorded";
    EXPECT_EQ(j.Sort()->sheetCount, c.sheets);
    EXPECT_EQ(j.Sort()->subPageCount, 2u);
    ASSERT_TRUE(vn::job::SORTEndJob(j.job));

    std::vector<DWORD> types;
    for (const SortTagRecord& t : Tags(ReadBytes(TagPath(0)))) types.push_back(t.type);
    EXPECT_EQ(types, c.types);
    const std::string played = PrinterLog::All().substr(headers.size());
    const size_t first = played.find("PAGE1;");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(played.find("PAGE2;", first), std::string::npos);
    EXPECT_EQ(played.find("\x1b%-12345X@PJL"), std::string::npos) << "the headers are not played twice";
    if (c.pagesPerSheet == 2) {
        // Each sub-page gets the offset registration of its cell at playback.
        const size_t left = played.find("\x1b&l0U\x1b&l0Z");
        const size_t right = played.find("\x1b&l720U\x1b&l0Z");
        EXPECT_LT(left, first);
        EXPECT_GT(right, first);
        EXPECT_LT(right, played.find("PAGE2;"));
    }
}
INSTANTIATE_TEST_SUITE_P(
    Sides, ComposedJob,
    ::testing::Values(
        MarkerCase{"Simplex", 1, -1, {1, 0, 3, 4, 0, 6, 0, 5, 0, 0, 3, 4, 0, 6, 0, 5, 0, 0, 2, 0}, 2},
        MarkerCase{"Duplex", 2, -1, {1, 0, 3, 4, 0, 6, 0, 5, 0, 4, 0, 6, 0, 5, 0, 0, 2, 0}, 1},
        // Two sub-pages share one side; each stores its origin.
        MarkerCase{"TwoUp", 1, 2, {1, 0, 3, 4, 0, 6, 7, 0, 0, 6, 7, 0, 0, 5, 0, 0, 2, 0}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vn::test
