// Text output in resident and stored printer fonts: how a string's font
// reaches the printer (the face replacement by the devmode's font mapping,
// the font selection with the device record's selection cache) and how its
// glyphs are printed, as PCL characters at PCL cursor positions or as
// HP-GL/2 labels.
#pragma once

#include "graphics/device/pdev.h"
#include "graphics/text/dlfont.h"
#include "graphics/text/resfont.h"
#include "graphics/text/textinfo.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

// The TextOut slot of the PCL variants.
BOOL PDLTextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, MIX mix, PDEV* pdev);

// --- Face replacement (fontselect.cpp) ---------------------------------

// The resident font index standing in for the string's face under the
// font mapping value, or 0.
ULONG SubstituteIFace(PDEV* pdev, FONTOBJ* font, BYTE mapping, TextFontInfo* info);
// Fills the info when the printer data "DLFonts" names a font stored in the
// printer for the face and style.
void DownloadedIFace(PDEV* pdev, FONTOBJ* font, LPWSTR table, TextFontInfo* info, DWORD size);
// Mismatch score of a resident font against a TrueType face (lower is
// better); it returns early once the score exceeds the threshold.
USHORT PCLCompDeviceToTT(const NTM* resident, const IFIMETRICS* tt, const char* ttFamily, ULONG threshold);

// --- Font selection (fontselect.cpp) ------------------------------------

BOOL PCLSelectFont(PDEV* pdev, FONTOBJ* font, STROBJ* str, TextFontInfo* info, TrueTypeTables* tables);
// Symbol-set value (number x 32 + letter - 64) of a resident font index.
LONG PCLGetSymbolSet(ULONG face);
BOOL PCLSetSymbolSet(PDEV* pdev, LONG value);
BOOL PCLSetDeviceFont(PDEV* pdev, const NTM* ntm, TextFontInfo* info);
// The size (and, for fixed-pitch or modern faces, the pitch) in the current
// output mode.
BOOL PCLSetPointSize(PDEV* pdev, LONG size, const IFIMETRICS* ifi);
BOOL PCLSetFontID(PDEV* pdev, LONG id);
BOOL PCLSelectFontID(PDEV* pdev, LONG id);
LONG WinwtToPCLWt(USHORT weight);
// Pitch in hundredths of characters per inch of a face at `size`.
LONG PCLPitchOf(LONG size, const IFIMETRICS* ifi);
// The printer already holds the height (and, for a font that PCLSetPointSize
// sends a pitch for, the pitch) of `size`: sending the size again would
// change nothing.
bool PCLSizeIsCurrent(const PDEV* pdev, LONG size, const IFIMETRICS* ifi);
// The narrow form of a UTF-16 name, cut to 31 characters, without control
// codes.
void NarrowName(const WCHAR* name, CHAR out[32]);
// The family name of a font's IFIMETRICS (its first one), or null.
const WCHAR* IfiFamilyName(const IFIMETRICS* ifi);
const WCHAR* IfiFaceName(const IFIMETRICS* ifi);

// --- Glyph output (textout.cpp) -----------------------------------------

BOOL DrawGlyphs(PDEV* pdev, ULONG count, GLYPHPOS* glyphs, FONTOBJ* font, STROBJ* str, CLIPOBJ* clip,
                TextFontInfo* info, const WCHAR* text, TrueTypeTables* tables);
// The direction mode (1 right, 2 left, 3 down, 4 up, 0 any other) of the
// string, after the set-up of PCL or HP-GL/2 text at the first glyph.
LONG PositionTextStart(PDEV* pdev, POINTL direction, const POINTL& first, TextFontInfo* info);
void DrawPCLText(PDEV* pdev, POINTL position, LONG advance, BYTE byte, BOOL explicitPlacement, LONG mode,
                 const TextFontInfo* info);
void DrawHPGLText(PDEV* pdev, POINTL position, BYTE byte, const TextFontInfo* info, BOOL explicitPlacement,
                  BOOL first);
BYTE ValidateDeviceChar(STROBJ* str, WCHAR code, BYTE converted);
LONG GetGlyphAdvanceWidth(PDEV* pdev, FONTOBJ* font, HGLYPH glyph, const TextFontInfo* info);
// The advance of a resident font's character in dots at `size` (hundredths
// of a point); 0 when the font has no width for it.
LONG GetDeviceFontAdvanceWidth(PDEV* pdev, ULONG face, LONG size, BYTE byte);

// The advance in dots a printer gives `glyph` of a TrueType soft font at
// `size` (hundredths of a point, as sent) and `dpi` across: its width in the
// font's horizontal metrics at the whole number of pixels per em nearest
// that size, rounded to a dot; -1 when the font's tables cannot tell.
LONG OutlineSoftFontAdvance(const TrueTypeTables* tables, WORD glyph, LONG size, LONG dpi);

// UTF-16 codes of the ANSI bytes 0x80 to 0x9F.
extern const WCHAR MyCodeTable[32];
