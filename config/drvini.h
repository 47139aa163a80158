// The device profile: a private INI file per printer model, named after the
// printer's PDD with the extension ".INI" and kept in the Windows directory.
#pragma once

#include "vnplat/types.h"

// The profile's file name (no directory) in a new buffer that the caller
// frees with DRVLIB_FreeBuffer, or NULL when the printer cannot be opened or
// its PDD path read.
LPWSTR DRVINI_GetProfileName(LPCWSTR printerName);

// Each accessor falls back when the printer name is NULL or empty or the
// profile name cannot be made: GetDevProfileString copies the default (at
// most length - 1 characters and a NUL; 0 without a default), GetDevProfileInt
// returns the default and PutDevProfileString 0. Otherwise they answer as
// the private-profile functions do for that file.
DWORD DRVINI_GetDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR deflt,
                                 LPWSTR buffer, INT length);
INT DRVINI_GetDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT deflt);
// A NULL key deletes the section, a NULL value the key.
BOOL DRVINI_PutDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR value);
// Writes the value as decimal text.
BOOL DRVINI_PutDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT value);
