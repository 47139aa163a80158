/*
 * Answers a query for a network connection by giving the local name back as the remote name.
 */
#include "vnplat/network.h"

#include <cstring>

#include "vnplat/kernel.h"
#include "vnplat/strings.h"

extern "C" VNPLAT_API DWORD WNetGetConnectionW(LPCWSTR localName, LPWSTR remote, LPDWORD length) {
    if (!localName || !localName[0] || !length) return ERROR_INVALID_PARAMETER;
    // Counts the terminator: "LPT1" needs 5.
    const DWORD needed = static_cast<DWORD>(lstrlenW(localName)) + 1;
    if (!remote || *length < needed) {
        *length = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(remote, localName, needed * sizeof(WCHAR));
    return 0;
}
