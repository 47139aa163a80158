// Outline soft fonts print their glyphs where GDI laid them out. A printer
// moves its cursor after an outline character by the glyph's own width at
// the height it was sent, scaled at a whole number of pixels per em, which
// is not GDI's advance (GDI scales at the exact size asked, and a height is
// sent to a quarter point). The jobs are read back as a printer reads them:
// the cursor moves, the soft fonts and the characters of each text run.
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/pcl_fonts.h"
#include "support/pdl_tokens.h"
#include "support/ttf_writer.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

const char kSansFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int Be16(const FontBytes& f, size_t at) { return at + 1 < f.size() ? (f[at] << 8) | f[at + 1] : -1; }

// The advance widths of a font file, in font units.
struct Widths {
    int em = 0;
    std::vector<int> advances;  // one a long horizontal metric
    int Of(int glyph) const {
        if (advances.empty() || glyph < 0) return -1;
        return advances[static_cast<size_t>(glyph) < advances.size() ? glyph : advances.size() - 1];
    }
};

Widths ReadWidths(const FontBytes& file) {
    Widths w;
    const auto head = TableOf(file, "head"), hhea = TableOf(file, "hhea"), hmtx = TableOf(file, "hmtx");
    if (head.first == 0 || hhea.first == 0 || hmtx.first == 0) return w;
    w.em = Be16(file, head.first + 18);
    const int metrics = Be16(file, hhea.first + 34);
    for (int i = 0; i < metrics; ++i) w.advances.push_back(Be16(file, hmtx.first + 4 * i));
    return w;
}

// A character as the printer placed it: the cursor's x in dots when it was
// printed, and where the cursor would have been had the x moves just before
// it not been sent (equal when none was).
struct Placed {
    int code = 0;
    int glyph = -1;    // an outline character's glyph index
    long x = 0, y = 0;
    long unmoved = 0;
    bool relativeMove = false;  // a relative x move came just before it
    bool absoluteMove = false;  // an absolute x move came just before it
};

// Reads a job's PCL text as a printer does, at `dpi` dots across: cursor
// moves in the unit of measure, soft fonts by ID (their characters' glyph
// indices or bitmap advances), the height sent and the font selected by
// ID. A bitmap character advances by its own delta X; an outline character
// by its glyph's width at the height in force, scaled at the nearest whole
// number of pixels per em and rounded to a dot.
std::vector<Placed> ReadText(const std::vector<PdlToken>& tokens, int dpi, const Widths& widths,
                             std::string* error) {
    struct Font {
        bool outline = false;
        std::map<int, int> glyphs;        // outline: code -> glyph index
        std::map<int, std::vector<std::string>> bitmaps;  // bitmap: code -> its blocks
    };
    std::map<int, Font> fonts;
    std::vector<Placed> out;
    int unit = 300, id = -1, code = -1, selected = -1;
    double height = 0;
    long x = 0, y = 0, unmoved = 0;
    bool relative = false, absolute = false;
    auto dots = [&](double v) { return std::lround(v * dpi / unit); };
    for (const PdlToken& t : tokens) {
        if (t.kind == PdlKind::PclEsc) {
            const double v = std::atof(t.value.c_str());
            const bool signedValue = !t.value.empty() && (t.value[0] == '+' || t.value[0] == '-');
            if (t.name == "&uD") {
                unit = static_cast<int>(v);
            } else if (t.name == "*pX") {
                x = signedValue ? x + dots(v) : dots(v);
                (signedValue ? relative : absolute) = true;
            } else if (t.name == "*pY") {
                y = signedValue ? y + dots(v) : dots(v);
            } else if (t.name == "(sV") {
                height = v;
            } else if (t.name == "(X") {
                selected = static_cast<int>(v);
            } else if (t.name == "*cD") {
                id = static_cast<int>(v);
            } else if (t.name == "*cE") {
                code = static_cast<int>(v);
            } else if (t.name == ")sW") {
                const int format = t.data.size() > 2 ? static_cast<unsigned char>(t.data[2]) : -1;
                fonts[id] = Font{};
                fonts[id].outline = format == 15 || format == 16;
            } else if (t.name == "(sW" && fonts.count(id) != 0) {
                Font& f = fonts[id];
                if (f.outline) {
                    const PclGlyphBlock g = DecodeGlyphBlock(t.data);
                    if (!g.error.empty()) *error = "glyph block: " + g.error;
                    if (code != 0xFFFF) f.glyphs[code] = g.glyph;
                } else if (t.data.size() > 1 && t.data[0] == 4 && t.data[1] == 1) {
                    f.bitmaps[code].push_back(t.data);  // a continuation of the code's block
                } else {
                    f.bitmaps[code] = {t.data};
                }
            }
            continue;
        }
        if (t.kind != PdlKind::PclText || fonts.count(selected) == 0) continue;
        const Font& f = fonts[selected];
        for (char ch : t.name) {
            Placed p;
            p.code = static_cast<unsigned char>(ch);
            p.x = x;
            p.y = y;
            p.unmoved = relative || absolute ? unmoved : x;
            p.relativeMove = relative;
            p.absoluteMove = absolute;
            long advance = 0;
            if (f.outline) {
                const auto g = f.glyphs.find(p.code);
                if (g == f.glyphs.end()) *error = "outline code " + std::to_string(p.code) + " printed unsent";
                p.glyph = g == f.glyphs.end() ? -1 : g->second;
                const long ppem = std::lround(height * dpi / 72.0);
                advance = std::lround(static_cast<double>(widths.Of(p.glyph)) * ppem / widths.em);
            } else {
                const auto b = f.bitmaps.find(p.code);
                const PclBitmapChar c = b == f.bitmaps.end() ? PclBitmapChar{} : DecodeBitmapChar(b->second);
                if (b == f.bitmaps.end()) *error = "bitmap code " + std::to_string(p.code) + " printed unsent";
                else if (!c.error.empty()) *error = "bitmap character: " + c.error;
                advance = c.deltaX / 4;
            }
            out.push_back(p);
            x += advance;
            unmoved = x;
            relative = absolute = false;
        }
    }
    return out;
}

class OutlinePositionTest : public VarnoHostTest {
protected:
    std::vector<PdlToken> Print(const std::string& name, const std::string& script,
                                const std::vector<std::string>& options) {
        const std::string out = Root() + "/" + name + ".pcl";
        const VarnoResult r = PrintScript(script, Root() + "/" + name + ".vdoc", out, options);
        EXPECT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
        return parse.tokens;
    }
};

TEST_F(OutlinePositionTest, EveryGlyphWithinADotOfItsLaidOutPosition) {
    const std::string text = ReadTextFile(kSansFile);
    ASSERT_FALSE(text.empty()) << kSansFile << " (fonts-dejavu-core) is part of the build's packages";
    const Widths widths = ReadWidths(FontBytes(text.begin(), text.end()));
    ASSERT_GT(widths.em, 0);
    ASSERT_FALSE(widths.advances.empty());
    InstallSample();
    const struct {
        const char* size;  // as the document asks
        int dpi;
        bool longLine;  // a line that fits the page only at small sizes
    } cases[] = {
        // At 600 dpi 11 points is 91.67 pixels to the em, scaled by the
        // printer at 92.
        {"11", 300, true}, {"11", 600, true},
        // Sent as 9.50 and 7.25 points.
        {"9.6", 300, true}, {"9.6", 600, true}, {"7.3", 300, true}, {"7.3", 600, true},
        {"24", 300, false}, {"24", 600, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.size) + " pt at " + std::to_string(c.dpi) + " dpi";
        SCOPED_TRACE(what);
        // A call longer than a batch of glyphs, and two calls meeting on one
        // line; each starts where GDI put it.
        const std::vector<std::string> calls = {
            c.longLine ? "The quick brown fox jumps over the lazy dog, and it have only one more line to run."
                       : "The quick brown fox jumps",
            "Sphinx of", "black quartz, judge my vow."};
        const std::string script = "page\nfont " + std::string(c.size) + " DejaVu Sans\ntext 36 72 " + calls[0] +
                                   "\ntext 36 140 " + calls[1] + "\ntext 200 140 " + calls[2] + "\n";
        const std::vector<std::string> resolution = {"--resolution", std::to_string(c.dpi) + "x" + std::to_string(c.dpi)};
        std::vector<std::string> outline = resolution, bitmap = resolution;
        outline.insert(outline.end(), {"--download", "outline"});
        bitmap.insert(bitmap.end(), {"--download", "bitmap"});
        std::string error;
        const std::vector<Placed> byOutline = ReadText(Print("outline", script, outline), c.dpi, widths, &error);
        const std::vector<Placed> byBitmap = ReadText(Print("bitmap", script, bitmap), c.dpi, widths, &error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(byOutline.size(), calls[0].size() + calls[1].size() + calls[2].size());
        ASSERT_EQ(byBitmap.size(), byOutline.size());

        // GDI's advances: the unhinted width at the size asked, rounded to
        // a dot, from where each call starts.
        const double ppem = std::atof(c.size) * c.dpi / 72.0;
        const double perUnit = std::lround(ppem * 64) / 64.0 / widths.em;
        size_t at = 0;
        int relativeMoves = 0;
        for (const std::string& call : calls) {
            long laidOut = byBitmap[at].x;
            for (size_t k = 0; k < call.size(); ++k, ++at) {
                const Placed& o = byOutline[at];
                const Placed& b = byBitmap[at];
                SCOPED_TRACE("character " + std::to_string(k) + " '" + call[k] + "' of \"" + call + "\"");
                ASSERT_EQ(o.code, static_cast<unsigned char>(call[k]));
                ASSERT_EQ(b.code, o.code);
                ASSERT_EQ(o.y, b.y);
                // Bitmap characters land where GDI put them.
                EXPECT_EQ(b.x, laidOut);
                EXPECT_LE(std::labs(o.x - laidOut), 1) << "outline " << o.x << ", laid out at " << laidOut;
                // A relative move is sent only where the printer's own
                // advance would land more than a dot away.
                if (o.relativeMove) {
                    ++relativeMoves;
                    EXPECT_GT(std::labs(o.unmoved - laidOut), 1) << "a move the printer did not need";
                }
                laidOut += std::lround(widths.Of(o.glyph) * perUnit);
            }
        }
        // The moves stay few: GDI's and the printer's advances part by
        // less than a dot a glyph.
        EXPECT_LT(relativeMoves, static_cast<int>(byOutline.size()) / 2);
    }
}

}  // namespace
}  // namespace vn::test
