// Numeric keys: the return conventions of every key family, clamping,
// refusals, and the devmode bytes each setter changes.
#include <gtest/gtest.h>

#include <cstring>

#include "config/sectinfo.h"
#include "ddiapi_support.h"

using namespace ddiapitest;
using namespace secttest;

namespace {

// One set followed by one get on a fresh current devmode over the sample
// printer (colour, PCL 5, one copy, DM_COLLATE set, lightness and
// saturation 0).
struct KeyRow {
    DWORD key;
    LONG value;
    LONG setResult;
    LONG getAfter;
};

// -1 is a genuine get result (key 24, for example), so the rows that skip the get carry kNoGet -
// 1, which is -2, as key 11 does.
constexpr LONG kNoGet = -1;

// Each row starts from a fresh devmode, so rows cannot influence each other and their order is
// free. Some show what is kept of a large value: key 17 takes 70000 and reads back 4464, its low
// 16 bits; key 94 takes 0x105 and reads back 5, its low byte; key 44 takes 9 and reads back 1.
// Others return the stored value instead of 1, as key 73 does with 0xFF.
const KeyRow kKeys[] = {
    // Lists: index in range, index outside.
    {10, 1, 1, 1}, {10, 99, 0, 0}, {18, 1, 1, 1}, {18, 1000, 0, 0}, {20, 0, 1, 0}, {20, -1, 0, 0},
    {17, 70000, 1, 70000 & 0xFFFF},  // stored without a range test
    {19, 3, 1, 3},
    // Copies: the whole value within the printer's 1 to 999 (its low 16
    // bits would make 0x10005 five copies).
    {21, 3, 1, 3}, {21, 0, 0, 1}, {21, 0x10005, 0, 1}, {21, 0xFFFF, 0, 1}, {21, 999, 1, 999}, {21, 1000, 0, 1},
    {21, 32767, 0, 1}, {21, -1, 0, 1},
    {22, 1, 1, 1}, {22, 3, 1, 3}, {22, 4, 0, 0},
    {23, 18, 1, 18}, {23, 19, 0, 0},
    {24, 3, -1, -1}, {166, 3, -1, -1},  // the sample has colour maps
    {27, 5, 0, 1},
    {28, 4, 1, 4}, {28, 5, 0, 0}, {170, 2, 1, 2},
    {31, -100, 1, -100}, {31, 101, 0, 0}, {36, 100, 1, 100}, {169, -101, 0, 0},
    {40, -7, 1, -7}, {41, 4000, 1, 4000}, {41, 4001, 0, 0},
    {43, 6, 1, 6}, {43, 5, 0, 0}, {44, 9, 1, 1}, {45, 4, 1, 4}, {45, 5, 0, 0}, {46, 0xFFFF, 1, 0xFFFF},
    {47, 2, -1, 0}, {47, 0, 1, 0},
    {48, 9, 1, 9}, {48, 0, 0, 3}, {48, 11, 0, 3},  // fixture: 0x8001, code 3
    {49, 0, 0, 0}, {49, 3, 3, 3}, {49, 4, -1, 0},
    {50, 1, 1, 1}, {50, 2, -1, 0},
    {52, 1, 1, 1}, {52, 3, 1, 3}, {52, 7, 1, 0},
    {53, 2, 1, 2}, {53, 3, 0, 0}, {54, 4, 1, 4}, {54, 5, 0, 0},
    {67, 0, 1, 0},
    {71, 2, 1, 1},
    {73, 0x1FF, 0xFF, 0xFF}, {73, 0, 0, 0}, {74, 0x10002, 2, 2},
    {76, 0, 1, 0}, {76, -1, 0, 0}, {77, 1, 1, 1}, {77, 2, 0, 0},
    {86, 70000, 1, 70000 & 0xFFFF}, {90, 5, 1, 5},
    {91, 3, 1, 3}, {91, 4, 0, 0}, {92, 1, 1, 1}, {92, 2, 0, 0}, {93, 1, 1, 1}, {93, 2, 1, 2}, {93, 4, 0, 0},
    {94, 0x105, 1, 5}, {95, 7, 1, 1}, {96, -5, 1, -5},
    {97, 1, 1, 1}, {97, 2, 0, 0}, {98, 1, 1, 1}, {98, 1000, 0, 0}, {99, 2, 1, 2}, {99, 3, 0, 0},
    {100, 1, 1, 1}, {101, 0, 1, 0}, {102, 1, 1, 1},
    {103, 5, 1, 1},
    {106, 2, 0, 0},
    {165, 1, 1, 1}, {165, 2, 0, 0},
    {172, 2, 1, 2}, {172, 3, 0, 0}, {175, 1, 1, 1},
    {179, 1, 1, 1}, {179, 2, 0, 0}, {182, 0, 1, 0},
    {184, 1, 1, 1}, {185, 1, 0, 0}, {187, 1, 0, 0},
    {189, 1, 1, 1}, {189, 2, 0, 0},
    {190, 5, 1, 1},
    {191, 7, 1, 0}, {194, -1, 1, 0}, {198, 1, 1, 0},
    // Read-only keys: set gives 0.
    {9, 1, 0, 0}, {11, 1, 0, kNoGet - 1}, {51, 1, 0, 0}, {55, 5, 0, 1}, {56, 1, 0, 0}, {72, 1, 0, 0},
    {80, 1, 0, 7}, {81, 1, 0, 0}, {82, 1, 0, 60}, {83, 1, 0, 0}, {115, 1, 0, 0}, {117, 1, 0, -1},
    {118, 1, 0, -1}, {171, 1, 0, 0x20006}, {188, 1, 0, 0},
    // No DWORD keys.
    {0, 1, 0, -1}, {8, 1, 0, -1}, {37, 1, 0, -1}, {39, 1, 0, -1}, {75, 1, 0, -1}, {79, 1, 0, -1},
    {110, 1, 0, -1}, {119, 1, 0, -1}, {164, 1, 0, -1}, {177, 1, 0, -1}, {178, 1, 0, -1}, {183, 1, 0, -1},
    {199, 1, 0, -1}, {0xFFFFFFFF, 1, 0, -1},
};

class DWordTest : public DdiTest {};

TEST_F(DWordTest, ReturnConventionsOfEveryKeyFamily) {
    HGLOBAL h = Load(SamplePdd());
    for (const KeyRow& r : kKeys) {
        SCOPED_TRACE(testing::Message() << "key " << r.key << " value " << r.value);
        DRIVERDEVMODE dm = Current(h);
        // Snapshot for the byte comparison below; it must be taken before the set.
        const DRIVERDEVMODE before = dm;
        EXPECT_EQ(DDISetDWord(&dm, r.key, r.value), r.setResult);
        // A refused value (and a read-only or unknown key) changes no byte;
        // key 22 is the one exception (it writes portrait). The rows of
        // result 0 that succeed (keys 49 and 73 set to 0) find those fields
        // already 0.
        if (r.setResult <= 0 && r.key != 22) {
            // Comparing the whole structure also catches a stray write to a field that the key's
            // getter does not read.
            EXPECT_EQ(std::memcmp(&dm, &before, sizeof dm), 0);
        }
        if (r.getAfter != kNoGet - 1) {
            EXPECT_EQ(DDIGetDWord(&dm, r.key), r.getAfter);
        }
    }
}

TEST_F(DWordTest, SizeWordAndNullDevmode) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    // With a size word the getter does not accept, each key from 0 to 200 reads -1, while the
    // setter does not depend on it and still stores four copies.
    dm.wPrivSize = 483;
    for (DWORD key = 0; key <= 200; ++key) EXPECT_EQ(DDIGetDWord(&dm, key), -1) << key;
    EXPECT_EQ(DDISetDWord(&dm, 21, 4), 1);
    EXPECT_EQ(dm.dm.dmCopies, 4);
    // A null devmode gives the same answers as an unknown key: -1 from the getter and 0 from the
    // setter.
    EXPECT_EQ(DDIGetDWord(nullptr, 27), -1);
    EXPECT_EQ(DDISetDWord(nullptr, 21, 2), 0);
}

TEST_F(DWordTest, OrientationBytesAndRefusalWritesPortrait) {
    HGLOBAL h = Load(SamplePdd());
    const SHORT dmOrient[4] = {1, 2, 1, 2};
    // The two bits of the code trade places in bOrientation: code 1 is stored as 2 and code 2 as
    // 1, while 0 and 3 stay. dmOrientation follows only the low bit of the code, so 0 and 2 are
    // portrait (1), and 1 and 3 landscape (2).
    const BYTE orientByte[4] = {0, 2, 1, 3};
    for (LONG code = 0; code < 4; ++code) {
        DRIVERDEVMODE dm = Current(h);
        EXPECT_EQ(DDISetDWord(&dm, 22, code), 1);
        EXPECT_EQ(dm.dm.dmOrientation, dmOrient[code]);
        EXPECT_EQ(dm.bOrientation, orientByte[code]);
        EXPECT_EQ(DDIGetDWord(&dm, 22), code);
    }
    DRIVERDEVMODE dm = Current(h);
    // Starts from landscape in both fields, so that the reset to portrait by the refused code 9 is
    // visible.
    dm.dm.dmOrientation = 2;
    dm.bOrientation = 3;
    EXPECT_EQ(DDISetDWord(&dm, 22, 9), 0);
    EXPECT_EQ(dm.dm.dmOrientation, 1);
    EXPECT_EQ(dm.bOrientation, 0);
}

TEST_F(DWordTest, DuplexFollowsEmulationAndCollateNeedsItsField) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    dm.wPDL |= DMPDL_OBJECTSTREAM;
    EXPECT_EQ(DDISetDWord(&dm, 48, 9), 1);  // PostScript
    // Choosing an emulation replaces the language bits but keeps DMPDL_OBJECTSTREAM, which was set
    // beforehand to prove it.
    EXPECT_EQ(dm.wPDL, DMPDL_OBJECTSTREAM | DMPDL_POSTSCRIPT);
    EXPECT_EQ(DDISetDWord(&dm, 49, 2), 2);
    // Under PostScript the value is exchanged on the way in and again on the way out: key 49 set
    // to 2 is stored as 3 and reads back as 2.
    EXPECT_EQ(dm.dm.dmDuplex, 3);
    EXPECT_TRUE(dm.dm.dmFields & DM_DUPLEX);
    EXPECT_EQ(DDIGetDWord(&dm, 49), 2);
    EXPECT_EQ(DDISetDWord(&dm, 48, 4), 1);  // 0x8002, PCL 5e colour
    // The PostScript bit is gone and the PCL 5e and colour bits have taken its place; dmDuplex
    // still holds 3 from before, which the next read returns unchanged.
    EXPECT_EQ(dm.wPDL, DMPDL_OBJECTSTREAM | DMPDL_COLOR | DMPDL_PCL5E);
    EXPECT_EQ(DDIGetDWord(&dm, 49), 3);  // no exchange outside PostScript
    // This 0 is the value that was set, not a refusal: key 49 answers with the duplex value, and
    // setting 0 also takes DM_DUPLEX out of dmFields.
    EXPECT_EQ(DDISetDWord(&dm, 49, 0), 0);
    EXPECT_FALSE(dm.dm.dmFields & DM_DUPLEX);
    // The getter can answer 11 for a language word that the setter cannot produce, since the key
    // table shows 11 refused for key 48.
    dm.wPDL = 0x20;
    EXPECT_EQ(DDIGetDWord(&dm, 48), 11);
    // A dmDuplex of 7 with DM_DUPLEX cleared reads as 0 instead of being passed through.
    dm.dm.dmDuplex = 7;
    EXPECT_EQ(DDIGetDWord(&dm, 49), 0);

    // Without DM_COLLATE in dmFields the set is refused. As the value is 0 too, the result alone
    // would prove little, so dmCollate is set to 1 first and must keep it.
    dm.dm.dmFields &= ~DM_COLLATE;
    dm.dm.dmCollate = 1;
    EXPECT_EQ(DDISetDWord(&dm, 50, 0), 0);
    EXPECT_EQ(dm.dm.dmCollate, 1);
}

TEST_F(DWordTest, OutputCapsKeepOtherBits) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    // Starts with paths to GDI plus two unrelated bits. Value 1 must swap paths for text to GDI
    // and leave the clipping and landscape bits alone.
    dm.bOutputFlags = DMOUT_TEXT_CLIPPING | DMOUT_LANDSCAPE_REVERSAL | DMOUT_PATHS_TO_GDI;
    EXPECT_EQ(DDISetDWord(&dm, 52, 1), 1);
    EXPECT_EQ(dm.bOutputFlags, DMOUT_TEXT_CLIPPING | DMOUT_LANDSCAPE_REVERSAL | DMOUT_TEXT_TO_GDI);
    // A value outside the known choices still returns 1 but leaves the byte as it was; the row
    // {52, 7, 1, 0} of the key table shows the same.
    EXPECT_EQ(DDISetDWord(&dm, 52, 9), 1);
    EXPECT_EQ(dm.bOutputFlags, DMOUT_TEXT_CLIPPING | DMOUT_LANDSCAPE_REVERSAL | DMOUT_TEXT_TO_GDI);
}

TEST_F(DWordTest, DownloadMethodMustBeListed) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    // A neighbouring setting with a value other than 0, to show that key 47 writes only the
    // download method.
    dm.bFontMapping = 2;
    EXPECT_EQ(DDISetDWord(&dm, 47, 1), 1);
    EXPECT_EQ(dm.bDownloadMethod, 1);
    EXPECT_EQ(dm.bFontMapping, 2);
    // No listed method with value 1 any more.
    EditSection(h, SECT_DLMETHOD_IDS, [](BYTE* p, const CfgSection& s) { std::memset(p, 0, s.total); });
    // Back to 0, because the earlier set left 1 and a refused set that wrote 1 again would go
    // unnoticed. The devmode need not be rebuilt after the edit: it reaches the same configuration
    // block through its handle.
    dm.bDownloadMethod = 0;
    EXPECT_EQ(DDISetDWord(&dm, 47, 1), 0);
    EXPECT_EQ(dm.bDownloadMethod, 0);
    // Without a list any of the two passes.
    HGLOBAL small = Load(SmallPdd());
    DRIVERDEVMODE sm = Current(small);
    EXPECT_EQ(DDISetDWord(&sm, 47, 1), 1);
    EXPECT_EQ(sm.bDownloadMethod, 1);
}

TEST_F(DWordTest, CustomSizeIsClampedAndConverted) {
    HGLOBAL h = Load(SamplePdd());
    // Raises the smallest width and fixes the largest length, so that one set hits a lower limit
    // and the other an upper one.
    EditHeader(h, [](CfgHeader& hdr) {
        hdr.custMinW = 720;
        hdr.custMaxL = 14400;
    });
    DRIVERDEVMODE dm = Current(h);
    // 100 lies below the minimum and becomes 720. Custom sizes count 720 units to the inch and
    // dmPaperWidth counts 0.1 mm, so 720 * 254 / 720 gives 254, which is 25.4 mm.
    EXPECT_EQ(DDISetDWord(&dm, 67, 100), 1);
    EXPECT_EQ(dm.wCustomWidth, 720);
    EXPECT_EQ(dm.dm.dmPaperWidth, 254);
    // 20000 is cut to 14400, which is 20 inches: 14400 * 254 / 720 = 5080.
    EXPECT_EQ(DDISetDWord(&dm, 68, 20000), 1);
    EXPECT_EQ(dm.wCustomLength, 14400);
    EXPECT_EQ(dm.dm.dmPaperLength, 5080);
    // Setting a custom size does not add the paper width and length bits to dmFields; only the
    // sample's DM_COLLATE remains.
    EXPECT_EQ(dm.dm.dmFields, DM_COLLATE);
    // With no configuration behind the devmode the size is refused and keys 57 and 78 read -1, yet
    // key 69 still gives a fixed answer.
    DRIVERDEVMODE none = Current(0);
    EXPECT_EQ(DDISetDWord(&none, 67, 1000), 0);
    EXPECT_EQ(DDIGetDWord(&none, 57), -1);
    EXPECT_EQ(DDIGetDWord(&none, 69), 9);
    EXPECT_EQ(DDIGetDWord(&none, 78), -1);
}

// Without limits in the configuration the size still stays inside its
// 16-bit field, and the paper size in 0.1 mm agrees with it.
TEST_F(DWordTest, CustomSizeWithoutLimitsStaysInItsField) {
    HGLOBAL h = Load(SamplePdd());
    // All four limits are 0, which means that no limit is given; it must not be taken as a maximum
    // of 0.
    EditHeader(h, [](CfgHeader& hdr) { hdr.custMinW = hdr.custMinL = hdr.custMaxW = hdr.custMaxL = 0; });
    struct Row {
        DWORD key;
        LONG value;
        WORD stored;
    };
    // Large values stop at 65535 instead of wrapping: 65536 would wrap to 0 and 0x10005 to 5. Zero
    // is no usable size, so negative values become 1.
    const Row rows[] = {
        {67, 720, 720},     {68, 14400, 14400},   {67, 65535, 65535}, {67, 65536, 65535},
        {68, 0x10005, 65535}, {67, 2000000, 65535}, {68, -5, 1},        {67, -70000, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "key " << r.key << " value " << r.value);
        DRIVERDEVMODE dm = Current(h);
        EXPECT_EQ(DDISetDWord(&dm, r.key, r.value), 1);
        EXPECT_EQ(DDIGetDWord(&dm, r.key), r.stored);
        // The largest size gives 65535 * 254 / 720 = 23119, which still fits a signed 16-bit
        // field; the smallest, 1, gives 0 after the integer division.
        const SHORT tenths = static_cast<SHORT>(r.stored * 254 / 720);
        EXPECT_EQ(r.key == 67 ? dm.dm.dmPaperWidth : dm.dm.dmPaperLength, tenths);
    }
}

TEST_F(DWordTest, PaperSetterByKindOfPaper) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE probe = Current(h);
    const LONG n = DDIGetPaperSizeCount(&probe);
    ASSERT_GT(n, 0);
    // Record which kinds of paper the sample really holds; they are checked after the loop.
    bool sawWindows = false, sawPrivate = false, sawCustom = false;
    for (LONG i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        DRIVERDEVMODE dm = Current(h);
        // Both bits are set beforehand so that the setter has something to clear for a standard
        // paper.
        dm.dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        ASSERT_EQ(DDISetDWord(&dm, 10, i), 1);
        // The id comes straight from the configuration section, so the setter is compared with the
        // source data and not with another getter built on it.
        const WORD id = SECTINFO_GetWord(&dm, i, SECT_PAPER_IDS, 0);
        EXPECT_EQ(static_cast<WORD>(dm.dm.dmPaperSize), id);
        EXPECT_EQ(dm.wPaperIndex, i);
        EXPECT_EQ(DDIGetDWord(&dm, 10), i);
        EXPECT_EQ(DDIGetDWord(&dm, 56), id == 256 ? 1 : 0);
        CfgPaperGeometry g[2];
        ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, i, g, sizeof g));
        EXPECT_EQ(dm.sPaperFeed, g[0].feed);
        // Ids below 256 are the standard Windows papers, which dmPaperSize alone describes, so the
        // width and length bits must go. Id 256 is the custom size and higher ids are the
        // printer's own papers; both need their dimensions in the devmode.
        if (id < 256) {
            sawWindows = true;
            EXPECT_FALSE(dm.dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH));
        } else if (id == 256) {
            sawCustom = true;
            EXPECT_EQ(dm.wCustomWidth, g[0].width);
            EXPECT_EQ(dm.dm.dmPaperWidth, g[0].width * 254 / 720);
            EXPECT_EQ(dm.dm.dmPaperLength, g[0].length * 254 / 720);
        } else {
            sawPrivate = true;
            EXPECT_EQ(dm.dm.dmPaperWidth, g[0].width * 254 / 720);
            WCHAR name[32];
            ASSERT_GT(DDIGetPaperSizeName(&dm, name, 32, i), 0);
            EXPECT_EQ(std::u16string(dm.dm.dmFormName), std::u16string(name));
        }
        // States the rule once for the three kinds: at least one of the two bits is left exactly
        // when the id is 256 or more.
        EXPECT_EQ(dm.dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH) ? 1 : 0, id >= 256 ? 1 : 0);
    }
    // Without this a sample lacking one kind would let the test pass with that branch never run.
    EXPECT_TRUE(sawWindows && sawCustom && sawPrivate);
}

TEST_F(DWordTest, ColourRecordsAndLists) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    EXPECT_EQ(DDISetDWord(&dm, 189, 1), 1);
    // Key 189 has no class of its own: one set reaches the colour space of each record.
    for (const CCRECORD& r : dm.color.ccRecords) EXPECT_EQ(r.bColorSpace, 1);
    // Key 173 is class 0 (offset 440), 172 class 3 (432).
    EXPECT_EQ(DDISetDWord(&dm, 173, 2), 1);
    // Raw offsets are used here because the record layout itself is under test: the classes must
    // land on their own bytes.
    EXPECT_EQ(reinterpret_cast<BYTE*>(&dm)[440], 2);
    EXPECT_EQ(reinterpret_cast<BYTE*>(&dm)[432], 0);
    // Rendering kinds: algorithm on colour, printer dither by index.
    dm.color.ccRecords[2].wKind = 0x1230;
    EXPECT_EQ(DDISetDWord(&dm, 29, 3), 1);  // class 1
    EXPECT_EQ(dm.color.ccRecords[2].bRendering, 3);
    // 0x1230 lies outside the kind bits and must survive while the kind itself is replaced.
    EXPECT_EQ(dm.color.ccRecords[2].wKind, 0x1230 | CCKIND_ALGORITHM);
    EXPECT_EQ(DDISetDWord(&dm, 181, 1), 1);
    // The algorithm kind set just before is exchanged for printer dither, not added to it.
    EXPECT_EQ(dm.color.ccRecords[2].wKind, 0x1230 | CCKIND_PRINTER_DITHER);
    // Monochrome: the driver dither list bounds the value.
    dm.wPDL = DMPDL_PCL5;
    const LONG dithers = DDIGetMonoHTCount(&dm);
    ASSERT_GT(dithers, 0);
    // The last valid index is accepted and the count itself, one past the end, is refused below.
    // In monochrome, key 28 writes record 1, whereas key 29 above wrote record 2.
    EXPECT_EQ(DDISetDWord(&dm, 28, dithers - 1), 1);
    EXPECT_EQ(dm.color.ccRecords[1].wKind & CCKIND_MASK, CCKIND_DRIVER_DITHER);
    EXPECT_EQ(DDISetDWord(&dm, 28, dithers), 0);
    // Colour-correction types only without colour maps.
    HGLOBAL small = Load(SmallPdd());
    DRIVERDEVMODE sm = Current(small);
    // The small configuration has no colour maps, so key 24 takes a correction type, up to 7, into
    // the byte that key 173 wrote above. In the sample the same key answers -1.
    EXPECT_EQ(DDISetDWord(&sm, 24, 7), 1);
    EXPECT_EQ(reinterpret_cast<BYTE*>(&sm)[440], 7);
    EXPECT_EQ(DDISetDWord(&sm, 166, 8), 0);
    // The keys that choose from the colour map and colour space lists read -1 here.
    EXPECT_EQ(DDIGetDWord(&sm, 172), -1);
    EXPECT_EQ(DDIGetDWord(&sm, 189), -1);
}

TEST_F(DWordTest, FlagsTiedToCapabilitiesAndLoadBalance) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    // Load balancing is switched on first because the reader of key 186 depends on it.
    dm.dwOptions = DMOPT_LOAD_BALANCE;
    EXPECT_EQ(DDISetDWord(&dm, 186, 1), 1);
    EXPECT_EQ(dm.dwOptions, DMOPT_LOAD_BALANCE | DMOPT_STROKE_TRAPS);
    EXPECT_EQ(DDIGetDWord(&dm, 186), 1);
    EXPECT_EQ(DDIGetDWord(&dm, 188), 1);
    // The stroke traps bit alone is not enough: without load balancing the key reads 0 although
    // its own bit is set.
    dm.dwOptions = DMOPT_STROKE_TRAPS;
    EXPECT_EQ(DDIGetDWord(&dm, 186), 0);

    // Halftoning: the sample offers both.
    EditHeader(h, [](CfgHeader& hdr) { hdr.capFlags = (hdr.capFlags & ~0x18u) | CFGF_PRINTER_HT; });
    // Key 104 reads 1 with printer halftoning alone and 2 once the driver's is offered as well.
    EXPECT_EQ(DDIGetDWord(&dm, 104), 1);
    EXPECT_EQ(DDISetDWord(&dm, 106, 1), 1);
    EXPECT_TRUE(dm.dwOptions & DMOPT_PRINTER_HALFTONE);
    // The set returns 1 even though nothing changes, so a caller cannot tell from the result that
    // the choice was kept.
    EXPECT_EQ(DDISetDWord(&dm, 106, 0), 1);  // no driver halftoning: stays
    EXPECT_TRUE(dm.dwOptions & DMOPT_PRINTER_HALFTONE);
    EditHeader(h, [](CfgHeader& hdr) { hdr.capFlags |= CFGF_DRIVER_HT; });
    EXPECT_EQ(DDIGetDWord(&dm, 104), 2);
    // Now that the driver can halftone too, the same call does clear the printer bit.
    EXPECT_EQ(DDISetDWord(&dm, 106, 0), 1);
    EXPECT_FALSE(dm.dwOptions & DMOPT_PRINTER_HALFTONE);

    // Key 85 changes the shared block, seen through another devmode.
    DRIVERDEVMODE other = Current(h);
    EXPECT_EQ(DDISetDWord(&dm, 85, 1), 1);
    EXPECT_EQ(DDIGetDWord(&other, 85), 1);
    // 2 is refused, so the block still holds 1 until the next line sets it to 0.
    EXPECT_EQ(DDISetDWord(&dm, 85, 2), 0);
    EXPECT_EQ(DDISetDWord(&dm, 85, 0), 1);
    EXPECT_EQ(DDIGetDWord(&other, 85), 0);
}

TEST_F(DWordTest, FontMappingByValueAndIndex) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    const LONG n = DDIGetFontMappingCount(&dm);
    // More than one entry is needed, or the loop could not tell an index from a value.
    ASSERT_GT(n, 1);
    for (LONG i = 0; i < n; ++i) {
        // Keys 114 and 42 are two views of bFontMapping: 114 works with the position in the list
        // and 42 with the value stored at that position.
        const WORD value = SECTINFO_GetWord(&dm, i, SECT_FONTMAP_IDS, 0);
        EXPECT_EQ(DDISetDWord(&dm, 114, i), 1);
        EXPECT_EQ(dm.bFontMapping, value);
        EXPECT_EQ(DDIGetDWord(&dm, 114), i);
        EXPECT_EQ(DDIGetDWord(&dm, 42), value);
    }
    EXPECT_EQ(DDISetDWord(&dm, 114, n), 0);
    EXPECT_EQ(DDISetDWord(&dm, 42, 6), 0);
    // 7 is not in the list. Read by value it falls back to 0, but read by index it gives -1,
    // because no position can be named for it.
    dm.bFontMapping = 7;
    EXPECT_EQ(DDIGetDWord(&dm, 42), 0);
    EXPECT_EQ(DDIGetDWord(&dm, 114), -1);
}

TEST_F(DWordTest, ResolutionAndPaperReaders) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    // One set of the resolution index must also fill both Windows fields, dmPrintQuality for x and
    // dmYResolution for y.
    ASSERT_EQ(DDISetDWord(&dm, 20, 0), 1);
    LONG x = 0, y = 0;
    ASSERT_TRUE(DDIGetResolutionValues(&dm, 0, &x, &y));
    EXPECT_EQ(dm.dm.dmPrintQuality, x);
    EXPECT_EQ(dm.dm.dmYResolution, y);
    EXPECT_EQ(DDIGetDWord(&dm, 112), x);
    EXPECT_EQ(DDIGetDWord(&dm, 113), y);
    // An index past the list makes the derived value unreadable; it is not replaced by the default
    // resolution.
    dm.wResIndex = 500;
    EXPECT_EQ(DDIGetDWord(&dm, 112), -1);
    LONG v[7];
    ASSERT_TRUE(DDIGetPaperDimensions(&dm, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
    // Keys 11 to 16 are the first six paper dimensions in order, so key k matches v[k - 11]; the
    // seventh is key 111, apart from the rest.
    for (DWORD k = 11; k <= 16; ++k) EXPECT_EQ(DDIGetDWord(&dm, k), v[k - 11]) << k;
    EXPECT_EQ(DDIGetDWord(&dm, 111), v[6]);
    dm.wPaperIndex = 500;
    EXPECT_EQ(DDIGetDWord(&dm, 11), -1);
    EXPECT_EQ(DDIGetDWord(&dm, 111), -1);
}

}  // namespace
