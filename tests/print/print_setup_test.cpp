// varno print's print settings as a user gives them on the command line:
// each value of each option read back from the job's PJL lines and page
// select, each value the printer does not offer refused with what it
// offers, a landscape page of text, a path and an image decoded and
// compared with what the script drew, the same page at an even and at an
// uneven resolution landing on the same points, and N-up sub-pages and
// watermarks read back on their sheet, turned with their page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/pcl_page.h"
#include "support/pdl_tokens.h"
#include "support/pe_decoder.h"
#include "support/varno_host.h"
#include "records/devmode.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

class PrintSetupTest : public VarnoHostTest {
protected:
    // Prints `doc` on the sample printer with these options; the stream.
    std::string Print(const std::string& doc, const std::vector<std::string>& options) {
        const VarnoResult r = PrintScript(doc, Root() + "/setup.vdoc", Root() + "/setup.pcl", options);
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
        // positioned at the 1200 its commands state, so 36 pt is 600 dots;
        // its rasters go at 600, the finest raster resolution PCL 5 defines.
        {"600 by 1200 dpi", {"--resolution", "600x1200"},
         {"@PJL SET RESOLUTION=1200", "&u1200D", "*t600R", "*p600X", "*p900Y"},
         {"@PJL SET RESOLUTION=600", "&u600D", "*t1200R", "*p300X"}, 5880, 7680},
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
        // A cover's or an inserted sheet's TRAY is checked as --tray is.
        {"a front cover from a tray it lacks", {"--front-cover", "9"},
         {"--front-cover 9:", "0 Tray 1", "1 Tray 2", "2 Manual Feed", "3 High Capacity Feeder"}},
        {"a back cover from a tray it lacks", {"--back-cover", "4:1"},
         {"--back-cover 4:1 (TRAY 4)", "3 High Capacity Feeder"}},
        {"an inserted sheet from a tray it lacks", {"--insert", "1:3:0", "--insert", "1:4:1"},
         {"--insert 1:4:1 (TRAY 4)", "3 High Capacity Feeder"}},
        {"a resolution it lacks", {"--resolution", "1200x1200"}, {"1200x1200", "600x600, 600x1200, 300x300"}},
        {"a resolution of one number", {"--resolution", "600"}, {"XxY"}},
        {"a media type it lacks", {"--media", "Glossy"}, {"'Glossy'", "Plain, Bond, Transparency"}},
        {"an option without its value", {"--paper"}, {"--paper"}},
        // An empty name would print on the default without a word.
        {"an empty paper", {"--paper", ""}, {"--paper", "not ''"}},
        {"an empty media type", {"--media", ""}, {"--media", "not ''"}},
        // N-up counts caps does not list, though the driver takes 8.
        {"three pages a side", {"--nup", "3"}, {"--nup 3", "1, 2, 4, 6, 9, 16 pages per sheet"}},
        {"eight pages a side", {"--nup", "8"}, {"--nup 8", "1, 2, 4, 6, 9, 16 pages per sheet"}},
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

// The media type goes where a sheet starts: on every page of a simplex job,
// on the front sides only in duplex (a stock command on a back side can
// make a printer start a new sheet), sorted or not.
TEST_F(PrintSetupTest, MediaTypeIsSentWhereASheetStarts) {
    InstallSample();
    std::string doc;
    for (int k = 1; k <= 4; ++k) doc += "page\ncomment PAGE-" + std::to_string(k) + "\n";
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::vector<bool> media;  // per side, in the order they print
    } cases[] = {
        {"simplex", {"--media", "Bond"}, {true, true, true, true}},
        {"duplex", {"--media", "Bond", "--duplex", "long"}, {true, false, true, false}},
        // Sorted: two pages a side.
        {"sorted duplex", {"--media", "Bond", "--duplex", "short", "--sort", "speed"}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PdlParse parse = ParsePdl(Print(doc, c.options));
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        // The sides: what lies before each form feed.
        std::vector<bool> media(1, false);
        std::vector<std::string> values;
        for (const PdlToken& t : parse.tokens) {
            if (t.kind == PdlKind::Control && t.name == "\f") media.push_back(false);
            if (t.kind == PdlKind::PclEsc && t.name == "&lM") {
                media.back() = true;
                values.push_back(t.value);
            }
        }
        media.pop_back();  // after the last page: the job's end
        EXPECT_EQ(media, c.media) << Summarize(parse.tokens);
        for (const std::string& v : values) EXPECT_EQ(v, "1");
    }
}

// Duplex on a printer without a duplex unit is refused as collation on one
// that does not collate is, rather than printed one-sided with success.
TEST_F(PrintSetupTest, DuplexOnlyWhereThePrinterHasADuplexUnit) {
    const std::string pdd = WriteSample(Root() + "/simplex", {{"*DuplexDevice: True", "*DuplexDevice: False"}});
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Simplex"}).status, 0);
    WriteTextFile(Root() + "/one.vdoc", kOnePage);
    const std::string out = Root() + "/d.pcl";
    for (const char* mode : {"long", "short"}) {
        SCOPED_TRACE(mode);
        const VarnoResult refused =
            Varno({"print", "--printer", "Simplex", "--input", Root() + "/one.vdoc", "--output", out, "--duplex", mode});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, std::string("varno: --duplex ") + mode +
                                   ": printer 'Simplex' does not print on both sides\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const VarnoResult simplex =
        Varno({"print", "--printer", "Simplex", "--input", Root() + "/one.vdoc", "--output", out, "--duplex", "none"});
    ASSERT_EQ(simplex.status, 0) << simplex.err;
}

// The duplex commands of a stream that ask for two sides (ESC&l1S, 2S).
int TwoSidedCommands(const PdlParse& parse) {
    int n = 0;
    for (const PdlToken& t : parse.tokens) n += t.kind == PdlKind::PclEsc && t.name == "&lS" && t.value != "0";
    return n;
}

// A printer without a duplex unit is never sent a two-sided command: its
// settings page refuses the two-sided values as --duplex is refused, a
// booklet is refused, and stored settings that ask for two sides or a
// booklet anyway (written past the page) print the pages one-sided, one a
// sheet, in their own order; stored speed and duplicate orders print as
// they do on a two-sided printer, two pages a side.
TEST_F(PrintSetupTest, APrinterWithoutADuplexUnitIsNeverSentTwoSided) {
    const std::string pdd = WriteSample(Root() + "/simplex", {{"*DuplexDevice: True", "*DuplexDevice: False"}});
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Simplex"}).status, 0);
    for (const char* value : {"2", "3"}) {
        SCOPED_TRACE(value);
        const VarnoResult r = Varno({"settings", "--printer", "Simplex", "--set", std::string("duplex=") + value});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("varno: duplex=") + value +
                             ": printer 'Simplex' does not print on both sides; nothing was changed\n");
    }
    const std::string doc = Root() + "/three.vdoc", out = Root() + "/s.pcl";
    WriteTextFile(doc, "page\ncomment PAGE-1\npage\ncomment PAGE-2\npage\ncomment PAGE-3\n");
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--booklet"}, std::vector<std::string>{"--sort", "sheet-booklet"}}) {
        std::vector<std::string> args = {"print", "--printer", "Simplex", "--input", doc, "--output", out};
        args.insert(args.end(), option.begin(), option.end());
        const VarnoResult r = Varno(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "varno: " + option[0] + (option.size() > 1 ? " " + option[1] : "") +
                             ": printer 'Simplex' does not print on both sides, and a booklet needs both sides of "
                             "its sheets\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    // Stored settings of two sides bound at the short edge, as a booklet.
    HANDLE h = 0;
    const std::u16string name = FromUtf8("Simplex");
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &h, nullptr));
    std::vector<BYTE> bytes = PrinterDevmode(h, 2);
    ASSERT_GE(bytes.size(), sizeof(DRIVERDEVMODE));
    auto* dm = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
    // A booklet prints the pages in their own order; the speed (3) and
    // duplicate (2) orders print two pages a side on one-sided sheets.
    const struct {
        WORD booklet;
        std::vector<std::string> sides;
    } stored[] = {
        {0, {"\"PAGE-1\"", "\"PAGE-2\"", "\"PAGE-3\"", ""}},
        {1, {"\"PAGE-1\"", "\"PAGE-2\"", "\"PAGE-3\"", ""}},
        {2, {"\"PAGE-1\"\"PAGE-1\"", "\"PAGE-2\"\"PAGE-2\"", "\"PAGE-3\"\"PAGE-3\"", ""}},
        {3, {"\"PAGE-1\"\"PAGE-3\"", "\"PAGE-2\"", ""}},
    };
    for (const auto& [booklet, wanted] : stored) {
        SCOPED_TRACE(booklet);
        dm->dm.dmDuplex = 2;
        dm->dm.dmFields |= DM_DUPLEX;
        dm->wBooklet = booklet;
        PRINTER_INFO_8W info8{reinterpret_cast<DEVMODEW*>(bytes.data())};
        ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&info8), 0));
        const VarnoResult r = Varno({"print", "--printer", "Simplex", "--input", doc, "--output", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        EXPECT_EQ(TwoSidedCommands(parse), 0) << Summarize(parse.tokens);
        // The pages of each side, each side ended by its eject.
        std::vector<std::string> sides(1);
        for (const PdlToken& t : parse.tokens) {
            if (t.kind == PdlKind::Hpgl && t.name == "CO") sides.back() += t.params;
            if (t.kind == PdlKind::Control && t.name == "\f") sides.emplace_back();
        }
        EXPECT_EQ(sides, wanted);
        // The settings page shows the duplex the printer keeps.
        const VarnoResult shown = Varno({"settings", "--printer", "Simplex"});
        EXPECT_NE(shown.out.find("duplex = 0\n"), std::string::npos) << shown.out;
    }
    ClosePrinter(h);
}

// An option the job cannot honour as given prints the job as without it (or
// as the job prints instead) with one warning line saying so; one it
// honours prints without a word.
TEST_F(PrintSetupTest, OptionsTheJobCannotHonourSaySo) {
    InstallSample();
    const std::string doc = Root() + "/three.vdoc";
    WriteTextFile(doc, "page\ncomment PAGE-1\npage\ncomment PAGE-2\npage\ncomment PAGE-3\n");
    auto print = [&](const std::vector<std::string>& options, VarnoResult* r) {
        const std::string out = Root() + "/w.pcl";
        std::vector<std::string> args = {"print", "--printer", kSamplePrinter, "--input", doc, "--output", out};
        args.insert(args.end(), options.begin(), options.end());
        *r = Varno(args);
        return ReadTextFile(out);
    };
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> printsAs;  // the options of the job that prints
        std::string warning;                // "" none
    };
    const std::vector<Case> cases = {
        {{"--insert", "9:1:0"}, {}, "varno: warning: --insert 9:1:0: the document has 3 pages; no sheet is inserted\n"},
        {{"--insert", "2:1:0", "--insert", "4:1:1"},
         {"--insert", "2:1:0"},
         "varno: warning: --insert 4:1:1: the document has 3 pages; no sheet is inserted\n"},
        {{"--watermark-first-page"},
         {},
         "varno: warning: --watermark-first-page: no watermark is chosen (--watermark N); none prints\n"},
        {{"--booklet", "--duplex", "long"},
         {"--booklet"},
         "varno: warning: --duplex long: --booklet prints two-sided bound at the short edge\n"},
        {{"--sort", "speed", "--duplex", "long"},
         {"--sort", "speed", "--duplex", "short"},
         "varno: warning: --duplex long: --sort speed prints two-sided bound at the short edge\n"},
        {{"--insert", "3:1:0"}, {"--insert", "3:1:0"}, ""},
        {{"--watermark", "1", "--watermark-first-page"}, {"--watermark", "1", "--watermark-first-page"}, ""},
        {{"--booklet", "--duplex", "short"}, {"--booklet"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + (c.options.size() > 1 ? c.options[1] : ""));
        VarnoResult r, as;
        const std::string pcl = print(c.options, &r);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.warning);
        const std::string wanted = print(c.printsAs, &as);
        ASSERT_EQ(as.status, 0) << as.err;
        EXPECT_TRUE(pcl == wanted) << "prints otherwise than with " << c.printsAs.size() << " options";
    }
    // The booklet's sheets are bound at the short edge, never the long.
    VarnoResult r;
    const PdlParse parse = ParsePdl(print({"--booklet", "--duplex", "long"}, &r));
    EXPECT_EQ(CountOf(parse.tokens, "&l2S"), 1u);
    EXPECT_EQ(CountOf(parse.tokens, "&l1S"), 0u);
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
// picture frame they are scaled to, raster at the stated raster resolution
// (the unit up to 600 dpi).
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
    EXPECT_EQ(raster, std::min(unit, 600L));  // the unit, up to the finest raster resolution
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


// One sub-page of a sheet as the printer places it, in dots of the sheet's
// logical page (its orientation's axes, y down): the page's offset
// registration applied, the first text run with its print direction, the
// first drawn path and the watermark's anchor and label direction.
struct SubPage {
    double textX = 0, textY = 0;
    double dirX = 1, dirY = 0;  // the text's direction
    std::vector<std::pair<double, double>> path;
    bool watermark = false;
    double markX = 0, markY = 0, markDirX = 0, markDirY = 0;
};

// A position of the sheet's logical page shifted by an offset registration,
// which moves the logical page against the physical one: along the
// physical width (left) and length (top), in decipoints. A landscape
// logical page has its x along the physical length, running up the sheet,
// and its y along the physical width.
std::pair<double, double> Registered(double x, double y, long orientation, double left, double top) {
    const double dots = 600.0 / 720;
    if (orientation == 1) return {x - top * dots, y + left * dots};
    return {x + left * dots, y + top * dots};
}

// The sub-pages of a job in order, each with the sheet it is on. A sub-page
// begins at its offset registration; without N-up each sheet holds one.
struct Sheets {
    std::vector<SubPage> pages;
    size_t sheets = 0;
    double width = 0, length = 0;  // the sheet's logical page in dots
};

Sheets ReadSheets(const std::string& pcl) {
    Sheets out;
    const PdlParse parse = ParsePdl(pcl);
    EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
    EXPECT_EQ(FirstValue(parse.tokens, "&uD"), 600);
    const bool nup = FirstValue(parse.tokens, "&lU") != -1 || CountOf(parse.tokens, "&l0U") > 0;
    long orientation = 0, direction = 0;
    double x = 0, y = 0, scX = 1, scY = 1, frameX = 1, frameY = 1, left = 0, top = 0;
    bool text = false, open = false;
    SubPage sub;
    std::vector<PdlToken> hpgl;
    const auto close = [&] {
        if (!open) return;
        EXPECT_TRUE(text) << "sub-page " << out.pages.size() + 1;
        const PlotTrace trace = TracePlot(hpgl);
        for (const PlotStep& step : trace.steps)
            if (step.name == "PE" && step.moves.size() >= 3 && sub.path.empty())
                for (const PenMove& m : step.moves)
                    sub.path.push_back(Registered(m.x * frameX / scX, m.y * frameY / scY, orientation, left, top));
        out.pages.push_back(sub);
        sub = SubPage{};
        hpgl.clear();
        text = open = false;
    };
    for (size_t i = 0; i < parse.tokens.size(); ++i) {
        const PdlToken& t = parse.tokens[i];
        if (t.kind == PdlKind::Control && t.name == "\f") {
            close();
            ++out.sheets;
            left = top = 0;
            continue;
        }
        if (t.kind == PdlKind::PclEsc) {
            const bool relative = !t.value.empty() && (t.value[0] == '+' || t.value[0] == '-');
            if (t.name == "&lO") orientation = std::atol(t.value.c_str());
            if (t.name == "*cX") frameX = std::atof(t.value.c_str()) * 600 / 720, out.width = frameX;
            if (t.name == "*cY") frameY = std::atof(t.value.c_str()) * 600 / 720, out.length = frameY;
            if (t.name == "&lU") close(), open = true, left = std::atof(t.value.c_str());
            if (t.name == "&lZ") top = std::atof(t.value.c_str());
            if (t.name == "*cT" && !nup) close(), open = true;  // a page's picture frame
            if (t.name == "*pX" && !relative) x = std::atof(t.value.c_str());
            if (t.name == "*pY" && !relative) y = std::atof(t.value.c_str());
            if (t.name == "&aP") direction = std::atol(t.value.c_str());
        }
        if (!open) continue;
        if (t.kind == PdlKind::PclText && !text) {
            text = true;
            std::tie(sub.textX, sub.textY) = Registered(x, y, orientation, left, top);
            // Print directions turn counter-clockwise on the page.
            const double a = direction * 3.14159265358979 / 180;
            sub.dirX = std::round(std::cos(a)), sub.dirY = -std::round(std::sin(a));
        }
        if (t.kind != PdlKind::Hpgl) continue;
        hpgl.push_back(t);
        if (t.name == "SC") std::sscanf(t.params.c_str(), "0,%lf,0,%lf", &scX, &scY);
        if (t.name == "PA" && i + 1 < parse.tokens.size() && parse.tokens[i + 1].name == "DI") {
            double px = 0, py = 0, run = 0, rise = 0;
            std::sscanf(t.params.c_str(), "%lf,%lf", &px, &py);
            std::sscanf(parse.tokens[i + 1].params.c_str(), "%lf,%lf", &run, &rise);
            sub.watermark = true;
            std::tie(sub.markX, sub.markY) = Registered(px * frameX / scX, py * frameY / scY, orientation, left, top);
            // Label directions follow the plotter's axes, whose y runs up.
            const double n = std::hypot(run, rise);
            sub.markDirX = run / n, sub.markDirY = -rise / n;
        }
    }
    close();
    return out;
}

// Pages laid out on a sheet, read back where the printer puts them. Each
// sub-page's reading frame is taken from its text: along the text and down
// from it. In that frame its path has the shape the script drew, at one
// scale in both axes, so the content turned with the page as a whole; the
// page at that scale lies inside the sheet, the next page follows it as
// the grid reads, and the watermark lies where it lies on an unscaled page
// of that orientation (the page's centre, moved by the watermark's
// offsets), in the page's own direction turned by its angle. A landscape
// page on a two-up sheet must be turned against the sheet: unturned it fits
// only at half its size.
struct SheetCase {
    const char* label;
    std::vector<std::string> options;
    size_t sheets;
    double pageWidth, pageLength;  // the page's printable area in dots, as it reads
    bool nextAlongText;            // the second page beside the first (else below it)
    double minScale, maxScale;
    double markX, markY, markAngle;  // the watermark's offsets in 1/720 inch and angle in degrees
};

TEST_F(PrintSetupTest, SubPagesAndWatermarksTurnWithTheirPage) {
    InstallSample();
    const std::string fonts = Root() + "/windows/fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"})
        std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + file, fonts + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    const std::string doc = "page\nfont 12 Courier\ntext 72 60 One\npen 1\npolyline 216 72 360 72 360 216\n"
                            "page\nfont 12 Courier\ntext 72 60 Two\npen 1\npolyline 216 72 360 72 360 216\n";
    // The sample's watermarks: 1 centred at 45 degrees, 2 two inches above
    // the centre, level.
    const std::vector<SheetCase> cases = {
        {"portrait", {"--watermark", "2"}, 2, 4900, 6400, false, 0.99, 1.01, 0, -1440, 0},
        {"landscape", {"--orientation", "landscape", "--watermark", "2"}, 2, 6400, 4900, false, 0.99, 1.01, 0, -1440, 0},
        {"landscape at 45 degrees", {"--orientation", "landscape", "--watermark", "1"}, 2, 6400, 4900, false, 0.99,
         1.01, 0, 0, 45},
        {"portrait two-up", {"--nup", "2", "--watermark", "2"}, 1, 4900, 6400, true, 0.55, 0.8, 0, -1440, 0},
        {"landscape two-up", {"--nup", "2", "--orientation", "landscape", "--watermark", "2"}, 1, 6400, 4900, false,
         0.55, 0.8, 0, -1440, 0},
        {"landscape two-up at 45 degrees", {"--nup", "2", "--orientation", "landscape", "--watermark", "1"}, 1, 6400,
         4900, false, 0.55, 0.8, 0, 0, 45},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string pcl = Print(doc, c.options);
        const Sheets read = ReadSheets(pcl);
        const std::vector<SubPage>& subs = read.pages;
        const size_t sheets = read.sheets;
        const double sheetW = read.width, sheetL = read.length;
        ASSERT_EQ(sheets, c.sheets);
        ASSERT_EQ(subs.size(), 2u);
        std::vector<std::pair<double, double>> origins;
        for (size_t k = 0; k < subs.size(); ++k) {
            SCOPED_TRACE("sub-page " + std::to_string(k + 1));
            const SubPage& p = subs[k];
            const double dx = p.dirX, dy = p.dirY, downX = -dy, downY = dx;
            ASSERT_EQ(p.path.size(), 3u);
            // In dots of the unscaled page: the path's vertices from the text.
            const double dot = 600.0 / 72;
            const double scale = std::hypot(p.path[1].first - p.path[0].first, p.path[1].second - p.path[0].second) /
                                 (144 * dot);
            EXPECT_GE(scale, c.minScale);
            EXPECT_LE(scale, c.maxScale);
            const double want[3][2] = {{216, 72}, {360, 72}, {360, 216}};
            for (int v = 0; v < 3; ++v) {
                const double ex = p.path[v].first - p.textX, ey = p.path[v].second - p.textY;
                EXPECT_NEAR(ex * dx + ey * dy, scale * (want[v][0] - 72) * dot, 3) << v;
                EXPECT_NEAR(ex * downX + ey * downY, scale * (want[v][1] - 60) * dot, 3) << v;
            }
            // The page's top-left and its far corner lie on the sheet.
            const double ox = p.textX - scale * (72 * dot * dx + 60 * dot * downX);
            const double oy = p.textY - scale * (72 * dot * dy + 60 * dot * downY);
            const double fx = ox + scale * (c.pageWidth * dx + c.pageLength * downX);
            const double fy = oy + scale * (c.pageWidth * dy + c.pageLength * downY);
            for (const auto& [x, y] : {std::pair{ox, oy}, std::pair{fx, fy}}) {
                EXPECT_GE(x, -2);
                EXPECT_GE(y, -2);
                EXPECT_LE(x, sheetW + 2);
                EXPECT_LE(y, sheetL + 2);
            }
            origins.emplace_back(ox, oy);
            // The watermark.
            ASSERT_TRUE(p.watermark);
            const double mx = p.markX - ox, my = p.markY - oy;
            EXPECT_NEAR(mx * dx + my * dy, scale * (c.pageWidth / 2 + c.markX * 600 / 720), 3);
            EXPECT_NEAR(mx * downX + my * downY, scale * (c.pageLength / 2 + c.markY * 600 / 720), 3);
            const double a = c.markAngle * 3.14159265358979 / 180;
            EXPECT_NEAR(p.markDirX, dx * std::cos(a) - downX * std::sin(a), 0.01);
            EXPECT_NEAR(p.markDirY, dy * std::cos(a) - downY * std::sin(a), 0.01);
        }
        // Two pages a sheet: they read the same way, and the second follows
        // the first by at least a page at the least scale allowed.
        if (c.sheets == 1) {
            EXPECT_EQ(subs[0].dirX, subs[1].dirX);
            EXPECT_EQ(subs[0].dirY, subs[1].dirY);
            const double dx = subs[0].dirX, dy = subs[0].dirY;
            const double sx = origins[1].first - origins[0].first, sy = origins[1].second - origins[0].second;
            const double along = sx * dx + sy * dy, down = sx * -dy + sy * dx;
            EXPECT_NEAR(c.nextAlongText ? down : along, 0, 3);
            EXPECT_GT(c.nextAlongText ? along : down, 0.55 * (c.nextAlongText ? c.pageWidth : c.pageLength));
        }
    }
}

}  // namespace
}  // namespace vn::test
