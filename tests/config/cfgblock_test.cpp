// The configuration block: sections, identifiers, header, stored form and
// the sample printer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "config/cfgblock.h"
#include "pdd_support.h"
#include "vnplat/memory.h"

using vn::test::BlockView;
using vn::test::PddParse;
using vn::test::PddTest;
using vn::test::ReadImageFile;

namespace {

// Exercises the path from printer description text to configuration block, and from there to the
// stored byte form and back. Most tests write a small description to a file, parse it, build a
// block from the parse and read the header and sections through a locked view. The fixture keeps
// the handles from its build helper and frees them after the test; tests that create blocks
// directly unlock and free them themselves. Later tests corrupt the stored bytes, compare live
// memory counts and run a full sample printer. This text holds one resolution, one paper and one
// tray, the least that still gives a configuration.
const std::string kBase =
    "*Resolution 300dpi: \"3\"\n*PageSize Letter: \"2\"\n*PaperDimension Letter: \"612 792\"\n"
    "*ImageableArea Letter: \"12 12 600 780\"\n*InputSlot Upper: 1\n";

class CfgBlockTest : public PddTest {
protected:
    // Parses and builds; the block is freed at the end of the test.
    HGLOBAL Build(const std::string& body, size_t* reports = nullptr) {
        // The report count is taken before the block is built, so it covers what the parse
        // reported and not anything the build step might add.
        PddParse p(WritePdd("b.pdd", body));
        if (reports) *reports = p.reports.size();
        HGLOBAL h = p.Build();
        // A failed build returns 0 and is not recorded, so the list holds only real handles. A
        // test must not free a handle returned from here, or the clean-up would free it a second
        // time.
        if (h) blocks_.push_back(h);
        return h;
    }
    void TearDown() override {
        // Blocks are freed first, then the base class does its own clean-up; without that last
        // call the base clean-up would be skipped.
        for (HGLOBAL h : blocks_) CFG_FreeBlock(h);
        PddTest::TearDown();
    }
    std::vector<HGLOBAL> blocks_;
};

// Uses EXPECT rather than ASSERT because the ASSERT macros return without a value and so do not
// compile in a function that returns one. After a failure the caller still gets whatever bytes
// were written.
std::vector<BYTE> Stored(HGLOBAL h) {
    BlockView v(h);
    std::vector<BYTE> out;
    EXPECT_TRUE(CFG_WriteStoredForm(v.hdr, out));
    return out;
}

TEST_F(CfgBlockTest, SmallFixtureMatchesTheHandMadeImage) {
    size_t live = VnGlobalLiveCount();
    {
        // This test builds directly instead of through the fixture helper. The block must be freed
        // inside the test body for the live count to be compared there, and keeping it out of the
        // list avoids a second free.
        std::u16string path = vn::test::U16(std::string(VN_FIXTURES) + "/small.pdd");
        std::vector<vn::test::PddReport> reports;
        HGLOBAL h = CFG_BuildFromPdd(path.c_str(), vn::test::RecordReport, &reports);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(reports.empty());
        std::vector<BYTE> got = Stored(h);
        std::vector<BYTE> want = ReadImageFile(std::string(VN_FIXTURES) + "/small.image");
        // The sizes are compared first, and a mismatch stops the test, so the loop below cannot
        // index past the end of the expected image.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "first difference at byte " << i;
        CFG_FreeBlock(h);
    }
    EXPECT_EQ(VnGlobalLiveCount(), live);  // context, entries, sections and header all freed
}

TEST_F(CfgBlockTest, MinimalPddGivesDefaultsAndEmptySections) {
    HGLOBAL h = Build(kBase);
    ASSERT_NE(h, 0u);
    BlockView v(h);
    // The unary plus hands the macro a temporary copy of the value, so no reference is bound to
    // the header field itself.
    EXPECT_EQ(+v.hdr->version, 33);
    // These bits add up to 0x83B800, the same value the rebuild test expects for the same text.
    EXPECT_EQ(+v.hdr->capFlags, 0x800u | 0x1000 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x800000);
    EXPECT_EQ(+v.hdr->fontPitch, 12);
    EXPECT_EQ(+v.hdr->throughput, 6u);
    EXPECT_EQ(+v.hdr->langId, 9);
    EXPECT_EQ(+v.hdr->custIndex, -1);
    EXPECT_EQ(+v.hdr->aliasIndex, -1);
    EXPECT_EQ(+v.hdr->custMaxW, 0);
    EXPECT_EQ(+v.hdr->hContext, 0u);
    EXPECT_EQ(v.Ansi(SECT_INS_KEY, 0), "Insertion");
    // The insertion codes are present although the text has no insertion line: one key and
    // fourteen codes are filled in by default.
    ASSERT_EQ(+v.Sect(SECT_INS_CODES).count, 14);
    EXPECT_EQ(v.Ansi(SECT_INS_CODES, 5), "11");
    EXPECT_EQ(v.Ansi(SECT_INS_CODES, 13), "E1");
    // A section without entries must have no memory handle either, so both the count and the
    // handle are checked.
    for (int s : {13, 14, 15, 16, 20, 23, 24, 25, 26, 30, 33, 37, 40, 41, 43, 47, 50}) {
        EXPECT_EQ(+v.Sect(s).count, 0) << s;
        EXPECT_EQ(+v.Sect(s).hData, 0u) << s;
    }
    // Page values with empty texts leave the text section empty.
    EXPECT_EQ(+v.Sect(SECT_TRAY_NAMES).count, 1);
    EXPECT_EQ(+v.Sect(SECT_PAPER_VALUES).count, 1);
    // The second tray has no value text, yet it still counts as an entry. The value list therefore
    // stays in step with the tray names, and one index serves both.
    HGLOBAL h2 = Build(kBase + "*InputSlot Lower:\n");
    BlockView v2(h2);
    EXPECT_EQ(+v2.Sect(SECT_TRAY_VALUES).count, 2);
}

TEST_F(CfgBlockTest, NoResolutionPaperOrTrayGivesNoConfiguration) {
    // Each body leaves out one required list: the first has no resolution, the second no paper and
    // the third no tray.
    for (const std::string& body : {std::string("*PageSize A4: \"26\"\n*InputSlot Upper: 1\n"),
                                    std::string("*Resolution 300dpi: \"3\"\n*InputSlot Upper: 1\n"),
                                    std::string("*Resolution 300dpi: \"3\"\n*PageSize A4: \"26\"\n")}) {
        // The added throughput of 17 differs from the default of 6, so finding 17 afterwards shows
        // that the fixed fields are filled in even though the build is refused.
        PddParse p(WritePdd("n.pdd", body + "*Throughput: 17\n"));
        // The block is made by hand because the refused result has to be inspected. The parse
        // handle must be in the header before the call, since the block is the only argument and
        // this is how the parse reaches it.
        HGLOBAL h = CFG_NewBlock();
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        hdr->hContext = p.handle;
        EXPECT_FALSE(PDD_GetConfig(h));
        // The fixed fields are written; no section has data.
        EXPECT_EQ(+hdr->version, 33);
        EXPECT_EQ(+hdr->throughput, 17u);
        for (const CfgSection& s : hdr->sect) {
            EXPECT_EQ(+s.hData, 0u);
            EXPECT_EQ(+s.total, 0u);
        }
        GlobalUnlock(h);
        CFG_FreeBlock(h);
    }
}

// Sizes are in tenths of a point, so Letter at 612 x 792 points is 6120 x 7920. A difference of 5
// on each side still matches, as 6125 x 7915 shows, while a length 10 too long, 7930, does not.
// The result 256 means that no listed size fits.
TEST_F(CfgBlockTest, PaperSizeLookup) {
    struct Case {
        LONG w, l;
        WORD id;
    } cases[] = {
        {6120, 7920, 1},     {6125, 7915, 1},  {6480, 7920, 44}, {5953, 9354, 14}, {5950, 8420, 9},
        {12240, 7920, 4},    {2610, 4680, 38},
        {6115, 7915, 1},     // a little smaller than Letter: the match is tested before the stop
        {6115, 9137, 256},   // the Letter row already stops the search before 59 (6120 x 9137)
        {1000, 1000, 256},   {20000, 20000, 256}, {6120, 7930, 256},
    };
    for (const Case& c : cases) EXPECT_EQ(PDD_GetWinPaper(c.w, c.l), c.id) << c.w << " x " << c.l;
}

// A standard identifier is given to one paper only. A takes 1, so B and C, which also match
// Letter, get the private numbers 257 and 258. D is free to take 44. The custom page gets 256, and
// the alias F continues the private count with 259, not with its own list position.
TEST_F(CfgBlockTest, PaperIdentifiers) {
    HGLOBAL h = Build(
        "*Resolution 300dpi: \"3\"\n*InputSlot Upper: 1\n"
        "*PaperDimension A: \"612 792\"\n*PaperDimension B: \"612 792\"\n"  // B: same size -> private
        "*PaperDimension C: \"612.5 791.5\"\n"                              // within tolerance of Letter -> private
        "*PaperDimension D: \"648 792\"\n"                                  // 6480 x 7920 -> 44
        "*CustomPageSize E: \"100 100 600 900\"\n"
        "*PaperDimension F: \"10 10\"\n"
        "*CustomPageAlias: F\n");
    ASSERT_NE(h, 0u);
    BlockView v(h);
    std::vector<WORD> ids;
    for (int i = 0; i < v.Sect(SECT_PAPER_IDS).count; ++i) ids.push_back(v.Word(SECT_PAPER_IDS, i));
    EXPECT_EQ(ids, (std::vector<WORD>{1, 257, 258, 44, 256, 259}));
    EXPECT_EQ(+v.hdr->custIndex, 4);
    EXPECT_EQ(+v.hdr->aliasIndex, 5);
    // The four numbers of the custom page line are read in points and kept in tenths: 100 becomes
    // 1000 and 900 becomes 9000.
    EXPECT_EQ(+v.hdr->custMinW, 1000);
    EXPECT_EQ(+v.hdr->custMaxL, 9000);
}

TEST_F(CfgBlockTest, TrayIdentifiers) {
    // The lookup ignores case, but the rest of the name must agree: with an underscore in place of
    // the blank the name is unknown and gives 256.
    EXPECT_EQ(PDD_GetWinTray(u"manual feed"), 4);
    EXPECT_EQ(PDD_GetWinTray(u"CASETTE"), 14);
    EXPECT_EQ(PDD_GetWinTray(u"manual_feed"), 256);
    HGLOBAL h = Build(
        "*Resolution 300dpi: \"3\"\n*PageSize A4: \"26\"\n"
        "*InputSlot upper: 1\n*InputSlot Upper/Top Tray: 1\n*InputSlot Deck: 5\n*InputSlot Envelope: 6\n"
        "*InputSlot Shelf: 7\n*DefaultInputSlot: Deck\n");
    BlockView v(h);
    std::vector<WORD> ids;
    for (int i = 0; i < v.Sect(SECT_TRAY_IDS).count; ++i) ids.push_back(v.Word(SECT_TRAY_IDS, i));
    // Unlike papers, trays may share a standard identifier: "upper" and "Upper" are separate
    // entries and both give 1. Private numbers start at 256 here and count only the unknown names,
    // so Deck gets 256 and Shelf, two places later, gets 257.
    EXPECT_EQ(ids, (std::vector<WORD>{1, 1, 256, 5, 257}));
    // Deck is entry 2, and that default is set on the names and the values. The identifier section
    // keeps 0, so the default tray must be read from one of the other two.
    EXPECT_EQ(+v.Sect(SECT_TRAY_NAMES).defIndex, 2);
    EXPECT_EQ(+v.Sect(SECT_TRAY_VALUES).defIndex, 2);
    EXPECT_EQ(+v.Sect(SECT_TRAY_IDS).defIndex, 0);
    // The text after the slash is the display name and the text before it is the internal name, so
    // the two sections differ for this entry.
    EXPECT_EQ(v.Wide(SECT_TRAY_NAMES, 1), u"Top Tray");
    EXPECT_EQ(v.Wide(SECT_TRAY_INTERNAL, 1), u"Upper");
    EXPECT_EQ(v.Wide(SECT_TRAY_VALUES, 3), u"6");
}

TEST_F(CfgBlockTest, DitherIdentifiersAndMatrices) {
    // The first matrix counts up from 0 to 63 and the second counts down from 255 to 0. Where they
    // join in the shared threshold data, 63 is followed by 255, so a wrong offset or order shows
    // at once. The line breaks also check that a matrix may span several lines.
    std::string m8 = "*CustomDriverDither Eight: 8 8\n";
    for (int i = 0; i < 64; ++i) m8 += std::to_string(i) + (i % 8 == 7 ? "\n" : " ");
    std::string m16 = "*CustomDriverDither Sixteen/Big Screen: 16 16\n";
    for (int i = 0; i < 256; ++i) m16 += std::to_string(255 - i) + (i % 16 == 15 ? "\n" : " ");
    HGLOBAL h = Build(kBase + "*DriverDither: ms_fine\n" + m8 + "*DriverDither: Private\n" + m16 +
                      "*DefaultDriverDither: Sixteen\n");
    ASSERT_NE(h, 0u);
    BlockView v(h);
    ASSERT_EQ(+v.Sect(SECT_DITHER_IDS).count, 4);
    EXPECT_EQ(v.Word(SECT_DITHER_IDS, 0), 4);    // ms_fine in any case
    EXPECT_EQ(v.Word(SECT_DITHER_IDS, 1), 257);  // own matrix
    EXPECT_EQ(v.Word(SECT_DITHER_IDS, 2), 258);  // not built in, no matrix
    EXPECT_EQ(v.Word(SECT_DITHER_IDS, 3), 259);
    EXPECT_EQ(v.Wide(SECT_DITHER_NAMES, 3), u"Big Screen");
    // Here the default index is the same in all four parallel sections, identifiers included,
    // which is not so for trays.
    for (int s : {SECT_DITHER_NAMES, SECT_DITHER_INTERNAL, SECT_DITHER_IDS, SECT_DITHER_MATRICES})
        EXPECT_EQ(+v.Sect(s).defIndex, 3) << s;
    const CfgSection& t = v.Sect(SECT_DITHER_THRESHOLDS);
    // All matrices are packed into one entry: 8 x 8 = 64 bytes plus 16 x 16 = 256 bytes gives 320.
    EXPECT_EQ(+t.count, 1);
    EXPECT_EQ(+t.entrySize, 320u);
    EXPECT_EQ(+t.total, 320u);
    // Records: width, height, 0, offset.
    EXPECT_EQ(v.Long(SECT_DITHER_MATRICES, 0), 0);
    // The argument is a byte offset and a record takes 16 bytes, so entry 1 starts at 16 and entry
    // 3 at 48. The last field of entry 3, at 48 + 12 = 60, is 64 because its thresholds follow the
    // 64 bytes of the first matrix.
    EXPECT_EQ(v.Long(SECT_DITHER_MATRICES, 16), 8);
    EXPECT_EQ(v.Long(SECT_DITHER_MATRICES, 20), 8);
    EXPECT_EQ(v.Long(SECT_DITHER_MATRICES, 28), 0);
    EXPECT_EQ(v.Long(SECT_DITHER_MATRICES, 32), 0);  // no matrix: all zero
    EXPECT_EQ(v.Long(SECT_DITHER_MATRICES, 48), 16);
    EXPECT_EQ(v.Long(SECT_DITHER_MATRICES, 60), 64);
    std::vector<BYTE> bytes = v.Bytes(SECT_DITHER_THRESHOLDS);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[63], 63);
    EXPECT_EQ(bytes[64], 255);
    EXPECT_EQ(bytes[319], 0);

    // Dithers without any matrix: section 37 counts one empty entry.
    HGLOBAL h2 = Build(kBase + "*DriverDither: VNO_Fine\n");
    BlockView v2(h2);
    EXPECT_EQ(+v2.Sect(SECT_DITHER_THRESHOLDS).count, 1);
    EXPECT_EQ(+v2.Sect(SECT_DITHER_THRESHOLDS).total, 0u);
    EXPECT_EQ(+v2.Sect(SECT_DITHER_THRESHOLDS).hData, 0u);
}

TEST_F(CfgBlockTest, PagePixelSection) {
    HGLOBAL h = Build(
        "*Resolution 300dpi: \"3\"\n*Resolution 600x1200dpi: \"6\"\n*InputSlot Upper: 1\n"
        "*PaperDimension P0: \"100 100\"\n*ImageableArea P0: \"1 1 99 99\"\n"
        "*PaperDimension P1: \"200 200\"\n*ImageableArea P1: \"2 2 198 198\"\n"
        "*PaperDimension P2: \"612 792\"\n*ImageableArea P2: \"12 12 600 780\"\n"
        "*PagePixels P2.land: 600x1200dpi 111 222\n");
    ASSERT_NE(h, 0u);
    BlockView v(h);
    const CfgSection& s = v.Sect(SECT_PAGE_PIXELS);
    // The count is 3 papers x 2 resolutions = 6 and covers one orientation. The total of 96 is
    // twice 6 x 8, because a landscape half of the same size follows the portrait half.
    EXPECT_EQ(+s.count, 6);
    EXPECT_EQ(+s.entrySize, 8u);
    EXPECT_EQ(+s.total, 96u);
    // Landscape entry of paper 2, resolution 1: index 6 + 2 x 2 + 1 = 11.
    EXPECT_EQ(v.Long(SECT_PAGE_PIXELS, 11 * 8), 111);
    EXPECT_EQ(v.Long(SECT_PAGE_PIXELS, 11 * 8 + 4), 222);
    // Portrait entry of paper 2, resolution 1, worked out from 5880 x 7680.
    EXPECT_EQ(v.Long(SECT_PAGE_PIXELS, 5 * 8), 5880 * 600 / 720);
    EXPECT_EQ(v.Long(SECT_PAGE_PIXELS, 5 * 8 + 4), 7680 * 1200 / 720);
    // Paper 0 at 300 dpi: 980 x 980 imageable.
    EXPECT_EQ(v.Long(SECT_PAGE_PIXELS, 0), 980 * 300 / 720);
    EXPECT_EQ(v.Long(SECT_PAGE_PIXELS, 6 * 8), 980 * 300 / 720);
    // Geometry: portrait half then landscape half.
    EXPECT_EQ(+v.Sect(SECT_PAPER_GEOMETRY).entrySize, 56u);
    // One geometry record takes 28 bytes and an entry of 56 covers both orientations. With three
    // papers the landscape half starts at record 3, so paper 2 is record 2 in portrait and record
    // 5 in landscape.
    EXPECT_EQ(v.Long(SECT_PAPER_GEOMETRY, 28 * 2), 6120);
    EXPECT_EQ(v.Long(SECT_PAPER_GEOMETRY, 28 * 5 + 20), 5880);
}

TEST_F(CfgBlockTest, CapabilityFlags) {
    auto flags = [&](const std::string& body) {
        BlockView v(Build(kBase + body));
        return v.hdr ? v.hdr->capFlags : 0xFFFFFFFFu;
    };
    DWORD f = flags("*Dithering: Printer\n*DefaultDithering: Printer\n");
    EXPECT_EQ(f & (CFGF_PRINTER_HT | CFGF_PRINTER_HT_DEFAULT), CFGF_PRINTER_HT | CFGF_PRINTER_HT_DEFAULT);
    f = flags("*Dithering: Driver\n*DefaultDithering: Printer\n");
    // A default counts only if the same method is also offered: Printer is named as the default
    // but only Driver is listed, so neither printer bit may be set.
    EXPECT_EQ(f & (CFGF_DRIVER_HT | CFGF_PRINTER_HT_DEFAULT | CFGF_PRINTER_HT), CFGF_DRIVER_HT);
    f = flags("*HideROMFonts: True\n*LanguageVersion: \"French\"\n*LandscapeOrientation: Minus90\n"
              "*EnableTextClipping: True\n*DuplexDevice: True\n*Collate: True\n*StrokeTraps: Driver\n");
    EXPECT_EQ(f & (CFGF_HIDE_ROM_FONTS | CFGF_NON_ENGLISH | CFGF_LAND_MINUS90 | CFGF_TEXT_CLIP | CFGF_DUPLEX |
                   CFGF_COLLATE | CFGF_STROKETRAPS_DRIVER | CFGF_LOADBALANCE),
              CFGF_HIDE_ROM_FONTS | CFGF_NON_ENGLISH | CFGF_LAND_MINUS90 | CFGF_TEXT_CLIP | CFGF_DUPLEX | CFGF_COLLATE |
                  CFGF_STROKETRAPS_DRIVER | CFGF_LOADBALANCE);
    BlockView v(Build(kBase + "*LanguageVersion: \"French\"\n"));
    // French gives language number 12, where a text without a language line gives 9.
    EXPECT_EQ(+v.hdr->langId, 12);
}

TEST_F(CfgBlockTest, ListSections) {
    HGLOBAL h = Build(kBase +
                      "*OutputBin A: 1\n*OutputBin B: 2\n*PageStackOrder B: Reverse\n*StapleDirection B: FromBottom\n"
                      "*StapleDirection A: FromTop\n*DefaultOutputBin: B\n"
                      "*ColorMap Vivid/Vivid Colour: \"1\"\n*ColorMap Gray: \"2\"\n*GrayscaleMap: Gray\n"
                      "*DefaultColorMap: Gray\n"
                      "*ColorSpace sRGB/Standard RGB: \"0\"\n"
                      "*FontMapping: forcerom\n*FontMapping: Suppress\n*DownloadMethod: Bitmap\n"
                      "*DefaultDownloadMethod: outline\n"
                      "*InsertSheetCode Blank: \"33\"\n*InsertSheetCode blank: \"44\"\n*InsertSheetCode Odd: \"5\"\n"
                      "*Environment Memory: \"64\"\n*Product: \"Model X\"\n*PlugIn: P.DLL\n*ADSRenderer: ADS\n"
                      "*Orientation Portrait: \"@PJL P\\n\"\n*FileVersion: \"3.1\"\n");
    ASSERT_NE(h, 0u);
    BlockView v(h);
    // The stacking and stapling lines are matched to bins by name, not by position: those of B
    // come before that of A. FromTop sets no bit, so the flags of A stay 0.
    EXPECT_EQ(v.Word(SECT_BIN_FLAGS, 0), 0);
    EXPECT_EQ(v.Word(SECT_BIN_FLAGS, 1), CFG_BIN_REVERSE_STACK | CFG_BIN_STAPLE_BOTTOM);
    EXPECT_EQ(+v.Sect(SECT_BIN_FLAGS).defIndex, 1);
    EXPECT_EQ(v.Wide(SECT_BIN_VALUES, 1), u"2");
    // Colour maps: internal names first, then display names.
    EXPECT_EQ(v.Wide(SECT_CMAP_INTERNAL, 0), u"Vivid");
    EXPECT_EQ(v.Wide(SECT_CMAP_NAMES, 0), u"Vivid Colour");
    EXPECT_EQ(v.Word(SECT_CMAP_GRAY, 0), 0);
    // Only the map named by the grayscale line is marked with 1; Vivid keeps 0.
    EXPECT_EQ(v.Word(SECT_CMAP_GRAY, 1), 1);
    EXPECT_EQ(+v.Sect(SECT_CMAP_GRAY).defIndex, 1);
    EXPECT_EQ(v.Wide(SECT_CSPACE_INTERNAL, 0), u"sRGB");
    EXPECT_EQ(v.Wide(SECT_CSPACE_NAMES, 0), u"Standard RGB");
    EXPECT_EQ(v.Word(SECT_FONTMAP_IDS, 0), 2);
    EXPECT_EQ(v.Word(SECT_FONTMAP_IDS, 1), 5);
    EXPECT_EQ(+v.Sect(SECT_FONTMAP_VALUES).count, 0);  // no keyword gives font mappings a value
    EXPECT_EQ(v.Word(SECT_DLMETHOD_IDS, 0), 0);
    // Only Bitmap is listed as a method. The default line names outline in lower case, and it is
    // still expected as entry 1 with its own identifier and as the default.
    EXPECT_EQ(v.Word(SECT_DLMETHOD_IDS, 1), 1);
    EXPECT_EQ(+v.Sect(SECT_DLMETHOD_IDS).defIndex, 1);
    // Insertion codes: a later entry of the same type wins; a name that is no
    // page type makes the count larger and stays empty.
    EXPECT_EQ(+v.Sect(SECT_INS_CODES).count, 16);  // 14 page types, "blank", "Odd"
    // "Blank" and "blank" lead to the same slot, so the later "44" replaces "33" there.
    EXPECT_EQ(v.Ansi(SECT_INS_CODES, 3), "44");
    EXPECT_EQ(v.Ansi(SECT_INS_CODES, 14), "");
    EXPECT_EQ(v.Ansi(SECT_INS_CODES, 15), "");
    EXPECT_EQ(v.Wide(SECT_ENV_NAMES, 0), u"Memory");
    EXPECT_EQ(v.Wide(SECT_ENV_VALUES, 0), u"64");
    EXPECT_EQ(v.Ansi(SECT_MODEL, 0), "Model X");
    EXPECT_EQ(v.Ansi(SECT_PDD_VERSION, 0), "3.1");
    EXPECT_EQ(v.Wide(SECT_PLUGIN, 0), u"P.DLL");
    EXPECT_EQ(v.Wide(SECT_RENDERER, 0), u"ADS");
    // The description text holds a backslash followed by the letter n, and the section must hold a
    // real line feed in its place.
    EXPECT_EQ(v.Ansi(SECT_PJL_PORTRAIT, 0), "@PJL P\n");
    EXPECT_EQ(+v.Sect(SECT_PJL_LANDSCAPE).count, 0);
}

TEST_F(CfgBlockTest, AnsiTextsBecomeUtf16) {
    // The literal is split after \xdf because the next letter, e, is a hex digit and would
    // otherwise be read as part of the escape. Paper names are widened to UTF-16, while the model
    // section keeps its single bytes unchanged.
    BlockView v(Build(kBase + "*PageSize A5/Gr\xf6\xdf" "e A5: \"25\"\n*Product: \"Caf\xe9\"\n"));
    EXPECT_EQ(v.Wide(SECT_PAPER_NAMES, 1), u"Gr\u00f6\u00dfe A5");
    EXPECT_EQ(v.Ansi(SECT_MODEL, 0), "Caf\xe9");
}

TEST_F(CfgBlockTest, SectionLockIdsAndRebuild) {
    HGLOBAL h = Build(kBase);
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    for (const CfgSection& s : hdr->sect) EXPECT_EQ(+s.lockId, 0u);
    // Locking all sections gives each one with data a run-time address. The single lock below must
    // return that same address, and its unlock must leave the outer lock in place.
    ASSERT_TRUE(LockSectionHandles(hdr->sect, kCfgSectionCount));
    const BYTE* direct = CFG_LockSection(hdr, SECT_RES_DPI);
    EXPECT_EQ(CFG_SectionAddress(hdr->sect[SECT_RES_DPI]), direct);
    CFG_UnlockSection(hdr, SECT_RES_DPI);
    // The stored form never holds a run-time field.
    std::vector<BYTE> stored;
    // The stored form is written while the sections are still locked, because only then are there
    // live handles and lock values that could leak into it.
    ASSERT_TRUE(CFG_WriteStoredForm(hdr, stored));
    CfgHeader copy;
    std::memcpy(&copy, stored.data(), sizeof copy);
    for (const CfgSection& s : copy.sect) {
        EXPECT_EQ(+s.hData, 0u);
        EXPECT_EQ(+s.lockId, 0u);
    }
    UnlockSectionHandles(hdr->sect, kCfgSectionCount);
    EXPECT_EQ(+hdr->sect[SECT_RES_DPI].lockId, 0u);
    // The low byte of the flags is the lock count of the memory object, so 0 shows that each lock
    // was matched by an unlock.
    EXPECT_EQ(GlobalFlags(hdr->sect[SECT_RES_DPI].hData) & 0xFF, 0u);
    GlobalUnlock(h);
}

TEST_F(CfgBlockTest, RebuildOverAStaleHeaderKeepsNothingOfIt) {
    PddParse p(WritePdd("r.pdd", kBase));
    HGLOBAL h = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    // All bits are set beforehand so that a build which only added its flags to the old ones would
    // be noticed. The result must be exactly the flags of the minimal text.
    hdr->capFlags = 0xFFFFFFFF;  // as left by a cache that failed to load
    hdr->custMaxW = 1234;
    hdr->hContext = p.handle;
    ASSERT_TRUE(PDD_GetConfig(h));
    EXPECT_EQ(+hdr->capFlags, 0x83B800u);
    EXPECT_EQ(+hdr->custMaxW, 0);
    GlobalUnlock(h);
    CFG_FreeBlock(h);
}

TEST_F(CfgBlockTest, StoredFormRoundTripAndCorruptForms) {
    HGLOBAL h = Build(kBase + "*CustomDriverDither M: 2 2 1 2 3 4\n*Product: \"RT\"\n");
    std::vector<BYTE> good = Stored(h);
    // The temporary view lives until the end of the full expression, so the header stays locked
    // while its size is worked out.
    ASSERT_EQ(good.size(), CFG_StoredSize(BlockView(h).hdr));
    size_t live = VnGlobalLiveCount();

    // Each call loads into a fresh block and frees it, so the live count can be compared
    // afterwards. A refused load must leave no section handle behind, even if the fault lies in a
    // late section. Passing null for the second argument skips writing the block out again.
    auto load = [](const std::vector<BYTE>& bytes, std::vector<BYTE>* again) {
        HGLOBAL b = CFG_NewBlock();
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(b));
        BOOL ok = CFG_LoadStoredForm(hdr, bytes.data(), bytes.size());
        if (ok && again) {
            EXPECT_TRUE(CFG_WriteStoredForm(hdr, *again));
        }
        if (!ok) {
            for (const CfgSection& s : hdr->sect) EXPECT_EQ(+s.hData, 0u);
        }
        GlobalUnlock(b);
        CFG_FreeBlock(b);
        return ok;
    };
    std::vector<BYTE> again;
    ASSERT_TRUE(load(good, &again));
    EXPECT_EQ(again, good);
    EXPECT_EQ(VnGlobalLiveCount(), live);

    // A section descriptor takes 24 bytes and the first starts after 92 bytes of fixed fields. The
    // fields changed below lie at +0 count, +4 entry size, +8 total and +12 default index; +16 and
    // +20 hold run-time values.
    auto desc = [](size_t s) { return 92 + 24 * s; };
    auto put = [](std::vector<BYTE>& b, size_t at, DWORD v) { std::memcpy(b.data() + at, &v, 4); };
    // Each change breaks one rule of the stored form while keeping the others where it can, so
    // that one particular check has to refuse it. For the missing terminator, the last 42 bytes
    // are the fourteen insertion codes of two letters and a zero each, 14 x 3, so the byte just
    // before them is the zero that ends the key.
    struct Corruption {
        const char* what;
        std::function<void(std::vector<BYTE>&)> apply;
    } corruptions[] = {
        {"short header", [](std::vector<BYTE>& b) { b.resize(1000); }},
        {"short data", [](std::vector<BYTE>& b) { b.pop_back(); }},
        {"version", [](std::vector<BYTE>& b) { b[4] = 8; }},
        {"total not count x size", [&](std::vector<BYTE>& b) { put(b, desc(SECT_MODEL) + 8, 2); }},
        {"huge total", [&](std::vector<BYTE>& b) {
             // Entry size and total are raised together, so they still agree for a single entry.
             // Only a comparison with the number of bytes supplied can refuse the form.
             put(b, desc(SECT_MODEL) + 4, 0x40000000);
             put(b, desc(SECT_MODEL) + 8, 0x40000000);
         }},
        {"negative count", [&](std::vector<BYTE>& b) { put(b, desc(SECT_RES_DPI), 0xFFFFFFFF); }},
        {"default beyond count", [&](std::vector<BYTE>& b) { put(b, desc(SECT_PAPER_NAMES) + 12, 5); }},
        {"wrong record size", [&](std::vector<BYTE>& b) {
             // Size and total agree again, so the form can be refused only because this section
             // has a fixed record size.
             put(b, desc(SECT_RES_DPI) + 4, 4);
             put(b, desc(SECT_RES_DPI) + 8, 4);
         }},
        {"text without terminator", [&](std::vector<BYTE>& b) { b[b.size() - 42 - 1] = 'X'; }},  // end of the key
        {"matrix outside thresholds", [&](std::vector<BYTE>& b) {
             // The matrix record is the only entry of section 36: move its offset.
             size_t at = 1364;
             // Section data follow the header in section order without gaps, so adding the totals
             // of the earlier sections to 1364 gives the start of the matrix record. The 2 x 2
             // matrix needs 4 bytes; with its offset at 1 it would end at 5, beyond the 4
             // threshold bytes.
             for (int s = 0; s < SECT_DITHER_MATRICES; ++s) {
                 DWORD t;
                 std::memcpy(&t, b.data() + desc(s) + 8, 4);
                 at += t;
             }
             put(b, at + 12, 1);
         }},
    };
    for (const Corruption& c : corruptions) {
        // The change is made to a fresh copy each time, so one corruption cannot hide behind
        // another.
        std::vector<BYTE> bad = good;
        c.apply(bad);
        EXPECT_FALSE(load(bad, nullptr)) << c.what;
    }
    EXPECT_EQ(VnGlobalLiveCount(), live);
    // Run-time fields of a stored form are never taken as handles.
    std::vector<BYTE> withHandles = good;
    put(withHandles, 0, 77);
    put(withHandles, desc(SECT_PAPER_NAMES) + 16, 12345);
    put(withHandles, desc(SECT_PAPER_NAMES) + 20, 999);
    // The output vector still holds the bytes of the earlier load, so equality also shows that
    // writing replaces the old content instead of appending to it.
    ASSERT_TRUE(load(withHandles, &again));
    EXPECT_EQ(again, good);
}

// ---------------------------------------------------------------------------
// The sample printer

std::string ReadAll(const std::string& path) {
    // Binary mode keeps the line endings as they are in the file. A file that cannot be opened
    // gives an empty string, which then shows up as keywords that are not found.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(CfgBlockTest, SamplePrinterUsesEveryKeywordAndParsesCleanly) {
    const std::string pdd = std::string(VN_SAMPLES) + "/VNCL9000.PDD";
    // The line feed put in front lets a keyword on the very first line be found by the same search
    // for a line feed and a star.
    const std::string text = "\n" + ReadAll(pdd) + "\n" + ReadAll(std::string(VN_SAMPLES) + "/VNCL9000.INC");
    const PDDKeyRow* table = PDD_KeyTable();
    for (int i = 0; i < kPddKeywordCount; ++i) {
        // An object renderer would turn the sample into an object-stream
        // device that prints no PCL; the edge fixture of the section tests
        // carries that keyword instead.
        if (std::string(table[i].keyword) == "ADSRenderer:") continue;
        std::string k = std::string("\n*") + table[i].keyword;
        // A keyword that takes an option has no colon in the table, so a blank is added. Without
        // it a short keyword would also be found at the start of a longer one.
        if (k.back() != ':') k += ' ';
        EXPECT_NE(text.find(k), std::string::npos) << "the sample does not use " << table[i].keyword;
    }

    std::vector<vn::test::PddReport> reports;
    std::u16string path = vn::test::U16(pdd);
    HGLOBAL h = CFG_BuildFromPdd(path.c_str(), vn::test::RecordReport, &reports);
    ASSERT_NE(h, 0u);
    // The handle is recorded at once, so the block is freed even if a later ASSERT leaves the test
    // early.
    blocks_.push_back(h);
    // Any report from the parse fails the test, and its text and module go into the failure
    // message.
    for (const auto& r : reports) ADD_FAILURE() << r.message << " (" << r.module << ")";
    BlockView v(h);
    for (int s = 0; s < kCfgSectionCount; ++s) {
        if (s == SECT_FONTMAP_VALUES) continue;  // never has data
        if (s == SECT_RENDERER) continue;        // no object renderer (above)
        EXPECT_GT(+v.Sect(s).total, 0u) << "section " << s << " is empty";
    }
    EXPECT_EQ(v.Ansi(SECT_MODEL, 0), "Varno ColorLaser 9000");
    EXPECT_EQ(+v.hdr->pdlWord, 0x8001);
    EXPECT_EQ(+v.Sect(SECT_PAPER_IDS).count, 6);
    std::vector<WORD> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(v.Word(SECT_PAPER_IDS, i));
    EXPECT_EQ(ids, (std::vector<WORD>{1, 9, 5, 257, 256, 258}));  // Letter A4 Legal Banner Custom UserSize
    EXPECT_EQ(+v.hdr->custIndex, 4);
    EXPECT_EQ(+v.hdr->aliasIndex, 5);
    EXPECT_EQ(v.Wide(SECT_PAPER_NAMES, 0), u"US Letter");
    EXPECT_EQ(+v.Sect(SECT_PAPER_NAMES).defIndex, 0);
    EXPECT_EQ(+v.Sect(SECT_RES_NAMES).count, 3);
    EXPECT_EQ(+v.Sect(SECT_TRAY_IDS).count, 4);
    EXPECT_EQ(v.Word(SECT_TRAY_IDS, 0), 1);
    EXPECT_EQ(v.Word(SECT_TRAY_IDS, 1), 2);
    // Six papers at three resolutions make 18 entries for one orientation.
    EXPECT_EQ(+v.Sect(SECT_PAGE_PIXELS).count, 18);
    EXPECT_EQ(+v.Sect(SECT_DITHER_THRESHOLDS).total, 16u);
    // Legal's landscape area came from a ".landscape" line.
    EXPECT_EQ(v.Long(SECT_PAPER_GEOMETRY, 28 * (6 + 2) + 16), 180);
    // The stored form loads back to the same bytes.
    std::vector<BYTE> stored = Stored(h), again;
    HGLOBAL b = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(b));
    ASSERT_TRUE(CFG_LoadStoredForm(hdr, stored.data(), stored.size()));
    ASSERT_TRUE(CFG_WriteStoredForm(hdr, again));
    EXPECT_EQ(again, stored);
    GlobalUnlock(b);
    CFG_FreeBlock(b);
}

TEST_F(CfgBlockTest, ReadPddFileFailsCleanly) {
    HGLOBAL h = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    std::u16string missing = vn::test::U16(Root() + "/missing.pdd");
    // A missing file must leave the block as it was for the next use: no context and no section
    // data. The same block is then filled from a good file.
    EXPECT_FALSE(DDIReadPDDFile(h, hdr, missing.c_str()));
    EXPECT_EQ(+hdr->hContext, 0u);
    for (const CfgSection& s : hdr->sect) EXPECT_EQ(+s.hData, 0u);
    std::u16string good = vn::test::U16(WritePdd("ok.pdd", kBase));
    EXPECT_TRUE(DDIReadPDDFile(h, hdr, good.c_str()));
    // The context is 0 after success too, so the finished block holds section data but no link to
    // the parse.
    EXPECT_EQ(+hdr->hContext, 0u);
    EXPECT_NE(+hdr->sect[SECT_PAPER_NAMES].hData, 0u);
    GlobalUnlock(h);
    CFG_FreeBlock(h);
}

}  // namespace
