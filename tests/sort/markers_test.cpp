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
    // The pages in the order the booklet sort word plays them: the booklet
    // places two sides of a sheet list at 0 and 1 (n = 2 keeps them), then
    // the front sub-pages of each sheet swap when the sheet holds two.
    std::vector<std::string> played;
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
    std::vector<size_t> at;
    for (const std::string& page : c.played) at.push_back(played.find(page));
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_NE(at[i], std::string::npos) << c.played[i];
        EXPECT_EQ(played.find(c.played[i], at[i] + 1), std::string::npos) << c.played[i] << " played once";
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << c.played[i - 1] << " before " << c.played[i];
        }
    }
    EXPECT_EQ(played.find("\x1b%-12345X@PJL"), std::string::npos) << "the headers are not played twice";
    if (c.pagesPerSheet == 2) {
        // Each sub-page gets the offset registration of the cell it now
        // takes: the first one played the left, the second the right.
        const size_t left = played.find("\x1b&l0U\x1b&l0Z");
        const size_t right = played.find("\x1b&l720U\x1b&l0Z");
        EXPECT_LT(left, at[0]);
        EXPECT_GT(right, at[0]);
        EXPECT_LT(right, at[1]);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Sides, ComposedJob,
    ::testing::Values(
        MarkerCase{"Simplex", 1, -1, {1, 0, 3, 4, 0, 6, 0, 5, 0, 0, 3, 4, 0, 6, 0, 5, 0, 0, 2, 0}, 2,
                   {"PAGE1;", "PAGE2;"}},
        // One sheet: its front and back contents swap.
        MarkerCase{"Duplex", 2, -1, {1, 0, 3, 4, 0, 6, 0, 5, 0, 4, 0, 6, 0, 5, 0, 0, 2, 0}, 1,
                   {"PAGE2;", "PAGE1;"}},
        // Two sub-pages share one side; each stores its origin.
        MarkerCase{"TwoUp", 1, 2, {1, 0, 3, 4, 0, 6, 7, 0, 0, 6, 7, 0, 0, 5, 0, 0, 2, 0}, 1,
                   {"PAGE2;", "PAGE1;"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vn::test
