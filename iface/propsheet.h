// The property sheets of the printer interface library: the two entry
// points the common property-sheet UI calls, and what they are made of.
#pragma once

#include "records/devmode.h"
#include "records/oemplugin.h"
#include "vnplat/types.h"

// Document sheets. For the reasons INIT, GET_INFO_HEADER, SET_RESULT and
// DESTROY 1 on success and -1 on failure; without an info (param is then
// the DOCUMENTPROPERTYHEADER) the result of SimpleDocumentProperties.
VN_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM param);
// The printer sheet over the printer's stored defaults; 1 or -1.
VN_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM param);

// Document settings without the common UI: with fMode 0 or no pdmOut the
// size of a driver devmode for the printer; else 1 when the working devmode
// was written into pdmOut (or no output was asked for), -1 on failure.
LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* header);
// OEMSESSION_USER_DEFAULTS (4) when the sheets edit the printer's user
// defaults: fMode has DM_USER_DEFAULT, or on platform codes 8 and 10 the
// process is "Explorer.exe"; else 0.
DWORD GetEntryType(const DOCUMENTPROPERTYHEADER* header);
// Adds the plug-in's pages (session reason entryType) with
// CPSFUNC_ADD_PROPSHEETPAGEW; always 1.
LONG AddPropertyPages(DRIVERDEVMODE* dm, LPCWSTR printerName, HANDLE sheet, PFNCOMPROPSHEET callback,
                      DWORD entryType);
// Inserts the plug-in's pages (session reason 1) with
// CPSFUNC_INSERT_PSUIPAGEW as last children; always 1.
LONG AddDevicePropertyPages(DRIVERDEVMODE* dm, LPCWSTR printerName, HANDLE sheet, PFNCOMPROPSHEET callback);
