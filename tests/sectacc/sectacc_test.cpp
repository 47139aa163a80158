// The section accessors over the sample printer and the edge fixture:
// papers, trays, bins, resolutions, page pixels, custom paper, texts, flags,
// not-found values and buffer bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/cfgview.h"
#include "sect_support.h"

using namespace secttest;

namespace {

// Reads name i out of an array of fixed-width slots. The scan stops at the slot's width as well as
// at a NUL, so a name that fills its slot without a terminator does not run on into the next one.
std::u16string Slot(const WCHAR* base, size_t slotChars, size_t i) {
    const WCHAR* p = base + slotChars * i;
    size_t n = 0;
    while (n < slotChars && p[n]) ++n;
    return std::u16string(p, n);
}

// ---------------------------------------------------------------------------
// Papers

struct PaperRow {
    LONG index;
    WORD id;
    // Differs from index only when an earlier paper has the same identifier, because the lookup
    // gives the first match.
    LONG firstIndexOfId;  // GetPaperIndex(id)
    LONG select;          // GetPaperSelect
    const char* selectText;
    LONG feed;
    CfgPaperGeometry port;  // width, length, feed, x, y, cx, cy
    // Check compares only x, y, cx and cy from this record; width, length and feed are taken from
    // the portrait side. Papers without a landscape area of their own repeat the portrait values
    // here.
    CfgPaperGeometry land;
};

// The sample printer; sizes in points x 10. Legal has its own landscape
// area: "12 18 600 990" is lower-left y, lower-left x, upper-right y,
// upper-right x.
const PaperRow kSamplePapers[] = {
    {kLetter, 1, 0, 2, "2", 1, {6120, 7920, 1, 120, 120, 5880, 7680}, {6120, 7920, 1, 120, 120, 5880, 7680}},
    {kA4, 9, 1, 26, "26", 1, {5950, 8420, 1, 120, 120, 5710, 8180}, {5950, 8420, 1, 120, 120, 5710, 8180}},
    {kLegal, 5, 2, 3, "3", 0, {6120, 10080, 0, 120, 120, 5880, 9840}, {6120, 10080, 0, 120, 180, 5880, 9720}},
    {kBanner, 257, 3, 101, "101", 0, {6120, 25920, 0, 180, 180, 5760, 25560}, {6120, 25920, 0, 180, 180, 5760, 25560}},
    {kUserSize, 258, 5, 101, "101", 0, {6120, 7920, 0, 120, 120, 5880, 7680}, {6120, 7920, 0, 120, 120, 5880, 7680}},
};

// kEdgeExec has a landscape area of its own, measured on the turned sheet: cx is 6860 although the
// paper is only 5220 wide. Its feed of -1 must come back as it is, apart from the 0 given for an
// unknown index. The text "x9" has the number 0, which is also the not-found value, so only the
// text tells that the paper was found.
const PaperRow kEdgePapers[] = {
    {kEdgeA4, 9, 0, 26, "26", 0, {5950, 8420, 0, 120, 120, 5710, 8180}, {5950, 8420, 0, 120, 120, 5710, 8180}},
    {kEdgeExec, 7, 1, 123456789, "123456789", -1, {5220, 7560, -1, 100, 200, 5020, 7160},
     {5220, 7560, -1, 400, 300, 6860, 4720}},
    {kEdgeOdd, 257, 2, 0, "x9", 1, {1000, 2000, 1, 100, 100, 800, 1800}, {1000, 2000, 1, 100, 100, 800, 1800}},
};

class PaperTable : public SectTest {
protected:
    // Runs every per-paper accessor against one row. The ASSERT lines leave only this function, so
    // after a failed row the caller's loop still goes on to the next paper.
    void Check(HGLOBAL h, const PaperRow& r) {
        SCOPED_TRACE(testing::Message() << "paper " << r.index);
        DRIVERDEVMODE dm = Devmode(h);
        EXPECT_EQ(GetPaperID(&dm, r.index), r.id);
        EXPECT_EQ(GetPaperIndex(&dm, r.id), r.firstIndexOfId);
        char text[16];
        // The buffer starts without any zero byte, so the string comparison below holds only if
        // the accessor writes the terminator itself.
        std::memset(text, 0x7F, sizeof text);
        EXPECT_EQ(GetPaperSelect(&dm, r.index, text, sizeof text), r.select);
        EXPECT_STREQ(text, r.selectText);
        // The number can be had without the text: a null buffer of size 0 is allowed and does not
        // change the result.
        EXPECT_EQ(GetPaperSelect(&dm, r.index, nullptr, 0), r.select);
        EXPECT_EQ(GetFeed(&dm, r.index), r.feed);
        // The user size at index 5 is an alias of the custom page and does count as custom, so it
        // is exempt here; SamplePrinter asserts it directly.
        EXPECT_FALSE(IsCustomPaperIndex(&dm, r.index) && r.index != kUserSize);
        for (SHORT orient : {1, 2}) {
            SCOPED_TRACE(orient == 1 ? "portrait" : "landscape");
            const CfgPaperGeometry& g = orient == 2 ? r.land : r.port;
            LONG w = -9, l = -9, cx = -9, cy = -9, x = -9, y = -9;
            // dm stays in portrait in both passes, so in the second one the orient argument has to
            // win over the devmode's own orientation. The outputs start at -9, a value no row
            // holds, so one that is not written shows.
            ASSERT_TRUE(GetPaperDimensionsEx(&dm, r.index, &w, &l, &cx, &cy, &x, &y, orient));
            // Width and length stay the portrait values in either orientation.
            EXPECT_EQ(w, r.port.width);
            EXPECT_EQ(l, r.port.length);
            EXPECT_EQ(cx, g.cx);
            EXPECT_EQ(cy, g.cy);
            EXPECT_EQ(x, g.x);
            EXPECT_EQ(y, g.y);
            // GetPaperDimensions follows the devmode's orientation.
            DRIVERDEVMODE o = Devmode(h, orient);
            LONG cx2 = -9, y2 = -9;
            // Outputs the caller does not want may be null, in any mixture; here only cx and y are
            // asked for.
            ASSERT_TRUE(GetPaperDimensions(&o, r.index, nullptr, nullptr, &cx2, nullptr, nullptr, &y2));
            EXPECT_EQ(cx2, g.cx);
            EXPECT_EQ(y2, g.y);
        }
    }
};

TEST_F(PaperTable, SamplePrinter) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    for (const PaperRow& r : kSamplePapers) Check(h, r);
    DRIVERDEVMODE dm = Devmode(h);
    // kCustom has no row in the table, because its size depends on the devmode and not on the
    // block alone. Its identifier and index are checked here instead.
    EXPECT_EQ(GetPaperID(&dm, kCustom), 256);
    EXPECT_EQ(GetPaperIndex(&dm, 256), kCustom);
    EXPECT_TRUE(IsCustomPaperIndex(&dm, kCustom));
    EXPECT_TRUE(IsCustomPaperIndex(&dm, kUserSize));  // the custom page alias
    EXPECT_FALSE(IsCustomPaperIndex(&dm, -1));
    // This check needs no devmode: it knows the custom paper by the identifier 256 alone, while
    // IsCustomPaperIndex also has to recognise the alias through the block.
    EXPECT_TRUE(IsCustomPaperID(256));
    EXPECT_FALSE(IsCustomPaperID(257));
    EXPECT_FALSE(IsCustomPaperID(1));
}

TEST_F(PaperTable, EdgeFixture) {
    HGLOBAL h = Load(EdgePdd());
    ASSERT_NE(h, 0u);
    for (const PaperRow& r : kEdgePapers) Check(h, r);
    DRIVERDEVMODE dm = Devmode(h);
    // No custom paper: index -1 in the header must not match anything.
    for (LONG i = -1; i < 4; ++i) EXPECT_FALSE(IsCustomPaperIndex(&dm, i)) << i;
}

TEST_F(PaperTable, IndexesOutsideThePapersGiveTheNotFoundValues) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    // Index 6 is the first one past the sample's six papers. The last value is the smallest 32-bit
    // integer, written as a subtraction because its positive counterpart does not fit the type.
    for (LONG i : {-1, 6, 1000, -0x7FFFFFFF - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetPaperID(&dm, i), 0);
        EXPECT_EQ(GetFeed(&dm, i), 0);
        char text[8] = "keep";
        EXPECT_EQ(GetPaperSelect(&dm, i, text, sizeof text), 0);
        // A failed lookup leaves the caller's text as it was instead of emptying it, and the
        // outputs below keep their -9 in the same way. A caller has to look at the return value
        // before it uses them.
        EXPECT_STREQ(text, "keep");
        LONG w = -9;
        EXPECT_FALSE(GetPaperDimensionsEx(&dm, i, &w, nullptr, nullptr, nullptr, nullptr, nullptr, 1));
        EXPECT_EQ(w, -9);
        LONG x = -9, y = -9;
        EXPECT_FALSE(GetPaperPixels(&dm, i, &x, &y, 1));
    }
    EXPECT_EQ(GetPaperIndex(&dm, 4242), 0);  // not found reads as index 0
    // Because 0 is also the index of a real tray, the result alone cannot tell a missing
    // identifier from the first entry.
    EXPECT_EQ(GetTrayIndex(&dm, 4242), 0);
}

TEST_F(PaperTable, LandscapeReadsThePortraitRecordOnOldBlockVersions) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    // Version 8 is the last one treated as having no landscape records and 9 the first that has
    // them. Legal shows the change, since its areas differ: cy goes from 9840 to 9720 and y from
    // 120 to 180. The header is changed in place and the same devmode used again, so the version
    // has to be read on each call.
    EditHeader(h, [](CfgHeader& hdr) { hdr.version = 8; });
    DRIVERDEVMODE dm = Devmode(h);
    LONG cx = 0, cy = 0, y = 0;
    ASSERT_TRUE(GetPaperDimensionsEx(&dm, kLegal, nullptr, nullptr, &cx, &cy, nullptr, &y, 2));
    EXPECT_EQ(cx, 5880);
    EXPECT_EQ(cy, 9840);
    EXPECT_EQ(y, 120);
    EditHeader(h, [](CfgHeader& hdr) { hdr.version = 9; });
    ASSERT_TRUE(GetPaperDimensionsEx(&dm, kLegal, nullptr, nullptr, &cx, &cy, nullptr, &y, 2));
    EXPECT_EQ(cy, 9720);
    EXPECT_EQ(y, 180);
}

// ---------------------------------------------------------------------------
// Custom paper

TEST_F(SectTest, CustomPaperFillsTheDevmodeAndIgnoresOrientation) {
    // small.pdd: custom paper at index 2, default 300 x 400 points,
    // margins left 10, top 20, right 30, bottom 40.
    HGLOBAL h = Load(SmallPdd());
    ASSERT_NE(h, 0u);
    for (SHORT orient : {1, 2}) {
        SCOPED_TRACE(orient);
        // A fresh devmode for each orientation, because the call below writes the default size
        // into it and would otherwise find the sides already filled in the second pass.
        DRIVERDEVMODE dm = Devmode(h, orient);
        LONG w, l, cx, cy, x, y;
        ASSERT_TRUE(GetPaperDimensionsEx(&dm, 2, &w, &l, &cx, &cy, &x, &y, orient));
        EXPECT_EQ(dm.wCustomWidth, 3000);
        EXPECT_EQ(dm.wCustomLength, 4000);
        EXPECT_EQ(w, 3000);
        EXPECT_EQ(l, 4000);
        // Points are held times ten, so 300 x 400 points is 3000 x 4000 and the margins are 100,
        // 200, 300 and 400. That leaves 2600 by 3400 in both orientations: the sides are not
        // swapped for landscape here.
        EXPECT_EQ(cx, 3000 - 100 - 300);
        EXPECT_EQ(cy, 4000 - 200 - 400);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 200);
    }
    // A size the devmode already has is kept; only a zero side is filled.
    DRIVERDEVMODE dm = Devmode(h, 2);
    // Only the width is set. The length is still zero and takes the default 4000, while cx follows
    // the devmode's width: 5000 - 100 - 300 = 4600.
    dm.wCustomWidth = 5000;
    LONG w, l, cx, cy;
    ASSERT_TRUE(GetPaperDimensionsEx(&dm, 2, &w, &l, &cx, &cy, nullptr, nullptr, 2));
    EXPECT_EQ(w, 5000);
    EXPECT_EQ(l, 4000);
    EXPECT_EQ(cx, 5000 - 400);
    EXPECT_EQ(dm.wCustomWidth, 5000);
    EXPECT_EQ(dm.wCustomLength, 4000);
}

TEST_F(SectTest, CustomLimitsAndMargins) {
    struct Row {
        std::string pdd;
        LONG v[10];  // min w, min l, max w, max l, def w, def l, left, top, right, bottom
    };
    const Row rows[] = {
        {SamplePdd(), {2160, 3600, 6120, 12960, 6120, 7920, 120, 120, 120, 120}},
        {SmallPdd(), {1000, 1000, 6000, 8000, 3000, 4000, 100, 200, 300, 400}},
        {EdgePdd(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pdd);
        HGLOBAL h = Load(r.pdd);
        ASSERT_NE(h, 0u);
        DRIVERDEVMODE dm = Devmode(h);
        LONG v[10];
        // Starts at -5 so that the zeros expected for the edge fixture, which has no custom paper,
        // must really have been written.
        std::fill(v, v + 10, -5);
        ASSERT_TRUE(GetCustPaperLimits(&dm, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
        ASSERT_TRUE(GetCustPaperMargins(&dm, &v[6], &v[7], &v[8], &v[9]));
        for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], r.v[i]) << i;
        // Every output is optional, and the call still succeeds when none is wanted.
        EXPECT_TRUE(GetCustPaperLimits(&dm, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
}

TEST_F(SectTest, CustomLimitsAreZeroWhenTheBlockHasNoCustomPaper) {
    HGLOBAL h = Load(SmallPdd());
    ASSERT_NE(h, 0u);
    // The block's custom paper is switched off by its index alone, while the limits from small.pdd
    // were there when it was built. The accessor must go by the index and give zeros. It still
    // returns TRUE, so success does not mean that a custom paper exists.
    EditHeader(h, [](CfgHeader& hdr) { hdr.custIndex = -1; });
    DRIVERDEVMODE dm = Devmode(h);
    LONG minW = -5, defL = -5;
    ASSERT_TRUE(GetCustPaperLimits(&dm, &minW, nullptr, nullptr, nullptr, nullptr, &defL));
    EXPECT_EQ(minW, 0);
    EXPECT_EQ(defL, 0);
}

// ---------------------------------------------------------------------------
// Trays and bins

TEST_F(SectTest, TraysOfBothPrinters) {
    struct Row {
        LONG index;
        WORD id;
        LONG select;
        const char16_t* name;
    };
    struct Case {
        std::string pdd;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {SamplePdd(),
         {{0, 1, 1, u"Tray 1"}, {1, 2, 4, u"Tray 2"}, {2, 4, 2, u"Manual Feed"}, {3, 256, 5, u"High Capacity Feeder"}}},
        // "upper" repeats the identifier of "Upper"; the long name is cut to
        // 23 characters and a NUL.
        {EdgePdd(),
         {{0, 1, 1, u"Tray 1"},
          {1, 256, 5, u"Deck with a long displa"},
          {2, 1, 7, u"Tray 1 again"},
          {3, 5, 6, u"Envelope Feeder"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdd);
        HGLOBAL h = Load(c.pdd);
        ASSERT_NE(h, 0u);
        DRIVERDEVMODE dm = Devmode(h);
        WORD ids[8];
        WCHAR names[8 * kSectBinNameChars];
        // The result is the number of trays in the block, not the number written. That is why the
        // next call, with null buffers and a capacity of 0, gives the same count and can be used
        // to size the buffers first.
        ASSERT_EQ(GetBinList(&dm, ids, names, 8), static_cast<LONG>(c.rows.size()));
        EXPECT_EQ(GetBinList(&dm, nullptr, nullptr, 0), static_cast<LONG>(c.rows.size()));
        for (const Row& r : c.rows) {
            SCOPED_TRACE(r.index);
            EXPECT_EQ(ids[r.index], r.id);
            EXPECT_EQ(Slot(names, kSectBinNameChars, r.index), r.name);
            EXPECT_EQ(GetTraySelect(&dm, r.index), r.select);
        }
        for (const Row& r : c.rows) {
            LONG first = 0;
            while (c.rows[first].id != r.id) ++first;
            // A repeated identifier resolves to its first tray. In the edge fixture identifier 1
            // is at indexes 0 and 2, so looking it up for row 2 gives 0. The search above always
            // ends, at the row itself at the latest.
            EXPECT_EQ(GetTrayIndex(&dm, r.id), first) << r.id;
        }
        EXPECT_EQ(GetTraySelect(&dm, -1), 0);
        EXPECT_EQ(GetTraySelect(&dm, static_cast<LONG>(c.rows.size())), 0);
    }
}

TEST_F(SectTest, OutputBinsStackingAndStapling) {
    struct Row {
        LONG index, select;
        // reverse is what GetDstTrayStackOrder gives and bottom what GetDstTrayStapleDir gives.
        // They are compared with 0 and 1, so the accessors must return a plain truth value and not
        // the raw flag bit.
        BOOL reverse, bottom;
    };
    struct Case {
        std::string pdd;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {SamplePdd(), {{0, 1, 0, 0}, {1, 2, 1, 0}, {2, 3, 0, 1}}},
        // One bin has both bits: each accessor tests its own.
        {EdgePdd(), {{0, 8, 0, 0}, {1, 9, 1, 0}, {2, 10, 0, 1}, {3, 11, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdd);
        HGLOBAL h = Load(c.pdd);
        ASSERT_NE(h, 0u);
        DRIVERDEVMODE dm = Devmode(h);
        for (const Row& r : c.rows) {
            SCOPED_TRACE(r.index);
            EXPECT_EQ(GetDstTraySelect(&dm, r.index), r.select);
            EXPECT_EQ(GetDstTrayStackOrder(&dm, r.index), r.reverse);
            EXPECT_EQ(GetDstTrayStapleDir(&dm, r.index), r.bottom);
        }
        const LONG n = static_cast<LONG>(c.rows.size());
        // The index just below the first bin and the one just past the last, where a wrong bounds
        // check would show first.
        for (LONG i : {-1, n}) {
            EXPECT_EQ(GetDstTraySelect(&dm, i), 0);
            EXPECT_FALSE(GetDstTrayStackOrder(&dm, i));
            EXPECT_FALSE(GetDstTrayStapleDir(&dm, i));
        }
    }
}

// ---------------------------------------------------------------------------
// Resolutions and page pixels

TEST_F(SectTest, ResolutionLists) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    CfgResolution res[4] = {};
    std::vector<WCHAR> names(512, 0x7777);
    // The two capacities have different units: 4 counts resolution pairs, while the names buffer
    // is given in bytes, two for each WCHAR. The result is the block's own count, 3, whatever the
    // capacities are.
    ASSERT_EQ(GetResList(&dm, res, names.data(), 4, names.size() * 2), 3);
    const CfgResolution want[3] = {{600, 600}, {600, 1200}, {300, 300}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(res[i].x, want[i].x) << i;
        EXPECT_EQ(res[i].y, want[i].y) << i;
    }
    EXPECT_EQ(res[3].x, 0);  // not written
    // Names: section 9 whole, entries of the longest name + 1 characters.
    const size_t entry = std::u16string(u"300 dpi (Draft)").size() + 1;
    // The longest name, "300 dpi (Draft)", has 15 characters, so each entry takes 16 and the names
    // start at 0, 16 and 32. Character 48 is the first past the section and must keep its fill.
    EXPECT_EQ(std::u16string(names.data()), u"600 dpi");
    EXPECT_EQ(std::u16string(names.data() + entry), u"600 x 1200 dpi");
    EXPECT_EQ(std::u16string(names.data() + 2 * entry), u"300 dpi (Draft)");
    EXPECT_EQ(names[3 * entry], 0x7777);  // nothing past the section
    // A names buffer for two entries receives two whole entries only.
    std::vector<WCHAR> two(2 * entry + 3, 0x7777);
    // The buffer holds 35 characters, room for two entries of 16 and three characters more. The
    // third name must not be started in that rest. The pair capacity of 0 does not hold back the
    // names, which are bounded by their bytes alone.
    ASSERT_EQ(GetResList(&dm, nullptr, two.data(), 0, two.size() * 2), 3);
    EXPECT_EQ(std::u16string(two.data() + entry), u"600 x 1200 dpi");
    for (size_t i = 2 * entry; i < two.size(); ++i) EXPECT_EQ(two[i], 0x7777) << i;
    // A pair buffer for one.
    CfgResolution one[2] = {{-1, -1}, {-1, -1}};
    // One pair is written and the second keeps its -1, yet the result is still 3, so a caller must
    // not take it as the number of valid entries in its buffer.
    ASSERT_EQ(GetResList(&dm, one, nullptr, 1, 0), 3);
    EXPECT_EQ(one[0].y, 600);
    EXPECT_EQ(one[1].x, -1);
}

TEST_F(SectTest, PagePixelsOfEveryPaperResolutionAndOrientation) {
    // Each pair of the fixture has its own record: portrait
    // 1000 + 100 p + 10 r + {1, 2}, landscape + {3, 4}.
    HGLOBAL h = Load(EdgePdd());
    ASSERT_NE(h, 0u);
    for (LONG p = 0; p < 3; ++p)
        for (WORD r = 0; r < 2; ++r)
            for (LONG orient : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "paper " << p << " res " << r << " orient " << orient);
                DRIVERDEVMODE dm = Devmode(h);
                dm.wResIndex = r;
                LONG x = 0, y = 0;
                ASSERT_TRUE(GetPaperPixels(&dm, p, &x, &y, orient));
                // Worked out for paper 2, resolution 1, landscape: 1000 + 200 + 10 + 2 = 1212, so
                // x is 1213 and y is 1214. As no two combinations share a value, a wrong stride or
                // a wrong half of the table cannot pass by chance.
                const LONG base = 1000 + 100 * p + 10 * r + (orient == 2 ? 2 : 0);
                EXPECT_EQ(x, base + 1);
                EXPECT_EQ(y, base + 2);
            }
    // Paper 2 at resolution 1 in landscape is entry 6 + 5 of section 40.
    EditSection(h, SECT_PAGE_PIXELS, [](BYTE* p, const CfgSection& s) {
        // The count covers one orientation, 3 papers x 2 resolutions, and the landscape half
        // follows it with as many entries again. Within a half the entry is paper x 2 +
        // resolution, so paper 2 at resolution 1 is entry 5, and 6 + 5 = 11.
        ASSERT_EQ(s.count, 6);
        CfgPixelPair e;
        std::memcpy(&e, p + 11 * sizeof e, sizeof e);
        EXPECT_EQ(e.x, 1213);
        EXPECT_EQ(e.y, 1214);
    });
}

TEST_F(SectTest, PagePixelsFallBackToTheImageableArea) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    LONG x, y;
    // The PDD's record for Letter at 600 dpi, not the 4900 x 6400 that the
    // imageable area gives.
    ASSERT_TRUE(GetPaperPixels(&dm, kLetter, &x, &y, 1));
    EXPECT_EQ(x, 4800);
    EXPECT_EQ(y, 6240);
    ASSERT_TRUE(GetPaperPixels(&dm, kLetter, &x, &y, 2));
    // The table's landscape record is the portrait one turned, 6240 by 4800.
    EXPECT_EQ(x, 6240);
    EXPECT_EQ(y, 4800);
    // A zero entry gives the approximate counts: Letter portrait at 600 dpi.
    EditSection(h, SECT_PAGE_PIXELS, [](BYTE* p, const CfgSection&) { std::memset(p, 0, 4); });
    ASSERT_TRUE(GetPaperPixels(&dm, kLetter, &x, &y, 1));
    // There are 720 units to the inch (72 points times ten), so 5880 x 600 / 720 gives 4900 and
    // 7680 x 600 / 720 gives 6400. These differ from the table's 4800 and 6240, which shows that
    // the zero entry was not used.
    EXPECT_EQ(x, 5880 * 600 / 720);
    EXPECT_EQ(y, 7680 * 600 / 720);
    // Legal in landscape at 600 x 1200 dpi from the landscape area, with the
    // table emptied.
    EditHeader(h, [](CfgHeader& hdr) { hdr.sect[SECT_PAGE_PIXELS].count = 0; });
    // Resolution 1 has different values for the two directions, so mixing them up would show: x is
    // 5880 x 600 / 720 = 4900 and y is 9720 x 1200 / 720 = 16200. For an ordinary paper cx stays
    // with x in landscape too; the sides are not swapped.
    dm.wResIndex = 1;
    ASSERT_TRUE(GetPaperPixels(&dm, kLegal, &x, &y, 2));
    EXPECT_EQ(x, 5880 * 600 / 720);
    EXPECT_EQ(y, 9720 * 1200 / 720);
    // Only one output wanted.
    y = -3;
    ASSERT_TRUE(GetPaperPixels(&dm, kLegal, &x, nullptr, 1));
    EXPECT_EQ(x, 5880 * 600 / 720);
    // With both outputs null there is nothing to give, and the call reports failure.
    // GetCustPaperLimits, in contrast, succeeds without any output.
    EXPECT_FALSE(GetPaperPixels(&dm, kLegal, nullptr, nullptr, 1));
    // A resolution index the block does not have gives nothing.
    dm.wResIndex = 3;
    // The sample has the three resolutions 0 to 2, so 3 is the first index that does not exist.
    EXPECT_FALSE(GetPaperPixels(&dm, kLegal, &x, &y, 1));
}

TEST_F(SectTest, CustomPaperPixelsComeFromTheDevmodesSize) {
    // small.pdd has no page pixels: every paper takes the approximation.
    HGLOBAL h = Load(SmallPdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    dm.wCustomWidth = 3000;
    dm.wCustomLength = 4000;
    LONG x, y;
    ASSERT_TRUE(GetPaperPixels(&dm, 2, &x, &y, 1));
    // The 2600 units left between the side margins give 1083 pixels at 300 dpi, the fraction being
    // dropped; the height gives 3400 x 300 / 720 = 1416.
    EXPECT_EQ(x, (3000 - 100 - 300) * 300 / 720);
    EXPECT_EQ(y, (4000 - 200 - 400) * 300 / 720);
    ASSERT_TRUE(GetPaperPixels(&dm, 2, &x, &y, 2));
    // For the custom paper landscape does swap the sides, but the margins stay with their axis:
    // left and right still come off x, now 4000 long, and top and bottom off y. That gives 3600 x
    // 300 / 720 = 1500 and 2400 x 300 / 720 = 1000.
    EXPECT_EQ(x, (4000 - 100 - 300) * 300 / 720);
    EXPECT_EQ(y, (3000 - 200 - 400) * 300 / 720);
    // The same through the approximation itself, and an ordinary paper.
    auto* hdr = static_cast<const CfgHeader*>(GlobalLock(h));
    ASSERT_TRUE(CalcApproxPaperPixels(&dm, 2, hdr, &x, &y, TRUE, TRUE));
    EXPECT_EQ(x, 1500);
    EXPECT_EQ(y, 1000);
    ASSERT_TRUE(CalcApproxPaperPixels(&dm, 0, hdr, &x, &y, FALSE, FALSE));  // Letter
    EXPECT_EQ(x, 5880 * 300 / 720);
    EXPECT_EQ(y, 7680 * 300 / 720);
    // A paper the block does not have and a null header both give FALSE, so the caller need not
    // check either one first.
    EXPECT_FALSE(CalcApproxPaperPixels(&dm, 9, hdr, &x, &y, FALSE, FALSE));
    EXPECT_FALSE(CalcApproxPaperPixels(&dm, 0, nullptr, &x, &y, FALSE, FALSE));
    GlobalUnlock(h);
}

TEST_F(SectTest, PaperIndexFromSizeInTenthsOfAMillimetre) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    // A4 is 5950 x 8420, 2099 x 2970 after truncation.
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 2100, 2970, 0), -1);
    // In tenths of a millimetre A4's width is 5950 x 254 / 720 = 2099, so the usual 2100 is off by
    // one and is found only with a tolerance of at least 1. The tolerance is the last argument.
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 2100, 2970, 1), kA4);
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 2099, 2970, 0), kA4);
    // Letter (2159 x 2794) comes before the custom paper and the alias of
    // the same size.
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 2159, 2794, 0), kLetter);
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 2159, 3556, 0), kLegal);
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 1000, 1000, 50), -1);
    // A negative tolerance matches nothing, not even the exact size. Not found is -1 here, unlike
    // GetPaperIndex, where it is 0 and reads as the first paper.
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 2099, 2970, -1), -1);
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(SectTest, PaperListWithCustomSizesAndCutNames) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    // The devmode's size must show up for both the custom paper 256 and its alias 258, in place of
    // the block's default of 6120 x 7920. The four ordinary papers keep the sizes of the block.
    dm.wCustomWidth = 4000;
    dm.wCustomLength = 5000;
    WORD ids[6];
    SectPaperSize sizes[6];
    WCHAR names[6 * kSectPaperNameChars];
    ASSERT_EQ(GetPaperList(&dm, ids, sizes, names, 6), 6);
    const WORD wantIds[6] = {1, 9, 5, 257, 256, 258};
    const SectPaperSize wantSizes[6] = {{6120, 7920}, {5950, 8420}, {6120, 10080},
                                        {6120, 25920}, {4000, 5000}, {4000, 5000}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids[i], wantIds[i]);
        EXPECT_EQ(sizes[i].width, wantSizes[i].width);
        EXPECT_EQ(sizes[i].length, wantSizes[i].length);
    }
    EXPECT_EQ(Slot(names, kSectPaperNameChars, 1), u"A4");
    EXPECT_EQ(Slot(names, kSectPaperNameChars, 2), u"US Legal");
    EXPECT_EQ(Slot(names, kSectPaperNameChars, 5), u"User Defined");

    // The edge fixture's first name is longer than its slot: 63 characters
    // and the NUL.
    HGLOBAL e = Load(EdgePdd());
    ASSERT_NE(e, 0u);
    DRIVERDEVMODE edm = Devmode(e);
    // Three slots and eight characters more; the extra ones keep their fill unless a name is
    // written past the last slot.
    std::vector<WCHAR> buf(3 * kSectPaperNameChars + 8, 0x5555);
    ASSERT_EQ(GetPaperList(&edm, nullptr, nullptr, buf.data(), 3), 3);
    const std::u16string full = u"A4 with a display name that is far longer than the sixty-four character slot";
    // The last character of the slot is the terminator, so a cut name can still be read as an
    // ordinary string.
    EXPECT_EQ(buf[kSectPaperNameChars - 1], 0);
    EXPECT_EQ(Slot(buf.data(), kSectPaperNameChars, 0), full.substr(0, kSectPaperNameChars - 1));
    EXPECT_EQ(Slot(buf.data(), kSectPaperNameChars, 2), u"Odd Size");
    for (size_t i = 3 * kSectPaperNameChars; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0x5555) << i;
}

TEST_F(SectTest, ListsWriteNoMoreEntriesThanTheCapacity) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    WORD ids[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    SectPaperSize sizes[3];
    std::memset(sizes, 0x55, sizeof sizes);
    std::vector<WCHAR> names(2 * kSectPaperNameChars + 1, 0x5555);
    // Two entries are written but the result is 6, the number of papers. Each array is filled with
    // a pattern beforehand, so that the first element past the capacity shows any write beyond it.
    EXPECT_EQ(GetPaperList(&dm, ids, sizes, names.data(), 2), 6);
    EXPECT_EQ(ids[1], 9);
    EXPECT_EQ(ids[2], 0xAAAA);
    EXPECT_EQ(sizes[1].width, 5950);
    EXPECT_EQ(sizes[2].width, 0x55555555);
    EXPECT_EQ(names[2 * kSectPaperNameChars], 0x5555);
    WORD trayIds[2] = {0xAAAA, 0xAAAA};
    EXPECT_EQ(GetBinList(&dm, trayIds, nullptr, 1), 4);
    EXPECT_EQ(trayIds[0], 1);
    EXPECT_EQ(trayIds[1], 0xAAAA);
    // A negative capacity is taken as room for nothing: no identifier is written, and the count is
    // still returned.
    EXPECT_EQ(GetPaperList(&dm, ids, nullptr, nullptr, -4), 6);
    EXPECT_EQ(ids[0], 1);  // unchanged from the call above
}

// ---------------------------------------------------------------------------
// Header fields, flags and texts

struct FlagRow {
    const char* name;
    // Takes both the accessors whose signature fits as it is and the lambdas that add an argument
    // or convert the result, so that one loop can run them all.
    std::function<LONG(DRIVERDEVMODE*)> get;
    // Expected results for the sample printer and for the edge fixture. The two differ in most
    // rows, so an accessor that tests a wrong bit is likely to fail for one of them.
    LONG sample, edge;
};

const FlagRow kFlags[] = {
    {"GetDeviceScaling", GetDeviceScaling, 1, 0},
    {"GetDeviceTranslation", GetDeviceTranslation, 1, 0},
    {"GetDriver_FillTraps", GetDriver_FillTraps, 1, 0},
    {"GetDriver_StrokeTraps", GetDriver_StrokeTraps, 1, 1},
    {"GetDriver_RastRotate", GetDriver_RastRotate, 0, 1},
    {"GetDriver_LoadBalance", GetDriver_LoadBalance, 1, 1},
    {"GetDuplexSupport", GetDuplexSupport, 1, 0},
    {"GetCollateSupport", GetCollateSupport, 1, 0},
    {"GetDefaultTextClip", GetDefaultTextClip, 1, 0},
    {"GetLandscapeReversal", GetLandscapeReversal, 0, 1},
    {"GetHideROMFontFlag", GetHideROMFontFlag, 0, 1},
    {"GetMonoDitherDefault", GetMonoDitherDefault, 0, 1},
    {"lock booklet", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, 0); }, 1, 0},
    {"lock zoom", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, 1); }, 1, 0},
    {"lock fit", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, 2); }, 1, 1},
    {"lock binding", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, 3); }, 0, 1},
    {"lock N-up", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, 4); }, 1, 0},
    {"lock 5", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, 5); }, 0, 0},
    {"lock -1", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, -1); }, 0, 0},
    {"apply apps", [](DRIVERDEVMODE* d) { return GetApplyButtonVisibility(d, 0); }, 1, 0},
    {"apply printers", [](DRIVERDEVMODE* d) { return GetApplyButtonVisibility(d, 7); }, 1, 1},
    {"GetStapler", [](DRIVERDEVMODE* d) { return GetStapler(d); }, 1, 1},
    {"GetPrintRate", [](DRIVERDEVMODE* d) { return static_cast<LONG>(GetPrintRate(d)); }, 30, 17},
    {"GetDefaultFontSize", GetDefaultFontSize, 10, 11},
    {"IsColorDevice", IsColorDevice, 0x8000, 0},
    {"GetDefaultDownloadMethod", GetDefaultDownloadMethod, 1, 1},
    {"GetDefaultFontMapping", GetDefaultFontMapping, 0, 0},
};

TEST_F(SectTest, FlagsAndHeaderFieldsOfBothPrinters) {
    HGLOBAL s = Load(SamplePdd());
    HGLOBAL e = Load(EdgePdd());
    ASSERT_NE(s, 0u);
    ASSERT_NE(e, 0u);
    DRIVERDEVMODE sdm = Devmode(s), edm = Devmode(e);
    // The results are compared exactly, not just as true or false. IsColorDevice gives 0x8000 for
    // the sample, the bit itself, so a caller must test it against zero and not against 1.
    for (const FlagRow& r : kFlags) {
        EXPECT_EQ(r.get(&sdm), r.sample) << r.name << " (sample)";
        EXPECT_EQ(r.get(&edm), r.edge) << r.name << " (edge)";
    }
    // IsCfgFlagSet: any bit of the mask.
    EXPECT_TRUE(IsCfgFlagSet(&sdm, CFGF_LAND_MINUS90 | CFGF_DUPLEX));
    EXPECT_FALSE(IsCfgFlagSet(&sdm, CFGF_LAND_MINUS90));
    // An empty mask has no bit that could be set, so the answer is FALSE whatever the header
    // holds.
    EXPECT_FALSE(IsCfgFlagSet(&sdm, 0));
}

TEST_F(SectTest, DefaultEmulationAddsTheObjectRenderer) {
    HGLOBAL s = Load(SamplePdd());
    HGLOBAL e = Load(EdgePdd());
    ASSERT_NE(s, 0u);
    ASSERT_NE(e, 0u);
    LONG samplePdl = 0, edgePdl = 0;
    // The editing helper is used here only to read the header: the word as the block holds it is
    // copied out and compared later with what the accessor makes of it.
    EditHeader(s, [&](CfgHeader& h) { samplePdl = h.pdlWord; });
    EditHeader(e, [&](CfgHeader& h) { edgePdl = h.pdlWord; });
    ASSERT_NE(samplePdl & 0xFF, 0);
    // Checked first for both blocks, because if the bit 0x4000 were already in the stored word,
    // the test could not show that it is the accessor that adds it.
    ASSERT_EQ(samplePdl & 0x4000, 0);
    DRIVERDEVMODE sdm = Devmode(s), edm = Devmode(e);
    ASSERT_EQ(edgePdl & 0x4000, 0);
    EXPECT_EQ(GetDefaultEmulation(&sdm), samplePdl);
    EXPECT_EQ(GetDefaultEmulation(&edm), edgePdl | 0x4000);  // "ADSRenderer:" given
    EXPECT_NE(edgePdl, 0);
}

TEST_F(SectTest, DefaultFontMappingWithAndWithoutTheSection) {
    HGLOBAL s = Load(SamplePdd());
    HGLOBAL e = Load(EdgePdd());
    ASSERT_NE(s, 0u);
    ASSERT_NE(e, 0u);
    // Sample: AutoMatchROM 0, ForceHost 1, UserSub 3; default index moved.
    EditHeader(s, [](CfgHeader& h) { h.sect[SECT_FONTMAP_IDS].defIndex = 2; });
    DRIVERDEVMODE sdm = Devmode(s);
    // The result is the identifier at the default index, not the index: the list is 0, 1, 3, and
    // entry 2 is 3. The sample's unchanged default gives 0, as the flag table expects.
    EXPECT_EQ(GetDefaultFontMapping(&sdm), 3);
    // Edge: no font mappings; the devmode's PDL word decides.
    DRIVERDEVMODE edm = Devmode(e);
    for (WORD pdl : {WORD(8), WORD(0x8008), WORD(1), WORD(0x8001), WORD(0)}) {
        edm.wPDL = pdl;
        // Without the section a PDL word of 8 gives 1 and the others tried here give 0. The bit
        // 0x8000 makes no difference: 0x8008 counts as 8 and 0x8001 as 1. The edge row in kFlags
        // expects 0 because its devmode is zeroed.
        EXPECT_EQ(GetDefaultFontMapping(&edm), (pdl == 8 || pdl == 0x8008) ? 1 : 0) << pdl;
    }
}

TEST_F(SectTest, ModelVersionAndPlugInTexts) {
    HGLOBAL s = Load(SamplePdd());
    HGLOBAL e = Load(EdgePdd());
    ASSERT_NE(s, 0u);
    ASSERT_NE(e, 0u);
    DRIVERDEVMODE sdm = Devmode(s), edm = Devmode(e);
    // The model name is written into the devmode itself. With the field full of 'Q', the
    // comparison below passes only if a terminator is written after the 21 characters.
    std::memset(sdm.szModelName, 'Q', sizeof sdm.szModelName);
    EXPECT_EQ(GetModelName(&sdm), 21);
    EXPECT_EQ(std::string(sdm.szModelName), "Varno ColorLaser 9000");
    // 44 characters: the field takes 32, without a terminator.
    EXPECT_EQ(GetModelName(&edm), 32);
    // The length has to be given: a name that fills all 32 characters leaves no terminator, and
    // reading it as a C string would run on into the fields behind it.
    EXPECT_EQ(std::string(edm.szModelName, 32), "Edge Tester Model With A Name Lo");

    char version[41];
    // The result is not the length of the text: "1.00" gives 40 just as the longer one does, and a
    // block without a version text gives 0. The text itself has to be measured by its terminator,
    // for which the buffer has a 41st character.
    EXPECT_EQ(GetPDDVersionString(&sdm, version, sizeof version), 40);
    EXPECT_STREQ(version, "1.00");
    EXPECT_EQ(GetPDDVersionString(&edm, version, sizeof version), 40);
    EXPECT_EQ(std::string(version), std::string("Version text that runs past forty characters").substr(0, 40));

    WCHAR plug[33];
    EXPECT_EQ(GetPlugInName(&sdm, plug, 33), 14);
    EXPECT_EQ(std::u16string(plug), u"Varnospool.DLL");
    EXPECT_EQ(GetPlugInName(&edm, plug, 33), 12);
    EXPECT_EQ(std::u16string(plug), u"EDGEPLUG.DLL");
    // No plug-in name in the block: the default one.
    HGLOBAL m = Load(SmallPdd());
    ASSERT_NE(m, 0u);
    DRIVERDEVMODE mdm = Devmode(m);
    EXPECT_EQ(GetPlugInName(&mdm, plug, 33), 14);
    EXPECT_EQ(std::u16string(plug), u"Varnospool.DLL");
    EXPECT_EQ(GetPDDVersionString(&mdm, version, sizeof version), 0);
}

TEST_F(SectTest, PjlOrientationAndInsertionTexts) {
    HGLOBAL s = Load(SamplePdd());
    ASSERT_NE(s, 0u);
    char text[121];
    for (SHORT orient : {1, 2}) {
        DRIVERDEVMODE dm = Devmode(s, orient);
        const std::string want =
            orient == 1 ? "@PJL SET ORIENTATION = PORTRAIT\n" : "@PJL SET ORIENTATION = LANDSCAPE\n";
        // Here the result is the length of the text without its terminator, and the line feed at
        // the end counts, because it is part of the command.
        EXPECT_EQ(GetPJLOrientString(&dm, text, sizeof text), static_cast<LONG>(want.size()));
        EXPECT_EQ(std::string(text), want);
    }
    DRIVERDEVMODE odd = Devmode(s, 3);
    std::strcpy(text, "old");
    // An orientation other than 1 or 2 has no text. The old content is replaced by an empty
    // string, so a caller that ignores the result does not send a command left from an earlier
    // call.
    EXPECT_EQ(GetPJLOrientString(&odd, text, sizeof text), 0);
    EXPECT_STREQ(text, "");

    DRIVERDEVMODE dm = Devmode(s);
    char key[64];
    ASSERT_TRUE(GetInsertionKey(&dm, key, sizeof key));
    EXPECT_NE(std::string(key).find("@PJL SET INSERTION"), std::string::npos);
    struct Code {
        int position;
        const char* code;
    };
    // Position 13 still has a code and 14 no longer does, so these cases cover both ends of the
    // range and the refusals below lie just outside it.
    for (const Code& c : {Code{0, "00"}, Code{1, "31"}, Code{11, "23"}, Code{13, "E1"}}) {
        char buf[8];
        ASSERT_TRUE(GetInsertionCode(&dm, c.position, buf, sizeof buf)) << c.position;
        EXPECT_STREQ(buf, c.code) << c.position;
    }
    char buf[8];
    EXPECT_FALSE(GetInsertionCode(&dm, 14, buf, sizeof buf));
    EXPECT_FALSE(GetInsertionCode(&dm, -1, buf, sizeof buf));
}

// ---------------------------------------------------------------------------
// Buffer bounds: every copy into a caller's buffer stays inside it.

TEST_F(SectTest, TextCopiesStayInsideTheirBuffers) {
    HGLOBAL e = Load(EdgePdd());
    ASSERT_NE(e, 0u);
    DRIVERDEVMODE dm = Devmode(e);
    // The paper selection text "123456789" into a capacity of 4: three
    // characters and the NUL, nothing written at the capacity.
    char sel[8];
    std::memset(sel, '#', sizeof sel);
    // Only the text is cut. The number still comes from the whole selection text, 123456789, and
    // does not depend on the room in the buffer.
    EXPECT_EQ(GetPaperSelect(&dm, kEdgeExec, sel, 4), 123456789);
    EXPECT_STREQ(sel, "123");
    EXPECT_EQ(sel[4], '#');
    std::memset(sel, '#', sizeof sel);
    // With room for a single character only the terminator fits, and the text is empty.
    EXPECT_EQ(GetPaperSelect(&dm, kEdgeExec, sel, 1), 123456789);
    EXPECT_EQ(sel[0], 0);
    EXPECT_EQ(sel[1], '#');

    // The default plug-in name needs 15 characters with its NUL.
    WCHAR plug[16];
    std::fill(plug, plug + 16, u'#');
    // The name has 14 characters and needs 15 places. One place too few gives 0 and leaves the
    // buffer alone, since part of a file name would be of no use.
    EXPECT_EQ(GetDefaultPlugInName(plug, 14), 0);
    EXPECT_EQ(plug[0], u'#');
    EXPECT_EQ(GetDefaultPlugInName(plug, 15), 14);
    EXPECT_EQ(std::u16string(plug), u"Varnospool.DLL");
    EXPECT_EQ(plug[15], u'#');
    EXPECT_EQ(GetDefaultPlugInName(nullptr, 15), 0);
    std::fill(plug, plug + 16, u'#');
    // A plug-in name taken from the block is cut instead: 5 places give 4 characters and the
    // terminator, and the result is the length after the cut.
    EXPECT_EQ(GetPlugInName(&dm, plug, 5), 4);
    EXPECT_EQ(std::u16string(plug), u"EDGE");
    EXPECT_EQ(plug[5], u'#');

    // The landscape PJL text is kept at the 120 characters a PDD text has: a
    // buffer one byte short of it and its NUL gets nothing, not a cut command.
    DRIVERDEVMODE land = Devmode(e, 2);
    std::vector<char> pjl(200, '#');
    // Too small a buffer gets an empty string: the terminator is written and the next byte keeps
    // its fill. One byte more, and the whole text of 120 characters fits.
    EXPECT_EQ(GetPJLOrientString(&land, pjl.data(), 120), 0);
    EXPECT_EQ(pjl[0], 0);
    EXPECT_EQ(pjl[1], '#');
    EXPECT_EQ(GetPJLOrientString(&land, pjl.data(), 121), 120);
    EXPECT_EQ(std::string(pjl.data()).substr(0, 33), "@PJL SET ORIENTATION = LANDSCAPE ");
    EXPECT_EQ(pjl[120], 0);
    EXPECT_EQ(pjl[121], '#');

    // Insertion key and version text cut to the capacity.
    char key[6];
    std::memset(key, '#', sizeof key);
    ASSERT_TRUE(GetInsertionKey(&dm, key, 5));
    EXPECT_EQ(std::strlen(key), 4u);
    EXPECT_EQ(key[5], '#');
    char ver[12];
    std::memset(ver, '#', sizeof ver);
    // The result stays 40 although just 7 characters and the terminator fit, so it cannot be used
    // to find where the copied text ends.
    EXPECT_EQ(GetPDDVersionString(&dm, ver, 8), 40);
    EXPECT_STREQ(ver, "Version");
    EXPECT_EQ(ver[8], '#');
    EXPECT_EQ(GetPDDVersionString(&dm, ver, 0), 0);
}

TEST_F(SectTest, SectionCopiesCheckTheDestinationSize) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    auto* hdr = static_cast<const CfgHeader*>(GlobalLock(h));
    ASSERT_NE(hdr, nullptr);
    const DWORD total = hdr->sect[SECT_RES_DPI].total;
    // Three resolutions of two 4-byte values each make 24 bytes; the offsets further down rest on
    // this layout.
    ASSERT_EQ(total, 24u);
    std::vector<BYTE> buf(total + 4, 0xEE);
    // The copy is all or nothing: one byte too few gives 0 and the buffer is not touched. On
    // success the result is the number of bytes copied, not the size of the buffer.
    EXPECT_EQ(CopySectionToBuf(hdr, SECT_RES_DPI, buf.data(), total - 1), 0u);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(CopySectionToBuf(hdr, SECT_RES_DPI, buf.data(), buf.size()), total);
    LONG y2;
    // Byte 12 is the second value of entry 1 (8 + 4), the vertical resolution of 600 x 1200.
    std::memcpy(&y2, buf.data() + 12, 4);
    EXPECT_EQ(y2, 1200);
    EXPECT_EQ(buf[total], 0xEE);
    EXPECT_EQ(CopySectionToBuf(hdr, 53, buf.data(), buf.size()), 0u);
    EXPECT_EQ(CopySectionToBuf(hdr, SECT_ENV_NAMES + 100, buf.data(), buf.size()), 0u);

    // Fixed slots: a slot smaller than the entry gets its first bytes; one
    // larger is zero-padded; the slot count bounds the copy.
    std::vector<BYTE> slots(3 * 6 + 2, 0xEE);
    // The entries of 8 bytes go into slots of 6, so each loses its last two bytes but still starts
    // at a multiple of 6. The third slot starts at byte 12 with the horizontal value 300. The
    // result is the number of entries copied.
    EXPECT_EQ(CopySectionToFixedSzBuf(hdr, SECT_RES_DPI, slots.data(), 6, 3), 3);
    LONG x3;
    std::memcpy(&x3, slots.data() + 12, 4);
    EXPECT_EQ(x3, 300);
    EXPECT_EQ(slots[18], 0xEE);
    std::vector<BYTE> wide(2 * 12 + 1, 0xEE);
    EXPECT_EQ(CopySectionToFixedSzBuf(hdr, SECT_RES_DPI, wide.data(), 12, 2), 2);
    // Slots of 12 leave 4 bytes after each entry. They must be cleared, or old bytes of the
    // caller's buffer would pass for data.
    EXPECT_EQ(wide[8], 0);  // padding
    EXPECT_EQ(wide[24], 0xEE);
    EXPECT_EQ(CopySectionToFixedSzBuf(hdr, SECT_RES_DPI, wide.data(), 0, 2), 0);

    // A handle's bytes: never more than the block or the destination holds.
    const HGLOBAL data = hdr->sect[SECT_RES_DPI].hData;
    std::vector<BYTE> out(32, 0xEE);
    // Three limits in turn: 24 bytes are all the block has, 25 is more than it holds, and a
    // destination of 23 is too small for 24. The last call passes a value that is no valid handle.
    // Each refusal gives 0 instead of a shorter copy.
    EXPECT_EQ(CopyHandleToBuf(out.data(), data, 24, out.size()), 24u);
    EXPECT_EQ(out[24], 0xEE);
    EXPECT_EQ(CopyHandleToBuf(out.data(), data, 25, out.size()), 0u);
    EXPECT_EQ(CopyHandleToBuf(out.data(), data, 24, 23), 0u);
    EXPECT_EQ(CopyHandleToBuf(out.data(), 0x7FFFFFF0, 4, out.size()), 0u);
    GlobalUnlock(h);
}

// ---------------------------------------------------------------------------
// Low-level access and locks

TEST_F(SectTest, HeldSectionDataAndLocksAreBalanced) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    // The pointer leads to the descriptor inside the header, so the header stays locked until
    // ReleaseSectionLock; after that the pointer must not be used.
    CfgSection* d = GetAndLockSection(&dm, SECT_PAPER_IDS);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->count, 6);
    EXPECT_EQ(HeaderLocks(h), 1u);
    ReleaseSectionLock(&dm);
    EXPECT_EQ(HeaderLocks(h), 0u);
    // When no section is given, the lock taken on the way has already been released. A caller must
    // call ReleaseSectionLock only after a pointer that is not null.
    EXPECT_EQ(GetAndLockSection(&dm, 53), nullptr);
    EXPECT_EQ(HeaderLocks(h), 0u);

    // The paper geometry is held by paper: entry 1 is A4's portrait record,
    // 28 bytes after Letter's, and its landscape record 28 x count further.
    BYTE* p1 = GetAndHoldSectionData(&dm, 1, SECT_PAPER_GEOMETRY);
    ASSERT_NE(p1, nullptr);
    // This call locks the data of the section it points into, and ReleaseSectionData has to be
    // given the same section number to undo it.
    EXPECT_EQ(SectionLocks(h, SECT_PAPER_GEOMETRY), 1u);
    CfgPaperGeometry g;
    std::memcpy(&g, p1, sizeof g);
    EXPECT_EQ(g.width, 5950);
    // p1 already stands at entry 1, so 7 records further is entry 8: the six portrait records and
    // then Legal, paper 2, among the landscape ones. Its y of 180 differs from the portrait 120.
    std::memcpy(&g, p1 + 28 * 7, sizeof g);  // byte 28 x (6 + 2): Legal's landscape record
    EXPECT_EQ(g.y, 180);
    ReleaseSectionData(&dm, SECT_PAPER_GEOMETRY);
    EXPECT_EQ(SectionLocks(h, SECT_PAPER_GEOMETRY), 0u);
    BYTE* last = GetAndHoldSectionData(&dm, 5, SECT_PAPER_GEOMETRY);
    ASSERT_NE(last, nullptr);
    ReleaseSectionData(&dm, SECT_PAPER_GEOMETRY);
    // Only the papers 0 to 5 can be asked for, although the section holds twice as many records.
    // Index 6 would be Letter's landscape record and is refused, and the refusal leaves no lock.
    EXPECT_EQ(GetAndHoldSectionData(&dm, 6, SECT_PAPER_GEOMETRY), nullptr);
    EXPECT_EQ(GetAndHoldSectionData(&dm, -1, SECT_PAPER_IDS), nullptr);
    EXPECT_EQ(SectionLocks(h, SECT_PAPER_GEOMETRY), 0u);
    EXPECT_EQ(SectionLocks(h, SECT_PAPER_IDS), 0u);
    // Other sections step by their entry size.
    BYTE* r2 = GetAndHoldSectionData(&dm, 2, SECT_RES_DPI);
    ASSERT_NE(r2, nullptr);
    LONG x;
    std::memcpy(&x, r2, 4);
    EXPECT_EQ(x, 300);
    ReleaseSectionData(&dm, SECT_RES_DPI);

    // Every accessor leaves no lock behind.
    LONG v[8];
    char text[64];
    WCHAR wide[64];
    // The results do not matter here and are checked elsewhere; the calls are made only for the
    // locks they take and must give back.
    for (const FlagRow& r : kFlags) r.get(&dm);
    GetPaperDimensionsEx(&dm, kCustom, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], 2);
    GetPaperPixels(&dm, kLegal, &v[0], &v[1], 2);
    GetPaperPixels(&dm, kCustom, &v[0], &v[1], 2);
    GetPaperSelect(&dm, 1, text, 64);
    GetPJLOrientString(&dm, text, 64);
    GetPlugInName(&dm, wide, 64);
    GetModelName(&dm);
    GetPaperIndexFromLengthAndWidthEx(&dm, 2100, 2970, 2);
    GetDstTrayStapleDir(&dm, 2);
    EXPECT_EQ(HeaderLocks(h), 0u);
    // Looks at every section and not just those used above, so a lock left on a table that an
    // accessor reads along the way is found too.
    for (int s = 0; s < kCfgSectionCount; ++s) EXPECT_EQ(SectionLocks(h, s), 0u) << s;
}

TEST_F(SectTest, DescriptorsThatClaimMoreThanTheDataAreNotFollowed) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    // The counts now let index 999 through while the data is as small as before, and the
    // geometry's total is false as well. The accessors therefore have to measure the data block
    // itself before they read an entry.
    EditHeader(h, [](CfgHeader& hdr) {
        hdr.sect[SECT_PAPER_GEOMETRY].count = 1000;
        hdr.sect[SECT_PAPER_GEOMETRY].total = 0x7FFFFFFF;
        hdr.sect[SECT_PAPER_IDS].count = 1000;
        hdr.sect[SECT_PAGE_PIXELS].count = 1000;
        hdr.sect[SECT_PAPER_VALUES].count = 1000;
        hdr.sect[SECT_BIN_FLAGS].count = 1000;
    });
    DRIVERDEVMODE dm = Devmode(h);
    LONG w = -1;
    EXPECT_FALSE(GetPaperDimensionsEx(&dm, 999, &w, nullptr, nullptr, nullptr, nullptr, nullptr, 2));
    EXPECT_EQ(GetPaperID(&dm, 999), 0);
    // This search looks through all entries for an identifier that is not there, so it has to stop
    // at the end of the real data and not at the claimed 1000.
    EXPECT_EQ(GetPaperIndex(&dm, 4242), 0);
    EXPECT_EQ(GetPaperSelect(&dm, 999, nullptr, 0), 0);
    EXPECT_FALSE(GetDstTrayStackOrder(&dm, 999));
    EXPECT_EQ(GetFeed(&dm, 999), 0);
    EXPECT_EQ(GetPaperIndexFromLengthAndWidthEx(&dm, 1, 1, 0), -1);
    LONG x, y;
    EXPECT_FALSE(GetPaperPixels(&dm, 999, &x, &y, 2));
    EXPECT_EQ(GetAndHoldSectionData(&dm, 999, SECT_PAPER_GEOMETRY), nullptr);
    // Ordinary entries are still read.
    ASSERT_TRUE(GetPaperDimensionsEx(&dm, kA4, &w, nullptr, nullptr, nullptr, nullptr, nullptr, 1));
    // Read in portrait, because a portrait record is found by the paper index alone. A landscape
    // one lies count records further on, which the false count would move past the end of the
    // data.
    EXPECT_EQ(w, 5950);
}

// ---------------------------------------------------------------------------
// Without a block

TEST_F(SectTest, EveryAccessorGivesItsNotFoundValueWithoutABlock) {
    HGLOBAL tiny = GlobalAlloc(GHND, 100);  // not a configuration header
    ASSERT_NE(tiny, 0u);
    // Together with the null devmode these make three ways to have no block: no devmode, a handle
    // of 0, and a handle whose memory is too small to be a header. The third must be noticed by
    // its size before any field is read.
    DRIVERDEVMODE none = Devmode(0), small = Devmode(tiny);
    struct Row {
        const char* name;
        std::function<LONG(DRIVERDEVMODE*)> get;
        // Mostly 0, but GetPaperIndexFromLengthAndWidthEx gives -1 and GetApplyButtonVisibility
        // gives back its own second argument, so 5 is expected for 5.
        LONG notFound;
    };
    char a[64];
    WCHAR w[64];
    LONG v[6];
    const Row rows[] = {
        {"IsCfgFlagSet", [](DRIVERDEVMODE* d) { return IsCfgFlagSet(d, ~0u); }, 0},
        {"GetDuplexSupport", GetDuplexSupport, 0},
        {"GetPaperLockingDefault", [](DRIVERDEVMODE* d) { return GetPaperLockingDefault(d, 0); }, 0},
        {"GetPrintRate", [](DRIVERDEVMODE* d) { return static_cast<LONG>(GetPrintRate(d)); }, 0},
        {"GetStapler", [](DRIVERDEVMODE* d) { return GetStapler(d); }, 0},
        {"IsColorDevice", IsColorDevice, 0},
        {"GetDefaultEmulation", GetDefaultEmulation, 0},
        {"GetDefaultFontSize", GetDefaultFontSize, 0},
        {"GetCustPaperLimits", [&](DRIVERDEVMODE* d) { return GetCustPaperLimits(d, v, v, v, v, v, v); }, 0},
        {"GetCustPaperMargins", [&](DRIVERDEVMODE* d) { return GetCustPaperMargins(d, v, v, v, v); }, 0},
        {"GetApplyButtonVisibility 0", [](DRIVERDEVMODE* d) { return GetApplyButtonVisibility(d, 0); }, 0},
        {"GetApplyButtonVisibility 5", [](DRIVERDEVMODE* d) { return GetApplyButtonVisibility(d, 5); }, 5},
        {"GetModelName", GetModelName, 0},
        {"GetPDDVersionString", [&](DRIVERDEVMODE* d) { return GetPDDVersionString(d, a, 41); }, 0},
        {"GetPlugInName", [&](DRIVERDEVMODE* d) { return GetPlugInName(d, w, 33); }, 0},
        {"GetPJLOrientString", [&](DRIVERDEVMODE* d) { return GetPJLOrientString(d, a, 64); }, 0},
        {"GetInsertionKey", [&](DRIVERDEVMODE* d) { return GetInsertionKey(d, a, 64); }, 0},
        {"GetInsertionCode", [&](DRIVERDEVMODE* d) { return GetInsertionCode(d, 0, a, 64); }, 0},
        {"GetDefaultFontMapping", [](DRIVERDEVMODE* d) {
             // A PDL word of 8 would give 1 for a block without font mappings, so a result of 0
             // shows that a missing block is told apart from a missing section. The check is
             // needed because each row is also run with a null devmode.
             if (d) d->wPDL = 8;
             return GetDefaultFontMapping(d);
         }, 0},
        {"GetDefaultDownloadMethod", GetDefaultDownloadMethod, 0},
        {"GetPaperList", [](DRIVERDEVMODE* d) { return GetPaperList(d, nullptr, nullptr, nullptr, 0); }, 0},
        {"GetBinList", [](DRIVERDEVMODE* d) { return GetBinList(d, nullptr, nullptr, 0); }, 0},
        {"GetResList", [](DRIVERDEVMODE* d) { return GetResList(d, nullptr, nullptr, 0, 0); }, 0},
        {"GetPaperIndex", [](DRIVERDEVMODE* d) { return GetPaperIndex(d, 9); }, 0},
        {"GetPaperID", [](DRIVERDEVMODE* d) { return static_cast<LONG>(GetPaperID(d, 1)); }, 0},
        {"GetTrayIndex", [](DRIVERDEVMODE* d) { return GetTrayIndex(d, 2); }, 0},
        {"GetTraySelect", [](DRIVERDEVMODE* d) { return GetTraySelect(d, 0); }, 0},
        {"GetPaperSelect", [&](DRIVERDEVMODE* d) { return GetPaperSelect(d, 0, a, 64); }, 0},
        {"GetFeed", [](DRIVERDEVMODE* d) { return GetFeed(d, 0); }, 0},
        {"IsCustomPaperIndex", [](DRIVERDEVMODE* d) { return IsCustomPaperIndex(d, 0); }, 0},
        {"GetDstTraySelect", [](DRIVERDEVMODE* d) { return GetDstTraySelect(d, 0); }, 0},
        {"GetDstTrayStackOrder", [](DRIVERDEVMODE* d) { return GetDstTrayStackOrder(d, 1); }, 0},
        {"GetDstTrayStapleDir", [](DRIVERDEVMODE* d) { return GetDstTrayStapleDir(d, 2); }, 0},
        {"GetPaperDimensionsEx", [&](DRIVERDEVMODE* d) {
             return GetPaperDimensionsEx(d, 0, v, v, v, v, v, v, 1);
         }, 0},
        {"GetPaperDimensions", [&](DRIVERDEVMODE* d) { return GetPaperDimensions(d, 0, v, v, v, v, v, v); }, 0},
        {"GetPaperPixels", [&](DRIVERDEVMODE* d) { return GetPaperPixels(d, 0, v, v, 1); }, 0},
        {"GetPaperIndexFromLengthAndWidthEx",
         [](DRIVERDEVMODE* d) { return GetPaperIndexFromLengthAndWidthEx(d, 2159, 2794, 5); }, -1},
        {"GetAndLockSection", [](DRIVERDEVMODE* d) { return GetAndLockSection(d, 0) ? 1 : 0; }, 0},
        {"GetAndHoldSectionData", [](DRIVERDEVMODE* d) { return GetAndHoldSectionData(d, 0, 0) ? 1 : 0; }, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.get(nullptr), r.notFound) << r.name << " (NULL devmode)";
        EXPECT_EQ(r.get(&none), r.notFound) << r.name << " (no handle)";
        EXPECT_EQ(r.get(&small), r.notFound) << r.name << " (block smaller than a header)";
    }
    // Even the block that was turned down for its size must be left unlocked, after all the rows
    // have tried it.
    EXPECT_EQ(GlobalFlags(tiny) & 0xFF, 0u);
    // This block did not come from Load, so TearDown does not know it and the test frees it
    // itself.
    GlobalFree(tiny);
    EXPECT_EQ(GetDefaultPlugInName(w, 64), 14);  // needs no block
}

// ---------------------------------------------------------------------------
// Obtaining the block

namespace {
// The loader is a plain function without a context argument, so what it hands out and how often it
// was asked have to be kept in globals. The test sets both before it installs the loader.
HGLOBAL g_block = 0;
int g_calls = 0;
BOOL HandOut(DRIVERDEVMODE* dm, LPCWSTR path) {
    ++g_calls;
    EXPECT_EQ(path, nullptr);
    // The handle is stored even when it is 0, so a loader that finds nothing also wipes the one
    // the devmode had.
    dm->hConfig = g_block;
    return g_block != 0;
}
}  // namespace

TEST_F(SectTest, AccessorsAskTheInstalledLoaderFirst) {
    HGLOBAL h = Load(EdgePdd());
    ASSERT_NE(h, 0u);
    g_block = h;
    g_calls = 0;
    // Installing a loader returns the one before it, which is null here. TearDown removes it
    // again, so it does not reach the next test even if this one stops early.
    EXPECT_EQ(SECTACC_SetRetrieveProc(HandOut), nullptr);
    DRIVERDEVMODE dm = Devmode(0);
    EXPECT_EQ(GetDstTraySelect(&dm, 3), 11);
    EXPECT_EQ(dm.hConfig, h);
    EXPECT_EQ(g_calls, 1);
    // The loader is asked again although the devmode already has its handle from the first call:
    // the count goes to 2.
    EXPECT_EQ(GetPaperID(&dm, kEdgeExec), 7);
    EXPECT_EQ(g_calls, 2);
    // These two read the handle the devmode holds, without asking.
    EXPECT_EQ(GetPrintRate(&dm), 17u);
    EXPECT_TRUE(GetStapler(&dm));
    EXPECT_EQ(g_calls, 2);
    // A loader that finds nothing clears the handle: not-found values, even
    // though the devmode held a block before.
    g_block = 0;
    EXPECT_EQ(GetDstTraySelect(&dm, 3), 0);
    EXPECT_EQ(dm.hConfig, 0u);
    // With no block to read, the argument 3 comes back as the result, as in the test above.
    EXPECT_EQ(GetApplyButtonVisibility(&dm, 3), 3);
    EXPECT_EQ(SECTACC_SetRetrieveProc(nullptr), HandOut);
}

}  // namespace
