// The page header of a physical page, the page type, the sub-page header
// with its offset registration, and the footers.
#include "job/compose.h"
#include "job/jobcmds.h"
#include "jobcmds_support.h"

namespace vn::test {
namespace {

using namespace std::string_literals;

// The HP-GL/2 page header of Letter at 600 dpi: scale in dots, input points
// in plotter units with y growing down.
const std::string kLetterHpgl = "\x1b%0BSC0,4900,0,6400,1,0,0;IP0,10837,8297,0;\x1b%0A";
// The frame size is the printable area in decipoints (1/720 inch). At 600 dpi, 5880 x 600 / 720 =
// 4900 and 7680 x 600 / 720 = 6400 dots, the same area that the SC command in kLetterHpgl scales
// to, so the two strings must change together.
const std::string kLetterFrame = "\x1b&a0P\x1b*pxY\x1b*c5880x7680y0T";

// Both steps write into one zeroed record, page fields first and then tray and bin. The header
// tests compare exact bytes, so no field may start out undefined.
PaperSelInfo PageSel(_UMPDDATA* job) {
    PaperSelInfo sel{};
    vn::job::DeterminePageSelection(job, &sel);
    vn::job::DetermineTraySelections(job, &sel);
    return sel;
}

// Margins are in 1/720 inch, so one line is 120 at 6 lpi, 180 at 4 lpi and 15 at 48 lpi. The
// switch to 4 lpi comes at 150, halfway between 120 and 180. Above 180 the count is rounded up in
// steps of 15: 195 / 15 = 13 lines, while 196 needs 14. A negative margin gives no lines.
TEST(TopMargin, LinesPerInchAndLines) {
    struct Case {
        LONG margin, lpi, lines;
    };
    const Case cases[] = {{0, 6, 0},   {1, 6, 1},    {149, 6, 1},  {150, 4, 1},     {180, 4, 1},
                          {181, 48, 13}, {195, 48, 13}, {196, 48, 14}, {720, 48, 48}, {-30, 6, 0}};
    for (const Case& c : cases) {
        // No case expects -1, so an output the function leaves unwritten fails the comparison.
        LONG lpi = -1, lines = -1;
        PCL5_TopMarginSelect(c.margin, &lpi, &lines);
        EXPECT_EQ(lpi, c.lpi) << c.margin;
        EXPECT_EQ(lines, c.lines) << c.margin;
    }
}

TEST_F(SampleJobTest, PageHeaderSelectsOnlyWhatChanged) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    PaperSelInfo sel = PageSel(job);
    EXPECT_EQ(sel.v[PSI_TraySelect], 1);
    EXPECT_EQ(sel.v[PSI_BinSelect], 1);
    // The select code is kept as characters inside the LONG array, hence the cast. It is the "2"
    // that the header below writes in front of the "a" of its paper size command.
    EXPECT_STREQ(reinterpret_cast<const char*>(&sel.v[PSI_SelectText]), "2");

    PDL_SendPageHeader(job, &sel);
    EXPECT_EQ(Take(), "\x1b%0A\x1b&l2a0o6d1E\x1b&l0S" + kLetterFrame + "\x1b&l1G\x1b&l1H\x1b*r0F" + kLetterHpgl);
    // The header compares its selection with currentSel. Storing the whole record here leaves
    // nothing changed for the next call.
    job->currentSel = sel;

    // The same page again: no size, orientation, duplex or tray.
    PDL_SendPageHeader(job, &sel);
    // The frame, the output bin (1G), the raster mode and the HP-GL/2 set-up come again although
    // nothing changed; only the selections are held back.
    EXPECT_EQ(Take(), "\x1b%0A" + kLetterFrame + "\x1b&l1G\x1b*r0F" + kLetterHpgl);

    // Landscape, long-edge duplex, another tray.
    sel.v[PSI_Orientation] = 2;
    sel.v[PSI_Duplex] = 2;
    sel.v[PSI_TraySelect] = 4;
    PDL_SendPageHeader(job, &sel);
    // The paper is the same, so the size command is missing, but the new orientation brings line
    // spacing and top margin (6d1E) with it, since PCL resets the top margin when the orientation
    // changes. The frame stays portrait because the test edits only fields of the selection.
    EXPECT_EQ(Take(), "\x1b%0A\x1b&l1o6d1E\x1b&l2S" + kLetterFrame + "\x1b&l1G\x1b&l4H\x1b*r0F" + kLetterHpgl);
    EXPECT_EQ(job->currentSel.v[PSI_Orientation], 2);
    EXPECT_EQ(job->currentSel.v[PSI_Duplex], 2);

    // A tray the configuration does not know is asked for as tray 1; a
    // duplex field of 0 writes no duplex command.
    job->currentSel = sel;
    sel.v[PSI_TraySelect] = -1;
    sel.v[PSI_Duplex] = 0;
    PDL_SendPageHeader(job, &sel);
    EXPECT_EQ(Take(), "\x1b%0A" + kLetterFrame + "\x1b&l1G\x1b&l1H\x1b*r0F" + kLetterHpgl);
    // The 0 is recorded although no duplex command went out.
    EXPECT_EQ(job->currentSel.v[PSI_Duplex], 0);
}

TEST_F(SampleJobTest, TraySelectionFollowsThePaperSourceControl) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    DRIVERDEVMODE* dm = job->devmode;
    dm->bPaperSourceControl = 1;
    dm->dwFirstSheetSource = 3;  // the high-capacity feeder, code 5
    dm->wTrayIndex = 1;          // the lower tray, code 4
    // Duplex is what puts page 1 on the first sheet; page 2 is then the first to come from the
    // tray of wTrayIndex.
    dm->dm.dmDuplex = 2;
    struct Case {
        LONG page, tray;
    };
    // Duplex: the first sheet holds pages 0 and 1.
    for (const Case& c : {Case{0, 5}, Case{1, 5}, Case{2, 4}, Case{7, 4}}) {
        job->pageCounter = c.page;
        PaperSelInfo sel{};
        vn::job::DetermineTraySelections(job, &sel);
        EXPECT_EQ(sel.v[PSI_TraySelect], c.tray) << c.page;
    }
    // A tray index the configuration does not list is tray 1.
    dm->dwFirstSheetSource = 99;
    // The loop left the counter at 7, where wTrayIndex would decide. Only a page of the first
    // sheet consults dwFirstSheetSource.
    job->pageCounter = 0;
    PaperSelInfo sel{};
    vn::job::DetermineTraySelections(job, &sel);
    EXPECT_EQ(sel.v[PSI_TraySelect], 1);
    EXPECT_EQ(sel.v[PSI_BinSelect], 1);
}

TEST_F(SampleJobTest, PaperWithoutSelectCodeKeepsBinTrayAndRaster) {
    // Each pair replaces a piece of the sample configuration's text before installation; here the
    // select code of Letter becomes -1.
    _UMPDDATA* job = Open(InstallSample({{"*PageSize Letter/\"US Letter\": \"2\"", "*PageSize Letter/\"US Letter\": \"-1\""}}),
                          DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    PaperSelInfo sel = PageSel(job);
    PDL_SendPageHeader(job, &sel);
    EXPECT_EQ(Take(), "\x1b%0A\x1b&l1G\x1b&l1H\x1b*r0F" + kLetterHpgl);
    EXPECT_EQ(job->currentSel.v[PSI_PaperId], -1) << "the printer was told no paper";
    // Unlike the duplex field of 0 in PageHeaderSelectsOnlyWhatChanged, nothing is recorded here,
    // because the duplex command was left out together with the paper.
    EXPECT_EQ(job->currentSel.v[PSI_Duplex], -1);
}

TEST_F(SampleJobTest, SortedBackSideRepeatsNeitherPaperDuplexNorTray) {
    HANDLE printer = InstallSample();
    _UMPDDATA* job = Open(printer, DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    job->layout.info.v[LI_SortWord] = 0x400;
    PaperSelInfo sel = PageSel(job);
    sel.v[PSI_Duplex] = 2;
    // With currentSel equal to the selection, comparison alone would write no size, duplex or
    // tray. What the front repeats below therefore comes from the sort word and the sub-page
    // counter.
    job->currentSel = sel;
    // Front of a sheet: every command again.
    job->subPageCounter = 2;
    PDL_SendPageHeader(job, &sel);
    EXPECT_EQ(Take(), "\x1b%0A\x1b&l2a0o6d1E\x1b&l2S" + kLetterFrame + "\x1b&l1G\x1b&l1H\x1b*r0F" + kLetterHpgl);
    // Back of it: the orientation alone.
    job->subPageCounter = 3;
    PDL_SendPageHeader(job, &sel);
    EXPECT_EQ(Take(), "\x1b%0A\x1b&l0o6d1E" + kLetterFrame + "\x1b&l1G\x1b*r0F" + kLetterHpgl);
}

// A pagesPerSheet of -1 means no N-up layout, and a kept of 0 means the sheet was turned against
// the page. The orientation is 1 for portrait and 2 for landscape, while expected is the PCL code:
// 0 portrait, 1 landscape, 2 and 3 the same two reversed.
struct OrientCase {
    const char* label;
    LONG pagesPerSheet;
    LONG kept;
    LONG orientation;
    bool reverse, landscapeReversal;
    LONG expected;
};
class Orientation : public SampleJobTest, public ::testing::WithParamInterface<OrientCase> {};

TEST_P(Orientation, Code) {
    const OrientCase& c = GetParam();
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    job->layout.pagesPerSheet = c.pagesPerSheet;
    job->layout.orientationKept = c.kept;
    if (c.reverse) job->devmode->bOrientation |= DMORIENT_ROTATED;
    if (c.landscapeReversal) job->devmode->bOutputFlags |= DMOUT_LANDSCAPE_REVERSAL;
    EXPECT_EQ(PCL5_OrientationSelect(job, c.orientation), c.expected);
}
// A reversal is a half turn and adds 2 modulo 4. LandscapeReversalOfReversed has two of them, 1 +
// 2 + 2 = 5, which is landscape 1 again. In NupTurnedPortraitReversed the turned sheet makes
// portrait 0 into 1, and the reversal makes that 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Orientation,
    ::testing::Values(OrientCase{"Portrait", -1, 1, 1, false, false, 0},
                      OrientCase{"Landscape", -1, 1, 2, false, false, 1},
                      OrientCase{"PortraitReversed", -1, 1, 1, true, false, 2},
                      OrientCase{"LandscapeReversed", -1, 1, 2, true, false, 3},
                      OrientCase{"LandscapeReversal", -1, 1, 2, false, true, 3},
                      OrientCase{"LandscapeReversalOfReversed", -1, 1, 2, true, true, 1},
                      OrientCase{"ReversalLeavesPortrait", -1, 1, 1, false, true, 0},
                      OrientCase{"NupKeptPortrait", 4, 1, 1, false, false, 0},
                      OrientCase{"NupTurnedPortrait", 2, 0, 1, false, false, 1},
                      OrientCase{"NupKeptLandscape", 4, 1, 2, false, false, 1},
                      OrientCase{"NupTurnedLandscape", 2, 0, 2, false, false, 0},
                      OrientCase{"NupTurnedLandscapeReversal", 2, 0, 2, false, true, 1},
                      OrientCase{"NupTurnedPortraitReversed", 2, 0, 1, true, false, 3}),
    [](const auto& info) { return std::string(info.param.label); });

struct OffsetCase {
    const char* label;
    LONG orientation;     // the page's
    LONG kept;            // the sheet keeps the selection's orientation
    LONG selOrientation;  // the layout's selection
    LONG duplex;          // the layout's selection
    // With two sub-pages to a side, 0 and 1 are on the front and 2 and 3 on the back when duplex
    // is on.
    LONG subPage;
    bool reverse;
    LONG dx, dy;
};
class OffsetRegistration : public SampleJobTest, public ::testing::WithParamInterface<OffsetCase> {};

// A sub-page 600 dots right and 300 down of the origin at 600 dpi: (720,
// 360) decipoints before the turns and mirrors.
TEST_P(OffsetRegistration, Vector) {
    const OffsetCase& c = GetParam();
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    job->layout.pagesPerSheet = 2;
    job->layout.orientationKept = c.kept;
    job->layout.sel.v[PSI_Orientation] = c.selOrientation;
    job->layout.sel.v[PSI_Duplex] = c.duplex;
    if (c.reverse) job->devmode->bOrientation |= DMORIENT_ROTATED;
    // The last pair of offsets is subtracted from the position: 610 - 10 = 600 dots, times 720 /
    // 600 is 720 decipoints, and 320 - 20 = 300 dots become 360.
    PDL_NupOffsetRegist(job, 610, 320, c.orientation, 10, 20, c.subPage);
    EXPECT_EQ(Take(), "\x1b%0A\x1b&l" + std::to_string(c.dx) + "U\x1b&l" + std::to_string(c.dy) + "Z");
    EXPECT_EQ(job->layout.turned, c.orientation != c.selOrientation ? 1 : 0) << "the mixed-orientation flag";
}
// A turned sheet with a portrait selection maps (x, y) to (y, -x), so (720, 360) becomes (360,
// -720); the page's own orientation does not alter the numbers. The back negates y for duplex 2
// and x for duplex 3, and a reversed page negates both. LongEdgeBackReverse goes from (720, 360)
// to (720, -360) and then to (-720, 360).
INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetRegistration,
    ::testing::Values(OffsetCase{"Plain", 1, 1, 1, 1, 0, false, 720, 360},
                      OffsetCase{"SheetTurned", 1, 0, 1, 1, 0, false, 360, -720},
                      OffsetCase{"MixedKept", 2, 1, 1, 1, 0, false, 720, 360},
                      OffsetCase{"MixedTurned", 2, 0, 1, 1, 0, false, 360, -720},
                      OffsetCase{"MixedLandscapeSelection", 1, 0, 2, 1, 0, false, 720, 360},
                      OffsetCase{"LandscapeBoth", 2, 0, 2, 1, 0, false, 720, 360},
                      OffsetCase{"LongEdgeFront", 1, 1, 1, 2, 1, false, 720, 360},
                      OffsetCase{"LongEdgeBack", 1, 1, 1, 2, 2, false, 720, -360},
                      OffsetCase{"ShortEdgeBack", 1, 1, 1, 3, 3, false, -720, 360},
                      OffsetCase{"SimplexSecondSheet", 1, 1, 1, 1, 2, false, 720, 360},
                      OffsetCase{"Reverse", 1, 1, 1, 1, 0, true, -720, -360},
                      OffsetCase{"LongEdgeBackReverse", 1, 1, 1, 2, 3, true, -720, 360}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SampleJobTest, SubPageHeaderRegistersTheCellOnTheSheet) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    // Without N-up there is no sub-page header.
    PDL_WriteSubPageHeader(job);
    EXPECT_EQ(Take(), "");

    job->layout.pagesPerSheet = 2;
    job->layout.orientationKept = 1;
    job->layout.sel.v[PSI_Orientation] = 1;
    job->layout.sel.v[PSI_Duplex] = 1;
    job->layout.sheet = {7920, 6120, 7680, 5880, 120, 120, 0, 0};  // Letter across
    job->layout.cellOriginX = 3900;
    job->layout.cellOriginY = 150;
    job->layout.centerOffsetX = 0;
    job->layout.centerOffsetY = 0;
    job->subPageCounter = 1;
    PDL_WriteSubPageHeader(job);
    // The cell origin becomes 3900 x 720 / 600 = 4680 and 150 x 720 / 600 = 180. The scale follows
    // the sheet set above: 7680 and 5880 decipoints are 6400 and 4900 dots. The PCL switch appears
    // twice because the offset registration writes its own.
    EXPECT_EQ(Take(), "\x1b%0A\x1b%0A\x1b&l4680U\x1b&l180Z\x1b%0BSC0,6400,0,4900,1,0,0;IP0,8297,10837,0;\x1b%0A");

    // The centring offset of a shrunk cell is in the drawing already.
    job->layout.centerOffsetX = 60;
    job->layout.centerOffsetY = 30;
    PDL_WriteSubPageHeader(job);
    // The offsets are taken off before the conversion: (3900 - 60) x 1.2 = 4608 and (150 - 30) x
    // 1.2 = 144.
    EXPECT_NE(Take().find("\x1b&l4608U\x1b&l144Z"), std::string::npos);
}

TEST_F(SampleJobTest, PageTypeNamesTheInsertionCode) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    const std::pair<LONG, std::string> cases[] = {
        {0, ""},
        {1, "VNOPAGESET @PJL SET INSERTION=31"},  // the PDD's own code
        {5, "VNOPAGESET @PJL SET INSERTION=11"},  // the default code
        {13, "VNOPAGESET @PJL SET INSERTION=E1"},
        {14, "VNOPAGESET @PJL SET INSERTION=NormalPage"},
        {40, "VNOPAGESET @PJL SET INSERTION=NormalPage"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_TRUE(PDL_WritePageType(job, code));
        // The byte count covers the "x" before the text as well. For code 1 the text has 32
        // characters, so the command says 33.
        const std::string expected =
            text.empty() ? "" : "\x1b&n" + std::to_string(text.size() + 1) + "Wx" + text;
        EXPECT_EQ(Take(), expected) << code;
    }
}

TEST_F(SampleJobTest, PageTypeWithoutInsertionKey) {
    _UMPDDATA* job = Open(InstallSample({{"*InsertSheetKey: \"@PJL SET INSERTION\"\n", ""}}), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    PDL_WritePageType(job, 2);
    // Without the key the code itself is written with two digits. The text has 23 characters, and
    // the "x" makes 24.
    EXPECT_EQ(Take(), "\x1b&n24WxVNOPAGESET Insertion=02");
}

TEST_F(SampleJobTest, Footers) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    // Starting in HP-GL/2 gives the sub-page footer a switch back to PCL to write.
    job->gs.outputMode = OUTMODE_HPGL;
    PDL_WriteSubPageFooter(job);
    EXPECT_EQ(Take(), "\x1b%0A");
    PDL_SendPageFooter(job, 0);
    EXPECT_EQ(Take(), "\x1b%0A\f") << "PCL is forced even when it is current";
    PDL_WriteDocFooter(job);
    // The literal is split before the "E" because a C++ hex escape takes in every hex digit that
    // follows, and E is one.
    EXPECT_EQ(Take(), "\x1b*c1F\x1b" "E\x1b%-12345X");
    PDL_WriteJobFooter(job, 0);
    EXPECT_EQ(Take(), "");
    PDL_WriteJobFooter(job, 1);
    EXPECT_EQ(Take(), "\x1b%-12345X");
}

// Closing a sub-page counts it; a counter at its largest value (from a job
// record) stays there instead of overflowing. Only an open sub-page counts.
TEST_F(SampleJobTest, SubPageFooterCountsWithoutOverflow) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    const std::pair<LONG, LONG> cases[] = {{0, 1}, {41, 42}, {0x7FFFFFFE, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& [before, after] : cases) {
        job->subPageCounter = before;
        // The first footer call closes the sub-page, so the flag has to be set again for each
        // case; the second call then finds it closed.
        job->compositionFlags |= COMP_SUBPAGE_OPEN;
        vn::job::WriteSubPageFooter(job, TRUE);
        EXPECT_EQ(job->subPageCounter, after) << before;
        vn::job::WriteSubPageFooter(job, TRUE);
        EXPECT_EQ(job->subPageCounter, after) << "a closed sub-page is not counted again";
    }
}

}  // namespace
}  // namespace vn::test
