// A document's text cannot become printer commands, through varno print:
// text of every character code in every kind of font, as PCL characters,
// as labels and as a watermark, leaves no escape byte in the stream that is
// not one of the driver's own commands, and no universal exit but the
// job's own; nor can the names of a font file or of the printer's stored
// fonts.
#include <string>
#include <vector>

#include "support/pdl_tokens.h"
#include "support/ttf_writer.h"
#include "support/varno_host.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

class TextBytesHostTest : public VarnoHostTest {
protected:
    std::string Print(const std::string& name, const std::string& script, const std::vector<std::string>& options) {
        // One document name for every print: the job's PJL names it.
        const std::string out = Root() + "/" + name + ".pcl";
        const VarnoResult r = PrintScript(script, Root() + "/doc.vdoc", out, options);
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadTextFile(out);
    }
};

std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

size_t Occurrences(const std::string& bytes, const std::string& what) {
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
}

const std::string kUel = "\x1b%-12345X";
const std::string kHostile = "\x1b%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT";

// What a stream holds beside its commands: every escape byte that does not
// start a command of its own, or a command's counted data, is a fault, and
// so is any byte of printed text that is an escape.
struct StreamCheck {
    std::vector<std::string> faults;
    size_t uels = 0, controls = 0;
    std::vector<std::string> pjl;
    std::string printed;  // PCL text and label text, in order
};

StreamCheck Check(const std::string& bytes) {
    StreamCheck c;
    const PdlParse parse = ParsePdl(bytes);
    for (const std::string& e : parse.errors) c.faults.push_back("parse: " + e);
    // The stream's byte ranges that a command owns: its escape byte, and
    // for a command with counted data everything up to the next token.
    std::vector<bool> owned(bytes.size(), false);
    for (size_t i = 0; i < parse.tokens.size(); ++i) {
        const PdlToken& t = parse.tokens[i];
        const size_t next = i + 1 < parse.tokens.size() ? parse.tokens[i + 1].offset : bytes.size();
        switch (t.kind) {
        case PdlKind::Uel: ++c.uels; owned[t.offset] = true; break;
        case PdlKind::Pjl: c.pjl.push_back(t.name); break;
        case PdlKind::Control: ++c.controls; break;
        case PdlKind::PclText: c.printed += t.name; break;
        case PdlKind::Hpgl:
            if (t.name == "LB") c.printed += t.params;
            break;
        case PdlKind::PclEsc:
            if (t.offset < bytes.size() && bytes[t.offset] == '\x1b') owned[t.offset] = true;
            // Transparent print data is text, not a command's data.
            if (t.name == "&pX") c.printed += t.data;
            else if (!t.data.empty())
                for (size_t at = t.offset; at < next; ++at) owned[at] = true;
            break;
        }
    }
    for (size_t at = 0; at < bytes.size(); ++at)
        if (bytes[at] == '\x1b' && !owned[at]) c.faults.push_back("an escape of no command at " + std::to_string(at));
    if (c.printed.find('\x1b') != std::string::npos) c.faults.push_back("an escape printed as text");
    return c;
}

TEST_F(TextBytesHostTest, TextOfEveryCodeSendsNoCommands) {
    InstallSample();
    StorePrinterFonts(u"DejaVu Sans Mono:1,MonoStored");
    // Every code as a character, and every byte as a symbol code; the line's
    // end cannot be in a line.
    std::string latin = "[", symbol = "[";
    for (char32_t c = 0; c < 0x100; ++c) {
        if (c != '\n') latin += Utf8(c);
        symbol += Utf8(0xF000 + c);
    }
    latin += "]";
    symbol += "]";
    const std::string texts[] = {latin, symbol, "[" + kHostile + "]"};
    const struct {
        const char* what;
        const char* setup;  // font (and clip) lines
    } kinds[] = {
        {"resident fixed", "font 12 Courier\n"},
        {"resident proportional", "font 12 CG Times\n"},
        {"resident symbol", "font 12 Symbol\n"},
        {"outline soft font", "font 12 DejaVu Sans\n"},
        {"bitmap soft font", "font 12 italic DejaVu Sans\n"},
        {"stored printer font", "font 12 DejaVu Sans Mono\n"},
        {"resident labels, turned", "font 12 angle 900 Courier\n"},
        {"outline labels, clipped", "clip 36 36 300 300\nfont 12 DejaVu Sans\n"},
        {"bitmap labels, clipped", "clip 36 36 300 300\nfont 12 italic DejaVu Sans\n"},
    };
    auto script = [&](bool hostile) {
        std::string s;
        for (const auto& k : kinds) {
            s += std::string("page\n") + k.setup;
            int y = 72;
            for (const std::string& t : texts) {
                s += "text 72 " + std::to_string(y) + " " + (hostile ? t : "[plain]") + "\n";
                y += 72;
            }
        }
        return s;
    };
    for (const char* download : {"outline", "bitmap"}) {
        SCOPED_TRACE(download);
        const StreamCheck plain = Check(Print("plain", script(false), {"--download", download}));
        ASSERT_TRUE(plain.faults.empty()) << plain.faults.front();
        const StreamCheck hostile = Check(Print("hostile", script(true), {"--download", download}));
        for (const std::string& f : hostile.faults) ADD_FAILURE() << f;
        // The job's own universal exits and PJL lines, and its own control
        // bytes (the page ends), nothing more.
        EXPECT_EQ(hostile.uels, plain.uels);
        EXPECT_EQ(hostile.pjl, plain.pjl);
        EXPECT_EQ(hostile.controls, plain.controls);
        const std::string bytes = ReadTextFile(Root() + "/hostile.pcl");
        EXPECT_EQ(Occurrences(bytes, kUel), plain.uels);
        // The text around the codes still prints, in every kind of font.
        EXPECT_EQ(Occurrences(hostile.printed, "%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT"), std::size(kinds));
        for (char c : hostile.printed)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "control byte " << int(c);
    }
}

TEST_F(TextBytesHostTest, WatermarkTextOfEveryCodeSendsNoCommands) {
    InstallSample();
    // The watermark INI of the sample printer: the first two lines stand in
    // for the plug-in's own watermarks. A field cannot hold a comma, a line
    // its end or a NUL.
    std::vector<std::string> chunks;
    std::string chunk;
    for (int c = 1; c < 0x100; ++c) {
        if (c == '\n' || c == '\r' || c == ',') continue;
        chunk += static_cast<char>(c);
        if (chunk.size() == 40) chunks.push_back("[" + chunk + "]"), chunk.clear();
    }
    chunks.push_back("[" + chunk + "]");
    chunks.push_back("[" + kHostile + "]");
    std::string ini = "[Watermarks]\nOne=0,0,0,0,50,0,450,700,0,72,DejaVu Sans,ONE\n"
                      "Two=0,0,0,0,50,0,450,700,0,72,DejaVu Sans,TWO\n";
    for (size_t i = 0; i < chunks.size(); ++i)
        ini += "Mark" + std::to_string(i) + "=0,0,0,0,50,0,450,700,0,48,DejaVu Sans," + chunks[i] + "\n";
    WriteTextFile(Root() + "/windows/VNCL9000.INI", ini);
    const StreamCheck plain = Check(Print("plain", "page\n", {}));
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string index = std::to_string(i + 3);
        const StreamCheck marked = Check(Print("marked", "page\n", {"--watermark", index}));
        for (const std::string& f : marked.faults) ADD_FAILURE() << f;
        EXPECT_EQ(marked.uels, plain.uels);
        EXPECT_EQ(marked.pjl, plain.pjl);
        EXPECT_EQ(Occurrences(ReadTextFile(Root() + "/marked.pcl"), kUel), plain.uels);
        // The watermark is drawn: its label holds the chunk's brackets.
        ASSERT_FALSE(marked.printed.empty());
        EXPECT_EQ(marked.printed.front(), '[');
        for (char c : marked.printed)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "control byte " << int(c);
    }
}

// A face whose names (family, full and PostScript name) begin with a
// universal exit and a PJL line: an installed free font with its name
// table rewritten. Printed as an outline and as a bitmap soft font, as a
// font the printer holds under such a name ("DLFonts"), and as the
// watermark's face, the job keeps its own two universal exits, and the font
// headers and the stored font's name carry the names without the escape.
TEST_F(TextBytesHostTest, FontNamesSendNoCommands) {
    InstallSample();
    const std::string fonts = Root() + "/windows/fonts/";
    const std::string original = ReadTextFile(fonts + "DejaVuSans.ttf");
    ASSERT_FALSE(original.empty()) << "install copies DejaVu Sans";
    const std::u16string hostile = u"\x1b%-12345X@PJL Evil";
    const FontBytes renamed =
        RenameTtf(FontBytes(original.begin(), original.end()), {hostile, u"Book", hostile, u"\x1b%-12345X@PJL-Evil"});
    ASSERT_FALSE(renamed.empty());
    WriteTextFile(fonts + "evil.ttf", std::string(renamed.begin(), renamed.end()));
    const std::string face = ToUtf8(hostile);
    const std::string shown = face.substr(1);  // the name as the printer may see it
    WriteTextFile(Root() + "/windows/VNCL9000.INI",
                  "[Watermarks]\nOne=0,0,0,0,50,0,450,700,0,72,DejaVu Sans,ONE\n"
                  "Two=0,0,0,0,50,0,450,700,0,72,DejaVu Sans,TWO\n"
                  "Evil=0,0,0,0,50,0,450,400,0,72," + face + ",EVIL\n");
    const std::string script = "page\nfont 12 " + face + "\ntext 72 72 Evil\n";
    const StreamCheck plain = Check(Print("plain", "page\nfont 12 DejaVu Sans\ntext 72 72 Evil\n", {}));
    ASSERT_TRUE(plain.faults.empty()) << plain.faults.front();
    ASSERT_EQ(plain.uels, 2u);

    const struct {
        const char* what;
        std::vector<std::string> options;
        bool stored;     // the printer holds the face under a name of its own
        size_t headers;  // soft-font headers that name the face
    } cases[] = {
        {"outline soft font", {"--download", "outline"}, false, 1},
        {"bitmap soft font", {"--download", "bitmap"}, false, 1},
        {"and the watermark's", {"--watermark", "3"}, false, 2},
        {"stored printer font", {}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The printer holds the family's regular face as "FAMILY NAME".
        if (c.stored) StorePrinterFonts(hostile + u":1,\x1bStored");
        const std::string bytes = Print("named", script, c.options);
        const StreamCheck named = Check(bytes);
        for (const std::string& f : named.faults) ADD_FAILURE() << f;
        EXPECT_EQ(named.uels, 2u);
        EXPECT_EQ(Occurrences(bytes, kUel), 2u);
        EXPECT_EQ(named.pjl, plain.pjl);
        // The face did print: its header, or the stored font's name.
        size_t headers = 0, storedNames = 0;
        const PdlParse parse = ParsePdl(bytes);
        for (const PdlToken& t : parse.tokens) {
            if (t.kind != PdlKind::PclEsc) continue;
            if (t.name == ")sW" && t.data.size() >= 64 && t.data.compare(48, 16, shown, 0, 16) == 0) ++headers;
            if (t.name == "&nW" && t.data == "\x01" + shown + " Stored") ++storedNames;
        }
        EXPECT_EQ(headers, c.headers);
        EXPECT_EQ(storedNames, c.stored ? 1u : 0u) << Summarize(parse.tokens);
    }
}

}  // namespace
}  // namespace vn::test
