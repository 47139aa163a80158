// The recording test plug-in. It logs every call with its arguments, one
// line per call, to the file named by VN_OEMREC_LOG, and takes its
// behaviour from the environment (the driver unloads it between calls):
//   VN_OEMREC_REFUSE    "1": OEM_BeginSession refuses (returns 0)
//   VN_OEMREC_GETCONFIG result of OEM_GetConfig (default 1)
//   VN_OEMREC_STARTDOC  result of OEM_StartDoc (default 1)
//   VN_OEMREC_HOOK      old-style hooks: "neg" always -1, "big" 5000 then 0,
//                       "twice" 1024 twice then 0, else "HOOK" once then 0
//   VN_OEMREC_PAGES     the number of property pages it offers (default 2)
//   VN_OEMREC_SCRIPT    what the user does on the first page when the sheet
//                       closes (OK or cancel): steps separated by ';', each
//                       "KEY=VALUE" (DDISetDWord) or "result=R"
//                       (DDISetDialogResult), applied in order through the
//                       driver-data API of the library whose instance
//                       OEM_BeginSession received
// Session handles count up from 101 through VN_OEMREC_COUNT, which the
// plug-in keeps in the environment.
//
//   VN_OEMREC_WMARK     the watermark settings it answers (see FillWatermark)
//
// Built as several libraries: OEMREC_NEW exports the "OEM_" names (with
// OEMREC_WMARKEX also "OEM_GetWmarkParamsEx"), OEMREC_OLD the older names,
// both together bind both; OEMREC_SHEETS
// exports only the two property-sheet entries, which log each call.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/devmode.h"
#include "records/oemplugin.h"
#include "vnplat/dialog.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

[[maybe_unused]] std::string Narrow(const char16_t* s) {
    std::string out;
    if (!s) return "(null)";
    for (; *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
    return out;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    const char* path = std::getenv("VN_OEMREC_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

long NextCount(const char* name) {
    const long n = EnvNumber(name, 0) + 1;
    setenv(name, std::to_string(n).c_str(), 1);
    return n;
}

[[maybe_unused]] unsigned Session(const DRIVERDEVMODE* dm) { return dm ? dm->hPlugInSession : 0; }
[[maybe_unused]] unsigned Saved(const DRIVERDEVMODE* dm) { return dm ? dm->hSavedSession : 0; }

[[maybe_unused]] LONG OldHook(const char* which, DRIVERDEVMODE* dm, LPBYTE buffer, LONG size, DWORD hook, LPVOID cust) {
    const char* mode = std::getenv("VN_OEMREC_HOOK");
    const std::string m = mode ? mode : "";
    const long call = NextCount("VN_OEMREC_HOOKCALLS");
    if (m != "neg") Log("%s size=%d hook=%u cust=%d call=%ld", which, size, hook, cust ? 1 : 0, call);
    (void)dm;
    if (m == "neg") return -1;
    if (m == "big") {
        if (call > 1) return 0;
        std::memset(buffer, 'B', static_cast<size_t>(size));
        return 5000;
    }
    if (m == "twice") {
        if (call > 2) return 0;
        std::memset(buffer, call == 1 ? '1' : '2', static_cast<size_t>(size));
        return 1024;
    }
    if (call > 1) return 0;
    std::memcpy(buffer, "HOOK", 4);
    return 4;
}

// The watermark answer: VN_OEMREC_WMARK holds "KEY=VALUE" steps separated
// by '|' (text, face, style, weight, size, angle, red, green, blue, x, y,
// flags, result); texts are written as given, at most 64 characters. Without
// it nothing is filled and the result is `fallback`.
[[maybe_unused]] LONG FillWatermark(LPVOID text, LPVOID face, LPVOID style, LPVOID weight, LPVOID size, LPVOID angle,
                                    LPVOID red, LPVOID green, LPVOID blue, LPVOID x, LPVOID y, LPVOID flags,
                                    LONG fallback) {
    const char* setting = std::getenv("VN_OEMREC_WMARK");
    if (!setting) return fallback;
    LONG result = 1;
    std::string rest = setting;
    while (!rest.empty()) {
        const size_t end = rest.find('|');
        const std::string step = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        const size_t eq = step.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = step.substr(0, eq), value = step.substr(eq + 1);
        if (key == "text" || key == "face") {
            auto* out = static_cast<char16_t*>(key == "text" ? text : face);
            size_t i = 0;
            for (; i < value.size() && i < 64; ++i) out[i] = static_cast<unsigned char>(value[i]);
            out[i] = 0;
            continue;
        }
        const LONG n = static_cast<LONG>(std::strtol(value.c_str(), nullptr, 10));
        if (key == "result") {
            result = n;
            continue;
        }
        const struct {
            const char* name;
            LPVOID target;
        } fields[] = {{"style", style}, {"weight", weight}, {"size", size},   {"angle", angle},
                      {"red", red},     {"green", green},   {"blue", blue},   {"x", x},
                      {"y", y},         {"flags", flags}};
        for (const auto& f : fields)
            if (key == f.name && f.target) *static_cast<LONG*>(f.target) = n;
    }
    return result;
}

// The instance of the library that opened the last session: its
// driver-data API edits the devmode.
[[maybe_unused]] HINSTANCE g_caller = 0;
// The same when the pages were fetched: other sessions may open meanwhile.
[[maybe_unused]] HINSTANCE g_pagesCaller = 0;
[[maybe_unused]] const char16_t* const kPageTitles[] = {u"Page 1", u"Page 2", u"Page 3", u"Page 4"};

[[maybe_unused]] void RunScript(DRIVERDEVMODE* dm) {
    const char* script = std::getenv("VN_OEMREC_SCRIPT");
    if (!script) return;
    using SetDWord = LONG (*)(DRIVERDEVMODE*, DWORD, LONG);
    using SetResult = BOOL (*)(DRIVERDEVMODE*, DWORD);
    auto setDWord = reinterpret_cast<SetDWord>(GetProcAddress(g_pagesCaller, "DDISetDWord"));
    auto setResult = reinterpret_cast<SetResult>(GetProcAddress(g_pagesCaller, "DDISetDialogResult"));
    std::string rest = script;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string step = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        const size_t eq = step.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = step.substr(0, eq);
        const long value = std::strtol(step.c_str() + eq + 1, nullptr, 10);
        if (key == "result") {
            const BOOL r = setResult ? setResult(dm, static_cast<DWORD>(value)) : -1;
            Log("SetDialogResult %ld -> %d", value, r);
        } else {
            const LONG r = setDWord ? setDWord(dm, static_cast<DWORD>(std::strtol(key.c_str(), nullptr, 10)),
                                               static_cast<LONG>(value))
                                    : -1;
            Log("SetDWord %s=%ld -> %d", key.c_str(), value, r);
        }
    }
}

// A page's procedure: the page's lParam is the devmode, its title names it.
[[maybe_unused]] LONG_PTR PageProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    static DRIVERDEVMODE* s_dm = nullptr;
    if (message == WM_INITDIALOG) {
        const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        s_dm = reinterpret_cast<DRIVERDEVMODE*>(page->lParam);
        Log("PageInit title=%s size=%u session=%u", Narrow(page->pszTitle).c_str(), page->dwSize, Session(s_dm));
        SetDlgItemTextW(dialog, 1, page->pszTitle);
        VnDlgNameItem(dialog, 1, u"title");
        return 1;
    }
    if (message != WM_NOTIFY) return 0;
    const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
    WCHAR title[16] = {};
    GetDlgItemTextW(dialog, 1, title, 16);
    const bool first = Narrow(title) == "Page 1";
    Log("PageNotify title=%s code=%s", Narrow(title).c_str(), n->hdr.code == PSN_APPLY ? "apply" : "reset");
    if (first) RunScript(s_dm);
    return 1;
}

}  // namespace

#ifdef OEMREC_NEW
EXPORT OEMSESSION OEM_BeginSession(DRIVERDEVMODE* dm, HINSTANCE caller, LPCWSTR name, DWORD zero, DWORD reason) {
    const bool refuse = EnvNumber("VN_OEMREC_REFUSE", 0) != 0;
    const OEMSESSION h = refuse ? 0 : static_cast<OEMSESSION>(100 + NextCount("VN_OEMREC_COUNT"));
    Log("BeginSession reason=%u name=%s zero=%u instance=%u before=%u saved=%u -> %u", reason, Narrow(name).c_str(),
        zero, caller, Session(dm), Saved(dm), h);
    g_caller = caller;
    return h;
}
EXPORT BOOL OEM_EndSession(DRIVERDEVMODE* dm) {
    Log("EndSession session=%u saved=%u", Session(dm), Saved(dm));
    return TRUE;
}
EXPORT BOOL OEM_GetConfig(DRIVERDEVMODE* dm, DWORD value) {
    Log("GetConfig value=%u cfg=%d", value, dm && dm->hConfig ? 1 : 0);
    return static_cast<BOOL>(EnvNumber("VN_OEMREC_GETCONFIG", 1));
}
EXPORT DWORD OEM_StartDoc(DRIVERDEVMODE* dm, LPCWSTR doc) {
    Log("StartDoc doc=%s session=%u saved=%u", Narrow(doc).c_str(), Session(dm), Saved(dm));
    return static_cast<DWORD>(EnvNumber("VN_OEMREC_STARTDOC", 1));
}
EXPORT BOOL OEM_EndDoc(DRIVERDEVMODE* dm) {
    Log("EndDoc session=%u", Session(dm));
    return TRUE;
}
EXPORT BOOL OEM_AbortDoc(DRIVERDEVMODE* dm) {
    Log("AbortDoc session=%u", Session(dm));
    return TRUE;
}
EXPORT BOOL OEM_InitCustDataEx(DRIVERDEVMODE* dm, HINSTANCE caller) {
    Log("InitCustDataEx instance=%u size=%u", caller, dm ? dm->wPrivSize : 0);
    return TRUE;
}
EXPORT BOOL OEM_ReadCustData(DRIVERDEVMODE* dm) {
    Log("ReadCustData session=%u", Session(dm));
    return 7;
}
EXPORT BOOL OEM_WriteCustData(DRIVERDEVMODE* dm) {
    Log("WriteCustData session=%u", Session(dm));
    return 8;
}
EXPORT BOOL OEM_UpdateCustData(DRIVERDEVMODE* dm, DWORD value) {
    Log("UpdateCustData value=%u session=%u", value, Session(dm));
    return 9;
}
EXPORT DWORD OEM_GetCustDataSize() {
    Log("GetCustDataSize");
    return 64;
}
EXPORT LONG OEM_DevCaps(LPCWSTR device, DWORD reserved, DWORD cap, LPVOID out, DRIVERDEVMODE* dm, LPDWORD handled) {
    Log("DevCaps device=%s reserved=%u cap=%u out=%d dm=%d", Narrow(device).c_str(), reserved, cap, out ? 1 : 0,
        dm ? 1 : 0);
    *handled = 1;
    return 42;
}
EXPORT BOOL OEM_DevInstall(DRIVERDEVMODE* dm, DWORD a, LPCWSTR name, DWORD b, DWORD c, DWORD d) {
    Log("DevInstall name=%s zeros=%u%u%u%u session=%u", Narrow(name).c_str(), a, b, c, d, Session(dm));
    return TRUE;
}
EXPORT LONG OEM_PJLCustJobHeader(DRIVERDEVMODE* dm, DWORD hook, LPVOID cust) {
    Log("PJLCustJobHeader hook=%u cust=%d", hook, cust ? 1 : 0);
    (void)dm;
    return 11;
}
EXPORT LONG OEM_GetWmarkParams(DRIVERDEVMODE*, DWORD index, LPVOID text, LPVOID face, LPVOID style, LPVOID size,
                               LPVOID angle, LPVOID red, LPVOID green, LPVOID blue, LPVOID x, LPVOID y,
                               LPVOID flags) {
    Log("GetWmarkParams index=%u", index);
    return FillWatermark(text, face, style, nullptr, size, angle, red, green, blue, x, y, flags, 5);
}
#ifdef OEMREC_WMARKEX
EXPORT LONG OEM_GetWmarkParamsEx(DRIVERDEVMODE*, DWORD index, LPVOID text, LPVOID face, LPVOID style, LPVOID weight,
                                 LPVOID size, LPVOID angle, LPVOID red, LPVOID green, LPVOID blue, LPVOID x, LPVOID y,
                                 LPVOID flags) {
    Log("GetWmarkParamsEx index=%u", index);
    return FillWatermark(text, face, style, weight, size, angle, red, green, blue, x, y, flags, 6);
}
#endif
EXPORT LONG OEM_SetHPVList(DRIVERDEVMODE*, DWORD) { return 1; }
EXPORT BOOL OEM_InitUIData(DRIVERDEVMODE* dm) {
    Log("InitUIData session=%u", Session(dm));
    return TRUE;
}
// VN_OEMREC_PAGES pages (default 2, at most 4), their array in one block.
EXPORT BOOL OEM_GetPropertyPages(DRIVERDEVMODE* dm, HGLOBAL* pages, LPDWORD count) {
    Log("GetPropertyPages session=%u", Session(dm));
    g_pagesCaller = g_caller;
    const long n = EnvNumber("VN_OEMREC_PAGES", 2);
    const DWORD k = n < 0 ? 0 : (n > 4 ? 4 : static_cast<DWORD>(n));
    if (pages) {
        *pages = k ? GlobalAlloc(GHND, k * sizeof(PROPSHEETPAGEW)) : 0;
        auto* p = *pages ? static_cast<PROPSHEETPAGEW*>(GlobalLock(*pages)) : nullptr;
        for (DWORD i = 0; p && i < k; ++i) {
            p[i].dwSize = sizeof(PROPSHEETPAGEW);
            p[i].dwFlags = PSP_USETITLE;
            p[i].pszTitle = kPageTitles[i];
            p[i].pfnDlgProc = PageProc;
            p[i].lParam = reinterpret_cast<LPARAM>(dm);
        }
        if (p) GlobalUnlock(*pages);
    }
    if (count) *count = k;
    return TRUE;
}
EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM param) {
    Log("DocPropSheets reason=%d param=%d", info ? info->Reason : -1, param ? 1 : 0);
    return 1;
}
EXPORT DWORD OEM_BidiGetPrinterData(DRIVERDEVMODE*, DWORD value) { return value + 1; }
// VN_OEMREC_IPP: the inserted pages it enumerates, "PAGE:TRAY:KIND" words
// separated by spaces; VN_OEMREC_IPPCOUNT: the count its first answer gives
// (default: the number of words less one). Without a list: page 3, tray
// 260, kind 1, count 2, for three answers.
EXPORT DWORD OEM_GetIPPInfo(DRIVERDEVMODE*, DWORD cookie, LPDWORD page, LPDWORD tray, LPDWORD kind, LPDWORD count) {
    Log("GetIPPInfo cookie=%u%s", cookie, page ? "" : " end");
    if (!page) return 0;
    const char* list = std::getenv("VN_OEMREC_IPP");
    if (!list) {
        *page = 3;
        if (tray) *tray = 260;
        if (kind) *kind = 1;
        if (count) *count = 2;
        return cookie < 2 ? cookie + 1 : 0;
    }
    std::vector<std::array<unsigned long, 3>> entries;
    for (const char* p = list; *p;) {
        const char* start = p;
        std::array<unsigned long, 3> e{};
        char* end = nullptr;
        for (int i = 0; i < 3; ++i) {
            e[i] = std::strtoul(p, &end, 10);
            p = *end == ':' ? end + 1 : end;
        }
        if (p == start) break;  // not a number
        entries.push_back(e);
        while (*p == ' ') ++p;
    }
    if (cookie >= entries.size()) return 0;
    *page = static_cast<DWORD>(entries[cookie][0]);
    if (tray) *tray = static_cast<DWORD>(entries[cookie][1]);
    if (kind) *kind = static_cast<DWORD>(entries[cookie][2]);
    if (count) *count = static_cast<DWORD>(EnvNumber("VN_OEMREC_IPPCOUNT", static_cast<long>(entries.size()) - 1));
    return cookie + 1 < entries.size() ? cookie + 1 : 0;
}
#endif

#ifdef OEMREC_SHEETS
EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM param) {
    Log("DocPropSheets reason=%d info=%p param=%ld", info ? info->Reason : -1, static_cast<void*>(info),
        static_cast<long>(param));
    return 1;
}
EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM param) {
    Log("DevPropSheets reason=%d info=%p param=%ld", info ? info->Reason : -1, static_cast<void*>(info),
        static_cast<long>(param));
    return 1;
}
#endif

#ifdef OEMREC_OLD
EXPORT BOOL OEMInitCustData(DRIVERDEVMODE* dm) {
    Log("OldInitCustData size=%u", dm ? dm->wPrivSize : 0);
    return TRUE;
}
EXPORT BOOL OEMReadCustData(DRIVERDEVMODE* dm) {
    Log("OldReadCustData session=%u", Session(dm));
    return 3;
}
EXPORT DWORD OEMGetCustDataSize() {
    Log("OldGetCustDataSize");
    return 32;
}
EXPORT LONG OEMDevCaps(LPCWSTR, DWORD, DWORD cap, LPVOID, DRIVERDEVMODE*, LPDWORD handled) {
    Log("OldDevCaps cap=%u", cap);
    *handled = 1;
    return 24;
}
EXPORT LONG OEMPJLCustJobHeader(DRIVERDEVMODE* dm, LPBYTE buffer, LONG size, DWORD hook, LPVOID cust) {
    return OldHook("OldPJLCustJobHeader", dm, buffer, size, hook, cust);
}
EXPORT LONG OEMPCLCustPageHeader(DRIVERDEVMODE* dm, LPBYTE buffer, LONG size, DWORD hook, LPVOID cust) {
    return OldHook("OldPCLCustPageHeader", dm, buffer, size, hook, cust);
}
#endif

#ifndef OEMREC_SHEETS
// The device writer, when this library is named by "PlugIn:".
EXPORT LONG PDLDeviceWrite(DRIVERDEVMODE* dm, LPCVOID bytes, LONG length) {
    const auto* b = static_cast<const char*>(bytes);
    Log("DeviceWrite length=%d first=%c last=%c dm=%d", length, b[0], b[length - 1], dm ? 1 : 0);
    return length;
}
#endif
