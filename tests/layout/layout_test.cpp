// N-up layout over the sample printer (600 dpi; Letter 6120 x 7920 with
// 120 margins, A4 5950 x 8420). Expected values are worked out by hand in
// dots: Letter portrait is 5100 x 6600, printable 4900 x 6400.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "layout_support.h"

using namespace vn::test;

namespace {

constexpr WORD kLetter = 1, kA4 = 9, kCustom = 256;

class LayoutTest : public SamplePrinterTest {
protected:
    void SetUp() override {
        SamplePrinterTest::SetUp();
        InstallPrinter();
    }
    virtual void InstallPrinter() { h_ = InstallSample(); }
    // A fresh copy of the printer's defaults as the sink's devmode.
    void FreshDevmode() {
        dm_.reset(ENV_GetPrinterDefaults(h_, 0, u"Sample"));
        ASSERT_NE(dm_.get(), nullptr);
        sink_.devmode = dm_.get();
    }
    // Document start as the device record does it.
    void StartDocument() {
        InitLayout(&sink_.layout, dm_->bNup & DMNUP_PAGES_MASK);
        DefaultLayout(&sink_);
        if (sink_.layout.pagesPerSheet >= 0) InitSubPages(&sink_);
        sink_.subPageCounter = 0;
    }
    void SubPage(LONG counter) {
        sink_.subPageCounter = counter;
        RecalcSubPage(&sink_);
    }
    const LayoutRecord& L() const { return sink_.layout; }
    DWORD Sort() const { return static_cast<DWORD>(L().info.v[LI_SortWord]); }

    HANDLE h_ = 0;
    DevmodePtr dm_;
    RecordingSink sink_;
};

// ---------------------------------------------------------------------------
// Paper format

TEST_F(LayoutTest, PaperFormatOfPapersInBothOrientations) {
    FreshDevmode();
    struct Case {
        LONG index, id, orientation;
        PaperFormat expected;
    };
    const Case cases[] = {
        {0, 0, 1, {6120, 7920, 5880, 7680, 120, 120, 4800, 6240}},
        {0, 0, 2, {7920, 6120, 7680, 5880, 120, 120, 6240, 4800}},
        {1, 0, 1, {5950, 8420, 5710, 8180, 120, 120, 4760, 6860}},
        // The paper id replaces the index.
        {0, kA4, 1, {5950, 8420, 5710, 8180, 120, 120, 4760, 6860}},
        // Banner: margins of 180 in both orientations, pixels worked out.
        {3, 0, 2, {25920, 6120, 25560, 5760, 180, 180, 21300, 4800}},
    };
    for (const Case& c : cases) {
        PaperFormat f{};
        ASSERT_TRUE(GetPaperFormat(dm_.get(), &f, c.index, c.id, c.orientation)) << c.index;
        EXPECT_EQ(0, std::memcmp(&f, &c.expected, sizeof f))
            << c.index << "/" << c.orientation << ": " << f.width << " " << f.length << " " << f.printableWidth
            << " " << f.printableLength << " " << f.marginX << " " << f.marginY << " " << f.pixelsX << " "
            << f.pixelsY;
    }
    // An unknown paper fails and leaves the record alone.
    PaperFormat f{1, 2, 3, 4, 5, 6, 7, 8};
    const PaperFormat before = f;
    EXPECT_FALSE(GetPaperFormat(dm_.get(), &f, 40, 0, 1));
    EXPECT_EQ(0, std::memcmp(&f, &before, sizeof f));
    EXPECT_FALSE(GetPaperFormat(nullptr, &f, 0, 0, 1));
}

TEST_F(LayoutTest, CustomPaperFormat) {
    FreshDevmode();
    dm_->wCustomWidth = 8640;
    dm_->wCustomLength = 6120;
    PaperFormat p{}, l{};
    ASSERT_TRUE(GetPaperFormat(dm_.get(), &p, 4, 0, 1));
    ASSERT_TRUE(GetPaperFormat(dm_.get(), &l, 0, kCustom, 2));
    // Short side across in portrait; margins 120 on every side.
    EXPECT_EQ(p.width, 6120);
    EXPECT_EQ(p.length, 8640);
    EXPECT_EQ(p.printableWidth, 5880);
    EXPECT_EQ(p.printableLength, 8400);
    EXPECT_EQ(l.width, 8640);
    EXPECT_EQ(l.length, 6120);
    EXPECT_EQ(l.printableWidth, 8400);
    EXPECT_EQ(l.printableLength, 5880);
    EXPECT_EQ(l.marginX, 120);
    EXPECT_EQ(l.marginY, 120);

    // A devmode whose custom size is not set takes the configuration's
    // default custom size (612 x 792 points) rather than a paper of no size.
    dm_->wCustomWidth = 0;
    dm_->wCustomLength = 0;
    PaperFormat d{};
    EXPECT_FALSE(GetCustPaperFormat(dm_.get(), &d, 1));
    ASSERT_TRUE(GetPaperFormat(dm_.get(), &d, 4, 0, 1));
    EXPECT_EQ(d.width, 6120);
    EXPECT_EQ(d.length, 7920);
    EXPECT_EQ(d.printableWidth, 5880);
    EXPECT_EQ(dm_->wCustomWidth, 6120);  // and the devmode now holds it
}

TEST_F(LayoutTest, CurrentPaperIndexFollowsThePaperSize) {
    FreshDevmode();
    dm_->dm.dmPaperSize = kA4;
    dm_->wPaperIndex = 1;
    EXPECT_EQ(ValidateCurrPaperIndex(dm_.get()), 1);
    dm_->wPaperIndex = 0;  // stale index: looked up from the paper size
    EXPECT_EQ(ValidateCurrPaperIndex(dm_.get()), 1);
    dm_->dm.dmPaperSize = static_cast<SHORT>(kA4 | 0x10000);  // compared as 16 bits
    dm_->wPaperIndex = 1;
    EXPECT_EQ(ValidateCurrPaperIndex(dm_.get()), 1);

    PaperFormat r{1, 2, 3, 4, 5, 6, 7, 8};
    RotatePaperFormat(&r);
    const PaperFormat rotated{2, 1, 4, 3, 6, 5, 7, 8};
    EXPECT_EQ(0, std::memcmp(&r, &rotated, sizeof r));
}

// ---------------------------------------------------------------------------
// Grids

TEST(LayoutGrid, RowsAndColumnsPerSheet) {
    struct Case {
        LONG n, orientation, pages, rows, columns;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1},   {2, 1, 2, 2, 1},   {4, 1, 4, 2, 2},   {6, 1, 6, 3, 2},
        {6, 2, 6, 2, 3},   {9, 2, 9, 3, 3},   {15, 2, 15, 3, 5}, {16, 1, 16, 4, 4},
        {7, 1, -1, 0, 0},  {11, 1, -1, 0, 0}, {0, 1, -1, 0, 0},  {17, 1, -1, 0, 0},
        {-1, 1, -1, 0, 0}, {-1, 2, -1, 0, 0},
    };
    for (const Case& c : cases) {
        LONG rows = 99, columns = 99;
        EXPECT_EQ(GetRowsAndColsPerSheet(c.n, c.orientation, &rows, &columns), c.pages) << c.n;
        EXPECT_EQ(rows, c.rows) << c.n << "/" << c.orientation;
        EXPECT_EQ(columns, c.columns) << c.n << "/" << c.orientation;
    }
}

TEST(LayoutGrid, InitLayoutPagesPerSheet) {
    LayoutRecord l;
    std::memset(&l, 0xAB, sizeof l);
    InitLayout(&l, 0);
    EXPECT_EQ(l.pagesPerSheet, 1);
    EXPECT_EQ(l.scaleDenominator, 1000);
    EXPECT_EQ(l.initialXScale, 1000);
    EXPECT_EQ(l.initialYScale, 1000);
    EXPECT_NE(l.currentGeometry, 0u);
    EXPECT_EQ(l.info.v[LI_SortWord], 0);
    EXPECT_EQ(l.reserved[15], 0);
    InitLayout(&l, -3);
    EXPECT_EQ(l.pagesPerSheet, -1);
    InitLayout(&l, 6);
    EXPECT_EQ(l.pagesPerSheet, 6);

    LayoutRecord copy;
    std::memset(&copy, 0, sizeof copy);
    l.currentGeometry = 0;
    l.origins[3][1] = 77;
    CopyLayout(&copy, &l);
    EXPECT_EQ(copy.origins[3][1], 77);
    EXPECT_NE(copy.currentGeometry, 0u);  // the copy's own geometry
}

// One row of the layout table: devmode edits, then the expected sheet, grid
// and first sub-page.
struct LayoutCase {
    const char* label;
    std::function<void(DRIVERDEVMODE&)> edit;
    LONG pagesPerSheet;
    LONG sheetWidth;       // 1/720 inch, the sheet after the best fit
    LONG orientationKept;
    LONG cellWidth, cellHeight;
    std::vector<std::pair<LONG, LONG>> origins;  // front cells
    LONG scale;            // of sub-page 0
    LONG printOriginX, printOriginY, translateX, translateY;
    LONG turned;
    DWORD sortWord;
};

TEST_F(LayoutTest, LayoutTable) {
    const std::vector<LayoutCase> cases = {
        // 2 x 2 cells of 2450 x 3200; the full page (5100 x 6600) fits by
        // width: 2450 x 1000 / 5100 = 480.
        {"4-up portrait", [](DRIVERDEVMODE& d) { d.bNup = 4; },
         4, 6120, 1, 2450, 3200, {{0, 0}, {2450, 0}, {0, 3200}, {2450, 3200}},
         480, 49, 64, 49, 64, 0, 0},
        // Columns first, bottom to top, right to left.
        {"4-up columns first from the bottom right",
         [](DRIVERDEVMODE& d) { d.bNup = 4; d.dwOptions |= DMOPT_SUBPAGE_ADVANCE | 0x30; },
         4, 6120, 1, 2450, 3200, {{2450, 3200}, {2450, 0}, {0, 3200}, {0, 0}},
         480, 2450 + 49, 3200 + 64, 49, 64, 0, 0},
        // 2 x 1 on portrait gives cells across the sheet: the sheet turns to
        // landscape (6400 x 4900 printable) with 1 x 2 cells of 3200 x 4900.
        {"2-up turns the sheet", [](DRIVERDEVMODE& d) { d.bNup = 2; },
         2, 7920, 0, 3200, 4900, {{0, 0}, {3200, 0}},
         627, 64, 444, 64, 444, 0, 0},
        // Landscape pages are laid out as portrait ones turned by 90: the
        // start corner turns (columns first, bottom to top), 3 x 2 turns the
        // sheet to 2 rows of 3 cells of 2133 x 2450, and the turned page
        // (5100 x 6600) fits by height: 2450 x 1000 / 6600 = 371.
        {"6-up landscape", [](DRIVERDEVMODE& d) { d.bNup = 6; d.dm.dmOrientation = 2; },
         6, 7920, 0, 2133, 2450, {{0, 2450}, {0, 0}, {2133, 2450}, {2133, 0}, {4266, 2450}, {4266, 0}},
         371, 158, 2488, 38 + 2374, 158, 1, 0},
        // The border shrinks the cells to 980 per mille (2401 x 3136) and
        // centres them (24, 32); 2401 x 1000 / 5100 = 470.
        {"4-up with border", [](DRIVERDEVMODE& d) { d.bNup = 4 | DMNUP_BORDER; },
         4, 6120, 1, 2401, 3136, {{24, 32}, {2474, 32}, {24, 3232}, {2474, 3232}},
         470, 73, 96, 73, 96, 0, 0},
        // Without the translation option the scalers add nothing.
        {"4-up without translation",
         [](DRIVERDEVMODE& d) { d.bNup = 4; d.dwOptions &= ~DMOPT_TRANSLATION; },
         4, 6120, 1, 2450, 3200, {{0, 0}, {2450, 0}, {0, 3200}, {2450, 3200}},
         480, 49, 64, 0, 0, 0, 0},
        // A 1-inch gutter (600 dots) between two columns and rows.
        {"4-up with gutter", [](DRIVERDEVMODE& d) { d.bNup = 4; d.wNupCenterMargin = 720; },
         4, 6120, 1, 2150, 2900, {{0, 0}, {2750, 0}, {0, 3500}, {2750, 3500}},
         421, 44, 103, 44, 103, 0, 0},
        // Zoom: one page, 1:1 on the cell, then the zoom as scale in 1/100.
        {"zoom 150", [](DRIVERDEVMODE& d) { d.dwOptions |= DMOPT_ZOOM; d.sZoomPercent = 150; },
         1, 6120, 1, 4900, 6400, {{0, 0}}, 150, 0, 0, 0, 0, 0, 0},
        // Fit mode 1: the Letter page fits on the output paper A4 (printable
        // 4758 x 6816) by width: 4758 x 1000 / 4900 = 971.
        {"fit to A4", [](DRIVERDEVMODE& d) { d.dwOptions |= 0x80; d.bOutputPaper = 1; },
         1, 5950, 1, 4758, 6816, {{0, 0}}, 971, 0, 301, 0, 301, 0, 0},
        // An output paper the printer does not have: no sheet, no layout.
        {"fit to an unknown paper", [](DRIVERDEVMODE& d) { d.dwOptions |= 0x80; d.bOutputPaper = 200; },
         -1, 0, 1, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0},
        // Stacking in reverse (the face-up bin) and a back cover from tray
        // method 1 go into the sort word; the layout itself is off.
        {"no layout, reverse bin, back cover",
         [](DRIVERDEVMODE& d) { d.bNup = 1; d.wBinIndex = 1; d.wBackCover = DMCOVER_ON | 0x0100; },
         -1, 0, 1, 0, 0, {}, 0, 0, 0, 0, 0, 0, SORT_REVERSE_B | SORT_BACK_COVER},
        // Booklet mode 1 on the stapler bin: two pages side by side, no
        // reverse bits (it staples from the bottom, stacks normally).
        {"booklet mode 1, stapler bin",
         [](DRIVERDEVMODE& d) { d.bNup = 1 | DMNUP_BORDER; d.wBooklet = 1; d.wBinIndex = 2; },
         2, 7920, 0, 3200, 4900, {{0, 0}, {3200, 0}}, 627, 64, 444, 64, 444, 0, 1},
        // The same on the face-down bin: both reverse bits.
        {"booklet mode 1, face-down bin",
         [](DRIVERDEVMODE& d) { d.wBooklet = 1; d.wBinIndex = 0; },
         2, 7920, 0, 3200, 4900, {{0, 0}, {3200, 0}}, 627, 64, 444, 64, 444, 0,
         1 | SORT_REVERSE_A | SORT_REVERSE_B},
        // Only the low byte of the booklet word is the mode, and only 0-4.
        {"booklet stray high bits", [](DRIVERDEVMODE& d) { d.wBooklet = 0x0C04; },
         2, 7920, 0, 3200, 4900, {{0, 0}, {3200, 0}}, 627, 64, 444, 64, 444, 0, 4},
        {"booklet unknown mode is none", [](DRIVERDEVMODE& d) { d.wBooklet = 0x0007; },
         -1, 0, 1, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0},
        {"booklet high byte alone is none", [](DRIVERDEVMODE& d) { d.wBooklet = 0x8C00; },
         -1, 0, 1, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        FreshDevmode();
        c.edit(*dm_);
        sink_.layout = LayoutRecord{};
        StartDocument();
        const LayoutRecord& l = L();
        EXPECT_EQ(l.pagesPerSheet, c.pagesPerSheet);
        EXPECT_EQ(Sort(), c.sortWord);
        if (c.pagesPerSheet < 0) continue;
        EXPECT_EQ(l.sheet.width, c.sheetWidth);
        EXPECT_EQ(l.orientationKept, c.orientationKept);
        EXPECT_EQ(l.cellWidth, c.cellWidth);
        EXPECT_EQ(l.cellHeight, c.cellHeight);
        for (size_t k = 0; k < c.origins.size(); ++k) {
            EXPECT_EQ(l.origins[k][0], c.origins[k].first) << "cell " << k;
            EXPECT_EQ(l.origins[k][1], c.origins[k].second) << "cell " << k;
        }
        EXPECT_EQ(l.geometry.xScale, c.scale);
        EXPECT_EQ(l.geometry.yScale, c.scale);
        EXPECT_EQ(l.geometry.printOriginX, c.printOriginX);
        EXPECT_EQ(l.geometry.printOriginY, c.printOriginY);
        EXPECT_EQ(l.translateX, c.translateX);
        EXPECT_EQ(l.translateY, c.translateY);
        EXPECT_EQ(l.turned, c.turned);
    }
}

TEST_F(LayoutTest, ScaledSizesAndOriginsOfASubPage) {
    FreshDevmode();
    dm_->bNup = 4;
    StartDocument();
    SubPage(3);
    const SubPageGeometry& g = L().geometry;
    EXPECT_EQ(L().cellOriginX, 2450);
    EXPECT_EQ(L().cellOriginY, 3200);
    // 480 per mille of 4900 x 6400 and 5100 x 6600, centred in the cell.
    EXPECT_EQ(g.scaledPrintWidth, 2352);
    EXPECT_EQ(g.scaledPrintLength, 3072);
    EXPECT_EQ(g.scaledPageWidth, 2448);
    EXPECT_EQ(g.scaledPageLength, 3168);
    EXPECT_EQ(g.pageOriginX, 2450 + 1);
    EXPECT_EQ(g.pageOriginY, 3200 + 16);
    EXPECT_EQ(g.printOriginX, 2450 + 49);
    EXPECT_EQ(g.printOriginY, 3200 + 64);
    // The counter wraps over the sheet.
    SubPage(5);
    EXPECT_EQ(L().cellOriginX, 2450);
    EXPECT_EQ(L().cellOriginY, 0);
    EXPECT_EQ(GetSubPage(&sink_, 5), 1);
    EXPECT_EQ(GetSubPage(&sink_, -1), 3);
    dm_->dm.dmDuplex = 2;  // the back of the sheet has its own four cells
    EXPECT_EQ(GetSubPage(&sink_, 5), 5);
    EXPECT_EQ(GetSubPage(&sink_, 9), 1);
}

TEST_F(LayoutTest, BindingMarginsOnBothSidesOfADuplexSheet) {
    // Left 1 inch (600 dots), right 0.2 inch (120), top 0.5 inch (300).
    struct Case {
        SHORT duplex;
        LONG backX, backY;
    };
    // Long-edge binding keeps the left margin on the back and moves the top
    // one to the bottom; short-edge binding uses the right and top margins.
    for (const Case& c : {Case{2, 600, 0}, Case{3, 120, 300}}) {
        SCOPED_TRACE(c.duplex);
        FreshDevmode();
        dm_->dm.dmDuplex = c.duplex;
        dm_->wNupLeftMargin = 720;
        dm_->wNupRightMargin = 144;
        dm_->wNupTopMargin = 360;
        StartDocument();
        const LayoutRecord& l = L();
        ASSERT_EQ(l.pagesPerSheet, 1);
        EXPECT_EQ(l.cellWidth, 4900 - 600 - 120);
        EXPECT_EQ(l.cellHeight, 6400 - 300);
        EXPECT_EQ(l.origins[0][0], 600);
        EXPECT_EQ(l.origins[0][1], 300);
        EXPECT_EQ(l.origins[1][0], c.backX);
        EXPECT_EQ(l.origins[1][1], c.backY);
        EXPECT_EQ(l.info.v[LI_Border], 0);
        // Binding margins without their lock option: the paper is not
        // locked and the page is not shrunk (zoom 100).
        EXPECT_EQ(l.info.v[LI_PaperLocked], 0);
        EXPECT_EQ(l.info.v[LI_Zoom], 100);
        EXPECT_EQ(l.scaleDenominator, 100);
        EXPECT_EQ(l.geometry.xScale, 100);
        SubPage(1);
        EXPECT_EQ(L().cellOriginX, c.backX);
        EXPECT_EQ(L().cellOriginY, c.backY);
    }
}

TEST_F(LayoutTest, ZoomKeepsTheFarEdgeOfARightBindingMargin) {
    FreshDevmode();
    dm_->dwOptions |= DMOPT_ZOOM;
    dm_->sZoomPercent = 150;
    dm_->wNupRightMargin = 720;  // 600 dots on the right only
    StartDocument();
    const LayoutRecord& l = L();
    ASSERT_EQ(l.pagesPerSheet, 1);
    EXPECT_EQ(l.cellWidth, 4300);
    // The printable area 4900 x 6400 scales into 4300 x 6400 at 877 x 1000
    // (printable 4297), centred at (4300 - 4297) / 2 = 1; the zoomed page
    // grows by t = 4298 x 1000 x 150 / 877 / 100 - 4298 and moves left by it.
    const LONG t = 4298 * 1000 * 150 / 877 / 100 - 4298;
    EXPECT_EQ(l.geometry.printOriginX, 1 - t);
    EXPECT_EQ(l.geometry.printOriginY, 0);
    EXPECT_EQ(l.scaleDenominator, 100);
    EXPECT_EQ(l.geometry.xScale, 150);
    EXPECT_EQ(l.geometry.yScale, 150);
}

TEST_F(LayoutTest, ScalersMapIntoTheSubPage) {
    FreshDevmode();
    dm_->bNup = 4;
    StartDocument();  // 480 per mille, translation (49, 64)
    const OutputSink* s = &sink_;
    ASSERT_TRUE(NupMappingActive(s));
    EXPECT_EQ(ScaleNupWd(s, 1000), 480);
    EXPECT_EQ(ScaleNupHt(s, 1001), 480);
    const LONG xs[4] = {529, -431, -431, 529};
    const LONG ys[4] = {544, 544, -416, -416};
    for (LONG q = 0; q < 4; ++q) {
        EXPECT_EQ(ScaleNupPosX(s, 1000, q), xs[q]) << q;
        EXPECT_EQ(ScaleNupPosY(s, 1000, q), ys[q]) << q;
    }
    // Adjacent spans tile: their scaled lengths sum to the scaled union.
    for (LONG pos : {0, 1, 3, 7, 1001}) {
        for (LONG w : {1, 2, 5, 13, 999}) {
            const LONG first = CalScaledWd(s, pos, w), second = CalScaledWd(s, pos + w, 3 * w);
            EXPECT_EQ(first + second, CalScaledWd(s, pos, 4 * w)) << pos << "," << w;
            EXPECT_EQ(CalScaledHt(s, pos, w) + CalScaledHt(s, pos + w, 3 * w), CalScaledHt(s, pos, 4 * w));
        }
    }
    EXPECT_EQ(CalScaledWd(s, 1, 1), 0);  // 2 x 0.48 - 1 x 0.48 truncated
    EXPECT_EQ(CalScaledWd(s, 2, 1), 1);

    // Shrunk pages need no sub-page clip.
    RECTL r{1, 2, 3, 4};
    EXPECT_FALSE(AdjustClippingForNUP(s, &r, nullptr));
    EXPECT_EQ(r.left, 1);

    // Without device scaling nothing is mapped.
    dm_->dwOptions &= ~DMOPT_DEVICE_SCALING;
    EXPECT_FALSE(NupMappingActive(s));
    EXPECT_EQ(ScaleNupWd(s, 1000), 1000);
    EXPECT_EQ(ScaleNupPosX(s, 1000, 1), 1000);
    EXPECT_EQ(CalScaledHt(s, 5, 7), 7);
}

TEST_F(LayoutTest, SubPageClipUnderZoom) {
    FreshDevmode();
    dm_->dwOptions |= DMOPT_ZOOM;
    dm_->sZoomPercent = 150;
    StartDocument();
    // The printable area 4900 x 6400 seen at 150 %: 3266 x 4266.
    RECTL r{};
    ASSERT_TRUE(AdjustClippingForNUP(&sink_, &r, nullptr));
    EXPECT_EQ(r.right, 3266);
    EXPECT_EQ(r.bottom, 4266);
    const RECTL inside{100, 100, 5000, 200};
    ASSERT_TRUE(AdjustClippingForNUP(&sink_, &r, &inside));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 3266);
    EXPECT_EQ(r.bottom, 200);
    const RECTL outside{4000, 0, 5000, 10};
    ASSERT_TRUE(AdjustClippingForNUP(&sink_, &r, &outside));
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
}

TEST(LayoutRects, Intersection) {
    struct Case {
        RECTL a, b, expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 10, 20, 20}, {10, 10, 10, 10}},  // inclusive: a touching corner
        {{0, 0, 10, 10}, {11, 0, 20, 20}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {0, 11, 10, 20}, {0, 0, 0, 0}},
        {{-5, -5, 5, 5}, {-10, -1, 10, 1}, {-5, -1, 5, 1}},
    };
    for (const Case& c : cases) {
        RECTL r{9, 9, 9, 9};
        ISectRect(&r, &c.a, &c.b);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    RECTL r{9, 9, 9, 9};
    ISectRect(&r, nullptr, &cases[0].a);
    EXPECT_EQ(r.left, 9);
    RECTL a{0, 0, 10, 10};
    ISectRect(&a, &a, &cases[0].b);  // the result may be an argument
    EXPECT_EQ(a.left, 5);
    EXPECT_EQ(a.right, 10);
}

TEST_F(LayoutTest, TextAndPrintDirectionOfATurnedPage) {
    FreshDevmode();
    dm_->bNup = 6;
    dm_->dm.dmOrientation = 2;
    StartDocument();
    ASSERT_EQ(L().turned, 1);
    struct Case {
        LONG orientation;
        POINTL in, out;
    };
    const Case cases[] = {
        {1, {7, 9}, {0, 1}},    {2, {0, 5}, {-5, 0}},  {2, {5, 0}, {0, 5}},
        {2, {3, 4}, {-3, 4}},   {2, {-3, -4}, {3, -4}}, {2, {-3, 4}, {-3, -4}},
    };
    for (const Case& c : cases) {
        POINTL v = c.in;
        SetNupTextDirection(&sink_, c.orientation, &v);
        EXPECT_EQ(v.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(v.y, c.out.y) << c.in.x << "," << c.in.y;
    }
    SetNupPrintDirection(&sink_, 90, TRUE);
    SetNupPrintDirection(&sink_, 90, FALSE);
    EXPECT_EQ(sink_.bytes, std::string("RO90") + "\x1b&a90P");

    // A page in the sheet's own orientation is not turned.
    FreshDevmode();
    dm_->bNup = 6;
    StartDocument();
    ASSERT_EQ(L().turned, 0);
    sink_.bytes.clear();
    POINTL v{3, 4};
    SetNupTextDirection(&sink_, 2, &v);
    EXPECT_EQ(v.x, 3);
    EXPECT_EQ(v.y, 4);
    SetNupPrintDirection(&sink_, 90, TRUE);
    EXPECT_EQ(sink_.bytes, "");
}

TEST_F(LayoutTest, NewPaperMidJob) {
    FreshDevmode();
    dm_->bNup = 4;
    dm_->wBinIndex = 1;                       // reverse stacking
    dm_->wBackCover = DMCOVER_ON | 0x0100;    // back cover
    StartDocument();
    ASSERT_EQ(Sort(), SORT_REVERSE_B | SORT_BACK_COVER);
    ASSERT_EQ(L().info.v[LI_PaperLocked], 1);

    // Locked N-up: a new paper size in the devmode keeps the sheet.
    dm_->dm.dmPaperSize = kA4;
    sink_.subPageCounter = 1;
    NewSubPage(&sink_);
    EXPECT_EQ(L().subPageOpen, 1);
    EXPECT_EQ(L().sel.v[PSI_PaperId], kLetter);
    EXPECT_EQ(L().sheet.width, 6120);
    EXPECT_EQ(L().cellOriginX, 2450);
    EndSubPage(&sink_);
    EXPECT_EQ(L().subPageOpen, 0);

    // Unlocked: the layout is made again on A4; the job's sort word stays.
    dm_->dwOptions &= ~DMOPT_LOCK_NUP;
    dm_->dm.dmPaperSize = kLetter;
    StartDocument();
    ASSERT_EQ(L().info.v[LI_PaperLocked], 0);
    dm_->dm.dmPaperSize = kA4;
    NewSubPage(&sink_);
    EXPECT_EQ(L().sel.v[PSI_PaperId], kA4);
    EXPECT_EQ(L().sheet.width, 5950);
    EXPECT_EQ(L().cellWidth, 5710 * 600 / 720 / 2);
    EXPECT_EQ(Sort(), SORT_REVERSE_B | SORT_BACK_COVER);
}

TEST(LayoutSelection, ForcedPageInit) {
    auto sel = [](LONG id, LONG length, LONG width, LONG orientation) {
        PaperSelInfo s{};
        s.v[PSI_PaperId] = id;
        s.v[PSI_PaperLength] = length;
        s.v[PSI_PaperWidth] = width;
        s.v[PSI_Orientation] = orientation;
        return s;
    };
    struct Case {
        PaperSelInfo a, b;
        BOOL change;
    };
    const Case cases[] = {
        {sel(1, 2794, 2159, 1), sel(1, 0, 0, 1), FALSE},
        {sel(1, 2794, 2159, 1), sel(9, 2794, 2159, 1), TRUE},
        {sel(1, 2794, 2159, 1), sel(1, 2794, 2159, 2), TRUE},
        {sel(256, 3000, 2000, 1), sel(256, 3000, 2000, 2), FALSE},
        {sel(256, 3000, 2000, 1), sel(256, 3000, 2001, 1), TRUE},
    };
    for (const Case& c : cases) EXPECT_EQ(ForcedPageInit(&c.a, &c.b), c.change);

    PaperSelInfo s{};
    SetPaperInfoToUnknown(&s);
    for (int i : {0, 1, 2, 3, 15, 16, 17, 18}) EXPECT_EQ(s.v[i], -1) << i;
    for (int i = 4; i <= 14; ++i) EXPECT_EQ(s.v[i], 0) << i;
}

// The sample with an A3 paper of a given size in points, for fit mode 2.
class FitToDoubleTest : public LayoutTest, public ::testing::WithParamInterface<std::pair<const char*, bool>> {
protected:
    void InstallPrinter() override {
        const std::string a3 = std::string("*PageSize A3/A3: \"27\"\n*PaperDimension A3: \"") + GetParam().first +
                               "\"\n*ImageableArea A3: \"12 12 830 1179\"\n*DefaultPageSize: Letter";
        h_ = InstallSample(u"Sample", {{"*DefaultPageSize: Letter", a3}});
    }
};

TEST_P(FitToDoubleTest, FitModeTwoLooksForTwiceThePaper) {
    FreshDevmode();
    // A4 side by side is 4198 x 2970 (0.1 mm); A3 of 842 x 1191 points is
    // 2970 x 4201 and within 10 of it, 842 x 1194 (4212) is not.
    dm_->dm.dmPaperSize = kA4;
    dm_->dwOptions |= 0x40;
    dm_->wBooklet = 3;
    StartDocument();
    if (!GetParam().second) {
        EXPECT_EQ(L().pagesPerSheet, -1);
        EXPECT_EQ(Sort() & SORT_BOOKLET_MASK, 0u);  // the booklet mode is cleared
        return;
    }
    ASSERT_EQ(L().pagesPerSheet, 2);
    EXPECT_EQ(L().sel.v[PSI_PaperIndex], 6);
    // The exact size is DMPAPER_A3; the one 1 point longer gets a private id.
    EXPECT_EQ(L().sel.v[PSI_PaperId], std::string(GetParam().first) == "842 1191" ? 8 : 259);
    EXPECT_EQ(L().sheet.length, 8420);      // A3 turned by the best fit
    EXPECT_EQ(L().info.v[LI_PaperLocked], 1);
}

INSTANTIATE_TEST_SUITE_P(A3Sizes, FitToDoubleTest,
                         ::testing::Values(std::make_pair("842 1191", true), std::make_pair("842 1192", true),
                                           std::make_pair("842 1194", false)));

// Devmodes a caller can send and layout records from another library: no
// division by zero, no read outside the cell table, a coherent result.
TEST_F(LayoutTest, HostileDevmodesAndRecords) {
    const std::vector<std::function<void(DRIVERDEVMODE&)>> edits = {
        [](DRIVERDEVMODE& d) { d.dm.dmPrintQuality = 0; d.dm.dmYResolution = 0; d.bNup = 4; },
        [](DRIVERDEVMODE& d) { d.dm.dmPrintQuality = -600; d.bNup = 2 | DMNUP_BORDER; },
        [](DRIVERDEVMODE& d) { d.dm.dmPrintQuality = 32767; d.dm.dmYResolution = 32767; d.bNup = 16; },
        [](DRIVERDEVMODE& d) { d.dm.dmPaperSize = kCustom; d.wCustomWidth = 1; d.wCustomLength = 1; d.bNup = 9; },
        [](DRIVERDEVMODE& d) { d.dm.dmPaperSize = kCustom; d.wCustomWidth = 65535; d.wCustomLength = 65535; },
        [](DRIVERDEVMODE& d) {
            d.wNupLeftMargin = d.wNupRightMargin = d.wNupTopMargin = d.wNupBottomMargin = 65535;
            d.wNupCenterMargin = 65535;
            d.bNup = 15;
        },
        [](DRIVERDEVMODE& d) { d.wNupRightMargin = 65535; d.dwOptions |= DMOPT_ZOOM; d.sZoomPercent = 32767; },
        [](DRIVERDEVMODE& d) { d.dwOptions |= DMOPT_ZOOM; d.sZoomPercent = -50; },
        [](DRIVERDEVMODE& d) { d.dwOptions |= 0x80; d.bOutputPaper = 200; d.bNup = 4; },
        [](DRIVERDEVMODE& d) { d.dwOptions |= 0xC0; d.bNup = 63; },
        [](DRIVERDEVMODE& d) { d.wBooklet = 0xFFFF; d.wBackCover = 0xFFFF; d.wBinIndex = 999; d.wTrayIndex = 999; },
        [](DRIVERDEVMODE& d) { d.dm.dmOrientation = 7; d.dm.dmDuplex = 3; d.bNup = 12; },
        [](DRIVERDEVMODE& d) { d.wPaperIndex = 60000; d.dm.dmPaperSize = -1; d.bNup = 8; },
    };
    int index = 0;
    for (const auto& edit : edits) {
        SCOPED_TRACE(index++);
        FreshDevmode();
        edit(*dm_);
        for (BYTE n : {BYTE(0), BYTE(1), dm_->bNup}) {
            dm_->bNup = static_cast<BYTE>((dm_->bNup & DMNUP_BORDER) | (n & DMNUP_PAGES_MASK));
            StartDocument();
            const LONG pages = L().pagesPerSheet;
            EXPECT_TRUE(pages == -1 || (pages >= 1 && pages <= NUP_MAX_CELLS)) << pages;
            EXPECT_LE(Sort() & SORT_BOOKLET_MASK, 4u);
            for (LONG counter = 0; counter < 40; counter += 7) {
                SubPage(counter);
                NewSubPage(&sink_);
                ScaleNupPosX(&sink_, 12345, counter);
                CalScaledHt(&sink_, counter, 100);
                RECTL r{};
                AdjustClippingForNUP(&sink_, &r, nullptr);
                POINTL v{1, -1};
                SetNupTextDirection(&sink_, 2, &v);
                EXPECT_GE(GetSubPage(&sink_, counter), 0);
                EXPECT_LT(GetSubPage(&sink_, counter), 2 * NUP_MAX_CELLS);
            }
        }
    }

    // Records whose counts and scales are out of range.
    FreshDevmode();
    for (BYTE fill : {BYTE(0x00), BYTE(0x7F), BYTE(0x80), BYTE(0xFF)}) {
        std::memset(&sink_.layout, fill, sizeof sink_.layout);
        for (LONG pages : {0, 1, 4, 17, 1000, -5}) {
            sink_.layout.pagesPerSheet = pages;
            for (LONG denominator : {0, 1, -1, 1000}) {
                sink_.layout.scaleDenominator = denominator;
                SubPage(pages * 3 + 1);
                sink_.layout.scaleDenominator = denominator;
                ScaleNupWd(&sink_, 1000);
                ScaleNupPosY(&sink_, -1000, 2);
                CalScaledWd(&sink_, 5, 5);
                RECTL r{};
                AdjustClippingForNUP(&sink_, &r, nullptr);
                EXPECT_GE(GetSubPage(&sink_, 7), 0);
                EXPECT_LT(GetSubPage(&sink_, 7), 2 * NUP_MAX_CELLS);
            }
        }
    }
}

}  // namespace

namespace {

// The PE base-64 number of a value (pen-up moves in the outline).
std::string Pe(LONG v) {
    DWORD u = v >= 0 ? 2u * static_cast<DWORD>(v) : 1u - 2u * static_cast<DWORD>(v);
    std::string s;
    while (u >= 64) {
        s += static_cast<char>((u & 63) + 63);
        u >>= 6;
    }
    s += static_cast<char>(u + 191);
    return s;
}

TEST_F(LayoutTest, BookletModeOneSettings) {
    FreshDevmode();
    dm_->wBooklet = 1;
    dm_->dm.dmDuplex = 1;
    StartDocument();
    const LayoutRecord& l = L();
    EXPECT_EQ(l.pagesPerSheet, 2);
    EXPECT_EQ(l.sel.v[PSI_Duplex], 2);
    EXPECT_EQ(l.info.v[LI_RowsFirst], 1);
    EXPECT_EQ(l.info.v[LI_TopToBottom], 1);
    EXPECT_EQ(l.info.v[LI_LeftToRight], 1);
    EXPECT_EQ(l.info.v[LI_Border], 0);
    EXPECT_EQ(l.info.v[LI_PaperLocked], 1);
    EXPECT_EQ(l.sel.v[PSI_BinSelect], 1);
    EXPECT_EQ(l.sel.v[PSI_TraySelect], 1);
}

TEST_F(LayoutTest, OutlineOncePerSubPage) {
    FreshDevmode();
    dm_->bNup = 4 | DMNUP_BORDER;
    dm_->wPDL &= static_cast<WORD>(~DMPDL_OBJECTSTREAM);  // clip windows are written
    StartDocument();
    sink_.pageFlags = PF_PAGE_STARTED;
    OutlineSubPage(&sink_);
    EXPECT_TRUE(sink_.pageFlags & PF_BORDER_DRAWN);
    const std::string& b = sink_.bytes;
    // Cell 2401 x 3136 at (24, 32), page inset (2, 17): the page 2397 x 3102
    // grown by (12, 15) on each side, its shadow 12 thick.
    const std::string outline = "PE<=" + Pe(14) + Pe(34) + ";ER2421,3132" + "PE<=" + Pe(2435) + Pe(46) +
                                ";RR12,3132" + "PE<=" + Pe(26) + Pe(3166) + ";RR2421,12" + "\x1b%0A";
    const size_t at = b.find("PE<=");
    ASSERT_NE(at, std::string::npos) << b;
    EXPECT_EQ(b.substr(at), outline);
    EXPECT_NE(b.find("\x1b%0B"), std::string::npos);  // drawn in HP-GL/2
    EXPECT_NE(b.substr(0, at).find("IW;"), std::string::npos);  // unclipped
    EXPECT_EQ(sink_.gs.outputMode, OUTMODE_PCL);

    // Once per sub-page; the next sub-page draws again.
    sink_.bytes.clear();
    OutlineSubPage(&sink_);
    EXPECT_EQ(sink_.bytes, "");
    SubPage(1);
    OutlineSubPage(&sink_);
    EXPECT_NE(sink_.bytes.find("ER2421,3132"), std::string::npos);

    // Not before the page has started, nor without the devmode's border.
    for (auto setup : {std::function<void()>([&] { sink_.pageFlags = 0; }),
                       std::function<void()>([&] { dm_->bNup = 4; })}) {
        SubPage(2);
        sink_.pageFlags = PF_PAGE_STARTED;
        setup();
        sink_.bytes.clear();
        OutlineSubPage(&sink_);
        EXPECT_EQ(sink_.bytes, "");
        dm_->bNup = 4 | DMNUP_BORDER;
    }
}

}  // namespace
