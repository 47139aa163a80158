// The font queries GDI makes for the resident fonts (metrics, glyph set,
// glyph extents, advance widths, the font escapes) and the point size of a
// realized font.
#include "graphics/text/fontquery.h"

#include <cmath>
#include <cstring>

#include "graphics/pcl/layout.h"
#include "graphics/text/fonts.h"
#include "graphics/text/resfont.h"
#include "vnplat/kernel.h"
#include "vnplat/resource.h"

namespace {

// Rounded to whole pixels in 28.4.
LONG RoundFix(LONG v) { return (v + 8) & ~15; }

// The transformed vector and its length; false when the transform fails.
bool Length(XFORMOBJ* xo, ULONG mode, LONG x, LONG y, LONG* length, POINTL* out = nullptr) {
    POINTL in{x, y}, t{};
    // On failure neither output is written, so callers that ignore the result keep the value they
    // started with. XF_LTOL yields whole device units, XF_LTOFX 28.4 fixed point.
    if (!XFORMOBJ_bApplyXform(xo, mode, 1, &in, &t)) return false;
    if (out != nullptr) *out = t;
    *length = iHipot(t.x, t.y);
    return true;
}

// A failed transform yields the zero vector, which lets MaxExtents store the result without a
// check.
POINTL Apply(XFORMOBJ* xo, LONG x, LONG y) {
    POINTL in{x, y}, t{0, 0};
    if (!XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &t)) return POINTL{0, 0};
    return t;
}

POINTE Unit(XFORMOBJ* xo, LONG x, LONG y) {
    POINTL t{};
    LONG length = 0;
    // The zero test guards the division below. Vector and length are both in 28.4, so the scale
    // cancels out of the quotient.
    if (!Length(xo, XF_LTOFX, x, y, &length, &t) || length == 0) return POINTE{0.0f, 0.0f};
    return POINTE{static_cast<FLOATL>(t.x) / static_cast<FLOATL>(length),
                  static_cast<FLOATL>(t.y) / static_cast<FLOATL>(length)};
}

// Here length is the device length of 4096 font units, hence the shift by 12. A width of 1000 with
// length 800 (50 pixels in 28.4) gives 800000 >> 12 = 195, which RoundFix turns into 192, or 12
// pixels. The product is formed in 64 bits because it can exceed a LONG.
LONG Scaled(LONG width, LONG length) { return static_cast<LONG>((static_cast<LONGLONG>(width) * length) >> 12); }

bool FixedPitch(const IFIMETRICS* ifi) { return (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0; }

// Fills dm from the font-wide metrics and returns its size. Of data only the presence matters:
// without it the leading fields stay zero from the memset. The transform results are not checked,
// so each length starts at 0 and stays there on failure.
LONG MaxExtents(PDEV* pdev, const NTM* ntm, XFORMOBJ* xo, GLYPHDATA* data, FD_DEVICEMETRICS* dm) {
    const IFIMETRICS* ifi = ntm->ifi;
    const LONG em = ifi->fwdUnitsPerEm;
    std::memset(dm, 0, sizeof(*dm));
    dm->flRealizedType = 0;
    dm->pteBase = Unit(xo, em, 0);
    dm->pteSide = Unit(xo, 0, -em);
    const bool fixed = FixedPitch(ifi);
    if (data != nullptr) {
        LONG side = 0;
        Length(xo, XF_LTOFX, 0, -em, &side);
        const LONG ppem = std::abs(side >> 4);
        const LONG dpi = pdev->devmode->dm.dmPrintQuality;
        // Pixels per em become points: 100 pixels at 600 dpi are 12 points.
        const LONG pt = MulDiv(ppem, 72, dpi);
        LONG leading;
        // The order of the tests matters: the modern family is 0x30 and carries both bits, so
        // testing 0x20 first would treat it as swiss.
        if ((ifi->jWinPitchAndFamily & 0x10) != 0) leading = 2;        // roman and modern
        else if ((ifi->jWinPitchAndFamily & 0x20) != 0) leading = pt <= 12 ? 2 : pt < 14 ? 3 : 4;  // swiss
        else leading = MulDiv(pt, 196, 1000);                          // script
        LONG internal = MulDiv(ifi->rclFontBox.top - ifi->rclFontBox.bottom, ppem, em);
        if (internal < 0) internal = 0;
        // The leading is converted from points to pixels before the subtraction, and the factor 16
        // turns the difference into 28.4.
        LONG external = (MulDiv(leading, dpi, 72) - internal) * 16;
        if (external < 0 || fixed) external = 0;
        dm->lNonLinearExtLeading = external;
        if (fixed) dm->lNonLinearIntLeading = 0;
    }
    LONG cxMax = 0;
    Length(xo, XF_LTOL, ifi->fwdMaxCharInc, 0, &cxMax);
    dm->cxMax = static_cast<ULONG>(cxMax);
    // A nonzero lD tells GDI that all glyphs share this advance, so a proportional font must
    // report 0.
    dm->lD = fixed ? cxMax : 0;
    LONG ascender = 0, descender = 0;
    Length(xo, XF_LTOFX, 0, ifi->rclFontBox.top, &ascender);
    Length(xo, XF_LTOFX, 0, std::abs(ifi->rclFontBox.bottom), &descender);
    // Both extents are magnitudes along the transformed vertical, so they hold for rotated text
    // too. The descender is therefore positive even though the font box bottom usually is not.
    dm->fxMaxAscender = RoundFix(ascender);
    dm->fxMaxDescender = RoundFix(descender);
    dm->ptlUnderline1 = Apply(xo, 0, -ifi->fwdUnderscorePosition);
    dm->ptlStrikeOut = Apply(xo, 0, -ifi->fwdStrikeoutPosition);
    dm->ptlULThickness = Apply(xo, 0, ifi->fwdUnderscoreSize);
    dm->ptlSOThickness = dm->ptlULThickness;
    return static_cast<LONG>(sizeof(FD_DEVICEMETRICS));
}

}  // namespace

LONG iHipot(LONG x, LONG y) {
    // Widening before the negation keeps the magnitude of the most negative LONG, which has no
    // positive LONG counterpart.
    const ULONGLONG ax = x < 0 ? 0 - static_cast<ULONGLONG>(static_cast<LONGLONG>(x)) : static_cast<ULONGLONG>(x);
    const ULONGLONG ay = y < 0 ? 0 - static_cast<ULONGLONG>(static_cast<LONGLONG>(y)) : static_cast<ULONGLONG>(y);
    ULONGLONG r;
    if (ax == 0) r = ay;
    else if (ay == 0) r = ax;
    else {
        // Integer square root, rounded up: the estimate is corrected both
        // ways, so the result is exact for every 64-bit sum.
        const ULONGLONG sum = ax * ax + ay * ay;
        // A double carries 53 bits and the sum can need 64, so this is only a starting value. For
        // (1, 1) the sum is 2, the estimate 1, and the result 2.
        r = static_cast<ULONGLONG>(std::sqrt(static_cast<double>(sum)));
        while (r > 0 && r * r > sum) --r;
        while (r * r < sum) ++r;
        const ULONGLONG larger = ax > ay ? ax : ay;
        if (r < larger) r = larger;
    }
    // Two extreme coordinates give about 3.04 billion, which does not fit a LONG and is capped.
    return r > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(r);
}

// Rounds hundredths of a point to the nearest quarter point: 1012 becomes 1000, 1013 becomes 1025
// and 1190 becomes 1200. The remainder takes the sign of the value, so a negative size such as
// -1013 comes back unchanged unless it is already a whole point.
LONG RndToQtrPt(LONG value) {
    const LONG r = value % 100;
    LONG q = r;  // a negative remainder is kept
    if (r >= 0 && r <= 12) q = 0;
    else if (r >= 13 && r <= 37) q = 25;
    else if (r >= 38 && r <= 62) q = 50;
    else if (r >= 63 && r <= 87) q = 75;
    else if (r >= 88) q = 100;
    return (value / 100) * 100 + q;
}

// Returns the size in hundredths of a point rounded to quarters, or -1 on failure, and leaves the
// unrounded height in *height. It also updates anisotropicFont and fontWidth in the device record,
// so those describe the font last measured here.
LONG GetPointSize(PDEV* pdev, FONTOBJ* font, LONG* height) {
    if (pdev == nullptr || pdev->devmode == nullptr || font == nullptr || height == nullptr) return -1;
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (xo == nullptr || ifi == nullptr) return -1;
    const LONG em = ifi->fwdUnitsPerEm;
    LONG wd = 0, ht = 0;
    if (!Length(xo, XF_LTOL, em, 0, &wd) || !Length(xo, XF_LTOL, 0, em, &ht)) return -1;
    // The comparison is between whole pixels, so a difference that vanishes in rounding does not
    // count as anisotropic.
    pdev->anisotropicFont = wd != ht ? 1 : 0;
    *height = MulDiv(ht, 7200, pdev->devmode->dm.dmYResolution);
    // 7200 is 72 points per inch times 100. Widths use the horizontal resolution and heights the
    // vertical one, which may differ.
    pdev->fontWidth = MulDiv(wd, 7200, pdev->devmode->dm.dmPrintQuality);
    LONG result = RndToQtrPt(*height);
    if (pdev->layout.pagesPerSheet != -1) {
        // Scaling can leave the quarter-point grid, so the size is rounded again. *height keeps
        // the unscaled value.
        result = RndToQtrPt(ScaleNupHt(pdev, result));
        pdev->fontWidth = ScaleNupWd(pdev, pdev->fontWidth);
    }
    return result;
}

// ---------------------------------------------------------------------------
// The DDI font queries.

IFIMETRICS* PDLQueryFont(DHPDEV, ULONG_PTR, ULONG face, ULONG_PTR* id, PDEV* pdev) {
    if (id != nullptr) *id = 0;
    const NTM* ntm = PDLFontRecord(pdev, face);
    // The caller receives the font record's own metrics, not a copy.
    return ntm != nullptr ? ntm->ifi : nullptr;
}

void* PDLQueryFontTree(DHPDEV, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR* id, PDEV* pdev) {
    if (id != nullptr) *id = 0;
    if (PDLFontRecord(pdev, face) == nullptr) return nullptr;
    // One glyph set serves every resident face; the face number is only checked for validity.
    if (mode == QFT_GLYPHSET) return gpGlyphSet;
    if (mode == QFT_KERNPAIRS) return nullptr;  // no pairs are offered, whatever the metrics count
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Returns 0 for a glyph query, the structure size for a maximum-extents query and FD_ERROR
// otherwise. No bitmap is ever produced, so buffer and size are ignored in the glyph mode.
LONG PDLQueryFontData(DHPDEV, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer, ULONG size,
                      PDEV* pdev) {
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FD_ERROR;
    }
    const NTM* ntm = PDLFontRecord(pdev, font->iFace);
    if (ntm == nullptr) return FD_ERROR;
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    if (xo == nullptr) return FD_ERROR;
    if (mode == QFD_GLYPHANDBITMAP) {
        // Without a place for the metrics the answer is 0 before the handle is looked at, so even
        // an invalid glyph succeeds here.
        if (data == nullptr) return 0;
        LONG w = 0;
        // The handle indexes the width table: one outside the font is
        // refused rather than read past the table.
        if (!NtmWidth(ntm, glyph, &w)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FD_ERROR;
        }
        // Ink top and bottom come from the font box, so every glyph of a font reports the same
        // vertical extent.
        const RECTL& box = ntm->ifi->rclFontBox;
        LONG bottom = 0, top = 0, length = 0;
        POINTL base{};
        if (!Length(xo, XF_LTOFX, 0, box.bottom, &bottom) || !Length(xo, XF_LTOFX, 0, box.top, &top) ||
            !Length(xo, XF_LTOFX, 4096, 0, &length, &base))
            return FD_ERROR;
        // Length returns magnitudes only, so the sign of the box edge is put back for edges below
        // the baseline.
        if (box.bottom < 0) bottom = -bottom;
        if (box.top < 0) top = -top;
        data->fxInkBottom = RoundFix(bottom);
        data->fxInkTop = RoundFix(top);
        data->fxD = RoundFix(Scaled(w, length));
        // The ink is taken to fill the whole advance: no left bearing, and AB equal to D.
        data->fxA = 0;
        data->fxAB = data->fxD;
        // The advance vector follows the transformed baseline, so rotated text moves in both x and
        // y, while fxD holds only its length.
        data->ptqD.x.HighPart = RoundFix(Scaled(base.x, w));
        data->ptqD.x.LowPart = 0;
        data->ptqD.y.HighPart = RoundFix(Scaled(base.y, w));
        data->ptqD.y.LowPart = 0;
        data->hg = glyph;
        return 0;
    }
    if (mode == QFD_MAXEXTENTS) {
        // A null buffer is a size query.
        if (buffer == nullptr) return static_cast<LONG>(sizeof(FD_DEVICEMETRICS));
        // The metrics are 124 bytes: a smaller buffer is refused, not overrun.
        if (size < sizeof(FD_DEVICEMETRICS)) return FD_ERROR;
        FD_DEVICEMETRICS dm;
        const LONG n = MaxExtents(pdev, ntm, xo, data, &dm);
        std::memcpy(buffer, &dm, sizeof(dm));
        return n;
    }
    return FD_ERROR;
}

BOOL PDLQueryAdvanceWidths(DHPDEV, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count,
                           PDEV* pdev) {
    if (mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An empty request succeeds before the pointers are checked, so they may be null then.
    if (count == 0) return TRUE;
    if (font == nullptr || glyphs == nullptr || widths == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const NTM* ntm = PDLFontRecord(pdev, font->iFace);
    if (ntm == nullptr) return FALSE;
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    if (xo == nullptr) return FALSE;
    LONG length = 0;
    // One transform of 4096 units serves the whole run; each glyph then needs only a
    // multiplication and a shift.
    if (!Length(xo, XF_LTOFX, 4096, 0, &length)) return FALSE;
    auto* out = static_cast<BYTE*>(widths);
    for (ULONG i = 0; i < count; ++i) {
        LONG w = 0;
        // An invalid handle ends the call, but widths stored for earlier glyphs remain in the
        // output.
        if (!NtmWidth(ntm, glyphs[i], &w)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Each width is a 16-bit 28.4 value, rounded exactly as fxD is, so both queries agree on
        // the advance.
        const USHORT v = static_cast<USHORT>(RoundFix(Scaled(w, length)));
        std::memcpy(out + 2 * static_cast<size_t>(i), &v, sizeof(v));
    }
    return TRUE;
}

ULONG PDLFontManagement(SURFOBJ*, FONTOBJ* font, ULONG mode, ULONG inSize, void* in, ULONG outSize, void* out,
                        PDEV* pdev) {
    if (pdev == nullptr) return 0;
    if (mode == QUERYESCSUPPORT) {
        DWORD queried = 0;
        if (in == nullptr || inSize < sizeof(queried)) return FALSE;
        // Copying the escape number out avoids relying on the alignment of the input buffer.
        std::memcpy(&queried, in, sizeof(queried));
        return queried == QUERYESCSUPPORT || queried == GETEXTENDEDTEXTMETRICS ? TRUE : FALSE;
    }
    if (mode == GETEXTENDEDTEXTMETRICS) {
        if (font == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const NTM* ntm = PDLFontRecord(pdev, font->iFace);
        if (ntm == nullptr) return 0;
        // A missing or short buffer gets nothing written; a partial structure is never returned.
        if (out == nullptr || outSize < sizeof(EXTTEXTMETRIC)) return 0;
        std::memcpy(out, &ntm->etm, sizeof(EXTTEXTMETRIC));
        return 1;
    }
    return 0;
}
