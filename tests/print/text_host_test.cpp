// Text lines of a document script through the three libraries: the sample
// document's text page decoded from the printer stream, and the script's
// errors for text.
#include <string>
#include <vector>

#include "support/pdl_tokens.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

class TextScriptTest : public VarnoHostTest {};

// The text of the labels between one "FI" and the next "DI;", and the
// number of pen-up moves among them.
struct LabelRun {
    std::string text;
    size_t moves = 0;
};

LabelRun LabelsAfter(const std::vector<PdlToken>& tokens, size_t from) {
    LabelRun run;
    for (size_t i = from; i < tokens.size(); ++i) {
        const PdlToken& t = tokens[i];
        if (t.kind != PdlKind::Hpgl) break;
        if (t.name == "DI" && t.params.empty()) break;
        if (t.name == "LB") run.text += t.params;
        if (t.name == "PE") ++run.moves;
    }
    return run;
}

TEST_F(TextScriptTest, TheSampleTextPage) {
    InstallSample();
    const std::string out = Root() + "/sample.pcl";
    const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pcl = ReadTextFile(out);
    const PdlParse parse = ParsePdl(pcl);
    ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
    // Horizontal lines print as PCL text at their positions in dots (600
    // dpi: 36 points are 300 dots), each after its font's selection.
    const struct {
        const char* selection;
        const char* line;
    } lines[] = {
        {"\x1b(19U\x1b(s1p24.00v0s3b16602T", "\x1b*p300x450YResident fonts"},
        {"\x1b(s1p12.00v0s0b4101T", "\x1b*p300x750YCG Times at 12 points: \x93quoted\x94"},
        {"\x1b(s1p10.00v1s0b4148T", "\x1b*p300x900YUnivers italic at 10 points"},
        {"\x1b(s0p10.04h0s0b4099T", "\x1b*p300x1050YCourier at 12 points"},
        {"\x1b(19M\x1b(s1p14.00v0s0b16686T", "\x1b*p300x1250Yabgdp"},
    };
    size_t at = 0;
    for (const auto& l : lines) {
        const size_t sel = pcl.find(l.selection, at);
        ASSERT_NE(sel, std::string::npos) << l.line;
        const size_t line = pcl.find(l.line, sel);
        ASSERT_NE(line, std::string::npos) << l.line;
        const size_t after = sel + std::string(l.selection).size();
        EXPECT_EQ(pcl.substr(after, line - after).find("\x1b(s"), std::string::npos) << "another font came between";
        at = sel;
    }
    // The rotated line: labels in the resident font made a temporary soft
    // font, one label and one position a character.
    size_t fi = 0;
    for (; fi < parse.tokens.size(); ++fi)
        if (parse.tokens[fi].kind == PdlKind::Hpgl && parse.tokens[fi].name == "FI") break;
    ASSERT_LT(fi, parse.tokens.size());
    EXPECT_EQ(parse.tokens[fi].params, "32767");
    // One temporary soft font a labelled pass: the rotated line, then the
    // clipped lines below (one pass, then three).
    EXPECT_EQ(CountOf(parse.tokens, "*c32767D"), 5u);
    const LabelRun rotated = LabelsAfter(parse.tokens, fi + 1);
    EXPECT_EQ(rotated.text, "Rotated a quarter turn");
    EXPECT_EQ(rotated.moves, rotated.text.size() - 1);
    EXPECT_EQ(CountOf(parse.tokens, "DI0,73;"), 1u);

    // Clipped text prints as labels, once for each clip rectangle, each
    // pass under its own input window.
    std::vector<std::string> clippedRuns;
    size_t windows = 0;
    for (size_t i = 0; i < parse.tokens.size(); ++i) {
        const PdlToken& t = parse.tokens[i];
        if (t.kind != PdlKind::Hpgl) continue;
        if (t.name == "IW" && !t.params.empty()) ++windows;
        if (t.name != "FI") continue;
        const std::string text = LabelsAfter(parse.tokens, i + 1).text;
        if (text != "Clipped to one rectangle" && text != "Under three clip rectangles") continue;
        EXPECT_EQ(windows, 1u) << text << ": one window before each pass";
        windows = 0;
        clippedRuns.push_back(text);
    }
    EXPECT_EQ(clippedRuns, (std::vector<std::string>{"Clipped to one rectangle", "Under three clip rectangles",
                                                     "Under three clip rectangles", "Under three clip rectangles"}));
}

// A resident font is selected once for a run of text lines in it: GDI
// hands every line the same realization of a face at one size, and the
// printer keeps its font. A changed face or size selects again, and so
// does going back to a font used before.
TEST_F(TextScriptTest, OneSelectionForARunOfLinesInOneFont) {
    InstallSample();
    const std::string courier = "\x1b(s0p10.04h0s0b4099T", times = "\x1b(s1p12.00v0s0b4101T";
    const std::string courier14 = "\x1b(s0p8.60h0s0b4099T";
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> selections;  // every "ESC(s" selection, in order
    } cases[] = {
        {"three lines in one font", "font 12 Courier\ntext 36 54 one\ntext 36 72 two\ntext 36 90 three\n", {courier}},
        {"the same font again", "font 12 Courier\ntext 36 54 one\nfont 12 Courier\ntext 36 72 two\n", {courier}},
        {"a changed face", "font 12 Courier\ntext 36 54 one\nfont 12 CG Times\ntext 36 72 two\n", {courier, times}},
        {"a changed size", "font 12 Courier\ntext 36 54 one\nfont 14 Courier\ntext 36 72 two\n",
         {courier, courier14}},
        {"back to the first", "font 12 Courier\ntext 36 54 a\nfont 12 CG Times\ntext 36 72 b\nfont 12 Courier\ntext 36 90 c\n",
         {courier, times, courier}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VarnoResult r = PrintScript("page\n" + c.script, Root() + "/doc.vdoc", Root() + "/out.pcl");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string pcl = ReadTextFile(Root() + "/out.pcl");
        const PdlParse parse = ParsePdl(pcl);
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        std::string printed;
        for (const PdlToken& t : parse.tokens)
            if (t.kind == PdlKind::PclText) printed += t.name;
        // Each selection runs from its "ESC(s" to the typeface's "T".
        std::vector<std::string> selections;
        for (size_t at = pcl.find("\x1b(s"); at != std::string::npos; at = pcl.find("\x1b(s", at + 1))
            selections.push_back(pcl.substr(at, pcl.find('T', at) + 1 - at));
        EXPECT_EQ(selections, c.selections);
        for (const char* word : {"one", "two"})
            if (c.script.find(word) != std::string::npos) {
                EXPECT_NE(printed.find(word), std::string::npos) << word;
            }
    }
}

TEST_F(TextScriptTest, ScriptErrorsNameTheLine) {
    InstallSample();
    struct Case {
        const char* what;
        std::string script;
        const char* error;
    } cases[] = {
        {"invalid UTF-8", "page\nfont 12 Courier\ntext 10 10 caf\xc3(\n", ":3: text is not UTF-8"},
        {"an overlong form", "page\nfont 12 Courier\ntext 10 10 \xc0\xaf\n", ":3: text is not UTF-8"},
        {"no size", "page\nfont Courier\n", ":2: "},
        {"no name", "page\nfont 12 bold\n", ":2: font needs a name"},
        {"a font no device font answers", "page\nfont 12 Nonesuch Sans\ntext 10 10 x\n",
         ":3: neither a device font nor an installed TrueType font answers 'Nonesuch Sans'"},
    };
    for (const Case& c : cases) {
        const std::string doc = Root() + "/t.vdoc";
        WriteTextFile(doc, c.script);
        const VarnoResult r =
            Varno({"print", "--printer", kSamplePrinter, "--input", doc, "--output", Root() + "/t.pcl"});
        EXPECT_NE(r.status, 0) << c.what;
        EXPECT_NE(r.err.find("t.vdoc" + std::string(c.error)), std::string::npos) << c.what << ": " << r.err;
    }
}

}  // namespace
}  // namespace vn::test
