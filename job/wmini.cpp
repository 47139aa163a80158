// The watermark INI source: which file holds a printer's watermarks, the
// keys of its "Watermarks" section and the parse of one watermark line.
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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
constexpr DWORD kMaxIniBytes = 16u << 20;  // the profile reader's own bound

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

LONG ReadKeyEntries(LPCWSTR lines, size_t length, HGLOBAL list) {
    if (!lines || !list) return 0;
    // The section's keys as one list of at most kKeyListChars characters
    // (each key and its terminator; an empty key ends the list): when they
    // do not all fit, only those that end before the list's last two
    // characters are read, so that no cut name stands for a key.
    struct Key {
        size_t key, keyLength, value, valueLength;
    };
    std::vector<Key> keys;
    size_t listChars = 0;
    for (size_t at = 0; at < length && lines[at];) {
        size_t end = at;
        while (end < length && lines[end]) ++end;
        // "key=value", the key without an "=" of its own; a line without
        // one, or one that opens a section name, is no key.
        size_t eq = at;
        while (eq < end && lines[eq] != u'=') ++eq;
        if (eq < end && lines[at] != u'[') {
            if (eq == at) break;
            keys.push_back({at, eq - at, eq + 1, end - eq - 1});
            listChars += eq - at + 1;
        }
        at = end + 1;
    }
    if (listChars >= kKeyListChars - 2) {
        size_t kept = 0, used = 0;
        while (kept < keys.size() && used + keys[kept].keyLength + 1 <= kKeyListChars - 3) {
            used += keys[kept].keyLength + 1;
            ++kept;
        }
        keys.resize(kept);
    }

    // A key that comes again reads the value of its first line, as a read
    // by its name would; names match without regard to case.
    std::unordered_map<std::u16string, size_t> first;
    first.reserve(keys.size());
    WCHAR value[kValueChars];
    WatermarkInfo entry{};
    for (size_t i = 0; i < keys.size(); ++i) {
        std::u16string folded(lines + keys[i].key, keys[i].keyLength);
        for (char16_t& c : folded) c = vn::FoldUpper(c);
        const Key& k = keys[first.emplace(std::move(folded), i).first->second];
        // The value without one pair of enclosing quotes, cut to the value
        // buffer as the profile's reader cuts it.
        size_t from = k.value, n = k.valueLength;
        if (n >= 2 && ((lines[from] == u'"' && lines[from + n - 1] == u'"') ||
                       (lines[from] == u'\'' && lines[from + n - 1] == u'\''))) {
            ++from;
            n -= 2;
        }
        if (n > kValueChars - 1) n = kValueChars - 1;
        std::memcpy(value, lines + from, n * sizeof(WCHAR));
        value[n] = 0;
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

namespace {

// The "Watermarks" section of a file, read once as its "key=value" lines
// (a file of many lines is not read again for every key). False when the
// file has no such section.
bool ReadSection(LPCWSTR path, std::vector<WCHAR>* lines) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD low = GetFileSize(f, &high);
    CloseHandle(f);
    if (low == INVALID_FILE_SIZE || high != 0 || low > kMaxIniBytes) return false;
    // The lines never hold more characters than the file has bytes.
    lines->assign(static_cast<size_t>(low) + 2, 0);
    const DWORD size = static_cast<DWORD>(lines->size());
    const DWORD n = GetPrivateProfileSectionW(kSection, lines->data(), size, path);
    lines->resize(n);
    lines->push_back(0);
    if (n > 0) return true;
    // An empty section still is the file's: its names tell.
    std::vector<WCHAR> names(size, 0);
    GetPrivateProfileStringW(nullptr, nullptr, u"", names.data(), size, path);
    for (LPCWSTR name = names.data(); *name; name += lstrlenW(name) + 1)
        if (lstrcmpiW(name, kSection) == 0) return true;
    lines->clear();
    return false;
}

}  // namespace

HGLOBAL ReadWaterMarks(const DRIVERDEVMODE* devmode) {
    if (!devmode) return 0;
    WCHAR path[WM_WINFILE_CHARS];
    std::vector<WCHAR> lines;
    bool found = false;
    // The printer is looked up under the devmode's whole name: a long name
    // cut to dmDeviceName's 32 characters opens no printer. Its file is
    // also its device profile, which exists without watermarks once fonts
    // were chosen: only a file with a "Watermarks" section stands in for
    // the common one.
    const std::u16string printer = ENV_PrinterName(devmode);
    WCHAR ini[MAX_PATH];
    if (GetINIFromPDD(printer.c_str(), ini, MAX_PATH))
        found = MakeWinFileName(ini, path, WM_WINFILE_CHARS) && FileExists(path) && ReadSection(path, &lines);
    if (!found) found = MakeWinFileName(kFallbackIni, path, WM_WINFILE_CHARS) && FileExists(path);
    if (!found) return 0;
    if (lines.empty() && !ReadSection(path, &lines)) return 0;

    HGLOBAL list = GlobalAlloc(GHND, sizeof(WatermarkList));
    const LONG count = list ? ReadKeyEntries(lines.data(), lines.size(), list) : 0;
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
