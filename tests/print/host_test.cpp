// varno print as the README's main job runs it: install the sample printer
// into a fresh machine root, then print the sample document to a file; its
// layout options; and its one-line errors.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/varno_host.h"
#include "support/pcl_fonts.h"
#include "support/pdl_tokens.h"

namespace vn::test {
namespace {

// The number of pages of the bundled sample document ("page" lines).
size_t SamplePages() {
    const std::string text = ReadTextFile(std::string(VN_BIN_DIR) + "/samples/sample.vdoc");
    size_t pages = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, end - at, "page") == 0) ++pages;
        at = end + 1;
    }
    return pages;
}

class PrintCommandTest : public VarnoHostTest {
protected:
    const std::string& kPrinter = kSamplePrinter;
};

TEST_F(PrintCommandTest, InstallThenPrintTheSample) {
    InstallSample();
    const std::string out = Root() + "/sample.pcl";
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("Printed " + std::to_string(SamplePages()) + " pages of sample.vdoc"), std::string::npos)
        << r.out;
    const std::string pcl = ReadTextFile(out);
    ASSERT_FALSE(pcl.empty());
    EXPECT_NE(r.out.find("(" + std::to_string(pcl.size()) + " bytes)"), std::string::npos) << r.out;
    const PdlParse parse = ParsePdl(pcl);
    EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
    // The program's version file beside it names it in the job header.
    EXPECT_NE(pcl.find("@PJL COMMENT Driver Release: 020702\n@PJL COMMENT App Vers: varno 7.0 \n"), std::string::npos);

    // A document of its own: two pages.
    const std::string doc = Root() + "/two.vdoc";
    WriteTextFile(doc, "# two pages\npage\n\n   page   \r\n");
    const VarnoResult two = Varno({"print", "--printer", kPrinter, "--input", doc, "--output", Root() + "/two.pcl"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("Printed 2 pages of two.vdoc"), std::string::npos) << two.out;
    EXPECT_TRUE(ParsePdl(ReadTextFile(Root() + "/two.pcl")).errors.empty());
}

// The marks of the pages ("comment PAGE-k" lines) in the order they reach
// the printer.
std::vector<int> PageOrder(const PdlParse& parse) {
    std::vector<int> order;
    for (const PdlToken& t : parse.tokens)
        if (t.kind == PdlKind::Hpgl && t.name == "CO" && t.params.rfind("\"PAGE-", 0) == 0)
            order.push_back(std::stoi(t.params.substr(6)));
    return order;
}

struct LayoutCase {
    const char* label;
    int pages;  // of the marked document
    std::vector<std::string> options;
    std::vector<int> order;  // worked out by hand from the sort word
    size_t sheetSides;       // form feeds
};

// An 8-page document printed with layout options through the three
// libraries: the stream parses, holds one PJL job that ends with the closing
// UEL, and has the pages in the order the layout asks for. On the sample's
// default bin (normal stacking, no stapling from the bottom) a booklet also
// exchanges front and back of each sheet and reverses the sheets (sort word
// 0xC01); its rear bin stacks in reverse (sort bit 0x800).
TEST_F(PrintCommandTest, LayoutOptionsOrderTheSheets) {
    InstallSample();
    for (int pages : {3, 5, 6, 7, 8}) {
        std::string script = "# marked pages\n";
        for (int k = 1; k <= pages; ++k) script += "page\ncomment PAGE-" + std::to_string(k) + "\n";
        WriteTextFile(Root() + "/" + std::to_string(pages) + ".vdoc", script);
    }
    const std::vector<LayoutCase> cases = {
        // Unsorted: two pages a side, both sides of four sheet sides.
        {"TwoUpDuplex", 8, {"--nup", "2", "--duplex", "long"}, {1, 2, 3, 4, 5, 6, 7, 8}, 4},
        // Booklet sides 8 1 | 2 7 and 6 3 | 4 5; front and back exchanged:
        // 2 7 | 8 1 and 4 5 | 6 3; sheets reversed.
        {"Booklet", 8, {"--booklet"}, {4, 5, 6, 3, 2, 7, 8, 1}, 4},
        // On the rear bin only the sheets are reversed.
        {"BookletRearBin", 8, {"--sort", "booklet", "--bin", "1"}, {6, 3, 4, 5, 8, 1, 2, 7}, 4},
        // Speed print: 1 5 | 6 2 and 3 7 | 8 4.
        {"SpeedDuplex", 8, {"--sort", "speed", "--duplex", "short"}, {1, 5, 6, 2, 3, 7, 8, 4}, 4},
        // Each sheet a booklet of its own: 4 1 | 2 3 and 8 5 | 6 7.
        {"SheetBooklet", 8, {"--sort", "sheet-booklet"}, {4, 1, 2, 3, 8, 5, 6, 7}, 4},
        // Reverse stacking bin, four pages a sheet: the two sheets swap.
        {"ReverseFourUp", 8, {"--nup", "4", "--bin", "1"}, {5, 6, 7, 8, 1, 2, 3, 4}, 2},
        // Every page twice side by side, the last one too: its sheet is
        // completed with a blank sub-page, which playback fills with the
        // copy. In duplex the last sheet's back side is a blank one of its
        // own (a side header with the blank page type, and its eject).
        {"Duplicate5", 5, {"--sort", "duplicate"}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 5},
        {"Duplicate5Duplex", 5, {"--sort", "duplicate", "--duplex", "short"}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 6},
        // Booklets whose last sheet has blank places ("-"): three pages on
        // one sheet, - 1 | 2 3; exchanged 2 3 | - 1.
        {"Booklet3", 3, {"--booklet"}, {2, 3, 1}, 2},
        // Five: - 1 | 2 - and - 3 | 4 5; exchanged 2 - | - 1 and 4 5 | - 3;
        // sheets reversed.
        {"Booklet5", 5, {"--booklet"}, {4, 5, 3, 2, 1}, 4},
        // Six: - 1 | 2 - and 6 3 | 4 5, as above: 4 5 | 6 3, 2 - | - 1.
        {"Booklet6", 6, {"--booklet"}, {4, 5, 6, 3, 2, 1}, 4},
        // Seven: - 1 | 2 7 and 6 3 | 4 5: 4 5 | 6 3, 2 7 | - 1.
        {"Booklet7", 7, {"--booklet"}, {4, 5, 6, 3, 2, 7, 1}, 4},
        // Speed print of five: 1 5 | - 2 and 3 - | - 4.
        {"Speed5", 5, {"--sort", "speed", "--duplex", "short"}, {1, 5, 2, 3, 4}, 4},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = Root() + "/" + c.label + ".pcl";
        const std::string doc = Root() + "/" + std::to_string(c.pages) + ".vdoc";
        std::vector<std::string> args = {"print", "--printer", kPrinter, "--input", doc, "--output", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const VarnoResult r = Varno(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const std::string pcl = ReadTextFile(out);
        const PdlParse parse = ParsePdl(pcl);
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        EXPECT_EQ(PageOrder(parse), c.order);
        EXPECT_EQ(CountOf(parse.tokens, "\\f"), c.sheetSides) << Summarize(parse.tokens);
        size_t uels = 0, languages = 0;
        for (const PdlToken& t : parse.tokens) {
            uels += t.kind == PdlKind::Uel;
            languages += t.kind == PdlKind::Pjl && t.name.find("ENTER LANGUAGE") != std::string::npos;
        }
        EXPECT_EQ(uels, 2u) << "one PJL job: opened and closed by a UEL";
        EXPECT_EQ(languages, 1u);
        ASSERT_FALSE(parse.tokens.empty());
        EXPECT_EQ(parse.tokens.back().kind, PdlKind::Uel) << "the job ends with the closing UEL";
    }
}

// What the printer is told, in order: "T4" tray code 4, a page type by its
// code ("P31"), a marked page's number, "|" for every eject.
std::string SheetTrace(const PdlParse& parse) {
    std::string out;
    auto add = [&](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
    for (const PdlToken& t : parse.tokens) {
        if (t.kind == PdlKind::PclEsc && t.name == "&lH") add("T" + t.value);
        if (t.kind == PdlKind::PclEsc && t.name == "&nW") {
            const size_t at = t.data.find("INSERTION=");
            add("P" + (at == std::string::npos ? t.data : t.data.substr(at + 10)));
        }
        if (t.kind == PdlKind::Hpgl && t.name == "CO" && t.params.rfind("\"PAGE-", 0) == 0)
            add(t.params.substr(6, t.params.size() - 7));
        if (t.kind == PdlKind::Control && t.name == "\f") add("|");
    }
    return out;
}

// Covers and inserted sheets on the sample printer. Its input bins 0 to 3
// are asked for with the tray codes 1, 4, 2 and 5; the page types are the
// PDD's ("31" a blank front cover) or the default codes.
TEST_F(PrintCommandTest, CoversAndInsertedSheets) {
    InstallSample();
    std::string script;
    for (int k = 1; k <= 5; ++k) script += "page\ncomment PAGE-" + std::to_string(k) + "\n";
    const std::string doc = Root() + "/five.vdoc";
    WriteTextFile(doc, script);
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string trace;
    };
    const std::vector<Case> cases = {
        // A blank cover from bin 1; a separator sheet from bin 2 before page
        // 3 (blank, "03"); page 4 printed from bin 3 ("13").
        {"FrontCoverAndInserts",
         {"--front-cover", "1", "--insert", "3:2:0", "--insert", "4:3:1"},
         "T4 P31 | T1 1 | 2 | T2 P03 | T1 3 | T5 P13 4 | T1 5 |"},
        // Page 1 printed on the cover from bin 3 ("11"); a blank back cover
        // from bin 1 ("02").
        {"BothCovers", {"--front-cover", "3:1", "--back-cover", "1"}, "T5 P11 1 | T1 2 | 3 | 4 | 5 | T4 P02 |"},
        // A cover with pages on both its sides ("21") and a tab sheet that
        // takes its page ("23"): the sheet after them is fed from the
        // document's tray again.
        {"CoverOnBothSides", {"--front-cover", "1:2"}, "T4 P21 1 | T1 2 | 3 | 4 | 5 |"},
        {"CoverOnBothSidesDuplex", {"--front-cover", "1:2", "--duplex", "long"}, "T4 P21 1 | P21 2 | T1 3 | 4 | 5 |"},
        {"TabSheet", {"--insert", "2:1:2"}, "T1 1 | T4 P23 2 | T1 3 | 4 | 5 |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = Root() + "/" + c.label + ".pcl";
        std::vector<std::string> args = {"print", "--printer", kPrinter, "--input", doc, "--output", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const VarnoResult r = Varno(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        EXPECT_EQ(SheetTrace(parse), c.trace);
    }
}

// A printer whose plug-in keeps no insert list refuses --insert; its covers
// need no plug-in.
TEST_F(PrintCommandTest, InsertNeedsThePlugInsList) {
    namespace fs = std::filesystem;
    const std::string dir = Root() + "/other";
    fs::create_directories(dir);
    for (const char* f : {"VNCL9000.PDD", "VNCL9000.INC"}) fs::copy_file(Samples() + f, dir + "/" + f);
    fs::copy_file(VN_EMPTY_PLUGIN, dir + "/VNCL9000.so");
    const VarnoResult installed = Varno({"install", "--pdd", dir + "/VNCL9000.PDD", "--printer", "Other"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    const std::string out = Root() + "/other.pcl";
    const VarnoResult r = Varno({"print", "--printer", "Other", "--output", out, "--insert", "2:1:0"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("keeps no insert list"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    const VarnoResult cover = Varno({"print", "--printer", "Other", "--output", out, "--front-cover", "1"});
    EXPECT_EQ(cover.status, 0) << cover.err;
}

// The values of the PCL commands named `name` (as "&lH"), in stream order.
std::vector<std::string> Values(const PdlParse& parse, const std::string& name) {
    std::vector<std::string> out;
    for (const PdlToken& t : parse.tokens)
        if (t.kind == PdlKind::PclEsc && t.name == name) out.push_back(t.value);
    return out;
}

// A PDD whose declared defaults are not the first entries of their lists:
// the printer's default settings, what varno caps reports and what the
// document prints with all follow the declarations.
TEST_F(PrintCommandTest, DeclaredDefaultsAreWhatPrints) {
    const std::string pdd = WriteSample(Root() + "/src", {{"*DefaultPageSize: Letter", "*DefaultPageSize: A4"},
                                                         {"*DefaultInputSlot: Upper", "*DefaultInputSlot: Manual"},
                                                         {"*DefaultOutputBin: Top", "*DefaultOutputBin: Stapler"},
                                                         {"*DefaultResolution: 600dpi", "*DefaultResolution: 300dpi"}});
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Declared"}).status, 0);
    const VarnoResult caps = Varno({"caps", "--printer", "Declared"});
    ASSERT_EQ(caps.status, 0) << caps.err;
    for (const char* line : {"Default settings:", "Paper            A4\n", "Input bin        Manual Feed\n",
                             "Resolution       300 x 300 dpi\n"})
        EXPECT_NE(caps.out.find(line), std::string::npos) << line << "\n" << caps.out;

    const std::string out = Root() + "/declared.pcl";
    const VarnoResult r = Varno({"print", "--printer", "Declared", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const PdlParse parse = ParsePdl(ReadTextFile(out));
    ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
    // A4 is page size 26, the manual feed paper source 2, the stapler bin 3.
    EXPECT_EQ(Values(parse, "&lA"), std::vector<std::string>({"26"})) << Summarize(parse.tokens);
    EXPECT_EQ(Values(parse, "&lH"), std::vector<std::string>({"2"}));
    EXPECT_EQ(Values(parse, "&lG"), std::vector<std::string>(SamplePages(), "3"));
    EXPECT_EQ(Values(parse, "*tR"), std::vector<std::string>({"300"}));
    EXPECT_EQ(CountOf(parse.tokens, "@PJL SET RESOLUTION=300"), 1u);
}

// A PDD without output bins: no page asks for one (the printer keeps its
// own), while the paper and tray are still selected.
TEST_F(PrintCommandTest, NoOutputBinsNoBinCommand) {
    std::vector<std::pair<std::string, std::string>> edits;
    for (const char* line : {"*OutputBin Top/Face-Down Bin: 1", "*OutputBin Rear/Face-Up Bin: 2",
                             "*OutputBin Stapler/Stapler Bin: 3", "*PageStackOrder Top: Normal",
                             "*PageStackOrder Rear: Reverse", "*StapleDirection Stapler: FromBottom",
                             "*DefaultOutputBin: Top"})
        edits.emplace_back(line, "*% none");
    const std::string pdd = WriteSample(Root() + "/src", edits);
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Binless"}).status, 0);
    const std::string out = Root() + "/bins.pcl";
    const VarnoResult r = Varno({"print", "--printer", "Binless", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const PdlParse parse = ParsePdl(ReadTextFile(out));
    ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
    EXPECT_EQ(Values(parse, "&lG"), std::vector<std::string>()) << Summarize(parse.tokens);
    EXPECT_EQ(Values(parse, "&lA"), std::vector<std::string>({"2"}));
    EXPECT_EQ(Values(parse, "&lH"), std::vector<std::string>({"1"}));
}

// --duplex long binds at the long edge ("\x1b&l1S"), short at the short
// edge ("\x1b&l2S"). Two pages a side on portrait paper stand one above the
// other. A back side turned over the long edge is mirrored left to right:
// its left offset registrations change sign (they are 0 here) and its top
// ones stay, so the sub-pages keep their places; turned over the top edge
// it is mirrored top to bottom, and the top offsets change sign.
TEST_F(PrintCommandTest, DuplexWordsNameTheirBinding) {
    InstallSample();
    std::string script;
    for (int k = 1; k <= 4; ++k) script += "page\ncomment PAGE-" + std::to_string(k) + "\n";
    const std::string doc = Root() + "/four.vdoc";
    WriteTextFile(doc, script);
    struct Case {
        const char* word;
        const char* code;
        bool mirrorX;  // else top to bottom
    };
    for (const Case& c : {Case{"long", "1", true}, Case{"short", "2", false}}) {
        SCOPED_TRACE(c.word);
        const std::string out = Root() + "/" + c.word + ".pcl";
        const VarnoResult r =
            Varno({"print", "--printer", kPrinter, "--input", doc, "--output", out, "--nup", "2", "--duplex", c.word});
        ASSERT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        EXPECT_EQ(Values(parse, "&lS"), std::vector<std::string>({c.code})) << Summarize(parse.tokens);
        // Sub-pages 1 and 2 on the front, 3 and 4 on the back.
        const std::vector<std::string> u = Values(parse, "&lU"), z = Values(parse, "&lZ");
        ASSERT_EQ(u.size(), 4u) << Summarize(parse.tokens);
        ASSERT_EQ(z.size(), 4u);
        bool below = false;
        for (int k = 0; k < 2; ++k) {
            const long fx = std::stol(u[k]), fy = std::stol(z[k]), bx = std::stol(u[k + 2]), by = std::stol(z[k + 2]);
            below = below || fy != 0;
            EXPECT_EQ(bx, c.mirrorX ? -fx : fx) << k;
            EXPECT_EQ(by, c.mirrorX ? fy : -fy) << k;
        }
        EXPECT_TRUE(below) << "the second sub-page is offset down the sheet" << Summarize(parse.tokens);
    }
}

TEST_F(PrintCommandTest, HelpListsTheLayoutOptions) {
    const VarnoResult r = Varno({"print", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--nup N", "--sort MODE", "--booklet", "--duplex MODE", "--bin N", "sheet-booklet",
                               "--front-cover TRAY[:METHOD]", "--back-cover TRAY[:METHOD]", "--insert PAGE:TRAY:KIND",
                               "long (both sides, bound at the long edge", "short (bound at the short edge",
                               "--watermark N", "--watermark-first-page",
                               // The script's calls are told there too.
                               "\ndrawing calls:\n", "\n  text X Y [opaque] STRING...\n"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(PrintCommandTest, ErrorsAreOneLine) {
    InstallSample();
    const std::string out = Root() + "/out.pcl";
    WriteTextFile(Root() + "/bad.vdoc", "page\n# fine so far\ncircle 10 10 5\npage\n");
    WriteTextFile(Root() + "/empty.vdoc", "# nothing\n\n");
    WriteTextFile(Root() + "/args.vdoc", "page 2\n");
    WriteTextFile(Root() + "/quote.vdoc", "page\ncomment say \"hi\"\n");
    WriteTextFile(Root() + "/early.vdoc", "comment first\npage\n");
    WriteTextFile(Root() + "/bare.vdoc", "page\ncomment   \n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"print", "--printer", "Nobody", "--output", out}, "no printer named 'Nobody'"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/bad.vdoc", "--output", out},
         Root() + "/bad.vdoc:3: unknown drawing call 'circle'"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/empty.vdoc", "--output", out}, "has no page"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/args.vdoc", "--output", out},
         "args.vdoc:1: 'page' takes no arguments"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/missing.vdoc", "--output", out},
         "cannot read document"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/quote.vdoc", "--output", out},
         "quote.vdoc:2: a comment is printable ASCII"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/early.vdoc", "--output", out},
         "early.vdoc:1: 'comment' before the first 'page'"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/bare.vdoc", "--output", out},
         "bare.vdoc:2: 'comment' needs a text"},
        {{"print", "--printer", kPrinter, "--output", out, "--nup", "17"}, "--nup takes a number"},
        {{"print", "--printer", kPrinter, "--output", out, "--nup", "2x"}, "--nup takes a number"},
        {{"print", "--printer", kPrinter, "--output", out, "--sort", "zigzag"}, "--sort takes none"},
        {{"print", "--printer", kPrinter, "--output", out, "--sort", "speed", "--booklet"}, "contradict"},
        {{"print", "--printer", kPrinter, "--output", out, "--duplex", "sideways"}, "--duplex takes none"},
        {{"print", "--printer", kPrinter, "--output", out, "--bin"}, "option --bin needs a value"},
        {{"print", "--printer", kPrinter, "--output", out, "--front-cover", "1:3"}, "--front-cover takes TRAY[:METHOD]"},
        {{"print", "--printer", kPrinter, "--output", out, "--front-cover", "256"}, "--front-cover takes TRAY[:METHOD]"},
        {{"print", "--printer", kPrinter, "--output", out, "--back-cover", "1:"}, "--back-cover takes TRAY[:METHOD]"},
        {{"print", "--printer", kPrinter, "--output", out, "--back-cover", "1:0:0"}, "--back-cover takes TRAY[:METHOD]"},
        {{"print", "--printer", kPrinter, "--output", out, "--insert", "2:1"}, "--insert takes PAGE:TRAY:KIND"},
        {{"print", "--printer", kPrinter, "--output", out, "--insert", "0:1:0"}, "--insert takes PAGE:TRAY:KIND"},
        {{"print", "--printer", kPrinter, "--output", out, "--insert", "2:1:3"}, "--insert takes PAGE:TRAY:KIND"},
        {{"print", "--printer", kPrinter, "--output", out, "--insert", "2:1:0", "--insert"},
         "option --insert needs a value"},
        {{"print", "--printer", kPrinter, "--output", out, "--front-cover"}, "option --front-cover needs a value"},
        {{"print", "--printer", kPrinter}, "print needs --output FILE"},
        {{"print", "--printer", kPrinter, "--output", Root() + "/no/such/dir/out.pcl"}, "cannot start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const VarnoResult r = Varno(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Values with a line break or an escape character, given to every command
// that echoes them in its error line: the line stays one line with the
// value escaped ("\x0A", "\x1B"), and no control character reaches the
// terminal.
TEST_F(PrintCommandTest, ErrorLinesEscapeTheValuesTheyEcho) {
    InstallSample();
    const std::string out = Root() + "/out.pcl";
    const std::string fake = "\nvarno: fake second line";
    const std::string shownFake = "\\x0Avarno: fake second line";
    const std::string script = Root() + "/bad\n\x1b[2J.vdoc";
    WriteTextFile(script, "page\ncircle 1 2 3\n");
    const std::vector<std::string> print = {"print", "--printer", kPrinter, "--output", out};
    const auto with = [&print](std::vector<std::string> more) {
        std::vector<std::string> args = print;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string shown;  // the value as the line must show it
    };
    const std::vector<Case> cases = {
        {with({"--paper", "A4" + fake}), "--paper 'A4" + shownFake + "'"},
        {with({"--media", "Plain\x1b[31m"}), "--media 'Plain\\x1B[31m'"},
        {with({"--copies", "2" + fake}), "not '2" + shownFake + "'"},
        {with({"--tray", "1\x1b"}), "not '1\\x1B'"},
        {with({"--nup", "2\r"}), "not '2\\x0D'"},
        {with({"--sort", "speed\x9b"}), "not 'speed\\x9B'"},
        {with({"--font-mapping", "UserSub\xc2\x9b"}), "not 'UserSub\\x9B'"},
        {with({"--insert", "1:1" + fake}), "not '1:1" + shownFake + "'"},
        {with({"--input", Root() + "/missing" + fake}), "missing" + shownFake},
        {with({"--input", script}), "/bad\\x0A\\x1B[2J.vdoc:2: unknown drawing call 'circle'"},
        {{"print", "--printer", "No" + fake, "--output", out}, "no printer named 'No" + shownFake + "'"},
        {{"print", "--printer", kPrinter, "--output", Root() + "/no" + fake + "/x.pcl"}, "/no" + shownFake},
        {{"caps", "--printer", "No\x1b]0;title\x07"}, "'No\\x1B]0;title\\x07'"},
        {{"install", "--pdd", Root() + "/none" + fake + ".PDD"}, "/none" + shownFake + ".PDD"},
        {{"settings", "--printer", kPrinter, "--set", "copies" + fake}, "not 'copies" + shownFake + "'"},
        {{"settings", "--printer", kPrinter, "--set", "no\x1b[1msuch=1"}, "'no\\x1B[1msuch'"},
        {{"settings", "--printer", "No" + fake}, "'No" + shownFake + "'"},
        {{"fonts", "--printer", "No" + fake}, "'No" + shownFake + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const VarnoResult r = Varno(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_EQ(std::count_if(r.err.begin(), r.err.end() - (r.err.empty() ? 0 : 1),
                                [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }),
                  0)
            << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// An output name that its folder takes can be printed to however long it
// is (the temporary name beside it is cut to fit); one longer than the
// folder takes is refused with that reason, before anything prints.
TEST_F(PrintCommandTest, LongOutputNamesPrintOrSayWhyNot) {
    InstallSample();
    for (size_t length : {235u, 236u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string out = Root() + "/" + std::string(length - 4, 'n') + ".pcl";
        const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(std::filesystem::file_size(out), 0u);
        std::filesystem::remove(out);
    }
    const std::string tooLong = Root() + "/" + std::string(252, 'n') + ".pcl";
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", tooLong});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("the file name is longer than the 255 bytes its folder takes"), std::string::npos) << r.err;
    size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(Root()))
        left += e.path().filename().string().find(".varno-print.") != std::string::npos;
    EXPECT_EQ(left, 0u);
}

// An --output that is a symbolic link is followed whether its target exists
// or not: the target gets the job, and the link stays a link.
TEST_F(PrintCommandTest, OutputLinksAreFollowedToExistingAndMissingTargets) {
    InstallSample();
    const std::string existing = Root() + "/existing.pcl", missing = Root() + "/missing.pcl";
    WriteTextFile(existing, "EARLIER");
    std::filesystem::create_symlink(existing, Root() + "/to-existing.pcl");
    std::filesystem::create_symlink("missing.pcl", Root() + "/to-missing.pcl");
    for (const auto& [link, target] : {std::pair{Root() + "/to-existing.pcl", existing},
                                       std::pair{Root() + "/to-missing.pcl", missing}}) {
        SCOPED_TRACE(link);
        const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", link});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadTextFile(target).rfind("\x1b%-12345X", 0), 0u) << "the target holds the job";
    }
    // A link into the printer store is refused whether its target exists or
    // not, as the store's own name is.
    std::filesystem::create_symlink(Root() + "/printers/" + kPrinter + "/new.bin", Root() + "/to-store.pcl");
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", Root() + "/to-store.pcl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a file of the printer store"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Root() + "/printers/" + kPrinter + "/new.bin"));
}

// In a sticky folder that everyone may write, an --output link is followed
// only when the kernel would follow it: a link of the caller's own or of the
// folder's owner. A link that another user planted there, pointing into a
// folder only the caller may write, is refused with one line, and its
// target is neither made nor replaced. The rule holds for a link to a folder
// on the way to the output as for a link that is the output's own name.
// Owners other than the caller need the right to change a file's owner.
TEST_F(PrintCommandTest, OutputLinksOfOtherUsersInSharedFoldersAreNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    InstallSample();
    const uid_t other = 65534;
    const std::string guarded = Root() + "/guarded";
    std::filesystem::create_directories(guarded);
    chmod(guarded.c_str(), 0755);
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool followed;
        bool folderLink;  // the link is a folder on the way: shared/linkdir/out.pcl
    };
    const Case cases[] = {
        {"another user's link in a sticky shared folder", 01777, 0, other, false, false},
        {"the caller's own link there", 01777, 0, 0, true, false},
        {"the folder owner's link there", 01777, other, other, true, false},
        {"another user's link in a shared folder that is not sticky", 0777, 0, other, true, false},
        {"another user's link in a sticky folder only its owner writes", 01755, 0, other, true, false},
        {"another user's folder link in a sticky shared folder", 01777, 0, other, false, true},
        {"the caller's own folder link there", 01777, 0, 0, true, true},
        {"another user's folder link in a shared folder that is not sticky", 0777, 0, other, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shared = Root() + "/shared" + std::to_string(n);
        std::filesystem::create_directories(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        std::string target, link, output;
        if (c.folderLink) {
            const std::string elsewhere = guarded + "/folder" + std::to_string(n++);
            std::filesystem::create_directories(elsewhere);
            target = elsewhere + "/out.pcl";
            link = shared + "/linkdir";
            output = link + "/out.pcl";
            std::filesystem::create_directory_symlink(elsewhere, link);
        } else {
            target = guarded + "/victim" + std::to_string(n++) + ".pcl";
            link = output = shared + "/out.pcl";
            std::filesystem::create_symlink(target, link);
        }
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", output});
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(ReadTextFile(target).rfind("\x1b%-12345X", 0), 0u) << "the target holds the job";
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(CountLines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("the symbolic link " + link), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("belongs to another user (uid 65534); it is not followed"), std::string::npos)
                << r.err;
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    // The refused link is refused when reached through the caller's own
    // link too, and an existing target keeps its bytes.
    const std::string target = guarded + "/victim0.pcl";
    WriteTextFile(target, "EARLIER");
    std::filesystem::create_symlink(Root() + "/shared0/out.pcl", Root() + "/mine.pcl");
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", Root() + "/mine.pcl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is not followed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadTextFile(target), "EARLIER");
}

// A new output is made as any new file is (0666 less the creation mask); an
// output that is printed again keeps the mode it had, tighter or looser.
TEST_F(PrintCommandTest, OutputModesFollowTheMaskOrTheReplacedFile) {
    InstallSample();
    struct Case {
        const char* what;
        mode_t mask;
        int earlier;  // the replaced file's mode; -1 for a new output
        mode_t expected;
    };
    const Case cases[] = {
        {"a new output under mask 077", 077, -1, 0600},
        {"a new output under mask 027", 027, -1, 0640},
        {"a new output under mask 002", 002, -1, 0664},
        {"a private output printed again", 022, 0600, 0600},
        {"a shared output printed again under mask 077", 077, 0664, 0664},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = Root() + "/mode" + std::to_string(n++) + ".pcl";
        if (c.earlier >= 0) {
            WriteTextFile(out, "EARLIER");
            ASSERT_EQ(chmod(out.c_str(), static_cast<mode_t>(c.earlier)), 0);
        }
        const mode_t saved = umask(c.mask);
        const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", out});
        umask(saved);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(ReadTextFile(out).rfind("\x1b%-12345X", 0), 0u);
    }
}

// Every file below a folder with its size and contents, for a check that
// nothing there was made, changed or removed.
std::map<std::string, std::string> FilesBelow(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        files[e.path().string()] = e.is_regular_file() ? ReadTextFile(e.path().string()) : std::string("<folder>");
    return files;
}

// A folder of the machine root that is replaced by a symbolic link to a
// folder outside the root (its files moved there) takes no write: the
// command that would write there fails in one line that names the link, and
// nothing outside changes. With the folder put back, the same command runs.
TEST_F(PrintCommandTest, FolderLinksOutOfTheRootTakeNoWrites) {
    InstallSample();
    ASSERT_EQ(Varno({"print", "--printer", kPrinter, "--booklet", "--output", Root() + "/warm.pcl"}).status, 0);
    const std::string outside = Root() + "-outside";
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(outside);
    const std::string pdd = Samples() + "VNCL9000.PDD";
    struct Case {
        std::string folder;  // below the root
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"drivers", {"install", "--pdd", pdd}},
        {"windows/fonts", {"install", "--pdd", pdd}},
        {"windows", {"install", "--pdd", pdd}},
        {"temp", {"print", "--printer", kPrinter, "--booklet", "--output", Root() + "/sorted.pcl"}},
        {"printers/" + kPrinter + "/data", {"fonts", "--printer", kPrinter, "--set", "DejaVu Sans=Univers"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = Root() + "/" + c.folder;
        const std::string moved = outside + "/" + std::to_string(n++);
        std::filesystem::create_directories(folder);
        std::filesystem::rename(folder, moved);
        std::filesystem::create_directory_symlink(moved, folder);
        const auto before = FilesBelow(outside);
        const VarnoResult r = Varno(c.command);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("the folder " + folder + " of the machine root is a symbolic link to " + moved +
                             ", outside the root; nothing is written through it"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(FilesBelow(outside), before) << "written outside the root";
        std::filesystem::remove(folder);
        std::filesystem::rename(moved, folder);
        const VarnoResult again = Varno(c.command);
        EXPECT_EQ(again.status, 0) << again.err;
    }
    {
        // What a killed install left in a driver folder that a link now
        // leads out of the root is neither put back nor removed there.
        const VarnoResult killed = RunVarno(Root(), {"install", "--pdd", pdd, "--replace"},
                                            {{"VARNO_TEST_KILL_AFTER_INSTALL_STEPS=3"}, -1});
        ASSERT_EQ(killed.status, -1) << killed.err;
        const std::string folder = Root() + "/drivers", moved = outside + "/killed";
        std::filesystem::rename(folder, moved);
        std::filesystem::create_directory_symlink(moved, folder);
        const auto before = FilesBelow(outside);
        ASSERT_TRUE(std::any_of(before.begin(), before.end(),
                                [](const auto& file) { return file.first.find("/install-") != std::string::npos; }))
            << "no journal left";
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"caps", "--printer", kPrinter}, std::vector<std::string>{"install", "--pdd", pdd}}) {
            SCOPED_TRACE(command[0]);
            EXPECT_NE(Varno(command).status, 0);
            EXPECT_EQ(FilesBelow(outside), before) << "changed outside the root";
        }
        std::filesystem::remove(folder);
        std::filesystem::rename(moved, folder);
        const VarnoResult again = Varno({"caps", "--printer", kPrinter});
        EXPECT_EQ(again.status, 0) << again.err;
    }
    std::filesystem::remove_all(outside);
}

// Files in a folder whose names start with a prefix.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0) names.push_back(n);
    }
    return names;
}

// Output that cannot be written in full (here: a file-size limit, as on a
// full disk) is reported as lost: the program fails with one line of its
// own, and the earlier output file stays as it was, with no temporary file
// left beside it. A sorted job loses its recording in the same way.
TEST_F(PrintCommandTest, LostOutputIsReportedAndKeepsTheEarlierFile) {
    InstallSample();
    std::string script;
    for (int k = 1; k <= 400; ++k) script += "page\ncomment " + std::string(150, 'x') + "\n";
    const std::string doc = Root() + "/long.vdoc";
    WriteTextFile(doc, script);
    const std::string dir = Root() + "/out";
    const std::string out = dir + "/job.pcl";
    WriteTextFile(out, "EARLIER");
    const std::vector<std::vector<std::string>> layouts = {{}, {"--booklet"}};
    for (const std::vector<std::string>& layout : layouts) {
        SCOPED_TRACE(layout.empty() ? "unsorted" : layout[0]);
        std::vector<std::string> args = {"print", "--printer", kPrinter, "--input", doc, "--output", out};
        args.insert(args.end(), layout.begin(), layout.end());
        // The limit is inherited by the program; its signal is ignored, so
        // that the write fails as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = 16 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        const VarnoResult r = Varno(args);
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // One line; a sorted job's names what the driver said of it.
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("varno: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(out + " was left as it was"), std::string::npos) << r.err;
        if (!layout.empty()) {
            EXPECT_NE(r.err.find("The sorted job could not be recorded completely."), std::string::npos) << r.err;
        }
        EXPECT_EQ(ReadTextFile(out), "EARLIER");
        EXPECT_EQ(FilesStartingWith(dir, ".job.pcl").size(), 0u);
        if (std::filesystem::exists(Root() + "/temp")) {
            EXPECT_EQ(FilesStartingWith(Root() + "/temp", "VNX").size(), 0u) << "sort files left";
        }
    }
    // Without the limit the same job replaces the file.
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--input", doc, "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(ReadTextFile(out).size(), 16u * 1024);
    EXPECT_EQ(FilesStartingWith(dir, ".job.pcl").size(), 0u);
}

// Options and files that varno print refuses before it prints: each with one
// line, and no output file made or changed.
TEST_F(PrintCommandTest, RefusesBadOptionsAndFiles) {
    InstallSample();
    const std::string out = Root() + "/out.pcl";
    const std::string doc = Root() + "/one.vdoc";
    WriteTextFile(doc, "page\n");
    const std::string fifo = Root() + "/pipe.vdoc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = Root() + "/huge.vdoc";
    WriteTextFile(huge, "page\n");
    std::filesystem::resize_file(huge, (64u << 20) + 1);
    const std::string storeFile = Root() + "/printers/" + kPrinter + "/driver.info";
    const std::string storeText = ReadTextFile(storeFile);
    ASSERT_FALSE(storeText.empty());
    std::filesystem::create_symlink(storeFile, Root() + "/link.pcl");
    // The store's lock (a running commit would lose its exclusion) and its
    // journal (the next command would settle the job as a journal).
    const std::string lock = Root() + "/store.lock";
    struct stat lockBefore {};
    ASSERT_EQ(stat(lock.c_str(), &lockBefore), 0);
    std::filesystem::create_symlink(lock, Root() + "/lock-link.pcl");
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--output", out, "--dupelx", "long"}, "unknown option '--dupelx'; usage: varno print"},
        {{"--output", out, "stray"}, "unknown option 'stray'"},
        {{"--output", out, "--nup", "2", "--nup", "4"}, "option --nup given twice; usage: varno print"},
        {{"--output", out, "--output", Root() + "/b.pcl"}, "option --output given twice"},
        {{"--output", out, "--booklet", "--booklet"}, "option --booklet given twice"},
        {{"--output", out, "--bin", "3"}, "--bin 3: no such output bin on"},
        {{"--output", out, "--bin", "2", "--input", fifo}, "pipe.vdoc: not a regular file"},
        {{"--output", out, "--input", "/dev/zero"}, "/dev/zero: not a regular file"},
        {{"--output", out, "--input", Root()}, "not a regular file"},
        {{"--output", out, "--input", huge}, "is larger than 64 MiB"},
        {{"--output", doc, "--input", doc}, "is the input script"},
        {{"--output", storeFile}, "is a file of the printer store"},
        {{"--output", Root() + "/link.pcl"}, "is a file of the printer store"},
        {{"--output", Root() + "/drivers/VNCL9000.PDD"}, "is a file of the printer store"},
        {{"--output", Root() + "/windows/VNCL9000.INI"}, "is a file of the machine's Windows folder"},
        {{"--output", Root() + "/windows/fonts/new.ttf"}, "is a file of the machine's Windows folder"},
        {{"--output", Root() + "/temp/job.pcl"}, "is a file of the machine's temporary folder"},
        {{"--output", Root() + "/store.lock"}, "is a file of the printer store"},
        {{"--output", Root() + "/lock-link.pcl"}, "is a file of the printer store"},
        {{"--output", Root() + "/store.journal"}, "is a file of the printer store"},
        {{"--output", Root() + "/store.journal.tmpAb12Cd"}, "is a file of the printer store"},
        {{"--output", "/dev/null"}, "is not a regular file"},
        {{"--output", out, "--watermark", "-1"}, "--watermark takes a watermark number (0 none), not '-1'"},
        {{"--output", out, "--watermark", "65536"}, "--watermark takes a watermark number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"print", "--printer", kPrinter};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const VarnoResult r = Varno(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(ReadTextFile(doc), "page\n");
    EXPECT_EQ(ReadTextFile(storeFile), storeText);
    EXPECT_FALSE(std::filesystem::exists(Root() + "/windows/VNCL9000.INI"));
    EXPECT_FALSE(std::filesystem::exists(Root() + "/temp/job.pcl"));
    struct stat lockAfter {};
    ASSERT_EQ(stat(lock.c_str(), &lockAfter), 0);
    EXPECT_EQ(lockAfter.st_ino, lockBefore.st_ino);
    EXPECT_EQ(lockAfter.st_size, 0);
    EXPECT_FALSE(std::filesystem::exists(Root() + "/store.journal"));
    EXPECT_FALSE(std::filesystem::exists(Root() + "/store.journal.tmpAb12Cd"));
    // The last bin is in range; the root folder itself takes outputs.
    EXPECT_EQ(Varno({"print", "--printer", kPrinter, "--output", out, "--bin", "2"}).status, 0);
}

// A killed print leaves its partial output beside the output file; the next
// print into that folder removes it, but not the output being written by a
// print still running (held) nor files that only look alike.
TEST_F(PrintCommandTest, PrintRemovesThePartialOutputOfKilledPrints) {
    InstallSample();
    const std::string dir = Root() + "/out";
    const std::string dead = dir + "/.job.pcl.varno-print.a1B2c3";
    const std::string running = dir + "/.other.pcl.varno-print.x9Y8z7";
    const std::vector<std::string> kept = {dir + "/.notes.backup", dir + "/.job.pcl.varno-print.abc",
                                           dir + "/job.pcl.varno-print.abcdef"};
    WriteTextFile(dead, "partial");
    WriteTextFile(running, "partial");
    for (const std::string& k : kept) WriteTextFile(k, "mine");
    const int held = open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", dir + "/job.pcl"});
    close(held);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(running));
    for (const std::string& k : kept) EXPECT_EQ(ReadTextFile(k), "mine") << k;
    // Nothing of its own is left beside the output.
    EXPECT_EQ(FilesStartingWith(dir, ".job.pcl").size(), 1u);
}

// A full disk on a folder for as long as it lives: a small file system of
// its own mounted there, which the program meets as any other; where the
// test may not mount one, a library loaded first into the program that
// makes writes into the folder fail with ENOSPC once that much went there.
class SmallDisk {
public:
    SmallDisk(const std::string& dir, long long bytes) : dir_(dir) {
        std::filesystem::create_directories(dir);
        mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
        if (mounted_) return;
        const char* asan = std::getenv("ASAN_OPTIONS");
        env_ = {std::string("LD_PRELOAD=") + VN_FULLDISK_PRELOAD,
                "VN_FULL_DISK_DIR=" + std::filesystem::canonical(dir).string(),
                "VN_FULL_DISK_ROOM=" + std::to_string(bytes),
                // The sanitizers' library then is not the first one loaded.
                std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // How the program runs to meet the full disk.
    VarnoRun Run() const { return {env_, -1}; }

private:
    std::string dir_;
    bool mounted_ = false;
    std::vector<std::string> env_;
};

// Failures on a full disk name the system's reason: an install whose driver
// folder is full, an unsorted job whose output folder is full, a sorted job
// whose temporary folder or output folder is full. Each keeps what was
// there before.
TEST_F(PrintCommandTest, FullDisksAreNamed) {
    {
        // The driver folder is full before the first install.
        SmallDisk drivers(Root() + "/drivers", 256 << 10);
        const VarnoResult r = RunVarno(Root(), {"install", "--pdd", Samples() + "VNCL9000.PDD"}, drivers.Run());
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("cannot copy "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(": No space left on device"), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Root() + "/drivers"))
            if (!e.is_directory()) left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
    InstallSample();
    std::string script;
    for (int k = 1; k <= 400; ++k) script += "page\ncomment " + std::string(150, 'x') + "\n";
    const std::string doc = Root() + "/long.vdoc";
    WriteTextFile(doc, script);
    const std::string reason = "(No space left on device)";
    struct Case {
        const char* what;
        std::string full;  // the folder that is full
        std::vector<std::string> layout;
        std::string says;
    };
    const Case cases[] = {
        {"unsorted, the output's folder", Root() + "/out", {}, "the page could not be sent to the printer " + reason},
        {"sorted, the temporary folder", Root() + "/temp", {"--booklet"},
         "the printer output was lost: the driver cancelled the job: The sorted job could not be recorded "
         "completely. Its pages were not printed. " + reason},
        {"sorted, the output's folder", Root() + "/out", {"--booklet"},
         "the printer output was lost: the disk is full: The sorted job could not be written to the printer "
         "completely. " + reason},
        {"unsorted with a watermark, the output's folder", Root() + "/out", {"--watermark", "1"},
         "the page could not be sent to the printer " + reason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDisk full(c.full, 64 << 10);
        const std::string out = Root() + "/out/job.pcl";
        WriteTextFile(out, "EARLIER");
        std::vector<std::string> args = {"print", "--printer", kPrinter, "--input", doc, "--output", out};
        args.insert(args.end(), c.layout.begin(), c.layout.end());
        const VarnoResult r = RunVarno(Root(), args, full.Run());
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(out + " was left as it was"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("its font"), std::string::npos) << "the font is not at fault: " << r.err;
        EXPECT_EQ(ReadTextFile(out), "EARLIER");
    }
}

// The sample's fonts go into the fonts folder whole or not at all: an
// install that meets a full fonts folder names the file and the system's
// reason and fails, leaving no part of a font; a later install copies again
// every font file that is missing or differs from the system's.
TEST_F(PrintCommandTest, FontFilesAreCopiedWholeOrNotAtAll) {
    const std::string system = "/usr/share/fonts/truetype/dejavu/";
    const std::string fonts = Root() + "/windows/fonts/";
    const char* const files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
    auto check = [&](bool allThere) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(fonts)) names.push_back(e.path().filename().string());
        for (const std::string& n : names) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(std::find_if(std::begin(files), std::end(files), [&](const char* f) { return n == f; }) !=
                        std::end(files))
                << "a temporary file is left";
            EXPECT_TRUE(ReadTextFile(fonts + n) == ReadTextFile(system + n)) << "a font file is not whole";
        }
        if (allThere) {
            EXPECT_EQ(names.size(), std::size(files));
        }
    };
    {
        SmallDisk full(fonts, 400 << 10);
        const VarnoResult r = RunVarno(Root(), {"install", "--pdd", Samples() + "VNCL9000.PDD"}, full.Run());
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("cannot copy the font " + system + "DejaVuSans.ttf to " + fonts + "DejaVuSans.ttf: "
                             "No space left on device"),
                  std::string::npos)
            << r.err;
        check(false);
    }
    // A font cut short (as a full disk left it before) and one changed
    // since are copied again; so is one that is missing.
    std::filesystem::create_directories(fonts);
    WriteTextFile(fonts + "DejaVuSans.ttf", ReadTextFile(system + "DejaVuSans.ttf").substr(0, 409600));
    std::string bold = ReadTextFile(system + "DejaVuSans-Bold.ttf");
    bold[bold.size() / 2] ^= 0x55;
    WriteTextFile(fonts + "DejaVuSans-Bold.ttf", bold);
    std::filesystem::remove(fonts + "DejaVuSansMono.ttf");
    const VarnoResult again = Varno({"install", "--pdd", Samples() + "VNCL9000.PDD", "--replace"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("DejaVuSans.ttf, DejaVuSans-Bold.ttf, DejaVuSansMono.ttf"), std::string::npos)
        << again.out;
    check(true);
    // Whole files are left alone.
    const VarnoResult third = Varno({"install", "--pdd", Samples() + "VNCL9000.PDD", "--replace"});
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out.find("TrueType fonts"), std::string::npos) << third.out;
}

// A change of the printer's settings or font substitutions that cannot be
// stored because its data folder is full says so in one line with the
// system's reason, and stores nothing.
TEST_F(PrintCommandTest, FullDataFolderIsNamedWhenSettingsAreStored) {
    InstallSample();
    const std::string data = Root() + "/printers/" + kPrinter + "/data";
    const std::vector<std::string> fonts = {"fonts", "--printer", kPrinter};
    const std::string fontsBefore = Varno(fonts).out;
    ASSERT_NE(fontsBefore.find("DejaVu Sans = TrueType"), std::string::npos) << fontsBefore;
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"settings", "--printer", kPrinter, "--set", "account=42"}, "did not store its settings"},
        {{"fonts", "--printer", kPrinter, "--set", "DejaVu Sans=Courier"}, "could not be stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string kept = Root() + "/data-kept";
        std::filesystem::remove_all(kept);
        std::filesystem::copy(data, kept);
        SmallDisk full(data, 64 << 10);
        {
            // A mounted file system hides what the folder held: it is put
            // back, then the rest is filled. The other kind lets the
            // program write 64 KiB more there.
            std::filesystem::copy(kept, data,
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
            std::ofstream filler(data + "/filler");
            const std::string block(4096, 'x');
            for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size()), filler.flush();
        }
        const VarnoResult r = RunVarno(Root(), c.args, full.Run());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(No space left on device)"), std::string::npos) << r.err;
        std::filesystem::remove(data + "/filler");
    }
    EXPECT_EQ(Varno(fonts).out, fontsBefore);
}

// A file-size limit met by the program's own signal (not ignored by whoever
// started it) is reported as lost output, not a silent kill.
TEST_F(PrintCommandTest, FileSizeLimitIsReportedAsLostOutput) {
    InstallSample();
    std::string script;
    for (int k = 1; k <= 400; ++k) script += "page\ncomment " + std::string(150, 'x') + "\n";
    const std::string doc = Root() + "/long.vdoc";
    WriteTextFile(doc, script);
    const std::string out = Root() + "/job.pcl";
    WriteTextFile(out, "EARLIER");
    // The program starts with the signal's default action, which kills; the
    // test itself writes nothing large while the limit holds.
    signal(SIGXFSZ, SIG_DFL);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--input", doc, "--output", out});
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(r.status, -1) << "killed by a signal";
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(out + " was left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(ReadTextFile(out), "EARLIER");
}

// A sorted job killed mid-way leaves its two sort files behind; the next
// sorted print removes them and leaves none of its own.
TEST_F(PrintCommandTest, SortedPrintRemovesTheSortFilesOfKilledJobs) {
    InstallSample();
    const std::string temp = Root() + "/temp";
    WriteTextFile(temp + "/VNXD0003.SRT", std::string(4096, 'd'));
    WriteTextFile(temp + "/VNXT0003.SRT", std::string(64, 't'));
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--booklet", "--output", Root() + "/b.pcl"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(temp)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// A machine root whose folder name holds a line break and what looks like a
// key of the printer store's driver information: the printer installs and
// prints from the files it was installed with.
TEST_F(PrintCommandTest, MachineRootWithALineBreakInItsName) {
    const std::string root = Root() + "/one\nDataFile=/nowhere\\x41";
    ASSERT_TRUE(std::filesystem::create_directories(root));
    setenv("VARNO_ROOT", root.c_str(), 1);
    const VarnoResult install = Varno({"install", "--pdd", Samples() + "VNCL9000.PDD"});
    ASSERT_EQ(install.status, 0) << install.err;
    const std::string out = Root() + "/out.pcl";
    const VarnoResult r = Varno({"print", "--printer", kPrinter, "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Printed " + std::to_string(SamplePages()) + " pages of sample.vdoc"), std::string::npos)
        << r.out;
    EXPECT_TRUE(ParsePdl(ReadTextFile(out)).errors.empty());
    EXPECT_EQ(CountLines(ReadTextFile(root + "/printers/" + kPrinter + "/driver.info")), 5);
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// What one page-watermarked print sent: the font download, the glyphs by
// code, the labels counted per sheet side and where the font was deleted.
struct WatermarkStream {
    size_t headers = 0;
    std::string headerError;
    std::vector<int> codes;  // of the glyphs sent, in order (65535 components)
    std::vector<std::string> glyphErrors;
    std::vector<int> labelsPerSide;
    std::vector<std::string> labels;
    size_t lastLabel = 0, deletion = 0;  // token indexes; deletion 0 when missing
};

WatermarkStream ReadWatermark(const PdlParse& parse) {
    WatermarkStream s;
    int labels = 0;
    std::string fontId, code;
    for (size_t i = 0; i < parse.tokens.size(); ++i) {
        const PdlToken& t = parse.tokens[i];
        if (t.kind == PdlKind::PclEsc && t.name == "*cD") fontId = t.value;
        if (t.kind == PdlKind::PclEsc && t.name == "*cE") code = t.value;
        if (t.kind == PdlKind::PclEsc && t.name == ")sW" && fontId == "32766") {
            ++s.headers;
            const PclFontHeader h = DecodeFontHeader(t.data);
            if (!h.error.empty() || !h.checksumOk) s.headerError = h.error.empty() ? "checksum" : h.error;
        }
        if (t.kind == PdlKind::PclEsc && t.name == "(sW" && fontId == "32766") {
            s.codes.push_back(std::stoi(code));
            const PclGlyphBlock g = DecodeGlyphBlock(t.data);
            if (!g.error.empty()) s.glyphErrors.push_back(g.error);
        }
        if (t.kind == PdlKind::PclEsc && t.name == "*cF" && t.value == "2" && fontId == "32766") s.deletion = i;
        if (t.kind == PdlKind::Hpgl && t.name == "LB") {
            ++labels;
            s.labels.push_back(t.params);
            s.lastLabel = i;
        }
        if (t.kind == PdlKind::Control && t.name == "\f") {
            s.labelsPerSide.push_back(labels);
            labels = 0;
        }
    }
    return s;
}

// The sample plug-in's first watermark, in DejaVu Sans (bold) from the
// machine's fonts folder, over a document of three pages without labels of
// their own.
TEST_F(PrintCommandTest, WatermarkOverThePages) {
    InstallSample();
    const std::string doc = Root() + "/three.vdoc";
    WriteTextFile(doc, "page\ncomment one\npage\ncomment two\npage\ncomment three\n");
    const std::string fonts = Root() + "/windows/fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + file, fonts + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    const struct {
        std::vector<std::string> options;
        std::vector<int> labelsPerSide;
    } cases[] = {
        {{"--watermark", "1"}, {1, 1, 1}},
        {{"--watermark", "1", "--watermark-first-page"}, {1, 0, 0}},
        // A booklet of the three pages, 2 3 | - 1: each page's label moves
        // with its page, the first page's to the second side.
        {{"--watermark", "1", "--booklet"}, {2, 1}},
        {{"--watermark", "1", "--booklet", "--watermark-first-page"}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        const std::string out = Root() + "/wm.pcl";
        std::vector<std::string> args = {"print", "--printer", kPrinter, "--input", doc, "--output", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const VarnoResult r = Varno(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();  // every byte count right
        const WatermarkStream s = ReadWatermark(parse);
        EXPECT_EQ(s.headers, 1u);
        EXPECT_EQ(s.headerError, "");
        EXPECT_TRUE(s.glyphErrors.empty()) << s.glyphErrors.front();
        std::vector<int> codes;
        for (int code : s.codes)
            if (code != 0xFFFF) codes.push_back(code);
        std::vector<int> expect;
        for (char ch : std::string("CONFIDENTIAL"))
            if (std::find(expect.begin(), expect.end(), ch) == expect.end()) expect.push_back(ch);
        EXPECT_EQ(codes, expect) << "each distinct character once, in the text's order";
        EXPECT_EQ(s.labelsPerSide, c.labelsPerSide);
        for (const std::string& label : s.labels) EXPECT_EQ(label, "CONFIDENTIAL");
        EXPECT_GT(s.deletion, s.lastLabel) << "the font is deleted after the last label";
    }
}

// Watermarks the plug-in leaves to the INI files: the shared file's print
// before and after the printer's own file becomes its device profile (a
// font listing makes it, without watermarks), and an index that no source
// has is one warning line while the document prints without it.
TEST_F(PrintCommandTest, WatermarksOfTheSharedFileAndMissingOnes) {
    InstallSample();
    const std::string doc = Root() + "/two.vdoc";
    WriteTextFile(doc, "page\ncomment one\npage\ncomment two\n");
    const std::string out = Root() + "/wm.pcl";
    auto print = [&](const std::string& index) {
        return Varno({"print", "--printer", kPrinter, "--input", doc, "--output", out, "--watermark", index});
    };
    auto labels = [&] {
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        EXPECT_TRUE(parse.errors.empty());
        return ReadWatermark(parse).labels;
    };
    const std::string warning = "varno: warning: Watermark 3 is not defined for this printer";

    // No INI file at all: index 3 warns once, and the pages print.
    VarnoResult r = print("3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("the printer's watermarks are 1-2."), std::string::npos) << "the plug-in's: " << r.err;
    EXPECT_TRUE(labels().empty());

    std::filesystem::copy_file(Samples() + "VNWMARK.INI", Root() + "/windows/VNWMARK.INI");
    const std::vector<std::string> copies = {"COPY", "COPY"};
    r = print("3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(labels(), copies) << "from the shared file";

    ASSERT_EQ(Varno({"fonts", "--printer", kPrinter}).status, 0);
    ASSERT_TRUE(std::filesystem::exists(Root() + "/windows/VNCL9000.INI")) << "the listing made the profile";
    r = print("3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(labels(), copies) << "still from the shared file";

    const struct {
        std::string index;
        bool warned;
    } cases[] = {{"65535", true}, {"5", true}, {"4", false}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        r = print(c.index);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(CountLines(r.err), c.warned ? 1 : 0) << r.err;
        if (c.warned) {
            EXPECT_EQ(r.err.rfind("varno: warning: Watermark " + c.index + " is not defined", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("the printer's watermarks are 1-4."), std::string::npos) << "with the file's: " << r.err;
        }
        EXPECT_EQ(labels().size(), c.index == "4" ? 2u : 0u);
    }
}

}  // namespace
}  // namespace vn::test
