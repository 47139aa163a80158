// Feeds arbitrary bytes as the TrueType file of a realization: the font's
// tables (a collection's member by name), the character map, the soft-font
// header and outline characters with their components; and as a bitmap
// soft font: the font's metrics, the job's resolution and language, and
// glyph images of any size with their origins. Everything goes into a bare
// device record whose printer bytes go nowhere.
#include <cstddef>
#include <cstring>
#include <vector>

#include "graphics/device/pdev.h"
#include "graphics/text/softfont.h"
#include "vnplat/gdi.h"

namespace {

// Reads the input's bytes in order, zeros past its end.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t Take(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | (at < size ? data[at++] : 0);
        return v;
    }
    SHORT S16() { return static_cast<SHORT>(Take(2)); }
};

struct FuzzGlyph {
    std::vector<BYTE> storage;
    GLYPHDATA data{};
};

bool GlyphOf(FONTOBJ*, HGLYPH hg, GLYPHDATA* out, void* context) {
    auto* g = static_cast<FuzzGlyph*>(context);
    *out = g->data;
    out->hg = hg;
    return true;
}

// The bitmap road: a header from fuzzed metrics at a fuzzed resolution,
// then characters whose images have the fuzzed sizes (widths and heights
// up to 4095 dots, or none) with the input's bytes as their rows.
void BitmapFont(PDEV* pdev, Bytes in) {
    static DRIVERDEVMODE dm{};
    static const SHORT kDpi[] = {300, 600, 1200, 150, 0, -4};
    static const WORD kPdl[] = {1, 0x8001, 0x8002, 0x4001, 2, 0};
    dm.dm.dmPrintQuality = kDpi[in.Take(1) % 6];
    dm.dm.dmYResolution = kDpi[in.Take(1) % 6];
    dm.wPDL = kPdl[in.Take(1) % 6];
    dm.bDownloadMethod = static_cast<BYTE>(in.Take(1));
    pdev->devmode = &dm;

    static std::vector<BYTE> ifiBlock(sizeof(IFIMETRICS));
    std::memset(ifiBlock.data(), 0, ifiBlock.size());
    auto* ifi = reinterpret_cast<IFIMETRICS*>(ifiBlock.data());
    ifi->cjThis = sizeof(IFIMETRICS);
    ifi->fwdUnitsPerEm = in.S16();
    ifi->fwdWinAscender = in.S16();
    ifi->fwdAveCharWidth = in.S16();
    ifi->fwdXHeight = in.S16();
    ifi->rclFontBox = RECTL{in.S16(), in.S16(), in.S16(), in.S16()};
    const XFORM xform{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    FONTOBJ* font = vn::GdiCreateFont(0, ifi, xform);
    if (font == nullptr) return;
    font->flFontType = FO_TYPE_TRUETYPE | (in.Take(1) & (FO_SIM_BOLD | FO_SIM_ITALIC));
    font->iTTUniq = 1;

    TextFontInfo info{};
    info.ifi = ifi;
    info.bitmap = 1;
    info.scale = 1000;
    info.size = static_cast<LONG>(in.Take(2)) + 1;
    std::strcpy(info.name, "Test Sans");
    std::strcpy(pdev->faceName, "Test Sans");

    FuzzGlyph glyph;
    vn::GdiSetGlyphSource(font, GlyphOf, &glyph);
    if (PCLBitmapFont(pdev, font, FALSE, &info)) {
        DLFontEntry* entry = DLFontAt(pdev, pdev->softFontCount - 1);
        for (int n = 0; n < 4 && entry != nullptr && in.at < in.size; ++n) {
            const LONG w = static_cast<LONG>(in.Take(2) & 0x0FFF) - 8;
            const LONG h = static_cast<LONG>(in.Take(2) & 0x0FFF) - 8;
            const LONG rowBytes = w > 0 ? (w + 7) / 8 : 0;
            const size_t bytes = w > 0 && h > 0 ? static_cast<size_t>(rowBytes) * static_cast<size_t>(h) : 0;
            glyph.storage.assign(offsetof(GLYPHBITS, aj) + bytes + 1, 0);
            auto* bits = reinterpret_cast<GLYPHBITS*>(glyph.storage.data());
            bits->ptlOrigin = POINTL{in.S16(), in.S16()};
            bits->sizlBitmap = SIZEL{w, h};
            for (size_t i = 0; i < bytes && in.at < in.size; ++i) bits->aj[i] = static_cast<BYTE>(in.Take(1));
            glyph.data = GLYPHDATA{};
            glyph.data.gdf.pgb = bits;
            glyph.data.fxD = static_cast<FIX>(in.Take(2));
            GLYPHPOS pos{static_cast<HGLYPH>(n + 1), nullptr, {0, 0}};
            BYTE code = static_cast<BYTE>(in.Take(1));
            PCLDownloadChar(pdev, font, &pos, entry, nullptr, &info, &code);
        }
    }
    vn::GdiSetGlyphSource(font, nullptr, nullptr);
    vn::GdiDeleteFont(font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PDEV* pdev = [] {
        static char command[COMMAND_BUFFER_SIZE];
        auto* p = new PDEV;
        p->commandBuffer = command;
        p->layout.pagesPerSheet = -1;
        return p;
    }();
    pdev->jobFlags = 0;
    pdev->outputCount = 0;
    pdev->fontIdKind = FONTID_NONE;

    // The first byte picks the road: the rest is a font file, or the
    // metrics and glyph images of a bitmap soft font.
    if (size > 0 && (data[0] & 1) != 0) {
        BitmapFont(pdev, Bytes{data + 1, size - 1});
        FreeDLFontMem(pdev);
        return 0;
    }

    static IFIMETRICS ifi{};
    TextFontInfo info{};
    info.ifi = &ifi;
    info.size = 1200;
    std::strcpy(info.name, "Test Sans");

    TrueTypeTables tables;
    tables.file = data;
    tables.fileSize = static_cast<ULONG>(size);
    if (TTF_InitTrueTypeTablePtrs(&tables, u"Test Sans")) {
        TTF_BuildHeader(pdev, &tables, &ifi, tables.fileSize, &info);
        DLFontEntry entry{};
        for (WORD code = 0; code < 64; ++code) {
            const WORD glyph = code < 32 ? code : CharToGlyphIndex(&pdev->download, code);
            CharOutline(pdev, static_cast<BYTE>(code), glyph, &tables, &entry);
        }
    }
    ClearDownloadedFonts(pdev);
    // The parts a font holds are that font's: the next input starts bare.
    pdev->softFontParts.clear();
    return 0;
}
