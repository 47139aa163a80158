// The application side of GDI for the graphics library: loads Varnograph,
// takes its DDI table and drives a device context's life (enable, complete,
// surface, reset, disable) for a printer of the machine root. The host uses
// it for its documents, and the platform's printer device contexts for the
// device fonts they report.
#pragma once

#include <string>
#include <vector>

#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct DEVMODEW;

namespace vn {

// The loaded graphics library and its DDI table.
class VNPLAT_API GraphicsDriver {
public:
    GraphicsDriver() = default;
    ~GraphicsDriver() { Unload(); }
    GraphicsDriver(const GraphicsDriver&) = delete;
    GraphicsDriver& operator=(const GraphicsDriver&) = delete;

    // Loads the library (by default "Varnograph.DLL"), announces the
    // process attach and enables the driver. false with `Error()` set.
    bool Load(const std::u16string& name = u"Varnograph.DLL");
    // Disables the driver, announces the detach and unloads.
    void Unload();
    bool Loaded() const { return module_ != 0; }

    // The function the DDI table gives for an index, or null.
    PFN Find(ULONG index) const;
    template <typename Fn>
    Fn Get(ULONG index) const {
        return reinterpret_cast<Fn>(Find(index));
    }
    const DRVENABLEDATA& EnableData() const { return data_; }
    const std::string& Error() const { return error_; }

private:
    HMODULE module_ = 0;
    DRVENABLEDATA data_{};
    std::string error_;
};

// A device font the driver offers, as GDI learns it from DrvQueryFont.
struct DeviceFont {
    ULONG index = 0;         // the driver's font index (iFace)
    std::u16string face;
    std::u16string style;
    std::u16string family;   // the first family name
    const IFIMETRICS* ifi = nullptr;  // the driver's, valid while the record lives
};

// One device context: a device record of the driver with its surface.
class VNPLAT_API DeviceContext {
public:
    explicit DeviceContext(GraphicsDriver& driver) : driver_(driver) {}
    ~DeviceContext() { Close(); }
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Opens the printer, enables a device record for it with the
    // application's devmode (or none), completes it and enables its
    // surface. false with `Error()` set (and nothing left open).
    bool Open(const std::u16string& printerName, const DEVMODEW* devmode);
    // A new device record for a changed devmode that takes over the old
    // one's document (DrvResetPDEV); the old record and surface are
    // disabled. false keeps the old record.
    bool Reset(const DEVMODEW* devmode);
    // Disables the surface and the record and closes the printer; a
    // document still open is ended first.
    void Close();

    // The document calls as GDI makes them. StartDoc starts the spooler's
    // job on the printer handle, its bytes going to `outputFile`
    // (StartDocPrinter), then calls DrvStartDoc; EndDoc calls DrvEndDoc and
    // ends the spooler's job. StartPage is DrvStartPage, EndPage
    // DrvSendPage. Each returns the driver's answer (false with `Error()`
    // set).
    bool StartDoc(const std::u16string& docName, const std::u16string& outputFile);
    bool StartPage();
    bool EndPage();
    bool EndDoc();
    bool DocOpen() const { return docOpen_; }
    // Printer-language bytes through the PASSTHROUGH escape; false when
    // the driver does not report them all taken.
    bool Passthrough(const void* bytes, unsigned short length);

    // The driver, for the DDI entries of the drawing calls.
    GraphicsDriver& Driver() const { return driver_; }
    DHPDEV Pdev() const { return pdev_; }
    HSURF Surface() const { return surface_; }
    SURFOBJ* SurfaceObject() const;
    HANDLE Printer() const { return printer_; }
    const GDIINFO& Caps() const { return caps_; }
    const DEVINFO& Info() const { return info_; }
    // The device fonts, enumerated when the record was enabled.
    const std::vector<DeviceFont>& Fonts() const { return fonts_; }
    const std::string& Error() const { return error_; }

private:
    struct Record {
        DHPDEV pdev = nullptr;
        HDEV hdev = 0;
        HSURF surface = 0;
        std::vector<DeviceFont> fonts;
    };
    bool Enable(const DEVMODEW* devmode, Record* out, GDIINFO* caps, DEVINFO* info);
    void Disable(Record* r);
    // Asks the driver for fonts 1..cFonts; false when one is missing.
    bool EnumerateFonts(DHPDEV pdev, const DEVINFO& info, std::vector<DeviceFont>* out);

    GraphicsDriver& driver_;
    std::u16string name_;
    HANDLE printer_ = 0;
    DHPDEV pdev_ = nullptr;
    HDEV hdev_ = 0;
    HSURF surface_ = 0;
    GDIINFO caps_{};
    DEVINFO info_{};
    std::vector<DeviceFont> fonts_;
    std::string error_;
    std::u16string docName_;
    bool docOpen_ = false;
    bool spoolJob_ = false;
};

}  // namespace vn
