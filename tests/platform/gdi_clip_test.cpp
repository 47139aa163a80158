// The GDI stand-in's clip objects: complexity, bounds and both ways an
// enumeration may end.
#include <gtest/gtest.h>

#include <vector>

#include "vnplat/gdi.h"

namespace {

using vn::GdiClip;

// Enumerates a clip one rectangle per batch, as drivers with a 20-byte
// buffer do; returns the rectangles and the results of each call.
struct Walk {
    std::vector<RECTL> rects;
    // One entry per call, the closing FALSE included, so this can be one longer than rects.
    std::vector<BOOL> results;
};
Walk EnumOneByOne(CLIPOBJ* co) {
    Walk w;
    CLIPOBJ_cEnumStart(co, FALSE, CT_RECTANGLES, CD_ANY, 0);
    // Bounds the loop in case an enumeration never returns FALSE.
    for (int guard = 0; guard < 100; ++guard) {
        ENUMRECTS batch{};
        const BOOL more = CLIPOBJ_bEnum(co, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        // The batch is read before the result is looked at, because the last rectangle may arrive
        // together with FALSE.
        if (batch.c == 1) w.rects.push_back(batch.arcl[0]);
        EXPECT_LE(batch.c, 1u);
        w.results.push_back(more);
        if (!more) break;
    }
    return w;
}

bool Same(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const std::vector<RECTL> kThree = {{0, 0, 10, 10}, {20, 5, 30, 40}, {-5, 50, 8, 60}};

TEST(GdiClip, ComplexityAndBounds) {
    GdiClip trivial(RECTL{0, 0, 100, 200});
    EXPECT_EQ(trivial.Get()->iDComplexity, DC_TRIVIAL);
    // A list of one rectangle is DC_RECT, whereas the single RECTL above, given without a list, is
    // DC_TRIVIAL.
    GdiClip one(std::vector<RECTL>{{3, 4, 5, 6}});
    EXPECT_EQ(one.Get()->iDComplexity, DC_RECT);
    EXPECT_TRUE(Same(one.Get()->rclBounds, RECTL{3, 4, 5, 6}));
    GdiClip three(kThree);
    EXPECT_EQ(three.Get()->iDComplexity, DC_COMPLEX);
    // Each rectangle supplies part of the bounds: top 0 from the first, right 30 from the second,
    // left -5 and bottom 60 from the third.
    EXPECT_TRUE(Same(three.Get()->rclBounds, RECTL{-5, 0, 30, 60}));
}

TEST(GdiClip, EnumerationEndsEitherWay) {
    GdiClip last(kThree, GdiClip::End::LastWithFalse);
    Walk a = EnumOneByOne(last.Get());
    ASSERT_EQ(a.rects.size(), 3u);
    // Three calls for three rectangles: the third comes with FALSE, so a caller that drops the
    // batch on FALSE loses it.
    EXPECT_EQ(a.results, (std::vector<BOOL>{TRUE, TRUE, FALSE}));

    GdiClip empty(kThree, GdiClip::End::EmptyBatch);
    Walk b = EnumOneByOne(empty.Get());
    ASSERT_EQ(b.rects.size(), 3u);
    // Here the third rectangle still comes with TRUE, and a fourth call returns FALSE with a count
    // of zero.
    EXPECT_EQ(b.results, (std::vector<BOOL>{TRUE, TRUE, TRUE, FALSE}));
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(Same(a.rects[i], kThree[i]) && Same(b.rects[i], kThree[i]));
}

TEST(GdiClip, RestartLargeBatchesAndLimits) {
    GdiClip clip(kThree);
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip.Get(), FALSE, CT_RECTANGLES, CD_ANY, 0), 3u);
    // A limit of 2 is below the three rectangles, so the count is answered with all bits set; the
    // limit of 0 above sets none.
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip.Get(), FALSE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
    // A buffer for eight takes all three at once.
    ULONG buffer[1 + 8 * 4] = {};
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), sizeof buffer, buffer));
    EXPECT_EQ(buffer[0], 3u);
    // Spent until restarted.
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), sizeof buffer, buffer));
    // The buffer held 3 from the call before, so the spent call has to write the zero itself.
    EXPECT_EQ(buffer[0], 0u);
    EXPECT_EQ(EnumOneByOne(clip.Get()).rects.size(), 3u);
    // Two starts are made directly here, the one over its limit included, and one inside
    // EnumOneByOne.
    EXPECT_EQ(clip.EnumStarts(), 3);
}

TEST(GdiClip, ForeignObjectsAndSmallBuffersGiveEmptyBatches) {
    CLIPOBJ foreign{};
    foreign.iDComplexity = DC_COMPLEX;
    // The count starts at 7 so that a zero afterwards proves that the call wrote it.
    ENUMRECTS batch{7, {}};
    EXPECT_EQ(CLIPOBJ_cEnumStart(&foreign, FALSE, CT_RECTANGLES, CD_ANY, 0), 0u);
    EXPECT_FALSE(CLIPOBJ_bEnum(&foreign, sizeof batch, reinterpret_cast<ULONG*>(&batch)));
    EXPECT_EQ(batch.c, 0u);
    GdiClip clip(kThree);
    CLIPOBJ_cEnumStart(clip.Get(), FALSE, CT_RECTANGLES, CD_ANY, 0);
    batch.c = 7;
    // Eight bytes hold the count but not a 16-byte rectangle, so the batch comes back empty.
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), 8, reinterpret_cast<ULONG*>(&batch)));
    EXPECT_EQ(batch.c, 0u);
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), sizeof batch, nullptr));
}

TEST(GdiClip, LiveCountFollowsLifetime) {
    // Counted from the present value, so clips alive elsewhere do not matter. A clip made without
    // arguments counts as well.
    const size_t before = vn::GdiLiveClips();
    {
        GdiClip a(kThree);
        GdiClip b;
        EXPECT_EQ(vn::GdiLiveClips(), before + 2);
    }
    EXPECT_EQ(vn::GdiLiveClips(), before);
}

}  // namespace

namespace {

// Right and bottom are outside, so touching rectangles share no point: x = 10 belongs to {10, 0,
// 20, 10} and not to {0, 0, 10, 10}.
bool In(const RECTL& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A region made of overlapping rectangles covers exactly their union within
// the limit, each point once, in bands from the top and left to right.
TEST(GdiRegion, TheUnionAsDisjointBands) {
    const RECTL page{0, 0, 40, 40};
    struct Case {
        const char* what;
        std::vector<RECTL> rects;
        // The two overlapping squares, for example, give three bands: y 10 to 15 spans x 10 to 20,
        // y 15 to 20 spans 10 to 25, and y 20 to 25 spans 15 to 25.
        size_t count;  // rectangles of the region
    } cases[] = {
        {"two overlapping squares", {{10, 10, 20, 20}, {15, 15, 25, 25}}, 3},
        {"one inside another", {{5, 5, 30, 30}, {10, 10, 20, 20}}, 1},
        {"the same twice", {{5, 5, 10, 10}, {5, 5, 10, 10}}, 1},
        {"side by side, touching", {{0, 0, 10, 10}, {10, 0, 20, 10}}, 1},
        {"stacked with the same spans", {{0, 0, 10, 10}, {0, 10, 10, 20}}, 1},
        {"apart", {{0, 0, 5, 5}, {20, 20, 25, 25}}, 2},
        {"a cross", {{10, 0, 20, 40}, {0, 10, 40, 20}}, 3},
        {"cut by the limit", {{-10, -10, 5, 5}, {35, 35, 60, 60}}, 2},
        {"outside the limit and empty", {{-10, -10, -5, -5}, {5, 5, 5, 9}, {50, 0, 60, 10}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<RECTL> region = vn::GdiRegionRects(c.rects, page);
        EXPECT_EQ(region.size(), c.count);
        // The scan runs past the page on all sides, so a rectangle not cut to the limit is caught
        // too.
        for (LONG y = -12; y < 62; ++y)
            for (LONG x = -12; x < 62; ++x) {
                bool want = In(page, x, y);
                bool any = false;
                for (const RECTL& r : c.rects) any = any || In(r, x, y);
                want = want && any;
                // Counts rectangles, not just coverage: a point in two of them gives 2 and fails.
                int hits = 0;
                for (const RECTL& r : region) hits += In(r, x, y);
                ASSERT_EQ(hits, want ? 1 : 0) << x << "," << y;
            }
        for (size_t i = 1; i < region.size(); ++i) {
            const RECTL& a = region[i - 1];
            const RECTL& b = region[i];
            // The next rectangle either starts lower down or stays in the same band, with equal
            // top and bottom, at or beyond the right edge of the one before.
            EXPECT_TRUE(b.top > a.top || (b.top == a.top && b.bottom == a.bottom && b.left >= a.right)) << i;
        }
    }
}

}  // namespace
