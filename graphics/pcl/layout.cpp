// N-up layout and paper format: the geometry. The commands that the layout
// writes (sub-page border, print direction) are in layout_outline.cpp.
#include "graphics/pcl/layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "settings/sectacc.h"

namespace {

using i64 = std::int64_t;

// Rows x columns of the grid for a portrait sheet, indexed by pages per
// sheet; 0 x 0 is not offered.
struct GridChoice {
    LONG rows;
    LONG columns;
};
// An index of 0, 7, 11, 13 or 14 holds 0 x 0; in the other entries rows times columns equals the
// index. GetRowsAndColsPerSheet swaps the two for a sheet that is not portrait, so 6 pages make 3
// x 2 upright and 2 x 3 across.
constexpr GridChoice choices[17] = {
    {0, 0}, {1, 1}, {2, 1}, {3, 1}, {2, 2}, {5, 1}, {3, 2}, {0, 0}, {4, 2},
    {3, 3}, {5, 2}, {0, 0}, {4, 3}, {0, 0}, {0, 0}, {5, 3}, {4, 4},
};

// Signs of the position scalers by quadrant.
constexpr LONG addsub[2][4] = {{1, -1, -1, 1}, {1, 1, -1, -1}};

// Saturates instead of letting the narrowing cast wrap, so an oversized product keeps its sign and
// stays at the end of the LONG range.
LONG Clamp(i64 v) {
    constexpr i64 lo = std::numeric_limits<LONG>::min();
    constexpr i64 hi = std::numeric_limits<LONG>::max();
    return static_cast<LONG>(std::clamp(v, lo, hi));
}

// Products of three record values can pass 64 bits in a record from
// elsewhere.
using i128 = __int128;
LONG Clamp128(i128 v) {
    constexpr i128 lo = std::numeric_limits<LONG>::min();
    constexpr i128 hi = std::numeric_limits<LONG>::max();
    return static_cast<LONG>(v < lo ? lo : v > hi ? hi : v);
}

// A resolution as a divisor-safe factor: a devmode may carry any value, and
// a non-positive one counts as 0 (everything then measures 0 dots).
i64 Dpi(SHORT v) { return v > 0 ? v : 0; }

// 1/720 inch to dots.
LONG Dots(i64 v720, i64 dpi) { return Clamp(v720 * dpi / 720); }

// A count of -1 marks a layout that is off. The upper bound matters as well: the count sizes the
// slot index into the origins, which runs up to twice the count less one with duplex.
bool LayoutOn(const LayoutRecord& l) { return l.pagesPerSheet >= 1 && l.pagesPerSheet <= NUP_MAX_CELLS; }

// In the devmode, 2 and 3 are the two-sided modes and 1 is one-sided.
bool Duplexed(const DRIVERDEVMODE* dm) { return dm && (dm->dm.dmDuplex == 2 || dm->dm.dmDuplex == 3); }

// The number of cell slots of a sheet: both sides with duplex.
LONG CellSlots(const OutputSink* sink) {
    const LONG n = sink->layout.pagesPerSheet;
    return Duplexed(sink->devmode) ? 2 * n : n;
}

// The % operator keeps the sign of v, so a negative remainder is lifted by m: -1 mod 4 gives 3.
// The modulus must be above 0.
LONG PositiveMod(LONG v, LONG m) {
    LONG r = v % m;
    return r < 0 ? r + m : r;
}

DWORD SortWord(const LayoutRecord& l) { return static_cast<DWORD>(l.info.v[LI_SortWord]); }
void SetSortWord(LayoutRecord& l, DWORD w) { l.info.v[LI_SortWord] = static_cast<LONG>(w); }

// The booklet mode that may enter the sort word: its low byte, and only the
// modes 0-4. Stray high bits would otherwise set the reverse or back-cover
// bits, and an unknown mode would make a normal job sorted.
DWORD BookletMode(const DRIVERDEVMODE* dm) {
    // The mask comes before the range test, so 0x0104 counts as mode 4, while 0x05 is unknown and
    // becomes 0.
    const DWORD mode = dm->wBooklet & SORT_BOOKLET_MASK;
    return mode <= 4 ? mode : 0;
}

// The fit-to-paper mode of the option flags: 0x80 mode 1, 0x40 mode 2, 0xC0
// mode 3, none 0.
int FitMode(DWORD options) {
    // Modes 1 and 2 make InitPaperSelInfo choose another sheet; mode 3 leaves the selected paper
    // in place.
    switch (options & DMOPT_DESTPAPER_MASK) {
    case 0x80: return 1;
    case 0x40: return 2;
    case 0xC0: return 3;
    default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Paper format

BOOL GetCustPaperFormat(DRIVERDEVMODE* dm, PaperFormat* record, LONG orientation) {
    if (!dm || !record) return FALSE;
    const LONG a = dm->wCustomWidth, b = dm->wCustomLength;
    // A side of 0 means that no custom size is set; GetPaperFormat then falls back to the
    // dimensions of the paper index.
    if (a == 0 || b == 0) return FALSE;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    if (!GetCustPaperMargins(dm, &left, &top, &right, &bottom)) return FALSE;
    // The sides are sorted first, so a size entered as 2000 x 1000 gives the same portrait paper
    // as 1000 x 2000.
    const LONG s = std::min(a, b), l = std::max(a, b);
    if (orientation == 2) {
        // The margins are those of the upright paper and turn with it. For 1000 x 2000 with 10
        // left and right and 20 top and bottom, landscape gives a printable area of 1960 x 980
        // with its origin at (20, 10).
        record->width = l;
        record->length = s;
        record->printableWidth = l - top - bottom;
        record->printableLength = s - left - right;
        record->marginX = top;
        record->marginY = left;
    } else {
        record->width = s;
        record->length = l;
        record->printableWidth = s - left - right;
        record->printableLength = l - top - bottom;
        record->marginX = left;
        record->marginY = top;
    }
    return TRUE;
}

// A paper id other than 0 overrides the index; with id 0 the index is used as given. Only the low
// 16 bits of the id count.
BOOL GetPaperFormat(DRIVERDEVMODE* dm, PaperFormat* record, LONG index, LONG paperId, LONG orientation) {
    if (!dm || !record) return FALSE;
    // Built aside so that a failed lookup leaves the caller's record as it was.
    PaperFormat f{};
    const WORD id = static_cast<WORD>(paperId);
    if (id != 0) index = GetPaperIndex(dm, id);
    // A custom index whose custom size or margins cannot be had is not yet a failure: the ordinary
    // dimension lookup gets its turn.
    if (!(IsCustomPaperIndex(dm, index) && GetCustPaperFormat(dm, &f, orientation))) {
        LONG w = 0, l = 0, iw = 0, il = 0, ox = 0, oy = 0;
        if (!GetPaperDimensionsEx(dm, index, &w, &l, &iw, &il, &ox, &oy, orientation)) return FALSE;
        // The dimensions are taken as those of the upright paper, so landscape exchanges each pair
        // here.
        if (orientation == 2) {
            f.width = l;
            f.length = w;
            f.printableWidth = il;
            f.printableLength = iw;
            f.marginX = oy;
            f.marginY = ox;
        } else {
            f.width = w;
            f.length = l;
            f.printableWidth = iw;
            f.printableLength = il;
            f.marginX = ox;
            f.marginY = oy;
        }
    }
    // Needed for custom papers too, since GetCustPaperFormat leaves the pixel counts unset. They
    // are stored as returned, with no exchange for landscape.
    if (!GetPaperPixels(dm, index, &f.pixelsX, &f.pixelsY, orientation)) return FALSE;
    *record = f;
    return TRUE;
}

LONG ValidateCurrPaperIndex(DRIVERDEVMODE* dm) {
    if (!dm) return 0;
    const WORD wanted = static_cast<WORD>(dm->dm.dmPaperSize);
    // The stored index wins as long as it still carries the devmode's paper id; the search by id
    // runs only when the two have drifted apart.
    if (GetPaperID(dm, dm->wPaperIndex) == wanted) return dm->wPaperIndex;
    return GetPaperIndex(dm, wanted);
}

// Exchanges sizes and margins only; pixelsX and pixelsY keep their order. Two calls restore the
// record.
void RotatePaperFormat(PaperFormat* r) {
    if (!r) return;
    std::swap(r->width, r->length);
    std::swap(r->printableWidth, r->printableLength);
    std::swap(r->marginX, r->marginY);
}

// ---------------------------------------------------------------------------
// Layout life

void InitLayout(LayoutRecord* layout, LONG n) {
    if (!layout) return;
    std::memset(layout, 0, sizeof *layout);
    // A count of 0 means one page per sheet, while a negative count switches the layout off.
    LONG pages = n == 0 ? 1 : n;
    layout->pagesPerSheet = pages > 0 ? pages : -1;
    layout->currentGeometry = 1;
    // Scales are fractions of this denominator, so 1000 over 1000 is 1:1. RecalcSubPage changes it
    // to 100 while a zoom applies, and scale and denominator must be changed together.
    layout->scaleDenominator = 1000;
    layout->initialXScale = 1000;
    layout->initialYScale = 1000;
    // The scalers read the current geometry before the first sub-page is
    // computed: 1:1 until then.
    layout->geometry.xScale = 1000;
    layout->geometry.yScale = 1000;
}

void DefaultLayout(OutputSink* sink) {
    if (sink) sink->layout.orientationKept = 1;
}

void InitSubPages(OutputSink* sink) {
    if (!sink) return;
    LayoutRecord& l = sink->layout;
    // The sink's own records are filled in place. A result of 0 means no layout applies, and the
    // grid and origins are then left alone.
    const LONG n = InitPaperSelInfo(sink, &l.sel, &l.info);
    if (n != 0) InitSubPagesEx(sink, &l.sel, &l.info, n);
}

// Margins arrive in 1/720 inch and are stored in dots: 360 at 600 dpi becomes 300. Horizontal
// margins use the x resolution and vertical ones the y resolution.
void InitLayoutInfo(OutputSink* sink, LayoutInfo* info) {
    if (!sink || !sink->devmode || !info) return;
    DRIVERDEVMODE* dm = sink->devmode;
    const i64 xdpi = Dpi(dm->dm.dmPrintQuality), ydpi = Dpi(dm->dm.dmYResolution);
    const DWORD opt = dm->dwOptions;
    info->v[LI_MarginLeft] = Dots(dm->wNupLeftMargin, xdpi);
    info->v[LI_MarginRight] = Dots(dm->wNupRightMargin, xdpi);
    info->v[LI_MarginTop] = Dots(dm->wNupTopMargin, ydpi);
    info->v[LI_MarginBottom] = Dots(dm->wNupBottomMargin, ydpi);
    info->v[LI_Gutter] = Dots(dm->wNupCenterMargin, xdpi);
    info->v[LI_PaperLocked] = 1;
    info->v[LI_Border] = (dm->bNup & DMNUP_BORDER) ? 1 : 0;
    info->v[LI_MarksOnly] = 0;
    // A zoom that is not positive is no zoom: it would mirror or collapse
    // the page.
    info->v[LI_Zoom] = dm->sZoomPercent > 0 ? dm->sZoomPercent : 0;
    // The three order options are stored inverted: with none of the bits set, pages run along
    // rows, from the top and from the left.
    info->v[LI_RowsFirst] = (opt & DMOPT_SUBPAGE_ADVANCE) ? 0 : 1;
    info->v[LI_TopToBottom] = (opt & 0x20) ? 0 : 1;
    info->v[LI_LeftToRight] = (opt & 0x10) ? 0 : 1;
    info->v[LI_Reserved] = 0;
    // This starts the word afresh with the booklet mode alone. When info is the sink's own record
    // it also wipes the job bits, so the own word must be read after this line.
    info->v[LI_SortWord] = static_cast<LONG>(BookletMode(dm));

    // The back-cover and stacking bits belong to the job: they go into the
    // sink's own sort word whatever record info is.
    LayoutRecord& own = sink->layout;
    DWORD sort = SortWord(own);
    // With the cover option off, the back-cover bit is left as it stands.
    if (dm->wBackCover & DMCOVER_ON) {
        if (dm->wBackCover & DMCOVER_METHOD_MASK) sort |= SORT_BACK_COVER;
        else sort &= ~SORT_BACK_COVER;
    }
    sort &= ~(SORT_REVERSE_A | SORT_REVERSE_B);
    if (GetDstTrayStackOrder(dm, dm->wBinIndex)) sort |= SORT_REVERSE_B;
    SetSortWord(own, sort);
}

// Decides both reversal bits anew from the output bin. Staple 0 with stack 0 sets A and B, 0 with
// 1 sets B alone, 1 with 1 sets A alone, and 1 with 0 sets neither.
void DoJobReversalWithStapling(OutputSink* sink, LayoutInfo*) {
    if (!sink || !sink->devmode) return;
    DRIVERDEVMODE* dm = sink->devmode;
    const BOOL staple = GetDstTrayStapleDir(dm, dm->wBinIndex);
    const BOOL stack = GetDstTrayStackOrder(dm, dm->wBinIndex);
    DWORD sort = SortWord(sink->layout) & ~(SORT_REVERSE_A | SORT_REVERSE_B);
    if (staple == 0) sort |= SORT_REVERSE_B;
    if (staple == stack) sort |= SORT_REVERSE_A;
    SetSortWord(sink->layout, sort);
}

// Returns the pages per sheet, or 0 when no layout applies. The first match decides: booklet,
// zoom, fit to paper, binding margins, then N-up. Even when sel and info are temporaries, the
// sink's own sort word, sheet and page count can change, and the devmode's paper index is
// corrected.
LONG InitPaperSelInfo(OutputSink* sink, PaperSelInfo* sel, LayoutInfo* info) {
    if (!sink || !sink->devmode || !sel || !info) return 0;
    DRIVERDEVMODE* dm = sink->devmode;
    LayoutRecord& own = sink->layout;
    const DWORD opt = dm->dwOptions;

    InitLayoutInfo(sink, info);
    LONG n = dm->bNup & DMNUP_PAGES_MASK;
    bool noBorder = false, booklet = false, bookletMode1 = false;
    LONG duplexOverride = 0;
    DWORD lockA = 0, lockB = 0;
    LONG zoom = 0;

    // A booklet (mode 1, or 4 for each sheet) is folded from two-sided
    // sheets: on a printer without a duplex unit none is made, and the pages
    // print one-sided in their own order, never with a duplex command. The
    // speed and duplicate orders print two pages a side on one-sided sheets
    // as well, and stay.
    const DWORD asked = SortWord(own) & SORT_BOOKLET_MASK;
    if ((asked == 1 || asked == 4) && LacksDuplexUnit(dm)) SetSortWord(own, SortWord(own) & ~SORT_BOOKLET_MASK);
    // Read again because the line above may have cleared it. The mode comes from the sink's own
    // word rather than from info, so a call with temporary records still follows the job's mode.
    const DWORD mode = SortWord(own) & SORT_BOOKLET_MASK;
    if (mode != 0) {
        n = 2;
        bookletMode1 = mode == 1;
        // This must be read before the selection is filled from the devmode below. Modes other
        // than 1 and 4 become two-sided only if the earlier selection already was; a zeroed
        // selection counts as one-sided.
        const LONG previous = sel->v[PSI_Duplex];
        if (mode == 1 || mode == 4 || previous == 2 || previous == 3) duplexOverride = 2;
        noBorder = booklet = true;
        lockB = DMOPT_LOCK_BOOKLET;
    } else if (opt & DMOPT_ZOOM) {
        n = 1;
        noBorder = true;
        zoom = -1;  // keep the devmode's zoom
        lockA = lockB = DMOPT_LOCK_ZOOM;
    } else if (opt & DMOPT_DESTPAPER_MASK) {
        // Fit to paper combines with N-up: a count above 1 keeps its grid and its border.
        if (n <= 1) {
            n = 1;
            noBorder = true;
        }
        lockB = DMOPT_LOCK_FIT;
    } else if (n <= 1 && (info->v[LI_MarginLeft] || info->v[LI_MarginTop] || info->v[LI_MarginRight] ||
                          info->v[LI_MarginBottom])) {
        n = 1;
        noBorder = true;
        lockA = lockB = DMOPT_LOCK_BINDING;
        // Without the lock option the page prints at 100 % and is only shifted by the margins.
        // With it the zoom stays 0, and RecalcNUPScaling shrinks the page into the cell that the
        // margins leave.
        if (!(opt & DMOPT_LOCK_BINDING)) zoom = 100;
    } else if (n <= 1) {
        // A plain one-page job: the count of -1 makes later calls to RecalcSubPage return at once.
        own.pagesPerSheet = -1;
        return 0;
    } else {
        lockA = lockB = DMOPT_LOCK_NUP;
    }

    sel->v[PSI_PaperId] = dm->dm.dmPaperSize;
    // Index and id must agree before they are copied into the selection, so the corrected index is
    // also written back to the devmode.
    dm->wPaperIndex = static_cast<WORD>(ValidateCurrPaperIndex(dm));
    sel->v[PSI_PaperIndex] = dm->wPaperIndex;
    sel->v[PSI_PaperLength] = dm->dm.dmPaperLength;
    sel->v[PSI_PaperWidth] = dm->dm.dmPaperWidth;
    sel->v[PSI_Duplex] = dm->dm.dmDuplex;
    sel->v[PSI_Orientation] = dm->dm.dmOrientation;
    const LONG tray = GetTraySelect(dm, dm->wTrayIndex);
    const LONG bin = GetDstTraySelect(dm, dm->wBinIndex);
    sel->v[PSI_TraySelect] = tray == -1 ? 1 : tray;
    sel->v[PSI_BinSelect] = bin == -1 ? 1 : bin;

    // A landscape N-up page is laid out on a portrait selection: the margins
    // and the start corner turn with it.
    if (n > 1 && dm->dm.dmOrientation == 2) {
        LONG* v = info->v;
        // All four margins are saved first because each is overwritten. They move round by one
        // side: a left margin of 100 alone becomes a bottom margin of 100.
        const LONG left = v[LI_MarginLeft], top = v[LI_MarginTop];
        const LONG right = v[LI_MarginRight], bottom = v[LI_MarginBottom];
        v[LI_MarginLeft] = top;
        v[LI_MarginTop] = right;
        v[LI_MarginRight] = bottom;
        v[LI_MarginBottom] = left;
        // The visiting order turns too. The default order by rows from the top left becomes one by
        // columns from the bottom left, going upward. The devmode still says landscape, which is
        // how RecalcSubPage later detects the turn.
        const LONG topToBottom = v[LI_TopToBottom], leftToRight = v[LI_LeftToRight];
        v[LI_LeftToRight] = topToBottom;
        v[LI_TopToBottom] = leftToRight ? 0 : 1;
        v[LI_RowsFirst] = v[LI_RowsFirst] ? 0 : 1;
        sel->v[PSI_Orientation] = 1;
    }
    // This has to follow the copy of the devmode's duplex setting, which would otherwise undo the
    // booklet's choice.
    if (duplexOverride) sel->v[PSI_Duplex] = duplexOverride;

    const int fit = FitMode(opt);
    if (fit == 1) {
        const LONG index = dm->bOutputPaper;
        sel->v[PSI_PaperIndex] = index;
        sel->v[PSI_PaperId] = GetPaperID(dm, index);
        GetPaperFormat(dm, &own.sheet, index, 0, dm->dm.dmOrientation);
    } else if (fit == 2) {
        // The sheet that holds two of the current paper side by side.
        PaperFormat current{};
        LONG index = -1;
        if (GetPaperFormat(dm, &current, sel->v[PSI_PaperIndex], 0, 1)) {
            // Paper sizes are in 1/720 inch and the search takes tenths of a millimetre, 254 to
            // the inch. A paper of 6120 x 7920 (8.5 x 11 inches) gives 4318 across and 2794 down,
            // passed with the shorter side first.
            const LONG across = Clamp(2 * static_cast<i64>(current.width) * 254 / 720);
            const LONG down = Clamp(static_cast<i64>(current.length) * 254 / 720);
            index = GetPaperIndexFromLengthAndWidthEx(dm, std::min(across, down), std::max(across, down), 10);
        }
        // Reached both when the current paper is unknown and when no sheet is large enough a
        // match. The booklet mode is cleared along with the layout, so that the job is not ordered
        // for sheets it will not get.
        if (index < 0) {
            own.pagesPerSheet = -1;
            SetSortWord(own, SortWord(own) & ~SORT_BOOKLET_MASK);
            return 0;
        }
        sel->v[PSI_PaperId] = GetPaperID(dm, index);
        sel->v[PSI_PaperIndex] = index;
        GetPaperFormat(dm, &own.sheet, index, 0, dm->dm.dmOrientation);
    }

    // Booklet and fit to paper set only lockB, so their paper is locked whatever the options say.
    // The other modes are locked only if the option bits of their own mode are set.
    if (lockA == 0 || lockB == 0) info->v[LI_PaperLocked] = 1;
    else info->v[LI_PaperLocked] = ((opt & lockA) == lockA && (opt & lockB) == lockB) ? 1 : 0;

    if (noBorder) info->v[LI_Border] = 0;
    // Runs after InitLayoutInfo has set the bits from the stacking order alone, and replaces that
    // choice.
    if (bookletMode1) DoJobReversalWithStapling(sink, info);
    // This comes after the landscape turn on purpose: a booklet's two pages run left to right in
    // either orientation.
    if (booklet) info->v[LI_RowsFirst] = info->v[LI_TopToBottom] = info->v[LI_LeftToRight] = 1;
    // A zoom of -1 keeps the value from the devmode. In the other modes 0 is written, so a
    // percentage left in the devmode has no effect unless its option is on.
    if (zoom >= 0) info->v[LI_Zoom] = zoom;
    return n;
}

LONG GetRowsAndColsPerSheet(LONG n, LONG orientation, LONG* rows, LONG* columns) {
    // Counts outside the table are sent to its 0 x 0 entry, so they end in -1 just like counts
    // that are not offered, such as 7.
    if (n < 0 || n > 16) n = 0;
    LONG r = choices[n].rows, c = choices[n].columns;
    if (orientation != 1) std::swap(r, c);
    if (rows) *rows = r;
    if (columns) *columns = c;
    const LONG pages = r * c;
    return pages ? pages : -1;
}

// The steps depend on each other: the grid, then its sheet, then the cell origins, then the
// current cell. DetermineBestFit and RecalcSubPage read the selection from the sink's layout, so
// sel must be that record or match it; both callers here pass the record itself.
void InitSubPagesEx(OutputSink* sink, PaperSelInfo* sel, LayoutInfo* info, LONG n) {
    if (!sink || !sink->devmode || !sel || !info || n == 0) return;
    LayoutRecord& l = sink->layout;
    LONG rows = 0, columns = 0;
    l.pagesPerSheet = GetRowsAndColsPerSheet(n, sel->v[PSI_Orientation], &rows, &columns);
    // Without its sheet there is nothing to lay out on: the layout goes off
    // rather than working on a sheet of no size.
    if (!GetPaperFormat(sink->devmode, &l.sheet, sel->v[PSI_PaperIndex], 0, sel->v[PSI_Orientation]))
        l.pagesPerSheet = -1;
    if (l.pagesPerSheet > 0)
        InitNUPSubPages(sink, rows, columns, info, info->v[LI_Border] ? NUP_BORDER_SCALE : 1000, sel->v[PSI_Duplex]);
    RecalcSubPage(sink);
}

// Measures the printable area in dots and, if the cells lie across the sheet, turns the sheet once
// and measures again. The caller's rows and columns may come back exchanged.
void DetermineBestFit(OutputSink* sink, LONG* columns, LONG* rows, LONG* printableWidth, LONG* printableLength) {
    if (!sink || !sink->devmode || !columns || !rows || !printableWidth || !printableLength) return;
    DRIVERDEVMODE* dm = sink->devmode;
    LayoutRecord& l = sink->layout;
    const i64 xdpi = Dpi(dm->dm.dmPrintQuality), ydpi = Dpi(dm->dm.dmYResolution);
    l.orientationKept = 1;
    for (int pass = 0; pass < 2; ++pass) {
        LONG w = Dots(l.sheet.width, xdpi), len = Dots(l.sheet.length, ydpi);
        *printableWidth = Dots(l.sheet.printableWidth, xdpi);
        *printableLength = Dots(l.sheet.printableLength, ydpi);
        if (*columns <= 0 || *rows <= 0) return;
        const LONG cw = *printableWidth / *columns, ch = *printableLength / *rows;
        if (pass == 1) std::swap(w, len);
        // For a 4800 x 6400 sheet, printable to its edges, with one column and two rows, the cells
        // are 4800 x 3200: wide cells on an upright sheet. After the turn, two columns on 6400 x
        // 4800 give upright cells of 3200 x 4800.
        if ((w >= len && cw >= ch) || (w <= len && cw <= ch)) return;
        if (pass == 1) return;
        // The cells would lie across the sheet: turn the sheet.
        PaperFormat turned{};
        const LONG orientation = l.sel.v[PSI_Orientation] == 1 ? 2 : 1;
        // If the turned paper cannot be had, sheet, grid and measures all stay as they were and
        // still fit each other.
        if (!GetPaperFormat(dm, &turned, l.sel.v[PSI_PaperIndex], 0, orientation)) return;
        l.sheet = turned;
        // InitNUPSubPages needs this mark, because the selection goes on naming the orientation
        // from before the turn.
        l.orientationKept = 0;
        std::swap(*columns, *rows);
    }
}

// Fills the origin table in visiting order: entries 0 to n - 1 for the front of the sheet and n to
// 2n - 1 for the back. RecalcSubPage indexes it by slot.
void InitNUPSubPages(OutputSink* sink, LONG rows, LONG columns, const LayoutInfo* info, LONG scale, LONG duplex) {
    if (!sink || !sink->devmode || !info || rows <= 0 || columns <= 0) return;
    LayoutRecord& l = sink->layout;
    LONG pw = 0, pl = 0;
    DetermineBestFit(sink, &columns, &rows, &pw, &pl);
    if (static_cast<i64>(rows) * columns > NUP_MAX_CELLS) return;

    const LONG* v = info->v;
    const i64 left = v[LI_MarginLeft], top = v[LI_MarginTop], right = v[LI_MarginRight];
    const i64 bottom = v[LI_MarginBottom], gutter = v[LI_Gutter];
    // Margins and the gutters between cells come off before the division. A width of 4800 with
    // margins of 100 on each side, two columns and a gutter of 50 gives cells of 2275, and the
    // second column starts at 2275 + 50 + 100 = 2425.
    const i64 cellW = (pw - left - right - (columns - 1) * gutter) / columns;
    const i64 cellH = (pl - top - bottom - (rows - 1) * gutter) / rows;

    i64 scaledW = cellW, scaledH = cellH;
    // The cell shrinks to leave room for the border and is centred in its place: at scale 950 a
    // width of 2000 becomes 1900 with an offset of 50. The origins still step by the full cell.
    if (v[LI_Border]) {
        scaledW = cellW * scale / 1000;
        scaledH = cellH * scale / 1000;
    }
    const i64 offX = (cellW - scaledW) / 2, offY = (cellH - scaledH) / 2;
    l.cellWidth = Clamp(scaledW);
    l.cellHeight = Clamp(scaledH);
    l.centerOffsetX = Clamp(offX);
    l.centerOffsetY = Clamp(offY);

    LONG orientation = l.sel.v[PSI_Orientation];
    // The orientation meant here is that of the sheet as it now lies, after a possible turn.
    if (!l.orientationKept) orientation = orientation == 2 ? 1 : 2;
    // On a landscape sheet 2 and 3 change roles. Any value other than 2 becomes 2, which affects
    // only the origins of the back.
    if (orientation == 2) duplex = duplex == 2 ? 3 : 2;
    // The binding edge of the back of a sheet.
    const i64 backX = duplex == 2 ? left : right;
    // Mode 2 turns the back top to bottom, so its cells start after the bottom margin; otherwise
    // left and right trade places and they start after the right margin.
    const i64 backY = duplex == 2 ? bottom : top;

    const LONG n = rows * columns;
    const bool rowsFirst = v[LI_RowsFirst] != 0;
    const LONG outer = rowsFirst ? rows : columns, inner = rowsFirst ? columns : rows;
    LONG k = 0;
    // k is the page's place in the visiting order, not its place in the grid. On a 2 x 2 grid from
    // the top left, page 1 is the right neighbour of page 0 when rows go first and the cell below
    // it when columns do.
    for (LONG o = 0; o < outer; ++o) {
        for (LONG in = 0; in < inner; ++in, ++k) {
            const LONG i = rowsFirst ? in : o;  // column visit index
            const LONG j = rowsFirst ? o : in;  // row visit index
            const LONG c = v[LI_LeftToRight] ? i : columns - 1 - i;
            const LONG r = v[LI_TopToBottom] ? j : rows - 1 - j;
            const i64 baseX = cellW * c + offX + c * gutter;
            const i64 baseY = (cellH + gutter) * r + offY;
            l.origins[k][0] = Clamp(baseX + left);
            l.origins[k][1] = Clamp(baseY + top);
            l.origins[n + k][0] = Clamp(baseX + backX);
            l.origins[n + k][1] = Clamp(baseY + backY);
        }
    }
}

// Tells whether the new selection needs a fresh layout; a missing record counts as a change.
BOOL ForcedPageInit(const PaperSelInfo* newSel, const PaperSelInfo* currentSel) {
    if (!newSel || !currentSel) return TRUE;
    const LONG* a = newSel->v;
    const LONG* b = currentSel->v;
    if (a[PSI_PaperId] != b[PSI_PaperId]) return TRUE;
    // Custom papers share an id, so their sizes decide, and a change of orientation alone does not
    // force a new layout for them.
    if (IsCustomPaperID(static_cast<WORD>(a[PSI_PaperId])))
        return !(a[PSI_PaperLength] == b[PSI_PaperLength] && a[PSI_PaperWidth] == b[PSI_PaperWidth]);
    return a[PSI_Orientation] != b[PSI_Orientation];
}

void NewSubPage(OutputSink* sink) {
    if (!sink || !sink->devmode) return;
    LayoutRecord& l = sink->layout;
    l.subPageOpen = 1;
    // With several pages on locked paper the selection is not even examined, so the grid cannot
    // change in the middle of a sheet.
    if (l.info.v[LI_PaperLocked] == 0 || l.pagesPerSheet == 1) {
        PaperSelInfo sel{};
        LayoutInfo info{};
        const LONG n = InitPaperSelInfo(sink, &sel, &info);
        // On locked paper the four entries from the paper id on are taken from the current
        // selection, so the paper id can no longer be what forces a new layout.
        if (l.info.v[LI_PaperLocked] != 0)
            std::memcpy(&sel.v[PSI_PaperId], &l.sel.v[PSI_PaperId], 4 * sizeof(LONG));
        if (n != 0 && ForcedPageInit(&sel, &l.sel)) {
            // The sort word is the job's: a new paper does not change how the
            // job is ordered or routed.
            info.v[LI_SortWord] = l.info.v[LI_SortWord];
            // Both records must be stored before the call, which reads the selection through the
            // sink as well.
            l.sel = sel;
            l.info = info;
            InitSubPagesEx(sink, &l.sel, &l.info, n);
            return;
        }
    }
    // The paper is unchanged, so only the next cell is computed. If InitPaperSelInfo has just
    // switched the layout off, this returns at once.
    RecalcSubPage(sink);
}

void EndSubPage(OutputSink* sink) {
    if (sink) sink->layout.subPageOpen = 0;
}

// Derives the geometry of the current cell from the page counter: origin, scale, zoom and
// translation in this order, since each step reads what the one before it left.
void RecalcSubPage(OutputSink* sink) {
    if (!sink || !sink->devmode) return;
    DRIVERDEVMODE* dm = sink->devmode;
    LayoutRecord& l = sink->layout;
    if (!LayoutOn(l)) return;
    const LONG n = l.pagesPerSheet;
    // With 4 pages a side and duplex there are 8 slots: counter 5 gives slot 5 on the back, and
    // counter 9 gives slot 1 on the front of the next sheet.
    const LONG slot = PositiveMod(sink->subPageCounter, CellSlots(sink));
    const bool back = slot / n == 1;

    SubPageGeometry& g = l.geometry;
    l.cellOriginX = l.origins[slot][0];
    l.cellOriginY = l.origins[slot][1];
    g.printOriginX = g.pageOriginX = l.cellOriginX;
    g.printOriginY = g.pageOriginY = l.cellOriginY;
    g.xScale = l.initialXScale;
    g.yScale = l.initialYScale;
    sink->pageFlags &= static_cast<BYTE>(~PF_BORDER_DRAWN);

    // The logical page in the orientation of the sheet's selection. A page
    // that cannot be found measures 0 and is not scaled.
    PaperFormat page{};
    if (GetPaperFormat(dm, &page, 0, dm->dm.dmPaperSize, dm->dm.dmOrientation) &&
        dm->dm.dmOrientation != l.sel.v[PSI_Orientation])
        RotatePaperFormat(&page);

    // RecalcNUPScaling writes thousandths, so the denominator is reset in case an earlier page
    // left it at 100.
    l.scaleDenominator = 1000;
    const LONG zoom = l.info.v[LI_Zoom];
    // With several pages or a border the whole paper is fitted into the cell; a single page
    // without a border is fitted by its printable area.
    RecalcNUPScaling(sink, &page, n != 1 || l.info.v[LI_Border] != 0, zoom == 0);

    if (zoom != 0) {
        LONG left = l.info.v[LI_MarginLeft], top = l.info.v[LI_MarginTop];
        LONG right = l.info.v[LI_MarginRight], bottom = l.info.v[LI_MarginBottom];
        LONG duplex = l.sel.v[PSI_Duplex];
        if (l.sel.v[PSI_Orientation] == 2) duplex = duplex == 2 ? 3 : 2;
        // The margins change sides on the back by the same rule that InitNUPSubPages uses for the
        // back origins.
        if (back) {
            if (duplex == 2) std::swap(top, bottom);
            else if (duplex == 3) std::swap(left, right);
        }
        // A binding margin on the far side only: the zoomed page keeps its
        // far edge, so its origin moves by the growth.
        if (right != 0 && left == 0 && g.xScale != 0) {
            // The printable area was centred in the cell, so taking twice its offset from the cell
            // width gives back its fitted width. A cell of 4000 with an offset of 500 gives 3000.
            i128 t = static_cast<i128>(l.cellWidth) - 2 * (static_cast<i128>(g.printOriginX) - l.cellOriginX);
            // The fitted width is taken back to full size and zoomed, and the difference is the
            // growth. For 3000 at scale 750 and zoom 100 this is 4000 - 3000, and the origin moves
            // left by 1000.
            t = t * 1000 * zoom / g.xScale / 100 - t;
            if (t != 0) g.printOriginX = Clamp128(g.printOriginX - t);
        }
        if (bottom != 0 && top == 0 && g.yScale != 0) {
            i128 t = static_cast<i128>(l.cellHeight) - 2 * (static_cast<i128>(g.printOriginY) - l.cellOriginY);
            t = t * 1000 * zoom / g.yScale / 100 - t;
            if (t != 0) g.printOriginY = Clamp128(g.printOriginY - t);
        }
        l.scaleDenominator = 100;
        // The zoom may replace the scales only now, because the shifts above divide by the fitted
        // ones.
        g.xScale = g.yScale = zoom;
    }

    PDL_SetTranslation(sink, &l);
    l.turned = dm->dm.dmOrientation != l.sel.v[PSI_Orientation] ? 1 : 0;
    l.angle = 90;
}

void RecalcNUPScaling(OutputSink* sink, const PaperFormat* page, BOOL fitPaper, BOOL noZoom) {
    if (!sink || !sink->devmode || !page) return;
    DRIVERDEVMODE* dm = sink->devmode;
    LayoutRecord& l = sink->layout;
    SubPageGeometry& g = l.geometry;
    const i64 xdpi = Dpi(dm->dm.dmPrintQuality), ydpi = Dpi(dm->dm.dmYResolution);
    const i64 pw = Dots(page->printableWidth, xdpi), pl = Dots(page->printableLength, ydpi);
    const i64 w = Dots(page->width, xdpi), h = Dots(page->length, ydpi);
    const i64 refW = fitPaper ? w : pw, refH = fitPaper ? h : pl;
    const i64 cellW = l.cellWidth, cellH = l.cellHeight;

    // A page without a size cannot be fitted: it stays 1:1.
    LONG xs = 1000, ys = 1000;
    if (refW > 0 && refH > 0) {
        if (noZoom) {
            // The smaller of the two ratios is chosen so that the page fits both ways; the cross
            // products compare them without rounding. A page of 4800 x 6600 in a cell of 2400 x
            // 3200 could take 500 or 484, and gets 484.
            xs = ys = Clamp(cellW * refH < cellH * refW ? cellW * 1000 / refW : cellH * 1000 / refH);
        } else {
            // Each axis fills the cell on its own. RecalcSubPage asks for this only with a zoom,
            // and then replaces both scales after using them for its shifts.
            xs = Clamp(cellW * 1000 / refW);
            ys = Clamp(cellH * 1000 / refH);
        }
    }
    g.xScale = xs;
    g.yScale = ys;
    const i64 spw = pw * xs / 1000, spl = pl * ys / 1000;
    const i64 sw = w * xs / 1000, sh = h * ys / 1000;
    // Paper and printable area are each centred on the cell. When only the printable area was
    // fitted, the paper can be larger than the cell, and its origin then lies before the cell's.
    g.pageOriginX = Clamp(l.cellOriginX + (cellW - sw) / 2);
    g.pageOriginY = Clamp(l.cellOriginY + (cellH - sh) / 2);
    g.printOriginX = Clamp(l.cellOriginX + (cellW - spw) / 2);
    g.printOriginY = Clamp(l.cellOriginY + (cellH - spl) / 2);
    g.scaledPrintWidth = Clamp(spw);
    g.scaledPrintLength = Clamp(spl);
    g.scaledPageWidth = Clamp(sw);
    g.scaledPageLength = Clamp(sh);
}

void PDL_SetTranslation(OutputSink* sink, LayoutRecord* layout) {
    if (!sink || !layout) return;
    const DRIVERDEVMODE* dm = sink->devmode;
    // Without the option the translation is zero rather than stale, because the position scalers
    // add it in either case.
    if (!dm || !(dm->dwOptions & DMOPT_TRANSLATION)) {
        layout->translateX = layout->translateY = 0;
        return;
    }
    const SubPageGeometry& g = layout->geometry;
    // The translation is relative to the cell origin: the centring offset plus the distance from
    // the cell to the printable area.
    const i64 tx = static_cast<i64>(layout->centerOffsetX) + g.printOriginX - layout->cellOriginX;
    const i64 ty = static_cast<i64>(layout->centerOffsetY) + g.printOriginY - layout->cellOriginY;
    if (layout->sel.v[PSI_Orientation] == dm->dm.dmOrientation) {
        layout->translateX = Clamp(tx);
        layout->translateY = Clamp(ty);
    } else {
        // On a turned page the axes change places and x starts from the far end of the scaled
        // page. With tx 20, ty 30 and a scaled length of 3000 the result is (3030, 20).
        layout->translateX = Clamp(ty + g.scaledPrintLength);
        layout->translateY = Clamp(tx);
    }
}

void CopyLayout(LayoutRecord* dest, const LayoutRecord* src) {
    if (!dest || !src) return;
    // A memmove allows source and destination to be the same record.
    std::memmove(dest, src, sizeof *dest);
    dest->currentGeometry = 1;  // the copy's own geometry entry
}

LONG GetSubPage(OutputSink* sink, LONG position) {
    if (!sink || !LayoutOn(sink->layout)) return 0;
    // Positions before the first page wrap backward: with 4 slots, -1 is slot 3. The same rule
    // picks the cell in RecalcSubPage.
    return PositiveMod(position, CellSlots(sink));
}

// With a paper id of -1, ForcedPageInit reports a change against any selection that holds another
// id.
void SetPaperInfoToUnknown(PaperSelInfo* sel) {
    if (!sel) return;
    for (int i : {PSI_PaperId, PSI_PaperIndex, PSI_PaperLength, PSI_PaperWidth, PSI_Orientation, PSI_Duplex,
                  PSI_TraySelect, PSI_BinSelect})
        sel->v[i] = -1;
}

// ---------------------------------------------------------------------------
// Sub-page mapping

BOOL NupMappingActive(const OutputSink* sink) {
    // The scalers below return their input unchanged when this is false. The test of the
    // denominator is what protects the division in ScaleBy.
    return sink && sink->devmode && (sink->devmode->dwOptions & DMOPT_DEVICE_SCALING) && LayoutOn(sink->layout) &&
           sink->layout.scaleDenominator > 0;
}

namespace {
// Multiplies before dividing and drops the fraction toward zero.
i64 ScaleBy(const OutputSink* sink, i64 v, LONG scale) { return v * scale / sink->layout.scaleDenominator; }
}  // namespace

LONG ScaleNupWd(const OutputSink* sink, LONG w) {
    return NupMappingActive(sink) ? Clamp(ScaleBy(sink, w, sink->layout.geometry.xScale)) : w;
}

LONG ScaleNupHt(const OutputSink* sink, LONG h) {
    return NupMappingActive(sink) ? Clamp(ScaleBy(sink, h, sink->layout.geometry.yScale)) : h;
}

LONG CalScaledWd(const OutputSink* sink, LONG pos, LONG w) {
    if (!NupMappingActive(sink)) return w;
    const LONG s = sink->layout.geometry.xScale;
    // Scaling both ends and subtracting keeps neighbouring pieces joined. At half size, widths of
    // 1 at positions 1 and 2 give 1 and 0, together the scaled width of 2; scaled alone, both
    // would vanish.
    return Clamp(ScaleBy(sink, static_cast<i64>(pos) + w, s) - ScaleBy(sink, pos, s));
}

LONG CalScaledHt(const OutputSink* sink, LONG pos, LONG h) {
    if (!NupMappingActive(sink)) return h;
    const LONG s = sink->layout.geometry.yScale;
    return Clamp(ScaleBy(sink, static_cast<i64>(pos) + h, s) - ScaleBy(sink, pos, s));
}

LONG ScaleNupPosX(const OutputSink* sink, LONG x, LONG quadrant) {
    if (!NupMappingActive(sink)) return x;
    const i64 scaled = ScaleBy(sink, x, sink->layout.geometry.xScale);
    // The sign is negative in quadrants 1 and 2, which measure back from the translation: 1000 at
    // half size with a translation of 3000 gives 2500. The mask keeps the index inside the table.
    return Clamp(scaled * addsub[0][quadrant & 3] + sink->layout.translateX);
}

LONG ScaleNupPosY(const OutputSink* sink, LONG y, LONG quadrant) {
    if (!NupMappingActive(sink)) return y;
    const i64 scaled = ScaleBy(sink, y, sink->layout.geometry.yScale);
    // For y the sign is negative in quadrants 2 and 3.
    return Clamp(scaled * addsub[1][quadrant & 3] + sink->layout.translateY);
}

void ISectRect(RECTL* result, const RECTL* a, const RECTL* b) {
    if (!result || !a || !b) return;
    // Built aside so that result may be one of the two inputs.
    RECTL r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
            std::min(a->bottom, b->bottom)};
    // Rectangles that do not meet give all zeros; those that merely touch keep their place with no
    // width or height.
    if (r.left > r.right || r.top > r.bottom) r = RECTL{0, 0, 0, 0};
    *result = r;
}

// Gives the clip in page units, before scaling. On FALSE the result is not written, so the
// caller's own clip stands.
BOOL AdjustClippingForNUP(const OutputSink* sink, RECTL* result, const RECTL* rect) {
    if (!result || !NupMappingActive(sink)) return FALSE;
    const LayoutRecord& l = sink->layout;
    const SubPageGeometry& g = l.geometry;
    const LONG d = l.scaleDenominator;
    if (g.xScale <= 0 || g.yScale <= 0) return FALSE;
    // A page reduced on both axes gets no extra clip; one axis at 1:1 or larger is enough to need
    // it.
    if (g.xScale < d && g.yScale < d) return FALSE;
    // Takes the scaled printable size back to page units: 4000 dots at a zoom of 200 over 100 are
    // 2000.
    const LONG w = Clamp(static_cast<i64>(g.scaledPrintWidth) * d / g.xScale);
    const LONG len = Clamp(static_cast<i64>(g.scaledPrintLength) * d / g.yScale);
    const RECTL page = l.turned ? RECTL{0, 0, len, w} : RECTL{0, 0, w, len};
    if (rect) ISectRect(result, &page, rect);
    else *result = page;
    return TRUE;
}

// Turns a text direction vector along with the page; for a page that is not turned it stays as it
// is.
void SetNupTextDirection(const OutputSink* sink, LONG orientation, POINTL* vector) {
    if (!vector || !NupMappingActive(sink) || sink->layout.turned != 1) return;
    const LONG x = vector->x, y = vector->y;
    // Orientation 1 gives (0, 1) whatever came in. Otherwise vectors along an axis make a quarter
    // turn, (1, 0) to (0, 1) and (0, 1) to (-1, 0), and a slanted one has one sign flipped. The
    // old values were saved because the vector is overwritten.
    if (orientation == 1) *vector = POINTL{0, 1};
    else if (x == 0) *vector = POINTL{Clamp(-static_cast<i64>(y)), 0};
    else if (y == 0) *vector = POINTL{0, x};
    else if ((x > 0) == (y > 0)) vector->x = Clamp(-static_cast<i64>(x));
    else vector->y = Clamp(-static_cast<i64>(y));
}
