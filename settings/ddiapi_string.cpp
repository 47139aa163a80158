// String keys, keyword enumeration, the dialog result and the custom-data
// address of the driver-data API.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/cfgblock.h"
#include "config/drvlib.h"
#include "config/sectinfo.h"
#include "settings/ddiapi.h"
#include "settings/envstore.h"
#include "vnplat/memory.h"
#include "vnplat/network.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

constexpr int kPathChars = 260;

// A reader of the string protocol: with capacity 0 it answers the length
// needed (characters with the NUL), else writes.
template <class Reader>
BOOL Protocol(LPWSTR destination, LPDWORD size, Reader read) {
    const int needed = read(nullptr, 0);
    const DWORD given = *size;
    *size = needed > 0 ? static_cast<DWORD>(needed) : 0;
    if (needed <= 0) return FALSE;
    if (!destination) return TRUE;
    if (static_cast<DWORD>(needed) > given) return FALSE;
    return read(destination, needed) == needed;
}

// The protocol on a text already at hand.
BOOL FromText(const std::u16string& text, LPWSTR destination, LPDWORD size) {
    return Protocol(destination, size, [&](LPWSTR d, int cap) {
        const int n = static_cast<int>(text.size()) + 1;
        if (cap == 0) return n;
        std::memcpy(d, text.c_str(), sizeof(WCHAR) * n);
        return n;
    });
}

// The printer's port name (PRINTER_INFO_5); false when the spooler cannot
// answer.
bool PortName(const DRIVERDEVMODE* dm, std::u16string& out) {
    LPBYTE info = DRVLIB_GetPrinter(dm->hPrinter, 5);
    if (!info) return false;
    const auto* p5 = reinterpret_cast<const PRINTER_INFO_5W*>(info);
    const bool ok = p5->pPortName != nullptr;
    if (ok) out.assign(p5->pPortName, static_cast<size_t>(lstrlenW(p5->pPortName)));
    DRVLIB_FreeBuffer(info);
    return ok;
}

// The driver data file's path, or the part after the last separator.
BOOL PddName(const DRIVERDEVMODE* dm, bool fileOnly, LPWSTR destination, LPDWORD size) {
    if (!destination) {
        *size = kPathChars;
        return TRUE;
    }
    WCHAR path[kPathChars] = {};
    // The devmode's printer handle, else the printer opened by its name.
    HANDLE printer = dm->hPrinter;
    HANDLE opened = 0;
    if (!printer) {
        const std::u16string name = ENV_PrinterName(dm);
        if (!name.empty() && OpenPrinterW(name.c_str(), &opened, nullptr)) printer = opened;
    }
    const BOOL found = printer && GetPrinterDriverDataFile(printer, path);
    if (opened) ClosePrinter(opened);
    if (!found) {
        *size = 0;
        return FALSE;
    }
    path[kPathChars - 1] = 0;
    std::u16string text(path);
    if (fileOnly) {
        const size_t cut = text.find_last_of(u"\\/");
        if (cut != std::u16string::npos) text.erase(0, cut + 1);
    }
    const DWORD given = *size;
    *size = static_cast<DWORD>(text.size());
    if (text.empty() || text.size() + 1 > given) return FALSE;
    std::memcpy(destination, text.c_str(), sizeof(WCHAR) * (text.size() + 1));
    return TRUE;
}

// Keyword table: the sections of each list.
struct KeywordRow {
    DWORD keyword;
    int countSection;
    int optionSection;
    int translation;
    int translationFallback;  // -1: none
};
constexpr KeywordRow kKeywords[] = {
    {10, 0, 1, 0, 1},     {17, 20, 21, 20, 21}, {18, 5, 6, 5, 6},     {19, 16, 17, 16, 17},
    {20, 9, 10, 9, 10},   {47, 30, 31, 30, 31}, {110, 35, 34, 33, 34}, {114, 26, 27, 26, 27},
    {172, 44, 43, 44, -1}, {173, 44, 43, 44, -1}, {174, 44, 43, 44, -1}, {175, 44, 43, 44, -1},
    {179, 50, 50, 50, 51}, {180, 50, 50, 50, 51}, {181, 50, 50, 50, 51}, {182, 50, 50, 50, 51},
    {189, 48, 47, 48, -1},
};
const KeywordRow* FindKeyword(DWORD keyword) {
    for (const KeywordRow& r : kKeywords)
        if (r.keyword == keyword) return &r;
    return nullptr;
}

bool HasConfig(const DRIVERDEVMODE* dm) {
    if (!dm || !dm->hConfig) return false;
    void* p = GlobalLock(dm->hConfig);
    if (!p) return false;
    GlobalUnlock(dm->hConfig);
    return true;
}

// Checks shared by the string functions: a devmode, a size, and with a
// destination a positive size.
bool UsableArgs(const DRIVERDEVMODE* dm, LPWSTR destination, LPDWORD size) {
    return dm && size && (!destination || *size > 0);
}

BOOL OptionText(DRIVERDEVMODE* dm, DWORD keyword, LONG option, LPWSTR destination, LPDWORD size, bool translation) {
    if (!UsableArgs(dm, destination, size) || !HasConfig(dm)) return FALSE;
    const KeywordRow* row = FindKeyword(keyword);
    if (!row || option < 0 || option >= SECTINFO_GetEntryCount(dm, row->countSection)) {
        *size = 0;
        return FALSE;
    }
    int section = translation ? row->translation : row->optionSection;
    if (translation && row->translationFallback >= 0 &&
        SECTINFO_GetString(dm, nullptr, 0, option, section, 0) <= 1)
        section = row->translationFallback;
    return Protocol(destination, size,
                    [&](LPWSTR d, int cap) { return SECTINFO_GetString(dm, d, cap, option, section, 0); });
}

// Copies the devmode over its saved copy (the one made when the property
// sheet opened); the copy loses its run-time links and counts one change.
void UpdateSavedCopy(DRIVERDEVMODE* dm, DRIVERDEVMODE* saved) {
    const DWORD total = ENV_DevmodeTotal(&dm->dm);
    const DWORD room = ENV_DevmodeTotal(&saved->dm);
    // Never write past the saved copy: it was made with its own size.
    const DWORD n = total < room ? total : room;
    if (n < sizeof(DRIVERDEVMODE)) return;
    std::memmove(saved, dm, n);
    saved->dwSavedDevmode = 0;
    saved->dwOEMTable = 0;
    saved->sChangeCounter = static_cast<SHORT>(dm->sChangeCounter + 1);
}

// Stores the devmode as the printer's default devmode.
BOOL StorePrinterDefaults(DRIVERDEVMODE* dm) {
    // The defaults keep settings, not this dialog's state: stored with it, a
    // later sheet would start accepted or editing the user defaults.
    const DWORD dialog = dm->dwDialogResult;
    dm->dwDialogResult = 0;
    const BOOL ok = DrvSetEnvironment(dm);
    dm->dwDialogResult = dialog;
    return ok;
}

}  // namespace

VN_EXPORT BOOL DDIGetString(DRIVERDEVMODE* dm, DWORD key, LPWSTR destination, LPDWORD size) {
    if (!UsableArgs(dm, destination, size)) return FALSE;
    switch (key) {
    case 0:  // DDIGetCallerName
        *size = 0;
        return FALSE;
    case 1: return FromText(ENV_PrinterName(dm), destination, size);
    case 2:
        return Protocol(destination, size,
                        [&](LPWSTR d, int cap) { return SECTINFO_GetString(dm, d, cap, 0, SECT_PLUGIN, 0); });
    case 3:
        return Protocol(destination, size,
                        [&](LPWSTR d, int cap) { return SECTINFO_GetStringA2W(dm, d, cap, 0, SECT_MODEL, 0); });
    case 4: {
        CHAR model[CCHMODELNAME + 1] = {};
        std::memcpy(model, dm->szModelName, CCHMODELNAME);
        return Protocol(destination, size, [&](LPWSTR d, int cap) { return GetStringA2W(model, d, cap); });
    }
    case 5: {
        if (!dm->hJobName) break;
        const auto* p = static_cast<const WCHAR*>(GlobalLock(dm->hJobName));
        if (!p) break;
        const size_t chars = GlobalSize(dm->hJobName) / sizeof(WCHAR);
        size_t n = 0;
        while (n < chars && p[n]) ++n;
        const std::u16string name(p, n);
        GlobalUnlock(dm->hJobName);
        return FromText(name, destination, size);
    }
    case 6: {
        std::u16string port;
        if (!PortName(dm, port)) break;
        return FromText(port, destination, size);
    }
    case 7: {
        // A port beginning with two backslashes is a UNC name already;
        // any other asks for the network connection behind it.
        std::u16string port;
        if (!PortName(dm, port)) break;
        if (port.size() >= kPathChars) port.resize(kPathChars - 1);
        if (port.compare(0, 2, u"\\\\") == 0) return FromText(port, destination, size);
        WCHAR unc[kPathChars];
        DWORD room = kPathChars;
        if (WNetGetConnectionW(port.c_str(), unc, &room) != 0) break;
        unc[kPathChars - 1] = 0;
        return FromText(unc, destination, size);
    }
    case 8: {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d.%04d", dm->bVersionMajor, dm->bVersionMinor, dm->wVersionBuild);
        return FromText(vn::FromUtf8(text), destination, size);
    }
    case 79:
        return Protocol(destination, size, [&](LPWSTR d, int cap) { return DDIGetPDDVersion(dm, d, cap); });
    case 177: return PddName(dm, true, destination, size);
    case 178: return PddName(dm, false, destination, size);
    default: return FALSE;
    }
    *size = 0;
    return FALSE;
}

VN_EXPORT BOOL DDISetString(DRIVERDEVMODE*, DWORD, LPCWSTR, LPDWORD) { return FALSE; }

VN_EXPORT LONG DDIGetKeywordNumOptions(DRIVERDEVMODE* dm, DWORD keyword) {
    const KeywordRow* row = FindKeyword(keyword);
    if (!row || !HasConfig(dm)) return -1;
    return SECTINFO_GetEntryCount(dm, row->countSection);
}

VN_EXPORT LONG DDIGetKeywordDefaultOption(DRIVERDEVMODE* dm, DWORD keyword) {
    const KeywordRow* row = FindKeyword(keyword);
    if (!row || !HasConfig(dm)) return -1;
    return SECTINFO_GetDefaultEntry(dm, row->countSection);
}

VN_EXPORT BOOL DDIGetKeywordOptionString(DRIVERDEVMODE* dm, DWORD keyword, LONG option, LPWSTR destination,
                                         LPDWORD size) {
    return OptionText(dm, keyword, option, destination, size, false);
}

VN_EXPORT BOOL DDIGetKeywordOptionTranslation(DRIVERDEVMODE* dm, DWORD keyword, LONG option, LPWSTR destination,
                                              LPDWORD size) {
    return OptionText(dm, keyword, option, destination, size, true);
}

VN_EXPORT BOOL DDISetDialogResult(DRIVERDEVMODE* dm, DWORD result) {
    if (!dm) return FALSE;
    auto* saved = static_cast<DRIVERDEVMODE*>(VnPtrLookup(dm->dwSavedDevmode));
    switch (result) {
    case DDI_DIALOG_CANCEL:
        dm->dwDialogResult = (dm->dwDialogResult & DMDLG_STORED) ? DMDLG_STORED : 0;
        return TRUE;
    case DDI_DIALOG_OK:
        if (saved) UpdateSavedCopy(dm, saved);
        dm->dwDialogResult = DMDLG_ACCEPTED;
        return TRUE;
    case DDI_DIALOG_STORE: {
        const bool userDefaults = (dm->dwDialogResult & DMDLG_USER_DEFAULTS) != 0;
        if (saved) {
            UpdateSavedCopy(dm, saved);
            if (userDefaults && !StorePrinterDefaults(dm)) return FALSE;
            dm->dwDialogResult = DMDLG_ACCEPTED;
            return TRUE;
        }
        if (!StorePrinterDefaults(dm)) return FALSE;
        dm->dwDialogResult = userDefaults ? (DMDLG_ACCEPTED | DMDLG_STORED) : DMDLG_ACCEPTED;
        return TRUE;
    }
    default: return FALSE;
    }
}

VN_EXPORT void DDIGetCustDataPtr(DRIVERDEVMODE* dm, void** out) {
    if (!out) return;
    *out = dm ? ENV_CustDataPointer(dm) : nullptr;
}
