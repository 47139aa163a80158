/*
 * Takes a device record through the driver's entry points in the order they depend on each other
 * and undoes the steps later. The handles kept in between tell Disable how far EnableDevice came.
 */
#include "ddi/ddi_device.h"

#include "graphics/ddi/ddientry.h"

namespace vn::test {

bool DeviceRecord::EnableDevice(const void* devmode, HANDLE printer, GDIINFO* caps, DEVINFO* info) {
    WCHAR name[] = u"Sample";
    dhpdev_ = DrvEnablePDEV(static_cast<DEVMODEW*>(const_cast<void*>(devmode)), nullptr, 0, nullptr, sizeof(*caps),
                            reinterpret_cast<ULONG*>(caps), sizeof(*info), info, 0, name, printer);
    if (dhpdev_ == nullptr) return false;
    hdev_ = vn::GdiCreateDevice(dhpdev_);
    DrvCompletePDEV(dhpdev_, hdev_);
    surface_ = DrvEnableSurface(dhpdev_);
    // A failed surface leaves the record and the GDI device in place, so Disable is still needed.
    return surface_ != 0;
}

void DeviceRecord::Disable() {
    if (dhpdev_ != nullptr) {
        DrvDisableSurface(dhpdev_);
        DrvDisablePDEV(dhpdev_);
    }
    if (hdev_ != 0) vn::GdiDeleteDevice(hdev_);
    dhpdev_ = nullptr;
    hdev_ = 0;
    surface_ = 0;
}

}  // namespace vn::test
