// Resident device fonts: the font record built from a font-metric resource
// (PFM layout) and the IFIMETRICS GDI is given for it.
#pragma once

#include "graphics/device/pdev.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

// Offsets of the PFM header fields that are read.
namespace pfm {
constexpr DWORD HEADER_SIZE = 117;
constexpr DWORD ASCENT = 74;
constexpr DWORD EXTERNAL_LEADING = 78;
constexpr DWORD ITALIC = 80;
constexpr DWORD UNDERLINE = 81;
constexpr DWORD STRIKEOUT = 82;
constexpr DWORD WEIGHT = 83;
constexpr DWORD CHARSET = 85;
constexpr DWORD PITCH_AND_FAMILY = 90;
constexpr DWORD AVG_WIDTH = 91;
constexpr DWORD MAX_WIDTH = 93;
constexpr DWORD FIRST_CHAR = 95;
constexpr DWORD LAST_CHAR = 96;
constexpr DWORD BREAK_CHAR = 98;
constexpr DWORD FACE = 105;
constexpr DWORD EXTENSION_SIZE = 30;
constexpr DWORD EXT_METRICS_OFFSET = 2;  // within the extension
constexpr WORD RESOURCE_TYPE = 258;
}  // namespace pfm

// One resident font of a device record. The resource bytes belong to the
// module and stay; the IFIMETRICS block belongs to the record.
struct NTM {
    const BYTE* pfm = nullptr;        // the locked resource
    DWORD pfmSize = 0;
    IFIMETRICS* ifi = nullptr;        // owned
    const BYTE* extension = nullptr;  // the 30-byte extension after the widths
    const BYTE* etmData = nullptr;    // the EXTTEXTMETRIC inside the resource
    EXTTEXTMETRIC etm{};              // an aligned copy of it
    BYTE firstChar = 0;
    BYTE lastChar = 0;
};

// Font `index` (1-based) of the device record: null with
// ERROR_INVALID_PARAMETER for 0 or an index above the total count, null
// without an error above the resident count, and null when the resource is
// missing or malformed.
NTM* GetFont(PDEV* pdev, ULONG index);
// Frees the record and its IFIMETRICS block (null is ignored).
void FreeFont(void* font);

// The record for a resource's bytes, after checking every offset it follows
// against the size; null when the bytes are malformed or the IFIMETRICS
// cannot be built.
NTM* PCLBuildNtmFromPfm(PDEV* pdev, const BYTE* data, DWORD size, ULONG index);
IFIMETRICS* PCLFillIfimetrics(PDEV* pdev, NTM* ntm, ULONG index);
// Bytes of the family-name block for `family`: with an alias list every
// name of it, each UTF-16 and terminated, then two more zero characters;
// otherwise the family alone. Writes the block when `out` is not null.
ULONG cjGetFamilyAliases(WCHAR* out, const char* family);
// Windows weight to PANOSE weight (0 for a weight without one).
BYTE WinwtToPanwt(USHORT weight);

// The font record of an index of the device record, or null with
// ERROR_INVALID_PARAMETER when the index is outside 1..total.
NTM* PDLFontRecord(PDEV* pdev, ULONG index);
// The width-table entry of a glyph handle (= character code); false when
// the handle lies outside the font's codes.
bool NtmWidth(const NTM* ntm, HGLYPH glyph, LONG* width);
