// The trapezoid sweep on large shapes: a circle of 2,000 edges, a
// 201-point star whose edges cross many times and a random polygon of 300
// points, each inside a page rectangle, sorted, swept and merged, and a
// path wandering over a coarse grid along itself. Reports edges per second. Then the growth ratios of a comb and a bar grid; the
// whole print of such documents is measured by trap_docs.py beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include "graphics/vector/trapeng.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

VList Shape(int points, int step) {
    VList list;
    const EnginePoint page[4] = {{0, 0}, {0, 6600 * 4096}, {5100 * 4096, 6600 * 4096}, {5100 * 4096, 0}};
    list.clip = true;
    for (int i = 0; i < 4; ++i) AddLineTo(&list, page[i], page[(i + 1) % 4]);
    list.clip = false;
    std::vector<EnginePoint> p;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * kPi * (static_cast<double>(i) * step / points);
        p.push_back({static_cast<LONG>(2500 + 2000 * std::cos(a)) * 4096,
                     static_cast<LONG>(3000 + 2000 * std::sin(a)) * 4096});
    }
    for (int i = 0; i < points; ++i) AddLineTo(&list, p[i], p[(i + 1) % points]);
    return list;
}

// Random vertices over most of the page: long edges, many crossings.
VList RandomShape(int points) {
    VList list = Shape(0, 1);
    std::mt19937 rng(300);
    std::vector<EnginePoint> p;
    for (int i = 0; i < points; ++i)
        p.push_back({static_cast<LONG>(500 + rng() % 4000) * 4096, static_cast<LONG>(500 + rng() % 5000) * 4096});
    for (int i = 0; i < points; ++i) AddLineTo(&list, p[i], p[(i + 1) % points]);
    return list;
}

void Sweep(benchmark::State& state, const VList& shape, DWORD mode) {
    TrapList traps;
    for (auto _ : state) {
        VList work = shape;
        if (!PATHINFO_BuildTraps(&work, &traps, mode)) state.SkipWithError("no trapezoids");
        benchmark::DoNotOptimize(traps.traps.data());
    }
    state.counters["traps"] = static_cast<double>(traps.traps.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(shape.edges.size()));
}

// A comb across the page: points alternating between the top and 5,833
// dots down, on whole dots as the host maps them; its closing edge crosses
// every tooth, so every tooth edge stays in every band.
VList Comb(int points) {
    VList list = Shape(0, 1);
    std::vector<EnginePoint> p;
    for (int i = 0; i < points; ++i)
        p.push_back({static_cast<LONG>((int64_t{4800} * i + points / 2) / points) << 12, (i % 2) * (5833 << 12)});
    for (int i = 0; i < points; ++i) AddLineTo(&list, p[i], p[(i + 1) % points]);
    return list;
}

// A page-sized rectangle under a grid of `each` horizontal and `each`
// vertical bars, as the clip region's rectangles: a full-width one for each
// horizontal bar and a row of bar pieces between them.
VList Bars(int each) {
    VList list;
    list.clip = true;
    auto rect = [&](LONG l, LONG t, LONG r, LONG b) {
        const EnginePoint c[4] = {{l << 12, t << 12}, {l << 12, b << 12}, {r << 12, b << 12}, {r << 12, t << 12}};
        for (int i = 0; i < 4; ++i) AddLineTo(&list, c[i], c[(i + 1) % 4]);
    };
    const LONG w = 4800, h = 6300;
    for (int row = 0; row < each; ++row) {
        const LONG top = h * row / each, bar = top + std::max<LONG>(1, h / each / 3), next = h * (row + 1) / each;
        rect(0, top, w, bar);
        for (int col = 0; col < each; ++col) {
            const LONG x = w * col / each;
            rect(x, bar, x + std::max<LONG>(1, w / each / 3), next);
        }
    }
    list.clip = false;
    const EnginePoint page[4] = {{0, 0}, {0, h << 12}, {w << 12, h << 12}, {w << 12, 0}};
    for (int i = 0; i < 4; ++i) AddLineTo(&list, page[i], page[(i + 1) % 4]);
    return list;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU of one sweep and its trapezoids.
double Timed(const VList& shape, DWORD mode, size_t* traps) {
    TrapList out;
    VList work = shape;
    const double start = CpuSeconds();
    PATHINFO_BuildTraps(&work, &out, mode);
    const double spent = CpuSeconds() - start;
    *traps = out.traps.size();
    return spent;
}

// The growth goals as ratios: the 16,000-point comb against the
// 1,000-point one (goal: within 40x), and the CPU a trapezoid of a grid of
// 1,000 bars each way against one of 250 each way (goal: within 1.5x).
void BM_CombRatio(benchmark::State& state) {
    const VList small = Comb(1000), large = Comb(16000);
    double a = 0, b = 0;
    size_t n = 0;
    for (auto _ : state) {
        a += Timed(small, ADS_FILL_WINDING, &n);
        b += Timed(large, ADS_FILL_WINDING, &n);
    }
    state.counters["cpu_16000_over_1000"] = b / a;
}
void BM_BarsRatio(benchmark::State& state) {
    const VList small = Bars(250), large = Bars(1000);
    double a = 0, b = 0;
    size_t na = 0, nb = 0;
    for (auto _ : state) {
        a += Timed(small, ADS_FILL_WINDING, &na);
        b += Timed(large, ADS_FILL_WINDING, &nb);
    }
    state.counters["traps_1000"] = static_cast<double>(nb);
    state.counters["cpu_per_trap_1000_over_250"] = (b / static_cast<double>(nb)) / (a / static_cast<double>(na));
}
BENCHMARK(BM_CombRatio)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BarsRatio)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Circle2000(benchmark::State& state) { Sweep(state, Shape(2000, 1), ADS_FILL_WINDING); }
void BM_Star201(benchmark::State& state) { Sweep(state, Shape(201, 100), ADS_FILL_ALTERNATE); }
void BM_Random300(benchmark::State& state) { Sweep(state, RandomShape(300), ADS_FILL_ALTERNATE); }
void BM_Random300Winding(benchmark::State& state) { Sweep(state, RandomShape(300), ADS_FILL_WINDING); }
BENCHMARK(BM_Circle2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Star201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random300Winding)->Unit(benchmark::kMillisecond);

// The fixed cost of a sweep: a document of thousands of small fills pays it
// for each.
// A random polygon drawn twice, the second time with each edge broken at
// its middle: pieces along the first edges with other ends, so that the
// bands they share leave the order of equal keys to the band sweep's
// shell sort, among all the polygon's edges.
VList Retraced(int points) {
    VList list = Shape(0, 1);
    std::mt19937 rng(301);
    std::vector<EnginePoint> p;
    for (int i = 0; i < points; ++i)
        p.push_back({static_cast<LONG>(500 + rng() % 4000) * 8192, static_cast<LONG>(500 + rng() % 5000) * 8192 / 2});
    for (int i = 0; i < points; ++i) AddLineTo(&list, p[i], p[(i + 1) % points]);
    for (int i = 0; i < points; ++i) {
        const EnginePoint a = p[i], b = p[(i + 1) % points];
        const EnginePoint m{(a.x + b.x) / 2, (a.y + b.y) / 2};
        AddLineTo(&list, a, m);
        AddLineTo(&list, m, b);
    }
    return list;
}

void BM_Retraced300(benchmark::State& state) {
    const uint64_t before = PATHINFO_EventFallbacksForTest();
    Sweep(state, Retraced(300), ADS_FILL_WINDING);
    state.counters["shell bands"] = static_cast<double>(PATHINFO_EventFallbacksForTest() - before) /
                                    static_cast<double>(state.iterations());
}
BENCHMARK(BM_Retraced300)->Unit(benchmark::kMillisecond);

void BM_Triangle(benchmark::State& state) { Sweep(state, Shape(3, 1), ADS_FILL_WINDING); }
BENCHMARK(BM_Triangle)->Unit(benchmark::kMicrosecond);

}  // namespace

