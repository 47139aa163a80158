// The text calls of the document scripts: "font" chooses a font for the
// page's later "text" lines, and "text" draws a string through DrvTextOut
// as GDI would: the font matched among the driver's device fonts by face or
// family and style and realized with a transform from font units to dots,
// the glyphs as ANSI glyph handles at the positions the driver's advance
// widths give; a name no device font answers is an installed TrueType
// face, its glyphs glyph indices at the positions of its own advances.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/doccalls.h"
#include "host/gdihost.h"
#include "host/shown.h"
#include "vnplat/fonts.h"
#include "vnplat/gdi_ttfont.h"
#include "vnplat/strings.h"

namespace vn::host {
namespace {

using TextOutFn = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                           MIX);
using AdvanceWidthsFn = BOOL (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, void*, ULONG);

// Strict UTF-8 to UTF-16: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequence.
bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
    out->clear();
    size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        size_t n;
        char32_t c;
        if (b < 0x80) { n = 1; c = b; }
        else if (b >= 0xC2 && b <= 0xDF) { n = 2; c = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) { n = 3; c = b & 0x0F; }
        else if (b >= 0xF0 && b <= 0xF4) { n = 4; c = b & 0x07; }
        else return false;
        if (i + n > in.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(in[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return true;
}

bool SameText(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// font SIZE [bold] [italic] [angle TENTHS] NAME...
// args: size, "1"/"0" bold, "1"/"0" italic, angle, name.
std::string ParseFont(const std::vector<std::string>& words, const std::string& line, DocCall* call) {
    double size = 0;
    if (words.size() < 3) return "font needs a size and a name";
    if (!ParseNumber(words[1], &size) || size <= 0 || size > 1000) return "bad font size '" + words[1] + "'";
    bool bold = false, italic = false;
    double angle = 0;
    size_t w = 2;
    for (; w < words.size(); ++w) {
        if (words[w] == "bold") bold = true;
        else if (words[w] == "italic") italic = true;
        else if (words[w] == "angle") {
            if (w + 1 >= words.size() || !ParseNumber(words[w + 1], &angle) || std::fabs(angle) > 36000)
                return "bad font angle";
            ++w;
        } else break;
    }
    const std::string name = RestOfLine(line, w);
    if (name.empty()) return "font needs a name";
    std::u16string wide;
    if (!Utf8ToUtf16(name, &wide)) return "font name is not UTF-8";
    call->args = {words[1], bold ? "1" : "0", italic ? "1" : "0", std::to_string(angle), name};
    return "";
}

// text X Y [opaque] STRING...  args: x, y, "1"/"0" opaque, string.
std::string ParseText(const std::vector<std::string>& words, const std::string& line, DocCall* call) {
    double x = 0, y = 0;
    if (words.size() < 4) return "text needs a position and a string";
    if (!ParsePosition(words[1], &x)) return PositionError(words[1]);
    if (!ParsePosition(words[2], &y)) return PositionError(words[2]);
    const bool opaque = words[3] == "opaque";
    if (opaque && words.size() < 5) return "text needs a string";
    const std::string text = RestOfLine(line, opaque ? 4 : 3);
    std::u16string wide;
    if (!Utf8ToUtf16(text, &wide)) return "text is not UTF-8";
    if (wide.size() > 4096) return "text is longer than 4096 characters";
    call->args = {words[1], words[2], opaque ? "1" : "0", text};
    return "";
}

std::string ParseLine(const std::vector<std::string>& words, const std::string& line, DocCall* call) {
    return words[0] == "font" ? ParseFont(words, line, call) : ParseText(words, line, call);
}

bool Bold(const IFIMETRICS* ifi) { return (ifi->fsSelection & FM_SEL_BOLD) != 0 || ifi->usWinWeight >= 600; }
bool Italic(const IFIMETRICS* ifi) { return (ifi->fsSelection & FM_SEL_ITALIC) != 0; }

// The device font for a name and style: the family's font of that style,
// else the font of that face, else the family's first font; null when no
// device font answers the name.
const DeviceFont* MatchFont(const DeviceContext& dc, const std::u16string& name, bool bold, bool italic) {
    const DeviceFont* face = nullptr;
    const DeviceFont* first = nullptr;
    for (const DeviceFont& f : dc.Fonts()) {
        if (f.ifi == nullptr) continue;
        if (face == nullptr && SameText(f.face, name)) face = &f;
        if (!SameText(f.family, name)) continue;
        if (Bold(f.ifi) == bold && Italic(f.ifi) == italic) return &f;
        if (first == nullptr) first = &f;
    }
    return face != nullptr ? face : first;
}

// Draws the string's glyphs at the positions their advances (1/16 dot)
// give, as GDI hands a string to DrvTextOut.
bool DrawGlyphRun(DrawState& state, const DocCall& call, FONTOBJ* fo, const std::u16string& text,
                  const std::vector<HGLYPH>& glyphs, const std::vector<USHORT>& widths, double size, double angle) {
    auto textOut = state.dc.Driver().Get<TextOutFn>(INDEX_DrvTextOut);
    if (textOut == nullptr) return false;
    double x = 0, y = 0;
    ParseNumber(call.args[0], &x);
    ParseNumber(call.args[1], &y);
    const IFIMETRICS* ifi = FONTOBJ_pifi(fo);
    const double radians = angle / 10.0 * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    std::vector<POINTL> positions(text.size());
    const LONG x0 = state.DotsX(x), y0 = state.DotsY(y);
    double advance = 0;
    bool fixed = true;
    for (size_t i = 0; i < text.size(); ++i) {
        positions[i] = POINTL{x0 + static_cast<LONG>(std::lround(advance * c)),
                              y0 - static_cast<LONG>(std::lround(advance * s))};
        advance += widths[i] / 16.0;
        if (widths[i] != widths[0]) fixed = false;
    }
    const bool horizontal = angle == 0;
    const ULONG charInc =
        horizontal && fixed && ifi != nullptr && (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0 ? widths[0] / 16u : 0;
    // GDI hands long strings over in batches.
    const ULONG batch = text.size() > 64 ? 64 : 0;
    GdiString str(text, glyphs, positions, horizontal ? SO_HORIZONTAL : 0, charInc, batch, 0);
    const LONG ascent = static_cast<LONG>(std::lround(size * state.dpiY / 72.0));
    const LONG reach = static_cast<LONG>(std::lround(advance)) + ascent;
    RECTL bounds{x0 - reach, y0 - reach, x0 + reach, y0 + reach};
    if (horizontal) bounds = RECTL{x0, y0 - ascent, x0 + static_cast<LONG>(std::lround(advance)), y0 + ascent / 4};
    // Glyphs can reach past the advances and below a quarter of the size:
    // only a string a whole size away from the clip is left out.
    const RECTL marks{bounds.left - ascent, bounds.top - ascent, bounds.right + ascent, bounds.bottom + ascent};
    if (state.Hidden(marks)) return true;
    std::unique_ptr<GdiClip> clip = state.MakeClip(bounds, marks);
    const ULONG rgb = state.color;
    BRUSHOBJ fore{((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16), nullptr, 0};
    BRUSHOBJ back{0xFFFFFF, nullptr, 0};
    POINTL origin{0, 0};
    RECTL opaque = bounds;
    return textOut(state.dc.SurfaceObject(), str.Get(), fo, clip->Get(), nullptr,
                   call.args[2] == "1" ? &opaque : nullptr, &fore, &back, &origin, 0x0D0D) != FALSE;
}

// The transform from font units to dots of a font of `size` points turned
// by `angle` tenths of a degree.
XFORM FontXform(const DrawState& state, double size, double angle, double em) {
    const double perUnit = size * state.dpiY / 72.0 / em;
    const double radians = angle / 10.0 * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    // Notional y grows up and device y down: a counter-clockwise escapement
    // turns the baseline (1, 0) to (cos, -sin).
    const auto f = [](double v) { return static_cast<FLOATL>(std::fabs(v) < 1e-12 ? 0.0 : v); };
    return XFORM{f(c * perUnit), f(-s * perUnit), f(-s * perUnit), f(c * perUnit), 0.0f, 0.0f};
}

// What a font line's name may be, for the refusal of one that nothing
// answers: the installed TrueType families, and where the device fonts are
// listed (none are offered when the job takes only TrueType faces).
std::string FontsOffered(const DrawState& state) {
    std::vector<std::string> families;
    for (const vn::InstalledFace& face : vn::InstalledTrueTypeFaces()) {
        const std::string family = vn::ToUtf8(face.family);
        if (std::find(families.begin(), families.end(), family) == families.end()) families.push_back(family);
    }
    std::string listed;
    for (const std::string& f : families) listed += (listed.empty() ? "" : ", ") + ::host::Shown(f, 64);
    std::string text = listed.empty() ? "no TrueType font is installed (the machine's windows/fonts/ folder is empty)"
                                      : "the installed TrueType families are " + listed + " (varno fonts lists them)";
    text += state.dc.Fonts().empty() ? "; this job takes no device fonts"
                                     : "; the device fonts are those varno caps lists (a face or a family name)";
    return text;
}

// A name no device font answers: the installed TrueType face of that
// family (or full name) in the style asked, realized as GDI does, glyph
// handles its glyph indices and advances its own.
bool DrawTrueTypeText(DrawState& state, const DocCall& call, const std::u16string& name, const std::u16string& text,
                      double size, double angle) {
    const bool bold = state.font[1] == "1", italic = state.font[2] == "1";
    // The face's units per em set the transform: a first realization at
    // one dot a unit reads them.
    FONTOBJ* probe = GdiCreateTrueTypeFont(name, bold, italic, XFORM{1, 0, 0, 1, 0, 0});
    if (probe == nullptr) {
        state.fatal = "neither a device font nor an installed TrueType font answers '" + state.font[4] + "'; " +
                      FontsOffered(state);
        return false;
    }
    const IFIMETRICS* probeIfi = FONTOBJ_pifi(probe);
    const double em = probeIfi != nullptr && probeIfi->fwdUnitsPerEm > 0 ? probeIfi->fwdUnitsPerEm : 2048;
    GdiDeleteTrueTypeFont(probe);
    if (text.empty()) return true;
    FONTOBJ* fo = GdiCreateTrueTypeFont(name, bold, italic, FontXform(state, size, angle, em));
    if (fo == nullptr) {
        state.fatal = "the TrueType font '" + state.font[4] + "' cannot be realized at this size";
        return false;
    }
    std::vector<HGLYPH> glyphs(text.size());
    std::vector<USHORT> widths(text.size(), 0);
    for (size_t i = 0; i < text.size(); ++i) {
        glyphs[i] = GdiTrueTypeGlyph(fo, text[i]);
        void* data = nullptr;
        HGLYPH hg = glyphs[i];
        if (FONTOBJ_cGetGlyphs(fo, FO_HGLYPHS, 1, &hg, &data) == 1 && data != nullptr) {
            const FIX d = static_cast<GLYPHDATA*>(data)->fxD;
            widths[i] = static_cast<USHORT>(d < 0 ? 0 : (d > 0xFFFF ? 0xFFFF : d));
        }
    }
    const bool ok = DrawGlyphRun(state, call, fo, text, glyphs, widths, size, angle);
    GdiDeleteTrueTypeFont(fo);
    return ok;
}

bool DrawText(DrawState& state, const DocCall& call) {
    if (call.name == "font") {
        state.font = call.args;
        return true;
    }
    if (state.font.empty()) {
        state.fatal = "text before any font line";
        return false;
    }
    std::u16string name, text;
    Utf8ToUtf16(state.font[4], &name);
    Utf8ToUtf16(call.args[3], &text);
    double size = 0;
    ParseNumber(state.font[0], &size);
    const double angle = std::strtod(state.font[3].c_str(), nullptr);
    const DeviceFont* font = MatchFont(state.dc, name, state.font[1] == "1", state.font[2] == "1");
    if (font == nullptr) return DrawTrueTypeText(state, call, name, text, size, angle);
    if (text.empty()) return true;
    auto widthsOf = state.dc.Driver().Get<AdvanceWidthsFn>(INDEX_DrvQueryAdvanceWidths);
    if (widthsOf == nullptr) return false;

    const IFIMETRICS* ifi = font->ifi;
    const double em = ifi->fwdUnitsPerEm > 0 ? ifi->fwdUnitsPerEm : 2048;
    FONTOBJ* fo = GdiCreateFont(font->index, const_cast<IFIMETRICS*>(ifi), FontXform(state, size, angle, em));

    std::vector<HGLYPH> glyphs(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        CHAR b = '?';
        const WCHAR ch = text[i];
        if (WideCharToMultiByte(CP_ACP, 0, &ch, 1, &b, 1, nullptr, nullptr) != 1) b = '?';
        glyphs[i] = static_cast<BYTE>(b);
    }
    std::vector<USHORT> widths(text.size(), 0);
    bool ok = widthsOf(state.dc.Pdev(), fo, QAW_GETWIDTHS, glyphs.data(), widths.data(),
                       static_cast<ULONG>(glyphs.size())) != FALSE;
    if (ok) ok = DrawGlyphRun(state, call, fo, text, glyphs, widths, size, angle);
    GdiDeleteFont(fo);
    return ok;
}

}  // namespace

const CallGroup& TextCallGroup() {
    static const CallGroup group = {{"font", "text"}, ParseLine, DrawText};
    return group;
}

}  // namespace vn::host
