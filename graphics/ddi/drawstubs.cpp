// Entries of renderers that are not built yet: each draws nothing.
#include "graphics/ddi/engines.h"

// Placeholder until the path and trapezoid engine is built.
BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*) { return TRUE; }
// Placeholder until the path and trapezoid engine is built.
BOOL PATHINFO_FillRect32(PDEV*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, ROP4) { return TRUE; }
// Placeholder until the path and trapezoid engine is built (no hooks yet).
BOOL PATHINFO_InitEng(EngineSlot* slot) { return slot != nullptr ? TRUE : FALSE; }
