// TrueType fonts of the fonts folder realized as GDI would hand them to a
// printer driver: a FONTOBJ of type TrueType with the face's IFIMETRICS, a
// notional-to-device transform, the whole font file (the file of a
// collection, whose face the driver finds by its full name), and glyph data
// rendered by FreeType: advances and 1-bit glyph images, with GDI's bold
// and italic simulations where the family has no face of the style asked.
#pragma once

#include <string>

#include "vnplat/gdi.h"
#include "vnplat/types.h"

namespace vn {

// Realizes the installed TrueType face answering `name` (a family, else a
// face's full name, without regard to case) in the style asked: the
// family's face of that weight and slant, else its nearest face that is no
// bolder and no more slanted than asked, with what is missing simulated
// (FO_SIM_BOLD, FO_SIM_ITALIC in flFontType). `xform` maps font units (y up)
// to device dots; its rows give the baseline's and the ascender's
// directions and scales. Glyph handles are glyph indices (see
// GdiTrueTypeGlyph). The same face, simulation and transform realized again
// get the same iUniq, as GDI's font cache gives; iTTUniq and iFile number
// the font file. Null when no face answers, its file cannot be read or the
// transform is degenerate. Free it with GdiDeleteTrueTypeFont.
VNPLAT_API FONTOBJ* GdiCreateTrueTypeFont(const std::u16string& name, bool bold, bool italic, const XFORM& xform);
// Realizes face `index` of the TrueType file `path` with the simulations
// given (a test's own file, or a face already chosen).
VNPLAT_API FONTOBJ* GdiCreateTrueTypeFontFromFile(const std::string& path, long index, FLONG simulations,
                                                  const XFORM& xform);
// The glyph handle of a character in a realization: its glyph index in the
// face's Unicode map, or for a symbol font (a 3/0 map) the code itself or
// 0xF000 + the code; 0 (the missing glyph) when the face has none, or for
// a font object that is not a TrueType realization.
VNPLAT_API HGLYPH GdiTrueTypeGlyph(FONTOBJ* font, WCHAR ch);
VNPLAT_API void GdiDeleteTrueTypeFont(FONTOBJ* font);
VNPLAT_API size_t GdiLiveTrueTypeFonts();

}  // namespace vn
