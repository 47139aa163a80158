// The RegKeys printer-data values, and the printer's name.
#include "settings/prndata.h"

#include "config/drvlib.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

const WCHAR RegKeys[kRegKeyCount][kRegKeyChars] = {
    u"TTSubstTable", u"DraftMode", u"DLFonts", u"OldPort", u"WritePDLComment",
    // Trace words: named here, read and written by nothing.
    u"Bitmap", u"Text", u"Polygon", u"Polyline", u"Scan", u"Rect", u"Ellipse", u"Arcs", u"Realize",
    u"Escapes", u"Reset", u"Devmode", u"Misc", u"Nocliprect", u"Page", u"Font", u"Band", u"Pattern",
    u"Entry", u"Oemcall", u"Prnprop", u"Docprop", u"Install", u"Devcaps", u"Fontsub", u"Query", u"Funcs",
    u"Init", u"Verbose", u"Verify",
};

namespace {

bool ValidIndex(int index) { return index >= 0 && index < kRegKeyCount; }

LPBYTE AllocLocked(DWORD bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (!h) return nullptr;
    auto* p = static_cast<LPBYTE>(GlobalLock(h));
    if (!p) GlobalFree(h);
    return p;
}

// Opens the printer again by its name with full access, runs the store and
// closes it.
template <typename Store>
BOOL WithAdminHandle(HANDLE printer, Store store) {
    WCHAR name[MAX_PATH];
    if (!GetPrinterName(printer, name, MAX_PATH)) return FALSE;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = 0;
    if (!OpenPrinterW(name, &admin, &defaults) || !admin) return FALSE;
    BOOL ok = store(admin);
    ClosePrinter(admin);
    return ok;
}

}  // namespace

DWORD NTGetPrinterData(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE buffer, DWORD size,
                       LPDWORD needed) {
    return GetPrinterDataW(printer, valueName, type, buffer, size, needed);
}

LPBYTE GetPrinterDataFromRegistry(HANDLE printer, int index, LPDWORD size) {
    if (size) *size = 0;
    if (!ValidIndex(index)) return nullptr;
    DWORD type = 0, needed = 0;
    DWORD rc = NTGetPrinterData(printer, RegKeys[index], &type, nullptr, 0, &needed);
    // Only a probe that saw the value tells its size; any other answer
    // (missing value, bad name, bad handle) means there is nothing to read.
    if ((rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) || needed == 0) return nullptr;
    LPBYTE buffer = AllocLocked(needed);
    if (!buffer) return nullptr;
    DWORD got = 0;
    // The value may have changed since the probe: a larger one no longer
    // fits and is refused, a smaller one is taken with its own size.
    if (NTGetPrinterData(printer, RegKeys[index], &type, buffer, needed, &got) != ERROR_SUCCESS || got > needed ||
        got == 0) {
        DRVLIB_FreeBuffer(buffer);
        return nullptr;
    }
    if (size) *size = got;
    return buffer;
}

BOOL SavePrinterDataToRegistry(HANDLE printer, LPCVOID data, DWORD size, int index) {
    if (!ValidIndex(index) || (size && !data)) return FALSE;
    return DRVLIB_SetPrinterData(printer, RegKeys[index], REG_BINARY, data, size) == ERROR_SUCCESS;
}

BYTE GetByteFromRegistry(HANDLE printer, int index) {
    DWORD size = 0;
    LPBYTE value = GetPrinterDataFromRegistry(printer, index, &size);
    if (!value) return 0;
    BYTE b = size ? value[0] : 0;
    DRVLIB_FreeBuffer(value);
    return b;
}

BOOL SaveTrueTypeSubstTable(HANDLE printer, LPCVOID data, DWORD size) {
    return WithAdminHandle(printer, [&](HANDLE admin) {
        return SavePrinterDataToRegistry(admin, data, size, REGKEY_TTSUBSTTABLE);
    });
}

BOOL SaveByteToRegistry(HANDLE printer, BYTE value, int index) {
    if (!ValidIndex(index)) return FALSE;
    return WithAdminHandle(printer, [&](HANDLE admin) { return SavePrinterDataToRegistry(admin, &value, 1, index); });
}

LPBYTE CurrentTrueTypeSubstTable(HANDLE printer, LPDWORD size) {
    return GetPrinterDataFromRegistry(printer, REGKEY_TTSUBSTTABLE, size);
}

LPBYTE CurrentDLFontTable(HANDLE printer, LPDWORD size) {
    return GetPrinterDataFromRegistry(printer, REGKEY_DLFONTS, size);
}

BOOL GetPrinterName(HANDLE printer, LPWSTR dest, DWORD capacity) {
    if (!dest || capacity == 0) return FALSE;
    dest[0] = 0;
    LPCWSTR name = nullptr;
    LPBYTE info = DRVLIB_GetPrinter(printer, 2);
    if (info) name = reinterpret_cast<const PRINTER_INFO_2W*>(info)->pPrinterName;
    if (!name) {
        DRVLIB_FreeBuffer(info);
        info = DRVLIB_GetPrinter(printer, 5);
        if (info) name = reinterpret_cast<const PRINTER_INFO_5W*>(info)->pPrinterName;
    }
    BOOL ok = FALSE;
    // A name that does not fit is refused rather than cut: a shortened name
    // would open another printer.
    if (name && static_cast<DWORD>(lstrlenW(name)) < capacity) {
        lstrcpyW(dest, name);
        ok = TRUE;
    }
    DRVLIB_FreeBuffer(info);
    return ok;
}
