// Halftoning full-width 600-dpi gray rows (Letter, 5100 pixels): the row
// renderers of the 16 x 16 and 8 x 8 screens on a varying gray row, and their
// run renderers on a row of runs (as a gray fill or a flat image band gives
// them). Reports pixels per second; the rows go to a scan writer that only
// keeps their length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graphics/pcl/halftone.h"
#include "records/sink.h"

namespace {

constexpr LONG kPixels = 5100;
constexpr LONG kRowBytes = (kPixels + 15) / 16 * 2;

class NullSink : public OutputSink {
public:
    BOOL Write(const void*, LONG) override { return TRUE; }
};

LONG DropRow(OutputSink*, const BYTE*, BYTE*, LONG length, LONG) { return length; }

struct Fixture {
    explicit Fixture(int builtIn) {
        DRVHT_AddInternalDither(&d, builtIn, DropRow);
        HT_InitDither(&d);
        list.count = 1;
        list.descs = &d;
        list.current = 0;
        list.currentDesc = &d;
        sink.ditherList = &list;
        std::mt19937 rng(1);
        gray.resize(kPixels);
        // A smooth ramp with noise, like a scanned photograph.
        for (LONG i = 0; i < kPixels; ++i) gray[static_cast<size_t>(i)] = static_cast<BYTE>((i / 20 + rng() % 16) & 0xFF);
        sink.grayRow = gray.data();
        for (LONG left = kPixels; left > 0;) {
            const LONG n = std::min<LONG>(left, 1 + static_cast<LONG>(rng() % 300));
            runLengths.push_back(n);
            runValues.push_back(static_cast<BYTE>(rng() & 0xFF));
            left -= n;
        }
        out.resize(kRowBytes);
    }
    ~Fixture() { HT_FreeDither(&d); }
    DitherDesc d;
    DitherList list;
    NullSink sink;
    std::vector<BYTE> gray, runValues, out;
    std::vector<LONG> runLengths;
};

void RowRenderer(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    LONG y = 0;
    for (auto _ : state) {
        f.d.renderRow(&f.d, kPixels, 5, y++, kRowBytes, f.gray.data(), f.out.data());
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void RunRenderer(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    LONG y = 0;
    for (auto _ : state) {
        f.d.runRender(&f.sink, kPixels, 5, y++, kRowBytes, f.out.data(), f.runLengths.data(), f.runValues.data(),
                      static_cast<LONG>(f.runLengths.size()));
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Screen 0 is 16 x 16, screen 7 is 8 x 8.
BENCHMARK(RowRenderer)->Arg(0)->Arg(7);
BENCHMARK(RunRenderer)->Arg(0)->Arg(7);

}  // namespace
