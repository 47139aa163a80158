// The font family enumeration of printer device contexts. The TrueType families come from the fonts folder as
// FreeType reads it; the device families from the printer's graphics
// library, loaded and enabled on the printer as GDI does for a printer DC.
#include "vnplat/printdc.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "internal.h"
#include "vnplat/gdidriver.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

// Lists the font families a printer offers and passes each to a callback in GDI's structures.
// EnumPrinterFamilies copies the printer name and device mode, lets Families collect the whole
// list, and only then calls back. Families puts the TrueType faces first and adds the fonts of the
// printer's graphics library if that loads and opens. Both kinds are converted to the same Family
// record, and names are compared after folding their case.
struct PrinterDC {
    std::u16string printer;
    std::vector<BYTE> devmode;  // empty: the printer's default
};

std::u16string Folded(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out) c = vn::FoldUpper(c);
    return out;
}

// The graphics library of the printer's driver, "Varnograph.DLL" when the
// driver names none.
std::u16string DriverLibrary(const std::u16string& printer) {
    std::u16string name = u"Varnograph.DLL";
    HANDLE h = 0;
    if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return name;
    DWORD needed = 0;
    // The first call passes no buffer and only asks for the size; the second fills it.
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    if (needed >= sizeof(DRIVER_INFO_2W) && needed < (1u << 20)) {
        std::vector<BYTE> buf(needed);
        if (GetPrinterDriverW(h, nullptr, 2, buf.data(), needed, &needed)) {
            const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buf.data());
            // Copied into name here, as the string lies in buf, which ends with this block.
            if (info->pDriverPath && *info->pDriverPath) name = info->pDriverPath;
        }
    }
    ClosePrinter(h);
    return name;
}

struct Family {
    ENUMLOGFONTW elf{};
    NEWTEXTMETRICW tm{};
    DWORD type = 0;
};

Family FromTrueType(const vnplat::TrueTypeFace& f) {
    Family r;
    LOGFONTW& lf = r.elf.elfLogFont;
    lf.lfHeight = static_cast<LONG>(f.ascender + f.descender);
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic ? 255 : 0;
    lf.lfCharSet = f.charSet;
    lf.lfOutPrecision = 3;
    // The two structures code pitch differently: in tmPitchAndFamily the TMPF_FIXED_PITCH bit
    // means variable pitch, while LOGFONTW uses 2 for variable and 1 for fixed. 0x27 becomes 0x22.
    lf.lfPitchAndFamily = static_cast<BYTE>((f.pitchAndFamily & 0xF0) | ((f.pitchAndFamily & TMPF_FIXED_PITCH) ? 2 : 1));
    lstrcpynW(lf.lfFaceName, f.family.c_str(), LF_FACESIZE);
    lstrcpynW(r.elf.elfFullName, f.full.c_str(), LF_FULLFACESIZE);
    lstrcpynW(r.elf.elfStyle, f.style.c_str(), LF_FACESIZE);
    NEWTEXTMETRICW& tm = r.tm;
    tm.tmHeight = f.ascender + f.descender;
    tm.tmAscent = f.ascender;
    tm.tmDescent = f.descender;
    // The part of the cell that exceeds the em: 1900 + 500 with an em of 2048 gives 352; a cell no
    // taller than the em gives 0.
    tm.tmInternalLeading = tm.tmHeight > static_cast<LONG>(f.em) ? tm.tmHeight - static_cast<LONG>(f.em) : 0;
    tm.tmAveCharWidth = f.avgWidth;
    tm.tmMaxCharWidth = f.maxWidth;
    tm.tmWeight = f.weight;
    tm.tmItalic = lf.lfItalic;
    tm.tmPitchAndFamily = f.pitchAndFamily;
    tm.tmCharSet = f.charSet;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.ntmSizeEM = f.em;
    tm.ntmCellHeight = static_cast<UINT>(tm.tmHeight);
    tm.ntmAvgWidth = static_cast<UINT>(f.avgWidth);
    r.type = TRUETYPE_FONTTYPE;
    return r;
}

// The metrics GDI builds from a device font's IFIMETRICS.
Family FromDevice(const vn::DeviceFont& d) {
    Family r;
    const IFIMETRICS* ifi = d.ifi;
    const bool variable = (ifi->jWinPitchAndFamily & 0x03) == VARIABLE_PITCH;
    const bool vector = (ifi->flInfo & FM_INFO_TECH_BITMAP) == 0;
    // The reverse of the TrueType conversion: variable pitch sets TMPF_FIXED_PITCH. A
    // variable-pitch vector font with 0x22 gives 0x20 + 1 + 2 + 8 = 0x2B.
    const BYTE bits = static_cast<BYTE>((ifi->jWinPitchAndFamily & 0xF0) | (variable ? TMPF_FIXED_PITCH : 0) |
                                        (vector ? TMPF_VECTOR : 0) | TMPF_DEVICE);
    LOGFONTW& lf = r.elf.elfLogFont;
    lf.lfHeight = ifi->fwdWinAscender + ifi->fwdWinDescender;
    lf.lfWeight = ifi->usWinWeight;
    lf.lfItalic = (ifi->fsSelection & FM_SEL_ITALIC) ? 255 : 0;
    lf.lfCharSet = ifi->jWinCharSet;
    lf.lfOutPrecision = 1;
    lf.lfPitchAndFamily = ifi->jWinPitchAndFamily;
    // A device font without a family name goes by its face name; Families groups by the same rule.
    const std::u16string& name = d.family.empty() ? d.face : d.family;
    lstrcpynW(lf.lfFaceName, name.c_str(), LF_FACESIZE);
    lstrcpynW(r.elf.elfFullName, d.face.c_str(), LF_FULLFACESIZE);
    lstrcpynW(r.elf.elfStyle, d.style.c_str(), LF_FACESIZE);
    NEWTEXTMETRICW& tm = r.tm;
    tm.tmAscent = ifi->fwdWinAscender;
    tm.tmDescent = ifi->fwdWinDescender;
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = tm.tmHeight > ifi->fwdUnitsPerEm ? tm.tmHeight - ifi->fwdUnitsPerEm : 0;
    tm.tmAveCharWidth = ifi->fwdAveCharWidth;
    tm.tmMaxCharWidth = ifi->fwdMaxCharInc;
    tm.tmWeight = ifi->usWinWeight;
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = (ifi->fsSelection & FM_SEL_UNDERSCORE) ? 255 : 0;
    tm.tmStruckOut = (ifi->fsSelection & FM_SEL_STRIKEOUT) ? 255 : 0;
    tm.tmPitchAndFamily = bits;
    tm.tmCharSet = ifi->jWinCharSet;
    tm.tmFirstChar = ifi->wcFirstChar;
    tm.tmLastChar = ifi->wcLastChar;
    tm.tmDefaultChar = ifi->wcDefaultChar;
    tm.tmBreakChar = ifi->wcBreakChar;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 300;
    r.type = DEVICE_FONTTYPE;
    return r;
}

// How far a TrueType style is from the family's regular one.
int Irregularity(const vnplat::TrueTypeFace& f) {
    // Italic outweighs any weight in the usual range of 1 to 1000: upright bold 700 scores 300 and
    // wins over italic 400 with 1000.
    return (f.italic ? 1000 : 0) + (f.weight > 400 ? f.weight - 400 : 400 - f.weight);
}

std::vector<Family> Families(const PrinterDC& dc, LPCWSTR wanted) {
    std::vector<Family> out;
    const std::u16string want = wanted ? Folded(wanted) : std::u16string();
    // TrueType: one entry a family (its most regular style) or every style
    // of the wanted family.
    std::vector<vnplat::TrueTypeFace> faces = vnplat::TrueTypeFaceMetrics();
    // best finds the chosen face by name, but a map sorts its keys; order keeps the sequence in
    // which the families first appeared.
    std::vector<std::u16string> order;
    std::map<std::u16string, size_t> best;
    for (size_t i = 0; i < faces.size(); ++i) {
        const std::u16string key = Folded(faces[i].family);
        if (faces[i].family.empty()) continue;
        if (wanted) {
            if (key == want) out.push_back(FromTrueType(faces[i]));
            continue;
        }
        auto it = best.find(key);
        if (it == best.end()) {
            best[key] = i;
            order.push_back(key);
        } else if (Irregularity(faces[i]) < Irregularity(faces[it->second])) {
            it->second = i;
        }
    }
    for (const std::u16string& key : order) out.push_back(FromTrueType(faces[best[key]]));

    vn::GraphicsDriver driver;
    // Without a usable driver the TrueType families are still returned.
    if (!driver.Load(DriverLibrary(dc.printer))) return out;
    {
        // The inner block ends the device context before the driver that it was built on.
        vn::DeviceContext context(driver);
        const auto* dm = dc.devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dc.devmode.data());
        if (context.Open(dc.printer, dm)) {
            // Covers device fonts alone, so a name that is also a TrueType family is listed twice,
            // once per kind. The first device font of a name stands for its family.
            std::vector<std::u16string> seen;
            for (const vn::DeviceFont& font : context.Fonts()) {
                const std::u16string name = Folded(font.family.empty() ? font.face : font.family);
                if (name.empty()) continue;
                if (wanted) {
                    if (name == want) out.push_back(FromDevice(font));
                    continue;
                }
                bool known = false;
                for (const auto& s : seen) known = known || s == name;
                if (known) continue;
                seen.push_back(name);
                out.push_back(FromDevice(font));
            }
        }
    }
    return out;
}

}  // namespace

int vnplat::EnumPrinterFamilies(LPCWSTR printer, const void* devmode, LPCWSTR family, FONTENUMPROCW proc,
                                LPARAM data) {
    if (!printer || !proc) return 0;
    PrinterDC copy;
    copy.printer = printer;
    if (devmode) {
        const auto* p = static_cast<const BYTE*>(devmode);
        WORD size = 0, extra = 0;
        // 68 and 70 are the offsets of dmSize and dmDriverExtra in DEVMODEW; memcpy avoids relying
        // on the pointer's alignment.
        std::memcpy(&size, p + 68, 2);
        std::memcpy(&extra, p + 70, 2);
        // dmSize must reach past both fields. Private driver data follows the public part, so 220
        // and 100 copy 320 bytes. A smaller size leaves the copy empty, which means the printer's
        // default.
        if (size >= 72) copy.devmode.assign(p, p + size + extra);
    }
    // The result when there is nothing to list; otherwise it is the callback's last value, and a 0
    // ends the enumeration early.
    int last = 1;
    for (const Family& f : Families(copy, family)) {
        last = proc(&f.elf, &f.tm, f.type, data);
        if (!last) return 0;
    }
    return last;
}
