// Start-up of a configuration block for the driver-data API.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

// A new zero-filled moveable block of the size of a configuration header
// (1364 bytes), not locked, for the configuration reader to fill; 0 when
// memory runs out. `reserved` is not used.
HGLOBAL DDIStartup(DWORD reserved);
// Called after a configuration has been read; does nothing and returns 0.
// The block stays with whoever holds it.
int DDIShutdown(HGLOBAL handle);
// Returns the devmode's configuration handle (0 for a NULL devmode) and
// changes nothing: the handle argument is ignored.
HGLOBAL DDISetCfgHandle(const DRIVERDEVMODE* dm, HGLOBAL handle);
