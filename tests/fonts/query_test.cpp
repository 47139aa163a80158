// The font queries: glyph extents, advance widths, device metrics, the font
// escapes, point sizes under transforms and N-up, and the fonts' absence
// when device fonts are off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fonts/fonts_support.h"
#include "graphics/device/pdev.h"
#include "graphics/text/fontquery.h"
#include "graphics/text/fonts.h"
#include "graphics/text/resfont.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"

namespace vn::test {
namespace {

constexpr float kPx = 1.0f / 2048.0f;  // one device pixel per em at scale kPx

TEST_F(FontTest, GlyphExtentsScaleTheWidthTable) {
    ASSERT_TRUE(Enable());
    // (4096, 0) becomes a 28.4 length of 1024 (64 pixels): Courier's 1229
    // gives 1229 * 1024 >> 12 = 307, rounded to 304 (19 pixels).
    FONTOBJ* courier = Font(9, 1.0f / 64, 1.0f / 64);
    GLYPHDATA gd{};
    EXPECT_EQ(DrvQueryFontData(dhpdev_, courier, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), 0);
    EXPECT_EQ(gd.fxD, 304);
    EXPECT_EQ(gd.fxA, 0);
    EXPECT_EQ(gd.fxAB, 304);
    EXPECT_EQ(gd.ptqD.x.HighPart, 304);
    EXPECT_EQ(gd.ptqD.x.LowPart, 0u);
    EXPECT_EQ(gd.ptqD.y.HighPart, 0);
    EXPECT_EQ(gd.hg, static_cast<HGLYPH>('A'));
    // Courier's box: top 1152 + 409, bottom 399, both to 28.4 and rounded.
    EXPECT_EQ(gd.fxInkTop, ((1561 * 16 + 32) / 64 + 8) & ~15);
    EXPECT_EQ(gd.fxInkBottom, ((399 * 16 + 32) / 64 + 8) & ~15);
    EXPECT_EQ(DrvQueryFontData(dhpdev_, courier, QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0), 0);

    // Refusals: a handle outside the 256 codes, other modes, bad indices,
    // an object without a transform.
    SetLastError(0);
    EXPECT_EQ(DrvQueryFontData(dhpdev_, courier, QFD_GLYPHANDBITMAP, 256, &gd, nullptr, 0), FD_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DrvQueryFontData(dhpdev_, courier, QFD_GLYPHANDOUTLINE, 'A', &gd, nullptr, 0), FD_ERROR);
    for (ULONG bad : {0u, 46u}) {
        SetLastError(0);
        EXPECT_EQ(DrvQueryFontData(dhpdev_, Font(bad, kPx, kPx), QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), FD_ERROR);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << bad;
    }
    FONTOBJ bare{};
    bare.iFace = 9;
    EXPECT_EQ(DrvQueryFontData(dhpdev_, &bare, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), FD_ERROR);
}

TEST_F(FontTest, AdvanceWidths) {
    ASSERT_TRUE(Enable());
    FONTOBJ* courier = Font(9, 1.0f / 64, 1.0f / 64);
    HGLYPH glyphs[] = {'A', ' ', 0, 255, 31};
    USHORT widths[5] = {1, 1, 1, 1, 1};
    ASSERT_TRUE(DrvQueryAdvanceWidths(dhpdev_, courier, QAW_GETWIDTHS, glyphs, widths, 5));
    const USHORT want[] = {304, 304, 0, 304, 0};
    EXPECT_EQ(std::memcmp(widths, want, sizeof(want)), 0);
    // At 12 points on 600 dpi (100 pixels an em) the space of CG Times
    // (604 units): 604 * 3200 >> 12 = 471 in 28.4, rounded to 464.
    FONTOBJ* times = Font(1, 100 * kPx, 100 * kPx);
    HGLYPH space = ' ';
    USHORT w = 0;
    ASSERT_TRUE(DrvQueryAdvanceWidths(dhpdev_, times, QAW_GETEASYWIDTHS, &space, &w, 1));
    const LONG l = static_cast<LONG>(std::lround(4096 * 100 * kPx * 16));
    EXPECT_EQ(w, static_cast<USHORT>(((604 * l >> 12) + 8) & ~15));
    EXPECT_EQ(w, 464);  // 29 pixels

    SetLastError(0);
    EXPECT_FALSE(DrvQueryAdvanceWidths(dhpdev_, courier, 2, glyphs, widths, 5));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DrvQueryAdvanceWidths(dhpdev_, courier, QAW_GETWIDTHS, nullptr, nullptr, 0));
    HGLYPH outside[] = {'A', 300};
    SetLastError(0);
    EXPECT_FALSE(DrvQueryAdvanceWidths(dhpdev_, courier, QAW_GETWIDTHS, outside, widths, 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(DrvQueryAdvanceWidths(dhpdev_, Font(46, kPx, kPx), QAW_GETWIDTHS, glyphs, widths, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FontTest, MaxExtents) {
    ASSERT_TRUE(Enable());
    FONTOBJ* times = Font(1, 100 * kPx, 100 * kPx);
    EXPECT_EQ(DrvQueryFontData(dhpdev_, times, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
    // A buffer smaller than the 124 bytes is refused, untouched.
    std::vector<BYTE> small(100, 0xAB);
    EXPECT_EQ(DrvQueryFontData(dhpdev_, times, QFD_MAXEXTENTS, 0, nullptr, small.data(), 100), FD_ERROR);
    EXPECT_EQ(small, std::vector<BYTE>(100, 0xAB));

    FD_DEVICEMETRICS dm;
    std::memset(&dm, 0xCD, sizeof(dm));
    ASSERT_EQ(DrvQueryFontData(dhpdev_, times, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof(dm)), 124);
    EXPECT_EQ(dm.flRealizedType, 0u);
    EXPECT_FLOAT_EQ(dm.pteBase.x, 1.0f);
    EXPECT_FLOAT_EQ(dm.pteBase.y, 0.0f);
    EXPECT_FLOAT_EQ(dm.pteSide.x, 0.0f);
    EXPECT_FLOAT_EQ(dm.pteSide.y, -1.0f);
    EXPECT_EQ(dm.cxMax, 120u);               // 2453 units at 100 pixels an em
    EXPECT_EQ(dm.lD, 0);                     // variable pitch
    EXPECT_EQ(dm.fxMaxAscender, 1392);       // 1779 units: 1389.8 in 28.4, rounded
    EXPECT_EQ(dm.fxMaxDescender, 336);       // 439 units: 343 in 28.4, rounded
    EXPECT_EQ(dm.ptlUnderline1.y, 6);        // 124 units
    EXPECT_EQ(dm.ptlStrikeOut.y, -23);       // 467 units, upwards
    EXPECT_EQ(dm.ptlULThickness.y, 6);       // 132 units
    EXPECT_EQ(dm.ptlSOThickness.y, dm.ptlULThickness.y);

    // The extra leading by family, at 8 pixels an em (1 point at 600 dpi):
    // 2 points (17 pixels) less the internal leading for roman and swiss
    // faces, nothing for script or fixed-pitch faces.
    struct Case {
        ULONG face;
        LONG external;
    };
    for (const Case c : {Case{1, (17 - 5) * 16}, Case{36, (17 - 6) * 16}, Case{23, 0}, Case{9, 0}}) {
        GLYPHDATA gd{};
        FD_DEVICEMETRICS m{};
        ASSERT_EQ(DrvQueryFontData(dhpdev_, Font(c.face, 8 * kPx, 8 * kPx), QFD_MAXEXTENTS, 0, &gd, &m, sizeof(m)), 124);
        EXPECT_EQ(m.lNonLinearExtLeading, c.external) << c.face;
        EXPECT_EQ(m.lNonLinearIntLeading, 0) << c.face;
    }
    // Without the glyph data no leading is worked out.
    FD_DEVICEMETRICS m{};
    ASSERT_EQ(DrvQueryFontData(dhpdev_, Font(1, 8 * kPx, 8 * kPx), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof(m)), 124);
    EXPECT_EQ(m.lNonLinearExtLeading, 0);
    // Fixed pitch: the advance is the maximum.
    ASSERT_EQ(DrvQueryFontData(dhpdev_, Font(9, 100 * kPx, 100 * kPx), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof(m)), 124);
    EXPECT_EQ(m.cxMax, 60u);  // 1229 units
    EXPECT_EQ(m.lD, 60);
}

TEST_F(FontTest, FontTreeAndEscapes) {
    ASSERT_TRUE(Enable());
    ULONG_PTR id = 5;
    EXPECT_EQ(DrvQueryFontTree(dhpdev_, 0, 1, QFT_GLYPHSET, &id), gpGlyphSet);
    EXPECT_NE(gpGlyphSet, nullptr);
    EXPECT_EQ(id, 0u);
    // No kerning pairs are offered, although the metrics count 481.
    SetLastError(0);
    EXPECT_EQ(DrvQueryFontTree(dhpdev_, 0, 1, QFT_KERNPAIRS, &id), nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(DrvQueryFont(dhpdev_, 0, 1, nullptr)->cKerningPairs, 481u);
    EXPECT_EQ(DrvQueryFontTree(dhpdev_, 0, 1, QFT_LIGATURES, &id), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(DrvQueryFontTree(dhpdev_, 0, 46, QFT_GLYPHSET, &id), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    SURFOBJ* so = vn::GdiSurfaceObject(surface_);
    ASSERT_NE(so, nullptr);
    struct Query {
        DWORD escape;
        ULONG want;
    };
    for (const Query q : {Query{QUERYESCSUPPORT, 1}, Query{GETEXTENDEDTEXTMETRICS, 1}, Query{PASSTHROUGH, 0}}) {
        std::vector<BYTE> in(4);
        std::memcpy(in.data(), &q.escape, 4);
        EXPECT_EQ(DrvFontManagement(so, nullptr, QUERYESCSUPPORT, 4, in.data(), 0, nullptr), q.want) << q.escape;
    }
    // A short input is not read.
    std::vector<BYTE> two(2, 8);
    EXPECT_EQ(DrvFontManagement(so, nullptr, QUERYESCSUPPORT, 2, two.data(), 0, nullptr), 0u);
    EXPECT_EQ(DrvFontManagement(so, nullptr, QUERYESCSUPPORT, 4, nullptr, 0, nullptr), 0u);

    FONTOBJ* coronet = Font(23, kPx, kPx);
    EXTTEXTMETRIC etm{};
    ASSERT_EQ(DrvFontManagement(so, coronet, GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof(etm), &etm), 1u);
    EXPECT_EQ(etm.etmSize, 52);
    EXPECT_EQ(etm.etmSlant, 1300);
    EXPECT_EQ(etm.etmCapHeight, 1534);
    EXPECT_EQ(etm.etmMasterUnits, 2048);
    // A short output is not written.
    std::vector<BYTE> shortOut(51, 0xAB);
    EXPECT_EQ(DrvFontManagement(so, coronet, GETEXTENDEDTEXTMETRICS, 0, nullptr, 51, shortOut.data()), 0u);
    EXPECT_EQ(shortOut, std::vector<BYTE>(51, 0xAB));
    SetLastError(0);
    EXPECT_EQ(DrvFontManagement(so, Font(0, kPx, kPx), GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof(etm), &etm), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DrvFontManagement(so, coronet, 4097, 0, nullptr, sizeof(etm), &etm), 0u);
    // Without a surface there is no device record to answer from.
    EXPECT_EQ(DrvFontManagement(nullptr, coronet, GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof(etm), &etm), 0u);
}

TEST_F(FontTest, PointSizeUnderTransforms) {
    ASSERT_TRUE(Enable());
    PDEV* p = Pdev();
    const float c30 = std::cos(3.14159265f / 6), s30 = std::sin(3.14159265f / 6);
    struct Case {
        const char* what;
        float m11, m12, m21, m22;
        LONG height, result, width, anisotropic;
    };
    const Case cases[] = {
        {"12 points", 100 * kPx, 0, 0, 100 * kPx, 1200, 1200, 1200, 0},
        {"101 pixels", 101 * kPx, 0, 0, 101 * kPx, 1212, 1200, 1212, 0},
        {"102 pixels", 102 * kPx, 0, 0, 102 * kPx, 1224, 1225, 1224, 0},
        {"half as wide", 50 * kPx, 0, 0, 100 * kPx, 1200, 1200, 600, 1},
        {"turned a quarter", 0, 100 * kPx, -100 * kPx, 0, 1200, 1200, 1200, 0},
        // (87, 50): 100.3 pixels, taken up to 101.
        {"turned 30 degrees", 100 * kPx * c30, 100 * kPx * s30, -100 * kPx * s30, 100 * kPx * c30, 1212, 1200, 1212, 0},
    };
    for (const Case& c : cases) {
        FONTOBJ* f = Font(1, 0, 0);
        FONTOBJ_pxoGetXform(f)->xform = XFORM{c.m11, c.m12, c.m21, c.m22, 0, 0};
        LONG height = 0;
        p->anisotropicFont = 7;
        EXPECT_EQ(GetPointSize(p, f, &height), c.result) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(p->fontWidth, c.width) << c.what;
        EXPECT_EQ(p->anisotropicFont, c.anisotropic) << c.what;
    }
    LONG height = 0;
    EXPECT_EQ(GetPointSize(p, nullptr, &height), -1);
    EXPECT_EQ(GetPointSize(p, Font(1, kPx, kPx), nullptr), -1);
    FONTOBJ bare{};
    EXPECT_EQ(GetPointSize(p, &bare, &height), -1);
    FONTOBJ* noMetrics = vn::GdiCreateFont(1, nullptr, XFORM{kPx, 0, 0, kPx, 0, 0});
    EXPECT_EQ(GetPointSize(p, noMetrics, &height), -1);
    vn::GdiDeleteFont(noMetrics);

    // N-up with device scaling: the sub-page's scale, then rounding again.
    p->devmode->dwOptions |= DMOPT_DEVICE_SCALING;
    p->layout.pagesPerSheet = 2;
    p->layout.scaleDenominator = 1000;
    p->layout.geometry.xScale = 500;
    p->layout.geometry.yScale = 707;
    EXPECT_EQ(GetPointSize(p, Font(1, 100 * kPx, 100 * kPx), &height), 850);  // 848.4
    EXPECT_EQ(height, 1200);
    EXPECT_EQ(p->fontWidth, 600);
}

TEST(FontMath, QuarterPointsAndLengths) {
    struct Round {
        LONG in, out;
    };
    for (const Round r : {Round{1013, 1025}, Round{1088, 1100}, Round{1112, 1100}, Round{1262, 1250}, Round{1200, 1200},
                          Round{1237, 1225}, Round{1238, 1250}, Round{1287, 1275}, Round{1288, 1300}, Round{0, 0},
                          // A negative remainder stays as it is.
                          Round{-1013, -1013}, Round{-1088, -1088}, Round{-100, -100}}) {
        EXPECT_EQ(RndToQtrPt(r.in), r.out) << r.in;
    }
    struct Hyp {
        LONG x, y, r;
    };
    for (const Hyp h : {Hyp{0, -7, 7}, Hyp{-9, 0, 9}, Hyp{3, 4, 5}, Hyp{87, 50, 101}, Hyp{1, 1, 2}, Hyp{-3, -4, 5},
                        Hyp{65536, 65536, 92682}, Hyp{2000000000, 2000000000, 0x7FFFFFFF},
                        Hyp{0x7FFFFFFF, 1, 0x7FFFFFFF}, Hyp{1000000, 1, 1000001}, Hyp{1000000, 1000, 1000001}}) {
        EXPECT_EQ(iHipot(h.x, h.y), h.r) << h.x << "," << h.y;
    }
    // Windows weights to PANOSE weights; anything between the hundreds has none.
    const std::pair<USHORT, BYTE> weights[] = {{100, 4}, {200, 2}, {300, 3}, {400, 6}, {500, 6}, {600, 7},
                                               {700, 8}, {800, 9}, {900, 10}, {0, 0}, {450, 0}, {1000, 0}};
    for (auto [weight, panose] : weights) EXPECT_EQ(WinwtToPanwt(weight), panose) << weight;
    // Exact squares stay exact.
    EXPECT_EQ(iHipot(30000, 40000), 50000);
    EXPECT_EQ(iHipot(1200000000, 1600000000), 2000000000);
}

TEST_F(FontTest, NoDeviceFontsAnswerNoIndex) {
    struct Case {
        const char* what;
        BYTE mapping;
        WORD pdl;
    };
    for (const Case c : {Case{"force host", 1, 0}, Case{"object stream", kOwnFontMapping, DMPDL_OBJECTSTREAM}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Enable(c.mapping, c.pdl));
        EXPECT_EQ(info_.cFonts, 0u);
        EXPECT_EQ(Pdev()->deviceFonts, nullptr);
        FONTOBJ* f = Font(1, kPx, kPx);
        GLYPHDATA gd{};
        HGLYPH g = 'A';
        USHORT w = 0;
        if (c.pdl == 0) {
            // Every indexed query refuses the index.
            for (int q = 0; q < 4; ++q) {
                SetLastError(0);
                switch (q) {
                    case 0: EXPECT_EQ(DrvQueryFont(dhpdev_, 0, 1, nullptr), nullptr); break;
                    case 1: EXPECT_EQ(DrvQueryFontTree(dhpdev_, 0, 1, QFT_GLYPHSET, nullptr), nullptr); break;
                    case 2: EXPECT_EQ(DrvQueryFontData(dhpdev_, f, QFD_GLYPHANDBITMAP, g, &gd, nullptr, 0), FD_ERROR); break;
                    case 3: EXPECT_FALSE(DrvQueryAdvanceWidths(dhpdev_, f, QAW_GETWIDTHS, &g, &w, 1)); break;
                }
                EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << q;
            }
        } else {
            // Object-stream mode answers without reaching the font code.
            SetLastError(0);
            EXPECT_EQ(DrvQueryFont(dhpdev_, 0, 1, nullptr), nullptr);
            EXPECT_EQ(DrvQueryFontTree(dhpdev_, 0, 1, QFT_GLYPHSET, nullptr), nullptr);
            EXPECT_EQ(DrvQueryFontData(dhpdev_, f, QFD_GLYPHANDBITMAP, g, &gd, nullptr, 0), 0);
            EXPECT_EQ(GetLastError(), 0u);
        }
        Disable();
    }
}

TEST_F(FontTest, EnableAndDisableLeaveNothingBehind) {
    // The first enable loads the configuration block, which stays cached.
    ASSERT_TRUE(Enable());
    Disable();
    const size_t blocks = VnGlobalLiveCount();
    const size_t gdi = vn::GdiLiveAllocations();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Enable());
        ASSERT_EQ(info_.cFonts, 45u);
        EXPECT_GE(VnGlobalLiveCount(), blocks + 90);  // a record and a metrics block a font
        Disable();
        EXPECT_EQ(VnGlobalLiveCount(), blocks);
        EXPECT_EQ(vn::GdiLiveAllocations(), gdi);
    }
    // The glyph set outlives the records, up to DrvDisableDriver.
    EXPECT_NE(gpGlyphSet, nullptr);
}

}  // namespace
}  // namespace vn::test
