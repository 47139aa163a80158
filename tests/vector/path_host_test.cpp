// The path calls of the document scripts, printed by varno print through the
// driver libraries: the bundled sample's path page, the switch of filling
// with trapezoids, and the script's one-line errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pdl_tokens.h"
#include "support/pe_decoder.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

class PathHostTest : public VarnoHostTest {
protected:
    // Prints and parses; the stream must be well formed and every PE
    // command must decode.
    PlotTrace Print(const std::vector<std::string>& extra, const std::string& input = "") {
        std::vector<std::string> args = {"print", "--printer", kSamplePrinter, "--output", Root() + "/out.pcl"};
        if (!input.empty()) args.insert(args.end(), {"--input", input});
        args.insert(args.end(), extra.begin(), extra.end());
        const VarnoResult r = Varno(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(Root() + "/out.pcl"));
        EXPECT_TRUE(parse.errors.empty()) << (parse.errors.empty() ? "" : parse.errors[0]);
        PlotTrace trace = TracePlot(parse.tokens);
        EXPECT_TRUE(trace.errors.empty()) << (trace.errors.empty() ? "" : trace.errors[0]);
        return trace;
    }
};

bool HasRun(const std::vector<PenMove>& all, const std::vector<PenMove>& run) {
    return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

size_t Count(const PlotTrace& trace, const std::string& name) {
    size_t n = 0;
    for (const PlotStep& s : trace.steps) n += s.name == name;
    return n;
}

// At 600 dpi 72 points are 600 dots.
TEST_F(PathHostTest, SamplePathPageWithoutTrapezoids) {
    InstallSample();
    const PlotTrace trace = Print({"--fill-traps", "off"});
    const std::vector<PenMove> moves = AllMoves(trace);
    // polyline 72 72 216 72 216 144
    EXPECT_TRUE(HasRun(moves, {{600, 600, false}, {1800, 600, true}, {1800, 1200, true}}));
    // polygon fill winding 72 300 216 300 144 400, closed back to its start
    EXPECT_TRUE(HasRun(moves, {{600, 2500, false}, {1800, 2500, true}, {1200, 3333, true}, {600, 2500, true}}));
    // The Bezier path: start, one curve, its line back and the close.
    EXPECT_TRUE(HasRun(moves, {{600, 3750, false}, {1000, 3333, true}, {1667, 4167, true}, {2167, 3750, true},
                               {2167, 4333, true}, {600, 4333, true}, {600, 3750, true}}));
    // Three fills and the stroke-and-fill's fill and outline.
    std::vector<std::string> fills;
    for (const PlotStep& s : trace.steps)
        if (s.name == "FP") fills.push_back(s.params);
    EXPECT_EQ(fills, (std::vector<std::string>{"1", "", "1"}));
    EXPECT_EQ(Count(trace, "EP"), 1u);
    // The dashed hairline: 6 and 3 points are 50 and 25 dots.
    bool dashed = false;
    for (const PlotStep& s : trace.steps) dashed |= s.name == "UL" && s.params == "8,67,33";
    EXPECT_TRUE(dashed);
    // Filled rectangles: the image page's five brush rectangles (solid,
    // hatch, pattern, black and white) and the text page's opaque
    // background, which text output fills itself.
    EXPECT_EQ(Count(trace, "RR"), 6u);
}

// With trapezoids (the sample's default) fills and brush rectangles are
// "FT90" ... "FT91" polygons of trapezoids; strokes and stroke-and-fills stay
// HP-GL/2 paths.
TEST_F(PathHostTest, TrapezoidsTakeTheFills) {
    InstallSample();
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--fill-traps", "on"}}) {
        const PlotTrace trace = Print(extra);
        size_t opened = 0, closed = 0;
        for (const PlotStep& step : trace.steps) {
            opened += step.name == "FT" && step.params == "90";
            closed += step.name == "FT" && step.params == "91";
        }
        // Two polygons and five brush rectangles.
        EXPECT_EQ(opened, 7u);
        EXPECT_EQ(closed, 7u);
        // Each polygon's even-odd fill and the stroke-and-fill's own.
        EXPECT_EQ(Count(trace, "FP"), 8u);
        EXPECT_EQ(Count(trace, "EP"), 1u);
        EXPECT_EQ(Count(trace, "RR"), 1u);  // only the opaque text background
        EXPECT_TRUE(HasRun(AllMoves(trace), {{600, 600, false}, {1800, 600, true}, {1800, 1200, true}}));
    }
}

TEST_F(PathHostTest, FillTrapsNeedsLoadBalancing) {
    const std::string pdd = WriteSample(Root() + "/src", {{"*FillTraps: Driver\n", ""},
                                                          {"*StrokeTraps: Driver\n", ""},
                                                          {"*RasterRotation: Printer\n", ""}});
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Plain"}).status, 0);
    for (const char* value : {"on", "off"}) {
        const VarnoResult r =
            Varno({"print", "--printer", "Plain", "--output", Root() + "/x.pcl", "--fill-traps", value});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("load balancing"), std::string::npos) << r.err;
    }
    const VarnoResult bad = Varno({"print", "--printer", "Plain", "--output", Root() + "/x.pcl", "--fill-traps", "1"});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("--fill-traps takes on or off"), std::string::npos) << bad.err;
    EXPECT_NE(Varno({"print", "--help"}).out.find("--fill-traps on|off"), std::string::npos);
}

// A path of 8,000 curves across the page flattens into more edges than a
// sweep takes: the printer fills it as its polygon of curves, and the print
// warns once.
TEST_F(PathHostTest, APathTooLargeForTrapezoidsIsThePrintersPolygon) {
    InstallSample();
    std::string doc = "page\npath fill winding M 0 0 C";
    for (int i = 0; i < 8000; ++i) {
        const int side = i % 2 == 0 ? 576 : 0, y = (i * 37) % 756;
        doc += " " + std::to_string(576 - side) + " 756 " + std::to_string(side) + " 0 " + std::to_string(side) + " " +
               std::to_string(y);
    }
    doc += " Z\n";
    WriteTextFile(Root() + "/many.vdoc", doc);
    const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--output", Root() + "/out.pcl", "--input",
                                 Root() + "/many.vdoc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "varno: warning: A fill has more edges than the driver makes into trapezoids: the printer fills it "
                     "as a polygon.\n");
    const PdlParse parse = ParsePdl(ReadTextFile(Root() + "/out.pcl"));
    ASSERT_TRUE(parse.errors.empty()) << parse.errors[0];
    const PlotTrace trace = TracePlot(parse.tokens);
    // No polygon of trapezoids: the path's own, curves and all.
    for (const PlotStep& step : trace.steps) EXPECT_FALSE(step.name == "FT" && step.params == "90");
    EXPECT_EQ(Count(trace, "BZ"), 8000u);
    std::vector<std::string> fills;
    for (const PlotStep& step : trace.steps)
        if (step.name == "FP") fills.push_back(step.params);
    EXPECT_EQ(fills, std::vector<std::string>{"1"});
}

// A script of its own: every form of path, the pen and the colour.
TEST_F(PathHostTest, ScriptPathsReachThePrinter) {
    InstallSample();
    const std::string doc = Root() + "/paths.vdoc";
    WriteTextFile(doc,
                  "page\n"
                  "color #FF0000\n"
                  "pen 0.12 flat bevel\n"
                  "line 0 0 7.2 0\n"
                  "path fill alternate M 0 0 L 7.2 0 7.2 7.2 Z M 14.4 14.4 L 21.6 14.4 21.6 21.6 Z\n"
                  "path stroke winding M 0 0 C 1.2 0 2.4 1.2 2.4 2.4 L 0 2.4\n");
    const PlotTrace trace = Print({"--fill-traps", "off"}, doc);
    const std::vector<PenMove> moves = AllMoves(trace);
    EXPECT_TRUE(HasRun(moves, {{0, 0, false}, {60, 0, true}}));
    EXPECT_TRUE(HasRun(moves, {{0, 0, false}, {60, 0, true}, {60, 60, true}, {0, 0, true},
                               {120, 120, false}, {180, 120, true}, {180, 180, true}, {120, 120, true}}));
    EXPECT_TRUE(HasRun(moves, {{0, 0, false}, {10, 0, true}, {20, 10, true}, {20, 20, true}, {0, 20, true}}));
    std::string attrs, colors;
    for (const PlotStep& s : trace.steps) {
        if (s.name == "LA") attrs += s.params + " ";
        if (s.name == "PC") colors += s.params + " ";
    }
    EXPECT_NE(attrs.find("1,1 2,5"), std::string::npos) << attrs;  // flat cap, bevel join
    EXPECT_NE(colors.find("255,0,0"), std::string::npos) << colors;
}

TEST_F(PathHostTest, BadPathLinesAreOneLineErrors) {
    InstallSample();
    const std::string doc = Root() + "/bad.vdoc";
    const char* const bad[] = {
        "color red",
        "color #12345",
        "pen -1",
        "pen 1 pointy",
        "pen 1 round sharp",
        "dash",
        "dash 1 x",
        "line 0 0 1",
        "line 0 0 1 1 2 2",
        "polyline 0 0",
        "polygon fill 0 0 1 1 2 2",
        "polygon paint winding 0 0 1 1 2 2",
        "polygon fill winding 0 0 1 1",
        "path fill winding",
        "path fill winding L 1 1",
        "path fill winding M 0 0",
        "path fill winding M 0 0 C 1 1 2 2",
        "path fill winding M 0 0 Q 1 1",
        "path stroke winding M 0 0 L 1e3 1",
        "line 0 0 1 999999",
    };
    for (const char* line : bad) {
        WriteTextFile(doc, std::string("page\n") + line + "\n");
        const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--input", doc, "--output", Root() + "/b.pcl"});
        EXPECT_NE(r.status, 0) << line;
        EXPECT_EQ(CountLines(r.err), 1) << line << ": " << r.err;
        EXPECT_NE(r.err.find(doc + ":2: "), std::string::npos) << line << ": " << r.err;
    }
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// What the strokes draw: the moves outside polygon mode, less the pen-up
// placements that open a polygon or a filled rectangle, and the polygons
// that EP outlines.
std::vector<PenMove> StrokeMoves(const PlotTrace& trace) {
    std::vector<PenMove> out, polygon, placed;
    bool inPolygon = false, closed = false;
    for (size_t i = 0; i < trace.steps.size(); ++i) {
        const PlotStep& s = trace.steps[i];
        const std::string next = i + 1 < trace.steps.size() ? trace.steps[i + 1].name : "";
        if (s.name == "PM") {
            if (s.params.empty() || s.params == "0") inPolygon = true, closed = false, polygon.swap(placed);
            if (s.params == "2") inPolygon = false, closed = true;
            placed.clear();
        } else if (s.name == "EP" && closed) {
            out.insert(out.end(), polygon.begin(), polygon.end());
        } else if (!s.moves.empty()) {
            if (inPolygon) polygon.insert(polygon.end(), s.moves.begin(), s.moves.end());
            else if (next == "PM") placed.assign(s.moves.end() - 1, s.moves.end());
            else if (next != "RR" && next != "RA") out.insert(out.end(), s.moves.begin(), s.moves.end());
        }
    }
    return out;
}

TEST_F(PathHostTest, StrokesDrawTheSameWithOrWithoutTrapezoids) {
    InstallSample();
    const PlotTrace on = Print({"--fill-traps", "on"});
    const PlotTrace off = Print({"--fill-traps", "off"});
    const std::vector<PenMove> a = StrokeMoves(on), b = StrokeMoves(off);
    EXPECT_EQ(a, b);
    // The polyline, the Bezier stroke and the stroke-and-fill's outline are
    // among them; the fills are not.
    EXPECT_TRUE(HasRun(a, {{600, 600, false}, {1800, 600, true}, {1800, 1200, true}}));
    EXPECT_TRUE(HasRun(a, {{600, 3750, false}, {1000, 3333, true}, {1667, 4167, true}, {2167, 3750, true}}));
    EXPECT_FALSE(HasRun(a, {{600, 2500, false}, {1800, 2500, true}}));
    EXPECT_GT(AllMoves(on).size(), a.size());
}

}  // namespace
}  // namespace vn::test
