// Arbitrary bytes as a devmode of exactly that size: validation, clearing in
// place and taking it in must never read or write past the bytes, and a
// devmode taken in always has its run-time fields cleared.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/devmode.h"
#include "vnplat/memory.h"

namespace {

constexpr const char* kModel = "VNO Colour 9000";

void CheckCleared(const DRIVERDEVMODE* dm) {
    if (dm->wPrivSize != 484) return;
    const bool cleared = dm->dwOwner == 0 && dm->bFontSubSession == 0 && dm->sFontSubDevCount == 0 &&
                         dm->sFontSubHostCount == 0 && dm->hFontSubDevNames == 0 && dm->hFontSubHostNames == 0 &&
                         dm->hFontSubMap == 0 && dm->dwCustDataPtr == 0 && dm->hFontSubTable == 0 &&
                         dm->hJobName == 0 && dm->bGrayOverride == 0 && dm->hConfig == 0 &&
                         dm->hPlugInSession == 0 && dm->dwOEMTable == 0 && dm->hSavedSession == 0 &&
                         dm->hLongPrinterName == 0 && dm->dwSavedDevmode == 0 &&
                         dm->dwDialogResult == 0;
    if (!cleared) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x30000) return 0;
    const DWORD n = static_cast<DWORD>(size);
    // An exact-size copy, written to by the in-place clearing.
    std::vector<uint8_t> buf(data, data + size);
    auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());

    const DWORD total = size >= 72 ? ENV_DevmodeTotal(dm) : 0;
    ENV_ValidSize(dm, n, 484);
    ENV_ValidSize(dm, n, total);
    ENV_ValidVersion(dm, n);
    ENV_ValidModelName(dm, n, kModel);
    ENV_ValidDevmode(dm, n, kModel, total);
    ENV_ValidDeviceName(dm, n, u"Office Laser");
    if (ClearReferences(dm, n)) CheckCleared(reinterpret_cast<const DRIVERDEVMODE*>(dm));

    DWORD block = 0;
    DRIVERDEVMODE* in = ENV_ImportDevmode(data, n, &block);
    if (in) {
        if (block < 484 || ENV_DevmodeTotal(&in->dm) > block || std::memcmp(in, data, 72) != 0) std::abort();
        CheckCleared(in);
        ENV_ValidDevmode(&in->dm, block, kModel, ENV_DevmodeTotal(&in->dm));
        ENV_ValidDeviceName(&in->dm, block, u"Office Laser");
        ENV_PrinterName(in);
        ENV_SetCustDataPointer(in);
        ENV_CustDataPointer(in);
        ENV_FreeDevmode(in);
    }
    return 0;
}
