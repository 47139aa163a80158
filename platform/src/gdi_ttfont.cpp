// TrueType realizations of the GDI stand-in: the installed face chosen by
// name and style, its IFIMETRICS from the face's tables, and its glyphs
// rendered by FreeType under the realization's transform.
#include "vnplat/gdi_ttfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "vnplat/fonts.h"
#include "vnplat/gdi.h"
#include "vnplat/strings.h"

namespace {

// Files over this size are not realized (no font is near it).
constexpr std::streamoff kMaxFontFile = 64 << 20;
// The slant of a simulated italic: x grows by this much a unit of height.
constexpr double kItalicShear = 0.2;

// The glyph data's pgb points into bits, so the two must stay together. Moving the struct keeps
// the buffer, while a copy would still point at the buffer of its source.
struct CachedGlyph {
    GLYPHDATA data{};
    std::vector<LONGLONG> bits;  // a GLYPHBITS, 8-byte aligned
};

// Everything behind one TrueType FONTOBJ. Each realization has its own FreeType library and face,
// so work on one font needs no lock shared with another.
struct Realization {
    FONTOBJ* fo = nullptr;
    // FreeType reads a memory face from these bytes on demand and does not copy them, so they must
    // outlive the face.
    std::shared_ptr<const std::vector<BYTE>> file;
    std::vector<LONGLONG> ifi;  // the IFIMETRICS block with its names
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    bool symbol = false;
    bool bold = false;
    double aspect = 1;    // baseline scale over ascender scale
    double emboldenPx = 0;
    // Guards the glyph cache and the face, whose single glyph slot is overwritten by each load.
    std::mutex lock;
    std::unordered_map<HGLYPH, CachedGlyph> glyphs;
};

// Floats are compared exactly, so two realizations count as the same only when path, index, type
// and simulation flags, and all four matrix terms are equal.
struct UniqKey {
    std::string path;
    long index;
    FLONG sims;
    float m11, m12, m21, m22;
    bool operator<(const UniqKey& o) const {
        return std::tie(path, index, sims, m11, m12, m21, m22) <
               std::tie(o.path, o.index, o.sims, o.m11, o.m12, o.m21, o.m22);
    }
};

// The id maps only grow, so an id stays with its file, face or realization key until the process
// ends, even after the fonts using it are deleted.
struct TtState {
    std::mutex lock;
    std::map<FONTOBJ*, Realization*> fonts;
    std::map<std::string, ULONG> fileIds;
    // One TrueType id a face, as GDI gives them: the faces of one collection
    // file are different fonts, and a driver that keys its soft fonts on the
    // id must not take one face's soft font for another's.
    std::map<std::pair<std::string, long>, ULONG> faceIds;
    std::map<UniqKey, ULONG> uniqs;
    // Weak references let the bytes go with the last realization that uses them; an expired entry
    // is simply replaced by the next read.
    std::map<std::string, std::weak_ptr<const std::vector<BYTE>>> files;
};

TtState& State() {
    static TtState* s = new TtState;  // lives to process exit
    return *s;
}

std::u16string Folded(std::u16string s) {
    for (char16_t& c : s) c = vn::FoldUpper(c);
    return s;
}

// The file's bytes, shared by the realizations of the same file.
std::shared_ptr<const std::vector<BYTE>> ReadFile(const std::string& path) {
    TtState& s = State();
    {
        // The lock covers only the lookup, not the disk read. Two threads may therefore both load
        // a new file; the later one takes the map entry, and each keeps a valid buffer of its own.
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.files.find(path);
        if (it != s.files.end())
            if (auto held = it->second.lock()) return held;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1, so this test rejects an unreadable size along with an empty file.
    if (size <= 0 || size > kMaxFontFile) return nullptr;
    in.seekg(0);
    auto bytes = std::make_shared<std::vector<BYTE>>(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) return nullptr;
    std::lock_guard<std::mutex> g(s.lock);
    s.files[path] = bytes;
    return bytes;
}

SHORT Clamp16(long v) { return static_cast<SHORT>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The IFIMETRICS of the face, its four names after the structure.
std::vector<LONGLONG> BuildIfi(FT_Face face, const vn::InstalledFace& names, bool symbol) {
    // The full name serves twice, as the face name and as the unique name.
    const std::u16string strings[4] = {names.family, names.style, names.full, names.full};
    size_t bytes = sizeof(IFIMETRICS);
    PTRDIFF32 offsets[4];
    // Offsets are bytes from the start of the block. With two-byte characters, a five-letter
    // family name takes 12 bytes including its terminator, so the style name starts 12 bytes after
    // it.
    for (int i = 0; i < 4; ++i) {
        offsets[i] = static_cast<PTRDIFF32>(bytes);
        bytes += (strings[i].size() + 1) * sizeof(WCHAR);
    }
    // Rounds up to whole 8-byte elements, so 201 bytes take 26. The zero fill also supplies the
    // value of each field that is not set below, such as the metrics of a missing table.
    std::vector<LONGLONG> block((bytes + 7) / 8, 0);
    auto* base = reinterpret_cast<BYTE*>(block.data());
    for (int i = 0; i < 4; ++i)
        std::memcpy(base + offsets[i], strings[i].c_str(), (strings[i].size() + 1) * sizeof(WCHAR));
    auto* ifi = reinterpret_cast<IFIMETRICS*>(base);
    ifi->cjThis = static_cast<ULONG>(bytes);
    ifi->dpwszFamilyName = offsets[0];
    ifi->dpwszStyleName = offsets[1];
    ifi->dpwszFaceName = offsets[2];
    ifi->dpwszUniqueName = offsets[3];
    ifi->jWinCharSet = symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    const bool fixed = FT_IS_FIXED_WIDTH(face);
    ifi->jWinPitchAndFamily = fixed ? FIXED_PITCH : VARIABLE_PITCH;
    ifi->flInfo = FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_RIGHT_HANDED | (fixed ? FM_INFO_CONSTANT_WIDTH : 0);
    ifi->fwdUnitsPerEm = Clamp16(face->units_per_EM);
    ifi->fwdLowestPPEm = 9;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    // Font units run upward, so the box's top is yMax and its bottom yMin.
    if (head != nullptr) ifi->rclFontBox = RECTL{head->xMin, head->yMax, head->xMax, head->yMin};
    if (hhea != nullptr) {
        ifi->fwdMacAscender = hhea->Ascender;
        ifi->fwdMacDescender = hhea->Descender;
        ifi->fwdMacLineGap = hhea->Line_Gap;
        ifi->fwdMaxCharInc = Clamp16(hhea->advance_Width_Max);
    }
    // FreeType marks a face without an OS/2 table with version 0xFFFF, so the pointer alone is not
    // enough. Such a face takes its weight, selection flags and ascent from the general face
    // record instead.
    if (os2 != nullptr && os2->version != 0xFFFF) {
        ifi->usWinWeight = os2->usWeightClass;
        ifi->fsSelection = os2->fsSelection;
        ifi->fsType = os2->fsType;
        ifi->fwdWinAscender = Clamp16(os2->usWinAscent);
        ifi->fwdWinDescender = Clamp16(os2->usWinDescent);
        ifi->fwdTypoAscender = os2->sTypoAscender;
        ifi->fwdTypoDescender = os2->sTypoDescender;
        ifi->fwdTypoLineGap = os2->sTypoLineGap;
        ifi->fwdAveCharWidth = os2->xAvgCharWidth;
        ifi->fwdSubscriptXSize = os2->ySubscriptXSize;
        ifi->fwdSubscriptYSize = os2->ySubscriptYSize;
        ifi->fwdSubscriptXOffset = os2->ySubscriptXOffset;
        ifi->fwdSubscriptYOffset = os2->ySubscriptYOffset;
        ifi->fwdSuperscriptXSize = os2->ySuperscriptXSize;
        ifi->fwdSuperscriptYSize = os2->ySuperscriptYSize;
        ifi->fwdSuperscriptXOffset = os2->ySuperscriptXOffset;
        ifi->fwdSuperscriptYOffset = os2->ySuperscriptYOffset;
        ifi->fwdStrikeoutSize = os2->yStrikeoutSize;
        ifi->fwdStrikeoutPosition = os2->yStrikeoutPosition;
        // These two fields exist in the table only from version 2 on.
        ifi->fwdCapHeight = os2->version >= 2 ? os2->sCapHeight : 0;
        ifi->fwdXHeight = os2->version >= 2 ? os2->sxHeight : 0;
        ifi->wcFirstChar = os2->usFirstCharIndex;
        ifi->wcLastChar = os2->usLastCharIndex;
        std::memcpy(ifi->achVendId, os2->achVendID, 4);
        std::memcpy(&ifi->panose, os2->panose, sizeof ifi->panose);
    } else {
        const bool b = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        const bool i = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        ifi->usWinWeight = b ? 700 : 400;
        ifi->fsSelection = static_cast<USHORT>((b ? FM_SEL_BOLD : 0) | (i ? FM_SEL_ITALIC : 0) |
                                               (!b && !i ? FM_SEL_REGULAR : 0));
        ifi->fwdWinAscender = Clamp16(face->ascender);
        // FreeType gives a descender below the baseline as a negative number, while this field
        // counts downward: -400 becomes 400.
        ifi->fwdWinDescender = Clamp16(-face->descender);
        ifi->wcFirstChar = 0x20;
        ifi->wcLastChar = 0xFF;
    }
    if (post != nullptr) {
        ifi->fwdUnderscoreSize = post->underlineThickness;
        ifi->fwdUnderscorePosition = post->underlinePosition;
        // The table's angle is 16.16 fixed point in degrees. The shift keeps the whole degrees and
        // the factor turns them into tenths, so -12 degrees becomes -120.
        ifi->lItalicAngle = static_cast<LONG>(post->italicAngle >> 16) * 10;
    }
    ifi->chFirstChar = 0x20;
    ifi->chLastChar = 0xFF;
    ifi->chDefaultChar = '?';
    ifi->chBreakChar = ' ';
    ifi->wcDefaultChar = u'?';
    ifi->wcBreakChar = u' ';
    ifi->ptlBaseline = POINTL{1, 0};
    ifi->ptlAspect = POINTL{1, 1};
    ifi->ptlCaret = POINTL{0, 1};
    return block;
}

// Loads, emboldens and rasterizes one glyph, then copies the result out of the face's slot. The
// caller must hold the realization's lock, because the slot is reused by the next load. On failure
// out is left as it was.
bool Render(Realization* r, HGLYPH glyph, CachedGlyph* out) {
    FT_Face face = r->face;
    if (glyph >= static_cast<HGLYPH>(face->num_glyphs)) return false;
    // Loading applies the matrix Realize set on the face, so the outline arrives already slanted,
    // stretched and turned. Embedded bitmaps are refused because that matrix acts on outlines.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) return false;
    FT_GlyphSlot slot = face->glyph;
    // The linear advance is in 16.16 pixels at the ascender's scale and is not touched by the
    // face's transform, so the baseline stretch is applied here: 10 pixels at an aspect of 1.5
    // become 15.
    double advance = slot->linearHoriAdvance / 65536.0 * r->aspect;
    if (r->bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The strength is in 26.6 units, 64 a pixel. The advance grows by the same number of
        // pixels, so the thicker stems do not eat into the gap before the next glyph.
        FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(std::lround(r->emboldenPx * 64)));
        advance += r->emboldenPx;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return false;
    const FT_Bitmap& bm = slot->bitmap;
    // A glyph without ink, such as a space, becomes one blank pixel at the origin, so the bitmap
    // handed out never has a zero dimension.
    const bool empty = bm.width == 0 || bm.rows == 0;
    const LONG cx = empty ? 1 : static_cast<LONG>(bm.width);
    const LONG cy = empty ? 1 : static_cast<LONG>(bm.rows);
    // One bit a pixel, padded to whole bytes: a glyph 9 pixels wide takes 2 bytes a row.
    const size_t stride = static_cast<size_t>(cx + 7) / 8;
    const size_t size = offsetof(GLYPHBITS, aj) + stride * static_cast<size_t>(cy);
    out->bits.assign((size + 7) / 8, 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(out->bits.data());
    // FreeType measures bitmap_top upward from the baseline, while device y grows downward, so a
    // top of 12 gives an origin y of -12.
    gb->ptlOrigin = empty ? POINTL{0, 0} : POINTL{slot->bitmap_left, -slot->bitmap_top};
    gb->sizlBitmap = SIZEL{cx, cy};
    // Rows are copied one at a time because FreeType's pitch can be wider than the byte-packed
    // stride used here.
    if (!empty)
        for (LONG y = 0; y < cy; ++y)
            std::memcpy(gb->aj + stride * static_cast<size_t>(y), bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch,
                        stride);
    GLYPHDATA& d = out->data;
    d = GLYPHDATA{};
    d.gdf.pgb = gb;
    d.hg = glyph;
    // FIX values hold 16 units a pixel. The advance is rounded to whole pixels before scaling, so
    // 10.6 becomes 11 and is stored as 176.
    d.fxD = static_cast<FIX>(std::lround(advance)) * 16;
    d.fxA = static_cast<FIX>(gb->ptlOrigin.x) * 16;
    d.fxAB = static_cast<FIX>(gb->ptlOrigin.x + cx) * 16;
    // The ink extents count upward from the baseline again. An origin y of -12 with 15 rows gives
    // a top of 192 and a bottom of -48, that is, 12 pixels above and 3 below.
    d.fxInkTop = static_cast<FIX>(-gb->ptlOrigin.y) * 16;
    d.fxInkBottom = static_cast<FIX>(-gb->ptlOrigin.y - cy) * 16;
    d.rclInk = RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + cx, gb->ptlOrigin.y + cy};
    d.ptqD.x.HighPart = static_cast<LONG>(std::lround(advance));
    return true;
}

// The glyph source Realize installs on its fonts, with the Realization as context. A glyph is
// rendered on first request and served from the cache afterwards; a failed render is not
// remembered, so the next request tries again. The bitmap behind the returned data belongs to the
// cache and lasts until Destroy.
bool GlyphOf(FONTOBJ*, HGLYPH glyph, GLYPHDATA* data, void* context) {
    auto* r = static_cast<Realization*>(context);
    std::lock_guard<std::mutex> g(r->lock);
    auto it = r->glyphs.find(glyph);
    if (it == r->glyphs.end()) {
        CachedGlyph cached;
        if (!Render(r, glyph, &cached)) return false;
        it = r->glyphs.emplace(glyph, std::move(cached)).first;
        // The map node moved the vector, not its buffer: the pointer holds.
        it->second.data.gdf.pgb = reinterpret_cast<GLYPHBITS*>(it->second.bits.data());
    }
    *data = it->second.data;
    return true;
}

// Also cleans up after a realization that failed halfway, hence the null tests. The font is
// unhooked and deleted first, so no new request can reach r through it; then the face goes before
// its library, and the file bytes last, with the struct.
void Destroy(Realization* r) {
    if (r->fo != nullptr) {
        vn::GdiSetGlyphSource(r->fo, nullptr, nullptr);
        vn::GdiSetTrueTypeFile(r->fo, nullptr, 0);
        vn::GdiDeleteFont(r->fo);
    }
    if (r->face != nullptr) FT_Done_Face(r->face);
    if (r->lib != nullptr) FT_Done_FreeType(r->lib);
    delete r;
}

// Null for a font that was not made here or is already deleted. The lock does not protect the
// result, so the font must not be deleted while the caller uses it.
Realization* Find(FONTOBJ* font) {
    TtState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.fonts.find(font);
    return it != s.fonts.end() ? it->second : nullptr;
}

// Builds a font for one face under a matrix from font units to device pixels. Returns null when
// the matrix collapses an axis, the file cannot be read, or FreeType cannot open and scale it as
// an sfnt outline font. On success the caller owns the font and ends it with
// GdiDeleteTrueTypeFont.
FONTOBJ* Realize(const vn::InstalledFace& chosen, FLONG sims, const XFORM& xform) {
    // The lengths of the transformed unit vectors: pixels per font unit along the baseline and
    // along the ascender, whatever the rotation.
    const double sx = std::hypot(xform.eM11, xform.eM12);
    const double sy = std::hypot(xform.eM21, xform.eM22);
    // The comparisons are written negated so that NaN is refused along with zero.
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return nullptr;
    auto file = ReadFile(chosen.path);
    if (file == nullptr) return nullptr;
    auto* r = new Realization;
    r->file = file;
    // The order matters: the format tests read the face, so they may run only after it has opened.
    if (FT_Init_FreeType(&r->lib) ||
        FT_New_Memory_Face(r->lib, file->data(), static_cast<FT_Long>(file->size()), chosen.index, &r->face) ||
        !FT_IS_SFNT(r->face) || !FT_IS_SCALABLE(r->face) || r->face->units_per_EM == 0) {
        Destroy(r);
        return nullptr;
    }
    FT_Face face = r->face;
    // A Microsoft symbol charmap wins over a Unicode one. The flag set here also selects the
    // symbol character set in BuildIfi and the second lookup in GdiTrueTypeGlyph.
    for (FT_Int m = 0; m < face->num_charmaps; ++m)
        if (face->charmaps[m]->platform_id == TT_PLATFORM_MICROSOFT &&
            face->charmaps[m]->encoding_id == TT_MS_ID_SYMBOL_CS) {
            r->symbol = true;
            FT_Set_Charmap(face, face->charmaps[m]);
        }
    if (!r->symbol) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // The ascender's scale sets the pixel size; the transform turns the
    // glyph to the baseline and stretches it by the baseline's scale, after
    // the simulated italic's slant.
    const double ppem = sy * face->units_per_EM;
    // At 72 dpi a point equals a pixel, so the size is passed as pixels times 64: a scale of 0.01
    // with 2000 units per em gives 20 pixels, or 1280. The limit is tested first, which keeps the
    // conversion in range.
    if (ppem > 32767 || FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72)) {
        Destroy(r);
        return nullptr;
    }
    r->aspect = sx / sy;
    // Cosine and sine of the baseline's angle. The sine is negated because device y runs down and
    // FreeType's y runs up.
    const double c = xform.eM11 / sx, s = -xform.eM12 / sx;
    const double shear = (sims & FO_SIM_ITALIC) != 0 ? kItalicShear : 0.0;
    const double a = r->aspect;
    FT_Matrix m;
    // 16.16 terms, applied as shear, then baseline stretch, then rotation. For level text with
    // equal scales, xx and yy are 65536 and yx is 0; a simulated italic makes xy 13107, which
    // moves a point 10 pixels up by 2 pixels to the right.
    m.xx = static_cast<FT_Fixed>(std::lround(c * a * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround((c * a * shear - s) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(s * a * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround((s * a * shear + c) * 65536));
    FT_Set_Transform(face, &m, nullptr);
    r->bold = (sims & FO_SIM_BOLD) != 0;
    // A thirty-second of the em, but at least one pixel so that the effect shows at small sizes:
    // 20 pixels per em gives 1, and 64 gives 2.
    r->emboldenPx = std::max(1.0, ppem / 32.0);
    r->ifi = BuildIfi(face, chosen, r->symbol);

    // The metrics block stays in r and is not resized after this, and Destroy deletes the font
    // before freeing it, so the pointer passed here holds for the font's whole life.
    FONTOBJ* fo = vn::GdiCreateFont(0, reinterpret_cast<IFIMETRICS*>(r->ifi.data()), xform);
    r->fo = fo;
    fo->flFontType = FO_TYPE_TRUETYPE | (sims & (FO_SIM_BOLD | FO_SIM_ITALIC));
    // The widest advance in font units times the baseline scale: 2000 units at 0.01 give 20
    // pixels. A negative maximum counts as 0.
    fo->cxMax = static_cast<ULONG>(std::lround(sx * (face->max_advance_width > 0 ? face->max_advance_width : 0)));
    fo->sizLogResPpi = SIZEL{0, 0};
    fo->ulStyleSize = 0;
    {
        TtState& st = State();
        std::lock_guard<std::mutex> g(st.lock);
        // The new id is computed before the insertion, so ids start at 1, and emplace leaves a
        // known path's id alone. The face ids work the same way, keyed on path and index.
        const auto fileId = st.fileIds.emplace(chosen.path, static_cast<ULONG>(st.fileIds.size() + 1)).first;
        const auto faceId = st.faceIds.emplace(std::make_pair(chosen.path, chosen.index),
                                               static_cast<ULONG>(st.faceIds.size() + 1)).first;
        fo->iTTUniq = faceId->second;
        fo->iFile = fileId->second;
        const UniqKey key{chosen.path, chosen.index, fo->flFontType, xform.eM11, xform.eM12, xform.eM21, xform.eM22};
        // The first realization of a key records its own iUniq; a later identical one takes over
        // that number, so anything keyed on iUniq sees both as the same font.
        auto [uniq, added] = st.uniqs.emplace(key, fo->iUniq);
        if (!added) fo->iUniq = uniq->second;
        st.fonts[fo] = r;
    }
    // Both calls come after the state lock is released, so it is never held while they take their
    // module's lock. The bytes stay valid because r->file holds them, and the glyph source goes in
    // last, when r is complete.
    vn::GdiSetTrueTypeFile(fo, file->data(), static_cast<ULONG>(file->size()));
    vn::GdiSetGlyphSource(fo, GlyphOf, r);
    return fo;
}

}  // namespace

namespace vn {

// Matches names without regard to case, prefers a family over a full name, and simulates the style
// the chosen face lacks. A full-name match passes no simulations, so bold and italic have no
// effect on that route. An empty or unknown name gives null.
FONTOBJ* GdiCreateTrueTypeFont(const std::u16string& name, bool bold, bool italic, const XFORM& xform) {
    if (name.empty()) return nullptr;
    const std::u16string wanted = Folded(name);
    const std::vector<InstalledFace> faces = InstalledTrueTypeFaces();
    // The family's faces; without one, the face of that full name.
    std::vector<const InstalledFace*> family;
    for (const InstalledFace& f : faces)
        if (Folded(f.family) == wanted) family.push_back(&f);
    if (family.empty())
        for (const InstalledFace& f : faces)
            if (Folded(f.full) == wanted) return GdiCreateTrueTypeFontFromFile(f.path, f.index, 0, xform);
    const InstalledFace* best = nullptr;
    int bestScore = -1;
    for (const InstalledFace* f : family) {
        const bool fb = f->weight >= 600, fi = f->italic;
        // A face bolder or more slanted than asked cannot be made lighter.
        if ((fb && !bold) || (fi && !italic)) continue;
        // Weight counts more than slant. Asked for bold italic, a regular face scores 0, an italic
        // one 1 and a bold one 2, so the bold face is chosen and its slant simulated. Equal scores
        // keep the earlier face, and starting from -1 lets a score of 0 win.
        const int score = (fb == bold ? 2 : 0) + (fi == italic ? 1 : 0);
        if (score > bestScore) {
            best = f;
            bestScore = score;
        }
    }
    // Each face of the family was heavier or more slanted than asked, as when regular is wanted
    // from a bold-only family; the first one is used as it is.
    if (best == nullptr && !family.empty()) best = family.front();
    if (best == nullptr) return nullptr;
    FLONG sims = 0;
    if (bold && best->weight < 600) sims |= FO_SIM_BOLD;
    if (italic && !best->italic) sims |= FO_SIM_ITALIC;
    return Realize(*best, sims, xform);
}

// Opens the face once with a temporary library to check it and get its names; Realize then opens
// it again from memory. The simulations are passed on as given.
FONTOBJ* GdiCreateTrueTypeFontFromFile(const std::string& path, long index, FLONG simulations, const XFORM& xform) {
    InstalledFace face;
    face.path = path;
    face.index = index;
    // The names come from the file itself, as the fonts folder's scan reads them.
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return nullptr;
    FT_Face ft = nullptr;
    bool ok = !FT_New_Face(lib, path.c_str(), index, &ft);
    if (ok) {
        // An installed entry with the same path and index replaces the whole record, weight and
        // slant included. Other files fall back on FreeType's names, which belong to the face and
        // must be copied before FT_Done_Face.
        for (const InstalledFace& f : InstalledTrueTypeFaces())
            if (f.path == path && f.index == index) face = f;
        if (face.family.empty()) {
            face.family = FromUtf8(ft->family_name != nullptr ? ft->family_name : "");
            face.style = FromUtf8(ft->style_name != nullptr ? ft->style_name : "");
            face.full = face.style.empty() ? face.family : face.family + u" " + face.style;
        }
        FT_Done_Face(ft);
    }
    FT_Done_FreeType(lib);
    return ok ? Realize(face, simulations, xform) : nullptr;
}

// Returns 0 both for an unknown font and for a character the face lacks, 0 being the missing-glyph
// index. Takes the realization's lock because rendering uses the same face.
HGLYPH GdiTrueTypeGlyph(FONTOBJ* font, WCHAR ch) {
    Realization* r = Find(font);
    if (r == nullptr) return 0;
    std::lock_guard<std::mutex> g(r->lock);
    FT_UInt index = FT_Get_Char_Index(r->face, ch);
    // Symbol fonts commonly place their characters from 0xF000 up, so a code of 0x41 not found
    // directly is tried again as 0xF041.
    if (index == 0 && r->symbol && ch < 0x100) index = FT_Get_Char_Index(r->face, 0xF000u + ch);
    return index;
}

// The entry is removed under the lock and destroyed outside it, so of two calls for one font only
// the first finds it, and Destroy never calls the other module with this lock held. Nobody may
// still be using the font or its glyph bitmaps.
void GdiDeleteTrueTypeFont(FONTOBJ* font) {
    Realization* r = nullptr;
    {
        TtState& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.fonts.find(font);
        if (it == s.fonts.end()) return;
        r = it->second;
        s.fonts.erase(it);
    }
    Destroy(r);
}

// A font counts from the end of Realize until GdiDeleteTrueTypeFont; a failed realization is never
// registered.
size_t GdiLiveTrueTypeFonts() {
    TtState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.fonts.size();
}

}  // namespace vn
