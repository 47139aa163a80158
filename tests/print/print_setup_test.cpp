// varno print's print settings as a user gives them on the command line:
// each value of each option read back from the job's PJL lines and page
// select, each value the printer does not offer refused with what it
// offers, and a landscape page of text, a path and an image decoded and
// compared with what the script drew.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/pcl_page.h"
#include "support/pdl_tokens.h"
#include "support/pe_decoder.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

class PrintSetupTest : public VarnoHostTest {
protected:
    // Prints `doc` on the sample printer with these options; the stream.
    std::string Print(const std::string& doc, const std::vector<std::string>& options) {
        const std::string script = Root() + "/setup.vdoc";
        WriteTextFile(script, doc);
        std::vector<std::string> args = {"print", "--printer", kSamplePrinter, "--input", script,
                                         "--output", Root() + "/setup.pcl"};
        args.insert(args.end(), options.begin(), options.end());
        const VarnoResult r = Varno(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return r.status == 0 ? ReadTextFile(Root() + "/setup.pcl") : std::string();
    }
};

// The value of the first PCL sequence named `name` ("*cX"), or -1.
long FirstValue(const std::vector<PdlToken>& tokens, const std::string& name) {
    for (const PdlToken& t : tokens)
        if (t.kind == PdlKind::PclEsc && t.name == name) return std::atol(t.value.c_str());
    return -1;
}

// What the sample PDD says, in its own units: papers' PCL codes ("Letter":
// "2", "A4": "26", "Legal": "3", the custom paper "101"), input slots
// (Upper 1, Lower 4, Manual 2, LargeCap 5), media values (Plain 0, Bond 1,
// Transparency 2) and imageable areas in points (Letter 12 12 600 780, A4
// 12 12 583 830, Legal 12 12 600 996, custom margins 12 all round). The
// picture frame is the printable area in 1/720 inch.
struct SetupCase {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> present;  // Summarize forms the job holds
    std::vector<std::string> absent;   // and those it must not
    double frameWidth, frameLength;    // 1/720 inch, within one unit
};

// 1/720 inch of a length in millimetres.
double Units(double mm) { return mm * 720 / 25.4; }

const char kOnePage[] = "page\nfont 12 Courier\ntext 36 54 Settings\nline 72 144 288 144\n";

TEST_F(PrintSetupTest, EachOptionReachesTheJob) {
    InstallSample();
    const std::vector<std::string> noMedia = {"&l0M", "&l1M", "&l2M"};
    const std::vector<SetupCase> cases = {
        {"the printer's defaults", {},
         {"&l2A", "&l0O", "&l1X", "&l1H", "@PJL SET ORIENTATION = PORTRAIT", "@PJL SET RESOLUTION=600"},
         {"@PJL SET RENDERMODE = GRAYSCALE", "&b1M", "&l0M", "&l1M", "&l2M"}, 5880, 7680},
        {"A4 by name", {"--paper", "A4"}, {"&l26A"}, {"&l2A"}, 5710, 8180},
        {"Legal by its display name, in any case", {"--paper", "us legal"}, {"&l3A"}, {"&l2A"}, 5880, 9840},
        {"A4 by its id", {"--paper", "9"}, {"&l26A"}, {"&l2A"}, 5710, 8180},
        {"the custom paper", {"--paper-size", "150x250"}, {"&l101A"}, {"&l2A"}, Units(150) - 240, Units(250) - 240},
        {"the custom paper named", {"--paper", "Custom Size", "--paper-size", "100.5x300"}, {"&l101A"}, {},
         Units(100.5) - 240, Units(300) - 240},
        {"landscape", {"--orientation", "landscape"}, {"&l1O", "@PJL SET ORIENTATION = LANDSCAPE"},
         {"&l0O", "@PJL SET ORIENTATION = PORTRAIT"}, 7680, 5880},
        {"portrait", {"--orientation", "portrait"}, {"&l0O", "@PJL SET ORIENTATION = PORTRAIT"}, {"&l1O"}, 5880,
         7680},
        {"landscape A4", {"--paper", "A4", "--orientation", "landscape"}, {"&l26A", "&l1O"}, {}, 8180, 5710},
        {"uncollated copies: each page three times", {"--copies", "3"}, {"&l3X"}, {"@PJL SET QTY=3"}, 5880, 7680},
        {"collated copies: the job three times", {"--copies", "3", "--collate"}, {"@PJL SET QTY=3", "&l1X"},
         {"&l3X"}, 5880, 7680},
        {"the first tray", {"--tray", "0"}, {"&l1H"}, {"&l4H"}, 5880, 7680},
        {"the second tray", {"--tray", "1"}, {"&l4H"}, {"&l1H"}, 5880, 7680},
        {"manual feed", {"--tray", "2"}, {"&l2H"}, {"&l1H"}, 5880, 7680},
        {"the fourth tray", {"--tray", "3"}, {"&l5H"}, {"&l1H"}, 5880, 7680},
        // Two pages a sheet place the page by the tray's index, not its id.
        {"the second tray with two pages a sheet", {"--tray", "1", "--nup", "2"}, {"&l4H"}, {"&l1H"}, 0, 0},
        {"300 dpi", {"--resolution", "300x300"},
         {"@PJL SET RESOLUTION=300", "@PJL COMMENT for Varno ColorLaser 9000 at 300 by 300 DPI", "&u300D",
          "*t300R", "*p150X", "*p225Y"},
         {"@PJL SET RESOLUTION=600", "&u600D"}, 5880, 7680},
        {"600 dpi asked", {"--resolution", "600x600"}, {"@PJL SET RESOLUTION=600", "&u600D", "*p300X"}, {}, 5880,
         7680},
        // PCL states one resolution: a job of 600 by 1200 dpi is drawn and
        // positioned at the 1200 its commands state, so 36 pt is 600 dots.
        {"600 by 1200 dpi", {"--resolution", "600x1200"},
         {"@PJL SET RESOLUTION=1200", "&u1200D", "*t1200R", "*p600X", "*p900Y"},
         {"@PJL SET RESOLUTION=600", "&u600D", "*t600R", "*p300X"}, 5880, 7680},
        {"bond", {"--media", "Bond"}, {"&l1M"}, {"&l0M", "&l2M"}, 5880, 7680},
        {"transparency by its display name", {"--media", "transparency"}, {"&l2M"}, {"&l0M", "&l1M"}, 5880, 7680},
        {"plain paper is the printer's own media", {"--media", "Plain"}, {}, noMedia, 5880, 7680},
        {"monochrome", {"--mono"}, {"@PJL SET RENDERMODE = GRAYSCALE", "&b1M"}, {}, 5880, 7680},
        {"all at once", {"--paper", "A4", "--orientation", "landscape", "--tray", "1", "--copies", "2", "--media",
                         "Bond", "--mono"},
         {"&l26A", "&l1O", "&l4H", "&l2X", "&l1M", "&b1M"}, {"&l1H", "&l2A"}, 8180, 5710},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pcl = Print(kOnePage, c.options);
        const PdlParse parse = ParsePdl(pcl);
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        for (const std::string& want : c.present)
            EXPECT_GT(CountOf(parse.tokens, want), 0u) << want << " in " << Summarize(parse.tokens).substr(0, 2000);
        for (const std::string& unwanted : c.absent) EXPECT_EQ(CountOf(parse.tokens, unwanted), 0u) << unwanted;
        if (c.frameWidth > 0) {
            EXPECT_NEAR(FirstValue(parse.tokens, "*cX"), c.frameWidth, 1.0);
            EXPECT_NEAR(FirstValue(parse.tokens, "*cY"), c.frameLength, 1.0);
        }
    }
}

// A value the printer does not offer, or one of the wrong form, stops the
// job before it starts: one line naming what the printer offers, a
// non-zero exit and no output.
struct Refusal {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> named;  // texts the error line holds
};

TEST_F(PrintSetupTest, ValuesThePrinterDoesNotOfferAreRefused) {
    InstallSample();
    const std::vector<Refusal> cases = {
        {"a paper it lacks", {"--paper", "A3"}, {"'A3'", "US Letter (1)", "A4 (9)", "US Legal (5)", "Custom Size"}},
        {"a paper id it lacks", {"--paper", "8"}, {"'8'", "A4 (9)"}},
        {"a custom paper too small", {"--paper-size", "10x10"}, {"76.2 to 215.9 mm wide", "127.0 to 457.2 mm long"}},
        {"a custom paper too long", {"--paper-size", "100x500"}, {"127.0 to 457.2 mm long"}},
        {"a custom size for another paper", {"--paper", "A4", "--paper-size", "150x250"}, {"custom paper", "A4"}},
        {"a custom size of the wrong form", {"--paper-size", "150"}, {"WIDTHxLENGTH"}},
        {"a custom size no devmode holds", {"--paper-size", "150x4000"}, {"WIDTHxLENGTH"}},
        {"a sideways orientation", {"--orientation", "sideways"}, {"portrait or landscape"}},
        {"no copies", {"--copies", "0"}, {"'0'"}},
        {"more copies than it prints", {"--copies", "1000"}, {"1 to 999"}},
        {"a tray beyond its bins", {"--tray", "4"}, {"0 Tray 1", "1 Tray 2", "2 Manual Feed", "3 High Capacity Feeder"}},
        {"a tray that is not a number", {"--tray", "upper"}, {"'upper'"}},
        {"a resolution it lacks", {"--resolution", "1200x1200"}, {"1200x1200", "600x600, 600x1200, 300x300"}},
        {"a resolution of one number", {"--resolution", "600"}, {"XxY"}},
        {"a media type it lacks", {"--media", "Glossy"}, {"'Glossy'", "Plain, Bond, Transparency"}},
        {"an option without its value", {"--paper"}, {"--paper"}},
    };
    const std::string out = Root() + "/refused.pcl";
    WriteTextFile(Root() + "/one.vdoc", kOnePage);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"print", "--printer", kSamplePrinter, "--input", Root() + "/one.vdoc",
                                         "--output", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const VarnoResult r = Varno(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        for (const std::string& n : c.named) EXPECT_NE(r.err.find(n), std::string::npos) << n << " in " << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(PrintSetupTest, CollationOnlyWhereThePrinterCollates) {
    const std::string pdd = WriteSample(Root() + "/nocollate", {{"*Collate: True", "*Collate: False"}});
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Plain"}).status, 0);
    WriteTextFile(Root() + "/one.vdoc", kOnePage);
    const std::string out = Root() + "/c.pcl";
    const VarnoResult refused =
        Varno({"print", "--printer", "Plain", "--input", Root() + "/one.vdoc", "--output", out, "--copies", "2",
               "--collate"});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(CountLines(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("does not collate"), std::string::npos) << refused.err;
    const VarnoResult copies =
        Varno({"print", "--printer", "Plain", "--input", Root() + "/one.vdoc", "--output", out, "--copies", "2"});
    ASSERT_EQ(copies.status, 0) << copies.err;
    const PdlParse parse = ParsePdl(ReadTextFile(out));
    EXPECT_EQ(CountOf(parse.tokens, "&l2X"), 1u);
}

// Colours as the decoded page holds them, 0x00BBGGRR.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

// A landscape page keeps the script's coordinates those of the page as it
// is read: points from the top-left corner of the turned page's printable
// area. Each object lies where a portrait Letter page has no room (its
// printable area is 4900 dots wide), so none can land there by chance.
TEST_F(PrintSetupTest, ALandscapePageIsDrawnAsTheScriptSaysIt) {
    InstallSample();
    std::filesystem::copy_file(Samples() + "ramp24.bmp", Root() + "/ramp24.bmp");
    // At 600 dpi a point is 600 / 72 dots: 600 pt is 5000 dots, 54 pt 450.
    const std::string pcl = Print("page\n"
                                  "font 12 Courier\n"
                                  "text 600 54 Turned\n"
                                  "pen 1\n"
                                  "polyline 576 72 720 72 720 144\n"
                                  "image ramp24.bmp 612 360\n",
                                  {"--orientation", "landscape"});
    const PdlParse parse = ParsePdl(pcl);
    ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
    // The page is turned and its frame is the landscape printable area.
    EXPECT_EQ(CountOf(parse.tokens, "&l1O"), 1u);
    EXPECT_EQ(FirstValue(parse.tokens, "*cX"), 7680);
    EXPECT_EQ(FirstValue(parse.tokens, "*cY"), 5880);
    // HP-GL/2 spans the landscape area in dots: 768 by 588 points.
    bool scaled = false;
    for (const PdlToken& t : parse.tokens) scaled |= t.kind == PdlKind::Hpgl && t.name == "SC" &&
                                                     t.params.rfind("0,6400,0,4900", 0) == 0;
    EXPECT_TRUE(scaled) << Summarize(parse.tokens).substr(0, 3000);
    // The text starts at its point.
    EXPECT_NE(pcl.find("\x1b*p5000x450YTurned"), std::string::npos);
    // The path's vertices, in dots.
    const std::vector<PenMove> moves = AllMoves(TracePlot(parse.tokens));
    const std::vector<PenMove> want = {{4800, 600, false}, {6000, 600, true}, {6000, 1200, true}};
    bool drawn = false;
    for (size_t i = 0; i + want.size() <= moves.size() && !drawn; ++i)
        drawn = std::equal(want.begin(), want.end(), moves.begin() + static_cast<long>(i));
    EXPECT_TRUE(drawn);
    // The image, 64 x 48 pixels at 612 x 360 points (5100 x 3000 dots):
    // red 255 - 4x, green 5y, blue 4x, upright on the turned page.
    const PclPage page = DecodePclPage(pcl, PclPageOptions{6400, 4900, 600, 1});
    ASSERT_TRUE(page.errors.empty()) << page.errors.front();
    for (int y : {0, 17, 47})
        for (int x : {0, 31, 63})
            EXPECT_EQ(page.At(5100 + x, 3000 + y), Rgb(255 - 4 * x, 5 * y, 4 * x)) << x << "," << y;
    EXPECT_EQ(page.At(5100 + 64, 3000), 0xFFFFFFu);
    EXPECT_EQ(page.At(5100, 3000 + 48), 0xFFFFFFu);
}


// Where a page's text, path and image land on the paper, in points from the
// top-left of the printable area, read as a printer reads the stream: PCL
// positions in the stated unit of measure, HP-GL/2 user units through the
// picture frame they are scaled to, raster at the stated raster resolution.
struct Landing {
    double textX = -1, textY = -1;
    std::vector<std::pair<double, double>> path;
    double left = -1, top = -1, right = -1, bottom = -1;  // the image's painted box
};

Landing Land(const std::string& pcl, const std::string& text) {
    Landing out;
    const PdlParse parse = ParsePdl(pcl);
    EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
    const long unit = FirstValue(parse.tokens, "&uD");
    const long raster = FirstValue(parse.tokens, "*tR");
    EXPECT_GT(unit, 0);
    EXPECT_EQ(raster, unit);  // one resolution for positions and raster
    if (unit <= 0) return out;
    const double frameX = FirstValue(parse.tokens, "*cX") / 10.0, frameY = FirstValue(parse.tokens, "*cY") / 10.0;
    std::smatch m;
    const std::regex at("\x1b\\*p(-?\\d+)x(-?\\d+)Y" + text);
    if (std::regex_search(pcl, m, at)) {
        out.textX = std::stod(m[1]) * 72 / unit;
        out.textY = std::stod(m[2]) * 72 / unit;
    }
    double scX = 0, scY = 0;
    for (const PdlToken& t : parse.tokens)
        if (t.kind == PdlKind::Hpgl && t.name == "SC" && scX == 0)
            std::sscanf(t.params.c_str(), "0,%lf,0,%lf", &scX, &scY);
    EXPECT_GT(scX, 0);
    EXPECT_GT(scY, 0);
    if (scX > 0 && scY > 0)
        for (const PenMove& mv : AllMoves(TracePlot(parse.tokens)))
            out.path.emplace_back(static_cast<double>(mv.x) * frameX / scX, static_cast<double>(mv.y) * frameY / scY);
    // The image lies in the page's top-left 240 by 360 points; the decoded
    // page is kept to that corner.
    const long w = 240 * unit / 72, h = 360 * unit / 72;
    const PclPage page = DecodePclPage(pcl, PclPageOptions{w, h, static_cast<int>(unit), 1});
    EXPECT_TRUE(page.errors.empty()) << page.errors.front();
    long l = w, t = h, r = -1, b = -1;
    for (long y = 0; y < page.height; ++y)
        for (long x = 0; x < page.width; ++x)
            if (page.At(x, y) != 0xFFFFFFu) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
            }
    if (r > 0) {
        out.left = l * 72.0 / unit, out.top = t * 72.0 / unit;
        out.right = r * 72.0 / unit, out.bottom = b * 72.0 / unit;
    }
    return out;
}

// A job whose x and y resolutions differ puts everything where, and at the
// size, the script drew it, as an even one does: text, a path and an image
// stretched to a size in points land on the same points at 600 by 600 and
// at 600 by 1200 dpi.
TEST_F(PrintSetupTest, UnevenResolutionsPlaceThePageAsEvenOnesDo) {
    InstallSample();
    std::filesystem::copy_file(Samples() + "ramp24.bmp", Root() + "/ramp24.bmp");
    const std::string doc = "page\n"
                            "font 12 Courier\n"
                            "text 90 60 Where\n"
                            "pen 1\n"
                            "polyline 216 72 360 72 360 216\n"
                            "stretch ramp24.bmp 144 288 72 36\n";
    const Landing even = Land(Print(doc, {"--resolution", "600x600"}), "Where");
    const Landing uneven = Land(Print(doc, {"--resolution", "600x1200"}), "Where");
    for (const Landing* l : {&even, &uneven}) {
        SCOPED_TRACE(l == &even ? "600x600" : "600x1200");
        EXPECT_NEAR(l->textX, 90, 0.5);
        EXPECT_NEAR(l->textY, 60, 0.5);
        const std::vector<std::pair<double, double>> want = {{216, 72}, {360, 72}, {360, 216}};
        bool drawn = false;
        for (size_t i = 0; i + want.size() <= l->path.size() && !drawn; ++i) {
            drawn = true;
            for (size_t k = 0; k < want.size(); ++k)
                drawn = drawn && std::abs(l->path[i + k].first - want[k].first) < 0.5 &&
                        std::abs(l->path[i + k].second - want[k].second) < 0.5;
        }
        EXPECT_TRUE(drawn);
        EXPECT_NEAR(l->left, 144, 0.5);
        EXPECT_NEAR(l->top, 288, 0.5);
        EXPECT_NEAR(l->right, 216, 0.5);
        EXPECT_NEAR(l->bottom, 324, 0.5);
    }
}

}  // namespace
}  // namespace vn::test
