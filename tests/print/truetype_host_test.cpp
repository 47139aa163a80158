// The sample's TrueType page through the three libraries, by outline and
// by bitmap soft fonts: every font header and character decoded from the
// printer stream, each glyph sent once per font; and the font options of
// varno print.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pcl_fonts.h"
#include "support/pdl_tokens.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

// Prints the sample through the varno command and judges the stream that comes out. ReadFonts
// turns the stream's tokens into one SentFont for each header sent, and the first test compares
// that list, entry by entry, with a table for each download method. The option test reads no fonts
// and looks only at the exit status and the messages. Both tests install the sample before they
// run the command.
class TrueTypePrintTest : public VarnoHostTest {};

// One downloaded font as the stream holds it.
struct SentFont {
    // The number of the last "*c#D" before the header. It is -1 when none came, which the test's
    // lower bound of 50 then catches.
    int id = 0;
    bool outline = false;
    std::string name;
    std::vector<int> codes;  // in the order sent; components (0xFFFF) left out
    // Decoding failures are gathered here rather than asserted, so the test can report them under
    // the font's name and ID.
    std::vector<std::string> errors;
};

// Walks the font commands: "*c#D" names the font, ")s#W" its header,
// "*c#E" a code, "(s#W" its character (a bitmap character's continuation
// blocks follow without a code).
std::vector<SentFont> ReadFonts(const std::vector<PdlToken>& tokens) {
    std::vector<SentFont> fonts;
    // Holds indexes, not pointers, because the vector may move its elements as it grows. A second
    // header under a used ID adds a new entry and moves the mapping to it; the earlier font stays
    // in the result.
    std::map<int, size_t> byId;
    int id = -1, code = -1;
    // Points into fonts, so it has to be set again after each push_back.
    SentFont* font = nullptr;
    std::vector<std::string> blocks;
    // A bitmap character is known to be complete only when something else follows it, so its
    // blocks wait here until then. The message uses code and the error goes to font, so this must
    // run before either of them changes.
    auto closeBitmap = [&] {
        if (!blocks.empty() && font != nullptr) {
            const PclBitmapChar c = DecodeBitmapChar(blocks);
            if (!c.error.empty()) font->errors.push_back("code " + std::to_string(code) + ": " + c.error);
        }
        blocks.clear();
    };
    for (const PdlToken& t : tokens) {
        if (t.kind != PdlKind::PclEsc) continue;
        if (t.name == "*cD") {
            closeBitmap();
            id = std::stoi(t.value);
            // An ID with no header so far leaves font null, and character data is then skipped
            // until a header arrives.
            font = byId.count(id) ? &fonts[byId[id]] : nullptr;
        } else if (t.name == ")sW") {
            closeBitmap();
            // The size before the push is the index of the entry about to be added.
            byId[id] = fonts.size();
            fonts.push_back(SentFont{});
            font = &fonts.back();
            font->id = id;
            // The third byte chooses the decoder: 15 and 16 are outline headers, everything else
            // is read as a bitmap header. The size test keeps the read inside the data.
            if (t.data.size() > 2 && (t.data[2] == 15 || t.data[2] == 16)) {
                const PclFontHeader h = DecodeFontHeader(t.data);
                font->outline = true;
                font->name = std::string(h.descriptor.begin() + 48, h.descriptor.begin() + 64);
                // Cuts the 16-byte field at its first zero byte. A name that fills the field has
                // none and keeps all 16: "DejaVu Sans Bold" is exactly that long, while "DejaVu
                // Sans" is cut to 11.
                font->name.resize(font->name.find('\0') == std::string::npos ? 16 : font->name.find('\0'));
                if (!h.error.empty() || !h.checksumOk) font->errors.push_back("header: " + h.error + " or checksum");
            } else {
                const PclBitmapHeader h = DecodeBitmapHeader(t.data);
                font->name = h.name;
                if (!h.error.empty()) font->errors.push_back("header: " + h.error);
            }
        } else if (t.name == "*cE") {
            closeBitmap();
            code = std::stoi(t.value);
        } else if (t.name == "(sW" && font != nullptr) {
            if (font->outline) {
                const PclGlyphBlock g = DecodeGlyphBlock(t.data);
                if (!g.error.empty() || !g.checksumOk) font->errors.push_back("glyph " + std::to_string(code));
                // A component is decoded and checked like any other glyph, but it is no character
                // of the text and would spoil the comparison of the code sets.
                if (code != 0xFFFF) font->codes.push_back(code);
            } else {
                // A zero in the second byte starts a character. Otherwise the block continues the
                // one being held, and no code is added for it.
                if (t.data.size() > 1 && t.data[1] == 0) {
                    closeBitmap();
                    font->codes.push_back(code);
                }
                blocks.push_back(t.data);
            }
        }
    }
    // No command follows the last bitmap character to close it.
    closeBitmap();
    return fonts;
}

// The distinct byte values of the lines: a letter used twice counts once, and the space counts
// too, so a space glyph is expected in the stream. The cast keeps bytes above 127 from turning
// negative where char is signed.
std::set<int> CodesOf(const std::vector<std::string>& lines) {
    std::set<int> codes;
    for (const std::string& l : lines)
        for (char ch : l) codes.insert(static_cast<unsigned char>(ch));
    return codes;
}

TEST_F(TrueTypePrintTest, TheSampleTrueTypePageByOutlineAndByBitmap) {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        << "the DejaVu fonts are part of the build's packages";
    InstallSample();
    ASSERT_TRUE(std::filesystem::exists(Root() + "/windows/fonts/DejaVuSansMono.ttf")) << "install copies them";
    // The expected codes are computed from these strings, so they have to say what the sample
    // document's lines say.
    const std::string plain24 = "TrueType fonts", plain12 = "DejaVu Sans at 12 points, sent as a soft font",
                      bold = "DejaVu Sans Bold, a face of its own", italic = "DejaVu Sans with a simulated italic",
                      mono = "DejaVu Sans Mono with a simulated bold", again = "The same soft font again",
                      turned = "TrueType turned a quarter";
    struct Expect {
        bool outline;
        std::string name;
        std::set<int> codes;
    };
    // The fonts stand in the order of their headers in the stream, since the loop compares by
    // index. The four plain lines share one font as outlines but need three as bitmaps, which
    // makes four fonts in the first case and six in the second.
    const struct {
        const char* method;
        std::vector<Expect> fonts;
    } cases[] = {
        // Outlines: one soft font for every size of a face (the printer
        // scales it); simulated styles go as bitmaps all the same.
        {"outline",
         {{true, "DejaVu Sans", CodesOf({plain24, plain12, again, turned})},
          {true, "DejaVu Sans Bold", CodesOf({bold})},
          {false, "DejaVu Sans", CodesOf({italic})},
          {false, "DejaVu Sans Mono", CodesOf({mono})}}},
        // Bitmaps: one soft font for each size and style; the same
        // realization again finds its font.
        {"bitmap",
         {{false, "DejaVu Sans", CodesOf({plain24})},
          {false, "DejaVu Sans", CodesOf({plain12, again})},
          {false, "DejaVu Sans Bold", CodesOf({bold})},
          {false, "DejaVu Sans", CodesOf({italic})},
          {false, "DejaVu Sans Mono", CodesOf({mono})},
          {false, "DejaVu Sans", CodesOf({turned})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string out = Root() + "/tt.pcl";
        const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--output", out, "--download", c.method});
        ASSERT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
        const std::vector<SentFont> fonts = ReadFonts(parse.tokens);
        // This has to stop the test, because the loop uses the same index for both lists.
        ASSERT_EQ(fonts.size(), c.fonts.size());
        std::set<int> ids;
        for (size_t i = 0; i < fonts.size(); ++i) {
            const SentFont& f = fonts[i];
            SCOPED_TRACE(f.name + " " + std::to_string(f.id));
            EXPECT_TRUE(f.errors.empty()) << f.errors.front();
            EXPECT_GE(f.id, 50);
            EXPECT_TRUE(ids.insert(f.id).second) << "a font ID is used once";
            EXPECT_EQ(f.outline, c.fonts[i].outline);
            EXPECT_EQ(f.name, c.fonts[i].name);
            // The set alone would hide a glyph sent twice; comparing its size with the list's
            // brings it out.
            const std::set<int> sent(f.codes.begin(), f.codes.end());
            EXPECT_EQ(sent.size(), f.codes.size()) << "each glyph once";
            EXPECT_EQ(sent, c.fonts[i].codes);
        }
    }
}

TEST_F(TrueTypePrintTest, FontOptions) {
    InstallSample();
    const std::string out = Root() + "/opt.pcl";
    // The second case is accepted in lower case, although the message for a bad mode spells it
    // UserSub.
    const struct {
        std::vector<std::string> options;
        const char* error;  // nullptr: prints
    } cases[] = {
        {{"--download", "outline"}, nullptr},
        {{"--font-mapping", "usersub"}, nullptr},
        {{"--download", "vector"}, "--download takes outline or bitmap, not 'vector'"},
        {{"--font-mapping", "Guess"}, "--font-mapping takes AutoMatchROM, ForceHost, ForceROM, UserSub"},
        {{"--font-mapping"}, "option --font-mapping needs a value"},
        // A mapping the sample's PDD does not list.
        {{"--font-mapping", "ForceROM"}, "--font-mapping ForceROM: printer 'Varno ColorLaser 9000' does not offer it"},
        // No printer fonts: the sample's first font line names one.
        {{"--font-mapping", "ForceHost"}, "neither a device font nor an installed TrueType font answers 'Arial'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options.back());
        std::vector<std::string> args = {"print", "--printer", kSamplePrinter, "--output", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const VarnoResult r = Varno(args);
        if (c.error == nullptr) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_NE(r.status, 0);
        // A substring is enough, so the command may put text of its own around the message.
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    const VarnoResult help = Varno({"print", "--help"});
    EXPECT_NE(help.out.find("--download METHOD"), std::string::npos);
    EXPECT_NE(help.out.find("--font-mapping MODE"), std::string::npos);
}

}  // namespace
}  // namespace vn::test
