// Printer-side clipping of fills, strokes, stroke-and-fills and brush
// rectangles: input windows per clip rectangle, and the clip loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "graphics/ddi/engines.h"
#include "graphics/pcl/brush.h"
#include "graphics/vector/hpglclip.h"
#include "graphics/vector/hpglpath.h"
#include "path_fixture.h"
#include "vnplat/memory.h"

namespace vn::test {
namespace {

constexpr MIX kCopyPen = 0x0D0D;
constexpr ROP4 kPatCopy = 0xF0F0;

enum class Op { Fill, Stroke, StrokeAndFill, PatCopy };
enum class Clip { None, RectHolds, RectCuts, Three, ThreeEmptyEnd, NoRects };

// The square (100, 100)-(200, 200) drawn, and each kind of clip for it.
std::unique_ptr<GdiClip> MakeClip(Clip kind) {
    const RECTL a{0, 0, 150, 150}, b{150, 0, 400, 150}, c{0, 150, 400, 400};
    switch (kind) {
    case Clip::None: return nullptr;
    case Clip::RectHolds: return std::make_unique<GdiClip>(std::vector<RECTL>{{0, 0, 1000, 1000}});
    case Clip::RectCuts: return std::make_unique<GdiClip>(std::vector<RECTL>{{150, 120, 400, 400}});
    case Clip::Three: return std::make_unique<GdiClip>(std::vector<RECTL>{a, b, c});
    case Clip::ThreeEmptyEnd:
        return std::make_unique<GdiClip>(std::vector<RECTL>{a, b, c}, GdiClip::End::EmptyBatch);
    case Clip::NoRects: return std::make_unique<GdiClip>(std::vector<RECTL>{});
    }
    return nullptr;
}

class ClipTest : public PathTest {
protected:
    ClipTest() { path_.Add(PD_BEGINSUBPATH | PD_CLOSEFIGURE, Fxs({{100, 100}, {200, 100}, {200, 200}, {100, 200}})); }
    BOOL Draw(Op op, CLIPOBJ* clip) {
        RECTL rect{100, 100, 200, 200};
        switch (op) {
        case Op::Fill:
            return PDLFillPath(nullptr, path_.Get(), clip, &fill_, nullptr, kCopyPen, FP_WINDINGMODE, pdev_);
        case Op::Stroke:
            return PDLStrokePath(nullptr, path_.Get(), clip, nullptr, &stroke_, nullptr, pen_.Get(), kCopyPen, pdev_);
        case Op::StrokeAndFill:
            return PDLStrokeAndFillPath(nullptr, path_.Get(), clip, nullptr, &stroke_, pen_.Get(), &fill_, nullptr,
                                        kCopyPen, FP_WINDINGMODE, pdev_);
        case Op::PatCopy: return PDL_PatCopy(pdev_, clip, &rect, &fill_, nullptr, kPatCopy);
        }
        return FALSE;
    }
    GdiPath path_;
    GdiLineAttrs pen_{false, 1};
    BRUSHOBJ fill_{0x0000FF, nullptr, 0};
    BRUSHOBJ stroke_{0x00FF00, nullptr, 0};
};

struct ClipCase {
    Op op;
    Clip clip;
    std::string commands;
};

// Windows as IW left,bottom,right,top of each rectangle.
const std::string kThreeWindows[] = {"0,150,150,0", "150,150,400,0", "0,400,400,150"};

const ClipCase kClipCases[] = {
    {Op::Fill, Clip::None, "PE PM PE PM FP"},
    {Op::Fill, Clip::RectHolds, "PE PM PE PM FP"},
    {Op::Fill, Clip::RectCuts, "IW PE PM PE PM FP"},
    {Op::Fill, Clip::Three, "PE PM PE PM IW FP IW FP IW FP"},
    {Op::Fill, Clip::ThreeEmptyEnd, "PE PM PE PM IW FP IW FP IW FP"},
    {Op::Fill, Clip::NoRects, "PE PM PE PM"},
    {Op::Stroke, Clip::None, "PE"},
    {Op::Stroke, Clip::RectHolds, "PE"},
    {Op::Stroke, Clip::RectCuts, "IW PE"},
    {Op::Stroke, Clip::Three, "IW PE IW PE IW PE"},
    {Op::Stroke, Clip::ThreeEmptyEnd, "IW PE IW PE IW PE"},
    {Op::Stroke, Clip::NoRects, ""},
    {Op::StrokeAndFill, Clip::None, "PE PM PE PM FP EP"},
    {Op::StrokeAndFill, Clip::RectCuts, "IW PE PM PE PM FP EP"},
    {Op::StrokeAndFill, Clip::Three, "PE PM PE PM IW FP EP IW FP EP IW FP EP"},
    {Op::StrokeAndFill, Clip::NoRects, "PE PM PE PM"},
    {Op::PatCopy, Clip::None, "PE RR"},
    {Op::PatCopy, Clip::RectHolds, "PE RR"},
    {Op::PatCopy, Clip::RectCuts, "IW PE RR"},
    {Op::PatCopy, Clip::Three, "PE PM PE PM IW FP IW FP IW FP"},
    {Op::PatCopy, Clip::NoRects, "PE PM PE PM"},
};

// The commands after the polygon's end, with their parameters.
std::string StepsAfterPolygon(const PlotTrace& trace) {
    std::string out;
    bool seenEnd = false;
    for (const PlotStep& s : trace.steps) {
        if (s.name == "PM" && s.params == "2") seenEnd = true;
        else if (seenEnd) out += (out.empty() ? "" : " ") + s.name + s.params;
    }
    return out;
}

std::string LastWindow(const PlotTrace& trace) {
    std::string window = "none";
    for (const PlotStep& s : trace.steps)
        if (s.name == "IW") window = s.params;
    return window;
}

class ClipCaseTest : public ClipTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipCaseTest, WindowsAndDrawing) {
    const ClipCase& c = GetParam();
    std::unique_ptr<GdiClip> clip = MakeClip(c.clip);
    ASSERT_TRUE(Draw(c.op, clip ? clip->Get() : nullptr));
    const PlotTrace trace = TakeTrace();
    EXPECT_EQ(PathCommands(trace), c.commands);
    std::vector<std::string> windows;
    for (const PlotStep& s : trace.steps)
        if (s.name == "IW") windows.push_back(s.params);
    if (c.clip == Clip::RectCuts) {
        EXPECT_EQ(windows, std::vector<std::string>{"150,400,400,120"});
    } else if (c.clip == Clip::Three || c.clip == Clip::ThreeEmptyEnd) {
        EXPECT_EQ(windows, std::vector<std::string>(std::begin(kThreeWindows), std::end(kThreeWindows)));
        EXPECT_EQ(clip->EnumStarts(), 1);
    } else {
        EXPECT_TRUE(windows.empty());
    }
    // The window flag says whether a window is left in force.
    EXPECT_EQ((pdev_->gs.validBits & GSV_CLIP_WINDOW) != 0, !windows.empty());
}

std::string ClipCaseName(const ::testing::TestParamInfo<ClipCase>& info) {
    static const char* const kOps[] = {"Fill", "Stroke", "StrokeAndFill", "PatCopy"};
    static const char* const kClips[] = {"NoClip", "RectHolds", "RectCuts", "Three", "ThreeEmptyEnd", "NoRects"};
    return std::string(kOps[int(info.param.op)]) + kClips[int(info.param.clip)];
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipCaseTest, ::testing::ValuesIn(kClipCases), ClipCaseName);

// A window left by an earlier call is removed ("IW;") by a call whose clip
// holds what it draws, and by one without a clip.
TEST_F(ClipTest, EarlierWindowIsCleared) {
    for (Clip kind : {Clip::RectHolds, Clip::None}) {
        pdev_->gs.validBits |= GSV_CLIP_WINDOW;
        std::unique_ptr<GdiClip> clip = MakeClip(kind);
        ASSERT_TRUE(Draw(Op::Fill, clip ? clip->Get() : nullptr));
        const PlotTrace trace = TakeTrace();
        EXPECT_EQ(PathCommands(trace), "IW PE PM PE PM FP");
        EXPECT_EQ(trace.steps[0].name == "IW" ? trace.steps[0].params : "", "");
        EXPECT_EQ(pdev_->gs.validBits & GSV_CLIP_WINDOW, 0u);
    }
}

// Stroke and fill over three windows: the stroke pen outlines the polygon
// in each, and the fill pen comes back before every later window.
TEST_F(ClipTest, StrokeAndFillSwitchesPensPerWindow) {
    std::unique_ptr<GdiClip> clip = MakeClip(Clip::Three);
    ASSERT_TRUE(Draw(Op::StrokeAndFill, clip->Get()));
    EXPECT_EQ(StepsAfterPolygon(TakeTrace()),
              "IW0,150,150,0 FP1 SP2 EP SP1 IW150,150,400,0 FP1 SP2 EP SP1 IW0,400,400,150 FP1 SP2 EP");
}

// On a monochrome device the fill pen is restored through its colour, and
// the stroke pen is pen 0 in the stroke colour.
TEST_F(ClipTest, MonochromeStrokeAndFillRestoresByColour) {
    MakeMonochrome();
    fill_.iSolidColor = 0xFFFFFF;  // white: pen 0 on a monochrome device
    stroke_.iSolidColor = 0x000000;
    std::unique_ptr<GdiClip> clip = MakeClip(Clip::Three);
    ASSERT_TRUE(Draw(Op::StrokeAndFill, clip->Get()));
    const PlotTrace trace = TakeTrace();
    EXPECT_EQ(StepsAfterPolygon(trace), "IW0,150,150,0 FP1 SP1 EP SP0 IW150,150,400,0 FP1 SP1 EP SP0 IW0,400,400,150 FP1 SP1 EP");
}

// The clip buffer cannot be had: the call fails, and the polygon written
// before the loop stays in the stream.
// Runs in a child process, since the handle numbers cannot be moved back.
TEST_F(ClipTest, NoClipBufferLeavesPolygon) {
    std::unique_ptr<GdiClip> clip = MakeClip(Clip::Three);
    EXPECT_EXIT(
        {
            VnTestSetNextHandleNumber(0xFFFFFFFF);  // every allocation fails from here
            const bool ok = !Draw(Op::Fill, clip->Get()) && PathCommands(TakeTrace()) == "PE PM PE PM";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ClipTest, PatCopyRectangles) {
    // One clip rectangle: the pen to the corner, then a filled rectangle.
    std::unique_ptr<GdiClip> clip = MakeClip(Clip::RectCuts);
    ASSERT_TRUE(Draw(Op::PatCopy, clip->Get()));
    PlotTrace trace = TakeTrace();
    ASSERT_EQ(StepNames(trace, {"PE", "RR"}), "PE RR");
    EXPECT_EQ(AllMoves(trace), (std::vector<PenMove>{{100, 100, false}}));
    EXPECT_EQ(trace.steps.back().params, "100,100");

    // Several: the rectangle as a polygon that closes itself.
    clip = MakeClip(Clip::Three);
    ASSERT_TRUE(Draw(Op::PatCopy, clip->Get()));
    trace = TakeTrace();
    EXPECT_EQ(AllMoves(trace),
              (std::vector<PenMove>{{100, 100, false}, {100, 200, true}, {200, 200, true}, {200, 100, true}}));

    // Under N-up a rectangle scaled to no width still gets one dot.
    MapNup(500, 1000, 200, false);
    RECTL thin{100, 100, 100, 300};
    ASSERT_TRUE(PDL_PatCopy(pdev_, nullptr, &thin, &fill_, nullptr, kPatCopy));
    trace = TakeTrace();
    EXPECT_EQ(trace.steps.back().name, "RR");
    EXPECT_EQ(trace.steps.back().params, "1,100");
    EXPECT_EQ(AllMoves(trace), (std::vector<PenMove>{{1050, 250, false}}));
}

// Under N-up sub-page clipping (scale 1:1 or more) an unclipped drawing
// gets the sub-page as its window, and a clip rectangle is cut to it.
TEST_F(ClipTest, NupSubPageWindow) {
    MapNup(1000, 0, 0, false);
    pdev_->layout.geometry.scaledPrintWidth = 180;
    pdev_->layout.geometry.scaledPrintLength = 500;
    ASSERT_TRUE(Draw(Op::Stroke, nullptr));
    PlotTrace trace = TakeTrace();
    ASSERT_EQ(PathCommands(trace), "IW PE");
    EXPECT_EQ(LastWindow(trace), "0,500,180,0");

    GdiClip wide(std::vector<RECTL>{{150, 0, 900, 400}});
    ASSERT_TRUE(Draw(Op::Stroke, wide.Get()));
    EXPECT_EQ(LastWindow(TakeTrace()), "150,400,180,0");
}

}  // namespace
}  // namespace vn::test
