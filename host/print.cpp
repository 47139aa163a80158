// varno print --printer NAME [--input FILE] --output FILE
//
// Prints a document script (host/vdoc.h) on an installed printer as an
// application does through GDI: the printer's graphics library is loaded
// from the printer's driver path, a device context is made for the printer
// with its default settings, and the document's pages go through the DDI
// calls. The spooler's job on the printer writes the printer byte stream
// to the output file. Without --input the bundled sample document prints.
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "devmode/devmode.h"
#include "host/commands.h"
#include "host/gdihost.h"
#include "host/vdoc.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace fs = std::filesystem;

namespace {

fs::path ExeDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// The printer's graphics library (its driver path); empty when the printer
// is not installed.
std::u16string DriverPath(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::string buffer(needed, '\0');
    if (!GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) return {};
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    return info->pDriverPath != nullptr ? std::u16string(info->pDriverPath) : std::u16string();
}

// The devmode the document prints with: the printer's default devmode,
// as an application starts from it. Empty when the printer has none that
// is the driver's own.
std::vector<BYTE> DocumentDevmode(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 8, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_8W)) return {};
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 8, buffer.data(), needed, &needed)) return {};
    const auto* info = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data());
    if (info->pDevMode == nullptr) return {};
    WORD size = 0, extra = 0;
    std::memcpy(&size, reinterpret_cast<const BYTE*>(info->pDevMode) + offsetof(DEVMODEW, dmSize), sizeof size);
    std::memcpy(&extra, reinterpret_cast<const BYTE*>(info->pDevMode) + offsetof(DEVMODEW, dmDriverExtra),
                sizeof extra);
    const size_t total = static_cast<size_t>(size) + extra;
    if (total < sizeof(DRIVERDEVMODE)) return {};
    std::vector<BYTE> dm(total);
    std::memcpy(dm.data(), info->pDevMode, total);
    // Placeholder until the resident fonts are built: the graphics library
    // cannot load their metrics yet and enables no device that offers
    // them, so the document asks for no device fonts (font mapping 1, all
    // text from the host).
    reinterpret_cast<DRIVERDEVMODE*>(dm.data())->bFontMapping = 1;
    return dm;
}

}  // namespace

int RunPrint(int argc, char** argv) {
    bool missing = false;
    const char* printerArg = host::Option(argc, argv, 2, "--printer", &missing);
    const char* inputArg = host::Option(argc, argv, 2, "--input", &missing);
    const char* outputArg = host::Option(argc, argv, 2, "--output", &missing);
    if (missing || printerArg == nullptr || outputArg == nullptr)
        return host::Fail("usage: varno print --printer NAME [--input FILE] --output FILE");

    const std::string input = inputArg != nullptr ? inputArg : (ExeDir() / "samples" / "sample.vdoc").string();
    vn::host::Document doc;
    std::string error;
    if (!vn::host::LoadDocument(input, &doc, &error)) return host::Fail("%s", error.c_str());

    const std::u16string printer = vn::FromUtf8(printerArg);
    HANDLE h = 0;
    if (!OpenPrinterW(printer.c_str(), &h, nullptr))
        return host::Fail("no printer named '%s' (install it first with varno install)", printerArg);
    const std::u16string driverPath = DriverPath(h);
    const std::vector<BYTE> devmode = DocumentDevmode(h);
    ClosePrinter(h);
    if (driverPath.empty()) return host::Fail("printer '%s' has no graphics driver", printerArg);
    if (devmode.empty()) return host::Fail("printer '%s' has no default settings (install it again)", printerArg);

    std::error_code ec;
    const fs::path output = fs::absolute(outputArg, ec);
    if (ec) return host::Fail("bad output file name %s", outputArg);

    vn::host::GraphicsDriver driver;
    if (!driver.Load(driverPath)) return host::Fail("%s", driver.Error().c_str());
    int pages = 0;
    {
        vn::host::DeviceContext dc(driver);
        if (!dc.Open(printer, reinterpret_cast<const DEVMODEW*>(devmode.data())))
            return host::Fail("cannot print on '%s': %s", printerArg, dc.Error().c_str());
        const std::u16string docName = vn::FromUtf8(fs::path(input).filename().string());
        if (!dc.StartDoc(docName, vn::FromUtf8(output.string())))
            return host::Fail("cannot start the document: %s", dc.Error().c_str());
        for (const vn::host::DocPage& page : doc.pages) {
            ++pages;
            // A refused page ends the document as an application does:
            // the document is ended (the driver closes its job), nothing
            // more is drawn.
            if (!dc.StartPage() || !dc.EndPage()) {
                const std::string why = dc.Error();
                dc.EndDoc();
                return host::Fail("printing failed at page %d (%s:%d): %s", pages, input.c_str(), page.line,
                                  why.c_str());
            }
        }
        if (!dc.EndDoc()) return host::Fail("cannot finish the document: %s", dc.Error().c_str());
        dc.Close();
    }
    driver.Unload();

    const auto size = fs::file_size(output, ec);
    if (ec) return host::Fail("no output was written to %s", output.string().c_str());
    std::printf("Printed %d page%s of %s on '%s' to %s (%llu bytes)\n", pages, pages == 1 ? "" : "s",
                fs::path(input).filename().string().c_str(), printerArg, output.string().c_str(),
                static_cast<unsigned long long>(size));
    return 0;
}
