// The long printer name: a printer name of 32 or more characters does not
// fit dmDeviceName, so the devmode keeps it whole in a block of its own.
#include <cstring>

#include "records/devmode.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

bool IsDriverDevmode(const DRIVERDEVMODE* dm) { return dm && dm->wPrivSize == DRIVER_DM_SIZE; }

}  // namespace

BOOL ENV_AttachLongPrinterName(DRIVERDEVMODE* dm, LPCWSTR name) {
    // Only the driver's own layout has a long-name field.
    if (!IsDriverDevmode(dm)) return FALSE;
    dm->hLongPrinterName = 0;
    const int length = name ? lstrlenW(name) : 0;
    if (length < CCHDEVICENAME) return TRUE;

    const SIZE_T bytes = 2 * static_cast<SIZE_T>(length) + 2;
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (!h) return FALSE;
    auto* text = static_cast<WCHAR*>(GlobalLock(h));
    if (!text) {
        GlobalFree(h);
        return FALSE;
    }
    std::memcpy(text, name, bytes - 2);  // the block is zero-filled: the NUL is there
    GlobalUnlock(h);
    dm->hLongPrinterName = h;
    return TRUE;
}

BOOL ENV_FreeLongPrinterName(DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    // Only the driver's own layout has a long-name field.
    if (!IsDriverDevmode(dm)) return TRUE;
    if (dm->hLongPrinterName) GlobalFree(dm->hLongPrinterName);
    dm->hLongPrinterName = 0;
    return TRUE;
}

std::u16string ENV_LongPrinterName(const DRIVERDEVMODE* dm) {
    if (!IsDriverDevmode(dm) || !dm->hLongPrinterName) return {};
    const HGLOBAL h = dm->hLongPrinterName;
    const auto* text = static_cast<const WCHAR*>(GlobalLock(h));
    if (!text) return {};
    // Bounded by the block: a block without a NUL gives what it holds.
    const size_t max = GlobalSize(h) / sizeof(WCHAR);
    size_t n = 0;
    while (n < max && text[n]) ++n;
    std::u16string name(text, n);
    GlobalUnlock(h);
    return name;
}

std::u16string ENV_PrinterName(const DRIVERDEVMODE* dm) {
    if (!dm) return {};
    std::u16string name = ENV_LongPrinterName(dm);
    if (!name.empty()) return name;
    size_t n = 0;
    while (n < CCHDEVICENAME && dm->dm.dmDeviceName[n]) ++n;
    return std::u16string(dm->dm.dmDeviceName, n);
}
