// HP-GL/2 path output: GDI paths as polygons and polylines in PE form, with
// Bezier segments as Bezier commands, clipped by the printer through the
// input windows of graphics/vector/hpglclip.h; line attributes and screened
// vectors of strokes.
#pragma once

#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct PDEV;

// The path entries of the PCL output functions.
BOOL PDLStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX, PDEV*);
BOOL PDLFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*);
BOOL PDLStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG, PDEV*);
// A rectangle filled with a brush (the PatCopy slot).
BOOL PDL_PatCopy(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop);

// Writes a path: in stroke mode as polylines (and Bezier curves), in fill
// mode as one polygon definition, each subpath a sub-polygon, ended with
// "PM2". Points are 28.4 fixed point, converted to whole dots (rounding
// down) and then to output points. Marks the page. TRUE.
BOOL DrvCommonPath(PDEV* pdev, PATHOBJ* path, BOOL stroke, void* unused1 = nullptr, void* unused2 = nullptr,
                   void* unused3 = nullptr, void* unused4 = nullptr);
// The dots the path covers: right and bottom one past its last points.
// All zero for an empty path. TRUE.
BOOL GetPathBoundingBox(PATHOBJ* path, RECTL* bounds);

// Cap, join, miter limit, width and line type of a stroke. TRUE unless the
// output has failed.
BOOL SetHPGLLineAttrs(PDEV* pdev, LINEATTRS* attrs, XFORMOBJ* xform);
// The user line type of a styled stroke: "UL8" with the entries' shares of
// the pattern in percent, then line type 7. The same style as the device
// record's copy selects line type 7 alone; a style with nothing in it (no
// entries, or all zero) selects the solid line.
BOOL SetHPGLUserDefLineType(PDEV* pdev, LINEATTRS* attrs, XFORMOBJ* xform);
// A geometric length in world units to dots under the transform; 0 without
// a transform.
LONG PCLWorldToDevice(XFORMOBJ* xform, FLOATL value);
// On a monochrome device whose fill is a downloaded or gray pattern, lines
// are screened with that pattern ("SV22,id"), or not at all for a pen
// thinner than one dot at 600 dpi ("SV").
void HPGLScreenVectors(PDEV* pdev);
