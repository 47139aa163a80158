// Engines: rows of optional hooks that the DDI entry points call at fixed
// moments of a device record's life, and the output-function table of
// engine 0 through which every drawing call is routed.
#pragma once

#include "graphics/ddi/pdev.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct EngineSlot;
using EngInitFn = BOOL (*)(EngineSlot* slot);
using EngHookFn = BOOL (*)(PDEV* pdev, EngineSlot* slot);
using EngResetFn = BOOL (*)(PDEV* newPdev, PDEV* oldPdev, EngineSlot* newSlot, EngineSlot* oldSlot);

struct EngineSlot {
    void* data;  // the engine's per-record state
    EngInitFn InitEng;
    EngHookFn DevEnable;
    EngHookFn DevDisable;
    EngResetFn Reset;
    EngHookFn StartJob;
    EngHookFn EndJob;
    EngHookFn FlushPage;
};

constexpr DWORD DRV_ENGINE_ROWS = 5;
// The template each record copies: row 0 the output functions, row 1 the
// path engine, rows 2-4 empty.
extern const EngineSlot DRV_Engines[DRV_ENGINE_ROWS];

// The output functions: the DDI arguments unchanged, the record last.
using PFN_CopyBits = BOOL (*)(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* dstRect,
                              POINTL* srcPoint, PDEV* pdev);
using PFN_BitBlt = BOOL (*)(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                            RECTL* dstRect, POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush,
                            POINTL* brushOrigin, ROP4 rop, PDEV* pdev);
using PFN_StretchBlt = BOOL (*)(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                COLORADJUSTMENT* ca, POINTL* htOrigin, RECTL* dstRect, RECTL* srcRect,
                                POINTL* maskPoint, ULONG mode, PDEV* pdev);
using PFN_StrokePath = BOOL (*)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                                POINTL* brushOrigin, LINEATTRS* attrs, MIX mix, PDEV* pdev);
using PFN_FillPath = BOOL (*)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                              MIX mix, FLONG options, PDEV* pdev);
using PFN_StrokeAndFillPath = BOOL (*)(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                       BRUSHOBJ* stroke, LINEATTRS* attrs, BRUSHOBJ* fill, POINTL* brushOrigin,
                                       MIX mix, FLONG options, PDEV* pdev);
using PFN_RealizeBrush = BOOL (*)(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                  XLATEOBJ* xlate, ULONG hatch, PDEV* pdev);
using PFN_TextOut = BOOL (*)(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                             RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix,
                             PDEV* pdev);
// Not a DDI call: a rectangle filled with a brush, for the blit and path code.
using PFN_PatCopy = BOOL (*)(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin,
                             ROP4 rop);

// The nine slots, in slot order 0-8.
struct OutputFunctions {
    PFN_CopyBits CopyBits;
    PFN_BitBlt BitBlt;
    PFN_StretchBlt StretchBlt;
    PFN_StrokePath StrokePath;
    PFN_FillPath FillPath;
    PFN_StrokeAndFillPath StrokeAndFillPath;
    PFN_RealizeBrush RealizeBrush;
    PFN_TextOut TextOut;
    PFN_PatCopy PatCopy;
};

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

// Engine 1, the path and trapezoid engine.
BOOL PATHINFO_InitEng(EngineSlot* slot);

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

// The default entries of the PCL variants (their renderers).
BOOL PDLCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, PDEV*);
BOOL PDLBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
               ROP4, PDEV*);
BOOL PDLStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                   POINTL*, ULONG, PDEV*);
BOOL PDLStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX, PDEV*);
BOOL PDLFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*);
BOOL PDLStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG, PDEV*);
BOOL PDLRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG, PDEV*);
BOOL PDLTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX, PDEV*);
BOOL PDL_PatCopy(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop);
// The trapezoid engine's fills (option flag 0x80000).
BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*);
BOOL PATHINFO_FillRect32(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop);
