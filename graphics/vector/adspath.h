// Self-contained path buffers of the trapezoid engine: a 20-byte header and
// one record per subpath record, every field a 32-bit little-endian value
// with no padding, so that two shapes compare byte for byte. Made from GDI
// paths, rectangles and clip objects; read back through the point readers.
#pragma once

#include "vnplat/gdi.h"
#include "vnplat/types.h"

// Point kinds of the header.
constexpr DWORD ADS_POINTS_FIX = 0x400000;  // 28.4 pairs of signed 32-bit values
constexpr DWORD ADS_POINTS_32 = 0x200000;   // whole-dot pairs of signed 32-bit values
constexpr DWORD ADS_POINTS_16 = 0x100000;   // whole-dot pairs of signed 16-bit values

// Rectangle records: each record is a rectangle of whole dots (left, top,
// right, bottom as signed 32-bit values; 16 bytes, no record header), read
// as the closed four-point record left top, left bottom, right bottom,
// right top. The clip state keeps a region so, at a third of the size.
constexpr DWORD ADS_RECTS_32 = 0x800000;
constexpr DWORD ADS_RECTS_RECORD_SIZE = 16;

constexpr DWORD ADS_FILL_WINDING = 2;
constexpr DWORD ADS_FILL_ALTERNATE = 4;

constexpr DWORD ADS_HEADER_SIZE = 20;
constexpr DWORD ADS_RECORD_HEADER_SIZE = 12;
constexpr DWORD ADS_RECT_RECORD_SIZE = 44;
// Largest buffer a conversion makes.
constexpr DWORD ADS_MAX_BUFFER = 0x7FFFFFFF;

#pragma pack(push, 1)
struct ADSPathBuf {
    DWORD pointKind;
    DWORD pointCount;  // all records
    DWORD recordCount;
    DWORD reserved;    // 0
    DWORD fillMode;
};
struct ADSSubPath {
    DWORD count;
    DWORD flags;  // PD_* of the record
    DWORD size;   // 12 + 8 n, 0 for rectangle records
};
#pragma pack(pop)
static_assert(sizeof(ADSPathBuf) == ADS_HEADER_SIZE);
static_assert(sizeof(ADSSubPath) == ADS_RECORD_HEADER_SIZE);

// A GDI path as a buffer of 28.4 points with the given fill mode; null and
// size 0 for no path, a path of fewer than two points or no memory. Free
// it with DdiFree.
ADSPathBuf* GDI2ADS_Path2Path(PATHOBJ* path, LONG unused1, LONG unused2, DWORD fillMode, DWORD* size);
// The same into a preset buffer of `capacity` bytes when one is given (a
// path that does not fit gives null); else into a new block.
ADSPathBuf* GDI2ADS_Path2PathBuf(PATHOBJ* path, LONG unused1, LONG unused2, DWORD fillMode, DWORD* size,
                                 void* preset, DWORD capacity);
// Rectangles (count at least 1) as closed four-point records in whole dots,
// fill mode even-odd; null for a missing argument or no memory.
ADSPathBuf* GDI2ADS_Rects2Path(const RECTL* rects, DWORD count, DWORD* size);
// Fills a buffer of 20 + 44 x count bytes and returns it.
ADSPathBuf* ADS2ADS_Rects2PathEx(const RECTL* rects, DWORD count, ADSPathBuf* buffer);
// One rectangle record (12 bytes and four points).
BOOL ADS2ADS_Rect2SubPath(const RECTL* rect, ADSSubPath* record);
// The clip region as a path buffer (even-odd), or null when GDI gives no
// path for it.
ADSPathBuf* GDI2ADS_Clip2Path(CLIPOBJ* clip, LONG unused, DWORD* size);

// The clip region for the engine's clip state: rectangle records
// (ADS_RECTS_32) when every subpath GDI gives is a closed four-point
// rectangle of whole dots in the engine's range, traced left top, left
// bottom, right bottom, right top with left < right and top < bottom;
// else the buffer of GDI2ADS_Clip2Path. Both build the same edges.
ADSPathBuf* GDI2ADS_Clip2Rects(CLIPOBJ* clip, DWORD* size);

// Engine coordinates: whole dots shifted left by 12.
struct EnginePoint {
    LONG x;
    LONG y;
};
// Largest whole-dot coordinate the engine takes: shifted, it stays below
// 2^30, so the difference of two coordinates fits in 32 bits as well.
constexpr LONG ENGINE_MAX_DOTS = 262143;
// Point readers by kind; each returns the bytes it consumed, or 0 (and a
// zero point) for a point outside +-ENGINE_MAX_DOTS dots, which the engine
// cannot hold.
DWORD GETPOINT_FXtoFX(const void* source, EnginePoint* out);
DWORD GETPOINT_32toFX(const void* source, EnginePoint* out);
DWORD GETPOINT_16toFX(const void* source, EnginePoint* out);
