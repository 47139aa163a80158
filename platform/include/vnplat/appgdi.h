// The application side of GDI, as far as a program renders text into glyph
// bitmaps for a printer: the "devices" profile section, printer device
// contexts with their mapping state and capabilities, logical fonts realized
// from the installed TrueType faces (FreeType over the Windows fonts
// folder), text metrics and glyph bitmaps under a 2 x 2 transform.
//
// The mapping mode is always MM_TEXT (one logical unit a device pixel before
// the world transform). Fonts are realized at |lfHeight| pixels (character
// height when negative, cell height when positive) with the face's own
// proportions; lfWidth, lfEscapement and lfOrientation are kept but not
// applied.
#pragma once

#include <cstddef>

#include "vnplat/fonts.h"
#include "vnplat/gdifont.h"
#include "vnplat/types.h"

typedef HANDLE HGDIOBJ;
typedef HANDLE HFONT;

// POINT (x, y as LONG) is in vnplat/types.h.

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// A 16.16 fixed-point number: value + fract / 65536.
struct FIXED {
    WORD fract;
    SHORT value;
};
static_assert(sizeof(FIXED) == 4);

// The transform of a glyph in its own space (y up):
// x' = eM11 x + eM21 y, y' = eM12 x + eM22 y.
struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

// A glyph's black box (pixels), the box's upper-left corner relative to
// the glyph origin (y up), and the pen's move to the next origin in device
// space (y down).
struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    SHORT gmCellIncX;
    SHORT gmCellIncY;
};

constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;
constexpr DWORD MWT_IDENTITY = 1;
constexpr DWORD MWT_LEFTMULTIPLY = 2;
constexpr DWORD MWT_RIGHTMULTIPLY = 3;

// GetDeviceCaps indexes.
constexpr int HORZSIZE = 4;    // millimetres
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;     // pixels
constexpr int VERTRES = 10;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;

constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_GLYPH_INDEX = 0x80;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

// TEXTMETRICW tmPitchAndFamily bits.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;  // set for a variable-pitch font
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

extern "C" {
// The win.ini profile. Section "devices" (any case) is answered from the
// installed printers: key NULL gives the double-NUL list of their names; a
// printer's name gives "winspool,<port>"; another key gives the default.
// Other sections are read from "win.ini" in the Windows directory. Returns
// the characters copied, as GetPrivateProfileStringW does.
VNPLAT_API DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR deflt, LPWSTR out, DWORD size);

// A device context of an installed printer: driver "winspool" (any case) or
// NULL, device the printer's name; the port is not checked. Resolution and
// paper come from the devmode given (public part only), else from the
// printer's stored default devmode, else 300 dpi on Letter; the devmode
// given is kept whole for the DC's font enumeration (EnumFontFamiliesW). 0
// with ERROR_INVALID_PARAMETER for another driver or no device name, with
// ERROR_INVALID_PRINTER_NAME when the printer is unknown.
VNPLAT_API HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* devmode);
// Frees the DC; the font selected into it is deselected, not deleted.
VNPLAT_API BOOL DeleteDC(HDC dc);

// The previous mode; 0 for an unknown DC or mode.
VNPLAT_API int SetGraphicsMode(HDC dc, int mode);
// Sets the world transform (identity, or the product with xform). FALSE
// for an unknown DC, outside GM_ADVANCED, or a missing transform.
VNPLAT_API BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode);
VNPLAT_API BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
VNPLAT_API BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
// 0 for an unknown DC or index.
VNPLAT_API int GetDeviceCaps(HDC dc, int index);
// Device to logical points, through the origins and the inverse world
// transform, rounded. FALSE for an unknown DC or a transform without
// inverse.
VNPLAT_API BOOL DPtoLP(HDC dc, POINT* points, int count);

VNPLAT_API HFONT CreateFontIndirectW(const LOGFONTW* font);
// Selects a font into the DC and returns the one it replaces (the DC starts
// with a stock font); 0 for an unknown DC or object.
VNPLAT_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for an unknown object and for a font still selected into a DC; a
// stock object is never deleted (TRUE).
VNPLAT_API BOOL DeleteObject(HGDIOBJ object);
// The metrics of the DC's font; FALSE when the font cannot be realized.
VNPLAT_API BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// GGO_METRICS: the metrics, result 0. GGO_BITMAP: with no buffer (or size
// 0) the bitmap's size in bytes: 1-bit rows, top row first, each padded to
// 32 bits (0 for a glyph without pixels); with a buffer of at least that
// size the bitmap and its size. GGO_GLYPH_INDEX takes ch as a glyph index.
// GDI_ERROR for an unknown DC, no transform, another format, a buffer too
// small, or a glyph the font cannot load or render.
VNPLAT_API DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                                  const MAT2* transform);
}

namespace vn {
// DCs and fonts alive now (stock objects aside), for leak checks.
VNPLAT_API size_t AppGdiLiveObjects();
}  // namespace vn
