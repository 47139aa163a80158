// The exported plug-in wrappers of the job and interface libraries, and the
// configuration entry through which those libraries obtain the
// configuration block.
//
// Each wrapper looks up the devmode's printer's plug-in table for the length
// of the call (or longer where said), calls the plug-in's entry inside a
// plug-in session where the protocol asks for one, and answers a fixed
// fall-back when there is no plug-in library or it lacks the entry. No
// wrapper sets the thread's last error.
#pragma once

#include "records/devmode.h"
#include "settings/oemtab.h"
#include "vnplat/types.h"

// ---------------------------------------------------------------------------
// Configuration

// Hands the devmode the process's block when it is of the devmode's model;
// otherwise discards the process's block and loads the configuration
// through the plug-in (OEMGetConfig). 1 with the devmode's configuration
// handle set, else 0 with no block kept. `ignored` is not used (the
// signature is that of SECTACC_SetRetrieveProc).
BOOL RetrieveDeviceInfo(DRIVERDEVMODE* dm, LPCWSTR ignored);
// A new configuration block filled from the printer's cache or PDD; the
// handle whether or not filling succeeded, 0 when memory runs out.
HGLOBAL PDDGetConfig(HANDLE printer, LPCWSTR printerName, BYTE* cacheState);
// Returns 1 and changes nothing.
BOOL OpenDevConfig(DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// Exported wrappers

VN_EXPORT DWORD OEMGetCustDataSize(LPCWSTR printerName);
VN_EXPORT DWORD OEMGetCustDataSizeEx(LPCWSTR printerName, HANDLE printer);
VN_EXPORT BOOL OEMInitCustData(DRIVERDEVMODE* dm);
VN_EXPORT BOOL OEMReadCustData(DRIVERDEVMODE* dm);
VN_EXPORT BOOL OEMWriteCustData(DRIVERDEVMODE* dm);
VN_EXPORT BOOL OEMUpdateCustData(DRIVERDEVMODE* dm, DWORD value);
VN_EXPORT LONG OEMDevCaps(LPCWSTR deviceName, DWORD reserved, DWORD capability, LPVOID output, DRIVERDEVMODE* dm,
                          LPDWORD handled);
VN_EXPORT BOOL OEMDevInstall(DRIVERDEVMODE* dm, LPCWSTR printerName, DWORD ignored, HINSTANCE instance);
VN_EXPORT BOOL OEMGetPropertyPages(DRIVERDEVMODE* dm, LPCWSTR printerName, HINSTANCE instance, DWORD reason,
                                   HGLOBAL* pages, LPDWORD count);
VN_EXPORT void OEMEndSession(DRIVERDEVMODE* dm);
VN_EXPORT DWORD OEMBidiGetPrinterData(DRIVERDEVMODE* dm, DWORD value);
// Loads the configuration into the devmode's configuration handle; the
// plug-in's OEM_GetConfig, when exported, decides the result. 0 without a
// plug-in library (nothing loaded).
VN_EXPORT BOOL OEMGetConfig(DRIVERDEVMODE* dm, DWORD value);
VN_EXPORT BOOL OEMGetConfigEx(DWORD a, DWORD b);
VN_EXPORT LONG OEMPJLCustJobHeader(DRIVERDEVMODE* dm);
VN_EXPORT LONG OEMPDLCustJobHeader(DRIVERDEVMODE* dm);
VN_EXPORT LONG OEMPDLCustPageHeader(DRIVERDEVMODE* dm);
VN_EXPORT LONG OEMPJLCustJobFooter(DRIVERDEVMODE* dm);
// 16-bit result; only 1 lets the job print. The table stays held at the
// devmode until OEMEndDoc or OEMAbortDoc.
VN_EXPORT WORD OEMStartDoc(DRIVERDEVMODE* dm, LPCWSTR docName);
VN_EXPORT WORD OEMEndDoc(DRIVERDEVMODE* dm);
VN_EXPORT void OEMAbortDoc(DRIVERDEVMODE* dm);
VN_EXPORT BOOL OEMAsterixUI(LPCWSTR printerName);
VN_EXPORT LONG OEMDocPropSheets(PROPSHEETUI_INFO* info, LPARAM param);
VN_EXPORT LONG OEMDevPropSheets(PROPSHEETUI_INFO* info, LPARAM param);
VN_EXPORT LONG OEMGetWmarkParams(DRIVERDEVMODE* dm, DWORD index, LPVOID a3, LPVOID a4, LPVOID a5, LPVOID a6,
                                 LPVOID a7, LPVOID a8, LPVOID a9, LPVOID a10, LPVOID a11, LPVOID a12, LPVOID a13,
                                 LPVOID a14);
VN_EXPORT DWORD OEMGetIPPInfo(DRIVERDEVMODE* dm, DWORD cookie, LPDWORD page, LPDWORD trayId, LPDWORD kind,
                              LPDWORD count);
VN_EXPORT LONG OEMGetDiskFontList(DWORD a, DWORD b, DWORD c, DWORD d);
VN_EXPORT BOOL OEMEnable(LPCWSTR printerName, OEMFuncTable** table);
VN_EXPORT BOOL OEMDisable(OEMFuncTable** table);
VN_EXPORT LONG OEMReadFontSubs(DRIVERDEVMODE* dm, LPWSTR deviceNames, LPWSTR hostNames);
VN_EXPORT LONG OEMWriteFontSubs(DRIVERDEVMODE* dm, LONG count, LPCWSTR deviceNames, LPCWSTR hostNames);
VN_EXPORT BOOL OEMSetHPVList(DRIVERDEVMODE* dm, DWORD value);
