// Output primitives: PE numbers and the output-buffer flush, cursor moves and
// their cache, N-up mapping of points, transparency, raster block, palette
// hooks, compression buffers, unit conversions, trace comment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "support/pe_decoder.h"
#include "test_sink.h"
#include "vnplat/memory.h"

using vn::test::TestSink;

namespace {

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Worked examples, exact bytes, through both kinds of sink.
TEST(PeNumber, ExamplesGiveExactBytes) {
    const struct {
        LONG v;
        std::string bytes;
    } cases[] = {
        {0, B({0xBF})},         {1, B({0xC1})},         {-1, B({0xC2})},
        {64, B({0x3F, 0xC1})},  {100, B({0x47, 0xC2})}, {-100, B({0x48, 0xC2})},
    };
    for (bool withBuffer : {true, false}) {
        for (const auto& c : cases) {
            TestSink sink(withBuffer);
            EXPECT_EQ(DevWriteBase64(&sink, c.v), LONG(c.bytes.size())) << c.v;
            EXPECT_EQ(sink.Bytes(), c.bytes) << c.v << " buffer " << withBuffer;
        }
    }
}

// Where the encoding grows by a digit, and the 32-bit extremes (the sign
// fold must not overflow): length, digit ranges and the value read back.
TEST(PeNumber, LengthBoundariesAndExtremes) {
    const struct {
        LONG v;
        LONG length;
    } cases[] = {
        {31, 1},   {32, 2},   {-31, 1},   {-32, 2},   {2047, 2},          {2048, 3},
        {-2047, 2}, {-2048, 3}, {INT32_MAX, 6}, {INT32_MIN, 6}, {INT32_MIN + 1, 6},
    };
    for (const auto& c : cases) {
        TestSink sink;
        EXPECT_EQ(DevWriteBase64(&sink, c.v), c.length) << c.v;
        const std::string out = sink.Bytes();
        ASSERT_EQ(LONG(out.size()), c.length) << c.v;
        const vn::test::PeNumbers r = vn::test::ReadPeNumbers(out);
        ASSERT_TRUE(r.ok) << c.v;
        ASSERT_EQ(r.values.size(), 1u) << c.v;
        EXPECT_EQ(r.values[0], int64_t(c.v));
    }
}

// The buffer is flushed first only when it holds more than 2042 bytes; the
// number then starts the new buffer.
TEST(PeNumber, FlushBoundary) {
    for (LONG fill : {2042, 2043, 2047}) {
        TestSink sink;
        const std::string filler(size_t(fill), 'x');
        ASSERT_TRUE(sink.Write(filler.data(), fill));
        ASSERT_EQ(sink.outputCount, fill);
        EXPECT_EQ(DevWriteBase64(&sink, INT32_MIN), 6);
        const bool flushed = fill > 2042;
        EXPECT_EQ(sink.flushes, flushed ? 1 : 0) << fill;
        if (flushed) {
            EXPECT_EQ(sink.sent, filler);
            EXPECT_EQ(sink.outputCount, 6);
        } else {
            EXPECT_TRUE(sink.sent.empty());
            EXPECT_EQ(sink.outputCount, 2048);
        }
        EXPECT_EQ(vn::test::ReadPeNumbers(sink.Bytes().substr(size_t(fill))).values, std::vector<int64_t>{INT32_MIN});
    }
}

// A failed channel refuses the flush and keeps its bytes: numbers must not
// go past the buffer.
TEST(PeNumber, FailedChannelNeverOverrunsBuffer) {
    TestSink sink;
    const std::string filler(2045, 'x');
    ASSERT_TRUE(sink.Write(filler.data(), 2045));
    sink.failNext = true;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(DevWriteBase64(&sink, 123456), 3);
    EXPECT_TRUE(sink.WriteFailed());
    EXPECT_EQ(sink.outputCount, 2045);
    EXPECT_EQ(sink.Bytes(), filler);
}

// A sink without an output buffer gets many numbers in order, one write
// each.
TEST(PeNumber, SinkWithoutBufferWritesInOrder) {
    TestSink sink(false);
    std::vector<int64_t> values;
    for (LONG v = -5000; v <= 5000; v += 37) {
        DevWriteBase64(&sink, v);
        values.push_back(v);
    }
    const vn::test::PeNumbers r = vn::test::ReadPeNumbers(sink.sent);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.values, values);
    EXPECT_EQ(sink.writeCalls, int(values.size()));
}

// Many numbers through the buffer survive the flushes in order.
TEST(PeNumber, BufferedNumbersSurviveFlushes) {
    TestSink sink;
    std::vector<int64_t> values;
    POINTL p{};
    for (LONG i = 0; i < 3000; ++i) {
        p.x = i * 7919 - 10000000;
        p.y = -i;
        ConvertToBase64(&sink, &p);
        values.push_back(p.x);
        values.push_back(p.y);
    }
    EXPECT_GT(sink.flushes, 0);
    const vn::test::PeNumbers r = vn::test::ReadPeNumbers(sink.Bytes());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.values, values);
}

TEST(HpglPlotAbs, SwitchesModeOnceAndLeavesPeOpenWithoutTerminator) {
    for (bool withBuffer : {true, false}) {
        TestSink sink(withBuffer);
        EXPECT_EQ(HPGLPlotAbs(&sink, 0, 1, TRUE), 1);
        EXPECT_EQ(HPGLPlotAbs(&sink, 64, -1, FALSE), 1);
        EXPECT_EQ(sink.Bytes(), "\x1b%0BPE<=" + B({0xBF, 0xC1}) + ";" + "PE<=" + B({0x3F, 0xC1, 0xC2}));
        EXPECT_EQ(sink.gs.outputMode, OUTMODE_HPGL);
    }
}

// "PE<=" goes through Write and the numbers straight into the buffer: across
// many flushes the commands and their pairs stay in order.
TEST(HpglPlotAbs, CommandsAndNumbersStayInOrderAcrossFlushes) {
    TestSink sink;
    SetOutputMode(&sink, OUTMODE_HPGL);
    std::vector<int64_t> values;
    for (LONG i = 0; i < 1500; ++i) {
        HPGLPlotAbs(&sink, i * 1000, -i, TRUE);
        values.push_back(i * 1000);
        values.push_back(-i);
    }
    EXPECT_GT(sink.flushes + int(sink.sends.size()), 2);
    const std::string all = sink.Bytes().substr(4);  // after "\x1b%0B"
    std::vector<int64_t> read;
    size_t at = 0;
    while (at < all.size()) {
        ASSERT_EQ(all.compare(at, 4, "PE<="), 0) << at;
        const size_t end = all.find(';', at);
        ASSERT_NE(end, std::string::npos);
        const vn::test::PeNumbers r = vn::test::ReadPeNumbers(all.substr(at + 4, end - at - 4));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.values.size(), 2u);
        read.insert(read.end(), r.values.begin(), r.values.end());
        at = end + 1;
    }
    EXPECT_EQ(read, values);
}

// ---------------------------------------------------------------------------
// Cursor moves

enum class Op { X, Y, XY, RX, RY, RXY, ToHpglAndBack, PageStart };
struct Step {
    Op op;
    LONG a = 0;
    LONG b = 0;
};

void RunSteps(TestSink& sink, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.op) {
            case Op::X: EXPECT_EQ(xmoveto(&sink, s.a), 0); break;
            case Op::Y: EXPECT_EQ(ymoveto(&sink, s.a), 0); break;
            case Op::XY: EXPECT_EQ(xymoveto(&sink, s.a, s.b), 0); break;
            case Op::RX: EXPECT_EQ(RelXMove(&sink, s.a), s.a != 0 ? 1 : 0); break;
            case Op::RY: EXPECT_EQ(RelYMove(&sink, s.a), s.a != 0 ? 1 : 0); break;
            case Op::RXY: EXPECT_EQ(RelXYMove(&sink, s.a, s.b), 1); break;
            case Op::ToHpglAndBack:
                SetOutputMode(&sink, OUTMODE_HPGL);
                SetOutputMode(&sink, OUTMODE_PCL);
                break;
            case Op::PageStart: GSResetAtPageStart(&sink); break;
        }
    }
}

struct CursorCase {
    const char* name;
    std::vector<Step> steps;
    std::string bytes;
};

TEST(CursorMoves, SequencesGiveExactBytes) {
    const CursorCase cases[] = {
        {"same x twice", {{Op::X, 100}, {Op::X, 100}}, "\x1b*p100X"},
        {"negative x goes to 0", {{Op::X, -5}, {Op::X, 0}}, "\x1b*p0X"},
        // A signed PCL position is a relative move: an absolute move to a
        // negative y goes to 0, so cache and printer agree.
        {"negative y goes to 0", {{Op::Y, 100}, {Op::Y, -5}, {Op::Y, -5}, {Op::Y, 0}}, "\x1b*p100Y\x1b*p0Y"},
        {"text move after negative y",
         {{Op::Y, 300}, {Op::Y, -5}, {Op::RY, 10}, {Op::Y, 10}, {Op::Y, 295}},
         "\x1b*p300Y\x1b*p0Y\x1b*p+10Y\x1b*p295Y"},
        {"negative xy goes to 0", {{Op::XY, -3, -7}, {Op::XY, 0, 0}}, "\x1b*p0x0Y"},
        {"xy with only x cached", {{Op::X, 10}, {Op::XY, 10, 20}, {Op::XY, 10, 20}},
         "\x1b*p10X\x1b*p10x20Y"},
        {"xy fills both caches", {{Op::XY, 10, 20}, {Op::X, 10}, {Op::Y, 20}, {Op::Y, 21}},
         "\x1b*p10x20Y\x1b*p21Y"},
        {"relative moves", {{Op::RX, 0}, {Op::RX, -3}, {Op::RX, 3}, {Op::RY, -4}, {Op::RY, 4}},
         "\x1b*p-3X\x1b*p+3X\x1b*p-4Y\x1b*p+4Y"},
        {"relative advances a valid cache", {{Op::X, 100}, {Op::RX, 5}, {Op::X, 105}, {Op::X, 100}},
         "\x1b*p100X\x1b*p+5X\x1b*p100X"},
        {"relative leaves an unknown cache unknown", {{Op::RX, 5}, {Op::X, 5}}, "\x1b*p+5X\x1b*p5X"},
        {"both relative", {{Op::RXY, 0, 4}, {Op::RXY, -1, 0}}, "\x1b*p+4Y\x1b*p-1X"},
        {"return to PCL forgets the cursor", {{Op::X, 100}, {Op::ToHpglAndBack}, {Op::X, 100}},
         "\x1b*p100X\x1b%0B\x1b%0A\x1b*p100X"},
        {"page start forgets the cursor", {{Op::XY, 1, 2}, {Op::PageStart}, {Op::XY, 1, 2}},
         "\x1b*p1x2Y\x1b*p1x2Y"},
    };
    for (const CursorCase& c : cases) {
        TestSink sink;
        RunSteps(sink, c.steps);
        EXPECT_EQ(sink.Bytes(), c.bytes) << c.name;
    }
}

// A relative move that would leave the 32-bit range makes the coordinate
// unknown instead of wrapping, so the next absolute move is written.
TEST(CursorMoves, RelativeOverflowForgetsCoordinate) {
    TestSink sink;
    xmoveto(&sink, INT32_MAX - 1);
    RelXMove(&sink, 10);
    EXPECT_EQ(sink.gs.validBits & GSV_CURSOR_X, 0u);
    sink.Clear();
    xmoveto(&sink, INT32_MAX - 1);
    EXPECT_EQ(sink.Bytes(), "\x1b*p2147483646X");
}

// N-up: half scale, translation (4000, 100). Unrotated pages map each axis;
// a turned page maps x with the negative sign and exchanges the PCL axes.
class NupOutput : public ::testing::Test {
protected:
    void SetUp() override {
        sink.Devmode().dwOptions = DMOPT_DEVICE_SCALING;
        LayoutRecord& l = sink.layout;
        l.pagesPerSheet = 2;
        l.scaleDenominator = 1000;
        l.geometry.xScale = 500;
        l.geometry.yScale = 500;
        l.translateX = 4000;
        l.translateY = 100;
    }
    TestSink sink;
};

TEST_F(NupOutput, UnrotatedMovesAndPointsAreMapped) {
    xmoveto(&sink, 1000);
    ymoveto(&sink, 600);
    xymoveto(&sink, 1000, 600);  // both cached: nothing
    EXPECT_EQ(sink.Bytes(), "\x1b*p4500X\x1b*p400Y");
    POINTL p{1000, 600};
    GDICoord2HPGL(&sink, &p);
    EXPECT_EQ(p.x, 4500);
    EXPECT_EQ(p.y, 400);
}

TEST_F(NupOutput, RotatedMovesExchangeAxes) {
    sink.layout.turned = 1;
    xmoveto(&sink, 1000);            // -500 + 4000
    ymoveto(&sink, 600);             // 300 + 100
    xymoveto(&sink, 2000, 600);
    xmoveto(&sink, 10000);           // -5000 + 4000 < 0: to 0
    EXPECT_EQ(sink.Bytes(), "\x1b*p3500Y\x1b*p400X\x1b*p3000y400X\x1b*p0Y");
    POINTL p{1000, 600};
    GDICoord2HPGL(&sink, &p);
    EXPECT_EQ(p.x, 400);
    EXPECT_EQ(p.y, 3500);
}

TEST_F(NupOutput, NoMappingWithoutDeviceScaling) {
    sink.Devmode().dwOptions = 0;
    sink.layout.turned = 1;
    xmoveto(&sink, 1000);
    EXPECT_EQ(sink.Bytes(), "\x1b*p1000X");
    POINTL p{1000, 600};
    GDICoord2HPGL(&sink, &p);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 600);
}

// ---------------------------------------------------------------------------
// Transparency, raster block, palette

TEST(Transparency, WrittenOnlyOnChangeAndInPcl) {
    TestSink sink;
    SetOutputMode(&sink, OUTMODE_HPGL);
    sink.Clear();
    SetPDLTransparency(&sink, 1, 1);
    SetPDLTransparency(&sink, 1, 1);
    SetPDLTransparency(&sink, 0, 1);
    EXPECT_EQ(sink.Bytes(), "\x1b%0A\x1b*v1N\x1b*v1O\x1b*v0N");
    EXPECT_EQ(sink.gs.outputMode, OUTMODE_PCL);
}

TEST(RasterBlock, HeaderAndFooterWithAndWithoutNup) {
    TestSink sink;
    EXPECT_EQ(SetPDLRastGraphicsHdr(&sink, 1, 99), 1);
    EXPECT_EQ(SetPDLRastGraphicsFooter(&sink), 1);
    EXPECT_EQ(sink.Bytes(), "\x1b*r1A\x1b*rC");
    sink.Clear();
    sink.layout.pagesPerSheet = 0;
    EXPECT_EQ(SetPDLRastGraphicsFooter(&sink), 1);
    EXPECT_EQ(sink.Bytes(), "\x1b*rC\x1b%0B\x1b%0A");
    EXPECT_EQ(sink.gs.outputMode, OUTMODE_PCL);
}

TEST(Palette, HooksWriteOneEntryPerColour) {
    TestSink sink;
    LONG ctx = InitPaletteData(&sink, 2);
    EXPECT_EQ(ctx, 0);
    const BYTE a[3] = {10, 20, 30};
    const BYTE b[3] = {255, 0, 7};
    ctx = SetPaletteColor(&sink, 5, a, ctx);
    EXPECT_EQ(ctx, 0);
    ctx = SetPaletteColor(&sink, 0, b, ctx);
    EndPaletteData(&sink, a, 0, 2, 0, 2);
    EXPECT_EQ(sink.Bytes(), "\x1b*v10a20b30c5I\x1b*v255a0b7c0I");
}

// ---------------------------------------------------------------------------
// Compression buffers

TEST(CompBuffers, AllocateZeroedBlocksAndFreeThem) {
    TestSink sink;
    const size_t before = VnGlobalLiveCount();
    ASSERT_TRUE(PDL_InitCompBuffers(&sink, 638));
    EXPECT_EQ(VnGlobalLiveCount(), before + 3);
    const CompressionBuffers& cb = sink.comp;
    for (BYTE* p : {cb.seed, cb.packBits, cb.deltaRow}) {
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 646; ++i) ASSERT_EQ(p[i], 0);
    }
    EXPECT_EQ(GlobalSize(cb.seedMem), 646u);
    EXPECT_EQ(cb.rowBytes, 638u);
    // A second allocation replaces the first without leaking it.
    ASSERT_TRUE(PDL_InitCompBuffers(&sink, 10));
    EXPECT_EQ(VnGlobalLiveCount(), before + 3);
    PDL_FreeCompBuffers(&sink);
    EXPECT_EQ(VnGlobalLiveCount(), before);
    EXPECT_EQ(cb.seed, nullptr);
    EXPECT_EQ(cb.packBits, nullptr);
    EXPECT_EQ(cb.deltaRow, nullptr);
    PDL_FreeCompBuffers(&sink);  // nothing left to free
    EXPECT_EQ(VnGlobalLiveCount(), before);
}

// The third allocation fails (the handle numbers run out after two): the
// first two are freed and nothing is left behind. Runs in a child process,
// since the handle numbers cannot be moved back.
TEST(CompBuffers, ThirdAllocationFailureFreesTheFirstTwo) {
    EXPECT_EXIT(
        {
            TestSink sink;
            const size_t before = VnGlobalLiveCount();
            VnTestSetNextHandleNumber(0xFFFFFFFDu);
            const bool ok = !PDL_InitCompBuffers(&sink, 100) && VnGlobalLiveCount() == before &&
                            sink.comp.seed == nullptr && sink.comp.packBits == nullptr &&
                            sink.comp.deltaRow == nullptr && sink.comp.seedMem == 0 &&
                            sink.comp.packBitsMem == 0 && sink.comp.deltaRowMem == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Unit conversions and the trace comment

TEST(UnitConversions, SinglePrecisionTruncatedTowardZero) {
    const struct {
        LONG a, b, c, result;
    } pixel[] = {
        {8640, 600, 720, 7200},
        {6120, 300, 720, 2550},
        {-7, 3, 2, -10},           // -10.5 toward zero
        {1, 1, 3, 0},
        {16777217, 1, 1, 16777216},  // 2^24 + 1 is not a float
        {5, 5, 0, 0},              // no division by zero
        {INT32_MAX, INT32_MAX, 1, INT32_MAX},  // saturates
    };
    for (const auto& c : pixel) EXPECT_EQ(PCLRealToPixel(c.a, c.b, c.c), c.result) << c.a << " " << c.b;
    const struct {
        LONG length, divisor, result;
    } micron[] = {
        {600, 600, 25},     // one inch: 25.4 mm
        {7200, 600, 304},   // 304.8
        {-600, 600, -25},
        {100, 0, 0},
    };
    for (const auto& c : micron) EXPECT_EQ(PCLRealToMicron(c.length, c.divisor), c.result) << c.length;
}

TEST(TraceComment, OnlyWithCommentLevel) {
    TestSink sink;
    WriteGDIFuncName(&sink, "DrvBitBlt");
    EXPECT_EQ(sink.Bytes(), "");
    sink.commentLevel = 1;
    WriteGDIFuncName(&sink, "DrvBitBlt");
    EXPECT_EQ(sink.Bytes(), "\x1b%0BCO\"DrvBitBlt\"");
}

}  // namespace
