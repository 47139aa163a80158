// Application-side GDI: printer DCs, logical fonts realized with FreeType
// from the installed faces, text metrics and glyph bitmaps.
#include "vnplat/appgdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/profile.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

// A font realized for drawing: the face at a pixel size. Made when a DC
// first needs the font, released with the font.
struct Realized {
    // Each realized font owns its own FreeType library instance, so releasing one font cannot
    // disturb the face of another.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // Pixels per em, at least 1 once the font is realized. The text metrics are scaled with it.
    LONG ppem = 0;
    bool failed = false;  // tried and could not be made
};

// The logical font as the caller described it, plus the face found for it later. Copying an entry
// is harmless only before it is realized, because a copy would share the raw FreeType pointers.
struct AppFont {
    LOGFONTW lf{};
    bool stock = false;
    Realized real;
};

// State of one printer DC. Paper sizes are in tenths of a millimetre and resolutions in dots per
// inch. The defaults stand when no usable devmode replaces them.
struct AppDc {
    LONG dpiX = 300, dpiY = 300;
    LONG widthTenthMm = 2159, lengthTenthMm = 2794;  // Letter
    int mode = GM_COMPATIBLE;
    XFORM world{1, 0, 0, 1, 0, 0};
    POINT viewportOrg{0, 0}, windowOrg{0, 0};
    // A key into g_fonts, not an owning reference. DeleteObject keeps it valid by refusing to
    // delete a font that a DC still holds.
    HGDIOBJ font = 0;
    std::u16string printer;
    std::vector<BYTE> devmode;  // as given, whole; empty: the printer's default
};

// Guards both maps, the stock font handle and every use of a FreeType face. It is not recursive,
// so the helpers that touch this state expect the caller to hold it and must not lock it
// themselves.
std::mutex g_lock;
std::map<HDC, AppDc> g_dcs;
std::map<HGDIOBJ, AppFont> g_fonts;
HGDIOBJ g_stockFont = 0;

// The face goes before its library, because closing the library also destroys the faces it owns.
// The reset clears the failed flag too, so a caller that wants a failure remembered must set it
// again afterwards.
void Release(Realized& r) {
    if (r.face) FT_Done_Face(r.face);
    if (r.lib) FT_Done_FreeType(r.lib);
    r = Realized{};
}

// Creates the shared default font on first use, with the lock held. It has no family name and a
// height of -16, so it becomes the first installed face at 16 pixels per em.
HGDIOBJ StockFont() {
    if (!g_stockFont) {
        g_stockFont = VnNewHandleNumber();
        AppFont f;
        f.stock = true;
        f.lf.lfHeight = -16;
        g_fonts[g_stockFont] = f;
    }
    return g_stockFont;
}

LONG Round(double v) { return static_cast<LONG>(std::lround(v)); }

// Scales font units to pixels, rounded.
LONG Px(long units, LONG ppem, UINT upem) { return upem ? Round(static_cast<double>(units) * ppem / upem) : 0; }

// The face's ascent and descent in font units: the OS/2 Windows metrics
// when the font has them, else those of "hhea".
void AscentDescent(FT_Face face, long* ascent, long* descent) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF. Metrics that add up to 0 are passed
    // over too, since Realize divides by the sum.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *descent = os2->usWinDescent;
        return;
    }
    *ascent = face->ascender;
    *descent = -face->descender;
}

// Realizes the font from the installed face of its family (or, when the
// family is not installed, the first face of the fonts folder).
Realized* Realize(AppFont& font) {
    Realized& r = font.real;
    // Both outcomes are cached: a finished face is returned at once, and a failed attempt is not
    // repeated for the life of the font.
    if (r.face) return &r;
    if (r.failed) return nullptr;
    // Set in advance so that each early return below leaves the failure recorded. It is cleared
    // only after the pixel size has been accepted.
    r.failed = true;
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read correctly.
    size_t length = 0;
    while (length < LF_FACESIZE && font.lf.lfFaceName[length]) ++length;
    const std::u16string family(font.lf.lfFaceName, length);
    const LONG weight = font.lf.lfWeight ? font.lf.lfWeight : FW_NORMAL;
    std::string path;
    long index = 0;
    if (!vn::FindInstalledFace(family, weight, font.lf.lfItalic != 0, &path, &index) &&
        !vn::FindInstalledFace(u"", weight, font.lf.lfItalic != 0, &path, &index))
        return nullptr;
    if (FT_Init_FreeType(&r.lib)) return nullptr;
    if (FT_New_Face(r.lib, path.c_str(), index, &r.face) || !FT_IS_SCALABLE(r.face) || r.face->units_per_EM == 0) {
        Release(r);
        r.failed = true;
        return nullptr;
    }
    LONG height = font.lf.lfHeight;
    // A negative height is the em size itself, so -16 means 16 pixels per em. A positive height is
    // the whole cell, ascent plus descent, and must be converted to an em size.
    if (height < 0) {
        r.ppem = -height;
    } else {
        if (height == 0) height = 16;
        long ascent = 0, descent = 0;
        AscentDescent(r.face, &ascent, &descent);
        // For a cell of 100 pixels, 2048 units per em and an ascent plus descent of 2355 units,
        // the em size is 100 * 2048 / 2355 = 86.97, rounded to 87.
        r.ppem = ascent + descent > 0 ? Round(static_cast<double>(height) * r.face->units_per_EM / (ascent + descent))
                                      : height;
    }
    // A very small cell height can round to 0, which is no usable size.
    if (r.ppem < 1) r.ppem = 1;
    if (r.ppem > 0x7FFF || FT_Set_Pixel_Sizes(r.face, 0, static_cast<FT_UInt>(r.ppem))) {
        Release(r);
        r.failed = true;
        return nullptr;
    }
    r.failed = false;
    return &r;
}

// The DC's font realized, or nullptr; the lock is held.
Realized* FontOf(HDC dc) {
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end()) return nullptr;
    auto f = g_fonts.find(d->second.font);
    if (f == g_fonts.end()) return nullptr;
    return Realize(f->second);
}

WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, because shifting it as an int could reach
// the sign bit. Reading byte by byte also works at any alignment.
DWORD Get32(const BYTE* p) { return static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24); }

// Resolution and paper from the public part of a devmode.
void ApplyDevmode(AppDc& dc, const BYTE* dm, size_t available) {
    if (!dm || available < 100) return;
    const WORD size = Get16(dm + 68);
    if (size < 100 || size > available) return;
    const DWORD fields = Get32(dm + 72);
    const auto quality = static_cast<SHORT>(Get16(dm + 90));
    const auto yres = static_cast<SHORT>(Get16(dm + 96));
    // Values of 0 or below are not dots per inch (negative ones name a quality level) and are
    // ignored. A positive quality sets both axes, then a vertical resolution overrides its own
    // axis, so 600 with 300 gives 600 x 300.
    if (quality > 0) dc.dpiX = dc.dpiY = quality;
    if (yres > 0) dc.dpiY = yres;
    const auto paper = static_cast<SHORT>(Get16(dm + 78));
    const auto length = static_cast<SHORT>(Get16(dm + 80));
    const auto width = static_cast<SHORT>(Get16(dm + 82));
    // The order matters: the named paper comes first, explicit sizes override it, and landscape
    // swaps the result last. A4 in landscape thus ends as 2970 x 2100.
    if ((fields & 0x2) && paper == 9) {  // A4
        dc.widthTenthMm = 2100;
        dc.lengthTenthMm = 2970;
    }
    if ((fields & 0x8) && width > 0) dc.widthTenthMm = width;
    if ((fields & 0x4) && length > 0) dc.lengthTenthMm = length;
    if ((fields & 0x1) && static_cast<SHORT>(Get16(dm + 76)) == 2) std::swap(dc.widthTenthMm, dc.lengthTenthMm);
}

// Asks for the size first, then for the data. An empty string stands for a failed query as well as
// for a printer without a port name.
std::u16string PortOf(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return {};
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
    // The port name points into the buffer, so it is copied into a string before the buffer goes
    // away.
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    return info->pPortName ? std::u16string(info->pPortName) : std::u16string();
}

DWORD CopyOut(const std::u16string& value, LPWSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    // One unit is kept for the terminator, and the result counts the units copied without it.
    // "winspool" into a buffer of 4 gives "win" and 3.
    const DWORD n = static_cast<DWORD>(value.size()) < size - 1 ? static_cast<DWORD>(value.size()) : size - 1;
    std::memcpy(out, value.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return n;
}

// The double-NUL list of installed printers' names, cut as the profile
// functions cut lists.
DWORD PrinterList(LPWSTR out, DWORD size) {
    if (!out || size < 2) return 0;
    std::u16string list;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(vn::PrintersDir(), ec))
        if (e.is_directory(ec)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting makes the list stable between calls.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::u16string name = vn::FromUtf8(n);
        HANDLE h = 0;
        // A folder alone does not make a printer; only names that OpenPrinterW accepts are listed.
        if (!OpenPrinterW(name.c_str(), &h, nullptr)) continue;
        ClosePrinter(h);
        list += name;
        list.push_back(0);
    }
    // Each name already ends in a NUL and one more closes the list. Printers A and B need 4 + 1
    // units. With room for only 4, the first 2 units are kept, two NULs follow and the result is
    // 2.
    if (list.size() + 1 > size) {
        std::memcpy(out, list.data(), (size - 2) * sizeof(WCHAR));
        out[size - 2] = out[size - 1] = 0;
        return size - 2;
    }
    std::memcpy(out, list.data(), list.size() * sizeof(WCHAR));
    out[list.size()] = 0;
    // An empty list still gets both NULs, so a reader that expects the double terminator stops at
    // once.
    if (list.empty() && size > 1) out[1] = 0;
    return static_cast<DWORD>(list.size());
}

// a then b: the transform that applies a first.
XFORM Combine(const XFORM& a, const XFORM& b) {
    XFORM r;
    r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
    r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
    r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
    r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
    r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
    r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
    return r;
}

// Converts to 16.16 fixed point. The fraction is always added, also below zero: value -1 with
// fraction 32768 gives -32768, which is -0.5.
FT_Fixed ToFt(FIXED f) { return static_cast<FT_Fixed>(f.value) * 65536 + f.fract; }

// 26.6 to whole pixels, rounded half up.
LONG Pixels26(FT_Pos v) { return static_cast<LONG>((v + 32) >> 6); }

}  // namespace

extern "C" {

DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR deflt, LPWSTR out, DWORD size) {
    // The "devices" section is answered from the installed printers, not from a file. Without a
    // key it lists their names; with a printer's name it gives "winspool," and the port. Other
    // sections go to win.ini.
    if (section && lstrcmpiW(section, u"devices") == 0) {
        if (!key) return PrinterList(out, size);
        HANDLE h = 0;
        if (OpenPrinterW(key, &h, nullptr)) {
            const std::u16string port = PortOf(h);
            ClosePrinter(h);
            return CopyOut(u"winspool," + port, out, size);
        }
        return CopyOut(deflt ? std::u16string(deflt) : std::u16string(), out, size);
    }
    return GetPrivateProfileStringW(section, key, deflt, out, size, u"win.ini");
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* devmode) {
    // The driver name may be omitted, but if given it must be "winspool" in any case. A device
    // name is required.
    if (!device || !*device || (driver && lstrcmpiW(driver, u"winspool") != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE printer = 0;
    if (!OpenPrinterW(device, &printer, nullptr)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return 0;
    }
    AppDc dc;
    dc.printer = device;
    if (devmode) {
        // dmSize at 68 and dmDriverExtra at 70 give the devmode's length.
        const auto* dm = static_cast<const BYTE*>(devmode);
        ApplyDevmode(dc, dm, static_cast<size_t>(Get16(dm + 68)));
        // The copy includes the private driver bytes after the public part. A size of at least 72
        // shows that the public part covers both length fields.
        if (Get16(dm + 68) >= 72) dc.devmode.assign(dm, dm + Get16(dm + 68) + Get16(dm + 70));
    } else {
        // The printer's own settings shape the DC but are not stored in it, so PrinterOfDC reports
        // an empty devmode when the caller gave none.
        const std::vector<BYTE> stored = vn::PrinterDevmode(printer, 8);
        ApplyDevmode(dc, stored.data(), stored.size());
    }
    ClosePrinter(printer);
    // The printer is opened, read and closed before the lock is taken, so other DCs are not held
    // up by the spooler calls.
    std::lock_guard<std::mutex> g(g_lock);
    dc.font = StockFont();
    const HDC h = VnNewHandleNumber();
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    g_dcs[h] = std::move(dc);
    return h;
}

// Removes only the DC. The font selected in it lives on and becomes deletable once no other DC
// holds it.
BOOL DeleteDC(HDC dc) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_dcs.erase(dc) ? TRUE : FALSE;
}

int SetGraphicsMode(HDC dc, int mode) {
    std::lock_guard<std::mutex> g(g_lock);
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end() || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
    const int previous = d->second.mode;
    // Compatible mode has no world transform, so going back to it drops the current one. DPtoLP
    // can then apply the matrix without checking the mode.
    if (mode == GM_COMPATIBLE) d->second.world = XFORM{1, 0, 0, 1, 0, 0};
    d->second.mode = mode;
    return previous;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode) {
    std::lock_guard<std::mutex> g(g_lock);
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end() || d->second.mode != GM_ADVANCED) return FALSE;
    XFORM& w = d->second.world;
    switch (mode) {
    case MWT_IDENTITY: w = XFORM{1, 0, 0, 1, 0, 0}; return TRUE;
    case MWT_LEFTMULTIPLY:
        if (!xform) return FALSE;
        // A left multiply makes the new transform act on logical points before the existing one; a
        // right multiply makes it act after.
        w = Combine(*xform, w);
        return TRUE;
    case MWT_RIGHTMULTIPLY:
        if (!xform) return FALSE;
        w = Combine(w, *xform);
        return TRUE;
    default: return FALSE;
    }
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    std::lock_guard<std::mutex> g(g_lock);
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end()) return FALSE;
    if (previous) *previous = d->second.viewportOrg;
    d->second.viewportOrg = POINT{x, y};
    return TRUE;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    std::lock_guard<std::mutex> g(g_lock);
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end()) return FALSE;
    if (previous) *previous = d->second.windowOrg;
    d->second.windowOrg = POINT{x, y};
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    std::lock_guard<std::mutex> g(g_lock);
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end()) return 0;
    const AppDc& c = d->second;
    switch (index) {
    case HORZSIZE: return static_cast<int>(c.widthTenthMm / 10);
    case VERTSIZE: return static_cast<int>(c.lengthTenthMm / 10);
    case HORZRES:
    // Tenths of a millimetre times dots per inch, over 254 tenths in an inch: 2159 at 300 dpi
    // gives 2550 pixels. The wider type keeps the product from overflowing. No margins are
    // deducted, so printable and physical sizes are equal.
    case PHYSICALWIDTH: return static_cast<int>(static_cast<long long>(c.widthTenthMm) * c.dpiX / 254);
    case VERTRES:
    case PHYSICALHEIGHT: return static_cast<int>(static_cast<long long>(c.lengthTenthMm) * c.dpiY / 254);
    case LOGPIXELSX: return static_cast<int>(c.dpiX);
    case LOGPIXELSY: return static_cast<int>(c.dpiY);
    default: return 0;
    }
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    std::lock_guard<std::mutex> g(g_lock);
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end() || (count > 0 && !points) || count < 0) return FALSE;
    const AppDc& c = d->second;
    const XFORM& w = c.world;
    // A determinant of 0 means the world transform flattens the plane and has no inverse, so no
    // point is changed.
    const double det = static_cast<double>(w.eM11) * w.eM22 - static_cast<double>(w.eM12) * w.eM21;
    if (det == 0) return FALSE;
    for (int i = 0; i < count; ++i) {
        // Device = world(logical) - window origin + viewport origin.
        const double px = static_cast<double>(points[i].x) - c.viewportOrg.x + c.windowOrg.x - w.eDx;
        const double py = static_cast<double>(points[i].y) - c.viewportOrg.y + c.windowOrg.y - w.eDy;
        const double lx = (px * w.eM22 - py * w.eM21) / det;
        const double ly = (py * w.eM11 - px * w.eM12) / det;
        // Results beyond the range of LONG are refused before rounding. Points earlier in the
        // array have already been overwritten by then.
        if (std::fabs(lx) > 2147483647.0 || std::fabs(ly) > 2147483647.0) return FALSE;
        points[i] = POINT{Round(lx), Round(ly)};
    }
    return TRUE;
}

// Only stores the description. No face is looked up here, so a font that cannot be realized shows
// itself later, in the metrics and glyph calls.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return 0;
    std::lock_guard<std::mutex> g(g_lock);
    const HFONT h = VnNewHandleNumber();
    AppFont f;
    f.lf = *font;
    f.lf.lfFaceName[LF_FACESIZE - 1] = 0;
    g_fonts[h] = f;
    return h;
}

// Fonts are the only objects that can be selected. The previous handle is returned so that the
// caller can restore it, and it must be deselected everywhere before it can be deleted.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    std::lock_guard<std::mutex> g(g_lock);
    auto d = g_dcs.find(dc);
    if (d == g_dcs.end() || !g_fonts.count(object)) return 0;
    const HGDIOBJ previous = d->second.font;
    d->second.font = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> g(g_lock);
    auto f = g_fonts.find(object);
    if (f == g_fonts.end()) return FALSE;
    // The stock font is shared by the DCs, so deleting it reports success and changes nothing.
    if (f->second.stock) return TRUE;
    for (const auto& [h, dc] : g_dcs)
        if (dc.font == object) return FALSE;
    Release(f->second.real);
    g_fonts.erase(f);
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
    if (!tm) return FALSE;
    std::lock_guard<std::mutex> g(g_lock);
    Realized* r = FontOf(dc);
    if (!r) return FALSE;
    // FontOf has just found both entries, so these lookups cannot insert new ones.
    const AppFont& font = g_fonts[g_dcs[dc].font];
    FT_Face face = r->face;
    const UINT upem = face->units_per_EM;
    long ascent = 0, descent = 0;
    AscentDescent(face, &ascent, &descent);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const bool haveOs2 = os2 && os2->version != 0xFFFF;
    *tm = TEXTMETRICW{};
    tm->tmAscent = Px(ascent, r->ppem, upem);
    tm->tmDescent = Px(descent, r->ppem, upem);
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = tm->tmHeight > r->ppem ? tm->tmHeight - r->ppem : 0;
    // The descender is negative, so this leaves the line gap, the part of the line height beyond
    // ascent and descent.
    const long gap = face->height - face->ascender + face->descender;
    tm->tmExternalLeading = gap > 0 ? Px(gap, r->ppem, upem) : 0;
    tm->tmAveCharWidth = haveOs2 ? Px(os2->xAvgCharWidth, r->ppem, upem) : 0;
    tm->tmMaxCharWidth = Px(face->max_advance_width, r->ppem, upem);
    tm->tmWeight = font.lf.lfWeight ? font.lf.lfWeight : (haveOs2 ? os2->usWeightClass : FW_NORMAL);
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    FT_UInt index = 0;
    const FT_ULong first = FT_Get_First_Char(face, &index);
    FT_ULong last = first;
    // Walks the character map in ascending order; index becomes 0 at its end. Codes above 0xFFFF
    // do not fit a WCHAR and are skipped, so the last one kept is the highest that fits.
    for (FT_ULong c = first; index != 0; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) last = c;
    tm->tmFirstChar = static_cast<WCHAR>(first <= 0xFFFF ? first : 0);
    tm->tmLastChar = static_cast<WCHAR>(last);
    tm->tmDefaultChar = tm->tmFirstChar;
    tm->tmBreakChar = 32;
    tm->tmItalic = font.lf.lfItalic;
    tm->tmUnderlined = font.lf.lfUnderline;
    tm->tmStruckOut = font.lf.lfStrikeOut;
    // Despite its name, the TMPF_FIXED_PITCH bit is set for fonts of variable pitch, as GDI
    // defines it.
    tm->tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE | (FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH);
    tm->tmCharSet = font.lf.lfCharSet;
    return TRUE;
}

DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* transform) {
    if (!transform || !metrics) return GDI_ERROR;
    const UINT kind = format & ~GGO_GLYPH_INDEX;
    if (kind != GGO_METRICS && kind != GGO_BITMAP) return GDI_ERROR;
    std::lock_guard<std::mutex> g(g_lock);
    Realized* r = FontOf(dc);
    if (!r) return GDI_ERROR;
    FT_Face face = r->face;
    const FT_UInt glyph = (format & GGO_GLYPH_INDEX) ? ch : FT_Get_Char_Index(face, ch);
    // FreeType takes its matrix as xx, xy, yx, yy, and GDI's eM21 is the share of y in x, so the
    // two middle members change places.
    FT_Matrix m{ToFt(transform->eM11), ToFt(transform->eM21), ToFt(transform->eM12), ToFt(transform->eM22)};
    // The transform stays on the face until it is replaced. It is cleared straight after the load,
    // before the error check, so that no later user of the shared face inherits it.
    FT_Set_Transform(face, &m, nullptr);
    const FT_Error loadError = FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    FT_Set_Transform(face, nullptr, nullptr);
    if (loadError) return GDI_ERROR;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return GDI_ERROR;
    // An outline without contours (a blank) has no pixels; the renderer
    // would still give it one.
    const bool blank = slot->outline.n_contours == 0;
    if (!blank && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return GDI_ERROR;
    FT_Bitmap none{};
    const FT_Bitmap& bm = blank ? none : slot->bitmap;
    // FreeType's y axis points up and the device's points down, so the vertical advance changes
    // sign.
    const LONG incX = Pixels26(slot->advance.x), incY = -Pixels26(slot->advance.y);
    if (incX < -32768 || incX > 32767 || incY < -32768 || incY > 32767) return GDI_ERROR;
    GLYPHMETRICS gm{};
    const bool empty = bm.width == 0 || bm.rows == 0;
    // A glyph without pixels reports a 1 x 1 box at the origin while its advance stays real, so a
    // space still moves the pen. The bitmap request for it returns 0 bytes.
    gm.gmBlackBoxX = empty ? 1 : bm.width;
    gm.gmBlackBoxY = empty ? 1 : bm.rows;
    gm.gmptGlyphOrigin = POINT{empty ? 0 : slot->bitmap_left, empty ? 0 : slot->bitmap_top};
    gm.gmCellIncX = static_cast<SHORT>(incX);
    gm.gmCellIncY = static_cast<SHORT>(incY);
    *metrics = gm;
    if (kind == GGO_METRICS) return 0;
    if (empty) return 0;
    // Rows are padded to 4 bytes: a width of 33 pixels takes 8 bytes per row, of which FreeType
    // supplies (33 + 7) / 8 = 5. The cleared buffer provides the rest.
    const DWORD stride = (bm.width + 31) / 32 * 4;
    const unsigned long long total = static_cast<unsigned long long>(stride) * bm.rows;
    if (total > 0x7FFFFFFF) return GDI_ERROR;
    // Without a buffer the call only reports the size needed, so callers ask once for the size and
    // again for the bits.
    if (!buffer || size == 0) return static_cast<DWORD>(total);
    if (size < total) return GDI_ERROR;
    auto* out = static_cast<BYTE*>(buffer);
    std::memset(out, 0, static_cast<size_t>(total));
    const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
    const size_t rowBytes = (bm.width + 7) / 8;
    for (unsigned y = 0; y < bm.rows; ++y) {
        // A negative pitch stores the rows bottom-up.
        const unsigned source = bm.pitch < 0 ? bm.rows - 1 - y : y;
        std::memcpy(out + static_cast<size_t>(y) * stride, bm.buffer + static_cast<size_t>(source) * pitch, rowBytes);
    }
    return static_cast<DWORD>(total);
}

}  // extern "C"

namespace vn {

size_t AppGdiLiveObjects() {
    std::lock_guard<std::mutex> g(g_lock);
    // The stock font is left out because it is never released; the count returns to 0 once callers
    // have deleted what they created.
    return g_dcs.size() + g_fonts.size() - (g_stockFont ? 1 : 0);
}

}  // namespace vn

// Hands out copies, so the results stay valid after the DC is deleted. For an unknown DC the
// outputs are left untouched.
bool vnplat::PrinterOfDC(HANDLE dc, std::u16string* printer, std::vector<BYTE>* devmode) {
    std::lock_guard<std::mutex> g(g_lock);
    const auto d = g_dcs.find(dc);
    if (d == g_dcs.end()) return false;
    *printer = d->second.printer;
    *devmode = d->second.devmode;
    return true;
}
