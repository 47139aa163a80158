// An application's devmode merged over a driver devmode: any bytes, read
// through the import, must merge without reading or writing out of bounds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "devmode/envdefaults.h"
#include "records/devmode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DWORD blockSize = 0;
    DRIVERDEVMODE* in = ENV_ImportDevmode(data, static_cast<DWORD>(size), &blockSize);
    if (!in) return 0;
    std::vector<BYTE> buf(DRIVER_DM_SIZE + 16);
    auto* target = reinterpret_cast<DRIVERDEVMODE*>(buf.data());
    target->dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
    target->dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE + 16;
    target->wPrivSize = DRIVER_DM_SIZE;
    target->dm.dmFields = DM_DUPLEX | DM_COLLATE | DM_DEFAULTSOURCE;
    // The import guarantees 484 bytes, so the input's own total may claim
    // more custom data than it holds; only a devmode that passes the size
    // test reaches a merge in the driver.
    if (ENV_ValidSize(&in->dm, blockSize, ENV_DevmodeTotal(&in->dm))) MergeEnvironment(target, in);
    MergePaperSizeFields(target, in, in->dm.dmFields);
    ENV_FreeLongPrinterName(target);
    ENV_FreeDevmode(in);
    return 0;
}
