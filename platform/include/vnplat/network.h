// Network connections of local device names.
#pragma once

#include "vnplat/types.h"

extern "C" {
// The remote (UNC) name behind a local device or path name. This machine
// maps no network drives, so every local name is its own connection: the
// name itself is answered. *length is the capacity of `remote` in
// characters. Returns 0 (NO_ERROR) with the name and its NUL copied,
// ERROR_MORE_DATA (234) with *length set to the characters needed when it
// does not fit or `remote` is NULL, ERROR_INVALID_PARAMETER (87) for a NULL
// or empty name or a NULL length.
VNPLAT_API DWORD WNetGetConnectionW(LPCWSTR localName, LPWSTR remote, LPDWORD length);
}
