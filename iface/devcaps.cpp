// Device capabilities and the queued-job check.
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_set>

#include "config/drvlib.h"
#include "config/sectinfo.h"
#include "devmode/envdefaults.h"
#include "iface/iface.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

constexpr DWORD kNupList[kCapsNupCount] = {1, 2, 4, 6, 9, 16};

// The caller's devmode is used when it is the driver's own and belongs to
// this printer: dmSize 220, a private part whose size word reads 484, and a
// dmDeviceName equal (ignoring case) to the device name, names of 32 or
// more characters over their first 32.
bool UsableCallerDevmode(const DEVMODEW* dm, LPCWSTR deviceName) {
    if (!dm || !deviceName) return false;
    if (dm->dmSize != DRIVER_DM_PUBLIC_SIZE || dm->dmDriverExtra < DRIVER_DM_PRIVATE_SIZE) return false;
    if (!ENV_HasDriverPart(dm, ENV_DevmodeTotal(dm))) return false;
    WCHAR a[CCHDEVICENAME + 1] = {}, b[CCHDEVICENAME + 1] = {};
    std::memcpy(a, dm->dmDeviceName, sizeof dm->dmDeviceName);
    for (int i = 0; i < CCHDEVICENAME && deviceName[i]; ++i) b[i] = deviceName[i];
    return lstrcmpiW(a, b) == 0;
}

// The devmode the answers come from: a private copy of the caller's
// devmode (its run-time fields cleared, so nothing the caller left there is
// followed) or the printer's defaults. NULL when neither can be had, or
// when its configuration cannot be had (no plug-in, or a plug-in that
// refuses the model): counts, sizes and flags made from no configuration
// would read as the printer's own.
DRIVERDEVMODE* ChooseDevmode(HANDLE printer, LPCWSTR deviceName, const DEVMODEW* callerDm) {
    DRIVERDEVMODE* dm = nullptr;
    if (UsableCallerDevmode(callerDm, deviceName)) {
        dm = ENV_ImportDevmode(callerDm, ENV_DevmodeTotal(callerDm));
        if (dm) dm->hPrinter = printer;
    }
    if (!dm) dm = ENV_GetPrinterDefaults(printer, 0, deviceName);
    if (dm && !SECTACC_RetrieveDeviceInfo(dm)) {
        ENV_FreeDevmode(dm);
        return nullptr;
    }
    if (dm) ENV_SetCustDataPointer(dm);
    return dm;
}

DWORD PackExtent(LONG width, LONG length) {
    const DWORD w = static_cast<DWORD>(width / 100) & 0xFFFFu;
    const DWORD l = static_cast<DWORD>(length / 100) & 0xFFFFu;
    return w | (l << 16);
}

DWORD Answer(DRIVERDEVMODE* dm, HANDLE printer, WORD capability, LPVOID output, LONG pluginResult) {
    const DEVMODEW& pub = dm->dm;
    switch (capability) {
    case DC_FIELDS: return pub.dmFields;
    case DC_PAPERS: {
        const LONG n = GetPaperList(dm, nullptr, nullptr, nullptr, 0);
        if (output && n > 0) GetPaperList(dm, static_cast<WORD*>(output), nullptr, nullptr, n);
        return static_cast<DWORD>(n);
    }
    case DC_PAPERSIZE: {
        const LONG n = GetPaperList(dm, nullptr, nullptr, nullptr, 0);
        if (output && n > 0) {
            auto* sizes = static_cast<SectPaperSize*>(output);
            GetPaperList(dm, nullptr, sizes, nullptr, n);
            for (LONG i = 0; i < n; ++i) {
                SectPaperSize s;
                std::memcpy(&s, &sizes[i], sizeof s);
                s.width = static_cast<LONG>(static_cast<long long>(s.width) * 254 / 720);
                s.length = static_cast<LONG>(static_cast<long long>(s.length) * 254 / 720);
                std::memcpy(&sizes[i], &s, sizeof s);
            }
        }
        return static_cast<DWORD>(n);
    }
    case DC_MINEXTENT:
    case DC_MAXEXTENT: return CalcMinMaxExtent(dm, printer, capability);
    case DC_BINS: {
        const LONG n = GetBinList(dm, nullptr, nullptr, 0);
        if (output && n > 0) GetBinList(dm, static_cast<WORD*>(output), nullptr, n);
        return static_cast<DWORD>(n);
    }
    case DC_DUPLEX: return pub.dmDuplex ? 1 : 0;
    case DC_SIZE: return pub.dmSize;
    case DC_EXTRA: return pub.dmDriverExtra;
    case DC_VERSION: return pub.dmSpecVersion;
    case DC_DRIVER: return pub.dmDriverVersion;
    case DC_BINNAMES: {
        const LONG n = GetBinList(dm, nullptr, nullptr, 0);
        if (output && n > 0) GetBinList(dm, nullptr, static_cast<WCHAR*>(output), n);
        return static_cast<DWORD>(n);
    }
    case DC_ENUMRESOLUTIONS: {
        const LONG n = GetResList(dm, nullptr, nullptr, 0, 0);
        if (output && n > 0) GetResList(dm, static_cast<CfgResolution*>(output), nullptr, n, 0);
        return static_cast<DWORD>(n);
    }
    case DC_FILEDEPENDENCIES:
        if (output) {
            const WCHAR nul = 0;
            std::memcpy(output, &nul, sizeof nul);
        }
        return 0;
    case DC_TRUETYPE: return (pub.dmFields & DM_TTOPTION) ? (DCTT_DOWNLOAD | DCTT_SUBDEV) : 0;
    case DC_PAPERNAMES:
    case DC_MEDIAREADY: {
        const LONG n = GetPaperList(dm, nullptr, nullptr, nullptr, 0);
        if (output && n > 0) GetPaperList(dm, nullptr, nullptr, static_cast<WCHAR*>(output), n);
        return static_cast<DWORD>(n);
    }
    case DC_ORIENTATION: return 90;
    case DC_COPIES: return DRIVER_MAX_COPIES;
    case DC_COLLATE: return pub.dmCollate == 1 ? 1 : 0;
    case DC_PERSONALITY: return static_cast<DWORD>(GetPersonality(dm, output));
    case DC_PRINTRATE:
    case DC_PRINTRATEPPM: return static_cast<DWORD>(GetPagesPerMinute(dm));
    case DC_PRINTRATEUNIT: return GetPagesPerMinute(dm) > 0 ? PRINTRATEUNIT_PPM : DC_UNSUPPORTED;
    case DC_PRINTERMEM: return static_cast<DWORD>(pluginResult);
    case DC_STAPLE: return GetStapler(dm) ? 1 : 0;
    // Whether the printer prints colour: the device's own answer, not the
    // devmode's dmColor, which the defaults set to colour on every device.
    case DC_COLORDEVICE: return IsColorDevice(dm) ? 1 : 0;
    case DC_NUP: return static_cast<DWORD>(GetNupList(dm, output));
    default: return DC_UNSUPPORTED;
    }
}

}  // namespace

LONG GetPagesPerMinute(const DRIVERDEVMODE* dm) {
    const DWORD rate = GetPrintRate(dm);
    return rate ? static_cast<LONG>(rate) : -1;
}

LONG GetPersonality(DRIVERDEVMODE*, LPVOID) { return -1; }

LONG GetNupList(DRIVERDEVMODE*, LPVOID buffer) {
    if (buffer) std::memcpy(buffer, kNupList, sizeof kNupList);
    return static_cast<LONG>(kCapsNupCount);
}

FORM_INFO_1W* GetDatabaseForms(HANDLE printer, DWORD* count) {
    if (count) *count = 0;
    if (!printer || !count) return nullptr;
    DWORD needed = 0, returned = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
    if (needed == 0) return nullptr;
    HGLOBAL h = GlobalAlloc(GHND, needed);
    if (!h) return nullptr;
    auto* forms = static_cast<FORM_INFO_1W*>(GlobalLock(h));
    if (!forms) {
        GlobalFree(h);
        return nullptr;
    }
    if (!EnumFormsW(printer, 1, reinterpret_cast<LPBYTE>(forms), needed, &needed, &returned) ||
        static_cast<size_t>(returned) * sizeof(FORM_INFO_1W) > GlobalSize(h)) {
        DRVLIB_FreeBuffer(forms);
        return nullptr;
    }
    *count = returned;
    return forms;
}

LONG FormSupportedOnPrinter(DRIVERDEVMODE* dm, const FORM_INFO_1W* form) {
    if (!dm || !form || !form->pName) return -1;
    const LONG n = DDIGetPaperSizeCount(dm);
    for (LONG i = 0; i < n; ++i) {
        WCHAR name[kCapsPaperNameChars] = {};
        if (DDIGetPaperSizeName(dm, name, static_cast<int>(kCapsPaperNameChars), i) <= 0) continue;
        if (lstrcmpW(name, form->pName) == 0) return i;
    }
    return -1;
}

DWORD CalcMinMaxExtent(DRIVERDEVMODE* dm, HANDLE printer, WORD capability) {
    DWORD count = 0;
    FORM_INFO_1W* forms = GetDatabaseForms(printer, &count);
    if (!forms) return 0;
    // The papers' names are read once: a form counts when one of them equals
    // its name exactly, as FormSupportedOnPrinter compares them.
    std::unordered_set<std::u16string> names;
    const LONG papers = DDIGetPaperSizeCount(dm);
    for (LONG i = 0; i < papers; ++i) {
        WCHAR name[kCapsPaperNameChars] = {};
        if (DDIGetPaperSizeName(dm, name, static_cast<int>(kCapsPaperNameChars), i) > 0) names.emplace(name);
    }
    LONG minW = INT32_MAX, minL = INT32_MAX, maxW = 0, maxL = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!forms[i].pName || !names.count(forms[i].pName)) continue;
        const SIZEL s = forms[i].Size;
        if (s.cx < minW) minW = s.cx;
        if (s.cy < minL) minL = s.cy;
        if (s.cx > maxW) maxW = s.cx;
        if (s.cy > maxL) maxL = s.cy;
    }
    DRVLIB_FreeBuffer(forms);
    return capability == DC_MINEXTENT ? PackExtent(minW, minL) : PackExtent(maxW, maxL);
}

VN_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, DWORD capability, LPVOID output,
                                      DEVMODEW* devmode) {
    IFACE_EnsureAttached();
    const WORD index = static_cast<WORD>(capability & 0xFFFFu);
    DRIVERDEVMODE* dm = ChooseDevmode(printer, deviceName, devmode);
    if (!dm) return DC_UNSUPPORTED;
    DWORD handled = 0;
    const LONG pluginResult = OEMDevCaps(deviceName, 0, index, output, dm, &handled);
    const DWORD answer = handled ? static_cast<DWORD>(pluginResult) : Answer(dm, printer, index, output, pluginResult);
    ENV_FreeDevmode(dm);
    return answer;
}

LONG CheckDevModeFields(const DEVMODEW* dm) {
    if (!dm) return DQP_OK;
    // Every field the checks read lies before dmYResolution; a devmode whose
    // public part stops earlier cannot be printed as it is.
    if (dm->dmSize < offsetof(DEVMODEW, dmYResolution)) return DQP_BAD_SIZE;
    if (dm->dmOrientation != 1 && dm->dmOrientation != 2) return DQP_BAD_ORIENTATION;
    if ((dm->dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH) &&
        (dm->dmPaperLength == 0 || dm->dmPaperWidth == 0))
        return DQP_BAD_PAPER_DIMENSIONS;
    if (dm->dmScale < 1 || dm->dmScale > 1000) return DQP_BAD_SCALE;
    if (dm->dmCopies < 1 || dm->dmCopies > DRIVER_MAX_COPIES) return DQP_BAD_COPIES;
    if (dm->dmColor != 1 && dm->dmColor != 2) return DQP_BAD_COLOR;
    // Colour asked of a monochrome printer prints in gray: the driver's own
    // defaults ask for colour on every device, so it is not held.
    // 0 is the driver's own "no duplex unit" value.
    if (dm->dmDuplex < 0 || dm->dmDuplex > 3) return DQP_BAD_DUPLEX;
    if (dm->dmDriverExtra != 0 && static_cast<DWORD>(dm->dmDriverExtra) + dm->dmSize != DRIVER_DM_SIZE) {
        // The driver's own devmode carries the plug-in's data behind its
        // 484 bytes, as many bytes as its private part records.
        const auto* own = reinterpret_cast<const DRIVERDEVMODE*>(dm);
        const bool ownWithData = dm->dmSize == DRIVER_DM_PUBLIC_SIZE &&
                                 dm->dmDriverExtra > DRIVER_DM_PRIVATE_SIZE &&
                                 own->wPrivSize == DRIVER_DM_SIZE &&
                                 own->dwCustDataSize == static_cast<DWORD>(dm->dmDriverExtra) - DRIVER_DM_PRIVATE_SIZE;
        if (!ownWithData) return DQP_BAD_SIZE;
    }
    if (dm->dmPrintQuality < 0) return DQP_BAD_QUALITY;
    return DQP_OK;
}

VN_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
    IFACE_EnsureAttached();
    if (!info) return FALSE;
    return CheckDevModeFields(info->pDevMode) == DQP_OK;
}
