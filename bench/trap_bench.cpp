// The trapezoid sweep on large shapes: a circle of 2,000 edges, a
// 201-point star whose edges cross many times and a random polygon of 300
// points, each inside a page rectangle, sorted, swept and merged. Reports
// edges per second.
#include <benchmark/benchmark.h>

#include <cmath>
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

void BM_Circle2000(benchmark::State& state) { Sweep(state, Shape(2000, 1), ADS_FILL_WINDING); }
void BM_Star201(benchmark::State& state) { Sweep(state, Shape(201, 100), ADS_FILL_ALTERNATE); }
void BM_Random300(benchmark::State& state) { Sweep(state, RandomShape(300), ADS_FILL_ALTERNATE); }
void BM_Random300Winding(benchmark::State& state) { Sweep(state, RandomShape(300), ADS_FILL_WINDING); }
BENCHMARK(BM_Circle2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Star201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random300Winding)->Unit(benchmark::kMillisecond);

}  // namespace

