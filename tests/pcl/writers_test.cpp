// Command writers: exact bytes, bounded formatting, the line-attribute cache
// and the reset points of the graphics-state cache.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "recording_sink.h"

using vn::test::operator""_b;
using vn::test::RecordingSink;

namespace {

// One row per writer call. The name becomes part of the gtest name, so it must be unique and hold
// only letters, digits and underscores.
struct WriterCase {
    const char* name;
    // std::function lets a row name a writer that takes only the sink directly, and wrap the
    // others in a lambda that fixes their arguments.
    std::function<BOOL(OutputSink*)> call;
    std::string bytes;
};

// Read as a pattern header this is format 20, height 8 and width 16, the 16-bit values high byte
// first. The character rows use it only as eight recognisable bytes.
const BYTE kHeader8[8] = {20, 0, 1, 0, 0, 8, 0, 16};
// 0x0258 is 600, high byte first, once for each direction.
const BYTE kRes4[4] = {0x02, 0x58, 0x02, 0x58};
const BYTE kData3[3] = {'a', 'b', 'c'};
// The leading zero byte shows up a writer that handles the trailer as a C string.
const BYTE kTrailer2[2] = {0, 0x7F};

// Expected strings with embedded zero bytes need the _b suffix, since a plain literal would end at
// the first zero. Literals are split where a letter after a hex escape would be read as another
// hex digit, as in "\x01" "Arial". Counts inside a command cover everything after it: character
// code 65 with 3 data bytes announces 8 + 3 + 2 = 13, and the font name "Arial" announces 1 + 5 =
// 6.
std::vector<WriterCase> WriterTable() {
    return {
        {"ColorIndexPal", [](OutputSink* s) { return WriteColorIndexPal(s, 255, 0, 18, 1); }, "\x1b*v255a0b18c1I"},
        {"ColorIndex", [](OutputSink* s) { return WriteColorIndex(s, 1, 2, 3); }, "\x1b*v1a2b3c0i0S"},
        {"DeleteAllFonts", WriteDeleteAllFonts, "\x1b*c1F"},
        {"Pattern1Data", [](OutputSink* s) { return WritePattern1Data(s, 28, kHeader8, kRes4); },
         "\x1b*c1g28W\x14\0\x01\0\0\x08\0\x10\x02\x58\x02\x58"_b},
        {"Pattern2DataNoRes", [](OutputSink* s) { return WritePattern2Data(s, 16, kHeader8, nullptr); },
         "\x1b*c2g16W\x14\0\x01\0\0\x08\0\x10"_b},
        {"CompressionMode", [](OutputSink* s) { return WriteCompressionMode(s, 3); }, "\x1b*b3m"},
        {"AppendedCompressionData", [](OutputSink* s) { return WriteAppendedCompressionData(s, 12, 'W'); }, "12W"},
        {"RasterTemplate", [](OutputSink* s) { return WriteRasterTemplate(s, 40, 'V'); }, "\x1b*b40V"},
        {"RasterTemplateZero", [](OutputSink* s) { return WriteRasterTemplate(s, 0, 'W'); }, "\x1b*b0W"},
        {"RasterTemplateLargest", [](OutputSink* s) { return WriteRasterTemplate(s, 2147483647, 'W'); },
         "\x1b*b2147483647W"},
        {"AppendedCompressionDataSmallest",
         [](OutputSink* s) { return WriteAppendedCompressionData(s, -2147483647 - 1, 'W'); }, "-2147483648W"},
        {"CompressionModeNegative", [](OutputSink* s) { return WriteCompressionMode(s, -3); }, "\x1b*b-3m"},
        {"RowData", [](OutputSink* s) { return WriteRowData(s, kData3, 3); }, "abc"},
        {"RenderAlgorithm", [](OutputSink* s) { return WriteRenderAlgorithm(s, 11); }, "\x1b*t11J"},
        {"ColorMap", [](OutputSink* s) { return WriteColorMap(s, 3); }, "\x1b*o3W\x06\x04\x03"_b},
        {"ColorLightness", [](OutputSink* s) { return WriteColorLightness(s, 0xEC); }, "\x1b*o3W\x06\x00\xEC"_b},
        {"ColorSaturation", [](OutputSink* s) { return WriteColorSaturation(s, 0); }, "\x1b*o3W\x06\x01\x00"_b},
        {"ColorPaletteSave", [](OutputSink* s) { return WriteColorPaletteSave(s, 9); }, "\x1b&p9I\x1b&p6C"},
        {"ColorPaletteSelect", [](OutputSink* s) { return WriteColorPaletteSelect(s, 0); }, "\x1b&p0S"},
        {"ColorGamma", [](OutputSink* s) { return WriteColorGamma(s, 1, 800); }, "\x1b*t1.800I"},
        {"ColorGammaSmall", [](OutputSink* s) { return WriteColorGamma(s, 2, 5); }, "\x1b*t2.005I"},
        {"SrcExt", [](OutputSink* s) { return WriteSrcExt(s, 640, 480); }, "\x1b*r640s480T"},
        {"DstExt", [](OutputSink* s) { return WriteDstExt(s, 76, 8, 57, 6); }, "\x1b*t76.8h57.6V"},
        {"RasterGraphics", [](OutputSink* s) { return WriteRasterGraphics(s, 3); }, "\x1b*r3A"},
        {"EndRasterGraphics", WriteEndRasterGraphics, "\x1b*rC"},
        {"RotateCoordSystem", [](OutputSink* s) { return WriteRotateCoordSystem(s, 90); }, "RO90"},
        {"PrintDirection", [](OutputSink* s) { return WritePrintDirection(s, 270); }, "\x1b&a270P"},
        {"LogicalOpHPGL", [](OutputSink* s) { return WriteLogicalOp(s, 1, 252); }, "MC1,252"},
        {"LogicalOpPCL", [](OutputSink* s) { return WriteLogicalOp(s, 0, 252); }, "\x1b*l252O"},
        {"SelectPattern", [](OutputSink* s) { return WriteSelectPattern(s, 4); }, "\x1b*v4T"},
        {"EnterPCLMode", WriteEnterPCLMode, "\x1b%0A"},
        {"EnterHPGLMode", WriteEnterHPGLMode, "\x1b%0B"},
        {"AlphaNumericIDFont", [](OutputSink* s) { return WriteAlphaNumericIDFont(s, 6, "Arial"); },
         "\x1b&n6W\x01" "Arial"},
        {"AlphaNumericIDPageSet",
         [](OutputSink* s) { return WriteAlphaNumericIDPageSet(s, 22, "VNOPAGESET Ins=Normal"); },
         "\x1b&n22WxVNOPAGESET Ins=Normal"},
        {"AssignTempFont", [](OutputSink* s) { return WriteAssignTempFont(s, 51); }, "\x1b*c51d6F"},
        {"CharCode", [](OutputSink* s) { return WriteCharCode(s, 0xF020); }, "\x1b*c61472E"},
        {"CharDescription", [](OutputSink* s) { return WriteCharDescription(s, kHeader8, 2, kData3, 3); },
         "\x1b(s5W\x14\0abc"_b},
        {"CharCodeDescPart1", [](OutputSink* s) { return WriteCharCodeDescPart1(s, 65, 3, kHeader8); },
         "\x1b*c65E\x1b(s13W\x14\0\x01\0\0\x08\0\x10"_b},
        {"CharCodeDescPart2", [](OutputSink* s) { return WriteCharCodeDescPart2(s, kData3, 3, kTrailer2); },
         "abc\0\x7F"_b},
        {"CharCodeDescPart2NoData", [](OutputSink* s) { return WriteCharCodeDescPart2(s, nullptr, 0, kTrailer2); },
         "\0\x7F"_b},
        {"CharCodeDescU", [](OutputSink* s) { return WriteCharCodeDescU(s, 0xFFFFFFF0u, kHeader8, kData3, 3, kTrailer2); },
         "\x1b*c4294967280E\x1b(s13W\x14\0\x01\0\0\x08\0\x10" "abc\0\x7F"_b},
        {"TTFontDescriptor", [](OutputSink* s) { return WriteTTFontDescriptor(s, 72); }, "\x1b)s72W"},
        {"PDLDefaultSymbolSet", WritePDLDefaultSymbolSet, "\x1b(19U"},
        {"SymbolSetChar", [](OutputSink* s) { return WriteSymbolSetChar(s, 10, "U"); }, "\x1b(10U"},
        {"Pitch", [](OutputSink* s) { return WritePitch(s, 16, 7); }, "\x1b(s16.07H"},
        {"Height", [](OutputSink* s) { return WriteHeight(s, 12, 50); }, "\x1b(s12.50V"},
        {"StandardFontDefPitch", [](OutputSink* s) { return WriteStarndardFontDefPitch(s, 10, 0); }, "SD3,10.00"},
        {"StandardFontDefHeight", [](OutputSink* s) { return WriteStandardFontDefHeight(s, 9, 25); }, "SD4,9.25"},
        {"FontID", [](OutputSink* s) { return WriteFontID(s, 50); }, "\x1b*c50D"},
        {"FontSelectionByID", [](OutputSink* s) { return WriteFontSelectionByID(s, 50); }, "\x1b(50X"},
        {"FixedSpaceCharAttrs", [](OutputSink* s) { return WriteFixedSpaceCharAttrs(s, 10, 5, 1, -3, 4099); },
         "\x1b(s0p10.05h1s-3b4099T"},
        {"PropSpaceCharAttrs", [](OutputSink* s) { return WritePropSpaceCharAttrs(s, 12, 0, 0, 3, 16602); },
         "\x1b(s1p12.00v0s3b16602T"},
        {"XPos", [](OutputSink* s) { return WriteXPos(s, -12); }, "\x1b*p-12X"},
        {"YPos", [](OutputSink* s) { return WriteYPos(s, 300); }, "\x1b*p300Y"},
        {"XYPos", [](OutputSink* s) { return WriteXYPos(s, 1, 2); }, "\x1b*p1x2Y"},
        {"YXPos", [](OutputSink* s) { return WriteYXPos(s, 2, 1); }, "\x1b*p2y1X"},
        {"XInc", [](OutputSink* s) { return WriteXInc(s, 5); }, "\x1b*p+5X"},
        {"YInc", [](OutputSink* s) { return WriteYInc(s, 6); }, "\x1b*p+6Y"},
        {"SourceTransparency", [](OutputSink* s) { return WriteSourceTransparency(s, 1); }, "\x1b*v1N"},
        {"PatternTransparency", [](OutputSink* s) { return WritePatternTransparency(s, 0); }, "\x1b*v0O"},
        {"WtrMarkFontID", [](OutputSink* s) { return WriteWtrMarkFontID(s, 1000); }, "\x1b*c1000D"},
        {"WtrMarkFontDescriptor", [](OutputSink* s) { return WriteWtrMarkFontDescriptor(s, 72); }, "\x1b)s72W"},
        {"PermanentFont", [](OutputSink* s) { return WritePermanentFont(s, 1000); }, "\x1b(1000X\x1b*c6F\x1b*c5F"},
        {"PageSelect", [](OutputSink* s) { return WritePageSelect(s, 2, 1, 6, 1); }, "\x1b&l2a1o6d1E"},
        {"SimplexDuplex", [](OutputSink* s) { return WriteSimplexDuplex(s, 2); }, "\x1b&l2S"},
        {"PageOrientation", [](OutputSink* s) { return WritePageOrientation(s, 3, 48, 12); }, "\x1b&l3o48d12E"},
        {"PictureFrame", [](OutputSink* s) { return WritePictureFrame(s, 5760, 7920); }, "\x1b*pxY\x1b*c5760x7920y0T"},
        {"NumberOfCopies", [](OutputSink* s) { return WriteNumberOfCopies(s, 3); }, "\x1b&l3X"},
        {"Presentation", [](OutputSink* s) { return WritePresentation(s, 0); }, "\x1b*r0F"},
        {"MonoPrint", WriteMonoPrint, "\x1b&b1M"},
        {"ColorCID24", WriteColorCID24, "\x1b*v6W\x00\x03\x00\x08\x08\x08"_b},
        {"PDLEnterPCL", WritePDLEnterPCL, "@PJL ENTER LANGUAGE=PCL\n"},
        {"FF", WriteFF, "\f"},
        {"DeleteWatermarkFont", [](OutputSink* s) { return WriteDeleteWatermarkFont(s, 1000); }, "\x1b*c1000D\x1b*c2F"},
    };
}

class WriterBytes : public ::testing::TestWithParam<WriterCase> {};

// The sink starts in HP-GL/2 mode, yet the PCL rows expect no mode switch in front: these writers
// send their own command only, and choosing the mode is left to the setters.
TEST_P(WriterBytes, WritesExactlyTheCommand) {
    RecordingSink sink;
    EXPECT_TRUE(GetParam().call(&sink));
    EXPECT_EQ(sink.Take(), GetParam().bytes);
    // The sink refuses a negative length without recording bytes, so a writer that ignored that
    // refusal could still pass the byte comparison; the counter catches it.
    EXPECT_EQ(sink.negativeLengths, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterBytes, ::testing::ValuesIn(WriterTable()),
                         [](const auto& info) { return std::string(info.param.name); });

// After a failed write the sink refuses everything and the writers report
// it; without a command buffer the formatted commands are refused and the
// literal ones still come out whole.
TEST(Writers, FailedWritesAndMissingBuffer) {
    // The same table drives both halves, so a row added there is also checked for a failing sink
    // and for a missing buffer.
    for (const WriterCase& c : WriterTable()) {
        // This writer reports TRUE even when its write fails. The exception is found by row name,
        // so renaming the row changes what is expected of it.
        const bool alwaysTrue = std::string(c.name) == "PDLDefaultSymbolSet";
        RecordingSink failing;
        // With 0 successful writes allowed, the first write of a positive length fails and sets
        // the error flag, which makes later ones fail too.
        failing.failAfter = 0;
        EXPECT_EQ(c.call(&failing), alwaysTrue ? TRUE : FALSE) << c.name;
        EXPECT_TRUE(failing.bytes.empty()) << c.name;

        RecordingSink noBuffer;
        // The sink's constructor points commandBuffer at its own array; clearing it takes away the
        // space in which commands are formatted.
        noBuffer.commandBuffer = nullptr;
        const BOOL result = c.call(&noBuffer);
        // The table does not say which writers format and which send literals, so the output
        // decides: nothing written must go with a refusal, and something written must be the full
        // command. A command cut off halfway fails the comparison.
        if (noBuffer.bytes.empty()) {
            EXPECT_TRUE(!result || alwaysTrue) << c.name;
        } else {
            EXPECT_EQ(noBuffer.bytes, c.bytes) << c.name;
        }
    }
}

TEST(Writers, RowDataOfLengthZeroWritesNothing) {
    RecordingSink sink;
    // The sink itself accepts length 0 with TRUE, but WriteRowData returns 0 and does not even
    // call it. A caller must not take that 0 for a write error.
    EXPECT_EQ(WriteRowData(&sink, kData3, 0), 0);
    EXPECT_EQ(sink.calls, 0);
}

// A negative length is a record code of the device channel; a writer never
// passes one on.
TEST(Writers, NegativeLengthsNeverReachTheSink) {
    RecordingSink sink;
    EXPECT_FALSE(WriteRowData(&sink, kData3, -5));
    // The two lengths add up to 2, so checking only the announced total would let this through;
    // each length has to be checked by itself.
    EXPECT_FALSE(WriteCharDescription(&sink, kHeader8, -1, kData3, 3));
    EXPECT_FALSE(WriteCharCodeDescPart2(&sink, kData3, -2, kTrailer2));
    // Here the total is 8 - 1 + 2 = 9, again positive. The refusal must also come before the
    // character code and the header go out, or the stream would hold half a command.
    EXPECT_FALSE(WriteCharCodeDescU(&sink, 65, kHeader8, kData3, -1, kTrailer2));
    EXPECT_FALSE(WriteTTFontDescriptorAndHeader(&sink, -4, kHeader8));
    // The sink counts a call before it looks at the length, so 0 proves that no part of these
    // commands was attempted.
    EXPECT_EQ(sink.calls, 0);
}

// Strings that do not fit the command buffer are refused whole, and a byte
// count that does not match its string is refused: both would corrupt the
// stream.
TEST(Writers, StringCommandsAreBoundedAndCounted) {
    RecordingSink sink;
    // The prefix is 4 bytes, so 1019 letters and the NUL fill the 1024 bytes exactly. The NUL
    // needs room but is not sent, which leaves 1023 bytes in the sink. One more letter needs 1025
    // and is refused.
    const std::string fits(1024 - 1 - 4, 'U');    // "\x1b(10" + letters + NUL = 1024
    const std::string tooLong(1024 - 4, 'U');
    EXPECT_TRUE(WriteSymbolSetChar(&sink, 10, fits.c_str()));
    EXPECT_EQ(sink.Take().size(), 1023u);
    // Take() empties only the bytes. The call counter is cleared by hand so that the check below
    // covers just the refusals.
    sink.calls = 0;
    EXPECT_FALSE(WriteSymbolSetChar(&sink, 10, tooLong.c_str()));
    EXPECT_FALSE(WriteSymbolSetChar(&sink, 10, nullptr));

    const std::string name(2000, 'n');
    // 2001 is the right count for 2000 letters and the byte in front of them, so it is the length
    // that gets this refused and not a wrong count.
    EXPECT_FALSE(WriteAlphaNumericIDFont(&sink, 2001, name.c_str()));
    EXPECT_FALSE(WriteAlphaNumericIDPageSet(&sink, 2001, name.c_str()));
    EXPECT_FALSE(WriteAlphaNumericIDFont(&sink, 5, "Arial"));  // count must be 6
    EXPECT_FALSE(WriteAlphaNumericIDPageSet(&sink, 0, ""));    // count must be 1
    EXPECT_FALSE(WriteAlphaNumericIDFont(&sink, 1, nullptr));
    EXPECT_EQ(sink.calls, 0);
    EXPECT_TRUE(WriteAlphaNumericIDPageSet(&sink, 1, ""));
    EXPECT_EQ(sink.Take(), "\x1b&n1Wx");
}

// The descriptor writer sends exactly the bytes its size announces: the
// 64-byte header, and for 68 the 4 resolution bytes after it.
TEST(Writers, FontDescriptorAndHeaderMatchItsSize) {
    BYTE descriptor[68];
    // Each byte holds its own index, so a missing, repeated or shifted byte changes the
    // comparison.
    for (int i = 0; i < 68; ++i) descriptor[i] = static_cast<BYTE>(i);
    // At 64 the last four bytes of the array must stay unsent; at 68 they must follow the header.
    for (LONG size : {64, 68}) {
        RecordingSink sink;
        EXPECT_TRUE(WriteTTFontDescriptorAndHeader(&sink, size, descriptor));
        const std::string cmd = "\x1b)s" + std::to_string(size) + "W";
        // The length is passed explicitly because the descriptor starts with a zero byte, where a
        // string built from the pointer alone would end.
        EXPECT_EQ(sink.bytes, cmd + std::string(reinterpret_cast<char*>(descriptor), size));
    }
}

// ---------------------------------------------------------------------------
// ClearHPGLScale: printable area in dots, from the paper or, with a layout,
// the sheet.

TEST(Writers, ClearHPGLScaleUsesPaperOrSheetInDots) {
    // The expected numbers take paper sizes as 1/720 inch: 5760 * 600 / 720 = 4800 dots and 7920 *
    // 600 / 720 = 6600. At 300 dpi across, the width halves to 2400 while the length stays.
    struct Row {
        // -1 means no layout, so the paper is used; 2 selects the sheet.
        LONG pagesPerSheet;
        SHORT xdpi, ydpi;
        const char* bytes;
    } rows[] = {
        {-1, 600, 600, "SC0,4800,0,6600,1,0,0;"},
        {-1, 300, 600, "SC0,2400,0,6600,1,0,0;"},
        {-1, 600, 0, "SC0,4800,0,6600,1,0,0;"},  // no y resolution: the x one
        {-1, 0, 0, "SC0,0,0,0,1,0,0;"},          // no resolution: no division
        {2, 600, 600, "SC0,6600,0,4800,1,0,0;"},
    };
    for (const Row& r : rows) {
        RecordingSink sink;
        sink.Devmode().dm.dmPrintQuality = r.xdpi;
        sink.Devmode().dm.dmYResolution = r.ydpi;
        sink.paper.printableWidth = 5760;
        sink.paper.printableLength = 7920;
        sink.layout.pagesPerSheet = r.pagesPerSheet;
        // The sheet is the paper turned by 90 degrees, so swapped numbers in the output tell which
        // of the two records was read.
        sink.layout.sheet.printableWidth = 7920;
        sink.layout.sheet.printableLength = 5760;
        EXPECT_TRUE(ClearHPGLScale(&sink));
        EXPECT_EQ(sink.bytes, r.bytes) << r.pagesPerSheet << " " << r.xdpi << " " << r.ydpi;
    }
}

// ---------------------------------------------------------------------------
// Line attributes.

TEST(LineAttributes, WrittenOnceUntilAPageStart) {
    // Starting in PCL makes the first setter switch mode as well; the later ones then write the
    // bare command.
    RecordingSink sink(true, OUTMODE_PCL);
    SetHPGLLineCap(&sink, 1);
    EXPECT_EQ(sink.Take(), "\x1b%0BLA1,1");
    SetHPGLLineCap(&sink, 1);
    EXPECT_EQ(sink.Take(), "");
    // The page start forgets the cached cap but leaves HP-GL/2 mode in force, so the next write
    // has no switch in front.
    GSResetAtPageStart(&sink);
    SetHPGLLineCap(&sink, 1);
    EXPECT_EQ(sink.Take(), "LA1,1");
    SetHPGLLineJoin(&sink, 1);
    SetHPGLLineJoin(&sink, 1);
    // A valid cache entry silences only an equal value: join 1 is written once in spite of two
    // calls, then 2 is written because it differs.
    SetHPGLLineJoin(&sink, 2);
    EXPECT_EQ(sink.Take(), "LA2,1LA2,2");
    EXPECT_EQ(sink.gs.lineJoin, 2);
}

TEST(LineAttributes, MiterLimitOfZeroOrLessIsNeverWritten) {
    for (LONG limit : {0, -3}) {
        RecordingSink sink(true, OUTMODE_PCL);
        SetHPGLMiterLimit(&sink, limit);
        // No call at all means the limit is checked before the mode switch; otherwise a refused
        // limit would still leave PCL and drop cached settings.
        EXPECT_EQ(sink.calls, 0);
        // The cached limit keeps its starting value of 10 and its valid bit stays clear, so a
        // later good limit is still written.
        EXPECT_EQ(sink.gs.miterLimit, 10);
        EXPECT_EQ(sink.gs.validBits & GSV_MITER_LIMIT, 0u);
        EXPECT_EQ(sink.gs.outputMode, OUTMODE_PCL);
    }
    RecordingSink sink;
    SetHPGLMiterLimit(&sink, 4);
    SetHPGLMiterLimit(&sink, 4);
    EXPECT_EQ(sink.Take(), "LA3,4");
}

// ---------------------------------------------------------------------------
// Reset points: each cached setting is written once, and again after each
// kind of reset that forgets it.

struct CachedSetting {
    const char* name;
    std::function<void(OutputSink*)> set;
    // What the setter writes when the sink is already in HP-GL/2 mode, so without a mode switch.
    std::string bytes;
    // Has to agree with GSV_KEPT_IN_PCL, the bits SetOutputMode leaves valid when it enters PCL.
    bool keptInPCL;  // survives entering PCL mode
};

std::vector<CachedSetting> CachedSettings() {
    return {
        {"LineCap", [](OutputSink* s) { SetHPGLLineCap(s, 2); }, "LA1,2", true},
        {"LineJoin", [](OutputSink* s) { SetHPGLLineJoin(s, 3); }, "LA2,3", true},
        {"MiterLimit", [](OutputSink* s) { SetHPGLMiterLimit(s, 5); }, "LA3,5", true},
        {"LogicalOp", [](OutputSink* s) { SetLogicalOperator(s, OUTMODE_HPGL, 13, TRUE); }, "MC1,240", true},
        {"Pen", [](OutputSink* s) { SetHPGLPen(s, 2); }, "SP2", false},
        {"PenColor", [](OutputSink* s) { SetHPGLPenColor(s, 1, 0x030201); }, "PC1,1,2,3SP1", false},
        {"PenWidth", [](OutputSink* s) { SetHPGLPenWidth(s, 3); }, "PW.127", false},
        {"PenStyle", [](OutputSink* s) { SetHPGLPenStyle(s, 0); }, "LT;", false},
        {"FillType", [](OutputSink* s) { SetHPGLFillType(s, 21, 3); }, "FT21,3", false},
    };
}

// The order is tied to the name list in CacheCaseName. A new kind of reset also needs a case in
// the test's switch and an entry in the instantiation.
enum class Reset { PageStart, DocEnd, StateReset, EnterPCL };

std::string CacheCaseName(const ::testing::TestParamInfo<std::tuple<CachedSetting, Reset>>& info) {
    // Indexed by the enum value, so the names must stand in the order of Reset.
    static const char* const names[] = {"PageStart", "DocEnd", "StateReset", "EnterPCL"};
    return std::string(std::get<0>(info.param).name) + "_" + names[static_cast<int>(std::get<1>(info.param))];
}

// The instantiation prefix makes this suite Cache/CacheResets, which keeps it apart from the plain
// CacheResets tests below; gtest does not allow two fixture classes in one suite.
class CacheResets : public ::testing::TestWithParam<std::tuple<CachedSetting, Reset>> {};

TEST_P(CacheResets, SettingIsWrittenAgainOnlyWhenForgotten) {
    const CachedSetting& c = std::get<0>(GetParam());
    const Reset reset = std::get<1>(GetParam());
    RecordingSink sink;
    c.set(&sink);
    EXPECT_EQ(sink.Take(), c.bytes);
    // The silent second call proves that the value was cached. Without it, a setter that always
    // writes would pass every case that expects a rewrite.
    c.set(&sink);
    EXPECT_EQ(sink.Take(), "");

    switch (reset) {
        case Reset::PageStart: GSResetAtPageStart(&sink); break;
        case Reset::DocEnd: GSResetAtDocEnd(&sink); break;
        case Reset::StateReset: ClearJobState(&sink, FALSE); break;
        case Reset::EnterPCL: SetOutputMode(&sink, OUTMODE_PCL); break;
    }
    // Some resets leave the sink in PCL, and the setter would then put a mode switch before its
    // command. The mode is tested first because SetOutputMode writes even when the mode is already
    // current.
    if (sink.gs.outputMode != OUTMODE_HPGL) SetOutputMode(&sink, OUTMODE_HPGL);
    // Drops the bytes of the reset and of the mode switches, so only the setter's own output is
    // compared.
    sink.Take();
    c.set(&sink);
    // Entering PCL is the one reset that spares anything: after it LineCap stays silent, while Pen
    // writes SP2 again. The other three forget every setting in the table.
    const bool forgotten = reset != Reset::EnterPCL || !c.keptInPCL;
    EXPECT_EQ(sink.Take(), forgotten ? c.bytes : "");
}

// Nine settings times four resets give 36 tests, named like LineCap_PageStart.
INSTANTIATE_TEST_SUITE_P(
    Cache, CacheResets,
    ::testing::Combine(::testing::ValuesIn(CachedSettings()),
                       ::testing::Values(Reset::PageStart, Reset::DocEnd, Reset::StateReset, Reset::EnterPCL)),
    CacheCaseName);

// The state reset puts every cached value back; the fill type, the cursor
// and the current user line style are not part of it.
TEST(CacheResets, StateResetValues) {
    RecordingSink sink;
    GraphicsState& gs = sink.gs;
    gs.outputMode = OUTMODE_HPGL;
    // Every field gets a value other than the one expected after the reset, so a field the reset
    // skips cannot pass by chance.
    gs.validBits = 0xFFFF;
    gs.penWidth = 300;
    gs.penColor[0] = gs.penColor[1] = gs.penColor[2] = 0x123456;
    gs.lineType = 7;
    gs.pen = 2;
    gs.foreColor = 0;
    gs.lineCap = 3;
    gs.lineJoin = 5;
    gs.miterLimit = 4;
    gs.logicalOp = 240;
    gs.fillType = 21;
    gs.fillParam = 4;
    gs.srcTransparency = gs.patTransparency = 1;
    gs.compression = 3;
    gs.ccObjectType = 9;
    gs.lastPatternId = 1001;
    gs.nextPatternId = 1002;
    gs.cursorX = 10;
    gs.cursorY = 20;
    gs.lineAttrFlags = 1;
    gs.styleUnit = 9;
    gs.reserved7916 = gs.reserved7925 = 1;
    sink.layout.pagesPerSheet = 4;

    ClearJobState(&sink, FALSE);
    // The reset leaves the cache in PCL mode, so the next HP-GL/2 setter has to switch mode first.
    EXPECT_EQ(gs.outputMode, OUTMODE_PCL);
    EXPECT_EQ(gs.validBits, 0u);
    EXPECT_EQ(gs.penWidth, -1);
    for (DWORD c : gs.penColor) EXPECT_EQ(c, 0xFFFFFFFFu);
    EXPECT_EQ(gs.lineType, -1);
    EXPECT_EQ(gs.pen, -1);
    EXPECT_EQ(gs.foreColor, 0xFFFFFFFFu);
    // Cap 1, join 2 and limit 10 are ordinary settings, unlike the -1 of the pen fields. Only the
    // cleared valid bits can force them out again.
    EXPECT_EQ(gs.lineCap, 1);
    EXPECT_EQ(gs.lineJoin, 2);
    EXPECT_EQ(gs.miterLimit, 10);
    // 255 is also the operation for ROP2 code 16, so this value alone does not mark the entry as
    // unknown; its valid bit does.
    EXPECT_EQ(gs.logicalOp, 255);
    EXPECT_EQ(gs.srcTransparency, 255);
    EXPECT_EQ(gs.patTransparency, 255);
    EXPECT_EQ(gs.compression, 255);
    EXPECT_EQ(gs.ccObjectType, 255);
    // lastPatternId is what lets PCLWritePattern skip a repeated download, so clearing it makes
    // the next gray pattern go out again.
    EXPECT_EQ(gs.lastPatternId, 0);
    // Realized brushes keep their ids over a reset, so the counter goes on.
    EXPECT_EQ(gs.nextPatternId, 1002);
    EXPECT_EQ(gs.reserved7916, 0);
    EXPECT_EQ(gs.reserved7925, 0);
    // The value stays but its valid bit is gone, which is why the FillType case above still
    // expects a rewrite after a state reset.
    EXPECT_EQ(gs.fillType, 21);
    EXPECT_EQ(gs.fillParam, 4);
    EXPECT_EQ(gs.cursorX, 10);
    EXPECT_EQ(gs.cursorY, 20);
    EXPECT_EQ(gs.lineAttrFlags, 1u);
    EXPECT_EQ(gs.styleUnit, 9);
    EXPECT_EQ(sink.layout.pagesPerSheet, 4);  // untouched without the layout flag
}

// With the layout flag the layout record starts again for the devmode's
// pages per sheet (the border bit of the N-up byte is not a page count).
TEST(CacheResets, StateResetWithLayout) {
    RecordingSink sink;
    // 0x84 is the border bit 0x80 plus 4 pages; taken whole it would give 132 pages per sheet.
    sink.Devmode().bNup = 0x84;
    // A leftover offset, which must be gone if the record really starts again rather than just
    // taking the new page count.
    sink.layout.translateX = 77;
    ClearJobState(&sink, TRUE);
    EXPECT_EQ(sink.layout.pagesPerSheet, 4);
    EXPECT_EQ(sink.layout.translateX, 0);
    // Layout scales are fractions of this number, so a scale of 500 means half size.
    EXPECT_EQ(sink.layout.scaleDenominator, 1000);
}

// Document end clears all the valid bits but puts back only some of the values. Pen and line cap
// keep theirs here, whereas ClearJobState sets them to -1 and 1.
TEST(CacheResets, DocumentEndValues) {
    RecordingSink sink;
    GraphicsState& gs = sink.gs;
    gs.validBits = 0xFFFF;
    gs.foreColor = 0;
    gs.logicalOp = 240;
    gs.srcTransparency = gs.patTransparency = 1;
    gs.compression = 2;
    gs.pen = 1;
    gs.lineCap = 3;
    GSResetAtDocEnd(&sink);
    EXPECT_EQ(gs.validBits, 0u);
    EXPECT_EQ(gs.foreColor, 0xFFFFFFFFu);
    EXPECT_EQ(gs.logicalOp, 255);
    EXPECT_EQ(gs.srcTransparency, 255);
    EXPECT_EQ(gs.patTransparency, 255);
    EXPECT_EQ(gs.compression, 255);
    EXPECT_EQ(gs.pen, 1);      // kept, only no longer valid
    EXPECT_EQ(gs.lineCap, 3);
}

}  // namespace
