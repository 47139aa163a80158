// The machine's installed fonts as the system sees them: the registry's
// Fonts key, which lists the TrueType files of the Windows fonts folder
// under their Windows names, and the font-family enumeration of the screen
// device context. Both read the files with FreeType.
#pragma once

#include <string>
#include <vector>

#include "vnplat/gdi.h"
#include "vnplat/types.h"

typedef HANDLE HDC;
typedef LONG LSTATUS;

constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr int LF_FULLFACESIZE = 64;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE SYMBOL_CHARSET = 2;

struct ENUMLOGFONTW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
};

struct NEWTEXTMETRICW {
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
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};

// The callback gets each style of the family; returning 0 stops.
typedef int (*FONTENUMPROCW)(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, DWORD type, LPARAM data);

extern "C" {
// HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts"
// (any case) opens a snapshot of the fonts folder's TrueType files
// (".ttf", ".ttc"), in file-name order; other keys are ERROR_FILE_NOT_FOUND.
VNPLAT_API LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
// Value `index`: its name ("Full Name (TrueType)", a collection's names
// joined by " & ") and its REG_SZ data, the file name. nameChars holds the
// name buffer's size in characters and receives the name's length; dataBytes
// the data buffer's size in bytes and receives the bytes with the NUL.
// ERROR_MORE_DATA when either does not fit; ERROR_NO_MORE_ITEMS past the end.
VNPLAT_API LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                                 LPDWORD type, LPBYTE data, LPDWORD dataBytes);
VNPLAT_API LSTATUS RegCloseKey(HKEY key);

// The screen's device context (window 0); released with ReleaseDC.
VNPLAT_API HDC GetDC(HANDLE window);
VNPLAT_API int ReleaseDC(HANDLE window, HDC dc);
// Calls proc for each style of the family (matched without regard to case)
// among the fonts folder's TrueType fonts: full name, style name, lfWeight
// (OS/2 weight class), lfItalic 255 for an italic style, lfCharSet (symbol
// for a font with a symbol map). The last callback result, or 1 when the
// family has no style; 0 for a DC that is not the screen's.
VNPLAT_API int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM data);
}

namespace vn {
// One TrueType face of the fonts folder: its file, its index in the file
// (a collection holds several), its Windows names and its style.
struct InstalledFace {
    std::string path;
    long index = 0;
    std::u16string family, style, full;
    LONG weight = 400;
    bool italic = false;
    BYTE charSet = ANSI_CHARSET;
};
// The fonts folder's TrueType faces, files in name order, the faces of a
// file in their order.
VNPLAT_API std::vector<InstalledFace> InstalledTrueTypeFaces();
}  // namespace vn
