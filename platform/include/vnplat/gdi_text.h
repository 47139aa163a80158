// Strings of glyphs as GDI hands them to DrvTextOut: the STROBJ with its
// glyph positions, whole or in batches, and the glyph data a font object
// answers for its glyphs.
#pragma once

#include <string>
#include <vector>

#include "vnplat/gdifont.h"
#include "vnplat/types.h"

// A glyph's 1-bit image: rows of (cx + 7) / 8 bytes, top row first, the
// origin the offset of the image's top left from the glyph's reference
// point (y grows down).
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
};

// One glyph of a string: its handle and its position in device dots.
struct GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
};

// STROBJ.flAccel bits.
constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x00000001;  // positions follow the advance widths
constexpr FLONG SO_HORIZONTAL = 0x00000002;
constexpr FLONG SO_VERTICAL = 0x00000004;
constexpr FLONG SO_REVERSED = 0x00000008;

// A string of glyphs. pgp is the whole array when GDI has it at hand; null
// when the driver must enumerate the glyphs in batches.
struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;  // fixed advance in dots, 0 when the advances vary
    RECTL rclBkGround;
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;   // the string's UTF-16 codes, one per glyph
};

extern "C" {
// Restarts the batches of a string.
VNPLAT_API void STROBJ_vEnumStart(STROBJ* str);
// The next batch: its count and first position. TRUE while more batches
// follow; the last batch comes with FALSE. A string the stand-in did not
// make gives an empty batch and FALSE.
VNPLAT_API BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions);
// The code page of the string's glyph handles (0: the ANSI code page).
VNPLAT_API DWORD STROBJ_dwGetCodePage(STROBJ* str);
// The glyph data of one glyph of a font (count must be 1): 1 with *glyph
// pointing at data that lives until the next call for the font, 0 when the
// font has no glyph source or the source refuses the glyph.
VNPLAT_API ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* handles, void** glyph);
// The TrueType file of a realization and its size in bytes; null (size 0)
// when the font has none.
VNPLAT_API LPVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size);
}

namespace vn {
// A string object made by the host (or a test) for one DrvTextOut call.
// `batch` 0 hands the driver the whole GLYPHPOS array; otherwise pgp is
// null and the glyphs come in batches of at most `batch`.
class VNPLAT_API GdiString {
public:
    GdiString(std::u16string text, std::vector<HGLYPH> glyphs, std::vector<POINTL> positions, FLONG accel,
              ULONG charInc, ULONG batch = 0, DWORD codePage = 0);
    ~GdiString();
    GdiString(const GdiString&) = delete;
    GdiString& operator=(const GdiString&) = delete;

    STROBJ* Get() { return &so_; }
    // The number of STROBJ_bEnum calls seen, for tests.
    int Batches() const { return batches_; }

private:
    friend void(::STROBJ_vEnumStart)(STROBJ*);
    friend BOOL(::STROBJ_bEnum)(STROBJ*, ULONG*, GLYPHPOS**);
    friend DWORD(::STROBJ_dwGetCodePage)(STROBJ*);

    STROBJ so_{};
    std::u16string text_;
    std::vector<GLYPHPOS> pos_;
    ULONG batch_;
    DWORD codePage_;
    size_t next_ = 0;
    int batches_ = 0;
};

// Where a font object's glyph data come from: fills `data` for a glyph,
// false when it has none.
using GlyphSource = bool (*)(FONTOBJ* font, HGLYPH glyph, GLYPHDATA* data, void* context);
VNPLAT_API void GdiSetGlyphSource(FONTOBJ* font, GlyphSource source, void* context);
// The TrueType file bytes a font object answers with (they stay the
// caller's); null forgets them.
VNPLAT_API void GdiSetTrueTypeFile(FONTOBJ* font, const BYTE* data, ULONG size);
VNPLAT_API size_t GdiLiveStrings();
}  // namespace vn
