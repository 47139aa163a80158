// Scripts printed by varno on the sample printer, decoded and compared with
// what they drew: pattern brush colours, mirrored and off-page images,
// fills of many edges and many clip rectangles, overlapping clip
// rectangles, wide strokes near their clip and comments between drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/bmp_writer.h"
#include "support/pcl_page.h"
#include "support/pdl_tokens.h"
#include "support/pe_decoder.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

// Colours as the decoded page holds them, 0x00BBGGRR.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

// An 8 x 8 image of four quadrants: red, yellow on top, blue, green below.
uint32_t Quadrant(int x, int y) {
    if (y < 4) return x < 4 ? Rgb(255, 0, 0) : Rgb(255, 255, 0);
    return x < 4 ? Rgb(0, 0, 255) : Rgb(0, 160, 0);
}

// A trapezoid of the "FT90" polygons: left bottom, left top, right top,
// right bottom, in the plotter's units (dots here, y down).
struct Trap {
    PenMove p[4];
};

// The trapezoids of every trapezoid polygon: the moves between "FT90" and
// "FT91", four corners each (the first corner is the placing move).
std::vector<Trap> Traps(const PlotTrace& trace) {
    std::vector<Trap> out;
    bool in = false;
    std::vector<PenMove> moves;
    for (const PlotStep& s : trace.steps) {
        if (s.name == "FT" && s.params == "90") in = true, moves.clear();
        if (!in) continue;
        moves.insert(moves.end(), s.moves.begin(), s.moves.end());
        if (s.name == "FT" && s.params == "91") {
            in = false;
            for (size_t i = 0; i + 3 < moves.size(); i += 4) out.push_back(Trap{{moves[i], moves[i + 1], moves[i + 2], moves[i + 3]}});
        }
    }
    return out;
}

double At(const PenMove& a, const PenMove& b, double y) {
    if (a.y == b.y) return static_cast<double>(a.x);
    return static_cast<double>(a.x) + (static_cast<double>(b.x - a.x)) * (y - static_cast<double>(a.y)) /
                                          static_cast<double>(b.y - a.y);
}

// Whether the trapezoids cover the point.
bool Covered(const std::vector<Trap>& traps, double x, double y) {
    for (const Trap& t : traps) {
        if (y < static_cast<double>(t.p[1].y) || y > static_cast<double>(t.p[0].y)) continue;
        if (x >= At(t.p[1], t.p[0], y) && x <= At(t.p[2], t.p[3], y)) return true;
    }
    return false;
}

// The leftmost and rightmost x the trapezoids cover on a row.
std::pair<double, double> CoveredSpan(const std::vector<Trap>& traps, double y) {
    double lo = 1e18, hi = -1e18;
    for (const Trap& t : traps) {
        if (y < static_cast<double>(t.p[1].y) || y > static_cast<double>(t.p[0].y)) continue;
        lo = std::min(lo, At(t.p[1], t.p[0], y));
        hi = std::max(hi, At(t.p[2], t.p[3], y));
    }
    return {lo, hi};
}

// The leftmost and rightmost crossing of a row with the first polygon's
// outline (the moves between "PM" and "PM2").
std::pair<double, double> PolygonSpan(const PlotTrace& trace, double y) {
    std::vector<PenMove> pts;
    bool in = false;
    PenMove last{};
    for (const PlotStep& s : trace.steps) {
        if (s.name == "PM" && (s.params.empty() || s.params == "0") && pts.empty()) in = true, pts.push_back(last);
        else if (s.name == "PM" && s.params == "2" && in) break;
        else if (in) pts.insert(pts.end(), s.moves.begin(), s.moves.end());
        if (!s.moves.empty()) last = s.moves.back();
    }
    double lo = 1e18, hi = -1e18;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const PenMove& a = pts[i];
        const PenMove& b = pts[i + 1];
        if ((static_cast<double>(a.y) - y) * (static_cast<double>(b.y) - y) > 0 || a.y == b.y) continue;
        const double x = At(a, b, y);
        lo = std::min(lo, x), hi = std::max(hi, x);
    }
    return {lo, hi};
}

class AsDrawnTest : public VarnoHostTest {
protected:
    void SetUp() override {
        VarnoHostTest::SetUp();
        InstallSample();
    }
    // Prints the script; the run must succeed without a warning.
    std::string Print(const std::string& script, const std::vector<std::string>& extra = {}) {
        const VarnoResult r = PrintScript(script, Root() + "/doc.vdoc", Root() + "/out.pcl", extra);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return ReadTextFile(Root() + "/out.pcl");
    }
    PlotTrace Plot(const std::string& pcl) {
        const PdlParse parse = ParsePdl(pcl);
        EXPECT_TRUE(parse.errors.empty()) << (parse.errors.empty() ? "" : parse.errors[0]);
        PlotTrace trace = TracePlot(parse.tokens);
        EXPECT_TRUE(trace.errors.empty()) << (trace.errors.empty() ? "" : trace.errors[0]);
        return trace;
    }
    void WriteFile(const std::string& name, const std::string& bytes) { WriteTextFile(Root() + "/" + name, bytes); }
};

// A pattern brush of 24 or 32 bits prints its own colours: the pens the
// pattern fills with are its background (the top-left pixel) and its other
// colour, and the downloaded pattern marks where the other colour lies.
TEST_F(AsDrawnTest, DirectColourPatternsKeepTheirColours) {
    // Left half red, right half yellow: red and blue exchanged would give
    // blue and cyan.
    auto halves = [](int x, int) { return x < 4 ? Rgb(255, 0, 0) : Rgb(255, 255, 0); };
    struct Case {
        int bits;
        bool topDown;
    } cases[] = {{24, false}, {24, true}, {32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.topDown ? " bits, top-down" : " bits"));
        WriteFile("pat.bmp", MakeBmp(c.bits, 8, 8, c.topDown, halves));
        const auto [pens, data] = PensAndPattern(ParsePdl(Print("page\nfill 36 36 72 72 pattern pat.bmp\n")));
        EXPECT_NE(std::find(pens.begin(), pens.end(), "0,255,0,0"), pens.end()) << ::testing::PrintToString(pens);
        EXPECT_NE(std::find(pens.begin(), pens.end(), "1,255,255,0"), pens.end()) << ::testing::PrintToString(pens);
        // One byte a pixel after the 8-byte header: 1 where the yellow lies.
        ASSERT_EQ(data.size(), 8u + 64u);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(data[8 + 8 * y + x], x < 4 ? 0 : 1) << x << "," << y;
    }
}

// StretchBlt with a negative width or height mirrors the image on that
// axis, from a bottom-up or a top-down file alike.
TEST_F(AsDrawnTest, MirroredStretchesPrintTheImageFlipped) {
    struct Case {
        const char* line;  // the destination: 72 points (600 dots) each way
        bool topDown;
        bool flipX, flipY;
        long left, top;  // the destination's corner in dots
    } cases[] = {
        {"stretch img.bmp 72 36 -72 72", false, true, false, 0, 300},
        {"stretch img.bmp 36 108 72 -72", false, false, true, 300, 300},
        {"stretch img.bmp 36 108 72 -72", true, false, true, 300, 300},
        {"stretch img.bmp 108 108 -72 -72", true, true, true, 300, 300},
        {"stretch img.bmp 36 36 72 72", true, false, false, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.topDown ? " (top-down file)" : ""));
        WriteFile("img.bmp", MakeBmp(24, 8, 8, c.topDown, Quadrant));
        const std::string pcl = Print(std::string("page\n") + c.line + "\n");
        const PclPage page = DecodePclPage(pcl, PclPageOptions{1400, 1400, 600, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        // The centre of each destination quadrant shows the source quadrant
        // it mirrors.
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
                const int sx = (c.flipX ? 1 - qx : qx) * 4, sy = (c.flipY ? 1 - qy : qy) * 4;
                EXPECT_EQ(page.At(c.left + 150 + 300 * qx, c.top + 150 + 300 * qy), Quadrant(sx, sy))
                    << "quadrant " << qx << "," << qy;
            }
        EXPECT_EQ(page.At(c.left + 650, c.top + 150), 0xFFFFFFu);
    }
}

// An image that crosses the printable area's left or top edge is cut there;
// what remains prints where it was drawn.
TEST_F(AsDrawnTest, ImagesCrossingThePageEdgeAreCutInPlace) {
    WriteFile("img.bmp", MakeBmp(24, 8, 8, false, Quadrant));
    struct Case {
        const char* line;
        long x, y;  // the drawn corner in dots (off the page)
    } cases[] = {
        // -9 points is -75 dots, three source pixels of 25 dots (24 points
        // are 200 dots), so the cut falls between source pixels.
        {"stretch img.bmp -9 24 24 24", -75, 200},
        {"stretch img.bmp 24 -9 24 24", 200, -75},
        {"image img.bmp -0.6 24", -5, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const bool stretched = c.line[0] == 's';
        const long size = stretched ? 200 : 8;
        const std::string pcl = Print(std::string("page\n") + c.line + "\n");
        const PclPage page = DecodePclPage(pcl, PclPageOptions{600, 600, 600, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        for (long y = std::max(c.y, 0L); y < c.y + size; y += 3)
            for (long x = std::max(c.x, 0L); x < c.x + size; x += 3) {
                const int sx = static_cast<int>((x - c.x) * 8 / size), sy = static_cast<int>((y - c.y) * 8 / size);
                ASSERT_EQ(page.At(x, y), Quadrant(sx, sy)) << x << "," << y;
            }
        // Nothing beyond the image's far edges.
        EXPECT_EQ(page.At(c.x + size + 2, std::max(c.y, 0L) + 1), 0xFFFFFFu);
        EXPECT_EQ(page.At(std::max(c.x, 0L) + 1, c.y + size + 2), 0xFFFFFFu);
    }
}

// A polygon of 7,000 points filled with trapezoids covers what the same
// polygon covers as an HP-GL/2 polygon, row by row.
TEST_F(AsDrawnTest, FillsOfManyEdgesMatchThePrintersPolygon) {
    std::string line = "polygon fill winding";
    const int n = 7000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        char xy[64];
        std::snprintf(xy, sizeof xy, " %.3f %.3f", 200 + 150 * std::cos(a), 200 + 150 * std::sin(a));
        line += xy;
    }
    const std::string script = "page\n" + line + "\n";
    const PlotTrace polygon = Plot(Print(script, {"--fill-traps", "off"}));
    const std::vector<Trap> traps = Traps(Plot(Print(script, {"--fill-traps", "on"})));
    ASSERT_FALSE(traps.empty());
    // The circle spans dots 417 to 2917 each way around 1667.
    for (double y = 430; y < 2910; y += 37.5) {
        const auto want = PolygonSpan(polygon, y);
        const auto got = CoveredSpan(traps, y);
        ASSERT_LT(want.first, want.second) << y;
        EXPECT_NEAR(got.first, want.first, 2.0) << "row " << y;
        EXPECT_NEAR(got.second, want.second, 2.0) << "row " << y;
    }
    EXPECT_FALSE(Covered(traps, 2950, 1667));
    EXPECT_FALSE(Covered(traps, 4000, 1667));
}

// Clip rectangles: 1,600 apart from one another (more than 6,000 clip
// edges), and two that overlap, where the shared part is filled once.
TEST_F(AsDrawnTest, ClipRectanglesAllClipAndOverlapsFill) {
    // One-dot columns with one-dot gaps: column i covers dots [2i, 2i + 1).
    std::string clip = "clip";
    for (int i = 0; i < 1600; ++i) clip += " " + std::to_string(0.24 * i) + " 36 0.12 36";
    const std::vector<Trap> columns = Traps(Plot(Print("page\n" + clip + "\nfill 0 30 500 48 solid #000000\n")));
    for (int i : {0, 1, 799, 1500, 1598, 1599}) {
        EXPECT_TRUE(Covered(columns, 2 * i + 0.5, 450)) << "column " << i;
        EXPECT_FALSE(Covered(columns, 2 * i + 1.5, 450)) << "gap after " << i;
    }
    EXPECT_FALSE(Covered(columns, 3300, 450));
    EXPECT_FALSE(Covered(columns, 100.5, 250));  // above the clip

    const std::vector<Trap> pair = Traps(Plot(Print("page\nclip 156 396 60 60 180 420 60 60\n"
                                                    "polygon fill winding 120 380 400 380 120 700\n")));
    struct Point {
        const char* where;
        double x, y;  // points
        bool in;
    } points[] = {
        {"the overlap", 198, 438, true},   {"the first only", 165, 405, true}, {"the second only", 230, 470, true},
        {"the overlap's corner", 182, 422, true}, {"between them", 170, 470, false}, {"beside them", 250, 400, false},
    };
    for (const Point& p : points)
        EXPECT_EQ(Covered(pair, p.x * 600 / 72, p.y * 600 / 72), p.in) << p.where;
}

// Clip rectangles far from a drawing cost it nothing: text and a polyline
// under their clip rectangle and hundreds of small ones far down the page
// send the labels and pen moves they send under the one rectangle they
// meet, in about the same bytes, each pass under that rectangle's window.
TEST_F(AsDrawnTest, FarClipRectanglesAddNothingToADrawing) {
    std::string far;
    for (int i = 0; i < 300; ++i) far += " " + std::to_string((i * 211) % 540) + " " + std::to_string(400 + (i * 97) % 350) + " 3 3";
    std::string polyline = "polyline";
    for (int i = 0; i < 400; ++i) polyline += " " + std::to_string(20 + i) + " " + std::to_string(60 + (i * 37) % 41);
    struct Case {
        const char* what;
        const char* clip;
        const char* window;  // the clip rectangle as an input window: dots left, bottom, right, top
        std::string drawing;
    } cases[] = {
        {"text", "clip 0 40 200 20", "0,500,1667,333", "font 12 Courier\ntext 10 54 Twelve chars"},
        {"text in HP-GL/2 labels", "clip 0 40 200 20", "0,500,1667,333", "font 18 angle 900 Courier\ntext 100 58 Up"},
        {"a polyline", "clip 0 40 560 80", "0,1000,4667,333", polyline},
    };
    // The HP-GL/2 commands but the input windows, each with its pen moves;
    // and the windows.
    struct Plotted {
        std::vector<std::string> steps, windows;
    };
    auto plotted = [this](const std::string& pcl) {
        Plotted p;
        for (const PlotStep& s : Plot(pcl).steps) {
            if (s.name == "IW") {
                if (!s.params.empty()) p.windows.push_back(s.params);
                continue;
            }
            std::string step = s.name + s.params;
            for (const PenMove& m : s.moves) step += " " + std::to_string(m.x) + "," + std::to_string(m.y);
            p.steps.push_back(step);
        }
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string one = Print("page\n" + std::string(c.clip) + "\n" + c.drawing + "\n");
        const std::string many = Print("page\n" + std::string(c.clip) + far + "\n" + c.drawing + "\n");
        EXPECT_LE(many.size(), 2 * one.size());
        const Plotted want = plotted(one), got = plotted(many);
        EXPECT_TRUE(got.steps == want.steps) << got.steps.size() << " commands against " << want.steps.size();
        ASSERT_FALSE(got.windows.empty());
        EXPECT_EQ(got.windows, std::vector<std::string>(got.windows.size(), c.window));
    }
}

// A wide stroke near its clip's edge gets the clip's window: the pen's
// reach counts, not only the path.
TEST_F(AsDrawnTest, WideStrokesStayInTheirClip) {
    struct Case {
        const char* pen;
        const char* line;
        bool window;
    } cases[] = {
        // 345.6 points is 2880 dots, 50 dots (half the pen) above the clip's
        // bottom at 2900.
        {"pen 12 flat round", "line 24 345.6 48 345.6", true},
        // A square cap reaches 50 dots past the end at 460: beyond 500.
        {"pen 12 square round", "line 24 324 55.2 324", true},
        // Lines whose pen stays inside the clip (the window is not needed).
        {"pen 12 flat round", "line 24 324 42 324", false},
        {"pen 2 flat round", "line 24 324 55.2 324", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pen) + ", " + c.line);
        const PlotTrace trace =
            Plot(Print(std::string("page\nclip 12 300 48 48\n") + c.pen + "\n" + c.line + "\n", {"--fill-traps", "off"}));
        std::vector<std::string> windows;
        for (const PlotStep& s : trace.steps)
            if (s.name == "IW" && !s.params.empty()) windows.push_back(s.params);
        if (c.window) EXPECT_EQ(windows, std::vector<std::string>{"100,2900,500,2500"});
        else EXPECT_TRUE(windows.empty()) << ::testing::PrintToString(windows);
    }
}

// A comment reaches the printer through the application's escape; what the
// driver sends after it still prints: HP-GL/2 commands as commands and text
// as text, in place.
TEST_F(AsDrawnTest, CommentsBetweenDrawingsLeaveThemIntact) {
    WriteFile("img.bmp", MakeBmp(24, 8, 8, false, Quadrant));
    const char* const polygon1 = "polygon fill winding 36 36 108 36 72 108\n";
    const char* const polygon2 = "polygon fill winding 36 136 108 136 72 208\n";
    struct Case {
        const char* what;
        std::string script;
        int polygons;
        std::vector<std::string> texts;
    } cases[] = {
        {"two polygons", std::string("page\n") + polygon1 + "comment between\n" + polygon2, 2, {}},
        {"an image and a polygon", std::string("page\nimage img.bmp 36 300\ncomment between\n") + polygon2, 1, {}},
        {"two text lines", "page\nfont 12 Courier\ntext 36 36 first\ncomment between\ntext 36 72 second\n", 0,
         {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pcl = Print(c.script, {"--fill-traps", "off"});
        const PdlParse parse = ParsePdl(pcl);
        ASSERT_TRUE(parse.errors.empty()) << parse.errors[0];
        int fills = 0, comments = 0;
        std::string text;
        for (const PdlToken& t : parse.tokens) {
            if (t.kind == PdlKind::Hpgl && t.name == "FP") ++fills;
            if (t.kind == PdlKind::Hpgl && t.name == "CO") ++comments;
            if (t.kind == PdlKind::PclText) text += t.name + "|";
        }
        EXPECT_EQ(fills, c.polygons);
        EXPECT_EQ(comments, 1);
        for (const std::string& word : c.texts) EXPECT_NE(text.find(word), std::string::npos) << text;
        EXPECT_EQ(text.find("PE"), std::string::npos) << text;
        const PlotTrace trace = TracePlot(parse.tokens);
        EXPECT_TRUE(trace.errors.empty()) << (trace.errors.empty() ? "" : trace.errors[0]);
        // The last polygon's corner (108, 136) is where it was drawn.
        if (c.polygons > 0) {
            const std::vector<PenMove> moves = AllMoves(trace);
            EXPECT_NE(std::find_if(moves.begin(), moves.end(),
                                   [](const PenMove& m) { return m.x == 900 && m.y == 1133; }),
                      moves.end());
        }
    }
}

}  // namespace
}  // namespace vn::test
