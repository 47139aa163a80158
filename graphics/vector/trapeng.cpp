// The trapezoid engine: edge lists, Bezier flattening, sort, sweep, merge
// and the polygon output; the engine hooks and the two fill entries.
#include "graphics/vector/trapeng.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <queue>
#include <type_traits>
#include <unordered_map>

#include "graphics/device/outfuncs.h"
#include "graphics/device/pdev.h"
#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/stateobj.h"
#include "graphics/vector/hpglpath.h"
#include "records/devmode.h"
#include "vnplat/eventlog.h"

namespace {

constexpr LONG CC_OBJECT_VECTOR = 9;
constexpr BYTE LOGOP_DEST_UNCHANGED = 0xAA;
constexpr LONG FLAT_ENOUGH = 256;  // 1/16 dot
constexpr int MAX_SUBDIVISION = 16;
constexpr LONG SORT_STEP_LIMIT = 25;
constexpr LONG SHELL_RANGE = 7;
constexpr LONG BAND_X_MASK = ~511;  // x at a band bottom: a multiple of 1/8 dot

std::atomic<bool> g_failTrapGrowth{false};
std::atomic<bool> g_failEdgeGrowth{false};
std::atomic<bool> g_referenceSweep{false};
std::atomic<bool> g_bandSweep{false};
std::atomic<bool> g_eventSweep{false};
std::atomic<uint64_t> g_eventFallbacks{0};
std::atomic<size_t> g_mostEdges{SWEEP_MOST_EDGES};
std::atomic<uint64_t> g_mostWork{SWEEP_MOST_WORK};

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
    // A list no sweep would take is not held either: its memory stays
    // bounded too.
    if (v.size() >= g_mostEdges.load(std::memory_order_relaxed)) {
        list->failed = list->tooLarge = true;
        return;
    }
    if (v.size() == v.capacity()) {
        if (g_failEdgeGrowth.load(std::memory_order_relaxed) && !v.empty()) {
            list->failed = true;
            return;
        }
        try {
            const size_t most = g_mostEdges.load(std::memory_order_relaxed);
            v.reserve(std::min(std::max<size_t>(VLIST_START, v.size() + v.size() / 2), std::max(most, v.size() + 1)));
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

// The y sort, on edges or on edge numbers: `key` gives an element's y top.
// Its order of equal keys shows in the polygon, and it depends only on the
// sequence of keys, so sorting numbers gives the edges' permutation.
template <class T, class Key>
void ShellByKey(T* v, LONG n, Key key) {
    for (LONG gap = n / 2; gap > 0; gap /= 2)
        for (LONG i = gap; i < n; ++i)
            for (LONG j = i - gap; j >= 0 && key(v[j]) > key(v[j + gap]); j -= gap) std::swap(v[j], v[j + gap]);
}

template <class T, class Key>
void QuickByKey(T* v, LONG lo, LONG hi, LONG* steps, Key key) {
    if (hi - lo + 1 <= SHELL_RANGE) {
        ShellByKey(v + lo, hi - lo + 1, key);
        return;
    }
    const LONG pivot = key(v[lo + (hi - lo) / 2]);
    LONG i = lo;
    LONG j = hi;
    while (i <= j) {
        while (key(v[i]) < pivot) ++i;
        while (key(v[j]) > pivot) --j;
        if (i <= j) {
            std::swap(v[i], v[j]);
            ++i;
            --j;
        }
    }
    const bool shellOnly = *steps > SORT_STEP_LIMIT;
    ++*steps;
    if (shellOnly) {
        if (j > lo) ShellByKey(v + lo, j - lo + 1, key);
        if (i < hi) ShellByKey(v + i, hi - i + 1, key);
        return;
    }
    if (lo < j) QuickByKey(v, lo, j, steps, key);
    if (i < hi) QuickByKey(v, i, hi, steps, key);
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

// An edge's x at the band bottom `band`, worked back from its bottom end, as
// both sweeps take it.
LONG XAtBand(const VEdge& e, LONG band) {
    return static_cast<LONG>((int64_t{e.xBottom} - psc_fixedmul(e.slope, e.yBottom - band, 12)) & BAND_X_MASK);
}

// One band of the active edges [first, end): trapezoids and advance. FALSE
// when the array cannot take a trapezoid.
BOOL ConstructTraps(VEdge* active, LONG n, LONG band, LONG fillMask, TrapList* traps) {
    LONG fillSum = 0;
    LONG clipSum = 0;
    bool inside = false;
    for (LONG i = 0; i < n; ++i) {
        VEdge& e = active[i];
        const LONG xb = XAtBand(e, band);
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

// The buffers of one sweep, reused from band to band.
struct Sweep {
    std::vector<VEdge> active;       // the band's edges
    std::vector<LONG> falls;         // neighbours whose x at the crossing probe do not rise
    std::vector<int64_t> right64;    // the rightmost x at the probe ahead of each run
    std::vector<__int128> right128;  // the same where x need more than 64 bits
    std::vector<VEdge> fresh;        // the band's new edges as they came
    std::vector<VEdge> sorted;       // the same in x order
    std::vector<LONG> slots;         // how many kept edges precede each of them
    std::vector<std::pair<LONG, LONG>> moves;  // the insertions of the sort: from, to
    // What the last band's construction saw of the edges it kept, in their
    // order for the next band: the places j where edge j - 1 sorts after
    // edge j, and whether two neighbours had one key but different ends.
    std::vector<LONG> falling;
    bool sameKeys = false;
    std::vector<LONG> doneAt;  // the places of the edges the last band finished, in order
    // A trapezoid that ends on the band top: its left bottom x and index.
    struct Open {
        LONG xLeft;
        LONG index;
    };
    std::vector<Open> open, next;
    uint64_t work = 0;  // edge visits so far, against the sweep's bound
};

// The pairs of a band whose order is swapped at `probe` below its top, asked
// for their crossing, as a scan of every pair (i < j) with x_i >= x_j at the
// probe would ask them. x at the probe is taken times 4096 (exact: slopes
// carry 12 fraction bits), in T. `falls` holds, in order, the neighbour pairs
// (i, i + 1) of distinct x whose x at the probe do not rise; between them x
// never falls (it ties only for edges of one x and slope, which never cross),
// so the rightmost x up to an edge is its own or the rightmost ahead of its
// run, and only edges at the start of a run, at or left of that, have
// partners. Each is searched back only as far as an earlier edge can be at or
// right of it, so the work follows the pairs that swap, not the band's width.
template <class T>
int64_t SwappedPairs(const VEdge* active, LONG n, int64_t probe, int64_t band, const std::vector<LONG>& falls,
                     std::vector<T>* before, uint64_t* work) {
    const T p = static_cast<T>(probe);
    auto at = [active, p](LONG i) { return static_cast<T>(active[i].xTop) * 4096 + static_cast<T>(active[i].slope) * p; };
    const size_t runs = falls.size() + 1;  // run q ends at falls[q], the last at n - 1
    // before[q]: the rightmost x ahead of run q. Nothing is ahead of the
    // first, whose x all exceed its first x less one.
    std::vector<T>& right = *before;
    right.resize(runs);
    right[0] = at(0) - 1;
    for (size_t q = 1; q < runs; ++q) right[q] = std::max(right[q - 1], at(falls[q - 1]));
    for (size_t q = 1; q < runs; ++q) {
        const LONG end = q < falls.size() ? falls[q] : n - 1;
        for (LONG j = falls[q - 1] + 1; j <= end; ++j) {
            const T xj = at(j);
            if (xj > right[q]) break;  // so are the rest of the run
            size_t r = q;              // the run of i
            for (LONG i = j - 1; i >= 0; --i) {
                while (r > 0 && i <= falls[r - 1]) --r;
                ++*work;
                const T xi = at(i);
                if (std::max(right[r], xi) < xj) break;
                if (xi < xj) continue;
                const LONG y = yintersect(active[i], active[j]);
                if (y != 0) band = std::min<int64_t>(band, y);
            }
        }
    }
    return band;
}

int64_t FirstCrossing(const VEdge* active, LONG n, int64_t band, Sweep* s) {
    band = std::min<int64_t>(band, active[n - 1].yBottom);
    if (n < 2) return band;
    const int64_t top = active[0].yTop;
    // The probe below a band: its depth from the top, a little more.
    auto probeOf = [top](int64_t bottom) {
        const int64_t reach = bottom - top;
        return reach + 2 + (reach >> 19);
    };
    // Whether neighbours a, b (a left) meet by depth `probe`, x exactly.
    auto meetBy = [](const VEdge& a, const VEdge& b, int64_t probe) {
        const int64_t dx = (int64_t{b.xTop} - a.xTop) * 4096, ds = int64_t{a.slope} - b.slope;
        // probe < 2^33, so a slope difference below 2^30 keeps the product
        // in 64 bits.
        if (ds < (int64_t{1} << 30)) return dx <= ds * probe;
        return static_cast<__int128>(dx) <= static_cast<__int128>(ds) * probe;
    };
    // Neighbours of distinct x that close in far enough to meet by the
    // probe of the band as found so far (the band only gets shallower, and
    // the probe with it): a superset of the falls, sifted once the probe is
    // known. A pair that meets only deeper than that probe is not asked for
    // its crossing: yintersect's depth is within a relative 2^-22 and half a
    // unit of the exact one, so its y would lie past the band found so far.
    std::vector<LONG>& falls = s->falls;
    falls.clear();
    int64_t probeNow = probeOf(band);
    for (LONG i = 0; i + 1 < n; ++i) {
        if (active[i].yBottom < band) {
            band = active[i].yBottom;
            probeNow = probeOf(band);
        }
        const VEdge& a = active[i];
        const VEdge& b = active[i + 1];
        // Edges that do not close in on each other never cross: yintersect
        // would say so, at the cost of a call.
        if (a.slope <= b.slope || a.xTop == b.xTop || !meetBy(a, b, probeNow)) continue;
        const LONG y = yintersect(a, b);
        if (y != 0 && y < band) {
            band = y;
            probeNow = probeOf(band);
        }
        falls.push_back(i);
    }
    if (band <= top + 1) return band;  // no crossing can be higher
    const int64_t probe = probeOf(band);
    // The falls at the final probe, which lies no deeper than any used above.
    size_t kept = 0;
    for (const LONG i : falls)
        if (meetBy(active[i], active[i + 1], probe)) falls[kept++] = i;
    falls.resize(kept);
    if (falls.empty()) return band;  // x rises across the band: no pair is swapped
    // Below 2^31 the probe's x fit 64 bits: |x| * 4096 < 2^43 and
    // |slope * probe| < 2^62.
    if (probe < (int64_t{1} << 31)) return SwappedPairs<int64_t>(active, n, probe, band, falls, &s->right64, &s->work);
    return SwappedPairs<__int128>(active, n, probe, band, falls, &s->right128, &s->work);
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
    // The kept edges come as the last band left them: its construction
    // listed where they are out of order, so only those places, and the
    // place after each insertion (whose left neighbour it changed), are
    // looked at, as an insertion sort over all of them would find them.
    const bool told = kept > 0;
    LONG at = 0;
    if (told && !s->falling.empty()) {
        at = s->falling.front() - 1;
    } else {
        if (told) at = kept - 1;
        while (at + 1 < n && !XGreater(v[at], v[at + 1])) ++at;
    }
    if (at + 1 >= n) return;  // in order: the shell sort would swap nothing
    s->moves.clear();
    LONG lowest = n, highest = -1;  // the range the insertions rearranged
    auto insert = [&](LONG j) {
        if (!XGreater(v[j - 1], v[j])) return false;
        const VEdge e = v[j];
        LONG k = j;
        while (k > 0 && XGreater(v[k - 1], e)) {
            v[k] = v[k - 1];
            --k;
        }
        v[k] = e;
        s->moves.emplace_back(j, k);
        lowest = std::min(lowest, k);
        highest = std::max(highest, j);
        return true;
    };
    if (told) {
        size_t d = 0;
        LONG pending = -1;
        for (;;) {
            LONG j;
            if (pending >= 0 && (d >= s->falling.size() || pending <= s->falling[d])) {
                j = pending;
                if (d < s->falling.size() && s->falling[d] == pending) ++d;
                pending = -1;
            } else if (d < s->falling.size()) {
                j = s->falling[d++];
            } else {
                break;
            }
            if (insert(j) && j + 1 < kept) pending = j + 1;
        }
    } else {
        for (LONG j = std::max<LONG>(at + 1, 1); j < kept; ++j) insert(j);
    }
    auto less = [](const VEdge& a, const VEdge& b) { return XGreater(b, a); };
    auto differs = [v](LONG i) {
        return SameKey(v[i], v[i + 1]) && (v[i].xBottom != v[i + 1].xBottom || v[i].yBottom != v[i + 1].yBottom);
    };
    const LONG added = n - kept;
    if (added > 0) {
        // The new edges, sorted, go in after the kept edges of an equal key,
        // as a merge of the two would place them: from the back, so each
        // kept edge moves once, and only those right of a new edge.
        s->fresh.assign(v + kept, v + n);
        std::sort(v + kept, v + n, less);
        s->sorted.assign(v + kept, v + n);
        s->slots.resize(static_cast<size_t>(added));
        for (LONG i = 0; i < added; ++i)
            s->slots[static_cast<size_t>(i)] = static_cast<LONG>(std::upper_bound(v, v + kept, s->sorted[static_cast<size_t>(i)], less) - v);
        LONG r = kept, w = n;
        for (LONG i = added - 1; i >= 0; --i) {
            const LONG slot = s->slots[static_cast<size_t>(i)];
            std::copy_backward(v + slot, v + r, v + w);
            w -= r - slot;
            r = slot;
            v[--w] = s->sorted[static_cast<size_t>(i)];
        }
    }
    // Equal keys on neighbours of different ends. Where the last band found
    // none among the kept edges, only the neighbours the insertions and the
    // new edges made are asked: the others were its neighbours too.
    bool plain = true;
    if (told && !s->sameKeys && (added > 0 || highest >= 0)) {
        // A kept edge's place once the new edges are in.
        auto placed = [s](LONG k) {
            return k + static_cast<LONG>(std::upper_bound(s->slots.begin(), s->slots.end(), k) - s->slots.begin());
        };
        if (added == 0) s->slots.clear();
        if (highest >= 0) {
            const LONG from = placed(std::max<LONG>(lowest - 1, 0)), to = placed(std::min<LONG>(highest + 1, kept - 1));
            for (LONG i = from; i < to && plain; ++i) plain = !differs(i);
        }
        for (LONG i = 0; i < added && plain; ++i) {
            const LONG at = s->slots[static_cast<size_t>(i)] + i;
            if (at > 0 && differs(at - 1)) plain = false;
            if (at + 1 < n && differs(at)) plain = false;
        }
    } else {
        for (LONG i = 0; i + 1 < n && plain; ++i) plain = !differs(i);
    }
    if (plain) return;
    // The band as it came: the kept edges without the new ones, their
    // insertions undone, then the new edges in their own order.
    if (added > 0) {
        LONG w = 0;
        size_t f = 0;
        for (LONG i = 0; i < n; ++i) {
            if (f < s->slots.size() && s->slots[f] + static_cast<LONG>(f) == i) {
                ++f;
                continue;
            }
            v[w++] = v[i];
        }
    }
    for (auto m = s->moves.rbegin(); m != s->moves.rend(); ++m) {
        const VEdge e = v[m->second];
        std::copy(v + m->second + 1, v + m->first + 1, v + m->second);
        v[m->first] = e;
    }
    if (added > 0) std::copy(s->fresh.begin(), s->fresh.end(), v + kept);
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
    const VEdge* prev = nullptr;  // the last edge kept
    s->falling.clear();
    s->doneAt.clear();
    s->sameKeys = false;
    for (LONG i = 0; i < n; ++i) {
        VEdge& e = active[i];
        const LONG xb = XAtBand(e, band);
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
            s->doneAt.push_back(i);
        } else {
            // The order the next band's sort starts from: these edges, less
            // those done.
            if (prev != nullptr) {
                if (XGreater(*prev, e)) s->falling.push_back(i - *done);
                if (SameKey(*prev, e) && (prev->xBottom != e.xBottom || prev->yBottom != e.yBottom)) s->sameKeys = true;
            }
            prev = &e;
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

// The edges of one draw, read by number without being copied: the clip's
// rectangles (four edges each, as an edge list would hold them), then the
// clip or page edges, then the fill edges. The sweep copies the edges of a
// band as it reaches them, so the lists stay cached as they were.
struct EdgeSource {
    const BYTE* rects = nullptr;  // left, top, right, bottom in whole dots
    LONG rectCount = 0;
    const VEdge* clip = nullptr;
    LONG clipCount = 0;
    const VEdge* fill = nullptr;
    LONG fillCount = 0;

    LONG Count() const { return 4 * rectCount + clipCount + fillCount; }
    static LONG Field(const BYTE* rect, int i) {
        LONG v;
        std::memcpy(&v, rect + 4 * i, 4);
        return v * 4096;
    }
    LONG YTop(LONG i) const {
        if (i < 4 * rectCount) {
            const int side = i & 3;  // left, bottom pair (two), right
            return Field(rects + 16 * static_cast<size_t>(i >> 2), side == 0 || side == 3 ? 1 : 3);
        }
        i -= 4 * rectCount;
        return i < clipCount ? clip[i].yTop : fill[i - clipCount].yTop;
    }
    // Where edge i's record lies, to be fetched ahead of its use.
    const void* Record(LONG i) const {
        if (i < 4 * rectCount) return rects + 16 * static_cast<size_t>(i >> 2);
        i -= 4 * rectCount;
        return i < clipCount ? static_cast<const void*>(clip + i) : static_cast<const void*>(fill + (i - clipCount));
    }
    // A rectangle traced left top, left bottom, right bottom, right top:
    // its left side down, the bottom as a pair of one-unit edges, its right
    // side up.
    VEdge Get(LONG i) const {
        if (i < 4 * rectCount) {
            const BYTE* r = rects + 16 * static_cast<size_t>(i >> 2);
            const LONG top = Field(r, 1), bottom = Field(r, 3);
            switch (i & 3) {
            case 0: return VEdge{Field(r, 0), Field(r, 0), top, bottom, 0, 1, 0};
            case 1: return VEdge{Field(r, 0), Field(r, 0), bottom, bottom + 1, 0, -1, 0};
            case 2: return VEdge{Field(r, 2), Field(r, 2), bottom, bottom + 1, 0, 1, 0};
            default: return VEdge{Field(r, 2), Field(r, 2), top, bottom, 0, -1, 0};
            }
        }
        i -= 4 * rectCount;
        return i < clipCount ? clip[i] : fill[i - clipCount];
    }
};

std::atomic<size_t> g_streamAt{TRAPS_STREAM_AT};

// Hands the settled front of the array to its sink: every trapezoid before
// the first one that a later band may still extend. Only when that is at
// least half the array, so the rest is moved no more than it grows.
void Settle(TrapList* traps, Sweep* s) {
    std::vector<Trapezoid>& t = traps->traps;
    size_t front = t.size();
    for (const Sweep::Open& o : s->open) front = std::min(front, static_cast<size_t>(o.index));
    if (front == 0 || front < t.size() - front) return;
    traps->sink.put(traps->sink.context, t.data(), front);
    t.erase(t.begin(), t.begin() + static_cast<ptrdiff_t>(front));
    for (Sweep::Open& o : s->open) o.index -= static_cast<LONG>(front);
    traps->sunk += front;
}

// The sweep over edges in y order (`order` numbers them, or null for the
// source's own order): a band's edges are those continuing from the last
// band, in its order, and the next ones in y order that start where it
// ended. Each band's trapezoids are merged as they are made.
BOOL Decompose(const EdgeSource& src, const LONG* order, LONG count, LONG fillMask, TrapList* traps) {
    Sweep s;
    std::vector<VEdge>& active = s.active;
    auto number = [order](LONG k) { return order != nullptr ? order[k] : k; };
    LONG next = 0;  // the next edge in y order not yet active
    LONG lastBand = 0;
    bool swept = false;
    try {
        while (next < count || !active.empty()) {
            LONG kept = static_cast<LONG>(active.size());
            const LONG top = kept > 0 ? active[0].yTop : src.YTop(number(next));
            while (next < count && src.YTop(number(next)) == top) active.push_back(src.Get(number(next++)));
            // A band that does not start where the last one ended continues
            // nothing.
            if (!swept || top != lastBand) {
                s.open.clear();
                kept = 0;
            }
            const LONG n = static_cast<LONG>(active.size());
            // Each band visits its edges a few times; the crossing search
            // counts its own visits.
            s.work += static_cast<uint64_t>(n);
            if (s.work > g_mostWork.load(std::memory_order_relaxed)) {
                traps->tooLarge = true;
                return FALSE;
            }
            SortBand(active.data(), n, kept, &s);
            const int64_t band =
                FirstCrossing(active.data(), n, next < count ? src.YTop(number(next)) : INT64_MAX, &s);
            LONG done = 0;
            if (!ConstructMerged(active.data(), n, static_cast<LONG>(band), fillMask, traps, &s, &done)) return FALSE;
            lastBand = static_cast<LONG>(band);
            swept = true;
            // Finished edges leave; the rest keep their order.
            if (done != 0) {
                // The runs between them close up, each moved once.
                const std::vector<LONG>& at = s.doneAt;
                LONG w = at[0];
                for (size_t k = 0; k < at.size(); ++k) {
                    const LONG end = k + 1 < at.size() ? at[k + 1] : n;
                    std::copy(active.begin() + at[k] + 1, active.begin() + end, active.begin() + w);
                    w += end - at[k] - 1;
                }
                active.resize(static_cast<size_t>(w));
            }
            if (traps->sink.put != nullptr && traps->traps.size() >= g_streamAt.load(std::memory_order_relaxed)) Settle(traps, &s);
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// The event sweep: the band sweep's trapezoids, band for band, with each
// band's work following what changes in it. The active edges stay in one
// order between bands (slots with holes, so that an edge goes in or out
// without moving the rest); an edge's x at a band top is worked out when
// asked. Only neighbours that can change order or meet are watched: a pair
// whose x can come within a step of each other is watched from the band it
// can first do so, the rest are known to keep their order. The winding sums
// after each edge are kept and worked again only where the order changed,
// as far as they differ; the trapezoids of spans that did not change go on
// without being visited and get their bottom corners when they close. Pairs
// of steep edges are parked until one of their x takes its next step, since
// their keys hold till then. A band whose order the band sweep would leave
// to its shell sort (equal keys of edges with other ends) is shell sorted as
// it came, and only the edges whose place that changes move.

// A trapezoid of the event sweep: its side edges while it is open.
struct EvSide {
    int32_t left = -1, right = -1;
    int32_t openAt = -1;  // its place in the list of open trapezoids, -1 closed
    uint32_t sides = 0;   // counts changes of its side edges
};

// A pair of neighbours, left and right, as numbered and reused.
struct EvPair {
    int32_t a, b;
    uint32_t ga, gb;
};

struct EvEnd {
    LONG y;
    int32_t e;
    uint32_t g;
    bool operator>(const EvEnd& o) const { return y != o.y ? y > o.y : e > o.e; }
};

// A new span of a band being made and an open trapezoid it may continue.
struct EvSpan {
    int32_t left, right;
};
struct EvOld {
    LONG xLeft;
    int64_t id;
};

// Neighbours this close (engine units, 1/4096 dot, in x worked out without
// the step) may swap by the 1/8-dot step of a band's x or meet; a pair is
// watched once it comes this close.
constexpr int64_t EV_WATCH = 540;

namespace {
// Entries keyed by a band top y, taken out all at once up to a y. Band tops
// only go down the page, so the entries sit in buckets of y over a window
// from the lowest band top still to come, and those beyond the window in a
// heap until the window reaches them: putting in and taking out cost a
// bucket's work rather than a heap's. A bit a bucket marks those in use, so
// that a take looks at no empty bucket. The entries of one take come in no
// particular order. An entry's y is kept beside it, as 32 bits in the
// buckets (a band top's).
template <class T>
class YQueue {
public:
    // `buckets`: a power of two, at least 64; a small fill needs few, and
    // they are made when the first entry comes.
    explicit YQueue(int64_t buckets) : mask_(buckets - 1) {}
    // As many buckets as a sweep of `edges` edges may use, up to 1,024 (a
    // window of 64K units of y, whose buckets stay near in the caches).
    static int64_t BucketsFor(LONG edges) {
        int64_t b = 64;
        while (b < 1024 && b < edges) b *= 2;
        return b;
    }
    size_t size() const { return size_; }
    void push(const T& v, int64_t y) {
        const int64_t b = std::max(y >> SHIFT, cur_);
        if (b < cur_ + mask_ + 1 && y >= INT32_MIN && y <= INT32_MAX) {
            if (ring_.empty()) {
                ring_.resize(static_cast<size_t>(mask_) + 1);
                used_.assign(ring_.size() / 64, 0);
            }
            const size_t i = Index(b);
            ring_[i].push_back(Slot{v, static_cast<int32_t>(y)});
            used_[i / 64] |= uint64_t{1} << (i % 64);
            ++inRing_;
        } else {
            far_.push(Far{y, v});
        }
        ++size_;
    }
    // Appends every entry whose y is at most upTo to *out; no entry put in
    // later has a y below `least`.
    void TakeUpTo(int64_t upTo, int64_t least, std::vector<T>* out) {
        const int64_t top = upTo >> SHIFT;
        const int64_t last = std::min(top, cur_ + mask_);
        for (int64_t b = inRing_ > 0 ? NextUsed(cur_, last) : NONE; b != NONE; b = NextUsed(b + 1, last)) {
            const size_t i = Index(b);
            std::vector<Slot>& bucket = ring_[i];
            const size_t before = bucket.size();
            if (b < top) {  // keys below top's bucket
                for (const Slot& x : bucket) out->push_back(x.v);
                bucket.clear();
            } else {
                size_t kept = 0;
                for (const Slot& x : bucket) {
                    if (x.y <= upTo) out->push_back(x.v);
                    else bucket[kept++] = x;
                }
                bucket.resize(kept);
            }
            inRing_ -= before - bucket.size();
            size_ -= before - bucket.size();
            if (bucket.empty()) used_[i / 64] &= ~(uint64_t{1} << (i % 64));
        }
        cur_ = std::max(cur_, std::min(top, least >> SHIFT));
        while (!far_.empty() && (far_.top().y <= upTo || (far_.top().y >> SHIFT) < cur_ + mask_ + 1)) {
            const Far f = far_.top();
            far_.pop();
            --size_;
            if (f.y <= upTo) out->push_back(f.v);
            else push(f.v, f.y);
        }
    }
    // Keeps only the entries `keep` accepts.
    template <class Keep>
    void KeepIf(Keep keep) {
        for (size_t i = 0; i < ring_.size(); ++i) {
            std::vector<Slot>& bucket = ring_[i];
            const size_t before = bucket.size();
            bucket.erase(std::remove_if(bucket.begin(), bucket.end(), [&](const Slot& x) { return !keep(x.v); }), bucket.end());
            inRing_ -= before - bucket.size();
            if (bucket.empty()) used_[i / 64] &= ~(uint64_t{1} << (i % 64));
        }
        std::vector<Far> kept;
        while (!far_.empty()) {
            if (keep(far_.top().v)) kept.push_back(far_.top());
            far_.pop();
        }
        for (const Far& f : kept) far_.push(f);
        size_ = inRing_ + far_.size();
    }

private:
    static constexpr int SHIFT = 6;  // a bucket holds 64 units of y
    size_t Index(int64_t b) const { return static_cast<size_t>(b & mask_); }
    static constexpr int64_t NONE = INT64_MIN;
    // The first bucket in [from, to] in use, or NONE (to - from < the
    // number of buckets).
    int64_t NextUsed(int64_t from, int64_t to) const {
        while (from <= to) {
            const size_t i = Index(from);
            const uint64_t word = used_[i / 64] & (~uint64_t{0} << (i % 64));
            if (word != 0) {
                const int64_t b = from + (__builtin_ctzll(word) - static_cast<int64_t>(i % 64));
                return b <= to ? b : NONE;
            }
            from += 64 - static_cast<int64_t>(i % 64);
        }
        return NONE;
    }
    struct Slot {
        T v;
        int32_t y;
    };
    // An entry beyond the window.
    struct Far {
        int64_t y;
        T v;
    };
    struct Later {
        bool operator()(const Far& a, const Far& b) const { return a.y > b.y; }
    };
    std::vector<std::vector<Slot>> ring_;
    std::vector<uint64_t> used_;
    int64_t mask_;  // buckets less one
    std::priority_queue<Far, std::vector<Far>, Later> far_;
    int64_t cur_ = INT64_MIN / 4;  // the lowest bucket an entry can still be in
    size_t inRing_ = 0, size_ = 0;
};

// Entries by their y, in buckets a quarter of an octave of y wide: putting
// one in is an append, and taking out all up to a y takes the buckets below
// it whole and looks through the one it falls in. Most entries are let go
// unasked, so they should cost little to put in. The entries of one take
// come in no particular order. An entry's y is kept beside it.
template <class T>
class OctaveBuckets {
public:
    size_t size() const { return size_; }
    void push(const T& v, int64_t y) {
        const int k = BucketOf(y);
        buckets_[static_cast<size_t>(k)].push_back(Slot{v, y});
        used_[k / 64] |= uint64_t{1} << (k % 64);
        ++size_;
    }
    // Hands every entry whose y is at most `upTo` to take(entry) and takes
    // it out; of the others in the bucket upTo falls in, those wanted(entry)
    // rejects are let go on the way.
    template <class Take, class Wanted>
    void TakeUpTo(int64_t upTo, Take take, Wanted wanted) {
        const int top = BucketOf(upTo);
        for (int w = 0; w * 64 <= top; ++w) {
            uint64_t word = used_[w];
            if (w * 64 + 63 > top) word &= ~uint64_t{0} >> (63 - top % 64);
            while (word != 0) {
                const int k = w * 64 + __builtin_ctzll(word);
                word &= word - 1;
                std::vector<Slot>& bucket = buckets_[static_cast<size_t>(k)];
                const size_t before = bucket.size();
                if (k < top) {
                    for (const Slot& x : bucket) take(x.v);
                    bucket.clear();
                } else {
                    size_t kept = 0;
                    for (const Slot& x : bucket) {
                        if (x.y <= upTo) take(x.v);
                        else if (wanted(x.v)) bucket[kept++] = x;
                    }
                    bucket.resize(kept);
                }
                size_ -= before - bucket.size();
                if (bucket.empty()) used_[w] &= ~(uint64_t{1} << (k % 64));
            }
        }
    }
    template <class Keep>
    void KeepIf(Keep keep) {
        size_ = 0;
        for (size_t k = 0; k < buckets_.size(); ++k) {
            std::vector<Slot>& bucket = buckets_[k];
            bucket.erase(std::remove_if(bucket.begin(), bucket.end(), [&](const Slot& x) { return !keep(x.v); }), bucket.end());
            size_ += bucket.size();
            if (bucket.empty()) used_[k / 64] &= ~(uint64_t{1} << (k % 64));
        }
    }

private:
    // Rising with y: 0-3 for y up to 3, then four a power of two.
    static int BucketOf(int64_t y) {
        if (y < 4) return y <= 0 ? 0 : static_cast<int>(y);
        const int lg = 63 - __builtin_clzll(static_cast<uint64_t>(y));
        return 4 * lg - 4 + static_cast<int>((y >> (lg - 2)) & 3);
    }
    struct Slot {
        T v;
        int64_t y;
    };
    std::array<std::vector<Slot>, 256> buckets_;
    uint64_t used_[4] = {0, 0, 0, 0};
    size_t size_ = 0;
};

int64_t ProbeOf(LONG top, int64_t bottom) {
    const int64_t reach = bottom - top;
    return reach + 2 + (reach >> 19);
}
bool MeetBy(int64_t dxTop, int64_t ds, int64_t probe) {
    const int64_t dx = dxTop * 4096;
    if (ds < (int64_t{1} << 30)) return dx <= ds * probe;
    return static_cast<__int128>(dx) <= static_cast<__int128>(ds) * probe;
}
}  // namespace

class EventSweep {
public:
    EventSweep(const EdgeSource& src, const LONG* order, LONG count, LONG fillMask, TrapList* traps)
        : src_(src), order_(order), count_(count), fillMask_(fillMask), traps_(traps),
          checks_(YQueue<EvRef>::BucketsFor(count)), pending_(YQueue<EvRef>::BucketsFor(count)) {}
    BOOL Run();
    uint64_t fallbacks = 0;

private:
    // Edges.
    LONG XAt(int32_t e, LONG t) const {
        const VEdge& v = edges_[static_cast<size_t>(e)];
        return v.yTop == t ? v.xTop : XAtBand(v, t);
    }
    // The same from the x before the step at t (XFine), worked out already.
    static LONG XAtFrom(const VEdge& v, LONG t, int64_t fine) {
        return v.yTop == t ? v.xTop : static_cast<LONG>(fine & BAND_X_MASK);
    }
    // x at t before the step, as the band's x is worked out.
    int64_t XFine(int32_t e, LONG t) const {
        const VEdge& v = edges_[static_cast<size_t>(e)];
        return int64_t{v.xBottom} - psc_fixedmul(v.slope, v.yBottom - t, 12);
    }
    VEdge AtTop(int32_t e, LONG t) const {
        VEdge v = edges_[static_cast<size_t>(e)];
        v.xTop = XAt(e, t);
        v.yTop = t;
        return v;
    }
    bool Greater(int32_t a, int32_t b, LONG t) const {
        return KeyGreater(XAt(a, t), edges_[static_cast<size_t>(a)], XAt(b, t), edges_[static_cast<size_t>(b)]);
    }
    // The order of the keys: x at the band top, then slope, then direction.
    static bool KeyGreater(LONG xa, const VEdge& u, LONG xb, const VEdge& v) {
        if (xa != xb) return xa > xb;
        if (u.slope != v.slope) return u.slope > v.slope;
        return u.fillDir > v.fillDir;
    }
    // Equal keys on edges of other ends: the band sweep's shell sort decides.
    bool Differs(int32_t a, int32_t b, LONG t) const {
        const VEdge& u = edges_[static_cast<size_t>(a)];
        const VEdge& v = edges_[static_cast<size_t>(b)];
        return (u.xBottom != v.xBottom || u.yBottom != v.yBottom) && SameKeyAt(a, b, t);
    }
    // Equal keys at t: x at the band top, slope and direction.
    bool SameKeyAt(int32_t a, int32_t b, LONG t) const {
        const VEdge& u = edges_[static_cast<size_t>(a)];
        const VEdge& v = edges_[static_cast<size_t>(b)];
        return u.slope == v.slope && u.fillDir == v.fillDir && XAt(a, t) == XAt(b, t);
    }
    bool Inside(int32_t f, int32_t c) const { return (f & fillMask_) != 0 && (c & 1) != 0; }
    int32_t NewEdge(const VEdge& v);

    // Slots.
    // The live edges next to a slot, found from the bits of live slots a
    // word at a time.
    static int64_t BitAtOrBefore(const std::vector<uint64_t>& bits, int64_t s) {
        if (s < 0) return -1;
        size_t w = static_cast<size_t>(s) / 64;
        uint64_t word = bits[w] & (~uint64_t{0} >> (63 - static_cast<size_t>(s) % 64));
        for (;;) {
            if (word != 0) return static_cast<int64_t>(w * 64 + 63 - static_cast<size_t>(__builtin_clzll(word)));
            if (w == 0) return -1;
            word = bits[--w];
        }
    }
    static int64_t BitAtOrAfter(const std::vector<uint64_t>& bits, size_t s) {
        size_t w = s / 64;
        if (w >= bits.size()) return -1;
        uint64_t word = bits[w] & (~uint64_t{0} << (s % 64));
        for (;;) {
            if (word != 0) return static_cast<int64_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
            if (++w >= bits.size()) return -1;
            word = bits[w];
        }
    }
    int32_t LiveAt(int64_t s) const { return s < 0 ? -1 : at_[static_cast<size_t>(s)]; }
    // The live edges next to a live edge, kept linked as the order changes.
    int32_t NextLive(int32_t e) const { return next_[static_cast<size_t>(e)]; }
    int32_t PrevLive(int32_t e) const { return prev_[static_cast<size_t>(e)]; }
    int32_t FirstLive() const { return head_; }
    void Link(int32_t e, int32_t before) {  // e after `before`, -1 for the front
        const int32_t after = before < 0 ? head_ : next_[static_cast<size_t>(before)];
        prev_[static_cast<size_t>(e)] = before;
        next_[static_cast<size_t>(e)] = after;
        (before < 0 ? head_ : next_[static_cast<size_t>(before)]) = e;
        if (after >= 0) prev_[static_cast<size_t>(after)] = e;
    }
    void Unlink(int32_t e) {
        const int32_t before = prev_[static_cast<size_t>(e)], after = next_[static_cast<size_t>(e)];
        (before < 0 ? head_ : next_[static_cast<size_t>(before)]) = after;
        if (after >= 0) prev_[static_cast<size_t>(after)] = before;
        prev_[static_cast<size_t>(e)] = next_[static_cast<size_t>(e)] = -1;
    }
    // Links g edges in the given order between before and after (-1: the
    // list's ends).
    void LinkInOrder(const int32_t* order, size_t g, int32_t before, int32_t after) {
        int32_t prev = before;
        for (size_t k = 0; k < g; ++k) {
            prev_[static_cast<size_t>(order[k])] = prev;
            (prev < 0 ? head_ : next_[static_cast<size_t>(prev)]) = order[k];
            prev = order[k];
        }
        (prev < 0 ? head_ : next_[static_cast<size_t>(prev)]) = after;
        if (after >= 0) prev_[static_cast<size_t>(after)] = prev;
    }
    int32_t LiveBefore(size_t s) const { return LiveAt(BitAtOrBefore(live_bits_, static_cast<int64_t>(s) - 1)); }
    int32_t LiveAfter(size_t s) const { return LiveAt(BitAtOrAfter(live_bits_, s + 1)); }
    void Place(int32_t e, size_t s) {
        at_[s] = e;
        slot_[static_cast<size_t>(e)] = static_cast<int32_t>(s);
        SetBit(s, corner_[static_cast<size_t>(e)] != 0);
        live_bits_[s / 64] |= uint64_t{1} << (s % 64);
    }
    void SetBit(size_t s, bool on) {
        const uint64_t m = uint64_t{1} << (s % 64);
        bits_[s / 64] = on ? bits_[s / 64] | m : bits_[s / 64] & ~m;
    }
    void SetCorner(int32_t e, bool on) {
        corner_[static_cast<size_t>(e)] = on ? 1 : 0;
        SetBit(static_cast<size_t>(slot_[static_cast<size_t>(e)]), on);
    }
    void ResetSlots(size_t size) {
        at_.assign(size, -1);
        bits_.assign(size / 64 + 1, 0);
        live_bits_.assign(size / 64 + 1, 0);
    }
    void Spread();  // every live edge in order, a hole after each
    void InsertAfter(int32_t e, int32_t before);  // before: -1 for the front
    void Remove(int32_t e) {
        Unlink(e);
        const size_t s = static_cast<size_t>(slot_[static_cast<size_t>(e)]);
        SetBit(s, false);
        live_bits_[s / 64] &= ~(uint64_t{1} << (s % 64));
        at_[s] = -1;
        slot_[static_cast<size_t>(e)] = -1;
        --live_;
    }
    void Swap(int32_t a, int32_t b) {  // neighbours a, b in slots
        const int32_t sa = slot_[static_cast<size_t>(a)], sb = slot_[static_cast<size_t>(b)];
        Place(a, static_cast<size_t>(sb));
        Place(b, static_cast<size_t>(sa));
        const int32_t before = PrevLive(a);
        Unlink(b);
        Link(b, before);
    }
    // The nearest span corner at or before edge e (live), or -1, and the
    // nearest after it: a search of the corners' bits, a word at a time.
    int32_t CornerAtOrBefore(int32_t e) const {
        const size_t s = static_cast<size_t>(slot_[static_cast<size_t>(e)]);
        size_t w = s / 64;
        uint64_t word = bits_[w] & (~uint64_t{0} >> (63 - s % 64));
        for (;;) {
            if (word != 0) return at_[w * 64 + 63 - static_cast<size_t>(__builtin_clzll(word))];
            if (w == 0) return -1;
            word = bits_[--w];
        }
    }
    int32_t CornerAfter(int32_t e) const {
        const size_t s = static_cast<size_t>(slot_[static_cast<size_t>(e)]) + 1;
        size_t w = s / 64;
        if (w >= bits_.size()) return -1;
        uint64_t word = s % 64 == 0 ? bits_[w] : bits_[w] & (~uint64_t{0} << (s % 64));
        for (;;) {
            if (word != 0) return at_[w * 64 + static_cast<size_t>(__builtin_ctzll(word))];
            if (++w >= bits_.size()) return -1;
            word = bits_[w];
        }
    }

    // Watched pairs.
    EvPair PairOf(int32_t a, int32_t b) const {
        return EvPair{a, b, gen_[static_cast<size_t>(a)], gen_[static_cast<size_t>(b)]};
    }
    bool Adjacent(const EvPair& p) const {
        // (An edge that is not live links to none.)
        return NextLive(p.a) == p.b && gen_[static_cast<size_t>(p.a)] == p.ga && gen_[static_cast<size_t>(p.b)] == p.gb;
    }
    // Returns whether a is greater than b at t (they are out of order).
    bool Classify(int32_t a, int32_t b, LONG t);
    void Watch(const EvPair& p, LONG t);
    void Promote(int64_t upTo, LONG t);
    int64_t NextStep(int32_t e, LONG t) const;
    // Whether an edge's x at band tops from t down is its product exactly.
    static bool Steady(const VEdge& v, LONG t);
    bool Current(const EvPair& p, uint32_t version) const {
        return version == version_[static_cast<size_t>(p.a)] && Adjacent(p);
    }
    void Compact();
    bool Safe(int32_t a, int32_t b, LONG t) const;
    static bool SafeApart(const VEdge& u, const VEdge& v, int64_t dx);

    // Bands.
    void MarkDirty(int32_t e) {
        if (e >= 0 && !dirty_[static_cast<size_t>(e)]) {
            dirty_[static_cast<size_t>(e)] = 1;
            dirtyList_.push_back(e);
        }
    }
    bool FixOrder(LONG t);
    // After neighbours a, b swapped (b now first): where neither is dirty or
    // held a span corner and the sums before, between and after them are all
    // inside or all outside either way round, the spans are those kept, so
    // only the kept sum between them changes and nothing need be walked.
    // Kept sums of clean edges are right or, after a removal not yet walked,
    // off alike from there on, and that removal's walk passes through them.
    bool QuietSwap(int32_t a, int32_t b) {
        const size_t i = static_cast<size_t>(a), j = static_cast<size_t>(b);
        if (corner_[i] != 0 || corner_[j] != 0 || dirty_[i] != 0 || dirty_[j] != 0) return false;
        const VEdge& u = edges_[i];
        const VEdge& v = edges_[j];
        const int32_t f0 = fAfter_[i] - u.fillDir, c0 = cAfter_[i] - u.clipDir;
        const bool in = Inside(f0, c0);
        if (Inside(fAfter_[i], cAfter_[i]) != in || Inside(fAfter_[j], cAfter_[j]) != in ||
            Inside(f0 + v.fillDir, c0 + v.clipDir) != in)
            return false;
        fAfter_[i] = fAfter_[j];
        cAfter_[i] = cAfter_[j];
        fAfter_[j] = f0 + v.fillDir;
        cAfter_[j] = c0 + v.clipDir;
        return true;
    }
    bool AddFresh(LONG t, std::vector<int32_t>* fresh);
    int64_t Crossing(LONG t, int64_t c0);
    template <class T>
    int64_t Swapped(LONG t, int64_t probe, int64_t band, const std::vector<int32_t>& falls);
    BOOL Construct(LONG t, LONG band);
    int32_t Walk(LONG t, int32_t start, int64_t mustReach);
    int32_t Extent(LONG t, int32_t* start, int64_t* mustReach, LONG* lo, LONG* hi);
    BOOL Commit(LONG t, LONG band);
    void Reorder(LONG t, const std::vector<int32_t>& fresh);
    bool ReorderEquals(LONG t, const std::vector<int32_t>& fresh);
    // Whether the swapped and new edges are few enough for ReorderEquals.
    bool EqualsCheap(size_t fresh) const { return static_cast<int64_t>(2 * swaps_.size() + fresh) * 8 <= live_; }
    void ReorderWhole(LONG t, const std::vector<int32_t>& fresh);
    void Rearrange(const int32_t* was, const int32_t* now, size_t g, int32_t before, int32_t after, LONG t);
    struct EqualRun {
        size_t from, to;  // its edges in equals_, in the order
    };
    std::vector<EqualRun> equalRuns_;
    std::vector<EvPair> differs_;  // neighbours of equal keys and other ends, as AddFresh found them
    std::vector<int32_t> equals_, equalOrder_;
    std::vector<uint32_t> livePrefix_;
    std::vector<int32_t> freshSlots_, swapped_;
    std::vector<ShellCell> cells_scratch_, cells_spare_;
    std::vector<size_t> runOrder_;
    std::vector<int32_t> order_scratch_, now_scratch_, pos_scratch_, slot_scratch_;
    struct SortKey {
        LONG x, slope, fillDir;
        int32_t e;
        bool Greater(const SortKey& b) const {
            if (x != b.x) return x > b.x;
            if (slope != b.slope) return slope > b.slope;
            return fillDir > b.fillDir;
        }
    };
    std::vector<SortKey> key_scratch_;
    bool ShellSortNear();
    std::vector<int32_t> near_scratch_;
    std::vector<uint64_t> cand_scratch_;
    std::vector<uint64_t> mark_;
    uint64_t markStamp_ = 0;
    void CloseTrap(int64_t id, LONG t);
    BOOL OpenTrap(int32_t l, int32_t r, LONG t, LONG band);
    void MarkTwins(LONG t);
    void WatchWidth(int64_t id, LONG t);
    // Open trapezoids over the band tops where they could have no width.
    struct EvNarrow {
        int64_t from, to;
        int64_t id;
        uint32_t version;
        bool operator>(const EvNarrow& o) const { return from > o.from; }
    };
    std::priority_queue<EvNarrow, std::vector<EvNarrow>, std::greater<EvNarrow>> narrow_;
    std::priority_queue<EvNarrow, std::vector<EvNarrow>, std::greater<EvNarrow>> widths_;
    struct CellHash {
        size_t operator()(const std::pair<uint64_t, LONG>& k) const { return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.second)); }
    };
    std::unordered_map<std::pair<uint64_t, LONG>, std::vector<EvNarrow>, CellHash> cells_;
    std::vector<std::pair<uint64_t, LONG>> twinCells_;
    void Settle();
    int64_t Trap(int64_t id) const { return id - static_cast<int64_t>(traps_->sunk); }

    const EdgeSource& src_;
    const LONG* order_;
    LONG count_;
    LONG fillMask_;
    TrapList* traps_;

    std::vector<VEdge> edges_;
    std::vector<int32_t> slot_, fAfter_, cAfter_, seenRight_, anchored_;
    std::vector<uint64_t> seen_;
    uint64_t stamp_ = 0;
    std::vector<int64_t> trapOf_;
    std::vector<uint32_t> gen_;
    std::vector<uint8_t> dirty_, corner_, isFresh_, steady_;
    std::vector<int32_t> free_;
    std::vector<int32_t> next_, prev_;  // by edge: its live neighbours, -1 none
    int32_t head_ = -1;  // the first live edge
    std::vector<int32_t> at_;
    std::vector<uint64_t> bits_;  // by slot: a span corner is there
    std::vector<uint64_t> live_bits_;  // by slot: an edge is there
    int32_t live_ = 0;
    int32_t headLeft_ = -1, tailRight_ = -1;  // of the last walk
    size_t cursor_ = 0;  // the walk's place in the sorted dirty edges

    // Watched pairs: those whose x take a step within a few bands are looked
    // at every band (watch_); the others are parked until one of their x
    // next takes a step (checks_), their keys fixed till then, with the
    // depth below a band top by which each that closes in meets (meets_)
    // and those of equal keys (equal_). Entries of a pair watched again
    // since are stale (version_, by left edge). A left edge has one parked
    // pair at a time, so the parked queues hold only its number and version
    // beside their y (they are many and mostly let go unasked); the pair and
    // its depth are kept by left edge (watched_).
    std::vector<EvPair> watch_;
    struct EvCheck {
        EvPair pair;
        uint32_t version;
    };
    struct EvRef {
        int32_t a;
        uint32_t version;
    };
    struct EvWatched {
        EvPair pair;
        int64_t depth = INT64_MAX;  // below a band top, by which it meets
    };
    std::vector<EvWatched> watched_;
    bool Current(const EvRef& r) const {
        return r.version == version_[static_cast<size_t>(r.a)] && Adjacent(watched_[static_cast<size_t>(r.a)].pair);
    }
    YQueue<EvRef> checks_;
    OctaveBuckets<EvRef> meets_;
    std::vector<EvRef> due_;
    std::vector<EvCheck> equal_;
    std::vector<EvRef> met_;
    std::vector<EvPair> unparked_;
    std::vector<uint32_t> version_;
    int64_t bandHeight_ = 256;  // the bands' running mean height
    // A pair is watched every band where its less steep slope is above
    // this: a step every 512 * 4096 / steep y, at most four bands apart
    // (2^21 < (4 * bandHeight_ + 1) * steep), worked out once a band.
    static int64_t OftenAbove(int64_t bandHeight) { return (int64_t{1} << 21) / (4 * bandHeight + 1); }
    int64_t oftenAbove_ = OftenAbove(bandHeight_);
    // Pairs not yet close enough to watch, by the band top from which they
    // are: one at a time by left edge, as the parked pairs.
    std::vector<EvPair> pend_;
    std::vector<uint32_t> pendVersion_;
    bool Pending(const EvRef& r) const {
        return r.version == pendVersion_[static_cast<size_t>(r.a)] && Adjacent(pend_[static_cast<size_t>(r.a)]);
    }
    YQueue<EvRef> pending_;
    std::vector<EvRef> promoted_;
    std::priority_queue<EvEnd, std::vector<EvEnd>, std::greater<EvEnd>> ends_;
    std::vector<int32_t> dirtyList_;
    std::vector<EvPair> work_;
    std::vector<std::pair<int32_t, int32_t>> swaps_;
    struct Removed {
        int32_t e;
        int32_t slot;    // where it was
        int32_t anchor;  // the live edge its open trapezoid is found from, -1 none
        int32_t next;    // the next removed edge of the same anchor
    };
    std::vector<Removed> removed_;

    std::vector<EvSide> sides_;  // by trapezoid, as the array holds them
    std::vector<int64_t> open_;  // open trapezoids
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> openIds_;

    // Scratch of one region.
    std::vector<int32_t> walked_, newF_, newC_;
    std::vector<EvSpan> spans_;
    std::vector<EvOld> olds_;
    struct Stretch {
        int32_t start;
        int64_t reach;
        int32_t last;  // the last edge it covers
        LONG lo, hi;   // the left x of its spans and open trapezoids
    };
    // The least and greatest left x of the last walk's spans and open
    // trapezoids; lo > hi for none.
    void LeftXs(LONG t, LONG* lo, LONG* hi) const {
        *lo = INT32_MAX, *hi = INT32_MIN;
        for (const EvOld& o : olds_) *lo = std::min(*lo, o.xLeft), *hi = std::max(*hi, o.xLeft);
        for (const EvSpan& s : spans_) {
            const LONG x = XAt(s.left, t);
            *lo = std::min(*lo, x), *hi = std::max(*hi, x);
        }
    }
    std::vector<Stretch> runs_;
    std::vector<int64_t> right64_;
    std::vector<__int128> right128_;
    std::vector<int32_t> falls_;
    uint64_t work = 0;
};

int32_t EventSweep::NewEdge(const VEdge& v) {
    int32_t e;
    if (!free_.empty()) {
        e = free_.back();
        free_.pop_back();
        edges_[static_cast<size_t>(e)] = v;
    } else {
        e = static_cast<int32_t>(edges_.size());
        edges_.push_back(v);
        next_.push_back(-1);
        prev_.push_back(-1);
        slot_.push_back(-1);
        fAfter_.push_back(0);
        cAfter_.push_back(0);
        seenRight_.push_back(-1);
        seen_.push_back(0);
        anchored_.push_back(-1);
        trapOf_.push_back(-1);
        gen_.push_back(0);
        version_.push_back(0);
        watched_.emplace_back();
        pend_.push_back(EvPair{-1, -1, 0, 0});
        pendVersion_.push_back(0);
        dirty_.push_back(0);
        corner_.push_back(0);
        isFresh_.push_back(0);
        steady_.push_back(0);
    }
    const size_t i = static_cast<size_t>(e);
    ++gen_[i];
    slot_[i] = -1;
    fAfter_[i] = cAfter_[i] = 0;
    seen_[i] = 0;
    anchored_[i] = -1;
    trapOf_[i] = -1;
    corner_[i] = 0;
    isFresh_[i] = 1;
    steady_[i] = Steady(v, v.yTop) ? 1 : 0;
    return e;
}

void EventSweep::Spread() {
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(live_));
    for (const int32_t e : at_)
        if (e >= 0) order.push_back(e);
    ResetSlots(2 * order.size() + 16);
    for (size_t k = 0; k < order.size(); ++k) Place(order[k], 2 * k + 1);
}

void EventSweep::InsertAfter(int32_t e, int32_t before) {
    ++live_;
    Link(e, before);
    for (;;) {
        const size_t lo = before < 0 ? 0 : static_cast<size_t>(slot_[static_cast<size_t>(before)]) + 1;
        size_t hi = lo;
        while (hi < at_.size() && at_[hi] < 0) ++hi;
        if (hi > lo) {  // holes [lo, hi): the middle one, leaving room on both sides
            Place(e, lo + (hi - lo) / 2);
            return;
        }
        // No hole between: shift the nearest run of edges by one.
        constexpr size_t reach = 32;
        size_t r = lo;
        while (r < at_.size() && r - lo < reach && at_[r] >= 0) ++r;
        if (r < at_.size() && at_[r] < 0) {
            for (size_t s = r; s > lo; --s) Place(at_[s - 1], s);
            Place(e, lo);
            return;
        }
        if (lo > 0) {
            size_t l = lo - 1;
            size_t steps = 0;
            while (l > 0 && at_[l] >= 0 && steps < reach) --l, ++steps;
            if (at_[l] < 0) {
                for (size_t s = l; s + 1 < lo; ++s) Place(at_[s + 1], s);
                Place(e, lo - 1);
                return;
            }
        }
        if (r == at_.size() && lo == at_.size()) {
            at_.push_back(-1);
            if (at_.size() / 64 >= bits_.size()) bits_.push_back(0), live_bits_.push_back(0);
            continue;
        }
        --live_;
        Spread();
        ++live_;
    }
}

// Whether neighbours a (left) and b keep their order, and never share a
// key, in every band from t on: b is right of a and leaves it, or they run
// side by side further apart than a step, or close enough for a step but
// with a tie that keeps them in order. x before the step is within a unit
// of the line, so 4 units cover both edges there and later.
bool EventSweep::Safe(int32_t a, int32_t b, LONG t) const {
    const VEdge& u = edges_[static_cast<size_t>(a)];
    const VEdge& v = edges_[static_cast<size_t>(b)];
    return u.slope <= v.slope && SafeApart(u, v, XFine(b, t) - XFine(a, t));
}

// The same for edges u left of v whose slopes do not close in, dx apart.
bool EventSweep::SafeApart(const VEdge& u, const VEdge& v, int64_t dx) {
    if (u.slope < v.slope) return dx >= 4;
    return dx >= 512 + 4 || (dx >= 4 && u.fillDir < v.fillDir);
}

// The next band top after t where edge e's x at a band top takes another
// step: its first band's x is its own, later ones stepped; a step is left
// where the x before the step (a product rounded toward zero, moving one
// way along the edge) reaches the next multiple of 512. Where the product
// could reach its cap or x leave a LONG it is checked, and t + 1 where the
// check fails, so that a pair is never looked at too late.
bool EventSweep::Steady(const VEdge& v, LONG t) {
    const int64_t height = int64_t{v.yBottom} - t;
    const uint64_t most = (static_cast<uint64_t>(std::llabs(int64_t{v.slope})) * static_cast<uint64_t>(height)) >> 12;
    return height > 0 && height <= INT32_MAX && most <= 0x7FFFFFFFu &&
           (v.slope > 0 ? int64_t{v.xBottom} - static_cast<int64_t>(most) >= INT32_MIN
                        : int64_t{v.xBottom} + static_cast<int64_t>(most) <= INT32_MAX);
}

int64_t EventSweep::NextStep(int32_t e, LONG t) const {
    const VEdge& v = edges_[static_cast<size_t>(e)];
    if (v.yTop == t) return int64_t{t} + 1;
    if (v.slope == 0) return INT64_MAX;
    const int64_t f = XAtBand(v, t);
    const int64_t k = v.slope > 0 ? int64_t{v.xBottom} - f - 511 : f - v.xBottom;
    if (k <= 0) return INT64_MAX;  // the step holds to the edge's end
    const int64_t depth = (k * 4096 - 1) / std::llabs(int64_t{v.slope});
    int64_t y = int64_t{v.yBottom} - depth;
    if (y <= t) y = int64_t{t} + 1;
    if (y >= v.yBottom) return INT64_MAX;
    // Where the height left and the product stay in range from t down and
    // x stays a LONG, x moves one way a unit at a time and y is exactly
    // where it leaves f's step; else it is checked. An edge in range from
    // its top is in range from every band top after.
    if (steady_[static_cast<size_t>(e)] != 0 || Steady(v, t)) return y;
    const bool left = XAtBand(v, static_cast<LONG>(y)) != f;
    const bool heldBefore = y - 1 <= t || XAtBand(v, static_cast<LONG>(y - 1)) == f;
    return left && heldBefore ? y : int64_t{t} + 1;
}

// Watches a pair from band top t: every band where one of its x takes a
// step every few bands, else parked until the next step.
void EventSweep::Watch(const EvPair& p, LONG t) {
    const uint32_t version = ++version_[static_cast<size_t>(p.a)];
    const VEdge& u = edges_[static_cast<size_t>(p.a)];
    const VEdge& v = edges_[static_cast<size_t>(p.b)];
    const int64_t steep = std::min(std::llabs(int64_t{u.slope}), std::llabs(int64_t{v.slope}));
    if (steep > oftenAbove_ && u.yTop != t && v.yTop != t) {
        watch_.push_back(p);
        return;
    }
    // Only a step that brings their x together can change their order or
    // bring a crossing nearer: the left edge's to the right, the right
    // edge's to the left (or either's first step from its own x). A step
    // apart leaves the parked depth of their crossing an underestimate,
    // which only asks for it sooner.
    const int64_t y = std::min(u.slope > 0 || u.yTop == t ? NextStep(p.a, t) : INT64_MAX,
                               v.slope < 0 || v.yTop == t ? NextStep(p.b, t) : INT64_MAX);
    EvWatched& w = watched_[static_cast<size_t>(p.a)];
    w.pair = p;
    w.depth = INT64_MAX;
    const int64_t ds = int64_t{u.slope} - v.slope;
    // A pair drawing apart that is safe by the time a step could bring it
    // together keeps its order for good: it is not looked at again.
    const bool safeBy = ds < 0 && y < std::min(u.yBottom, v.yBottom) &&
                        SafeApart(u, v, XFine(p.b, static_cast<LONG>(y)) - XFine(p.a, static_cast<LONG>(y)));
    if (y != INT64_MAX && !safeBy) checks_.push(EvRef{p.a, version}, y);
    if (ds > 0) {
        const LONG xa = XAt(p.a, t), xb = XAt(p.b, t);
        if (xa != xb) {
            // The least probe by which they meet (dx * 4096 <= ds * probe),
            // kept where a band could reach it before either ends.
            // (x differ by less than 2^32 and slopes by at most 2^32, so
            // this fits 64 bits.)
            const int64_t dx = (int64_t{xb} - xa) * 4096;
            const int64_t depth = (dx + ds - 1) / ds;
            if (depth <= ProbeOf(t, std::min(u.yBottom, v.yBottom))) {
                w.depth = depth;
                meets_.push(EvRef{p.a, version}, depth);
            }
        }
    } else if (ds == 0 && Differs(p.a, p.b, t)) {
        equal_.push_back(EvCheck{p, version});
    }
}

// A pair just made neighbours: safe, watched now, or watched from the band
// top where it can first come within EV_WATCH (closing in, a closer than the
// line's x by up to 4 units).
bool EventSweep::Classify(int32_t a, int32_t b, LONG t) {
    if (a < 0 || b < 0) return false;
    const VEdge& u = edges_[static_cast<size_t>(a)];
    const VEdge& v = edges_[static_cast<size_t>(b)];
    const int64_t fa = XFine(a, t), fb = XFine(b, t);
    const bool greater = KeyGreater(XAtFrom(u, t, fa), u, XAtFrom(v, t, fb), v);  // Greater(a, b, t)
    const int64_t ds = int64_t{u.slope} - v.slope;
    const int64_t dx = fb - fa;
    if (ds <= 0 && SafeApart(u, v, dx)) return greater;
    if (ds <= 0 || dx < EV_WATCH + 8) {
        Watch(PairOf(a, b), t);
        return greater;
    }
    const double depth = std::floor(static_cast<double>(dx - EV_WATCH - 8) * 4096.0 / static_cast<double>(ds)) - 2;
    const int64_t from = t + static_cast<int64_t>(std::min(depth, 1e15));
    if (from >= std::min(u.yBottom, v.yBottom)) return greater;  // one ends first
    if (from <= t) {
        Watch(PairOf(a, b), t);
        return greater;
    }
    const uint32_t version = ++pendVersion_[static_cast<size_t>(a)];
    pend_[static_cast<size_t>(a)] = PairOf(a, b);
    pending_.push(EvRef{a, version}, from);
    return greater;
}

void EventSweep::Promote(int64_t upTo, LONG t) {
    promoted_.clear();
    pending_.TakeUpTo(upTo, int64_t{t} + 1, &promoted_);
    for (const EvRef& r : promoted_) {
        if (!Pending(r)) continue;
        const EvPair p = pend_[static_cast<size_t>(r.a)];
        Watch(p, t);
        if (upTo <= t) work_.push_back(p);  // due now: its order is looked at
    }
}

// The kept edges in their order at band top t: the watched pairs and the
// pairs removals made are put in order by swaps of neighbours, as an
// insertion sort would. FALSE where a pair of equal keys and other ends
// decides the shell sort's order.
bool EventSweep::FixOrder(LONG t) {
    // Parked pairs due come back to be looked at, and are watched again.
    unparked_.clear();
    due_.clear();
    checks_.TakeUpTo(t, int64_t{t} + 1, &due_);
    for (const EvRef& c : due_) {
        if (!Current(c)) continue;
        const EvPair p = watched_[static_cast<size_t>(c.a)].pair;
        ++version_[static_cast<size_t>(c.a)];
        unparked_.push_back(p);
        work_.push_back(p);
    }
    size_t kept = 0;
    ++stamp_;
    for (const EvPair& p : watch_) {
        // Each watched pair once, while it stays neighbours and unsafe.
        if (!Adjacent(p) || (seen_[static_cast<size_t>(p.a)] == stamp_ && seenRight_[static_cast<size_t>(p.a)] == p.b) ||
            Safe(p.a, p.b, t))
            continue;
        seen_[static_cast<size_t>(p.a)] = stamp_;
        seenRight_[static_cast<size_t>(p.a)] = p.b;
        watch_[kept++] = p;
        work_.push_back(p);
    }
    watch_.resize(kept);
    for (const Removed& r : removed_) {
        if (r.anchor < 0 || slot_[static_cast<size_t>(r.anchor)] < 0) continue;
        const int32_t n = NextLive(r.anchor);
        if (n < 0) continue;
        Classify(r.anchor, n, t);
        work_.push_back(PairOf(r.anchor, n));
    }
    while (!work_.empty()) {
        const EvPair p = work_.back();
        work_.pop_back();
        if (!Adjacent(p) || !Greater(p.a, p.b, t)) continue;
        const int32_t before = PrevLive(p.a), after = NextLive(p.b);
        Swap(p.a, p.b);
        swaps_.emplace_back(p.a, p.b);
        if (!QuietSwap(p.a, p.b)) {
            MarkDirty(p.a);
            MarkDirty(p.b);
        }
        const bool outBefore = Classify(before, p.b, t);
        Classify(p.b, p.a, t);
        const bool outAfter = Classify(p.a, after, t);
        // The new pairs in order, whose keys at t cannot change, have nothing
        // to swap however the order moves around them.
        if (outBefore) work_.push_back(PairOf(before, p.b));
        if (outAfter) work_.push_back(PairOf(p.a, after));
    }
    for (const EvPair& p : unparked_)
        if (Adjacent(p) && !Safe(p.a, p.b, t)) Watch(p, t);
    return true;
}

// The band's new edges in the band sweep's order: left as they came where
// they follow the kept edges in order, else sorted and each put after the
// kept edges of its key. FALSE where equal keys of other ends then decide
// the shell sort's order.
bool EventSweep::AddFresh(LONG t, std::vector<int32_t>* fresh) {
    std::vector<int32_t>& f = *fresh;
    if (f.empty()) {
        if (swaps_.empty()) return true;
    } else {
        bool asCame = swaps_.empty();
        int32_t last = -1;  // the rightmost kept edge
        if (asCame && live_ > 0) {
            for (int64_t s = static_cast<int64_t>(at_.size()) - 1; s >= 0 && last < 0; --s) last = at_[static_cast<size_t>(s)];
            if (last >= 0 && Greater(last, f[0], t)) asCame = false;
        }
        for (size_t k = 1; asCame && k < f.size(); ++k)
            if (Greater(f[k - 1], f[k], t)) asCame = false;
        if (asCame) {
            for (const int32_t e : f) {
                InsertAfter(e, last);
                MarkDirty(e);
                Classify(last, e, t);
                last = e;
            }
            return true;
        }
        std::vector<int32_t> sorted(f);
        std::sort(sorted.begin(), sorted.end(), [this, t](int32_t a, int32_t b) { return Greater(b, a, t); });
        if (sorted.size() * 8 > static_cast<size_t>(live_)) {
            // Many: merged with the kept order in one pass, each after the
            // kept edges not greater than it, and the slots laid out anew.
            std::vector<int32_t>& merged = now_scratch_;
            merged.clear();
            size_t j = 0;
            for (const int32_t e : at_) {
                if (e < 0) continue;
                while (j < sorted.size() && Greater(e, sorted[j], t)) merged.push_back(sorted[j++]);
                merged.push_back(e);
            }
            while (j < sorted.size()) merged.push_back(sorted[j++]);
            live_ += static_cast<int32_t>(sorted.size());
            ResetSlots(2 * merged.size() + 16);
            for (size_t k = 0; k < merged.size(); ++k) Place(merged[k], 2 * k + 1);
            LinkInOrder(merged.data(), merged.size(), -1, -1);
            for (size_t k = 0; k < merged.size(); ++k) {
                if (!isFresh_[static_cast<size_t>(merged[k])]) continue;
                MarkDirty(merged[k]);
                if (k > 0) Classify(merged[k - 1], merged[k], t);
                if (k + 1 < merged.size() && !isFresh_[static_cast<size_t>(merged[k + 1])]) Classify(merged[k], merged[k + 1], t);
            }
            sorted.clear();
        } else if (at_.size() > 256 && static_cast<size_t>(live_) * 4 < at_.size()) {
            Spread();
        }
        for (const int32_t e : sorted) {
            // The last live edge not greater than e: a binary search over
            // slots, each probe taken at the next live slot.
            size_t lo = 0, hi = at_.size();  // the first slot whose edge is greater lies in [lo, hi]
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                size_t s = mid;
                while (s < hi && at_[s] < 0) ++s;
                if (s == hi) {
                    hi = mid;
                } else if (Greater(at_[s], e, t)) {
                    hi = s;
                } else {
                    lo = s + 1;
                }
            }
            const int32_t before = LiveBefore(lo);
            const int32_t after = before >= 0 ? NextLive(before) : FirstLive();
            InsertAfter(e, before);
            MarkDirty(e);
            Classify(before, e, t);
            Classify(e, after, t);
        }
    }
    // The check of equal keys: watched pairs, pairs of equal slopes and the
    // new edges' neighbours. Those of other ends are kept for Reorder, all
    // where it can sort just their runs, else the first.
    differs_.clear();
    auto found = [&](const EvPair& p) {
        differs_.push_back(p);
        return EqualsCheap(f.size());
    };
    for (const EvPair& p : watch_)
        if (Adjacent(p) && Differs(p.a, p.b, t) && !found(p)) return false;
    size_t kept = 0;
    bool more = true;
    for (const EvCheck& c : equal_) {
        if (!Current(c.pair, c.version)) continue;
        equal_[kept++] = c;
        if (more && Differs(c.pair.a, c.pair.b, t)) more = found(c.pair);
    }
    equal_.resize(kept);
    if (!more) return false;
    for (const int32_t e : f) {
        const int32_t b = PrevLive(e), a = NextLive(e);
        if (b >= 0 && Differs(b, e, t) && !found(PairOf(b, e))) return false;
        if (a >= 0 && Differs(e, a, t) && !found(PairOf(e, a))) return false;
    }
    return differs_.empty();
}


// The band bottom: the first start, end or crossing below t, as the band
// sweep's crossing search finds it. Only watched pairs can be neighbours
// that meet by the probe.
int64_t EventSweep::Crossing(LONG t, int64_t c0) {
    int64_t band = c0;
    Promote(t + ProbeOf(t, band), t);
    const int64_t probe0 = ProbeOf(t, band);
    // The probe of the band as found so far: it only gets shallower, and a
    // pair that meets only deeper is not asked (its crossing would lie past
    // the band), as in the band sweep.
    int64_t probeNow = probe0;
    auto lower = [&](LONG y) {
        if (y != 0 && y < band) {
            band = y;
            probeNow = ProbeOf(t, band);
        }
    };
    falls_.clear();
    ++stamp_;
    for (const EvPair& p : watch_) {
        const VEdge& u = edges_[static_cast<size_t>(p.a)];
        const VEdge& v = edges_[static_cast<size_t>(p.b)];
        const int64_t ds = int64_t{u.slope} - v.slope;
        if (ds <= 0 || !Adjacent(p)) continue;
        if (seen_[static_cast<size_t>(p.a)] == stamp_) continue;
        const LONG xa = XAt(p.a, t), xb = XAt(p.b, t);
        if (xa == xb || !MeetBy(int64_t{xb} - xa, ds, probeNow)) continue;
        seen_[static_cast<size_t>(p.a)] = stamp_;
        lower(yintersect(AtTop(p.a, t), AtTop(p.b, t)));
        falls_.push_back(p.a);
    }
    // Parked pairs that meet by the probe; they stay parked. Those that met
    // by the last band's stay at hand (met_), the rest wait in meets_.
    // (A parked depth is no deeper than the pair's depth now.)
    auto meet = [this, t, &probeNow, &lower](const EvRef& c) {
        if (seen_[static_cast<size_t>(c.a)] == stamp_) return;
        seen_[static_cast<size_t>(c.a)] = stamp_;
        const EvWatched& w = watched_[static_cast<size_t>(c.a)];
        if (w.depth > probeNow) return;
        lower(yintersect(AtTop(c.a, t), AtTop(w.pair.b, t)));
        falls_.push_back(c.a);
    };
    size_t near = 0;
    for (const EvRef& c : met_) {
        if (!Current(c)) continue;
        const int64_t depth = watched_[static_cast<size_t>(c.a)].depth;
        if (depth > probe0) {
            meets_.push(c, depth);
            continue;
        }
        met_[near++] = c;
        meet(c);
    }
    met_.resize(near);
    meets_.TakeUpTo(
        probe0,
        [&](const EvRef& c) {
            if (!Current(c)) return;
            met_.push_back(c);
            meet(c);
        },
        [this](const EvRef& c) { return Current(c); });
    if (band <= int64_t{t} + 1) return band;
    const int64_t probe = ProbeOf(t, band);
    size_t kept = 0;
    for (const int32_t a : falls_) {
        const int32_t b = NextLive(a);
        const int64_t ds = int64_t{edges_[static_cast<size_t>(a)].slope} - edges_[static_cast<size_t>(b)].slope;
        if (MeetBy(int64_t{XAt(b, t)} - XAt(a, t), ds, probe)) falls_[kept++] = a;
    }
    falls_.resize(kept);
    if (falls_.empty()) return band;
    std::sort(falls_.begin(), falls_.end(),
              [this](int32_t a, int32_t b) { return slot_[static_cast<size_t>(a)] < slot_[static_cast<size_t>(b)]; });
    if (probe < (int64_t{1} << 31)) return Swapped<int64_t>(t, probe, band, falls_);
    return Swapped<__int128>(t, probe, band, falls_);
}

// The pairs swapped at `probe` below t, asked for their crossing as the band
// sweep's search asks them (see SwappedPairs), walking the slots.
template <class T>
int64_t EventSweep::Swapped(LONG t, int64_t probe, int64_t band, const std::vector<int32_t>& falls) {
    const T p = static_cast<T>(probe);
    auto at = [this, t, p](int32_t e) {
        return static_cast<T>(XAt(e, t)) * 4096 + static_cast<T>(edges_[static_cast<size_t>(e)].slope) * p;
    };
    auto slotOf = [this](int32_t e) { return slot_[static_cast<size_t>(e)]; };
    const size_t runs = falls.size() + 1;
    std::vector<T>& right = [this]() -> std::vector<T>& {
        if constexpr (std::is_same_v<T, int64_t>) return right64_;
        else return right128_;
    }();
    right.resize(runs);
    right[0] = at(FirstLive()) - 1;
    for (size_t q = 1; q < runs; ++q) right[q] = std::max(right[q - 1], at(falls[q - 1]));
    for (size_t q = 1; q < runs; ++q) {
        const int32_t end = q < falls.size() ? slotOf(falls[q]) : INT32_MAX;
        for (int32_t j = NextLive(falls[q - 1]); j >= 0 && slotOf(j) <= end; j = NextLive(j)) {
            const T xj = at(j);
            if (xj > right[q]) break;
            size_t r = q;
            for (int32_t i = PrevLive(j); i >= 0; i = PrevLive(i)) {
                while (r > 0 && slotOf(i) <= slotOf(falls[r - 1])) --r;
                ++work;
                const T xi = at(i);
                if (std::max(right[r], xi) < xj) break;
                if (xi < xj) continue;
                const LONG y = yintersect(AtTop(i, t), AtTop(j, t));
                if (y != 0) band = std::min<int64_t>(band, y);
            }
        }
    }
    return band;
}

BOOL EventSweep::OpenTrap(int32_t l, int32_t r, LONG t, LONG band) {
    const VEdge& u = edges_[static_cast<size_t>(l)];
    const VEdge& v = edges_[static_cast<size_t>(r)];
    if (!Append(traps_, Trapezoid{XAt(l, t), XAt(r, t), 0, 0, u.slope, v.slope, band, t})) return FALSE;
    const int64_t id = static_cast<int64_t>(traps_->sunk + traps_->traps.size() - 1);
    sides_.push_back(EvSide{l, r, static_cast<int32_t>(open_.size())});
    open_.push_back(id);
    openIds_.push(id);
    trapOf_[static_cast<size_t>(l)] = id;
    WatchWidth(id, t);
    return TRUE;
}

void EventSweep::CloseTrap(int64_t id, LONG t) {
    Trapezoid& x = traps_->traps[static_cast<size_t>(Trap(id))];
    EvSide& side = sides_[static_cast<size_t>(Trap(id))];
    x.xLeftBottom = XAtBand(edges_[static_cast<size_t>(side.left)], t);
    x.xRightBottom = XAtBand(edges_[static_cast<size_t>(side.right)], t);
    x.yBottom = t;
    const int64_t lastId = open_.back();
    open_[static_cast<size_t>(side.openAt)] = lastId;
    sides_[static_cast<size_t>(Trap(lastId))].openAt = side.openAt;
    open_.pop_back();
    side.openAt = -1;
}

// The band tops over which an open trapezoid's sides can lie within a step
// of each other (x before the step, with a margin): only there can it be of
// no width at a band top.
void EventSweep::WatchWidth(int64_t id, LONG t) {
    EvSide& side = sides_[static_cast<size_t>(Trap(id))];
    const uint32_t version = ++side.sides;
    const VEdge& l = edges_[static_cast<size_t>(side.left)];
    const VEdge& r = edges_[static_cast<size_t>(side.right)];
    const double dx = static_cast<double>(XFine(side.right, t) - XFine(side.left, t));
    const double ds = static_cast<double>(int64_t{r.slope} - l.slope);
    const double end = static_cast<double>(std::min(l.yBottom, r.yBottom));
    double from = t, to = end;
    if (ds == 0) {
        if (std::fabs(dx) >= 520) return;
    } else {
        const double ya = t + (-520 - dx) * 4096 / ds, yb = t + (520 - dx) * 4096 / ds;
        from = std::max<double>(t, std::floor(std::min(ya, yb)) - 2);
        to = std::min(end, std::ceil(std::max(ya, yb)) + 2);
        if (from > to) return;
    }
    narrow_.push(EvNarrow{static_cast<int64_t>(from), static_cast<int64_t>(to), id, version});
}

// Open trapezoids that another could continue in the band sweep's order of
// matching: two of no width at one x with the same slopes. Their spans are
// made again with the reference's matching. A trapezoid inside the band
// tops where it can have no width is looked at where one of its sides' x
// takes a step; those of no width are kept by slopes and x.
void EventSweep::MarkTwins(LONG t) {
    auto live = [this](int64_t id, uint32_t version) {
        const int64_t i = Trap(id);
        return i >= 0 && sides_[static_cast<size_t>(i)].openAt >= 0 && sides_[static_cast<size_t>(i)].sides == version;
    };
    while (!narrow_.empty() && narrow_.top().from <= t) {
        const EvNarrow n = narrow_.top();
        narrow_.pop();
        if (live(n.id, n.version)) widths_.push(EvNarrow{t, n.to, n.id, n.version});
    }
    while (!widths_.empty() && widths_.top().from <= t) {
        const EvNarrow n = widths_.top();
        widths_.pop();
        if (n.to < t || !live(n.id, n.version)) continue;
        const EvSide& side = sides_[static_cast<size_t>(Trap(n.id))];
        if (slot_[static_cast<size_t>(side.left)] < 0 || slot_[static_cast<size_t>(side.right)] < 0) continue;
        const LONG x = XAt(side.left, t);
        if (x == XAt(side.right, t)) {
            const Trapezoid& tr = traps_->traps[static_cast<size_t>(Trap(n.id))];
            const uint64_t slopes = uint64_t{static_cast<uint32_t>(tr.leftSlope)} << 32 | static_cast<uint32_t>(tr.rightSlope);
            std::vector<EvNarrow>& cell = cells_[std::make_pair(slopes, x)];
            cell.push_back(n);
            if (cell.size() == 2) twinCells_.emplace_back(slopes, x);
        }
        const int64_t y = std::min(NextStep(side.left, t), NextStep(side.right, t));
        if (y <= n.to) widths_.push(EvNarrow{y, n.to, n.id, n.version});
    }
    // Cells of two or more still of no width there.
    size_t kept = 0;
    for (const auto& key : twinCells_) {
        auto it = cells_.find(key);
        if (it == cells_.end()) continue;
        std::vector<EvNarrow>& cell = it->second;
        size_t k = 0;
        for (const EvNarrow& n : cell) {
            if (!live(n.id, n.version)) continue;
            const EvSide& side = sides_[static_cast<size_t>(Trap(n.id))];
            if (slot_[static_cast<size_t>(side.left)] < 0 || slot_[static_cast<size_t>(side.right)] < 0) continue;
            if (XAt(side.left, t) != key.second || XAt(side.right, t) != key.second) continue;
            cell[k++] = n;
        }
        cell.resize(k);
        if (k < 2) {
            if (k == 0) cells_.erase(it);
            continue;
        }
        for (const EvNarrow& n : cell) MarkDirty(sides_[static_cast<size_t>(Trap(n.id))].left);
        twinCells_[kept++] = key;
    }
    twinCells_.resize(kept);
    if (cells_.size() > 4 * open_.size() + 1024) {
        // Cells of one whose trapezoid moved on are let go.
        for (auto it = cells_.begin(); it != cells_.end();) {
            std::vector<EvNarrow>& cell = it->second;
            cell.erase(std::remove_if(cell.begin(), cell.end(), [&](const EvNarrow& n) { return !live(n.id, n.version); }), cell.end());
            it = cell.empty() ? cells_.erase(it) : std::next(it);
        }
    }
}

// Walks the order from `start`, whose sums before it are the kept ones,
// working the sums again and noting the spans and the open trapezoids met,
// and stops at the first edge at or past slot `mustReach` whose sums agree
// with its kept ones. A span open where the walk begins starts at the kept
// corner before it, one open where it stops ends at the kept corner after
// it (the corners between are all walked). Returns the last edge walked.
int32_t EventSweep::Walk(LONG t, int32_t start, int64_t mustReach) {
    cursor_ = 0;
    walked_.clear();
    newF_.clear();
    newC_.clear();
    spans_.clear();
    olds_.clear();
    auto old = [this, t](int64_t id) {
        olds_.push_back(EvOld{XAtBand(edges_[static_cast<size_t>(sides_[static_cast<size_t>(Trap(id))].left)], t), id});
    };
    const int32_t q = PrevLive(start);
    int32_t f = q >= 0 ? fAfter_[static_cast<size_t>(q)] : 0, c = q >= 0 ? cAfter_[static_cast<size_t>(q)] : 0;
    bool inside = Inside(f, c);
    int32_t spanLeft = -1;
    headLeft_ = tailRight_ = -1;
    if (inside) {
        headLeft_ = spanLeft = CornerAtOrBefore(q);
        if (spanLeft >= 0 && trapOf_[static_cast<size_t>(spanLeft)] >= 0) old(trapOf_[static_cast<size_t>(spanLeft)]);
    }
    int32_t e = start;
    for (;;) {
        const size_t i = static_cast<size_t>(e);
        const VEdge& v = edges_[i];
        walked_.push_back(e);
        f += v.fillDir;
        c += v.clipDir;
        newF_.push_back(f);
        newC_.push_back(c);
        const bool now = Inside(f, c);
        if (!inside && now) spanLeft = e;
        else if (inside && !now && spanLeft >= 0) spans_.push_back(EvSpan{spanLeft, e});
        inside = now;
        if (trapOf_[i] >= 0) old(trapOf_[i]);
        for (int32_t r = anchored_[i]; r >= 0; r = removed_[static_cast<size_t>(r)].next)
            old(trapOf_[static_cast<size_t>(removed_[static_cast<size_t>(r)].e)]);
        if (!dirty_[i] && !isFresh_[i] && f == fAfter_[i] && c == cAfter_[i] && slot_[i] >= mustReach) {
            if (!now) break;
            // Inside a span whose kept right side is still ahead: a dirty
            // edge before that side goes on with this span; the edges
            // between keep their sums and hold no corner.
            while (cursor_ < dirtyList_.size() && slot_[static_cast<size_t>(dirtyList_[cursor_])] <= slot_[i]) ++cursor_;
            // (No kept corner ahead: it was removed, and a dirty edge is ahead.)
            const int32_t r = CornerAfter(e);
            if (cursor_ == dirtyList_.size() ||
                (r >= 0 && slot_[static_cast<size_t>(dirtyList_[cursor_])] > slot_[static_cast<size_t>(r)]))
                break;
            e = dirtyList_[cursor_];
            const int32_t b = PrevLive(e);
            f = fAfter_[static_cast<size_t>(b)];
            c = cAfter_[static_cast<size_t>(b)];
            continue;
        }
        const int32_t n = NextLive(e);
        if (n < 0) break;
        e = n;
    }
    if (inside && spanLeft >= 0) {
        // Sums that agree inside a span keep its kept right side; sums left
        // open at the end of the order have none, and the span is not drawn.
        const int32_t r = NextLive(e) >= 0 ? CornerAfter(e) : -1;
        if (r >= 0) {
            tailRight_ = r;
            spans_.push_back(EvSpan{spanLeft, r});
        }
    }
    return e;
}

// The run of the order to make again from `*start`: walked, then widened
// while the span before it or after it starts at an x that one of the run's
// spans or open trapezoids starts at, so that every trapezoid a span of the
// run could continue in the band sweep's merge is in the run. `lo` and `hi`
// get the least and greatest left x of the run's spans and open trapezoids.
int32_t EventSweep::Extent(LONG t, int32_t* start, int64_t* mustReach, LONG* lo, LONG* hi) {
    for (;;) {
        const int32_t end = Walk(t, *start, *mustReach);
        LeftXs(t, lo, hi);
        if (spans_.empty() && olds_.empty()) return end;
        const int32_t first = headLeft_ >= 0 ? headLeft_ : *start, last = tailRight_ >= 0 ? tailRight_ : end;
        // The span before: the corner before the run is its right side, the
        // one before that its left.
        const int32_t before = PrevLive(first);
        const int32_t rightBefore = before >= 0 ? CornerAtOrBefore(before) : -1;
        const int32_t under = rightBefore >= 0 ? PrevLive(rightBefore) : -1;
        const int32_t leftBefore = under >= 0 ? CornerAtOrBefore(under) : -1;
        if (leftBefore >= 0 && XAt(leftBefore, t) >= *lo) {
            *start = leftBefore;
            continue;
        }
        const int32_t leftAfter = CornerAfter(last);
        if (leftAfter >= 0 && XAt(leftAfter, t) <= *hi) {
            const int32_t rightAfter = CornerAfter(leftAfter);
            *mustReach = rightAfter >= 0 ? slot_[static_cast<size_t>(rightAfter)] : INT32_MAX;
            continue;
        }
        return last;
    }
}

// The walked run becomes the state: its sums and corners, its spans
// continuing its open trapezoids as the band sweep's merge pairs them (by
// left x, then age), the rest of its spans new trapezoids, its unpaired open
// trapezoids closed at t.
BOOL EventSweep::Commit(LONG t, LONG band) {
    for (size_t k = 0; k < walked_.size(); ++k) {
        const size_t i = static_cast<size_t>(walked_[k]);
        fAfter_[i] = newF_[k];
        cAfter_[i] = newC_[k];
        SetCorner(walked_[k], false);
        trapOf_[i] = -1;
    }
    std::sort(olds_.begin(), olds_.end(),
              [](const EvOld& a, const EvOld& b) { return a.xLeft != b.xLeft ? a.xLeft < b.xLeft : a.id < b.id; });
    size_t p = 0;
    for (const EvSpan& s : spans_) {
        const LONG leftTop = XAt(s.left, t), rightTop = XAt(s.right, t);
        const LONG leftSlope = edges_[static_cast<size_t>(s.left)].slope;
        const LONG rightSlope = edges_[static_cast<size_t>(s.right)].slope;
        while (p < olds_.size() && olds_[p].xLeft < leftTop) ++p;
        int64_t taken = -1;
        for (size_t q = p; q < olds_.size() && olds_[q].xLeft == leftTop; ++q) {
            if (olds_[q].id < 0) continue;
            const int64_t id = olds_[q].id;
            const Trapezoid& a = traps_->traps[static_cast<size_t>(Trap(id))];
            const EvSide& side = sides_[static_cast<size_t>(Trap(id))];
            if (a.leftSlope == leftSlope && a.rightSlope == rightSlope &&
                XAtBand(edges_[static_cast<size_t>(side.right)], t) == rightTop) {
                taken = id;
                olds_[q].id = -1;  // no other span continues it
                break;
            }
        }
        if (taken >= 0) {
            EvSide& side = sides_[static_cast<size_t>(Trap(taken))];
            const bool moved = side.left != s.left || side.right != s.right;
            side.left = s.left;
            side.right = s.right;
            trapOf_[static_cast<size_t>(s.left)] = taken;
            if (moved) WatchWidth(taken, t);
        } else if (!OpenTrap(s.left, s.right, t, band)) {
            return FALSE;
        }
        SetCorner(s.left, true);
        SetCorner(s.right, true);
    }
    for (const EvOld& o : olds_)
        if (o.id >= 0) CloseTrap(o.id, t);
    return TRUE;
}

BOOL EventSweep::Construct(LONG t, LONG band) {
    // The open trapezoids of removed edges are found from the live edge
    // before where they were, or the first live edge.
    for (size_t k = 0; k < removed_.size(); ++k) {
        Removed& r = removed_[k];
        const int64_t id = trapOf_[static_cast<size_t>(r.e)];
        if (id < 0 || Trap(id) < 0 || sides_[static_cast<size_t>(Trap(id))].openAt < 0) continue;
        if (r.anchor < 0 || slot_[static_cast<size_t>(r.anchor)] < 0) r.anchor = FirstLive();
        if (r.anchor < 0) {
            CloseTrap(id, t);
            continue;
        }
        r.next = anchored_[static_cast<size_t>(r.anchor)];
        anchored_[static_cast<size_t>(r.anchor)] = static_cast<int32_t>(k);
        MarkDirty(r.anchor);
    }
    MarkTwins(t);
    std::sort(dirtyList_.begin(), dirtyList_.end(),
              [this](int32_t a, int32_t b) { return slot_[static_cast<size_t>(a)] < slot_[static_cast<size_t>(b)]; });
    // The runs, found on the kept state and joined where they meet, then
    // made in order.
    runs_.clear();
    for (const int32_t first : dirtyList_) {
        const int32_t at = slot_[static_cast<size_t>(first)];
        if (at < 0 || (!runs_.empty() && at <= slot_[static_cast<size_t>(runs_.back().last)])) continue;
        int32_t start = first;
        int64_t reach = at;  // a walk widened to the left still passes `first`
        LONG lo, hi;
        int32_t last = Extent(t, &start, &reach, &lo, &hi);
        // Widened into the run before, or with a span or open trapezoid at
        // a left x of the run before (a span of one may continue a
        // trapezoid of the other): one run from its start.
        while (!runs_.empty() &&
               (slot_[static_cast<size_t>(headLeft_ >= 0 ? headLeft_ : start)] <=
                    slot_[static_cast<size_t>(runs_.back().last)] ||
                (lo <= runs_.back().hi && runs_.back().lo <= hi))) {
            reach = std::max<int64_t>(reach, slot_[static_cast<size_t>(last)]);
            start = runs_.back().start;
            runs_.pop_back();
            last = Extent(t, &start, &reach, &lo, &hi);
        }
        runs_.push_back(Stretch{start, reach, last, lo, hi});
    }
    BOOL ok = TRUE;
    for (const Stretch& run : runs_) {
        Walk(t, run.start, run.reach);
        if (!(ok = Commit(t, band))) break;
    }
    for (const int32_t e : dirtyList_) dirty_[static_cast<size_t>(e)] = 0;
    dirtyList_.clear();
    for (const Removed& r : removed_)
        if (r.anchor >= 0) anchored_[static_cast<size_t>(r.anchor)] = -1;
    return ok;
}

// Heaps whose entries are mostly stale are rebuilt from their current ones,
// so that they stay in proportion to the edges.
void EventSweep::Compact() {
    const size_t most = 8 * static_cast<size_t>(live_) + 4096;
    if (checks_.size() > most) checks_.KeepIf([this](const EvRef& c) { return Current(c); });
    if (meets_.size() > most) meets_.KeepIf([this](const EvRef& c) { return Current(c); });
    if (pending_.size() > most) pending_.KeepIf([this](const EvRef& r) { return Pending(r); });
}

void EventSweep::Settle() {
    std::vector<Trapezoid>& t = traps_->traps;
    while (!openIds_.empty() && (Trap(openIds_.top()) < 0 || sides_[static_cast<size_t>(Trap(openIds_.top()))].openAt < 0)) openIds_.pop();
    const size_t front = openIds_.empty() ? t.size() : static_cast<size_t>(Trap(openIds_.top()));
    if (front == 0 || front < t.size() - front) return;
    traps_->sink.put(traps_->sink.context, t.data(), front);
    t.erase(t.begin(), t.begin() + static_cast<ptrdiff_t>(front));
    sides_.erase(sides_.begin(), sides_.begin() + static_cast<ptrdiff_t>(front));
    traps_->sunk += front;
}

// The shell sort (gaps n/2, n/4, ..., 1) of the band's keys as they came,
// where only the new edges and those the band swapped can be out of order:
// the rest, in order, are sorted. A comparison that swaps meets an element
// out of place, and an element a swap moved may be out of place after, so
// each pass compares only at the places next to such elements, in the order
// the whole sort would, and swaps exactly as it does. FALSE, the keys
// untouched, where the rest are not sorted after all or too few to pay.
bool EventSweep::ShellSortNear() {
    auto greater = [](const SortKey& a, const SortKey& b) { return a.Greater(b); };
    std::vector<SortKey>& keys = key_scratch_;
    const size_t n = keys.size();
    std::vector<int32_t>& posOf = pos_scratch_;  // by edge: its place in keys
    std::vector<int32_t>& moved = near_scratch_;  // edges that may be out of place
    if (mark_.size() < edges_.size()) mark_.resize(edges_.size());
    ++markStamp_;
    moved.clear();
    auto mark = [&](int32_t e) {
        if (mark_[static_cast<size_t>(e)] != markStamp_) {
            mark_[static_cast<size_t>(e)] = markStamp_;
            moved.push_back(e);
        }
    };
    for (const auto& sw : swaps_) mark(sw.first), mark(sw.second);
    for (size_t k = 0; k < n; ++k)
        if (isFresh_[static_cast<size_t>(keys[k].e)]) mark(keys[k].e);
    if (moved.size() * 8 > n) return false;  // the whole sort costs no more
    const SortKey* last = nullptr;
    for (size_t k = 0; k < n; ++k) {
        if (mark_[static_cast<size_t>(keys[k].e)] == markStamp_) continue;
        if (last != nullptr && greater(*last, keys[k])) return false;
        last = &keys[k];
    }
    for (size_t k = 0; k < n; ++k) posOf[static_cast<size_t>(keys[k].e)] = static_cast<int32_t>(k);
    // The places to compare at, a bit each, taken in rising order; a swap
    // down from i makes i + gap a place to compare at later in the pass.
    std::vector<uint64_t>& at = cand_scratch_;
    at.assign(n / 64 + 1, 0);
    auto set = [&at](size_t i) { at[i / 64] |= uint64_t{1} << (i % 64); };
    for (size_t gap = n / 2; gap > 0; gap /= 2) {
        for (const int32_t e : moved) {
            const size_t p = static_cast<size_t>(posOf[static_cast<size_t>(e)]);
            if (p >= gap) set(p);
            if (p + gap < n) set(p + gap);
        }
        for (size_t w = 0; w < at.size(); ++w) {
            while (at[w] != 0) {
                const size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(at[w]));
                at[w] &= at[w] - 1;
                if (!greater(keys[i - gap], keys[i])) continue;
                for (size_t j = i - gap;; j -= gap) {
                    std::swap(keys[j], keys[j + gap]);
                    posOf[static_cast<size_t>(keys[j].e)] = static_cast<int32_t>(j);
                    posOf[static_cast<size_t>(keys[j + gap].e)] = static_cast<int32_t>(j + gap);
                    mark(keys[j].e);
                    mark(keys[j + gap].e);
                    if (j < gap || !greater(keys[j - gap], keys[j])) break;
                }
                if (i + gap < n) set(i + gap);
            }
        }
    }
    return true;
}

// A band whose order the band sweep's shell sort decides: the band as it
// came (the kept edges in the last band's order, then the new ones as they
// came) is shell sorted. That order differs from the one kept only within
// runs of equal keys, and only runs with edges of other ends can show it.
void EventSweep::Reorder(LONG t, const std::vector<int32_t>& fresh) {
    ++fallbacks;
    work += static_cast<uint64_t>(live_);
    if (!ReorderEquals(t, fresh)) ReorderWhole(t, fresh);
}

// Each run of equal keys with edges of other ends is put in the order the
// shell sort leaves it in, worked out from a sketch of the band as it came:
// the kept edges stand there in the kept order, but for those this band
// swapped (the swaps undone), and the new edges follow; each stands below
// the run's place there, in it or past it by its key. The runs are those of
// the pairs AddFresh found. FALSE, nothing changed, where the sketches
// would cost about as much as sorting the whole band, or where an edge of a
// run's key stands outside the run (the order kept is not in order).
bool EventSweep::ReorderEquals(LONG t, const std::vector<int32_t>& fresh) {
    // Each run's sketch holds the swapped and the new edges.
    const int64_t n = live_;
    const size_t moved = 2 * swaps_.size() + fresh.size();
    if (!EqualsCheap(fresh.size())) return false;
    equalRuns_.clear();
    equals_.clear();
    if (mark_.size() < edges_.size()) mark_.resize(edges_.size());
    ++markStamp_;
    for (const EvPair& p : differs_) {
        int32_t first = p.a;
        for (int32_t e = PrevLive(first); e >= 0 && SameKeyAt(e, first, t); e = PrevLive(e)) first = e;
        if (mark_[static_cast<size_t>(first)] == markStamp_) continue;
        mark_[static_cast<size_t>(first)] = markStamp_;
        const size_t from = equals_.size();
        for (int32_t e = first; e >= 0 && SameKeyAt(first, e, t); e = NextLive(e)) equals_.push_back(e);
        equalRuns_.push_back(EqualRun{from, equals_.size()});
        if (static_cast<int64_t>(equalRuns_.size() * moved + equals_.size()) * 8 > n) return false;
    }
    if (equalRuns_.empty()) return true;
    const int64_t kept = n - static_cast<int64_t>(fresh.size());
    // Places in the order: the live slots before, counted a word at a
    // time; the kept order leaves out the new edges.
    livePrefix_.resize(live_bits_.size());
    uint32_t count = 0;
    for (size_t w = 0; w < live_bits_.size(); ++w) {
        livePrefix_[w] = count;
        count += static_cast<uint32_t>(__builtin_popcountll(live_bits_[w]));
    }
    freshSlots_.clear();
    for (const int32_t e : fresh) freshSlots_.push_back(slot_[static_cast<size_t>(e)]);
    std::sort(freshSlots_.begin(), freshSlots_.end());
    auto keptPlace = [&](int32_t e) {
        const size_t s = static_cast<size_t>(slot_[static_cast<size_t>(e)]);
        const int64_t live = livePrefix_[s / 64] + __builtin_popcountll(live_bits_[s / 64] & ((uint64_t{1} << (s % 64)) - 1));
        return live - (std::lower_bound(freshSlots_.begin(), freshSlots_.end(), static_cast<int32_t>(s)) - freshSlots_.begin());
    };
    // The swapped edges' places before this band's swaps, each swap having
    // put its first after its second: undone, last first.
    std::vector<int32_t>& placeOf = pos_scratch_;
    if (placeOf.size() < edges_.size()) placeOf.resize(edges_.size());
    ++markStamp_;
    swapped_.clear();
    for (const auto& sw : swaps_)
        for (const int32_t e : {sw.first, sw.second})
            if (mark_[static_cast<size_t>(e)] != markStamp_) {
                mark_[static_cast<size_t>(e)] = markStamp_;
                placeOf[static_cast<size_t>(e)] = static_cast<int32_t>(keptPlace(e));
                swapped_.push_back(e);
            }
    for (auto it = swaps_.rbegin(); it != swaps_.rend(); ++it)
        std::swap(placeOf[static_cast<size_t>(it->first)], placeOf[static_cast<size_t>(it->second)]);
    const uint64_t swappedStamp = markStamp_;
    equalOrder_.clear();
    for (const EqualRun& run : equalRuns_) {
        const int32_t head = equals_[run.from];
        const LONG x = XAt(head, t);
        const VEdge& key = edges_[static_cast<size_t>(head)];
        // What an edge is to the run: smaller, greater or its member.
        auto what = [&](int32_t e) -> int32_t {
            const LONG xe = XAt(e, t);
            const VEdge& v = edges_[static_cast<size_t>(e)];
            if (KeyGreater(xe, v, x, key)) return SHELL_GREATER;
            if (KeyGreater(x, key, xe, v)) return SHELL_SMALLER;
            const auto at = std::lower_bound(equals_.begin() + static_cast<ptrdiff_t>(run.from),
                                             equals_.begin() + static_cast<ptrdiff_t>(run.to), e, [this](int32_t a, int32_t b) {
                                                 return slot_[static_cast<size_t>(a)] < slot_[static_cast<size_t>(b)];
                                             });
            if (at == equals_.begin() + static_cast<ptrdiff_t>(run.to) || *at != e) return INT32_MIN;
            return static_cast<int32_t>(at - (equals_.begin() + static_cast<ptrdiff_t>(run.from)));
        };
        std::vector<ShellCell>& cells = cells_scratch_;
        cells.clear();
        for (const int32_t e : swapped_) cells.push_back(ShellCell{placeOf[static_cast<size_t>(e)], what(e)});
        for (size_t k = run.from; k < run.to; ++k) {
            const int32_t e = equals_[k];
            if (!isFresh_[static_cast<size_t>(e)] && mark_[static_cast<size_t>(e)] != swappedStamp)
                cells.push_back(ShellCell{keptPlace(e), static_cast<int32_t>(k - run.from)});
        }
        for (size_t i = 0; i < fresh.size(); ++i) {
            const int32_t w = what(fresh[i]);
            if (w != SHELL_GREATER) cells.push_back(ShellCell{kept + static_cast<int64_t>(i), w});
        }
        for (const ShellCell& c : cells)
            if (c.what == INT32_MIN) return false;  // an equal key outside the run: not in order
        psc_shellequals(n, keptPlace(head), &cells, &cells_spare_, &order_scratch_);
        if (order_scratch_.size() != run.to - run.from) return false;
        for (const int32_t m : order_scratch_) equalOrder_.push_back(equals_[run.from + static_cast<size_t>(m)]);
    }
    // The runs in their new orders, in the order's order; the edges that
    // moved are dirty and their new neighbours classified.
    std::vector<size_t>& byPlace = runOrder_;
    byPlace.resize(equalRuns_.size());
    for (size_t r = 0; r < byPlace.size(); ++r) byPlace[r] = r;
    std::sort(byPlace.begin(), byPlace.end(), [this](size_t a, size_t b) {
        return slot_[static_cast<size_t>(equals_[equalRuns_[a].from])] < slot_[static_cast<size_t>(equals_[equalRuns_[b].from])];
    });
    for (const size_t r : byPlace) {
        const EqualRun& run = equalRuns_[r];
        const int32_t* was = equals_.data() + run.from;
        const int32_t* now = equalOrder_.data() + run.from;
        const size_t g = run.to - run.from;
        if (std::equal(was, was + g, now)) continue;
        Rearrange(was, now, g, PrevLive(was[0]), NextLive(was[g - 1]), t);
    }
    return true;
}

// The g neighbours was, between before and after, take the order now: each
// edge that moved takes the slot of the place it moved to, is dirty, and
// its new neighbours are classified.
void EventSweep::Rearrange(const int32_t* was, const int32_t* now, size_t g, int32_t before, int32_t after, LONG t) {
    std::vector<int32_t>& slots = slot_scratch_;
    slots.resize(g);
    for (size_t k = 0; k < g; ++k) slots[k] = slot_[static_cast<size_t>(was[k])];
    LinkInOrder(now, g, before, after);
    for (size_t k = 0; k < g; ++k) {
        if (now[k] == was[k]) continue;
        Place(now[k], static_cast<size_t>(slots[k]));
        MarkDirty(now[k]);
        Classify(k > 0 ? now[k - 1] : before, now[k], t);
        Classify(now[k], k + 1 < g ? now[k + 1] : after, t);
    }
}

// The same by sorting the whole band as it came.
void EventSweep::ReorderWhole(LONG t, const std::vector<int32_t>& fresh) {
    std::vector<int32_t>& ids = order_scratch_;
    std::vector<int32_t>& now = now_scratch_;
    // The live edges in order, and the kept ones among them.
    now.resize(static_cast<size_t>(live_));
    ids.resize(static_cast<size_t>(live_));
    size_t live = 0, kept = 0;
    for (const int32_t e : at_) {
        if (e < 0) continue;
        now[live++] = e;
        ids[kept] = e;
        kept += isFresh_[static_cast<size_t>(e)] ? 0 : 1;
    }
    now.resize(live);
    ids.resize(kept);
    // The swaps undone, last first: each put a after b.
    std::vector<int32_t>& posOf = pos_scratch_;
    if (posOf.size() < edges_.size()) posOf.resize(edges_.size());
    for (size_t k = 0; k < ids.size(); ++k) posOf[static_cast<size_t>(ids[k])] = static_cast<int32_t>(k);
    for (auto it = swaps_.rbegin(); it != swaps_.rend(); ++it) {
        const int32_t pa = posOf[static_cast<size_t>(it->first)], pb = posOf[static_cast<size_t>(it->second)];
        std::swap(ids[static_cast<size_t>(pa)], ids[static_cast<size_t>(pb)]);
        posOf[static_cast<size_t>(it->first)] = pb;
        posOf[static_cast<size_t>(it->second)] = pa;
    }
    ids.insert(ids.end(), fresh.begin(), fresh.end());
    // The shell sort on the keys at t, worked out once.
    std::vector<SortKey>& keys = key_scratch_;
    keys.resize(ids.size());
    for (size_t k = 0; k < ids.size(); ++k) {
        const VEdge& v = edges_[static_cast<size_t>(ids[k])];
        keys[k] = SortKey{XAt(ids[k], t), v.slope, v.fillDir, ids[k]};
    }
    auto greater = [](const SortKey& a, const SortKey& b) { return a.Greater(b); };
    const LONG n = static_cast<LONG>(keys.size());
    if (!ShellSortNear()) {
        for (LONG gap = n / 2; gap > 0; gap /= 2)
            for (LONG i = gap; i < n; ++i)
                for (LONG j = i - gap; j >= 0 && greater(keys[static_cast<size_t>(j)], keys[static_cast<size_t>(j + gap)]); j -= gap)
                    std::swap(keys[static_cast<size_t>(j)], keys[static_cast<size_t>(j + gap)]);
    }
    for (size_t k = 0; k < ids.size(); ++k) ids[k] = keys[k].e;
    Rearrange(now.data(), ids.data(), ids.size(), -1, -1, t);
}

BOOL EventSweep::Run() {
    auto number = [this](LONG k) { return order_ != nullptr ? order_[k] : k; };
    LONG next = 0;
    LONG lastBand = 0;
    bool swept = false;
    ResetSlots(16);
    std::vector<int32_t> fresh;
    std::vector<LONG> tops;  // the edges' y tops in sweep order, read once
    try {
        tops.resize(static_cast<size_t>(count_));
        // The edges come in y order from anywhere in the source: each is
        // fetched some way ahead, here and where it goes in.
        constexpr LONG AHEAD = 16;
        for (LONG k = 0; k < count_; ++k) {
            if (k + AHEAD < count_) __builtin_prefetch(src_.Record(number(k + AHEAD)));
            tops[static_cast<size_t>(k)] = src_.YTop(number(k));
        }
        for (;;) {
            // The edges the last band finished leave.
            removed_.clear();
            if (swept) {
                while (!ends_.empty() && ends_.top().y <= lastBand) {
                    const EvEnd x = ends_.top();
                    ends_.pop();
                    if (gen_[static_cast<size_t>(x.e)] != x.g || slot_[static_cast<size_t>(x.e)] < 0) continue;
                    removed_.push_back(Removed{x.e, slot_[static_cast<size_t>(x.e)], -1, -1});
                    Remove(x.e);
                }
                // Each removed edge's live neighbours are dirty; the one
                // before (else after) finds its open trapezoid. Many at once
                // are found in one pass over the slots.
                if (removed_.size() <= 16) {
                    for (Removed& r : removed_) {
                        const int32_t before = LiveBefore(static_cast<size_t>(r.slot));
                        const int32_t after = LiveAfter(static_cast<size_t>(r.slot));
                        MarkDirty(before);
                        MarkDirty(after);
                        r.anchor = before >= 0 ? before : after;
                    }
                } else {
                    std::sort(removed_.begin(), removed_.end(), [](const Removed& a, const Removed& b) { return a.slot < b.slot; });
                    int32_t last = -1;
                    size_t k = 0, waiting = 0;  // removed edges before the next live one
                    for (size_t s = 0; s < at_.size() && (k < removed_.size() || waiting < k); ++s) {
                        while (k < removed_.size() && static_cast<size_t>(removed_[k].slot) == s) {
                            removed_[k].anchor = last;
                            MarkDirty(last);
                            ++k;
                        }
                        const int32_t e = at_[s];
                        if (e < 0) continue;
                        for (; waiting < k; ++waiting) {
                            if (removed_[waiting].anchor < 0) removed_[waiting].anchor = e;
                            MarkDirty(e);
                        }
                        last = e;
                    }
                }
            }
            if (live_ == 0 && next >= count_) {
                // Whatever is open ends on the last band.
                while (!open_.empty()) CloseTrap(open_.back(), lastBand);
                break;
            }
            const LONG t = live_ > 0 ? lastBand : tops[static_cast<size_t>(next)];
            if (swept && t != lastBand)
                while (!open_.empty()) CloseTrap(open_.back(), lastBand);
            fresh.clear();
            while (next < count_ && tops[static_cast<size_t>(next)] == t) {
                if (next + AHEAD < count_) __builtin_prefetch(src_.Record(number(next + AHEAD)));
                const int32_t e = NewEdge(src_.Get(number(next++)));
                fresh.push_back(e);
                ends_.push(EvEnd{edges_[static_cast<size_t>(e)].yBottom, e, gen_[static_cast<size_t>(e)]});
            }
            work += static_cast<uint64_t>(live_) + fresh.size();
            if (work > g_mostWork.load(std::memory_order_relaxed)) {
                traps_->tooLarge = true;
                return FALSE;
            }
            work_.clear();
            Promote(t, t);
            FixOrder(t);
            const int64_t nextStart = next < count_ ? tops[static_cast<size_t>(next)] : INT64_MAX;
            LONG band;
            if (!AddFresh(t, &fresh)) Reorder(t, fresh);
            {
                while (!ends_.empty() && (gen_[static_cast<size_t>(ends_.top().e)] != ends_.top().g ||
                                          slot_[static_cast<size_t>(ends_.top().e)] < 0))
                    ends_.pop();
                const int64_t c0 = std::min<int64_t>(nextStart, ends_.empty() ? INT64_MAX : ends_.top().y);
                band = static_cast<LONG>(Crossing(t, c0));
                if (!Construct(t, band)) return FALSE;
            }
            for (const int32_t e : fresh) isFresh_[static_cast<size_t>(e)] = 0;
            for (const Removed& r : removed_) free_.push_back(r.e);
            swaps_.clear();
            lastBand = band;
            swept = true;
            if (traps_->sink.put != nullptr && traps_->traps.size() >= g_streamAt.load(std::memory_order_relaxed)) Settle();
            if (at_.size() > 256 && static_cast<size_t>(live_) * 4 < at_.size()) Spread();
            bandHeight_ += (std::max<int64_t>(int64_t{band} - t, 1) - bandHeight_) / 16;
            oftenAbove_ = OftenAbove(bandHeight_);
            Compact();
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

// An empty array with room for its first trapezoids.
bool StartArray(TrapList* traps) {
    traps->traps.clear();
    traps->capacity = 0;
    traps->failed = false;
    traps->settledBelow = INT32_MIN;
    traps->sunk = 0;
    try {
        traps->traps.reserve(TRAPS_START);
    } catch (const std::bad_alloc&) {
        traps->failed = true;
        return false;
    }
    traps->capacity = TRAPS_START;
    return true;
}

// The edge visits the sweep of a source makes at least, without its
// crossings: every y where an edge starts or ends begins a band, which
// visits each edge active there. `order` numbers the edges by y top.
uint64_t WorkAtLeast(const EdgeSource& src, const std::vector<LONG>& order) {
    std::vector<LONG> ends(order.size());
    for (size_t k = 0; k < order.size(); ++k) ends[k] = src.Get(static_cast<LONG>(k)).yBottom;
    std::sort(ends.begin(), ends.end());
    uint64_t work = 0;
    int64_t active = 0;
    size_t s = 0, e = 0;
    while (s < order.size()) {
        const LONG y = std::min(src.YTop(order[s]), ends[e]);  // an edge ends below its start
        while (s < order.size() && src.YTop(order[s]) == y) ++s, ++active;
        while (e < ends.size() && ends[e] == y) ++e, --active;
        work += static_cast<uint64_t>(active);
    }
    return work;
}

BOOL BuildTrapsFrom(const EdgeSource& src, const LONG* order, TrapList* traps, DWORD fillMode) {
    if (!StartArray(traps)) return FALSE;
    traps->tooLarge = false;
    if (static_cast<size_t>(src.Count()) > g_mostEdges.load(std::memory_order_relaxed)) {
        traps->failed = traps->tooLarge = true;
        return FALSE;
    }
    const LONG fillMask = fillMode == ADS_FILL_WINDING ? -1 : 1;
    // Both sweeps give the same trapezoids; a fill of few edges has short
    // bands, which cost less to make whole than the event sweep's watching.
    const bool band = g_bandSweep.load(std::memory_order_relaxed) ||
                      (!g_eventSweep.load(std::memory_order_relaxed) && src.Count() <= BAND_SWEEP_MOST_EDGES);
    bool swept;
    if (band) {
        swept = Decompose(src, order, src.Count(), fillMask, traps) != FALSE;
    } else {
        EventSweep sweep(src, order, src.Count(), fillMask, traps);
        swept = sweep.Run() != FALSE;
        g_eventFallbacks.fetch_add(sweep.fallbacks, std::memory_order_relaxed);
    }
    if (!swept) {
        traps->traps.clear();
        traps->failed = true;
        return FALSE;
    }
    return traps->traps.empty() && traps->sunk == 0 ? FALSE : TRUE;
}

void Corner(PDEV* pdev, LONG x, LONG y, POINTL* out) {
    *out = POINTL{x >> 12, y >> 12};
    GDICoord2HPGL(pdev, out);
}

void Pair(PDEV* pdev, LONG x, LONG y) {
    const POINTL p{x, y};
    ConvertToBase64(pdev, &p);
}

// Trapezoids as subpolygons of one polygon mode polygon: the first begins
// the polygon (HP-GL/2 mode, FT90, an absolute move to its first corner),
// the others move relative to the one before. Entries with no y at all are
// not drawn.
void PutTraps(PDEV* pdev, TrapPolygon* polygon, const Trapezoid* t, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Trapezoid& x = t[i];
        if (x.yTop == 0 && x.yBottom == 0) continue;
        POINTL c[4];
        Corner(pdev, x.xLeftBottom, x.yBottom, &c[0]);
        Corner(pdev, x.xLeftTop, x.yTop, &c[1]);
        Corner(pdev, x.xRightTop, x.yTop, &c[2]);
        Corner(pdev, x.xRightBottom, x.yBottom, &c[3]);
        if (!polygon->begun) {
            if (pdev->gs.outputMode != OUTMODE_HPGL) SetOutputMode(pdev, OUTMODE_HPGL);
            Text(pdev, "FT90");
            HPGLPlotAbs(pdev, c[0].x, c[0].y, FALSE);
            Text(pdev, ";PMPE");
            polygon->begun = true;
        } else {
            Text(pdev, ";PM1PE");
            Pair(pdev, c[0].x - polygon->previous.x, c[0].y - polygon->previous.y);
        }
        for (int k = 1; k < 4; ++k) Pair(pdev, c[k].x - c[k - 1].x, c[k].y - c[k - 1].y);
        polygon->previous = c[0];
    }
}

// Closes and fills the polygon; FALSE when it has no subpolygon.
BOOL EndPolygon(PDEV* pdev, TrapPolygon* polygon) {
    if (!polygon->begun) return FALSE;
    Text(pdev, ";PM2FPFT91");
    pdev->pageFlags |= PF_HAS_MARKS;
    *polygon = TrapPolygon{};
    return TRUE;
}

// The sink of a draw that writes its polygon as the sweep settles it.
struct PolygonSink {
    PDEV* pdev;
    TrapPolygon* polygon;
    static void Put(void* context, const Trapezoid* t, size_t count) {
        auto* self = static_cast<PolygonSink*>(context);
        PutTraps(self->pdev, self->polygon, t, count);
    }
};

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
    list->tooLarge = false;
    *have = false;
}

BOOL BuildFrom(const STATEOBJ* state, VList* list, bool clip) {
    list->edges.clear();
    list->capacity = 0;
    list->failed = false;
    list->tooLarge = false;
    list->clip = clip;
    if (state == nullptr || state->data == nullptr) return FALSE;
    return PATHINFO_BuildVList(static_cast<const ADSPathBuf*>(state->data), state->length, list);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fixed point.

LONG psc_fixedmul(LONG a, LONG b, int shift) {
    // The product's magnitude shifted (toward zero) and capped, its sign
    // put back; the product of two LONGs is exact in 64 bits. Without
    // branches: the signs of a fill's slopes come in no order.
    const int64_t p = int64_t{a} * b;
    const int64_t sign = p >> 63;  // 0 or -1
    const uint64_t m = static_cast<uint64_t>((p ^ sign) - sign) >> shift;
    const LONG mag = m > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(m);
    return (mag ^ static_cast<LONG>(sign)) - static_cast<LONG>(sign);
}

LONG psc_fixeddiv(LONG a, LONG b, int shift) {
    if (b == 0) return a < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
    const float q = static_cast<float>(a) / static_cast<float>(b);
    if (std::fabs(q) >= static_cast<float>(0x7FFFFFFF >> shift)) return q > 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    // Scaling by a power of two is exact either way; the product is cheaper
    // than a library call.
    const float scaled = shift >= 0 && shift < 31 ? q * static_cast<float>(1u << shift) : std::ldexp(q, shift);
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
    QuickByKey(edges, 0, count - 1, &steps, [](const VEdge& e) { return e.yTop; });
}

void psc_qsortx(VEdge* edges, LONG count) {
    if (edges == nullptr || count < 2) return;
    ShellSort(edges, count, XGreater);
}

// Each pass of the shell sort is an insertion sort of each class of places
// a gap apart, so it sorts each class stably: a member's place after it
// depends only on how many smaller keys its class holds and on the members
// before it there. A class that holds none of the cells is smaller keys
// then greater ones, already in order, and the pass leaves it; the others
// are laid out again, which gives the cells after the pass. The cells stay
// about as many as they came (a class's extra smaller keys stand at its
// first places from d on, its missing ones at its last places below d).
void psc_shellequals(int64_t n, int64_t d, std::vector<ShellCell>* cells, std::vector<ShellCell>* scratch,
                     std::vector<int32_t>* members) {
    for (int64_t gap = n / 2; gap > 0; gap /= 2) {
        std::sort(cells->begin(), cells->end(), [gap](const ShellCell& a, const ShellCell& b) {
            const int64_t ca = a.at % gap, cb = b.at % gap;
            return ca != cb ? ca < cb : a.at < b.at;
        });
        scratch->clear();
        for (size_t i = 0; i < cells->size();) {
            const int64_t r = (*cells)[i].at % gap;
            const int64_t below = d > r ? (d - 1 - r) / gap + 1 : 0;  // the class's places below d
            int64_t smaller = below;
            members->clear();
            for (; i < cells->size() && (*cells)[i].at % gap == r; ++i) {
                const ShellCell& c = (*cells)[i];
                if (c.what == SHELL_SMALLER) {
                    if (c.at >= d) ++smaller;
                } else {
                    if (c.at < d) --smaller;
                    if (c.what >= 0) members->push_back(c.what);
                }
            }
            const int64_t past = smaller + static_cast<int64_t>(members->size());
            for (int64_t k = below; k < smaller; ++k) scratch->push_back(ShellCell{r + k * gap, SHELL_SMALLER});
            for (size_t m = 0; m < members->size(); ++m)
                scratch->push_back(ShellCell{r + (smaller + static_cast<int64_t>(m)) * gap, (*members)[m]});
            for (int64_t k = past; k < below; ++k) scratch->push_back(ShellCell{r + k * gap, SHELL_GREATER});
        }
        cells->swap(*scratch);
    }
    std::sort(cells->begin(), cells->end(), [](const ShellCell& a, const ShellCell& b) { return a.at < b.at; });
    members->clear();
    for (const ShellCell& c : *cells)
        if (c.what >= 0) members->push_back(c.what);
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

namespace {
// The edges of one subpath record of n points.
void AddRecord(VList* list, Figure* f, DWORD flags, const EnginePoint* pts, size_t n, bool first) {
    if (n == 0) return;
    size_t next = 0;
    if ((flags & PD_BEGINSUBPATH) != 0 || first) Begin(list, f, pts[next++]);
    if ((flags & PD_BEZIERS) != 0) {
        while (n - next >= 3) {
            const EnginePoint cubic[4] = {f->last, pts[next], pts[next + 1], pts[next + 2]};
            const size_t before = list->edges.size();
            DSpline(list, cubic, 0);
            if (list->edges.size() != before) f->edgeAdded = true;
            f->last = pts[next + 2];
            next += 3;
        }
    } else {
        for (; next < n; ++next) AddEdge(list, f, pts[next]);
    }
    if ((flags & PD_CLOSEFIGURE) != 0) {
        CloseFigure(list, f);
        f->start = f->last;
        f->edgeAdded = false;
    }
}

// A buffer of rectangle records: each one read as its closed four-point
// record.
BOOL BuildFromRects(const BYTE* at, uint64_t room, DWORD count, VList* list) {
    if (room / ADS_RECTS_RECORD_SIZE < count) return FALSE;
    Figure f;
    for (DWORD r = 0; r < count; ++r, at += ADS_RECTS_RECORD_SIZE) {
        int32_t v[4];
        std::memcpy(v, at, sizeof v);
        const int32_t corners[8] = {v[0], v[1], v[0], v[3], v[2], v[3], v[2], v[1]};
        EnginePoint pts[4];
        for (int i = 0; i < 4; ++i)
            if (GETPOINT_32toFX(corners + 2 * i, &pts[i]) == 0) return FALSE;
        AddRecord(list, &f, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, pts, 4, r == 0);
    }
    if (f.open) CloseFigure(list, &f);
    return list->failed ? FALSE : TRUE;
}
}  // namespace

BOOL PATHINFO_BuildVList(const ADSPathBuf* buffer, DWORD size, VList* list) {
    if (buffer == nullptr || list == nullptr || size < ADS_HEADER_SIZE) return FALSE;
    ADSPathBuf h;
    std::memcpy(&h, buffer, sizeof h);
    const BYTE* at = reinterpret_cast<const BYTE*>(buffer) + ADS_HEADER_SIZE;
    const BYTE* end = reinterpret_cast<const BYTE*>(buffer) + size;
    if (h.pointKind == ADS_RECTS_32) return BuildFromRects(at, static_cast<uint64_t>(end - at), h.recordCount, list);
    DWORD pointBytes = 0;
    const PointReader read = ReaderOf(h.pointKind, &pointBytes);
    if (read == nullptr) return FALSE;
    Figure f;
    std::vector<EnginePoint> pts;
    for (DWORD r = 0; r < h.recordCount; ++r) {
        if (end - at < static_cast<ptrdiff_t>(ADS_RECORD_HEADER_SIZE)) return FALSE;
        ADSSubPath rec;
        std::memcpy(&rec, at, sizeof rec);
        at += ADS_RECORD_HEADER_SIZE;
        if (static_cast<uint64_t>(end - at) < uint64_t{rec.count} * pointBytes) return FALSE;
        pts.resize(rec.count);
        for (DWORD i = 0; i < rec.count; ++i) {
            if (read(at, &pts[i]) == 0) return FALSE;  // outside the engine's range
            at += pointBytes;
        }
        AddRecord(list, &f, rec.flags, pts.data(), pts.size(), r == 0);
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
    psc_qsortby(list->edges.data(), static_cast<LONG>(list->edges.size()));
    if (!g_referenceSweep.load(std::memory_order_relaxed)) {
        if (list->edges.size() > static_cast<size_t>(INT32_MAX / 4)) {
            traps->failed = traps->tooLarge = true;
            return FALSE;
        }
        EdgeSource src;
        src.clip = list->edges.data();
        src.clipCount = static_cast<LONG>(list->edges.size());
        return BuildTrapsFrom(src, nullptr, traps, fillMode);
    }
    if (!StartArray(traps)) return FALSE;
    const LONG fillMask = fillMode == ADS_FILL_WINDING ? -1 : 1;
    if (!DecomposeReference(list->edges.data(), static_cast<LONG>(list->edges.size()), fillMask, traps)) {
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
    PutTraps(pdev, &info->polygon, info->traps.traps.data(), info->traps.traps.size());
    return EndPolygon(pdev, &info->polygon);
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

namespace {
// The rectangles of a clip state in rectangle records, checked as a list
// built from them would be: within the engine's range, each with width and
// height. False for any other state.
bool ClipRects(const STATEOBJ* state, const BYTE** rects, LONG* count) {
    if (state == nullptr || state->data == nullptr || state->length < ADS_HEADER_SIZE) return false;
    ADSPathBuf h;
    std::memcpy(&h, state->data, sizeof h);
    if (h.pointKind != ADS_RECTS_32 || h.recordCount == 0 || h.recordCount > static_cast<DWORD>(INT32_MAX / 16) ||
        state->length - ADS_HEADER_SIZE < uint64_t{h.recordCount} * ADS_RECTS_RECORD_SIZE)
        return false;
    const BYTE* r = static_cast<const BYTE*>(state->data) + ADS_HEADER_SIZE;
    for (DWORD i = 0; i < h.recordCount; ++i) {
        LONG v[4];
        std::memcpy(v, r + ADS_RECTS_RECORD_SIZE * static_cast<size_t>(i), sizeof v);
        for (LONG c : v)
            if (c < -ENGINE_MAX_DOTS || c > ENGINE_MAX_DOTS) return false;
        if (v[0] >= v[2] || v[1] >= v[3]) return false;
    }
    *rects = r;
    *count = static_cast<LONG>(h.recordCount);
    return true;
}
}  // namespace

BOOL PATHINFO_DrawFillPath(PDEV* pdev, PATHINFO* info, DWORD fillMode) {
    if (pdev == nullptr || info == nullptr) return FALSE;
    info->tooManyEdges = info->tooMuchWork = info->partWritten = false;
    const bool reference = g_referenceSweep.load(std::memory_order_relaxed);
    const bool noClip = info->clipState == nullptr || info->clipState->data == nullptr;
    // A clip of rectangles is read from its state as it stands: its edges
    // are not held a second time.
    EdgeSource src;
    const bool rects = !noClip && !reference && ClipRects(info->clipState, &src.rects, &src.rectCount);
    if (noClip) {
        if (!info->havePageList) info->havePageList = BuildFrom(info->pageState, &info->pageList, true) != FALSE;
        if (!info->havePageList) return FALSE;
    } else if (!rects && !info->haveClipList) {
        info->haveClipList = BuildFrom(info->clipState, &info->clipList, true) != FALSE;
        if (!info->haveClipList) {
            info->tooManyEdges = info->clipList.tooLarge;
            return FALSE;
        }
    }
    if (!info->haveFillList) {
        info->haveFillList = BuildFrom(info->fillState, &info->fillList, false) != FALSE;
        if (!info->haveFillList) {
            info->tooManyEdges = info->fillList.tooLarge;
            return FALSE;
        }
    }
    info->polygon = TrapPolygon{};
    const VList& clip = noClip || info->clipList.edges.empty() ? info->pageList : info->clipList;
    if (reference) {
        if (clip.edges.empty()) return FALSE;
        info->work.edges.clear();
        try {
            info->work.edges.reserve(clip.edges.size() + info->fillList.edges.size());
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        info->work.edges.insert(info->work.edges.end(), clip.edges.begin(), clip.edges.end());
        info->work.edges.insert(info->work.edges.end(), info->fillList.edges.begin(), info->fillList.edges.end());
        if (!PATHINFO_BuildTraps(&info->work, &info->traps, fillMode)) return info->traps.failed ? FALSE : TRUE;
        return info->output != nullptr ? info->output(pdev, fillMode) : FALSE;
    }
    if (!rects) {
        if (clip.edges.empty()) return FALSE;
        src.clip = clip.edges.data();
        src.clipCount = static_cast<LONG>(clip.edges.size());
    }
    if (info->fillList.edges.size() > static_cast<size_t>(INT32_MAX / 4) ||
        (!rects && clip.edges.size() > static_cast<size_t>(INT32_MAX / 4)))
        return FALSE;
    src.fill = info->fillList.edges.data();
    src.fillCount = static_cast<LONG>(info->fillList.edges.size());
    const LONG total = src.Count();
    if (static_cast<size_t>(total) > g_mostEdges.load(std::memory_order_relaxed)) {
        info->tooManyEdges = true;
        return FALSE;
    }
    // The edges in y order, as numbers into the source. The sort moves each
    // number with its y top beside it, so that it compares without looking
    // the edge up; it compares only the y, so the order is the same.
    std::vector<LONG> order;
    try {
        order.resize(static_cast<size_t>(total));
        std::vector<uint64_t> keyed(static_cast<size_t>(total));
        for (LONG i = 0; i < total; ++i)
            keyed[static_cast<size_t>(i)] = static_cast<uint64_t>(int64_t{src.YTop(i)} << 32) | static_cast<uint32_t>(i);
        if (total > 1) {
            LONG steps = 0;
            QuickByKey(keyed.data(), 0, total - 1, &steps, [](uint64_t k) { return static_cast<LONG>(static_cast<int64_t>(k) >> 32); });
        }
        for (LONG i = 0; i < total; ++i) order[static_cast<size_t>(i)] = static_cast<LONG>(static_cast<uint32_t>(keyed[static_cast<size_t>(i)]));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // A fill whose sweep would surely pass its bound of work falls back
    // before anything is written.
    if (WorkAtLeast(src, order) > g_mostWork.load(std::memory_order_relaxed)) {
        info->tooMuchWork = true;
        return FALSE;
    }
    // The polygon is written as the sweep settles it, so the array does not
    // grow with the fill.
    PolygonSink sink{pdev, &info->polygon};
    if (info->output == PCL5_OutputTraps) info->traps.sink = TrapSink{PolygonSink::Put, &sink};
    const BOOL built = BuildTrapsFrom(src, order.data(), &info->traps, fillMode);
    info->traps.sink = TrapSink{};
    if (!built) {
        // What was written stays a closed polygon; the fill still fails.
        info->tooMuchWork = info->traps.tooLarge;
        info->partWritten = info->polygon.begun;
        if (info->polygon.begun) EndPolygon(pdev, &info->polygon);
        // A shape that the clip leaves no trapezoid of has drawn all there
        // was to draw.
        return info->traps.failed ? FALSE : TRUE;
    }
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
        buffer = GDI2ADS_Clip2Rects(clip, &size);
        if (buffer == nullptr) return FALSE;
    }
    if (Update(&info->clipState, buffer, size)) Forget(&info->clipList, &info->haveClipList);
    DdiFree(buffer);
    return buffer == nullptr || info->clipState != nullptr ? TRUE : FALSE;
}

// Whether a logical operation (its truth table over pattern, source and
// destination) gives the same page when applied a second time.
bool PaintsTheSameTwice(BYTE op) {
    for (int ps = 0; ps < 4; ++ps)
        for (int d = 0; d < 2; ++d) {
            const int once = (op >> (ps << 1 | d)) & 1;
            if (((op >> (ps << 1 | once)) & 1) != once) return false;
        }
    return true;
}

void Warn(const char16_t* text) {
    const HANDLE log = RegisterEventSourceW(nullptr, u"Varnograph");
    if (log == 0) return;
    ReportEventW(log, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 1, 0, &text, nullptr);
    DeregisterEventSource(log);
}

// A fill past the sweep's bounds goes to the printer as its polygon, with a
// warning. Where part of its trapezoids was written already, the polygon
// paints that part a second time, which only a logical operation that
// paints the same twice leaves as it was: under any other the fill fails.
template <class Draw>
BOOL FallBack(const PATHINFO* info, BYTE logicalOp, Draw draw) {
    if (info->partWritten && !PaintsTheSameTwice(logicalOp)) {
        Warn(u"A fill is too complex to be made of trapezoids in bounded time, and its logical operation cannot "
             u"paint its upper part twice: only that part is printed.");
        return FALSE;
    }
    Warn(info->tooMuchWork
             ? u"A fill is too complex to be made of trapezoids in bounded time: the printer fills it as a polygon."
             : u"A fill has more edges than the driver makes into trapezoids: the printer fills it as a polygon.");
    return draw();
}

BOOL TakeFill(PATHINFO* info, ADSPathBuf* buffer, DWORD size) {
    if (buffer == nullptr) return FALSE;
    if (Update(&info->fillState, buffer, size)) Forget(&info->fillList, &info->haveFillList);
    DdiFree(buffer);
    return info->fillState != nullptr ? TRUE : FALSE;
}
}  // namespace

BOOL PATHINFO_FillPath32(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                         FLONG options, PDEV* pdev) {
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
    if (PATHINFO_DrawFillPath(pdev, info, mode)) return TRUE;
    if (!info->tooManyEdges && !info->tooMuchWork) return FALSE;
    // The logical operation the fill was prepared with.
    LONG rop2 = (mix >> 8) & 0xFF;
    if (rop2 <= 16 && Rop2ToLogicalOp[rop2] == LOGOP_DEST_UNCHANGED) rop2 = mix & 0xFF;
    const BYTE op = rop2 <= 16 ? Rop2ToLogicalOp[rop2] : 0x5A;  // unknown: taken as XOR
    return FallBack(info, op, [&] { return PDLFillPath(nullptr, path, clip, brush, brushOrigin, mix, options, pdev); });
}

BOOL PATHINFO_FillRect32(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop) {
    PATHINFO* info = PATHINFO_Of(pdev);
    if (info == nullptr || rect == nullptr) return FALSE;
    DRVCC_SetObjectType(pdev, CC_OBJECT_VECTOR);
    ClearHPGLClipping(pdev);
    PrepHPGLFill(pdev, rop, 0, brush, FALSE);
    if (!TakeClip(info, clip)) return FALSE;
    DWORD size = 0;
    ADSPathBuf* buffer = GDI2ADS_Rects2Path(rect, 1, &size);
    if (!TakeFill(info, buffer, size)) return FALSE;
    if (PATHINFO_DrawFillPath(pdev, info, ADS_FILL_WINDING)) return TRUE;
    if (!info->tooManyEdges && !info->tooMuchWork) return FALSE;
    return FallBack(info, static_cast<BYTE>((rop >> 8) & 0xFF),
                    [&] { return PDL_PatCopy(pdev, clip, rect, brush, brushOrigin, rop); });
}

void PATHINFO_FailTrapGrowthForTest(bool fail) { g_failTrapGrowth.store(fail); }

void PATHINFO_ReferenceSweepForTest(bool reference) { g_referenceSweep.store(reference); }

void PATHINFO_StreamTrapsAtForTest(size_t count) { g_streamAt.store(count != 0 ? count : TRAPS_STREAM_AT); }

void PATHINFO_FailEdgeGrowthForTest(bool fail) { g_failEdgeGrowth.store(fail); }

void PATHINFO_SweepBoundsForTest(size_t edges, uint64_t work) {
    g_mostEdges.store(edges != 0 ? edges : SWEEP_MOST_EDGES);
    g_mostWork.store(work != 0 ? work : SWEEP_MOST_WORK);
}

void PATHINFO_BandSweepForTest(bool band) { g_bandSweep.store(band); }

void PATHINFO_EventSweepForTest(bool event) { g_eventSweep.store(event); }

uint64_t PATHINFO_EventFallbacksForTest() { return g_eventFallbacks.load(); }
