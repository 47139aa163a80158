// Font sizes under a font's transform: the point size text output selects,
// quarter-point rounding and the integer length of a vector.
#pragma once

#include "graphics/device/pdev.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

// The font's height in hundredths of a point, quarter-point rounded (and
// scaled to the sub-page under N-up); the unrounded height goes to
// `height`. Sets the record's width size and anisotropic flag. -1 when an
// argument is missing or the font has no transform or IFIMETRICS.
LONG GetPointSize(PDEV* pdev, FONTOBJ* font, LONG* height);
// Hundredths of a point to the quarter point; a negative remainder stays.
LONG RndToQtrPt(LONG value);
// The smallest r at least the larger coordinate with r*r >= x*x + y*y
// (saturating at 2^31 - 1).
LONG iHipot(LONG x, LONG y);
