// HP-GL/2 path output: the stroke, fill and stroke-and-fill entries of the
// output-function table, the brush rectangle, and what they share.
#include "graphics/vector/hpglpath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/device/outfuncs.h"
#include "graphics/device/pdev.h"
#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/vector/hpglclip.h"
#include "vnplat/kernel.h"

namespace {

constexpr LONG CC_OBJECT_VECTOR = 9;        // colour-correction object type of vectors
constexpr DWORD PATTERN_BRUSH_COLOR = 0x7F7F7F;  // stands for a brush without a solid colour
// An inch is 25400 microns, so one dot at 600 dpi is 42.3, cut to 42.
constexpr LONG SCREEN_MIN_PEN_MICRONS = 42;  // one dot at 600 dpi

void Text(PDEV* pdev, const char* text) { pdev->Write(text, static_cast<LONG>(std::strlen(text))); }

// A 28.4 point to an output point: whole dots, rounding down, then the
// N-up mapping.
POINTL Convert(PDEV* pdev, const POINTFIX& p) {
    // The shift rounds toward minus infinity: 40 (2.5 dots) becomes 2 and -8 (half a dot left of
    // zero) becomes -1, so dots stay evenly spaced across zero.
    POINTL q{p.x >> 4, p.y >> 4};
    GDICoord2HPGL(pdev, &q);
    return q;
}

// Encodes one coordinate pair inside an open PE command. PE reads a pair as a step from the last
// point unless an "=" flag stands before it, so callers pass differences.
void Pair(PDEV* pdev, LONG x, LONG y) {
    const POINTL p{x, y};
    ConvertToBase64(pdev, &p);
}

// Float to LONG, truncated toward zero and saturated.
LONG Trunc(double v) {
    // The range tests must come before the cast: converting a NaN or an out-of-range double to an
    // integer is undefined in C++.
    if (!(v == v)) return 0;  // NaN
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<LONG>(v);
}

LONG Saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(v);
}

// The clip loop: without a multi-rectangle clip the step runs once under
// the window bDoHPGLClipObj set; with one, once per rectangle, each under
// its own window. `beforeNext` runs before every window after the first.
template <class Before, class Step>
BOOL ClipLoop(PDEV* pdev, CLIPOBJ* clip, BOOL multiRect, Before beforeNext, Step step) {
    // The single window is already in force here, so the step's own result is the result of the
    // whole loop.
    if (!multiRect) return step();
    ENUMRECTS* buffer = nullptr;
    USHORT status = 0;
    BOOL ok = TRUE;
    bool first = true;
    do {
        // Undoes state the last step left behind, such as a switched pen. It also runs when the
        // coming window turns out to have nothing to draw.
        if (!first) beforeNext();
        if (buffer == nullptr) {
            buffer = static_cast<ENUMRECTS*>(DdiAlloc(sizeof(ENUMRECTS)));
            if (buffer == nullptr) return FALSE;  // what is written stays written
        }
        // Writes the window of this pass, so it has to come before the step that draws under it.
        status = HPGLGetClipRect(pdev, clip, buffer, FALSE);
        // A pass with nothing to draw skips the step but not the loop, since more rectangles may
        // follow. A failed step ends the loop with the remaining rectangles undrawn.
        if (!(status & HPGL_CLIP_NOTHING) && !step()) {
            ok = FALSE;
            break;
        }
        first = false;
    } while (status & HPGL_CLIP_MORE);
    DdiFree(buffer);
    return ok;
}

void NoPreparation() {}

// A null brush is treated like one without a solid colour, which GDI marks with iSolidColor
// 0xFFFFFFFF.
DWORD SolidOr7F(const BRUSHOBJ* brush) {
    const DWORD c = brush != nullptr ? brush->iSolidColor : 0xFFFFFFFF;
    return c == 0xFFFFFFFF ? PATTERN_BRUSH_COLOR : c;
}

// Relies on styleArray holding twice lineAttrs.cstyle entries. The counts are compared first
// because the memcmp below reads 2 * n entries from both arrays.
bool SameStyle(const PDEV* pdev, const LINEATTRS* attrs, const FLOAT_LONG* entries) {
    const ULONG n = attrs->cstyle;
    if (pdev->styleArray == nullptr || pdev->lineAttrs.cstyle != n) return false;
    // The same bytes mean floats in a geometric style and whole numbers in a cosmetic one, so the
    // kinds have to match too.
    if ((pdev->lineAttrs.fl & LA_GEOMETRIC) != (attrs->fl & LA_GEOMETRIC)) return false;
    // The copy holds the raw entries, then the same entries in dots.
    return std::memcmp(pdev->styleArray, entries, 2 * static_cast<size_t>(n) * sizeof(FLOAT_LONG)) == 0;
}

// lineAttrs.pstyle points into styleArray, so both are reset together; otherwise the record would
// keep a pointer to freed memory.
void ForgetStyle(PDEV* pdev) {
    DdiFree(pdev->styleArray);
    pdev->styleArray = nullptr;
    pdev->lineAttrs = LINEATTRS{};
    pdev->gs.lineAttrFlags = 0;
}

}  // namespace

// Takes Bezier control points like any other points. A curve lies within the hull of its control
// points, so the box holds it, though it may be larger than the curve.
BOOL GetPathBoundingBox(PATHOBJ* path, RECTL* bounds) {
    if (bounds == nullptr) return TRUE;
    *bounds = RECTL{0, 0, 0, 0};
    if (path == nullptr) return TRUE;
    bool any = false;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    // Restarts the enumeration, because the same path is read again when it is written.
    PATHOBJ_vEnumStart(path);
    PATHDATA data{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &data);
        // In a do-while loop, continue goes on to test `more`, so a record without points still
        // advances the loop.
        if (data.pptfx == nullptr) continue;
        for (ULONG i = 0; i < data.count; ++i) {
            const LONG x = data.pptfx[i].x >> 4;
            const LONG y = data.pptfx[i].y >> 4;
            if (!any) {
                left = right = x;
                top = bottom = y;
                any = true;
                continue;
            }
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    } while (more);
    // One point at (16, 16) in 28.4 is dot (1, 1) and gives {1, 1, 2, 2}: never an empty rectangle
    // once a point was seen.
    if (any) *bounds = RECTL{left, top, right == INT32_MAX ? right : right + 1, bottom == INT32_MAX ? bottom : bottom + 1};
    return TRUE;
}

// Works record by record. A subpath may run over several records, so its start and the last point
// written are carried from one to the next. The caller sends the fill or edge command for a
// polygon; this only defines it.
BOOL DrvCommonPath(PDEV* pdev, PATHOBJ* path, BOOL stroke, void*, void*, void*, void*) {
    if (pdev == nullptr) return FALSE;
    pdev->pageFlags |= PF_HAS_MARKS;
    if (path == nullptr) return TRUE;
    POINTL start{0, 0};
    POINTL pen{0, 0};
    bool polygonOpened = false;
    // The first subpath opens polygon mode with PM; later ones are parted from the one before with
    // PM1.
    bool firstPolygon = true;
    char text[96];

    PATHOBJ_vEnumStart(path);
    PATHDATA data{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &data);
        if (data.count == 0 || data.pptfx == nullptr) continue;
        const bool begins = (data.flags & PD_BEGINSUBPATH) != 0;
        const bool closes = (data.flags & PD_CLOSEFIGURE) != 0;
        ULONG i = 0;
        if (data.flags & PD_BEZIERS) {
            // Only a record that begins a subpath spends its first point on the start. In a
            // continuing one, all points belong to curves that go on from the current pen
            // position.
            if (begins) {
                start = pen = Convert(pdev, data.pptfx[0]);
                i = 1;
                if (stroke) {
                    HPGLPlotAbs(pdev, start.x, start.y, TRUE);
                    Text(pdev, "PD");
                } else {
                    polygonOpened = true;
                    if (firstPolygon) {
                        HPGLPlotAbs(pdev, start.x, start.y, TRUE);
                        Text(pdev, "PMPD");
                        firstPolygon = false;
                    } else {
                        // PM1 closes the subpolygon before and stays in polygon mode, so the move
                        // after it sets the first point of the next one.
                        Text(pdev, "PM1");
                        HPGLPlotAbs(pdev, start.x, start.y, TRUE);
                        Text(pdev, "PD");
                    }
                }
            }
            // Whole curves only: one or two points left at the end are dropped.
            for (; data.count - i >= 3; i += 3) {
                const POINTL c1 = Convert(pdev, data.pptfx[i]);
                const POINTL c2 = Convert(pdev, data.pptfx[i + 1]);
                const POINTL c3 = Convert(pdev, data.pptfx[i + 2]);
                // BZ starts at the current position and takes the other three control points. The
                // text needs at most 2 + 6 * 11 + 5 = 73 characters, which fits the buffer.
                const int n = std::snprintf(text, sizeof text, "BZ%d,%d,%d,%d,%d,%d", static_cast<int>(c1.x),
                                            static_cast<int>(c1.y), static_cast<int>(c2.x), static_cast<int>(c2.y),
                                            static_cast<int>(c3.x), static_cast<int>(c3.y));
                pdev->Write(text, n);
                pen = c3;
            }
            // BZ commands leave no PE open, so the closing line is a PE of its own with one
            // relative step back to the start.
            if (closes) {
                Text(pdev, "PE");
                Pair(pdev, start.x - pen.x, start.y - pen.y);
                Text(pdev, ";");
                pen = start;
            }
            continue;
        }

        // A line record.
        const POINTL q = Convert(pdev, data.pptfx[0]);
        if (begins) start = q;
        if (stroke) {
            if (begins) {
                HPGLPlotAbs(pdev, q.x, q.y, FALSE);  // the PE command stays open
            } else {
                // The record before ended its PE with ";", so a continuing record opens a new one
                // and steps from the last point.
                Text(pdev, "PE");
                Pair(pdev, q.x - pen.x, q.y - pen.y);
            }
        } else {
            polygonOpened = true;
            if (firstPolygon) {
                HPGLPlotAbs(pdev, q.x, q.y, TRUE);
                Text(pdev, "PMPE");
                firstPolygon = false;
            } else if (begins) {
                // In PE, "=" makes the next pair absolute and "<" moves with the pen up. The pair
                // is therefore the point itself, not a difference from `pen`.
                Text(pdev, "PM1PE=<");
                Pair(pdev, q.x, q.y);
            } else {
                Text(pdev, "PE");
                Pair(pdev, q.x - pen.x, q.y - pen.y);
            }
        }
        pen = q;
        // Relative steps between converted absolute points: no error adds up.
        for (i = 1; i < data.count; ++i) {
            // With x of 24, 48 and 72 (1.5, 3 and 4.5 dots) and no further mapping, the points are
            // 1, 3 and 4 and the steps 2 and 1. They sum to the exact distance, which separately
            // rounded steps of 1.5 would not ensure.
            const POINTL r = Convert(pdev, data.pptfx[i]);
            Pair(pdev, r.x - pen.x, r.y - pen.y);
            pen = r;
        }
        if (closes) {
            Pair(pdev, start.x - pen.x, start.y - pen.y);
            pen = start;
        }
        Text(pdev, ";");
    } while (more);
    // Sent only if polygon mode was entered: a path without usable records writes no PM2.
    if (polygonOpened) Text(pdev, "PM2");
    return TRUE;
}

// The scale is that of the world's y axis: |eM22| for a plain scale, else the length of the row
// (eM21, eM22), worked out in hundredths as integers.
LONG PCLWorldToDevice(XFORMOBJ* xform, FLOATL value) {
    if (xform == nullptr) return 0;
    XFORM m{};
    const ULONG kind = XFORMOBJ_iGetXform(xform, &m);
    if (kind == GX_IDENTITY || kind == GX_OFFSET) return Trunc(value);
    // Truncates after scaling, so 2.9 at scale 2 gives 5; the general case below truncates the
    // value first and would give 4.
    if (kind == GX_SCALE) return Trunc(static_cast<FLOATL>(value * std::fabs(m.eM22)));
    const int64_t a = Trunc(static_cast<FLOATL>(100.0f * std::fabs(m.eM21)));
    const int64_t b = Trunc(static_cast<FLOATL>(100.0f * std::fabs(m.eM22)));
    const int64_t sum = a * a + b * b;
    // The floating-point root can be off by one for large sums; the two loops settle on the least
    // h whose square is not below the sum. With eM21 = eM22 = 1 the sum is 20000 and h is 142, so
    // a length of 10 gives 14.
    int64_t h = static_cast<int64_t>(std::sqrt(static_cast<double>(sum)));
    while (h * h > sum) --h;
    while (h * h < sum) ++h;  // rounded up
    return Saturate(h * Trunc(value) / 100);
}

BOOL SetHPGLUserDefLineType(PDEV* pdev, LINEATTRS* attrs, XFORMOBJ* xform) {
    if (pdev == nullptr || attrs == nullptr) return FALSE;
    const ULONG n = attrs->cstyle;
    if (n == 0 || attrs->pstyle == nullptr) {
        ForgetStyle(pdev);
        SetHPGLPenStyle(pdev, 0);
        return !pdev->WriteFailed();
    }
    const bool geometric = (attrs->fl & LA_GEOMETRIC) != 0;
    // The raw entries, then the same entries in dots: the dots count too,
    // since the same entries under another transform are another pattern.
    auto* entries = static_cast<FLOAT_LONG*>(DdiAlloc(2 * static_cast<SIZE_T>(n) * sizeof(FLOAT_LONG)));
    // Without memory for the copy the stroke is still drawn, as a solid line.
    if (entries == nullptr) {
        ForgetStyle(pdev);
        SetHPGLPenStyle(pdev, 0);
        return !pdev->WriteFailed();
    }
    int64_t unit = 0;  // the pattern length of this style alone
    for (ULONG i = 0; i < n; ++i) {
        entries[i] = attrs->pstyle[i];
        // Cosmetic entries are whole numbers already in dots; geometric ones are world lengths and
        // need the transform.
        const LONG dots = geometric ? PCLWorldToDevice(xform, attrs->pstyle[i].e) : attrs->pstyle[i].l;
        entries[n + i].l = dots;
        // Widened before negating, since the least LONG has no positive counterpart in 32 bits.
        unit += dots < 0 ? -static_cast<int64_t>(dots) : dots;
    }
    // Has to be asked before ForgetStyle frees the copy it compares with. On a match the device
    // record keeps its own array and the new one is dropped.
    if (SameStyle(pdev, attrs, entries)) {
        DdiFree(entries);
        SetHPGLPenStyle(pdev, 7);
        return !pdev->WriteFailed();
    }
    ForgetStyle(pdev);
    // A sum above the LONG range could not be kept in gs.styleUnit either.
    if (unit == 0 || unit > INT32_MAX) {
        // Nothing to divide the pattern by: a solid line.
        DdiFree(entries);
        SetHPGLPenStyle(pdev, 0);
        return !pdev->WriteFailed();
    }
    // The device record now owns the array, until ForgetStyle frees it. Its pstyle is pointed at
    // this copy because the caller's array need not outlive the call.
    pdev->styleArray = entries;
    pdev->lineAttrs = *attrs;
    pdev->lineAttrs.pstyle = entries;
    pdev->gs.lineAttrFlags = attrs->fl;
    pdev->gs.styleUnit = static_cast<LONG>(unit);

    std::string command = "UL8";
    char text[16];
    for (ULONG i = 0; i < n; ++i) {
        const int64_t e = entries[n + i].l < 0 ? -static_cast<int64_t>(entries[n + i].l) : entries[n + i].l;
        // Dots 6 and 1 make a unit of 7. 600 / 7 is 85 with remainder 5, at least 7 / 2 = 3, so it
        // becomes 86; 100 / 7 is 14 with remainder 2 and stays, giving "UL8,86,14".
        int64_t share = 100 * e / unit;
        if (100 * e % unit >= unit / 2) ++share;
        const int len = std::snprintf(text, sizeof text, ",%d", static_cast<int>(share));
        command.append(text, static_cast<size_t>(len));
    }
    if (pdev->gs.outputMode != OUTMODE_HPGL) SetOutputMode(pdev, OUTMODE_HPGL);
    pdev->Write(command.data(), static_cast<LONG>(command.size()));
    // The type was just redefined, so the recorded line type no longer counts as current when type
    // 7 is selected next.
    pdev->gs.validBits &= ~GSV_LINE_TYPE;
    SetHPGLPenStyle(pdev, 7);
    return !pdev->WriteFailed();
}

BOOL SetHPGLLineAttrs(PDEV* pdev, LINEATTRS* attrs, XFORMOBJ* xform) {
    if (pdev == nullptr || attrs == nullptr) return FALSE;
    // HP-GL/2 caps are 1 butt, 2 square and 4 round; any other value falls to round.
    SetHPGLLineCap(pdev, attrs->iEndCap == ENDCAP_SQUARE ? 2 : attrs->iEndCap == ENDCAP_BUTT ? 1 : 4);
    // HP-GL/2 joins are 1 mitred, 4 round and 5 bevelled; any other value falls to mitred.
    SetHPGLLineJoin(pdev, attrs->iJoin == JOIN_ROUND ? 4 : attrs->iJoin == JOIN_BEVEL ? 5 : 1);
    const bool geometric = (attrs->fl & LA_GEOMETRIC) != 0;
    if (attrs->iJoin == JOIN_MITER && geometric) {
        FLOATL limit = attrs->eMiterLimit;
        // Written as a negated comparison so that a NaN limit also becomes 1.
        if (!(limit >= 1.0f)) limit = 1.0f;
        SetHPGLMiterLimit(pdev, Trunc(limit));
    }
    const LONG width = geometric ? PCLWorldToDevice(xform, attrs->elWidth.e) : attrs->elWidth.l;
    SetHPGLPenWidth(pdev, static_cast<LONG>(width & 0xFFFF));
    if (attrs->pstyle == nullptr)
        SetHPGLPenStyle(pdev, 0);
    else
        SetHPGLUserDefLineType(pdev, attrs, xform);
    return !pdev->WriteFailed();
}

// Reads the fill type and pen width recorded in the graphics state, so the brush and the line
// attributes must be set before the call.
void HPGLScreenVectors(PDEV* pdev) {
    if (pdev == nullptr || pdev->IsColor()) return;
    const GraphicsState& gs = pdev->gs;
    // The recorded fill type means something only while its valid bit is set.
    if (!(gs.validBits & GSV_FILL_TYPE) || (gs.fillType != 22 && gs.fillType != 222)) return;
    if (pdev->gs.outputMode != OUTMODE_HPGL) SetOutputMode(pdev, OUTMODE_HPGL);
    if (gs.penWidth >= SCREEN_MIN_PEN_MICRONS) {
        char text[24];
        const int n = std::snprintf(text, sizeof text, "SV22,%d", static_cast<int>(gs.fillParam));
        pdev->Write(text, n);
    } else {
        Text(pdev, "SV");
    }
}

namespace {
// The bounds of a stroke: the path's, grown by how far the pen reaches
// beyond it (half its width, times the miter limit for mitred joins and
// the square's diagonal for square caps). Compared with the clip without
// the pen, a wide line near the clip's edge would skip its window and print
// outside the clip.
void WidenByPen(RECTL* bounds, LINEATTRS* attrs, XFORMOBJ* xform) {
    if (attrs == nullptr) return;
    const bool geometric = (attrs->fl & LA_GEOMETRIC) != 0;
    // Masked as SetHPGLLineAttrs masks it, so the bounds grow by the width that is actually
    // selected.
    const double width = (geometric ? PCLWorldToDevice(xform, attrs->elWidth.e) : attrs->elWidth.l) & 0xFFFF;
    double factor = 1.0;
    if (attrs->iEndCap == ENDCAP_SQUARE) factor = std::sqrt(2.0);
    if (attrs->iJoin == JOIN_MITER && geometric) factor = std::max<double>(factor, attrs->eMiterLimit);
    // A 10-dot pen with square caps reaches 5 * 1.414 = 7.07 dots, rounded up to 8; a geometric
    // mitre limit of 10 makes it 50.
    const auto reach = static_cast<int64_t>(std::ceil(width / 2.0 * factor));
    const auto grow = [](LONG v, int64_t by) {
        return static_cast<LONG>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
    };
    *bounds = RECTL{grow(bounds->left, -reach), grow(bounds->top, -reach), grow(bounds->right, reach),
                    grow(bounds->bottom, reach)};
}
}  // namespace

// ---------------------------------------------------------------------------
// Output-function entries.

BOOL PDLFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL*, MIX mix, FLONG options,
                 PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    WriteGDIFuncName(pdev, "DrvFillPath");
    DRVCC_SetObjectType(pdev, CC_OBJECT_VECTOR);
    // FP1 fills by the nonzero winding rule, plain FP by the even-odd rule.
    const char* fill = (options & FP_WINDINGMODE) ? "FP1" : "FP";
    PrepHPGLFill(pdev, mix, 0, brush, TRUE);
    RECTL bounds{};
    GetPathBoundingBox(path, &bounds);
    BOOL multi = FALSE;
    bDoHPGLClipObj(pdev, clip, &bounds, FALSE, &multi);
    if (!DrvCommonPath(pdev, path, FALSE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The polygon stays in the printer's buffer: one fill per window.
    return ClipLoop(pdev, clip, multi, NoPreparation, [&] {
        Text(pdev, fill);
        return TRUE;
    });
}

BOOL PDLStrokePath(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL*,
                   LINEATTRS* attrs, MIX mix, PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    WriteGDIFuncName(pdev, "DrvStrokePath");
    DRVCC_SetObjectType(pdev, CC_OBJECT_VECTOR);
    PrepHPGLStroke(pdev, mix, 0, brush, TRUE);
    SetHPGLLineAttrs(pdev, attrs, xform);
    // Comes after both calls above, as it depends on the fill they prepared and the pen width they
    // set.
    HPGLScreenVectors(pdev);
    RECTL bounds{};
    GetPathBoundingBox(path, &bounds);
    WidenByPen(&bounds, attrs, xform);
    BOOL multi = FALSE;
    bDoHPGLClipObj(pdev, clip, &bounds, FALSE, &multi);
    // A polyline is not kept by the printer: the whole path once per window.
    return ClipLoop(pdev, clip, multi, NoPreparation, [&] { return DrvCommonPath(pdev, path, TRUE); });
}

BOOL PDLStrokeAndFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* attrs, BRUSHOBJ* fillBrush, POINTL*, MIX mix, FLONG options, PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    WriteGDIFuncName(pdev, "DrvStrokeAndFillPath");
    DRVCC_SetObjectType(pdev, CC_OBJECT_VECTOR);
    const char* fill = (options & FP_WINDINGMODE) ? "FP1" : "FP";
    const DWORD fillColor = SolidOr7F(fillBrush);
    const DWORD strokeColor = SolidOr7F(strokeBrush);
    const bool color = pdev->IsColor();
    // On a colour device pen 2 keeps the stroke colour for the whole call, so each pass only
    // switches pens.
    if (color) SetHPGLPenColor(pdev, 2, strokeColor);
    PrepHPGLFill(pdev, mix, 0, fillBrush, TRUE);
    SetHPGLLineAttrs(pdev, attrs, xform);
    RECTL bounds{};
    GetPathBoundingBox(path, &bounds);
    // The outline reaches beyond the polygon, so the clip is compared with the stroke's bounds and
    // not the fill's.
    WidenByPen(&bounds, attrs, xform);
    BOOL multi = FALSE;
    bDoHPGLClipObj(pdev, clip, &bounds, FALSE, &multi);
    if (!DrvCommonPath(pdev, path, FALSE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each pass ends with the stroke's pen selected; this brings back the fill's before the next
    // window is filled.
    const auto restoreFillPen = [&] {
        if (color) {
            if (pdev->gs.fillType != 22) SetHPGLPen(pdev, 1);
        } else {
            SetHPGLPenColor(pdev, 1, fillColor);
        }
    };
    // Fills before outlining, so that the inner half of the stroke lies over the fill. The polygon
    // stays in the buffer for both commands and for every window.
    return ClipLoop(pdev, clip, multi, restoreFillPen, [&] {
        Text(pdev, fill);
        if (color) {
            SetHPGLPen(pdev, 2);
        } else {
            SetHPGLPenColor(pdev, 0, strokeColor);
            HPGLScreenVectors(pdev);
        }
        Text(pdev, "EP");  // outline the polygon with the stroke pen
        return TRUE;
    });
}

BOOL PDL_PatCopy(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL*, ROP4 rop) {
    if (pdev == nullptr || rect == nullptr) return FALSE;
    DRVCC_SetObjectType(pdev, CC_OBJECT_VECTOR);
    PrepHPGLFill(pdev, rop, 0, brush, FALSE);
    POINTL topLeft{rect->left, rect->top};
    POINTL bottomRight{rect->right, rect->bottom};
    BOOL multi = FALSE;
    // The clip is compared with the rectangle in GDI dots, so only the copies of its corners are
    // converted, and afterwards.
    bDoHPGLClipObj(pdev, clip, rect, FALSE, &multi);
    GDICoord2HPGL(pdev, &topLeft);
    GDICoord2HPGL(pdev, &bottomRight);
    HPGLPlotAbs(pdev, topLeft.x, topLeft.y, TRUE);
    // With one window this call fills the rectangle and the work is done. With several it only
    // defines the polygon, which the loop below fills once per window.
    HPGLDrawRect(pdev, topLeft, bottomRight, multi);
    if (!multi) return TRUE;
    return ClipLoop(pdev, clip, multi, NoPreparation, [&] {
        Text(pdev, "FP1");
        return TRUE;
    });
}
