// Section-info readers of the driver-data API: the string protocol, entry,
// word, count and default readers, raw entry bytes, paper and resolution
// records, custom page limits, the option lists and the start-up functions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/ddistart.h"
#include "config/sectinfo.h"
#include "sect_support.h"

using namespace secttest;

namespace {

// ---------------------------------------------------------------------------
// String protocol

struct ProtocolRow {
    const char* source;  // nullptr: NULL source
    bool nullDest;
    int capacity;
    int wide;   // result of GetString
    int ansi;   // result of GetStringA2W
    const char16_t* text;  // what the destination holds afterwards (nullptr: untouched)
};

// Counts include the terminating NUL: "Letter" is 6 characters and gives 7. With capacity 6 there
// is room for 5 letters and the NUL, so the result is 6; with capacity 1 only the NUL fits and the
// result is 1. A cut copy therefore returns the capacity itself, and the caller cannot tell 7 of 7
// from a cut by the count alone.
const ProtocolRow kProtocol[] = {
    {"Letter", true, 0, 7, 7, nullptr},     // capacity 0: the size needed
    {"Letter", false, 0, 7, 7, nullptr},
    {"Letter", true, 10, 0, 0, nullptr},    // no destination
    {"Letter", false, 10, 7, 7, u"Letter"},
    {"Letter", false, 7, 7, 7, u"Letter"},  // exactly fits
    {"Letter", false, 6, 6, 6, u"Lette"},   // cut and terminated
    {"Letter", false, 1, 1, 1, u""},
    {"Letter", false, -1, 0, 0, nullptr},
    {"", false, 10, 0, 1, nullptr},         // empty: 0 wide, one character ANSI
    {nullptr, false, 10, 0, 0, nullptr},
};

// Each row runs twice, once as wide text through GetString and once as ANSI through GetStringA2W,
// so the two readers are held to one table and differ only where a row's wide and ansi columns
// differ.
TEST(StringProtocol, PlainStrings) {
    for (const ProtocolRow& r : kProtocol) {
        for (bool ansi : {false, true}) {
            SCOPED_TRACE(testing::Message() << (r.source ? r.source : "(null)") << " cap " << r.capacity
                                            << (ansi ? " ansi" : " wide"));
            WCHAR buf[12];
            // The marker character makes an untouched buffer recognisable, which the checks below
            // depend on.
            std::fill(buf, buf + 12, u'#');
            WCHAR* dest = r.nullDest ? nullptr : buf;
            // A wide string cannot stand for a NULL source, so the call below passes nullptr
            // itself for that row; passing wide.c_str() would turn it into a second empty-string
            // case.
            const std::u16string wide = r.source ? vn::FromUtf8(r.source) : u"";
            const int got = ansi ? GetStringA2W(r.source, dest, r.capacity)
                                 : GetString(r.source ? wide.c_str() : nullptr, dest, r.capacity);
            EXPECT_EQ(got, ansi ? r.ansi : r.wide);
            // A positive count does not mean text was written: a size query returns 7 and leaves
            // the buffer alone, so the row must also have a text. The empty ANSI source is left
            // out of the else branch because its one character is the terminator, which may
            // replace the first marker.
            if (r.text && got > 0) {
                EXPECT_EQ(std::u16string(buf), r.text);
            } else if (!(ansi && r.source && !r.source[0])) {
                EXPECT_EQ(buf[0], u'#');
            }
            // Nothing at or past the capacity.
            const int cap = r.capacity > 0 ? r.capacity : 0;
            // A capacity of 0 or -1 starts the scan at the first character, so the whole buffer
            // must still hold markers. With capacity 6 the scan covers elements 6 to 11.
            for (int i = cap; i < 12; ++i) ASSERT_EQ(buf[i], u'#') << i;
        }
    }
}

// Byte 0x80 is what tells the code page: Windows-1252 maps it to the euro sign U+20AC, while
// Latin-1 would give the control character U+0080. Byte 0xE9 is the same letter in both. Six
// characters and the NUL make 7.
TEST(StringProtocol, AnsiTextIsWidenedFromWindows1252) {
    // The casts are needed because 0xE9 and 0x80 do not fit a signed char, and a braced
    // initialiser rejects such a narrowing.
    const char src[] = {'C', 'a', 'f', static_cast<char>(0xE9), ' ', static_cast<char>(0x80), 0};
    WCHAR buf[8];
    EXPECT_EQ(GetStringA2W(src, buf, 8), 7);
    EXPECT_EQ(std::u16string(buf), u"Caf\u00e9 \u20ac");
}

// ---------------------------------------------------------------------------
// Section readers

class SectInfoTest : public SectTest {};

// The section readers take the capacity, then the entry index, then the section number. They keep
// the count rules of the plain string functions and add range checks on index and section, whose
// failures all give 0.
TEST_F(SectInfoTest, SectionStringsFollowTheProtocol) {
    HGLOBAL h = Load(EdgePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    // Tray 3's display name "Envelope Feeder" (15 characters).
    EXPECT_EQ(SECTINFO_GetString(&dm, nullptr, 0, 3, SECT_TRAY_NAMES, 0), 16);
    WCHAR buf[20];
    std::fill(buf, buf + 20, u'#');
    // Capacity 5 holds four letters and the NUL, in elements 0 to 4, so element 5 must keep its
    // marker.
    EXPECT_EQ(SECTINFO_GetString(&dm, buf, 5, 3, SECT_TRAY_NAMES, 0), 5);
    EXPECT_EQ(std::u16string(buf), u"Enve");
    EXPECT_EQ(buf[5], u'#');
    EXPECT_EQ(SECTINFO_GetString(&dm, buf, 20, 3, SECT_TRAY_NAMES, 0), 16);
    EXPECT_EQ(std::u16string(buf), u"Envelope Feeder");
    // A NULL destination asks for the size only together with capacity 0; with capacity 20 it is a
    // failure, although the entry exists.
    EXPECT_EQ(SECTINFO_GetString(&dm, nullptr, 20, 3, SECT_TRAY_NAMES, 0), 0);
    // ANSI section 13 widened.
    WCHAR model[64];
    // The name has 44 characters, so 45 with the terminator: it is returned whole, not cut at 32.
    EXPECT_EQ(SECTINFO_GetStringA2W(&dm, model, 64, 0, SECT_MODEL, 0), 45);
    EXPECT_EQ(std::u16string(model), u"Edge Tester Model With A Name Longer Than 32");
    // Indexes: the last valid one is count - 1.
    EXPECT_GT(SECTINFO_GetString(&dm, buf, 20, 3, SECT_TRAY_INTERNAL, 0), 0);
    EXPECT_EQ(std::u16string(buf), u"Envelope");
    // Refilled because the reads above left text in the buffer; the check after the loops can then
    // show that none of the failing calls wrote to it.
    std::fill(buf, buf + 20, u'#');
    // This printer has four trays, so 4 is the first index past the end. A size query with a bad
    // index must give 0 too, not a length.
    for (int i : {4, -1, 1000}) {
        EXPECT_EQ(SECTINFO_GetString(&dm, buf, 20, i, SECT_TRAY_NAMES, 0), 0) << i;
        EXPECT_EQ(SECTINFO_GetString(&dm, nullptr, 0, i, SECT_TRAY_NAMES, 0), 0) << i;
    }
    EXPECT_EQ(buf[0], u'#');
    for (int s : {-1, 53}) EXPECT_EQ(SECTINFO_GetString(&dm, buf, 20, 0, s, 0), 0) << s;
    EXPECT_EQ(SECTINFO_GetString(&dm, buf, 20, 0, SECT_FONTMAP_NAMES, 0), 0);  // no data
    // A negative capacity fails even though the index and section are valid.
    EXPECT_EQ(SECTINFO_GetString(&dm, buf, -2, 3, SECT_TRAY_NAMES, 0), 0);
}

// In a wide section an empty entry returns 0, the same value as a failure, so a caller cannot tell
// "no value" from "bad index" by the result. The ANSI conversion differs here: it returns 1 for an
// empty string.
TEST_F(SectInfoTest, AnEmptyWideEntryGivesZero) {
    // small.pdd: the custom paper (index 2) has no "PageSize" value.
    HGLOBAL h = Load(SmallPdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    WCHAR buf[8] = u"keep";
    EXPECT_EQ(SECTINFO_GetString(&dm, nullptr, 0, 2, SECT_PAPER_VALUES, 0), 0);
    EXPECT_EQ(SECTINFO_GetString(&dm, buf, 8, 2, SECT_PAPER_VALUES, 0), 0);
    // The neighbouring paper does have a value, one digit and its NUL, which shows that the 0
    // above belongs to the entry and not to the section.
    EXPECT_EQ(SECTINFO_GetString(&dm, buf, 8, 1, SECT_PAPER_VALUES, 0), 2);
    EXPECT_EQ(std::u16string(buf), u"9");
}

// The entry size, not a NUL, bounds the read. Entry 3 is the last of four, so a reader that
// searched on for a terminator would leave the section's data.
TEST_F(SectInfoTest, AnUnterminatedEntryIsReadOnlyToItsEnd) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    // Fill section 5 with letters, no NUL anywhere: entry 3 ends at the data.
    DWORD entry = 0;
    EditSection(h, SECT_TRAY_NAMES, [&](BYTE* p, const CfgSection& s) {
        // Kept for the expected lengths below, which are derived from the block instead of being
        // written as a number.
        entry = s.entrySize;
        // Wide characters take two bytes, low byte first, so each step stores one 'z' followed by
        // a zero high byte.
        for (DWORD i = 0; i < s.total; i += 2) {
            p[i] = 'z';
            p[i + 1] = 0;
        }
    });
    DRIVERDEVMODE dm = Devmode(h);
    // An entry of n bytes holds n / 2 characters, and the reader adds the terminator that the data
    // lacks. The size query must count it as well, or a buffer allocated from its answer would be
    // one character short.
    EXPECT_EQ(SECTINFO_GetString(&dm, nullptr, 0, 3, SECT_TRAY_NAMES, 0), static_cast<int>(entry / 2 + 1));
    std::vector<WCHAR> buf(64, u'#');
    EXPECT_EQ(SECTINFO_GetString(&dm, buf.data(), 64, 3, SECT_TRAY_NAMES, 0), static_cast<int>(entry / 2 + 1));
    EXPECT_EQ(std::u16string(buf.data()), std::u16string(entry / 2, u'z'));
}

TEST_F(SectInfoTest, WordsCountsAndDefaults) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    const WORD ids[6] = {1, 9, 5, 257, 256, 258};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(SECTINFO_GetWord(&dm, i, SECT_PAPER_IDS, 0), ids[i]) << i;
    // Index 6 equals the entry count. The word reader answers 0 for a bad index, which is also a
    // possible stored value, so callers that must tell them apart need the entry count first.
    EXPECT_EQ(SECTINFO_GetWord(&dm, 6, SECT_PAPER_IDS, 0), 0);
    EXPECT_EQ(SECTINFO_GetWord(&dm, -1, SECT_PAPER_IDS, 0), 0);
    EXPECT_EQ(SECTINFO_GetWord(&dm, 1, SECT_BIN_FLAGS, 0), CFG_BIN_REVERSE_STACK);
    EXPECT_EQ(SECTINFO_GetWord(&dm, 0, 53, 0), 0);
    EXPECT_EQ(SECTINFO_GetEntryCount(&dm, SECT_PAPER_GEOMETRY), 6);
    // 18 is the sample's 6 papers times its 3 resolutions.
    EXPECT_EQ(SECTINFO_GetEntryCount(&dm, SECT_PAGE_PIXELS), 18);
    EXPECT_EQ(SECTINFO_GetEntryCount(&dm, 53), 0);
    // The default reader reports failure as -1, because 0 is a valid entry index.
    EXPECT_EQ(SECTINFO_GetDefaultEntry(&dm, -1), -1);
}

// The ten lists over both printers.
struct ListRow {
    const char* list;
    // The functions are called through these fields, so one loop can test ten lists whose
    // functions differ only in name.
    std::function<LONG(const DRIVERDEVMODE*)> count, def;
    std::function<int(const DRIVERDEVMODE*, LPWSTR, int, int)> name, internal;
    // The sample entry whose two names are compared; the edge printer is checked for count and
    // default only.
    int index;
    const char16_t* display;
    const char16_t* internalName;
    // A printer that lacks a list has count 0 and default 0. The default of -1 is kept for a
    // devmode without configuration, so a default of 0 does not prove that entry 0 exists.
    LONG sampleCount, sampleDefault, edgeCount, edgeDefault;
};

// The four names must stand in the order of the fields count, def, name, internal.
// VN_LIST(PaperSize), for example, gives DDIGetPaperSizeCount, DDIDefaultPaperSize,
// DDIGetPaperSizeName and DDIGetInternalPaperSizeName.
#define VN_LIST(W) DDIGet##W##Count, DDIDefault##W, DDIGet##W##Name, DDIGetInternal##W##Name
const ListRow kLists[] = {
    {"papers", VN_LIST(PaperSize), 2, u"US Legal", u"Legal", 6, 0, 3, 1},
    {"input slots", VN_LIST(PaperSource), 3, u"High Capacity Feeder", u"LargeCap", 4, 0, 4, 1},
    {"resolutions", VN_LIST(Resolution), 1, u"600 x 1200 dpi", u"600x1200dpi", 3, 0, 2, 1},
    {"output bins", VN_LIST(PaperDest), 2, u"Stapler Bin", u"Stapler", 3, 0, 4, 2},
    {"media", VN_LIST(MediaType), 1, u"Bond", u"Bond", 3, 0, 0, 0},
    {"font mappings", VN_LIST(FontMapping), 1, u"ForceHost", u"ForceHost", 3, 0, 0, 0},
    {"download methods", VN_LIST(DownloadMethod), 1, u"Bitmap", u"Bitmap", 2, 0, 2, 1},
    {"driver dithers", VN_LIST(MonoHT), 2, u"Cluster 4 x 4", u"Cluster4", 3, 0, 0, 0},
    {"colour maps", VN_LIST(ColorMap), 2, u"Grayscale", u"Gray", 3, 0, 0, 0},
    {"colour spaces", VN_LIST(ColorSpace), 1, u"Device RGB", u"DeviceRGB", 2, 0, 0, 0},
};
#undef VN_LIST

TEST_F(SectInfoTest, OptionListsOfBothPrinters) {
    HGLOBAL s = Load(SamplePdd());
    HGLOBAL e = Load(EdgePdd());
    ASSERT_NE(s, 0u);
    ASSERT_NE(e, 0u);
    DRIVERDEVMODE sdm = Devmode(s), edm = Devmode(e);
    for (const ListRow& r : kLists) {
        SCOPED_TRACE(r.list);
        EXPECT_EQ(r.count(&sdm), r.sampleCount);
        EXPECT_EQ(r.def(&sdm), r.sampleDefault);
        EXPECT_EQ(r.count(&edm), r.edgeCount);
        EXPECT_EQ(r.def(&edm), r.edgeDefault);
        WCHAR buf[64];
        const int n = r.name(&sdm, buf, 64, r.index);
        // The result counts the NUL, so the text is one shorter. The guard matters when a read
        // fails: 0 - 1 would become a huge length in the string constructor.
        EXPECT_EQ(std::u16string(buf, n > 0 ? n - 1 : 0), r.display);
        const int m = r.internal(&sdm, buf, 64, r.index);
        EXPECT_EQ(std::u16string(buf, m > 0 ? m - 1 : 0), r.internalName);
        // The count is the first index out of range.
        EXPECT_EQ(r.name(&sdm, buf, 64, r.sampleCount), 0);
        EXPECT_EQ(r.name(&sdm, buf, 64, -1), 0);
        // Without configuration: count 0, default -1, names 0.
        DRIVERDEVMODE none = Devmode(0);
        EXPECT_EQ(r.count(&none), 0);
        EXPECT_EQ(r.def(&none), -1);
        EXPECT_EQ(r.count(nullptr), 0);
        EXPECT_EQ(r.def(nullptr), -1);
        EXPECT_EQ(r.name(&none, buf, 64, 0), 0);
        EXPECT_EQ(r.internal(nullptr, buf, 64, 0), 0);
    }
}

// These functions hand back the index stored in the devmode without checking it against any list,
// since they work with no configuration loaded. The five values differ, so a function reading the
// wrong field would fail.
TEST_F(SectInfoTest, CurrentIndexesComeFromTheDevmode) {
    DRIVERDEVMODE dm = Devmode(0);  // needs no configuration
    dm.wPaperIndex = 3;
    dm.wTrayIndex = 2;
    dm.wResIndex = 1;
    dm.wBinIndex = 4;
    dm.wMediaIndex = 5;
    EXPECT_EQ(DDICurrentPaperSize(&dm), 3);
    EXPECT_EQ(DDICurrentPaperSource(&dm), 2);
    EXPECT_EQ(DDICurrentResolution(&dm), 1);
    EXPECT_EQ(DDICurrentPaperDest(&dm), 4);
    EXPECT_EQ(DDICurrentMediaType(&dm), 5);
    for (auto f : {DDICurrentPaperSize, DDICurrentPaperSource, DDICurrentResolution, DDICurrentPaperDest,
                   DDICurrentMediaType})
        EXPECT_EQ(f(nullptr), -1);
}

// ---------------------------------------------------------------------------
// Raw entry bytes

TEST_F(SectInfoTest, PaperGeometryEntriesJoinBothHalves) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    // Section 2 entries are 56 bytes: the paper's portrait record, then its
    // landscape record, although the block keeps them in two halves.
    CfgPaperGeometry both[2];
    // With six papers and 28-byte records, paper i has its portrait record at i and its landscape
    // record at i + 6. For Legal, index 2, these start at bytes 56 and 224, so the 56-byte entry
    // has to be joined from two places.
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, kLegal, both, 56));
    EXPECT_EQ(both[0].length, 10080);
    EXPECT_EQ(both[0].x, 120);
    EXPECT_EQ(both[0].cx, 5880);
    EXPECT_EQ(both[1].length, 10080);
    // The y margin is where Legal's two records differ: 180 in landscape against 120 in portrait.
    // It also gives the height, 10080 - 2 * 180 = 9720, so these values prove that the second
    // record is the landscape one.
    EXPECT_EQ(both[1].y, 180);
    EXPECT_EQ(both[1].cy, 9720);
    // Entry 1 is A4, not the Legal portrait record 56 bytes in.
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, kA4, both, 56));
    EXPECT_EQ(both[0].width, 5950);
    EXPECT_EQ(both[1].width, 5950);
    // The last paper's landscape record is the last record of the data.
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, kUserSize, both, 56));
    EXPECT_EQ(both[1].cy, 7680);
    // A part of the entry: the first bytes of the portrait record, or the
    // portrait record and the start of the landscape one.
    BYTE part[40];
    std::memset(part, 0xEE, sizeof part);
    // 32 bytes are the 28 of the portrait record and the first 4 of the landscape one, so the join
    // must also work for a length that ends inside the second record.
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, kLegal, part, 32));
    LONG v;
    // Copied out because the byte buffer has no LONG alignment guarantee.
    std::memcpy(&v, part + 12, 4);
    EXPECT_EQ(v, 120);  // portrait x
    std::memcpy(&v, part + 28, 4);
    EXPECT_EQ(v, 6120);  // landscape width
    EXPECT_EQ(part[32], 0xEE);
    // More than the entry size, outside the papers: FALSE, nothing written.
    std::memset(part, 0xEE, sizeof part);
    CfgPaperGeometry three[3];
    // The three records have room for 84 bytes, so the refusal comes from the entry size of 56 and
    // not from the destination.
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, 0, three, 57));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, 6, part, 28));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, -1, part, 28));
    EXPECT_EQ(part[0], 0xEE);
}

TEST_F(SectInfoTest, SectionDataOfOtherSections) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    CfgResolution r;
    // For sections other than the paper geometry an entry is one run of bytes. Eight bytes are the
    // full size of a resolution entry, which is why 9 is refused further down.
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_RES_DPI, 1, &r, 8));
    EXPECT_EQ(r.x, 600);
    EXPECT_EQ(r.y, 1200);
    WORD id = 0;
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_IDS, 3, &id, 2));
    EXPECT_EQ(id, 257);
    CfgPixelPair px;
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_PAGE_PIXELS, 0, &px, 8));
    EXPECT_EQ(px.x, 4800);
    char model[8];
    // A request shorter than the entry copies just those bytes and adds no terminator, so the
    // string below is built with an explicit length.
    ASSERT_TRUE(DDI_GetCfgSectDataByIndex(&dm, SECT_MODEL, 0, model, 5));
    EXPECT_EQ(std::string(model, 5), "Varno");
    BYTE b[16];
    // Index 3 is one past the sample's three resolutions. The calls after it vary one argument at
    // a time: size too large, zero, negative, no destination, bad section, no devmode, no
    // configuration.
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_RES_DPI, 3, b, 8));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_RES_DPI, 0, b, 9));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_RES_DPI, 0, b, 0));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_RES_DPI, 0, b, -8));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, SECT_RES_DPI, 0, nullptr, 8));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, 53, 0, b, 1));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, -1, 0, b, 1));
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(nullptr, SECT_RES_DPI, 0, b, 8));
    DRIVERDEVMODE none = Devmode(0);
    EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&none, SECT_RES_DPI, 0, b, 8));
}

// ---------------------------------------------------------------------------
// Paper and resolution records

struct DimRow {
    int index;
    SHORT orientation;
    // Lengths are in tenths of a point, so 612 points read as 6120. The order is that of the
    // output arguments of DDIGetPaperDimensions, which the test relies on when it compares by
    // position.
    LONG w, l, cx, cy, x, y, feed;
};

// For stored papers, width and length stay the same in both orientations and only the printable
// area may change. Legal in landscape has y = 180, so cy = 10080 - 360 = 9720 instead of 9840.
const DimRow kSampleDims[] = {
    {kLetter, 1, 6120, 7920, 5880, 7680, 120, 120, 1},
    {kLetter, 2, 6120, 7920, 5880, 7680, 120, 120, 1},
    {kLegal, 1, 6120, 10080, 5880, 9840, 120, 120, 0},
    {kLegal, 2, 6120, 10080, 5880, 9720, 120, 180, 0},
    {kBanner, 2, 6120, 25920, 5760, 25560, 180, 180, 0},
    // The custom paper with a devmode of size 0: the PDD's default size
    // 612 x 792 points, margins 12 each; width and length swapped in portrait.
    {kCustom, 1, 7920, 6120, 6120 - 240, 7920 - 240, 120, 120, 0},
    {kCustom, 2, 6120, 7920, 6120 - 240, 7920 - 240, 120, 120, 0},
};

TEST_F(SectInfoTest, PaperDimensionsOfTheSample) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    for (const DimRow& r : kSampleDims) {
        SCOPED_TRACE(testing::Message() << "paper " << r.index << " orientation " << r.orientation);
        DRIVERDEVMODE dm = Devmode(h, r.orientation);
        LONG v[7];
        // A value no row expects, so an output that was never written shows up as a mismatch.
        std::fill(v, v + 7, -99);
        ASSERT_TRUE(DDIGetPaperDimensions(&dm, r.index, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
        const LONG want[7] = {r.w, r.l, r.cx, r.cy, r.x, r.y, r.feed};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], want[i]) << i;
        // Each output is optional; the call succeeds even when none is wanted.
        EXPECT_TRUE(DDIGetPaperDimensions(&dm, r.index, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr));
    }
    DRIVERDEVMODE dm = Devmode(h);
    LONG w = -1;
    EXPECT_FALSE(DDIGetPaperDimensions(&dm, 6, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(DDIGetPaperDimensions(&dm, -1, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(DDIGetPaperDimensions(nullptr, 0, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // A failed call must leave the caller's variable as it was.
    EXPECT_EQ(w, -1);
}

TEST_F(SectInfoTest, OldBlockVersionsReadThePortraitRecordInLandscape) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    EditHeader(h, [](CfgHeader& hdr) { hdr.version = 8; });
    DRIVERDEVMODE dm = Devmode(h, 2);
    LONG cx = 0, x = 0;
    ASSERT_TRUE(DDIGetPaperDimensions(&dm, kLegal, nullptr, nullptr, &cx, nullptr, &x, nullptr, nullptr));
    EXPECT_EQ(cx, 5880);
    EXPECT_EQ(x, 120);
}

// The two custom-paper rules differ on purpose: the driver-data reader
// swaps width and length in portrait, the section accessor never does.
TEST_F(SectInfoTest, TheTwoCustomPaperRules) {
    // small.pdd: custom paper 2, default 3000 x 4000, margins 100 200 300 400.
    HGLOBAL h = Load(SmallPdd());
    ASSERT_NE(h, 0u);
    struct Row {
        SHORT orientation;
        LONG ddiW, ddiL;  // DDIGetPaperDimensions
        LONG exW, exL;    // GetPaperDimensionsEx
    };
    for (const Row& r : {Row{1, 4000, 3000, 3000, 4000}, Row{2, 3000, 4000, 3000, 4000}}) {
        SCOPED_TRACE(r.orientation);
        // Two devmodes are needed because both functions write the default size into a devmode
        // whose custom size is 0. With a shared one, the second call would find the size already
        // filled in and its own filling would go untested.
        DRIVERDEVMODE a = Devmode(h, r.orientation), b = Devmode(h, r.orientation);
        LONG w, l, cx, cy, x, y, feed;
        ASSERT_TRUE(DDIGetPaperDimensions(&a, 2, &w, &l, &cx, &cy, &x, &y, &feed));
        EXPECT_EQ(w, r.ddiW);
        EXPECT_EQ(l, r.ddiL);
        // The swap affects only the reported width and length. The printable area stays unswapped:
        // 3000 - (100 + 300) = 2600 wide and 4000 - (200 + 400) = 3400 high in both orientations.
        EXPECT_EQ(cx, 3000 - 400);
        EXPECT_EQ(cy, 4000 - 600);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 200);
        EXPECT_EQ(feed, 0);
        // Both fill a devmode whose custom size is 0.
        EXPECT_EQ(a.wCustomWidth, 3000);
        EXPECT_EQ(a.wCustomLength, 4000);
        LONG ew, el, ecx, ecy;
        // The orientation is an argument here, whereas DDIGetPaperDimensions takes it from the
        // devmode.
        ASSERT_TRUE(GetPaperDimensionsEx(&b, 2, &ew, &el, &ecx, &ecy, nullptr, nullptr, r.orientation));
        EXPECT_EQ(ew, r.exW);
        EXPECT_EQ(el, r.exL);
        EXPECT_EQ(ecx, cx);
        EXPECT_EQ(ecy, cy);
        EXPECT_EQ(b.wCustomWidth, 3000);
        EXPECT_EQ(b.wCustomLength, 4000);
    }
    // A devmode that has its own custom size keeps it.
    DRIVERDEVMODE dm = Devmode(h, 1);
    dm.wCustomWidth = 2000;
    dm.wCustomLength = 2500;
    LONG w, l, cx;
    ASSERT_TRUE(DDIGetPaperDimensions(&dm, 2, &w, &l, &cx, nullptr, nullptr, nullptr, nullptr));
    // Portrait swaps the devmode's own size as well, so the width reported is the length 2500,
    // while cx is still taken from the width: 2000 - 400 = 1600.
    EXPECT_EQ(w, 2500);
    EXPECT_EQ(l, 2000);
    EXPECT_EQ(cx, 2000 - 400);
    EXPECT_EQ(dm.wCustomWidth, 2000);
}

TEST_F(SectInfoTest, ResolutionValuesAndCustomPageLimits) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    const LONG want[3][2] = {{600, 600}, {600, 1200}, {300, 300}};
    for (int i = 0; i < 3; ++i) {
        LONG x = 0, y = 0;
        ASSERT_TRUE(DDIGetResolutionValues(&dm, i, &x, &y)) << i;
        EXPECT_EQ(x, want[i][0]);
        EXPECT_EQ(y, want[i][1]);
    }
    LONG y = 0;
    ASSERT_TRUE(DDIGetResolutionValues(&dm, 1, nullptr, &y));
    EXPECT_EQ(y, 1200);
    EXPECT_FALSE(DDIGetResolutionValues(&dm, 3, nullptr, &y));
    EXPECT_FALSE(DDIGetResolutionValues(&dm, -1, nullptr, &y));

    LONG v[10];
    std::fill(v, v + 10, -1);
    ASSERT_TRUE(DDIGetCustomPageLimits(&dm, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]));
    // Positions 4 and 5 are the default size of 612 x 792 points, and the last four are the
    // margins of 12 points each.
    const LONG limits[10] = {2160, 3600, 6120, 12960, 6120, 7920, 120, 120, 120, 120};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], limits[i]) << i;
    HGLOBAL s = Load(SmallPdd());
    ASSERT_NE(s, 0u);
    DRIVERDEVMODE sdm = Devmode(s);
    LONG top = 0, bottom = 0;
    // The sample's margins are all 120 and could be mixed up unnoticed. The four margins of
    // small.pdd differ, so asking for top and bottom alone pins their places in the argument list.
    ASSERT_TRUE(DDIGetCustomPageLimits(&sdm, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &top,
                                       nullptr, &bottom));
    EXPECT_EQ(top, 200);
    EXPECT_EQ(bottom, 400);
    DRIVERDEVMODE none = Devmode(0);
    EXPECT_FALSE(DDIGetCustomPageLimits(&none, &v[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr));
    EXPECT_FALSE(DDIGetResolutionValues(&none, 0, &v[0], nullptr));
}

// The version text follows the string protocol: "1.00" needs 5 with its NUL, and capacity 3 leaves
// room for two characters. A file without a version gives 0.
TEST_F(SectInfoTest, PddVersion) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h);
    EXPECT_EQ(DDIGetPDDVersion(&dm, nullptr, 0), 5);
    WCHAR buf[8];
    std::fill(buf, buf + 8, u'#');
    EXPECT_EQ(DDIGetPDDVersion(&dm, buf, 8), 5);
    EXPECT_EQ(std::u16string(buf), u"1.00");
    EXPECT_EQ(DDIGetPDDVersion(&dm, buf, 3), 3);
    EXPECT_EQ(std::u16string(buf), u"1.");
    EXPECT_EQ(DDIGetPDDVersion(&dm, buf, -1), 0);
    HGLOBAL s = Load(SmallPdd());  // no "FileVersion:"
    ASSERT_NE(s, 0u);
    DRIVERDEVMODE sdm = Devmode(s);
    EXPECT_EQ(DDIGetPDDVersion(&sdm, buf, 8), 0);
    EXPECT_EQ(DDIGetPDDVersion(nullptr, buf, 8), 0);
}

TEST_F(SectInfoTest, ReadersFailOnHandlesThatAreNoConfiguration) {
    // GHND gives a movable block filled with zeros: a real memory handle whose contents are no
    // configuration. The other two cases are the null handle and a number that was not obtained
    // from an allocation.
    HGLOBAL tiny = GlobalAlloc(GHND, 64);
    ASSERT_NE(tiny, 0u);
    for (HGLOBAL h : {HGLOBAL(0), tiny, HGLOBAL(0x7FFFFFF0)}) {
        SCOPED_TRACE(h);
        DRIVERDEVMODE dm = Devmode(h);
        WCHAR buf[8];
        BYTE b[8];
        LONG v = -1;
        EXPECT_EQ(SECTINFO_GetString(&dm, buf, 8, 0, 0, 0), 0);
        EXPECT_EQ(SECTINFO_GetStringA2W(&dm, buf, 8, 0, SECT_MODEL, 0), 0);
        EXPECT_EQ(SECTINFO_GetWord(&dm, 0, SECT_PAPER_IDS, 0), 0);
        EXPECT_EQ(SECTINFO_GetEntryCount(&dm, 0), 0);
        EXPECT_EQ(SECTINFO_GetDefaultEntry(&dm, 0), -1);
        EXPECT_FALSE(DDI_GetCfgSectDataByIndex(&dm, 0, 0, b, 1));
        EXPECT_FALSE(DDIGetPaperDimensions(&dm, 0, &v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_FALSE(DDIGetResolutionValues(&dm, 0, &v, nullptr));
        EXPECT_FALSE(DDIGetCustomPageLimits(&dm, &v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr));
        EXPECT_EQ(DDIGetPDDVersion(&dm, buf, 8), 0);
        EXPECT_EQ(v, -1);
    }
    // The low byte of GlobalFlags is the lock count. A reader that locks the block, finds it
    // unusable and returns early must still unlock it.
    EXPECT_EQ(GlobalFlags(tiny) & 0xFF, 0u);
    GlobalFree(tiny);
}

TEST_F(SectInfoTest, ReadersLeaveNoLockBehind) {
    HGLOBAL h = Load(SamplePdd());
    ASSERT_NE(h, 0u);
    DRIVERDEVMODE dm = Devmode(h, 2);
    WCHAR buf[64];
    BYTE b[56];
    LONG v[7];
    // Results are ignored on purpose. Calling each reader on each section, whatever its data type,
    // takes both successful and failing paths, and only the lock counts afterwards matter.
    for (int s = 0; s < kCfgSectionCount; ++s) {
        SECTINFO_GetString(&dm, buf, 64, 0, s, 0);
        SECTINFO_GetStringA2W(&dm, buf, 64, 0, s, 0);
        SECTINFO_GetWord(&dm, 0, s, 0);
        DDI_GetCfgSectDataByIndex(&dm, s, 0, b, 1);
    }
    DDI_GetCfgSectDataByIndex(&dm, SECT_PAPER_GEOMETRY, 2, b, 56);
    // The custom paper and a stored paper are both read, since the custom size comes from other
    // data than the stored geometry records.
    DDIGetPaperDimensions(&dm, kCustom, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    DDIGetPaperDimensions(&dm, kLegal, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    DDIGetResolutionValues(&dm, 1, &v[0], &v[1]);
    DDIGetPDDVersion(&dm, buf, 64);
    EXPECT_EQ(HeaderLocks(h), 0u);
    // The header and the sections are counted separately, so a lock left on a single section is
    // reported with its number.
    for (int s = 0; s < kCfgSectionCount; ++s) EXPECT_EQ(SectionLocks(h, s), 0u) << s;
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(SectInfoTest, StartupGivesAnEmptyUnlockedHeaderBlock) {
    // Taken before start-up, so the last check shows that the one GlobalFree below returns
    // everything DDIStartup allocated.
    const size_t live = VnGlobalLiveCount();
    HGLOBAL h = DDIStartup(0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), kCfgHeaderSize);
    EXPECT_EQ(GlobalFlags(h) & 0xFF, 0u);
    auto* p = static_cast<const BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < kCfgHeaderSize; ++i) ASSERT_EQ(p[i], 0) << i;
    // Pairs with the GlobalLock above, so the block is unlocked again before it is shut down and
    // freed.
    GlobalUnlock(h);
    EXPECT_EQ(DDIShutdown(h), 0);
    EXPECT_EQ(GlobalSize(h), kCfgHeaderSize);  // still there: Shutdown frees nothing
    // An empty block answers nothing.
    DRIVERDEVMODE dm = Devmode(h);
    EXPECT_EQ(DDIGetPaperSizeCount(&dm), 0);
    EXPECT_FALSE(DDIGetResolutionValues(&dm, 0, nullptr, nullptr));
    // DDISetCfgHandle reports the devmode's handle and changes nothing.
    EXPECT_EQ(DDISetCfgHandle(&dm, 12345), h);
    EXPECT_EQ(DDISetCfgHandle(&dm, 0), h);
    EXPECT_EQ(dm.hConfig, h);
    EXPECT_EQ(DDISetCfgHandle(nullptr, h), 0u);
    // Freeing the block is the caller's task, because DDIShutdown leaves it allocated.
    GlobalFree(h);
    EXPECT_EQ(VnGlobalLiveCount(), live);
}

}  // namespace
