// The calling-application record: building it from the process's executable
// path and version, its accessors, and freeing it.
#include "settings/callerid.h"

#include <cstring>

#include "config/drvlib.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

using vn::AllocLocked;
using vn::FreeLocked;

bool IsSeparator(WCHAR c) { return c == u'/' || c == u'\\'; }

// A copy of the first length characters in its own block, terminated.
LPWSTR CopyString(LPCWSTR text, DWORD length) {
    // Room is made for one character more than is copied, and no terminator is written here, so
    // the text ends correctly only because the block comes back zero-filled.
    auto* copy = static_cast<LPWSTR>(AllocLocked((static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR)));
    if (copy && length) std::memcpy(copy, text, static_cast<size_t>(length) * sizeof(WCHAR));
    return copy;
}

BOOL CopyOut(LPCWSTR text, LPWSTR dest, DWORD* size) {
    if (!size) return FALSE;
    if (!text || !dest) {
        *size = 0;
        return FALSE;
    }
    const DWORD length = static_cast<DWORD>(lstrlenW(text));
    // The comparison is strict to leave room for the terminator: an 8-character text needs *size
    // to be at least 9, and 9 is reported back whether or not it fitted.
    const BOOL fits = length < *size;
    if (fits) std::memcpy(dest, text, (static_cast<size_t>(length) + 1) * sizeof(WCHAR));
    *size = length + 1;
    // An empty text still copies its terminator and reports 1, yet answers FALSE.
    return fits && length > 0 ? TRUE : FALSE;
}

// DRVLIB_GetExeVersion under the name the record's code uses.
BOOL GetCallingAppVersion(LPCWSTR path, WORD* major, WORD* minor, WORD* build, WORD* revision) {
    return DRVLIB_GetExeVersion(path, major, minor, build, revision);
}

}  // namespace

DWORD FilenameFromPath(LPWSTR dest, LPCWSTR path, DWORD length) {
    if (!dest) return 0;
    // A null path is treated as length 0, so the scan and the copy below never touch it.
    if (!path) length = 0;
    DWORD start = 0;
    // Scans backwards, so the last separator wins. For "C:\a\b.exe" (length 10) the match is at i
    // = 5 and the 5 characters "b.exe" are copied. The first character is not tested: "/app" stays
    // whole. A trailing separator gives an empty name.
    for (DWORD i = length; i > 1; --i) {
        if (IsSeparator(path[i - 1])) {
            start = i;
            break;
        }
    }
    const DWORD copied = length - start;
    if (copied) std::memcpy(dest, path + start, static_cast<size_t>(copied) * sizeof(WCHAR));
    // dest must hold length + 1 characters, since without a separator everything is copied.
    dest[copied] = 0;
    return copied;
}

BOOL GetCallingAppName(LPWSTR name, DWORD* nameLength, LPWSTR path, DWORD* pathSize) {
    if (!name || !nameLength || !path || !pathSize) return TRUE;
    const DWORD size = *pathSize;
    const DWORD length = GetModuleFileNameW(0, path, size);
    // A result equal to the buffer size is a cut path (or no path at all).
    if (length == 0 || length >= size) {
        *pathSize = 0;
        *nameLength = 0;
        // With a capacity of 0 there is no room even for a terminator.
        if (size) path[0] = 0;
        name[0] = 0;
        return TRUE;
    }
    *pathSize = length;
    *nameLength = FilenameFromPath(name, path, length);
    return TRUE;
}

CallerAppInfo* CALLERID_InitAppInfo() {
    auto* info = static_cast<CallerAppInfo*>(AllocLocked(sizeof(CallerAppInfo)));
    auto* name = static_cast<LPWSTR>(AllocLocked(CALLERID_MAX_PATH * sizeof(WCHAR)));
    auto* path = static_cast<LPWSTR>(AllocLocked(CALLERID_MAX_PATH * sizeof(WCHAR)));
    // All three blocks are requested before the test, so one cleanup path below serves every mix
    // of failures.
    bool ok = info && name && path;
    if (ok) {
        DWORD nameLength = CALLERID_MAX_PATH, pathSize = CALLERID_MAX_PATH;
        GetCallingAppName(name, &nameLength, path, &pathSize);
        // The call's result is TRUE even on failure; only a zero length tells that no whole path
        // was had.
        ok = pathSize > 0;
        if (ok) {
            // pathSize and nameLength now hold lengths, no longer capacities, so the kept copies
            // are exactly sized.
            info->path = CopyString(path, pathSize);
            info->name = CopyString(name, nameLength);
            ok = info->path && info->name && CALLERID_GetExeVersion(info, info->path);
        }
    }
    FreeLocked(name);
    FreeLocked(path);
    if (ok) return info;
    // The record may be only partly filled here; strings not yet made must read as null for the
    // freeing to work.
    return CALLERID_FreeAppInfo(info);
}

CallerAppInfo* CALLERID_FreeAppInfo(CallerAppInfo* info) {
    if (!info) return nullptr;
    // The strings go first, because clearing the record loses their addresses.
    FreeLocked(info->name);
    FreeLocked(info->path);
    std::memset(info, 0, sizeof *info);
    FreeLocked(info);
    return nullptr;
}

BOOL CALLERID_GetModName(const CallerAppInfo* info, LPWSTR dest, DWORD* size) {
    return CopyOut(info ? info->name : nullptr, dest, size);
}

BOOL CALLERID_GetExePath(const CallerAppInfo* info, LPWSTR dest, DWORD* size) {
    return CopyOut(info ? info->path : nullptr, dest, size);
}

BOOL CALLERID_GetAppVersion(const CallerAppInfo* info, WORD* major, WORD* minor, WORD* build, WORD* revision) {
    if (!info || !info->versionValid) return FALSE;
    if (major) *major = info->version[0];
    if (minor) *minor = info->version[1];
    if (build) *build = info->version[2];
    if (revision) *revision = info->version[3];
    return TRUE;
}

BOOL CALLERID_GetExeVersion(CallerAppInfo* info, LPCWSTR path) {
    if (!info || !path || !*path) return FALSE;
    WORD v[4] = {};
    // The parts are read into a local array, so a failed read clears the valid flag but leaves the
    // stored numbers alone.
    info->versionValid = GetCallingAppVersion(path, &v[0], &v[1], &v[2], &v[3]) ? 1 : 0;
    if (info->versionValid) std::memcpy(info->version, v, sizeof v);
    return info->versionValid;
}
