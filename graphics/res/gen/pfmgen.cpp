// The font-metric generator: reads the resident-font data file and the free
// fonts it names (through FreeType), measures each face, scales it to 2048
// units per em and lays the data file's fixed values over it, then writes
// the resources in the PFM layout as a C++ source of byte arrays.
//
//   pfmgen DATAFILE FONTROOT OUTPUT.cpp
//
// A missing field, an unknown value or a font file that is not installed
// stops it with one line naming the font index and what is missing.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "pfmgen: %s\n", message.c_str());
    std::exit(1);
}

// One block of the data file: "all" or "font N", with its fields.
struct Block {
    int index = 0;  // 0 for the "all" block
    int line = 0;
    std::map<std::string, std::string> fields;
};

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<Block> ReadData(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail(path + ": cannot be read");
    std::vector<Block> blocks;
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        const std::string text = Trim(raw.substr(0, raw.find('#')));
        if (text.empty()) continue;
        const size_t space = text.find_first_of(" \t");
        const std::string key = text.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : Trim(text.substr(space));
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        if (!indented) {
            Block b;
            b.line = line;
            if (key == "all" && value.empty()) {
                b.index = 0;
            } else if (key == "font") {
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != 0 || n < 1 || n > 45)
                    Fail(path + ":" + std::to_string(line) + ": font index 1 to 45 expected");
                b.index = static_cast<int>(n);
            } else {
                Fail(path + ":" + std::to_string(line) + ": \"all\" or \"font N\" expected");
            }
            blocks.push_back(b);
            continue;
        }
        if (blocks.empty()) Fail(path + ":" + std::to_string(line) + ": a field outside a block");
        if (value.empty()) Fail(path + ":" + std::to_string(line) + ": field '" + key + "' has no value");
        if (!blocks.back().fields.emplace(key, value).second)
            Fail(path + ":" + std::to_string(line) + ": field '" + key + "' given twice");
    }
    return blocks;
}

std::string Where(const Block& b) { return b.index == 0 ? std::string("all") : "font " + std::to_string(b.index); }

const std::string& Field(const Block& b, const char* key) {
    auto it = b.fields.find(key);
    if (it == b.fields.end()) Fail(Where(b) + ": no field '" + key + "'");
    return it->second;
}

long Number(const Block& b, const char* key, const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0) Fail(Where(b) + ": field '" + key + "' is not a number: " + text);
    return v;
}
long Int(const Block& b, const char* key) { return Number(b, key, Field(b, key)); }
bool Has(const Block& b, const char* key) { return b.fields.count(key) != 0; }

// Windows-1252 code to Unicode (the five unassigned codes map to themselves).
uint32_t Cp1252(int code) {
    static const uint16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return code >= 0x80 && code < 0xA0 ? high[code - 0x80] : static_cast<uint32_t>(code);
}

// font units to 2048 per em, rounded half away from zero
struct Scaler {
    long upem;
    long operator()(long v) const {
        const long long n = static_cast<long long>(v) * 2048 * 2;
        const long long q = (n + (n < 0 ? -upem : upem)) / (2LL * upem);
        return static_cast<long>(q);
    }
};

struct KernPair {
    int first;
    int second;
    long amount;
};

// What the generator measures of one face: the widths of codes 32 to 255
// (a code without a glyph takes the .notdef width), the tallest capital as
// the ascent, the heights of "H", "x" and "d" and the depth of "p", the
// average width (OS/2, else the mean over codes 32 to 126), the underline,
// the superscript offset (OS/2, else 46% of the x-height), the italic angle
// and every kerning pair over codes 32 to 255. The strike-out lies at half
// the x-height and is half that thick.
struct Measured {
    long widths[256] = {};
    long ascent = 0, capHeight = 0, xHeight = 0, lcAscent = 0, lcDescent = 0;
    long avgWidth = 0, maxWidth = 0, ulPosition = 0, ulThickness = 0, superscript = 0;
    double italicAngle = 0;
    std::vector<KernPair> pairs;  // every non-zero pair over codes 32 to 255
};

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Measured Measure(FT_Library lib, const Block& b, const std::string& path, bool builtin) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) Fail(Where(b) + ": " + path + " cannot be read as a font");
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.substr(dot) == ".t1") {
        const std::string afm = path.substr(0, dot) + ".afm";
        if (!FileExists(afm)) Fail(Where(b) + ": " + afm + " is not installed (Debian package " + Field(b, "package") + ")");
        if (FT_Attach_File(face, afm.c_str()) != 0) Fail(Where(b) + ": " + afm + " cannot be read");
    }
    if (builtin) {
        FT_CharMap chosen = nullptr;
        for (int i = 0; i < face->num_charmaps; ++i) {
            const FT_Encoding e = face->charmaps[i]->encoding;
            if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_MS_SYMBOL)
                chosen = face->charmaps[i];
        }
        if (chosen == nullptr || FT_Set_Charmap(face, chosen) != 0) Fail(Where(b) + ": " + path + " has no built-in encoding");
    } else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        Fail(Where(b) + ": " + path + " has no Unicode character map");
    }
    const Scaler s{face->units_per_EM};
    Measured m;
    FT_UInt glyphs[256] = {};
    auto load = [&](FT_UInt g) -> const FT_Glyph_Metrics& {
        if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE) != 0) Fail(Where(b) + ": " + path + ": glyph " + std::to_string(g));
        return face->glyph->metrics;
    };
    for (int c = 32; c < 256; ++c) {
        glyphs[c] = FT_Get_Char_Index(face, builtin ? static_cast<FT_ULong>(c) : Cp1252(c));
        m.widths[c] = s(load(glyphs[c]).horiAdvance);  // glyph 0 is .notdef
    }
    auto top = [&](uint32_t u) -> long {
        const FT_UInt g = FT_Get_Char_Index(face, u);
        return g == 0 ? 0 : s(load(g).horiBearingY);
    };
    auto bottom = [&](uint32_t u) -> long {
        const FT_UInt g = FT_Get_Char_Index(face, u);
        if (g == 0) return 0;
        const FT_Glyph_Metrics& gm = load(g);
        return s(gm.horiBearingY - gm.height);
    };
    if (builtin) {
        for (int c = 32; c < 256; ++c)
            if (glyphs[c] != 0) m.ascent = std::max(m.ascent, s(load(glyphs[c]).horiBearingY));
        m.capHeight = m.ascent;
    } else {
        for (uint32_t u = 'A'; u <= 'Z'; ++u) m.ascent = std::max(m.ascent, top(u));
        m.capHeight = top('H');
        m.xHeight = top('x');
        m.lcAscent = top('d');
        m.lcDescent = bottom('p');
    }
    if (m.lcDescent == 0) m.lcDescent = s(face->descender);
    m.ulPosition = s(face->underline_position);
    m.ulThickness = s(face->underline_thickness);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    long sum = 0, count = 0;
    for (int c = 32; c < 127; ++c) {
        sum += m.widths[c];
        ++count;
    }
    m.avgWidth = os2 != nullptr ? s(os2->xAvgCharWidth) : (sum + count / 2) / count;
    m.superscript = os2 != nullptr ? s(os2->ySuperscriptYOffset) : m.xHeight * 46 / 100;
    PS_FontInfoRec info;
    if (post != nullptr) m.italicAngle = post->italicAngle / 65536.0;
    else if (FT_Get_PS_Font_Info(face, &info) == 0) m.italicAngle = static_cast<double>(info.italic_angle);
    if (FT_HAS_KERNING(face)) {
        for (int l = 32; l < 256; ++l) {
            if (glyphs[l] == 0) continue;
            for (int r = 32; r < 256; ++r) {
                if (glyphs[r] == 0) continue;
                FT_Vector v;
                if (FT_Get_Kerning(face, glyphs[l], glyphs[r], FT_KERNING_UNSCALED, &v) != 0) continue;
                const long k = s(v.x);
                if (k != 0) m.pairs.push_back({l, r, k});
            }
        }
    }
    FT_Done_Face(face);
    return m;
}

// Little-endian writer.
struct Out {
    std::vector<uint8_t> bytes;
    void u8(long v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(long v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(long v) {
        u16(v & 0xFFFF);
        u16((static_cast<unsigned long>(v) >> 16) & 0xFFFF);
    }
    void put16(size_t at, long v) {
        bytes[at] = static_cast<uint8_t>(v & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    void put32(size_t at, long v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, (static_cast<unsigned long>(v) >> 16) & 0xFFFF);
    }
};

const char kCopyright[] = "Varno resident font metrics, measured from free fonts";
static_assert(sizeof(kCopyright) <= 60);

std::vector<uint8_t> Build(const Block& all, const Block& b, const Measured& m) {
    const long first = Int(all, "firstchar"), last = Int(all, "lastchar");
    if (first != 0 || last != 255) Fail("all: codes 0 to 255 are required");
    long w[256];
    std::memcpy(w, m.widths, sizeof(w));
    // Width rules: a fixed-pitch face has one width; the zero-width codes
    // of every face and of this one come last.
    const std::string& rule = Field(b, "widths");
    long fixedWidth = 0;
    if (rule.rfind("fixed ", 0) == 0) {
        fixedWidth = Number(b, "widths", Trim(rule.substr(6)));
        for (long& v : w) v = fixedWidth;
    } else if (rule != "measured") {
        Fail(Where(b) + ": field 'widths' is \"measured\" or \"fixed N\": " + rule);
    }
    {
        std::istringstream zero(Field(all, "zerowidth") + (Has(b, "zero") ? " " + Field(b, "zero") : std::string()));
        std::string item;
        while (zero >> item) {
            const size_t dash = item.find('-');
            const long lo = Number(b, "zero", item.substr(0, dash));
            const long hi = dash == std::string::npos ? lo : Number(b, "zero", item.substr(dash + 1));
            if (lo < 0 || hi > 255 || lo > hi) Fail(Where(b) + ": bad zero-width range " + item);
            for (long c = lo; c <= hi; ++c) w[c] = 0;
        }
    }
    if (Has(b, "width32")) w[32] = Int(b, "width32");

    long avg = fixedWidth != 0 ? fixedWidth : m.avgWidth;
    long maxw = 0;
    for (int c = 0; c < 256; ++c) maxw = std::max(maxw, w[c]);
    if (Has(b, "avgwidth")) avg = Int(b, "avgwidth");
    if (Has(b, "maxwidth")) maxw = Int(b, "maxwidth");
    const long ascent = Has(b, "ascent") ? Int(b, "ascent") : m.ascent;
    const long cap = Has(b, "capheight") ? Int(b, "capheight") : m.capHeight;
    const long xh = Has(b, "xheight") ? Int(b, "xheight") : m.xHeight;
    const long lcd = Has(b, "lcdescent") ? Int(b, "lcdescent") : m.lcDescent;
    const long ulw = Has(b, "ulwidth") ? Int(b, "ulwidth") : m.ulThickness;
    const long dlul = Has(b, "dlulofs") ? Int(b, "dlulofs") : m.ulPosition - ulw / 2;
    const long soOfs = Has(b, "sooffset") ? Int(b, "sooffset") : xh / 2;
    const long soW = Has(b, "sowidth") ? Int(b, "sowidth") : soOfs / 2;
    const long sup = Has(b, "superscript") ? Int(b, "superscript") : m.superscript;
    const long italic = Int(b, "italic");
    long slant = 0;
    if (Has(b, "slant")) {
        slant = Int(b, "slant");
    } else if (italic != 0) {
        std::istringstream range(Field(all, "slantrange"));
        long lo = 0, hi = 0;
        if (!(range >> lo >> hi) || lo > hi) Fail("all: field 'slantrange' is two numbers");
        slant = std::clamp(std::lround(std::fabs(m.italicAngle) * 100.0), lo, hi);
    }

    // The pairs the data file asks for: largest adjustment first, ties by
    // first code, then second code; written in code order.
    const long want = Int(b, "kerning");
    std::vector<KernPair> pairs = m.pairs;
    if (want < 0 || static_cast<size_t>(want) > pairs.size())
        Fail(Where(b) + ": field 'kerning' asks for " + std::to_string(want) + " pairs, the font offers " +
             std::to_string(pairs.size()));
    std::sort(pairs.begin(), pairs.end(), [](const KernPair& x, const KernPair& y) {
        const long ax = std::labs(x.amount), ay = std::labs(y.amount);
        if (ax != ay) return ax > ay;
        if (x.first != y.first) return x.first < y.first;
        return x.second < y.second;
    });
    pairs.resize(static_cast<size_t>(want));
    std::sort(pairs.begin(), pairs.end(), [](const KernPair& x, const KernPair& y) {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });

    const long pitch = Int(b, "pitch");
    const std::string& family = Field(b, "family");
    Out o;
    o.u16(Int(all, "version"));
    o.u32(0);  // dfSize, set below
    for (size_t i = 0; i < 60; ++i) o.u8(i < sizeof(kCopyright) ? kCopyright[i] : 0);
    o.u16(Int(all, "type"));
    o.u16(Int(all, "points"));
    o.u16(Int(all, "vertres"));
    o.u16(Int(all, "horizres"));
    o.u16(ascent);
    o.u16(Int(all, "internalleading"));
    o.u16(Int(b, "leading"));
    o.u8(italic != 0 ? 1 : 0);
    o.u8(Int(all, "underline"));
    o.u8(Int(all, "strikeout"));
    o.u16(Int(b, "weight"));
    o.u8(Int(b, "charset"));
    o.u16((pitch & 1) == 0 ? fixedWidth : 0);  // dfPixWidth
    o.u16(ascent - lcd);                         // dfPixHeight
    o.u8(pitch);
    o.u16(avg);
    o.u16(maxw);
    o.u8(first);
    o.u8(last);
    o.u8(Int(all, "defaultchar"));
    o.u8(Int(all, "breakchar"));
    o.u16(0);  // dfWidthBytes
    o.u32(0);  // dfDevice
    const size_t faceAt = o.bytes.size();
    o.u32(0);  // dfFace, set below
    o.u32(0);  // dfBitsPointer
    o.u32(0);  // dfBitsOffset
    if (o.bytes.size() != 117) Fail("internal: header is not 117 bytes");
    for (int c = 0; c < 256; ++c) o.u16(w[c]);
    o.u16(0);  // the entry past the last code
    const size_t ext = o.bytes.size();
    o.u16(30);
    for (int i = 0; i < 7; ++i) o.u32(0);
    const size_t etm = o.bytes.size();
    o.put32(ext + 2, static_cast<long>(etm));
    const long ulOfs = Int(b, "ulofs");
    const long etmValues[24] = {Int(all, "etmsize"), Int(all, "pointsize"), Int(all, "orientation"),
                                Int(all, "masterunits"), Int(all, "minscale"), Int(b, "maxscale"),
                                Int(all, "masterunits"), cap, xh, m.lcAscent, lcd, slant, sup, std::labs(lcd),
                                Int(all, "superscriptsize"), Int(all, "subscriptsize"), ulOfs, ulw, ulOfs, dlul,
                                ulw / 2, ulw / 2, soOfs, soW};
    for (long v : etmValues) o.u16(v);
    o.u16(want);
    o.u16(Int(all, "kerntracks"));
    o.put32(faceAt, static_cast<long>(o.bytes.size()));
    for (char ch : family) o.u8(static_cast<unsigned char>(ch));
    o.u8(0);
    if (want != 0) {
        o.put32(ext + 2 + 3 * 4, static_cast<long>(o.bytes.size()));  // dfPairKernTable
        o.u16(want);
        for (const KernPair& p : pairs) {
            o.u8(p.first);
            o.u8(p.second);
            o.u16(p.amount);
        }
    }
    o.put32(ext + 2 + 5 * 4, static_cast<long>(o.bytes.size()));  // dfDriverInfo: an empty block
    o.u16(0);
    o.put32(2, static_cast<long>(o.bytes.size()));
    return o.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) Fail("usage: pfmgen DATAFILE FONTROOT OUTPUT.cpp");
    const std::string root = argv[2];
    const std::vector<Block> blocks = ReadData(argv[1]);
    const Block* all = nullptr;
    const Block* fonts[46] = {};
    for (const Block& b : blocks) {
        if (b.index == 0) {
            if (all != nullptr) Fail("all: given twice");
            all = &b;
        } else {
            if (fonts[b.index] != nullptr) Fail(Where(b) + ": given twice");
            fonts[b.index] = &b;
        }
    }
    if (all == nullptr) Fail("the data file has no \"all\" block");
    for (int i = 1; i <= 45; ++i)
        if (fonts[i] == nullptr) Fail("font " + std::to_string(i) + ": missing");

    // Every field of every block first, so that a gap is named before any
    // font is read.
    static const char* const kAll[] = {"version", "type", "points", "vertres", "horizres", "internalleading",
                                       "defaultchar", "breakchar", "underline", "strikeout", "etmsize",
                                       "pointsize", "orientation", "minscale", "masterunits", "superscriptsize",
                                       "subscriptsize", "kerntracks", "firstchar", "lastchar", "zerowidth",
                                       "slantrange"};
    static const char* const kFont[] = {"face", "style", "family", "typeface", "weight", "italic", "pitch",
                                        "charset", "symbolset", "file", "package", "encoding", "widths", "kerning",
                                        "leading", "ulofs", "maxscale"};
    for (const char* k : kAll) Field(*all, k);
    for (int i = 1; i <= 45; ++i)
        for (const char* k : kFont) Field(*fonts[i], k);
    for (int i = 1; i <= 45; ++i) {
        const Block& b = *fonts[i];
        const std::string path = root + "/" + Field(b, "file");
        if (!FileExists(path)) Fail(Where(b) + ": " + path + " is not installed (Debian package " + Field(b, "package") + ")");
        const std::string& enc = Field(b, "encoding");
        if (enc != "cp1252" && enc != "builtin") Fail(Where(b) + ": field 'encoding' is \"cp1252\" or \"builtin\"");
    }

    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) Fail("FreeType cannot start");
    std::string text =
        "// Generated by pfmgen from the resident-font data file and the free fonts it names; do not edit.\n"
        "#include \"graphics/res/restable.h\"\n\nnamespace {\n";
    std::vector<size_t> sizes;
    for (int i = 1; i <= 45; ++i) {
        const Block& b = *fonts[i];
        const Measured m = Measure(lib, b, root + "/" + Field(b, "file"), Field(b, "encoding") == "builtin");
        if (std::getenv("PFMGEN_REPORT") != nullptr)
            std::fprintf(stderr, "font %d: %zu pairs, italic angle %.2f\n", i, m.pairs.size(), m.italicAngle);
        const std::vector<uint8_t> bytes = Build(*all, b, m);
        sizes.push_back(bytes.size());
        text += "const BYTE kFont" + std::to_string(i) + "[] = {";
        for (size_t k = 0; k < bytes.size(); ++k) {
            if (k % 24 == 0) text += "\n   ";
            text += " " + std::to_string(bytes[k]) + ",";
        }
        text += "\n};\n";
    }
    FT_Done_FreeType(lib);
    text += "}  // namespace\n\nconst vn::ResourceEntry gPfmResources[RES_PFM_COUNT] = {\n";
    for (int i = 1; i <= 45; ++i)
        text += "    {RT_PFM, " + std::to_string(i) + ", kFont" + std::to_string(i) + ", sizeof(kFont" +
                std::to_string(i) + ")},\n";
    text += "};\n";

    const std::string out = argv[3];
    const std::string tmp = out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) Fail(out + ": cannot be written");
        f << text;
        if (!f.good()) Fail(out + ": cannot be written");
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) Fail(out + ": cannot be written");
    return 0;
}
