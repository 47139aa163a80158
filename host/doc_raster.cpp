// The script's images, brush rectangles and clip rectangles:
//   clip none | clip X Y W H [X Y W H ...]
//   image FILE X Y [ROP]        BitBlt at the image's own size (a pixel a dot)
//   stretch FILE X Y W H        StretchBlt to a size
//   copybits FILE X Y           CopyBits at the image's own size
//   fill X Y W H solid #RRGGBB | hatch STYLE #RRGGBB | pattern FILE | black | white
// Images and patterns are BMP files: a relative name lies in the script's
// folder, an absolute one is read as it stands.
#include <cstdio>
#include <map>

#include "host/bmp.h"
#include "host/doccalls.h"
#include "host/gdihost.h"
#include "host/shown.h"

namespace vn::host {
namespace {

using BitBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                          POINTL*, ROP4);
using StretchBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                              RECTL*, POINTL*, ULONG);
using CopyBitsFn = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using RealizeBrushFn = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);

// The stretch mode handed to DrvStretchBlt: rows and columns that do not fit are dropped, not
// blended with their neighbours.
constexpr ULONG COLORONCOLOR = 3;

// The index of a name is its hatch style number: Draw passes it to MakeHatch, which compares it
// with the HS_ constants. "fdiagonal" at index 2 is HS_FDIAGONAL, so the order must not change.
const char* const kHatches[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};

// What a brush is realized from when the driver asks for it.
struct BrushSource {
    BmpImage image;
    BmpSurface surface;
    // HS_DDI_MAX tells the driver that the brush is no standard hatch. A pattern from a file keeps
    // it; MakeHatch replaces it.
    ULONG hatch = HS_DDI_MAX;
};

// The engine callbacks get no DrawState, so what they need is kept here between InstallHooks and
// the driver's call back. The map does not own its entries: both pointers lead to locals of Draw,
// which removes the entry before they go.
struct Hooks {
    CopyBitsFn copyBits = nullptr;
    RealizeBrushFn realize = nullptr;
    SURFOBJ* target = nullptr;
    std::map<BRUSHOBJ*, BrushSource*> brushes;
};
Hooks& TheHooks() {
    static Hooks h;
    return h;
}

BOOL EngCopyBitsToDriver(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
                         POINTL* at) {
    // A null target stands for the surface of the latest InstallHooks.
    CopyBitsFn fn = TheHooks().copyBits;
    return fn ? fn(target ? target : TheHooks().target, source, clip, xlate, rect, at) : FALSE;
}

// Finds the brush by its address, lets the driver realize it from the registered bitmap, and
// returns what the driver left in pvRbrush.
void* RealizeForDriver(BRUSHOBJ* brush) {
    Hooks& h = TheHooks();
    auto it = h.brushes.find(brush);
    // Only hatch and pattern brushes are registered, so a solid brush ends here with null.
    if (it == h.brushes.end() || h.realize == nullptr) return nullptr;
    BrushSource* s = it->second;
    if (!h.realize(brush, h.target, &s->surface.so, nullptr, s->surface.Xlate(), s->hatch)) return nullptr;
    return brush->pvRbrush;
}

void InstallHooks(DrawState& state) {
    Hooks& h = TheHooks();
    h.copyBits = state.dc.Driver().Get<CopyBitsFn>(INDEX_DrvCopyBits);
    h.realize = state.dc.Driver().Get<RealizeBrushFn>(INDEX_DrvRealizeBrush);
    h.target = state.dc.SurfaceObject();
    SetEngCopyBits(EngCopyBitsToDriver);
    SetBrushRealizer(RealizeForDriver);
}

// Swaps red and blue, since GDI holds red in the low byte: 0x112233 becomes 0x332211. The result
// never exceeds 0xFFFFFF, which Draw relies on to tell a solid brush from 0xFFFFFFFF.
ULONG GdiColor(ULONG rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

// Too few words fail before anything is written; a bad word in the middle leaves the earlier
// numbers in `out`.
bool Numbers(const std::vector<std::string>& words, size_t from, size_t count, double* out) {
    if (words.size() < from + count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParsePosition(words[from + i], &out[i])) return false;
    return true;
}

// "" when words[from..] start with `count` positions, else what is wrong:
// the range for a number beyond it, `usage` for anything else.
std::string Positions(const std::vector<std::string>& words, size_t from, size_t count, double* out,
                      const char* usage) {
    if (Numbers(words, from, count, out)) return "";
    // Numbers has already failed, so this pass only picks the message. The bound on words.size()
    // matters, because too few words is one of the ways to get here.
    for (size_t i = from; i < from + count && i < words.size(); ++i) {
        double v = 0;
        if (ParseNumber(words[i], &v) && !ParsePosition(words[i], &v)) return PositionError(words[i]);
    }
    return usage;
}

bool ParseRop(const std::string& w, ROP4* rop) {
    // A bare "0x" keeps its prefix, as nothing would be left to parse; "0xCCCC" is read as "CCCC".
    const bool prefixed = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    return ParseHex(prefixed ? w.substr(2) : w, 4, rop);
}

// Returns "" for a well-formed call. Draw ignores the results of most of its own parsing and
// indexes words without testing, so whatever it reads must be checked here first.
std::string Check(const std::vector<std::string>& words) {
    const std::string& name = words[0];
    double n[4];
    if (name == "clip") {
        if (words.size() == 2 && words[1] == "none") return "";
        // The name plus whole groups of four: 5 words make one rectangle, 9 make two, and 7 are
        // refused.
        if (words.size() < 5 || (words.size() - 1) % 4 != 0) return "clip needs 'none' or groups of X Y W H";
        for (size_t i = 1; i < words.size(); i += 4)
            if (std::string bad = Positions(words, i, 4, n, "clip needs numbers X Y W H"); !bad.empty()) return bad;
        return "";
    }
    if (name == "image") {
        if (words.size() != 4 && words.size() != 5) return "image needs FILE X Y [ROP]";
        if (std::string bad = Positions(words, 2, 2, n, "image needs numbers X Y"); !bad.empty()) return bad;
        ROP4 rop;
        if (words.size() == 5 && !ParseRop(words[4], &rop)) return "image ROP must be hexadecimal, as CCCC";
        return "";
    }
    if (name == "stretch") {
        if (words.size() != 6) return "stretch needs FILE X Y W H";
        if (std::string bad = Positions(words, 2, 4, n, "stretch needs FILE X Y W H"); !bad.empty()) return bad;
        return "";
    }
    if (name == "copybits") {
        if (words.size() != 4) return "copybits needs FILE X Y";
        if (std::string bad = Positions(words, 2, 2, n, "copybits needs FILE X Y"); !bad.empty()) return bad;
        return "";
    }
    // fill
    if (words.size() < 6) return "fill needs X Y W H and a brush";
    if (std::string bad = Positions(words, 1, 4, n, "fill needs X Y W H and a brush"); !bad.empty()) return bad;
    const std::string& kind = words[5];
    ULONG rgb;
    if (kind == "black" || kind == "white") return words.size() == 6 ? "" : "fill black/white takes nothing more";
    if (kind == "solid") return words.size() == 7 && ParseColor(words[6], &rgb) ? "" : "fill solid needs #RRGGBB";
    if (kind == "pattern") return words.size() == 7 ? "" : "fill pattern needs a BMP file";
    if (kind == "hatch") {
        if (words.size() != 8 || !ParseColor(words[7], &rgb)) return "fill hatch needs a STYLE and #RRGGBB";
        for (const char* h : kHatches)
            if (words[6] == h) return "";
        std::string styles;
        for (const char* h : kHatches) styles += std::string(styles.empty() ? "" : ", ") + h;
        return "unknown hatch style '" + ::host::Shown(words[6], 64) + "'; the styles are " + styles;
    }
    return "unknown brush '" + kind + "' (solid, hatch, pattern, black or white)";
}

std::string Parse(const std::vector<std::string>& words, const std::string&, DocCall* call) {
    std::string bad = Check(words);
    // The name is left out of args, so args[0] is words[1]. A refused call leaves args untouched.
    if (bad.empty()) call->args.assign(words.begin() + 1, words.end());
    return bad;
}

bool LoadImage(DrawState& state, const DocCall& call, const std::string& file, BmpImage* image) {
    std::string error;
    // A relative name lies beside the script; an absolute one stands as it is.
    const std::string path = state.folder.empty() || file[0] == '/' ? file : state.folder + "/" + file;
    if (ReadBmp(path, image, &error)) return true;
    Warn(state.file, call.line, "cannot read image " + ::host::Shown(file) + ": " + error);
    return false;
}

// The image as the driver takes it (DecodeForDriver); a warning and
// nothing drawn when it cannot be decoded.
bool Decode(DrawState& state, const DocCall& call, const std::string& file, BmpCall to, BmpImage* image) {
    std::string error;
    if (DecodeForDriver(image, to, &error)) return true;
    Warn(state.file, call.line, "cannot read image " + file + ": " + error);
    return false;
}

// An 8 x 8 hatch: 1 where the line runs, stored bottom row first as GDI
// keeps its pattern bitmaps.
void MakeHatch(ULONG style, ULONG rgb, BrushSource* s) {
    // Eight pixels of one bit fill one byte, and bitmap rows are padded to four bytes: a stride of
    // 4 and 8 rows give the 32 bytes below.
    BmpImage& img = s->image;
    img.width = img.height = 8;
    img.format = BMF_1BPP;
    img.topDown = false;
    img.stride = 4;
    img.bits.assign(32, 0);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            bool on = false;
            switch (style) {
            case HS_HORIZONTAL: on = y == 4; break;
            case HS_VERTICAL: on = x == 4; break;
            case HS_FDIAGONAL: on = x == y; break;
            case HS_BDIAGONAL: on = x == 7 - y; break;
            case HS_CROSS: on = x == 4 || y == 4; break;
            default: on = x == y || x == 7 - y; break;
            }
            // Here y counts from the top, so row y lies at (7 - y) * 4, and the leftmost pixel is
            // the high bit. The horizontal line at y = 4 sets all eight bits of byte 12; the
            // vertical one at x = 4 sets 0x08 in every row.
            if (on) img.bits[static_cast<size_t>(7 - y) * 4] |= static_cast<BYTE>(0x80 >> x);
        }
    // Entry 0 is for the gaps, white, and entry 1 for the set bits, the line.
    img.palette = {0xFFFFFF, GdiColor(rgb)};
    s->hatch = style;
}

// False means that the driver lacks the function or that it failed. A hidden rectangle or an
// unreadable image returns true: nothing is drawn and the latter has had its warning.
bool Draw(DrawState& state, const DocCall& call) {
    const std::vector<std::string>& w = call.args;
    const std::string& name = call.name;
    std::vector<std::string> words;
    // Puts the name back in front, so that the indices below are the same as in Check.
    words.push_back(name);
    words.insert(words.end(), w.begin(), w.end());
    double n[4] = {0, 0, 0, 0};
    if (name == "clip") {
        if (words.size() == 2 && words[1] == "none") {
            state.ClearClip();
            return true;
        }
        std::vector<RECTL> rects;
        for (size_t i = 1; i + 3 < words.size(); i += 4) {
            Numbers(words, i, 4, n);
            const LONG x = state.DotsX(n[0]), y = state.DotsY(n[1]);
            // W and H are converted on their own and then added, so equal sizes give equal dots
            // wherever the rectangle stands.
            rects.push_back(RECTL{x, y, x + state.DotsX(n[2]), y + state.DotsY(n[3])});
        }
        state.SetClip(rects);
        return true;
    }
    // Must come before any driver call, since the driver may call back for a copy or a brush while
    // it draws.
    InstallHooks(state);
    SURFOBJ* target = state.dc.SurfaceObject();
    if (name == "image" || name == "copybits" || name == "stretch") {
        BmpImage image;
        if (!LoadImage(state, call, words[1], &image)) return true;
        Numbers(words, 2, name == "stretch" ? 4 : 2, n);
        const LONG x = state.DotsX(n[0]), y = state.DotsY(n[1]);
        // Right and bottom are exclusive: an image of 100 x 50 pixels at dot (10, 20) covers {10,
        // 20, 110, 70}.
        RECTL dst = name == "stretch" ? RECTL{x, y, x + state.DotsX(n[2]), y + state.DotsY(n[3])}
                                      : RECTL{x, y, x + image.width, y + image.height};
        // Tested before decoding, so a hidden image costs only its reading.
        if (state.Hidden(dst)) return true;
        // Formats the driver does not take in this call reach it decoded.
        if (!Decode(state, call, words[1], name == "image" ? BmpCall::BitBlt : BmpCall::Stretch, &image)) return true;
        // Made after Decode, which may change the image's format and pixels.
        BmpSurface src = MakeSurface(image);
        POINTL at{0, 0};
        if (name == "stretch") {
            RECTL srcRect{0, 0, image.width, image.height};
            auto clip = state.MakeClip(dst);
            auto fn = state.dc.Driver().Get<StretchBltFn>(INDEX_DrvStretchBlt);
            return fn && fn(target, &src.so, nullptr, clip->Get(), src.Xlate(), nullptr, nullptr, &dst, &srcRect,
                            nullptr, COLORONCOLOR);
        }
        auto clip = state.MakeClip(dst);
        if (name == "copybits") {
            auto fn = state.dc.Driver().Get<CopyBitsFn>(INDEX_DrvCopyBits);
            return fn && fn(target, &src.so, clip->Get(), src.Xlate(), &dst, &at);
        }
        // 0xCCCC copies the source, with the same operation in the foreground and background
        // bytes.
        ROP4 rop = 0xCCCC;
        if (words.size() == 5) ParseRop(words[4], &rop);
        // The current colour serves a ROP that mixes in a brush; the plain copy ignores it.
        BRUSHOBJ brush{GdiColor(state.color), nullptr, 0};
        auto fn = state.dc.Driver().Get<BitBltFn>(INDEX_DrvBitBlt);
        return fn && fn(target, &src.so, nullptr, clip->Get(), src.Xlate(), &dst, &at, nullptr, &brush, nullptr, rop);
    }
    // fill
    Numbers(words, 1, 4, n);
    const LONG x = state.DotsX(n[0]), y = state.DotsY(n[1]);
    RECTL dst{x, y, x + state.DotsX(n[2]), y + state.DotsY(n[3])};
    if (state.Hidden(dst)) return true;
    auto clip = state.MakeClip(dst);
    const std::string& kind = words[5];
    // 0xFFFFFFFF marks a brush that is not solid, which the driver has to have realized.
    BRUSHOBJ brush{0xFFFFFFFF, nullptr, 0};
    BrushSource source;
    // 0xF0F0 paints with the brush alone. Black and white replace it with operations that use
    // neither brush nor source.
    ROP4 rop = 0xF0F0;
    ULONG rgb = 0;
    if (kind == "black") rop = 0x0000;
    else if (kind == "white") rop = 0xFFFF;
    else if (kind == "solid") ParseColor(words[6], &rgb), brush.iSolidColor = GdiColor(rgb);
    else if (kind == "hatch") {
        ParseColor(words[7], &rgb);
        for (ULONG i = 0; i < 6; ++i)
            if (words[6] == kHatches[i]) MakeHatch(i, rgb, &source);
    } else if (!LoadImage(state, call, words[6], &source.image) ||
               !Decode(state, call, words[6], BmpCall::Pattern, &source.image)) {
        return true;
    }
    // True for hatch and pattern only: solid has changed the colour, black and white the ROP.
    if (brush.iSolidColor == 0xFFFFFFFF && rop == 0xF0F0) {
        source.surface = MakeSurface(source.image);
        TheHooks().brushes[&brush] = &source;
    }
    auto fn = state.dc.Driver().Get<BitBltFn>(INDEX_DrvBitBlt);
    const bool ok = fn && fn(target, nullptr, nullptr, clip->Get(), nullptr, &dst, nullptr, nullptr, &brush, nullptr, rop);
    // The key is the address of a local, which a later call's brush may share; an entry left
    // behind would then lead to a BrushSource that is gone.
    TheHooks().brushes.erase(&brush);
    GdiDeleteBrush(&brush);
    return ok;
}

}  // namespace

// A const at namespace scope is private to its file unless declared extern. Check and Draw treat
// any name they do not test for as "fill", so a new name needs its own branch in both.
extern const CallGroup kRasterCalls = {{"clip", "image", "stretch", "copybits", "fill"}, Parse, Draw};

}  // namespace vn::host
