// The engine slots and the output-function table of a device record: rows
// of optional hooks that the DDI entry points call at fixed moments of the
// record's life, and the nine output functions through which every drawing
// call is routed. The renderers fill and call them; the tables themselves
// are assembled by the DDI layer (graphics/ddi/engines.h).
#pragma once

#include "graphics/device/pdev.h"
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
