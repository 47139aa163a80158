// OutputRaster and the StretchBlt / CopyBits slots; ScaleBitmap.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/raster/compression.h"
#include "graphics/raster/stretch.h"
#include "settings/sectacc.h"

namespace {

using i64 = long long;

LONG MapExtent(LONG k, LONG scale, SHORT reduce) {
    return static_cast<LONG>(reduce ? static_cast<i64>(k) * scale / 1000 : static_cast<i64>(k) * 1000 / scale);
}

// Narrows [pos, pos + extent) to [min(a, b), max(a, b)); false when nothing
// is left. On a cut, skip and the source start and extent follow.
bool ClipAxis(LONG a, LONG b, LONG* pos, LONG* extent, LONG* skip, LONG* sourceStart, LONG* sourceExtent,
              LONG scale, SHORT reduce) {
    const LONG oldPos = *pos, oldExtent = *extent;
    const LONG newPos = std::max(oldPos, std::min(a, b));
    const i64 right = std::min<i64>(static_cast<i64>(oldPos) + oldExtent, std::max(a, b));
    if (right <= newPos) return false;
    const LONG newExtent = static_cast<LONG>(right - newPos);
    if (newPos > oldPos || newExtent < oldExtent) {
        *skip = newPos - oldPos;
        *sourceStart += MapExtent(*skip, scale, reduce);
        *sourceExtent = MapExtent(std::max<LONG>(newExtent, 1), scale, reduce);
    }
    *pos = newPos;
    *extent = newExtent;
    if (*sourceExtent < 1) *sourceExtent = 1;
    return true;
}

// The source cells [start, start + extent) that a printer enlarging
// `sourceExtent` cells over `destinationExtent` dots needs for the dots
// [skip, skip + dots) of the destination: from the cell of the first dot to
// the cell of the last, so that the printer's own scaling of the clipped
// part leaves out none of them.
void PrinterCells(LONG skip, LONG dots, LONG sourceExtent, LONG destinationExtent, LONG origin, LONG* start,
                  LONG* extent) {
    const i64 first = static_cast<i64>(skip) * sourceExtent / destinationExtent;
    const i64 last = (static_cast<i64>(skip) + dots - 1) * sourceExtent / destinationExtent;
    *start = static_cast<LONG>(origin + first);
    *extent = static_cast<LONG>(std::min<i64>(last, sourceExtent - 1) - first + 1);
}

// One raster block of a printer-enlarged pass along one axis: the dots
// [pos, pos + dots) show the source cells [cell, cell + cells).
struct CellSpan {
    LONG pos, dots, cell, cells;
    // Whether the printer, spreading the span's cells evenly over its dots,
    // puts every cell where the whole destination's spread puts it; when
    // not, the span's dots go 1:1 along this axis, each dot of its cell.
    bool spread = true;
    // Whether the spread was given up only because the span's own spread
    // would move a cell boundary (CheckSpreads).
    bool uneven = false;
    // A span widened over the whole destination (Widen): of its cells only
    // [keepFrom, keepTo) show.
    bool whole = false;
    LONG keepFrom = 0, keepTo = 0;
};

// Marks each span of several cells whose own even spread would move a cell
// boundary from where the whole destination's spread puts it (cell k from
// ceil(k x dots / cells) on). Positions and cells are relative to the
// destination's start.
void CheckSpreads(CellSpan* spans, int n, LONG dots, LONG cells) {
    auto start = [&](i64 k) { return (k * dots + cells - 1) / cells; };
    for (int k = 0; k < n; ++k) {
        CellSpan& s = spans[k];
        for (LONG j = 1; j < s.cells && s.spread; ++j)
            s.spread = s.pos + (static_cast<i64>(j) * s.dots + s.cells - 1) / s.cells == start(s.cell + j);
        s.uneven = !s.spread;
    }
}

// A span whose own spread would move a cell boundary goes instead over the
// whole destination with every cell of the source, where the printer's
// spread is the whole destination's own: its cells show, the others are
// sent white under white transparent and leave the page as it is. So the
// printer still enlarges it, at the cost of the uncut image's cells rather
// than of its dots sent 1:1.
void Widen(CellSpan* s, LONG dots, LONG cells) {
    s->keepFrom = s->cell;
    s->keepTo = s->cell + s->cells;
    s->pos = 0;
    s->dots = dots;
    s->cell = 0;
    s->cells = cells;
    s->spread = true;
    s->uneven = false;
    s->whole = true;
}

// Splits the visible dots [a, b) of a destination of `dots` dots that the
// printer enlarges from `cells` cells (cell k covers the dots from
// ceil(k x dots / cells) on, as the printer spreads them) into spans. A
// cell that a or b cuts goes alone with only its visible dots; sent with
// the whole cells, the printer would squeeze it to a whole cell's share of
// the visible dots. The whole cells between go as one span. Positions are
// relative to the destination's start, cells to the source's.
int SplitCells(LONG a, LONG b, LONG dots, LONG cells, CellSpan out[3]) {
    auto start = [&](i64 k) { return static_cast<LONG>((k * dots + cells - 1) / cells); };
    auto cellOf = [&](i64 j) { return static_cast<LONG>(j * cells / dots); };
    int n = 0;
    LONG pos = a, cell = cellOf(a);
    const LONG last = cellOf(b - 1);
    if (pos != start(cell)) {
        const LONG end = std::min(start(cell + 1), b);
        out[n++] = CellSpan{pos, end - pos, cell, 1};
        pos = end;
        ++cell;
    }
    if (pos >= b) return n;
    const bool cutEnd = b != start(last + 1);
    const LONG tail = cutEnd ? std::max(start(last), pos) : b;
    if (tail > pos) out[n++] = CellSpan{pos, tail - pos, cell, (cutEnd ? last : last + 1) - cell};
    if (tail < b) out[n++] = CellSpan{tail, b - tail, last, 1};
    return n;
}

i64 FloorDiv(i64 a, i64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The raster grid of one axis: rasters go at the job's raster resolution,
// which is coarser than the device's above 600 dpi. Coordinates in device
// dots are taken to the nearest grid line (halves up) and back to dots for
// the cursor, so an edge moves by less than one raster pixel.
struct RasterGrid {
    LONG dpi, res;
    bool Coarser() const { return res != dpi; }
    LONG To(LONG v) const {
        return Coarser() ? static_cast<LONG>(FloorDiv(2 * static_cast<i64>(v) * res + dpi, 2 * static_cast<i64>(dpi)))
                         : v;
    }
    LONG Back(LONG g) const { return Coarser() ? static_cast<LONG>(static_cast<i64>(g) * dpi / res) : g; }
    // The cursor position in device dots of grid line g: the first dot on
    // or after it, so that a printer taking the cursor down onto its raster
    // grid starts the block on line g itself, not one line before it.
    LONG Cursor(LONG g) const {
        if (!Coarser()) return g;
        const i64 v = static_cast<i64>(g) * dpi;
        return static_cast<LONG>(v / res + (v % res > 0 ? 1 : 0));
    }
    // A device extent starting at pos, on the grid: at least one pixel.
    LONG Extent(LONG pos, LONG extent) const {
        if (!Coarser()) return extent;
        return std::max<LONG>(To(static_cast<LONG>(std::min<i64>(static_cast<i64>(pos) + extent, 0x7FFFFFFF))) -
                                  To(pos),
                              1);
    }
};

// The printer places a raster only inside its logical page, though the
// rows run on past it to the printable area's edge. The logical page's
// width in dots at `dpi` across, from x = 0: the configuration's page
// pixels of the paper at the job's resolution, else at another of its
// resolutions scaled to this one, else the printer language's own logical
// page (the paper less a quarter inch each side upright, a fifth of an
// inch turned). Page pixels that do not lie within half an inch inside the
// printable width are no logical page (a count worked out from the
// printable area is the printable width itself) and are not taken. 0 when
// the logical page reaches the printable width: nothing lies past it.
LONG LogicalPageDots(PDEV* pdev, LONG dpi) {
    const PaperFormat& paper = pdev->paper;
    const i64 printable = static_cast<i64>(paper.printableWidth) * dpi / 720;
    if (printable <= 0) return 0;
    const LONG orientation = pdev->devmode->dm.dmOrientation == 2 ? 2 : 1;
    LONG pixels[16], at[16];
    const LONG n = GetPaperPixelsAcross(pdev->devmode, pdev->devmode->wPaperIndex, orientation, pixels, at, 16);
    for (LONG k = 0; k < n; ++k) {
        const i64 v = static_cast<i64>(pixels[k]) * dpi / at[k];
        if (v < printable && v >= printable - dpi / 2) return static_cast<LONG>(v);
    }
    const i64 offset = orientation == 2 ? 144 : 180;  // 1/720 inch
    const i64 v = (static_cast<i64>(paper.width) - 2 * offset) * dpi / 720;
    return v > 0 && v < printable ? static_cast<LONG>(v) : 0;
}

}  // namespace

LONG OutputRaster(PDEV* pdev, CLIPOBJ* pco, BRUSHOBJ* brush, LONG sourceX, LONG sourceY, LONG destinationX,
                  LONG destinationY, LONG sourceWidth, LONG sourceHeight, LONG destinationWidth,
                  LONG destinationHeight, StretchInfo* si, BOOL clampToSource, BOOL unitScale) {
    if (pdev == nullptr || si == nullptr || si->source == nullptr) return 0;
    SURFOBJ* so = si->source;
    XLATEOBJ* xlate = si->xlate;
    const DWORD* palette = nullptr;
    LONG paletteCount = 0;
    if (xlate != nullptr && (xlate->flXlate & XO_TABLE)) {
        if (xlate->pulXlate == nullptr) return 0;
        palette = xlate->pulXlate;
        paletteCount = static_cast<LONG>(xlate->cEntries);
    }
    const LONG depth = FormatDepth(so->iBitmapFormat);
    // Sources that cannot be read draw nothing: no bits, or indices without
    // a colour table to read them through.
    if (so->pvBits == nullptr && so->pvScan0 == nullptr) return 0;
    if ((depth == 4 || depth == 8) && palette == nullptr) return 0;
    // Extents not above 0 and source points outside the surface draw
    // nothing; the source rectangle is held inside the surface.
    const LONG surfW = so->sizlBitmap.cx, surfH = so->sizlBitmap.cy;
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return 0;
    if (sourceX < 0 || sourceY < 0 || sourceX >= surfW || sourceY >= surfH) return 0;

    SetPDLTransparency(pdev, 1, 1);
    if (brush != nullptr) SetPDLForeColor(pdev, brush->iSolidColor == 0xFFFFFFFF ? 0x7F7F7F : brush->iSolidColor);
    SetRasterPalette(pdev, depth, palette, paletteCount);
    if (pdev->IsColor() && depth == 1) {
        if (brush == nullptr) SetPDLForeColor(pdev, 0);
        if (palette != nullptr && paletteCount >= 2)
            for (LONG k = 0; k < 2; ++k)
                WriteColorIndexPal(pdev, palette[k] & 0xFF, (palette[k] >> 8) & 0xFF, (palette[k] >> 16) & 0xFF, k);
    }
    if (clampToSource) {
        sourceWidth = std::min(sourceWidth, surfW - sourceX);
        sourceHeight = std::min(sourceHeight, surfH - sourceY);
    }
    const LONG limitRight = static_cast<LONG>(std::min<i64>(static_cast<i64>(sourceX) + sourceWidth, surfW));
    const LONG limitBottom = static_cast<LONG>(std::min<i64>(static_cast<i64>(sourceY) + sourceHeight, surfH));

    // Above 600 dpi the destination and the clip are taken onto the raster
    // grid, where everything below works: the rows are built at the raster
    // resolution, so each raster keeps its drawn size.
    const LONG qx = pdev->devmode->dm.dmPrintQuality > 0 ? pdev->devmode->dm.dmPrintQuality : 300;
    const LONG qy = pdev->devmode->dm.dmYResolution > 0 ? pdev->devmode->dm.dmYResolution : qx;
    const RasterGrid gx{qx, RasterResolution(qx)}, gy{qy, RasterResolution(qy)};
    {
        const LONG w = gx.Extent(destinationX, destinationWidth), h = gy.Extent(destinationY, destinationHeight);
        destinationX = gx.To(destinationX), destinationY = gy.To(destinationY);
        destinationWidth = w, destinationHeight = h;
    }

    StretchInfo scales = *si;
    const LONG xScale = SetScaleX(&scales, sourceWidth, destinationWidth);
    const LONG yScale = SetScaleY(&scales, sourceHeight, destinationHeight);
    const SHORT xReduce = scales.xReduce, yReduce = scales.yReduce;
    // A unit scale is one source pixel a device dot: on a coarser grid,
    // dots per raster pixel of the source.
    const LONG unitXScale = SetScaleX(&scales, gx.dpi, gx.res), unitYScale = SetScaleY(&scales, gy.dpi, gy.res);
    const bool nup = NupMappingActive(pdev) != FALSE;
    // The N-up mapping works in device dots: a grid line of the page goes to
    // the grid line of the sheet nearest to where the mapping puts it. An
    // extent on the sheet runs between the sheet lines of its page edges,
    // so that blocks meeting on the page meet on the sheet, however each is
    // cut and wherever the rounding falls.
    auto sheetX = [&](LONG x) { return gx.To(ScaleNupPosX(pdev, gx.Back(x), pdev->layout.turned)); };
    auto sheetY = [&](LONG y) { return gy.To(ScaleNupPosY(pdev, gy.Back(y), pdev->layout.turned)); };
    auto edge = [](i64 v) { return static_cast<LONG>(std::min<i64>(v, 0x7FFFFFFF)); };
    // Where the mapping runs the other way (a turned page's mirrored axis)
    // the extent is the scaled one at the position.
    auto nupWd = [&](LONG x, LONG w) {
        const LONG d = sheetX(edge(static_cast<i64>(x) + w)) - sheetX(x);
        return d >= 0 ? d : gx.Extent(gx.Back(x), CalScaledWd(pdev, gx.Back(x), gx.Back(w)));
    };
    auto nupHt = [&](LONG y, LONG h) {
        const LONG d = sheetY(edge(static_cast<i64>(y) + h)) - sheetY(y);
        return d >= 0 ? d : gy.Extent(gy.Back(y), CalScaledHt(pdev, gy.Back(y), gy.Back(h)));
    };
    LONG nupXScale = 1000, nupYScale = 1000;
    SHORT nupXReduce = 1, nupYReduce = 1;
    if (nup) {
        const LONG nW = std::max<LONG>(nupWd(destinationX, destinationWidth), 1);
        const LONG nH = std::max<LONG>(nupHt(destinationY, destinationHeight), 1);
        // The whole source over the whole sheet extent: every cell, the
        // last one too, gets its share of the dots, so a pass that a clip
        // cuts reads the cells its dots lie in.
        nupXScale = SetScaleX(&scales, sourceWidth, nW);
        nupYScale = SetScaleY(&scales, sourceHeight, nH);
        nupXReduce = scales.xReduce;
        nupYReduce = scales.yReduce;
    }

    // A raster that would start past the logical page (LogicalPageDots)
    // starts at its last grid line inside, behind that many white columns
    // sent transparent: the dots these columns cover keep what the page has
    // there. The grid columns of such a pad for a raster starting at grid
    // column x, 0 when none is needed.
    const LONG logicalWidth = nup ? 0 : LogicalPageDots(pdev, qx);
    // An indexed source's shifted block goes as direct colour through its
    // colour table on a colour printer: a pad column must be white whatever
    // the table holds. A monochrome printer's rows are one bit a pixel
    // whatever the source.
    const bool colour = pdev->IsColor();
    const bool indexed = depth == 1 || depth == 4 || depth == 8;
    const bool padable = colour ? (depth == 24 || depth == 32 ||
                                   (indexed && pdev->stretcherTable == &ColorPDLStretchers))
                                : pdev->stretcherTable == &MonoPDLStretchers;
    const BYTE padBits = colour ? 24 : 1;
    auto padFor = [&](LONG x) -> LONG {
        if (!padable || logicalWidth <= 0 || gx.Cursor(x) < logicalWidth) return 0;
        const LONG inside = static_cast<LONG>(static_cast<i64>(logicalWidth - 1) * gx.res / gx.dpi);
        return std::max<LONG>(x - inside, 0);
    };
    // A block with a window (a shifted block, whose pad lies outside it, or
    // one widened over the whole destination, whose hidden cells do) goes
    // with white transparent, white outside the window, so that what lies
    // outside leaves the page as it is. White transparent would leave the
    // page as it is under the image's own white pixels too, so these are
    // sent again: under a copy of the source first, as a whitening block
    // (the logical operation that paints white) black in the window and
    // white outside it, before the image paints its other colours; under
    // any other operation after the image, as a block black exactly where
    // the image is white in the window, under the operation with the source
    // inverted, which combines those dots with the page as the image's
    // white would. `header` places and opens a block, `across` x `down` its
    // raster pixels.
    struct Window {
        LONG left, right, top, bottom;
    };
    const LONG rop = (pdev->gs.validBits & GSV_LOGICAL_OP) ? pdev->gs.logicalOp : 204;
    auto setEdit = [&](const Window* w, LONG across, bool mask) {
        CompressionBuffers& c = pdev->comp;
        c.keepLeft = w ? w->left : 0, c.keepRight = w ? w->right : 0;
        c.keepTop = w ? w->top : 0, c.keepBottom = w ? w->bottom : 0;
        c.editWidth = w ? across : 0;
        c.editRow = 0;
        c.editBits = w ? padBits : 0;
        c.maskWhite = mask ? 1 : 0;
    };
    auto beginPad = [&](auto header, LONG across, LONG down, const Window& w) {
        SetPDLTransparency(pdev, 0, 1);
        if (colour && indexed) SetRasterPalette(pdev, 24, nullptr, 0);
        if (rop == 204) {
            SetLogicalOperator(pdev, OUTMODE_PCL, 255, FALSE);
            header();
            pdev->gs.compression = RASTER_COMP_UNSET;
            const LONG bytes = colour ? across * 3 : (across + 7) / 8;
            if (AllocateScanBuffers(pdev, bytes)) {
                std::memset(pdev->comp.seed, 0, static_cast<size_t>(bytes));
                // Black rows, which the edit makes white outside the window.
                const std::vector<BYTE> row(static_cast<size_t>(bytes), colour ? 0x00 : 0xFF);
                setEdit(&w, across, false);
                for (LONG i = 0; i < down; ++i)
                    if (!PDLWriteRasterScan(pdev, row.data(), bytes, i == 0, padBits)) break;
            }
            if (!(pdev->devmode->wPDL & 0x4000)) SetPDLRastGraphicsFooter(pdev);
            SetLogicalOperator(pdev, OUTMODE_PCL, rop, FALSE);
        }
        setEdit(&w, across, false);
    };
    // The stretcher of a block: an indexed source's block with a window goes
    // as direct colour on a colour printer; a monochrome one's shifted 1-bit
    // block through the column map, which the pad's columns move.
    auto stretch = [&](StretchInfo* block, bool windowed) -> LONG {
        if (windowed && indexed && colour) pdev->rasterCache.current = IndexedStretch24;
        else if (pdev->rasterCache.current == nullptr) GetStretcher(pdev, block);
        if (windowed && !colour && pdev->rasterCache.current == BitSet1) pdev->rasterCache.current = BitStretch1;
        return pdev->rasterCache.current ? pdev->rasterCache.current(pdev, block, palette) : 0;
    };
    // After a block with a window: the image's white pixels under an
    // operation other than a copy, then the state as before. The rows
    // written, 0 when the block of white pixels failed.
    auto endPad = [&](auto header, StretchInfo* block, const Window& w) -> LONG {
        LONG written = 1;
        if (rop != 204) {
            // The operation with its source inverted: bit (P, S, D) of the
            // result is the operation's bit (P, not S, D).
            LONG inverted = 0;
            for (int k = 0; k < 8; ++k)
                if ((rop >> (k ^ 2)) & 1) inverted |= 1 << k;
            SetLogicalOperator(pdev, OUTMODE_PCL, inverted, FALSE);
            header();
            pdev->gs.compression = RASTER_COMP_UNSET;
            setEdit(&w, pdev->comp.editWidth, true);
            ValidateRasterCache(pdev, block);
            written = stretch(block, true);
            if (!(pdev->devmode->wPDL & 0x4000)) SetPDLRastGraphicsFooter(pdev);
            SetLogicalOperator(pdev, OUTMODE_PCL, rop, FALSE);
        }
        setEdit(nullptr, 0, false);
        SetPDLTransparency(pdev, 1, 1);
        if (colour && indexed) SetRasterPalette(pdev, depth, palette, paletteCount);
        InvalidateRasterCache(pdev, nullptr);  // the next block chooses its own stretcher
        return written;
    };

    const BYTE kind = pco ? pco->iDComplexity : DC_TRIVIAL;
    struct {
        ULONG c;
        RECTL r;
    } batch{};
    bool more = true;
    if (kind == DC_COMPLEX) CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    LONG result = 0;
    const SURFOBJ* source = so;
    const USHORT flags = si->sourceFlags;
    while (more) {
        const RECTL* rect = nullptr;
        if (kind == DC_RECT) {
            rect = &pco->rclBounds;
            more = false;
        } else if (kind == DC_COMPLEX) {
            batch.c = 0;
            more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch)) != FALSE;
            if (batch.c == 0) continue;  // an empty batch draws nothing in its pass
            rect = &batch.r;
        } else {
            more = false;
        }
        // Nothing is drawn left of or above the page's origin: a destination
        // reaching there is cut at 0, never moved there (the raster start
        // cannot be negative), so the rest stays where it was drawn.
        RECTL onPage{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
        if (rect != nullptr) {
            onPage.left = gx.To(std::max<LONG>(std::min(rect->left, rect->right), 0));
            onPage.right = gx.To(std::max(rect->left, rect->right));
            onPage.top = gy.To(std::max<LONG>(std::min(rect->top, rect->bottom), 0));
            onPage.bottom = gy.To(std::max(rect->top, rect->bottom));
        }
        if (rect != nullptr || destinationX < 0 || destinationY < 0) rect = &onPage;
        StretchInfo& s = *si;
        s = StretchInfo{};
        s.source = const_cast<SURFOBJ*>(source);
        s.sourceFlags = flags;
        s.xlate = xlate;
        s.sourceX = sourceX, s.sourceY = sourceY;
        s.sourceWidth = sourceWidth, s.sourceHeight = sourceHeight;
        s.destinationX = destinationX, s.destinationY = destinationY;
        s.destinationWidth = destinationWidth, s.destinationHeight = destinationHeight;
        s.sourceXStart = sourceX;
        s.limitLeft = sourceX, s.limitTop = sourceY, s.limitRight = limitRight, s.limitBottom = limitBottom;
        s.xScale = unitScale ? unitXScale : xScale, s.yScale = unitScale ? unitYScale : yScale;
        s.xReduce = unitScale ? 1 : xReduce, s.yReduce = unitScale ? 1 : yReduce;
        LONG passSourceY = sourceY;
        if (rect != nullptr) {
            if (!ClipAxis(rect->left, rect->right, &s.destinationX, &s.destinationWidth, &s.xSkip, &s.sourceXStart,
                          &s.sourceWidth, s.xScale, s.xReduce) ||
                !ClipAxis(rect->top, rect->bottom, &s.destinationY, &s.destinationHeight, &s.ySkip, &passSourceY,
                          &s.sourceHeight, s.yScale, s.yReduce))
                continue;  // the rectangle misses the destination
        }
        // What the printer would be sent if it enlarges this pass.
        LONG printerX = s.sourceXStart, printerW = s.sourceWidth, printerY = passSourceY, printerH = s.sourceHeight;
        if (rect != nullptr) {
            PrinterCells(s.xSkip, s.destinationWidth, sourceWidth, destinationWidth, sourceX, &printerX, &printerW);
            PrinterCells(s.ySkip, s.destinationHeight, sourceHeight, destinationHeight, sourceY, &printerY,
                         &printerH);
        }
        // The visible dots of the page, before N-up maps them onto the sheet.
        const LONG visibleX = s.xSkip, visibleW = s.destinationWidth;
        const LONG visibleY = s.ySkip, visibleH = s.destinationHeight;
        if (nup) {
            const LONG x = s.destinationX, y = s.destinationY;
            s.destinationWidth = std::max<LONG>(nupWd(x, s.destinationWidth), 1);
            s.destinationHeight = std::max<LONG>(nupHt(y, s.destinationHeight), 1);
            s.destinationX = sheetX(x);
            s.destinationY = sheetY(y);
            s.xScale = nupXScale, s.yScale = nupYScale;
            s.xReduce = nupXReduce, s.yReduce = nupYReduce;
            // The dots cut away run on the sheet from the destination's
            // edge to the pass's (scaled where the mapping runs the other
            // way).
            if (rect != nullptr) {
                const LONG dx = s.destinationX - sheetX(destinationX), dy = s.destinationY - sheetY(destinationY);
                s.xSkip = dx >= 0 ? dx : gx.To(ScaleNupWd(pdev, gx.Back(s.xSkip)));
                s.ySkip = dy >= 0 ? dy : gy.To(ScaleNupHt(pdev, gy.Back(s.ySkip)));
            }
        }
        // The printer enlarges only when neither extent shrinks: its rows
        // always carry the whole source width.
        const bool printerScales = pdev->IsColor() && kind != DC_COMPLEX && s.destinationWidth >= printerW &&
                                   s.destinationHeight >= printerH &&
                                   static_cast<i64>(s.destinationWidth) * s.destinationHeight >
                                       static_cast<i64>(printerW) * printerH &&
                                   destinationWidth >= sourceWidth && destinationHeight >= sourceHeight;
        if (!printerScales) {
            const LONG pad = padFor(s.destinationX);
            if (pad > 0) s.destinationX -= pad, s.destinationWidth += pad, s.xSkip -= pad, s.xPad = pad;
            auto header = [&] {
                PositionRasterStart(pdev, gx.Cursor(s.destinationX), gy.Cursor(s.destinationY));
                WriteSrcExt(pdev, s.destinationWidth, s.destinationHeight);
                SetPDLRastGraphicsHdr(pdev, 1, 0);
            };
            const Window w{pad, s.destinationWidth, 0, s.destinationHeight};
            if (pad > 0) beginPad(header, s.destinationWidth, s.destinationHeight, w);
            header();
            pdev->gs.compression = RASTER_COMP_UNSET;
            if (pad > 0) InvalidateRasterCache(pdev, &s);
            ValidateRasterCache(pdev, &s);
            result = stretch(&s, pad > 0);
            if (!(pdev->devmode->wPDL & 0x4000)) SetPDLRastGraphicsFooter(pdev);
            if (pad > 0 && endPad(header, &s, w) == 0) result = 0;
            if (result == 0) break;
            SetNupPrintDirection(pdev, 0, 0);
            continue;
        }
        // The printer enlarges: each span of cells is sent 1:1 with the
        // destination size it covers, split on the page and, under N-up,
        // each span then mapped onto the sheet as a whole pass is.
        CellSpan xs[3], ys[3];
        int nx = SplitCells(visibleX, visibleX + visibleW, destinationWidth, sourceWidth, xs);
        const int ny = SplitCells(visibleY, visibleY + visibleH, destinationHeight, sourceHeight, ys);
        // The page's spread is known only on the page and where a raster
        // pixel is a device dot: under N-up the sheet's rounding moves the
        // spans as a whole, and on a coarser raster grid the printer spreads
        // the cells over the finer device dots.
        if (!nup && !gx.Coarser()) CheckSpreads(xs, nx, destinationWidth, sourceWidth);
        if (!nup && !gy.Coarser()) CheckSpreads(ys, ny, destinationHeight, sourceHeight);
        // The printer places a raster only inside its logical page, though
        // the rows may run on past it to the printable area's edge: a span
        // that would start past the
        // logical page joins the span before it, the two going 1:1 along x
        // so that each cell keeps its dots.
        if (logicalWidth > 0)
            for (int k = nx - 1; k > 0; --k) {
                if (gx.Cursor(destinationX + xs[k].pos) < logicalWidth) continue;
                CellSpan& before = xs[k - 1];
                before.dots += xs[k].dots;
                before.cells += xs[k].cells;
                before.spread = false;
                before.uneven = false;
                for (int j = k; j + 1 < nx; ++j) xs[j] = xs[j + 1];
                --nx;
            }
        // A first span past the logical page goes 1:1 behind its pad.
        const LONG xPad = padFor(destinationX + xs[0].pos);
        if (xPad > 0) xs[0].spread = false, xs[0].uneven = false;
        // The spans that go 1:1 only for their own spread may go over the
        // whole destination instead, where its raster may start (on the
        // page, and on x inside the logical page), and where that costs
        // less: the rows' bytes before compression, each distinct row once
        // (a row repeated costs a few bytes), a block with a window sent
        // twice and an indexed source's then as direct colour.
        const i64 rowBits = depth == 32 ? 24 : depth;
        auto cost = [&](const CellSpan* cx, const CellSpan* cy) {
            i64 bytes = 0;
            for (int iy = 0; iy < ny; ++iy)
                for (int ix = 0; ix < nx; ++ix) {
                    const CellSpan &x = cx[ix], &y = cy[iy];
                    const LONG pad = ix == 0 ? xPad : 0;
                    const bool windowed = pad > 0 || x.whole || y.whole;
                    const i64 across = x.spread ? x.cells : static_cast<i64>(x.dots) + pad;
                    const i64 rows = y.spread ? y.cells : y.dots;
                    bytes += (across * (windowed && indexed ? 24 : rowBits) + 7) / 8 * y.cells +
                             8 * rows * (windowed ? 2 : 1);
                }
            return bytes;
        };
        {
            const bool wideX = destinationX >= 0 && (logicalWidth <= 0 || gx.Cursor(destinationX) < logicalWidth);
            const bool wideY = destinationY >= 0;
            CellSpan wx[3], wy[3];
            std::copy(xs, xs + nx, wx);
            std::copy(ys, ys + ny, wy);
            bool unevenX = false, unevenY = false;
            for (int k = 0; k < nx; ++k)
                if (wx[k].uneven && wideX) Widen(&wx[k], destinationWidth, sourceWidth), unevenX = true;
            for (int k = 0; k < ny; ++k)
                if (wy[k].uneven && wideY) Widen(&wy[k], destinationHeight, sourceHeight), unevenY = true;
            if (unevenX || unevenY) {
                // The cheapest of widening along x, y, both or neither.
                const CellSpan* bestX = xs;
                const CellSpan* bestY = ys;
                i64 best = cost(xs, ys);
                for (int plan = 1; plan < 4; ++plan) {
                    const CellSpan* px = (plan & 1) ? wx : xs;
                    const CellSpan* py = (plan & 2) ? wy : ys;
                    if (((plan & 1) && !unevenX) || ((plan & 2) && !unevenY)) continue;
                    const i64 c = cost(px, py);
                    if (c < best) best = c, bestX = px, bestY = py;
                }
                if (bestX == wx) std::copy(wx, wx + nx, xs);
                if (bestY == wy) std::copy(wy, wy + ny, ys);
            }
        }
        // Each span's start relative to the destination, for the 1:1 ones.
        LONG xFrom[3] = {}, yFrom[3] = {};
        for (int k = 0; k < nx; ++k) xFrom[k] = xs[k].pos;
        for (int k = 0; k < ny; ++k) yFrom[k] = ys[k].pos;
        for (int k = 0; k < nx; ++k) {
            const LONG pos = destinationX + xs[k].pos;
            xs[k].cell += sourceX;
            xs[k].pos = nup ? sheetX(pos) : pos;
            if (nup) xs[k].dots = std::max<LONG>(nupWd(pos, xs[k].dots), 1);
        }
        for (int k = 0; k < ny; ++k) {
            const LONG pos = destinationY + ys[k].pos;
            ys[k].cell += sourceY;
            ys[k].pos = nup ? sheetY(pos) : pos;
            if (nup) ys[k].dots = std::max<LONG>(nupHt(pos, ys[k].dots), 1);
        }
        bool stop = false;
        for (int iy = 0; iy < ny && !stop; ++iy)
            for (int ix = 0; ix < nx && !stop; ++ix) {
                const CellSpan& x = xs[ix];
                const CellSpan& y = ys[iy];
                const LONG pad = ix == 0 ? xPad : 0;
                const LONG across = x.spread ? x.cells : x.dots + pad, down = y.spread ? y.cells : y.dots;
                // The pixels that show: all but a pad and a widened span's
                // hidden cells.
                const bool windowed = pad > 0 || x.whole || y.whole;
                const Window w{x.whole ? x.keepFrom : pad, x.whole ? x.keepTo : across, y.whole ? y.keepFrom : 0,
                               y.whole ? y.keepTo : down};
                // The printer's extent runs between the device dots the
                // block's edges start on, so that blocks meeting on the
                // raster grid meet on the finer device dots too, where a
                // fraction of a dot would leave a row or column out.
                const LONG left = gx.Cursor(x.pos - pad), top = gy.Cursor(y.pos);
                const LONG right = gx.Cursor(edge(static_cast<i64>(x.pos) + x.dots));
                const LONG bottom = gy.Cursor(edge(static_cast<i64>(y.pos) + y.dots));
                auto header = [&] {
                    PositionRasterStart(pdev, left, top);
                    WriteSrcExt(pdev, across, down);
                    const i64 tx = static_cast<i64>(right - left) * 7200 / gx.dpi;
                    const i64 ty = static_cast<i64>(bottom - top) * 7200 / gy.dpi;
                    WriteDstExt(pdev, static_cast<LONG>(tx / 10), static_cast<LONG>(tx % 10),
                                static_cast<LONG>(ty / 10), static_cast<LONG>(ty % 10));
                    SetPDLRastGraphicsHdr(pdev, 3, 0);
                };
                if (windowed) beginPad(header, across, down, w);
                header();
                // The stretcher copies the cells 1:1; along an axis whose
                // span goes 1:1 it gives each dot the cell the whole
                // destination's spread puts there.
                s.destinationX = x.pos - pad, s.destinationY = y.pos;
                s.destinationWidth = across, s.sourceWidth = x.cells;
                s.destinationHeight = down, s.sourceHeight = y.cells;
                s.sourceX = s.sourceXStart = x.cell;
                s.sourceY = y.cell;
                s.xSkip = s.ySkip = 0;
                s.xScale = s.yScale = 1000;
                s.xReduce = s.yReduce = 1;
                s.xCells = s.xDots = s.yCells = s.yDots = 0;
                if (!x.spread) {
                    s.sourceX = sourceX, s.xSkip = xFrom[ix] - pad;
                    s.xCells = sourceWidth, s.xDots = destinationWidth;
                }
                s.xPad = pad;
                if (!y.spread) {
                    s.sourceY = sourceY, s.ySkip = yFrom[iy];
                    s.yCells = sourceHeight, s.yDots = destinationHeight;
                }
                pdev->gs.compression = RASTER_COMP_UNSET;
                // The cached column map holds no exact ratio, nor the rows
                // of a windowed block's own stretcher.
                if (!x.spread || !y.spread || windowed) InvalidateRasterCache(pdev, &s);
                ValidateRasterCache(pdev, &s);
                result = stretch(&s, windowed);
                if (!(pdev->devmode->wPDL & 0x4000)) SetPDLRastGraphicsFooter(pdev);
                if (windowed && endPad(header, &s, w) == 0) result = 0;
                stop = result == 0;
                if (!stop) SetNupPrintDirection(pdev, 0, 0);
            }
        if (stop) break;
    }
    return result;
}

BOOL PDLStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode, PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    WriteGDIFuncName(pdev, "PDLStretchBlt");
    pdev->pageFlags |= PF_HAS_MARKS;
    StretchInfo* si = InitStretchInfo(pdev);
    if (psoSrc == nullptr || prclDest == nullptr || prclSrc == nullptr) return -1;
    if (psoSrc->iBitmapFormat == BMF_4RLE || psoSrc->iBitmapFormat == BMF_8RLE || psoSrc->sizlBitmap.cy < 0 ||
        si == nullptr)
        return -1;
    // Empty extents draw nothing.
    if (prclSrc->right == prclSrc->left || prclSrc->bottom == prclSrc->top || prclDest->right == prclDest->left ||
        prclDest->bottom == prclDest->top)
        return -1;
    // A mirror across x, a mirrored source rectangle, or a mirror across y
    // of part of the source's height goes to the engine, which flips the
    // image (refused, it would print nothing). The driver flips only sources
    // of the bitmap's whole height: its flip renumbers the bitmap's rows,
    // not the rectangle's.
    const bool flipY = prclDest->bottom < prclDest->top;
    const bool wholeHeight = prclSrc->top == 0 && prclSrc->bottom == psoSrc->sizlBitmap.cy;
    if (prclDest->right < prclDest->left || prclSrc->right < prclSrc->left || prclSrc->bottom < prclSrc->top ||
        (flipY && !wholeHeight))
        return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    *si = StretchInfo{};
    si->source = psoSrc;
    si->sourceFlags = psoSrc->fjBitmap;
    si->xlate = pxlo;
    if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
    if (psoMask != nullptr)
        return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    SetLogicalOperator(pdev, OUTMODE_PCL, 204, FALSE);
    const LONG sx = prclSrc->left, sy = prclSrc->top;
    const LONG sw = prclSrc->right - prclSrc->left, sh = prclSrc->bottom - prclSrc->top;
    LONG dx = prclDest->left, dy = prclDest->top;
    const LONG dw = prclDest->right - prclDest->left;
    LONG dh = prclDest->bottom - prclDest->top;
    if (flipY) {
        dy = prclDest->bottom;
        dh = -dh;
        // The rows are read in the other order: a bottom-up source from its
        // first stored row, a top-down one from its last.
        si->sourceFlags ^= BMF_TOPDOWN;
    }
    const LONG r = OutputRaster(pdev, pco, nullptr, sx, sy, dx, dy, sw, sh, dw, dh, si, TRUE, FALSE);
    if (r != 0) return r;
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

BOOL PDLCopyBits(SURFOBJ*, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc,
                 PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    WriteGDIFuncName(pdev, "PDLCopyBits");
    pdev->pageFlags |= PF_HAS_MARKS;
    StretchInfo* si = InitStretchInfo(pdev);
    if (psoSrc == nullptr || prclDest == nullptr) return -1;
    if (psoSrc->iBitmapFormat == BMF_4RLE || psoSrc->iBitmapFormat == BMF_8RLE || psoSrc->sizlBitmap.cy < 0 ||
        si == nullptr)
        return -1;
    *si = StretchInfo{};
    si->source = psoSrc;
    si->sourceFlags = psoSrc->fjBitmap;
    si->xlate = pxlo;
    if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
    SetLogicalOperator(pdev, OUTMODE_PCL, 204, FALSE);
    const LONG sx = pptlSrc ? pptlSrc->x : 0, sy = pptlSrc ? pptlSrc->y : 0;
    const LONG dw = prclDest->right - prclDest->left, dh = prclDest->bottom - prclDest->top;
    const LONG w = static_cast<LONG>(std::min<i64>(dw, static_cast<i64>(psoSrc->sizlBitmap.cx) - sx));
    const LONG h = static_cast<LONG>(std::min<i64>(dh, static_cast<i64>(psoSrc->sizlBitmap.cy) - sy));
    const LONG r = OutputRaster(pdev, pco, nullptr, sx, sy, prclDest->left, prclDest->top, w, h, dw, dh, si, FALSE,
                                FALSE);
    return r != 0 ? r : -1;
}

BYTE* ScaleBitmap(PDEV* pdev, const BYTE* bits, LONG* width, LONG* height) {
    if (pdev == nullptr || bits == nullptr || width == nullptr || height == nullptr || *width <= 0 || *height <= 0)
        return nullptr;
    const LONG w = *width, h = *height;
    const LONG nw = std::max<LONG>(ScaleNupWd(pdev, w), 1), nh = std::max<LONG>(ScaleNupHt(pdev, h), 1);
    const i64 ax = static_cast<i64>(w) * 1000 / nw, ay = static_cast<i64>(h) * 1000 / nh;
    const size_t srcRow = static_cast<size_t>(w + 7) / 8, dstRow = static_cast<size_t>(nw + 7) / 8;
    auto* out = static_cast<BYTE*>(std::calloc(dstRow * static_cast<size_t>(nh), 1));
    if (out == nullptr) return nullptr;
    for (LONG i = 0; i < nh; ++i) {
        const LONG si = static_cast<LONG>(std::min<i64>(ay * i / 1000, h - 1));
        const BYTE* src = bits + srcRow * static_cast<size_t>(si);
        BYTE* dst = out + dstRow * static_cast<size_t>(i);
        for (LONG j = 0; j < nw; ++j) {
            const LONG sj = static_cast<LONG>(std::min<i64>(ax * j / 1000, w - 1));
            if ((src[sj >> 3] >> (7 - (sj & 7))) & 1) dst[j >> 3] |= static_cast<BYTE>(0x80 >> (j & 7));
        }
    }
    *width = nw;
    *height = nh;
    return out;
}
