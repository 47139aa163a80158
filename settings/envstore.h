// The printer defaults store: the driver devmode as the printer's default
// devmode, the plug-in's data, and the registration of the spooler-side
// library in printer data "SPLUserModePrinterDriver"; and the driver INI
// file "Kelvane.INI" of the Windows directory.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

// GetPrivateProfileIntW of "Kelvane.INI" (sections "DebugFlags",
// "WritePDLComment").
UINT GetPCLProfileInt(LPCWSTR section, LPCWSTR key, INT deflt);

// TRUE when the printer accepted the devmode as its default devmode.
BOOL StoreDefaultDevmode(DRIVERDEVMODE* dm, HANDLE printer);
// Writes `dllName` (NULL: the configuration's validated "PlugIn:" name) as
// REG_SZ printer data `valueName` (NULL: "SPLUserModePrinterDriver").
// Without alwaysWrite, a stored value equal ignoring case is left alone.
// TRUE when written, left alone, or refused with ERROR_ACCESS_DENIED (a user
// without the right to change the printer).
BOOL StoreUMPDNameAtKey(HANDLE printer, DRIVERDEVMODE* dm, LPCWSTR valueName, LPCWSTR dllName, BOOL alwaysWrite);
// Registers the spooler-side library: "VNUMSTUB.DLL" for a driver of
// version 3 or later on platform codes 8 and 10 (then the plug-in name too
// when the PDL word is PostScript), else the plug-in name.
BOOL Reg_CreateUMPDKey(HANDLE printer, DRIVERDEVMODE* dm, BOOL alwaysWrite);
// Stores the default devmode, lets the plug-in store its data (only when the
// devmode was stored) and registers the spooler-side library (also when it
// was not). FALSE when the devmode was not stored or the registration
// failed.
BOOL ENV_SetRegDefaults(HANDLE printer, DRIVERDEVMODE* dm);
BOOL ENV_SetPrinterDefaults(HANDLE printer, DRIVERDEVMODE* dm);
// ENV_SetPrinterDefaults with the devmode's printer handle.
BOOL DrvSetEnvironment(DRIVERDEVMODE* dm);
