// The trapezoid engine: edge lists, Bezier flattening, sort, sweep, merge
// and the polygon output; the engine hooks and the two fill entries.
#include "graphics/vector/trapeng.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/device/outfuncs.h"
#include "graphics/device/pdev.h"
#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/stateobj.h"
#include "records/devmode.h"

namespace {

constexpr LONG CC_OBJECT_VECTOR = 9;
constexpr LONG FLAT_ENOUGH = 256;  // 1/16 dot
constexpr int MAX_SUBDIVISION = 16;
constexpr LONG SORT_STEP_LIMIT = 25;
constexpr LONG SHELL_RANGE = 7;
constexpr LONG BAND_X_MASK = ~511;  // x at a band bottom: a multiple of 1/8 dot

std::atomic<bool> g_failTrapGrowth{false};
std::atomic<bool> g_failEdgeGrowth{false};
std::atomic<bool> g_referenceSweep{false};

LONG Sat(int64_t v) {
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<LONG>(v);
}

void Text(PDEV* pdev, const char* text) { pdev->Write(text, static_cast<LONG>(std::strlen(text))); }

// ---------------------------------------------------------------------------
// Edge lists.

// Every edge is kept: a list that dropped edges would leave a sum
// unbalanced and fill from the path to the clip's far edge. A list that
// cannot grow fails, and the fill that built it fails with it.
void Push(VList* list, const VEdge& edge) {
    if (list->failed) return;
    std::vector<VEdge>& v = list->edges;
    if (v.size() == v.capacity()) {
        if (g_failEdgeGrowth.load(std::memory_order_relaxed) && !v.empty()) {
            list->failed = true;
            return;
        }
        try {
            v.reserve(std::max<size_t>(VLIST_START, v.size() + v.size() / 2));
        } catch (const std::bad_alloc&) {
            list->failed = true;
            return;
        }
    }
    v.push_back(edge);
    list->capacity = static_cast<DWORD>(std::min<size_t>(v.capacity(), 0xFFFFFFFFu));
}

LONG SlopeOf(int64_t dx, int64_t dy) {
    if (dx == 0) return 0;
    const double q = static_cast<double>(dx) / static_cast<double>(dy) * 4096.0 + 0.5;
    if (q >= 2147483647.0) return 0x7FFFFFFF;
    if (q <= -2147483647.0) return -0x7FFFFFFF;
    return static_cast<LONG>(q);
}

void AddVertex(VList* list, EnginePoint a, EnginePoint b) {
    if (a.y == b.y) return;
    const LONG dir = b.y > a.y ? 1 : -1;
    if (b.y < a.y) std::swap(a, b);
    VEdge e{a.x, b.x, a.y, b.y, 0, 0, SlopeOf(int64_t{b.x} - a.x, int64_t{b.y} - a.y)};
    (list->clip ? e.clipDir : e.fillDir) = dir;
    Push(list, e);
}

void AddVertexY(VList* list, LONG x, LONG y, LONG dir) {
    VEdge e{x, x, y, y + 1, 0, 0, 0};
    (list->clip ? e.clipDir : e.fillDir) = dir;
    Push(list, e);
}

EnginePoint Half(EnginePoint p) { return EnginePoint{p.x >> 1, p.y >> 1}; }
EnginePoint Sum(EnginePoint a, EnginePoint b) { return EnginePoint{a.x + b.x, a.y + b.y}; }

void DSpline(VList* list, const EnginePoint p[4], int depth) {
    if (depth >= MAX_SUBDIVISION || maxheight(p) < FLAT_ENOUGH) {
        AddVertex(list, p[0], p[3]);
        return;
    }
    // Halves computed term by term, so nothing overflows.
    const EnginePoint a = Sum(Half(p[0]), Half(p[1]));
    const EnginePoint c = Half(Sum(Half(p[1]), Half(p[2])));
    const EnginePoint d = Sum(Half(p[2]), Half(p[3]));
    const EnginePoint c3{static_cast<LONG>((int64_t{c.x} * 3) >> 1), static_cast<LONG>((int64_t{c.y} * 3) >> 1)};
    const EnginePoint e = Sum(Half(p[0]), Half(p[3]));
    const EnginePoint m{(e.x >> 2) + c3.x, (e.y >> 2) + c3.y};
    const EnginePoint left[4] = {p[0], a, Sum(c, Half(a)), m};
    const EnginePoint right[4] = {m, Sum(c, Half(d)), d, p[3]};
    DSpline(list, left, depth + 1);
    DSpline(list, right, depth + 1);
}

using PointReader = DWORD (*)(const void*, EnginePoint*);

PointReader ReaderOf(DWORD kind, DWORD* pointBytes) {
    switch (kind) {
    case ADS_POINTS_FIX: *pointBytes = 8; return GETPOINT_FXtoFX;
    case ADS_POINTS_32: *pointBytes = 8; return GETPOINT_32toFX;
    case ADS_POINTS_16: *pointBytes = 4; return GETPOINT_16toFX;
    default: return nullptr;
    }
}

// The figure being read: its start, the current point and whether an edge
// was added since it began.
struct Figure {
    EnginePoint start{0, 0};
    EnginePoint last{0, 0};
    bool edgeAdded = false;
    bool open = false;  // begun and not closed
};

void AddEdge(VList* list, Figure* f, EnginePoint to) {
    const size_t before = list->edges.size();
    AddLineTo(list, f->last, to);
    if (list->edges.size() != before || f->last.y != to.y) f->edgeAdded = true;
    f->last = to;
}

void CloseFigure(VList* list, Figure* f) {
    if (f->start.y != f->last.y && f->edgeAdded)
        AddVertex(list, f->last, f->start);
    else if (f->start.y == f->last.y && f->start.x > f->last.x)
        AddLineTo(list, f->last, f->start);
    f->open = false;
}

void Begin(VList* list, Figure* f, EnginePoint p) {
    // An open figure is closed as fills are, so no row stays unbalanced.
    if (f->open) CloseFigure(list, f);
    f->start = f->last = p;
    f->edgeAdded = false;
    f->open = true;
}

// ---------------------------------------------------------------------------
// Sorts.

bool YLess(const VEdge& a, const VEdge& b) { return a.yTop < b.yTop; }
bool XGreater(const VEdge& a, const VEdge& b) {
    if (a.xTop != b.xTop) return a.xTop > b.xTop;
    if (a.slope != b.slope) return a.slope > b.slope;
    return a.fillDir > b.fillDir;
}

template <class Greater>
void ShellSort(VEdge* v, LONG n, Greater greater) {
    for (LONG gap = n / 2; gap > 0; gap /= 2)
        for (LONG i = gap; i < n; ++i)
            for (LONG j = i - gap; j >= 0 && greater(v[j], v[j + gap]); j -= gap) std::swap(v[j], v[j + gap]);
}

void ShellByY(VEdge* v, LONG n) {
    ShellSort(v, n, [](const VEdge& a, const VEdge& b) { return YLess(b, a); });
}

void QuickByY(VEdge* v, LONG lo, LONG hi, LONG* steps) {
    if (hi - lo + 1 <= SHELL_RANGE) {
        ShellByY(v + lo, hi - lo + 1);
        return;
    }
    const LONG pivot = v[lo + (hi - lo) / 2].yTop;
    LONG i = lo;
    LONG j = hi;
    while (i <= j) {
        while (v[i].yTop < pivot) ++i;
        while (v[j].yTop > pivot) --j;
        if (i <= j) {
            std::swap(v[i], v[j]);
            ++i;
            --j;
        }
    }
    const bool shellOnly = *steps > SORT_STEP_LIMIT;
    ++*steps;
    if (shellOnly) {
        if (j > lo) ShellByY(v + lo, j - lo + 1);
        if (i < hi) ShellByY(v + i, hi - i + 1);
        return;
    }
    if (lo < j) QuickByY(v, lo, j, steps);
    if (i < hi) QuickByY(v, i, hi, steps);
}

// ---------------------------------------------------------------------------
// Sweep.

BOOL GrowTraps(TrapList* traps) {
    if (g_failTrapGrowth.load()) return FALSE;
    // The array's size grows by a fixed step; its storage doubles, so that
    // growing does not copy the array every thousand trapezoids.
    const size_t wanted = static_cast<size_t>(traps->capacity) + TRAPS_GROWTH;
    try {
        if (traps->traps.capacity() < wanted) traps->traps.reserve(std::max(wanted, traps->traps.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    traps->capacity += TRAPS_GROWTH;
    return TRUE;
}

// Room for one more trapezoid in the plain sweep: merge first, then grow.
// Merging earlier or later gives the same result: a trapezoid's
// continuations all lie in later bands.
BOOL RoomForOne(TrapList* traps) {
    if (traps->traps.size() < traps->capacity) return TRUE;
    psc_collapsetraps(traps);
    return traps->traps.size() < traps->capacity ? TRUE : GrowTraps(traps);
}

// y of the crossing of a left edge a with a right edge b, or 0 for none.
LONG yintersect(const VEdge& a, const VEdge& b) {
    if (a.xTop == b.xTop) return 0;
    if (a.xBottom == b.xBottom && a.yBottom == b.yBottom) return 0;
    if (a.slope <= b.slope) return 0;
    if (std::min(b.xTop, b.xBottom) >= std::max(a.xTop, a.xBottom)) return 0;
    const int64_t ds = int64_t{a.slope} - b.slope;
    if (ds > 0x7FFFFFFF) return 0;
    const LONG dy = psc_fixeddiv(b.xTop - a.xTop, static_cast<LONG>(ds), 12);
    if (dy == 0x7FFFFFFF || dy == -0x7FFFFFFF) return 0;
    const int64_t y = dy == 0 ? int64_t{a.yTop} + 1 : int64_t{a.yTop} + dy;
    if (y >= std::min(a.yBottom, b.yBottom)) return 0;
    if (y <= std::max(a.yTop, b.yTop)) return 0;
    return static_cast<LONG>(y);
}

// One band of the active edges [first, end): trapezoids and advance. FALSE
// when the array cannot take a trapezoid.
BOOL ConstructTraps(VEdge* active, LONG n, LONG band, LONG fillMask, TrapList* traps) {
    LONG fillSum = 0;
    LONG clipSum = 0;
    bool inside = false;
    for (LONG i = 0; i < n; ++i) {
        VEdge& e = active[i];
        const LONG xb = static_cast<LONG>(
            (int64_t{e.xBottom} - psc_fixedmul(e.slope, e.yBottom - band, 12)) & BAND_X_MASK);
        fillSum += e.fillDir;
        clipSum += e.clipDir;
        const bool now = (fillSum & fillMask) != 0 && (clipSum & 1) != 0;
        if (!inside && now) {
            if (!RoomForOne(traps)) return FALSE;
            traps->traps.push_back(Trapezoid{e.xTop, 0, xb, 0, e.slope, 0, band, e.yTop});
        } else if (inside && !now) {
            Trapezoid& t = traps->traps.back();
            t.xRightTop = e.xTop;
            t.xRightBottom = xb;
            t.rightSlope = e.slope;
        }
        inside = now;
        e.xTop = xb;
        e.yTop = band;
        if (e.yTop >= e.yBottom) e.fillDir = EDGE_DONE;
    }
    // Sums left unbalanced (edges dropped from a full list) leave a
    // trapezoid without its right side: it is not drawn.
    if (inside) traps->traps.pop_back();
    return TRUE;
}

// The band bottom: the lowest of `band`, the ends of the active edges and
// the crossings of two of them, the minimum of yintersect over every pair
// (i < j) of the band's edges, which all share one top, sorted by x. An
// all-pair search is quadratic in every band, so it is found in two steps
// that give the same minimum:
//  - neighbours first: in exact arithmetic the first crossing below the top
//    is between two edges adjacent in x order (an edge between them would
//    have to cross one of them no later);
//  - yintersect rounds (single precision, then to a unit), so a pair further
//    apart may report a y slightly above the neighbours' minimum. Any pair
//    that reports y below a limit has its exact crossing at most
//    limit * 2^-21 + 1 units lower, so it has swapped order by a y a little
//    below the limit. Only the pairs whose order is swapped there (exactly
//    computed) are asked.
int64_t FirstCrossing(const VEdge* active, LONG n, int64_t band, std::vector<__int128>* xs,
                      std::vector<__int128>* mostRight) {
    band = std::min<int64_t>(band, active[n - 1].yBottom);
    if (n < 2) return band;
    for (LONG i = 0; i + 1 < n; ++i) {
        band = std::min<int64_t>(band, active[i].yBottom);
        const LONG y = yintersect(active[i], active[i + 1]);
        if (y != 0) band = std::min<int64_t>(band, y);
    }
    const int64_t top = active[0].yTop;
    if (band <= top + 1) return band;  // no crossing can be higher
    const int64_t reach = band - top;
    const int64_t probe = reach + 2 + (reach >> 19);
    // x at the probe, times 4096 (exact: slopes carry 12 fraction bits), and
    // the rightmost of them up to each edge: the pairs of an edge are
    // searched back from it only as far as an earlier edge can be at or
    // right of it, so a band in order costs a pass, not a scan of every
    // earlier edge for each edge that ties with one.
    xs->resize(static_cast<size_t>(n));
    std::vector<__int128>& most = *mostRight;
    most.resize(static_cast<size_t>(n));
    (*xs)[0] = most[0] = static_cast<__int128>(active[0].xTop) * 4096 + static_cast<__int128>(active[0].slope) * probe;
    for (LONG j = 1; j < n; ++j) {
        const __int128 xj = static_cast<__int128>(active[j].xTop) * 4096 + static_cast<__int128>(active[j].slope) * probe;
        (*xs)[j] = xj;
        if (most[j - 1] >= xj) {
            // Some earlier edge is at or right of this one at the probe.
            for (LONG i = j - 1; i >= 0 && most[i] >= xj; --i) {
                if ((*xs)[i] < xj) continue;
                const LONG y = yintersect(active[i], active[j]);
                if (y != 0) band = std::min<int64_t>(band, y);
            }
        }
        most[j] = std::max(most[j - 1], xj);
    }
    return band;
}

// The plain sweep: every pair of a band's edges asked for a crossing, each
// band's trapezoids pushed as they are and merged when the array is full.
BOOL DecomposeReference(VEdge* v, LONG count, LONG fillMask, TrapList* traps) {
    LONG first = 0;
    while (first < count) {
        LONG end = first + 1;
        while (end < count && v[end].yTop == v[first].yTop) ++end;
        const LONG n = end - first;
        VEdge* active = v + first;
        psc_qsortx(active, n);
        int64_t band = end < count ? v[end].yTop : INT64_MAX;
        for (LONG i = 0; i < n; ++i) band = std::min<int64_t>(band, active[i].yBottom);
        for (LONG i = 0; i < n; ++i)
            for (LONG j = i + 1; j < n; ++j) {
                const LONG y = yintersect(active[i], active[j]);
                if (y != 0) band = std::min<int64_t>(band, y);
            }
        if (!ConstructTraps(active, n, static_cast<LONG>(band), fillMask, traps)) return FALSE;
        // Finished edges leave the front; the rest move to the range's end.
        LONG keep = end;
        for (LONG i = n - 1; i >= 0; --i)
            if (active[i].fillDir != EDGE_DONE) v[--keep] = active[i];
        first = keep;
    }
    psc_collapsetraps(traps);
    return TRUE;
}

// The buffers of one sweep, reused from band to band.
struct Sweep {
    std::vector<__int128> xs;      // x at the crossing probe
    std::vector<__int128> most;    // the rightmost of them so far
    std::vector<VEdge> merged;     // a band's edges in x order
    std::vector<VEdge> fresh;      // the band's new edges as they came
    std::vector<std::pair<LONG, LONG>> moves;  // the insertions of the sort: from, to
    // A trapezoid that ends on the band top: its left bottom x and index.
    struct Open {
        LONG xLeft;
        LONG index;
    };
    std::vector<Open> open, next;
};

bool SameKey(const VEdge& a, const VEdge& b) {
    return a.xTop == b.xTop && a.slope == b.slope && a.fillDir == b.fillDir;
}

// Sorts a band's edges into the order the shell sort gives them: the first
// `kept` continue from the last band (in its order, a crossing or two
// apart), the rest start on this band. Where keys are all distinct every
// sort gives that order, so a nearly sorted band is sorted by insertion and
// its new edges merged in. Equal keys on edges of other ends or directions
// need the shell sort's own order of equals: the band is put back as it came
// and shell sorted. Equal keys on otherwise equal edges (a clip direction
// apart, which counts only by its parity) may stand in either order.
void SortBand(VEdge* v, LONG n, LONG kept, Sweep* s) {
    LONG at = 0;
    while (at + 1 < n && !XGreater(v[at], v[at + 1])) ++at;
    if (at + 1 >= n) return;  // in order: the shell sort would swap nothing
    s->moves.clear();
    for (LONG j = std::max<LONG>(at + 1, 1); j < kept; ++j) {
        if (!XGreater(v[j - 1], v[j])) continue;
        const VEdge e = v[j];
        LONG k = j;
        while (k > 0 && XGreater(v[k - 1], e)) {
            v[k] = v[k - 1];
            --k;
        }
        v[k] = e;
        s->moves.emplace_back(j, k);
    }
    const VEdge* out = v;
    auto less = [](const VEdge& a, const VEdge& b) { return XGreater(b, a); };
    if (kept < n) {
        s->fresh.assign(v + kept, v + n);
        std::sort(v + kept, v + n, less);
        s->merged.resize(static_cast<size_t>(n));
        std::merge(v, v + kept, v + kept, v + n, s->merged.begin(), less);
        out = s->merged.data();
    }
    bool plain = true;
    for (LONG i = 0; i + 1 < n && plain; ++i)
        if (SameKey(out[i], out[i + 1]) && (out[i].xBottom != out[i + 1].xBottom || out[i].yBottom != out[i + 1].yBottom))
            plain = false;
    if (plain) {
        if (out != v) std::copy(out, out + n, v);
        return;
    }
    for (auto m = s->moves.rbegin(); m != s->moves.rend(); ++m) {
        const VEdge e = v[m->second];
        std::copy(v + m->second + 1, v + m->first + 1, v + m->second);
        v[m->first] = e;
    }
    if (kept < n) std::copy(s->fresh.begin(), s->fresh.end(), v + kept);
    psc_qsortx(v, n);
}

// A new trapezoid at the array's end; the array grows by a fixed step.
BOOL Append(TrapList* traps, const Trapezoid& t) {
    if (traps->traps.size() >= traps->capacity && !GrowTraps(traps)) return FALSE;
    traps->traps.push_back(t);
    return TRUE;
}

// One band of the active edges, merged as it is made: a span whose top
// continues a trapezoid ending on the band top (the same left and right x
// and slopes) extends it, so the array holds only merged trapezoids. Of
// several trapezoids that a span could continue, the earliest in the array
// takes it, and a band's spans are matched left to right, as merging the
// whole array afterwards would pair them. FALSE when the array cannot grow.
BOOL ConstructMerged(VEdge* active, LONG n, LONG band, LONG fillMask, TrapList* traps, Sweep* s, LONG* done) {
    const LONG top = active[0].yTop;
    std::vector<Sweep::Open>& open = s->open;
    s->next.clear();
    size_t p = 0;
    LONG fillSum = 0;
    LONG clipSum = 0;
    bool inside = false;
    LONG leftTop = 0, leftBottom = 0, leftSlope = 0;
    for (LONG i = 0; i < n; ++i) {
        VEdge& e = active[i];
        const LONG xb = static_cast<LONG>(
            (int64_t{e.xBottom} - psc_fixedmul(e.slope, e.yBottom - band, 12)) & BAND_X_MASK);
        fillSum += e.fillDir;
        clipSum += e.clipDir;
        const bool now = (fillSum & fillMask) != 0 && (clipSum & 1) != 0;
        if (!inside && now) {
            leftTop = e.xTop;
            leftBottom = xb;
            leftSlope = e.slope;
        } else if (inside && !now) {
            while (p < open.size() && open[p].xLeft < leftTop) ++p;
            LONG index = -1;
            for (size_t q = p; q < open.size() && open[q].xLeft == leftTop; ++q) {
                Trapezoid& a = traps->traps[static_cast<size_t>(open[q].index)];
                if (a.yBottom == top && a.leftSlope == leftSlope && a.rightSlope == e.slope && a.xRightBottom == e.xTop) {
                    a.xLeftBottom = leftBottom;
                    a.xRightBottom = xb;
                    a.yBottom = band;
                    index = open[q].index;
                    break;
                }
            }
            if (index < 0) {
                if (!Append(traps, Trapezoid{leftTop, e.xTop, leftBottom, xb, leftSlope, e.slope, band, top}))
                    return FALSE;
                index = static_cast<LONG>(traps->traps.size() - 1);
            }
            s->next.push_back({leftBottom, index});
        }
        inside = now;
        e.xTop = xb;
        e.yTop = band;
        if (e.yTop >= e.yBottom) {
            e.fillDir = EDGE_DONE;
            ++*done;
        }
    }
    // A span left open (sums unbalanced) has no right side and is not drawn.
    // The trapezoids ending on this band's bottom, by left x, then index.
    std::vector<Sweep::Open>& next = s->next;
    for (size_t j = 1; j < next.size(); ++j) {
        const Sweep::Open o = next[j];
        size_t k = j;
        while (k > 0 && (next[k - 1].xLeft > o.xLeft || (next[k - 1].xLeft == o.xLeft && next[k - 1].index > o.index))) {
            next[k] = next[k - 1];
            --k;
        }
        next[k] = o;
    }
    std::swap(s->open, s->next);
    return TRUE;
}

BOOL Decompose(VEdge* v, LONG count, LONG fillMask, TrapList* traps) {
    if (g_referenceSweep.load(std::memory_order_relaxed)) return DecomposeReference(v, count, fillMask, traps);
    Sweep s;
    LONG first = 0;
    LONG keptEnd = 0;  // the edges [first, keptEnd) continue from the last band
    LONG lastBand = 0;
    bool swept = false;
    while (first < count) {
        LONG end = first + 1;
        while (end < count && v[end].yTop == v[first].yTop) ++end;
        const LONG n = end - first;
        VEdge* active = v + first;
        // A band that does not start where the last one ended continues
        // nothing.
        if (!swept || v[first].yTop != lastBand) {
            s.open.clear();
            keptEnd = first;
        }
        SortBand(active, n, keptEnd - first, &s);
        const int64_t band = FirstCrossing(active, n, end < count ? v[end].yTop : INT64_MAX, &s.xs, &s.most);
        LONG done = 0;
        if (!ConstructMerged(active, n, static_cast<LONG>(band), fillMask, traps, &s, &done)) return FALSE;
        lastBand = static_cast<LONG>(band);
        swept = true;
        // Finished edges leave the front; the rest move to the range's end.
        LONG keep = end;
        if (done == 0) {
            keep = first;
        } else {
            for (LONG i = n - 1; i >= 0; --i)
                if (active[i].fillDir != EDGE_DONE) v[--keep] = active[i];
        }
        first = keep;
        keptEnd = end;
    }
    return TRUE;
}

void Corner(PDEV* pdev, LONG x, LONG y, POINTL* out) {
    *out = POINTL{x >> 12, y >> 12};
    GDICoord2HPGL(pdev, out);
}

void Pair(PDEV* pdev, LONG x, LONG y) {
    const POINTL p{x, y};
    ConvertToBase64(pdev, &p);
}

// Replaces a state's buffer when it differs; TRUE when it changed. No
// buffer is a state of null (no clip).
bool Update(STATEOBJ** state, const void* data, DWORD size) {
    if (data == nullptr) {
        if (*state == nullptr) return false;
        *state = STATEOBJ_Delete(*state);
        return true;
    }
    if (*state != nullptr && !STATEOBJ_Differs(*state, data, size)) return false;
    *state = STATEOBJ_Update(*state, data, size);
    return true;
}

void Forget(VList* list, bool* have) {
    list->edges.clear();
    list->edges.shrink_to_fit();
    list->capacity = 0;
    list->failed = false;
    *have = false;
}

BOOL BuildFrom(const STATEOBJ* state, VList* list, bool clip) {
    list->edges.clear();
    list->capacity = 0;
    list->failed = false;
    list->clip = clip;
    if (state == nullptr || state->data == nullptr) return FALSE;
    return PATHINFO_BuildVList(static_cast<const ADSPathBuf*>(state->data), state->length, list);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fixed point.

LONG psc_fixedmul(LONG a, LONG b, int shift) {
    const uint64_t m = (static_cast<uint64_t>(std::llabs(a)) * static_cast<uint64_t>(std::llabs(b))) >> shift;
    const LONG mag = m > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(m);
    return ((a < 0) != (b < 0)) ? -mag : mag;
}

LONG psc_fixeddiv(LONG a, LONG b, int shift) {
    if (b == 0) return a < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
    const float q = static_cast<float>(a) / static_cast<float>(b);
    if (std::fabs(q) >= static_cast<float>(0x7FFFFFFF >> shift)) return q > 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    const float scaled = std::ldexp(q, shift);
    return static_cast<LONG>(scaled > 0 ? scaled + 0.5f : scaled - 0.5f);
}

LONG maxheight(const EnginePoint p[4]) {
    auto len = [](int64_t dx, int64_t dy) {
        dx = std::llabs(dx);
        dy = std::llabs(dy);
        return dx + dy - std::min(dx, dy) / 2;
    };
    const int64_t dx = int64_t{p[3].x} - p[0].x, dy = int64_t{p[3].y} - p[0].y;
    const int64_t d1x = int64_t{p[1].x} - p[0].x, d1y = int64_t{p[1].y} - p[0].y;
    const int64_t d2x = int64_t{p[2].x} - p[0].x, d2y = int64_t{p[2].y} - p[0].y;
    if (std::llabs(dx) + std::llabs(dy) + std::llabs(d1x) + std::llabs(d1y) + std::llabs(d2x) + std::llabs(d2y) <
        FLAT_ENOUGH)
        return 0;
    if (len(dx, dy) < FLAT_ENOUGH) return Sat(std::max(len(d1x, d1y), len(d2x, d2y)));
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const LONG major = Sat(xMajor ? dx : dy), minor = Sat(xMajor ? dy : dx);
    const LONG b = psc_fixeddiv(minor, major, 8);
    auto dev = [&](int64_t mx, int64_t mn) {
        return std::llabs(int64_t{Sat(mn)} - psc_fixedmul(Sat(mx), b, 8));
    };
    const int64_t e = std::max(xMajor ? dev(d1x, d1y) : dev(d1y, d1x), xMajor ? dev(d2x, d2y) : dev(d2y, d2x));
    const int64_t ab = std::llabs(int64_t{b});
    return Sat(e * (256 - ab / 4 - ab / 64) / 256);
}

void psc_qsortby(VEdge* edges, LONG count) {
    if (edges == nullptr || count < 2) return;
    LONG steps = 0;  // partitions made; a local of this sort
    QuickByY(edges, 0, count - 1, &steps);
}

void psc_qsortx(VEdge* edges, LONG count) {
    if (edges == nullptr || count < 2) return;
    ShellSort(edges, count, XGreater);
}

// ---------------------------------------------------------------------------
// Edge lists.

void AddLineTo(VList* list, EnginePoint from, EnginePoint to) {
    if (from.y != to.y) {
        AddVertex(list, from, to);
    } else if (to.x > from.x) {
        AddVertexY(list, from.x, from.y, -1);
        AddVertexY(list, to.x, from.y, 1);
    }
}

BOOL PATHINFO_BuildVList(const ADSPathBuf* buffer, DWORD size, VList* list) {
    if (buffer == nullptr || list == nullptr || size < ADS_HEADER_SIZE) return FALSE;
    ADSPathBuf h;
    std::memcpy(&h, buffer, sizeof h);
    DWORD pointBytes = 0;
    const PointReader read = ReaderOf(h.pointKind, &pointBytes);
    if (read == nullptr) return FALSE;
    const BYTE* at = reinterpret_cast<const BYTE*>(buffer) + ADS_HEADER_SIZE;
    const BYTE* end = reinterpret_cast<const BYTE*>(buffer) + size;
    Figure f;
    for (DWORD r = 0; r < h.recordCount; ++r) {
        if (end - at < static_cast<ptrdiff_t>(ADS_RECORD_HEADER_SIZE)) return FALSE;
        ADSSubPath rec;
        std::memcpy(&rec, at, sizeof rec);
        at += ADS_RECORD_HEADER_SIZE;
        if (static_cast<uint64_t>(end - at) < uint64_t{rec.count} * pointBytes) return FALSE;
        std::vector<EnginePoint> pts(rec.count);
        for (DWORD i = 0; i < rec.count; ++i) {
            if (read(at, &pts[i]) == 0) return FALSE;  // outside the engine's range
            at += pointBytes;
        }
        if (pts.empty()) continue;
        size_t next = 0;
        if ((rec.flags & PD_BEGINSUBPATH) != 0 || r == 0) Begin(list, &f, pts[next++]);
        if ((rec.flags & PD_BEZIERS) != 0) {
            while (pts.size() - next >= 3) {
                const EnginePoint cubic[4] = {f.last, pts[next], pts[next + 1], pts[next + 2]};
                const size_t before = list->edges.size();
                DSpline(list, cubic, 0);
                if (list->edges.size() != before) f.edgeAdded = true;
                f.last = pts[next + 2];
                next += 3;
            }
        } else {
            for (; next < pts.size(); ++next) AddEdge(list, &f, pts[next]);
        }
        if ((rec.flags & PD_CLOSEFIGURE) != 0) {
            CloseFigure(list, &f);
            f.start = f.last;
            f.edgeAdded = false;
        }
    }
    if (f.open) CloseFigure(list, &f);
    return list->failed ? FALSE : TRUE;
}

void psc_collapsetraps(TrapList* list) {
    std::vector<Trapezoid>& t = list->traps;
    const size_t n = t.size();
    // The array is in band order, so trapezoids with one top are adjacent
    // and later than every trapezoid that ends there: a continuation is
    // found by a binary search for its top.
    auto byTop = [&](LONG y) {
        return std::lower_bound(t.begin(), t.end(), y, [](const Trapezoid& a, LONG v) { return a.yTop < v; });
    };
    // Within one band the trapezoids run left to right, so a continuation
    // (whose left top is this one's left bottom) is found by a second
    // search on the left top. Entries merged away keep their place and x.
    const bool reference = g_referenceSweep.load(std::memory_order_relaxed);
    auto byTopLeft = [&](LONG y, LONG x) {
        return std::lower_bound(t.begin(), t.end(), std::pair<LONG, LONG>{y, x},
                                [](const Trapezoid& a, const std::pair<LONG, LONG>& v) {
                                    return a.yTop != v.first ? a.yTop < v.first : a.xLeftTop < v.second;
                                });
    };
    bool merged = false;
    for (size_t i = 0; i < n; ++i) {
        Trapezoid& a = t[i];
        if (a.yBottom == TRAP_MERGED) continue;
        if (!reference && a.yBottom < list->settledBelow) continue;
        for (;;) {
            auto it = reference ? byTop(a.yBottom) : byTopLeft(a.yBottom, a.xLeftBottom);
            bool found = false;
            for (; it != t.end() && it->yTop == a.yBottom && (reference || it->xLeftTop == a.xLeftBottom); ++it) {
                Trapezoid& b = *it;
                if (b.yBottom == TRAP_MERGED || &b == &a) continue;
                if (b.leftSlope == a.leftSlope && b.rightSlope == a.rightSlope && b.xLeftTop == a.xLeftBottom &&
                    b.xRightTop == a.xRightBottom) {
                    a.xLeftBottom = b.xLeftBottom;
                    a.xRightBottom = b.xRightBottom;
                    a.yBottom = b.yBottom;
                    b.yBottom = TRAP_MERGED;
                    merged = found = true;
                    break;
                }
            }
            if (!found) break;
        }
    }
    if (merged) t.erase(std::remove_if(t.begin(), t.end(), [](const Trapezoid& x) { return x.yBottom == TRAP_MERGED; }),
                        t.end());
    if (!t.empty()) list->settledBelow = t.back().yTop;
}

BOOL PATHINFO_BuildTraps(VList* list, TrapList* traps, DWORD fillMode) {
    traps->traps.clear();
    traps->capacity = 0;
    traps->failed = false;
    traps->settledBelow = INT32_MIN;
    psc_qsortby(list->edges.data(), static_cast<LONG>(list->edges.size()));
    try {
        traps->traps.reserve(TRAPS_START);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    traps->capacity = TRAPS_START;
    const LONG fillMask = fillMode == ADS_FILL_WINDING ? -1 : 1;
    if (!Decompose(list->edges.data(), static_cast<LONG>(list->edges.size()), fillMask, traps)) {
        traps->traps.clear();
        traps->failed = true;
        return FALSE;
    }
    return traps->traps.empty() ? FALSE : TRUE;
}

// ---------------------------------------------------------------------------
// Output.

BOOL PATHINFO_NullOutputFunc(PDEV*, DWORD) { return 0; }

BOOL PCL5_OutputTraps(PDEV* pdev, DWORD) {
    PATHINFO* info = PATHINFO_Of(pdev);
    if (info == nullptr) return FALSE;
    const std::vector<Trapezoid>& t = info->traps.traps;
    auto written = [](const Trapezoid& x) { return x.yTop != 0 || x.yBottom != 0; };
    if (std::none_of(t.begin(), t.end(), written)) return FALSE;
    if (pdev->gs.outputMode != OUTMODE_HPGL) SetOutputMode(pdev, OUTMODE_HPGL);
    Text(pdev, "FT90");
    bool first = true;
    POINTL previous{0, 0};
    for (const Trapezoid& x : t) {
        if (!written(x)) continue;
        POINTL c[4];
        Corner(pdev, x.xLeftBottom, x.yBottom, &c[0]);
        Corner(pdev, x.xLeftTop, x.yTop, &c[1]);
        Corner(pdev, x.xRightTop, x.yTop, &c[2]);
        Corner(pdev, x.xRightBottom, x.yBottom, &c[3]);
        if (first) {
            HPGLPlotAbs(pdev, c[0].x, c[0].y, FALSE);
            Text(pdev, ";PMPE");
            first = false;
        } else {
            Text(pdev, ";PM1PE");
            Pair(pdev, c[0].x - previous.x, c[0].y - previous.y);
        }
        for (int i = 1; i < 4; ++i) Pair(pdev, c[i].x - c[i - 1].x, c[i].y - c[i - 1].y);
        previous = c[0];
    }
    Text(pdev, ";PM2FPFT91");
    pdev->pageFlags |= PF_HAS_MARKS;
    return TRUE;
}

// ---------------------------------------------------------------------------
// The record and its hooks.

PATHINFO* PATHINFO_Of(PDEV* pdev) {
    if (pdev == nullptr || pdev->engines == nullptr || pdev->engineCount < 2) return nullptr;
    return static_cast<PATHINFO*>(pdev->engines[1].data);
}

BOOL PATHINFO_InitEng(EngineSlot* slot) {
    if (slot == nullptr) return FALSE;
    slot->DevEnable = PATHINFO_DevEnable;
    slot->DevDisable = PATHINFO_DevDisable;
    slot->Reset = PATHINFO_DevReset;
    slot->StartJob = PATHINFO_DocStartJob;
    slot->EndJob = nullptr;
    slot->FlushPage = PATHINFO_DocFlushPage;
    return TRUE;
}

BOOL PATHINFO_DevEnable(PDEV* pdev, EngineSlot* slot) {
    if (pdev == nullptr || slot == nullptr) return FALSE;
    auto* info = new (std::nothrow) PATHINFO;
    if (info == nullptr) return FALSE;
    info->traps.capacity = TRAPS_START;
    const WORD pdl = pdev->devmode != nullptr ? static_cast<WORD>(pdev->devmode->wPDL & ~DMPDL_OBJECTSTREAM) : 0;
    switch (pdl) {
    case DMPDL_PCL5:
    case DMPDL_PCL5E:
    case DMPDL_COLOR | DMPDL_PCL5:
    case DMPDL_COLOR | DMPDL_PCL5E: info->output = PCL5_OutputTraps; break;
    default: info->output = PATHINFO_NullOutputFunc; break;
    }
    slot->data = info;
    return PATHINFO_SetDefaultClipping(pdev, info);
}

BOOL PATHINFO_DevDisable(PDEV* pdev, EngineSlot* slot) {
    if (pdev == nullptr || slot == nullptr || slot->data == nullptr) return FALSE;
    auto* info = static_cast<PATHINFO*>(slot->data);
    STATEOBJ_Delete(info->fillState);
    STATEOBJ_Delete(info->clipState);
    STATEOBJ_Delete(info->pageState);
    delete info;
    slot->data = nullptr;
    return TRUE;
}

BOOL PATHINFO_DevReset(PDEV* newPdev, PDEV* oldPdev, EngineSlot* newSlot, EngineSlot* oldSlot) {
    return newPdev != nullptr && oldPdev != nullptr && newSlot != nullptr && oldSlot != nullptr ? TRUE : FALSE;
}

BOOL PATHINFO_DocStartJob(PDEV* pdev, EngineSlot* slot) {
    if (pdev == nullptr || slot == nullptr || slot->data == nullptr) return FALSE;
    return PATHINFO_SetDefaultClipping(pdev, static_cast<PATHINFO*>(slot->data));
}

BOOL PATHINFO_DocFlushPage(PDEV* pdev, EngineSlot* slot) { return PATHINFO_DocStartJob(pdev, slot); }

BOOL PATHINFO_SetDefaultClipping(PDEV* pdev, PATHINFO* info) {
    if (pdev == nullptr || info == nullptr) return FALSE;
    if (Update(&info->clipState, nullptr, 0)) Forget(&info->clipList, &info->haveClipList);
    const int64_t dpi = pdev->devmode != nullptr ? pdev->devmode->dm.dmPrintQuality : 0;
    const RECTL page{0, 0, static_cast<LONG>(dpi * pdev->paper.width / 720),
                     static_cast<LONG>(dpi * pdev->paper.length / 720)};
    DWORD size = 0;
    ADSPathBuf* buffer = GDI2ADS_Rects2Path(&page, 1, &size);
    if (buffer == nullptr) return FALSE;
    if (Update(&info->pageState, buffer, size)) {
        Forget(&info->pageList, &info->havePageList);
        info->havePageList = BuildFrom(info->pageState, &info->pageList, true) != FALSE;
    }
    DdiFree(buffer);
    return info->pageState != nullptr ? TRUE : FALSE;
}

BOOL PATHINFO_DrawFillPath(PDEV* pdev, PATHINFO* info, DWORD fillMode) {
    if (pdev == nullptr || info == nullptr) return FALSE;
    const bool noClip = info->clipState == nullptr || info->clipState->data == nullptr;
    if (noClip) {
        if (!info->havePageList) info->havePageList = BuildFrom(info->pageState, &info->pageList, true) != FALSE;
        if (!info->havePageList) return FALSE;
    } else if (!info->haveClipList) {
        info->haveClipList = BuildFrom(info->clipState, &info->clipList, true) != FALSE;
        if (!info->haveClipList) return FALSE;
    }
    if (!info->haveFillList) {
        info->haveFillList = BuildFrom(info->fillState, &info->fillList, false) != FALSE;
        if (!info->haveFillList) return FALSE;
    }
    const VList& clip = noClip || info->clipList.edges.empty() ? info->pageList : info->clipList;
    if (clip.edges.empty()) return FALSE;
    info->work.edges.clear();
    try {
        info->work.edges.reserve(clip.edges.size() + info->fillList.edges.size());
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    info->work.edges.insert(info->work.edges.end(), clip.edges.begin(), clip.edges.end());
    info->work.edges.insert(info->work.edges.end(), info->fillList.edges.begin(), info->fillList.edges.end());
    if (!PATHINFO_BuildTraps(&info->work, &info->traps, fillMode)) return FALSE;
    return info->output != nullptr ? info->output(pdev, fillMode) : FALSE;
}

namespace {
// The clip of a fill call into the clip state. A trivial clip clips
// nothing; a clip object without a path fails the fill, so that nothing
// lands outside it.
BOOL TakeClip(PATHINFO* info, CLIPOBJ* clip) {
    ADSPathBuf* buffer = nullptr;
    DWORD size = 0;
    if (clip != nullptr && clip->iDComplexity != DC_TRIVIAL) {
        buffer = GDI2ADS_Clip2Path(clip, 0, &size);
        if (buffer == nullptr) return FALSE;
    }
    if (Update(&info->clipState, buffer, size)) Forget(&info->clipList, &info->haveClipList);
    DdiFree(buffer);
    return buffer == nullptr || info->clipState != nullptr ? TRUE : FALSE;
}

BOOL TakeFill(PATHINFO* info, ADSPathBuf* buffer, DWORD size) {
    if (buffer == nullptr) return FALSE;
    if (Update(&info->fillState, buffer, size)) Forget(&info->fillList, &info->haveFillList);
    DdiFree(buffer);
    return info->fillState != nullptr ? TRUE : FALSE;
}
}  // namespace

BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL*, MIX mix, FLONG options,
                         PDEV* pdev) {
    PATHINFO* info = PATHINFO_Of(pdev);
    if (info == nullptr) return FALSE;
    DRVCC_SetObjectType(pdev, CC_OBJECT_VECTOR);
    ClearHPGLClipping(pdev);
    PrepHPGLFill(pdev, mix, 0, brush, TRUE);
    if (!TakeClip(info, clip)) return FALSE;
    const DWORD mode = (options & FP_WINDINGMODE) != 0 ? ADS_FILL_WINDING : ADS_FILL_ALTERNATE;
    DWORD size = 0;
    // An empty or one-point path draws nothing (the last shape is not
    // filled again).
    ADSPathBuf* buffer = GDI2ADS_Path2Path(path, 0, 0, mode, &size);
    if (!TakeFill(info, buffer, size)) return FALSE;
    return PATHINFO_DrawFillPath(pdev, info, mode);
}

BOOL PATHINFO_FillRect32(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL*, ROP4 rop) {
    PATHINFO* info = PATHINFO_Of(pdev);
    if (info == nullptr || rect == nullptr) return FALSE;
    DRVCC_SetObjectType(pdev, CC_OBJECT_VECTOR);
    ClearHPGLClipping(pdev);
    PrepHPGLFill(pdev, rop, 0, brush, FALSE);
    if (!TakeClip(info, clip)) return FALSE;
    DWORD size = 0;
    ADSPathBuf* buffer = GDI2ADS_Rects2Path(rect, 1, &size);
    if (!TakeFill(info, buffer, size)) return FALSE;
    return PATHINFO_DrawFillPath(pdev, info, ADS_FILL_WINDING);
}

void PATHINFO_FailTrapGrowthForTest(bool fail) { g_failTrapGrowth.store(fail); }

void PATHINFO_ReferenceSweepForTest(bool reference) { g_referenceSweep.store(reference); }

void PATHINFO_FailEdgeGrowthForTest(bool fail) { g_failEdgeGrowth.store(fail); }
