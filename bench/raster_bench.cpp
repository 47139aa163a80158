// A full-page 600-dpi Letter image (5100 x 6600, 24 bits) through the
// raster path into a sink that only counts bytes: 1:1 on a colour and a
// monochrome device, and enlarged twice from 300 dpi on the monochrome one.
// Reports pixels per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/counting_imports.h"
#include "graphics/ddi/jobctl.h"
#include "graphics/device/channel.h"
#include "graphics/device/pdev.h"
#include "graphics/device/splimports.h"
#include "graphics/pcl/halftone.h"
#include "graphics/pcl/output.h"
#include "graphics/raster/compression.h"
#include "graphics/raster/stretch.h"
#include "records/jobhandle.h"

namespace {

using vn::bench::g_bytes;
using vn::bench::g_job;

struct Device {
    // The 0x8000 bit of pdl decides the kind of device: 0x8001 gets no dither list, while 1 gets a
    // single screen for turning gray into dots.
    Device(WORD pdl, LONG dpi) {
        SetSplImportsForTest(&vn::bench::kCountingImports);
        pdev = PDEV_New();
        dm.wPDL = pdl;
        dm.dm.dmPrintQuality = dm.dm.dmYResolution = static_cast<SHORT>(dpi);
        pdev->devmode = &dm;
        pdev->commandBuffer = command;
        pdev->layout.pagesPerSheet = -1;
        pdev->layout.info.v[LI_SortWord] = 1;
        // No document is started here, so the record is given the shared job directly.
        pdev->jobHandle = &g_job;
        DIBFUNC_InitTable(pdev);
        if (!(pdl & 0x8000)) {
            // Finished halftone rows go to the compressing writer, so the monochrome figures
            // include compression as well as dithering.
            DRVHT_AddInternalDither(&desc, 7, PDLWriteCompressedScan);
            list.count = 1;
            list.descs = &desc;
            DRVHT_SelectDither(&list, 0);
            pdev->ditherList = &list;
        }
    }
    ~Device() {
        // The stretch record and the compression buffers are released through pdev, so this must
        // come before PDEV_Delete.
        FreeStretchInfo(pdev);
        PDL_FreeCompBuffers(pdev);
        HT_FreeDither(&desc);
        // These three point into this object, not to memory of the record's own, and are detached
        // before the record is deleted.
        pdev->ditherList = nullptr;
        pdev->devmode = nullptr;
        pdev->commandBuffer = nullptr;
        PDEV_Delete(pdev);
        SetSplImportsForTest(nullptr);
    }
    PDEV* pdev;
    DRIVERDEVMODE dm{};
    char command[COMMAND_BUFFER_SIZE]{};
    DitherList list{};
    DitherDesc desc{};
};

// A photograph-like 24-bit image: smooth ramps with fine detail.
std::vector<BYTE> Image(LONG w, LONG h, LONG* stride) {
    *stride = vn::GdiRowBytes(w, BMF_24BPP);
    std::vector<BYTE> bits(static_cast<size_t>(*stride) * static_cast<size_t>(h));
    for (LONG y = 0; y < h; ++y) {
        BYTE* row = bits.data() + static_cast<size_t>(y) * static_cast<size_t>(*stride);
        for (LONG x = 0; x < w; ++x) {
            // Each ramp nearly fills a byte over the full page: y / 26 ends at 253 and (x + y) /
            // 46 at 254. The first channel can pass 255 near the right edge, where 254 + 6 = 260
            // wraps to 4.
            row[3 * x] = static_cast<BYTE>(x / 20 + (x * y) % 7);
            row[3 * x + 1] = static_cast<BYTE>(y / 26);
            row[3 * x + 2] = static_cast<BYTE>((x + y) / 46);
        }
    }
    return bits;
}

void FullPage(benchmark::State& state, WORD pdl, LONG sourceDpi) {
    const LONG dw = 5100, dh = 6600;
    // The source covers the same page at its own resolution: 300 dpi gives 2550 x 3300 pixels,
    // which OutputRaster enlarges to 5100 x 6600.
    const LONG sw = dw * sourceDpi / 600, sh = dh * sourceDpi / 600;
    LONG stride = 0;
    std::vector<BYTE> bits = Image(sw, sh, &stride);
    SURFOBJ so = vn::GdiBitmapSurface(bits.data(), static_cast<ULONG>(bits.size()), sw, sh, stride, BMF_24BPP, true);
    // Declared after the bits and the surface, so it is destroyed first, while the source that the
    // stretch record points to still exists.
    Device dev(pdl, 600);
    StretchInfo* si = InitStretchInfo(dev.pdev);
    for (auto _ : state) {
        *si = StretchInfo{};
        // The record has just been cleared to give each pass the same start, so the source must be
        // set again.
        si->source = &so;
        si->sourceFlags = so.fjBitmap;
        const LONG rows = OutputRaster(dev.pdev, nullptr, nullptr, 0, 0, 0, 0, sw, sh, dw, dh, si, TRUE, FALSE);
        dev.pdev->Write(nullptr, DW_FLUSH);
        // A pass that draws fewer rows than the page has would look fast, so it is reported as an
        // error.
        if (rows != dh) state.SkipWithError("the raster was not drawn whole");
        benchmark::DoNotOptimize(rows);
    }
    // Counts destination pixels, 33,660,000 a pass, so the enlarged case compares directly with
    // the 1:1 cases though it reads a quarter as many.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(dw) * dh);
    state.counters["bytes"] = static_cast<double>(g_bytes) / static_cast<double>(state.iterations());
    // Nothing clears the counter at the start of a run, so it is cleared here once it has been
    // read.
    g_bytes = 0;
}

void ColourOneToOne(benchmark::State& s) { FullPage(s, 0x8001, 600); }
void MonoOneToOne(benchmark::State& s) { FullPage(s, 1, 600); }
void MonoTwiceFrom300(benchmark::State& s) { FullPage(s, 1, 300); }

BENCHMARK(ColourOneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(MonoOneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(MonoTwiceFrom300)->Unit(benchmark::kMillisecond);

}  // namespace
