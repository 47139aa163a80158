// Printer-side clipping of the HP-GL/2 renderers: one input window per clip
// rectangle, and the rectangle fill.
#include "graphics/vector/hpglclip.h"

#include <cstdio>

#include "graphics/device/pdev.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"

namespace {

void EnsureHPGL(PDEV* pdev) {
    if (pdev->gs.outputMode != OUTMODE_HPGL) SetOutputMode(pdev, OUTMODE_HPGL);
}

// "IW" with the rectangle's (left, bottom) and (right, top) as output
// points; the window flag records that a window is in force.
void WriteWindow(PDEV* pdev, const RECTL& r) {
    POINTL a{r.left, r.bottom};
    POINTL b{r.right, r.top};
    GDICoord2HPGL(pdev, &a);
    GDICoord2HPGL(pdev, &b);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "IW%d,%d,%d,%d", static_cast<int>(a.x), static_cast<int>(a.y),
                                static_cast<int>(b.x), static_cast<int>(b.y));
    pdev->Write(text, n);
    pdev->gs.validBits |= GSV_CLIP_WINDOW;
}

bool Contains(const RECTL& outer, const RECTL& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

}  // namespace

BOOL bDoHPGLClipObj(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, BOOL, BOOL* multiRect) {
    if (multiRect != nullptr) *multiRect = FALSE;
    if (pdev == nullptr) return FALSE;
    RECTL subPage{};
    const bool nup = AdjustClippingForNUP(pdev, &subPage, nullptr) != FALSE;
    const BYTE complexity = clip != nullptr ? clip->iDComplexity : DC_TRIVIAL;
    if (complexity != DC_TRIVIAL || nup) EnsureHPGL(pdev);

    if ((complexity == DC_TRIVIAL && !nup) ||
        (complexity != DC_TRIVIAL && complexity != DC_RECT && complexity != DC_COMPLEX)) {
        ClearHPGLClipping(pdev);
        return FALSE;
    }
    if (complexity == DC_COMPLEX) {
        if (multiRect != nullptr) *multiRect = TRUE;
        CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
        return TRUE;
    }
    // DC_RECT, or the sub-page of an N-up sheet.
    RECTL window = subPage;
    if (complexity == DC_RECT) {
        window = clip->rclBounds;
        if (nup) AdjustClippingForNUP(pdev, &window, &clip->rclBounds);
    }
    if (bounds != nullptr && Contains(window, *bounds)) {
        ClearHPGLClipping(pdev);
        return FALSE;
    }
    WriteWindow(pdev, window);
    return TRUE;
}

USHORT HPGLGetClipRect(PDEV* pdev, CLIPOBJ* clip, ENUMRECTS* buffer, BOOL) {
    if (pdev == nullptr || buffer == nullptr) return HPGL_CLIP_NOTHING;
    const BOOL more = CLIPOBJ_bEnum(clip, sizeof(ENUMRECTS), reinterpret_cast<ULONG*>(buffer));
    if (buffer->c == 0) return HPGL_CLIP_NOTHING;
    EnsureHPGL(pdev);
    RECTL window = buffer->arcl[0];
    RECTL adjusted{};
    if (AdjustClippingForNUP(pdev, &adjusted, &window)) window = adjusted;
    WriteWindow(pdev, window);
    return more ? HPGL_CLIP_MORE : 0;
}

BOOL HPGLDrawRect(PDEV* pdev, POINTL topLeft, POINTL bottomRight, BOOL multiRect) {
    if (pdev == nullptr) return FALSE;
    LONG width = bottomRight.x - topLeft.x;
    LONG height = bottomRight.y - topLeft.y;
    if (pdev->layout.pagesPerSheet >= 0) {
        // A rectangle that the N-up scaling shrank to nothing still marks.
        if (width == 0) width = 1;
        if (height == 0) height = 1;
    }
    if (!multiRect) {
        char text[40];
        const int n = std::snprintf(text, sizeof text, "RR%d,%d", static_cast<int>(width), static_cast<int>(height));
        return pdev->Write(text, n);
    }
    // Only the polygon: each clip window fills it in turn.
    pdev->Write("PMPE", 4);
    const POINTL steps[3] = {{0, height}, {width, 0}, {0, -height}};
    for (const POINTL& s : steps) ConvertToBase64(pdev, &s);
    return pdev->Write(";PM2", 4);
}
