// The steps of the soft-font download that text output does not call
// directly: the font's tables, its character map, the TrueType header and
// the character data.
#pragma once

#include <string>

#include "graphics/text/dlfont.h"
#include "graphics/text/textinfo.h"

// Font units to dots for a size in hundredths of a point.
LONG DesignToDevice(LONG value, LONG unitsPerEm, LONG size, LONG dpi);
// Picks the font of the file (a collection's member by full name, else the
// one right after the collection header) and finds its tables.
BOOL TTF_InitTrueTypeTablePtrs(TrueTypeTables* tables, const std::u16string& face);
// The first Windows (platform 3, encoding 0-2) format-4 map into the
// device's download state; 1, or 0 (state empty) when there is none.
LONG TTF_BuildGlyphMap(PDEV* pdev, const TrueTypeTables* tables);
// A character's glyph through the download state; 0 when unmapped.
WORD CharToGlyphIndex(const DownloadState* state, WORD code);
// Writes the PCL TrueType font header (format 15, or 16 above 64 KB); 1,
// or 0 with nothing written.
LONG TTF_BuildHeader(PDEV* pdev, const TrueTypeTables* tables, const IFIMETRICS* ifi, ULONG fileSize,
                     const TextFontInfo* info);
// Sends a glyph outline under `code`; its data, or null when it cannot be
// sent (nothing written).
const BYTE* GetTheGlyph(PDEV* pdev, DWORD code, WORD glyph, const TrueTypeTables* tables);
BOOL CharOutline(PDEV* pdev, BYTE code, WORD glyph, const TrueTypeTables* tables, DLFontEntry* entry);
void CharBitmap(PDEV* pdev, FONTOBJ* font, GLYPHPOS* pos, BYTE code, DLFontEntry* entry, const TextFontInfo* info,
                HGLYPH glyph);
