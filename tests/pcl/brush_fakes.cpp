/*
 * Stands in for gray-brush creation and pattern download, counting downloads and live brushes in
 * one shared BrushFakes record that tests set up and read back.
 */
#include "brush_fakes.h"

#include "graphics/pcl/setters.h"
#include "vnplat/memory.h"

namespace vn::test {
BrushFakes& Fakes() {
    static BrushFakes f;
    return f;
}
}  // namespace vn::test

using vn::test::Fakes;

// Row i of the cell holds 0xA0 + i, then a filler byte 0xEE.
GrayBrush* CreateGrayBrush(OutputSink*, LONG level) {
    // Recorded before the failure check and the clamp below, so a test sees the level exactly as
    // the caller computed it.
    Fakes().lastLevel = level;
    if (Fakes().grayBrushFails) return nullptr;
    const LONG rows = Fakes().cellHeight, rowBytes = Fakes().cellRowBytes;
    HGLOBAL hCell = GlobalAlloc(GHND, sizeof(GrayBrushCell) + static_cast<size_t>(rows * rowBytes));
    auto* cell = static_cast<GrayBrushCell*>(GlobalLock(hCell));
    cell->bmWidth = Fakes().cellWidth;
    cell->bmHeight = rows;
    cell->bmWidthBytes = rowBytes;
    cell->bmPlanes = 1;
    cell->bmBitsPixel = 1;
    // The rows sit straight after the header in the same block, so the one GlobalFree in
    // DestroyGrayBrush releases both.
    cell->bmBits = reinterpret_cast<BYTE*>(cell + 1);
    for (LONG r = 0; r < rows; ++r)
        for (LONG b = 0; b < rowBytes; ++b) cell->bmBits[r * rowBytes + b] = b == 0 ? BYTE(0xA0 + r) : 0xEE;
    GlobalUnlock(hCell);
    // The stored level is held to 0..255: -3 becomes 0 and 300 becomes 255.
    auto* brush = new GrayBrush{GRAYBRUSH_TYPE, 0, hCell, static_cast<WORD>(level < 0 ? 0 : level > 255 ? 255 : level)};
    ++Fakes().liveGrayBrushes;
    return brush;
}

BOOL DestroyGrayBrush(GrayBrush* brush) {
    if (!brush || brush->type != GRAYBRUSH_TYPE) return FALSE;
    GlobalFree(brush->hCell);
    delete brush;
    --Fakes().liveGrayBrushes;
    return TRUE;
}

// Leaves HP-GL/2 for PCL as the real download does, and marks its place.
BOOL PCLNTWritePattern(OutputSink* sink, RealizedBrush*, DWORD*, DWORD*) {
    ++Fakes().patternDownloads;
    if (sink->gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
    sink->Write("<pattern>", 9);
    return TRUE;
}
