// Graphics-state setters: the bytes each state change produces on colour and
// monochrome devices, and what the cache then skips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brush_fakes.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "recording_sink.h"
#include "vnplat/memory.h"

using vn::test::Fakes;
using vn::test::operator""_b;
using vn::test::RecordingSink;

namespace {

class Setters : public ::testing::Test {
protected:
    void SetUp() override { Fakes() = vn::test::BrushFakes{}; }
    void TearDown() override { EXPECT_EQ(Fakes().liveGrayBrushes, 0); }
};

// The download of the fake 8 x 8 gray cell as user pattern 2: format 0 for
// PCL 5 monochrome, one byte of each 2-byte row.
const std::string kGrayPatternFormat0 =
    "\x1b*c2g16W\x00\x00\x01\x00\x00\x08\x00\x08\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7"_b;

// ---------------------------------------------------------------------------
// Output mode.

TEST_F(Setters, OutputModeSwitchesAndKeepsOnlyTheLineAttributesInPCL) {
    RecordingSink sink(true, OUTMODE_HPGL);
    sink.gs.validBits = 0xFFFF;
    SetOutputMode(&sink, OUTMODE_PCL);
    EXPECT_EQ(sink.Take(), "\x1b%0A");
    EXPECT_EQ(sink.gs.validBits, GSV_KEPT_IN_PCL);
    EXPECT_EQ(sink.gs.outputMode, OUTMODE_PCL);
    SetOutputMode(&sink, OUTMODE_HPGL);
    SetOutputMode(&sink, OUTMODE_HPGL);  // written even when current
    EXPECT_EQ(sink.Take(), "\x1b%0B\x1b%0B");
    EXPECT_EQ(sink.gs.validBits, GSV_KEPT_IN_PCL);
    SetOutputMode(&sink, OUTMODE_UNKNOWN);
    EXPECT_EQ(sink.Take(), "");
    EXPECT_EQ(sink.gs.outputMode, OUTMODE_UNKNOWN);
    SetHPGLPen(&sink, 1);  // an unknown mode is left before any HP-GL/2 command
    EXPECT_EQ(sink.Take(), "\x1b%0BSP1");
}

// ---------------------------------------------------------------------------
// Pens.

TEST_F(Setters, PenIsSelectedOnce) {
    struct Row {
        bool color;
        LONG pen;
        const char* bytes;
    } rows[] = {
        {true, 1, "SP1"}, {true, 2, "SP2"}, {false, 1, "SP1"}, {false, 5, "SP1"}, {false, 0, "SP0"},
        {true, -1, ""},  // no such pen
    };
    for (const Row& r : rows) {
        RecordingSink sink(r.color);
        SetHPGLPen(&sink, r.pen);
        SetHPGLPen(&sink, r.pen);
        EXPECT_EQ(sink.Take(), r.bytes) << r.color << " " << r.pen;
    }
}

TEST_F(Setters, ColourPenColour) {
    RecordingSink sink(true, OUTMODE_PCL);
    EXPECT_TRUE(SetHPGLPenColor(&sink, 1, 0x00332211));
    EXPECT_EQ(sink.Take(), "\x1b%0BPC1,17,34,51SP1");
    EXPECT_TRUE(SetHPGLPenColor(&sink, 1, 0x00332211));
    EXPECT_EQ(sink.Take(), "");
    // Same colour on another pen: written, and pen 1 keeps its colour.
    SetHPGLPenColor(&sink, 2, 0x00332211);
    EXPECT_EQ(sink.Take(), "PC2,17,34,51SP2");
    SetHPGLPenColor(&sink, 1, 0x00332211);
    EXPECT_EQ(sink.Take(), "PC1,17,34,51SP1");
    // A pen above 2 is pen 0.
    SetHPGLPenColor(&sink, 7, 0x000000FF);
    EXPECT_EQ(sink.Take(), "PC0,255,0,0SP0");
    EXPECT_EQ(sink.gs.penColor[0], 0x000000FFu);
    EXPECT_EQ(sink.gs.pen, 0);
}

// A negative pen would index before the pen-colour cache: refused whole.
TEST_F(Setters, NegativePenColourIsRefused) {
    for (bool color : {true, false}) {
        RecordingSink sink(color);
        const GraphicsState before = sink.gs;
        EXPECT_FALSE(SetHPGLPenColor(&sink, -1, 0x123456));
        EXPECT_FALSE(SetHPGLPenColor(&sink, -32768, 0));
        EXPECT_EQ(sink.calls, 0);
        EXPECT_EQ(sink.gs.validBits, before.validBits);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(sink.gs.penColor[i], before.penColor[i]);
    }
}

TEST_F(Setters, MonochromePenColour) {
    struct Row {
        DWORD color;
        std::string bytes;
        SHORT pen;
    } rows[] = {
        {0x00FFFFFF, "SP0FTSV", 0},
        {0xFFFFFFFF, "SP0FTSV", 0},  // only the low 24 bits decide
        {0x00000000, "SP1FTSV", 1},
        {0x00808080, "\x1b%0A" + kGrayPatternFormat0 + "\x1b%0BSP1FT22,2", 1},
    };
    for (const Row& r : rows) {
        RecordingSink sink(false);
        sink.gs.validBits = GSV_FORE_COLOR;
        EXPECT_TRUE(SetHPGLPenColor(&sink, 2, r.color));
        EXPECT_EQ(sink.Take(), r.bytes) << std::hex << r.color;
        EXPECT_EQ(sink.gs.pen, r.pen);
        EXPECT_TRUE(sink.gs.validBits & GSV_PEN);
        const bool gray = (r.color & 0xFFFFFF) != 0 && (r.color & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_EQ((sink.gs.validBits & GSV_PEN_COLOR) != 0, !gray);
        EXPECT_EQ((sink.gs.validBits & GSV_FORE_COLOR) != 0, !gray);
        if (gray) {
            EXPECT_EQ(Fakes().lastLevel, 128);  // default gray weights
            EXPECT_EQ(sink.gs.lastPatternId, 128);
            EXPECT_EQ(sink.gs.fillType, 222);   // kept apart from fill type 22
        }
    }
}

TEST_F(Setters, MonochromeGrayUsesTheTransferTables) {
    BYTE r[256], g[256], b[256];
    for (int i = 0; i < 256; ++i) {
        r[i] = static_cast<BYTE>(i / 4);
        g[i] = static_cast<BYTE>(i / 2);
        b[i] = 7;
    }
    RecordingSink sink(false);
    sink.xfer[0] = r;
    sink.xfer[1] = g;
    sink.xfer[2] = b;
    EXPECT_EQ(GrayLevelOf(&sink, 0x00204080), 0x80 / 4 + 0x40 / 2 + 7);
    SetHPGLPenColor(&sink, 1, 0x00204080);
    EXPECT_EQ(Fakes().lastLevel, 0x80 / 4 + 0x40 / 2 + 7);
    EXPECT_EQ(GrayLevelOf(nullptr, 0x00FFFFFF), 255);
    EXPECT_EQ(GrayLevelOf(nullptr, 0), 0);
}

// Without a gray brush the pen prints black, and the pen the cache names is
// the one selected.
TEST_F(Setters, MonochromeGrayWithoutABrushPrintsBlack) {
    Fakes().grayBrushFails = true;
    RecordingSink sink(false);
    SetHPGLPenColor(&sink, 1, 0x00808080);
    EXPECT_EQ(sink.Take(), "SP1FTSV");
    EXPECT_EQ(sink.gs.pen, 1);
    SetHPGLPenColor(&sink, 1, 0x00808080);
    EXPECT_EQ(sink.Take(), "");
}

// ---------------------------------------------------------------------------
// Pen width and line type.

TEST_F(Setters, PenWidthInMillimetres) {
    struct Row {
        SHORT dpi;
        LONG dots;
        const char* bytes;
    } rows[] = {
        {600, 3, "PW.127"},  {600, 1, "PW0"},       // 42 um at 600 dpi
        {600, 2, "PW0"},     {300, 1, "PW.084"},    // 84 um
        {300, 0, "PW0"},     {300, 5, "PW.423"},    {300, 30, "PW2.540"},
        {1200, 1, "PW.021"}, {600, 24, "PW1.016"},  {600, -4, "PW0"},
        {0, 3, "PW.254"},    {-3, 3, "PW.254"},     // no resolution: 300 dpi, never a division by 0
    };
    for (const Row& r : rows) {
        RecordingSink sink;
        sink.Devmode().dm.dmPrintQuality = r.dpi;
        SetHPGLPenWidth(&sink, r.dots);
        SetHPGLPenWidth(&sink, r.dots);
        EXPECT_EQ(sink.Take(), r.bytes) << r.dpi << " dpi, " << r.dots << " dots";
    }
}

// Under an N-up layout with device scaling the width shrinks with the page.
TEST_F(Setters, PenWidthScalesWithTheLayout) {
    RecordingSink sink;
    sink.Devmode().dwOptions = DMOPT_DEVICE_SCALING;
    sink.layout.pagesPerSheet = 2;
    sink.layout.scaleDenominator = 1000;
    sink.layout.geometry.xScale = 500;
    sink.layout.geometry.yScale = 500;
    SetHPGLPenWidth(&sink, 6);  // 254 um, half of it
    EXPECT_EQ(sink.Take(), "PW.127");
    EXPECT_EQ(sink.gs.penWidth, 127);
}

TEST_F(Setters, PenStyle) {
    struct Row {
        LONG style;
        DWORD flags;
        LONG unit;
        const char* bytes;
        LONG cached;
    } rows[] = {
        {0, 0, 0, "LT;", 0},
        {7, 0, 9, "LT8,4,1", 7},       // cosmetic: half the unit
        {7, 0, 1, "LT8,1,1", 7},       // cosmetic: units below 2 as they are
        {7, 1, 3, "LT8,.127,1", 7},    // geometric: the unit in millimetres
        {7, 1, 2, "LT8,.084,1", 7},
        {7, 1, 30, "LT8,1.270,1", 7},
        {7, 1, 0, "LT8,10,0", 7},
        {3, 0, 9, "", -1},             // no such line type
    };
    for (const Row& r : rows) {
        RecordingSink sink;
        sink.gs.lineAttrFlags = r.flags;
        sink.gs.styleUnit = r.unit;
        SetHPGLPenStyle(&sink, r.style);
        SetHPGLPenStyle(&sink, r.style);
        EXPECT_EQ(sink.Take(), r.bytes) << r.style << " " << r.flags << " " << r.unit;
        EXPECT_EQ(sink.gs.lineType, r.cached);
        EXPECT_EQ((sink.gs.validBits & GSV_LINE_TYPE) != 0, r.cached >= 0);
    }
}

// ---------------------------------------------------------------------------
// Fill types and logical operations.

TEST_F(Setters, FillTypes) {
    RecordingSink color(true);
    SetHPGLFillType(&color, 222, 2);
    SetHPGLFillType(&color, 22, 2);  // a distinct value in the cache
    SetHPGLFillType(&color, 22, 2);
    SetHPGLFillType(&color, 21, 3);
    SetHPGLFillType(&color, 1, 1);
    SetHPGLFillType(&color, 5, 1);   // no such fill: nothing, cache kept
    SetHPGLFillType(&color, 1, 1);
    EXPECT_EQ(color.Take(), "FT22,2FT22,2FT21,3FT");
    RecordingSink mono(false, OUTMODE_PCL);
    SetHPGLFillType(&mono, 1, 1);
    EXPECT_EQ(mono.Take(), "\x1b%0BFTSV");
}

TEST_F(Setters, LogicalOperator) {
    RecordingSink sink;
    SetLogicalOperator(&sink, OUTMODE_HPGL, 17, TRUE);  // no such ROP2
    EXPECT_EQ(sink.Take(), "");
    EXPECT_EQ(sink.gs.validBits & GSV_LOGICAL_OP, 0u);
    SetLogicalOperator(&sink, OUTMODE_HPGL, 13, TRUE);
    SetLogicalOperator(&sink, OUTMODE_HPGL, 13, TRUE);
    SetLogicalOperator(&sink, OUTMODE_HPGL, 240, FALSE);  // the same operation
    EXPECT_EQ(sink.Take(), "MC1,240");
    // Switching mode keeps the operation valid (it survives PCL mode).
    SetLogicalOperator(&sink, OUTMODE_PCL, 0xCC, FALSE);
    EXPECT_EQ(sink.Take(), "\x1b%0A\x1b*l204O");
    EXPECT_EQ(sink.gs.outputMode, OUTMODE_PCL);
    SetLogicalOperator(&sink, OUTMODE_PCL, 0xCC, FALSE);
    EXPECT_EQ(sink.Take(), "");

    const BYTE expected[17] = {0, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 250, 255};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(Rop2ToLogicalOp[i], expected[i]) << i;
}

// ---------------------------------------------------------------------------
// PCL foreground colour.

TEST_F(Setters, ForegroundColour) {
    struct Row {
        bool color;
        DWORD value;
        std::string bytes;
    } rows[] = {
        {true, 0x00332211, "\x1b*v17a34b51c0i0S\x1b*v0T"},
        {false, 0x00FFFFFF, "\x1b*v1T"},
        {false, 0x00000000, "\x1b*v0T"},
        {false, 0x00808080, kGrayPatternFormat0 + "\x1b*v4T"},
    };
    for (const Row& r : rows) {
        RecordingSink sink(r.color, OUTMODE_HPGL);
        SetPDLForeColor(&sink, r.value);
        EXPECT_EQ(sink.Take(), "\x1b%0A" + r.bytes) << std::hex << r.value;
        SetPDLForeColor(&sink, r.value);
        EXPECT_EQ(sink.Take(), "");
        EXPECT_EQ(sink.gs.outputMode, OUTMODE_PCL);
    }
    // Monochrome caches the low 24 bits only.
    RecordingSink mono(false, OUTMODE_PCL);
    SetPDLForeColor(&mono, 0x01FFFFFF);
    SetPDLForeColor(&mono, 0x00FFFFFF);
    EXPECT_EQ(mono.Take(), "\x1b*v1T");
    EXPECT_EQ(mono.gs.foreColor, 0x00FFFFFFu);
    // Gray without a brush: solid.
    Fakes().grayBrushFails = true;
    SetPDLForeColor(&mono, 0x00404040);
    EXPECT_EQ(mono.Take(), "\x1b*v0T");
}

// ---------------------------------------------------------------------------
// Gray pattern download.

TEST_F(Setters, GrayPatternIsDownloadedOnce) {
    RecordingSink sink(false, OUTMODE_PCL);
    GrayBrush* brush = CreateGrayBrush(&sink, 77);
    EXPECT_TRUE(PCLWritePattern(&sink, brush));
    EXPECT_EQ(sink.Take(), kGrayPatternFormat0);
    EXPECT_EQ(sink.gs.lastPatternId, 77);
    EXPECT_TRUE(PCLWritePattern(&sink, brush));
    EXPECT_EQ(sink.Take(), "");
    DestroyGrayBrush(brush);
}

// Any PDL word but PCL 5 monochrome gives format 20 with the resolution.
TEST_F(Setters, GrayPatternFormat20CarriesTheResolution) {
    RecordingSink sink(false, OUTMODE_HPGL);
    sink.Devmode().wPDL = 2;
    sink.Devmode().dm.dmPrintQuality = 600;
    Fakes().cellWidth = 12;  // two bytes a row, rows of 3 bytes
    Fakes().cellHeight = 2;
    Fakes().cellRowBytes = 3;
    GrayBrush* brush = CreateGrayBrush(&sink, 10);
    EXPECT_TRUE(PCLWritePattern(&sink, brush));
    EXPECT_EQ(sink.Take(), "\x1b%0A\x1b*c2g16W\x14\x00\x01\x00\x00\x02\x00\x0C\x02\x58\x02\x58\xA0\xEE\xA1\xEE"_b);
    DestroyGrayBrush(brush);
}

TEST_F(Setters, GrayPatternRefusals) {
    RecordingSink sink(false, OUTMODE_PCL);
    EXPECT_FALSE(PCLWritePattern(&sink, nullptr));
    GrayBrush notGray{2, 0, 0, 5};
    EXPECT_FALSE(PCLWritePattern(&sink, &notGray));
    GrayBrush noCell{GRAYBRUSH_TYPE, 0, 0, 5};
    EXPECT_FALSE(PCLWritePattern(&sink, &noCell));
    // A cell whose rows are shorter than its width needs.
    Fakes().cellWidth = 24;
    Fakes().cellRowBytes = 2;
    GrayBrush* brush = CreateGrayBrush(&sink, 9);
    EXPECT_FALSE(PCLWritePattern(&sink, brush));
    DestroyGrayBrush(brush);
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(sink.gs.lastPatternId, 0);

    // A failed write leaves the pattern cache unchanged.
    Fakes().cellWidth = 8;
    brush = CreateGrayBrush(&sink, 9);
    sink.failAfter = 0;
    EXPECT_FALSE(PCLWritePattern(&sink, brush));
    EXPECT_EQ(sink.gs.lastPatternId, 0);
    DestroyGrayBrush(brush);

    GrayBrushCell cell{0, 8, 1, 1, 1, 1, nullptr};
    EXPECT_FALSE(PCLWritePatternBits(&sink, &cell, 1));
    BYTE bits[1] = {0x55};
    cell.bmBits = bits;
    EXPECT_FALSE(PCLWritePatternBits(&sink, &cell, 2));
}

// Rows longer than the command buffer still go out whole and in order.
TEST_F(Setters, PatternBitsOfALargeCell) {
    RecordingSink sink;
    const LONG width = 8 * 700, rows = 3, stride = 702;
    std::string bits(static_cast<size_t>(stride * rows), '\0');
    std::string expected;
    for (LONG r = 0; r < rows; ++r)
        for (LONG i = 0; i < stride; ++i) {
            bits[r * stride + i] = static_cast<char>((r * 31 + i) & 0xFF);
            if (i < width / 8) expected.push_back(bits[r * stride + i]);
        }
    GrayBrushCell cell{0, width, rows, stride, 1, 1, reinterpret_cast<BYTE*>(bits.data())};
    EXPECT_TRUE(PCLWritePatternBits(&sink, &cell, 1));
    EXPECT_EQ(sink.Take(), expected);
}

// ---------------------------------------------------------------------------
// Brushes: pattern and colour of a fill.

// A realized brush record with one palette entry.
struct OwnedBrush {
    alignas(8) BYTE bytes[RealizedBrushSize(8, 2)] = {};
    RealizedBrush* rb() { return reinterpret_cast<RealizedBrush*>(bytes); }
    explicit OwnedBrush(LONG hatchCode, DWORD color0 = 0x00102030) {
        RealizedBrush* r = rb();
        r->width = 8;
        r->height = 8;
        r->stride = 1;
        r->format = 1;
        r->bitsSize = 8;
        r->paletteCount = 2;
        r->palettePosition = static_cast<LONG>(sizeof(RealizedBrush) + 8);
        r->hatchCode = hatchCode;
        std::memcpy(bytes + r->palettePosition, &color0, 4);
    }
};

TEST_F(Setters, SolidBrushes) {
    BRUSHOBJ solid{0x00332211, nullptr, 0};
    RecordingSink color(true);
    EXPECT_TRUE(PCLSetPatternAndColor(&color, &solid));
    EXPECT_EQ(color.Take(), "FTPC1,17,34,51SP1");

    RecordingSink mono(false);
    EXPECT_TRUE(PCLSetPatternAndColor(&mono, &solid));
    EXPECT_EQ(mono.Take(), "\x1b%0A" + kGrayPatternFormat0 + "\x1b%0BSP1FT22,2");
    EXPECT_EQ(Fakes().lastLevel, 5 + 20 + 6);
    BRUSHOBJ black{0, nullptr, 0};
    EXPECT_TRUE(PCLSetPatternAndColor(&mono, &black));
    EXPECT_EQ(mono.Take(), "SP1FTSV");
}

TEST_F(Setters, BrushesWithoutColourOrData) {
    for (bool isColor : {true, false}) {
        RecordingSink sink(isColor);
        EXPECT_FALSE(PCLSetPatternAndColor(&sink, nullptr));
        EXPECT_EQ(sink.calls, 0);
    }
    BRUSHOBJ unrealized{0xFFFFFFFF, nullptr, 0};
    RecordingSink color(true);
    EXPECT_FALSE(PCLSetPatternAndColor(&color, &unrealized));
    EXPECT_EQ(color.calls, 0);
    OwnedBrush empty(9);
    empty.rb()->bitsSize = 0;
    BRUSHOBJ noData{0xFFFFFFFF, empty.rb(), 0};
    EXPECT_FALSE(PCLSetPatternAndColor(&color, &noData));
    EXPECT_EQ(color.calls, 0);
    // Monochrome goes on with a white solid fill.
    RecordingSink mono(false);
    EXPECT_TRUE(PCLSetPatternAndColor(&mono, &unrealized));
    EXPECT_EQ(mono.Take(), "SP0FTSV");
}

TEST_F(Setters, HatchBrushes) {
    const LONG fill[6] = {1, 2, 4, 3, 5, 6};
    for (LONG style = 0; style < 6; ++style) {
        OwnedBrush hatch(style, 0x00102030);
        BRUSHOBJ brush{0xFFFFFFFF, hatch.rb(), 0};
        const std::string ft = "FT21," + std::to_string(fill[style]);
        RecordingSink color(true);
        EXPECT_TRUE(PCLSetPatternAndColor(&color, &brush));
        EXPECT_EQ(color.Take(), ft + "PC1,48,32,16SP1");
        RecordingSink mono(false);
        EXPECT_TRUE(PCLSetPatternAndColor(&mono, &brush));
        EXPECT_EQ(mono.Take(), ft + "SP1");
    }
}

// A GDI pattern brush (style iHatch + 7) is downloaded, then filled with the
// user pattern; the pen-colour and foreground caches no longer hold.
TEST_F(Setters, PatternBrushes) {
    OwnedBrush pattern(7 + 6);
    BRUSHOBJ brush{0xFFFFFFFF, pattern.rb(), 0};
    for (bool isColor : {true, false}) {
        RecordingSink sink(isColor);
        EXPECT_TRUE(PCLSetPatternAndColor(&sink, &brush));
        EXPECT_EQ(sink.Take(), "\x1b%0A<pattern>\x1b%0BFT22,1");
        // Already in PCL the download switches nothing: only the setter's
        // own clearing shows.
        RecordingSink pcl(isColor, OUTMODE_PCL);
        pcl.gs.validBits = GSV_FORE_COLOR | GSV_PEN_COLOR;
        EXPECT_TRUE(PCLSetPatternAndColor(&pcl, &brush));
        EXPECT_EQ(pcl.Take(), "<pattern>\x1b%0BFT22,1");
        EXPECT_EQ(pcl.gs.validBits & GSV_FORE_COLOR, 0u);
        EXPECT_EQ((pcl.gs.validBits & GSV_PEN_COLOR) != 0, isColor);
        EXPECT_TRUE(pcl.gs.validBits & GSV_FILL_TYPE);
    }
    EXPECT_EQ(Fakes().patternDownloads, 4);
}

// A brush not yet realized is realized on demand through GDI.
OwnedBrush* g_realized = nullptr;
void* Realize(BRUSHOBJ*) { return g_realized->rb(); }

TEST_F(Setters, BrushIsRealizedOnDemand) {
    OwnedBrush hatch(4, 0x000000FF);
    g_realized = &hatch;
    vn::SetBrushRealizer(Realize);
    BRUSHOBJ brush{0xFFFFFFFF, nullptr, 0};
    RecordingSink color(true);
    EXPECT_TRUE(PCLSetPatternAndColor(&color, &brush));
    vn::SetBrushRealizer(nullptr);
    EXPECT_EQ(color.Take(), "FT21,5PC1,255,0,0SP1");
    EXPECT_EQ(brush.pvRbrush, hatch.rb());
}

// ---------------------------------------------------------------------------
// Fill and stroke preparation.

TEST_F(Setters, FillPreparation) {
    BRUSHOBJ solid{0x00332211, nullptr, 0};
    RecordingSink sink(true, OUTMODE_PCL);
    EXPECT_TRUE(PrepHPGLFill(&sink, 0x0D0D, 0, &solid, TRUE));
    EXPECT_EQ(sink.Take(), "\x1b*v1N\x1b*v1O\x1b%0BMC1,240FTPC1,17,34,51SP1");
    EXPECT_TRUE(PrepHPGLFill(&sink, 0x0D0D, 0, &solid, TRUE));
    EXPECT_EQ(sink.Take(), "");

    struct Row {
        DWORD mix;
        BOOL isRop2;
        const char* op;
    } rows[] = {
        {0x0B0D, TRUE, "MC1,240"},   // destination kept where the pattern is 1: the other ROP2
        {0x0B0B, TRUE, "MC1,170"},
        {0x0100, TRUE, "MC1,0"},
        {0xCC00, FALSE, "MC1,204"},  // not a ROP2: bits 8-15 as they are
    };
    for (const Row& r : rows) {
        RecordingSink s(true);
        s.gs.srcTransparency = s.gs.patTransparency = 1;
        EXPECT_TRUE(PrepHPGLFill(&s, r.mix, 0, &solid, r.isRop2));
        EXPECT_EQ(s.Take(), std::string(r.op) + "FTPC1,17,34,51SP1") << std::hex << r.mix;
    }

    RecordingSink refused(true);
    refused.gs.srcTransparency = refused.gs.patTransparency = 1;
    EXPECT_FALSE(PrepHPGLFill(&refused, 0x1100, 0, &solid, TRUE));
    EXPECT_EQ(refused.gs.validBits & GSV_LOGICAL_OP, 0u);
    // A colour pattern fill without realized data is refused.
    BRUSHOBJ unrealized{0xFFFFFFFF, nullptr, 0};
    EXPECT_FALSE(PrepHPGLFill(&refused, 0x0D0D, 0, &unrealized, TRUE));
}

TEST_F(Setters, StrokePreparation) {
    struct Row {
        bool isColor;
        DWORD solid;
        std::string bytes;
    } rows[] = {
        {true, 0x000000FF, "MC1,240PC0,255,0,0SP0"},
        {true, 0xFFFFFFFF, "MC1,240PC0,127,127,127SP0"},  // no solid colour: mid gray
        {false, 0x00000000, "MC1,240SP1FTSV"},
        {false, 0x00FFFFFF, "MC1,240SP0FTSV"},
    };
    for (const Row& r : rows) {
        RecordingSink sink(r.isColor);
        sink.gs.srcTransparency = sink.gs.patTransparency = 1;
        BRUSHOBJ brush{r.solid, nullptr, 0};
        EXPECT_TRUE(PrepHPGLStroke(&sink, 0x0D0D, 0, &brush, TRUE));
        EXPECT_EQ(sink.Take(), r.bytes);
    }
    RecordingSink sink(true);
    sink.gs.srcTransparency = sink.gs.patTransparency = 1;
    EXPECT_TRUE(PrepHPGLStroke(&sink, 0x0D0D, 0, nullptr, TRUE));
    EXPECT_EQ(sink.Take(), "MC1,240PC0,127,127,127SP0");
}

// ---------------------------------------------------------------------------
// Clip window and comments.

TEST_F(Setters, ClipWindow) {
    RecordingSink sink(true, OUTMODE_PCL);
    ClearHPGLClipping(&sink);
    EXPECT_EQ(sink.calls, 0);
    sink.gs.validBits |= GSV_CLIP_WINDOW;
    ClearHPGLClipping(&sink);
    EXPECT_EQ(sink.Take(), "\x1b%0BIW;");
    EXPECT_EQ(sink.gs.validBits & GSV_CLIP_WINDOW, 0u);
    ClearHPGLClipping(&sink);
    EXPECT_EQ(sink.Take(), "");
    // Object-stream mode writes no clip command, but the window is gone.
    sink.Devmode().wPDL = 0x4000 | 0x8001;
    sink.gs.validBits |= GSV_CLIP_WINDOW;
    ClearHPGLClipping(&sink);
    EXPECT_EQ(sink.Take(), "");
    EXPECT_EQ(sink.gs.validBits & GSV_CLIP_WINDOW, 0u);
}

TEST_F(Setters, Comments) {
    RecordingSink sink;
    EXPECT_TRUE(WriteComment(&sink, "PDLBitBlt"));
    EXPECT_EQ(sink.calls, 0);
    sink.commentLevel = 1;
    EXPECT_TRUE(WriteComment(&sink, "PDLBitBlt"));  // in HP-GL/2 already: the switch still comes
    EXPECT_EQ(sink.Take(), "\x1b%0BCO\"PDLBitBlt\"");
    EXPECT_TRUE(WriteComment(&sink, "say \"hi\""));
    EXPECT_EQ(sink.Take(), "\x1b%0BCO\"say 'hi'\"");
    const std::string fits(1020, 'c');
    EXPECT_TRUE(WriteComment(&sink, fits.c_str()));
    EXPECT_EQ(sink.Take().size(), 4u + 1024u);
    sink.gs.outputMode = OUTMODE_PCL;
    const std::string tooLong(1021, 'c');
    EXPECT_FALSE(WriteComment(&sink, tooLong.c_str()));
    EXPECT_FALSE(WriteComment(&sink, nullptr));
    EXPECT_EQ(sink.Take(), "");
    EXPECT_EQ(sink.gs.outputMode, OUTMODE_PCL);
}

}  // namespace
