// Bitmaps, colour translations, brushes and GDI's own blits in the GDI
// stand-in: what the driver's blit, brush and raster code receives, and the
// engine services it falls back on.
#pragma once

#include <vector>

#include "vnplat/gdi.h"
#include "vnplat/types.h"

// Compressed bitmap formats (cjBits is the compressed size) and the row
// order flag of fjBitmap: without it the first stored row is the bottom one
// and lDelta is negative (pvScan0 then points at the top row).
constexpr ULONG BMF_4RLE = 7;
constexpr ULONG BMF_8RLE = 8;
constexpr USHORT BMF_TOPDOWN = 0x0001;

// A colour translation from a source bitmap's colours to the device's.
// XO_TRIVIAL: colours pass unchanged; XO_TABLE: pulXlate holds cEntries
// 0x00BBGGRR colours by index.
struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
};
constexpr FLONG XO_TRIVIAL = 0x1;
constexpr FLONG XO_TABLE = 0x2;
constexpr FLONG XO_TO_MONO = 0x4;

// Brush styles GDI hands DrvRealizeBrush.
constexpr ULONG HS_HORIZONTAL = 0;
constexpr ULONG HS_VERTICAL = 1;
constexpr ULONG HS_FDIAGONAL = 2;
constexpr ULONG HS_BDIAGONAL = 3;
constexpr ULONG HS_CROSS = 4;
constexpr ULONG HS_DIAGCROSS = 5;
constexpr ULONG HS_DDI_MAX = 6;  // a pattern brush

extern "C" {
// The colour of an index or colour through a translation: unchanged without
// one or when trivial, the table entry with a table (0 past its end, and 0
// for a table flag without a table).
VNPLAT_API ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color);
// Zero-filled memory for a brush's realization; the brush owns it and frees
// it when the brush goes (vn::GdiDeleteBrush). Null for no brush or bytes 0.
VNPLAT_API void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG bytes);
// GDI's own blits. Standing in for GDI's rendering, they record the call,
// compute its result on a white page (a page cannot be read back) and hand
// it to the driver's CopyBits (vn::SetEngCopyBits) with the call's clip.
// Only the part of the target inside the surface and the clip's bounds is
// handed over. A BitBlt whose result is its source's pixels each on its
// own (a source copy; any operation on an indexed source with a colour
// table, whose result is then a table of its own) hands over that part of
// the source in its own format when the source covers it; any other result
// is rendered into 24-bit bitmaps, in bands of rows. Memory and output stay
// bounded by the page whatever the image's size. FALSE without a hook, a
// target rectangle or a source the operation needs, when memory runs out
// or when CopyBits fails.
VNPLAT_API BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                          POINTL* brushOrigin, ROP4 rop);
VNPLAT_API BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                              COLORADJUSTMENT* ca, POINTL* htOrigin, RECTL* targetRect, RECTL* sourceRect,
                              POINTL* maskPoint, ULONG mode);
}

namespace vn {
// The driver's CopyBits as the engine's blits call it.
using EngCopyBitsHook = BOOL (*)(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                 RECTL* targetRect, POINTL* sourcePoint);
VNPLAT_API void SetEngCopyBits(EngCopyBitsHook hook);

// One recorded engine blit.
struct EngBlitRecord {
    bool stretch = false;
    ROP4 rop = 0;
    RECTL target{};
    RECTL source{};  // the source rectangle (BitBlt: at the source point, the target's size)
    bool hadMask = false;
};
VNPLAT_API std::vector<EngBlitRecord> GdiEngBlits();
VNPLAT_API void GdiClearEngBlits();

// Frees the realization memory of a brush (what BRUSHOBJ_pvAllocRbrush gave
// it) and clears pvRbrush.
VNPLAT_API void GdiDeleteBrush(BRUSHOBJ* brush);
// Realization blocks not yet freed, for leak tests.
VNPLAT_API size_t GdiLiveBrushBlocks();

// A bitmap surface object over caller-owned bits: rows of `stride` bytes
// (positive), stored top row first when topDown, else bottom row first
// (lDelta then negative). For BMF_4RLE / BMF_8RLE `bytes` is the compressed
// size and stride is ignored.
VNPLAT_API SURFOBJ GdiBitmapSurface(void* bits, ULONG bytes, LONG width, LONG height, LONG stride, ULONG format,
                                    bool topDown);
// The bytes a row of `width` pixels takes in a format, raised to 4 bytes.
VNPLAT_API LONG GdiRowBytes(LONG width, ULONG format);
// Decodes an RLE8 (`four` false) or RLE4 stream of `bytes` bytes into
// `height` bottom-up rows of `stride` bytes at `out`, which the caller has
// zero-filled: pixels a delta skips and those the stream never reaches stay
// index 0. Runs and literals are cut at the row's end, a literal at the
// stream's end, and a delta or an end of line past the last row ends it.
VNPLAT_API void GdiDecodeRle(const BYTE* stream, size_t bytes, LONG width, LONG height, bool four, LONG stride,
                             BYTE* out);
// Pixel (x, y) (y from the top) of an uncompressed bitmap as 0x00BBGGRR
// through the translation (indexed formats through its table); 16-bit
// pixels and compressed formats read 0. x and y must be inside the bitmap.
VNPLAT_API ULONG GdiReadPixel(const SURFOBJ* surface, XLATEOBJ* xlate, LONG x, LONG y);
}  // namespace vn
