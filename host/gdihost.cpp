// Loading the graphics library and driving its device records.
#include "host/gdihost.h"

#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::host {

namespace {
// The reason codes that DllEntryPoint takes as its second argument; Load sends attach once, and
// detach follows on a failed enable or in Unload.
constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

using EntryFn = BOOL (*)(HMODULE, DWORD, LPVOID);
using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();
using EnablePdevFn = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                                HANDLE);
using CompletePdevFn = void (*)(DHPDEV, HDEV);
using EnableSurfaceFn = HSURF (*)(DHPDEV);
using DisableSurfaceFn = void (*)(DHPDEV);
using ResetPdevFn = BOOL (*)(DHPDEV, DHPDEV);
using DisablePdevFn = void (*)(DHPDEV);
}  // namespace

// Replaces whatever library was loaded before. On each failure path module_ goes back to 0 and
// data_ stays empty, so a failed Load leaves the object as if nothing had been loaded, with the
// reason in error_.
bool GraphicsDriver::Load(const std::u16string& name) {
    Unload();
    error_.clear();
    module_ = LoadLibraryW(name.c_str());
    if (module_ == 0) {
        error_ = "cannot load " + vn::ToUtf8(name);
        return false;
    }
    auto entry = reinterpret_cast<EntryFn>(GetProcAddress(module_, "DllEntryPoint"));
    auto enable = reinterpret_cast<EnableDriverFn>(GetProcAddress(module_, "DrvEnableDriver"));
    if (entry == nullptr || enable == nullptr) {
        error_ = "the graphics library lacks its entry points";
        FreeLibrary(module_);
        module_ = 0;
        return false;
    }
    entry(module_, kProcessAttach, nullptr);
    data_ = DRVENABLEDATA{};
    // A driver that reports success but fills in no function table counts as failed too, since
    // Find would have nothing to search. DrvDisableDriver is not called here; only the attach and
    // the load are undone.
    if (!enable(DDI_DRIVER_VERSION_NT5, sizeof(data_), &data_) || data_.pdrvfn == nullptr) {
        error_ = "DrvEnableDriver failed";
        entry(module_, kProcessDetach, nullptr);
        FreeLibrary(module_);
        module_ = 0;
        data_ = DRVENABLEDATA{};
        return false;
    }
    return true;
}

// The order matters: DrvDisableDriver is looked up through data_, whose table comes from the
// library, so data_ is cleared only after the library is freed and no more lookups follow. A
// second call returns at once because module_ is 0.
void GraphicsDriver::Unload() {
    if (module_ == 0) return;
    if (auto disable = Get<DisableDriverFn>(INDEX_DrvDisableDriver)) disable();
    if (auto entry = reinterpret_cast<EntryFn>(GetProcAddress(module_, "DllEntryPoint")))
        entry(module_, kProcessDetach, nullptr);
    FreeLibrary(module_);
    module_ = 0;
    data_ = DRVENABLEDATA{};
}

// The table is searched by iFunc because an entry's position says nothing about its index. With
// the empty data_ of an unloaded driver, c is 0 and the result is null.
PFN GraphicsDriver::Find(ULONG index) const {
    for (ULONG i = 0; i < data_.c && data_.pdrvfn != nullptr; ++i)
        if (data_.pdrvfn[i].iFunc == index) return data_.pdrvfn[i].pfn;
    return nullptr;
}

// ---------------------------------------------------------------------------

SURFOBJ* DeviceContext::SurfaceObject() const { return surface_ != 0 ? vn::GdiSurfaceObject(surface_) : nullptr; }

// Builds one complete device record in *out without touching pdev_, hdev_ or surface_, so that
// Reset can make a second record while the first is still in use. *out must come in empty, because
// Disable releases whatever is set in it.
bool DeviceContext::Enable(const DEVMODEW* devmode, Record* out, GDIINFO* caps, DEVINFO* info) {
    auto enablePdev = driver_.Get<EnablePdevFn>(INDEX_DrvEnablePDEV);
    auto complete = driver_.Get<CompletePdevFn>(INDEX_DrvCompletePDEV);
    auto enableSurface = driver_.Get<EnableSurfaceFn>(INDEX_DrvEnableSurface);
    // Checked before anything is created, so this failure has nothing to release.
    if (enablePdev == nullptr || complete == nullptr || enableSurface == nullptr) {
        error_ = "the driver's DDI table is incomplete";
        return false;
    }
    // The driver takes a writable LPWSTR, so it gets a copy and name_ stays intact for a later
    // Reset.
    std::u16string device = name_;
    *caps = GDIINFO{};
    *info = DEVINFO{};
    out->pdev = enablePdev(const_cast<DEVMODEW*>(devmode), nullptr, 0, nullptr, sizeof(GDIINFO),
                           reinterpret_cast<ULONG*>(caps), sizeof(DEVINFO), info, 0, device.data(), printer_);
    if (out->pdev == nullptr) {
        error_ = "DrvEnablePDEV failed";
        return false;
    }
    out->hdev = vn::GdiCreateDevice(out->pdev);
    // The driver must learn its HDEV before it is asked for a surface.
    complete(out->pdev, out->hdev);
    out->surface = enableSurface(out->pdev);
    if (out->surface == 0) {
        error_ = "DrvEnableSurface failed";
        Disable(out);
        return false;
    }
    return true;
}

// Releases in the reverse order of Enable and skips the parts that are unset, so a half-built
// record is fine: with surface 0, DrvDisableSurface is not called.
void DeviceContext::Disable(Record* r) {
    if (r->pdev != nullptr) {
        if (r->surface != 0)
            if (auto disableSurface = driver_.Get<DisableSurfaceFn>(INDEX_DrvDisableSurface))
                disableSurface(r->pdev);
        if (auto disablePdev = driver_.Get<DisablePdevFn>(INDEX_DrvDisablePDEV)) disablePdev(r->pdev);
    }
    if (r->hdev != 0) vn::GdiDeleteDevice(r->hdev);
    *r = Record{};
}

bool DeviceContext::Open(const std::u16string& printerName, const DEVMODEW* devmode) {
    Close();
    error_.clear();
    if (!driver_.Loaded()) {
        error_ = "the graphics library is not loaded";
        return false;
    }
    name_ = printerName;
    if (!OpenPrinterW(name_.c_str(), &printer_, nullptr)) {
        error_ = "cannot open printer " + vn::ToUtf8(name_);
        printer_ = 0;
        return false;
    }
    // The handles reach the members only after Enable succeeds; until then they keep the null
    // values that Close gave them.
    Record r;
    if (!Enable(devmode, &r, &caps_, &info_)) {
        ClosePrinter(printer_);
        printer_ = 0;
        return false;
    }
    pdev_ = r.pdev;
    hdev_ = r.hdev;
    surface_ = r.surface;
    return true;
}

// Swaps in a record made from the new devmode on the same printer handle. Until DrvResetPDEV
// succeeds, the old record, caps_ and info_ stay in force, so a failed reset leaves the context
// usable as it was.
bool DeviceContext::Reset(const DEVMODEW* devmode) {
    if (pdev_ == nullptr) {
        error_ = "no device record to reset";
        return false;
    }
    auto reset = driver_.Get<ResetPdevFn>(INDEX_DrvResetPDEV);
    if (reset == nullptr) {
        error_ = "the driver's DDI table is incomplete";
        return false;
    }
    Record fresh;
    GDIINFO caps{};
    DEVINFO info{};
    if (!Enable(devmode, &fresh, &caps, &info)) return false;
    if (!reset(pdev_, fresh.pdev)) {
        error_ = "DrvResetPDEV failed";
        Disable(&fresh);
        return false;
    }
    // The old record goes only now, because DrvResetPDEV needs both. The surface changes with it,
    // so a SurfaceObject pointer taken earlier must be fetched again.
    Record old{pdev_, hdev_, surface_};
    Disable(&old);
    pdev_ = fresh.pdev;
    hdev_ = fresh.hdev;
    surface_ = fresh.surface;
    caps_ = caps;
    info_ = info;
    return true;
}

// The printer handle is closed last because the driver received it in DrvEnablePDEV. With
// everything reset to null, a repeated Close does nothing, which lets Open begin with one.
void DeviceContext::Close() {
    Record r{pdev_, hdev_, surface_};
    Disable(&r);
    pdev_ = nullptr;
    hdev_ = 0;
    surface_ = 0;
    if (printer_ != 0) ClosePrinter(printer_);
    printer_ = 0;
}

}  // namespace vn::host
