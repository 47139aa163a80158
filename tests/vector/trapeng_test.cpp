// The trapezoid engine and its path buffers: conversions, fixed-point
// helpers, exact polygons, the decisions on shapes it cannot fill, and a
// coverage comparison of random polygons against a point-in-polygon model.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/ddi/engines.h"
#include "graphics/pcl/stateobj.h"
#include "graphics/vector/adspath.h"
#include "graphics/vector/trapeng.h"
#include "path_fixture.h"

namespace vn::test {
namespace {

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
    BOOL Fill(GdiPath& path, FLONG options, CLIPOBJ* clip = nullptr) {
        BRUSHOBJ brush{};
        brush.iSolidColor = 0;
        return PATHINFO_FillPath32(nullptr, path.Get(), clip, &brush, nullptr, 0x0D0D, options, pdev_);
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

TEST_F(TrapTest, RectangleExactly) {
    ASSERT_TRUE(Rect({100, 200, 300, 250}));
    std::string expect = "FT90PE<=";
    auto pe = [](LONG v) {  // PE base-64: sign in bit 0
        unsigned long u = v < 0 ? (static_cast<unsigned long>(-v) << 1) | 1 : static_cast<unsigned long>(v) << 1;
        std::string s;
        while (u >= 64) {
            s += static_cast<char>(63 + (u & 63));
            u >>= 6;
        }
        s += static_cast<char>(191 + u);
        return s;
    };
    expect += pe(100) + pe(250) + ";PMPE" + pe(0) + pe(-50) + pe(200) + pe(0) + pe(0) + pe(50) + ";PM2FPFT91";
    const std::string got = Polygon();
    EXPECT_EQ(got, expect);
    // The same fill again writes the same bytes.
    ASSERT_TRUE(Rect({100, 200, 300, 250}));
    EXPECT_EQ(Polygon(), got);
}

}  // namespace
}  // namespace vn::test
