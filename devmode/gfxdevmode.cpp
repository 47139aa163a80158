// The graphics library's devmode access: the stored defaults, read only, and
// the device record's devmode made from the application's.
#include "devmode/gfxdevmode.h"

#include <cstring>

#include "devmode/envdefaults.h"
#include "settings/cfgload.h"

namespace vn::graph {

DRIVERDEVMODE* ENV_GetPrinterDefaults(HANDLE printer, LPCWSTR pddPath, LPCWSTR) {
    DRIVERDEVMODE* dm = ::ENV_GetRegDefaults(printer, 0);
    if (!dm) return nullptr;
    // Defaults of another driver version are the interface library's to
    // replace; this library does not use them.
    if (dm->dm.dmDriverVersion != DRIVER_DM_VERSION) {
        ENV_FreeDevmode(dm);
        return nullptr;
    }
    // The refresh asked for the configuration without a path; this library
    // finds its cache through the PDD path.
    if (pddPath) {
        RetrieveDeviceInfo(dm, pddPath);
        ENV_DropDuplexWithoutUnit(dm);
    }
    return dm;
}

DRIVERDEVMODE* ENV_CreateInputDMExt(const DEVMODEW* input, DWORD inputSize, HANDLE printer, LPCWSTR printerName,
                                    LONG mode, LPCWSTR pddPath) {
    if (!input || (mode != CREATEDM_PUBLIC && mode != CREATEDM_DEVICE_SETUP)) return nullptr;
    // Everything below reads the application's devmode through a private
    // copy of at least 484 bytes with its run-time fields cleared.
    DWORD blockSize = 0;
    DRIVERDEVMODE* in = ENV_ImportDevmode(input, inputSize, &blockSize);
    if (!in) return nullptr;
    DRIVERDEVMODE* r =
        ENV_CreateInputDMFrom(in, ENV_GetPrinterDefaults(printer, pddPath, printerName), printerName);
    if (r && mode == CREATEDM_DEVICE_SETUP) {
        char model[CCHMODELNAME + 1] = {};
        std::memcpy(model, r->szModelName, CCHMODELNAME);
        const DWORD total = ENV_DevmodeTotal(&r->dm);
        if (ENV_ValidDevmode(&in->dm, blockSize, model, total)) {
            // The private part and the plug-in's data behind it; the
            // run-time fields are this devmode's own again afterwards.
            const DWORD config = r->hConfig;
            ENV_FreeLongPrinterName(r);
            std::memcpy(reinterpret_cast<BYTE*>(r) + DRIVER_DM_PUBLIC_SIZE,
                        reinterpret_cast<const BYTE*>(in) + DRIVER_DM_PUBLIC_SIZE, total - DRIVER_DM_PUBLIC_SIZE);
            r->hConfig = config;
            ENV_SetCustDataPointer(r);
            r->hPrinter = printer;
            if (!ENV_AttachLongPrinterName(r, printerName)) {
                ENV_FreeDevmode(r);
                r = nullptr;
            }
        }
    }
    ENV_FreeDevmode(in);
    return r;
}

}  // namespace vn::graph
