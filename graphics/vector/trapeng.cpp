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

// Sorts and sweeps a source into the array; TRUE when there is at least
// one trapezoid.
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
    if (!Decompose(src, order, src.Count(), fillMask, traps)) {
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
    const uint64_t m = (static_cast<uint64_t>(std::llabs(a)) * static_cast<uint64_t>(std::llabs(b))) >> shift;
    const LONG mag = m > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(m);
    return ((a < 0) != (b < 0)) ? -mag : mag;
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
    // The edges in y order, as numbers into the source.
    std::vector<LONG> order;
    try {
        order.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    for (LONG i = 0; i < total; ++i) order[static_cast<size_t>(i)] = i;
    if (total > 1) {
        LONG steps = 0;
        QuickByKey(order.data(), 0, total - 1, &steps, [&src](LONG i) { return src.YTop(i); });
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
