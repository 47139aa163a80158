// The plug-in of the bundled sample printer, VNCL9000. The driver loads it
// as the PDD's path with the ending "DLL", so it is built as VNCL9000.so
// beside the PDD. It exports what a real plug-in would: the configuration
// check, sessions, start and end of a document, job and page header text,
// the inserted pages of its insert list and a small custom-data record
// behind the driver's 484 devmode bytes, saved in the printer's data
// (vncl9000_custdata.h), and one property page with the settings a user
// changes most, read and written through the driver-data API of the library
// that opened the session.
#include <cstdlib>
#include <cstring>

#include "records/devmode.h"
#include "records/oemplugin.h"
#include "samples/vncl9000_custdata.h"
#include "vnplat/dialog.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

using vncl9000::kSignature;
using vncl9000::SampleCustData;

constexpr WCHAR kDataValue[] = u"VNCL9000CustData";

// The record in the devmode, or NULL when the devmode has no room for it.
SampleCustData* Record(DRIVERDEVMODE* dm) {
    if (!dm || dm->wPrivSize != DRIVER_DM_SIZE) return nullptr;
    const DWORD total = static_cast<DWORD>(dm->dm.dmSize) + dm->dm.dmDriverExtra;
    if (total < DRIVER_DM_SIZE + sizeof(SampleCustData)) return nullptr;
    return reinterpret_cast<SampleCustData*>(reinterpret_cast<BYTE*>(dm) + DRIVER_DM_SIZE);
}

void Defaults(SampleCustData* r) {
    std::memset(r, 0, sizeof *r);
    r->signature = kSignature;
    r->version = vncl9000::kVersion;
}

// Sends bytes to the job through the job library's device writer.
LONG Send(DRIVERDEVMODE* dm, const char* text) {
    const HMODULE job = GetModuleHandleW(u"Varnospool.DLL");
    auto write = job ? reinterpret_cast<PDL_DEVICEWRITE>(GetProcAddress(job, "PDLDeviceWrite")) : nullptr;
    const LONG length = static_cast<LONG>(std::strlen(text));
    return write ? write(dm, text, length) : 0;
}

OEMSESSION g_lastSession = 0;
DWORD g_lastReason = 0;
HINSTANCE g_caller = 0;  // the library that opened the last session

// ---------------------------------------------------------------------------
// The settings page.

// The driver-data keys the page edits, and the session reason of the
// printer's user defaults (whose OK stores them).
constexpr DWORD kKeyPaper = 10, kKeyCopies = 21, kKeyNup = 43, kKeyDuplex = 49;
constexpr DWORD kUserDefaultsReason = 4;
constexpr DWORD kDialogCancel = 0, kDialogOk = 1, kDialogStore = 2;

struct PageItem {
    int id;
    const WCHAR* name;
    DWORD key;  // 0: the accounting number of the custom data
};
constexpr PageItem kItems[] = {
    {101, u"paper", kKeyPaper},   {102, u"duplex", kKeyDuplex}, {103, u"nup", kKeyNup},
    {104, u"copies", kKeyCopies}, {105, u"account", 0},
};
constexpr int kItemCount = sizeof kItems / sizeof kItems[0];
constexpr UINT kFieldChars = 31;  // the most characters an item's text may have

using GetDWordFn = LONG (*)(DRIVERDEVMODE*, DWORD);
using SetDWordFn = LONG (*)(DRIVERDEVMODE*, DWORD, LONG);
using SetResultFn = BOOL (*)(DRIVERDEVMODE*, DWORD);

// One open page: its devmode, the session reason, the items changed.
struct PageState {
    DRIVERDEVMODE* dm = nullptr;
    DWORD reason = 0;
    HINSTANCE caller = 0;
    bool changed[kItemCount] = {};
};
PageState g_page;

template <class F>
F Api(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(g_page.caller, name));
}

// A decimal number 0 ... 2^31-1, the whole text.
bool ParseNumber(const WCHAR* text, LONG* out) {
    if (!text[0]) return false;
    long long v = 0;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p < u'0' || *p > u'9') return false;
        v = v * 10 + (*p - u'0');
        if (v > 0x7FFFFFFF) return false;
    }
    *out = static_cast<LONG>(v);
    return true;
}

void ShowItems(HWND dialog) {
    auto get = Api<GetDWordFn>("DDIGetDWord");
    const SampleCustData* r = Record(g_page.dm);
    for (const PageItem& item : kItems) {
        LONG v = 0;
        if (item.key)
            v = get ? get(g_page.dm, item.key) : -1;
        else
            v = r && r->signature == kSignature ? static_cast<LONG>(r->accountId) : 0;
        WCHAR text[16];
        VnFormatW(text, 16, u"%d", v);
        VnDlgNameItem(dialog, item.id, item.name);
        SetDlgItemTextW(dialog, item.id, text);
    }
}

// Writes the changed items; false (nothing more written) at the first
// value the driver or the page refuses.
bool ApplyItems(HWND dialog) {
    auto set = Api<SetDWordFn>("DDISetDWord");
    if (!set) return false;
    LONG values[kItemCount] = {};
    for (int i = 0; i < kItemCount; ++i) {
        // One character more than the field holds: a longer text is
        // refused as a whole, not cut to its first characters and read.
        WCHAR text[kFieldChars + 2] = {};
        const UINT length = GetDlgItemTextW(dialog, kItems[i].id, text, kFieldChars + 2);
        if (g_page.changed[i] && (length > kFieldChars || !ParseNumber(text, &values[i]))) return false;
    }
    for (int i = 0; i < kItemCount; ++i) {
        if (!g_page.changed[i]) continue;
        const PageItem& item = kItems[i];
        if (!item.key) {
            SampleCustData* r = Record(g_page.dm);
            if (!r) return false;
            if (r->signature != kSignature) Defaults(r);
            r->accountId = static_cast<DWORD>(values[i]);
            continue;
        }
        const LONG result = set(g_page.dm, item.key, values[i]);
        // Duplex 0 turns duplex off and answers 0.
        const bool ok = item.key == kKeyDuplex ? (values[i] == 0 ? result == 0 : result == values[i]) : result > 0;
        if (!ok) return false;
    }
    return true;
}

LONG_PTR SettingsPage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        const PageState fetched = g_page;
        g_page = PageState{};
        g_page.dm = reinterpret_cast<DRIVERDEVMODE*>(page->lParam);
        g_page.reason = fetched.reason;
        g_page.caller = fetched.caller;
        ShowItems(dialog);
        return 1;
    }
    case WM_COMMAND:
        for (int i = 0; i < kItemCount; ++i)
            if (kItems[i].id == LOWORD(static_cast<DWORD>(wParam)) && HIWORD(static_cast<DWORD>(wParam)) == EN_CHANGE)
                g_page.changed[i] = true;
        return 1;
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
        auto setResult = Api<SetResultFn>("DDISetDialogResult");
        if (n->hdr.code == PSN_APPLY) {
            if (!ApplyItems(dialog)) {
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_INVALID);
                return 1;
            }
            // Stored defaults that the printer did not take are refused
            // values: the sheet must not close as if they were kept.
            if (setResult &&
                !setResult(g_page.dm, g_page.reason == kUserDefaultsReason ? kDialogStore : kDialogOk)) {
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_INVALID);
                return 1;
            }
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
        } else if (n->hdr.code == PSN_RESET) {
            if (setResult) setResult(g_page.dm, kDialogCancel);
        }
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

VN_EXPORT OEMSESSION OEM_BeginSession(DRIVERDEVMODE*, HINSTANCE caller, LPCWSTR, DWORD, DWORD reason) {
    // Any non-zero number will do; it only has to differ from an open one.
    g_lastSession = (g_lastSession + 1) % 0x10000 + (reason + 1) * 0x10000;
    g_lastReason = reason;
    g_caller = caller;
    return g_lastSession;
}

// One page, "Settings", in one global block that the driver frees.
VN_EXPORT BOOL OEM_GetPropertyPages(DRIVERDEVMODE* dm, HGLOBAL* pages, LPDWORD count) {
    if (!dm || !pages || !count) return FALSE;
    *count = 0;
    // The session the pages belong to; others may open while they show.
    g_page = PageState{};
    g_page.reason = g_lastReason;
    g_page.caller = g_caller;
    *pages = GlobalAlloc(GHND, sizeof(PROPSHEETPAGEW));
    auto* page = *pages ? static_cast<PROPSHEETPAGEW*>(GlobalLock(*pages)) : nullptr;
    if (!page) {
        if (*pages) GlobalFree(*pages);
        *pages = 0;
        return FALSE;
    }
    page->dwSize = sizeof(PROPSHEETPAGEW);
    page->dwFlags = PSP_USETITLE;
    page->pszTitle = u"Settings";
    page->pfnDlgProc = SettingsPage;
    page->lParam = reinterpret_cast<LPARAM>(dm);
    GlobalUnlock(*pages);
    *count = 1;
    return TRUE;
}

VN_EXPORT BOOL OEM_EndSession(DRIVERDEVMODE*) { return TRUE; }

// The configuration is this printer's when its model name is the sample's.
// Accepts the configuration for this model, and for a devmode that has no
// model yet (the driver loads the configuration before it makes the printer's
// first default devmode).
VN_EXPORT BOOL OEM_GetConfig(DRIVERDEVMODE* dm, DWORD) {
    if (!dm) return FALSE;
    return dm->szModelName[0] == 0 ||
           std::strncmp(dm->szModelName, "Varno ColorLaser 9000", CCHMODELNAME) == 0;
}

VN_EXPORT DWORD OEM_StartDoc(DRIVERDEVMODE* dm, LPCWSTR) { return dm ? 1 : 0; }

VN_EXPORT BOOL OEM_EndDoc(DRIVERDEVMODE*) { return TRUE; }

VN_EXPORT BOOL OEM_AbortDoc(DRIVERDEVMODE*) { return TRUE; }

VN_EXPORT LONG OEM_PJLCustJobHeader(DRIVERDEVMODE* dm, DWORD, LPVOID custData) {
    const auto* r = static_cast<const SampleCustData*>(custData);
    if (r && r->signature == kSignature && r->accountId) {
        char line[64];
        VnFormatA(line, sizeof line, "@PJL SET JOBATTR=\"ACCOUNT=%u\"\r\n", r->accountId);
        return Send(dm, line);
    }
    return Send(dm, "@PJL COMMENT \"Varno ColorLaser 9000 sample plug-in\"\r\n");
}

VN_EXPORT LONG OEM_PDLCustPageHeader(DRIVERDEVMODE* dm, DWORD, LPVOID) {
    // Print direction 0: every page starts unrotated.
    return Send(dm, "\x1b&a0P");
}

// The inserted pages of the insert list, one an answer: handle 0 asks for
// the first; the next handle, or 0 after the last. The first answer's count
// is the number of entries after it. NULL pointers end the enumeration.
VN_EXPORT DWORD OEM_GetIPPInfo(DRIVERDEVMODE* dm, DWORD handle, LPDWORD page, LPDWORD tray, LPDWORD kind,
                               LPDWORD count) {
    const SampleCustData* r = Record(dm);
    if (!r || r->signature != kSignature || !page || !tray || !kind || !count) return 0;
    const DWORD entries = r->insertCount < vncl9000::kMaxInserts ? r->insertCount : vncl9000::kMaxInserts;
    if (handle >= entries) return 0;
    const vncl9000::SampleInsert& e = r->inserts[handle];
    *page = e.page;
    *tray = e.tray;
    *kind = e.kind;
    *count = entries - 1;
    return handle + 1 < entries ? handle + 1 : 0;
}

// The watermarks the plug-in answers itself: indexes 1 and 2, in the DejaVu
// face that the machine's fonts folder holds. Every other index is answered
// 0, which leaves it to the watermark INI file (samples/VNWMARK.INI).
VN_EXPORT LONG OEM_GetWmarkParamsEx(DRIVERDEVMODE*, DWORD index, LPVOID text, LPVOID face, LPVOID style,
                                    LPVOID weight, LPVOID size, LPVOID angle, LPVOID red, LPVOID green, LPVOID blue,
                                    LPVOID x, LPVOID y, LPVOID flags) {
    struct Mark {
        const char16_t* text;
        DWORD style;  // bit 0 italic, bit 1 bold
        LONG weight, size, angle, red, green, blue, x, y;
        DWORD flags;  // bit 0 opaque
    };
    static const Mark kMarks[] = {
        {u"CONFIDENTIAL", 2, -1, 72, 450, 192, 0, 0, 0, 0, 0},
        {u"DRAFT", 1, 400, 96, 0, 128, 128, 128, 0, -1440, 1},
    };
    if (index < 1 || index > 2 || !text || !face) return 0;
    const Mark& m = kMarks[index - 1];
    lstrcpyW(static_cast<LPWSTR>(text), m.text);
    lstrcpyW(static_cast<LPWSTR>(face), u"DejaVu Sans");
    const struct {
        LPVOID to;
        LONG value;
    } fields[] = {{style, static_cast<LONG>(m.style)}, {weight, m.weight}, {size, m.size}, {angle, m.angle},
                  {red, m.red}, {green, m.green}, {blue, m.blue}, {x, m.x}, {y, m.y},
                  {flags, static_cast<LONG>(m.flags)}};
    for (const auto& f : fields)
        if (f.to) *static_cast<LONG*>(f.to) = f.value;
    return 1;
}

VN_EXPORT DWORD OEM_GetCustDataSize() { return sizeof(SampleCustData); }

VN_EXPORT BOOL OEM_InitCustDataEx(DRIVERDEVMODE* dm, HINSTANCE) {
    SampleCustData* r = Record(dm);
    if (!r) return FALSE;
    Defaults(r);
    return TRUE;
}

VN_EXPORT BOOL OEM_ReadCustData(DRIVERDEVMODE* dm) {
    SampleCustData* r = Record(dm);
    if (!r) return FALSE;
    SampleCustData stored{};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(dm->hPrinter, kDataValue, &type, reinterpret_cast<LPBYTE>(&stored), sizeof stored,
                        &needed) == 0 &&
        type == REG_BINARY && needed == sizeof stored && stored.signature == kSignature)
        *r = stored;
    else if (r->signature != kSignature)
        Defaults(r);
    return TRUE;
}

VN_EXPORT BOOL OEM_WriteCustData(DRIVERDEVMODE* dm) {
    SampleCustData* r = Record(dm);
    if (!r || r->signature != kSignature) return FALSE;
    return SetPrinterDataW(dm->hPrinter, kDataValue, REG_BINARY, reinterpret_cast<LPBYTE>(r), sizeof *r) == 0;
}
