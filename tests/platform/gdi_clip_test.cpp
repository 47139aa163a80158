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
    std::vector<BOOL> results;
};
Walk EnumOneByOne(CLIPOBJ* co) {
    Walk w;
    CLIPOBJ_cEnumStart(co, FALSE, CT_RECTANGLES, CD_ANY, 0);
    for (int guard = 0; guard < 100; ++guard) {
        ENUMRECTS batch{};
        const BOOL more = CLIPOBJ_bEnum(co, sizeof batch, reinterpret_cast<ULONG*>(&batch));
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
    GdiClip one(std::vector<RECTL>{{3, 4, 5, 6}});
    EXPECT_EQ(one.Get()->iDComplexity, DC_RECT);
    EXPECT_TRUE(Same(one.Get()->rclBounds, RECTL{3, 4, 5, 6}));
    GdiClip three(kThree);
    EXPECT_EQ(three.Get()->iDComplexity, DC_COMPLEX);
    EXPECT_TRUE(Same(three.Get()->rclBounds, RECTL{-5, 0, 30, 60}));
}

TEST(GdiClip, EnumerationEndsEitherWay) {
    GdiClip last(kThree, GdiClip::End::LastWithFalse);
    Walk a = EnumOneByOne(last.Get());
    ASSERT_EQ(a.rects.size(), 3u);
    EXPECT_EQ(a.results, (std::vector<BOOL>{TRUE, TRUE, FALSE}));

    GdiClip empty(kThree, GdiClip::End::EmptyBatch);
    Walk b = EnumOneByOne(empty.Get());
    ASSERT_EQ(b.rects.size(), 3u);
    EXPECT_EQ(b.results, (std::vector<BOOL>{TRUE, TRUE, TRUE, FALSE}));
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(Same(a.rects[i], kThree[i]) && Same(b.rects[i], kThree[i]));
}

TEST(GdiClip, RestartLargeBatchesAndLimits) {
    GdiClip clip(kThree);
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip.Get(), FALSE, CT_RECTANGLES, CD_ANY, 0), 3u);
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip.Get(), FALSE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
    // A buffer for eight takes all three at once.
    ULONG buffer[1 + 8 * 4] = {};
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), sizeof buffer, buffer));
    EXPECT_EQ(buffer[0], 3u);
    // Spent until restarted.
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), sizeof buffer, buffer));
    EXPECT_EQ(buffer[0], 0u);
    EXPECT_EQ(EnumOneByOne(clip.Get()).rects.size(), 3u);
    EXPECT_EQ(clip.EnumStarts(), 3);
}

TEST(GdiClip, ForeignObjectsAndSmallBuffersGiveEmptyBatches) {
    CLIPOBJ foreign{};
    foreign.iDComplexity = DC_COMPLEX;
    ENUMRECTS batch{7, {}};
    EXPECT_EQ(CLIPOBJ_cEnumStart(&foreign, FALSE, CT_RECTANGLES, CD_ANY, 0), 0u);
    EXPECT_FALSE(CLIPOBJ_bEnum(&foreign, sizeof batch, reinterpret_cast<ULONG*>(&batch)));
    EXPECT_EQ(batch.c, 0u);
    GdiClip clip(kThree);
    CLIPOBJ_cEnumStart(clip.Get(), FALSE, CT_RECTANGLES, CD_ANY, 0);
    batch.c = 7;
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), 8, reinterpret_cast<ULONG*>(&batch)));
    EXPECT_EQ(batch.c, 0u);
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), sizeof batch, nullptr));
}

TEST(GdiClip, LiveCountFollowsLifetime) {
    const size_t before = vn::GdiLiveClips();
    {
        GdiClip a(kThree);
        GdiClip b;
        EXPECT_EQ(vn::GdiLiveClips(), before + 2);
    }
    EXPECT_EQ(vn::GdiLiveClips(), before);
}

}  // namespace
