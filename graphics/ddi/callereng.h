// The calling-application engine: hooks that keep a calling-application
// record in an engine slot for the life of a job. No engine table the
// driver walks lists this engine; the job header builds and frees its own
// record.
#pragma once

#include "graphics/ddi/engines.h"

// Sets the slot's reset, start-job and end-job hooks to the three below and
// its enable, disable and flush hooks to none.
BOOL CALLERID_InitEng(EngineSlot* slot);
// The new device's slot takes the old device's record; FALSE when an
// argument is missing.
BOOL CALLERID_DevReset(PDEV* newPdev, PDEV* oldPdev, EngineSlot* newSlot, EngineSlot* oldSlot);
// Stores a new record in the slot (freeing one it still held); FALSE when
// none could be made.
BOOL CALLERID_DocStartJob(PDEV* pdev, EngineSlot* slot);
// Frees the slot's record; FALSE for a missing slot.
BOOL CALLERID_DocEndJob(PDEV* pdev, EngineSlot* slot);
