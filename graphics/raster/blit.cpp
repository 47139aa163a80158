// BitBlt: each four-operand raster operation goes to one of four roads (a
// raster copy of the source, a pattern fill through the PatCopy slot,
// nothing, or GDI's own EngBitBlt); and the brush realizer, which copies a
// GDI pattern brush into a realized-brush record and on monochrome devices
// turns a two-colour 8 x 8 pattern into a gray halftone pattern.
#include "graphics/raster/blit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/device/outfuncs.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/raster/stretch.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"

namespace {

// The solid brush that stands in for black and white fills.
BRUSHOBJ SolidSubstitute(ULONG color) {
    BRUSHOBJ b{};
    b.iSolidColor = color;
    return b;
}

// RasterChecked and RasterAny both end in DrvRasterBlt, but only the first tests the source type
// and cuts the target to the surface. Masked and Other share one exit, EngBitBlt. Black, White and
// PatCopy all use the device's PatCopy slot and differ only in the brush they hand it.
enum class Road { RasterChecked, Masked, Black, White, PatCopy, Nothing, RasterAny, Other };

// The low byte of a ROP4 is the operation where the mask is 1, the high byte where it is 0. With
// two equal bytes, as in 0xCCCC, the mask has no effect; an AA byte leaves the destination alone
// on its side of the mask, so 0xCCAA copies the source only where the mask is 0.
Road RoadOf(ROP4 rop) {
    switch (rop) {
    case 0x1111: case 0x2222: case 0x3333: case 0x4444: case 0x6666: case 0x7777:
    case 0x8888: case 0x9999: case 0xBBBB: case 0xCCCC: case 0xDDDD: case 0xEEEE:
        return Road::RasterChecked;
    case 0x11AA: case 0x22AA: case 0x33AA: case 0x44AA: case 0x66AA: case 0x77AA:
    case 0x88AA: case 0x99AA: case 0xBBAA: case 0xCCAA: case 0xDDAA: case 0xEEAA:
        return Road::Masked;
    case 0x0000: case 0x00AA: return Road::Black;
    case 0xFFFF: case 0xFFAA: return Road::White;
    case 0x5A5A: case 0x5AAA: case 0xA0A0: case 0xAAF0: case 0xF0AA: case 0xF0F0: return Road::PatCopy;
    case 0xAAAA: return Road::Nothing;
    case 0xB8B8: case 0xBABA: case 0xE2E2: return Road::RasterAny;
    default: return Road::Other;
    }
}

// A device without a PatCopy function makes the fill fail with FALSE; there is no fallback to the
// engine on this road.
BOOL PatCopy(PDEV* pdev, CLIPOBJ* pco, RECTL* rect, BRUSHOBJ* brush, POINTL* origin, ROP4 rop) {
    if (pdev->outputFunctions == nullptr || pdev->outputFunctions->PatCopy == nullptr) return FALSE;
    return pdev->outputFunctions->PatCopy(pdev, pco, rect, brush, origin, rop);
}

LONG GrayOf(const PDEV* pdev, DWORD c) { return GrayLevelOf(pdev, c); }

}  // namespace

LONG DrvRasterBlt(PDEV* pdev, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, BRUSHOBJ* pbo,
                  ROP4 rop4, POINTL* pptlSrc) {
    // The record is reset to defaults before it is filled, so only the fields set below differ
    // from a fresh StretchInfo when OutputRaster reads it.
    StretchInfo* si = InitStretchInfo(pdev);
    if (si == nullptr) return -1;
    *si = StretchInfo{};
    if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
    // Only the low byte goes out as the logical operator, so 0xCCCC sends 0xCC and 0x6666 sends
    // 0x66. The output mode is put right first, since the operator is set for PCL mode.
    SetLogicalOperator(pdev, OUTMODE_PCL, static_cast<LONG>(rop4 & 0xFF), FALSE);
    si->source = psoSrc;
    si->sourceFlags = psoSrc->fjBitmap;
    si->xlate = pxlo;
    const LONG sx = pptlSrc ? pptlSrc->x : 0, sy = pptlSrc ? pptlSrc->y : 0;
    const LONG tw = prclDst->right - prclDst->left, th = prclDst->bottom - prclDst->top;
    // Signed: a source point outside the surface leaves no extent.
    const long long sw = std::min<long long>(static_cast<long long>(psoSrc->sizlBitmap.cx) - sx, tw);
    // Example: a source 100 rows high read from sy = 30 has 70 rows left, so for a target 200 rows
    // high sh is 70. The subtraction is done in 64 bits so that a negative sy cannot overflow it.
    const long long sh = std::min<long long>(static_cast<long long>(psoSrc->sizlBitmap.cy) - sy, th);
    // Callers in PDLBitBlt test for a result above 0, so this 0 and the -1 above both reach GDI as
    // FALSE.
    if (sw <= 0 || sh <= 0) return 0;
    return OutputRaster(pdev, pco, pbo, sx, sy, prclDst->left, prclDst->top, static_cast<LONG>(sw),
                        static_cast<LONG>(sh), tw, th, si, FALSE, TRUE);
}

BOOL PDLBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4, PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    WriteGDIFuncName(pdev, "PDLBitBlt");
    // The flag is set before the operation is looked at, so a call that draws nothing (0xAAAA) or
    // is refused below also marks the page.
    pdev->pageFlags |= PF_HAS_MARKS;
    // 0xAAA0 is not in RoadOf's table and would go to the engine; as 0xA0A0 it takes the pattern
    // road, and the slot receives the changed code too.
    if (rop4 == 0xAAA0) rop4 = 0xA0A0;
    const Road road = RoadOf(rop4);
    // These four roads read the source or pass it on, so the three pointers are checked once here,
    // before the switch dereferences them. The pattern roads may be called with a null source.
    const bool needSource = road == Road::RasterChecked || road == Road::Masked || road == Road::RasterAny ||
                            road == Road::Other;
    if (needSource && (psoSrc == nullptr || psoTrg == nullptr || prclTrg == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (road) {
    case Road::RasterChecked: {
        // Only an STYPE_BITMAP surface has bits that can be read directly; other kinds of source
        // are left to the engine.
        if (psoSrc->iType != STYPE_BITMAP)
            return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
        // A target across the surface's edge is cut to the surface, the
        // source point moved with it, and still goes to the printer: the
        // engine would combine the source with a blank surface, not with
        // the page, under any operation but a copy.
        const RECTL& t = *prclTrg;
        // Example: a target of {-10, 5, 90, 55} on a surface 80 wide and 100 high is cut to {0, 5,
        // 80, 55}. The inner min and max put the edges in order first, so the four values make
        // sense for a mirrored rectangle as well.
        const LONG left = std::max<LONG>(std::min(t.left, t.right), 0);
        const LONG top = std::max<LONG>(std::min(t.top, t.bottom), 0);
        const LONG right = std::min<LONG>(std::max(t.left, t.right), psoTrg->sizlBitmap.cx);
        const LONG bottom = std::min<LONG>(std::max(t.top, t.bottom), psoTrg->sizlBitmap.cy);
        // Mirrored targets and negative source points go to the engine with the caller's own
        // rectangle. The test must stay ahead of the shift of the source point below, which
        // assumes that t.left and t.top are the lower edges.
        if (t.left > t.right || t.top > t.bottom || (pptlSrc && (pptlSrc->x < 0 || pptlSrc->y < 0)))
            return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
        if (left >= right || top >= bottom) return TRUE;  // nothing of it on the surface
        RECTL cut{left, top, right, bottom};
        // The source point moves by as much as was cut off at the left and top. In the example
        // above, a source point of (0, 0) becomes (10, 0), so the pixels that remain keep their
        // places on the page.
        POINTL from{(pptlSrc ? pptlSrc->x : 0) + (left - t.left), (pptlSrc ? pptlSrc->y : 0) + (top - t.top)};
        return DrvRasterBlt(pdev, psoSrc, pco, pxlo, &cut, pbo, rop4, &from) > 0 ? TRUE : FALSE;
    }
    case Road::Masked:
    case Road::Other:
        return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    case Road::Black:
    case Road::White: {
        // The brush lives on this stack frame, so the PatCopy function may use it only during the
        // call. Its colour comes from the road, and the caller's pbo is not used.
        BRUSHOBJ solid = SolidSubstitute(road == Road::Black ? 0x000000 : 0xFFFFFF);
        return PatCopy(pdev, pco, prclTrg, &solid, pptlBrush, rop4);
    }
    case Road::PatCopy: return PatCopy(pdev, pco, prclTrg, pbo, pptlBrush, rop4);
    case Road::Nothing: return TRUE;
    case Road::RasterAny:
        // Here the target and source point go through as given, without the type test, the cutting
        // or the engine fallback of RasterChecked.
        return DrvRasterBlt(pdev, psoSrc, pco, pxlo, prclTrg, pbo, rop4, pptlSrc) > 0 ? TRUE : FALSE;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// Brushes.

BYTE* DoublePattern(PDEV*, const BYTE* bits, LONG* width, LONG* height, LONG* stride, BOOL invert) {
    if (bits == nullptr || *width <= 0 || *height <= 0) return nullptr;
    const LONG w = *width, h = *height, s = *stride;
    // Example: an 8 x 8 pattern becomes 16 x 16 with rows of 2 bytes, 32 bytes in all. The
    // caller's sizes are changed only at the end, so they still describe the original when null is
    // returned.
    const LONG nw = 2 * w, nh = 2 * h, ns = (nw + 7) / 8;
    // The copy starts zeroed because the loop below writes only set bits.
    auto* out = static_cast<BYTE*>(std::calloc(static_cast<size_t>(ns) * static_cast<size_t>(nh), 1));
    if (out == nullptr) return nullptr;
    for (LONG i = 0; i < h; ++i) {
        const BYTE* src = bits + static_cast<size_t>(i) * static_cast<size_t>(s);
        for (LONG k = 0; k < w; ++k) {
            bool bit = ((src[k >> 3] >> (7 - (k & 7))) & 1) != 0;
            if (invert) bit = !bit;
            if (!bit) continue;
            // Each set pixel becomes a 2 x 2 block. Pixel k = 3 of row i = 1 sets columns 6 and 7
            // in rows 2 and 3, that is 0x03 in the first byte of each.
            for (LONG r = 2 * i; r <= 2 * i + 1; ++r) {
                BYTE* row = out + static_cast<size_t>(r) * static_cast<size_t>(ns);
                for (LONG c = 2 * k; c <= 2 * k + 1; ++c) row[c >> 3] |= static_cast<BYTE>(0x80 >> (c & 7));
            }
        }
    }
    *width = nw, *height = nh, *stride = ns;
    return out;
}

BOOL MergeBits(PDEV* pdev, GrayBrush* grayBrush, SURFOBJ* pattern, BOOL keepSet, BOOL invert) {
    // A cell that cannot be locked is left unmasked and the result is still TRUE, so the result
    // does not tell whether the mask was applied.
    auto* cell = static_cast<GrayBrushCell*>(GlobalLock(grayBrush->hCell));
    if (cell == nullptr) return TRUE;
    LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
    LONG stride = pattern->lDelta;
    const BYTE* bits = static_cast<const BYTE*>(pattern->pvScan0);
    BYTE* doubled = nullptr;
    // Doubling makes each pattern pixel cover 2 x 2 device dots at the finer resolutions. The
    // negative DMRES_ quality values fall below 600 and so use the pattern as it is.
    if (pdev->devmode && pdev->devmode->dm.dmPrintQuality >= 600) {
        // The doubled copy is made top row first, so it is walked forward.
        std::vector<BYTE> rows(static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h));
        // lDelta may be negative for a bottom-up bitmap, while DoublePattern steps through rows
        // with an unsigned stride. The rows are therefore first gathered top down without padding.
        for (LONG i = 0; i < h; ++i)
            std::memcpy(rows.data() + static_cast<size_t>(i) * ((w + 7) / 8),
                        bits + static_cast<ptrdiff_t>(i) * stride, static_cast<size_t>((w + 7) / 8));
        LONG s = (w + 7) / 8;
        doubled = DoublePattern(pdev, rows.data(), &w, &h, &s, invert);
        if (doubled != nullptr) {
            bits = doubled;
            stride = s;
        } else {
            w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
        }
    }
    // The pattern is repeated by whole bytes, which is right only for widths that are multiples of
    // 8. SetMergedPatternAndColor ensures this by taking only 8 x 8 patterns, 8 or 16 bits wide
    // here. A doubled pattern fills cell bytes 0 to 3 from its bytes 0, 1, 0, 1.
    const LONG patBytes = (w + 7) / 8;
    const LONG cellBytes = (cell->bmWidth + 7) / 8;
    for (LONG j = 0; j < cell->bmHeight; ++j) {
        const BYTE* prow = bits + static_cast<ptrdiff_t>(j % h) * stride;
        BYTE* crow = cell->bmBits + static_cast<size_t>(j) * static_cast<size_t>(cell->bmWidthBytes);
        for (LONG k = 0; k < cellBytes; ++k) {
            const BYTE p = prow[k % patBytes];
            // For a pattern byte of 0xF0, keepSet keeps the cell's upper four bits and its
            // opposite the lower four. Two cells masked in opposite ways thus share no set bit.
            crow[k] &= keepSet ? p : static_cast<BYTE>(~p);
        }
    }
    std::free(doubled);
    GlobalUnlock(grayBrush->hCell);
    return TRUE;
}

BOOL CombineBrushes(PDEV*, GrayBrush* target, GrayBrush* other) {
    auto* a = static_cast<GrayBrushCell*>(GlobalLock(target->hCell));
    auto* b = static_cast<GrayBrushCell*>(GlobalLock(other->hCell));
    BOOL ok = FALSE;
    // Both cells must agree in row bytes as well as in size, because the OR below runs over them
    // as one flat array, row padding included.
    if (a && b && a->bmWidth == b->bmWidth && a->bmHeight == b->bmHeight && a->bmWidthBytes == b->bmWidthBytes) {
        const size_t n = static_cast<size_t>(a->bmWidthBytes) * static_cast<size_t>(a->bmHeight);
        for (size_t k = 0; k < n; ++k) a->bmBits[k] |= b->bmBits[k];
        ok = TRUE;
    }
    if (a) GlobalUnlock(target->hCell);
    if (b) GlobalUnlock(other->hCell);
    return ok;
}

BOOL SetMergedPatternAndColor(PDEV* pdev, RealizedBrush** brush, SURFOBJ* pattern, DWORD foreground,
                              DWORD background, XLATEOBJ* pxlo, BRUSHOBJ* pbo) {
    // pattern and pxlo are used without a null check, so the caller must supply both. *brush is
    // written only on success.
    if (pattern->sizlBitmap.cx != 8 || pattern->sizlBitmap.cy != 8) return FALSE;
    GrayBrush* a = CreateGrayBrush(pdev, GrayOf(pdev, foreground));
    if (a == nullptr) return FALSE;
    MergeBits(pdev, a, pattern, TRUE, FALSE);
    GrayBrush* b = nullptr;
    // A white background would add no black dots: the bits already cleared where the pattern is 0
    // read as white through the palette below. The second gray brush is then not needed.
    if ((background & 0xFFFFFF) != 0xFFFFFF) {
        b = CreateGrayBrush(pdev, GrayOf(pdev, background));
        if (b == nullptr) {
            DestroyGrayBrush(a);
            return FALSE;
        }
        MergeBits(pdev, b, pattern, FALSE, FALSE);
        // The two cells were masked with opposite halves of the pattern, so the OR puts them side
        // by side without mixing their grays.
        CombineBrushes(pdev, a, b);
    }
    BOOL ok = FALSE;
    if (auto* cell = static_cast<GrayBrushCell*>(GlobalLock(a->hCell))) {
        // The record stores rows without the cell's padding, so a cell 33 pixels wide takes 5
        // bytes a row whatever bmWidthBytes is. The rows are copied one by one for this reason.
        const LONG stride = (cell->bmWidth + 7) / 8;
        const LONG bitsSize = stride * cell->bmHeight;
        const LONG count = static_cast<LONG>(pxlo->cEntries);
        // Header, bits and palette share one allocation made through the brush object, so GDI owns
        // it and it must not be freed here.
        auto* rb = static_cast<RealizedBrush*>(
            BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(RealizedBrushSize(bitsSize, count))));
        if (rb != nullptr) {
            rb->width = cell->bmWidth;
            rb->height = cell->bmHeight;
            rb->stride = stride;
            rb->format = static_cast<LONG>(pattern->iBitmapFormat);
            // Built from the pattern's top row: the first stored row is the top.
            rb->bitmapFlags = BMF_TOPDOWN;
            rb->paletteCount = count;
            rb->palettePosition = static_cast<LONG>(sizeof(RealizedBrush) + bitsSize);
            rb->bitsSize = bitsSize;
            BYTE* dst = RealizedBrushBits(rb);
            for (LONG i = 0; i < cell->bmHeight; ++i)
                std::memcpy(dst + static_cast<size_t>(i) * stride,
                            cell->bmBits + static_cast<size_t>(i) * static_cast<size_t>(cell->bmWidthBytes),
                            static_cast<size_t>(stride));
            // The colours are already turned into dots, so the palette needs only white for 0 and
            // black for 1, not the brush's own two colours.
            const DWORD pal[2] = {0xFFFFFF, 0x000000};
            for (LONG k = 0; k < count && k < 2; ++k)
                std::memcpy(reinterpret_cast<BYTE*>(rb) + rb->palettePosition + 4 * k, &pal[k], 4);
            // The number just used becomes the last one and the next moves on; as a WORD it wraps
            // from 65535 to 0.
            pdev->gs.lastPatternId = pdev->gs.nextPatternId;
            pdev->gs.nextPatternId = static_cast<WORD>(pdev->gs.nextPatternId + 1);
            *brush = rb;
            ok = TRUE;
        }
        GlobalUnlock(a->hCell);
    }
    // The gray brushes were only working material: their bits are now in the record, and both are
    // destroyed whether or not it could be made.
    DestroyGrayBrush(a);
    if (b) DestroyGrayBrush(b);
    return ok;
}

BOOL PDLRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch,
                     PDEV* pdev) {
    if (pdev == nullptr || pbo == nullptr || psoPattern == nullptr || pdev->devmode == nullptr) return FALSE;
    const bool table = pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate;
    // A pattern without bits is refused before any road reads them.
    const bool hasBits = psoPattern->pvBits != nullptr || psoPattern->pvScan0 != nullptr;
    if (!hasBits) return FALSE;
    // The gray road is for 1-bit patterns with a two-entry colour table.
    if (psoPattern->iBitmapFormat == BMF_1BPP && !(pdev->devmode->wPDL & 0x8000) && table && pxlo->cEntries == 2) {
        const DWORD e0 = pxlo->pulXlate[0] & 0xFFFFFF, e1 = pxlo->pulXlate[1] & 0xFFFFFF;
        const bool plain0 = e0 == 0 || e0 == 0xFFFFFF, plain1 = e1 == 0 || e1 == 0xFFFFFF;
        RealizedBrush* merged = nullptr;
        // At least one colour must be neither black nor white, as in red on white; black on white
        // needs no gray and is copied below. Bit 1 selects table entry 1, hence entry 1 as the
        // foreground. If the merge fails, for instance because the pattern is not 8 x 8, control
        // goes on to the plain copy.
        if ((!plain0 || !plain1) &&
            SetMergedPatternAndColor(pdev, &merged, psoPattern, pxlo->pulXlate[1], pxlo->pulXlate[0], pxlo, pbo)) {
            merged->hatchCode = static_cast<LONG>(iHatch) + 7;
            pbo->pvRbrush = merged;
            return TRUE;
        }
    }
    const LONG w = psoPattern->sizlBitmap.cx, h = psoPattern->sizlBitmap.cy;
    if (w <= 0 || h <= 0) return FALSE;
    LONG bitsPerRow;
    switch (psoPattern->iBitmapFormat) {
    case BMF_1BPP: bitsPerRow = w; break;
    case BMF_4BPP: bitsPerRow = w * 4; break;
    case BMF_8BPP: bitsPerRow = w * 8; break;
    // 16-bit and 32-bit pixels are stored as 24-bit ones, so their space is reckoned at 24 bits as
    // well.
    case BMF_16BPP: case BMF_24BPP: case BMF_32BPP: bitsPerRow = w * 24; break;
    default: return FALSE;
    }
    // Rows are rounded up to 4 bytes: 10 pixels of 24 bits are 240 bits, which gives 32 bytes.
    const LONG rowSize = ((bitsPerRow + 31) / 32) * 4;
    const LONG bitsSize = rowSize * h;
    const LONG count = table ? static_cast<LONG>(pxlo->cEntries) : 0;
    auto* rb = static_cast<RealizedBrush*>(
        BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(RealizedBrushSize(bitsSize, count))));
    if (rb == nullptr) return FALSE;
    pdev->gs.lastPatternId = pdev->gs.nextPatternId;
    pdev->gs.nextPatternId = static_cast<WORD>(pdev->gs.nextPatternId + 1);
    rb->patternId = 0;
    rb->hatchCode = static_cast<LONG>(iHatch) + 7;
    rb->paletteCount = count;
    rb->palettePosition = static_cast<LONG>(sizeof(RealizedBrush) + bitsSize);
    const LONG delta = psoPattern->lDelta;
    // The sign of lDelta is dropped here; the direction of the rows is left to bitmapFlags.
    rb->stride = delta < 0 ? -delta : delta;
    rb->bitsSize = bitsSize;
    rb->width = w;
    rb->height = h;
    rb->format = static_cast<LONG>(psoPattern->iBitmapFormat);
    rb->bitmapFlags = psoPattern->fjBitmap;
    if (count > 0) std::memcpy(reinterpret_cast<BYTE*>(rb) + rb->palettePosition, pxlo->pulXlate, 4 * count);
    BYTE* dst = RealizedBrushBits(rb);
    const ULONG format = psoPattern->iBitmapFormat;
    if (format == BMF_16BPP || format == BMF_32BPP) {
        rb->format = BMF_24BPP;
        // pvScan0 with a signed delta walks from the top row down whichever way the source is
        // stored, so the converted copy is top-down even when the source's flags did not say so.
        rb->bitmapFlags |= BMF_TOPDOWN;
        rb->stride = rowSize;
        const int step = format == BMF_16BPP ? 2 : 4;
        for (LONG i = 0; i < h; ++i) {
            const BYTE* src = static_cast<const BYTE*>(psoPattern->pvScan0) + static_cast<ptrdiff_t>(i) * delta;
            BYTE* out = dst + static_cast<size_t>(i) * rowSize;
            for (LONG x = 0; x < w; ++x) {
                ULONG v = 0;
                // Only 2 or 4 bytes are copied into a zeroed value, so a 16-bit pixel reaches the
                // translation with its upper half clear.
                std::memcpy(&v, src + static_cast<size_t>(x) * step, static_cast<size_t>(step));
                const ULONG c = XLATEOBJ_iXlate(pxlo, v);
                // The translated colour is stored low byte first: 0x332211 becomes 11 22 33.
                out[3 * x] = static_cast<BYTE>(c), out[3 * x + 1] = static_cast<BYTE>(c >> 8),
                out[3 * x + 2] = static_cast<BYTE>(c >> 16);
            }
        }
    } else {
        // The rows as they lie from the first stored row, never more than
        // the record holds.
        const BYTE* src = static_cast<const BYTE*>(psoPattern->pvBits ? psoPattern->pvBits : psoPattern->pvScan0);
        // When the surface gives no byte count, the size is taken from the source's own stride,
        // which rb->stride still holds at this point.
        const size_t have = psoPattern->cjBits ? psoPattern->cjBits : static_cast<size_t>(rb->stride) * h;
        std::memcpy(dst, src, std::min<size_t>(have, static_cast<size_t>(bitsSize)));
        if (static_cast<LONG>(rb->stride) * h > bitsSize) rb->stride = rowSize;
    }
    pbo->pvRbrush = rb;
    return TRUE;
}
