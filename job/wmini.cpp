// The watermark INI source: which file holds a printer's watermarks, the
// keys of its "Watermarks" section and the parse of one watermark line.
#include <climits>
#include <cstring>

#include "config/drvlib.h"
#include "job/watermark.h"
#include "vnplat/files.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/profile.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::job {
namespace {

constexpr WCHAR kSection[] = u"Watermarks";
constexpr WCHAR kFallbackIni[] = u"VNWMARK.INI";
constexpr DWORD kKeyListChars = 2000;
constexpr DWORD kValueChars = 400;
constexpr UINT kWinDirChars = 400;

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The Windows directory, read once per process; empty when it could not be
// read whole.
LPCWSTR WindowsDirectory() {
    static WCHAR dir[kWinDirChars] = {};
    static bool read = false;
    if (!read) {
        read = true;
        const UINT n = GetWindowsDirectoryW(dir, kWinDirChars);
        if (n == 0 || n >= kWinDirChars) dir[0] = 0;
    }
    return dir;
}

// _wtoi: blanks, an optional sign, then decimal digits; 0 without digits.
// A number beyond 32 bits saturates rather than wrapping.
LONG ToInt(const WCHAR* s, const WCHAR* end) {
    while (s < end && (*s == u' ' || *s == u'\t')) ++s;
    bool negative = false;
    if (s < end && (*s == u'+' || *s == u'-')) negative = *s++ == u'-';
    long long v = 0;
    for (; s < end && *s >= u'0' && *s <= u'9'; ++s) {
        v = v * 10 + (*s - u'0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<LONG>(v);
}

// Appends a copy of the record to the list's entries.
bool Append(HGLOBAL list, const WatermarkInfo& entry) {
    auto* l = static_cast<WatermarkList*>(GlobalLock(list));
    if (!l) return false;
    const SIZE_T bytes = (static_cast<SIZE_T>(l->count) + 1) * sizeof(WatermarkInfo);
    HGLOBAL grown = l->entries ? GlobalReAlloc(l->entries, bytes, GMEM_MOVEABLE) : GlobalAlloc(GHND, bytes);
    bool ok = false;
    if (grown) {
        l->entries = grown;
        if (auto* e = static_cast<WatermarkInfo*>(GlobalLock(grown))) {
            e[l->count] = entry;
            ++l->count;
            GlobalUnlock(grown);
            ok = true;
        }
    }
    GlobalUnlock(list);
    return ok;
}

}  // namespace

BOOL ParseWaterMarks(LPCWSTR line, WatermarkInfo* out) {
    if (!line || !out) return FALSE;
    // The twelve fields; runs of commas are one separator.
    const WCHAR* start[12];
    const WCHAR* stop[12];
    const WCHAR* p = line;
    for (int i = 0; i < 12; ++i) {
        while (*p == u',') ++p;
        if (!*p) return FALSE;
        start[i] = p;
        while (*p && *p != u',') ++p;
        stop[i] = p;
    }
    const ptrdiff_t faceLength = stop[10] - start[10];
    const ptrdiff_t textLength = stop[11] - start[11];
    if (faceLength < 1 || faceLength > WM_FACE_CHARS || textLength < 1 || textLength > WM_TEXT_CHARS) return FALSE;

    LONG n[10];
    for (int i = 0; i < 10; ++i) n[i] = ToInt(start[i], stop[i]);
    out->xOffset = n[0];
    out->yOffset = n[1];
    out->thirdField = n[2];
    out->hue = n[3];
    out->saturation = n[4];
    out->lightness = n[5];
    out->angle = n[6];
    out->weight = n[7];
    out->italic = static_cast<BYTE>(n[8] & 0xFF);
    out->size = n[9];
    std::memset(out->face, 0, sizeof out->face);
    std::memcpy(out->face, start[10], static_cast<size_t>(faceLength) * sizeof(WCHAR));
    std::memset(out->text, 0, sizeof out->text);
    std::memcpy(out->text, start[11], static_cast<size_t>(textLength) * sizeof(WCHAR));
    return TRUE;
}

BOOL GetINIFromPDD(LPCWSTR printerName, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) return FALSE;
    buffer[0] = 0;
    if (!printerName || !*printerName) return FALSE;
    HANDLE printer = 0;
    if (!OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
    WCHAR path[MAX_PATH] = {};
    const BOOL havePath = GetPrinterDriverDataFile(printer, path);
    ClosePrinter(printer);
    if (!havePath) return FALSE;

    const int length = lstrlenW(path);
    int base = length;
    while (base > 0 && !IsSeparator(path[base - 1])) --base;
    int dot = length;
    for (int i = length - 1; i >= base; --i)
        if (path[i] == u'.') {
            dot = i;
            break;
        }
    static const WCHAR kExt[] = u".INI";
    const DWORD stem = static_cast<DWORD>(dot - base);
    // A name that does not fit is no name, never a cut one.
    if (stem == 0 || stem + 4 + 1 > size) return FALSE;
    std::memcpy(buffer, path + base, stem * sizeof(WCHAR));
    std::memcpy(buffer + stem, kExt, sizeof kExt);
    return TRUE;
}

BOOL MakeWinFileName(LPCWSTR fileName, LPWSTR out, DWORD size) {
    if (!out || size == 0) return FALSE;
    out[0] = 0;
    LPCWSTR dir = WindowsDirectory();
    if (!fileName || !*fileName || !*dir) return FALSE;
    const DWORD dirLength = static_cast<DWORD>(lstrlenW(dir));
    const DWORD nameLength = static_cast<DWORD>(lstrlenW(fileName));
    const bool joined = IsSeparator(fileName[0]);
    const DWORD total = dirLength + (joined ? 0 : 1) + nameLength;
    if (total + 1 > size) return FALSE;
    std::memcpy(out, dir, dirLength * sizeof(WCHAR));
    DWORD at = dirLength;
    if (!joined) out[at++] = u'/';
    std::memcpy(out + at, fileName, nameLength * sizeof(WCHAR));
    out[total] = 0;
    return TRUE;
}

BOOL FileExists(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(f);
    return TRUE;
}

LONG ReadKeyEntries(LPCWSTR keys, LPCWSTR file, HGLOBAL list) {
    if (!keys || !file || !list) return 0;
    WCHAR value[kValueChars];
    WatermarkInfo entry{};
    for (LPCWSTR key = keys; *key; key += lstrlenW(key) + 1) {
        GetPrivateProfileStringW(kSection, key, u"", value, kValueChars, file);
        entry = WatermarkInfo{};
        if (ParseWaterMarks(value, &entry)) {
            WM = entry;  // the parse lands in the process's record, the entry is its copy
            if (!Append(list, entry)) break;
        }
    }
    auto* l = static_cast<WatermarkList*>(GlobalLock(list));
    const LONG count = l ? l->count : 0;
    if (l) GlobalUnlock(list);
    return count;
}

HGLOBAL ReadWaterMarks(const DRIVERDEVMODE* devmode) {
    if (!devmode) return 0;
    WCHAR path[WM_WINFILE_CHARS];
    bool found = false;
    // The printer is looked up under the devmode's whole name: a long name
    // cut to dmDeviceName's 32 characters opens no printer.
    const std::u16string printer = ENV_PrinterName(devmode);
    WCHAR ini[MAX_PATH];
    if (GetINIFromPDD(printer.c_str(), ini, MAX_PATH))
        found = MakeWinFileName(ini, path, WM_WINFILE_CHARS) && FileExists(path);
    if (!found) found = MakeWinFileName(kFallbackIni, path, WM_WINFILE_CHARS) && FileExists(path);
    if (!found) return 0;

    HGLOBAL keysMem = GlobalAlloc(GHND, kKeyListChars * sizeof(WCHAR));
    auto* keys = keysMem ? static_cast<LPWSTR>(GlobalLock(keysMem)) : nullptr;
    HGLOBAL list = keys ? GlobalAlloc(GHND, sizeof(WatermarkList)) : 0;
    LONG count = 0;
    if (list) {
        const DWORD n = GetPrivateProfileStringW(kSection, nullptr, u"", keys, kKeyListChars, path);
        if (n >= kKeyListChars - 2) {
            // The list was cut: its last key may be part of a name, which
            // could read another key's line. Keys that do not fit are
            // ignored.
            DWORD last = 0;
            for (DWORD i = 0; i + 1 < n; ++i)
                if (keys[i] == 0) last = i + 1;
            keys[last] = 0;
        }
        count = ReadKeyEntries(keys, path, list);
    }
    if (keysMem) {
        GlobalUnlock(keysMem);
        GlobalFree(keysMem);
    }
    if (count == 0 && list) {
        FreeWaterMarks(list);
        list = 0;
    }
    return list;
}

void FreeWaterMarks(HGLOBAL list) {
    if (!list) return;
    if (auto* l = static_cast<WatermarkList*>(GlobalLock(list))) {
        if (l->entries) GlobalFree(l->entries);
        GlobalUnlock(list);
    }
    GlobalFree(list);
}

}  // namespace vn::job
