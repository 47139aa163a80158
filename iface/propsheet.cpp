// The property-sheet entry points of the printer interface library: the
// document sheets of an application (and of the printer's user defaults),
// the printer sheet, and the document settings without the common UI.
//
// The driver draws no page of its own. It gives the plug-in a working
// devmode, adds the plug-in's pages through the common UI's callback,
// answers the header request and, when the sheet closes, writes the outcome
// back: into the application's output devmode, or into the printer's stored
// defaults. A plug-in without "OEM_GetPropertyPages" receives every call
// through its own sheet entries instead.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/drvlib.h"
#include "devmode/envdefaults.h"
#include "iface/iface.h"
#include "iface/propsheet.h"
#include "settings/envstore.h"
#include "settings/oemwrap.h"
#include "settings/prndata.h"
#include "settings/sectacc.h"
#include "settings/xfer.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"

namespace {

constexpr DWORD kNameChars = MAX_PATH + 1;
constexpr WORD kHeaderFlags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;

// What one open sheet keeps from INIT to DESTROY besides its working
// devmode: its title (the header request hands out a pointer into it, so
// each sheet has its own, and a second sheet for another printer leaves the
// first one's title alone) and, for the printer sheet, the devmode as INIT
// read it.
struct Sheet {
    std::u16string title;
    std::vector<BYTE> snapshot;
};

std::mutex g_sheetsLock;
std::map<const DRIVERDEVMODE*, Sheet> g_sheets;

Sheet& SheetOf(const DRIVERDEVMODE* dm) {
    std::lock_guard<std::mutex> lock(g_sheetsLock);
    return g_sheets[dm];
}

void ForgetSheet(const DRIVERDEVMODE* dm) {
    std::lock_guard<std::mutex> lock(g_sheetsLock);
    g_sheets.erase(dm);
}

// The header's printer name points at the name read for this call while
// the call runs, and at the caller's own again afterwards.
class NameForCall {
public:
    NameForCall(LPWSTR* field, LPWSTR name) : field_(field), caller_(*field) { *field_ = name; }
    ~NameForCall() { *field_ = caller_; }
    NameForCall(const NameForCall&) = delete;
    NameForCall& operator=(const NameForCall&) = delete;

private:
    LPWSTR* field_;
    LPWSTR caller_;
};

// The caller's output buffer size: cbOut, or without it the output's own
// dmSize + dmDriverExtra.
DWORD OutputSize(const DOCUMENTPROPERTYHEADER* header) {
    if (!header->pdmOut) return 0;
    if (header->cbOut) return header->cbOut;
    return ENV_DevmodeTotal(static_cast<const DEVMODEW*>(header->pdmOut));
}

DWORD InputSize(const DOCUMENTPROPERTYHEADER* header) {
    return header->pdmIn ? ENV_DevmodeTotal(static_cast<const DEVMODEW*>(header->pdmIn)) : 0;
}

void AnswerHeader(LPARAM param, Sheet& sheet, LPCWSTR name) {
    auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(param);
    if (!h) return;
    sheet.title = name;
    h->Flags = kHeaderFlags;
    h->pTitle = sheet.title.data();
    h->hInst = IFACE_Instance();
}

// Forgets the saved-devmode reference of the working devmode.
void ReleaseSaved(DRIVERDEVMODE* dm) {
    if (dm->dwSavedDevmode) VnPtrRelease(dm->dwSavedDevmode);
    dm->dwSavedDevmode = 0;
}

// Fields that are not settings: run-time values of this process, the
// dialog state and the saved-devmode reference. The printer sheet never
// writes them back into the stored defaults.
struct Span {
    size_t offset, size;
};
constexpr Span kNotSettings[] = {
    {offsetof(DRIVERDEVMODE, hPrinter), 4},          {offsetof(DRIVERDEVMODE, dwOwner), 4},
    {offsetof(DRIVERDEVMODE, bFontSubSession), 1},   {offsetof(DRIVERDEVMODE, sFontSubDevCount), 4},
    {offsetof(DRIVERDEVMODE, hFontSubDevNames), 12}, {offsetof(DRIVERDEVMODE, dwCustDataPtr), 4},
    {offsetof(DRIVERDEVMODE, hFontSubTable), 4},     {offsetof(DRIVERDEVMODE, hJobName), 4},
    {offsetof(DRIVERDEVMODE, bGrayOverride), 1},     {offsetof(DRIVERDEVMODE, hConfig), 4},
    {offsetof(DRIVERDEVMODE, hPlugInSession), 12},   {offsetof(DRIVERDEVMODE, hLongPrinterName), 4},
    {offsetof(DRIVERDEVMODE, dwDialogResult), 4},    {offsetof(DRIVERDEVMODE, dwSavedDevmode), 4},
    {offsetof(DRIVERDEVMODE, sChangeCounter), 2},
};

bool IsSetting(size_t offset) {
    for (const Span& s : kNotSettings)
        if (offset >= s.offset && offset < s.offset + s.size) return false;
    return true;
}

// Writes into `current` every setting byte in which `edited` differs from
// `before`, over the smallest of the three.
void WriteChangedBytes(DRIVERDEVMODE* current, const DRIVERDEVMODE* edited, const std::vector<BYTE>& before) {
    size_t n = std::min<size_t>(ENV_DevmodeTotal(&current->dm), ENV_DevmodeTotal(&edited->dm));
    n = std::min(n, before.size());
    auto* out = reinterpret_cast<BYTE*>(current);
    const auto* in = reinterpret_cast<const BYTE*>(edited);
    for (size_t i = 0; i < n; ++i)
        if (in[i] != before[i] && IsSetting(i)) out[i] = in[i];
}

// The working devmode of a sheet, or NULL (and the devmode freed) when its
// configuration cannot be had: a plug-in that refused the configuration
// would otherwise show and store settings that no configuration checked.
DRIVERDEVMODE* WithConfiguration(DRIVERDEVMODE* dm) {
    if (dm && !SECTACC_RetrieveDeviceInfo(dm)) {
        ENV_FreeDevmode(dm);
        return nullptr;
    }
    return dm;
}

LONG DocumentSheet(PROPSHEETUI_INFO* info, LPARAM param, DOCUMENTPROPERTYHEADER* header, DWORD entryType,
                   LPWSTR name) {
    DRIVERDEVMODE* dm = nullptr;
    if (info->Reason == PROPSHEETUI_REASON_INIT)
        dm = WithConfiguration(
            GetDM(header->hPrinter, static_cast<const DEVMODEW*>(header->pdmIn), InputSize(header), name));
    else
        dm = reinterpret_cast<DRIVERDEVMODE*>(info->UserData);
    if (!dm) return -1;
    auto callback = reinterpret_cast<PFNCOMPROPSHEET>(info->pfnComPropSheet);

    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        // The working devmode starts undecided, whatever dialog state the
        // stored defaults carried.
        dm->dwDialogResult = 0;
        dm->dwSavedDevmode = 0;
        if (header->pdmOut && header->pdmOut != dm && OutputSize(header) >= ENV_DevmodeTotal(&dm->dm))
            dm->dwSavedDevmode = VnPtrRegister(header->pdmOut);
        Reg_CreateUMPDKey(header->hPrinter, dm, FALSE);
        SheetOf(dm).title = name;
        AddPropertyPages(dm, name, info->hComPropSheet, callback, entryType);
        if (entryType == OEMSESSION_USER_DEFAULTS) dm->dwDialogResult |= DMDLG_USER_DEFAULTS;
        info->UserData = reinterpret_cast<ULONG_PTR>(dm);
        info->Result = 0;
        return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        AnswerHeader(param, SheetOf(dm), name);
        return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
        const auto* result = reinterpret_cast<const SETRESULT_INFO*>(param);
        if (!result) return -1;
        // The caller's buffer holds OutputSize bytes: nothing is written past
        // them.
        if (result->Result == 1 && (header->fMode & (DM_UPDATE | DM_COPY)) && header->pdmOut)
            ConvertDevmodeOut(&dm->dm, static_cast<const DEVMODEW*>(header->pdmIn),
                              static_cast<DEVMODEW*>(header->pdmOut), OutputSize(header));
        info->Result = static_cast<ULONG_PTR>(result->Result);
        return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: {
        OEMEndSession(dm);
        if ((header->fMode & (DM_COPY | DM_MODIFY)) && header->pdmOut && (dm->dwDialogResult & DMDLG_ACCEPTED))
            info->Result = 1;
        if (callback)
            callback(info->hComPropSheet, CPSFUNC_SET_RESULT, static_cast<LPARAM>(info->hComPropSheet),
                     static_cast<LPARAM>(info->Result));
        info->UserData = 0;
        // What the sheet's close stores is one store commit: a kill between
        // its writes leaves all of them old or all new.
        VnBeginStoreCommit();
        if (!(dm->wPDL & DMPDL_COLOR)) UpdateXferArrays(dm);
        if (dm->dwDialogResult & DMDLG_ACCEPTED) {
            DRIVERDEVMODE* current = ENV_GetPrinterDefaults(header->hPrinter, 0, name);
            if (current && current->sChangeCounter != dm->sChangeCounter) {
                OEMWriteCustData(dm);
                Reg_CreateUMPDKey(dm->hPrinter, dm, TRUE);
            }
            if (current) ENV_FreeDevmode(current);
        }
        VnEndStoreCommit(TRUE);
        ReleaseSaved(dm);
        ForgetSheet(dm);
        ENV_FreeDevmode(dm);
        return 1;
    }
    default:
        return -1;
    }
}

LONG DeviceSheet(PROPSHEETUI_INFO* info, LPARAM param, DEVICEPROPERTYHEADER* header, LPWSTR name) {
    auto callback = reinterpret_cast<PFNCOMPROPSHEET>(info->pfnComPropSheet);
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        DRIVERDEVMODE* dm = WithConfiguration(ENV_GetPrinterDefaults(header->hPrinter, 0, name));
        if (!dm) return -1;
        dm->dwDialogResult = 0;
        const DWORD total = ENV_DevmodeTotal(&dm->dm);
        // The plug-in's OK copies its edits into this copy; the snapshot
        // below is what the write-back compares with, since nothing else
        // writes it.
        void* copy = vn::AllocLocked(total);
        if (copy) std::memcpy(copy, dm, total);
        dm->dwSavedDevmode = copy ? VnPtrRegister(copy) : 0;
        Reg_CreateUMPDKey(header->hPrinter, dm, FALSE);
        ENV_SetCustDataPointer(dm);
        Sheet& sheet = SheetOf(dm);
        sheet.title = name;
        const auto* bytes = reinterpret_cast<const BYTE*>(dm);
        sheet.snapshot.assign(bytes, bytes + total);
        info->UserData = reinterpret_cast<ULONG_PTR>(dm);
        AddDevicePropertyPages(dm, name, info->hComPropSheet, callback);
        return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* dm = reinterpret_cast<DRIVERDEVMODE*>(info->UserData);
        if (!dm) return -1;
        AnswerHeader(param, SheetOf(dm), name);
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
        const auto* result = reinterpret_cast<const SETRESULT_INFO*>(param);
        if (!result) return -1;
        info->Result = static_cast<ULONG_PTR>(result->Result);
        return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: {
        auto* dm = reinterpret_cast<DRIVERDEVMODE*>(info->UserData);
        if (!dm) return 1;
        OEMEndSession(dm);
        // The byte copy shares the long-name block of the defaults: it is
        // freed as bytes only.
        vn::FreeLocked(VnPtrLookup(dm->dwSavedDevmode));
        ReleaseSaved(dm);
        // An accepted sheet whose settings the printer did not store answers
        // -1, so that the user is not told they were kept.
        LONG answer = 1;
        // The devmode, the plug-in's data and the port name of one OK are
        // one store commit: a kill between their writes leaves all of them
        // old or all new, and a refused devmode stores none of them.
        VnBeginStoreCommit();
        if (dm->dwDialogResult == DMDLG_ACCEPTED) {
            DRIVERDEVMODE* current = ENV_GetPrinterDefaults(header->hPrinter, 0, name);
            if (current) {
                std::vector<BYTE> before;
                {
                    std::lock_guard<std::mutex> lock(g_sheetsLock);
                    before.swap(g_sheets[dm].snapshot);
                }
                WriteChangedBytes(current, dm, before);
                if (!ENV_SetPrinterDefaults(header->hPrinter, current)) answer = -1;
                ENV_FreeDevmode(current);
            } else {
                answer = -1;
            }
        }
        if (dm->dwDialogResult == DMDLG_ACCEPTED) {
            RegSavePortName(header->hPrinter);
        } else {
            // A sheet that only showed the settings changes nothing the
            // user asked for: its note of the port waits for no other
            // process's hold of the store.
            vn::OptionalStoreWrites optional;
            RegSavePortName(header->hPrinter);
        }
        if (!VnEndStoreCommit(answer == 1) && dm->dwDialogResult == DMDLG_ACCEPTED) answer = -1;
        info->UserData = 0;
        ForgetSheet(dm);
        ENV_FreeDevmode(dm);
        return answer;
    }
    default: return -1;
    }
}

// Hands each page of the plug-in to the callback; the array is freed.
template <class Add>
void EachPage(HGLOBAL pages, DWORD count, Add add) {
    if (!pages) return;
    auto* first = static_cast<PROPSHEETPAGEW*>(GlobalLock(pages));
    if (first) {
        // Never past the block, whatever count the plug-in answered.
        const SIZE_T room = GlobalSize(pages) / sizeof(PROPSHEETPAGEW);
        const DWORD n = count < room ? count : static_cast<DWORD>(room);
        for (DWORD i = 0; i < n; ++i) add(&first[i]);
        GlobalUnlock(pages);
    }
    GlobalFree(pages);
}

}  // namespace

DWORD GetEntryType(const DOCUMENTPROPERTYHEADER* header) {
    if (!header) return 0;
    if (header->fMode & DM_USER_DEFAULT) return OEMSESSION_USER_DEFAULTS;
    const int platform = DRVLIB_GetWindowsVersion();
    if (platform != VN_PLATFORM_WIN2K && platform != VN_PLATFORM_WINXP) return 0;
    WCHAR path[MAX_PATH + 1] = {};
    if (!GetModuleFileNameW(0, path, MAX_PATH)) return 0;
    LPCWSTR base = path;
    for (LPCWSTR p = path; *p; ++p)
        if (*p == u'\\') base = p + 1;
    if (base == path)
        for (LPCWSTR p = path; *p; ++p)
            if (*p == u'/') base = p + 1;
    return lstrcmpiW(base, u"Explorer.exe") == 0 ? OEMSESSION_USER_DEFAULTS : 0;
}

LONG AddPropertyPages(DRIVERDEVMODE* dm, LPCWSTR printerName, HANDLE sheet, PFNCOMPROPSHEET callback,
                      DWORD entryType) {
    HGLOBAL pages = 0;
    DWORD count = 0;
    OEMGetPropertyPages(dm, printerName, IFACE_Instance(), entryType, &pages, &count);
    EachPage(pages, count, [&](PROPSHEETPAGEW* page) {
        if (callback) callback(sheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(page), 0);
    });
    return 1;
}

LONG AddDevicePropertyPages(DRIVERDEVMODE* dm, LPCWSTR printerName, HANDLE sheet, PFNCOMPROPSHEET callback) {
    HGLOBAL pages = 0;
    DWORD count = 0;
    OEMGetPropertyPages(dm, printerName, IFACE_Instance(), OEMSESSION_DEV_PROPERTIES, &pages, &count);
    EachPage(pages, count, [&](PROPSHEETPAGEW* page) {
        INSERTPSUIPAGE_INFO insert{};
        insert.cbSize = sizeof insert;
        insert.Type = PSUIPAGEINSERT_PROPSHEETPAGE;
        insert.Mode = INSPSUIPAGE_MODE_LAST_CHILD;
        insert.dwData1 = reinterpret_cast<ULONG_PTR>(page);
        if (callback) callback(sheet, CPSFUNC_INSERT_PSUIPAGEW, 0, reinterpret_cast<LPARAM>(&insert));
    });
    return 1;
}

LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* header) {
    if (!header) return -1;
    if (header->fMode == 0 || !header->pdmOut)
        return static_cast<LONG>(DRIVER_DM_SIZE + OEMGetCustDataSize(header->pszPrinterName) +
                                 OEMGetCustDataSizeEx(header->pszPrinterName, header->hPrinter));
    DRIVERDEVMODE* dm = GetDM(header->hPrinter, static_cast<const DEVMODEW*>(header->pdmIn), InputSize(header),
                              header->pszPrinterName);
    if (!dm) return -1;
    LONG result = 1;
    if ((header->fMode & (DM_UPDATE | DM_COPY)) &&
        !ConvertDevmodeOut(&dm->dm, static_cast<const DEVMODEW*>(header->pdmIn),
                           static_cast<DEVMODEW*>(header->pdmOut), OutputSize(header)))
        result = -1;
    ENV_FreeDevmode(dm);
    return result;
}

VN_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM param) {
    IFACE_EnsureAttached();
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info ? info->lParamInit : param);
    if (!header) return -1;
    const DWORD entryType = GetEntryType(header);
    WCHAR name[kNameChars] = {};
    if (!GetPrinterName(header->hPrinter, name, kNameChars)) return -1;
    NameForCall swap(&header->pszPrinterName, name);
    if (!info) return SimpleDocumentProperties(header);
    if (!OEMAsterixUI(name)) return OEMDocPropSheets(info, param);
    return DocumentSheet(info, param, header, entryType, name);
}

VN_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM param) {
    IFACE_EnsureAttached();
    if (!info || !info->lParamInit) return -1;
    auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
    WCHAR name[kNameChars] = {};
    if (!GetPrinterName(header->hPrinter, name, kNameChars) || !name[0]) return -1;
    NameForCall swap(&header->pszPrinterName, name);
    if (!OEMAsterixUI(name)) return OEMDevPropSheets(info, param);
    return DeviceSheet(info, param, header, name);
}
