// Path buffers of the trapezoid engine from GDI paths, rectangles and clip
// objects, and their point readers.
#include "graphics/vector/adspath.h"

#include <cstdint>
#include <cstring>

#include "graphics/device/pdev.h"

namespace {

// Shapes are serialised into one flat block through a cursor that Put and PutHeader move past what
// they store. Conversions from GDI paths enumerate twice, once to size the block and once to fill
// it, and give up when the second pass does not fill it exactly. Clip conversions fetch a path,
// copy it out and delete it before returning; GDI2ADS_Clip2Rects falls back to the general path
// buffer when compact rectangles will not do. The GETPOINT readers turn stored points into engine
// coordinates through Engine.
void Put(BYTE*& at, DWORD value) {
    std::memcpy(at, &value, 4);
    at += 4;
}

// The five values must stay in the field order of ADSPathBuf, as the buffer is later read through
// that struct's layout.
void PutHeader(BYTE*& at, DWORD kind, DWORD points, DWORD records, DWORD fillMode) {
    Put(at, kind);
    Put(at, points);
    Put(at, records);
    Put(at, 0);
    Put(at, fillMode);
}

BOOL FitsEngine(int64_t dots) { return dots >= -ENGINE_MAX_DOTS && dots <= ENGINE_MAX_DOTS; }

DWORD Engine(int64_t x, int64_t y, EnginePoint* out, DWORD consumed) {
    // The range is checked before the narrowing cast: 262143 * 4096 is 1073737728, which fits a
    // LONG, while a much larger value would lose its high bits.
    if (!FitsEngine(x) || !FitsEngine(y)) {
        *out = EnginePoint{0, 0};
        return 0;
    }
    out->x = static_cast<LONG>(x * 4096);
    out->y = static_cast<LONG>(y * 4096);
    return consumed;
}

}  // namespace

ADSPathBuf* GDI2ADS_Path2Path(PATHOBJ* path, LONG unused1, LONG unused2, DWORD fillMode, DWORD* size) {
    return GDI2ADS_Path2PathBuf(path, unused1, unused2, fillMode, size, nullptr, 0);
}

ADSPathBuf* GDI2ADS_Path2PathBuf(PATHOBJ* path, LONG, LONG, DWORD fillMode, DWORD* size, void* preset,
                                 DWORD capacity) {
    if (path == nullptr || size == nullptr) return nullptr;
    *size = 0;
    // Count pass: records and points, in 64 bits.
    uint64_t records = 0;
    uint64_t points = 0;
    PATHDATA data{};
    PATHOBJ_vEnumStart(path);
    for (BOOL more = TRUE; more;) {
        more = PATHOBJ_bEnum(path, &data);
        // A first call with no points and nothing to follow is an empty path, not a record.
        // Otherwise the call that ends the enumeration counts too, since it can carry the last
        // points.
        if (data.count == 0 && !more && records == 0 && points == 0) break;
        ++records;
        points += data.count;
    }
    if (points <= 1) return nullptr;
    // Two records of 3 and 4 points take 20 + 24 + 56 = 100 bytes.
    const uint64_t bytes = ADS_HEADER_SIZE + ADS_RECORD_HEADER_SIZE * records + 8 * points;
    // This limit also makes the 32-bit casts of the counts and of the size below lossless.
    if (bytes > ADS_MAX_BUFFER) return nullptr;
    BYTE* block = nullptr;
    if (preset != nullptr) {
        if (bytes > capacity) return nullptr;
        block = static_cast<BYTE*>(preset);
        std::memset(block, 0, static_cast<size_t>(bytes));
    } else {
        block = static_cast<BYTE*>(DdiAlloc(static_cast<SIZE_T>(bytes)));
        if (block == nullptr) return nullptr;
    }
    BYTE* at = block;
    const BYTE* end = block + bytes;
    PutHeader(at, ADS_POINTS_FIX, static_cast<DWORD>(points), static_cast<DWORD>(records), fillMode);
    // Copy pass: the path must give what the count pass saw.
    PATHOBJ_vEnumStart(path);
    uint64_t written = 0;
    for (BOOL more = TRUE; more && written < records;) {
        more = PATHOBJ_bEnum(path, &data);
        const uint64_t need = ADS_RECORD_HEADER_SIZE + 8ull * data.count;
        // Measured against the room left before anything is written, so a second pass that gives
        // more points cannot run past the block.
        if (need > static_cast<uint64_t>(end - at) || (data.count != 0 && data.pptfx == nullptr)) {
            // Only a block allocated here is freed; a preset one stays the caller's.
            if (preset == nullptr) DdiFree(block);
            return nullptr;
        }
        Put(at, data.count);
        Put(at, data.flags);
        Put(at, static_cast<DWORD>(need));
        for (ULONG i = 0; i < data.count; ++i) {
            Put(at, static_cast<DWORD>(data.pptfx[i].x));
            Put(at, static_cast<DWORD>(data.pptfx[i].y));
        }
        ++written;
    }
    // A second pass that gave less would leave the header's totals wrong, so the buffer is given
    // up and *size stays 0.
    if (at != end) {
        if (preset == nullptr) DdiFree(block);
        return nullptr;
    }
    *size = static_cast<DWORD>(bytes);
    return reinterpret_cast<ADSPathBuf*>(block);
}

BOOL ADS2ADS_Rect2SubPath(const RECTL* rect, ADSSubPath* record) {
    if (rect == nullptr || record == nullptr) return FALSE;
    BYTE* at = reinterpret_cast<BYTE*>(record);
    Put(at, 4);
    Put(at, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE);
    // With size left at 0, a reader has to find the next record from the count: 12 + 8 * 4 = 44
    // bytes on.
    Put(at, 0);
    // Read in pairs, the rectangle 1, 2, 3, 4 gives (1,2), (1,4), (3,4), (3,2). The close flag
    // supplies the last edge, so the first point is not repeated.
    const LONG xs[4] = {rect->left, rect->left, rect->right, rect->right};
    const LONG ys[4] = {rect->top, rect->bottom, rect->bottom, rect->top};
    for (int i = 0; i < 4; ++i) {
        Put(at, static_cast<DWORD>(xs[i]));
        Put(at, static_cast<DWORD>(ys[i]));
    }
    return TRUE;
}

ADSPathBuf* ADS2ADS_Rects2PathEx(const RECTL* rects, DWORD count, ADSPathBuf* buffer) {
    if (rects == nullptr || buffer == nullptr) return nullptr;
    BYTE* at = reinterpret_cast<BYTE*>(buffer);
    PutHeader(at, ADS_POINTS_32, 4 * count, count, ADS_FILL_ALTERNATE);
    for (DWORD i = 0; i < count; ++i) {
        ADS2ADS_Rect2SubPath(&rects[i], reinterpret_cast<ADSSubPath*>(at));
        // The call above moves only its own copy of the cursor, so the step to the next record is
        // made here.
        at += ADS_RECT_RECORD_SIZE;
    }
    return buffer;
}

ADSPathBuf* GDI2ADS_Rects2Path(const RECTL* rects, DWORD count, DWORD* size) {
    if (size == nullptr || rects == nullptr) return nullptr;
    *size = 0;
    if (count == 0) return nullptr;
    // In 32 bits the product would wrap from about 97.6 million rectangles on, and the small
    // result would slip under the limit.
    const uint64_t bytes = ADS_HEADER_SIZE + uint64_t{ADS_RECT_RECORD_SIZE} * count;
    if (bytes > ADS_MAX_BUFFER) return nullptr;
    auto* buffer = static_cast<ADSPathBuf*>(DdiAlloc(static_cast<SIZE_T>(bytes)));
    if (buffer == nullptr) return nullptr;
    ADS2ADS_Rects2PathEx(rects, count, buffer);
    *size = static_cast<DWORD>(bytes);
    return buffer;
}

ADSPathBuf* GDI2ADS_Clip2Path(CLIPOBJ* clip, LONG, DWORD* size) {
    if (size != nullptr) *size = 0;
    if (clip == nullptr || size == nullptr) return nullptr;
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    ADSPathBuf* buffer = nullptr;
    if (path != nullptr) buffer = GDI2ADS_Path2Path(path, 0, 0, ADS_FILL_ALTERNATE, size);
    // The buffer holds copies of the points, so the path can go before the buffer is returned.
    EngDeletePath(path);
    return buffer;
}

namespace {
// A record that is a rectangle of whole dots as the engine's clip state
// keeps it: its corners (left, top, right, bottom) when it is one.
bool RectRecord(const PATHDATA& data, LONG out[4]) {
    if (data.count != 4 || data.pptfx == nullptr || data.flags != (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE))
        return false;
    const POINTFIX* p = data.pptfx;
    for (int i = 0; i < 4; ++i)
        if ((p[i].x & 15) != 0 || (p[i].y & 15) != 0 || !FitsEngine(p[i].x >> 4) || !FitsEngine(p[i].y >> 4))
            return false;
    // The left, bottom, right and top edges in turn must each keep one coordinate. A rectangle
    // traced the other way or from another corner fails here or in the next test.
    if (p[1].x != p[0].x || p[2].y != p[1].y || p[3].x != p[2].x || p[3].y != p[0].y) return false;
    if (p[0].x >= p[2].x || p[0].y >= p[1].y) return false;
    out[0] = p[0].x >> 4;
    out[1] = p[0].y >> 4;
    out[2] = p[2].x >> 4;
    out[3] = p[1].y >> 4;
    return true;
}
}  // namespace

ADSPathBuf* GDI2ADS_Clip2Rects(CLIPOBJ* clip, DWORD* size) {
    if (size != nullptr) *size = 0;
    if (clip == nullptr || size == nullptr) return nullptr;
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (path == nullptr) return nullptr;
    // Count pass: all rectangles, or the general buffer.
    uint64_t count = 0;
    bool all = true;
    PATHDATA data{};
    LONG r[4];
    PATHOBJ_vEnumStart(path);
    // The first record that is not a rectangle ends the pass; count is then partial and serves no
    // further purpose.
    for (BOOL more = TRUE; more && all;) {
        more = PATHOBJ_bEnum(path, &data);
        if (data.count == 0 && !more && count == 0) break;
        all = RectRecord(data, r);
        ++count;
    }
    const uint64_t bytes = ADS_HEADER_SIZE + uint64_t{ADS_RECTS_RECORD_SIZE} * count;
    if (!all || count == 0 || 4 * count > 0xFFFFFFFFull || bytes > ADS_MAX_BUFFER) {
        // This enumerates the path from its start again, so stopping early above loses nothing.
        ADSPathBuf* general = GDI2ADS_Path2Path(path, 0, 0, ADS_FILL_ALTERNATE, size);
        EngDeletePath(path);
        return general;
    }
    BYTE* block = static_cast<BYTE*>(DdiAlloc(static_cast<SIZE_T>(bytes)));
    if (block == nullptr) {
        EngDeletePath(path);
        return nullptr;
    }
    BYTE* at = block;
    // The header counts four points per rectangle although only two corners are stored: two
    // rectangles take 52 bytes instead of 108.
    PutHeader(at, ADS_RECTS_32, static_cast<DWORD>(4 * count), static_cast<DWORD>(count), ADS_FILL_ALTERNATE);
    // Copy pass: the path must give what the count pass saw.
    uint64_t written = 0;
    PATHOBJ_vEnumStart(path);
    for (BOOL more = TRUE; more && written < count; ++written) {
        more = PATHOBJ_bEnum(path, &data);
        // Leaving by break skips the increment, so a record that is no longer a rectangle leaves
        // written short of count and the block is freed below.
        if (!RectRecord(data, r)) break;
        for (LONG v : r) Put(at, static_cast<DWORD>(v));
    }
    // Deleted before the result is judged, so success and failure both release the path.
    EngDeletePath(path);
    if (written != count || at != block + bytes) {
        DdiFree(block);
        return nullptr;
    }
    *size = static_cast<DWORD>(bytes);
    return reinterpret_cast<ADSPathBuf*>(block);
}

DWORD GETPOINT_FXtoFX(const void* source, EnginePoint* out) {
    int32_t v[2];
    std::memcpy(v, source, 8);
    // The shift rounds down to whole dots: 24 (1.5 dots) becomes 1, and -8 (half a dot below zero)
    // becomes -1.
    return Engine(v[0] >> 4, v[1] >> 4, out, 8);
}

DWORD GETPOINT_32toFX(const void* source, EnginePoint* out) {
    int32_t v[2];
    std::memcpy(v, source, 8);
    return Engine(v[0], v[1], out, 8);
}

DWORD GETPOINT_16toFX(const void* source, EnginePoint* out) {
    int16_t v[2];
    std::memcpy(v, source, 4);
    // A 16-bit value cannot leave the engine's range, so unlike the 32-bit readers this one
    // returns its byte count for every point.
    return Engine(v[0], v[1], out, 4);
}
