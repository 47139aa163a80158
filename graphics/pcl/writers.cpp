/*
 * Turns values into printer command bytes and keeps the reset points of the graphics-state cache.
 * Formatted commands are built in the sink's one command buffer, may get a short binary tail
 * through Append, and leave through SendCommand; each new command overwrites the buffer, so it
 * must be sent before the next is formatted. A failed format travels as length -1 through these
 * steps and becomes FALSE at the end. Fixed texts and large payloads go to the sink's Write
 * directly. The line-attribute setters also consult and update the cache, while the plain writers
 * leave it untouched.
 */
#include "graphics/pcl/writers.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"

namespace {

// The 0 in the attribute says that the arguments arrive as a va_list, so the compiler checks only
// the format text. vsnprintf returns the length the whole text would need even when it had to cut
// it, so a result equal to the buffer size already means that the last character was lost to the
// terminating zero.
__attribute__((format(printf, 2, 0))) LONG FormatCommandV(OutputSink* sink, const char* fmt, va_list args) {
    if (!sink || !sink->commandBuffer) return -1;
    const int n = std::vsnprintf(sink->commandBuffer, COMMAND_BUFFER_SIZE, fmt, args);
    if (n < 0 || n >= COMMAND_BUFFER_SIZE) return -1;
    return n;
}

}  // namespace

LONG FormatCommand(OutputSink* sink, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const LONG n = FormatCommandV(sink, fmt, args);
    va_end(args);
    return n;
}

// The length test must stay ahead of the use of sink: FormatCommandV reports a null sink as -1,
// and this is where that case ends. It also keeps -1 from reaching Write, where negative lengths
// have a meaning of their own.
BOOL SendCommand(OutputSink* sink, LONG length) {
    if (length < 0) return FALSE;
    return sink->Write(sink->commandBuffer, length);
}

// Variadic arguments cannot be passed on to FormatCommand, so both functions share FormatCommandV,
// which takes the va_list.
BOOL WriteFormatted(OutputSink* sink, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const LONG n = FormatCommandV(sink, fmt, args);
    va_end(args);
    return SendCommand(sink, n);
}

namespace {

// Appends bytes behind a formatted command of length len; -1 when they do
// not fit.
LONG Append(OutputSink* sink, LONG len, const void* bytes, LONG count) {
    // The buffer may be filled to its last byte, because Write gets a length and needs no
    // terminating zero. A len of -1 is passed on, so calls can be chained and tested once in
    // SendCommand.
    if (len < 0 || count < 0 || len + count > COMMAND_BUFFER_SIZE) return -1;
    if (count > 0) std::memcpy(sink->commandBuffer + len, bytes, static_cast<size_t>(count));
    return len + count;
}

// A command followed by the bytes of the colour-adjustment form:
// "\x1b*o3W" then 06, kind, value.
BOOL ColorAdjust(OutputSink* sink, BYTE kind, BYTE value) {
    // The 3 in the command counts the bytes after 'W', giving 5 + 3 = 8 in total. The bytes go out
    // with an explicit length because kind may be zero, which would end a text string early.
    const BYTE bytes[8] = {0x1b, '*', 'o', '3', 'W', 0x06, kind, value};
    if (!sink) return FALSE;
    return sink->Write(bytes, 8);
}

// Sends the command, the header and the optional resolution in a single write, so a tail that does
// not fit leaves nothing half sent. byteCount goes into the command unchecked: it must cover the
// header, the resolution bytes if given, and the pattern rows that the caller writes next.
BOOL PatternData(OutputSink* sink, const char* fmt, LONG byteCount, const BYTE* header8,
                 const BYTE* resolution4) {
    if (!header8) return FALSE;
    LONG len = FormatCommand(sink, fmt, byteCount);
    len = Append(sink, len, header8, 8);
    if (resolution4) len = Append(sink, len, resolution4, 4);
    return SendCommand(sink, len);
}

BOOL AlphaNumericID(OutputSink* sink, const char* fmt, LONG byteCount, const char* text) {
    if (!text) return FALSE;
    // The count names the bytes that follow the command; a mismatch would
    // make the printer swallow or miss bytes.
    if (static_cast<size_t>(byteCount) != std::strlen(text) + 1 || byteCount < 1) return FALSE;
    // For the text "AB" the count must be 3: one operation byte, which is part of fmt, and two
    // characters. The terminating zero is not sent.
    return WriteFormatted(sink, fmt, byteCount, text);
}

// Value x dpi / 720, truncated; 0 for a non-positive resolution.
LONG ToDots(LONG value, LONG dpi) {
    if (dpi <= 0) return 0;
    // The product is formed in 64 bits because value times dpi can exceed a LONG before the
    // division; the result is then clamped. For example, 6120 at 600 dpi is 3672000 / 720 = 5100
    // dots.
    const long long v = static_cast<long long>(value) * dpi / 720;
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<LONG>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Line attributes.

void SetHPGLLineCap(OutputSink* sink, LONG cap) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    // The cache is tested before the language switch, so an unchanged value costs neither the
    // command nor a change to HP-GL/2. The valid bit must be tested with the value, since a reset
    // may clear only the bit and leave the old number behind.
    if ((gs.validBits & GSV_LINE_CAP) && cap == gs.lineCap) return;
    if (gs.outputMode != OUTMODE_HPGL) SetOutputMode(sink, OUTMODE_HPGL);
    WriteFormatted(sink, "LA1,%d", cap);
    gs.validBits |= GSV_LINE_CAP;
    gs.lineCap = static_cast<BYTE>(cap);
}

void SetHPGLLineJoin(OutputSink* sink, LONG join) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    if ((gs.validBits & GSV_LINE_JOIN) && join == gs.lineJoin) return;
    if (gs.outputMode != OUTMODE_HPGL) SetOutputMode(sink, OUTMODE_HPGL);
    WriteFormatted(sink, "LA2,%d", join);
    gs.validBits |= GSV_LINE_JOIN;
    gs.lineJoin = static_cast<BYTE>(join);
}

void SetHPGLMiterLimit(OutputSink* sink, LONG limit) {
    // A limit of zero or less returns before the cache is touched, so the last limit sent stays in
    // force and stays recorded.
    if (!sink || limit <= 0) return;
    GraphicsState& gs = sink->gs;
    if ((gs.validBits & GSV_MITER_LIMIT) && limit == gs.miterLimit) return;
    if (gs.outputMode != OUTMODE_HPGL) SetOutputMode(sink, OUTMODE_HPGL);
    WriteFormatted(sink, "LA3,%d", limit);
    gs.validBits |= GSV_MITER_LIMIT;
    gs.miterLimit = static_cast<BYTE>(limit);
}

BOOL ClearHPGLScale(OutputSink* sink) {
    if (!sink) return FALSE;
    const LONG xdpi = sink->devmode ? sink->devmode->dm.dmPrintQuality : 0;
    const LONG ydpi = sink->devmode ? sink->devmode->dm.dmYResolution : 0;
    // With a layout the page commands describe the physical sheet.
    const PaperFormat& pf = sink->layout.pagesPerSheet > 0 ? sink->layout.sheet : sink->paper;
    // The vertical resolution falls back to the horizontal one when it is not positive: with 600
    // and 0, both lengths are converted at 600 dpi.
    return WriteFormatted(sink, "SC0,%d,0,%d,1,0,0;", ToDots(pf.printableWidth, xdpi),
                          ToDots(pf.printableLength, ydpi > 0 ? ydpi : xdpi));
}

// ---------------------------------------------------------------------------
// Colour and palette.

BOOL WriteColorIndexPal(OutputSink* sink, BYTE red, BYTE green, BYTE blue, LONG index) {
    return WriteFormatted(sink, "\x1b*v%da%db%dc%dI", red, green, blue, index);
}
BOOL WriteColorIndex(OutputSink* sink, BYTE red, BYTE green, BYTE blue) {
    // In PCL a lower-case parameter letter keeps the escape sequence open and an upper-case one
    // ends it. The three components, the index and the closing S therefore travel as one sequence,
    // and changing the case of a letter would break it. The other combined commands below follow
    // the same rule.
    return WriteFormatted(sink, "\x1b*v%da%db%dc0i0S", red, green, blue);
}
BOOL WriteColorMap(OutputSink* sink, BYTE value) { return ColorAdjust(sink, 0x04, value); }
BOOL WriteColorLightness(OutputSink* sink, BYTE value) { return ColorAdjust(sink, 0x00, value); }
BOOL WriteColorSaturation(OutputSink* sink, BYTE value) { return ColorAdjust(sink, 0x01, value); }
BOOL WriteColorPaletteSave(OutputSink* sink, LONG id) {
    return WriteFormatted(sink, "\x1b&p%dI\x1b&p6C", id);
}
BOOL WriteColorPaletteSelect(OutputSink* sink, LONG id) {
    return WriteFormatted(sink, "\x1b&p%dS", id);
}
BOOL WriteColorGamma(OutputSink* sink, LONG whole, LONG thousandths) {
    // The fraction is padded to three digits, because 2 and 5 mean 2.005 and must not come out as
    // 2.5.
    return WriteFormatted(sink, "\x1b*t%d.%03dI", whole, thousandths);
}
BOOL WriteRenderAlgorithm(OutputSink* sink, LONG algorithm) {
    return WriteFormatted(sink, "\x1b*t%dJ", algorithm);
}
BOOL WriteColorCID24(OutputSink* sink) {
    // The 6 in the command counts the six bytes after 'W'. They contain zeros, so the array is
    // sent by length and not as text.
    static const BYTE bytes[11] = {0x1b, '*', 'v', '6', 'W', 0x00, 0x03, 0x00, 0x08, 0x08, 0x08};
    if (!sink) return FALSE;
    return sink->Write(bytes, 11);
}
BOOL WriteMonoPrint(OutputSink* sink) { return WriteLiteral(sink, "\x1b&b1M"); }

// ---------------------------------------------------------------------------
// Patterns and logical operations.

BOOL WritePattern1Data(OutputSink* sink, LONG byteCount, const BYTE* header8, const BYTE* resolution4) {
    return PatternData(sink, "\x1b*c1g%dW", byteCount, header8, resolution4);
}
BOOL WritePattern2Data(OutputSink* sink, LONG byteCount, const BYTE* header8, const BYTE* resolution4) {
    return PatternData(sink, "\x1b*c2g%dW", byteCount, header8, resolution4);
}
BOOL WriteSelectPattern(OutputSink* sink, LONG type) {
    return WriteFormatted(sink, "\x1b*v%dT", type);
}
BOOL WriteSourceTransparency(OutputSink* sink, WORD mode) {
    return WriteFormatted(sink, "\x1b*v%dN", mode);
}
BOOL WritePatternTransparency(OutputSink* sink, WORD mode) {
    return WriteFormatted(sink, "\x1b*v%dO", mode);
}
BOOL WriteLogicalOp(OutputSink* sink, LONG mode, LONG rop) {
    if (mode == 1) return WriteFormatted(sink, "MC1,%d", rop);
    return WriteFormatted(sink, "\x1b*l%dO", rop);
}

// ---------------------------------------------------------------------------
// Raster.

// The raster commands go out once a row or more, where a printf call would
// cost more than compressing a blank row: they are put together by hand,
// with the same bytes as "%d" gives.
namespace {
// Builds prefix, decimal number and terminator in the command buffer without printf. N counts the
// prefix's terminating zero, hence N - 1 bytes are copied, which is none for an empty prefix. For
// the prefix ESC*b, the number 120 and 'W', the digits are collected as 0, 2, 1 and copied back in
// reverse, giving ESC*b120W.
template <size_t N>
BOOL SendNumber(OutputSink* sink, const char (&prefix)[N], LONG number, char terminator) {
    if (!sink || !sink->commandBuffer) return FALSE;
    char* out = sink->commandBuffer;
    std::memcpy(out, prefix, N - 1);
    LONG len = static_cast<LONG>(N - 1);
    uint32_t magnitude = static_cast<uint32_t>(number);
    if (number < 0) {
        out[len++] = '-';
        // Negating as unsigned is defined for the lowest LONG too: -2147483648 becomes 2147483648,
        // which a signed negation could not represent.
        magnitude = 0u - magnitude;
    }
    // Ten digits are enough for the largest 32-bit magnitude. The do loop runs at least once, so
    // the number 0 is written as "0" and not as an empty field.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count != 0) out[len++] = digits[--count];
    out[len++] = terminator;
    // The terminating zero only keeps the buffer a valid string; len does not count it, so it is
    // not sent.
    out[len] = '\0';
    return sink->Write(out, len);
}
}  // namespace

// The lower-case 'm' leaves the sequence open, so the next bytes written must continue it, as
// WriteAppendedCompressionData does: method 2 and then 34 with 'W' give ESC*b2m34W.
BOOL WriteCompressionMode(OutputSink* sink, LONG method) {
    return SendNumber(sink, "\x1b*b", method, 'm');
}
// Writes no escape prefix, so the number means something only directly behind a sequence that is
// still open. An upper-case terminator closes that sequence.
BOOL WriteAppendedCompressionData(OutputSink* sink, LONG number, char terminator) {
    return SendNumber(sink, "", number, terminator);
}
BOOL WriteRasterTemplate(OutputSink* sink, LONG byteCount, char terminator) {
    return SendNumber(sink, "\x1b*b", byteCount, terminator);
}
BOOL WriteRowData(OutputSink* sink, const BYTE* data, LONG length) {
    if (!sink || length < 0) return FALSE;  // negative lengths are record codes of the sink
    // This 0 has the same value as FALSE, so a caller that may pass an empty row must not take the
    // result as a failed write.
    if (length == 0) return 0;
    if (!data) return FALSE;
    return sink->Write(data, length);
}
LONG RasterResolution(LONG dpi) {
    // Starts at the lowest resolution, so a smaller or non-positive dpi yields 75. The loop keeps
    // the last entry that does not exceed dpi, which is why the list must stay in ascending order:
    // 250 passes 100, 150 and 200 and returns 200.
    LONG taken = 75;
    for (LONG r : {100, 150, 200, 300, 600})
        if (r <= dpi) taken = r;
    return taken;
}
BOOL WriteSrcExt(OutputSink* sink, LONG width, LONG height) {
    return WriteFormatted(sink, "\x1b*r%ds%dT", width, height);
}
BOOL WriteDstExt(OutputSink* sink, LONG widthWhole, LONG widthFraction, LONG heightWhole,
                 LONG heightFraction) {
    return WriteFormatted(sink, "\x1b*t%d.%dh%d.%dV", widthWhole, widthFraction, heightWhole,
                          heightFraction);
}
BOOL WriteRasterGraphics(OutputSink* sink, LONG startMode) {
    return WriteFormatted(sink, "\x1b*r%dA", startMode);
}
BOOL WriteEndRasterGraphics(OutputSink* sink) { return WriteLiteral(sink, "\x1b*rC"); }
BOOL WritePresentation(OutputSink* sink, LONG presentation) {
    return WriteFormatted(sink, "\x1b*r%dF", presentation);
}

// ---------------------------------------------------------------------------
// Language switches and directions.

BOOL WriteEnterPCLMode(OutputSink* sink) { return WriteLiteral(sink, "\x1b%0A"); }
// The percent sign belongs to the command itself. These texts must stay with WriteLiteral, since a
// printf-style format would read "%0B" as a conversion.
BOOL WriteEnterHPGLMode(OutputSink* sink) { return WriteLiteral(sink, "\x1b%0B"); }
BOOL WritePDLEnterPCL(OutputSink* sink) { return WriteLiteral(sink, "@PJL ENTER LANGUAGE=PCL\n"); }
BOOL WriteRotateCoordSystem(OutputSink* sink, LONG degrees) {
    return WriteFormatted(sink, "RO%d", degrees);
}
BOOL WritePrintDirection(OutputSink* sink, LONG degrees) {
    return WriteFormatted(sink, "\x1b&a%dP", degrees);
}

// ---------------------------------------------------------------------------
// Fonts and characters.

BOOL WriteDeleteAllFonts(OutputSink* sink) { return WriteLiteral(sink, "\x1b*c1F"); }
BOOL WriteAlphaNumericIDFont(OutputSink* sink, LONG byteCount, const char* text) {
    return AlphaNumericID(sink, "\x1b&n%dW\x01%s", byteCount, text);
}
BOOL WriteAlphaNumericIDPageSet(OutputSink* sink, LONG byteCount, const char* text) {
    return AlphaNumericID(sink, "\x1b&n%dWx%s", byteCount, text);
}
BOOL WriteAssignTempFont(OutputSink* sink, LONG fontId) {
    return WriteFormatted(sink, "\x1b*c%dd6F", fontId);
}
BOOL WriteCharCode(OutputSink* sink, WORD code) {
    return WriteFormatted(sink, "\x1b*c%dE", code);
}
BOOL WriteCharDescription(OutputSink* sink, const BYTE* header, LONG headerLength, const BYTE* data,
                          LONG dataLength) {
    // Everything is validated before the first write, because the command announces a byte count
    // that the printer then consumes as data. WriteFormatted also refuses a null sink, so the
    // later uses of sink are reached only with a valid one.
    if (headerLength < 0 || dataLength < 0) return FALSE;
    if ((headerLength > 0 && !header) || (dataLength > 0 && !data)) return FALSE;
    if (!WriteFormatted(sink, "\x1b(s%dW", headerLength + dataLength)) return FALSE;
    if (headerLength > 0 && !sink->Write(header, headerLength)) return FALSE;
    if (dataLength > 0 && !sink->Write(data, dataLength)) return FALSE;
    return TRUE;
}
// Opens a glyph download that the caller must complete with WriteCharCodeDescPart2 and the same
// glyphLength, with nothing written between them. For 100 data bytes the announced count is 110: 8
// header bytes here, then 100 data bytes and 2 trailer bytes from the second part.
BOOL WriteCharCodeDescPart1(OutputSink* sink, LONG code, LONG glyphLength, const BYTE* header8) {
    // The upper limit keeps glyphLength + 10 from overflowing a LONG.
    if (!header8 || glyphLength < 0 || glyphLength > 0x7FFFFFFF - 10) return FALSE;
    LONG len = FormatCommand(sink, "\x1b*c%dE\x1b(s%dW", code, glyphLength + 10);
    return SendCommand(sink, Append(sink, len, header8, 8));
}
BOOL WriteCharCodeDescPart2(OutputSink* sink, const BYTE* data, LONG glyphLength, const BYTE* trailer2) {
    // An empty glyph may come with null data; the trailer is still sent, because the count from
    // the first part includes it.
    if (!sink || !trailer2 || glyphLength < 0 || (glyphLength > 0 && !data)) return FALSE;
    if (glyphLength > 0 && !sink->Write(data, glyphLength)) return FALSE;
    return sink->Write(trailer2, 2);
}
// Does both parts in one call. The arguments of the second part are checked here too, so that a
// missing trailer or missing data is refused before the count has gone out.
BOOL WriteCharCodeDescU(OutputSink* sink, DWORD code, const BYTE* header8, const BYTE* data,
                        LONG glyphLength, const BYTE* trailer2) {
    if (!header8 || !trailer2 || glyphLength < 0 || glyphLength > 0x7FFFFFFF - 10) return FALSE;
    if (glyphLength > 0 && !data) return FALSE;
    LONG len = FormatCommand(sink, "\x1b*c%uE\x1b(s%dW", code, glyphLength + 10);
    if (!SendCommand(sink, Append(sink, len, header8, 8))) return FALSE;
    return WriteCharCodeDescPart2(sink, data, glyphLength, trailer2);
}
BOOL WriteTTFontDescriptor(OutputSink* sink, LONG size) {
    return WriteFormatted(sink, "\x1b)s%dW", size);
}
BOOL WriteTTFontDescriptorAndHeader(OutputSink* sink, LONG size, const BYTE* descriptor) {
    // The count and the descriptor go out in two writes, so the pointer and size are tested before
    // the first of them.
    if (!descriptor || size <= 0) return FALSE;
    if (!WriteTTFontDescriptor(sink, size)) return FALSE;
    return sink->Write(descriptor, size);
}
BOOL WritePDLDefaultSymbolSet(OutputSink* sink) {
    WriteLiteral(sink, "\x1b(19U");
    return TRUE;
}
BOOL WriteSymbolSetChar(OutputSink* sink, LONG number, const char* letters) {
    if (!letters) return FALSE;
    // The number and letters are joined without a separator: 19 and "U" give the same ESC(19U that
    // WritePDLDefaultSymbolSet sends.
    return WriteFormatted(sink, "\x1b(%d%s", number, letters);
}
BOOL WritePitch(OutputSink* sink, LONG whole, LONG hundredths) {
    // The second number is in hundredths and is padded to two digits: 10 and 5 give 10.05, while
    // 10 and 50 give 10.50. The height and SD writers below format their values in the same way.
    return WriteFormatted(sink, "\x1b(s%d.%02dH", whole, hundredths);
}
BOOL WriteHeight(OutputSink* sink, LONG whole, LONG hundredths) {
    return WriteFormatted(sink, "\x1b(s%d.%02dV", whole, hundredths);
}
BOOL WriteStarndardFontDefPitch(OutputSink* sink, LONG whole, LONG hundredths) {
    return WriteFormatted(sink, "SD3,%d.%02d", whole, hundredths);
}
BOOL WriteStandardFontDefHeight(OutputSink* sink, LONG whole, LONG hundredths) {
    return WriteFormatted(sink, "SD4,%d.%02d", whole, hundredths);
}
BOOL WriteFontID(OutputSink* sink, LONG fontId) {
    return WriteFormatted(sink, "\x1b*c%dD", fontId);
}
BOOL WriteFontSelectionByID(OutputSink* sink, LONG fontId) {
    return WriteFormatted(sink, "\x1b(%dX", fontId);
}
BOOL WriteFixedSpaceCharAttrs(OutputSink* sink, LONG pitchWhole, LONG pitchHundredths, LONG style,
                              LONG strokeWeight, LONG typeface) {
    // Fixed spacing (0p) is paired with a pitch in 'h'; the proportional form below uses 1p with a
    // height in 'v' instead. Each sends its attributes as one sequence closed by the typeface.
    return WriteFormatted(sink, "\x1b(s0p%d.%02dh%ds%db%dT", pitchWhole, pitchHundredths, style,
                          strokeWeight, typeface);
}
BOOL WritePropSpaceCharAttrs(OutputSink* sink, LONG heightWhole, LONG heightHundredths, LONG style,
                             LONG strokeWeight, LONG typeface) {
    return WriteFormatted(sink, "\x1b(s1p%d.%02dv%ds%db%dT", heightWhole, heightHundredths, style,
                          strokeWeight, typeface);
}
BOOL WriteWtrMarkFontID(OutputSink* sink, LONG fontId) {
    return WriteFormatted(sink, "\x1b*c%dD", fontId);
}
BOOL WriteWtrMarkFontDescriptor(OutputSink* sink, LONG size) {
    return WriteFormatted(sink, "\x1b)s%dW", size);
}
BOOL WritePermanentFont(OutputSink* sink, LONG fontId) {
    // The id here only selects the font. The two font-control commands that follow carry no id and
    // act on the one last set through ESC*c#D.
    return WriteFormatted(sink, "\x1b(%dX\x1b*c6F\x1b*c5F", fontId);
}
BOOL WriteDeleteWatermarkFont(OutputSink* sink, LONG fontId) {
    // The id must be set first, because the delete command applies to the current font id.
    return WriteFormatted(sink, "\x1b*c%dD\x1b*c2F", fontId);
}

// ---------------------------------------------------------------------------
// Cursor.

BOOL WriteXPos(OutputSink* sink, LONG x) { return WriteFormatted(sink, "\x1b*p%dX", x); }
BOOL WriteYPos(OutputSink* sink, LONG y) { return WriteFormatted(sink, "\x1b*p%dY", y); }
// The horizontal part is closed by a lower-case 'x', so both coordinates move in one sequence. The
// sink's cached cursor position is not updated here; that is left to the caller.
BOOL WriteXYPos(OutputSink* sink, LONG x, LONG y) {
    return WriteFormatted(sink, "\x1b*p%dx%dY", x, y);
}
BOOL WriteYXPos(OutputSink* sink, LONG y, LONG x) {
    return WriteFormatted(sink, "\x1b*p%dy%dX", y, x);
}
BOOL WriteXInc(OutputSink* sink, LONG dx) { return WriteFormatted(sink, "\x1b*p+%dX", dx); }
BOOL WriteYInc(OutputSink* sink, LONG dy) { return WriteFormatted(sink, "\x1b*p+%dY", dy); }

// ---------------------------------------------------------------------------
// Page and job.

BOOL WritePageSelect(OutputSink* sink, LONG paperSize, LONG orientation, LONG linesPerInch,
                     LONG topMargin) {
    return WriteFormatted(sink, "\x1b&l%da%do%dd%dE", paperSize, orientation, linesPerInch, topMargin);
}
BOOL WriteSimplexDuplex(OutputSink* sink, LONG mode) {
    return WriteFormatted(sink, "\x1b&l%dS", mode);
}
BOOL WritePageOrientation(OutputSink* sink, LONG orientation, LONG linesPerInch, LONG topMargin) {
    return WriteFormatted(sink, "\x1b&l%do%dd%dE", orientation, linesPerInch, topMargin);
}
BOOL WritePictureFrame(OutputSink* sink, LONG width, LONG height) {
    // PCL reads a missing value as zero, so the first sequence moves the cursor to 0,0. It must
    // come first, because the closing 0T anchors the picture frame at the current cursor position.
    return WriteFormatted(sink, "\x1b*pxY\x1b*c%dx%dy0T", width, height);
}
BOOL WriteNumberOfCopies(OutputSink* sink, SHORT copies) {
    return WriteFormatted(sink, "\x1b&l%dX", copies);
}
BOOL WriteFF(OutputSink* sink) { return WriteLiteral(sink, "\f"); }

// ---------------------------------------------------------------------------
// Reset points of the graphics-state cache.

void ClearJobState(OutputSink* sink, BOOL layoutToo) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    // Not part of the state reset: the fill type and parameter (their valid
    // bit goes), the cursor position (its valid bits go) and the current
    // user line style, which belongs to the stroke being drawn. The next
    // pattern id is kept too: realized brushes keep the ids they were
    // downloaded under, so an id is never given out twice.
    const BYTE fillType = gs.fillType;
    const BYTE fillParam = gs.fillParam;
    const LONG cursorX = gs.cursorX;
    const LONG cursorY = gs.cursorY;
    const DWORD lineAttrFlags = gs.lineAttrFlags;
    const LONG styleUnit = gs.styleUnit;
    const WORD nextPatternId = gs.nextPatternId;
    // Every member returns to its initial value here, including the output mode. A new member that
    // has to survive a job reset must be saved above this line and restored below it.
    gs = GraphicsState{};
    gs.nextPatternId = nextPatternId;
    gs.fillType = fillType;
    gs.fillParam = fillParam;
    gs.cursorX = cursorX;
    gs.cursorY = cursorY;
    gs.lineAttrFlags = lineAttrFlags;
    gs.styleUnit = styleUnit;
    if (layoutToo) {
        // Only the low six bits of bNup are passed on as the page count, so 0x44 gives 4. Without
        // a devmode the layout is initialised for 0.
        const LONG n = sink->devmode ? (sink->devmode->bNup & 0x3F) : 0;
        InitLayout(&sink->layout, n);
    }
}

void GSResetAtPageStart(OutputSink* sink) {
    if (!sink) return;
    // The cached values and the output mode stay as they are. Clearing the bits is enough for
    // setters that test the bit along with the value, as the line-attribute setters do.
    sink->gs.validBits = 0;
}

void GSResetAtDocEnd(OutputSink* sink) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    gs.validBits = 0;
    // Colours occupy only the low 24 bits, so this value equals no real colour and a plain
    // comparison finds a difference even without looking at the valid bit.
    gs.foreColor = 0xFFFFFFFF;
    gs.logicalOp = 255;
    gs.srcTransparency = 255;
    gs.patTransparency = 255;
    gs.compression = 255;
}
