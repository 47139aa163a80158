// Printer device contexts of the application-side GDI: CreateDCW on a
// printer of the machine root, DeleteDC, and the family enumeration such a
// context answers (the fonts folder's TrueType families and the device
// families the printer's graphics library offers).
#pragma once

#include "vnplat/fonts.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct DEVMODEW;

constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;

// tmPitchAndFamily bits as GDI sets them; the family is the high nibble.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;  // set for a variable-pitch font
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;

// The leading part of NEWTEXTMETRICW.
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
static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(offsetof(NEWTEXTMETRICW, tmCharSet) == offsetof(TEXTMETRICW, tmCharSet));

extern "C" {
// A device context on the printer `device`; only the driver "WINSPOOL" is
// known. The devmode (or the printer's default) is the one the printer's
// graphics library is enabled with when the device fonts are asked for.
// 0 with ERROR_INVALID_PARAMETER for another driver, ERROR_INVALID_PRINTER_NAME
// when the printer cannot be opened.
VNPLAT_API HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* devmode);
// FALSE for a handle that is not a live context of CreateDCW.
VNPLAT_API BOOL DeleteDC(HDC dc);
}

namespace vnplat {
// EnumFontFamiliesW on a printer context: with a NULL family one call per
// family (TrueType families first, in font-file order, each with its most
// regular style; then the device families in the driver's font order, each
// with its first font), else each style of the named family. The metrics
// are in font units: for a TrueType face its em, for a device font the
// driver's IFIMETRICS units. 0 for a handle that is not a printer context.
int EnumPrinterFontFamilies(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM data);
bool IsPrinterDC(HDC dc);
// The same enumeration for a printer by name, with a devmode (or NULL for
// the printer's default), for any printer context that knows them.
VNPLAT_API int EnumPrinterFamilies(LPCWSTR printer, const void* devmode, LPCWSTR family, FONTENUMPROCW proc,
                                   LPARAM data);
}  // namespace vnplat
