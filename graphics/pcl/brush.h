// Brush records that the pattern and colour setters read: the realized
// brush that the brush realizer hangs on a GDI brush, and the gray pattern
// brush (a halftone cell of one gray level) made for gray fills on
// monochrome devices. Both live in memory only; neither is stored or sent.
#pragma once

#include <cstddef>
#include <cstring>

#include "vnplat/types.h"

// Realized brush: this header, then bitsSize bytes of pattern rows, then
// paletteCount 0x00BBGGRR colours at palettePosition (counted from the start
// of the record). The palette need not be 4-byte aligned; read it with
// RealizedBrushColor.
struct RealizedBrush {
    LONG width;            // pattern width in pixels
    LONG height;           // pattern height in pixels
    LONG stride;           // bytes from one stored row to the next
    LONG format;           // BMF_1BPP, BMF_4BPP, BMF_8BPP or BMF_24BPP
    WORD patternId;        // 0 until first downloaded, then the id it went under
    DWORD bitmapFlags;     // fjBitmap of the pattern surface; bit 0 BMF_TOPDOWN
    LONG paletteCount;     // palette entries after the bits
    LONG palettePosition;  // offset of the palette from the record start
    LONG bitsSize;         // bytes of bits stored
    LONG hatchCode;        // DDI iHatch + 7: the brush style the setters read
};
static_assert(offsetof(RealizedBrush, width) == 0);
static_assert(offsetof(RealizedBrush, stride) == 8);
static_assert(offsetof(RealizedBrush, format) == 12);
static_assert(offsetof(RealizedBrush, patternId) == 16);
static_assert(offsetof(RealizedBrush, bitmapFlags) == 20);
static_assert(offsetof(RealizedBrush, paletteCount) == 24);
static_assert(offsetof(RealizedBrush, palettePosition) == 28);
static_assert(offsetof(RealizedBrush, bitsSize) == 32);
static_assert(offsetof(RealizedBrush, hatchCode) == 36);
static_assert(sizeof(RealizedBrush) == 40);

// Bytes of a realized brush with bitsSize bytes of bits and paletteCount
// palette entries.
constexpr size_t RealizedBrushSize(size_t bitsSize, size_t paletteCount) {
    return sizeof(RealizedBrush) + bitsSize + 4 * paletteCount;
}

inline BYTE* RealizedBrushBits(RealizedBrush* brush) {
    return reinterpret_cast<BYTE*>(brush) + sizeof(RealizedBrush);
}
inline const BYTE* RealizedBrushBits(const RealizedBrush* brush) {
    return reinterpret_cast<const BYTE*>(brush) + sizeof(RealizedBrush);
}

// Palette entry i, or 0 when i is outside the palette.
inline DWORD RealizedBrushColor(const RealizedBrush* brush, LONG i) {
    if (!brush || i < 0 || i >= brush->paletteCount || brush->palettePosition < 0) return 0;
    DWORD c;
    std::memcpy(&c, reinterpret_cast<const BYTE*>(brush) + brush->palettePosition + 4 * static_cast<size_t>(i), 4);
    return c;
}

// Brush styles as the setters see them: 0-5 the GDI hatch styles
// (HS_HORIZONTAL .. HS_DIAGCROSS), 6 solid, anything else a bitmap pattern.
constexpr LONG BRUSHSTYLE_SOLID = 6;

// Gray pattern brush: type GRAYBRUSH_TYPE, the handle of its cell and the
// gray level 0-255, which is also its pattern id.
constexpr LONG GRAYBRUSH_TYPE = 3;

// The halftone cell of a gray brush, laid out like a Windows BITMAP.
struct GrayBrushCell {
    LONG bmType;        // 0
    LONG bmWidth;       // pixels
    LONG bmHeight;      // rows; the low 16 bits are the pattern height
    LONG bmWidthBytes;  // bytes per stored row
    WORD bmPlanes;      // 1
    WORD bmBitsPixel;   // 1
    BYTE* bmBits;       // bmWidthBytes x bmHeight bytes
};

struct GrayBrush {
    LONG type;        // GRAYBRUSH_TYPE
    WORD reserved;    // 0
    HGLOBAL hCell;    // moveable block holding a GrayBrushCell
    WORD level;       // gray level 0-255, also the pattern id
};

class OutputSink;

// Makes the gray brush of a gray level (clamped to 0-255) from the current
// halftone screen; null when it cannot be made.
GrayBrush* CreateGrayBrush(OutputSink* sink, LONG level);
// Frees a gray brush; FALSE unless it is one (type 3).
BOOL DestroyGrayBrush(GrayBrush* brush);

// Downloads a realized brush as PCL user pattern 1 unless it is the current
// pattern, and sets the HP-GL/2 pen colours of its two colours, which it
// returns through foreground and background.
BOOL PCLNTWritePattern(OutputSink* sink, RealizedBrush* brush, DWORD* foreground, DWORD* background);
