// The object-stream watermark: glyph bitmaps rendered by GDI on a printer DC
// and their placements, sent as object records.
#include "job/wmobjects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "graphics/pcl/layout.h"
#include "job/umpd.h"
#include "job/watermark.h"
#include "records/devmode.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace vn::job {
namespace {

// Copies bytes instead of casting the pointer because record fields can sit at offsets that are
// not multiples of their size, such as the 32-bit ones at 18 and 22 in a glyph record. Values keep
// the host's byte order.
void Put16(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

LONG Clamp32(long long v) {
    if (v > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
    if (v < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(v);
}

// Halves rounded down, also below zero.
LONG HalfDown(LONG v) { return v >= 0 ? v / 2 : -((-static_cast<long long>(v) + 1) / 2); }

// A glyph advances when its pen move has any part: a turned glyph moves
// straight up or down with no x increment.
bool Advances(const GLYPHMETRICS& gm) { return gm.gmCellIncX != 0 || gm.gmCellIncY != 0; }

// The characters of the watermark text.
size_t TextLength() {
    // The count is bounded by the array size because a text that fills the whole array has no
    // terminator.
    size_t n = 0;
    while (n < WM_TEXT_CHARS && WM.text[n]) ++n;
    return n;
}

// The next token of s from at: leading delimiters skipped, then up to the
// next delimiter; empty when none is left.
std::u16string Token(const std::u16string& s, size_t* at, const std::u16string& delimiters) {
    size_t start = s.find_first_not_of(delimiters, *at);
    if (start == std::u16string::npos) {
        *at = s.size();
        return {};
    }
    size_t end = s.find_first_of(delimiters, start);
    if (end == std::u16string::npos) end = s.size();
    *at = end < s.size() ? end + 1 : end;
    return s.substr(start, end - start);
}

// One placement entry of record 131.
struct Placement {
    LONG x;
    LONG y;
    WORD ordinal;
};

// What a watermark holds until it returns: freed on every path.
struct Resources {
    HDC dc = 0;
    HFONT font = 0;
    Placement* placements = nullptr;
    ~Resources() {
        // The DC must go first: DeleteObject refuses a font that is still selected into a DC.
        if (dc) DeleteDC(dc);  // the font is no longer held by a DC
        if (font) DeleteObject(font);
        FreeLocked(placements);
    }
};

BOOL SendBrush(_UMPDDATA* job) {
    BYTE brush[WMOBJ_BRUSH_SIZE] = {};
    Put32(brush, 0x0800 | 0x8000);
    Put32(brush + 4, 0);  // solid
    // Red goes in the lowest byte, then green, then blue: 255, 128, 0 gives 0x000080FF.
    Put32(brush + 8, static_cast<DWORD>(WM.red & 0xFF) | static_cast<DWORD>(WM.green & 0xFF) << 8 |
                         static_cast<DWORD>(WM.blue & 0xFF) << 16);
    return DevWriteADS(job, brush, WMOBJ_BRUSH_SIZE, WMOBJ_BRUSH);
}

// Record 130 of one glyph's repacked rows. false when no memory.
bool SendGlyph(_UMPDDATA* job, WCHAR ch, WORD ordinal, UINT width, UINT height, const std::vector<BYTE>& rows) {
    const DWORD bytes = static_cast<DWORD>(rows.size());
    const DWORD total = WMOBJ_GLYPH_HEADER + bytes;
    BYTE* record = static_cast<BYTE*>(AllocLocked(total));
    if (!record) return false;
    Put32(record + 4, bytes);
    Put16(record + 12, ch);
    Put16(record + 14, ordinal);
    Put32(record + 18, width);
    Put32(record + 22, height);
    // An empty vector may return a null data pointer, which memcpy must not be given.
    if (bytes) std::memcpy(record + WMOBJ_GLYPH_HEADER, rows.data(), bytes);
    DevWriteADS(job, record, static_cast<LONG>(total), WMOBJ_GLYPH);
    FreeLocked(record);
    return true;
}

bool SendPlacements(_UMPDDATA* job, LONG sx, LONG sy, const Placement* entries, DWORD count) {
    const DWORD total = WMOBJ_PLACEMENTS_HEADER + WMOBJ_PLACEMENT_SIZE * count;
    BYTE* record = static_cast<BYTE*>(AllocLocked(total));
    if (!record) return false;
    Put32(record, static_cast<DWORD>(sx));
    Put32(record + 4, static_cast<DWORD>(sy));
    Put32(record + 8, count);
    for (DWORD i = 0; i < count; ++i) {
        BYTE* e = record + WMOBJ_PLACEMENTS_HEADER + WMOBJ_PLACEMENT_SIZE * i;
        Put32(e, static_cast<DWORD>(entries[i].x));
        Put32(e + 4, static_cast<DWORD>(entries[i].y));
        Put16(e + 8, entries[i].ordinal);
    }
    DevWriteADS(job, record, static_cast<LONG>(total), WMOBJ_PLACEMENTS);
    FreeLocked(record);
    return true;
}

}  // namespace

FIXED FixedFromDouble(double value) {
    const double scaled = value * 65536.0;
    LONG l = 0;
    // The limits are tested before the cast, since converting a double outside the range of LONG
    // is undefined.
    if (scaled >= 2147483647.0)
        l = std::numeric_limits<LONG>::max();
    else if (scaled <= -2147483648.0)
        l = std::numeric_limits<LONG>::min();
    else
        l = static_cast<LONG>(scaled);
    FIXED f;
    // The fraction always counts upwards from value, also below zero: -0.5 scales to -32768, or
    // 0xFFFF8000, which splits into value -1 and fract 0x8000.
    f.fract = static_cast<WORD>(static_cast<DWORD>(l) & 0xFFFF);
    f.value = static_cast<SHORT>(static_cast<DWORD>(l) >> 16);
    return f;
}

bool RepackGlyphRows(const BYTE* bits, DWORD size, UINT width, UINT height, std::vector<BYTE>* out) {
    if (!bits || !out || width == 0 || height == 0) return false;
    // GDI pads each row to 32 bits, while the record wants whole bytes only. For width 10, height
    // 3 and size 12 the stride is 4 and rowBytes is 2, so rows are read at 0, 4 and 8 and written
    // at 0, 2 and 4.
    const DWORD stride = size / height;
    const DWORD rowBytes = (width + 7) / 8;
    // Above 0xFFFFFFF8 the sum width + 7 wraps and rowBytes is too small, so such widths are
    // refused before it is used. With stride at least rowBytes, no copy reads past size.
    if (width > 0xFFFFFFF8u || stride < rowBytes) return false;
    out->assign(static_cast<size_t>(rowBytes) * height, 0);
    for (UINT y = 0; y < height; ++y)
        std::memcpy(out->data() + static_cast<size_t>(y) * rowBytes, bits + static_cast<size_t>(y) * stride, rowBytes);
    return true;
}

HDC CreatePrinterDC(LPCWSTR printerName) {
    if (!printerName || !*printerName) return 0;
    WCHAR value[520] = {};
    // The default is empty, so an unknown printer yields an empty driver token and ends in the 0
    // return below.
    GetProfileStringW(u"devices", printerName, u"", value, 520);
    const std::u16string entry(value);
    size_t at = 0;
    const std::u16string driver = Token(entry, &at, u",");
    // Starts behind the comma that ended the driver: in "winspool,LPT1:" the first call leaves at
    // on 9. The extra space delimiter drops blanks around the port.
    const std::u16string port = Token(entry, &at, u", ");
    if (driver.empty() || port.empty()) return 0;
    return CreateDCW(driver.c_str(), printerName, port.c_str(), nullptr);
}

HFONT EzCreateFont(_UMPDDATA* job, HDC dc, LPCWSTR face, LONG height, LONG width, DWORD attributes,
                   BOOL logicalResolution) {
    if (!dc) return 0;
    // Must come first, because ModifyWorldTransform fails outside advanced mode. The identity
    // transform and zero origins keep DPtoLP from altering the size computed below.
    SetGraphicsMode(dc, GM_ADVANCED);
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    double xres, yres;
    if (logicalResolution) {
        xres = GetDeviceCaps(dc, LOGPIXELSX);
        yres = GetDeviceCaps(dc, LOGPIXELSY);
    } else {
        // A DC that reports no physical size gets resolution 0 instead of a division by zero.
        const int hs = GetDeviceCaps(dc, HORZSIZE), vs = GetDeviceCaps(dc, VERTSIZE);
        xres = hs ? GetDeviceCaps(dc, HORZRES) * 25.4 / hs : 0;
        yres = vs ? GetDeviceCaps(dc, VERTRES) * 25.4 / vs : 0;
    }
    height = ScaleNupHt(job, height);
    POINT pt{Clamp32(static_cast<long long>(width * xres / 72)), Clamp32(static_cast<long long>(height * yres / 72))};
    DPtoLP(dc, &pt, 1);
    LOGFONTW lf{};
    // The height is in tenths of a point, so pt.y is ten times the pixel height, and dividing only
    // here keeps the fraction for rounding. 120 at 600 dpi gives 1000, then -100. The minus sign
    // asks for character height rather than cell height.
    lf.lfHeight = -static_cast<LONG>(std::fabs(static_cast<double>(pt.y)) / 10 + 0.5);
    lf.lfWeight = (attributes & 1) ? FW_BOLD : 0;
    lf.lfItalic = (attributes & 2) ? 1 : 0;
    lf.lfUnderline = (attributes & 4) ? 1 : 0;
    lf.lfStrikeOut = (attributes & 8) ? 1 : 0;
    if (face) lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    const HFONT font = CreateFontIndirectW(&lf);
    if (font) SelectObject(dc, font);
    return font;
}

// Works in two passes over the text: the first measures it unturned to find the centred start
// point, the second renders each glyph turned, sends it and advances the pen. The placement list
// goes out last, when all ordinals and positions are known.
LONG HandleADSWaterMark(_UMPDDATA* job) {
    if (!job || !job->devmode) return 0;
    // No sort markers here: the records go into the data file with the page
    // they belong to and move with it when the job is reordered.
    const size_t n = TextLength();
    Resources held;
    held.dc = CreatePrinterDC(ENV_PrinterName(job->devmode).c_str());
    if (!held.dc) return 1;
    // One entry per character is enough, as a character adds at most one placement. An empty text
    // still asks for one entry, to avoid a zero-size request.
    held.placements = static_cast<Placement*>(AllocLocked(sizeof(Placement) * (n ? n : 1)));
    if (!held.placements) return 0;
    SendBrush(job);

    const LONG turned = job->layout.turned;
    const LONG cx = ScaleNupPosX(job, job->paper.pixelsX / 2, turned);
    const LONG cy = ScaleNupPosY(job, job->paper.pixelsY / 2, turned);

    // The size in WM is already scaled for the sub-page, and what is
    // measured with the font is too: neither is scaled again.
    held.font = EzCreateFont(nullptr, held.dc, WM.face, Clamp32(static_cast<long long>(WM.size) * 10), 0, 0, TRUE);
    // Zeroed so that the height is 0 if the metrics cannot be read.
    TEXTMETRICW tm{};
    GetTextMetricsW(held.dc, &tm);

    // WM.angle is in tenths of a degree, and the integer division drops the tenths: 455 becomes
    // 45.
    const LONG angle = WM.angle / 10;
    const double r = angle * 3.1415927 / 180;

    const MAT2 identity{FixedFromDouble(1), FixedFromDouble(0), FixedFromDouble(0), FixedFromDouble(1)};
    long long w = 0;
    for (size_t i = 0; i < n; ++i) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(held.dc, WM.text[i], GGO_BITMAP, &gm, 0, nullptr, &identity);
        if (size != GDI_ERROR && size > 0 && gm.gmCellIncX != 0) w += gm.gmCellIncX;
    }
    const LONG width = Clamp32(w), height = tm.tmHeight;

    const LONG x0 = Clamp32(static_cast<long long>(cx) - HalfDown(width));
    const LONG y0 = Clamp32(static_cast<long long>(cy) - HalfDown(height));
    const double d = static_cast<double>(cx) - x0;
    // Turns the start point (x0, y0) around (cx, y0). With cx 1000, width 401 and 30 degrees, x0
    // is 800 and d is 200, so sx is 1000 - 173 = 827 and sy is y0 + 100. Sine is added because
    // device y grows downwards, so a positive angle makes the text rise to the right.
    const LONG sx = Clamp32(cx - static_cast<long long>(std::cos(r) * d));
    const LONG sy = Clamp32(y0 + static_cast<long long>(std::sin(r) * d));

    const MAT2 turn{FixedFromDouble(std::cos(r)), FixedFromDouble(std::sin(r)), FixedFromDouble(-std::sin(r)),
                    FixedFromDouble(std::cos(r))};
    // The pen is summed in 64 bits and clamped only when stored, so a long run cannot overflow.
    long long px = sx, py = sy;
    DWORD placed = 0;
    WORD j = 0;
    std::vector<BYTE> rows;
    for (size_t i = 0; i < n; ++i) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(held.dc, WM.text[i], GGO_BITMAP, &gm, 0, nullptr, &turn);
        if (size == GDI_ERROR || !Advances(gm)) return 0;  // cannot be rendered: abandoned
        // A glyph without pixels, such as a space, sends no bitmap and takes no ordinal; it only
        // moves the pen. "A B" therefore uses ordinals 0 and 1.
        if (size > 0) {
            BYTE* bits = static_cast<BYTE*>(AllocLocked(size));
            if (!bits) return 0;
            GLYPHMETRICS again{};
            const DWORD got = GetGlyphOutlineW(held.dc, WM.text[i], GGO_BITMAP, &again, size, bits, &turn);
            // The buffer and the record were sized from the first call, so the second must report
            // the same size and box before its rows are used.
            const bool ok = got == size && again.gmBlackBoxX == gm.gmBlackBoxX && again.gmBlackBoxY == gm.gmBlackBoxY &&
                            RepackGlyphRows(bits, size, gm.gmBlackBoxX, gm.gmBlackBoxY, &rows);
            FreeLocked(bits);
            if (!ok || !SendGlyph(job, WM.text[i], j, gm.gmBlackBoxX, gm.gmBlackBoxY, rows)) return 0;
            // The ordinal ties this entry to the bitmap just sent; the position is the pen before
            // this glyph's own advance.
            held.placements[placed++] = Placement{Clamp32(px), Clamp32(py), j};
            ++j;
        }
        px += gm.gmCellIncX;
        py += gm.gmCellIncY;
    }
    if (!SendPlacements(job, sx, sy, held.placements, placed)) return 0;
    return 1;
}

}  // namespace vn::job
