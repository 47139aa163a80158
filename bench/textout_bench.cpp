// A page of text through DrvTextOut: 60 lines of 80 characters in a
// resident font (Courier at 12 points on a 600-dpi device), as PCL
// characters with explicit positions.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/ddi/ddientry.h"
#include "graphics/ddi/devstate.h"
#include "graphics/ddi/engines.h"
#include "graphics/device/pdev.h"
#include "graphics/pcl/layout.h"
#include "graphics/res/restable.h"
#include "graphics/text/resfont.h"
#include "graphics/text/textout.h"

namespace {

void BM_TextPage(benchmark::State& state) {
    // A font number counted from 1: the metrics come from entry 8 and the font sits in slot 8 of
    // the table.
    constexpr ULONG kCourier = 9;
    PDEV* pdev = PDEV_New();
    pdev->signature = pdev->signature2 = PDEV_SIGNATURE;
    DRIVERDEVMODE dm{};
    dm.dm.dmPrintQuality = 600;
    dm.dm.dmYResolution = 600;
    pdev->devmode = &dm;
    std::vector<char> commands(COMMAND_BUFFER_SIZE);
    pdev->commandBuffer = commands.data();
    InitLayout(&pdev->layout, 1);
    NTM* ntm = PCLBuildNtmFromPfm(pdev, gPfmResources[kCourier - 1].data, gPfmResources[kCourier - 1].size, kCourier);
    // The eight slots before this font stay null, so text here must use font 9 only.
    std::vector<void*> fonts(kCourier, nullptr);
    fonts[kCourier - 1] = ntm;
    pdev->deviceFonts = fonts.data();
    pdev->residentFontCount = kCourier;
    OutputFunctions slots{};
    // Only text output has a function; the other slots stay null, so this setup serves text calls
    // alone.
    slots.TextOut = PDLTextOut;
    pdev->outputFunctions = &slots;
    DefaultDevice(pdev, FALSE);
    SURFOBJ surface{};
    // DrvTextOut is given no device record directly; it comes with the surface.
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev);

    const float s = 100.0f / 2048.0f;  // 100 dots an em: 12 points
    FONTOBJ* font = vn::GdiCreateFont(kCourier, ntm->ifi, XFORM{s, 0, 0, s, 0, 0});
    // All strings are built before timing starts, so the loop measures the drawing calls alone.
    std::vector<std::unique_ptr<vn::GdiString>> lines;
    for (int line = 0; line < 60; ++line) {
        std::u16string text;
        std::vector<HGLYPH> glyphs;
        std::vector<POINTL> positions;
        for (int i = 0; i < 80; ++i) {
            // Codes run from 33 to 122, without a space, and each line starts one character
            // further on. The glyph handle is the character code itself.
            const char16_t c = static_cast<char16_t>(u'!' + (line + i) % 90);
            text.push_back(c);
            glyphs.push_back(c);
            // Steps of 60 dots put 10 characters to the inch. The last character starts at x 5040
            // and the last line is at y 6200, both inside the 5100 x 6600 clip.
            positions.push_back(POINTL{300 + 60 * i, 300 + 100 * line});
        }
        lines.push_back(std::make_unique<vn::GdiString>(text, glyphs, positions, SO_HORIZONTAL, 0));
    }
    vn::GdiClip clip(RECTL{0, 0, 5100, 6600});
    BRUSHOBJ black{0, nullptr, 0};
    // One line first: it must print (80 characters and more in the buffer).
    if (!DrvTextOut(&surface, lines[0]->Get(), font, clip.Get(), nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D) ||
        pdev->outputCount < 80)
        state.SkipWithError("the line did not print");
    // Drops the trial line's bytes, so that the first timed line starts at an empty buffer as the
    // later ones do.
    pdev->outputCount = 0;
    for (auto _ : state) {
        for (auto& line : lines) {
            benchmark::DoNotOptimize(DrvTextOut(&surface, line->Get(), font, clip.Get(), nullptr, nullptr, &black,
                                                nullptr, nullptr, 0x0D0D));
            pdev->outputCount = 0;  // the line's bytes stay in the output buffer, never sent
        }
        benchmark::ClobberMemory();
    }
    // One iteration is the whole page, 4,800 characters.
    state.SetItemsProcessed(state.iterations() * 60 * 80);
    lines.clear();
    // The font was made from ntm->ifi, so it goes before FreeFont releases the metrics.
    vn::GdiDeleteFont(font);
    // The table, buffer and slots are locals, so the record is detached from them before
    // PDEV_Delete.
    pdev->deviceFonts = nullptr;
    pdev->residentFontCount = 0;
    pdev->commandBuffer = nullptr;
    pdev->outputFunctions = nullptr;
    FreeFont(ntm);
    pdev->devmode = nullptr;
    PDEV_Delete(pdev);
}
BENCHMARK(BM_TextPage);

}  // namespace
