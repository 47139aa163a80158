// Paths written as HP-GL/2: the polygon and polyline forms of fills and
// strokes, checked through the decoded pen moves.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/ddi/engines.h"
#include "graphics/vector/hpglpath.h"
#include "path_fixture.h"

namespace vn::test {
namespace {

constexpr MIX kCopyPen = 0x0D0D;

struct Rec {
    FLONG flags;
    std::vector<POINTL> dots;
};

struct EmissionCase {
    const char* name;
    std::vector<Rec> records;
    std::string fillCommands;
    std::string strokeCommands;
    // The pen's path in input dots, as both forms trace it (the fill's
    // first move and a later subpath's first move are pen-up moves, as in
    // the stroke).
    std::vector<PenMove> moves;
};

const EmissionCase kCases[] = {
    {"ClosedTriangle",
     {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, {{10, 10}, {20, 10}, {10, 20}}}},
     "PE PM PE PM FP",
     "PE",
     {{10, 10, false}, {20, 10, true}, {10, 20, true}, {10, 10, true}}},
    {"TwoLineSubpaths",
     {{PD_BEGINSUBPATH, {{0, 0}, {30, 0}, {30, 30}}},
      {PD_BEGINSUBPATH | PD_CLOSEFIGURE, {{50, 50}, {60, 50}, {60, 60}}}},
     "PE PM PE PM PE PM FP",
     "PE PE",
     {{0, 0, false}, {30, 0, true}, {30, 30, true}, {50, 50, false}, {60, 50, true}, {60, 60, true},
      {50, 50, true}}},
    {"OpenThenClosedContinuation",
     {{PD_BEGINSUBPATH, {{0, 0}, {40, 0}}}, {PD_CLOSEFIGURE, {{40, 40}, {0, 40}}}},
     "PE PM PE PE PM FP",
     "PE PE",
     {{0, 0, false}, {40, 0, true}, {40, 40, true}, {0, 40, true}, {0, 0, true}}},
    // After the closing pair the pen is back at the start: a record that
    // goes on from there steps from the start.
    {"ContinuesAfterClose",
     {{PD_BEGINSUBPATH | PD_CLOSEFIGURE, {{0, 0}, {40, 0}, {40, 40}}}, {0, {{80, 80}}}},
     "PE PM PE PE PM FP",
     "PE PE",
     {{0, 0, false}, {40, 0, true}, {40, 40, true}, {0, 0, true}, {80, 80, true}}},
    {"OpenSubpathGetsNoClosingPair",
     {{PD_BEGINSUBPATH, {{0, 0}, {40, 0}, {40, 40}}}},
     "PE PM PE PM FP",
     "PE",
     {{0, 0, false}, {40, 0, true}, {40, 40, true}}},
    // Seven points after the start: two curves, the seventh dropped; the
    // close flag brings the pen back to the start.
    {"SevenPointBezier",
     {{PD_BEGINSUBPATH | PD_BEZIERS | PD_CLOSEFIGURE,
       {{0, 0}, {10, 0}, {20, 10}, {20, 20}, {20, 30}, {10, 40}, {0, 40}, {500, 500}}}},
     "PE PM PD BZ BZ PE PM FP",
     "PE PD BZ BZ PE",
     {{0, 0, false}, {10, 0, true}, {20, 10, true}, {20, 20, true}, {20, 30, true}, {10, 40, true},
      {0, 40, true}, {0, 0, true}}},
};

// The N-up mapping of a point, worked out by hand: both scales 500/1000,
// translation (1000, 200). On a turned page x' = y/2 + 200 and
// y' = 1000 - x/2 (the quadrant-1 signs, then the exchange of axes).
enum class Mapping { None, Nup, Turned };
PenMove Mapped(const PenMove& m, Mapping mapping) {
    switch (mapping) {
    case Mapping::None: return m;
    case Mapping::Nup: return PenMove{m.x / 2 + 1000, m.y / 2 + 200, m.down};
    case Mapping::Turned: return PenMove{m.y / 2 + 200, 1000 - m.x / 2, m.down};
    }
    return m;
}

class EmissionTest : public PathTest, public ::testing::WithParamInterface<std::tuple<int, Mapping>> {};

TEST_P(EmissionTest, FillAndStrokeTraceThePoints) {
    const EmissionCase& c = kCases[std::get<0>(GetParam())];
    const Mapping mapping = std::get<1>(GetParam());
    if (mapping != Mapping::None) MapNup(500, 1000, 200, mapping == Mapping::Turned);
    GdiPath path;
    for (const Rec& r : c.records) path.Add(r.flags, Fxs(r.dots));
    std::vector<PenMove> want;
    for (const PenMove& m : c.moves) want.push_back(Mapped(m, mapping));

    BRUSHOBJ black{0x000000, nullptr, 0};
    ASSERT_TRUE(PDLFillPath(nullptr, path.Get(), nullptr, &black, nullptr, kCopyPen, FP_ALTERNATEMODE, pdev_));
    PlotTrace fill = TakeTrace();
    EXPECT_EQ(PathCommands(fill), c.fillCommands) << c.name;
    EXPECT_EQ(AllMoves(fill), want) << c.name;
    ASSERT_FALSE(fill.steps.empty());
    EXPECT_EQ(fill.steps.back().name, "FP");
    EXPECT_EQ(fill.steps.back().params, "");  // even-odd
    EXPECT_TRUE(pdev_->pageFlags & PF_HAS_MARKS);

    GdiLineAttrs pen(false, 1);
    ASSERT_TRUE(PDLStrokePath(nullptr, path.Get(), nullptr, nullptr, &black, nullptr, pen.Get(), kCopyPen, pdev_));
    PlotTrace stroke = TakeTrace();
    EXPECT_EQ(PathCommands(stroke), c.strokeCommands) << c.name;
    EXPECT_EQ(AllMoves(stroke), want) << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, Mapping>>& info) {
    static const char* const kMappings[] = {"", "Nup", "Turned"};
    return std::string(kCases[std::get<0>(info.param)].name) + kMappings[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Paths, EmissionTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kCases))),
                                            ::testing::Values(Mapping::None, Mapping::Nup, Mapping::Turned)),
                         CaseName);

// The worked example: the closed triangle under the winding rule.
TEST_F(PathTest, TriangleFillBytes) {
    GdiPath path;
    path.Add(PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{10, 10}, {20, 10}, {10, 20}}));
    BRUSHOBJ black{0x000000, nullptr, 0};
    ASSERT_TRUE(PDLFillPath(nullptr, path.Get(), nullptr, &black, nullptr, kCopyPen, FP_WINDINGMODE, pdev_));
    const std::string bytes = Take();
    // 10 is written as 0xD3, 0 as 0xBF and -10 as 0xD4.
    const std::string tail = "PE<=\xD3\xD3;PMPE\xD3\xBF\xD4\xD3\xBF\xD4;PM2FP1";
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

// Points are whole dots rounded down, also below zero; the bounds use the
// same rounding with right and bottom one further.
TEST_F(PathTest, FixedPointRoundsDown) {
    GdiPath path;
    path.Add(PD_BEGINSUBPATH, {POINTFIX{-1, 31}, POINTFIX{47, -17}});
    RECTL bounds{};
    EXPECT_TRUE(GetPathBoundingBox(path.Get(), &bounds));
    EXPECT_EQ(bounds.left, -1);
    EXPECT_EQ(bounds.top, -2);
    EXPECT_EQ(bounds.right, 3);
    EXPECT_EQ(bounds.bottom, 2);
    EXPECT_TRUE(DrvCommonPath(pdev_, path.Get(), TRUE));
    EXPECT_EQ(AllMoves(TakeTrace()), (std::vector<PenMove>{{-1, 1, false}, {2, -2, true}}));

    GdiPath empty;
    EXPECT_TRUE(GetPathBoundingBox(empty.Get(), &bounds));
    EXPECT_EQ(bounds.right - bounds.left, 0);
}

// Records without points are skipped, and a fill without any polygon does
// not end one.
TEST_F(PathTest, EmptyRecordsWriteNothing) {
    GdiPath path;
    path.Add(PD_BEGINSUBPATH, {});
    EXPECT_TRUE(DrvCommonPath(pdev_, path.Get(), FALSE));
    EXPECT_EQ(Take(), "");
}

// A fill of many subpaths long enough to pass through the output buffer
// several times keeps every vertex.
TEST_F(PathTest, LongPolylineSurvivesBufferFlushes) {
    std::vector<POINTL> dots;
    std::vector<PenMove> want;
    for (LONG i = 0; i < 3000; ++i) {
        dots.push_back(POINTL{i * 7 % 5000, (i * 13) % 3000});
        want.push_back(PenMove{dots.back().x, dots.back().y, i != 0});
    }
    GdiPath path;
    path.Add(PD_BEGINSUBPATH, Fxs(dots));
    EXPECT_TRUE(DrvCommonPath(pdev_, path.Get(), TRUE));
    EXPECT_EQ(AllMoves(TakeTrace()), want);
}

}  // namespace
}  // namespace vn::test
