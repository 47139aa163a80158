// varno caps --printer NAME
//
// Asks the printer interface library of an installed printer for its device
// capabilities, as an application's DeviceCapabilities call does, and prints
// them as a table; then enables the printer's graphics library as printing
// does and lists the device fonts it offers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/text/fonttable.h"
#include "host/commands.h"
#include "host/gdihost.h"
#include "host/printerpdd.h"
#include "host/printsetup.h"
#include "records/devmode.h"
#include "vnplat/machine.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

using host::Slot;

// Capability indexes.
constexpr DWORD kPapers = 2, kPaperSize = 3, kMinExtent = 4, kMaxExtent = 5, kBins = 6, kDuplex = 7,
                kBinNames = 12, kResolutions = 13, kPaperNames = 16, kOrientation = 17, kCopies = 18,
                kCollate = 22, kPrintRate = 26, kStaple = 30, kColorDevice = 32, kNup = 33;
constexpr DWORD kUnsupported = 0xFFFFFFFFu;
constexpr size_t kPaperNameChars = 64;
constexpr size_t kBinNameChars = 24;

// The questions, each named for the error line. An answer of -1 is the
// library's failure (the printer's settings or configuration could not be
// had), never a count, size or flag; the first one is kept in `failed`.
struct Caps {
    host::FaceLibrary* face;
    HANDLE printer;
    std::u16string name;
    std::string failed;  // what could not be read first; empty while all answered

    DWORD Ask(DWORD index, void* output, const char* what) {
        const DWORD v = face->deviceCaps(printer, name.data(), index, output, nullptr);
        if (v == kUnsupported && failed.empty()) failed = what;
        return v;
    }
    // An answer whose -1 has a meaning of its own (no print rate given).
    DWORD AskOptional(DWORD index) { return face->deviceCaps(printer, name.data(), index, nullptr, nullptr); }
    // The count first, then the buffer: `per` elements of T for each item.
    // A list that fails, or whose length changes between the two questions,
    // is not read.
    template <class T>
    std::vector<T> List(DWORD index, size_t per, DWORD* count, const char* what) {
        *count = Ask(index, nullptr, what);
        if (*count == kUnsupported || *count == 0) return {};
        std::vector<T> out(static_cast<size_t>(*count) * per);
        if (Ask(index, out.data(), what) != *count) {
            if (failed.empty()) failed = what;
            return {};
        }
        return out;
    }
};

// A length in 0.1 mm as millimetres with one decimal.
std::string Mm(LONG tenths) {
    const char* sign = tenths < 0 ? "-" : "";
    const long long v = tenths < 0 ? -static_cast<long long>(tenths) : tenths;
    return sign + std::to_string(v / 10) + "." + std::to_string(v % 10);
}

std::string YesNo(DWORD v) { return v ? "yes" : "no"; }

std::string Extent(DWORD packed) {
    return Mm(static_cast<LONG>(packed & 0xFFFFu)) + " x " + Mm(static_cast<LONG>(packed >> 16)) + " mm";
}

std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The printer's graphics library (its driver path), or "".
std::u16string GraphicsPath(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return std::u16string();
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return std::u16string();
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    return info->pDriverPath != nullptr ? std::u16string(info->pDriverPath) : std::u16string();
}

// The device fonts of a device context on the printer with its default
// settings: index, face, style, the PCL typeface number the driver selects
// it by and the family it belongs to. Returns the exit code.
int ListDeviceFonts(HANDLE printer, const std::u16string& name, const char* nameArg) {
    const std::u16string path = GraphicsPath(printer);
    if (path.empty()) {
        if (const int rc = host::FailIfStoreUnreachable("printer '" + host::Shown(nameArg) + "' cannot be read"))
            return rc;
        return host::Fail("printer '%s' has no graphics driver", host::Shown(nameArg).c_str());
    }
    vn::host::GraphicsDriver driver;
    if (!driver.Load(path)) return host::Fail("%s", driver.Error().c_str());
    vn::host::DeviceContext dc(driver);
    if (!dc.Open(name, nullptr))
        return host::Fail("cannot open a device context on '%s': %s", host::Shown(nameArg).c_str(), dc.Error().c_str());
    const std::vector<vn::host::DeviceFont>& fonts = dc.Fonts();
    size_t faceWidth = 4, styleWidth = 5;
    for (const auto& f : fonts) {
        faceWidth = std::max(faceWidth, vn::ToUtf8(f.face).size());
        styleWidth = std::max(styleWidth, vn::ToUtf8(f.style).size());
    }
    std::printf("\nDevice fonts (%zu):\n", fonts.size());
    if (!fonts.empty())
        std::printf("  %5s  %s  %s  %-8s  %s\n", "Index", Pad("Face", faceWidth).c_str(),
                    Pad("Style", styleWidth).c_str(), "Typeface", "Family");
    for (const auto& f : fonts) {
        // The typeface numbers are the driver's own table; GDI learns only
        // the names.
        const std::string typeface =
            f.index >= 1 && f.index <= RESIDENT_FONT_COUNT ? std::to_string(DevTypeFace[f.index - 1]) : "?";
        // The family is the name font substitution (varno fonts --set)
        // takes: several faces share one.
        std::printf("  %5u  %s  %s  %-8s  %s\n", static_cast<unsigned>(f.index),
                    Pad(vn::ToUtf8(f.face), faceWidth).c_str(), Pad(vn::ToUtf8(f.style), styleWidth).c_str(),
                    typeface.c_str(), host::Shown(f.family).c_str());
    }
    dc.Close();
    driver.Unload();
    return 0;
}

// What the printer's default settings select (the public fields of its
// stored default devmode); `have` false when it has none.
struct Defaults {
    bool have = false;
    SHORT paper = 0, source = 0, xdpi = 0, ydpi = 0;
};

Defaults ReadDefaults(HANDLE printer) {
    Defaults d;
    DWORD needed = 0;
    GetPrinterW(printer, 8, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_8W)) return d;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 8, buffer.data(), needed, &needed)) return d;
    const auto* info = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data());
    if (info->pDevMode == nullptr) return d;
    const auto* p = reinterpret_cast<const BYTE*>(info->pDevMode);
    WORD size = 0;
    std::memcpy(&size, p + offsetof(DEVMODEW, dmSize), sizeof size);
    if (size < offsetof(DEVMODEW, dmYResolution) + sizeof(SHORT)) return d;
    std::memcpy(&d.paper, p + offsetof(DEVMODEW, dmPaperSize), sizeof d.paper);
    std::memcpy(&d.source, p + offsetof(DEVMODEW, dmDefaultSource), sizeof d.source);
    std::memcpy(&d.xdpi, p + offsetof(DEVMODEW, dmPrintQuality), sizeof d.xdpi);
    std::memcpy(&d.ydpi, p + offsetof(DEVMODEW, dmYResolution), sizeof d.ydpi);
    d.have = true;
    return d;
}

// The name at the first position of `ids` that holds `id`, else the id.
std::string NameOf(const std::vector<WORD>& ids, const std::vector<WCHAR>& names, size_t chars, SHORT id) {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == static_cast<WORD>(id)) return Slot(names, i, chars);
    return "id " + std::to_string(id);
}

}  // namespace

int RunCaps(int argc, char** argv) {
    const char* kUsage = "usage: varno caps --printer NAME";
    if (host::ShowHelp(argc, argv, kUsage,
                       "Lists what an installed printer offers, as an application asks it: papers, input\n"
                       "bins (with the number --tray takes), output bins (with the number --bin takes),\n"
                       "resolutions, copies, duplex, N-up, media\n"
                       "types and device fonts, then its default settings.\n"))
        return 0;
    bool missing = false;
    std::string optionError;
    if (!host::CheckOptions(argc, argv, 2, {"--printer"}, {}, kUsage, &optionError))
        return host::Fail("%s", optionError.c_str());
    const char* nameArg = host::Option(argc, argv, 2, "--printer", &missing);
    if (missing) return host::Fail("%s", kUsage);
    if (!nameArg) return host::FailMissing("caps", "--printer NAME", "the installed printer to list");
    const std::u16string name = vn::FromUtf8(nameArg);
    HANDLE printer = 0;
    if (!host::OpenNamedPrinter(nameArg, &printer)) return 1;

    host::FaceLibrary face;
    std::string error;
    if (!face.Load(host::InterfacePath(printer), &error)) {
        ClosePrinter(printer);
        return host::Fail("%s", error.c_str());
    }
    Caps caps{&face, printer, name, {}};

    DWORD papers = 0, sizesCount = 0, namesCount = 0;
    const std::vector<WORD> ids = caps.List<WORD>(kPapers, 1, &papers, "papers");
    const std::vector<LONG> sizes = caps.List<LONG>(kPaperSize, 2, &sizesCount, "paper sizes");
    const std::vector<WCHAR> paperNames = caps.List<WCHAR>(kPaperNames, kPaperNameChars, &namesCount, "paper names");
    DWORD bins = 0, binNamesCount = 0, resCount = 0, nupCount = 0;
    const std::vector<WORD> binIds = caps.List<WORD>(kBins, 1, &bins, "input bins");
    const std::vector<WCHAR> binNames = caps.List<WCHAR>(kBinNames, kBinNameChars, &binNamesCount, "input bin names");
    const std::vector<LONG> res = caps.List<LONG>(kResolutions, 2, &resCount, "resolutions");
    const std::vector<DWORD> nup = caps.List<DWORD>(kNup, 1, &nupCount, "N-up layouts");
    const DWORD copies = caps.Ask(kCopies, nullptr, "copies");
    const DWORD orientation = caps.Ask(kOrientation, nullptr, "landscape rotation");
    const DWORD minExtent = caps.Ask(kMinExtent, nullptr, "form extents");
    const DWORD maxExtent = caps.Ask(kMaxExtent, nullptr, "form extents");
    const DWORD colour = caps.Ask(kColorDevice, nullptr, "colour");
    const DWORD duplex = caps.Ask(kDuplex, nullptr, "duplex");
    const DWORD collate = caps.Ask(kCollate, nullptr, "collation");
    const DWORD staple = caps.Ask(kStaple, nullptr, "stapling");
    const DWORD rate = caps.AskOptional(kPrintRate);
    // The lists of one kind have one length each: a name or size for every
    // paper, a name for every bin.
    if (caps.failed.empty() && (sizesCount != papers || namesCount != papers)) caps.failed = "papers";
    if (caps.failed.empty() && binNamesCount != bins) caps.failed = "input bins";
    if (!caps.failed.empty()) {
        ClosePrinter(printer);
        return host::Fail("printer '%s': cannot read its %s: %s", host::Shown(nameArg).c_str(), caps.failed.c_str(),
                          host::NoAnswerReason().c_str());
    }

    std::printf("Printer: %s\n\n", nameArg);
    size_t width = 4;
    for (DWORD i = 0; i < papers; ++i) width = std::max(width, Slot(paperNames, i, kPaperNameChars).size());
    std::printf("Papers (%u):\n", static_cast<unsigned>(papers));
    std::printf("  %5s  %s  %s\n", "ID", Pad("Name", width).c_str(), "Size (mm)");
    for (DWORD i = 0; i < papers; ++i) {
        std::string size = 2 * i + 1 < sizes.size() ? Mm(sizes[2 * i]) + " x " + Mm(sizes[2 * i + 1]) : "?";
        std::printf("  %5u  %s  %s\n", static_cast<unsigned>(ids[i]),
                    Pad(Slot(paperNames, i, kPaperNameChars), width).c_str(), size.c_str());
    }
    // The tray is the number --tray and the cover and insert options take;
    // the id is the bin's devmode value.
    std::printf("\nInput bins (%u):\n", static_cast<unsigned>(bins));
    std::printf("  %5s  %5s  %s\n", "Tray", "ID", "Name");
    for (DWORD i = 0; i < bins && i < binIds.size(); ++i)
        std::printf("  %5u  %5u  %s\n", static_cast<unsigned>(i), static_cast<unsigned>(binIds[i]),
                    Slot(binNames, i, kBinNameChars).c_str());

    // The output bins have no capability index: the PDD's list, by the
    // number --bin takes.
    std::vector<std::string> outputBins;
    host::WithPdd(printer, [&](const PDDContext& ctx) { outputBins = host::OutputBinNames(ctx); });
    std::printf("\nOutput bins (%zu):\n", outputBins.size());
    for (const std::string& b : outputBins) std::printf("  %s\n", host::Shown(b).c_str());

    std::string resText;
    for (size_t i = 0; i + 1 < res.size(); i += 2)
        resText += (resText.empty() ? "" : ", ") + std::to_string(res[i]) + " x " + std::to_string(res[i + 1]);
    std::string nupText;
    for (DWORD v : nup) nupText += (nupText.empty() ? "" : ", ") + std::to_string(v);

    std::printf("\n");
    std::printf("  %-16s %s\n", "Resolutions", resText.empty() ? "none" : (resText + " dpi").c_str());
    std::printf("  %-16s %s\n", "Copies", ("1 to " + std::to_string(copies)).c_str());
    // A largest form of 0 x 0: no form of the printer's papers is in the
    // form database, and the smallest is then only the search's start value.
    std::printf("  %-16s %s\n", "Smallest form", maxExtent == 0 ? "none" : Extent(minExtent).c_str());
    std::printf("  %-16s %s\n", "Largest form", maxExtent == 0 ? "none" : Extent(maxExtent).c_str());
    std::printf("  %-16s %s\n", "Colour", YesNo(colour).c_str());
    std::printf("  %-16s %s\n", "Duplex", YesNo(duplex).c_str());
    std::printf("  %-16s %s\n", "Collate", YesNo(collate).c_str());
    std::printf("  %-16s %s\n", "Staple", YesNo(staple).c_str());
    std::printf("  %-16s %s\n", "N-up", nupText.empty() ? "none" : (nupText + " pages per sheet").c_str());
    std::printf("  %-16s %s\n", "Landscape", ("rotated " + std::to_string(orientation) + " degrees").c_str());
    std::printf("  %-16s %s\n", "Print rate",
                rate == kUnsupported ? "unknown" : (std::to_string(rate) + " pages per minute").c_str());
    // Media types have no capability index of their own: the PDD's list,
    // by the names varno print --media takes.
    std::string mediaText;
    for (const host::MediaType& m : host::PrinterMediaTypes(printer))
        mediaText += (mediaText.empty() ? "" : ", ") + m.name +
                     (m.display.empty() || m.display == m.name ? "" : " (" + m.display + ")");
    std::printf("  %-16s %s\n", "Media types", mediaText.empty() ? "none" : mediaText.c_str());
    const int status = ListDeviceFonts(printer, name, nameArg);
    const Defaults defaults = ReadDefaults(printer);
    if (defaults.have) {
        std::printf("\nDefault settings:\n");
        std::printf("  %-16s %s\n", "Paper", NameOf(ids, paperNames, kPaperNameChars, defaults.paper).c_str());
        std::printf("  %-16s %s\n", "Input bin", NameOf(binIds, binNames, kBinNameChars, defaults.source).c_str());
        std::printf("  %-16s %d x %d dpi\n", "Resolution", defaults.xdpi, defaults.ydpi);
    }
    ClosePrinter(printer);
    return status;
}
