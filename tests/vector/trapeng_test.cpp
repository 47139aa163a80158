// The trapezoid engine and its path buffers: conversions, fixed-point
// helpers, exact polygons, the decisions on shapes it cannot fill, and a
// coverage comparison of random polygons against a point-in-polygon model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "graphics/ddi/engines.h"
#include "graphics/pcl/stateobj.h"
#include "graphics/vector/adspath.h"
#include "graphics/vector/trapeng.h"
#include "path_fixture.h"

namespace vn::test {
namespace {

// A clip of `each` horizontal and `each` vertical bars across a square of
// `size` dots, each bar a third of its spacing thick.
std::vector<RECTL> BarGrid(int each, LONG size) {
    std::vector<RECTL> r;
    for (int i = 0; i < each; ++i) {
        const LONG at = 10 + size * i / each, thick = std::max<LONG>(1, size / each / 3);
        r.push_back({10, at, 10 + size, at + thick});
        r.push_back({at, 10, at + thick, 10 + size});
    }
    return r;
}

std::vector<DWORD> Words(const void* p, DWORD size) {
    std::vector<DWORD> w(size / 4);
    std::memcpy(w.data(), p, w.size() * 4);
    return w;
}

TEST(PathBuffers, Conversions) {
    GdiPath square({{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, Fxs({{1, 2}, {1, 9}, {7, 9}, {7, 2}})}});
    GdiPath single({{PD_BEGINSUBPATH | PD_ENDSUBPATH, Fxs({{5, 5}})}});
    DWORD size = 99;
    ADSPathBuf* a = GDI2ADS_Path2Path(square.Get(), 0, 0, ADS_FILL_WINDING, &size);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(size, 64u);
    const std::vector<DWORD> w = Words(a, size);
    EXPECT_EQ(std::vector<DWORD>(w.begin(), w.begin() + 8),
              (std::vector<DWORD>{0x400000, 4, 1, 0, 2, 4, 11, 44}));
    EXPECT_EQ(w[8], 16u);       // x of the first point, 28.4
    EXPECT_EQ(w[15], 2u * 16);  // y of the last point
    DWORD size2 = 0;
    ADSPathBuf* b = GDI2ADS_Path2Path(square.Get(), 0, 0, ADS_FILL_WINDING, &size2);
    ASSERT_EQ(size2, size);
    EXPECT_EQ(std::memcmp(a, b, size), 0);  // the same path: the same bytes
    // A preset buffer must hold the path.
    BYTE small[63];
    EXPECT_EQ(GDI2ADS_Path2PathBuf(square.Get(), 0, 0, 2, &size2, small, sizeof small), nullptr);
    EXPECT_EQ(size2, 0u);
    BYTE room[64];
    EXPECT_EQ(GDI2ADS_Path2PathBuf(square.Get(), 0, 0, 2, &size2, room, sizeof room),
              reinterpret_cast<ADSPathBuf*>(room));
    EXPECT_EQ(std::memcmp(room, a, 64), 0);
    DdiFree(a);
    DdiFree(b);

    size = 99;
    EXPECT_EQ(GDI2ADS_Path2Path(single.Get(), 0, 0, 2, &size), nullptr);
    EXPECT_EQ(size, 0u);

    const RECTL r{10, 20, 30, 40};
    ADSPathBuf* rb = GDI2ADS_Rects2Path(&r, 1, &size);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(Words(rb, size),
              (std::vector<DWORD>{0x200000, 4, 1, 0, 4, 4, 11, 0, 10, 20, 10, 40, 30, 40, 30, 20}));
    DdiFree(rb);

    // A clip GDI gives no path for, and one it does.
    GdiClip none(std::vector<RECTL>{{0, 0, 5, 5}, {10, 0, 15, 5}});
    none.SetNoPath(true);
    size = 99;
    EXPECT_EQ(GDI2ADS_Clip2Path(none.Get(), 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    GdiClip two(std::vector<RECTL>{{0, 0, 5, 5}, {10, 0, 15, 5}});
    ADSPathBuf* cb = GDI2ADS_Clip2Path(two.Get(), 0, &size);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(size, 20u + 2 * 44);
    EXPECT_EQ(Words(cb, 20), (std::vector<DWORD>{0x400000, 8, 2, 0, 4}));
    DdiFree(cb);
    EXPECT_EQ(GdiLiveClipPaths(), 0u);
}

TEST(PathBuffers, PointReaders) {
    EnginePoint p{};
    const int32_t fx[2] = {-17, 33};  // 28.4: whole dots rounding down
    EXPECT_EQ(GETPOINT_FXtoFX(fx, &p), 8u);
    EXPECT_EQ(p.x, -2 * 4096);
    EXPECT_EQ(p.y, 2 * 4096);
    const int16_t s[2] = {-3, 7};
    EXPECT_EQ(GETPOINT_16toFX(s, &p), 4u);
    EXPECT_EQ(p.x, -3 * 4096);
    const int32_t far[2] = {ENGINE_MAX_DOTS + 1, 0};
    EXPECT_EQ(GETPOINT_32toFX(far, &p), 0u);  // cannot be shifted: refused
    const int32_t edge[2] = {-ENGINE_MAX_DOTS, ENGINE_MAX_DOTS};
    EXPECT_EQ(GETPOINT_32toFX(edge, &p), 8u);
}

TEST(FixedPoint, Helpers) {
    struct Case {
        LONG a, b;
        int shift;
        LONG mul, div;
    };
    const Case cases[] = {
        {3, 5, 0, 15, 1},                     // 0.6 rounds up
        {-3, 5, 0, -15, -1},                  // sign kept, rounds away
        {1, 3, 8, 0, 85},                     // 1/3 in 8 bits
        {0x40000000, 4, 0, 0x7FFFFFFF, 268435456},  // the product saturates
        {0x40000000, 4, 4, 268435456, 0x7FFFFFFF},  // the quotient saturates
        {-0x40000000, 4, 0, -0x7FFFFFFF, -268435456},
        {0x10000, 0x10000, 12, 0x100000, 4096},
        {1, 0, 12, 0, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "," << c.b << "," << c.shift);
        EXPECT_EQ(psc_fixedmul(c.a, c.b, c.shift), c.mul);
        EXPECT_EQ(psc_fixeddiv(c.a, c.b, c.shift), c.div);
    }
    // Flatness: tiny piece, short chord, and the deviation from a long one.
    const EnginePoint tiny[4] = {{0, 0}, {50, 0}, {0, 50}, {60, 60}};
    EXPECT_EQ(maxheight(tiny), 0);
    const EnginePoint loop[4] = {{0, 0}, {4096, 0}, {4096, 4096}, {10, 0}};
    EXPECT_EQ(maxheight(loop), 4096 + 4096 - 2048);
    const EnginePoint bow[4] = {{0, 0}, {4096, 8192}, {8192, 8192}, {12288, 0}};
    EXPECT_EQ(maxheight(bow), 8192);
}

// The shell sort's order of a run of equal keys, worked out from a sketch of
// the array, is the order the sort itself leaves: arrays nearly in order
// (a few keys out of place, as a band's edges come) and arrays in no order.
TEST(ShellSortOfEquals, MatchesTheSort) {
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        const int64_t n = 1 + static_cast<int64_t>(rng() % 400);
        const int64_t d = static_cast<int64_t>(rng() % static_cast<unsigned>(n + 1));
        const bool scattered = round % 4 == 0;
        const int64_t count = scattered ? n : std::min<int64_t>(n, 1 + rng() % 12);
        // The array: smaller keys (0) below d, greater ones (2) from d on,
        // and at the cells what the cells say; members are equal keys (1)
        // told apart by their bottom x, which the sort does not look at.
        std::vector<int32_t> what(static_cast<size_t>(n));
        for (int64_t p = 0; p < n; ++p) what[static_cast<size_t>(p)] = p < d ? SHELL_SMALLER : SHELL_GREATER;
        std::vector<int64_t> places(static_cast<size_t>(n));
        for (int64_t p = 0; p < n; ++p) places[static_cast<size_t>(p)] = p;
        std::shuffle(places.begin(), places.end(), rng);
        std::vector<ShellCell> cells;
        int32_t members = 0;
        for (int64_t k = 0; k < count; ++k) {
            const int64_t at = places[static_cast<size_t>(k)];
            const unsigned pick = rng() % 3;
            const int32_t w = pick == 0 ? SHELL_SMALLER : pick == 1 ? SHELL_GREATER : members++;
            what[static_cast<size_t>(at)] = w;
            cells.push_back(ShellCell{at, w});
        }
        std::vector<VEdge> v(static_cast<size_t>(n));
        for (int64_t p = 0; p < n; ++p) {
            const int32_t w = what[static_cast<size_t>(p)];
            v[static_cast<size_t>(p)] = VEdge{w == SHELL_SMALLER ? 0 : w == SHELL_GREATER ? 2 : 1, w, 0, 1, 1, 0, 0};
        }
        psc_qsortx(v.data(), static_cast<LONG>(n));
        std::vector<int32_t> sorted;
        for (const VEdge& e : v)
            if (e.xTop == 1) sorted.push_back(e.xBottom);
        std::vector<ShellCell> scratch;
        std::vector<int32_t> order;
        psc_shellequals(n, d, &cells, &scratch, &order);
        ASSERT_EQ(order, sorted) << "round " << round << ", n " << n << ", d " << d;
    }
}

// A device record with the engine enabled on a Letter page at 600 dpi.
class TrapTest : public PathTest {
protected:
    void SetUp() override {
        PathTest::SetUp();
        pdev_->paper.width = 6120;
        pdev_->paper.length = 7920;
        ASSERT_TRUE(DRV_GetEngines(&pdev_->engines, &pdev_->engineCount));
        ASSERT_TRUE(pdev_->engines[1].DevEnable(pdev_, &pdev_->engines[1]));
        info_ = PATHINFO_Of(pdev_);
        ASSERT_NE(info_, nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(PATHINFO_DevDisable(pdev_, &pdev_->engines[1]));
        EXPECT_EQ(pdev_->engines[1].data, nullptr);
        DRV_FreeEngines(&pdev_->engines);
        PATHINFO_FailTrapGrowthForTest(false);
        PathTest::TearDown();
    }
    BOOL Fill(GdiPath& path, FLONG options, CLIPOBJ* clip = nullptr, MIX mix = 0x0D0D) {
        BRUSHOBJ brush{};
        brush.iSolidColor = 0;
        return PATHINFO_FillPath32(nullptr, path.Get(), clip, &brush, nullptr, mix, options, pdev_);
    }
    BOOL Rect(RECTL r, CLIPOBJ* clip = nullptr) {
        BRUSHOBJ brush{};
        return PATHINFO_FillRect32(pdev_, clip, &r, &brush, nullptr, 0xF0F0);
    }
    // The polygon's part of what was written: from FT90 on.
    std::string Polygon() {
        const std::string all = Take();
        const size_t at = all.find("FT90");
        return at == std::string::npos ? std::string() : all.substr(at);
    }
    PATHINFO* info_ = nullptr;
};

// A number as PE data in base 64: sign in bit 0, least significant digit
// first, the last digit from 191.
std::string pe(LONG v) {
    unsigned long u = v < 0 ? (static_cast<unsigned long>(-v) << 1) | 1 : static_cast<unsigned long>(v) << 1;
    std::string s;
    while (u >= 64) {
        s += static_cast<char>(63 + (u & 63));
        u >>= 6;
    }
    s += static_cast<char>(191 + u);
    return s;
}

TEST_F(TrapTest, RectangleExactly) {
    ASSERT_TRUE(Rect({100, 200, 300, 250}));
    std::string expect = "FT90PE<=";
    expect += pe(100) + pe(250) + ";PMPE" + pe(0) + pe(-50) + pe(200) + pe(0) + pe(0) + pe(50) + ";PM2FPFT91";
    const std::string got = Polygon();
    EXPECT_EQ(got, expect);
    // The same fill again writes the same bytes.
    ASSERT_TRUE(Rect({100, 200, 300, 250}));
    EXPECT_EQ(Polygon(), got);
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

TEST_F(TrapTest, ShapesItDoesNotFill) {
    GdiPath tri({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{10, 10}, {50, 10}, {30, 40}})}});
    ASSERT_TRUE(Fill(tri, FP_WINDINGMODE));
    EXPECT_NE(Polygon(), "");
    // An empty and a one-point path right after a real fill: nothing, not
    // the last shape again.
    GdiPath empty;
    EXPECT_FALSE(Fill(empty, FP_WINDINGMODE));
    GdiPath one({{PD_BEGINSUBPATH, Fxs({{5, 5}})}});
    EXPECT_FALSE(Fill(one, FP_WINDINGMODE));
    EXPECT_EQ(Polygon(), "");
    // A clip object without a path: nothing rather than unclipped.
    GdiClip pathless(std::vector<RECTL>{{0, 0, 20, 20}, {30, 0, 60, 20}});
    pathless.SetNoPath(true);
    EXPECT_FALSE(Fill(tri, FP_WINDINGMODE, pathless.Get()));
    EXPECT_EQ(Polygon(), "");
    // Points the engine cannot shift are refused, never wrapped.
    GdiPath far({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{10, 10}, {ENGINE_MAX_DOTS + 1, 10}, {30, 40}})}});
    EXPECT_FALSE(Fill(far, FP_WINDINGMODE));
    EXPECT_EQ(Polygon(), "");
    // A zero-height rectangle: one subpolygon of no height.
    ASSERT_TRUE(Rect({100, 200, 300, 200}));
    const PlotTrace t = TakeTrace();
    std::vector<PenMove> moves;
    for (const PlotStep& s : t.steps)
        if (s.name == "PE") moves.insert(moves.end(), s.moves.begin(), s.moves.end());
    ASSERT_EQ(moves.size(), 4u);
    for (const PenMove& m : moves) EXPECT_EQ(m.y, 200);
    EXPECT_EQ(moves[0].x, 100);
    EXPECT_EQ(moves[2].x, 300);
}

TEST_F(TrapTest, TrapezoidArrayThatCannotGrow) {
    // A zigzag left side of 3,500 one-dot steps: 3,500 bands whose
    // trapezoids change slope every band, so no merge can join them and
    // the array grows by 1,000.
    std::vector<POINTL> zigzag;
    for (LONG i = 0; i <= 3500; ++i) zigzag.push_back({10 + (i % 2) * 5, 10 + i});
    zigzag.push_back({100, 3510});
    zigzag.push_back({100, 10});
    GdiPath many({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(zigzag)}});
    PATHINFO_FailTrapGrowthForTest(true);
    EXPECT_FALSE(Fill(many, 0));
    EXPECT_EQ(Polygon(), "");
    PATHINFO_FailTrapGrowthForTest(false);
    ASSERT_TRUE(Fill(many, 0));
    // One per band, and the bottom edge's sliver.
    EXPECT_EQ(info_->traps.traps.size(), 3501u);
    EXPECT_EQ(info_->traps.capacity, 4000u);
}

// Every edge is kept however many there are, in order; a list that cannot
// grow fails (and the fill with it) rather than dropping edges.
TEST(EdgeLists, GrowWithThePathOrFail) {
    VList list;
    for (LONG i = 0; i < 7000; ++i) AddLineTo(&list, {0, i * 4096}, {4096, (i + 1) * 4096});
    ASSERT_EQ(list.edges.size(), 7000u);
    EXPECT_FALSE(list.failed);
    EXPECT_GE(list.capacity, 7000u);
    for (LONG i : {0, 5999, 6000, 6999}) EXPECT_EQ(list.edges[static_cast<size_t>(i)].yTop, i * 4096) << i;

    PATHINFO_FailEdgeGrowthForTest(true);
    VList full;
    for (LONG i = 0; i < 1500; ++i) AddLineTo(&full, {0, i * 4096}, {4096, (i + 1) * 4096});
    PATHINFO_FailEdgeGrowthForTest(false);
    EXPECT_TRUE(full.failed);
    EXPECT_EQ(full.edges.size(), static_cast<size_t>(VLIST_START));
}

TEST_F(TrapTest, AFillWhoseEdgesCannotBeHeldFails) {
    std::vector<POINTL> zigzag;
    for (LONG i = 0; i <= 1200; ++i) zigzag.push_back(POINTL{i % 2 ? 400 : 300, 100 + i});
    zigzag.push_back(POINTL{100, 1300});
    zigzag.push_back(POINTL{100, 100});
    GdiPath many({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(zigzag)}});
    PATHINFO_FailEdgeGrowthForTest(true);
    EXPECT_FALSE(Fill(many, 0));
    PATHINFO_FailEdgeGrowthForTest(false);
    EXPECT_EQ(Polygon(), "");
    EXPECT_TRUE(Fill(many, 0));
    EXPECT_NE(Polygon(), "");
}

TEST_F(TrapTest, CrossingSplitsTheBand) {
    // An X: the two diagonals cross at (50, 50); alternate fill gives the
    // two bow-tie triangles, split at the crossing.
    GdiPath x({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{0, 0}, {100, 100}, {100, 0}, {0, 100}})}});
    ASSERT_TRUE(Fill(x, 0));
    std::set<LONG> ys;
    for (const Trapezoid& t : info_->traps.traps) {
        ys.insert(t.yTop >> 12);
        ys.insert(t.yBottom >> 12);
    }
    EXPECT_EQ(ys, (std::set<LONG>{0, 50, 100}));
    // Each triangle: one trapezoid above the crossing and one below.
    EXPECT_EQ(info_->traps.traps.size(), 4u);
}

// Dot centres covered by the decoded polygon against a model of the fill
// rule times the clip (even-odd), skipping centres within a dot and a half
// of a polygon or clip edge.
double SegDist(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
    double t = l == 0 ? 0 : ((px - ax) * dx + (py - ay) * dy) / l;
    t = std::max(0.0, std::min(1.0, t));
    const double qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

TEST_F(TrapTest, CoverageMatchesAPointInPolygonModel) {
    std::mt19937 rng(27);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const int n = 3 + static_cast<int>(rng() % 5);
        std::vector<POINTL> pts;
        for (int i = 0; i < n; ++i) pts.push_back({100 + static_cast<LONG>(rng() % 60), 100 + static_cast<LONG>(rng() % 60)});
        std::vector<RECTL> clips;
        const int nc = static_cast<int>(rng() % 3);
        for (int i = 0; i < nc; ++i) {
            const LONG l = 95 + static_cast<LONG>(rng() % 40), t = 95 + static_cast<LONG>(rng() % 40);
            clips.push_back({l, t, l + 5 + static_cast<LONG>(rng() % 40), t + 5 + static_cast<LONG>(rng() % 40)});
        }
        const bool winding = rng() % 2 == 0;
        GdiPath path({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(pts)}});
        std::unique_ptr<GdiClip> clip;
        if (!clips.empty()) clip = std::make_unique<GdiClip>(clips);
        const BOOL drawn = Fill(path, winding ? FP_WINDINGMODE : 0, clip ? clip->Get() : nullptr);
        std::vector<PenMove> moves;
        if (drawn) {
            for (const PlotStep& s : TakeTrace().steps)
                if (s.name == "PE") moves.insert(moves.end(), s.moves.begin(), s.moves.end());
        } else {
            Take();
        }
        ASSERT_EQ(moves.size() % 4, 0u);
        for (LONG py = 90; py < 170; ++py)
            for (LONG px = 90; px < 170; ++px) {
                const double cx = px + 0.5, cy = py + 0.5;
                double near = 1e9;
                for (int i = 0; i < n; ++i) {
                    const POINTL a = pts[i], b = pts[(i + 1) % n];
                    near = std::min(near, SegDist(cx, cy, a.x, a.y, b.x, b.y));
                }
                int inClips = 0;
                for (const RECTL& r : clips) {
                    near = std::min({near, SegDist(cx, cy, r.left, r.top, r.right, r.top),
                                     SegDist(cx, cy, r.left, r.bottom, r.right, r.bottom),
                                     SegDist(cx, cy, r.left, r.top, r.left, r.bottom),
                                     SegDist(cx, cy, r.right, r.top, r.right, r.bottom)});
                    inClips += cx > r.left && cx < r.right && cy > r.top && cy < r.bottom;
                }
                if (near < 1.5) continue;
                int wind = 0;
                for (int i = 0; i < n; ++i) {
                    const POINTL a = pts[i], b = pts[(i + 1) % n];
                    if ((a.y <= cy) != (b.y <= cy)) {
                        const double x = a.x + (cy - a.y) * (b.x - a.x) / double(b.y - a.y);
                        if (x > cx) wind += b.y > a.y ? 1 : -1;
                    }
                }
                const bool fillIn = winding ? wind != 0 : (wind & 1) != 0;
                const bool clipIn = clips.empty() || (inClips & 1) != 0;
                bool covered = false;
                for (size_t k = 0; k < moves.size() && !covered; k += 4) {
                    const PenMove& lb = moves[k];
                    const PenMove& lt = moves[k + 1];
                    const PenMove& rt = moves[k + 2];
                    const PenMove& rb = moves[k + 3];
                    if (cy < lt.y || cy > lb.y || lb.y == lt.y) continue;
                    const double f = (cy - lt.y) / double(lb.y - lt.y);
                    const double xl = lt.x + f * (lb.x - lt.x), xr = rt.x + f * (rb.x - rt.x);
                    covered = cx >= xl && cx <= xr;
                }
                if (covered != (fillIn && clipIn)) {
                    std::string shape;
                    for (const POINTL& q : pts) shape += std::to_string(q.x) + "," + std::to_string(q.y) + " ";
                    for (const RECTL& r : clips)
                        shape += "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                 std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
                    for (const PenMove& m : moves) shape += " " + std::to_string(m.x) + "/" + std::to_string(m.y);
                    FAIL() << "at " << px << "," << py << (winding ? " winding " : " alternate ") << shape;
                }
            }
    }
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

TEST_F(TrapTest, PageStartRefreshesThePageAndClearsTheClip) {
    auto widest = [&] {
        LONG x = 0;
        for (const VEdge& e : info_->pageList.edges) x = std::max(x, e.xTop >> 12);
        return x;
    };
    EXPECT_EQ(widest(), 5100);  // 8.5 inches at 600 dpi
    GdiClip clip(std::vector<RECTL>{{0, 0, 50, 50}});
    GdiPath tri({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{10, 10}, {80, 10}, {30, 40}})}});
    ASSERT_TRUE(Fill(tri, 0, clip.Get()));
    EXPECT_NE(info_->clipState, nullptr);
    pdev_->paper.width = 5040;  // 7 inches
    EXPECT_TRUE(PATHINFO_DocFlushPage(pdev_, &pdev_->engines[1]));
    EXPECT_EQ(widest(), 4200);
    EXPECT_EQ(info_->clipState, nullptr);
    EXPECT_FALSE(PATHINFO_DocStartJob(pdev_, nullptr));
    // A reset carries nothing over and needs all four arguments.
    EXPECT_TRUE(PATHINFO_DevReset(pdev_, pdev_, &pdev_->engines[1], &pdev_->engines[1]));
    EXPECT_FALSE(PATHINFO_DevReset(pdev_, nullptr, &pdev_->engines[1], &pdev_->engines[1]));
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// The sweep finds each band's first crossing among neighbouring edges and
// the few pairs whose order swaps near it; the reference asks every pair.
// Both must give the same trapezoids and so the same bytes, also where
// single-precision crossings round differently for near-concurrent edges.
class CrossingSearch : public TrapTest {
protected:
    void TearDown() override {
        PATHINFO_ReferenceSweepForTest(false);
        PATHINFO_EventSweepForTest(false);
        PATHINFO_StreamTrapsAtForTest(0);
        TrapTest::TearDown();
    }
    // The polygon bytes of the reference and of the sweep; fails the test
    // when they differ.
    void SameBytes(const std::vector<POINTL>& pts, bool winding, const std::vector<RECTL>& clips) {
        SameBytes({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(pts)}}, winding, clips);
    }
    // The same for any path; the trapezoid arrays must match too.
    void SameBytes(std::vector<GdiPath::Record> records, bool winding, const std::vector<RECTL>& clips) {
        GdiPath path(std::move(records));
        std::unique_ptr<GdiClip> clip;
        if (!clips.empty()) clip = std::make_unique<GdiClip>(clips);
        // The event sweep keeping every trapezoid, the reference, and the
        // sweep the fill's size chooses (band for band where it is small)
        // writing its settled trapezoids out every few dozen.
        std::string got[3];
        BOOL drawn[3];
        std::vector<Trapezoid> traps[2];
        for (int run = 0; run < 3; ++run) {
            PATHINFO_ReferenceSweepForTest(run == 1);
            PATHINFO_EventSweepForTest(run == 0);
            PATHINFO_StreamTrapsAtForTest(run == 2 ? 48 : SIZE_MAX);
            drawn[run] = Fill(path, winding ? FP_WINDINGMODE : 0, clip ? clip->Get() : nullptr);
            got[run] = Polygon();
            if (run < 2) traps[run] = info_->traps.traps;
        }
        PATHINFO_ReferenceSweepForTest(false);
        PATHINFO_EventSweepForTest(false);
        PATHINFO_StreamTrapsAtForTest(0);
        ASSERT_EQ(drawn[0], drawn[1]);
        ASSERT_EQ(drawn[2], drawn[1]);
        ASSERT_EQ(traps[0].size(), traps[1].size());
        ASSERT_TRUE(traps[0].empty() ||
                    std::memcmp(traps[0].data(), traps[1].data(), traps[0].size() * sizeof(Trapezoid)) == 0);
        for (int run : {0, 2})
            ASSERT_TRUE(got[run] == got[1])
                << (run == 2 ? "written as settled: " : "") << "the polygons differ from byte "
                << std::mismatch(got[run].begin(), got[run].end(), got[1].begin(), got[1].end()).first - got[run].begin();
        if (got[0].size() > 40) ++large_;
        widest_ = std::max(widest_, info_->traps.capacity);
    }
    int large_ = 0;
    DWORD widest_ = 0;  // the largest trapezoid array any fill needed
};

// Traps of a list of edges in engine units inside a page, swept with a test
// hook set (the reference, the band-for-band sweep or the event sweep) or
// not.
std::vector<Trapezoid> SweepEdges(const std::vector<EnginePoint>& pts, DWORD mode, bool hooked,
                                  void (*hook)(bool) = PATHINFO_ReferenceSweepForTest) {
    VList list;
    list.clip = true;
    const EnginePoint page[4] = {{0, 0}, {0, 8000 << 12}, {8000 << 12, 8000 << 12}, {8000 << 12, 0}};
    for (int i = 0; i < 4; ++i) AddLineTo(&list, page[i], page[(i + 1) % 4]);
    list.clip = false;
    for (size_t i = 0; i < pts.size(); ++i) AddLineTo(&list, pts[i], pts[(i + 1) % pts.size()]);
    TrapList traps;
    hook(hooked);
    PATHINFO_BuildTraps(&list, &traps, mode);
    hook(false);
    return traps.traps;
}

bool SameTraps(const std::vector<Trapezoid>& a, const std::vector<Trapezoid>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Trapezoid)) == 0);
}

TEST_F(CrossingSearch, RandomPolygonsGiveTheReferenceBytes) {
    std::mt19937 rng(2027);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // Few to many vertices on a coarse or fine grid: coarse grids give
        // shared points, collinear edges and crossings on band tops.
        const int n = 3 + static_cast<int>(rng() % 30);
        const LONG grid = round % 3 == 0 ? 10 : 1;
        std::vector<POINTL> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({50 + grid * static_cast<LONG>(rng() % (400 / grid)),
                           50 + grid * static_cast<LONG>(rng() % (400 / grid))});
        std::vector<RECTL> clips;
        for (int i = static_cast<int>(rng() % 3); i > 0; --i) {
            const LONG l = 40 + static_cast<LONG>(rng() % 300), t = 40 + static_cast<LONG>(rng() % 300);
            clips.push_back({l, t, l + 10 + static_cast<LONG>(rng() % 200), t + 10 + static_cast<LONG>(rng() % 200)});
        }
        SameBytes(pts, rng() % 2 == 0, clips);
    }
    EXPECT_GT(large_, 300);  // most rounds drew a polygon of several trapezoids
}

TEST_F(CrossingSearch, StarsGiveTheReferenceBytes) {
    // Star polygons {p/q}: every edge crosses many others, and for q near
    // p/2 many crossings crowd the centre.
    const struct {
        int points, step;
        LONG radius;
    } stars[] = {{5, 2, 100}, {7, 3, 150}, {11, 5, 400}, {31, 15, 700}, {64, 31, 900}, {101, 50, 1000}};
    for (const auto& s : stars) {
        SCOPED_TRACE(testing::Message() << s.points << "/" << s.step);
        std::vector<POINTL> pts;
        for (int i = 0; i < s.points; ++i) {
            const double a = 2 * 3.14159265358979 * (static_cast<double>(i) * s.step / s.points);
            pts.push_back({1200 + static_cast<LONG>(std::lround(s.radius * std::cos(a))),
                           1200 + static_cast<LONG>(std::lround(s.radius * std::sin(a)))});
        }
        SameBytes(pts, false, {});
        SameBytes(pts, true, {});
        SameBytes(pts, false, {{900, 900, 1500, 1300}, {1100, 1250, 1700, 1800}});
    }
    EXPECT_GT(widest_, TRAPS_START);  // some stars merged and grew the array mid-sweep
}

// Shapes whose bands are many and wide: a comb whose closing edge crosses
// every tooth, grids of clip bars, and random Bezier curves, alone and
// clipped. The sweep merges as it goes and sorts a band by insertion; the
// reference pushes every band's trapezoids and merges the full array.
TEST_F(CrossingSearch, CombsBarGridsAndCurvesGiveTheReferenceBytes) {
    auto comb = [](int points, LONG width, LONG height) {
        std::vector<POINTL> pts;
        for (int i = 0; i < points; ++i) pts.push_back({20 + static_cast<LONG>(int64_t{width} * i / points), 20 + (i % 2) * height});
        return pts;
    };
    const auto grid = BarGrid;
    auto curves = [](int count, unsigned seed) {
        std::mt19937 rng(seed);
        auto pt = [&] { return POINTFIX{static_cast<LONG>(rng() % (3000 * 16)), static_cast<LONG>(rng() % (3000 * 16))}; };
        std::vector<POINTFIX> c;
        for (int i = 0; i < 3 * count; ++i) c.push_back(pt());
        return std::vector<GdiPath::Record>{{PD_BEGINSUBPATH, {pt()}}, {PD_BEZIERS | PD_CLOSEFIGURE, c}};
    };
    const std::vector<RECTL> none;
    const struct {
        const char* name;
        std::vector<GdiPath::Record> path;
        std::vector<RECTL> clips;
    } cases[] = {
        {"comb of 150 on 2,000 dots", {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(comb(150, 2000, 1500))}}, none},
        {"comb of 301 on 100 dots", {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(comb(301, 100, 3000))}}, none},
        {"comb under bars", {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(comb(120, 2000, 1500))}}, grid(15, 2100)},
        {"page under 40 bars each way", {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{0, 0}, {0, 3000}, {3000, 3000}, {3000, 0}})}}, grid(40, 2500)},
        {"bars of a dot", {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{0, 0}, {0, 900}, {900, 900}, {900, 0}})}}, grid(150, 600)},
        {"25 curves", curves(25, 1), none},
        {"6 curves", curves(6, 2), none},
        {"curves under bars", curves(12, 3), grid(10, 2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool winding : {false, true}) SameBytes(c.path, winding, c.clips);
    }
}

// Bands holding several separate swaps at once: bow ties side by side whose
// crossings lie a unit or a dot apart or at one y, spokes through one point,
// small diamonds that start and end between them, and edges that leave one
// point with one slope but end apart (one key, different ends). Each figure
// is its own subpath, filled alone and under clip rectangles.
TEST_F(CrossingSearch, SideBySideSwapsAndEdgesStartingAmongThemGiveTheReferenceBytes) {
    std::mt19937 rng(55);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::vector<GdiPath::Record> records;
        auto figure = [&](std::vector<POINTL> pts) {
            records.push_back({PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(pts)});
        };
        const LONG spread = round % 3 == 0 ? 0 : (round % 3 == 1 ? 1 : 3);  // dots between crossings
        for (int c = 0; c < 10; ++c) {
            const LONG x = 60 + 140 * c, y = 80 + (spread != 0 ? static_cast<LONG>(rng() % (spread + 1)) : 0);
            figure({{x, y}, {x + 100, y + 800}, {x + 100, y}, {x, y + 800}});
            if (c % 3 == 1) {
                // Spokes through the tie's centre.
                for (int k = 1; k < 4; ++k) figure({{x + 10 * k, y}, {x + 100 - 10 * k, y + 800}, {x + 100 - 10 * k + 3, y + 800}});
            }
            // Diamonds between the ties, starting and ending mid-sweep.
            const LONG dy = 100 + static_cast<LONG>(rng() % 500);
            figure({{x + 120, y + dy}, {x + 135, y + dy + 40}, {x + 120, y + dy + 80}, {x + 105, y + dy + 40}});
            if (c % 4 == 2) {
                // One top, one slope, two lengths.
                figure({{x + 20, y + 300}, {x + 40, y + 400}, {x + 45, y + 300}});
                figure({{x + 20, y + 300}, {x + 60, y + 500}, {x + 70, y + 300}});
            }
        }
        std::vector<RECTL> clips;
        if (round % 2 == 1)
            for (int i = 0; i < 6; ++i) {
                const LONG l = 40 + static_cast<LONG>(rng() % 1200), t = 60 + static_cast<LONG>(rng() % 700);
                clips.push_back({l, t, l + 50 + static_cast<LONG>(rng() % 400), t + 30 + static_cast<LONG>(rng() % 300)});
            }
        SameBytes(records, round % 4 < 2, clips);
    }
}

// Edges that start on an edge already swept, with its slope: the new edge's
// key equals the kept one's, so the band's order of them is the shell
// sort's where their ends differ, and either where they match. Several such
// starts in one band, beside edges that start and end elsewhere, and under
// clip rectangles whose sides start on the same rows.
TEST_F(CrossingSearch, NewEdgesOnKeptEdgesOfTheirSlopeGiveTheReferenceBytes) {
    // A triangle whose right side runs a dot right every four down, and
    // figures whose first edge starts on that side with its slope.
    auto onSide = [](LONG x0, std::vector<std::vector<POINTL>> extra) {
        std::vector<GdiPath::Record> r{{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{x0, 100}, {x0 + 100, 500}, {x0 - 60, 500}})}};
        for (auto& pts : extra) r.push_back({PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(pts)});
        return r;
    };
    const struct {
        const char* name;
        std::vector<GdiPath::Record> path;
        std::vector<RECTL> clips;
    } cases[] = {
        {"ends apart", onSide(100, {{{125, 200}, {175, 400}, {60, 400}}}), {}},
        {"one end", onSide(100, {{{150, 300}, {200, 500}, {120, 450}}}), {}},
        {"up the side", onSide(100, {{{125, 200}, {40, 300}, {175, 400}}}), {}},
        {"two on one row", onSide(100, {{{125, 200}, {175, 400}, {60, 400}}, {{425, 200}, {475, 400}, {360, 400}}}), {}},
        {"beside two triangles",
         [&] {
             auto r = onSide(100, {{{125, 200}, {150, 300}, {80, 260}}});
             auto more = onSide(400, {{{425, 200}, {475, 400}, {390, 300}}, {{450, 300}, {500, 500}, {440, 480}}});
             r.insert(r.end(), more.begin(), more.end());
             r.push_back({PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{300, 200}, {330, 260}, {270, 320}})});
             return r;
         }(),
         {}},
        {"under clips", onSide(100, {{{125, 200}, {175, 400}, {60, 400}}}), {{30, 200, 130, 300}, {150, 150, 400, 450}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool winding : {false, true}) SameBytes(c.path, winding, c.clips);
    }
}

TEST(CrossingSearchEdges, NearConcurrentEdgesGiveTheReferenceTrapezoids) {
    // Fans of edges through (nearly) one point, in engine units off the dot
    // grid: their crossings differ by a few units, where single-precision
    // rounding can reorder them. Checked on the trapezoid arrays, in both
    // fill rules.
    std::mt19937 rng(7);
    int crossingBands = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int spokes = 3 + static_cast<int>(rng() % 12);
        const LONG cx = (2000 << 12) + static_cast<LONG>(rng() % 4096), cy = (2000 << 12) + static_cast<LONG>(rng() % 4096);
        const LONG jitter = 1 + static_cast<LONG>(rng() % (round % 2 == 0 ? 8 : 4096));
        std::vector<EnginePoint> pts;
        for (int i = 0; i < spokes; ++i) {
            const double a = 2 * 3.14159265358979 * (i + (rng() % 100) / 200.0) / spokes;
            const double r = (300 + rng() % 1200) * 4096.0;
            // Out through the centre and back: each spoke passes near it.
            pts.push_back({cx + static_cast<LONG>(r * std::cos(a)), cy + static_cast<LONG>(r * std::sin(a))});
            pts.push_back({cx - static_cast<LONG>(r * std::cos(a)) + static_cast<LONG>(rng() % jitter),
                           cy - static_cast<LONG>(r * std::sin(a)) + static_cast<LONG>(rng() % jitter)});
        }
        for (const DWORD mode : {ADS_FILL_ALTERNATE, ADS_FILL_WINDING}) {
            const std::vector<Trapezoid> ref = SweepEdges(pts, mode, true);
            const std::vector<Trapezoid> fast = SweepEdges(pts, mode, false);
            ASSERT_TRUE(SameTraps(ref, fast)) << ref.size() << " against " << fast.size();
            for (const Trapezoid& t : ref) crossingBands += (t.yTop & 4095) != 0;
        }
    }
    EXPECT_GT(crossingBands, 1000);  // bands did start at crossings off the dot grid

    // Long spokes whose slopes (as the engine holds them) meet within a unit
    // of one point far below their common top, with x distances beyond
    // single precision: only rounding tells the pairs' crossings apart.
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const LONG m = 1500 + static_cast<LONG>(rng() % 1500);  // dots down to the meeting point
        const int64_t down = (int64_t{m} << 12) + rng() % 4096;
        const LONG top = 100 << 12, meetX = 4000 << 12;
        std::vector<EnginePoint> pts;
        for (int k = 0; k < 3 + static_cast<int>(rng() % 6); ++k) {
            const LONG slope = static_cast<LONG>(rng() % 10000) - 5000;
            const LONG xTop = meetX - static_cast<LONG>((slope * down) >> 12), j = m + 100;
            pts.push_back({xTop, top});
            pts.push_back({xTop + slope * j, top + (j << 12)});
        }
        for (const DWORD mode : {ADS_FILL_ALTERNATE, ADS_FILL_WINDING})
            ASSERT_TRUE(SameTraps(SweepEdges(pts, mode, true), SweepEdges(pts, mode, false)));
    }
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// The polygon of trapezoids, each as its four corners from the decoded pen
// moves: left bottom, left top, right top, right bottom.
struct Quad {
    PenMove lb, lt, rt, rb;
};

std::vector<Quad> Quads(const PlotTrace& trace) {
    std::vector<PenMove> m;
    for (const PlotStep& s : trace.steps)
        if (s.name == "PE") m.insert(m.end(), s.moves.begin(), s.moves.end());
    std::vector<Quad> q;
    for (size_t k = 0; k + 3 < m.size(); k += 4) q.push_back({m[k], m[k + 1], m[k + 2], m[k + 3]});
    EXPECT_EQ(m.size() % 4, 0u);
    return q;
}

bool Covers(const std::vector<Quad>& quads, double x, double y) {
    for (const Quad& q : quads) {
        if (y < q.lt.y || y > q.lb.y || q.lb.y == q.lt.y) continue;
        const double f = (y - q.lt.y) / double(q.lb.y - q.lt.y);
        if (x >= q.lt.x + f * (q.lb.x - q.lt.x) && x <= q.rt.x + f * (q.rb.x - q.rt.x)) return true;
    }
    return false;
}

TEST(PlotTracer, PolygonModeReturnsThePenToTheSubpolygonStart) {
    // Two subpolygons: the one after PM1 begins with a relative move from
    // the first one's start, and PM2 leaves the pen at the second's start.
    const std::string hpgl = "\x1b%0B" "PE<=" + pe(10) + pe(20) + ";PMPE" + pe(5) + pe(0) + pe(0) + pe(5) + ";PM1PE" +
                             pe(100) + pe(0) + pe(5) + pe(0) + ";PM2PE" + pe(1) + pe(1) + ";";
    const PdlParse parse = ParsePdl(hpgl);
    ASSERT_TRUE(parse.errors.empty());
    const std::vector<PenMove> m = AllMoves(TracePlot(parse.tokens));
    const std::vector<PenMove> want = {{10, 20, false}, {15, 20, true}, {15, 25, true},
                                       {110, 20, true}, {115, 20, true}, {111, 21, true}};
    EXPECT_EQ(m, want);
}

// Polygons worked out by hand from the sweep's rules: bands between edge
// tops, bottoms and crossings; a trapezoid from each edge where the fill
// rule and the clip both turn on to the edge where either turns off; a
// left-to-right horizontal edge adds a pair of one-unit edges (a sliver
// band); trapezoids that continue one another with the same sides merge.
// Each trapezoid: left bottom, left top, right top, right bottom; the first
// placed absolutely, later ones from the previous one's left bottom.
std::string PolygonOf(const std::vector<std::array<LONG, 8>>& traps) {
    std::string s = "FT90";
    LONG px = 0, py = 0;
    for (size_t i = 0; i < traps.size(); ++i) {
        const std::array<LONG, 8>& t = traps[i];
        if (i == 0) s += "PE<=" + pe(t[0]) + pe(t[1]) + ";PMPE";
        else s += ";PM1PE" + pe(t[0] - px) + pe(t[1] - py);
        for (int c = 2; c < 8; c += 2) s += pe(t[c] - t[c - 2]) + pe(t[c + 1] - t[c - 1]);
        px = t[0];
        py = t[1];
    }
    return s + ";PM2FPFT91";
}

TEST_F(TrapTest, PolygonsWorkedOutByHand) {
    // A square ring: (100,100)-(300,300) round (150,150)-(250,250), both
    // drawn the same way round.
    const std::vector<GdiPath::Record> ring = {
        {PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{100, 100}, {100, 300}, {300, 300}, {300, 100}})},
        {PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{150, 150}, {150, 250}, {250, 250}, {250, 150}})}};
    const struct {
        const char* name;
        std::vector<GdiPath::Record> path;
        FLONG options;
        std::vector<std::array<LONG, 8>> traps;
    } cases[] = {
        // One band from the apex to the base; the base runs right to left,
        // so no sliver.
        {"triangle", {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{100, 100}, {200, 300}, {0, 300}})}}, 0,
         {{0, 300, 100, 100, 100, 100, 200, 300}}},
        // Even-odd: the band above the hole, its two sides (each merged with
        // its part of the hole's sliver band), then the band below (merged
        // with the ring's own sliver).
        {"ring, even-odd", ring, 0,
         {{100, 150, 100, 100, 300, 100, 300, 150},
          {100, 250, 100, 150, 150, 150, 150, 250},
          {250, 250, 250, 150, 300, 150, 300, 250},
          {100, 300, 100, 250, 300, 250, 300, 300}}},
        // Winding: the hole is filled, so the top two bands merge; the
        // hole's base still splits its sliver band (its pair of one-unit
        // edges turns the sum back to zero between them), leaving two
        // trapezoids of no height.
        {"ring, winding", ring, FP_WINDINGMODE,
         {{100, 250, 100, 100, 300, 100, 300, 250},
          {100, 250, 100, 250, 150, 250, 150, 250},
          {250, 250, 250, 250, 300, 250, 300, 250},
          {100, 300, 100, 250, 300, 250, 300, 300}}},
        // An X: both triangles split at the crossing; no piece continues
        // another, since the sides change slope there. The falling
        // diagonal's slope is -4095 (x 4096 + 0.5, truncated toward zero),
        // so the crossing lies 25 units below row 50 and that diagonal
        // reaches it at 49 7/8 (rounded down to 1/8 dot): 49.
        {"X, even-odd", {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{0, 0}, {100, 100}, {100, 0}, {0, 100}})}}, 0,
         {{0, 50, 0, 0, 0, 0, 50, 50},
          {49, 50, 100, 0, 100, 0, 100, 50},
          {0, 100, 0, 50, 49, 50, 0, 100},
          {100, 100, 50, 50, 100, 50, 100, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GdiPath path(c.path);
        ASSERT_TRUE(Fill(path, c.options));
        EXPECT_EQ(Polygon(), PolygonOf(c.traps));
    }
    // A rectangle of no height is its bottom's sliver alone.
    ASSERT_TRUE(Rect({100, 200, 300, 200}));
    EXPECT_EQ(Polygon(), PolygonOf({{100, 200, 100, 200, 300, 200, 300, 200}}));
}

TEST_F(TrapTest, OverlapsAndClipsByRule) {
    // Two squares overlapping in (150,150)-(200,200), drawn the same way
    // round; a clip of two disjoint rectangles across both.
    const std::vector<GdiPath::Record> twoSquares = {
        {PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{100, 100}, {100, 200}, {200, 200}, {200, 100}})},
        {PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{150, 150}, {150, 250}, {250, 250}, {250, 150}})}};
    const std::vector<RECTL> twoClips = {{90, 90, 140, 260}, {160, 90, 260, 175}};
    struct Probe {
        double x, y;
        bool filled;
    };
    const struct {
        const char* name;
        FLONG options;
        bool clipped;
        std::vector<Probe> probes;
    } cases[] = {
        {"winding fills the overlap", FP_WINDINGMODE, false,
         {{125, 125, true}, {175, 175, true}, {225, 225, true}, {225, 125, false}, {125, 225, false}}},
        {"even-odd leaves it empty", 0, false,
         {{125, 125, true}, {175, 175, false}, {225, 225, true}, {160, 190, false}, {190, 160, false}}},
        // Inside either clip rectangle only; nothing in the gap between
        // them or below the second.
        {"two clip rectangles", FP_WINDINGMODE, true,
         {{125, 125, true}, {125, 190, true}, {150, 125, false}, {175, 160, true}, {230, 170, true},
          {175, 190, false}, {230, 230, false}, {145, 230, false}}},
        {"two clip rectangles, even-odd", 0, true,
         {{125, 125, true}, {175, 160, false}, {190, 125, true}, {230, 170, true}, {175, 190, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GdiPath path(twoSquares);
        GdiClip clip(twoClips);
        ASSERT_TRUE(Fill(path, c.options, c.clipped ? clip.Get() : nullptr));
        const std::vector<Quad> quads = Quads(TakeTrace());
        for (const Probe& p : c.probes)
            EXPECT_EQ(Covers(quads, p.x, p.y), p.filled) << "at " << p.x << "," << p.y;
    }
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

std::vector<VEdge> EdgesOf(const ADSPathBuf* buffer, DWORD size, bool* built) {
    VList list;
    list.clip = true;
    *built = PATHINFO_BuildVList(buffer, size, &list) != FALSE;
    return list.edges;
}

bool SameEdges(const std::vector<VEdge>& a, const std::vector<VEdge>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(VEdge)) == 0);
}

// The clip state keeps a region as rectangle records; they must build the
// edges of the clip's general path buffer, edge for edge, and anything
// that is not a plain rectangle keeps the general buffer.
TEST(PathBuffers, ClipRegionsKeptAsRectangles) {
    const struct {
        const char* name;
        std::vector<RECTL> rects;
        bool asRects;
        bool builds;
    } cases[] = {
        {"one", {{10, 20, 30, 40}}, true, true},
        {"bands", {{0, 0, 5, 5}, {10, 0, 15, 5}, {0, 5, 15, 9}, {-40, 9, -2, 30}}, true, true},
        {"the engine's widest", {{-ENGINE_MAX_DOTS, 0, ENGINE_MAX_DOTS, ENGINE_MAX_DOTS}}, true, true},
        {"no width", {{0, 0, 5, 5}, {8, 0, 8, 5}}, false, true},
        {"no height", {{0, 0, 5, 0}}, false, true},
        {"beyond the engine", {{0, 0, 5, 5}, {0, 5, ENGINE_MAX_DOTS + 1, 9}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GdiClip clip(c.rects);
        DWORD rectSize = 0, pathSize = 0;
        ADSPathBuf* rects = GDI2ADS_Clip2Rects(clip.Get(), &rectSize);
        ADSPathBuf* path = GDI2ADS_Clip2Path(clip.Get(), 0, &pathSize);
        ASSERT_NE(rects, nullptr);
        ASSERT_NE(path, nullptr);
        if (c.asRects) {
            EXPECT_EQ(rectSize, 20u + 16 * c.rects.size());
            EXPECT_EQ(Words(rects, 20), (std::vector<DWORD>{ADS_RECTS_32, static_cast<DWORD>(4 * c.rects.size()),
                                                            static_cast<DWORD>(c.rects.size()), 0, 4}));
        } else {
            ASSERT_EQ(rectSize, pathSize);
            EXPECT_EQ(std::memcmp(rects, path, pathSize), 0);
        }
        bool builtRects = false, builtPath = false;
        const std::vector<VEdge> a = EdgesOf(rects, rectSize, &builtRects);
        const std::vector<VEdge> b = EdgesOf(path, pathSize, &builtPath);
        EXPECT_EQ(builtRects, c.builds);
        EXPECT_EQ(builtPath, c.builds);
        if (c.builds) {
            EXPECT_EQ(a.size(), 4 * c.rects.size() - (c.asRects ? 0 : 2));
            EXPECT_TRUE(SameEdges(a, b));
        }
        // A record list cut short builds nothing.
        if (c.asRects) {
            VList cut;
            EXPECT_FALSE(PATHINFO_BuildVList(rects, rectSize - 1, &cut));
        }
        DdiFree(rects);
        DdiFree(path);
    }
    GdiClip none(std::vector<RECTL>{{0, 0, 5, 5}});
    none.SetNoPath(true);
    DWORD size = 99;
    EXPECT_EQ(GDI2ADS_Clip2Rects(none.Get(), &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(GdiLiveClipPaths(), 0u);
}

// A bar grid clip under a fill: 45,000 trapezoids, more than an array
// keeps before it writes its settled front.
class SettledTraps : public TrapTest {
protected:
    void TearDown() override {
        PATHINFO_StreamTrapsAtForTest(0);
        TrapTest::TearDown();
    }
};

TEST_F(SettledTraps, ALargeFillIsWrittenAsItSettles) {
    GdiClip bars(BarGrid(150, 600));
    PATHINFO_StreamTrapsAtForTest(SIZE_MAX);
    ASSERT_TRUE(Rect({0, 0, 900, 900}, bars.Get()));
    const std::string whole = Polygon();
    const size_t count = info_->traps.traps.size();
    ASSERT_GT(count, TRAPS_STREAM_AT);
    PATHINFO_StreamTrapsAtForTest(0);
    ASSERT_TRUE(Rect({0, 0, 900, 900}, bars.Get()));
    EXPECT_LT(info_->traps.traps.size(), TRAPS_STREAM_AT);
    EXPECT_EQ(info_->traps.sunk + info_->traps.traps.size(), count);
    EXPECT_TRUE(Polygon() == whole) << "the polygon written as it settles differs";
}

// An array that must grow while a trapezoid still open holds back its
// front, and cannot: the fill fails, and what was already written is a
// closed polygon.
TEST_F(SettledTraps, AFillThatFailsAfterWritingClosesItsPolygon) {
    // A zigzag left side, one trapezoid a band; beside it from y 1,000 a
    // bar whose one trapezoid stays open to the bottom.
    std::vector<POINTL> zigzag;
    for (LONG i = 0; i <= 6000; ++i) zigzag.push_back({10 + (i % 2) * 5, 10 + i});
    zigzag.push_back({100, 6010});
    zigzag.push_back({100, 10});
    GdiPath shape({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(zigzag)},
                   {PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{200, 1000}, {200, 6010}, {210, 6010}, {210, 1000}})}});
    PATHINFO_StreamTrapsAtForTest(48);
    PATHINFO_FailTrapGrowthForTest(true);
    EXPECT_FALSE(Fill(shape, 0));
    PATHINFO_FailTrapGrowthForTest(false);
    const std::string partial = Polygon();
    ASSERT_GT(partial.size(), 100u);
    EXPECT_EQ(partial.rfind(";PM2FPFT91"), partial.size() - 10);
    EXPECT_EQ(partial.find(";PM2"), partial.size() - 10);  // closed once
    EXPECT_TRUE(Fill(shape, 0));
}

// A fill past the sweep's bounds (its edges, or the edge visits of its
// bands) is not made of trapezoids: the printer fills it as its polygon, and
// a warning says so. Where part of its trapezoids was written already, only a
// logical operation that paints the same twice lets the polygon cover it
// again; under another the fill fails with the written part closed.
class SweepBounds : public TrapTest {
protected:
    void TearDown() override {
        PATHINFO_SweepBoundsForTest(0, 0);
        PATHINFO_StreamTrapsAtForTest(0);
        TrapTest::TearDown();
    }
};

TEST_F(SweepBounds, AFillPastThemIsThePrintersPolygon) {
    // A zigzag left side, one trapezoid a band: 2,001 edges, about as many
    // bands of three or four edges each.
    std::vector<POINTL> zigzag;
    for (LONG i = 0; i <= 2000; ++i) zigzag.push_back({10 + (i % 2) * 5, 10 + i});
    zigzag.push_back({100, 2010});
    zigzag.push_back({100, 10});
    GdiPath shape({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(zigzag)}});
    // A star of 201 points whose edges cross about 10,000 times: few bands
    // begin where an edge starts or ends, most at a crossing.
    std::vector<POINTL> points;
    for (int i = 0; i < 201; ++i) {
        const double a = 2 * 3.14159265358979 * (i * 100 % 201) / 201.0;
        points.push_back({static_cast<LONG>(1000 + 800 * std::cos(a)), static_cast<LONG>(1000 + 800 * std::sin(a))});
    }
    GdiPath star({{PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs(points)}});
    const std::string tooManyEdges = "[Varnograph] A fill has more edges than the driver makes into trapezoids: "
                                     "the printer fills it as a polygon.\n";
    const std::string tooMuchWork = "[Varnograph] A fill is too complex to be made of trapezoids in bounded time: "
                                    "the printer fills it as a polygon.\n";
    const std::string onlyPart = "[Varnograph] A fill is too complex to be made of trapezoids in bounded time, and "
                                 "its logical operation cannot paint its upper part twice: only that part is printed.\n";
    struct Case {
        const char* what;
        GdiPath* path;
        size_t points;
        size_t edges;      // the bounds; 0 for the default
        uint64_t work;
        size_t streamAt;   // trapezoids held before the front is written; 0 default
        MIX mix;
        bool drawn;        // the call's result
        bool trapezoids;   // a trapezoid polygon was written
        bool polygon;      // the printer's polygon of the path was written
        std::string warning;
    };
    // The edges of the fill and the page rectangle it is clipped to.
    ASSERT_TRUE(Fill(shape, 0));
    Take();
    const size_t edges = info_->fillList.edges.size() + info_->pageList.edges.size();
    EXPECT_EQ(edges, 2003u + 4u);
    const Case cases[] = {
        {"within both bounds", &shape, 2003, 0, 0, 0, 0x0D0D, true, true, false, ""},
        {"one edge too many", &shape, 2003, edges - 1, 0, 0, 0x0D0D, true, false, true, tooManyEdges},
        {"a fill list too long to hold", &shape, 2003, 1000, 0, 0, 0x0D0D, true, false, true, tooManyEdges},
        {"exactly the edges a sweep takes", &shape, 2003, edges, 0, 0, 0x0D0D, true, true, false, ""},
        {"too many band visits, nothing written", &shape, 2003, 0, 1000, 0, 0x0D0D, true, false, true, tooMuchWork},
        {"too many band visits after writing, copy", &star, 201, 0, 100000, 64, 0x0D0D, true, true, true, tooMuchWork},
        {"too many band visits after writing, xor", &star, 201, 0, 100000, 64, 0x0707, false, true, false, onlyPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PATHINFO_SweepBoundsForTest(c.edges, c.work);
        PATHINFO_StreamTrapsAtForTest(c.streamAt);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Fill(*c.path, 0, nullptr, c.mix), c.drawn ? TRUE : FALSE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        const std::string out = Take();
        const size_t traps = out.find("FT90");
        EXPECT_EQ(traps != std::string::npos, c.trapezoids);
        if (traps != std::string::npos) {
            // Written trapezoids always end as a closed polygon, once.
            const size_t end = out.find(";PM2FPFT91", traps);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(out.find("FT91", end + 10), std::string::npos);
        }
        // The printer's polygon: the path as one polygon of its points,
        // after any trapezoids, filled by the alternate rule.
        const bool polygon = out.size() >= 6 && out.compare(out.size() - 6, 6, ";PM2FP") == 0;
        EXPECT_EQ(polygon, c.polygon) << out.substr(out.size() < 40 ? 0 : out.size() - 40);
        if (polygon) {
            const size_t start = out.rfind("PE", out.rfind(";PMPE"));
            EXPECT_GT(out.size() - start, 2 * c.points);
            if (traps != std::string::npos) {
                EXPECT_GT(start, traps);
            }
        }
    }
}

// A brush rectangle under a clip of more rectangles than a sweep takes
// edges: the printer fills the rectangle in each window of the clip.
TEST_F(SweepBounds, ARectangleUnderTooLargeAClip) {
    GdiClip bars(BarGrid(20, 600));
    PATHINFO_SweepBoundsForTest(100, 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Rect({0, 0, 900, 900}, bars.Get()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A fill has more edges than the driver makes"),
              std::string::npos);
    const std::string out = Take();
    EXPECT_EQ(out.find("FT90"), std::string::npos);
    // The rectangle once, filled in each of the clip's 40 windows.
    size_t windows = 0;
    for (size_t at = out.find("FP1"); at != std::string::npos; at = out.find("FP1", at + 3)) ++windows;
    EXPECT_EQ(windows, 40u);
    PATHINFO_SweepBoundsForTest(0, 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Rect({0, 0, 900, 900}, bars.Get()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(Take().find("FT90"), std::string::npos);
}

// The sweep that follows the edges that change must give the band sweep's
// trapezoids, entry for entry: polygons on coarse grids (shared points,
// collinear and coincident edges, crossings on band tops), on whole dots and
// on fractions of a dot, filled either way.
TEST(EventSweep, GivesTheBandSweepsTrapezoids) {
    struct Case {
        const char* name;
        LONG grid;  // engine units between grid lines
        LONG lines;
        int most;  // vertices
        DWORD mode;
        int rounds;
    };
    const Case cases[] = {
        {"coarse, alternate", 10 << 12, 6, 8, ADS_FILL_ALTERNATE, 1500},
        {"coarse, winding", 10 << 12, 6, 12, ADS_FILL_WINDING, 1500},
        {"dots, alternate", 4096, 400, 40, ADS_FILL_ALTERNATE, 1500},
        {"dots, winding", 4096, 400, 40, ADS_FILL_WINDING, 1500},
        {"fractions, winding", 1000, 400, 40, ADS_FILL_WINDING, 1500},
        {"fractions, alternate", 777, 2000, 60, ADS_FILL_ALTERNATE, 1500},
        {"big coarse, winding", 8 << 12, 12, 300, ADS_FILL_WINDING, 200},
        {"big coarse, alternate", 8 << 12, 12, 300, ADS_FILL_ALTERNATE, 200},
        {"big dots, winding", 4096, 60, 300, ADS_FILL_WINDING, 200},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < c.rounds; ++round) {
            const int n = 3 + static_cast<int>(rng() % static_cast<unsigned>(c.most));
            std::vector<EnginePoint> pts;
            for (int i = 0; i < n; ++i)
                pts.push_back({(50 << 12) + c.grid * static_cast<LONG>(rng() % static_cast<unsigned>(c.lines)),
                               (50 << 12) + c.grid * static_cast<LONG>(rng() % static_cast<unsigned>(c.lines))});
            ASSERT_TRUE(SameTraps(SweepEdges(pts, c.mode, true, PATHINFO_EventSweepForTest),
                                  SweepEdges(pts, c.mode, true, PATHINFO_BandSweepForTest)))
                << "round " << round;
        }
    }
    // Some bands were left to the shell sort's order of equal keys.
    EXPECT_GT(PATHINFO_EventFallbacksForTest(), 0u);
}

// A span narrowing to a vertex that the path passes twice, and opening
// again from it on other edges of the same slopes: the trapezoid of no width
// that ends there and the one that starts there are found in runs of the
// order apart (the vertex's old and new edges lie on either side of an edge
// through it), and are merged as the band sweep merges them.
TEST(EventSweep, MergesANarrowTrapezoidAcrossRuns) {
    const LONG dots[][2] = {{82, 82}, {50, 50},  {82, 114}, {82, 66}, {122, 66}, {58, 138}, {58, 66},  {82, 82},
                            {106, 106}, {74, 50}, {58, 138}, {106, 58}, {50, 114}, {138, 66}, {58, 82}, {130, 114}};
    std::vector<EnginePoint> pts;
    for (const auto& d : dots) pts.push_back({d[0] << 12, d[1] << 12});
    const std::vector<Trapezoid> band = SweepEdges(pts, ADS_FILL_ALTERNATE, true, PATHINFO_BandSweepForTest);
    EXPECT_TRUE(SameTraps(SweepEdges(pts, ADS_FILL_ALTERNATE, true, PATHINFO_EventSweepForTest), band));
    // The vertex's two trapezoids are one there.
    EXPECT_TRUE(std::any_of(band.begin(), band.end(), [](const Trapezoid& t) {
        return t.yTop < (82 << 12) && t.yBottom > (82 << 12) && t.leftSlope == 4096 && t.rightSlope == 6144;
    }));
}

// The same at the edges of what the engine holds: coordinates over most of
// its range, x on 1/8-dot steps (neighbours sharing a step at band tops),
// and a few rows of y (many horizontal pieces).
TEST(EventSweep, GivesTheBandSweepsTrapezoidsAtExtremes) {
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        const int n = 3 + static_cast<int>(rng() % 50);
        const int kind = round % 4;
        std::vector<EnginePoint> pts;
        for (int i = 0; i < n; ++i) {
            LONG x, y;
            if (kind == 0) {
                x = static_cast<LONG>(rng() % 8000) << 12;
                y = static_cast<LONG>(rng() % 8000) << 12;
            } else if (kind == 1) {
                x = static_cast<LONG>(rng() % 0x7FFFFFF0u) - 0x3FFFFFF0;
                y = static_cast<LONG>(rng() % 0x7FFFFFF0u) - 0x3FFFFFF0;
            } else if (kind == 2) {
                x = (100 << 12) + static_cast<LONG>(rng() % 3) * 512;
                y = (100 << 12) + static_cast<LONG>(rng() % 2000);
            } else {
                x = (100 << 12) + static_cast<LONG>(rng() % 5000);
                y = (100 << 12) + static_cast<LONG>(rng() % 4) * 4096;
            }
            pts.push_back({x, y});
        }
        for (DWORD mode : {DWORD{ADS_FILL_WINDING}, DWORD{ADS_FILL_ALTERNATE}})
            ASSERT_TRUE(SameTraps(SweepEdges(pts, mode, true, PATHINFO_EventSweepForTest),
                                  SweepEdges(pts, mode, true, PATHINFO_BandSweepForTest)))
                << round;
    }
}

}  // namespace
}  // namespace vn::test
