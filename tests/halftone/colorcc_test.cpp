// Colour correction: the palette configuration of each colour-correction
// type and object type, colour maps, colour spaces and printer dithers from
// the configuration, out-of-range record bytes, the selection sequence, the
// monochrome screen selection and the raster palette cache.
#include <memory>

#include "graphics/pcl/colorcc.h"
#include "halftone_support.h"
#include "pcl/recording_sink.h"

using httest::BlockTest;
using httest::MonoPdd;
using vn::test::operator""_b;

namespace {

// Indexed by object type: the configure-image-data command expected before the colour map. The
// strings need the _b literal because their data contains zero bytes, where a plain C string would
// end. Types 6 and 8 have a short text form without data bytes.
const std::string kCID[CC_TYPE_COUNT] = {
    "\x1b*v6W\x00\x03\x00\x08\x08\x08"_b, "\x1b*v6W\x00\x03\x00\x08\x08\x08"_b, "\x1b*v6W\x00\x03\x00\x08\x08\x08"_b,
    "\x1b*v6W\x00\x01\x01\x00\x00\x00"_b, "\x1b*v6W\x00\x01\x04\x08\x08\x08"_b, "\x1b*v6W\x00\x01\x08\x08\x08\x08"_b,
    "\x1b*r-3U",                          "\x1b*v6W\x00\x03\x00\x08\x08\x08"_b, "\x1b*r3U",
    "\x1b*v6W\x00\x03\x02\x08\x08\x08"_b,
};

// Expected output is put together in the order the driver sends it: select the palette, render
// algorithm, configure-image-data, colour map, save. A part that does not apply is left out, but
// the select and the save stay.
std::string Select(int t) { return "\x1b&p" + std::to_string(t) + "S"; }
std::string Save(int t) { return "\x1b&p" + std::to_string(t) + "I\x1b&p6C"; }
std::string Alg(int a) { return "\x1b*t" + std::to_string(a) + "J"; }
// The value goes out as one raw byte, not as digits, so it is appended as a one-character string;
// that keeps a value of 0, which is a valid map here. The 3 before W counts the data bytes: 6, 4
// and the value.
std::string Map(BYTE v) { return "\x1b*o3W\x06\x04"_b + std::string(1, static_cast<char>(v)); }

// The record bytes are positions in these lists, not the quoted values. bColorMap 1 picks the
// second map and sends 3, bColorSpace 1 picks the second space and sends 7, and rendering 0 with
// the printer dither kind picks 21.
const char* const kMapsPdd =
    "*ColorMap Vivid/Vivid: \"1\"\n*ColorMap Gray/Gray: \"3\"\n*ColorMap Off/Off: \"255\"\n*GrayscaleMap: Gray\n"
    "*ColorSpace sRGB/sRGB: \"0\"\n*ColorSpace Dev/Device: \"7\"\n"
    "*PrinterDither Photo/Photo: \"21\"\n*PrinterDither None/None: \"-1\"\n";

// The tests write record bytes, select an object type and compare the exact bytes that Take
// returns. Take also empties the sink, so each comparison covers only the output since the
// previous Take.
class ColorCC : public BlockTest {
protected:
    // A colour sink in PCL mode after the first page started, holding the
    // block of the PDD lines given.
    void Use(const std::string& lines, bool color = true) {
        sink_ = std::make_unique<vn::test::RecordingSink>(color, OUTMODE_PCL);
        DRIVERDEVMODE& dm = sink_->Devmode();
        dm.hConfig = Build(MonoPdd(lines));
        // Mode 0 makes record 0 serve the object types, so tests in this mode edit Rec(0) only.
        // Mode 1 uses separate records from slot 1 on.
        dm.color.sCCMode = 0;
        // Rendering 2 with both percentages at 100 is the neutral start: 100 sends no lightness or
        // saturation command, so these stay out of the expected strings.
        for (CCRECORD& r : dm.color.ccRecords) r = CCRECORD{0, 2, 100, 100, 0, 0, 0};
        // Without this flag a change of object type configures the palette again even if it was
        // configured before, as SelectionSequence shows.
        sink_->pageFlags = PF_DOC_STARTED;
    }
    // Returns the live record in the sink's devmode. A change shows up in the output only once the
    // palette is configured again, so tests that edit it repeatedly reset the palette array first.
    CCRECORD& Rec(int slot) { return sink_->Devmode().color.ccRecords[slot]; }
    std::unique_ptr<vn::test::RecordingSink> sink_;
};

// Without colour maps byte 0 is a colour-correction type: its render
// algorithm (rendering selection 2, or 1 for object type 7) and PCL colour
// map, over every object type.
TEST_F(ColorCC, CorrectionTypesWithoutColourMaps) {
    struct Case {
        BYTE ccType;
        int alg, alg7;  // -1 none
        int map;        // -1 neither configure-image-data nor map
    };
    // Type 1 on object type 3, for example, expects select 3, algorithm 7, the type 3 image
    // command, map 2 and save 3; on object type 7 the algorithm is 11 instead. Type 3 sends
    // algorithm 1 alone, and 8 and 255 match no type, which leaves just the select and the save.
    const Case cases[] = {
        {0, 7, 11, 0}, {1, 7, 11, 2}, {2, 7, 11, 1}, {3, 1, 1, -1}, {4, 8, 12, 0},
        {5, 7, 11, 6}, {6, 7, 11, 3}, {7, 7, 11, 6}, {8, -1, -1, -1}, {255, -1, -1, -1},
    };
    Use("");
    for (const Case& c : cases)
        for (int type = 0; type < CC_TYPE_COUNT; ++type) {
            SCOPED_TRACE(testing::Message() << "cc type " << int(c.ccType) << " object type " << type);
            Rec(0).bColorMap = c.ccType;
            // Both resets are needed for a full configuration on each pass: a palette still marked
            // as configured would only be selected, and a type equal to the current one would send
            // nothing. 255 is no object type, so it differs from all ten.
            PDL_ResetPaletteArray(sink_.get());
            sink_->gs.ccObjectType = 255;
            sink_->Take();
            ASSERT_TRUE(DRVCC_SetObjectType(sink_.get(), type));
            const int alg = type == 7 ? c.alg7 : c.alg;
            std::string expect = Select(type) + (alg >= 0 ? Alg(alg) : "");
            // Here the image command and the map come together or not at all. With colour maps in
            // the configuration they can part, as the 0xFF case of the next test shows.
            if (c.map >= 0) expect += kCID[type] + Map(static_cast<BYTE>(c.map));
            EXPECT_EQ(sink_->Take(), expect + Save(type));
            EXPECT_EQ(sink_->gs.ccObjectType, type);
        }
}

TEST_F(ColorCC, ColourMapsSpacesAndPrinterDithers) {
    struct Case {
        const char* what;
        BYTE map, rendering, space;
        WORD kind;
        std::string expect;  // between the select and the save of palette 0
    };
    const std::string cid0 = "\x1b*v6W\x00\x03\x00\x08\x08\x08"_b;
    // Differs from cid0 in the first data byte only, which carries the value of the chosen colour
    // space: 7 instead of 0.
    const std::string cidSpace7 = "\x1b*v6W\x07\x03\x00\x08\x08\x08"_b;
    // A bad byte drops only its own part. Map 9 loses the image command and the map but keeps
    // algorithm 7, rendering 5 loses the algorithm but keeps the map, and space 9 falls back to
    // space value 0. The 0x0E case shows that the printer dither bit is tested on its own, not by
    // comparing the whole word.
    const Case cases[] = {
        {"colour map", 0, 2, 0, 0, Alg(7) + cid0 + Map(1)},
        {"grayscale map takes the mono algorithms", 1, 2, 0, 0, Alg(8) + cid0 + Map(3)},
        {"map value 0xFF writes no map", 2, 2, 0, 0, Alg(7) + cid0},
        {"colour space 1", 0, 2, 1, 0, Alg(7) + cidSpace7 + Map(1)},
        {"printer dither", 0, 0, 0, CCKIND_PRINTER_DITHER, Alg(21) + cid0 + Map(1)},
        {"printer dither -1", 0, 1, 0, CCKIND_PRINTER_DITHER, cid0 + Map(1)},
        {"printer dither with other kind bits", 0, 0, 0, 0x0E, Alg(21) + cid0 + Map(1)},
        // Record bytes past the lists count as no entry.
        {"map past the list", 9, 2, 0, 0, Alg(7)},
        {"rendering past the tables", 0, 5, 0, 0, cid0 + Map(1)},
        {"rendering 255", 0, 255, 0, 0, cid0 + Map(1)},
        {"printer dither past the list", 0, 2, 0, CCKIND_PRINTER_DITHER, cid0 + Map(1)},
        {"colour space past the list", 0, 2, 9, 0, Alg(7) + cid0 + Map(1)},
    };
    Use(kMapsPdd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCRECORD& r = Rec(0);
        r.bColorMap = c.map;
        r.bRendering = c.rendering;
        r.bColorSpace = c.space;
        r.wKind = c.kind;
        PDL_ResetPaletteArray(sink_.get());
        sink_->gs.ccObjectType = 255;
        sink_->Take();
        ASSERT_TRUE(DRVCC_SetObjectType(sink_.get(), CC_TEXT));
        EXPECT_EQ(sink_->Take(), Select(0) + c.expect + Save(0));
    }
    // Position 1 gives 7, the value of the second colour space. Position 2 is past the two listed
    // spaces and gives 0, the same fallback as space 9 above.
    EXPECT_EQ(GetKeywordSelection(sink_.get(), 1), 7);
    EXPECT_EQ(GetKeywordSelection(sink_.get(), 2), 0);
}

TEST_F(ColorCC, PrinterDitherWithoutAnyConfiguredFails) {
    Use("");
    CCRECORD r{0, 0, 100, 100, CCKIND_PRINTER_DITHER, 0, 0};
    // Rendering 0 without the printer dither kind would give algorithm 4. With the kind set and no
    // dithers listed there is no such fallback: the call fails and writes nothing.
    EXPECT_FALSE(SetRendAlg(sink_.get(), &r, 0));
    EXPECT_EQ(sink_->Take(), "");
}

TEST_F(ColorCC, LightnessSaturationGammaAndPerObjectRecords) {
    Use("");
    DRIVERDEVMODE& dm = sink_->Devmode();
    // Gamma is held in thousandths, so 1800 is sent as 1.800.
    dm.color.sGamma = 1800;
    dm.color.sCCMode = 1;
    Rec(1) = CCRECORD{0, 0, 80, 120, 0, 0, 0};  // text
    Rec(2) = CCRECORD{3, 0, 100, 100, 0, 0, 0};  // vector
    ASSERT_TRUE(DRVCC_SetObjectType(sink_.get(), CC_TEXT));
    // The percentages are sent as signed offsets from 100: 80 becomes -20, the byte 0xEC, and 120
    // becomes 20, the byte 0x14. They follow the colour map and come before gamma.
    EXPECT_EQ(sink_->Take(), Select(0) + Alg(4) + kCID[0] + Map(0) + "\x1b*o3W\x06\x00\xEC"_b +
                                 "\x1b*o3W\x06\x01\x14"_b + "\x1b*t1.800I" + Save(0));
    ASSERT_TRUE(DRVCC_SetObjectType(sink_.get(), CC_VECTOR));
    // Vector is object type 9. Its record has correction type 3, so only algorithm 1 is sent,
    // while gamma, which belongs to the devmode and not to a record, still follows.
    EXPECT_EQ(sink_->Take(), Select(9) + Alg(1) + "\x1b*t1.800I" + Save(9));
    // Type 6 has no record on colour devices: its palette gets the plain
    // configure-image-data command.
    ASSERT_TRUE(DRVCC_SetObjectType(sink_.get(), 6));
    EXPECT_EQ(sink_->Take(), Select(6) + "\x1b*r-3U" + "\x1b*t1.800I" + Save(6));
}

TEST_F(ColorCC, SelectionSequence) {
    Use("");
    sink_->pageFlags = 0;  // document started, no page yet
    sink_->gs.ccObjectType = 255;
    const std::string init0 = Select(0) + Alg(7) + kCID[0] + Map(0) + Save(0);
    const std::string init9 = Select(9) + Alg(7) + kCID[9] + Map(0) + Save(9);
    struct Step {
        BYTE pageFlags;
        bool reset;  // the page-end state reset of sorted jobs
        LONG type;
        std::string expect;
    };
    // The steps share one sink, so their order matters. The text palette configured last before
    // the page still counts once the page has started and is only selected, while the vector
    // palette configured before it must be sent again. The reset then makes both be configured
    // anew.
    const Step steps[] = {
        {0, false, CC_TEXT, init0},
        {0, false, CC_TEXT, ""},
        {0, false, CC_VECTOR, init9},
        {0, false, CC_TEXT, init0},  // before the first page every selection configures again
        {PF_DOC_STARTED, false, CC_VECTOR, init9},
        {PF_DOC_STARTED, false, CC_TEXT, Select(0)},
        {PF_DOC_STARTED, false, CC_VECTOR, Select(9)},
        {PF_DOC_STARTED, false, CC_VECTOR, ""},
        {PF_DOC_STARTED, true, CC_TEXT, init0},
        {PF_DOC_STARTED, false, CC_VECTOR, init9},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        sink_->pageFlags = s.pageFlags;
        if (s.reset) PDL_ResetPaletteArray(sink_.get());
        EXPECT_TRUE(DRVCC_SetObjectType(sink_.get(), s.type));
        EXPECT_EQ(sink_->Take(), s.expect);
    }
    EXPECT_FALSE(DRVCC_SetObjectType(sink_.get(), 10));
    EXPECT_FALSE(DRVCC_SetObjectType(sink_.get(), -1));
    EXPECT_FALSE(DRVCC_SetObjectType(nullptr, 0));
    // Types outside 0 to 9 are refused without touching the current type, which is still that of
    // the last step.
    EXPECT_EQ(sink_->gs.ccObjectType, CC_VECTOR);
}

TEST_F(ColorCC, MonochromeSelectsTheRecordsScreen) {
    // Three screens give list positions 0 to 2. On a monochrome device bRendering is such a
    // position, so the 3 in slot 3 is the first one past the end.
    Use("*DriverDither: VNO_Fine\n*DriverDither: MS_None\n*DriverDither: VNO_Gray64\n", false);
    DitherList* list = DRVHT_CreateDithers(&sink_->Devmode(), httest::KeepRow);
    ASSERT_NE(list, nullptr);
    sink_->ditherList = list;
    DRIVERDEVMODE& dm = sink_->Devmode();
    dm.color.sCCMode = 1;
    Rec(1).bRendering = 2;  // text and 1-bit raster
    Rec(2).bRendering = 1;  // vector
    Rec(3).bRendering = 3;  // other rasters: past the list
    sink_->Take();
    EXPECT_TRUE(DRVCC_SetObjectType(sink_.get(), CC_TEXT));
    EXPECT_EQ(list->current, 2);
    EXPECT_TRUE(DRVCC_SetObjectType(sink_.get(), CC_VECTOR));
    EXPECT_EQ(list->current, 1);
    EXPECT_FALSE(DRVCC_SetObjectType(sink_.get(), CC_RASTER8));
    // A failed selection changes neither the object type nor the screen, so the vector settings
    // remain.
    EXPECT_EQ(sink_->gs.ccObjectType, CC_VECTOR);
    EXPECT_EQ(list->current, 1);
    EXPECT_FALSE(DRVCC_SetObjectType(sink_.get(), 8));  // the monochrome column has a record for type 8
    EXPECT_TRUE(DRVCC_SetObjectType(sink_.get(), 6));   // no record: the current screen stays
    EXPECT_EQ(list->current, 1);
    EXPECT_EQ(sink_->Take(), "");
    // DRVHT_DeleteDithers returns null, so the assignment also clears the sink's pointer. The last
    // call then finds no list and fails.
    sink_->ditherList = DRVHT_DeleteDithers(list);
    EXPECT_FALSE(DRVCC_SetObjectType(sink_.get(), CC_TEXT));
}

TEST_F(ColorCC, RasterPaletteCache) {
    Use("");
    // The lowest byte of the colour is sent first. For entry 2 with 0x00ABCDEF the text after the
    // escape is *v239a205b171c2I.
    auto entry = [](int i, DWORD e) {
        return "\x1b*v" + std::to_string(e & 0xFF) + "a" + std::to_string((e >> 8) & 0xFF) + "b" +
               std::to_string((e >> 16) & 0xFF) + "c" + std::to_string(i) + "I";
    };
    DWORD pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = static_cast<DWORD>(0x010203 * i);
    std::string all4;
    for (int i = 0; i < 4; ++i) all4 += entry(i, pal[i]);
    DownloadPaletteColors(sink_.get(), 8, pal, 4);
    EXPECT_EQ(sink_->Take(), all4);
    DownloadPaletteColors(sink_.get(), 8, pal, 4);
    EXPECT_EQ(sink_->Take(), "");  // the same palette twice
    pal[2] = 0x00ABCDEF;
    DownloadPaletteColors(sink_.get(), 8, pal, 4);
    EXPECT_EQ(sink_->Take(), entry(2, pal[2]));  // one entry changed
    // Sending 3 entries shortens the cached count to 3, so entry 3 goes out again in the next call
    // although its colour never changed.
    DownloadPaletteColors(sink_.get(), 8, pal, 3);
    EXPECT_EQ(sink_->Take(), "");  // fewer entries
    DownloadPaletteColors(sink_.get(), 8, pal, 4);
    EXPECT_EQ(sink_->Take(), entry(3, pal[3]));  // past the cached count again
    // The 16-entry cache is its own: a count of 0 takes all 16 entries.
    std::string all16;
    // Built after pal[2] was changed, so the expected entries include the new colour.
    for (int i = 0; i < 16; ++i) all16 += entry(i, pal[i]);
    DownloadPaletteColors(sink_.get(), 4, pal, 0);
    EXPECT_EQ(sink_->Take(), all16);
    // The 8-bit cache must survive the 16-entry download in between.
    DownloadPaletteColors(sink_.get(), 8, pal, 4);
    EXPECT_EQ(sink_->Take(), "");
    DownloadPaletteColors(sink_.get(), 4, pal, 16);
    EXPECT_EQ(sink_->Take(), "");
    // No palette, and depths without one, send no entries.
    DownloadPaletteColors(sink_.get(), 8, nullptr, 0);
    DownloadPaletteColors(sink_.get(), 24, pal, 4);
    DownloadPaletteColors(sink_.get(), 2, pal, 4);
    EXPECT_EQ(sink_->Take(), "");
    // A reset forgets what the printer holds.
    PDL_ResetPaletteArray(sink_.get());
    DownloadPaletteColors(sink_.get(), 8, pal, 2);
    EXPECT_EQ(sink_->Take(), entry(0, pal[0]) + entry(1, pal[1]));
}

TEST_F(ColorCC, RasterPaletteSelectsTheRasterTypes) {
    Use("");
    DWORD pal[2] = {0x000000FF, 0x0000FF00};
    struct Case {
        LONG depth;
        int type;  // -1: none selected
        bool entries;
    };
    // Depths 24 and 32 share one object type. Depth 16 has none, so the current type keeps the 255
    // set before the call.
    const Case cases[] = {{1, CC_RASTER1, false}, {4, CC_RASTER4, true}, {8, CC_RASTER8, true},
                          {24, CC_RASTER24, false}, {32, CC_RASTER24, false}, {16, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        PDL_ResetPaletteArray(sink_.get());
        sink_->gs.ccObjectType = 255;
        sink_->Take();
        SetRasterPalette(sink_.get(), c.depth, pal, 2);
        const std::string out = sink_->Take();
        EXPECT_EQ(sink_->gs.ccObjectType, c.type < 0 ? 255 : c.type);
        // Looks for entry 0, colour 0x000000FF, inside the output, because the palette
        // configuration is sent in the same stream.
        EXPECT_EQ(out.find("\x1b*v255a0b0c0I") != std::string::npos, c.entries) << out;
    }
}

}  // namespace
