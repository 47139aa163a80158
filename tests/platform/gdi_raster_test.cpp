// The GDI stand-in's bitmaps, colour translations, brush memory and engine
// blits (computed on white and handed to the driver's CopyBits).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vnplat/gdi.h"

namespace {

TEST(GdiXlate, EveryKindOfTranslation) {
    ULONG table[3] = {0x111111, 0x222222, 0x333333};
    XLATEOBJ trivial{0, XO_TRIVIAL, 0, 0, 0, nullptr};
    XLATEOBJ withTable{0, XO_TABLE, 0, 0, 3, table};
    XLATEOBJ flagOnly{0, XO_TABLE, 0, 0, 3, nullptr};
    struct Row {
        XLATEOBJ* x;
        ULONG in, out;
    } rows[] = {
        {nullptr, 0x123456, 0x123456}, {&trivial, 0xABCDEF, 0xABCDEF}, {&withTable, 2, 0x333333},
        {&withTable, 3, 0},  // past the table
        {&flagOnly, 1, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(XLATEOBJ_iXlate(r.x, r.in), r.out) << r.in;
}

TEST(GdiBitmap, BothRowOrdersReadTheSamePixels) {
    // 3 x 2, 24 bits: rows of 12 bytes (9 raised to 4).
    EXPECT_EQ(vn::GdiRowBytes(3, BMF_24BPP), 12);
    EXPECT_EQ(vn::GdiRowBytes(9, BMF_1BPP), 4);
    EXPECT_EQ(vn::GdiRowBytes(3, BMF_4BPP), 4);
    std::vector<BYTE> top(24, 0), bottom(24, 0);
    // Pixel (2, 0) red, pixel (0, 1) blue; byte 0 is red under a trivial translation.
    top[6] = 0xFF;
    top[12 + 2] = 0xFF;
    bottom[12 + 6] = 0xFF;  // the top row is stored last
    bottom[2] = 0xFF;
    SURFOBJ a = vn::GdiBitmapSurface(top.data(), 24, 3, 2, 12, BMF_24BPP, true);
    SURFOBJ b = vn::GdiBitmapSurface(bottom.data(), 24, 3, 2, 12, BMF_24BPP, false);
    EXPECT_EQ(a.lDelta, 12);
    EXPECT_EQ(b.lDelta, -12);
    EXPECT_EQ(b.fjBitmap & BMF_TOPDOWN, 0);
    for (SURFOBJ* so : {&a, &b}) {
        EXPECT_EQ(vn::GdiReadPixel(so, nullptr, 2, 0), 0x0000FFu);
        EXPECT_EQ(vn::GdiReadPixel(so, nullptr, 0, 1), 0xFF0000u);
    }
    // RLE8: cjBits is the compressed size, no row step.
    std::vector<BYTE> rle = {2, 1, 0, 1};
    SURFOBJ r = vn::GdiBitmapSurface(rle.data(), 4, 2, 1, 0, BMF_8RLE, false);
    EXPECT_EQ(r.cjBits, 4u);
    EXPECT_EQ(r.iBitmapFormat, BMF_8RLE);
}

TEST(GdiBrush, RealizationMemoryIsTheBrushs) {
    BRUSHOBJ bo{0xFFFFFFFF, nullptr, 0};
    EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(nullptr, 16), nullptr);
    EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(&bo, 0), nullptr);
    auto* p = static_cast<BYTE*>(BRUSHOBJ_pvAllocRbrush(&bo, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
    bo.pvRbrush = p;
    EXPECT_EQ(vn::GdiLiveBrushBlocks(), 1u);
    vn::GdiDeleteBrush(&bo);
    EXPECT_EQ(bo.pvRbrush, nullptr);
    EXPECT_EQ(vn::GdiLiveBrushBlocks(), 0u);
}

// What the driver's CopyBits was handed last: the target rectangle, the
// source's format and the pixels it copies there (from the source point).
struct Seen {
    int calls = 0;
    RECTL rect{};
    ULONG format = 0;
    std::vector<ULONG> pixels;
    CLIPOBJ* clip = nullptr;
};
Seen g_seen;
BOOL Capture(SURFOBJ*, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* x, RECTL* rect, POINTL* at) {
    ++g_seen.calls;
    g_seen.rect = *rect;
    g_seen.clip = clip;
    g_seen.format = src->iBitmapFormat;
    g_seen.pixels.clear();
    const POINTL from = at != nullptr ? *at : POINTL{0, 0};
    for (LONG y = 0; y < rect->bottom - rect->top; ++y)
        for (LONG xx = 0; xx < rect->right - rect->left; ++xx)
            g_seen.pixels.push_back(vn::GdiReadPixel(src, x, from.x + xx, from.y + y));
    return TRUE;
}

TEST(GdiEngBlit, ResultsOnWhiteGoToTheDriversCopyBits) {
    vn::GdiClearEngBlits();
    std::vector<BYTE> bits(8, 0);
    bits[0] = 0x80;  // pixel (0, 0) set
    ULONG pal[2] = {0xFFFFFF, 0x000000};
    XLATEOBJ x{0, XO_TABLE, 0, 0, 2, pal};
    SURFOBJ src = vn::GdiBitmapSurface(bits.data(), 8, 2, 2, 4, BMF_1BPP, true);
    RECTL rect{10, 20, 12, 22};
    POINTL at{0, 0};
    // Without the driver's hook the blit cannot be shown.
    EXPECT_FALSE(EngBitBlt(nullptr, &src, nullptr, nullptr, &x, &rect, &at, nullptr, nullptr, nullptr, 0xCCCC));
    vn::SetEngCopyBits(Capture);
    g_seen = Seen{};
    vn::GdiClip clip(std::vector<RECTL>{RECTL{0, 0, 11, 30}});
    // Source copy: black where the source is black, only what the clip
    // lets show (the left column).
    EXPECT_TRUE(EngBitBlt(nullptr, &src, nullptr, clip.Get(), &x, &rect, &at, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.clip, clip.Get());
    EXPECT_EQ(g_seen.rect.left, 10);
    EXPECT_EQ(g_seen.rect.right, 11);
    EXPECT_EQ(g_seen.pixels, (std::vector<ULONG>{0x000000, 0xFFFFFF}));
    // The copy keeps the source's format: 1 bit a pixel.
    EXPECT_EQ(g_seen.format, BMF_1BPP);
    // Source inverted (NOTSRCCOPY), still 1-bit through a table of its
    // own; the source ANDed with a red brush (MERGECOPY) the same.
    EXPECT_TRUE(EngBitBlt(nullptr, &src, nullptr, nullptr, &x, &rect, &at, nullptr, nullptr, nullptr, 0x3333));
    EXPECT_EQ(g_seen.pixels, (std::vector<ULONG>{0xFFFFFF, 0x000000, 0x000000, 0x000000}));
    EXPECT_EQ(g_seen.format, BMF_1BPP);
    BRUSHOBJ red{0x0000FF, nullptr, 0};
    EXPECT_TRUE(EngBitBlt(nullptr, &src, nullptr, nullptr, &x, &rect, &at, nullptr, &red, nullptr, 0xC0C0));
    EXPECT_EQ(g_seen.pixels, (std::vector<ULONG>{0x000000, 0x0000FF, 0x0000FF, 0x0000FF}));
    EXPECT_EQ(g_seen.format, BMF_1BPP);
    EXPECT_EQ(pal[0], 0xFFFFFFu);  // the caller's table stays as it was
    // Without a source every pixel is the brush's, rendered at 24 bits.
    EXPECT_TRUE(EngBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, &red, nullptr, 0xA0A0));
    EXPECT_EQ(g_seen.pixels, std::vector<ULONG>(4, 0x0000FF));
    EXPECT_EQ(g_seen.format, BMF_24BPP);
    // A source operation without a source is refused.
    EXPECT_FALSE(EngBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, nullptr, nullptr,
                           0xCCCC));
    // StretchBlt: 2 x 2 to 4 x 2, nearest pixel.
    RECTL wide{0, 0, 4, 2}, all{0, 0, 2, 2};
    EXPECT_TRUE(EngStretchBlt(nullptr, &src, nullptr, nullptr, &x, nullptr, nullptr, &wide, &all, nullptr, 0));
    EXPECT_EQ(g_seen.pixels, (std::vector<ULONG>{0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                                 0xFFFFFF}));
    const auto rec = vn::GdiEngBlits();
    ASSERT_EQ(rec.size(), 7u);
    EXPECT_EQ(rec[1].rop, 0xCCCCu);
    EXPECT_TRUE(rec[6].stretch);
    vn::SetEngCopyBits(nullptr);
}

// Every rectangle the engine blits hand the driver, and the pixels in them.
struct Bands {
    std::vector<RECTL> rects;
    size_t mostBytes = 0;
    std::vector<ULONG> firstPixels;  // of each band's first row
};
Bands g_bands;
BOOL CaptureBands(SURFOBJ*, SURFOBJ* src, CLIPOBJ*, XLATEOBJ* x, RECTL* rect, POINTL*) {
    g_bands.rects.push_back(*rect);
    g_bands.mostBytes = std::max<size_t>(g_bands.mostBytes, src->cjBits);
    for (LONG xx = 0; xx < std::min<LONG>(src->sizlBitmap.cx, 4); ++xx)
        g_bands.firstPixels.push_back(vn::GdiReadPixel(src, x, xx, 0));
    return TRUE;
}

// The engine blits render only what the surface and the clip let show, in
// bands of bounded size, each pixel still the one its place in the whole
// target takes: a target far larger than the page costs what the page does.
TEST(GdiEngBlit, OnlyWhatShowsIsRenderedInBoundedBands) {
    vn::SetEngCopyBits(CaptureBands);
    // 2 x 1 source: left black, right white; the surface is 1000 x 800.
    std::vector<BYTE> bits(4, 0);
    bits[0] = 0x80;
    ULONG pal[2] = {0xFFFFFF, 0x000000};
    XLATEOBJ x{0, XO_TABLE, 0, 0, 2, pal};
    SURFOBJ src = vn::GdiBitmapSurface(bits.data(), 4, 2, 1, 4, BMF_1BPP, true);
    SURFOBJ page{};
    page.sizlBitmap = SIZEL{1000, 800};
    vn::GdiClip clip(std::vector<RECTL>{RECTL{100, 100, 300, 200}});
    struct Case {
        bool stretch;
        RECTL target;
        CLIPOBJ* clip;
        RECTL shown;         // the union of what the driver is handed
        ULONG firstPixel;    // at the shown rectangle's top-left corner
    };
    const Case cases[] = {
        // A 2 x 1 stretch to 2,000,000 x 1,000,000 from (-500, -500): the
        // page's top-left corner is still in the left (black) half.
        {true, RECTL{-500, -500, 1999500, 999500}, nullptr, RECTL{0, 0, 1000, 800}, 0x000000},
        // Mirrored: the left half of the target is the source's right (white).
        {true, RECTL{1999500, -500, -500, 999500}, nullptr, RECTL{0, 0, 1000, 800}, 0xFFFFFF},
        {true, RECTL{0, 0, 2000000, 1000000}, clip.Get(), RECTL{100, 100, 300, 200}, 0x000000},
        // BitBlt beyond the source reads white.
        {false, RECTL{-1, 0, 30000, 30000}, nullptr, RECTL{0, 0, 1000, 800}, 0xFFFFFF},
        {false, RECTL{2000, 0, 30000, 30000}, nullptr, RECTL{2000, 0, 2000, 800}, 0},
    };
    RECTL whole{0, 0, 2, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.left);
        g_bands = Bands{};
        RECTL target = c.target;
        POINTL at{0, 0};
        EXPECT_TRUE(c.stretch ? EngStretchBlt(&page, &src, nullptr, c.clip, &x, nullptr, nullptr, &target, &whole,
                                              nullptr, 0)
                              : EngBitBlt(&page, &src, nullptr, c.clip, &x, &target, &at, nullptr, nullptr, nullptr,
                                          0xCCCC));
        if (c.shown.right <= c.shown.left) {
            EXPECT_TRUE(g_bands.rects.empty());
            continue;
        }
        ASSERT_FALSE(g_bands.rects.empty());
        // Bands follow each other down the shown rectangle.
        LONG top = c.shown.top;
        for (const RECTL& r : g_bands.rects) {
            EXPECT_EQ(r.left, c.shown.left);
            EXPECT_EQ(r.right, c.shown.right);
            EXPECT_EQ(r.top, top);
            top = r.bottom;
        }
        EXPECT_EQ(top, c.shown.bottom);
        EXPECT_LE(g_bands.mostBytes, size_t{8} << 20);
        EXPECT_EQ(g_bands.firstPixels.front(), c.firstPixel);
    }
    vn::SetEngCopyBits(nullptr);
}

}  // namespace
