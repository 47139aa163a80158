// The exported driver-data API: numeric keys (DDIGetDWord / DDISetDWord),
// string keys, keyword enumeration, the property pages' dialog result and the
// plug-in's custom data.
//
// The "devmode handle" every function takes is the address of a driver
// devmode (DRIVERDEVMODE) in the calling process: the plug-in runs in the
// same process as the library that loaded it and edits that library's
// devmode in place. The configuration block is the one whose handle the
// devmode holds at offset 364; these functions never load one themselves.
//
// Return conventions (callers rely on them):
// - DDIGetDWord: the value, or -1 for a NULL devmode, a size word other than
//   484, a key that cannot be read, or a failing accessor.
// - DDISetDWord: 1 on success, 0 on failure, a NULL devmode or a key that
//   cannot be set; some keys answer otherwise (collate: the value or -1;
//   duplex: the code or -1; watermark keys: the stored value; colour
//   correction type with colour maps: -1; download method: -1 for a value
//   other than 0 and 1; output caps, opacity and the reserved flags 191-198:
//   always 1). The size word is not tested.
// - String functions: the size protocol below; the thread's last error is
//   never set.
//
// Size protocol: `size` points at the destination's capacity in characters.
// With a destination the capacity must be positive. The length the key
// needs is stored into *size whenever the key's reader ran; the text is
// written only when it fits whole with its terminator, and the result is
// TRUE only when the length is positive and, with a destination, fits.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

VN_EXPORT LONG DDIGetDWord(DRIVERDEVMODE* dm, DWORD key);
VN_EXPORT LONG DDISetDWord(DRIVERDEVMODE* dm, DWORD key, LONG value);

VN_EXPORT BOOL DDIGetString(DRIVERDEVMODE* dm, DWORD key, LPWSTR destination, LPDWORD size);
VN_EXPORT BOOL DDISetString(DRIVERDEVMODE* dm, DWORD key, LPCWSTR source, LPDWORD size);
VN_EXPORT LONG DDIGetKeywordNumOptions(DRIVERDEVMODE* dm, DWORD keyword);
VN_EXPORT LONG DDIGetKeywordDefaultOption(DRIVERDEVMODE* dm, DWORD keyword);
VN_EXPORT BOOL DDIGetKeywordOptionString(DRIVERDEVMODE* dm, DWORD keyword, LONG option, LPWSTR destination,
                                         LPDWORD size);
VN_EXPORT BOOL DDIGetKeywordOptionTranslation(DRIVERDEVMODE* dm, DWORD keyword, LONG option, LPWSTR destination,
                                              LPDWORD size);
// Result 0 cancelled, 1 accepted, 2 accepted and stored as the printer's
// defaults.
VN_EXPORT BOOL DDISetDialogResult(DRIVERDEVMODE* dm, DWORD result);
// Stores the custom data's address (NULL without custom data or devmode).
VN_EXPORT void DDIGetCustDataPtr(DRIVERDEVMODE* dm, void** out);

// Current values of the last option lists (not exported; -1 for a NULL
// devmode): the font mapping (0 for a stored value of 6 or more), the
// download method byte, and the colour-space index (byte 6 of class 3's
// colour-correction record; -1 without colour spaces).
LONG DDIGetFontMapping(const DRIVERDEVMODE* dm);
LONG DDIGetTTDownloadMethod(const DRIVERDEVMODE* dm);
LONG DDIGetColorSpaceIndex(const DRIVERDEVMODE* dm);

// Dialog result value kept in the devmode.
constexpr DWORD DDI_DIALOG_CANCEL = 0;
constexpr DWORD DDI_DIALOG_OK = 1;
constexpr DWORD DDI_DIALOG_STORE = 2;
