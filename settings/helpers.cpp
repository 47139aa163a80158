// Halftone pattern size, ANSI/wide conversions and file mapping.
#include "settings/prndata.h"
#include "vnplat/files.h"
#include "vnplat/strings.h"

LONG PickDefaultHTPatSize(LONG xDpi, LONG yDpi, BOOL smaller) {
    const LONG dpi = xDpi < yDpi ? xDpi : yDpi;
    LONG code;
    if (dpi >= 2400) code = 15;       // HT_PATSIZE_16x16_M
    else if (dpi >= 1800) code = 13;  // HT_PATSIZE_14x14_M
    else if (dpi >= 1200) code = 11;  // HT_PATSIZE_12x12_M
    else if (dpi >= 900) code = 9;    // HT_PATSIZE_10x10_M
    else if (dpi >= 400) code = 7;    // HT_PATSIZE_8x8_M
    else if (dpi < 180) code = 3;     // HT_PATSIZE_4x4_M
    else code = 5;                    // HT_PATSIZE_6x6_M
    return smaller ? code - 2 : code;
}

LPWSTR strcpy2WChar(LPWSTR dest, LPCSTR src) {
    if (!dest) return dest;
    dest[0] = 0;
    if (src) MultiByteToWideChar(CP_ACP, 0, src, lstrlenA(src) + 1, dest, lstrlenA(src) + 1);
    return dest;
}

LPWSTR CopyStr2Unicode(LPWSTR dest, LPCSTR src, int count) {
    if (!dest) return dest;
    if (!src) {
        if (count != 0) dest[0] = 0;
        return dest;
    }
    const int whole = lstrlenA(src) + 1;
    // Never more than the text and its terminator: past them lies memory
    // that is not the text's.
    const int n = count < 1 || count > whole ? whole : count;
    MultiByteToWideChar(CP_ACP, 0, src, n, dest, n);
    dest[n - 1] = 0;
    return dest;
}

LPSTR CopyUnicode2Str(LPSTR dest, LPCWSTR src, int count) {
    if (!dest) return dest;
    if (!src) {
        if (count != 0) dest[0] = 0;
        return dest;
    }
    const int len = lstrlenW(src);
    const int n = count > 0 && count <= len ? count : len + 1;
    WideCharToMultiByte(CP_ACP, 0, src, n, dest, n, nullptr, nullptr);
    dest[n - 1] = 0;
    return dest;
}

BOOL MAPFILE(LPCWSTR name, LPVOID* view, LPVOID* data, LPDWORD size) {
    if (view) *view = nullptr;
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!name || !view || !data) return FALSE;
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (!file || file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD bytes = 0;
    if (size) {
        DWORD high = 0;
        bytes = GetFileSize(file, &high);
        if (bytes == INVALID_FILE_SIZE || high != 0) {
            CloseHandle(file);
            return FALSE;
        }
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    LPVOID p = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping) CloseHandle(mapping);
    // The size must be the view's: a file that changed size while it was
    // being mapped (another process rewriting it) is refused, so that no
    // reader goes past the bytes the view has.
    if (p && size) {
        DWORD high = 0;
        if (GetFileSize(file, &high) != bytes || high != 0) {
            UnmapViewOfFile(p);
            p = nullptr;
        }
    }
    CloseHandle(file);
    if (!p) return FALSE;
    *view = p;
    *data = p;
    if (size) *size = bytes;
    return TRUE;
}
