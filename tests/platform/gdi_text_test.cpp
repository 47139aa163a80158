// Strings of glyphs in the GDI stand-in: the whole array or batches, the
// restart, the code page, objects it did not make, and font glyph data.
#include <gtest/gtest.h>

#include "vnplat/gdi.h"

namespace {

// Positions 10 apart on the line y = 5, so glyph 4 stands at x = 40.
std::vector<POINTL> Row(size_t n) {
    std::vector<POINTL> p;
    for (size_t i = 0; i < n; ++i) p.push_back(POINTL{static_cast<LONG>(10 * i), 5});
    return p;
}

TEST(GdiString, WholeArrayOrBatches) {
    vn::GdiString whole(u"abcde", {'a', 'b', 'c', 'd', 'e'}, Row(5), SO_HORIZONTAL, 0);
    ASSERT_NE(whole.Get()->pgp, nullptr);
    EXPECT_EQ(whole.Get()->cGlyphs, 5u);
    EXPECT_EQ(whole.Get()->pgp[4].ptl.x, 40);
    EXPECT_EQ(whole.Get()->pwszOrg[2], u'c');

    // With a batch size of 2 pgp is null, and the glyphs can only be had through STROBJ_bEnum.
    vn::GdiString batched(u"abcde", {'a', 'b', 'c', 'd', 'e'}, Row(5), 0, 0, 2, 1252);
    STROBJ* so = batched.Get();
    EXPECT_EQ(so->pgp, nullptr);
    EXPECT_EQ(STROBJ_dwGetCodePage(so), 1252u);
    for (int round = 0; round < 2; ++round) {  // a restart gives the same batches
        STROBJ_vEnumStart(so);
        std::vector<ULONG> counts;
        std::vector<HGLYPH> firsts;
        BOOL more;
        do {
            ULONG n = 0;
            GLYPHPOS* gp = nullptr;
            more = STROBJ_bEnum(so, &n, &gp);
            counts.push_back(n);
            // Recorded before the result is tested, since the closing FALSE still carries the
            // fifth glyph. A null batch would be noted as 0 and fail the comparison below.
            firsts.push_back(gp != nullptr ? gp[0].hg : 0);
        } while (more);
        EXPECT_EQ(counts, (std::vector<ULONG>{2, 2, 1})) << round;  // the last batch comes with FALSE
        EXPECT_EQ(firsts, (std::vector<HGLYPH>{'a', 'c', 'e'})) << round;
    }
    // Starts at 7 to show that a spent enumeration sets the count to 0.
    ULONG n = 7;
    GLYPHPOS* gp = nullptr;
    EXPECT_FALSE(STROBJ_bEnum(so, &n, &gp));  // spent
    EXPECT_EQ(n, 0u);
}

TEST(GdiString, ForeignObjectsAndGlyphData) {
    STROBJ foreign{};
    ULONG n = 3;
    GLYPHPOS* gp = nullptr;
    EXPECT_FALSE(STROBJ_bEnum(&foreign, &n, &gp));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(STROBJ_dwGetCodePage(&foreign), 0u);

    FONTOBJ* font = vn::GdiCreateFont(9, nullptr, XFORM{1, 0, 0, 1, 0, 0});
    HGLYPH g = 'A';
    // A non-null start value, so the null check below proves that a failed call clears the entry.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_HGLYPHS, 1, &g, &data), 0u);  // no glyph source
    EXPECT_EQ(data, nullptr);
    // The callback fills in the glyph's data, and its result says whether the glyph exists: 'A'
    // (65) gets fxD 16 * 65 = 1040, while 'Z' is refused and the call returns 0.
    vn::GdiSetGlyphSource(
        font,
        [](FONTOBJ*, HGLYPH glyph, GLYPHDATA* d, void*) {
            d->hg = glyph;
            d->fxD = 16 * static_cast<FIX>(glyph);
            return glyph != 'Z';
        },
        nullptr);
    ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_HGLYPHS, 1, &g, &data), 1u);
    EXPECT_EQ(static_cast<GLYPHDATA*>(data)->fxD, 16 * 'A');
    g = 'Z';
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_HGLYPHS, 1, &g, &data), 0u);
    vn::GdiSetGlyphSource(font, nullptr, nullptr);
    vn::GdiDeleteFont(font);
}

}  // namespace
