// The GDI stand-in's paths, transforms and line attributes.
#include <gtest/gtest.h>

#include <vector>

#include "vnplat/gdi.h"

namespace {

// The last record arrives together with FALSE, so a reader must use the data before it tests the
// result. One call more gives a count of 0 and a null pointer.
TEST(GdiPath, EnumeratesRecordsLastWithFalse) {
    vn::GdiPath path;
    path.Add(PD_BEGINSUBPATH, {POINTFIX{16, 32}, POINTFIX{48, 64}});
    path.Add(PD_BEZIERS | PD_CLOSEFIGURE, {POINTFIX{1, 2}, POINTFIX{3, 4}, POINTFIX{5, 6}});
    // cCurves counts points over all records: 2 + 3.
    EXPECT_EQ(path.Get()->cCurves, 5u);
    for (int round = 0; round < 2; ++round) {  // restartable
        PATHOBJ_vEnumStart(path.Get());
        PATHDATA d{};
        EXPECT_TRUE(PATHOBJ_bEnum(path.Get(), &d));
        EXPECT_EQ(d.flags, PD_BEGINSUBPATH);
        ASSERT_EQ(d.count, 2u);
        EXPECT_EQ(d.pptfx[1].x, 48);
        EXPECT_FALSE(PATHOBJ_bEnum(path.Get(), &d));
        EXPECT_EQ(d.flags, PD_BEZIERS | PD_CLOSEFIGURE);
        ASSERT_EQ(d.count, 3u);
        EXPECT_EQ(d.pptfx[2].y, 6);
        EXPECT_FALSE(PATHOBJ_bEnum(path.Get(), &d));
        EXPECT_EQ(d.count, 0u);
        EXPECT_EQ(d.pptfx, nullptr);
    }
}

// A clip's path gives each rectangle's outline in the clip's order, made as
// it is read, and ends as a path of records does.
TEST(GdiPath, AClipsPathIsItsRectangleOutlines) {
    vn::GdiClip clip(std::vector<RECTL>{{1, 2, 3, 4}, {-5, 6, 7, 8}});
    PATHOBJ* po = CLIPOBJ_ppoGetPath(clip.Get());
    ASSERT_NE(po, nullptr);
    // Two rectangles of four corners each.
    EXPECT_EQ(po->cCurves, 8u);
    for (int round = 0; round < 2; ++round) {
        PATHOBJ_vEnumStart(po);
        PATHDATA d{};
        EXPECT_TRUE(PATHOBJ_bEnum(po, &d));
        EXPECT_EQ(d.flags, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE);
        ASSERT_EQ(d.count, 4u);
        // Corners run left top, left bottom, right bottom, right top, in 28.4 units: left 1
        // becomes 16 and bottom 4 becomes 64.
        const POINTFIX first[4] = {{16, 32}, {16, 64}, {48, 64}, {48, 32}};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(d.pptfx[i].x == first[i].x && d.pptfx[i].y == first[i].y) << i;
        EXPECT_FALSE(PATHOBJ_bEnum(po, &d));
        ASSERT_EQ(d.count, 4u);
        const POINTFIX second[4] = {{-80, 96}, {-80, 128}, {112, 128}, {112, 96}};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(d.pptfx[i].x == second[i].x && d.pptfx[i].y == second[i].y) << i;
        EXPECT_FALSE(PATHOBJ_bEnum(po, &d));
        EXPECT_EQ(d.count, 0u);
        EXPECT_EQ(d.pptfx, nullptr);
    }
    // The caller owns a path taken from a clip; the live count shows that deleting it released it.
    EngDeletePath(po);
    EXPECT_EQ(vn::GdiLiveClipPaths(), 0u);
}

TEST(GdiPath, EmptyAndUnknownPaths) {
    vn::GdiPath empty;
    // The count starts at 9 so that a 0 afterwards proves the call wrote it.
    PATHDATA d{PD_BEZIERS, 9, nullptr};
    PATHOBJ_vEnumStart(empty.Get());
    EXPECT_FALSE(PATHOBJ_bEnum(empty.Get(), &d));
    EXPECT_EQ(d.count, 0u);
    // A PATHOBJ that no GdiPath or clip made is refused, yet its output count is still cleared.
    PATHOBJ stray{};
    d.count = 9;
    EXPECT_FALSE(PATHOBJ_bEnum(&stray, &d));
    EXPECT_EQ(d.count, 0u);
    EXPECT_FALSE(PATHOBJ_bEnum(empty.Get(), nullptr));
}

TEST(XformObj, Kinds) {
    struct Case {
        XFORM m;
        ULONG kind;
    };
    // The kind comes from the matrix as a whole: a scale stays GX_SCALE with an offset beside it,
    // and so does a mirrored axis, while a rotation or a shear makes it GX_GENERAL.
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0}, GX_IDENTITY},
        {{1, 0, 0, 1, 5, 0}, GX_OFFSET},
        {{2, 0, 0, 3, 5, 0}, GX_SCALE},
        {{1, 0, 0, -1, 0, 0}, GX_SCALE},
        {{0, 1, -1, 0, 0, 0}, GX_GENERAL},
        {{1, 0.5f, 0, 1, 0, 0}, GX_GENERAL},
    };
    for (const Case& c : cases) {
        XFORMOBJ xo{c.m};
        XFORM out{};
        EXPECT_EQ(XFORMOBJ_iGetXform(&xo, &out), c.kind);
        EXPECT_EQ(out.eM22, c.m.eM22);
        EXPECT_EQ(out.eDx, c.m.eDx);
    }
    EXPECT_EQ(XFORMOBJ_iGetXform(nullptr, nullptr), GX_ERROR);
}

TEST(GdiLineAttrs, CosmeticAndGeometricStyles) {
    // Cosmetic widths and style lengths are whole numbers in the l member, rounded to the nearest:
    // 2.6 gives 3 and 1.4 gives 1.
    vn::GdiLineAttrs cosmetic(false, 2.6, JOIN_BEVEL, ENDCAP_BUTT);
    cosmetic.SetStyle({3, 1.4});
    const LINEATTRS* a = cosmetic.Get();
    EXPECT_EQ(a->fl, LA_STYLED);
    EXPECT_EQ(a->elWidth.l, 3);
    EXPECT_EQ(a->iJoin, JOIN_BEVEL);
    ASSERT_EQ(a->cstyle, 2u);
    EXPECT_EQ(a->pstyle[0].l, 3);
    EXPECT_EQ(a->pstyle[1].l, 1);

    // Geometric lines keep their fractions in the e member, so LA_GEOMETRIC decides which member
    // of the union a reader may use.
    vn::GdiLineAttrs geometric(true, 2.5);
    geometric.SetStyle({1.5});
    EXPECT_EQ(geometric.Get()->fl, LA_GEOMETRIC | LA_STYLED);
    EXPECT_FLOAT_EQ(geometric.Get()->elWidth.e, 2.5f);
    EXPECT_FLOAT_EQ(geometric.Get()->pstyle[0].e, 1.5f);
    // An empty style takes the old one away: the pointer goes null and LA_STYLED is dropped, but
    // LA_GEOMETRIC stays.
    geometric.SetStyle({});
    EXPECT_EQ(geometric.Get()->pstyle, nullptr);
    EXPECT_EQ(geometric.Get()->fl, LA_GEOMETRIC);
}

}  // namespace
