// The device record's devmode, through the graphics library's own devmode
// access (stored defaults only, never rebuilt).
#include "graphics/ddi/ddideps.h"

#include "devmode/gfxdevmode.h"

DRIVERDEVMODE* DDI_MakeDeviceDevmode(const DEVMODEW* appDevmode, HANDLE printer, LPCWSTR deviceName,
                                     LPCWSTR dataFile) {
    if (appDevmode != nullptr) {
        // GDI hands over the whole devmode: its public and private parts.
        const DWORD size = static_cast<DWORD>(appDevmode->dmSize) + appDevmode->dmDriverExtra;
        return vn::graph::ENV_CreateInputDMExt(appDevmode, size, printer, deviceName,
                                               vn::graph::CREATEDM_DEVICE_SETUP, dataFile);
    }
    return vn::graph::ENV_GetPrinterDefaults(printer, dataFile, deviceName);
}
