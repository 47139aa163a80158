// Printer-side clipping of the HP-GL/2 renderers, shared with the text
// output: an input window per clip rectangle, and the rectangle fill.
#pragma once

#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct PDEV;

// Sets up clipping for one drawing call. DC_RECT (or N-up sub-page
// clipping): writes the input window unless it holds `bounds` entirely.
// DC_COMPLEX: sets *multiRect and starts the rectangle enumeration, writing
// nothing yet. TRUE when a window was set or an enumeration was started,
// FALSE when clipping was cleared.
BOOL bDoHPGLClipObj(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, BOOL unused, BOOL* multiRect);

// Status bits of HPGLGetClipRect.
constexpr USHORT HPGL_CLIP_MORE = 0x1;     // more rectangles follow
constexpr USHORT HPGL_CLIP_NOTHING = 0x2;  // nothing to draw in this pass

// Fetches the next clip rectangle into `buffer` (an ENUMRECTS of one
// rectangle) and writes its input window.
USHORT HPGLGetClipRect(PDEV* pdev, CLIPOBJ* clip, ENUMRECTS* buffer, BOOL unused);

// Fills (or, with multiRect, only defines) the rectangle between two points
// already converted to HP-GL/2 output points. Returns the write's result.
BOOL HPGLDrawRect(PDEV* pdev, POINTL topLeft, POINTL bottomRight, BOOL multiRect);
