// Files that hold private data for a while (a job recorded for reordering,
// for example): reopened without following a symbolic link.
#pragma once

#include "vnplat/types.h"

extern "C" {
// Opens an existing regular file for the access asked (GENERIC_READ and/or
// GENERIC_WRITE) without following a symbolic link at the last component of
// its name. The handle serves ReadFile, WriteFile, SetFilePointer and
// CloseHandle like one from CreateFileW. INVALID_HANDLE_VALUE, with the last
// error set, when the name is missing, is a link (ERROR_ACCESS_DENIED), is not
// a regular file (ERROR_ACCESS_DENIED) or cannot be opened.
VNPLAT_API HANDLE VnOpenFileNoFollowW(LPCWSTR name, DWORD access);
}
