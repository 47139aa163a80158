// Engine tables, their dispatchers and the output-function table.
#include "graphics/ddi/engines.h"

#include <cstring>

#include "vnplat/memory.h"

// Supplies each device record with a private, writable table of engine rows and runs the rows'
// hooks in index order. DRVENG_Enable copies the template, lets InitEng install the hooks and then
// runs DevEnable, so that order must hold; the job and reset dispatchers work on the rows it left
// in the record. Engine 0 uses its hooks to build the drawing-call table that the record points
// to, with entries chosen by the devmode's PDL word and options. DRVENG_Disable runs the release
// hooks before it frees the rows, because engine data hangs off them.
const EngineSlot DRV_Engines[DRV_ENGINE_ROWS] = {
    {nullptr, OUTFUNC_InitEng, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, PATHINFO_InitEng, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {},
    {},
    {},
};

namespace {

using Hook = EngHookFn EngineSlot::*;

// Calls one hook of every row that has it; stops at the first FALSE.
BOOL RunHook(PDEV* pdev, EngineSlot* rows, DWORD count, Hook hook) {
    // No table counts as success, so a record with an empty PDL list still passes.
    if (rows == nullptr) return TRUE;
    for (DWORD i = 0; i < count; ++i) {
        EngHookFn fn = rows[i].*hook;
        // A missing hook is skipped as success. If row 1 of five returns FALSE, rows 2 to 4 are
        // not called.
        if (fn != nullptr && !fn(pdev, &rows[i])) return FALSE;
    }
    return TRUE;
}

// A failure in the record's own rows also keeps the PDL list from being called.
BOOL RunJobHook(PDEV* pdev, Hook hook) {
    if (pdev == nullptr) return FALSE;
    if (!RunHook(pdev, pdev->engines, pdev->engineCount, hook)) return FALSE;
    return RunHook(pdev, pdev->pdlEngines, pdev->pdlEngineCount, hook);
}

// Every row's DevDisable, so that no engine keeps its state when an
// earlier one reports a failure (the result is not used).
void DisableRows(PDEV* pdev, EngineSlot* rows, DWORD count) {
    if (rows == nullptr) return;
    for (DWORD i = 0; i < count; ++i)
        if (rows[i].DevDisable != nullptr) rows[i].DevDisable(pdev, &rows[i]);
}

}  // namespace

BOOL DRV_GetEngines(EngineSlot** table, DWORD* count) {
    if (table == nullptr || count == nullptr) return FALSE;
    *count = 0;
    auto* rows = static_cast<EngineSlot*>(DdiAlloc(sizeof(DRV_Engines)));
    if (rows == nullptr) return FALSE;
    // The copy is needed because InitEng and DevEnable write into the rows, while the template is
    // const and serves other records too.
    std::memcpy(rows, DRV_Engines, sizeof(DRV_Engines));
    *table = rows;
    *count = DRV_ENGINE_ROWS;
    // Table and count are already handed out here, so after a failing InitEng the caller still
    // holds the rows and must free them.
    for (DWORD i = 0; i < DRV_ENGINE_ROWS; ++i)
        if (rows[i].InitEng != nullptr && !rows[i].InitEng(&rows[i])) return FALSE;
    return TRUE;
}

// Frees the rows only. Whatever a row's data points to must be released first through DevDisable.
BOOL DRV_FreeEngines(EngineSlot** table) {
    if (table == nullptr || *table == nullptr) return FALSE;
    DdiFree(*table);
    *table = nullptr;
    return TRUE;
}

BOOL PDL_GetEngines(EngineSlot** list, DWORD* count) {
    if (list == nullptr || count == nullptr) return FALSE;
    *list = nullptr;
    *count = 0;
    return TRUE;
}

// FALSE is the normal answer for an empty list, and DRVENG_Disable ignores it.
BOOL PDL_FreeEngines(EngineSlot** list) {
    if (list == nullptr || *list == nullptr) return FALSE;
    DdiFree(*list);
    *list = nullptr;
    return TRUE;
}

// A failure undoes nothing: rows enabled so far stay enabled until DRVENG_Disable is called.
BOOL DRVENG_Enable(PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    if (!DRV_GetEngines(&pdev->engines, &pdev->engineCount)) return FALSE;
    if (!RunHook(pdev, pdev->engines, pdev->engineCount, &EngineSlot::DevEnable)) return FALSE;
    if (!PDL_GetEngines(&pdev->pdlEngines, &pdev->pdlEngineCount)) return FALSE;
    return RunHook(pdev, pdev->pdlEngines, pdev->pdlEngineCount, &EngineSlot::DevEnable);
}

// Works on a partly enabled record and on a second call, since null tables are skipped and
// pointers and counts are cleared.
BOOL DRVENG_Disable(PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    DisableRows(pdev, pdev->engines, pdev->engineCount);
    DRV_FreeEngines(&pdev->engines);
    pdev->engineCount = 0;
    DisableRows(pdev, pdev->pdlEngines, pdev->pdlEngineCount);
    PDL_FreeEngines(&pdev->pdlEngines);
    pdev->pdlEngineCount = 0;
    return TRUE;
}

BOOL DRVENG_Reset(PDEV* newPdev, PDEV* oldPdev) {
    if (newPdev == nullptr || oldPdev == nullptr) return FALSE;
    auto resetRows = [&](EngineSlot* oldRows, DWORD oldCount, EngineSlot* newRows, DWORD newCount) {
        if (oldRows == nullptr) return TRUE;
        for (DWORD i = 0; i < oldCount; ++i) {
            if (oldRows[i].Reset == nullptr) continue;
            // Rows are paired by index. With five old rows and three new ones, old rows 3 and 4
            // get a null new row, which their Reset must accept.
            EngineSlot* newRow = (newRows != nullptr && i < newCount) ? &newRows[i] : nullptr;
            if (!oldRows[i].Reset(newPdev, oldPdev, newRow, &oldRows[i])) return FALSE;
        }
        return TRUE;
    };
    if (!resetRows(oldPdev->engines, oldPdev->engineCount, newPdev->engines, newPdev->engineCount)) return FALSE;
    return resetRows(oldPdev->pdlEngines, oldPdev->pdlEngineCount, newPdev->pdlEngines, newPdev->pdlEngineCount);
}

// DrvStartDoc calls this last; FALSE makes it release the job and fail the document.
BOOL DRVENG_StartJob(PDEV* pdev) { return RunJobHook(pdev, &EngineSlot::StartJob); }
// DrvEndDoc calls this after closing the job, so EndJob hooks can't rely on a job handle.
BOOL DRVENG_EndJob(PDEV* pdev) { return RunJobHook(pdev, &EngineSlot::EndJob); }
// Despite the name, DrvStartPage calls this as its final step, so the hooks run when a page
// begins.
BOOL DRVENG_FlushPage(PDEV* pdev) { return RunJobHook(pdev, &EngineSlot::FlushPage); }

// ---------------------------------------------------------------------------
// Engine 0: the output functions.

BOOL OUTFUNC_InitEng(EngineSlot* slot) {
    if (slot == nullptr) return FALSE;
    slot->DevEnable = OUTFUNC_DevEnable;
    slot->DevDisable = OUTFUNC_DevDisable;
    // With no Reset hook the table isn't carried over; a new record gets its own from DevEnable.
    slot->Reset = nullptr;
    slot->StartJob = nullptr;
    slot->EndJob = nullptr;
    slot->FlushPage = nullptr;
    return TRUE;
}

BOOL OUTFUNC_FillTable(OutputFunctions* t, WORD pdl, DWORD options) {
    t->CopyBits = PDLCopyBits;
    t->BitBlt = PDLBitBlt;
    t->StretchBlt = PDLStretchBlt;
    t->StrokePath = PDLStrokePath;
    t->FillPath = PDLFillPath;
    t->StrokeAndFillPath = PDLStrokeAndFillPath;
    t->RealizeBrush = PDLRealizeBrush;
    t->TextOut = PDLTextOut;
    t->PatCopy = PDL_PatCopy;
    // The mask drops one flag bit, so word 0x4008 selects the same entries as 8. The rest must
    // match a case exactly.
    switch (pdl & ~DMPDL_OBJECTSTREAM) {
    case DMPDL_PCL5:
    case DMPDL_PCL5E:
    case DMPDL_COLOR | DMPDL_PCL5:
    case DMPDL_COLOR | DMPDL_PCL5E:
        // The option replaces two entries, and only for the PCL 5 words; the other cases ignore
        // it.
        if ((options & DMOPT_FILL_TRAPS) != 0) {
            t->FillPath = PATHINFO_FillPath32;
            t->PatCopy = PATHINFO_FillRect32;
        }
        return TRUE;
    case DMPDL_PCL6:
    case DMPDL_COLOR | DMPDL_PCL6:
        return TRUE;
    case DMPDL_GDI:
    case DMPDL_COLOR | DMPDL_GDI:
        // RealizeBrush and PatCopy keep the defaults set above.
        t->CopyBits = ADSCopyBits;
        t->BitBlt = ADSBitBlt;
        t->StretchBlt = ADSStretchBlt;
        t->StrokePath = ADSStrokePath;
        t->FillPath = ADSFillPath;
        t->StrokeAndFillPath = ADSStrokeAndFillPath;
        t->TextOut = ADSTextOut;
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL OUTFUNC_DevEnable(PDEV* pdev, EngineSlot* slot) {
    if (pdev == nullptr || slot == nullptr || pdev->devmode == nullptr) return FALSE;
    auto* table = static_cast<OutputFunctions*>(DdiAlloc(sizeof(OutputFunctions)));
    if (table == nullptr) return FALSE;
    // The row and the record share one allocation; OUTFUNC_DevDisable frees it through the row.
    slot->data = table;
    pdev->outputFunctions = table;
    // An unknown word leaves the table allocated; OUTFUNC_DevDisable frees it.
    return OUTFUNC_FillTable(table, pdev->devmode->wPDL, pdev->devmode->dwOptions);
}

BOOL OUTFUNC_DevDisable(PDEV* pdev, EngineSlot* slot) {
    // Null data means the table was not allocated or is already freed, so a repeated call can't
    // free it twice.
    if (pdev == nullptr || slot == nullptr || slot->data == nullptr) return FALSE;
    DdiFree(slot->data);
    slot->data = nullptr;
    // Cleared with the row's pointer, as it would otherwise point at freed memory.
    pdev->outputFunctions = nullptr;
    return TRUE;
}

// ---------------------------------------------------------------------------
// The GDI output variant: the printer draws nothing; the calls succeed.

BOOL ADSCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, PDEV*) { return TRUE; }
// The parameters go unused but must match the table's entry type, as for the other ADS functions.
BOOL ADSBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4,
               PDEV*) {
    return TRUE;
}
BOOL ADSStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                   POINTL*, ULONG, PDEV*) {
    return TRUE;
}
BOOL ADSStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX, PDEV*) {
    return TRUE;
}
BOOL ADSFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*) { return TRUE; }
BOOL ADSStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG, PDEV*) {
    return TRUE;
}
// TRUE reports the text as drawn, so the caller sees no failure.
BOOL ADSTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX, PDEV*) {
    return TRUE;
}
