// Writing paths as HP-GL/2: a 100,000-point polyline stroked and filled
// through DrvCommonPath on a device record whose output channel only counts
// what leaves it. Reports bytes written per second and points per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/counting_imports.h"
#include "graphics/device/channel.h"
#include "graphics/device/pdev.h"
#include "graphics/device/splimports.h"
#include "graphics/vector/hpglpath.h"
#include "records/devmode.h"
#include "records/jobhandle.h"

namespace {

constexpr LONG kPoints = 100000;

using vn::bench::g_bytes;

// Ties the device record to the counting imports. They go in before the record is made and come
// out after it is deleted, so the record never outlives them.
struct Device {
    Device() {
        SetSplImportsForTest(&vn::bench::kCountingImports);
        pdev = PDEV_New();
        std::memset(&dm, 0, sizeof dm);
        dm.dm.dmPrintQuality = 600;
        dm.wPDL = 0x8001;
        pdev->devmode = &dm;
        pdev->commandBuffer = command;
        pdev->layout.pagesPerSheet = -1;
        pdev->layout.info.v[LI_SortWord] = 1;
        pdev->gs.outputMode = OUTMODE_HPGL;
    }
    ~Device() {
        PDEV_Delete(pdev);
        SetSplImportsForTest(nullptr);
    }
    PDEV* pdev = nullptr;
    DRIVERDEVMODE dm{};
    char command[COMMAND_BUFFER_SIZE] = {};
};

// A wandering line with steps of all sizes, in 28.4 points.
vn::GdiPath* Polyline() {
    // Built on the first call and then shared by the stroke and fill runs, so both draw the same
    // points and the timed loop excludes the building. The fixed seed repeats the path in every
    // run.
    static vn::GdiPath* path = [] {
        std::vector<POINTFIX> points(kPoints);
        unsigned s = 1;
        LONG x = 2000, y = 2000;
        for (POINTFIX& p : points) {
            s = s * 1103515245u + 12345u;
            x += static_cast<LONG>((s >> 16) % 401) - 200;
            y += static_cast<LONG>((s >> 8) % 41) - 20;
            // The low four bits of s add 0 to 15 sixteenths to x, while y stays whole. The first
            // point has steps of 197 and 17, so x is 2197 * 16 + 6 = 35158 and y is 2017 * 16 =
            // 32272.
            p = POINTFIX{x * 16 + static_cast<LONG>(s & 15), y * 16};
        }
        auto* p = new vn::GdiPath;
        p->Add(PD_BEGINSUBPATH | PD_ENDSUBPATH, std::move(points));
        return p;
    }();
    return path;
}

void Run(benchmark::State& state, BOOL stroke) {
    Device device;
    vn::GdiPath* path = Polyline();
    // The counter is shared by every run in the process, so it starts again from zero here.
    g_bytes = 0;
    for (auto _ : state) {
        DrvCommonPath(device.pdev, path->Get(), stroke);
        // Flushing inside the loop counts the buffered end of each path with the iteration that
        // wrote it.
        DevWrite(device.pdev, nullptr, DW_FLUSH);
    }
    // g_bytes already sums all iterations, unlike the point count below, which is multiplied out.
    state.SetBytesProcessed(static_cast<int64_t>(g_bytes));
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_StrokePolyline(benchmark::State& state) { Run(state, TRUE); }
void BM_FillPolygon(benchmark::State& state) { Run(state, FALSE); }

BENCHMARK(BM_StrokePolyline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPolygon)->Unit(benchmark::kMillisecond);

}  // namespace
