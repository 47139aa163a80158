// What the device record's set-up takes from the graphics devmode access:
// the working devmode of a new device record.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

// The application's devmode merged over the printer's stored defaults, or
// the stored defaults alone when there is no application devmode; null on
// failure.
DRIVERDEVMODE* DDI_MakeDeviceDevmode(const DEVMODEW* appDevmode, HANDLE printer, LPCWSTR deviceName,
                                     LPCWSTR dataFile);
