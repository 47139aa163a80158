// Soft fonts as a printer reads them, through varno print: bitmap font
// headers that name the resolution their glyphs were rendered at, the
// height and pitch in force at every text run whichever kind of font came
// before, and each face of a TrueType collection in a soft font of its own.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/pcl_fonts.h"
#include "support/pdl_tokens.h"
#include "support/ttf_writer.h"
#include "support/varno_host.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

class SoftFontHostTest : public VarnoHostTest {
protected:
    // Prints a script (in the root, named `name`) on the sample printer and
    // returns the stream's tokens; fails the test when the print fails.
    std::vector<PdlToken> Print(const std::string& name, const std::string& script,
                                const std::vector<std::string>& options = {}, const std::string& printer = "") {
        const std::string out = Root() + "/" + name + ".pcl";
        const VarnoResult r = PrintScript(script, Root() + "/" + name + ".vdoc", out, options, printer);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
        return parse.tokens;
    }
};

// A soft font the stream defines: its header and its characters (each
// code with the data blocks sent for it, continuations included).
struct StreamFont {
    std::string header;
    std::vector<std::pair<int, std::vector<std::string>>> chars;
};

std::map<int, StreamFont> FontsOf(const std::vector<PdlToken>& tokens) {
    std::map<int, StreamFont> fonts;
    int id = -1, code = -1;
    for (const PdlToken& t : tokens) {
        if (t.kind != PdlKind::PclEsc) continue;
        if (t.name == "*cD") id = std::stoi(t.value);
        else if (t.name == ")sW") fonts[id].header = t.data;
        else if (t.name == "*cE") code = std::stoi(t.value);
        else if (t.name == "(sW" && fonts.count(id) != 0) {
            // A bitmap character's continuation block (format 4, continued)
            // belongs to the code before it.
            auto& chars = fonts[id].chars;
            const bool more = t.data.size() > 1 && t.data[0] == 4 && t.data[1] == 1 && !chars.empty();
            if (more) chars.back().second.push_back(t.data);
            else chars.push_back({code, {t.data}});
        }
    }
    return fonts;
}

bool IsBitmapHeader(const std::string& h) { return h.size() > 2 && (h[2] == 0 || h[2] == 20); }

TEST_F(SoftFontHostTest, BitmapFontsNameTheResolutionOfTheirGlyphs) {
    const struct {
        const char* what;
        const char* resolution;  // the PDD's default
        int dpi, format, size;
    } cases[] = {
        // At 600 dpi the header says so: read as a 300-dpi font, every glyph
        // would print at twice its size.
        {"600 dpi", "600dpi", 600, 20, 68},
        {"300 dpi", "300dpi", 300, 0, 64},
    };
    // The face's box and em, from its file.
    const std::string sans = ReadTextFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const FontBytes file(sans.begin(), sans.end());
    const DWORD head = TableOf(file, "head").first;
    ASSERT_NE(head, 0u);
    auto be16 = [&](DWORD at) { return static_cast<int>(static_cast<SHORT>(file[at] << 8 | file[at + 1])); };
    const int unitsPerEm = be16(head + 18), boxHeight = be16(head + 42) - be16(head + 38);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = Root() + "/" + c.resolution;
        const std::string pdd =
            WriteSample(dir, {{"*DefaultResolution: 600dpi", std::string("*DefaultResolution: ") + c.resolution}});
        const std::string printer = std::string("Bitmaps ") + c.resolution;
        // Each case's copy replaces the driver files of the one before.
        const VarnoResult installed = Varno({"install", "--pdd", pdd, "--printer", printer, "--replace"});
        ASSERT_EQ(installed.status, 0) << installed.err;
        // "T" and "g" reach the cell's top and bottom; "Tg" again in a
        // simulated italic, which goes as a bitmap with outlines too.
        const std::vector<PdlToken> tokens =
            Print(std::string("bitmap") + c.resolution,
                  "page\nfont 24 DejaVu Sans\ntext 36 72 Tg\nfont 24 italic DejaVu Sans\ntext 36 144 Tg\n",
                  {"--download", "bitmap"}, printer);
        const std::map<int, StreamFont> fonts = FontsOf(tokens);
        ASSERT_EQ(fonts.size(), 2u);
        for (const auto& [id, font] : fonts) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(IsBitmapHeader(font.header));
            const PclBitmapHeader h = DecodeBitmapHeader(font.header);
            ASSERT_TRUE(h.error.empty()) << h.error;
            EXPECT_EQ(h.format, c.format);
            EXPECT_EQ(h.size, c.size);
            if (c.format == 20) {
                EXPECT_EQ(h.xResolution, c.dpi);
                EXPECT_EQ(h.yResolution, c.dpi);
            }
            // 24 points in quarter dots of the job's resolution.
            EXPECT_EQ(h.height, 24 * c.dpi / 72 * 4);
            // The cell is in the glyphs' own dots: the face's box at 24
            // points (an em of 200 dots at 600 dpi), holding the tallest
            // glyph.
            int tallest = 0;
            ASSERT_EQ(font.chars.size(), 2u);
            for (const auto& [code, blocks] : font.chars) {
                const PclBitmapChar ch = DecodeBitmapChar(blocks);
                ASSERT_TRUE(ch.error.empty()) << ch.error;
                tallest = std::max(tallest, ch.height);
            }
            const int em = 24 * c.dpi / 72;
            // (within the rounding of the design units to thousandths of a
            // point on the way, some 2 per cent)
            const int box = boxHeight * em / unitsPerEm;
            EXPECT_NEAR(h.cellHeight, box, box / 30 + 1);
            EXPECT_GE(h.cellHeight, tallest);
            EXPECT_GE(tallest, em / 2) << "T and g together span more than half the em";
        }
    }
}

// The printer's font state at one text run: the height and pitch last set
// ("" when not set since the last reset) and the font selected.
struct RunState {
    std::string height, pitch, font;
    std::string bitmapHeight;  // a bitmap soft font's height field
};

std::vector<RunState> RunStates(const std::vector<PdlToken>& tokens) {
    std::vector<RunState> runs;
    const std::map<int, StreamFont> fonts = FontsOf(tokens);
    RunState now;
    for (const PdlToken& t : tokens) {
        if (t.kind == PdlKind::PclText) {
            RunState run = now;
            if (run.font.rfind("id ", 0) == 0) {
                const auto f = fonts.find(std::stoi(run.font.substr(3)));
                if (f != fonts.end() && IsBitmapHeader(f->second.header))
                    run.bitmapHeight = std::to_string(DecodeBitmapHeader(f->second.header).height);
            }
            runs.push_back(run);
            continue;
        }
        if (t.kind != PdlKind::PclEsc) continue;
        if (t.name == "E") now = RunState{};
        else if (t.name == "(sV") now.height = t.value;
        else if (t.name == "(sH") now.pitch = t.value;
        else if (t.name == "(X") now.font = "id " + t.value;
        else if (t.name == "(sT") now.font = "typeface " + t.value;
    }
    return runs;
}

TEST_F(SoftFontHostTest, EveryTextRunPrintsAtItsOwnSize) {
    InstallSample();
    // The stored printer font: a TrueType family (of fixed pitch) that the
    // printer data name as a font the printer holds.
    StorePrinterFonts(u"DejaVu Sans Mono:1,MonoStored");

    // What each kind is scaled by: its height, its pitch, or neither (a
    // bitmap font has its size in its header).
    const struct {
        const char* what;
        const char* font;  // the font line's style and name
        bool height, pitch;
    } kinds[] = {
        {"resident fixed", "Courier", false, true},
        {"resident proportional", "CG Times", true, false},
        {"outline soft font", "DejaVu Sans", true, false},
        {"bitmap soft font", "italic DejaVu Sans", false, false},  // simulated: a bitmap
        // Unknown to the driver: a fixed-pitch face's, sent both.
        {"stored printer font", "DejaVu Sans Mono", true, true},
    };
    const char* sizes[] = {"20", "10"};
    // Each kind at each size first on a page, then on a page of its own for
    // each other kind: at 20 points, the other kind at 10, itself at 10.
    std::string script;
    std::vector<std::pair<size_t, size_t>> reference;  // (kind, size) of each run on the first pages
    for (size_t k = 0; k < std::size(kinds); ++k)
        for (size_t s = 0; s < 2; ++s) {
            script += std::string("page\nfont ") + sizes[s] + " " + kinds[k].font + "\ntext 36 72 H\n";
            reference.push_back({k, s});
        }
    for (size_t b = 0; b < std::size(kinds); ++b)
        for (size_t a = 0; a < std::size(kinds); ++a)
            script += std::string("page\nfont 20 ") + kinds[b].font + "\ntext 36 72 H\nfont 10 " + kinds[a].font +
                      "\ntext 36 100 H\nfont 10 " + kinds[b].font + "\ntext 36 140 H\n";
    const std::vector<RunState> runs = RunStates(Print("sizes", script, {"--download", "outline"}));
    ASSERT_EQ(runs.size(), reference.size() + 3 * std::size(kinds) * std::size(kinds));
    // A font at a size first on a page sends what it is scaled by.
    std::map<std::pair<size_t, size_t>, RunState> want;
    for (size_t i = 0; i < reference.size(); ++i) {
        want[reference[i]] = runs[i];
        const RunState& r = runs[i];
        const auto& kind = kinds[reference[i].first];
        if (kind.height) {
            EXPECT_EQ(r.height, std::string(sizes[reference[i].second]) + ".00") << kind.what;
        }
        if (kind.pitch) {
            EXPECT_FALSE(r.pitch.empty()) << kind.what;
        }
        EXPECT_EQ(r.bitmapHeight.empty(), kind.height || kind.pitch) << kind.what;
    }
    size_t at = reference.size();
    for (size_t b = 0; b < std::size(kinds); ++b)
        for (size_t a = 0; a < std::size(kinds); ++a) {
            const std::pair<size_t, size_t> order[3] = {{b, 0}, {a, 1}, {b, 1}};
            for (int i = 0; i < 3; ++i, ++at) {
                const RunState& got = runs[at];
                const RunState& ref = want[order[i]];
                SCOPED_TRACE(std::string(kinds[a].what) + " after " + kinds[b].what + ", run " +
                             std::to_string(i + 1) + " (" + kinds[order[i].first].what + ")");
                const auto& kind = kinds[order[i].first];
                if (kind.height) {
                    EXPECT_EQ(got.height, ref.height);
                }
                if (kind.pitch) {
                    EXPECT_EQ(got.pitch, ref.pitch);
                }
                EXPECT_EQ(got.bitmapHeight, ref.bitmapHeight);
                if (ref.font.rfind("typeface ", 0) == 0) {
                    EXPECT_EQ(got.font, ref.font);
                }
            }
        }
}

TEST_F(SoftFontHostTest, EachFaceOfACollectionIsItsOwnSoftFont) {
    InstallSample();
    TtfRecipe regular;
    regular.family = u"Duo Sans";
    regular.fullName = u"Duo Sans";
    regular.cmap = {{32, 1}, {65, 2}};
    regular.glyphs = {BoxGlyph(0, 0, 100, 100), {}, BoxGlyph(0, 0, 500, 700)};
    regular.advances = {600, 300, 600};
    TtfRecipe bold = regular;
    bold.style = u"Bold";
    bold.fullName = u"Duo Sans Bold";
    bold.weightClass = 700;
    bold.glyphs = {BoxGlyph(0, 0, 100, 100), {}, BoxGlyph(0, 0, 900, 700)};
    bold.advances = {600, 300, 1000};
    const FontBytes ttc = BuildTtc({bold, regular});
    const std::string file = Root() + "/windows/fonts/duo.ttc";
    WriteTextFile(file, std::string(ttc.begin(), ttc.end()));

    const std::vector<PdlToken> tokens =
        Print("duo", "page\nfont 14 Duo Sans\ntext 36 72 A\nfont 14 bold Duo Sans\ntext 36 100 A\n",
              {"--download", "outline"});
    const std::map<int, StreamFont> fonts = FontsOf(tokens);
    ASSERT_EQ(fonts.size(), 2u) << "one soft font for each face";
    const TtfRecipe* faces[] = {&regular, &bold};
    size_t i = 0;
    for (const auto& [id, font] : fonts) {
        const TtfRecipe& face = *faces[i++];
        SCOPED_TRACE(ToUtf8(face.fullName));
        const PclFontHeader h = DecodeFontHeader(font.header);
        ASSERT_TRUE(h.error.empty()) << h.error;
        const std::string name(h.descriptor.begin() + 48, h.descriptor.begin() + 64);
        EXPECT_EQ(name.substr(0, name.find('\0')), ToUtf8(face.fullName));
        ASSERT_EQ(font.chars.size(), 1u);
        EXPECT_EQ(font.chars[0].first, 'A');
        const PclGlyphBlock g = DecodeGlyphBlock(font.chars[0].second[0]);
        ASSERT_TRUE(g.error.empty()) << g.error;
        EXPECT_EQ(g.glyph, 2);
        // The face's own outline (the file may pad it to a word).
        const FontBytes& outline = face.glyphs[2];
        ASSERT_GE(g.data.size(), outline.size());
        EXPECT_TRUE(std::equal(outline.begin(), outline.end(), g.data.begin())) << "the face's own outline";
    }
}

}  // namespace
}  // namespace vn::test
