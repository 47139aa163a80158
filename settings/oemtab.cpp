// The plug-in function table, the devmode's session fields, the device
// writer of the "PlugIn:" library and the old-style header-hook loop.
#include "settings/oemtab.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/drvlib.h"
#include "settings/sectacc.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

// Connects the driver to a printer's optional plug-in code. A printer name leads to its PDD path
// and from there to a library, whose exports are bound by name into a reference-counted table that
// a devmode refers to by a registry id. Separately, old-style header hooks are called in a loop,
// and the bytes they produce go to a second library, loaded on first use and kept in one
// process-wide record until the loop ends. The rows below are indexed by OEMSlot, so their order
// must match that enum.
constexpr OEMSlotNames kSlotNames[OEMSLOT_COUNT] = {
    {"OEM_AbortDoc", nullptr},
    {"OEM_BeginSession", nullptr},
    {"OEM_DevCaps", "OEMDevCaps"},
    {"OEM_DevInstall", nullptr},
    {"OEM_EndDoc", nullptr},
    {"OEM_EndSession", nullptr},
    {"OEM_GetCustDataSize", "OEMGetCustDataSize"},
    {"OEM_GetCustDataSizeEx", "OEMGetCustDataSizeEx"},
    {"OEM_GetPropertyPages", nullptr},
    {"DrvDocumentPropertySheets", nullptr},
    {"DrvDevicePropertySheets", nullptr},
    {"OEMDriverDialog", nullptr},
    {"OEMPropSheet", nullptr},
    {"OEM_InitCustData", "OEMInitCustData"},  // fall-back only when neither 14 nor 15 is found
    {"OEM_InitCustDataEx", nullptr},
    {"OEM_PDLCustJobHeader", nullptr},
    {"OEM_PDLCustPageHeader", nullptr},
    {"OEM_PJLCustJobFooter", nullptr},
    {"OEM_PJLCustJobHeader", nullptr},
    {"OEMPCLCustJobHeader", nullptr},
    {"OEMPCLCustPageHeader", nullptr},
    {"OEMPJLCustJobFooter", nullptr},
    {"OEMPJLCustJobHeader", nullptr},
    {"OEM_ReadCustData", "OEMReadCustData"},
    {"OEM_StartDoc", nullptr},
    {"OEM_WriteCustData", "OEMWriteCustData"},
    {"OEM_UpdateCustData", "OEMUpdateCustData"},
    {"OEM_GetWmarkParams", nullptr},
    {"OEM_GetWmarkParamsEx", nullptr},
    {"OEM_GetIPPInfo", nullptr},
    {"OEM_GetDiskFontList", nullptr},
    {"OEM_BidiGetPrinterData", nullptr},
    {"OEM_DriverDialog", nullptr},
    {"OEM_GetConfig", nullptr},
    {nullptr, nullptr},
    {"OEM_InitUIData", nullptr},
    {"OEM_SetHPVList", nullptr},
};

// The device writer of the "PlugIn:" library while it is loaded.
struct DevWriter {
    HMODULE module;
    PDL_DEVICEWRITE entry;
};
// One record serves the whole process: while it is set, LoadDevWrite returns its entry whichever
// devmode asks.
DevWriter* JW = nullptr;

// The buffer old-style header hooks fill.
BYTE CustCmdBuf[kOEMHookBufferSize];

using vn::AllocLocked;
using vn::FreeLocked;

// True when `bytes` bytes at p are a live memory block of this process.
bool Readable(const void* p, size_t bytes) {
    // Callers test this before reading any table field, since FTAB_Valid already dereferences the
    // pointer.
    if (!p) return false;
    HGLOBAL h = GlobalHandle(p);
    return h && GlobalSize(h) >= bytes;
}

// Also clears up tables that FillFunctionTableEx could not finish, where the module may still be
// 0. The bound entries point into the module and are dead once it is unloaded.
void FreeTable(OEMFuncTable* table) {
    if (table->module) FreeLibrary(table->module);
    FreeAllocString(table->printerName);
    FreeLocked(table);
}

}  // namespace

const OEMSlotNames& OEM_SlotNames(int slot) {
    static constexpr OEMSlotNames none{nullptr, nullptr};
    // An out-of-range slot gets a static pair of nulls, so the returned reference is valid for any
    // number.
    return slot >= 0 && slot < OEMSLOT_COUNT ? kSlotNames[slot] : none;
}

HINSTANCE OEM_OwnInstance() {
    // The function's own address identifies the module it lives in; the answer is looked up once
    // and kept.
    static const HINSTANCE self = vn::ModuleOfAddress(reinterpret_cast<const void*>(&OEM_OwnInstance));
    return self;
}

LPWSTR AllocAndCopyString(LPCWSTR text) {
    if (!text || !text[0]) return nullptr;
    const size_t len = static_cast<size_t>(lstrlenW(text));
    auto* copy = static_cast<LPWSTR>(AllocLocked((len + 1) * sizeof(WCHAR)));
    // Only the text is copied, not its terminator: the extra character allocated above has to come
    // back from AllocLocked as zero.
    if (copy) std::memcpy(copy, text, len * sizeof(WCHAR));
    return copy;
}

void FreeAllocString(LPWSTR text) { FreeLocked(text); }

BOOL FTAB_Valid(LPCWSTR, const OEMFuncTable* table) {
    return table && table->size == sizeof(OEMFuncTable) && table->version == kOEMTableVersion && table->module != 0;
}

BOOL FTAB_ThisDevice(LPCWSTR name, const OEMFuncTable* table) {
    if (!name || !table || !table->printerName) return FALSE;
    // Comparing the lengths first means names of different length never match, whatever comparison
    // rules lstrcmpW applies.
    return lstrlenW(name) == lstrlenW(table->printerName) && lstrcmpW(name, table->printerName) == 0;
}

BOOL GetOEMDLLName(LPCWSTR printerName, LPWSTR buffer, DWORD capacity) {
    if (!printerName || !buffer || capacity == 0) return FALSE;
    // Emptied before the printer is opened, so each failure from here on leaves an empty string.
    buffer[0] = 0;
    HANDLE printer = 0;
    if (!OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
    WCHAR pdd[MAX_PATH + 1] = {};
    const BOOL ok = GetPrinterDriverDataFile(printer, pdd);
    ClosePrinter(printer);
    if (!ok) return FALSE;
    const int len = lstrlenW(pdd);
    // The result is as long as the PDD path, plus a terminator. For "abc.pdd", 7 characters, a
    // capacity of 8 is needed; "abc." is copied and "DLL" goes to positions 4 to 6. The old
    // extension itself is not checked.
    if (len < 3 || static_cast<DWORD>(len) + 1 > capacity) return FALSE;
    std::memcpy(buffer, pdd, static_cast<size_t>(len - 3) * sizeof(WCHAR));
    buffer[len - 3] = u'D';
    buffer[len - 2] = u'L';
    buffer[len - 1] = u'L';
    buffer[len] = 0;
    return TRUE;
}

void FillOEMFuncPtrs(OEMFuncTable* table, HMODULE module) {
    if (!table) return;
    const int platform = DRVLIB_GetWindowsVersion();
    for (int slot = 0; slot < OEMSLOT_COUNT; ++slot) {
        table->entries[slot] = nullptr;
        const OEMSlotNames& n = kSlotNames[slot];
        if (!n.name || !module) continue;
        // On these three platforms the slot stays null even when the plug-in exports the function.
        if (slot == OEMSLOT_SETHPVLIST &&
            (platform == VN_PLATFORM_NT4 || platform == VN_PLATFORM_WIN2K || platform == VN_PLATFORM_WINXP))
            continue;
        table->entries[slot] = GetProcAddress(module, n.name);
        // The old custom-data initialiser stands in only for a plug-in that
        // has neither of the new ones, so it is tried after slot 15.
        if (!table->entries[slot] && n.fallback && slot != OEMSLOT_INITCUSTDATA)
            table->entries[slot] = GetProcAddress(module, n.fallback);
    }
    // Runs after the loop because only then are both slots, 13 and 14 counted from 0, known to be
    // empty.
    if (!table->entries[OEMSLOT_INITCUSTDATA] && !table->entries[OEMSLOT_INITCUSTDATAEX])
        table->entries[OEMSLOT_INITCUSTDATA] = GetProcAddress(module, kSlotNames[OEMSLOT_INITCUSTDATA].fallback);
}

OEMFuncTable* FillFunctionTableEx(DRIVERDEVMODE* dm, LPCWSTR printerName, OEMFuncTable* reuse) {
    // Owns the text that printerName points to when the name comes from the devmode, so it must
    // live until the function returns.
    std::u16string fromDevmode;
    if (!printerName) {
        if (!dm) return nullptr;
        fromDevmode = ENV_PrinterName(dm);
        printerName = fromDevmode.c_str();
    }
    if (!printerName[0]) return nullptr;

    // A pointer that fails these checks is neither used nor freed; a new table is built as if none
    // had been given.
    if (reuse && Readable(reuse, sizeof(OEMFuncTable)) && FTAB_Valid(printerName, reuse)) {
        if (FTAB_ThisDevice(printerName, reuse)) {
            ++reuse->refCount;
            return reuse;
        }
        // The forced release ignores other holders, and it happens before the new table exists. If
        // building that one then fails, the caller gets NULL and the old table is gone as well, so
        // the old pointer must not be used again.
        FreeFunctionTable(reuse, TRUE);
    }

    auto* table = static_cast<OEMFuncTable*>(AllocLocked(sizeof(OEMFuncTable)));
    if (!table) return nullptr;
    table->size = sizeof(OEMFuncTable);
    table->version = kOEMTableVersion;
    table->printerName = AllocAndCopyString(printerName);
    WCHAR path[kOEMDLLNameMax];
    if (!table->printerName || !GetOEMDLLName(printerName, path, kOEMDLLNameMax)) {
        FreeTable(table);
        return nullptr;
    }
    table->module = DRVLIB_LoadLibrary(path);
    if (!table->module) {
        FreeTable(table);
        return nullptr;
    }
    FillOEMFuncPtrs(table, table->module);
    // Set only once everything has succeeded; the failure paths above call FreeTable directly and
    // need no count.
    table->refCount = 1;
    return table;
}

OEMFuncTable* FillFunctionTable(DRIVERDEVMODE* dm, LPCWSTR printerName) {
    return FillFunctionTableEx(dm, printerName, nullptr);
}

void FreeFunctionTable(OEMFuncTable* table, BOOL force) {
    if (!table) return;
    --table->refCount;
    // With two holders the first release leaves 1 and the table stays; the second reaches 0 and
    // frees it. With force, the table goes whatever the count.
    if (!force && table->refCount > 0) return;
    FreeTable(table);
}

OEMFuncTable* OEM_DevmodeTable(const DRIVERDEVMODE* dm) {
    if (!dm || !dm->dwOEMTable) return nullptr;
    // The devmode holds an id, not a pointer. What it resolves to is checked again before use, and
    // the caller gains no reference.
    auto* table = static_cast<OEMFuncTable*>(VnPtrLookup(dm->dwOEMTable));
    return Readable(table, sizeof(OEMFuncTable)) && FTAB_Valid(nullptr, table) ? table : nullptr;
}

void OEM_SetDevmodeTable(DRIVERDEVMODE* dm, OEMFuncTable* table) {
    if (!dm) return;
    // Gives up the old id before registering the new table. No reference count is changed here, so
    // releasing the old table is a separate step.
    if (dm->dwOEMTable) VnPtrRelease(dm->dwOEMTable);
    dm->dwOEMTable = table ? VnPtrRegister(table) : 0;
}

void PushSession(DRIVERDEVMODE* dm, OEMSESSION handle) {
    // There is room for one handle: a second push before a pop overwrites the first.
    if (dm) dm->hSavedSession = handle;
}

OEMSESSION PopSession(DRIVERDEVMODE* dm) {
    if (!dm) return 0;
    const OEMSESSION saved = dm->hSavedSession;
    dm->hSavedSession = 0;
    return saved;
}

// ---------------------------------------------------------------------------
// Device writer

BOOL OEM_PlugInNameAcceptable(LPCWSTR name) {
    if (!name || !name[0]) return FALSE;
    const std::u16string n(name);
    // Two dots are refused anywhere, so "a..b" fails even though it names no parent directory.
    if (n == u"." || n.find(u"..") != std::u16string::npos) return FALSE;
    return n.find_first_of(u"/\\:") == std::u16string::npos;
}

PDL_DEVICEWRITE LoadDevWrite(DRIVERDEVMODE* dm) {
    if (JW) return JW->entry;
    WCHAR name[MAX_PATH] = {};
    if (GetPlugInName(dm, name, MAX_PATH) <= 0 || !OEM_PlugInNameAcceptable(name)) return nullptr;
    JW = static_cast<DevWriter*>(AllocLocked(sizeof(DevWriter)));
    if (!JW) return nullptr;
    // The name comes from the PDD or its cache: it is loaded from the
    // printer-driver directory only, never through the search path.
    const std::u16string path = vn::FromUtf8(vn::DriversDir()) + vn::kPathSepW + name;
    JW->module = LoadLibraryW(path.c_str());
    if (JW->module)
        JW->entry = reinterpret_cast<PDL_DEVICEWRITE>(GetProcAddress(JW->module, "PDLDeviceWrite"));
    // Covers both a library that did not load and one without the export. It relies on AllocLocked
    // returning zeroed memory, as entry is not written when loading fails. FreeDevWrite clears JW,
    // so the next call tries again.
    if (!JW->entry) {
        FreeDevWrite(dm);
        return nullptr;
    }
    return JW->entry;
}

void FreeDevWrite(DRIVERDEVMODE*) {
    if (!JW) return;
    if (JW->module) FreeLibrary(JW->module);
    FreeLocked(JW);
    // Clearing the pointer makes a repeated call do nothing and lets LoadDevWrite load afresh.
    JW = nullptr;
}

LONG DeviceWrite(DRIVERDEVMODE* dm, LPCVOID bytes, LONG length) {
    if (!dm || !bytes || length <= 0) return 0;
    PDL_DEVICEWRITE write = LoadDevWrite(dm);
    return write ? write(dm, bytes, length) : 0;
}

LONG OldHookWrite(DRIVERDEVMODE* dm, OEM_OLDHEADER hook) {
    LONG total = 0;
    if (!dm || !hook) return 0;
    int againInRow = 0;
    for (;;) {
        const LONG n = hook(dm, CustCmdBuf, kOEMHookBufferSize, dm->dwHookValue, ENV_CustDataPointer(dm));
        if (n == 0) break;
        if (n < 0) {
            // A hook that keeps asking to be called again would hang the job.
            if (++againInRow >= kOEMHookMaxRetries) break;
            continue;
        }
        againInRow = 0;
        // A count above the buffer the hook was given is bounded to it.
        const LONG count = std::min<LONG>(n, kOEMHookBufferSize);
        DeviceWrite(dm, CustCmdBuf, count);
        // Adds the bytes offered, not what DeviceWrite returned. A hook answering -1, 200, 1500, 0
        // with the 1024-byte buffer gives 200 + 1024 = 1224.
        total += count;
    }
    // Unloads the writer even if it was loaded before this loop, so an entry obtained earlier from
    // LoadDevWrite must not be kept across this call.
    FreeDevWrite(dm);
    return total;
}
