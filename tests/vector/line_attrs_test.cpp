// Line attributes of strokes: caps, joins, miter limits, widths through the
// stroke's transform, user line styles, and screened vectors on monochrome
// devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graphics/ddi/engines.h"
#include "graphics/pcl/brush.h"
#include "graphics/vector/hpglpath.h"
#include "path_fixture.h"
#include "vnplat/memory.h"

namespace vn::test {
namespace {

// The commands of a trace with their parameters, for those named.
std::string Commands(const PlotTrace& trace, const std::set<std::string>& only) {
    std::string out;
    for (const PlotStep& s : trace.steps)
        if (only.count(s.name)) out += (out.empty() ? "" : " ") + s.name + s.params;
    return out;
}

XFORMOBJ Xform(float m11, float m12, float m21, float m22, float dx = 0, float dy = 0) {
    return XFORMOBJ{XFORM{m11, m12, m21, m22, dx, dy}};
}

TEST(WorldToDevice, EachTransformKind) {
    struct Case {
        XFORMOBJ xo;
        float value;
        LONG dots;
    };
    const Case cases[] = {
        {Xform(1, 0, 0, 1), 12.7f, 12},         // identity: truncated
        {Xform(1, 0, 0, 1, 30, 40), 12.7f, 12},  // offset
        {Xform(2, 0, 0, 2), 12.7f, 25},         // scale: 25.4
        {Xform(1, 0, 0, -3), 12.7f, 38},        // scale by |eM22|
        {Xform(0, 1, -1, 0), 12.7f, 12},        // a quarter turn: hypotenuse 100
        {Xform(0.7071f, 0.7071f, -0.7071f, 0.7071f), 12.7f, 11},  // 45 degrees: 70, 70 give 99
        {Xform(0.5f, 0.2f, 3.0f, 4.0f), 10.0f, 50},  // 300, 400 give 500
    };
    for (const Case& c : cases) {
        XFORMOBJ xo = c.xo;
        EXPECT_EQ(PCLWorldToDevice(&xo, c.value), c.dots) << c.value << " " << xo.xform.eM22;
    }
    EXPECT_EQ(PCLWorldToDevice(nullptr, 12.7f), 0);
}

TEST_F(PathTest, CapsJoinsAndMiter) {
    struct Case {
        bool geometric;
        ULONG cap, join;
        float miter;
        std::string want;
    };
    const Case cases[] = {
        {true, ENDCAP_SQUARE, JOIN_MITER, 0.5f, "LA1,2 LA2,1 LA3,1"},  // miter raised to 1
        {true, ENDCAP_BUTT, JOIN_MITER, 7.9f, "LA1,1 LA2,1 LA3,7"},
        {true, ENDCAP_ROUND, JOIN_ROUND, 7.9f, "LA1,4 LA2,4"},
        {true, ENDCAP_ROUND, JOIN_BEVEL, 7.9f, "LA1,4 LA2,5"},
        {false, ENDCAP_BUTT, JOIN_MITER, 7.9f, "LA1,1 LA2,1"},  // cosmetic: no miter limit
    };
    XFORMOBJ identity = Xform(1, 0, 0, 1);
    for (const Case& c : cases) {
        pdev_->gs.validBits = 0;  // every setter writes again
        GdiLineAttrs la(c.geometric, 3, c.join, c.cap, c.miter);
        EXPECT_TRUE(SetHPGLLineAttrs(pdev_, la.Get(), &identity));
        EXPECT_EQ(Commands(TakeTrace(), {"LA"}), c.want);
    }
}

TEST_F(PathTest, WidthsReachThePenWidth) {
    struct Case {
        bool geometric;
        double width;
        XFORMOBJ xo;
        LONG microns;
    };
    const Case cases[] = {
        {false, 1, Xform(5, 0, 0, 5), 42},    // cosmetic: one dot, whatever the transform
        {true, 12.7, Xform(1, 0, 0, 1), 508},  // 12 dots
        {true, 12.7, Xform(2, 0, 0, 2), 1058},  // 25 dots
        {true, 12.7, Xform(0, 1, -1, 0), 508},
    };
    for (const Case& c : cases) {
        GdiLineAttrs la(c.geometric, c.width);
        XFORMOBJ xo = c.xo;
        EXPECT_TRUE(SetHPGLLineAttrs(pdev_, la.Get(), &xo));
        EXPECT_EQ(pdev_->gs.penWidth, c.microns) << c.width;
        Take();
    }
}

// A sequence of strokes and the line-type commands each writes.
TEST_F(PathTest, UserStyles) {
    XFORMOBJ identity = Xform(1, 0, 0, 1);
    XFORMOBJ doubled = Xform(2, 0, 0, 2);
    struct Step {
        bool geometric;
        std::vector<double> style;  // empty: solid
        XFORMOBJ* xo;
        std::string want;  // UL and LT commands
        LONG unit;         // the style unit afterwards
    };
    const Step steps[] = {
        {false, {3, 1}, &identity, "UL8,75,25 LT8,2,1", 4},
        {false, {}, &identity, "LT", 4},              // solid: the style copy stays
        {false, {3, 1}, &identity, "LT8,2,1", 4},     // the same style: no new pattern
        {false, {1, 2}, &identity, "UL8,34,67 LT8,1,1", 3},  // both remainders reach half the unit
        {true, {1, 2}, &identity, "UL8,34,67 LT8,.127,1", 3},  // geometric: another style
        {true, {1, 2}, &doubled, "UL8,33,67 LT8,.254,1", 6},   // same entries, another transform: 2 and 4 dots
        {true, {1, 2}, &doubled, "", 6},                       // unchanged: line type 7 stays
        {false, {0, 0}, &identity, "LT", 6},  // nothing to divide by: solid
        {false, {3, 1}, &identity, "UL8,75,25 LT8,2,1", 4},  // the unit starts again from 0
    };
    for (const Step& s : steps) {
        GdiLineAttrs la(s.geometric, 1);
        la.SetStyle(s.style);
        EXPECT_TRUE(SetHPGLLineAttrs(pdev_, la.Get(), s.xo));
        EXPECT_EQ(Commands(TakeTrace(), {"UL", "LT"}), s.want) << s.want;
        EXPECT_EQ(pdev_->gs.styleUnit, s.unit) << s.want;
    }
    // The record's copy points at its own style array.
    EXPECT_EQ(pdev_->lineAttrs.pstyle, pdev_->styleArray);
    EXPECT_EQ(pdev_->lineAttrs.cstyle, 2u);
}

// Without memory for the style copy a styled stroke is drawn solid, and no
// copy is left behind.
// Runs in a child process, since the handle numbers cannot be moved back
// and every later allocation of the process would fail.
TEST_F(PathTest, StyleWithoutMemoryIsSolid) {
    GdiLineAttrs la(false, 1);
    la.SetStyle({3, 1});
    EXPECT_EXIT(
        {
            VnTestSetNextHandleNumber(0xFFFFFFFF);  // every allocation fails from here
            const bool ok = SetHPGLLineAttrs(pdev_, la.Get(), nullptr) &&
                            Commands(TakeTrace(), {"UL", "LT"}) == "LT" && pdev_->styleArray == nullptr &&
                            pdev_->lineAttrs.cstyle == 0u;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PathTest, ScreenedVectors) {
    struct Case {
        bool color;
        BYTE fillType;
        bool valid;
        LONG penMicrons;
        std::string want;
    };
    const Case cases[] = {
        {false, 222, true, 50, "SV22,2"},  // gray pattern, a 0.05 mm pen
        {false, 222, true, 40, "SV"},      // 0.04 mm: not screened
        {false, 22, true, 42, "SV22,2"},
        {false, 1, true, 50, ""},           // a solid fill
        {false, 222, false, 50, ""},        // the fill type is not known
        {true, 222, true, 50, ""},          // colour devices never screen
    };
    for (const Case& c : cases) {
        dm_.wPDL = c.color ? 0x8001 : 1;
        pdev_->gs.fillType = c.fillType;
        pdev_->gs.fillParam = 2;
        pdev_->gs.penWidth = c.penMicrons;
        pdev_->gs.validBits = c.valid ? GSV_FILL_TYPE : 0;
        HPGLScreenVectors(pdev_);
        EXPECT_EQ(Commands(TakeTrace(), {"SV"}), c.want);
    }
}

// A gray stroke after a gray fill on a monochrome device: the pen is
// already the gray pattern's, and the stroke is screened with that pattern
// when its pen is wide enough.
TEST_F(PathTest, GrayStrokeIsScreened) {
    MakeMonochrome();
    constexpr DWORD kGray = 0x808080;
    BRUSHOBJ gray{kGray, nullptr, 0};
    GdiPath path;
    path.Add(PD_BEGINSUBPATH, Fxs({{0, 0}, {50, 0}, {50, 50}}));
    GdiLineAttrs first(false, 1);
    ASSERT_TRUE(PDLStrokePath(nullptr, path.Get(), nullptr, nullptr, &gray, nullptr, first.Get(), 0x0D0D, pdev_));
    Take();
    for (const auto& [width, want] : {std::pair{2.0, std::string("SV22,2")}, std::pair{0.0, std::string("SV")}}) {
        // What a gray pen leaves when its pattern is made: pen 1 filling
        // with the gray level's pattern.
        GraphicsState& gs = pdev_->gs;
        ASSERT_EQ(gs.penColor[1], kGray);
        gs.validBits |= GSV_FILL_TYPE;
        gs.fillType = 222;
        gs.fillParam = 2;
        GdiLineAttrs la(false, width);
        ASSERT_TRUE(PDLStrokePath(nullptr, path.Get(), nullptr, nullptr, &gray, nullptr, la.Get(), 0x0D0D, pdev_));
        const PlotTrace trace = TakeTrace();
        EXPECT_EQ(Commands(trace, {"SV"}), want);
        EXPECT_EQ(PathCommands(trace), "PE");
    }
}

// A stroke brush without a solid colour strokes in 0x7F7F7F.
TEST_F(PathTest, PatternStrokeBrushIsMidGray) {
    std::vector<BYTE> record(RealizedBrushSize(8, 0));
    auto* rb = reinterpret_cast<RealizedBrush*>(record.data());
    rb->width = rb->height = 8;
    rb->stride = 1;
    rb->format = 1;
    rb->bitsSize = 8;
    rb->hatchCode = 7 + 6;
    BRUSHOBJ pattern{0xFFFFFFFF, rb, 0};
    BRUSHOBJ red{0x0000FF, nullptr, 0};
    GdiPath path;
    path.Add(PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{0, 0}, {50, 0}, {50, 50}}));
    GdiLineAttrs la(false, 1);
    ASSERT_TRUE(PDLStrokeAndFillPath(nullptr, path.Get(), nullptr, nullptr, &pattern, la.Get(), &red, nullptr,
                                     0x0D0D, FP_WINDINGMODE, pdev_));
    const PlotTrace trace = TakeTrace();
    const std::string pens = Commands(trace, {"PC"});
    EXPECT_NE(pens.find("PC2,127,127,127"), std::string::npos) << pens;
    EXPECT_EQ(StepNames(trace, {"FP", "EP"}), "FP EP");
}

}  // namespace
}  // namespace vn::test
