// The driver's platform helpers over the platform's kernel, spooler, module
// and version functions.
#include "config/drvlib.h"

#include <cstring>
#include <string>

#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"
#include "vnplat/system.h"

namespace {

// A moveable, zero-filled block, locked at once; NULL when it cannot be had.
LPBYTE AllocLocked(SIZE_T bytes) { return static_cast<LPBYTE>(vn::AllocLocked(bytes)); }

// Information levels a platform accepts: index = level.
struct LevelTable {
    // Highest index that may be read from `valid`. It has to stay one below the array's length,
    // since the array itself carries no size.
    DWORD maxLevel;
    const BOOL* valid;
};

// Indexed by level, so slot 0 is a placeholder and a new level goes at the end, with the maximum
// in the functions below raised to match. Levels 3 and 4 are refused here.
constexpr BOOL W95_32_ValidInfoLevels[] = {FALSE, TRUE, TRUE, FALSE, FALSE, TRUE};
constexpr BOOL NT4_UM_ValidInfoLevels[] = {FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE};
constexpr BOOL WIN_2K_ValidInfoLevels[] = {FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE};
constexpr BOOL WIN_2K_ValidDriverInfoLevels[] = {FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};

// Pairs a platform code with its table and that table's last index. Windows Me, Win32s and
// unrecognised versions get the empty table, which makes `DRVLIB_GetPrinter` return NULL for
// whatever level is asked.
LevelTable PrinterLevelsFor(int code) {
    switch (code) {
        case VN_PLATFORM_WIN95:
        case VN_PLATFORM_WIN98:
            return {5, W95_32_ValidInfoLevels};
        case VN_PLATFORM_NT351:
        case VN_PLATFORM_NT4:
            return {7, NT4_UM_ValidInfoLevels};
        case VN_PLATFORM_WIN2K:
        case VN_PLATFORM_WINXP:
            return {9, WIN_2K_ValidInfoLevels};
        default:
            return {0, nullptr};
    }
}

// Driver levels are a separate set from printer levels: on Windows 2000 and XP they stop at 6
// instead of 9. NT 3.51 falls to the empty table here although it has printer levels.
LevelTable DriverLevelsFor(int code) {
    switch (code) {
        case VN_PLATFORM_WIN95:
        case VN_PLATFORM_WIN98:
        case VN_PLATFORM_NT4:
            return {7, NT4_UM_ValidInfoLevels};
        case VN_PLATFORM_WIN2K:
        case VN_PLATFORM_WINXP:
            return {6, WIN_2K_ValidDriverInfoLevels};
        default:
            return {0, nullptr};
    }
}

// The order of the tests matters: the table pointer and the bound are checked before the array is
// read. With the NT 4.0 table, level 6 passes the bound but is refused by its FALSE entry, while
// level 8 stops at the bound, before a read past the end.
bool LevelAccepted(const LevelTable& t, DWORD level) {
    return t.valid && level != 0 && level <= t.maxLevel && t.valid[level];
}

// Asks a spooler information call for its size, then for the information,
// in a block of its own. The size questions go in three forms, since spoolers
// differ in which of them they answer: no buffer; a buffer of size 0; a
// buffer of four bytes.
template <typename Query>
LPBYTE QueryInfo(Query query) {
    BYTE scratch[4] = {};
    DWORD needed = 0;
    // The result of the size questions is ignored, because a call that has too little room fails
    // by design. What counts is whether `needed` was filled in.
    query(nullptr, 0, &needed);
    if (needed == 0) {
        query(scratch, 0, &needed);
        if (needed == 0) return nullptr;
    }
    // This question also runs when an earlier one was answered, and its answer replaces the
    // earlier one, so the block is sized by the last figure given.
    query(scratch, sizeof(scratch), &needed);
    if (needed == 0) return nullptr;
    LPBYTE buffer = AllocLocked(needed);
    if (!buffer) return nullptr;
    // `needed` goes in by value as the size and by address as the output, so the call may
    // overwrite it without changing the size it was given. If the information has grown since the
    // size question, the call fails and the result is NULL; there is no second round.
    if (query(buffer, needed, &needed)) return buffer;
    DRVLIB_FreeBuffer(buffer);
    return nullptr;
}

// Platforms whose loading and version functions are the wide forms.
bool UsesWideLoader(int code) {
    // `VN_PLATFORM_OTHER` counts as wide, which covers NT versions after 5.1 as well as a version
    // that could not be read. Windows 95, 98, Me and Win32s are left for the ANSI path.
    return code == VN_PLATFORM_NT351 || code == VN_PLATFORM_NT4 || code == VN_PLATFORM_WIN2K ||
           code == VN_PLATFORM_WINXP || code == VN_PLATFORM_OTHER;
}

// A wide name in the ANSI code page; false when a character has no ANSI
// form, since a name with a replacement character would name another file.
bool Narrow(LPCWSTR wide, std::string& out) {
    out.clear();
    BOOL usedDefault = FALSE;
    // A length of -1 makes the count include the terminator: "abc" gives 4, the string is sized to
    // 4 for the second call, then cut to 3.
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.resize(static_cast<size_t>(n));
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), n, nullptr, &usedDefault) != n || usedDefault)
        return false;
    out.resize(static_cast<size_t>(n) - 1);  // drop the terminator
    return true;
}

// Returns `max` when no terminator lies within the first `max` characters. Callers read that value
// as "not terminated" and give up before writing.
size_t BoundedLengthW(LPCWSTR s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

size_t BoundedLengthA(LPCSTR s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

}  // namespace

void DRVLIB_FreeBuffer(LPVOID buffer) {
    if (!buffer) return;
    // Callers hold just the locked address, so the handle is recovered from it. The single unlock
    // matches the single lock made at allocation and comes before the block is released.
    HGLOBAL h = GlobalHandle(buffer);
    if (!h) return;
    GlobalUnlock(h);
    GlobalFree(h);
}

int DRVLIB_GetWindowsVersion() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof(info));
    // `GetVersionExA` uses this field to tell which structure it was handed and fails when it is
    // not set.
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return VN_PLATFORM_OTHER;
    // The platform id is examined first because version numbers overlap between the families: 4.0
    // is Windows 95 in one and NT 4.0 in the other. Pairs not listed, such as NT 6.1, become
    // `VN_PLATFORM_OTHER`.
    switch (info.dwPlatformId) {
        case VER_PLATFORM_WIN32s:
            return VN_PLATFORM_WIN32S;
        case VER_PLATFORM_WIN32_WINDOWS:
            if (info.dwMajorVersion == 4) {
                if (info.dwMinorVersion == 0) return VN_PLATFORM_WIN95;
                if (info.dwMinorVersion == 10) return VN_PLATFORM_WIN98;
                if (info.dwMinorVersion == 90) return VN_PLATFORM_WINME;
            }
            return VN_PLATFORM_OTHER;
        case VER_PLATFORM_WIN32_NT:
            if (info.dwMajorVersion == 3 && info.dwMinorVersion == 51) return VN_PLATFORM_NT351;
            if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0) return VN_PLATFORM_NT4;
            if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0) return VN_PLATFORM_WIN2K;
            if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) return VN_PLATFORM_WINXP;
            return VN_PLATFORM_OTHER;
        default:
            return VN_PLATFORM_OTHER;
    }
}

LPBYTE DRVLIB_GetPrinter(HANDLE printer, DWORD level) {
    // Chosen once per process (thread-safe initialisation of a local static).
    static const LevelTable Valid_Info_Levels = PrinterLevelsFor(DRVLIB_GetWindowsVersion());
    if (!LevelAccepted(Valid_Info_Levels, level)) return nullptr;
    return QueryInfo([&](LPBYTE buffer, DWORD size, LPDWORD needed) {
        return GetPrinterW(printer, level, buffer, size, needed);
    });
}

LPBYTE DRVLIB_GetPrinterDriver(HANDLE printer, DWORD level) {
    if (!LevelAccepted(DriverLevelsFor(DRVLIB_GetWindowsVersion()), level)) return nullptr;
    return QueryInfo([&](LPBYTE buffer, DWORD size, LPDWORD needed) {
        return GetPrinterDriverW(printer, nullptr, level, buffer, size, needed);
    });
}

BOOL GetPrinterDriverDataFile(HANDLE printer, LPWSTR buffer) {
    if (!buffer) return FALSE;
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return FALSE;
    LPBYTE info = AllocLocked(needed);
    if (!info) return FALSE;
    BOOL ok = FALSE;
    if (GetPrinterDriverW(printer, nullptr, 2, info, needed, &needed)) {
        // `pDataFile` points into the `info` block, so the text has to be copied out before that
        // block is freed. The strict comparison leaves room for the terminator in a buffer of
        // MAX_PATH characters.
        LPCWSTR dataFile = reinterpret_cast<const DRIVER_INFO_2W*>(info)->pDataFile;
        // A path that does not fit is refused rather than cut short.
        if (dataFile && lstrlenW(dataFile) < MAX_PATH) {
            lstrcpyW(buffer, dataFile);
            ok = TRUE;
        }
    }
    DRVLIB_FreeBuffer(info);
    return ok;
}

LPBYTE DRVLIB_GetPrinterData(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPDWORD size) {
    // Cleared before the first check, so the early returns below leave zeros and not the caller's
    // old contents.
    if (type) *type = 0;
    if (size) *size = 0;
    if (!printer || !valueName || !*valueName) return nullptr;
    DWORD valueType = 0, needed = 0;
    DWORD rc = GetPrinterDataW(printer, valueName, &valueType, nullptr, 0, &needed);
    // Spoolers may answer a size question with success or with either "buffer too small" code, so
    // all three are accepted. A size of 0 ends here, which is why an empty value looks the same as
    // an absent one.
    if ((rc != ERROR_SUCCESS && rc != ERROR_INSUFFICIENT_BUFFER && rc != ERROR_MORE_DATA) || needed == 0)
        return nullptr;
    LPBYTE buffer = AllocLocked(needed);
    if (!buffer) return nullptr;
    DWORD got = 0;
    // The value may change between the two calls. One that has grown fails the read; one that has
    // shrunk is returned with `got`, the size actually read, not the size allocated.
    if (GetPrinterDataW(printer, valueName, &valueType, buffer, needed, &got) != ERROR_SUCCESS || got > needed) {
        DRVLIB_FreeBuffer(buffer);
        return nullptr;
    }
    if (type) *type = valueType;
    if (size) *size = got;
    return buffer;
}

DWORD NTSetPrinterData(HANDLE printer, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD size) {
    // Spares an allocation for small values: up to 99 bytes are compared on the stack, 100 and
    // more in a block of their own.
    BYTE local[100];
    // A value that already holds the bytes is left alone, except in a store
    // commit (see VnInStoreCommit).
    LPBYTE scratch = VnInStoreCommit() ? nullptr : size < sizeof(local) ? local : AllocLocked(size);
    // Without a scratch buffer, be it for a store commit or for lack of memory, the comparison is
    // skipped and the value is written. The comparison only saves a write, so its failure is not
    // an error.
    if (scratch && (data || size == 0)) {
        DWORD storedType = 0, storedSize = 0;
        // The read is given exactly `size` bytes of room, so a longer stored value fails it and
        // counts as different.
        DWORD rc = GetPrinterDataW(printer, valueName, &storedType, scratch, size, &storedSize);
        bool same = rc == ERROR_SUCCESS && storedSize == size && storedType == type &&
                    (size == 0 || std::memcmp(scratch, data, size) == 0);
        if (scratch != local) DRVLIB_FreeBuffer(scratch);
        if (same) return ERROR_SUCCESS;
    } else if (scratch && scratch != local) {
        DRVLIB_FreeBuffer(scratch);
    }
    return SetPrinterDataW(printer, valueName, type, static_cast<LPBYTE>(const_cast<void*>(data)), size);
}

DWORD DRVLIB_SetPrinterData(HANDLE printer, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD size) {
    return NTSetPrinterData(printer, valueName, type, data, size);
}

BOOL IsValidTmpDriveA(LPCSTR path) {
    if (!path || !*path) return FALSE;
    UINT type = GetDriveTypeA(path);
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR || type == DRIVE_CDROM) return FALSE;
    DWORD spc, bps, freeClusters, total;
    // Only the success of the query matters and the four numbers are dropped, so a full drive
    // still passes. The query fails for a drive that has no readable medium in it.
    return GetDiskFreeSpaceA(path, &spc, &bps, &freeClusters, &total) ? TRUE : FALSE;
}

BOOL IsValidTmpDriveW(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    // A drive-letter path is judged by its root ("C:\"); a native path has
    // no drive letter and stands for the file system that holds it.
    bool driveLetter = path[0] && path[1] == u':' && IsSeparator(path[2]);
    // For "C:\Temp\" this keeps "C:\". The tests above it stop at the first terminator, so a path
    // of one or two characters is not read past its end.
    std::u16string root = driveLetter ? std::u16string(path, 3) : std::u16string(path);
    std::string ansi;
    if (!Narrow(root.c_str(), ansi)) return FALSE;
    return IsValidTmpDriveA(ansi.c_str());
}

DWORD DRVLIB_GetTempPathW(DWORD length, LPWSTR buffer) {
    DWORD n = GetTempPathW(length, buffer);
    // In these cases `buffer` holds no usable path, so the count goes back unchanged and the
    // caller can retry with more room.
    if (!buffer || n == 0 || n > length) return n;
    if (!IsValidTmpDriveW(buffer)) {
        n = GetWindowsDirectoryW(buffer, length);
        if (n == 0 || n > length) return n;
    }
    // Measured again because the text may now be either directory. "C:\Temp\" has length 8 and
    // leaves as "C:\Temp" with length 7.
    n = static_cast<DWORD>(lstrlenW(buffer));
    // One trailing separator goes; a lone root separator stays, since without
    // it the path would be empty.
    if (n > 1 && IsSeparator(buffer[n - 1])) buffer[--n] = 0;
    return n;
}

HMODULE DRVLIB_LoadSubDirLibraryW(LPCWSTR name, LPCWSTR subPath, LPWSTR dirBuffer, DWORD bufferSize) {
    if (!name || !subPath || !dirBuffer) return 0;
    // The size arrives in bytes but the lengths below are in characters. Joining a directory of 4
    // characters, "\2\" and "x.dll" takes 4 + 3 + 5 + 1 = 13 characters, or 26 bytes.
    size_t capacity = bufferSize / sizeof(WCHAR);
    size_t dirLen = BoundedLengthW(dirBuffer, capacity);
    size_t subLen = static_cast<size_t>(lstrlenW(subPath));
    size_t nameLen = static_cast<size_t>(lstrlenW(name));
    if (dirLen == capacity || dirLen + subLen + nameLen + 1 > capacity) return 0;
    std::memcpy(dirBuffer + dirLen, subPath, subLen * sizeof(WCHAR));
    std::memcpy(dirBuffer + dirLen + subLen, name, (nameLen + 1) * sizeof(WCHAR));
    HMODULE module = LoadLibraryW(dirBuffer);
    // Cuts the buffer back to the directory whether or not the load worked, so the caller can try
    // another sub-path in the same buffer.
    dirBuffer[dirLen] = 0;
    return module;
}

HMODULE DRVLIB_LoadSubDirLibraryA(LPCSTR name, LPCSTR subPath, LPSTR dirBuffer, DWORD bufferSize) {
    if (!name || !subPath || !dirBuffer) return 0;
    // `bufferSize` needs no conversion here, since the ANSI characters are counted in bytes.
    size_t dirLen = BoundedLengthA(dirBuffer, bufferSize);
    size_t subLen = std::strlen(subPath);
    size_t nameLen = std::strlen(name);
    if (dirLen == bufferSize || dirLen + subLen + nameLen + 1 > bufferSize) return 0;
    std::memcpy(dirBuffer + dirLen, subPath, subLen);
    std::memcpy(dirBuffer + dirLen + subLen, name, nameLen + 1);
    HMODULE module = LoadLibraryA(dirBuffer);
    dirBuffer[dirLen] = 0;
    return module;
}

HMODULE DRVLIB_LoadPrinterLibraryW(LPCWSTR name) {
    if (!name || !*name) return 0;
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
    if (needed == 0) return 0;
    // `needed` already covers the directory and its terminator. The 8 bytes hold the three
    // characters of the longer sub-path, with one to spare: a directory of 10 characters and a
    // name of 5 give 22 + 10 + 8 = 40 bytes, or 20 characters, where 19 are used.
    DWORD size = needed + 2 * static_cast<DWORD>(lstrlenW(name)) + 8;
    auto* dir = reinterpret_cast<LPWSTR>(AllocLocked(size));
    if (!dir) return 0;
    HMODULE module = 0;
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), needed, &needed)) {
        const WCHAR subDir[] = {vn::kPathSepW, u'2', vn::kPathSepW, 0};
        const WCHAR sep[] = {vn::kPathSepW, 0};
        module = DRVLIB_LoadSubDirLibraryW(name, subDir, dir, size);
        // Relies on the failed attempt having restored `dir` to the bare directory.
        if (!module) module = DRVLIB_LoadSubDirLibraryW(name, sep, dir, size);
    }
    DRVLIB_FreeBuffer(dir);
    return module;
}

HMODULE DRVLIB_LoadPrinterLibraryA(LPCSTR name) {
    if (!name || !*name) return 0;
    DWORD needed = 0;
    GetPrinterDriverDirectoryA(nullptr, nullptr, 1, nullptr, 0, &needed);
    if (needed == 0) return 0;
    // Same sum in single bytes: three for the longer sub-path and one to spare.
    DWORD size = needed + static_cast<DWORD>(std::strlen(name)) + 4;
    auto* dir = reinterpret_cast<LPSTR>(AllocLocked(size));
    if (!dir) return 0;
    HMODULE module = 0;
    if (GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), needed, &needed)) {
        const char subDir[] = {vn::kPathSep, '2', vn::kPathSep, 0};
        const char sep[] = {vn::kPathSep, 0};
        module = DRVLIB_LoadSubDirLibraryA(name, subDir, dir, size);
        if (!module) module = DRVLIB_LoadSubDirLibraryA(name, sep, dir, size);
    }
    DRVLIB_FreeBuffer(dir);
    return module;
}

HMODULE DRVLIB_LoadLibrary(LPCWSTR name) {
    if (!name || !*name) return 0;
    if (UsesWideLoader(DRVLIB_GetWindowsVersion())) {
        // The system's own search comes first, so a module found there wins over one of the same
        // name in the printer-driver directory.
        HMODULE module = LoadLibraryW(name);
        return module ? module : DRVLIB_LoadPrinterLibraryW(name);
    }
    std::string ansi;
    if (!Narrow(name, ansi)) return 0;
    HMODULE module = LoadLibraryA(ansi.c_str());
    return module ? module : DRVLIB_LoadPrinterLibraryA(ansi.c_str());
}

BOOL DRVLIB_GetExeVersion(LPCWSTR path, WORD* major, WORD* minor, WORD* build, WORD* revision) {
    if (!path || !*path) return 0;
    int code = DRVLIB_GetWindowsVersion();
    // The range test relies on the numeric order of the platform codes: Win32s (1) lies below it
    // and `VN_PLATFORM_OTHER` (11) above. A new code has to be placed with this in mind.
    if (code == VN_PLATFORM_NT351 || code < VN_PLATFORM_WIN95 || code > VN_PLATFORM_WINXP) return 0;
    bool ansiForms = code == VN_PLATFORM_WIN95 || code == VN_PLATFORM_WIN98 || code == VN_PLATFORM_WINME;
    std::string ansi;
    if (ansiForms && !Narrow(path, ansi)) return 0;

    DWORD handle = 0;
    DWORD size = ansiForms ? GetFileVersionInfoSizeA(ansi.c_str(), &handle) : GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return 0;
    LPBYTE block = AllocLocked(size);
    if (!block) return 0;
    BOOL read = ansiForms ? GetFileVersionInfoA(ansi.c_str(), handle, size, block)
                          : GetFileVersionInfoW(path, handle, size, block);
    LPVOID value = nullptr;
    UINT length = 0;
    // The path "\" selects the fixed-size binary record at the root of the resource. `value`
    // points into `block`, so the block has to stay allocated until the record is copied below.
    if (!read || !VerQueryValueA(block, "\\", &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO)) {
        DRVLIB_FreeBuffer(block);
        return 0;
    }

    // Reading a version resource can take a while; let waiting window
    // messages through before going on.
    MSG msg;
    // Window procedures of this thread run inside this loop, so a caller can be re-entered before
    // the function returns.
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    VS_FIXEDFILEINFO info;
    std::memcpy(&info, value, sizeof(info));
    DRVLIB_FreeBuffer(block);
    DWORD ms, ls;
    if (info.dwProductVersionMS != 0) {
        ms = info.dwProductVersionMS;
        ls = info.dwProductVersionLS;
    } else if (info.dwFileVersionMS != 0) {
        ms = info.dwFileVersionMS;
        ls = info.dwFileVersionLS;
    } else {
        return 0;
    }
    // Each DWORD packs two parts: `ms` 0x00050001 gives major 5 and minor 1. The outputs are
    // written only here, so a result of 0 leaves them as the caller set them.
    if (major) *major = HIWORD(ms);
    if (minor) *minor = LOWORD(ms);
    if (build) *build = HIWORD(ls);
    if (revision) *revision = LOWORD(ls);
    return 1;
}
