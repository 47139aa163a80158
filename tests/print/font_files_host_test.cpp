// Text in the TrueType files of Debian's font packages through varno print:
// every soft font of the stream read back and held against what FreeType
// reads from the file. Each printed code names the glyph of its character,
// every part of a composite glyph at every depth is on the printer before
// the text, no code is defined twice in a font, and a glyph goes once.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pcl_fonts.h"
#include "support/pdl_tokens.h"
#include "support/varno_host.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

const char kFreeSerif[] = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
const char kFreeSans[] = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";
const char kFreeMono[] = "/usr/share/fonts/truetype/freefont/FreeMono.ttf";
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kIpaGothic[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char kBiolinum[] = "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf";

// One soft font as the stream defines it.
struct StreamFont {
    bool outline = false;
    std::map<int, std::vector<int>> codes;  // code: the glyph (outline) or -1 (bitmap) of each definition
    std::vector<int> parts;                 // glyphs sent under 0xFFFF, in order
    size_t charBytes = 0;                   // character data sent
    std::map<int, int> heights;             // a bitmap character's height in dots, by code
    std::vector<std::string> errors;
    // The last glyph defined under a code, -2 when none.
    int GlyphOf(int code) const {
        const auto it = codes.find(code);
        return it == codes.end() || it->second.empty() ? -2 : it->second.back();
    }
    bool Holds(int glyph) const {
        for (const auto& [code, glyphs] : codes)
            if (!glyphs.empty() && glyphs.back() == glyph) return true;
        for (int p : parts)
            if (p == glyph) return true;
        return false;
    }
};

struct Stream {
    std::map<int, StreamFont> fonts;
    std::map<int, std::string> printed;  // font ID: the PCL text printed in it
};

Stream ReadStream(const std::vector<PdlToken>& tokens) {
    Stream s;
    int id = -1, code = -1, selected = -1;
    for (const PdlToken& t : tokens) {
        if (t.kind == PdlKind::PclText) {
            s.printed[selected] += t.name;
            continue;
        }
        if (t.kind != PdlKind::PclEsc) continue;
        if (t.name == "*cD") id = std::stoi(t.value);
        else if (t.name == "(X") selected = std::stoi(t.value);
        else if (t.name == "*cE") code = std::stoi(t.value);
        else if (t.name == ")sW") {
            StreamFont f;
            f.outline = t.data.size() > 2 && (t.data[2] == 15 || t.data[2] == 16);
            const std::string error =
                f.outline ? DecodeFontHeader(t.data).error : DecodeBitmapHeader(t.data).error;
            if (!error.empty()) f.errors.push_back("header: " + error);
            s.fonts[id] = f;
        } else if (t.name == "(sW" && s.fonts.count(id) != 0) {
            StreamFont& f = s.fonts[id];
            f.charBytes += t.data.size();
            if (!f.outline) {
                // A bitmap character's continuation adds to the code before.
                if (t.data.size() > 1 && t.data[1] == 0) {
                    f.codes[code].push_back(-1);
                    if (t.data.size() >= 16)
                        f.heights[code] = static_cast<BYTE>(t.data[12]) << 8 | static_cast<BYTE>(t.data[13]);
                }
                continue;
            }
            const PclGlyphBlock g = DecodeGlyphBlock(t.data);
            if (!g.error.empty() || !g.checksumOk) f.errors.push_back("glyph of code " + std::to_string(code));
            if (code == 0xFFFF) f.parts.push_back(g.glyph);
            else f.codes[code].push_back(g.glyph);
        }
    }
    return s;
}

// A face of a font file as FreeType reads it.
class Face {
public:
    explicit Face(const std::string& path) {
        if (FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
    }
    ~Face() {
        if (face_ != nullptr) FT_Done_Face(face_);
        if (lib_ != nullptr) FT_Done_FreeType(lib_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    bool Ok() const { return face_ != nullptr; }
    int GlyphOf(char16_t c) const { return static_cast<int>(FT_Get_Char_Index(face_, c)); }
    // The glyphs a composite glyph is made of, at every depth, and the
    // deepest level of nesting below it (0 for a simple glyph).
    int Parts(int glyph, std::set<int>* parts, int depth = 0) const {
        if (depth > 20 || FT_Load_Glyph(face_, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) != 0 ||
            face_->glyph->format != FT_GLYPH_FORMAT_COMPOSITE)
            return 0;
        std::vector<int> direct;
        for (FT_UInt i = 0; i < face_->glyph->num_subglyphs; ++i) {
            FT_Int index = 0, arg1 = 0, arg2 = 0;
            FT_UInt flags = 0;
            FT_Matrix m;
            if (FT_Get_SubGlyph_Info(face_->glyph, i, &index, &flags, &arg1, &arg2, &m) == 0) direct.push_back(index);
        }
        int deepest = 1;
        for (int part : direct) {
            parts->insert(part);
            deepest = std::max(deepest, 1 + Parts(part, parts, depth + 1));
        }
        return deepest;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

class FontFilesHostTest : public VarnoHostTest {
protected:
    void SetUp() override {
        VarnoHostTest::SetUp();
        InstallSample();
    }
    // Copies a Debian font file into the machine's fonts folder.
    void AddFont(const std::string& from, const std::string& as = "") {
        ASSERT_TRUE(std::filesystem::exists(from)) << from << " comes with the packages of tools/deps.sh";
        const std::string name = as.empty() ? std::filesystem::path(from).filename().string() : as;
        std::filesystem::copy_file(from, Root() + "/windows/fonts/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    Stream Print(const std::string& script, const std::vector<std::string>& options) {
        const std::string out = Root() + "/job.pcl";
        const VarnoResult r = PrintScript(script, Root() + "/job.vdoc", out, options);
        EXPECT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
        Stream s = ReadStream(parse.tokens);
        for (const auto& [id, f] : s.fonts)
            for (const std::string& e : f.errors) ADD_FAILURE() << "font " << id << ": " << e;
        return s;
    }
};

// No code is defined twice in a font and no glyph goes twice under 0xFFFF
// or under two codes.
void ExpectEachGlyphOnce(const StreamFont& f) {
    std::map<int, int> codeOf;
    for (const auto& [code, glyphs] : f.codes) {
        EXPECT_EQ(glyphs.size(), 1u) << "code " << code << " defined " << glyphs.size() << " times";
        if (!f.outline) continue;
        for (int g : glyphs) {
            EXPECT_EQ(codeOf.count(g), 0u) << "glyph " << g << " under codes " << codeOf[g] << " and " << code;
            codeOf[g] = code;
        }
    }
    std::set<int> parts;
    for (int p : f.parts) EXPECT_TRUE(parts.insert(p).second) << "part " << p << " sent twice";
}

// Each character of `text`, printed in outline font `f` as `printed`, is
// printed under a code holding its glyph, all of whose parts the font
// holds; returns the deepest nesting met.
int ExpectGlyphsOfText(const Face& face, const StreamFont& f, const std::u16string& text, const std::string& printed) {
    EXPECT_TRUE(f.outline);
    EXPECT_EQ(printed.size(), text.size()) << "one code a character";
    int deepest = 0;
    for (size_t i = 0; i < text.size() && i < printed.size(); ++i) {
        const int code = static_cast<unsigned char>(printed[i]);
        const int glyph = face.GlyphOf(text[i]);
        SCOPED_TRACE("character " + std::to_string(text[i]) + " under code " + std::to_string(code));
        EXPECT_NE(glyph, 0) << "the font has the character";
        EXPECT_GE(code, 0x20);
        EXPECT_EQ(f.GlyphOf(code), glyph);
        std::set<int> parts;
        deepest = std::max(deepest, face.Parts(glyph, &parts));
        for (int p : parts) EXPECT_TRUE(f.Holds(p)) << "part " << p << " of glyph " << glyph;
    }
    return deepest;
}

TEST_F(FontFilesHostTest, EveryPartOfANestedCompositeIsOnThePrinter) {
    AddFont(kFreeSerif);
    AddFont(kFreeSans);
    AddFont(kFreeMono);
    const struct {
        const char* file;
        const char* face;
        const char* text;
        std::vector<std::string> options;
    } cases[] = {
        {kFreeSerif, "FreeSerif", "Wörld Äpfel Übermut", {"--download", "outline"}},
        {kFreeSans, "FreeSans", "ÄËÏÖÜäëïöüÿ", {"--download", "outline"}},
        {kFreeMono, "FreeMono", "ÀÁÈÉÌÍÒÓÙÚ", {"--download", "outline"}},
        // N-up sends outlines whatever the download method says.
        {kFreeSerif, "FreeSerif", "Wörld Äpfel Übermut ÄÖÜ", {"--nup", "2", "--download", "bitmap"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + c.options[1]);
        const Face face(c.file);
        ASSERT_TRUE(face.Ok());
        const Stream s = Print(std::string("page\nfont 24 ") + c.face + "\ntext 36 72 " + c.text + "\n", c.options);
        ASSERT_EQ(s.fonts.size(), 1u);
        const auto& [id, font] = *s.fonts.begin();
        ASSERT_EQ(s.printed.count(id), 1u);
        ExpectEachGlyphOnce(font);
        const int deepest = ExpectGlyphsOfText(face, font, FromUtf8(c.text), s.printed.at(id));
        EXPECT_GE(deepest, 2) << "the text holds a composite whose part is a composite";
    }
}

TEST_F(FontFilesHostTest, AWatermarkHoldsEveryPartOfItsComposites) {
    AddFont(kFreeSerif);
    const Face face(kFreeSerif);
    ASSERT_TRUE(face.Ok());
    // The watermark file is ANSI.
    const std::string text = "\xC4\xD6\xDC Entw\xFCrfe";
    WriteTextFile(Root() + "/windows/VNCL9000.INI",
                  "[Watermarks]\nOne=0,0,0,0,50,0,450,700,0,72,DejaVu Sans,ONE\n"
                  "Two=0,0,0,0,50,0,450,700,0,72,DejaVu Sans,TWO\n"
                  "Three=0,0,0,0,50,0,450,400,0,72,FreeSerif," + text + "\n");
    for (const char* nup : {"1", "2"}) {
        SCOPED_TRACE(std::string("N-up ") + nup);
        const Stream s = Print("page\n", {"--watermark", "3", "--nup", nup});
        ASSERT_EQ(s.fonts.size(), 1u);
        const StreamFont& font = s.fonts.begin()->second;
        ASSERT_TRUE(font.outline);
        ExpectEachGlyphOnce(font);
        int deepest = 0;
        for (char ch : text) {
            const int code = static_cast<unsigned char>(ch);
            const int glyph = face.GlyphOf(static_cast<char16_t>(code));  // Latin-1 here
            SCOPED_TRACE(code);
            std::set<int> parts;
            deepest = std::max(deepest, face.Parts(glyph, &parts));
            if (ch == ' ') continue;  // an empty glyph
            EXPECT_EQ(font.GlyphOf(code), glyph);
            for (int p : parts) EXPECT_TRUE(font.Holds(p)) << "part " << p << " of glyph " << glyph;
        }
        EXPECT_GE(deepest, 2);
    }
}

// Each character of `text`, printed in bitmap font `f` as `printed`, is
// printed under a defined code, one code a glyph and one glyph a code.
void ExpectCodesOfBitmapText(const Face& face, const StreamFont& f, const std::u16string& text,
                             const std::string& printed) {
    EXPECT_FALSE(f.outline);
    ASSERT_EQ(printed.size(), text.size()) << "one code a character";
    std::map<int, int> codeOfGlyph, glyphOfCode;
    for (size_t i = 0; i < text.size(); ++i) {
        const int code = static_cast<unsigned char>(printed[i]);
        const int glyph = face.GlyphOf(text[i]);
        SCOPED_TRACE("character " + std::to_string(text[i]) + " under code " + std::to_string(code));
        EXPECT_GE(code, 0x20);
        if (text[i] == u' ') continue;  // no pixels, no character
        EXPECT_EQ(f.GlyphOf(code), -1) << "a bitmap character defined";
        EXPECT_EQ(codeOfGlyph.emplace(glyph, code).first->second, code);
        EXPECT_EQ(glyphOfCode.emplace(code, glyph).first->second, glyph);
    }
}

void ExpectCodesOfText(const Face& face, const StreamFont& f, const std::u16string& text, const std::string& printed) {
    if (f.outline) ExpectGlyphsOfText(face, f, text, printed);
    else ExpectCodesOfBitmapText(face, f, text, printed);
}

TEST_F(FontFilesHostTest, CharactersAboveTheSymbolCodesPrintTheirGlyphs) {
    AddFont(kIpaGothic);
    const struct {
        const char* file;
        const char* face;
        const char* text;
    } cases[] = {
        // Ligatures at U+FB01 and U+FB02.
        {kDejaVuSans, "DejaVu Sans", "A[ﬁ]B[ﬂ]C"},
        // Fullwidth forms at U+FF01-U+FF5E and a halfwidth katakana at
        // U+FF7F; the fullwidth @ and A among the others.
        {kIpaGothic, "IPAGothic", "０１２！（），．：；？ｿ＠Ａ A!"},
    };
    for (const auto& c : cases)
        for (const char* method : {"outline", "bitmap"}) {
            SCOPED_TRACE(std::string(c.face) + " " + method);
            const Face face(c.file);
            ASSERT_TRUE(face.Ok());
            const Stream s = Print(std::string("page\nfont 24 ") + c.face + "\ntext 36 72 " + c.text + "\n",
                                   {"--download", method});
            ASSERT_EQ(s.fonts.size(), 1u);
            const auto& [id, font] = *s.fonts.begin();
            EXPECT_EQ(font.outline, std::string(method) == "outline");
            ExpectEachGlyphOnce(font);
            ExpectCodesOfText(face, font, FromUtf8(c.text), s.printed.count(id) ? s.printed.at(id) : "");
        }
}

TEST_F(FontFilesHostTest, AGlyphGoesOnceAFont) {
    AddFont(kIpaGothic);
    AddFont(kFreeSerif);
    const struct {
        const char* file;
        const char* face;
        const char* line;
        const char* method;
    } cases[] = {
        // Six characters outside the ANSI code page.
        {kIpaGothic, "IPAGothic", "日本語の文字", "outline"},
        {kIpaGothic, "IPAGothic", "日本語の文字", "bitmap"},
        // Composites whose parts go under 0xFFFF.
        {kFreeSerif, "FreeSerif", "ÖöÜüÄä", "outline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + c.method);
        const Face face(c.file);
        ASSERT_TRUE(face.Ok());
        // The six once, then fifteen lines of them.
        std::string once = "page\nfont 18 " + std::string(c.face) + "\n", many = once;
        once += std::string("text 36 72 ") + c.line + "\n";
        std::string text;
        for (int i = 0; i < 15; ++i) {
            many += "text 36 " + std::to_string(72 + 24 * i) + " " + c.line + "\n";
            text += c.line;
        }
        const Stream one = Print(once, {"--download", c.method});
        const Stream all = Print(many, {"--download", c.method});
        ASSERT_EQ(one.fonts.size(), 1u);
        ASSERT_EQ(all.fonts.size(), 1u);
        const auto& [id, font] = *all.fonts.begin();
        ExpectEachGlyphOnce(font);
        EXPECT_EQ(font.codes.size(), 6u) << "six glyphs, six codes";
        ExpectCodesOfText(face, font, FromUtf8(text), all.printed.count(id) ? all.printed.at(id) : "");
        // Ninety uses send what one use of each sends.
        EXPECT_EQ(font.charBytes, one.fonts.begin()->second.charBytes);
        EXPECT_EQ(font.parts, one.fonts.begin()->second.parts);
    }
}

// A CFF font is no TrueType font whatever its file is called: its text goes
// as bitmap soft fonts, never as an outline font without outlines.
TEST_F(FontFilesHostTest, ACffFileNamedTtfPrintsAsBitmaps) {
    AddFont(kBiolinum, "LinBiolinum_R.ttf");
    const Face face(kBiolinum);
    ASSERT_TRUE(face.Ok());
    const char* text = "Biolinum Äpfel";
    const std::vector<std::string> options[] = {{"--download", "outline"}, {"--nup", "2", "--download", "bitmap"}};
    std::vector<int> heights;  // of the B
    for (const auto& o : options) {
        SCOPED_TRACE(o[1]);
        const Stream s = Print(std::string("page\nfont 24 Linux Biolinum O\ntext 36 72 ") + text +
                                   "\npage\nfont 24 DejaVu Sans\ntext 36 72 Next page\n",
                               o);
        ASSERT_EQ(s.fonts.size(), 2u);
        const auto& [id, font] = *s.fonts.begin();
        EXPECT_FALSE(font.outline);
        ExpectEachGlyphOnce(font);
        ExpectCodesOfText(face, font, FromUtf8(text), s.printed.count(id) ? s.printed.at(id) : "");
        heights.push_back(font.heights.count('B') ? font.heights.at('B') : 0);
        // The page after it prints.
        const auto& [nextId, next] = *s.fonts.rbegin();
        EXPECT_EQ(s.printed.count(nextId) ? s.printed.at(nextId) : "", "Next page");
        EXPECT_EQ(next.codes.size(), 8u);
    }
    // Two pages a sheet print at some two thirds of the size: the glyphs
    // GDI rendered for the page are scaled with the advances.
    ASSERT_EQ(heights.size(), 2u);
    EXPECT_GT(heights[0], 100) << "a 24-point capital at 600 dpi";
    EXPECT_NEAR(heights[1], heights[0] * 2 / 3, heights[0] / 10);
}

}  // namespace
}  // namespace vn::test
