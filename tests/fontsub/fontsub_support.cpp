/*
 * Builds the machine that the font-substitution tests run on and reads back what was stored there.
 * A test calls Install first: it sets up the sample printer, empties the fonts folder and writes
 * one generated TrueType file per family through AddFont. The font-list calls share one devmode,
 * which Devmode fills with the sample printer's name each time. Stored choices can be read as raw
 * printer-data bytes or as host and device names joined from the two font lists.
 */
#include "fontsub_support.h"

#include <cstring>
#include <filesystem>

#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

// A name that fills its slot has no terminator, so the length is bounded by FS_NAME_CHARS.
std::u16string Slot(const WCHAR* slot) {
    size_t n = 0;
    while (n < FS_NAME_CHARS && slot[n]) ++n;
    return std::u16string(slot, n);
}

void FontSubTest::AddFont(const TestFamily& family, const std::string& file) {
    TtfRecipe r;
    r.family = family.family;
    r.fullName = family.family;
    // Italic wins over weight: a 700 italic family is styled "Italic", while its weight class
    // still says 700.
    r.style = family.italic ? u"Italic" : family.weight >= 700 ? u"Bold" : u"Regular";
    r.weightClass = family.weight;
    r.italic = family.italic;
    r.familyClass = family.familyClass;
    r.panose = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (family.symbol) {
        r.cmapEncoding = 0;
        r.cmap = {{0xF020, 1}, {0xF041, 2}};
    }
    r.glyphs = {SimpleGlyph(), SimpleGlyph(), SimpleGlyph()};
    r.advances = {1000, 500, 1200};
    const FontBytes bytes = BuildTtf(r);
    const std::string dir = Root() + "/windows/fonts";
    std::filesystem::create_directories(dir);
    WriteTextFile(dir + "/" + file, std::string(bytes.begin(), bytes.end()));
}

void FontSubTest::Install(const std::vector<TestFamily>& families) {
    InstallSample();
    // Only the test's families: the install may copy fonts for the sample.
    std::error_code ec;
    // This must follow InstallSample, or its fonts would stay beside the test's. AddFont creates
    // the folder again.
    std::filesystem::remove_all(Root() + "/windows/fonts", ec);
    for (size_t i = 0; i < families.size(); ++i) AddFont(families[i], "f" + std::to_string(100 + i) + ".ttf");
}

DRIVERDEVMODE& FontSubTest::Devmode() {
    dm_.wPrivSize = 484;
    dm_.dm.dmSize = sizeof(DEVMODEW);
    // The public part and the extra bytes together make the 484 of wPrivSize.
    dm_.dm.dmDriverExtra = 484 - sizeof(DEVMODEW);
    const std::u16string name = FromUtf8(kSamplePrinter);
    std::memset(dm_.dm.dmDeviceName, 0, sizeof(dm_.dm.dmDeviceName));
    std::memcpy(dm_.dm.dmDeviceName, name.data(), name.size() * sizeof(WCHAR));
    return dm_;
}

std::string FontSubTest::ProfilePath() const { return Root() + "/windows/VNCL9000.INI"; }

bool FontSubTest::StoredTable(std::vector<BYTE>* out) {
    HANDLE h = 0;
    const std::u16string name = FromUtf8(kSamplePrinter);
    out->clear();
    if (!OpenPrinterW(name.c_str(), &h, nullptr)) return false;
    DWORD type = 0, needed = 0;
    // The first call only asks for the size. Any result but "not found" counts as present, so an
    // empty value returns true with no bytes.
    const bool found = GetPrinterDataW(h, u"TTSubstTable", &type, nullptr, 0, &needed) != ERROR_FILE_NOT_FOUND;
    if (found && needed) {
        out->resize(needed);
        GetPrinterDataW(h, u"TTSubstTable", &type, out->data(), needed, &needed);
    }
    ClosePrinter(h);
    return found;
}

std::vector<std::pair<std::u16string, std::u16string>> FontSubTest::Choices() {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    const LONG hosts = GetHostFontList(&Devmode(), nullptr, nullptr);
    const LONG devices = GetDeviceFontList(&Devmode(), nullptr);
    if (hosts <= 0) return out;
    std::vector<WCHAR> hn(static_cast<size_t>(hosts) * FS_NAME_CHARS), dn(static_cast<size_t>(devices) * FS_NAME_CHARS);
    std::vector<LONG> idx(static_cast<size_t>(hosts));
    GetHostFontList(&Devmode(), hn.data(), idx.data());
    GetDeviceFontList(&Devmode(), dn.data());
    // idx holds each host's row in the device list; a negative one means no device font and gives
    // an empty name.
    for (LONG i = 0; i < hosts; ++i)
        out.emplace_back(Slot(&hn[static_cast<size_t>(i) * FS_NAME_CHARS]),
                         idx[i] < 0 ? u"" : Slot(&dn[static_cast<size_t>(idx[i]) * FS_NAME_CHARS]));
    return out;
}

}  // namespace vn::test
