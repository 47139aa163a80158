// Output primitives shared by the renderers: PCL cursor moves with a cached
// cursor, device points to HP-GL/2 output points under N-up, the HP-GL/2
// Polyline Encoded (PE) base-64 numbers, absolute HP-GL/2 positioning, PCL
// transparency, the raster block header and footer, the palette hooks, the
// raster compression buffers, two unit conversions and the function-name
// trace comment. Everything writes through the output sink.
#pragma once

#include "records/sink.h"
#include "vnplat/types.h"

// Longest PE encoding of a 32-bit value, in characters.
constexpr LONG PE_MAX_DIGITS = 6;
// The PE writer flushes the output buffer first when it holds more than
// this many bytes, so that one number always fits.
constexpr LONG PE_FLUSH_THRESHOLD = OUTPUT_BUFFER_SIZE - PE_MAX_DIGITS;  // 2042

// True when the N-up sub-page mapping applies (NupMappingActive of the
// layout code) and, in addition, the logical page is turned: the cursor moves
// then exchange the PCL axes.
bool NupRotated(const OutputSink* sink);

// Absolute cursor moves, in device dots before the N-up mapping; a move to
// the cached position writes nothing. Return 0.
LONG xmoveto(OutputSink* sink, LONG x);
LONG ymoveto(OutputSink* sink, LONG y);
LONG xymoveto(OutputSink* sink, LONG x, LONG y);

// Relative cursor moves, without N-up mapping: 1, or 0 when the distance is
// 0 (nothing written). RelXYMove returns 1.
LONG RelXMove(OutputSink* sink, LONG dx);
LONG RelYMove(OutputSink* sink, LONG dy);
LONG RelXYMove(OutputSink* sink, LONG dx, LONG dy);

// A device point to an HP-GL/2 output point, in place (N-up mapping; the
// mapped coordinates are exchanged on a turned page).
void GDICoord2HPGL(OutputSink* sink, POINTL* point);

// Appends one PE base-64 number; returns the number of characters.
LONG DevWriteBase64(OutputSink* sink, LONG value);
// The PE numbers x then y.
void ConvertToBase64(OutputSink* sink, const POINTL* point);
// Pen-up absolute move in PE form ("PE<=" and the pair); ";" ends the PE
// command when terminate is set, else it stays open. Returns 1.
BOOL HPGLPlotAbs(OutputSink* sink, LONG x, LONG y, BOOL terminate);

// PCL source and pattern transparency modes, each written only on a change.
void SetPDLTransparency(OutputSink* sink, WORD sourceMode, WORD patternMode);

// Start and end of a PCL raster block. Return 1.
BOOL SetPDLRastGraphicsHdr(OutputSink* sink, LONG startMode, LONG unused);
BOOL SetPDLRastGraphicsFooter(OutputSink* sink);

// Palette download hooks: InitPaletteData, SetPaletteColor for each changed
// entry (each call gets the previous call's result as its context),
// EndPaletteData. rgb points at red, green and blue bytes.
LONG InitPaletteData(OutputSink* sink, LONG colorCount);
LONG SetPaletteColor(OutputSink* sink, LONG index, const BYTE* rgb, LONG context);
void EndPaletteData(OutputSink* sink, const void* paletteBuffer, LONG firstContext, LONG written,
                    LONG callerValue, LONG count);

// The three raster compression buffers (sink->comp), rowBytes + 8 bytes
// each. FALSE on allocation failure, with no buffer left behind.
BOOL PDL_InitCompBuffers(OutputSink* sink, DWORD rowBytes);
void PDL_FreeCompBuffers(OutputSink* sink);

// a x b / c in single precision, truncated toward zero (0 for c = 0,
// saturated at the 32-bit range).
LONG PCLRealToPixel(LONG a, LONG b, LONG c);
// length x 2540 / divisor / 100 in single precision: a length in dots at
// divisor dots per inch in millimetres, truncated (0 for divisor 0).
LONG PCLRealToMicron(LONG length, LONG divisor);

// The DDI function's name as an HP-GL/2 trace comment, only when the
// sink's comment level is set.
void WriteGDIFuncName(OutputSink* sink, const char* name);
