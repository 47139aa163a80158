// Sizes, validation and the taking-in of devmodes from outside.
#include "records/devmode.h"

#include <cstring>

#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// The size fields end at offset 72; a buffer shorter than that says nothing.
constexpr DWORD kSizeFieldsEnd = offsetof(DEVMODEW, dmFields);

WORD ReadWord(const void* base, size_t offset) {
    WORD v;
    std::memcpy(&v, static_cast<const BYTE*>(base) + offset, sizeof v);
    return v;
}

// The private part lies inside the buffer and inside the devmode's own
// stated size, right behind a 220-byte public part.
bool PrivatePartInside(const DEVMODEW* dm, DWORD bufSize) {
    return dm && bufSize >= DRIVER_DM_SIZE && dm->dmSize == DRIVER_DM_PUBLIC_SIZE &&
           dm->dmDriverExtra >= DRIVER_DM_PRIVATE_SIZE;
}

const DRIVERDEVMODE* Driver(const DEVMODEW* dm) { return reinterpret_cast<const DRIVERDEVMODE*>(dm); }

// Length of the model name field, which has no terminator at 32 characters.
size_t ModelLength(const DRIVERDEVMODE* d) { return strnlen(d->szModelName, CCHMODELNAME); }

// Length of a name field of 32 characters that may lack its terminator.
size_t FieldLength(const WCHAR* field, size_t max) {
    size_t n = 0;
    while (n < max && field[n]) ++n;
    return n;
}

}  // namespace

DWORD ENV_DevmodeSize() { return DRIVER_DM_SIZE; }

DWORD ENV_DevmodeTotal(const DEVMODEW* dm) {
    if (!dm) return 0;
    return static_cast<DWORD>(dm->dmSize) + dm->dmDriverExtra;
}

CCRECORD* ENV_CCRecord(DRIVERDEVMODE* dm, int objectClass) {
    // Stored in the order of classes 3, 0, 1, 2.
    static constexpr int kSlot[4] = {1, 2, 3, 0};
    if (!dm || objectClass < 0 || objectClass > 3) return nullptr;
    return &dm->color.ccRecords[kSlot[objectClass]];
}

const CCRECORD* ENV_CCRecord(const DRIVERDEVMODE* dm, int objectClass) {
    return ENV_CCRecord(const_cast<DRIVERDEVMODE*>(dm), objectClass);
}

BYTE* ENV_CustDataOffset(DRIVERDEVMODE* dm) {
    return dm ? reinterpret_cast<BYTE*>(dm) + DRIVER_DM_SIZE : nullptr;
}

void ENV_SetCustDataPointer(DRIVERDEVMODE* dm) {
    if (!dm) return;
    dm->dwCustDataPtr = ENV_DevmodeTotal(&dm->dm) > DRIVER_DM_SIZE ? DRIVER_DM_SIZE : 0;
}

BYTE* ENV_CustDataPointer(DRIVERDEVMODE* dm) {
    if (!dm || dm->dwCustDataPtr == 0 || ENV_DevmodeTotal(&dm->dm) <= DRIVER_DM_SIZE) return nullptr;
    return ENV_CustDataOffset(dm);
}

BOOL ENV_HasDriverPart(const DEVMODEW* dm, DWORD bufSize) {
    return dm && bufSize >= DRIVER_DM_SIZE && ReadWord(dm, offsetof(DRIVERDEVMODE, wPrivSize)) == DRIVER_DM_SIZE;
}

BOOL ENV_ValidSize(const DEVMODEW* dm, DWORD bufSize, DWORD total) {
    if (!dm || bufSize < kSizeFieldsEnd) return FALSE;
    if (dm->dmSize != DRIVER_DM_PUBLIC_SIZE) return FALSE;
    if (dm->dmDriverExtra < DRIVER_DM_PRIVATE_SIZE) return FALSE;
    if (total != static_cast<DWORD>(DRIVER_DM_PUBLIC_SIZE) + dm->dmDriverExtra) return FALSE;
    if (total > bufSize) return FALSE;
    // total >= 484 here, so the size word lies inside the buffer.
    return Driver(dm)->wPrivSize == DRIVER_DM_SIZE;
}

BOOL ENV_ValidVersion(const DEVMODEW* dm, DWORD bufSize) {
    if (!PrivatePartInside(dm, bufSize)) return FALSE;
    const DRIVERDEVMODE* d = Driver(dm);
    return dm->dmSpecVersion == DM_SPECVERSION && dm->dmDriverVersion == DRIVER_DM_VERSION &&
           d->bVersionMajor == DRIVER_VERSION_MAJOR && d->bVersionMinor == DRIVER_VERSION_MINOR &&
           d->wVersionBuild == DRIVER_VERSION_BUILD;
}

BOOL ENV_ValidModelName(const DEVMODEW* dm, DWORD bufSize, LPCSTR model) {
    if (!model || !PrivatePartInside(dm, bufSize)) return FALSE;
    const DRIVERDEVMODE* d = Driver(dm);
    size_t n = ModelLength(d);
    // A model longer than the field can never match; bound the scan there.
    if (strnlen(model, CCHMODELNAME + 1) != n) return FALSE;
    CHAR own[CCHMODELNAME + 1] = {};
    std::memcpy(own, d->szModelName, n);
    return lstrcmpiA(own, model) == 0;
}

BOOL ENV_ValidDevmode(const DEVMODEW* dm, DWORD bufSize, LPCSTR model, DWORD total) {
    return dm && ENV_ValidSize(dm, bufSize, total) && ENV_ValidVersion(dm, bufSize) &&
           ENV_ValidModelName(dm, bufSize, model);
}

BOOL ENV_ValidDeviceName(const DEVMODEW* dm, DWORD bufSize, LPCWSTR name) {
    if (!dm || !name || bufSize < sizeof(DEVMODEW)) return FALSE;
    const bool driver = ENV_HasDriverPart(dm, bufSize);
    const DRIVERDEVMODE* d = Driver(dm);

    std::u16string printer;
    if (driver) {
        printer = ENV_PrinterName(d);
    } else {
        printer.assign(dm->dmDeviceName, FieldLength(dm->dmDeviceName, CCHDEVICENAME));
    }
    if (lstrcmpiW(printer.c_str(), name) == 0) return TRUE;

    if (!driver) return FALSE;
    const size_t n = ModelLength(d);
    const std::u16string model = vn::FromAnsi(std::string(d->szModelName, n));
    if (static_cast<size_t>(lstrlenW(name)) != model.size()) return FALSE;
    return std::memcmp(model.data(), name, model.size() * sizeof(WCHAR)) == 0;
}

BOOL ClearReferences(DEVMODEW* dm, DWORD bufSize) {
    if (!ENV_HasDriverPart(dm, bufSize)) return FALSE;
    DRIVERDEVMODE* d = reinterpret_cast<DRIVERDEVMODE*>(dm);
    d->dwOwner = 0;
    d->dwCustDataPtr = 0;
    d->hJobName = 0;
    d->bGrayOverride = 0;
    d->hConfig = 0;
    d->hFontSubTable = 0;
    d->bFontSubSession = 0;
    d->sFontSubDevCount = 0;
    d->sFontSubHostCount = 0;
    d->hFontSubDevNames = 0;
    d->hFontSubHostNames = 0;
    d->hFontSubMap = 0;
    d->hLongPrinterName = 0;
    d->hPlugInSession = 0;
    d->dwOEMTable = 0;
    d->hSavedSession = 0;
    // The saved devmode refers to a block of the process that set it; left
    // set, a later accept of the dialog result would write through it.
    d->dwSavedDevmode = 0;
    // Dialog state belongs to the sheet that set it; a devmode taken in
    // (stored defaults above all) must not start a later sheet accepted or
    // marked as editing the user defaults.
    d->dwDialogResult = 0;
    return TRUE;
}

DRIVERDEVMODE* ENV_ImportDevmode(const void* src, DWORD srcSize, DWORD* blockSize) {
    if (blockSize) *blockSize = 0;
    if (!src || srcSize < kSizeFieldsEnd) return nullptr;
    const WORD size = ReadWord(src, offsetof(DEVMODEW, dmSize));
    const WORD extra = ReadWord(src, offsetof(DEVMODEW, dmDriverExtra));
    if (size < kSizeFieldsEnd) return nullptr;
    const DWORD total = static_cast<DWORD>(size) + extra;
    if (total > srcSize) return nullptr;

    const DWORD bytes = total > DRIVER_DM_SIZE ? total : DRIVER_DM_SIZE;
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (!h) return nullptr;
    auto* dm = static_cast<DRIVERDEVMODE*>(GlobalLock(h));
    if (!dm) {
        GlobalFree(h);
        return nullptr;
    }
    std::memcpy(dm, src, total);
    ClearReferences(&dm->dm, bytes);
    if (blockSize) *blockSize = bytes;
    return dm;
}

BOOL ENV_FreeDevmode(DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    HGLOBAL h = GlobalHandle(dm);
    if (!h) return FALSE;
    // Only the driver's own layout has a long-name field; in a foreign
    // devmode those bytes belong to another driver.
    if (ENV_HasDriverPart(&dm->dm, static_cast<DWORD>(GlobalSize(h)))) ENV_FreeLongPrinterName(dm);
    GlobalUnlock(h);
    return GlobalFree(h) == 0;
}
