// Advance widths of a whole string through the resident-font query, and
// the vector length every font metric goes through.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/device/pdev.h"
#include "graphics/res/restable.h"
#include "graphics/text/fontquery.h"
#include "graphics/text/fonts.h"

namespace {

void BM_AdvanceWidths(benchmark::State& state) {
    PDEV* pdev = PDEV_New();
    DRIVERDEVMODE dm{};
    dm.dm.dmPrintQuality = 600;
    dm.dm.dmYResolution = 600;
    pdev->devmode = &dm;
    // Resident font numbers start at 1 while the tables start at 0, so font 1 is built from entry
    // 0 and sits in fonts[0].
    NTM* ntm = PCLBuildNtmFromPfm(pdev, gPfmResources[0].data, gPfmResources[0].size, 1);
    void* fonts[1] = {ntm};
    pdev->deviceFonts = fonts;
    pdev->residentFontCount = 1;
    FONTOBJ* font = vn::GdiCreateFont(1, ntm->ifi, XFORM{0.05f, 0, 0, 0.05f, 0, 0});
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<HGLYPH> glyphs(n);
    // Codes run from 32 to 255 and then repeat: glyph 223 is 255 and glyph 224 is 32 again.
    for (size_t i = 0; i < n; ++i) glyphs[i] = 32 + static_cast<HGLYPH>(i % 224);
    std::vector<USHORT> widths(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PDLQueryAdvanceWidths(nullptr, font, QAW_GETWIDTHS, glyphs.data(), widths.data(),
                                                       static_cast<ULONG>(n), pdev));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    vn::GdiDeleteFont(font);
    // The font table and the devmode are locals of this function, so the record lets go of them
    // before PDEV_Delete.
    pdev->deviceFonts = nullptr;
    pdev->residentFontCount = 0;
    FreeFont(ntm);
    pdev->devmode = nullptr;
    PDEV_Delete(pdev);
}
BENCHMARK(BM_AdvanceWidths)->Arg(16)->Arg(1024);

void BM_Hipot(benchmark::State& state) {
    LONG x = 1;
    for (auto _ : state) {
        // The two legs add up to 2,000,000,000 and neither is negative, so the length cannot
        // exceed that and fits a LONG. The first call gets 1 and 1,999,999,999.
        benchmark::DoNotOptimize(iHipot(x, 2000000000 - x));
        x = (x * 7 + 13) & 0x3FFFFFFF;
    }
}
BENCHMARK(BM_Hipot);

}  // namespace
