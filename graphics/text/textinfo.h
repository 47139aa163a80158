// What text output knows about the string being drawn (TextFontInfo, made
// per call), the TrueType table state of a downloaded outline font, and the
// kinds of font identity the device record remembers as current.
#pragma once

#include "graphics/device/pdev.h"
#include "graphics/ttf/ttfile.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

// TextFontInfo.flags.
constexpr USHORT TFI_CLIPPED = 0x01;        // HP-GL/2 clipping in force
constexpr USHORT TFI_SI_WRITTEN = 0x02;     // "SI" written (stretched font)
constexpr USHORT TFI_STRETCHED = 0x04;      // stretched device font
constexpr USHORT TFI_DI_WRITTEN = 0x08;     // "DI" written
constexpr USHORT TFI_VERTICAL = 0x10;       // vertical face ("@" name)
constexpr USHORT TFI_COMPLEX_CLIP = 0x20;   // draw once per clip rectangle

// TextFontInfo.type: the font technology.
constexpr ULONG TFT_RASTER = 1;
constexpr ULONG TFT_DEVICE = 2;
constexpr ULONG TFT_TRUETYPE = 4;

// Devmode font mapping values that replace a face.
constexpr BYTE FONTMAP_FORCE_ROM = 2;
constexpr BYTE FONTMAP_USER_SUB = 3;

// Stored-printer-font style masks.
constexpr ULONG DLSTYLE_REGULAR = 1;
constexpr ULONG DLSTYLE_ITALIC = 2;
constexpr ULONG DLSTYLE_BOLD = 4;
constexpr ULONG DLSTYLE_BOLD_ITALIC = 8;

struct TextFontInfo {
    ULONG accel;        // STROBJ.flAccel
    ULONG style;        // simulation bits, or a stored font's style mask
    ULONG face;         // font index (resident count + 2 for a stored font)
    ULONG substituted;  // the face was replaced
    ULONG bitmap;       // glyphs go as bitmap soft-font characters
    ULONG downloadFailed;
    ULONG type;         // TFT_*
    ULONG colour;
    LONG size;          // hundredths of a point, quarter-point rounded, N-up scaled
    LONG height;        // unrounded, unscaled
    LONG scale;         // per mille
    ULONG unique;
    USHORT flags;       // TFI_*
    const IFIMETRICS* ifi;
    CHAR name[32];
    WCHAR ch;           // the glyph being drawn
    // The character has no code of its own in the ANSI code page (nor is it
    // a symbol code): in a soft font its glyph takes a free code.
    ULONG foreign;
};

// The tables of a TrueType file that a soft-font download reads; made per
// string by the download code.
struct TrueTypeTables : vn::ttf::DownloadTables {
    const BYTE* file = nullptr;
    ULONG fileSize = 0;
    vn::ttf::FontFile font;  // the chosen font's offset table and directory
};

// PDEV::fontIdKind: what PDEV::fontId holds.
constexpr LONG FONTID_NONE = 0;
constexpr LONG FONTID_SOFT = 1;      // a PCL font ID selected by ID
constexpr LONG FONTID_RESIDENT = 2;  // a resident font's iUniq, selected by attributes
