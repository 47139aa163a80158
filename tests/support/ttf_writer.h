// A writer of small TrueType fonts for tests: the tables a font download
// reads (head, hhea, maxp, hmtx, cmap, loca, glyf, name, OS/2 and the
// optional cvt, fpgm and prep), with names, styles, glyphs and quirks of
// the test's choosing, alone or gathered into a collection. Written from the
// file format, so that fixtures are made here rather than copied.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "vnplat/types.h"

namespace vn::test {

using FontBytes = std::vector<BYTE>;

struct TtfRecipe {
    std::u16string family = u"Test Sans";
    std::u16string style = u"Regular";
    std::u16string fullName = u"Test Sans";
    WORD unitsPerEm = 2048;
    SHORT xMin = -100, yMin = -400, xMax = 1900, yMax = 1600;
    bool longLoca = false;
    // Character code (Unicode, or the symbol code with cmapEncoding 0) to
    // glyph index; kept in a format-4 subtable of platform 3.
    std::vector<std::pair<WORD, WORD>> cmap = {{32, 1}, {65, 2}};
    WORD cmapEncoding = 1;
    bool cmapRangeOffsets = false;  // map through the glyph index array
    // Raw "glyf" data of each glyph (index 0 the missing glyph) and their
    // advance widths; numberOfHMetrics 0 means one metric a glyph.
    std::vector<FontBytes> glyphs;
    std::vector<WORD> advances;
    WORD numberOfHMetrics = 0;
    bool os2 = true;
    WORD weightClass = 400;
    bool italic = false;
    WORD widthClass = 5;
    SHORT xAvgCharWidth = 1000;
    // OS/2 sFamilyClass: the class in the high byte (1-7 serif, 8 sans
    // serif, 10 script), the subclass in the low byte.
    SHORT familyClass = 0;
    SHORT strikeoutSize = 102, strikeoutPosition = 530;
    std::array<BYTE, 10> panose = {2, 11, 6, 3, 3, 8, 4, 2, 2, 4};
    FontBytes cvt, fpgm, prep;
    size_t headLength = 54;  // shorter cuts the table
    // Tables added as given (tag, bytes), e.g. padding to make a font large.
    std::vector<std::pair<std::string, FontBytes>> extra;
};

// Glyph data: a simple glyph with one contour of `points` points, and a
// composite of the given component glyphs (one level, word arguments).
FontBytes SimpleGlyph(int points = 3, SHORT xMin = 0, SHORT yMin = 0, SHORT xMax = 500, SHORT yMax = 700);
FontBytes CompositeGlyph(const std::vector<WORD>& components);
// A simple glyph that is one filled rectangle.
FontBytes BoxGlyph(SHORT xMin, SHORT yMin, SHORT xMax, SHORT yMax);

// "Box Sans", 2000 units to the em: 'A' a 400 x 400 box, 'B' 200 wide and
// 600 high, the blank empty (advances 500, 300, 250), 'X' a glyph that
// cannot be loaded; hhea ascender 1600, descender -400. At 200 pixels to
// the em a unit is a tenth of a pixel, so every edge falls on a pixel
// boundary.
TtfRecipe BoxFontRecipe();

// The font's bytes; `base` is where it will start in its file (a
// collection places fonts after its header).
FontBytes BuildTtf(const TtfRecipe& recipe, DWORD base = 0);
// A collection of the fonts, each written for its place in the file.
FontBytes BuildTtc(const std::vector<TtfRecipe>& fonts);
// The position of a font in BuildTtc's output.
DWORD TtcFontOffset(const std::vector<TtfRecipe>& fonts, size_t index);

// The names a font file gives its face, for RenameTtf.
struct TtfNames {
    std::u16string family, style, fullName, postScript;
};

// A copy of a single-font file (one written here or one the machine has)
// whose "name" table is replaced by one holding only these names, as
// Windows Unicode records (family 1, style 2, full name 4, PostScript name
// 6): the new table is appended to the file and its directory entry points
// at it. Empty when the bytes are no single TrueType font with a "name"
// table.
FontBytes RenameTtf(const FontBytes& font, const TtfNames& names);

// Directory entry fields of a built font (tag, offset, length), or
// {0, 0} when the tag is absent.
std::pair<DWORD, DWORD> TableOf(const FontBytes& font, const char* tag, DWORD base = 0);

}  // namespace vn::test
