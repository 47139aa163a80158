// Printer installation (default devmode, spooler-side library, transfer
// tables, spooler forms, the plug-in's install step), driver upgrade and the
// saving of the port name.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/drvlib.h"
#include "config/sectinfo.h"
#include "devmode/envdefaults.h"
#include "iface/iface.h"
#include "settings/envstore.h"
#include "settings/oemwrap.h"
#include "settings/prndata.h"
#include "settings/sectacc.h"
#include "settings/xfer.h"
#include "vnplat/kernel.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"

namespace {

const WCHAR kModelValue[] = u"Model";
// Bytes of the buffer the "Model" marker is read into.
constexpr DWORD kModelBufferBytes = 68;

struct PrinterHandle {
    HANDLE h = 0;
    PrinterHandle(LPCWSTR name, DWORD access) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        if (!name || !OpenPrinterW(name, &h, &defaults)) h = 0;
    }
    ~PrinterHandle() {
        if (h) ClosePrinter(h);
    }
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;
};

// The devmode's dmDeviceName (at most 32 characters).
std::u16string DeviceName(const DRIVERDEVMODE* dm) {
    size_t n = 0;
    while (n < CCHDEVICENAME && dm->dm.dmDeviceName[n]) ++n;
    return std::u16string(dm->dm.dmDeviceName, n);
}

}  // namespace

LONG FormUnitsFrom720(LONG v) { return static_cast<LONG>(static_cast<long long>(v) * 254 / 720) * 100; }

BOOL FormsAlreadyPresent(DRIVERDEVMODE* dm, HANDLE printer) {
    if (!dm || !printer) return FALSE;
    BYTE buffer[kModelBufferBytes] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, kModelValue, &type, buffer, sizeof buffer, &needed) != ERROR_SUCCESS) return FALSE;
    WCHAR first = 0;
    std::memcpy(&first, buffer, sizeof first);
    return needed >= sizeof(WCHAR) && first != 0;
}

BOOL MarkFormsPresent(DRIVERDEVMODE* dm, HANDLE printer) {
    if (!dm || !printer) return FALSE;
    const std::u16string name = DeviceName(dm);
    const DWORD bytes = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
    return DRVLIB_SetPrinterData(printer, kModelValue, REG_SZ, name.c_str(), bytes) == ERROR_SUCCESS;
}

namespace {

// Printer data: the forms the last install added, as FormsRecord wrote
// them, so that an install of another model knows that its forms differ.
const WCHAR kModelFormsValue[] = u"ModelForms";

// The printer's forms as the spooler lists them.
std::vector<FORM_INFO_1W> PrinterForms(HANDLE printer, std::vector<BYTE>* buffer) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    buffer->assign(needed, 0);
    if (needed == 0 || !EnumFormsW(printer, 1, buffer->data(), needed, &needed, &count)) return {};
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer->data());
    return std::vector<FORM_INFO_1W>(forms, forms + count);
}

// A model's forms as bytes: each name with its NUL, then its size and
// imageable area.
std::vector<BYTE> FormsRecord(const std::vector<FORM_INFO_1W>& forms) {
    std::vector<BYTE> out;
    for (const FORM_INFO_1W& f : forms) {
        const auto* name = reinterpret_cast<const BYTE*>(f.pName);
        out.insert(out.end(), name, name + (lstrlenW(f.pName) + 1) * sizeof(WCHAR));
        const LONG numbers[] = {f.Size.cx,           f.Size.cy,          f.ImageableArea.left,
                                f.ImageableArea.top, f.ImageableArea.right, f.ImageableArea.bottom};
        const auto* n = reinterpret_cast<const BYTE*>(numbers);
        out.insert(out.end(), n, n + sizeof numbers);
    }
    return out;
}

// Whether the printer data holds this record of the forms the last install
// added; a printer installed before the record was kept holds none.
enum class Recorded { kNone, kSame, kOther };
Recorded RecordedForms(HANDLE printer, const std::vector<BYTE>& record) {
    std::vector<BYTE> stored(record.size() + 1);
    DWORD type = 0, needed = 0;
    const DWORD got = GetPrinterDataW(printer, kModelFormsValue, &type, stored.data(),
                                      static_cast<DWORD>(stored.size()), &needed);
    if (got != ERROR_SUCCESS && needed == 0) return Recorded::kNone;
    return got == ERROR_SUCCESS && needed == record.size() && std::equal(record.begin(), record.end(), stored.begin())
               ? Recorded::kSame
               : Recorded::kOther;
}

}  // namespace

// The forms of the printer's papers are added once for a model: an install
// of the same model again adds none (a form the user deleted stays
// deleted), and one of another model, whose papers differ, replaces the
// forms the earlier model added with its own (the forms a user added stay).
BOOL AddPrinterForms(DRIVERDEVMODE* dm, HANDLE printer) {
    if (!dm || !printer) return FALSE;
    if (!SECTACC_RetrieveDeviceInfo(dm)) return FALSE;
    const LONG count = DDIGetPaperSizeCount(dm);
    if (count <= 0) return FALSE;
    std::vector<std::u16string> names;
    std::vector<FORM_INFO_1W> wanted;
    names.reserve(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) {
        LONG width = 0, length = 0, imageableWidth = 0, imageableLength = 0, x = 0, y = 0;
        // Portrait, with width and length in their own places for every
        // paper (the custom paper included), as a form's size reads.
        if (!GetPaperDimensionsEx(dm, i, &width, &length, &imageableWidth, &imageableLength, &x, &y, 1)) continue;
        WCHAR name[kCapsPaperNameChars] = {};
        if (DDIGetPaperSizeName(dm, name, static_cast<int>(kCapsPaperNameChars), i) <= 0) continue;
        names.emplace_back(name);
        FORM_INFO_1W form{};
        form.Flags = FORM_PRINTER;
        form.Size = SIZEL{FormUnitsFrom720(width), FormUnitsFrom720(length)};
        form.ImageableArea = RECTL{FormUnitsFrom720(x), FormUnitsFrom720(y), FormUnitsFrom720(x + imageableWidth),
                                   FormUnitsFrom720(y + imageableLength)};
        wanted.push_back(form);
    }
    for (size_t i = 0; i < wanted.size(); ++i) wanted[i].pName = names[i].data();
    const std::vector<BYTE> record = FormsRecord(wanted);
    const bool present = FormsAlreadyPresent(dm, printer);
    if (present && RecordedForms(printer, record) != Recorded::kOther) return TRUE;
    // The forms, their record and the marker that they are present land
    // together, in one commit: the spooler appends each form to the forms
    // file it staged instead of rewriting the file for each paper.
    VnBeginStoreCommit();
    if (present) {
        std::vector<BYTE> buffer;
        for (const FORM_INFO_1W& f : PrinterForms(printer, &buffer))
            if (f.Flags == FORM_PRINTER) DeleteFormW(printer, f.pName);
    }
    for (FORM_INFO_1W& form : wanted)
        AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form));  // a form the spooler refuses is left out
    DRVLIB_SetPrinterData(printer, kModelFormsValue, REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
    MarkFormsPresent(dm, printer);
    return VnEndStoreCommit(TRUE);
}

BOOL Reg_CreateXferArrays(DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    if (IsColorDevice(dm)) return TRUE;
    return UpdateXferArrays(dm);
}

BOOL RegisterPrintProcessor(HANDLE) { return TRUE; }

BOOL RegSavePortName(HANDLE printer) {
    LPBYTE info = DRVLIB_GetPrinter(printer, 5);
    if (!info) return FALSE;
    const auto* pi = reinterpret_cast<const PRINTER_INFO_5W*>(info);
    BOOL ok = FALSE;
    WCHAR name[MAX_PATH] = {};
    if (GetPrinterName(printer, name, MAX_PATH)) {
        PrinterHandle again(name, PRINTER_ALL_ACCESS);
        if (again.h) {
            const WCHAR* port = pi->pPortName ? pi->pPortName : u"";
            const DWORD bytes = static_cast<DWORD>(lstrlenW(port)) * sizeof(WCHAR);
            ok = SavePrinterDataToRegistry(again.h, port, bytes, REGKEY_OLDPORT);
        }
    }
    DRVLIB_FreeBuffer(info);
    return ok;
}

VN_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD, LPARAM) {
    IFACE_EnsureAttached();
    if (event != PRINTER_EVENT_INITIALIZE) return TRUE;
    PrinterHandle printer(printerName, PRINTER_ALL_ACCESS);
    if (!printer.h) return TRUE;
    DRIVERDEVMODE* dm = ENV_MakePrinterDefaults(printer.h);
    if (!dm) return FALSE;
    ENV_SetPrinterDefaults(printer.h, dm);
    RegisterPrintProcessor(printer.h);
    Reg_CreateXferArrays(dm);
    AddPrinterForms(dm, printer.h);
    const std::u16string name = ENV_PrinterName(dm);
    OEMDevInstall(dm, name.c_str(), printer.h, IFACE_Instance());
    ENV_FreeDevmode(dm);
    return TRUE;
}

VN_EXPORT BOOL DrvUpgradePrinter(DWORD level, LPBYTE info) {
    IFACE_EnsureAttached();
    const auto* upgrade = reinterpret_cast<const DRIVER_UPGRADE_INFO_1W*>(info);
    if (level != 1 || !upgrade || !upgrade->pPrinterName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PrinterHandle printer(upgrade->pPrinterName, PRINTER_ALL_ACCESS);
    if (!printer.h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DRIVERDEVMODE* dm = ENV_GetPrinterDefaults(printer.h, 0, upgrade->pPrinterName);
    if (!dm) return FALSE;
    ENV_FreeDevmode(dm);
    return TRUE;
}
