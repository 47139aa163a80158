// Devmode conversion between DEVMODEW versions, and the printer's default
// devmode handed out through DrvConvertDevMode.
#include <algorithm>
#include <cstring>

#include "devmode/envdefaults.h"
#include "iface/iface.h"
#include "settings/oemwrap.h"
#include "vnplat/kernel.h"
#include "vnplat/spooler.h"

namespace {

// Converts a devmode between versions whose public and private parts differ in size, and hands out
// a printer's default devmode. The two parts are copied separately, each cut to the smaller side,
// because the private part starts at dmSize and so at an offset that varies with the version. The
// destination's header is an input: its sizes must be set before ConvertDevmode runs.
// DrvConvertDevMode leaves size checks and conversions to CommonDrvConvertDevmode, and fetches the
// defaults itself when that answers 2.
BYTE* Bytes(DEVMODEW* dm) { return reinterpret_cast<BYTE*>(dm); }
const BYTE* Bytes(const DEVMODEW* dm) { return reinterpret_cast<const BYTE*>(dm); }

DWORD Total(const DEVMODEW* dm) { return static_cast<DWORD>(dm->dmSize) + dm->dmDriverExtra; }

// The 0 serves both as FALSE and as the failure result of CommonDrvConvertDevmode.
LONG Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

// A known dmSize decides the version, whatever dmSpecVersion says; the field counts for other
// sizes only. Null gives 0.
WORD CheckDevmodeVersion(const DEVMODEW* dm) {
    if (!dm) return 0;
    switch (dm->dmSize) {
    case DM_SIZE_351: return DM_SPECVERSION_351;
    case DM_SIZE_400: return DM_SPECVERSION_400;
    case DRIVER_DM_PUBLIC_SIZE: return DM_SPECVERSION;
    default: return dm->dmSpecVersion;
    }
}

// Returns the bytes copied, or -1 for a null or too short devmode. From 220+264 bytes into
// 188+300, it copies 188 and 264 and returns 452; the last 36 private bytes of `out` keep what
// they held.
LONG ConvertDevmode(const DEVMODEW* in, DEVMODEW* out) {
    if (!in || !out) return -1;
    if (in->dmSize < DM_SIZE_MIN || out->dmSize < DM_SIZE_MIN) return -1;
    // Read before the first copy, which overwrites these header fields with those of `in`; they
    // are put back after it.
    const WORD version = CheckDevmodeVersion(out);
    const WORD driverVersion = out->dmDriverVersion;
    const WORD outSize = out->dmSize;
    const WORD outExtra = out->dmDriverExtra;
    const WORD inSize = in->dmSize;
    const WORD inExtra = in->dmDriverExtra;

    const DWORD n = std::min(outSize, inSize);
    std::memmove(Bytes(out), Bytes(in), n);
    out->dmSpecVersion = version;
    out->dmDriverVersion = driverVersion;
    out->dmSize = outSize;
    out->dmDriverExtra = outExtra;

    const DWORD m = std::min(outExtra, inExtra);
    std::memmove(Bytes(out) + outSize, Bytes(in) + inSize, m);
    return static_cast<LONG>(n + m);
}

BOOL ConvertDevmodeOut(const DEVMODEW* dm, const DEVMODEW* callerIn, DEVMODEW* callerOut, DWORD outSize) {
    if (!dm || !callerOut || dm->dmSize < DM_SIZE_MIN) return Fail(ERROR_INVALID_PARAMETER);
    if (!callerIn) {
        const DWORD total = Total(dm);
        if (outSize < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memmove(callerOut, dm, total);
        return TRUE;
    }
    if (callerIn->dmSize < DM_SIZE_MIN) return Fail(ERROR_INVALID_PARAMETER);
    // Each part takes the smaller of the two sizes, and its version field comes from the same
    // side. A caller with 188+0 bytes against a `dm` of 220+264 gets 188+0; on equal sizes `dm`
    // wins.
    const bool callerPublic = callerIn->dmSize < dm->dmSize;
    const bool callerExtra = callerIn->dmDriverExtra < dm->dmDriverExtra;
    const WORD specVersion = callerPublic ? callerIn->dmSpecVersion : dm->dmSpecVersion;
    const WORD size = callerPublic ? callerIn->dmSize : dm->dmSize;
    const WORD driverVersion = callerExtra ? callerIn->dmDriverVersion : dm->dmDriverVersion;
    const WORD extra = callerExtra ? callerIn->dmDriverExtra : dm->dmDriverExtra;
    // The caller's output holds outSize bytes: the converted devmode must
    // fit there, whatever the caller's input devmode claimed.
    if (static_cast<DWORD>(size) + extra > outSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // ConvertDevmode takes its target sizes from this header, so it is filled first.
    callerOut->dmSpecVersion = specVersion;
    callerOut->dmSize = size;
    callerOut->dmDriverVersion = driverVersion;
    callerOut->dmDriverExtra = extra;
    return ConvertDevmode(dm, callerOut) > 0;
}

// Returns 0 on failure with the last error set, 1 when `out` is converted, and 2 when nothing was
// written and the caller must decide by mode.
LONG CommonDrvConvertDevmode(LPCWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode) {
    if (!size) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD capacity = *size > 0 ? static_cast<DWORD>(*size) : 0;
    switch (mode) {
    case CDM_CONVERT: {
        if (!in || !out || in->dmSize < DM_SIZE_MIN || out->dmSize < DM_SIZE_MIN)
            return Fail(ERROR_INVALID_PARAMETER);
        const DWORD total = Total(out);
        if (capacity < total || ConvertDevmode(in, out) <= 0) return Fail(ERROR_INVALID_PARAMETER);
        *size = static_cast<LONG>(total);
        return 1;
    }
    case CDM_CONVERT351: {
        // An NT 3.51 public part is 32 bytes shorter; an input whose public
        // part cannot lose them and keep the size fields is not a devmode
        // that can be converted.
        if (!in || in->dmSize < DM_SIZE_MIN + DM_SIZE_DELTA_351) return Fail(ERROR_INVALID_PARAMETER);
        // The private part keeps its full length: 220+264 bytes need 452.
        const DWORD needed = Total(in) - DM_SIZE_DELTA_351;
        if (capacity < needed || !out) {
            *size = static_cast<LONG>(needed);
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        out->dmSpecVersion = DM_SPECVERSION_351;
        out->dmDriverVersion = DM_DRIVERVERSION_351;
        out->dmSize = static_cast<WORD>(in->dmSize - DM_SIZE_DELTA_351);
        out->dmDriverExtra = in->dmDriverExtra;
        if (ConvertDevmode(in, out) <= 0) return Fail(ERROR_INVALID_PARAMETER);
        *size = static_cast<LONG>(needed);
        return 1;
    }
    case CDM_DRIVER_DEFAULT: {
        // A null `out` or a short buffer fails but still reports the size needed, so a caller can
        // ask first and allocate after.
        const DWORD needed = DRIVER_DM_SIZE + OEMGetCustDataSize(printerName);
        if (capacity < needed || !out) {
            *size = static_cast<LONG>(needed);
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        *size = static_cast<LONG>(needed);
        return 2;
    }
    default:
        return 2;
    }
}

VN_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode) {
    IFACE_EnsureAttached();
    // Kept because CommonDrvConvertDevmode overwrites *size with the size needed, while the check
    // below needs the buffer's real size.
    const LONG capacity = size ? *size : 0;
    const LONG r = CommonDrvConvertDevmode(printerName, in, out, size, mode);
    if (r == 1) return TRUE;
    if (r != 2 || mode != CDM_DRIVER_DEFAULT) return FALSE;

    HANDLE printer = 0;
    if (!OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
    DRIVERDEVMODE* defaults = ENV_GetPrinterDefaults(printer, 0, printerName);
    ClosePrinter(printer);
    if (!defaults) return FALSE;
    const DWORD total = ENV_DevmodeTotal(&defaults->dm);
    BOOL ok = FALSE;
    // The cast cannot meet a negative capacity: an answer of 2 in this mode means it already
    // covered the size needed.
    if (total > static_cast<DWORD>(capacity)) {
        // Larger than the size that was checked (the plug-in adds data of
        // its own): nothing is copied, the caller learns the size.
        *size = static_cast<LONG>(total);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
        std::memcpy(out, defaults, total);
        // Handles and registry ids mean something only in this process.
        ClearReferences(out, total);
        *size = static_cast<LONG>(total);
        ok = TRUE;
    }
    ENV_FreeDevmode(defaults);
    return ok;
}
