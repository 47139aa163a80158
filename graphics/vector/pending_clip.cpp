// Placeholders until the HP-GL/2 path output is built: no clipping is set
// up, a rectangle pass has nothing to draw, and a rectangle writes nothing.
#include "graphics/vector/hpglclip.h"

BOOL bDoHPGLClipObj(PDEV*, CLIPOBJ*, const RECTL*, BOOL, BOOL* multiRect) {
    if (multiRect != nullptr) *multiRect = FALSE;
    return FALSE;
}

USHORT HPGLGetClipRect(PDEV*, CLIPOBJ*, ENUMRECTS* buffer, BOOL) {
    if (buffer != nullptr) buffer->c = 0;
    return HPGL_CLIP_NOTHING;
}

BOOL HPGLDrawRect(PDEV*, POINTL, POINTL, BOOL) { return TRUE; }
