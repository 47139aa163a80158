// The exported plug-in wrappers with the plug-in session protocol, and the
// configuration entry of the job and interface libraries.
#include "settings/oemwrap.h"

#include <string>

#include "config/cfgcache.h"
#include "config/cfgview.h"
#include "config/ddistart.h"
#include "settings/cfgload.h"
#include "vnplat/memory.h"

namespace {

// A null table and an unexported entry both come back as a null pointer, so callers need a single
// test before they fall back. The cast is unchecked: F must be the signature that belongs to the
// slot, and the slot must lie within the table.
template <typename F>
F Entry(const OEMFuncTable* table, int slot) {
    return table ? reinterpret_cast<F>(table->entries[slot]) : nullptr;
}

// For callers that only ask whether an entry exists and so need no function type.
bool Bound(const OEMFuncTable* table, int slot) { return table && table->entries[slot]; }

// One reference to the printer's table for the length of a call.
class TableRef {
public:
    TableRef(DRIVERDEVMODE* dm, LPCWSTR printerName) : table_(FillFunctionTable(dm, printerName)) {}
    // Runs on every return path of a wrapper, after its result has been computed, so the plug-in's
    // entries are not called once the reference is given back. It also runs when the lookup gave
    // no table.
    ~TableRef() { FreeFunctionTable(table_, FALSE); }
    // A copy would give the same reference back twice.
    TableRef(const TableRef&) = delete;
    TableRef& operator=(const TableRef&) = delete;
    OEMFuncTable* get() const { return table_; }
    explicit operator bool() const { return table_ != nullptr; }

private:
    OEMFuncTable* table_;
};

// A devmode the custom-data wrappers accept: the driver's own.
bool DriverDevmode(const DRIVERDEVMODE* dm) { return dm && dm->wPrivSize == DRIVER_DM_SIZE; }

// Begins a session, saving an open one at 392 first when `save`. False
// (with the saved handle restored at 384) when the plug-in refuses it. No
// "OEM_BeginSession": nothing to do, true.
bool BeginSession(DRIVERDEVMODE* dm, const OEMFuncTable* table, HINSTANCE instance, DWORD reason, bool save) {
    // `save` here and `restore` in EndSession must be passed alike: a handle pushed on the way in
    // is popped on the way out.
    auto begin = Entry<OEM_BEGINSESSION>(table, OEMSLOT_BEGINSESSION);
    if (!begin) return true;
    // The push must come before the new handle is stored, since that assignment overwrites the
    // open one.
    if (save && dm->hPlugInSession) PushSession(dm, dm->hPlugInSession);
    // Held in a local so that the pointer passed to the plug-in stays valid for the whole call.
    const std::u16string name = ENV_PrinterName(dm);
    dm->hPlugInSession = begin(dm, instance, name.c_str(), 0, reason);
    if (dm->hPlugInSession) return true;
    if (save) dm->hPlugInSession = PopSession(dm);
    return false;
}

// Ends the session; with `restore` the saved outer handle returns to 384.
// Without "OEM_EndSession" 384 keeps the plug-in's handle.
void EndSession(DRIVERDEVMODE* dm, const OEMFuncTable* table, bool restore) {
    auto end = Entry<OEM_DEVMODEPROC>(table, OEMSLOT_ENDSESSION);
    if (!end) return;
    // The plug-in gets only the devmode, so the handle of the session being ended must still be in
    // it. Popping the outer handle first would show the plug-in the wrong session.
    end(dm);
    if (restore) dm->hPlugInSession = PopSession(dm);
}

// Custom data read (reason 5) or written (reason 6) inside a saved session.
BOOL CustDataCall(DRIVERDEVMODE* dm, int slot, DWORD reason) {
    // The outcomes are FALSE for a foreign devmode, a missing library or a refused session, TRUE
    // when the plug-in merely lacks the entry, and otherwise the plug-in's own answer.
    if (!DriverDevmode(dm)) return FALSE;
    TableRef t(dm, nullptr);
    if (!t) return FALSE;
    auto call = Entry<OEM_CUSTDATAPROC>(t.get(), slot);
    // Tested before the session begins, so a plug-in without this entry sees no begin and end pair
    // around nothing.
    if (!call) return TRUE;
    if (!BeginSession(dm, t.get(), OEM_OwnInstance(), reason, true)) return FALSE;
    const BOOL result = call(dm);
    EndSession(dm, t.get(), true);
    return result;
}

// A header hook: the new entry when exported, else the old one through the
// hook loop.
LONG HeaderHook(DRIVERDEVMODE* dm, int newSlot, int oldSlot) {
    // Begins no session of its own: the hook runs with whatever handle the devmode holds, such as
    // the one OEMStartDoc left there. When both entries are exported only the new one is called.
    if (!dm) return 0;
    TableRef t(dm, nullptr);
    if (!t) return 0;
    if (auto hook = Entry<OEM_CUSTHEADER>(t.get(), newSlot))
        return hook(dm, dm->dwHookValue, ENV_CustDataPointer(dm));
    if (auto old = Entry<OEM_OLDHEADER>(t.get(), oldSlot)) return OldHookWrite(dm, old);
    return 0;
}

// Ends a document: the devmode's kept table, its session and the saved
// outer session.
void FinishDocument(DRIVERDEVMODE* dm, OEMFuncTable* table) {
    // The order matters: ending the session calls through the table, so the table is released
    // after it, and the devmode's pointer is cleared so that a later call cannot find the released
    // table.
    EndSession(dm, table, true);
    FreeFunctionTable(table, FALSE);
    OEM_SetDevmodeTable(dm, nullptr);
}

// The tables kept from a property sheet's initialisation to its
// destruction: document sheets, device sheets.
OEMFuncTable* hOEMDLL[2] = {nullptr, nullptr};

// `kind` is 0 for document sheets and 1 for device sheets; it selects the header type, the plug-in
// slot and the element of hOEMDLL. The answer is -1 when there is no header or no plug-in entry.
LONG ForwardPropSheets(PROPSHEETUI_INFO* info, LPARAM param, int kind) {
    // With an info block the header comes from its lParamInit; without one, `param` is itself the
    // header.
    const LPARAM header = info ? info->lParamInit : param;
    if (!header) return -1;
    LPCWSTR name = kind == 0 ? reinterpret_cast<const DOCUMENTPROPERTYHEADER*>(header)->pszPrinterName
                             : reinterpret_cast<const DEVICEPROPERTYHEADER*>(header)->pszPrinterName;
    OEMFuncTable* kept = hOEMDLL[kind];
    // The lookup takes a reference for this call in addition to the kept one. Over a sheet's life:
    // initialisation takes one and keeps it, a later message takes a second and gives it back, and
    // destruction takes a second and gives back both.
    OEMFuncTable* table = FillFunctionTableEx(nullptr, name, kept);
    // A kept table of another printer has been released by the lookup.
    if (kept && table != kept) hOEMDLL[kind] = nullptr;
    auto sheets = Entry<OEM_PROPSHEETS>(table, kind == 0 ? OEMSLOT_DOCPROPSHEETS : OEMSLOT_DEVPROPSHEETS);
    if (!sheets) {
        FreeFunctionTable(table, FALSE);
        return -1;
    }
    // Set once hOEMDLL has taken over this call's reference, so that the release at the end is
    // skipped.
    bool stored = false;
    if (info && info->Reason == PROPSHEETUI_REASON_INIT) {
        FreeFunctionTable(hOEMDLL[kind], FALSE);  // a sheet initialised twice keeps one reference
        hOEMDLL[kind] = table;
        stored = true;
    }
    const LONG result = sheets(info, param);
    // Done after the plug-in has returned, since its code must stay available while it handles the
    // destruction.
    if (info && info->Reason == PROPSHEETUI_REASON_DESTROY && hOEMDLL[kind]) {
        FreeFunctionTable(hOEMDLL[kind], FALSE);
        hOEMDLL[kind] = nullptr;
    }
    if (!stored) FreeFunctionTable(table, FALSE);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration

HGLOBAL PDDGetConfig(HANDLE printer, LPCWSTR, BYTE* cacheState) {
    const HGLOBAL h = DDIStartup(0);
    // The outcome of the read is not reported here. RetrieveDeviceInfo notices a failed fill
    // later, when SetCfgModel finds no model name.
    if (h) DDIReadCfgFile(h, printer, nullptr, cacheState);
    return h;
}

BOOL OpenDevConfig(DRIVERDEVMODE* dm) {
    DDISetCfgHandle(dm, hCfg);
    return TRUE;
}

BOOL RetrieveDeviceInfo(DRIVERDEVMODE* dm, LPCWSTR) {
    if (!dm) return FALSE;
    // The quick path: a block already loaded for this model is shared, and the plug-in is not
    // asked again.
    if (hCfg && ValidCfgModel(dm)) {
        dm->hConfig = hCfg;
        return TRUE;
    }
    DiscardDeviceInfo(dm);
    BOOL result = OEMGetConfig(dm, 0);
    // Tested apart from `result`, because a plug-in's OEM_GetConfig can answer success although no
    // block was allocated.
    if (!dm->hConfig) return FALSE;
    // Published even when `result` is FALSE; the failure is dealt with at the end by
    // DiscardDeviceInfo.
    hCfg = dm->hConfig;
    {
        // The inner scope ends the lock before the tree is built and before the block may be
        // discarded.
        CfgHeaderLock locked(hCfg);
        // A block whose filling failed has no model name and is not kept.
        if (result) result = locked && SetCfgModel(locked.get());
    }
    BuildTreeConfig(dm);
    if (!result) DiscardDeviceInfo(dm);
    return result;
}

// ---------------------------------------------------------------------------
// Wrappers

VN_EXPORT BOOL OEMGetConfig(DRIVERDEVMODE* dm, DWORD value) {
    if (!dm) return FALSE;
    TableRef t(dm, nullptr);
    if (!t) return FALSE;
    const std::u16string name = ENV_PrinterName(dm);
    // Loaded before the plug-in's entry is called, so that the entry receives a devmode whose
    // configuration handle is already set.
    dm->hConfig = PDDGetConfig(dm->hPrinter, name.c_str(), &dm->bCfgCacheState);
    BOOL result = dm->hConfig != 0;
    // The plug-in's answer replaces the load's, reduced to 0 or 1. A refusal leaves the block
    // attached to the devmode, and the caller has to discard it, as RetrieveDeviceInfo does.
    if (auto getConfig = Entry<OEM_GETCONFIG>(t.get(), OEMSLOT_GETCONFIG)) result = getConfig(dm, value) ? TRUE : FALSE;
    return result;
}

VN_EXPORT BOOL OEMGetConfigEx(DWORD, DWORD) { return 0; }

VN_EXPORT DWORD OEMGetCustDataSize(LPCWSTR printerName) {
    if (!printerName) return 0;
    TableRef t(nullptr, printerName);
    auto size = Entry<OEM_GETCUSTDATASIZE>(t.get(), OEMSLOT_GETCUSTDATASIZE);
    // A missing library ends here too, because Entry accepts a null table; a size of 0 therefore
    // does not tell the cases apart.
    return size ? size() : 0;
}

VN_EXPORT DWORD OEMGetCustDataSizeEx(LPCWSTR printerName, HANDLE printer) {
    if (!printerName) return 0;
    TableRef t(nullptr, printerName);
    auto size = Entry<OEM_GETCUSTDATASIZEEX>(t.get(), OEMSLOT_GETCUSTDATASIZEEX);
    return size ? size(printerName, printer) : 0;
}

VN_EXPORT BOOL OEMInitCustData(DRIVERDEVMODE* dm) {
    if (!DriverDevmode(dm)) return FALSE;
    TableRef t(dm, nullptr);
    if (!t) return FALSE;
    // The extended entry wins and also gets the library's instance; the plain one is called only
    // in its absence. Neither runs inside a session begun here.
    if (auto ex = Entry<OEM_INITCUSTDATAEX>(t.get(), OEMSLOT_INITCUSTDATAEX)) return ex(dm, OEM_OwnInstance());
    if (auto init = Entry<OEM_INITCUSTDATA>(t.get(), OEMSLOT_INITCUSTDATA)) return init(dm);
    return TRUE;
}

VN_EXPORT BOOL OEMReadCustData(DRIVERDEVMODE* dm) {
    return CustDataCall(dm, OEMSLOT_READCUSTDATA, OEMSESSION_READ_CUSTDATA);
}

VN_EXPORT BOOL OEMWriteCustData(DRIVERDEVMODE* dm) {
    return CustDataCall(dm, OEMSLOT_WRITECUSTDATA, OEMSESSION_WRITE_CUSTDATA);
}

VN_EXPORT BOOL OEMUpdateCustData(DRIVERDEVMODE* dm, DWORD value) {
    if (!dm) return FALSE;
    TableRef t(dm, nullptr);
    if (!t) return FALSE;
    auto update = Entry<OEM_UPDATECUSTDATA>(t.get(), OEMSLOT_UPDATECUSTDATA);
    if (!update) return TRUE;
    // Updating uses the same session reason as reading, and saves no outer handle.
    if (!BeginSession(dm, t.get(), OEM_OwnInstance(), OEMSESSION_READ_CUSTDATA, false)) return FALSE;
    const BOOL result = update(dm, value);
    EndSession(dm, t.get(), false);
    return result;
}

VN_EXPORT LONG OEMDevCaps(LPCWSTR deviceName, DWORD reserved, DWORD capability, LPVOID output, DRIVERDEVMODE* dm,
                          LPDWORD handled) {
    // When this test fails `handled` is left unwritten; past it, the fall-back of -1 comes with a
    // count of 0.
    if (!dm || !handled) return -1;
    *handled = 0;
    TableRef t(dm, nullptr);
    auto caps = Entry<OEM_DEVCAPS>(t.get(), OEMSLOT_DEVCAPS);
    // Only the low 16 bits of the capability reach the plug-in: 0x10007 is passed as 7.
    return caps ? caps(deviceName, reserved, capability & 0xFFFFu, output, dm, handled) : -1;
}

VN_EXPORT BOOL OEMDevInstall(DRIVERDEVMODE* dm, LPCWSTR printerName, DWORD, HINSTANCE instance) {
    if (!dm) return FALSE;
    TableRef t(dm, printerName);
    if (!t) return FALSE;
    auto install = Entry<OEM_DEVINSTALL>(t.get(), OEMSLOT_DEVINSTALL);
    if (!install) return TRUE;
    // The session gets the caller's instance, not the library's own as in OEMStartDoc.
    if (!BeginSession(dm, t.get(), instance, OEMSESSION_DEV_INSTALL, false)) return FALSE;
    const BOOL result = install(dm, 0, printerName, 0, 0, 0);
    EndSession(dm, t.get(), false);
    return result;
}

VN_EXPORT BOOL OEMGetPropertyPages(DRIVERDEVMODE* dm, LPCWSTR printerName, HINSTANCE instance, DWORD reason,
                                   HGLOBAL* pages, LPDWORD count) {
    if (!dm) return FALSE;
    // No TableRef here, because on success the table must outlive the call; each early return has
    // to release it by hand.
    OEMFuncTable* table = FillFunctionTable(dm, printerName);
    auto getPages = Entry<OEM_GETPROPERTYPAGES>(table, OEMSLOT_GETPROPERTYPAGES);
    // The entry is tested first, so no session is begun for a plug-in that has no pages to give.
    if (!getPages || !BeginSession(dm, table, instance, reason, false)) {
        FreeFunctionTable(table, FALSE);
        return FALSE;
    }
    if (auto initUI = Entry<OEM_DEVMODEPROC>(table, OEMSLOT_INITUIDATA)) initUI(dm);
    const BOOL result = getPages(dm, pages, count);
    // A failure or an empty page list closes the session at once, but only when the plug-in can
    // end one. Otherwise the table is kept as on success, and OEMEndSession releases it.
    if (Bound(table, OEMSLOT_ENDSESSION) && (!result || !count || *count == 0)) {
        Entry<OEM_DEVMODEPROC>(table, OEMSLOT_ENDSESSION)(dm);
        FreeFunctionTable(table, FALSE);
        return FALSE;
    }
    // The session stays open with its table until OEMEndSession.
    FreeFunctionTable(OEM_DevmodeTable(dm), FALSE);
    // From here the devmode owns the reference.
    OEM_SetDevmodeTable(dm, table);
    return result;
}

VN_EXPORT void OEMEndSession(DRIVERDEVMODE* dm) {
    OEMFuncTable* table = OEM_DevmodeTable(dm);
    if (!table) return;
    if (auto end = Entry<OEM_DEVMODEPROC>(table, OEMSLOT_ENDSESSION)) end(dm);
    // Cleared rather than popped, since OEMGetPropertyPages saved no outer handle; this also
    // happens when the plug-in has no end entry.
    dm->hPlugInSession = 0;
    FreeFunctionTable(table, TRUE);
    OEM_SetDevmodeTable(dm, nullptr);
}

VN_EXPORT DWORD OEMBidiGetPrinterData(DRIVERDEVMODE* dm, DWORD value) {
    if (!dm) return 0;
    TableRef t(dm, nullptr);
    auto bidi = Entry<OEM_BIDIGETPRINTERDATA>(t.get(), OEMSLOT_BIDIGETPRINTERDATA);
    return bidi ? bidi(dm, value) : 0;
}

VN_EXPORT LONG OEMPJLCustJobHeader(DRIVERDEVMODE* dm) {
    return HeaderHook(dm, OEMSLOT_PJLCUSTJOBHEADER, OEMSLOT_OLD_PJLCUSTJOBHEADER);
}

VN_EXPORT LONG OEMPDLCustJobHeader(DRIVERDEVMODE* dm) {
    return HeaderHook(dm, OEMSLOT_PDLCUSTJOBHEADER, OEMSLOT_OLD_PCLCUSTJOBHEADER);
}

VN_EXPORT LONG OEMPDLCustPageHeader(DRIVERDEVMODE* dm) {
    return HeaderHook(dm, OEMSLOT_PDLCUSTPAGEHEADER, OEMSLOT_OLD_PCLCUSTPAGEHEADER);
}

VN_EXPORT LONG OEMPJLCustJobFooter(DRIVERDEVMODE* dm) {
    return HeaderHook(dm, OEMSLOT_PJLCUSTJOBFOOTER, OEMSLOT_OLD_PJLCUSTJOBFOOTER);
}

VN_EXPORT WORD OEMStartDoc(DRIVERDEVMODE* dm, LPCWSTR docName) {
    if (!dm) return 0;
    OEMFuncTable* kept = OEM_DevmodeTable(dm);
    OEMFuncTable* table = FillFunctionTableEx(dm, nullptr, kept);
    // Cleared before the null test below, so that a failed lookup does not leave the released
    // table in the devmode.
    if (kept && table != kept) OEM_SetDevmodeTable(dm, nullptr);  // released by the lookup
    if (!table) return 0;
    if (table != kept) OEM_SetDevmodeTable(dm, table);
    auto start = Entry<OEM_STARTDOC>(table, OEMSLOT_STARTDOC);
    // A plug-in without the entry does not hold up printing: 1 lets the job go on.
    if (!start) return 1;
    if (!BeginSession(dm, table, OEM_OwnInstance(), OEMSESSION_START_DOC, true)) {
        // After a refused session nothing stays held, so a following OEMEndDoc finds no table and
        // returns 0.
        FreeFunctionTable(table, FALSE);
        OEM_SetDevmodeTable(dm, nullptr);
        return 0;
    }
    // The session and the table stay until OEMEndDoc or OEMAbortDoc, also
    // when the plug-in refuses the document: the job is then aborted.
    return static_cast<WORD>(start(dm, docName));
}

VN_EXPORT WORD OEMEndDoc(DRIVERDEVMODE* dm) {
    OEMFuncTable* table = OEM_DevmodeTable(dm);
    if (!table) return 0;
    auto end = Entry<OEM_DEVMODEPROC>(table, OEMSLOT_ENDDOC);
    // The entry runs while session and table are still in place, and its result is cut to 16 bits.
    // A missing entry counts as 1.
    const WORD result = end ? static_cast<WORD>(end(dm)) : 1;
    FinishDocument(dm, table);
    return result;
}

VN_EXPORT void OEMAbortDoc(DRIVERDEVMODE* dm) {
    OEMFuncTable* table = OEM_DevmodeTable(dm);
    if (!table) return;
    // The hook's result is dropped; the teardown is the same as in OEMEndDoc.
    if (auto abort = Entry<OEM_DEVMODEPROC>(table, OEMSLOT_ABORTDOC)) abort(dm);
    FinishDocument(dm, table);
}

VN_EXPORT BOOL OEMAsterixUI(LPCWSTR printerName) {
    if (!printerName) return FALSE;
    TableRef t(nullptr, printerName);
    // Only looks for the property-page entry; the plug-in is not called.
    return Bound(t.get(), OEMSLOT_GETPROPERTYPAGES) ? TRUE : FALSE;
}

VN_EXPORT LONG OEMDocPropSheets(PROPSHEETUI_INFO* info, LPARAM param) { return ForwardPropSheets(info, param, 0); }

VN_EXPORT LONG OEMDevPropSheets(PROPSHEETUI_INFO* info, LPARAM param) { return ForwardPropSheets(info, param, 1); }

VN_EXPORT LONG OEMGetWmarkParams(DRIVERDEVMODE* dm, DWORD index, LPVOID a3, LPVOID a4, LPVOID a5, LPVOID a6,
                                 LPVOID a7, LPVOID a8, LPVOID a9, LPVOID a10, LPVOID a11, LPVOID a12, LPVOID a13,
                                 LPVOID a14) {
    if (!dm || !index) return 0;
    TableRef t(dm, nullptr);
    if (auto ex = Entry<OEM_GETWMARKPARAMSEX>(t.get(), OEMSLOT_GETWMARKPARAMSEX))
        return ex(dm, index, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14);
    auto old = Entry<OEM_GETWMARKPARAMS>(t.get(), OEMSLOT_GETWMARKPARAMS);
    if (!old) return 0;
    // The older entry has no place for a6, so it gets 13 arguments instead of 14. The wrapper then
    // stores -1 there itself, whatever the result, which is why a6 must be null or point to a
    // LONG.
    const LONG result = old(dm, index, a3, a4, a5, a7, a8, a9, a10, a11, a12, a13, a14);
    if (a6) *static_cast<LONG*>(a6) = -1;
    return result;
}

VN_EXPORT DWORD OEMGetIPPInfo(DRIVERDEVMODE* dm, DWORD cookie, LPDWORD page, LPDWORD trayId, LPDWORD kind,
                              LPDWORD count) {
    if (!dm) return 0;
    TableRef t(dm, nullptr);
    auto ipp = Entry<OEM_GETIPPINFO>(t.get(), OEMSLOT_GETIPPINFO);
    return ipp ? ipp(dm, cookie, page, trayId, kind, count) : 0;
}

VN_EXPORT LONG OEMGetDiskFontList(DWORD, DWORD, DWORD, DWORD) { return 0; }

VN_EXPORT BOOL OEMEnable(LPCWSTR printerName, OEMFuncTable** table) {
    if (!table) return FALSE;
    *table = FillFunctionTable(nullptr, printerName);
    return *table != nullptr;
}

VN_EXPORT BOOL OEMDisable(OEMFuncTable** table) {
    if (!table || !*table) return FALSE;
    // The caller's pointer is cleared after the release, so a second call with it returns FALSE
    // and releases nothing.
    FreeFunctionTable(*table, TRUE);
    *table = nullptr;
    return TRUE;
}

// A fixed answer without a table lookup; neither buffer is written.
VN_EXPORT LONG OEMReadFontSubs(DRIVERDEVMODE*, LPWSTR, LPWSTR) { return -1; }

VN_EXPORT LONG OEMWriteFontSubs(DRIVERDEVMODE*, LONG, LPCWSTR, LPCWSTR) { return -1; }

VN_EXPORT BOOL OEMSetHPVList(DRIVERDEVMODE*, DWORD) { return TRUE; }
