// The dither list from configuration blocks: no screens, built-ins by name,
// PDD screens of each kind, the selection, and broken blocks that fail the
// list cleanly.
#include <functional>

#include "halftone_support.h"

using httest::BlockTest;
using httest::Bytes;
using httest::MatrixLines;
using httest::MonoPdd;

namespace {

// Values stay within 1 to 254, so neither 0 nor 255 occurs. With step 7, for example, entry 37 is
// 1 + 259 % 254 = 6. Different steps give the screens different contents, so a matrix read from
// the wrong offset would not match.
Bytes Ramp(LONG n, int step) {
    Bytes b(static_cast<size_t>(n));
    for (LONG i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<BYTE>(1 + (i * step) % 254);
    return b;
}

// The trailing underscore keeps the fixture apart from DitherList, the type the tests use by its
// plain name.
class DitherList_ : public BlockTest {};

TEST_F(DitherList_, NoScreensGiveTheFirstBuiltIn) {
    HGLOBAL h = Build(MonoPdd(""));
    DRIVERDEVMODE dm = Devmode(h);
    DitherList* list = DRVHT_CreateDithers(&dm, httest::KeepRow);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->current, 0);
    ASSERT_NE(list->currentDesc, nullptr);
    // Compares addresses, not contents: a built-in screen points straight at the shared table and
    // is not a copy.
    EXPECT_EQ(list->currentDesc->thresholds, HT_BuiltInThresholds(0, nullptr, nullptr));
    EXPECT_TRUE(list->currentDesc->flags & HTF_PREPARED);
    EXPECT_EQ(DRVHT_DeleteDithers(list), nullptr);
}

TEST_F(DitherList_, BuiltInsByNameAndScreensOfThePdd) {
    // The four sizes cover both special row renderers and the general one. 10 x 6 is not square,
    // so swapping width and height, which the PDD text gives in the order height, width, would
    // show.
    const Bytes m16 = Ramp(256, 7), m8 = Ramp(64, 5), m12 = Ramp(144, 3), m10x6 = Ramp(60, 11);
    HGLOBAL h = Build(MonoPdd("*DriverDither: VNO_Gray64\n*DriverDither: MS_None\n" + MatrixLines("S16", 16, 16, m16) +
                              MatrixLines("S8", 8, 8, m8) + MatrixLines("S12", 12, 12, m12) +
                              MatrixLines("S10x6", 10, 6, m10x6)));
    EXPECT_EQ(reports, 0);
    DRIVERDEVMODE dm = Devmode(h);
    DitherList* list = DRVHT_CreateDithers(&dm, httest::KeepRow);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 6);
    struct Expect {
        LONG w, h;
        WORD flags;  // before preparing
        HTRenderRowProc row;
        const Bytes* thresholds;  // null: a built-in
        int builtIn;
    };
    // List order is the order of the PDD lines. Built-ins carry no flags, and screens from the PDD
    // own their thresholds. Only 8 x 8 and 16 x 16 have a row renderer of their own; other sizes
    // use the general one and are marked HTF_SINGLE.
    const Expect expect[6] = {
        {8, 8, 0, HT_RenderRow8x8, nullptr, 7},
        {16, 16, 0, HT_RenderRow16x16, nullptr, 2},
        {16, 16, HTF_OWNED, HT_RenderRow16x16, &m16, 0},
        {8, 8, HTF_OWNED, HT_RenderRow8x8, &m8, 0},
        {12, 12, HTF_OWNED | HTF_SINGLE, HT_RenderRowANY, &m12, 0},
        {10, 6, HTF_OWNED | HTF_SINGLE, HT_RenderRowANY, &m10x6, 0},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const DitherDesc& d = list->descs[i];
        EXPECT_EQ(d.width, expect[i].w);
        EXPECT_EQ(d.height, expect[i].h);
        // Creating the list already prepared entry 0, so that flag is masked out to let one table
        // serve all six entries.
        EXPECT_EQ(d.flags & ~HTF_PREPARED, expect[i].flags);
        EXPECT_EQ(d.renderRow, expect[i].row);
        EXPECT_EQ(d.scanWriter, &httest::KeepRow);
        // Owned thresholds are compared by content, built-in ones by address.
        if (expect[i].thresholds) {
            EXPECT_EQ(Bytes(d.thresholds, d.thresholds + d.width * d.height), *expect[i].thresholds);
        } else {
            EXPECT_EQ(d.thresholds, HT_BuiltInThresholds(expect[i].builtIn, nullptr, nullptr));
        }
    }
    // Entry 0 is current and prepared; selecting prepares on demand.
    EXPECT_TRUE(list->descs[0].flags & HTF_PREPARED);
    EXPECT_FALSE(list->descs[5].flags & HTF_PREPARED);
    EXPECT_EQ(DRVHT_SelectDither(list, 5), &list->descs[5]);
    EXPECT_TRUE(list->descs[5].flags & HTF_PREPARED);
    EXPECT_EQ(list->current, 5);
    // Selecting the current screen again returns the same descriptor, while an index out of range
    // returns null and leaves entry 5 current.
    EXPECT_EQ(DRVHT_SelectDither(list, 5), &list->descs[5]);
    EXPECT_EQ(DRVHT_SelectDither(list, 6), nullptr);
    EXPECT_EQ(DRVHT_SelectDither(list, -1), nullptr);
    EXPECT_EQ(list->current, 5);
    DRVHT_DeleteDithers(list);
}

// Blocks whose screens cannot be trusted fail the list (and so the
// document start) without reading outside the block.
TEST_F(DitherList_, BrokenBlocksFailTheList) {
    using Edit = std::function<void(HGLOBAL)>;
    // Overwrites the first id in the section, which belongs to the built-in screen MS_Fine.
    auto idOf = [](WORD id) {
        return [id](HGLOBAL h) {
            EditSection(h, SECT_DITHER_IDS, [id](BYTE* p, const CfgSection&) { std::memcpy(p, &id, 2); });
        };
    };
    // Copies the record out, lets the case change it and copies it back, so the edit does not
    // depend on how the record is aligned in the block.
    auto matrix = [](std::function<void(CfgMatrixRecord&)> f) {
        return [f](HGLOBAL h) {
            EditSection(h, SECT_DITHER_MATRICES, [f](BYTE* p, const CfgSection& s) {
                CfgMatrixRecord r;
                std::memcpy(&r, p + s.entrySize, sizeof r);  // entry 1, the PDD screen
                f(r);
                std::memcpy(p + s.entrySize, &r, sizeof r);
            });
        };
    };
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"format version", [](HGLOBAL h) { EditHeader(h, [](CfgHeader& c) { c.version = 32; }); }},
        {"id 8", idOf(8)},
        {"id 256", idOf(256)},
        {"width 0", matrix([](CfgMatrixRecord& r) { r.width = 0; })},
        {"height -1", matrix([](CfgMatrixRecord& r) { r.height = -1; })},
        {"offset past the thresholds", matrix([](CfgMatrixRecord& r) { r.offset = 1; })},
        {"negative offset", matrix([](CfgMatrixRecord& r) { r.offset = -16; })},
        {"huge size", matrix([](CfgMatrixRecord& r) { r.width = r.height = 0x10000; })},
        {"ids shorter than the names",
         [](HGLOBAL h) { EditHeader(h, [](CfgHeader& c) { c.sect[SECT_DITHER_IDS].count = 1; }); }},
        {"matrix records shorter than the names",
         [](HGLOBAL h) { EditHeader(h, [](CfgHeader& c) { c.sect[SECT_DITHER_MATRICES].count = 1; }); }},
        {"no threshold section",
         [](HGLOBAL h) { EditHeader(h, [](CfgHeader& c) { c.sect[SECT_DITHER_THRESHOLDS].count = 0; }); }},
        {"negative count",
         [](HGLOBAL h) { EditHeader(h, [](CfgHeader& c) { c.sect[SECT_DITHER_NAMES].count = -1; }); }},
        {"count past the sections",
         [](HGLOBAL h) {
             EditHeader(h, [](CfgHeader& c) {
                 // The three counts are raised together so that they still agree with each other.
                 // The block must then fail because the entries cannot fit in their sections, not
                 // because the counts differ.
                 c.sect[SECT_DITHER_NAMES].count = c.sect[SECT_DITHER_IDS].count =
                     c.sect[SECT_DITHER_MATRICES].count = 0x7FFFFFFF;
             });
         }},
    };
    const std::string pdd = MonoPdd("*DriverDither: MS_Fine\n" + MatrixLines("Mine", 8, 8, Ramp(64, 9)));
    {
        // The unedited block must give a list of two first. Otherwise a null result below could
        // come from the PDD text and not from the edit.
        HGLOBAL good = Build(pdd);
        DRIVERDEVMODE dm = Devmode(good);
        DitherList* list = DRVHT_CreateDithers(&dm, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 2);
        DRVHT_DeleteDithers(list);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh block for each case keeps the edits from adding up. The fixture frees them all
        // at the end of the test.
        HGLOBAL h = Build(pdd);
        c.edit(h);
        DRIVERDEVMODE dm = Devmode(h);
        EXPECT_EQ(DRVHT_CreateDithers(&dm, nullptr), nullptr);
    }
}

// An unknown screen name is reported and kept with an empty matrix record,
// which fails the list; no configuration fails it too.
TEST_F(DitherList_, UnknownNameOrNoConfigurationFailTheList) {
    HGLOBAL h = Build(MonoPdd("*DriverDither: MS_Fine\n*DriverDither: NoSuchScreen\n"));
    // The parser reports the unknown name but still returns a block, so the failure shows up only
    // when the list is created.
    EXPECT_GT(reports, 0);
    DRIVERDEVMODE dm = Devmode(h);
    EXPECT_EQ(DRVHT_CreateDithers(&dm, nullptr), nullptr);
    // This devmode has handle 0, so there is no block to read at all.
    DRIVERDEVMODE none = Devmode(0);
    EXPECT_EQ(DRVHT_CreateDithers(&none, nullptr), nullptr);
    EXPECT_EQ(DRVHT_CreateDithers(nullptr, nullptr), nullptr);
}

}  // namespace
