// A device record of the graphics library, enabled and disabled as GDI
// drives it, for the fixtures of the suites that link the library's code.
#pragma once

#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct PDEV;

namespace vn::test {

// Holds one enabled record at a time; a fixture derives from it beside its
// test base and calls Disable at tear-down.
class DeviceRecord {
protected:
    // DrvEnablePDEV for `printer` from `devmode` (its capabilities into
    // `caps` and `info`), a GDI device for it, DrvCompletePDEV and
    // DrvEnableSurface; false when the record or its surface failed.
    bool EnableDevice(const void* devmode, HANDLE printer, GDIINFO* caps, DEVINFO* info);
    // Disables the surface and the record and deletes the GDI device; does
    // nothing for what was never made.
    void Disable();
    PDEV* Pdev() const { return reinterpret_cast<PDEV*>(dhpdev_); }
    SURFOBJ* Surface() const { return vn::GdiSurfaceObject(surface_); }

    DHPDEV dhpdev_ = nullptr;
    HDEV hdev_ = 0;
    HSURF surface_ = 0;
};

}  // namespace vn::test
