// The plug-in function table: finding a printer's plug-in library beside its
// PDD, binding its optional entry points into a reference-counted table, the
// session handles kept in the devmode, the device-write loader of the
// "PlugIn:" library and the loop that drives old-style header hooks.
//
// The table lives in memory only and is never handed to a plug-in; a devmode
// refers to one through a pointer-registry id (offset 388).
#pragma once

#include "records/devmode.h"
#include "records/oemplugin.h"
#include "vnplat/types.h"

// Entry slots of the table, in order.
enum OEMSlot : int {
    OEMSLOT_ABORTDOC = 0,
    OEMSLOT_BEGINSESSION,
    OEMSLOT_DEVCAPS,
    OEMSLOT_DEVINSTALL,
    OEMSLOT_ENDDOC,
    OEMSLOT_ENDSESSION,
    OEMSLOT_GETCUSTDATASIZE,
    OEMSLOT_GETCUSTDATASIZEEX,
    OEMSLOT_GETPROPERTYPAGES,
    OEMSLOT_DOCPROPSHEETS,
    OEMSLOT_DEVPROPSHEETS,
    OEMSLOT_DRIVERDIALOG_OLD,
    OEMSLOT_PROPSHEET_OLD,
    OEMSLOT_INITCUSTDATA,
    OEMSLOT_INITCUSTDATAEX,
    OEMSLOT_PDLCUSTJOBHEADER,
    OEMSLOT_PDLCUSTPAGEHEADER,
    OEMSLOT_PJLCUSTJOBFOOTER,
    OEMSLOT_PJLCUSTJOBHEADER,
    OEMSLOT_OLD_PCLCUSTJOBHEADER,
    OEMSLOT_OLD_PCLCUSTPAGEHEADER,
    OEMSLOT_OLD_PJLCUSTJOBFOOTER,
    OEMSLOT_OLD_PJLCUSTJOBHEADER,
    OEMSLOT_READCUSTDATA,
    OEMSLOT_STARTDOC,
    OEMSLOT_WRITECUSTDATA,
    OEMSLOT_UPDATECUSTDATA,
    OEMSLOT_GETWMARKPARAMS,
    OEMSLOT_GETWMARKPARAMSEX,
    OEMSLOT_GETIPPINFO,
    OEMSLOT_GETDISKFONTLIST,
    OEMSLOT_BIDIGETPRINTERDATA,
    OEMSLOT_DRIVERDIALOG,
    OEMSLOT_GETCONFIG,
    OEMSLOT_UNUSED,
    OEMSLOT_INITUIDATA,
    OEMSLOT_SETHPVLIST,
    OEMSLOT_COUNT
};
static_assert(OEMSLOT_COUNT == 37);

constexpr DWORD kOEMTableVersion = 4;

// The table (in memory only; its size follows this build's pointers).
struct OEMFuncTable {
    DWORD size;          // sizeof(OEMFuncTable)
    DWORD version;       // kOEMTableVersion
    LONG refCount;       // holders; released at 0 or on a forced release
    HMODULE module;      // the loaded plug-in; never 0 in a valid table
    LPWSTR printerName;  // own copy of the printer name the table was made for
    FARPROC entries[OEMSLOT_COUNT];  // 0 = not exported
};

// The export names bound to a slot: the name, and the fall-back tried when
// it is missing (NULL for none).
struct OEMSlotNames {
    const char* name;
    const char* fallback;
};
const OEMSlotNames& OEM_SlotNames(int slot);

// Characters of the plug-in path buffer of GetOEMDLLName.
constexpr DWORD kOEMDLLNameMax = 400;

// A table for the printer holding one more reference, or NULL. With no name
// the devmode's printer name is used. A valid table to reuse that was made
// for this printer gains a reference and is returned; a valid one for
// another printer is released with force.
OEMFuncTable* FillFunctionTableEx(DRIVERDEVMODE* dm, LPCWSTR printerName, OEMFuncTable* reuse);
OEMFuncTable* FillFunctionTable(DRIVERDEVMODE* dm, LPCWSTR printerName);
// Drops one reference; frees the table and unloads its plug-in at 0 or when
// `force` is non-zero. NULL is ignored.
void FreeFunctionTable(OEMFuncTable* table, BOOL force);
// Non-zero when the table's size, version and module are those of a loaded
// table. The name is not used.
BOOL FTAB_Valid(LPCWSTR name, const OEMFuncTable* table);
// Non-zero when the table was made for exactly this printer name
// (case-sensitive, same length).
BOOL FTAB_ThisDevice(LPCWSTR name, const OEMFuncTable* table);
// The plug-in path of the printer: its PDD path with the last three
// characters replaced by "DLL". FALSE when the printer or its PDD path
// cannot be read, the path is shorter than three characters or does not fit
// `capacity` characters.
BOOL GetOEMDLLName(LPCWSTR printerName, LPWSTR buffer, DWORD capacity);
// An own copy of the string (free with FreeAllocString), NULL for NULL or
// empty.
LPWSTR AllocAndCopyString(LPCWSTR text);
void FreeAllocString(LPWSTR text);
// Binds the 37 slots from the module.
void FillOEMFuncPtrs(OEMFuncTable* table, HMODULE module);

// The table that the devmode's field 388 refers to (NULL when none), and
// storing one there (registering it; NULL clears the field).
OEMFuncTable* OEM_DevmodeTable(const DRIVERDEVMODE* dm);
void OEM_SetDevmodeTable(DRIVERDEVMODE* dm, OEMFuncTable* table);

// Saves a session handle at devmode 392; returns the saved value and clears
// it.
void PushSession(DRIVERDEVMODE* dm, OEMSESSION handle);
OEMSESSION PopSession(DRIVERDEVMODE* dm);

// The module handle this library passes to the plug-in as its own instance.
HINSTANCE OEM_OwnInstance();

// ---------------------------------------------------------------------------
// Device writer and old-style hooks

// Calls of an old-style hook in a row that may ask to be called again
// (negative result) before the loop gives up.
constexpr int kOEMHookMaxRetries = 10000;

// Drives an old-style header hook: calls it with the 1024-byte buffer until
// it returns 0 (or has asked to be called again kOEMHookMaxRetries times in
// a row), hands each positive count, bounded to the buffer, to DeviceWrite,
// then unloads the device writer. Returns the bytes handed on.
LONG OldHookWrite(DRIVERDEVMODE* dm, OEM_OLDHEADER hook);
// Hands bytes to the "PlugIn:" library's PDLDeviceWrite; 0 for NULL bytes or
// devmode, length <= 0, or when the writer cannot be loaded.
LONG DeviceWrite(DRIVERDEVMODE* dm, LPCVOID bytes, LONG length);
// The PDLDeviceWrite entry of the devmode's "PlugIn:" library, loading it on
// first use; NULL when it cannot be loaded. The name must be a bare file
// name (no separator, no "..") and is loaded only from the printer-driver
// directory.
PDL_DEVICEWRITE LoadDevWrite(DRIVERDEVMODE* dm);
// Unloads the device writer.
void FreeDevWrite(DRIVERDEVMODE* dm);
// TRUE when a "PlugIn:" name may be loaded: not empty, no path separator
// ('/' or '\\'), no drive colon, and not "." or containing "..".
BOOL OEM_PlugInNameAcceptable(LPCWSTR name);
