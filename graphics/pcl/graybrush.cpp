// Gray brushes: the halftone cell of one gray level of the current screen,
// which gray fills and merged patterns download as a PCL pattern. Kept in
// a file of their own so that a test can put fakes in their place.
#include <cstring>

#include "graphics/pcl/brush.h"
#include "graphics/pcl/halftone.h"
#include "records/sink.h"
#include "vnplat/memory.h"

GrayBrush* CreateGrayBrush(OutputSink* sink, LONG level) {
    const DitherDesc* d = sink ? DRVHT_CurrentDither(sink->ditherList) : nullptr;
    if (!d || !(d->flags & HTF_PREPARED) || !d->grayPattern || d->cellSize <= 0) return nullptr;
    if (level < 0) level = 0;
    if (level > 255) level = 255;

    auto* brush = static_cast<GrayBrush*>(vn::AllocLocked(sizeof(GrayBrush)));
    HGLOBAL hCell = GlobalAlloc(GHND, sizeof(GrayBrushCell));
    auto* bits = static_cast<BYTE*>(vn::AllocLocked(static_cast<SIZE_T>(d->cellSize)));
    auto* cell = hCell ? static_cast<GrayBrushCell*>(GlobalLock(hCell)) : nullptr;
    if (!brush || !cell || !bits) {
        if (cell) GlobalUnlock(hCell);
        if (hCell) GlobalFree(hCell);
        vn::FreeLocked(bits);
        vn::FreeLocked(brush);
        return nullptr;
    }
    cell->bmType = 0;
    cell->bmWidth = d->width;
    cell->bmHeight = d->height;
    cell->bmWidthBytes = d->cellRowBytes;
    cell->bmPlanes = 1;
    cell->bmBitsPixel = 1;
    cell->bmBits = bits;  // locked for the brush's life
    d->grayPattern(d, level, bits);
    GlobalUnlock(hCell);

    brush->type = GRAYBRUSH_TYPE;
    brush->reserved = 0;
    brush->hCell = hCell;
    brush->level = static_cast<WORD>(level);
    return brush;
}

BOOL DestroyGrayBrush(GrayBrush* brush) {
    if (!brush || brush->type != GRAYBRUSH_TYPE) return FALSE;
    if (auto* cell = static_cast<GrayBrushCell*>(GlobalLock(brush->hCell))) {
        vn::FreeLocked(cell->bmBits);
        GlobalUnlock(brush->hCell);
    }
    GlobalFree(brush->hCell);
    vn::FreeLocked(brush);
    return TRUE;
}
