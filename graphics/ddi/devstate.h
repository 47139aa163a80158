// Device state reset, the job-name block and the release of a device
// record, for the DDI entry points.
#pragma once

#include "graphics/device/pdev.h"
#include "vnplat/types.h"

// Device state reset: the graphics-state cache to its reset values, the
// text state (next soft-font id 50), the reserved reset fields, and with
// `layoutToo` the layout record for the devmode's pages per sheet.
void DefaultDevice(PDEV* pdev, BOOL layoutToo);
// Frees the job-name block the devmode holds and clears the field.
void ADS_DetachJobName(PDEV* pdev);

// Frees everything the record holds, and the record.
void FreePdevMemory(PDEV* pdev);
