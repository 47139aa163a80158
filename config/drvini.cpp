// The device profile over the printer's PDD path and the private-profile
// functions.
#include "config/drvini.h"

#include <cstring>

#include "config/drvlib.h"
#include "vnplat/memory.h"
#include "vnplat/profile.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

// Reads and writes a printer's settings through the private-profile functions, in a profile named
// after the printer's driver data file. Every access derives that name afresh: the printer is
// opened, its data file path fetched, and the base name given the extension .INI. The getters fall
// back to the caller's default when no name can be made, while the writers return 0. Each caller
// frees the name after its single profile call.
constexpr size_t kNameBytes = MAX_PATH * sizeof(WCHAR);  // 520

// Returns a zero-filled buffer that stays locked; only the pointer is kept, and it is released
// later through DRVLIB_FreeBuffer.
LPWSTR AllocName() {
    HGLOBAL h = GlobalAlloc(GHND, kNameBytes);
    if (!h) return nullptr;
    auto* p = static_cast<LPWSTR>(GlobalLock(h));
    if (!p) GlobalFree(h);
    return p;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The base name of a path with its extension replaced by ".INI" (appended
// when the base name has none), into out (MAX_PATH characters).
bool MakeProfileName(LPCWSTR path, LPWSTR out) {
    static const WCHAR kExt[] = u".INI";
    int len = lstrlenW(path);
    int base = len;
    while (base > 0 && !IsSeparator(path[base - 1])) --base;
    int dot = len;
    // The search stops at the base name, so a dot in a folder is ignored: "C:\a.b\printer" gives
    // "printer.INI".
    for (int i = len - 1; i >= base; --i)
        if (path[i] == u'.') {
            dot = i;
            break;
        }
    int stemLen = dot - base;
    // A path ending in a separator has no base name. The longest stem accepted is 255 characters,
    // which with ".INI" and the NUL fills the 260 exactly.
    if (base == len || stemLen + 4 >= MAX_PATH) return false;
    std::memcpy(out, path + base, static_cast<size_t>(stemLen) * sizeof(WCHAR));
    // The size of kExt includes its NUL, so this copy also terminates the name.
    std::memcpy(out + stemLen, kExt, sizeof(kExt));
    return true;
}

}  // namespace

LPWSTR DRVINI_GetProfileName(LPCWSTR printerName) {
    if (!printerName || !*printerName) return nullptr;
    HANDLE printer = 0;
    if (!OpenPrinterW(printerName, &printer, nullptr)) return nullptr;
    LPWSTR path = AllocName();
    LPWSTR name = AllocName();
    // The outcome is collected in one flag so that the printer and the path buffer are released on
    // success and failure alike.
    bool ok = path && name && GetPrinterDriverDataFile(printer, path) && MakeProfileName(path, name);
    ClosePrinter(printer);
    DRVLIB_FreeBuffer(path);
    if (!ok) {
        DRVLIB_FreeBuffer(name);
        return nullptr;
    }
    return name;
}

DWORD DRVINI_GetDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR deflt,
                                 LPWSTR buffer, INT length) {
    if (!buffer || length <= 0) return 0;
    LPWSTR profile = DRVINI_GetProfileName(printerName);
    if (!profile) {
        buffer[0] = 0;
        if (!deflt) return 0;
        // The default is cut to length - 1 characters plus a NUL, and the count returned is that
        // of the text actually copied.
        lstrcpynW(buffer, deflt, length);
        return static_cast<DWORD>(lstrlenW(buffer));
    }
    DWORD n = GetPrivateProfileStringW(section, key, deflt, buffer, static_cast<DWORD>(length), profile);
    DRVLIB_FreeBuffer(profile);
    return n;
}

INT DRVINI_GetDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT deflt) {
    LPWSTR profile = DRVINI_GetProfileName(printerName);
    if (!profile) return deflt;
    INT v = static_cast<INT>(GetPrivateProfileIntW(section, key, deflt, profile));
    DRVLIB_FreeBuffer(profile);
    return v;
}

BOOL DRVINI_PutDevProfileString(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    LPWSTR profile = DRVINI_GetProfileName(printerName);
    if (!profile) return 0;
    BOOL ok = WritePrivateProfileStringW(section, key, value, profile);
    DRVLIB_FreeBuffer(profile);
    return ok;
}

BOOL DRVINI_PutDevProfileInt(LPCWSTR printerName, LPCWSTR section, LPCWSTR key, INT value) {
    // The longest value, "-2147483648", takes 11 characters and a NUL, so 16 suffice.
    WCHAR text[16];
    VnFormatW(text, sizeof(text) / sizeof(text[0]), u"%d", value);
    return DRVINI_PutDevProfileString(printerName, section, key, text);
}
