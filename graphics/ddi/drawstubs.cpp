// Entries of renderers that are not built yet: each draws nothing.
#include "graphics/ddi/engines.h"

// Placeholder until the HP-GL/2 path output is built.
BOOL PDLStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX, PDEV*) {
    return TRUE;
}
// Placeholder until the HP-GL/2 path output is built.
BOOL PDLFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*) { return TRUE; }
// Placeholder until the HP-GL/2 path output is built.
BOOL PDLStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG, PDEV*) {
    return TRUE;
}
// Placeholder until the text output is built.
BOOL PDLTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX, PDEV*) {
    return TRUE;
}
// Placeholder until the HP-GL/2 path output is built.
BOOL PDL_PatCopy(PDEV*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, ROP4) { return TRUE; }
// Placeholder until the path and trapezoid engine is built.
BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*) { return TRUE; }
// Placeholder until the path and trapezoid engine is built.
BOOL PATHINFO_FillRect32(PDEV*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, ROP4) { return TRUE; }
// Placeholder until the path and trapezoid engine is built (no hooks yet).
BOOL PATHINFO_InitEng(EngineSlot* slot) { return slot != nullptr ? TRUE : FALSE; }
