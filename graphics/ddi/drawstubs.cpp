// Entries of renderers that are not built yet: each draws nothing.
#include "graphics/ddi/engines.h"

// Placeholder until the raster output (copy bits) is built.
BOOL PDLCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, PDEV*) { return TRUE; }
// Placeholder until the bitmap blits are built.
BOOL PDLBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4,
               PDEV*) {
    return TRUE;
}
// Placeholder until the stretchers are built.
BOOL PDLStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                   POINTL*, ULONG, PDEV*) {
    return TRUE;
}
// Placeholder until the brushes and patterns are built.
BOOL PDLRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG, PDEV*) { return TRUE; }
// Placeholder until the path and trapezoid engine is built.
BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*) { return TRUE; }
// Placeholder until the path and trapezoid engine is built.
BOOL PATHINFO_FillRect32(PDEV*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, ROP4) { return TRUE; }
// Placeholder until the path and trapezoid engine is built (no hooks yet).
BOOL PATHINFO_InitEng(EngineSlot* slot) { return slot != nullptr ? TRUE : FALSE; }
