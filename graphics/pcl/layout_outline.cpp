// N-up layout: the commands it writes. The sub-page border (an outline with a
// drop shadow around each shrunk cell) and the print direction of a page
// turned against the sheet.
#include <cstdint>

#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"

void SetNupPrintDirection(OutputSink* sink, LONG angle, BOOL hpgl) {
    if (!NupMappingActive(sink) || sink->layout.turned != 1) return;
    if (hpgl) WriteRotateCoordSystem(sink, angle);
    else WritePrintDirection(sink, angle);
}

void OutlineSubPage(OutputSink* sink) {
    if (!sink || !sink->devmode || sink->layout.pagesPerSheet < 1) return;
    const LayoutInfo& info = sink->layout.info;
    if (!info.v[LI_Border] || !(sink->devmode->bNup & DMNUP_BORDER)) return;
    if (!(sink->pageFlags & PF_PAGE_STARTED) || (sink->pageFlags & PF_BORDER_DRAWN)) return;
    if (info.v[LI_MarksOnly] && !(sink->pageFlags & PF_HAS_MARKS)) return;

    sink->pageFlags |= PF_BORDER_DRAWN;
    // The border's pen colour goes into the vector palette: set in the
    // palette of the page's last image, it would overwrite that image's
    // entry 0, which the palette cache still counts as the printer's.
    DRVCC_SetObjectType(sink, CC_VECTOR);
    SetPDLTransparency(sink, 1, 1);
    if (sink->gs.outputMode != OUTMODE_HPGL) SetOutputMode(sink, OUTMODE_HPGL);
    SetLogicalOperator(sink, OUTMODE_HPGL, 13, TRUE);  // ROP2 13: copy pen (240)
    SetHPGLPenColor(sink, 0, 0x000000);
    SetHPGLFillType(sink, 1, 1);
    SetHPGLPenWidth(sink, 2);
    SetHPGLPenStyle(sink, 0);
    // The border must not be clipped by the page's last window.
    sink->gs.validBits |= GSV_CLIP_WINDOW;
    ClearHPGLClipping(sink);
    DrawOutline(sink);
    if (sink->gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
}

void DrawOutline(OutputSink* sink) {
    if (!sink) return;
    const LayoutRecord& l = sink->layout;
    const SubPageGeometry& g = l.geometry;
    using i64 = std::int64_t;
    // The logical page inside the shrunk cell, grown back by a quarter of the
    // shrink on each side; the shadow is as thick as that growth.
    const i64 dx = static_cast<i64>(g.pageOriginX) - l.cellOriginX;
    const i64 dy = static_cast<i64>(g.pageOriginY) - l.cellOriginY;
    const i64 w = l.cellWidth - 2 * dx, h = l.cellHeight - 2 * dy;
    const i64 cx = (w * 1000 / NUP_BORDER_SCALE - w) / 4;
    const i64 cy = (h * 1000 / NUP_BORDER_SCALE - h) / 4;
    const i64 ow = w + 2 * cx, oh = h + 2 * cy;
    const i64 x0 = l.centerOffsetX + dx - cx, y0 = l.centerOffsetY + dy - cy;
    // Values of a sane layout are far inside 32 bits; anything else is not
    // drawn rather than drawn wrapped.
    for (i64 v : {ow, oh, cx, x0 + ow, y0 + oh, x0, y0})
        if (v < INT32_MIN / 2 || v > INT32_MAX / 2) return;
    const int W = static_cast<int>(ow), H = static_cast<int>(oh), shadow = static_cast<int>(cx);
    const LONG X0 = static_cast<LONG>(x0), Y0 = static_cast<LONG>(y0);

    HPGLPlotAbs(sink, X0, Y0, TRUE);
    WriteFormatted(sink, "ER%d,%d", W, H);
    HPGLPlotAbs(sink, X0 + W, Y0 + shadow, TRUE);
    WriteFormatted(sink, "RR%d,%d", shadow, H);
    HPGLPlotAbs(sink, X0 + shadow, Y0 + H, TRUE);
    WriteFormatted(sink, "RR%d,%d", W, shadow);
}
