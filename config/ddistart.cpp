// Start-up of a configuration block for the driver-data API.
#include "config/ddistart.h"

#include "config/cfgblock.h"
#include "vnplat/memory.h"

HGLOBAL DDIStartup(DWORD) { return GlobalAlloc(GHND, kCfgHeaderSize); }

int DDIShutdown(HGLOBAL) { return 0; }

HGLOBAL DDISetCfgHandle(const DRIVERDEVMODE* dm, HGLOBAL) { return dm ? dm->hConfig : 0; }
