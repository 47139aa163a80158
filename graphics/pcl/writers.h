// PCL 5, HP-GL/2 and PJL command writers: one function per command, so that
// every command text exists in one place. Each writer formats its command
// into the sink's 1024-byte command buffer and hands exactly the formatted
// bytes to the sink's Write; binary tails (pattern headers, colour bytes)
// follow in the same write, large payloads (glyph and row data) are written
// straight from the caller's buffer.
//
// A writer returns the result of its write (TRUE on success). A command that
// would not fit in the command buffer, a negative length, a missing buffer or
// a byte count that does not describe what follows is refused: FALSE and
// nothing written, never a cut command, because byte counts are part of the
// commands. Numbers are decimal and locale-independent.
//
// Except for the three line-attribute setters, writers write whatever mode is
// current; the caller chooses PCL or HP-GL/2 first.
#pragma once

#include <cstddef>

#include "records/sink.h"
#include "vnplat/types.h"

// The command buffer, for the writers here and those of the job library.
// FormatCommand formats into it and returns the length, or -1 when the sink
// has no buffer, the format fails or the text (with its terminating zero)
// does not fit. SendCommand writes that many bytes of it; a negative length
// (a command that did not format) is FALSE and writes nothing.
// WriteFormatted does both.
__attribute__((format(printf, 2, 3))) LONG FormatCommand(OutputSink* sink, const char* fmt, ...);
BOOL SendCommand(OutputSink* sink, LONG length);
__attribute__((format(printf, 2, 3))) BOOL WriteFormatted(OutputSink* sink, const char* fmt, ...);

// A fixed command: its literal bytes without the terminating zero.
template <size_t N>
BOOL WriteLiteral(OutputSink* sink, const char (&text)[N]) {
    if (!sink) return FALSE;
    return sink->Write(text, static_cast<LONG>(N - 1));
}

// Line attributes, cached (valid bits GSV_LINE_CAP, GSV_LINE_JOIN,
// GSV_MITER_LIMIT); each switches to HP-GL/2 before it writes.
void SetHPGLLineCap(OutputSink* sink, LONG cap);         // "LA1,%d"
void SetHPGLLineJoin(OutputSink* sink, LONG join);       // "LA2,%d"
void SetHPGLMiterLimit(OutputSink* sink, LONG limit);    // "LA3,%d"; limit <= 0 never written
// "SC0,%d,0,%d,1,0,0;" with the printable width and length in dots: the
// paper format record's, or with the layout on the sheet's.
BOOL ClearHPGLScale(OutputSink* sink);

// Colour and palette.
BOOL WriteColorIndexPal(OutputSink* sink, BYTE red, BYTE green, BYTE blue, LONG index);
BOOL WriteColorIndex(OutputSink* sink, BYTE red, BYTE green, BYTE blue);
BOOL WriteColorMap(OutputSink* sink, BYTE value);            // "\x1b*o3W" 06 04 value
BOOL WriteColorLightness(OutputSink* sink, BYTE value);      // "\x1b*o3W" 06 00 value
BOOL WriteColorSaturation(OutputSink* sink, BYTE value);     // "\x1b*o3W" 06 01 value
BOOL WriteColorPaletteSave(OutputSink* sink, LONG id);
BOOL WriteColorPaletteSelect(OutputSink* sink, LONG id);
BOOL WriteColorGamma(OutputSink* sink, LONG whole, LONG thousandths);
BOOL WriteRenderAlgorithm(OutputSink* sink, LONG algorithm);
BOOL WriteColorCID24(OutputSink* sink);
BOOL WriteMonoPrint(OutputSink* sink);

// Patterns: the byte count, the 8-byte pattern header and, when resolution
// is not null, its 4 bytes; the pattern rows follow from the caller.
BOOL WritePattern1Data(OutputSink* sink, LONG byteCount, const BYTE* header8, const BYTE* resolution4);
BOOL WritePattern2Data(OutputSink* sink, LONG byteCount, const BYTE* header8, const BYTE* resolution4);
BOOL WriteSelectPattern(OutputSink* sink, LONG type);
BOOL WriteSourceTransparency(OutputSink* sink, WORD mode);
BOOL WritePatternTransparency(OutputSink* sink, WORD mode);
// "MC1,%d" when mode is 1, "\x1b*l%dO" otherwise.
BOOL WriteLogicalOp(OutputSink* sink, LONG mode, LONG rop);

// Raster.
// The raster resolution a job states and its rasters are sent at: PCL 5
// defines 75, 100, 150, 200, 300 and 600 dpi, and takes any other as the
// next one up, so a raster stated at the device's 400 dpi would print at
// two thirds of its size. A device sends its rasters at the finest of those
// not finer than its own resolution (600 above 600 dpi, 300 at 400 dpi),
// 75 below 75 dpi.
LONG RasterResolution(LONG dpi);
BOOL WriteCompressionMode(OutputSink* sink, LONG method);
BOOL WriteAppendedCompressionData(OutputSink* sink, LONG number, char terminator);
BOOL WriteRasterTemplate(OutputSink* sink, LONG byteCount, char terminator);
// Raw row bytes; length 0 writes nothing and returns 0.
BOOL WriteRowData(OutputSink* sink, const BYTE* data, LONG length);
BOOL WriteSrcExt(OutputSink* sink, LONG width, LONG height);
BOOL WriteDstExt(OutputSink* sink, LONG widthWhole, LONG widthFraction, LONG heightWhole,
                 LONG heightFraction);
BOOL WriteRasterGraphics(OutputSink* sink, LONG startMode);
BOOL WriteEndRasterGraphics(OutputSink* sink);
BOOL WritePresentation(OutputSink* sink, LONG presentation);

// Language switches and directions.
BOOL WriteEnterPCLMode(OutputSink* sink);
BOOL WriteEnterHPGLMode(OutputSink* sink);
BOOL WritePDLEnterPCL(OutputSink* sink);
BOOL WriteRotateCoordSystem(OutputSink* sink, LONG degrees);
BOOL WritePrintDirection(OutputSink* sink, LONG degrees);

// Fonts and characters. byteCount of the alphanumeric-ID writers must be the
// string's length + 1 (the operation byte and the string).
BOOL WriteDeleteAllFonts(OutputSink* sink);
BOOL WriteAlphaNumericIDFont(OutputSink* sink, LONG byteCount, const char* text);
BOOL WriteAlphaNumericIDPageSet(OutputSink* sink, LONG byteCount, const char* text);
BOOL WriteAssignTempFont(OutputSink* sink, LONG fontId);
BOOL WriteCharCode(OutputSink* sink, WORD code);
// "\x1b(s%dW" with headerLength + dataLength, then the header and the data.
BOOL WriteCharDescription(OutputSink* sink, const BYTE* header, LONG headerLength, const BYTE* data,
                          LONG dataLength);
// A TrueType glyph as character code, descriptor and data: the count covers
// the 8 header bytes, glyphLength data bytes and the 2-byte trailer
// (glyphLength + 10, which is the header's data-size field + 6).
BOOL WriteCharCodeDescPart1(OutputSink* sink, LONG code, LONG glyphLength, const BYTE* header8);
BOOL WriteCharCodeDescPart2(OutputSink* sink, const BYTE* data, LONG glyphLength, const BYTE* trailer2);
BOOL WriteCharCodeDescU(OutputSink* sink, DWORD code, const BYTE* header8, const BYTE* data,
                        LONG glyphLength, const BYTE* trailer2);
BOOL WriteTTFontDescriptor(OutputSink* sink, LONG size);
// "\x1b)s%dW" with size, then the size bytes of the descriptor (64, or 68
// when the 4 resolution bytes follow the 64-byte header).
BOOL WriteTTFontDescriptorAndHeader(OutputSink* sink, LONG size, const BYTE* descriptor);
BOOL WritePDLDefaultSymbolSet(OutputSink* sink);  // returns TRUE
BOOL WriteSymbolSetChar(OutputSink* sink, LONG number, const char* letters);
BOOL WritePitch(OutputSink* sink, LONG whole, LONG hundredths);
BOOL WriteHeight(OutputSink* sink, LONG whole, LONG hundredths);
BOOL WriteStarndardFontDefPitch(OutputSink* sink, LONG whole, LONG hundredths);
BOOL WriteStandardFontDefHeight(OutputSink* sink, LONG whole, LONG hundredths);
BOOL WriteFontID(OutputSink* sink, LONG fontId);
BOOL WriteFontSelectionByID(OutputSink* sink, LONG fontId);
BOOL WriteFixedSpaceCharAttrs(OutputSink* sink, LONG pitchWhole, LONG pitchHundredths, LONG style,
                              LONG strokeWeight, LONG typeface);
BOOL WritePropSpaceCharAttrs(OutputSink* sink, LONG heightWhole, LONG heightHundredths, LONG style,
                             LONG strokeWeight, LONG typeface);
BOOL WriteWtrMarkFontID(OutputSink* sink, LONG fontId);
BOOL WriteWtrMarkFontDescriptor(OutputSink* sink, LONG size);
BOOL WritePermanentFont(OutputSink* sink, LONG fontId);
BOOL WriteDeleteWatermarkFont(OutputSink* sink, LONG fontId);

// Cursor.
BOOL WriteXPos(OutputSink* sink, LONG x);
BOOL WriteYPos(OutputSink* sink, LONG y);
BOOL WriteXYPos(OutputSink* sink, LONG x, LONG y);
BOOL WriteYXPos(OutputSink* sink, LONG y, LONG x);
BOOL WriteXInc(OutputSink* sink, LONG dx);
BOOL WriteYInc(OutputSink* sink, LONG dy);

// Page and job.
BOOL WritePageSelect(OutputSink* sink, LONG paperSize, LONG orientation, LONG linesPerInch,
                     LONG topMargin);
BOOL WriteSimplexDuplex(OutputSink* sink, LONG mode);
BOOL WritePageOrientation(OutputSink* sink, LONG orientation, LONG linesPerInch, LONG topMargin);
BOOL WritePictureFrame(OutputSink* sink, LONG width, LONG height);
BOOL WriteNumberOfCopies(OutputSink* sink, SHORT copies);
BOOL WriteFF(OutputSink* sink);

// Reset points of the graphics-state cache.
// Full state reset: every cached value to its reset value, no valid bit
// (the fill type and parameter, the cursor position and the user line style
// are kept); with layoutToo also the layout record, for the devmode's pages
// per sheet.
void ClearJobState(OutputSink* sink, BOOL layoutToo);
// Page start: no valid bit, so every cached command is written again.
void GSResetAtPageStart(OutputSink* sink);
// Document end: no valid bit; foreground colour unknown; logical operation,
// both transparencies and the compression method unknown (255).
void GSResetAtDocEnd(OutputSink* sink);
