// The calling-application engine's hooks.
#include "graphics/ddi/callereng.h"

#include "settings/callerid.h"

// Keeps a caller record in an engine slot's data field from job start to job end and carries it
// across a device reset; the hooks refuse missing slots before touching them.
BOOL CALLERID_InitEng(EngineSlot* slot) {
    if (slot == nullptr) return FALSE;
    slot->DevEnable = nullptr;
    slot->DevDisable = nullptr;
    slot->Reset = CALLERID_DevReset;
    slot->StartJob = CALLERID_DocStartJob;
    slot->EndJob = CALLERID_DocEndJob;
    slot->FlushPage = nullptr;
    return TRUE;
}

BOOL CALLERID_DevReset(PDEV* newPdev, PDEV* oldPdev, EngineSlot* newSlot, EngineSlot* oldSlot) {
    if (newPdev == nullptr || oldPdev == nullptr || newSlot == nullptr || oldSlot == nullptr) return FALSE;
    newSlot->data = oldSlot->data;
    return TRUE;
}

BOOL CALLERID_DocStartJob(PDEV*, EngineSlot* slot) {
    if (slot == nullptr) return FALSE;
    // A record still held is freed first, so a start without a preceding end does not lose the old
    // one's memory.
    CALLERID_FreeAppInfo(static_cast<CallerAppInfo*>(slot->data));
    slot->data = CALLERID_InitAppInfo();
    return slot->data != nullptr ? TRUE : FALSE;
}

BOOL CALLERID_DocEndJob(PDEV*, EngineSlot* slot) {
    if (slot == nullptr) return FALSE;
    slot->data = CALLERID_FreeAppInfo(static_cast<CallerAppInfo*>(slot->data));
    return TRUE;
}
