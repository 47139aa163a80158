// Loading the graphics library and driving its device records.
#include "vnplat/gdidriver.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"
#include "vnplat/kernel.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn {

namespace {
// Runs a printer graphics driver through the DDI calls that GDI would make. GraphicsDriver holds
// the library and the function table it fills in; DeviceContext looks its calls up there by index,
// so Load must succeed before Open. Open builds a record of device, GDI handle, surface and fonts,
// Reset swaps it for a new one, and Close takes it down. A document runs beside a spooler job:
// StartDoc opens the job before telling the driver, and EndDoc ends the driver's side before the
// job. Failures return false, mostly with a reason in error_.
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
using StartDocFn = BOOL (*)(SURFOBJ*, LPWSTR, DWORD);
using EndDocFn = BOOL (*)(SURFOBJ*, FLONG);
using PageFn = BOOL (*)(SURFOBJ*);
using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, void*, ULONG, void*);
using QueryFontFn = IFIMETRICS* (*)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*);

// Copies a zero-terminated string that lies inside the font record, at a byte offset from its
// start. An offset of zero or less, or one at or past cjThis, gives an empty string.
std::u16string IfiString(const IFIMETRICS* ifi, LONG offset) {
    if (offset <= 0 || static_cast<ULONG>(offset) >= ifi->cjThis) return std::u16string();
    const auto* p = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + offset);
    // Counts whole characters left in the record, so that a string without a terminator ends
    // there: with cjThis 200 and offset 190, at most 5 are read.
    const size_t room = (ifi->cjThis - static_cast<ULONG>(offset)) / sizeof(WCHAR);
    size_t n = 0;
    while (n < room && p[n] != 0) ++n;
    return std::u16string(p, n);
}
// Close passes this flag for a document that is still open; EndDoc passes 0 for a normal finish.
constexpr FLONG kEndDocAbort = 1;

// The system's words for why a job lost its bytes, as " (reason)" after a
// message, for the errors that stand for one system error; "" for others.
std::string SystemReason(DWORD cause) {
    return cause == ERROR_DISK_FULL ? std::string(" (") + std::strerror(ENOSPC) + ")" : std::string();
}
}  // namespace

// Leaves either a loaded library with a filled function table, or no module and a reason in
// error_. A library loaded earlier is given up first, even if the new one then fails to load.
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
    // Nothing in the library has run yet, so freeing it is enough here; the failure further down
    // must also send the detach call.
    if (entry == nullptr || enable == nullptr) {
        error_ = "the graphics library lacks its entry points";
        FreeLibrary(module_);
        module_ = 0;
        return false;
    }
    // The library gets its process-attach call before any other, so that its own start-up is done
    // when DrvEnableDriver runs.
    entry(module_, kProcessAttach, nullptr);
    data_ = DRVENABLEDATA{};
    // A driver that reports success but leaves no function table counts as failed, since no DDI
    // call could be found.
    if (!enable(DDI_DRIVER_VERSION_NT5, sizeof(data_), &data_) || data_.pdrvfn == nullptr) {
        error_ = "the graphics library does not run on this system version";
        entry(module_, kProcessDetach, nullptr);
        FreeLibrary(module_);
        module_ = 0;
        data_ = DRVENABLEDATA{};
        return false;
    }
    return true;
}

// Undoes Load in reverse: driver disabled, library detached, module freed. The table is cleared
// last because the disable function is looked up in it, and it must not outlive the module its
// pointers lead into. A second call does nothing.
void GraphicsDriver::Unload() {
    if (module_ == 0) return;
    if (auto disable = Get<DisableDriverFn>(INDEX_DrvDisableDriver)) disable();
    if (auto entry = reinterpret_cast<EntryFn>(GetProcAddress(module_, "DllEntryPoint")))
        entry(module_, kProcessDetach, nullptr);
    FreeLibrary(module_);
    module_ = 0;
    data_ = DRVENABLEDATA{};
}

// Searches the driver's table by function index, since entries may come in any order. Returns null
// for an index the driver does not offer, and for every index once Unload has cleared the table.
PFN GraphicsDriver::Find(ULONG index) const {
    for (ULONG i = 0; i < data_.c && data_.pdrvfn != nullptr; ++i)
        if (data_.pdrvfn[i].iFunc == index) return data_.pdrvfn[i].pfn;
    return nullptr;
}

// ---------------------------------------------------------------------------

bool DeviceContext::EnumerateFonts(DHPDEV pdev, const DEVINFO& info, std::vector<DeviceFont>* out) {
    // The list starts afresh, and a driver with no device fonts succeeds without needing
    // DrvQueryFont.
    out->clear();
    if (info.cFonts == 0) return true;
    auto query = driver_.Get<QueryFontFn>(INDEX_DrvQueryFont);
    if (query == nullptr) {
        error_ = "the driver's DDI table is incomplete";
        return false;
    }
    // Device faces are numbered from 1, so cFonts of 2 asks for faces 1 and 2. One face without a
    // full-sized record fails the whole enumeration, and Enable then takes the device down.
    for (ULONG i = 1; i <= info.cFonts; ++i) {
        ULONG_PTR id = 0;
        const IFIMETRICS* ifi = query(pdev, 0, i, &id);
        if (ifi == nullptr || ifi->cjThis < sizeof(IFIMETRICS)) {
            error_ = "the driver does not describe its device font " + std::to_string(i);
            return false;
        }
        out->push_back(DeviceFont{i, IfiString(ifi, ifi->dpwszFaceName), IfiString(ifi, ifi->dpwszStyleName),
                                  IfiString(ifi, ifi->dpwszFamilyName), ifi});
    }
    return true;
}

// Turns the surface handle into the object that the document and page calls take; null while there
// is no surface.
SURFOBJ* DeviceContext::SurfaceObject() const { return surface_ != 0 ? vn::GdiSurfaceObject(surface_) : nullptr; }

// Builds a complete record in the order the DDI asks for: device, GDI handle, completion, surface,
// fonts. It writes to the caller's arguments and not to the members, error_ aside, so Reset can
// build a second device while the first stays in use. On failure, whatever was made is released
// through Disable.
bool DeviceContext::Enable(const DEVMODEW* devmode, Record* out, GDIINFO* caps, DEVINFO* info) {
    auto enablePdev = driver_.Get<EnablePdevFn>(INDEX_DrvEnablePDEV);
    auto complete = driver_.Get<CompletePdevFn>(INDEX_DrvCompletePDEV);
    auto enableSurface = driver_.Get<EnableSurfaceFn>(INDEX_DrvEnableSurface);
    if (enablePdev == nullptr || complete == nullptr || enableSurface == nullptr) {
        error_ = "the driver's DDI table is incomplete";
        return false;
    }
    // The driver takes a writable name, so it gets a copy and name_ stays intact for a later
    // Reset.
    std::u16string device = name_;
    *caps = GDIINFO{};
    *info = DEVINFO{};
    // The GDI handle is passed as 0 because it does not exist yet; DrvCompletePDEV hands it over
    // once GdiCreateDevice has made it from the driver's device.
    out->pdev = enablePdev(const_cast<DEVMODEW*>(devmode), nullptr, 0, nullptr, sizeof(GDIINFO),
                           reinterpret_cast<ULONG*>(caps), sizeof(DEVINFO), info, 0, device.data(), printer_);
    if (out->pdev == nullptr) {
        error_ = "the driver cannot make a device from the printer's settings (its configuration cannot be loaded, or its settings name no paper or resolution it has)";
        return false;
    }
    out->hdev = vn::GdiCreateDevice(out->pdev);
    complete(out->pdev, out->hdev);
    out->surface = enableSurface(out->pdev);
    if (out->surface == 0) {
        error_ = "the driver cannot make a page of the chosen paper and resolution (the paper has no size, or the page is too large for memory)";
        Disable(out);
        return false;
    }
    if (!EnumerateFonts(out->pdev, *info, &out->fonts)) {
        Disable(out);
        return false;
    }
    return true;
}

// Releases a record, whole or partly built: the surface goes before the device it belongs to, and
// the GDI handle last. Clearing the record makes a repeated call harmless.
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

// Closes whatever was open, then takes the printer handle before building the device, because
// Enable passes that handle to the driver. If Enable fails, the handle is closed again and the
// device members stay empty.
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
    Record r;
    if (!Enable(devmode, &r, &caps_, &info_)) {
        ClosePrinter(printer_);
        printer_ = 0;
        return false;
    }
    pdev_ = r.pdev;
    hdev_ = r.hdev;
    surface_ = r.surface;
    fonts_ = std::move(r.fonts);
    return true;
}

// Changes the settings by building a second device beside the current one and letting the driver
// carry state across. The members change only after DrvResetPDEV accepts, so a failure leaves the
// old device, surface and fonts in use.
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
    // Both devices must be alive here: the old one comes first, the new one second. The old one is
    // released only afterwards.
    if (!reset(pdev_, fresh.pdev)) {
        error_ = "the driver refused the new settings";
        Disable(&fresh);
        return false;
    }
    Record old{pdev_, hdev_, surface_, {}};
    Disable(&old);
    pdev_ = fresh.pdev;
    hdev_ = fresh.hdev;
    surface_ = fresh.surface;
    fonts_ = std::move(fresh.fonts);
    caps_ = caps;
    info_ = info;
    return true;
}

// Ends whatever is still running, from the inside out: the driver's document as aborted, the
// spooler job, the device, then the printer handle. The document must go first, since the driver's
// call still needs the surface. It can be called with nothing open, as Open does.
void DeviceContext::Close() {
    if (docOpen_) {
        if (auto endDoc = driver_.Get<EndDocFn>(INDEX_DrvEndDoc)) endDoc(SurfaceObject(), kEndDocAbort);
        docOpen_ = false;
    }
    if (spoolJob_) EndDocPrinter(printer_);
    spoolJob_ = false;
    Record r{pdev_, hdev_, surface_, {}};
    Disable(&r);
    fonts_.clear();
    pdev_ = nullptr;
    hdev_ = 0;
    surface_ = 0;
    if (printer_ != 0) ClosePrinter(printer_);
    printer_ = 0;
}

bool DeviceContext::StartDoc(const std::u16string& docName, const std::u16string& outputFile) {
    error_.clear();
    auto startDoc = driver_.Get<StartDocFn>(INDEX_DrvStartDoc);
    if (pdev_ == nullptr || startDoc == nullptr) {
        error_ = pdev_ == nullptr ? "no device context is open" : "the driver's DDI table is incomplete";
        return false;
    }
    if (docOpen_) {
        error_ = "a document is already open";
        return false;
    }
    // The name is kept in a member because both the spooler and the driver take a writable pointer
    // to it.
    docName_ = docName;
    std::u16string output = outputFile;
    std::u16string datatype = u"RAW";
    // An empty output name becomes null, which leaves the destination to the printer instead of
    // naming a file.
    DOC_INFO_1W info{docName_.data(), output.empty() ? nullptr : output.data(), datatype.data()};
    const DWORD jobId = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    if (jobId == 0) {
        error_ = "cannot start the printer job" + (output.empty() ? std::string() : " to " + vn::ToUtf8(output));
        return false;
    }
    spoolJob_ = true;
    // GDI hands the driver the spooler's job number.
    if (!startDoc(SurfaceObject(), docName_.empty() ? nullptr : docName_.data(), jobId)) {
        error_ = "the driver refused to start the document";
        // The job was opened before the driver was asked, so a refusal has to end it here;
        // docOpen_ is still false and EndDoc would not do it.
        EndDocPrinter(printer_);
        spoolJob_ = false;
        return false;
    }
    docOpen_ = true;
    return true;
}

bool DeviceContext::StartPage() {
    auto startPage = driver_.Get<PageFn>(INDEX_DrvStartPage);
    if (pdev_ == nullptr || startPage == nullptr) {
        error_ = "no device context is open";
        return false;
    }
    if (!startPage(SurfaceObject())) {
        error_ = "the driver refused the page";
        return false;
    }
    return true;
}

bool DeviceContext::EndPage() {
    auto sendPage = driver_.Get<PageFn>(INDEX_DrvSendPage);
    if (pdev_ == nullptr || sendPage == nullptr) {
        error_ = "no device context is open";
        return false;
    }
    if (!sendPage(SurfaceObject())) {
        // The cause is read while the job is still open. A full disk adds the system's words in
        // brackets; other causes add nothing.
        error_ = "the page could not be sent to the printer" + SystemReason(vnplat::JobLossCause(printer_));
        return false;
    }
    return true;
}

bool DeviceContext::EndDoc() {
    auto endDoc = driver_.Get<EndDocFn>(INDEX_DrvEndDoc);
    if (!docOpen_ || endDoc == nullptr) {
        error_ = "no document is open";
        return false;
    }
    // Cleared before the driver is called, so the document counts as ended even if finishing
    // fails, and Close will not abort it again.
    docOpen_ = false;
    // What the driver says of a job it cancels at its end (a sorted job that
    // could not be recorded or played back) is the cause that the line of a
    // lost job gives, not a line of its own.
    vnplat::HoldErrorEvents(true);
    const bool ended = endDoc(SurfaceObject(), 0) != FALSE;
    // Has to be asked before EndDocPrinter, as it concerns the open job on this handle.
    const DWORD cause = spoolJob_ ? vnplat::JobLossCause(printer_) : 0;
    const bool closed = !spoolJob_ || EndDocPrinter(printer_) != FALSE;
    // Read at once, before another call can replace the last error.
    const DWORD why = closed ? 0 : GetLastError();
    spoolJob_ = false;
    if (!closed) {
        // The spooler knows whether the job's bytes all arrived.
        if (why == ERROR_DISK_FULL) error_ = "the printer output was lost: the disk is full";
        else if (why == ERROR_WRITE_FAULT) error_ = "the printer output was lost: a write to the output failed";
        else if (why == ERROR_PRINT_CANCELLED) error_ = "the printer output was lost: the driver cancelled the job";
        else error_ = "cannot finish the printer job";
        // Taking the held texts puts them into error_ and keeps them from being shown when the
        // hold ends. On the other paths they are not taken, so they appear then.
        const std::string said = vnplat::TakeHeldErrorEvents();
        if (!said.empty()) error_ += ": " + said;
        error_ += SystemReason(cause);
    } else if (!ended) {
        error_ = "the driver could not finish the document";
    }
    vnplat::HoldErrorEvents(false);
    return ended && closed;
}

// Sends raw bytes through the driver's PASSTHROUGH escape, behind a two-byte count with the low
// byte first. For length 300 (0x012C) the buffer starts with 0x2C, 0x01 and is 302 bytes long.
// Success means the driver reports exactly length bytes, the prefix not counted; error_ is not set
// on failure.
bool DeviceContext::Passthrough(const void* bytes, unsigned short length) {
    auto escape = driver_.Get<EscapeFn>(INDEX_DrvEscape);
    if (pdev_ == nullptr || escape == nullptr) return false;
    std::string in(2 + static_cast<size_t>(length), '\0');
    in[0] = static_cast<char>(length & 0xFF);
    in[1] = static_cast<char>(length >> 8);
    if (length != 0) std::memcpy(in.data() + 2, bytes, length);
    return escape(SurfaceObject(), PASSTHROUGH, static_cast<ULONG>(in.size()), in.data(), 0, nullptr) == length;
}

}  // namespace vn
