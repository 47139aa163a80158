// The printer defaults store and the driver INI file.
#include "settings/envstore.h"

#include <cstring>

#include "config/drvlib.h"
#include "settings/oemtab.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"
#include "vnplat/kernel.h"
#include "vnplat/profile.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"

namespace {
const WCHAR kUMPDValue[] = u"SPLUserModePrinterDriver";
const WCHAR kStubName[] = u"VNUMSTUB.DLL";
constexpr int kPlugInNameChars = 33;  // 32 characters and the NUL
}  // namespace

UINT GetPCLProfileInt(LPCWSTR section, LPCWSTR key, INT deflt) {
    return GetPrivateProfileIntW(section, key, deflt, u"Kelvane.INI");
}

BOOL StoreDefaultDevmode(DRIVERDEVMODE* dm, HANDLE printer) {
    if (!dm) return FALSE;
    LPBYTE info = DRVLIB_GetPrinter(printer, 2);
    if (!info) return FALSE;
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info);
    pi->pDevMode = &dm->dm;
    const BOOL ok = SetPrinterW(printer, 2, info, 0);
    DRVLIB_FreeBuffer(info);
    return ok ? TRUE : FALSE;
}

BOOL StoreUMPDNameAtKey(HANDLE printer, DRIVERDEVMODE* dm, LPCWSTR valueName, LPCWSTR dllName, BOOL alwaysWrite) {
    if (!valueName) valueName = kUMPDValue;
    WCHAR plugIn[kPlugInNameChars] = {};
    if (!dllName) {
        // The configuration's "PlugIn:" name, written only as a bare file
        // name that may be loaded.
        if (!dm || GetPlugInName(dm, plugIn, kPlugInNameChars) <= 0) return FALSE;
        if (!OEM_PlugInNameAcceptable(plugIn)) return FALSE;
        dllName = plugIn;
    }
    const int length = lstrlenW(dllName);
    if (!alwaysWrite) {
        DWORD type = 0, size = 0;
        LPBYTE stored = DRVLIB_GetPrinterData(printer, valueName, &type, &size);
        bool same = false;
        if (stored) {
            // Compared within the value's own bytes.
            const DWORD chars = size / sizeof(WCHAR);
            std::u16string text(chars, u'\0');
            std::memcpy(text.data(), stored, chars * sizeof(WCHAR));
            const size_t end = text.find(u'\0');
            if (end != std::u16string::npos) text.resize(end);
            same = static_cast<int>(text.size()) == length && lstrcmpiW(text.c_str(), dllName) == 0;
            DRVLIB_FreeBuffer(stored);
        }
        if (same) return TRUE;
    }
    const DWORD rc = DRVLIB_SetPrinterData(printer, valueName, REG_SZ, dllName,
                                           static_cast<DWORD>((length + 1) * sizeof(WCHAR)));
    return rc == 0 || rc == ERROR_ACCESS_DENIED;
}

BOOL Reg_CreateUMPDKey(HANDLE printer, DRIVERDEVMODE* dm, BOOL alwaysWrite) {
    const int platform = DRVLIB_GetWindowsVersion();
    if (platform == VN_PLATFORM_WIN2K || platform == VN_PLATFORM_WINXP) {
        LPBYTE info = DRVLIB_GetPrinterDriver(printer, 2);
        if (info) {
            const DWORD version = reinterpret_cast<const DRIVER_INFO_2W*>(info)->cVersion;
            DRVLIB_FreeBuffer(info);
            if (version > 2) {
                BOOL ok = StoreUMPDNameAtKey(printer, dm, nullptr, kStubName, alwaysWrite);
                if (ok && dm && (dm->wPDL & DMPDL_POSTSCRIPT))
                    ok = StoreUMPDNameAtKey(printer, dm, nullptr, nullptr, alwaysWrite);
                return ok;
            }
        }
    }
    return StoreUMPDNameAtKey(printer, dm, nullptr, nullptr, alwaysWrite);
}

BOOL ENV_SetRegDefaults(HANDLE printer, DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    // A devmode the printer did not take does not stop the registration:
    // without it the spooler would not find the job library (at install
    // too). The plug-in's data go only with the devmode, and the two are one
    // store commit: a process killed between the two writes, or a devmode
    // stored without its plug-in data, would leave the stored settings half
    // old, half new. The caller hears that the settings were not stored.
    VnBeginStoreCommit();
    const BOOL stored = StoreDefaultDevmode(dm, printer);
    if (stored) OEMWriteCustData(dm);
    const BOOL committed = VnEndStoreCommit(stored);
    const BOOL registered = Reg_CreateUMPDKey(printer, dm, TRUE);
    return stored && committed && registered ? TRUE : FALSE;
}

BOOL ENV_SetPrinterDefaults(HANDLE printer, DRIVERDEVMODE* dm) { return ENV_SetRegDefaults(printer, dm); }

BOOL DrvSetEnvironment(DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    return ENV_SetPrinterDefaults(dm->hPrinter, dm);
}
