// The watermark in object-stream mode: the printer gets no commands; the
// text is rendered with GDI on a DC of the job's printer into glyph bitmaps,
// sent as object records (a brush, one bitmap per drawn glyph, the list of
// their placements) through DevWriteADS.
#pragma once

#include <cstddef>
#include <vector>

#include "vnplat/appgdi.h"
#include "vnplat/types.h"

struct _UMPDDATA;

namespace vn::job {

// Object record types and sizes.
constexpr WORD WMOBJ_BRUSH = 122;
constexpr WORD WMOBJ_GLYPH = 130;
constexpr WORD WMOBJ_PLACEMENTS = 131;
constexpr DWORD WMOBJ_BRUSH_SIZE = 88;
constexpr DWORD WMOBJ_GLYPH_HEADER = 26;
constexpr DWORD WMOBJ_PLACEMENTS_HEADER = 12;
constexpr DWORD WMOBJ_PLACEMENT_SIZE = 12;

// Draws the current watermark (WM) as object records: 1 when done, also
// when the printer has no DC (nothing drawn); 0 when the watermark was
// abandoned (a glyph GDI cannot render, or no memory). Records sent before
// an abandon stay sent. Every page gets it; in a sorted job the records are
// recorded with the page they belong to.
LONG HandleADSWaterMark(_UMPDDATA* job);

// A DC of the named printer, from its "devices" profile entry
// ("driver,port"); 0 when the entry or one of its parts is missing.
HDC CreatePrinterDC(LPCWSTR printerName);

// Creates a font of height decipoints (scaled for the job's N-up sub-pages;
// job may be NULL for a height already scaled) and selects it into the DC,
// after putting the DC in advanced mode with the identity transform and
// zero origins. Attribute bits: 0 bold, 1 italic, 2 underline, 3 strike-out.
// The resolution is the DC's logical one, or else its pixels per
// millimetre. The font (the caller deletes it once the DC no longer holds
// it), or 0.
HFONT EzCreateFont(_UMPDDATA* job, HDC dc, LPCWSTR face, LONG height, LONG width, DWORD attributes,
                   BOOL logicalResolution);

// value x 65536, truncated, as a 16.16 number.
FIXED FixedFromDouble(double value);

// Repacks a GGO_BITMAP image of `size` bytes (rows of size / height bytes)
// into rows of the width rounded up to whole bytes. false, with out
// untouched, when the glyph has no width or height or its rows are
// narrower than its width.
bool RepackGlyphRows(const BYTE* bits, DWORD size, UINT width, UINT height, std::vector<BYTE>* out);

}  // namespace vn::job
