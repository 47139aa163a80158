// Making, storing and reading back the printer's default devmode.
#include "devmode/envdefaults.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "config/cfgblock.h"
#include "config/drvlib.h"
#include "settings/ddiapi.h"
#include "settings/oemwrap.h"
#include "settings/prndata.h"
#include "settings/sectacc.h"
#include "settings/xfer.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

// The default index of a section, or -1 when it cannot be read.
LONG DefaultIndex(DRIVERDEVMODE* dm, int section) {
    // The entry count and default are read under the section lock, and the index is copied to a
    // local first because s must not be used once ReleaseSectionLock has run.
    CfgSection* s = GetAndLockSection(dm, section);
    if (!s) return -1;
    // A default counts only when it names an entry: with 4 entries a stored 3 is returned, while 4
    // or -1 gives -1.
    const LONG index = (s->count > 0 && s->defIndex >= 0 && s->defIndex < s->count) ? s->defIndex : -1;
    ReleaseSectionLock(dm);
    return index;
}

// The PDD's declared default of a list whose identifier section carries no
// default index of its own (the paper and tray identifiers always say 0):
// the default index of the list's display-name section, the one the
// keyword API reports, when it is an entry of `section`; else -1.
LONG DeclaredDefault(DRIVERDEVMODE* dm, int namesSection, int section) {
    // DefaultIndex has already released the names section when the second section is locked, so
    // this function holds one section at a time.
    const LONG index = DefaultIndex(dm, namesSection);
    if (index < 0) return -1;
    CfgSection* s = GetAndLockSection(dm, section);
    if (!s) return -1;
    // The two lists may differ in length: default 6 of the names is refused when the identifier
    // section has only 5 entries, so callers can read their entry by this index.
    const bool inside = index < s->count;
    ReleaseSectionLock(dm);
    return inside ? index : -1;
}

// Copies the WORD at entry `index` of a WORD section; FALSE when absent.
BOOL WordEntry(DRIVERDEVMODE* dm, int section, LONG index, WORD* out) {
    // A held entry must be released, but only when the hold succeeded. On failure out keeps its
    // value, which is why callers preset it.
    BYTE* p = GetAndHoldSectionData(dm, index, section);
    if (!p) return FALSE;
    std::memcpy(out, p, sizeof(WORD));
    ReleaseSectionData(dm, section);
    return TRUE;
}

// Copies the whole record out, so that nothing points into the section after the release; out is
// unchanged when there is no such entry.
BOOL ResolutionEntry(DRIVERDEVMODE* dm, LONG index, CfgResolution* out) {
    BYTE* p = GetAndHoldSectionData(dm, index, SECT_RES_DPI);
    if (!p) return FALSE;
    std::memcpy(out, p, sizeof *out);
    ReleaseSectionData(dm, SECT_RES_DPI);
    return TRUE;
}

// The paper's display name (section 0), at most 32 characters, into
// dmFormName, NUL-terminated when shorter.
void CopyFormName(DRIVERDEVMODE* dm, LONG index) {
    // Clearing first leaves an empty name on each early return and supplies the NUL after a short
    // name.
    std::memset(dm->dm.dmFormName, 0, sizeof dm->dm.dmFormName);
    CfgSection* s = GetAndLockSection(dm, SECT_PAPER_NAMES);
    if (!s) return;
    // The entry size needs its own lock and release, since GetAndHoldSectionData answers only a
    // pointer. It bounds the loop below.
    const DWORD chars = s->entrySize / sizeof(WCHAR);
    ReleaseSectionLock(dm);
    BYTE* p = GetAndHoldSectionData(dm, index, SECT_PAPER_NAMES);
    if (!p) return;
    // Both limits matter: a 20-byte entry is read for at most 10 characters even when it has no
    // NUL, and an 80-byte entry is cut to the field's size. A name that fills the field gets no
    // NUL.
    for (DWORD i = 0; i < chars && i < CCHFORMNAME; ++i) {
        WCHAR c;
        std::memcpy(&c, p + i * sizeof(WCHAR), sizeof c);
        if (!c) break;
        dm->dm.dmFormName[i] = c;
    }
    ReleaseSectionData(dm, SECT_PAPER_NAMES);
}

// Clears the bits when off instead of leaving them, so the result does not depend on what dmFields
// held before.
void SetFields(DRIVERDEVMODE* dm, DWORD bits, bool on) {
    if (on) dm->dm.dmFields |= bits;
    else dm->dm.dmFields &= ~bits;
}

void SetOption(DRIVERDEVMODE* dm, DWORD bit, bool on) {
    if (on) dm->dwOptions |= bit;
    else dm->dwOptions &= ~bit;
}

// The defaults lock: one per process, held for the whole of reading (and
// rebuilding) the stored defaults. A library creates it at start-up
// (ENV_InitDefaultsLock); a caller that comes first creates it on use.
std::mutex g_defaultsLockMade;
// A null impl marks the lock as not yet created; DefaultsLock tests it under g_defaultsLockMade.
CRITICAL_SECTION g_defaultsLock{nullptr};

// The mutex covers only the creation, so two first callers cannot both initialise the lock. It is
// released on return, before the caller enters the critical section, so a thread waiting there
// does not block others here.
CRITICAL_SECTION& DefaultsLock() {
    std::lock_guard<std::mutex> made(g_defaultsLockMade);
    if (!g_defaultsLock.impl) InitializeCriticalSection(&g_defaultsLock);
    return g_defaultsLock;
}

// Ties the defaults lock to a scope, so that every return path leaves it. Copying is barred
// because a copy would leave the lock a second time.
struct LockGuard {
    LockGuard() { EnterCriticalSection(&DefaultsLock()); }
    ~LockGuard() { LeaveCriticalSection(&DefaultsLock()); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

// GHND gives a moveable, zero-filled block. It stays locked while the devmode is in use, and the
// caller owns it through the returned pointer.
DRIVERDEVMODE* NewDevmode(DWORD total) {
    HGLOBAL h = GlobalAlloc(GHND, total);
    if (!h) return nullptr;
    auto* dm = static_cast<DRIVERDEVMODE*>(GlobalLock(h));
    if (!dm) GlobalFree(h);
    return dm;
}

void FreeInfo(LPBYTE info) { DRVLIB_FreeBuffer(info); }

}  // namespace

void SetCurrentResolution(DRIVERDEVMODE* dm) {
    CfgResolution r{};
    // Without a matching record both resolution fields keep their values.
    if (!ResolutionEntry(dm, dm->wResIndex, &r)) return;
    dm->dm.dmPrintQuality = static_cast<SHORT>(r.x);
    dm->dm.dmYResolution = static_cast<SHORT>(r.y);
}

void DefaultResolution(DRIVERDEVMODE* dm) {
    const LONG index = DefaultIndex(dm, SECT_RES_DPI);
    if (index < 0) return;
    // The index must be stored first, because SetCurrentResolution looks up the record by
    // wResIndex.
    dm->wResIndex = static_cast<WORD>(index);
    SetCurrentResolution(dm);
    dm->dm.dmFields |= DM_YRESOLUTION;
}

void DefaultPaperTray(DRIVERDEVMODE* dm) {
    const LONG index = DeclaredDefault(dm, SECT_TRAY_NAMES, SECT_TRAY_IDS);
    // Without a usable default the tray index, the source and the field bit all stay as they were,
    // which is zero in a devmode that ENV_MakeRegDefaults has just cleared.
    if (index < 0) return;
    dm->wTrayIndex = static_cast<WORD>(index);
    WORD id = 0;
    if (WordEntry(dm, SECT_TRAY_IDS, index, &id)) dm->dm.dmDefaultSource = static_cast<SHORT>(id);
    dm->dm.dmFields |= DM_DEFAULTSOURCE;
}

void DefaultPaperSize(DRIVERDEVMODE* dm) {
    const LONG index = DeclaredDefault(dm, SECT_PAPER_NAMES, SECT_PAPER_IDS);
    if (index < 0) return;
    dm->wPaperIndex = static_cast<WORD>(index);
    WORD id = 0;
    if (WordEntry(dm, SECT_PAPER_IDS, index, &id)) dm->dm.dmPaperSize = static_cast<SHORT>(id);
    CopyFormName(dm, index);
    LONG defW = 0, defL = 0;
    // A failed call resets both sizes, so a half-filled pair is not used.
    if (!GetCustPaperLimits(dm, nullptr, nullptr, nullptr, nullptr, &defW, &defL)) defW = defL = 0;
    dm->wCustomWidth = static_cast<WORD>(defW);
    dm->wCustomLength = static_cast<WORD>(defL);
    // Tests the identifier stored above, so this has to follow the WordEntry step.
    if (IsCustomPaperID(static_cast<WORD>(dm->dm.dmPaperSize))) {
        // Converts 1/720 inch to the tenths of a millimetre that dmPaperWidth uses, 254 to the
        // inch: 6120 (8.5 inches) becomes 2159. Multiplying first keeps the fraction; dividing
        // first would give 8 * 254 = 2032.
        dm->dm.dmPaperWidth = static_cast<SHORT>(defW * 254 / 720);
        dm->dm.dmPaperLength = static_cast<SHORT>(defL * 254 / 720);
    }
    dm->dm.dmFields |= DM_PAPERSIZE | DM_FORMNAME;
}

void DefaultOutputBin(DRIVERDEVMODE* dm) {
    const LONG index = DeclaredDefault(dm, SECT_BIN_NAMES, SECT_BIN_VALUES);
    dm->wBinIndex = static_cast<WORD>(index < 0 ? 0 : index);
}

void DefaultMediaType(DRIVERDEVMODE* dm) {
    // Media types are checked against their names section alone, unlike bins, whose default must
    // also be an entry of the values section.
    const LONG index = DefaultIndex(dm, SECT_MEDIA_NAMES);
    dm->wMediaIndex = static_cast<WORD>(index < 0 ? 0 : index);
}

// DefaultMonoDither, DefaultICMOptions and DRVCC_SetDefaultCorrection choose by wPDL, so this has
// to run before them.
void DefaultEmulation(DRIVERDEVMODE* dm) { dm->wPDL = static_cast<WORD>(GetDefaultEmulation(dm)); }

void DefaultDuplex(DRIVERDEVMODE* dm) {
    const bool duplex = IsCfgFlagSet(dm, CFGF_DUPLEX);
    // In a Windows devmode 1 means one-sided, so a printer that can duplex still starts with
    // single-sided output; 0 goes with a cleared DM_DUPLEX bit.
    dm->dm.dmDuplex = duplex ? 1 : 0;
    SetFields(dm, DM_DUPLEX, duplex);
}

void ENV_DropDuplexWithoutUnit(DRIVERDEVMODE* dm) {
    if (!LacksDuplexUnit(dm)) return;
    dm->dm.dmDuplex = 0;
    dm->dm.dmFields &= ~DM_DUPLEX;
}

void DefaultCollate(DRIVERDEVMODE* dm) {
    dm->dm.dmCollate = 0;
    if (IsCfgFlagSet(dm, CFGF_COLLATE)) {
        dm->dm.dmCollate = 1;
        dm->dm.dmFields |= DM_COLLATE;
    }
}

void DefaultOutputFlags(DRIVERDEVMODE* dm) {
    // Bits are only added here, so the flags must start out cleared, as they do after the memset
    // in ENV_MakeRegDefaults.
    if (IsCfgFlagSet(dm, CFGF_TEXT_CLIP)) dm->bOutputFlags |= DMOUT_TEXT_CLIPPING;
    if (IsCfgFlagSet(dm, CFGF_LAND_MINUS90)) dm->bOutputFlags |= DMOUT_LANDSCAPE_REVERSAL;
}

void DefaultFontSize(DRIVERDEVMODE* dm) { dm->bDefaultFontSize = static_cast<BYTE>(GetDefaultFontSize(dm)); }

void DefaultEnvironmentVars(DRIVERDEVMODE* dm) {
    // 1000 stands unless the configuration has a FontCacheSize entry. The entry's text is a
    // separate buffer owned by this function, hence the free after the conversion.
    dm->dwFontCacheSize = 1000;
    if (LPSTR value = GetEnvironmentEntry(dm, "FontCacheSize")) {
        dm->dwFontCacheSize = static_cast<DWORD>(vn::AtoI(value));
        FreeEnvironmentEntry(dm, value);
    }
}

void DefaultDMFlags(DRIVERDEVMODE* dm) {
    static const DWORD lockBits[5] = {DMOPT_LOCK_BOOKLET, DMOPT_LOCK_ZOOM, DMOPT_LOCK_FIT, DMOPT_LOCK_BINDING,
                                      DMOPT_LOCK_NUP};
    // The position in lockBits is the number passed to GetPaperLockingDefault, so reordering the
    // table would attach the defaults to the wrong options: n = 1 is the zoom lock.
    for (int n = 0; n < 5; ++n) SetOption(dm, lockBits[n], GetPaperLockingDefault(dm, n));
    SetOption(dm, DMOPT_APPLY_IN_APPS, GetApplyButtonVisibility(dm, 0) != 0);
    SetOption(dm, DMOPT_APPLY_IN_FOLDER, GetApplyButtonVisibility(dm, 1) != 0);
    // DRVCC_SetDefaultCorrection later reads this option to choose the dither defaults of a device
    // without colour.
    SetOption(dm, DMOPT_PRINTER_HALFTONE, GetMonoDitherDefault(dm));
    SetOption(dm, DMOPT_DEVICE_SCALING, GetDeviceScaling(dm));
    SetOption(dm, DMOPT_TRANSLATION, GetDeviceTranslation(dm));
    SetOption(dm, DMOPT_FILL_TRAPS, GetDriver_FillTraps(dm));
    SetOption(dm, DMOPT_STROKE_TRAPS, GetDriver_StrokeTraps(dm));
    SetOption(dm, DMOPT_RASTER_ROTATION, GetDriver_RastRotate(dm));
    SetOption(dm, DMOPT_LOAD_BALANCE, GetDriver_LoadBalance(dm));
}

void DefaultFontOptions(DRIVERDEVMODE* dm) {
    dm->bFontMapping = static_cast<BYTE>(GetDefaultFontMapping(dm));
    dm->bDownloadMethod = static_cast<BYTE>(GetDefaultDownloadMethod(dm));
    if (GetHideROMFontFlag(dm)) dm->dwOptions |= DMOPT_HIDE_ROM_FONTS;
}

void DefaultMonoDither(DRIVERDEVMODE* dm) {
    // Applies only to an emulation that is set and lacks the colour bit, so DefaultEmulation must
    // have run.
    if (dm->wPDL == 0 || (dm->wPDL & DMPDL_COLOR) || !dm->hConfig) return;
    const LONG index = DefaultIndex(dm, SECT_DITHER_IDS);
    if (index < 0) return;
    for (int cls = 0; cls <= 2; ++cls) ENV_CCRecord(dm, cls)->bRendering = static_cast<BYTE>(index);
}

void DefaultICMOptions(DRIVERDEVMODE* dm) {
    if (dm->wPDL & DMPDL_COLOR) {
        // Method 2 of the Windows devmode leaves colour management to the system.
        dm->dm.dmICMMethod = 2;
        dm->dm.dmFields |= DM_ICMMETHOD;
    }
}

void DefaultNup(DRIVERDEVMODE* dm) {
    // Value 1 is DMNUP_SYSTEM, which leaves N-up layout to the print system instead of the
    // application.
    dm->dm.dmNup = 1;
    dm->dm.dmFields |= DM_NUP;
}

BOOL DRVCC_SetDefaultCorrection(DRIVERDEVMODE* dm, COLORBLOCK* color) {
    if (!dm || !color) return FALSE;
    SECTACC_RetrieveDeviceInfo(dm);
    // The block is only cleared through this pointer; the values below go in through DDISetDWord
    // on dm, so the clearing must come first.
    std::memset(color, 0, sizeof *color);
    struct Row {
        DWORD type, map, lightness, saturation, algorithm, printerDither;
        LONG defaultAlgorithm;
    };
    // Each row holds the keyword numbers of the same settings for one group, plus the algorithm
    // used when the configuration offers no choice. The loops below give all four rows the same
    // values.
    static const Row rows[4] = {{166, 172, 168, 169, 170, 179, 1},
                                {24, 173, 31, 34, 107, 180, 1},
                                {25, 174, 32, 35, 108, 181, 1},
                                {26, 175, 33, 36, 109, 182, 1}};
    LONG mode = 1;
    // The options of keyword 172, the first row's map, decide for all rows. If it has any, each
    // row gets its default map and mode becomes 0; otherwise each type is set to 0 and mode stays
    // 1.
    if (DDIGetKeywordNumOptions(dm, 172) > 0) {
        const LONG map = DDIGetKeywordDefaultOption(dm, 172);
        for (const Row& r : rows) DDISetDWord(dm, r.map, map);
        mode = 0;
    } else {
        for (const Row& r : rows) DDISetDWord(dm, r.type, 0);
    }
    DDISetDWord(dm, 165, mode);
    for (const Row& r : rows) {
        DDISetDWord(dm, r.lightness, 0);
        DDISetDWord(dm, r.saturation, 0);
    }
    const LONG dithers = DDIGetKeywordNumOptions(dm, 179);
    const bool colour = (dm->wPDL & DMPDL_COLOR) != 0;
    // Three cases: colour without printer dithers takes the algorithm from the table; printer
    // dithers with colour or the halftone option take the default of keyword 179; the rest take
    // keyword 110. A mono device with 3 dithers and the option off therefore ends in the last
    // case.
    if (colour && dithers <= 0) {
        for (const Row& r : rows) DDISetDWord(dm, r.algorithm, r.defaultAlgorithm);
    } else if (dithers > 0 && (colour || (dm->dwOptions & DMOPT_PRINTER_HALFTONE))) {
        const LONG d = DDIGetKeywordDefaultOption(dm, 179);
        for (const Row& r : rows) DDISetDWord(dm, r.printerDither, d);
    } else {
        const LONG d = DDIGetKeywordDefaultOption(dm, 110);
        for (const Row& r : rows) DDISetDWord(dm, r.algorithm, d);
    }
    if (DDIGetKeywordNumOptions(dm, 189) > 0) DDISetDWord(dm, 189, DDIGetKeywordDefaultOption(dm, 189));
    return TRUE;
}

BOOL ENV_MakeRegDefaults(HANDLE printer, DRIVERDEVMODE* dm, DWORD total, LPCWSTR printerName) {
    if (!printerName || !dm || total < DRIVER_DM_SIZE) return FALSE;
    // Clears the driver's own part only; bytes beyond it are for the plug-in's data. Several
    // initialisers below rely on starting from zero.
    std::memset(dm, 0, DRIVER_DM_SIZE);
    dm->wPrivSize = DRIVER_DM_SIZE;
    dm->hPrinter = printer;

    WCHAR name[MAX_PATH] = {};
    if (!GetPrinterName(printer, name, MAX_PATH)) return FALSE;
    // A name as long as the field or longer is cut here without a NUL. The whole name is attached
    // next and read back below for the plug-in calls.
    for (int i = 0; i < CCHDEVICENAME && name[i]; ++i) dm->dm.dmDeviceName[i] = name[i];
    if (!ENV_AttachLongPrinterName(dm, name)) return FALSE;

    dm->dm.dmDriverVersion = DRIVER_DM_VERSION;
    dm->dm.dmSpecVersion = DM_SPECVERSION;
    dm->dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
    dm->dm.dmScale = 100;
    // dmSize and dmDriverExtra must add up to total, since the stored devmode's length is worked
    // out from them. For that, total has to fit in 16 bits, which ENV_MakePrinterDefaults ensures.
    dm->dm.dmDriverExtra = static_cast<WORD>(total - DRIVER_DM_PUBLIC_SIZE);
    dm->dm.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_TTOPTION;

    const std::u16string whole = ENV_PrinterName(dm);
    // The same two calls size the buffer in ENV_MakePrinterDefaults, so the recorded size matches
    // the room behind the driver part.
    dm->dwCustDataSize = OEMGetCustDataSize(whole.c_str()) + OEMGetCustDataSizeEx(whole.c_str(), printer);
    ENV_SetCustDataPointer(dm);

    // The initialisers below read the loaded configuration, so a failure here ends the work; the
    // caller frees the partly filled devmode.
    if (!SECTACC_RetrieveDeviceInfo(dm)) return FALSE;
    GetModelName(dm);

    DefaultResolution(dm);
    DefaultPaperTray(dm);
    DefaultPaperSize(dm);
    DefaultOutputBin(dm);
    DefaultMediaType(dm);
    DefaultEmulation(dm);
    DefaultDuplex(dm);
    DefaultCollate(dm);
    DefaultOutputFlags(dm);
    DefaultFontSize(dm);
    DefaultEnvironmentVars(dm);
    DefaultDMFlags(dm);
    DefaultFontOptions(dm);
    DefaultMonoDither(dm);
    DefaultICMOptions(dm);
    DefaultNup(dm);

    // The plug-in runs after the driver's defaults and can see them, but the public fields
    // assigned below override whatever it put there.
    if (!OEMInitCustData(dm)) return FALSE;

    // In Windows devmode terms: portrait, TrueType fonts downloaded as soft fonts, one copy,
    // colour.
    dm->dm.dmOrientation = 1;
    dm->dm.dmTTOption = 2;
    dm->dm.dmCopies = 1;
    dm->dm.dmColor = 2;
    dm->dm.dmFields |= DM_COLOR;
    const bool mono = !IsColorDevice(dm);
    // Needs the two resolution fields that DefaultResolution filled in.
    if (mono) dm->lHTPatSize = PickDefaultHTPatSize(dm->dm.dmPrintQuality, dm->dm.dmYResolution, 0);

    DRVCC_SetDefaultCorrection(dm, &dm->color);
    // The transfer tables follow the colour defaults: computed before them,
    // the lightness byte would still read 0 (lightness -100) and white
    // would print as gray 127.
    if (mono) UpdateXferArrays(dm);

    // Written after the last step that can return FALSE, so a buffer given up earlier has not been
    // signed here.
    dm->wPrivSignature = DRIVER_DM_SIGNATURE;
    dm->wPDL = static_cast<WORD>(GetDefaultEmulation(dm));
    dm->bNup = 1 | DMNUP_BORDER;
    dm->bDownloadMethod = 0;
    dm->sPlatform = static_cast<SHORT>(DRVLIB_GetWindowsVersion());
    dm->bVersionMajor = DRIVER_VERSION_MAJOR;
    dm->bVersionMinor = DRIVER_VERSION_MINOR;
    dm->wVersionBuild = DRIVER_VERSION_BUILD;
    dm->bPaperSourceControl = 0;
    // The first sheet starts with the tray chosen by DefaultPaperTray, or index 0 when that found
    // no default.
    dm->dwFirstSheetSource = dm->wTrayIndex;
    return TRUE;
}

DRIVERDEVMODE* ENV_MakePrinterDefaults(HANDLE printer) {
    LPBYTE info = DRVLIB_GetPrinter(printer, 2);
    if (!info) return nullptr;
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info);
    DRIVERDEVMODE* dm = nullptr;
    if (pi->pPrinterName) {
        const DWORD extra =
            OEMGetCustDataSize(pi->pPrinterName) + OEMGetCustDataSizeEx(pi->pPrinterName, printer);
        // The devmode's size fields are 16 bits wide.
        if (extra <= 0xFFFFu - DRIVER_DM_SIZE) {
            // At most 65051 bytes of plug-in data get here, which with the 484 of the driver part
            // makes 65535, the largest 16-bit size.
            const DWORD total = DRIVER_DM_SIZE + extra;
            dm = NewDevmode(total);
            if (dm && !ENV_MakeRegDefaults(printer, dm, total, pi->pPrinterName)) {
                // ENV_FreeDevmode rather than a plain free, because the long printer name may
                // already be attached.
                ENV_FreeDevmode(dm);
                dm = nullptr;
            }
        }
    }
    FreeInfo(info);
    return dm;
}

BOOL ENV_RefreshPrinterDefaults(DRIVERDEVMODE* dm, HANDLE printer, LPCWSTR printerName, DWORD) {
    if (!dm) return FALSE;
    // Run-time handles and pointers in a stored devmode mean nothing in this process, so they are
    // cleared before the lines below set them again.
    ClearReferences(&dm->dm, ENV_DevmodeTotal(&dm->dm));
    ENV_SetCustDataPointer(dm);
    dm->hPrinter = printer;
    if (!ENV_AttachLongPrinterName(dm, printerName)) return FALSE;
    // Neither result is tested: a devmode whose configuration does not load is still returned to
    // the caller.
    SECTACC_RetrieveDeviceInfo(dm);
    OEMReadCustData(dm);
    return TRUE;
}

DRIVERDEVMODE* ENV_GetRegDefaults(HANDLE printer, DWORD reserved) {
    LPBYTE info = DRVLIB_GetPrinter(printer, 2);
    if (!info) return nullptr;
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info);
    DRIVERDEVMODE* copy = nullptr;
    if (pi->pDevMode) {
        // The store hands back dmSize + dmDriverExtra bytes; the import
        // copies them into a block of at least 484 bytes and clears the
        // run-time fields, so a short or foreign devmode is never overread.
        const DWORD stored = ENV_DevmodeTotal(pi->pDevMode);
        if (ENV_HasDriverPart(pi->pDevMode, stored)) copy = ENV_ImportDevmode(pi->pDevMode, stored);
        if (copy && !ENV_RefreshPrinterDefaults(copy, printer, pi->pPrinterName, reserved)) {
            ENV_FreeDevmode(copy);
            copy = nullptr;
        }
        // Follows the refresh because the check needs the configuration that the refresh loads.
        ENV_DropDuplexWithoutUnit(copy);
    }
    FreeInfo(info);
    return copy;
}

void ENV_InitDefaultsLock() { DefaultsLock(); }

void ENV_DeleteDefaultsLock() {
    std::lock_guard<std::mutex> made(g_defaultsLockMade);
    DeleteCriticalSection(&g_defaultsLock);
}

DRIVERDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, DWORD reserved, LPCWSTR) {
    LockGuard lock;
    DRIVERDEVMODE* dm = ENV_GetRegDefaults(printer, reserved);
    // A stored devmode of another driver version is discarded whole, not converted. Holding the
    // lock from the read to the store keeps two threads of this process from rebuilding at once.
    if (!dm || dm->dm.dmDriverVersion != DRIVER_DM_VERSION) {
        if (dm) ENV_FreeDevmode(dm);
        dm = ENV_MakePrinterDefaults(printer);
        // The result of storing is not tested, so the caller gets the new defaults even when they
        // could not be saved.
        if (dm) ENV_SetPrinterDefaults(printer, dm);
    }
    return dm;
}
