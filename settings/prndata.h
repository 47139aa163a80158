// Printer data and small shared helpers: the named printer-data values of
// the RegKeys table, the TrueType-substitution ("TTSubstTable") and
// downloaded-font ("DLFonts") lookups, the printer's name, the default
// halftone pattern size, ANSI/wide conversions and mapping a file into
// memory.
//
// Every buffer returned here is a moveable, zero-filled memory block that
// is already locked; free it with DRVLIB_FreeBuffer (config/drvlib.h).
// Printer data is outside input: the readers never read past the bytes a
// value really has.
#pragma once

#include "vnplat/types.h"

// ---------------------------------------------------------------------------
// RegKeys: the printer-data value names, addressed by index.

constexpr int kRegKeyCount = 35;
constexpr int kRegKeyChars = 40;
extern const WCHAR RegKeys[kRegKeyCount][kRegKeyChars];

// The indexes the system uses; 5 to 34 are trace words nothing reads.
constexpr int REGKEY_TTSUBSTTABLE = 0;     // "TTSubstTable"
constexpr int REGKEY_DRAFTMODE = 1;        // "DraftMode" (unused)
constexpr int REGKEY_DLFONTS = 2;          // "DLFonts"
constexpr int REGKEY_OLDPORT = 3;          // "OldPort"
constexpr int REGKEY_WRITEPDLCOMMENT = 4;  // "WritePDLComment"

// GetPrinterDataW.
DWORD NTGetPrinterData(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE buffer, DWORD size,
                       LPDWORD needed);

// The value RegKeys[index] as a locked buffer with its byte size, or NULL
// (size 0) when the index is outside the table, the value is missing or
// empty, or it cannot be read. size may be NULL.
LPBYTE GetPrinterDataFromRegistry(HANDLE printer, int index, LPDWORD size);
// Stores the bytes as RegKeys[index], REG_BINARY, written only when they
// differ from the stored value. 1 when stored (or already equal), else 0.
BOOL SavePrinterDataToRegistry(HANDLE printer, LPCVOID data, DWORD size, int index);
// The first byte of RegKeys[index], 0 when the value is missing or empty.
BYTE GetByteFromRegistry(HANDLE printer, int index);

// Open the printer again by its name with PRINTER_ALL_ACCESS and store,
// REG_BINARY, the substitution table as "TTSubstTable" or one byte as
// RegKeys[index]. FALSE when the name cannot be read, the printer cannot be
// opened or the value cannot be stored.
BOOL SaveTrueTypeSubstTable(HANDLE printer, LPCVOID data, DWORD size);
BOOL SaveByteToRegistry(HANDLE printer, BYTE value, int index);

// The "TTSubstTable" and "DLFonts" values (GetPrinterDataFromRegistry).
LPBYTE CurrentTrueTypeSubstTable(HANDLE printer, LPDWORD size);
LPBYTE CurrentDLFontTable(HANDLE printer, LPDWORD size);

// ---------------------------------------------------------------------------
// Font tables.

// "TTSubstTable" rows: a TrueType face and a device face of 32 characters
// each, NUL-padded.
constexpr DWORD kSubstFaceChars = 32;
constexpr DWORD kSubstRowBytes = 128;

// Walks the whole rows within `size` bytes until an empty row and returns
// the device face of the first row whose TrueType face equals `face` in its
// first 32 characters, or NULL. A row whose device face has no terminator
// within its 32 characters is damaged and never returned. `table` must be
// WCHAR-aligned (a buffer from CurrentTrueTypeSubstTable is).
LPCWSTR FindTrueTypeSubst(LPCWSTR table, DWORD size, LPCWSTR face);

// "DLFonts" rows: 142 characters, NUL-terminated and zero-padded: a device
// face (everything before the row's last colon, at most 31 characters), a
// colon, and items separated by semicolons. An item is a decimal style mask
// (1 regular, 2 italic, 4 bold, 8 bold italic), one separator character and
// a name suffix.
constexpr DWORD kDLFontRowChars = 142;
constexpr DWORD kDLFontRowBytes = kDLFontRowChars * 2;
constexpr DWORD kDLFontFaceChars = 32;  // result buffer of mode 3, and the face limit

// Looks `face` up among the whole rows within `size` bytes (exact,
// case-sensitive). A row without a terminator, without a colon or with a
// face of 32 characters or more never matches. On a match, by mode:
//   0: the row;
//   1: the text after the colon;
//   2: a new 1-byte buffer with the OR of every item's leading number (as a
//      byte);
//   3: splits the row's items at their semicolons in place and returns, for
//      the first item whose leading number (as a byte) shares a bit with
//      styleMask and that has a suffix (three characters or more), a new
//      buffer of 32 characters: the face, one space and the item's text from
//      its third character, cut to 31 characters. NULL when no item matches.
// NULL when no row matches, for another mode, or a NULL table or face.
// `table` must be WCHAR-aligned. Buffers of modes 2 and 3 are the caller's
// to free.
LPVOID FindDLFont(LPWSTR table, int mode, LPCWSTR face, int styleMask, DWORD size);

// ---------------------------------------------------------------------------
// Other helpers.

// Copies the printer's name (PRINTER_INFO_2, else PRINTER_INFO_5) with its
// terminator into dest, which holds `capacity` characters. 1, or 0 when no
// name can be read or it does not fit (then nothing is written past
// dest[0], which is set to NUL when capacity > 0).
BOOL GetPrinterName(HANDLE printer, LPWSTR dest, DWORD capacity);

// The GDI halftone pattern-size code for the smaller of the two
// resolutions in dots per inch; two less when `smaller` is non-zero.
LONG PickDefaultHTPatSize(LONG xDpi, LONG yDpi, BOOL smaller);

// ANSI (Windows-1252) and wide conversions; each returns dest.
// strcpy2WChar: the text with its terminator (dest holds strlen + 1
// characters).
LPWSTR strcpy2WChar(LPWSTR dest, LPCSTR src);
// CopyStr2Unicode: count characters, the last of them replaced by NUL; a
// text shorter than that is converted with its terminator and nothing is
// read past it. count below 1: the whole text with its terminator.
LPWSTR CopyStr2Unicode(LPWSTR dest, LPCSTR src, int count);
// CopyUnicode2Str: the text with its terminator, or, when 0 < count <=
// length, count characters with the last replaced by NUL.
LPSTR CopyUnicode2Str(LPSTR dest, LPCWSTR src, int count);

// Maps a whole file read-only: 1 with *view and *data set to the view (and
// *size, when asked, to its byte size), or 0 when the file cannot be
// opened, sized or mapped. The view stays valid until UnmapViewOfFile.
BOOL MAPFILE(LPCWSTR name, LPVOID* view, LPVOID* data, LPDWORD size);
