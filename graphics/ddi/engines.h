// Engines: rows of optional hooks that the DDI entry points call at fixed
// moments of a device record's life, and the output-function table of
// engine 0 through which every drawing call is routed.
#pragma once

#include "graphics/device/outfuncs.h"
#include "graphics/device/pdev.h"
#include "graphics/raster/blit.h"
#include "graphics/raster/stretch.h"
#include "graphics/text/textout.h"
#include "graphics/vector/hpglpath.h"
#include "graphics/vector/trapeng.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

constexpr DWORD DRV_ENGINE_ROWS = 5;
// The template each record copies: row 0 the output functions, row 1 the
// path engine, rows 2-4 empty.
extern const EngineSlot DRV_Engines[DRV_ENGINE_ROWS];

// The renderers' entries that the tables name are declared with their
// renderers: graphics/raster/blit.h and stretch.h, graphics/vector/hpglpath.h
// and trapeng.h, graphics/text/textout.h.

// Engine tables.
BOOL DRV_GetEngines(EngineSlot** table, DWORD* count);
BOOL DRV_FreeEngines(EngineSlot** table);
// The PDL engine list, which is always empty here.
BOOL PDL_GetEngines(EngineSlot** list, DWORD* count);
BOOL PDL_FreeEngines(EngineSlot** list);

// Dispatchers over the record's rows, then its PDL list.
BOOL DRVENG_Enable(PDEV* pdev);
BOOL DRVENG_Disable(PDEV* pdev);
BOOL DRVENG_Reset(PDEV* newPdev, PDEV* oldPdev);
BOOL DRVENG_StartJob(PDEV* pdev);
BOOL DRVENG_EndJob(PDEV* pdev);
BOOL DRVENG_FlushPage(PDEV* pdev);

// Engine 0.
BOOL OUTFUNC_InitEng(EngineSlot* slot);
BOOL OUTFUNC_DevEnable(PDEV* pdev, EngineSlot* slot);
BOOL OUTFUNC_DevDisable(PDEV* pdev, EngineSlot* slot);
// Fills a table for a PDL word (bit 0x4000 ignored) and option flags; FALSE
// for a word no table exists for (the defaults are filled in any case).
BOOL OUTFUNC_FillTable(OutputFunctions* table, WORD pdl, DWORD options);

// Engine 1, the path and trapezoid engine: PATHINFO_InitEng
// (graphics/vector/trapeng.h).

// Entries of the GDI output variant (PDL word 8): they draw nothing.
BOOL ADSCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, PDEV*);
BOOL ADSBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
               ROP4, PDEV*);
BOOL ADSStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                   POINTL*, ULONG, PDEV*);
BOOL ADSStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX, PDEV*);
BOOL ADSFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*);
BOOL ADSStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG, PDEV*);
BOOL ADSTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX, PDEV*);
