#include "graphics/pcl/output.h"

#include <cstdint>
#include <cstring>

#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "vnplat/memory.h"

bool NupRotated(const OutputSink* sink) {
    return NupMappingActive(sink) != FALSE && sink->layout.turned == 1;
}

namespace {

// A PCL position with a sign is a relative move, so an absolute move never
// writes a negative value: it goes to 0, and the cache holds what the
// printer does.
inline LONG AbsolutePosition(LONG v) { return v < 0 ? 0 : v; }

inline LONG MapX(OutputSink* sink, LONG x) {
    return NupMappingActive(sink) ? ScaleNupPosX(sink, x, sink->layout.turned) : x;
}

inline LONG MapY(OutputSink* sink, LONG y) {
    return NupMappingActive(sink) ? ScaleNupPosY(sink, y, sink->layout.turned) : y;
}

// Advances a cached coordinate by a relative move; a result outside the
// 32-bit range makes the coordinate unknown.
void AdvanceCached(OutputSink* sink, LONG* cached, DWORD bit, LONG delta) {
    if ((sink->gs.validBits & bit) == 0) return;
    const int64_t v = static_cast<int64_t>(*cached) + delta;
    if (v < INT32_MIN || v > INT32_MAX) {
        sink->gs.validBits &= ~bit;
        return;
    }
    *cached = static_cast<LONG>(v);
}

// PE base-64 digits of value, least significant first: non-terminating
// digits 63..126, the terminating digit 191..254. The sign is folded into
// the lowest bit in 64 bits, so the most negative value does not overflow.
inline LONG EncodePE(LONG value, BYTE* out) {
    uint64_t u = value >= 0 ? static_cast<uint64_t>(value) * 2
                            : (static_cast<uint64_t>(-static_cast<int64_t>(value)) * 2) + 1;
    LONG k = 0;
    while (u >= 64) {
        out[k++] = static_cast<BYTE>((u & 63) + 63);
        u >>= 6;
    }
    out[k++] = static_cast<BYTE>(u + 191);
    return k;
}

// Single-precision result truncated toward zero, saturated to 32 bits.
LONG TruncateFloat(float f) {
    if (!(f == f)) return 0;  // NaN
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<LONG>(f);
}

}  // namespace

LONG xmoveto(OutputSink* sink, LONG x) {
    if (x < 0) x = 0;
    x = AbsolutePosition(MapX(sink, x));
    GraphicsState& gs = sink->gs;
    if ((gs.validBits & GSV_CURSOR_X) != 0 && gs.cursorX == x) return 0;
    gs.cursorX = x;
    if (NupRotated(sink))
        WriteYPos(sink, x);
    else
        WriteXPos(sink, x);
    gs.validBits |= GSV_CURSOR_X;
    return 0;
}

LONG ymoveto(OutputSink* sink, LONG y) {
    y = AbsolutePosition(MapY(sink, y));
    GraphicsState& gs = sink->gs;
    if ((gs.validBits & GSV_CURSOR_Y) != 0 && gs.cursorY == y) return 0;
    gs.cursorY = y;
    if (NupRotated(sink))
        WriteXPos(sink, y);
    else
        WriteYPos(sink, y);
    gs.validBits |= GSV_CURSOR_Y;
    return 0;
}

LONG xymoveto(OutputSink* sink, LONG x, LONG y) {
    x = AbsolutePosition(MapX(sink, x));
    y = AbsolutePosition(MapY(sink, y));
    GraphicsState& gs = sink->gs;
    constexpr DWORD both = GSV_CURSOR_X | GSV_CURSOR_Y;
    if ((gs.validBits & both) == both && gs.cursorX == x && gs.cursorY == y) return 0;
    gs.cursorX = x;
    gs.cursorY = y;
    // On a turned page x is the PCL vertical position and y the horizontal.
    if (NupRotated(sink))
        WriteYXPos(sink, x, y);
    else
        WriteXYPos(sink, x, y);
    gs.validBits |= both;
    return 0;
}

LONG RelXMove(OutputSink* sink, LONG dx) {
    if (dx == 0) return 0;
    // A signed value is a relative move; a positive one needs its "+".
    if (dx < 0)
        WriteXPos(sink, dx);
    else
        WriteXInc(sink, dx);
    AdvanceCached(sink, &sink->gs.cursorX, GSV_CURSOR_X, dx);
    return 1;
}

LONG RelYMove(OutputSink* sink, LONG dy) {
    if (dy == 0) return 0;
    if (dy < 0)
        WriteYPos(sink, dy);
    else
        WriteYInc(sink, dy);
    AdvanceCached(sink, &sink->gs.cursorY, GSV_CURSOR_Y, dy);
    return 1;
}

LONG RelXYMove(OutputSink* sink, LONG dx, LONG dy) {
    RelXMove(sink, dx);
    RelYMove(sink, dy);
    return 1;
}

void GDICoord2HPGL(OutputSink* sink, POINTL* point) {
    if (point == nullptr || !NupMappingActive(sink)) return;
    const LONG quadrant = sink->layout.turned;
    const LONG x = ScaleNupPosX(sink, point->x, quadrant);
    const LONG y = ScaleNupPosY(sink, point->y, quadrant);
    if (quadrant == 1) {
        point->x = y;
        point->y = x;
    } else {
        point->x = x;
        point->y = y;
    }
}

LONG DevWriteBase64(OutputSink* sink, LONG value) {
    BYTE digits[PE_MAX_DIGITS];
    const LONG k = EncodePE(value, digits);
    if (sink->outputBuffer != nullptr) {
        if (sink->outputCount > PE_FLUSH_THRESHOLD) sink->Write(nullptr, -5);
        // A failed channel refuses the flush and keeps its count: the number
        // then goes through Write (which drops it) instead of past the buffer.
        if (sink->outputCount <= PE_FLUSH_THRESHOLD) {
            std::memcpy(sink->outputBuffer + sink->outputCount, digits, static_cast<size_t>(k));
            sink->outputCount = static_cast<WORD>(sink->outputCount + k);
            return k;
        }
    }
    sink->Write(digits, k);
    return k;
}

void ConvertToBase64(OutputSink* sink, const POINTL* point) {
    DevWriteBase64(sink, point->x);
    DevWriteBase64(sink, point->y);
}

BOOL HPGLPlotAbs(OutputSink* sink, LONG x, LONG y, BOOL terminate) {
    if (sink->gs.outputMode != OUTMODE_HPGL) SetOutputMode(sink, OUTMODE_HPGL);
    // Pen up ("<") and absolute ("=") for the next pair.
    sink->Write("PE<=", 4);
    DevWriteBase64(sink, x);
    DevWriteBase64(sink, y);
    if (terminate) sink->Write(";", 1);
    return 1;
}

void SetPDLTransparency(OutputSink* sink, WORD sourceMode, WORD patternMode) {
    GraphicsState& gs = sink->gs;
    if (gs.srcTransparency != sourceMode) {
        if (gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
        WriteSourceTransparency(sink, sourceMode);
        gs.srcTransparency = static_cast<BYTE>(sourceMode);
    }
    if (gs.patTransparency != patternMode) {
        if (gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
        WritePatternTransparency(sink, patternMode);
        gs.patTransparency = static_cast<BYTE>(patternMode);
    }
}

BOOL SetPDLRastGraphicsHdr(OutputSink* sink, LONG startMode, LONG /*unused*/) {
    WriteRasterGraphics(sink, startMode);
    return 1;
}

BOOL SetPDLRastGraphicsFooter(OutputSink* sink) {
    WriteEndRasterGraphics(sink);
    // On N-up pages every raster block is followed by the two mode switches.
    if (sink->layout.pagesPerSheet >= 0) {
        if (sink->gs.outputMode != OUTMODE_HPGL) SetOutputMode(sink, OUTMODE_HPGL);
        if (sink->gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
    }
    return 1;
}

LONG InitPaletteData(OutputSink* /*sink*/, LONG /*colorCount*/) { return 0; }

LONG SetPaletteColor(OutputSink* sink, LONG index, const BYTE* rgb, LONG /*context*/) {
    if (rgb == nullptr) return 0;
    WriteColorIndexPal(sink, rgb[0], rgb[1], rgb[2], index);
    return 0;
}

void EndPaletteData(OutputSink* /*sink*/, const void* /*paletteBuffer*/, LONG /*firstContext*/,
                    LONG /*written*/, LONG /*callerValue*/, LONG /*count*/) {}

namespace {

bool AllocLocked(SIZE_T bytes, HGLOBAL* mem, BYTE** ptr) {
    *mem = GlobalAlloc(GHND, bytes);
    if (*mem == 0) return false;
    *ptr = static_cast<BYTE*>(GlobalLock(*mem));
    if (*ptr == nullptr) {
        GlobalFree(*mem);
        *mem = 0;
        return false;
    }
    return true;
}

void FreeLocked(HGLOBAL* mem, BYTE** ptr) {
    if (*mem != 0) {
        GlobalUnlock(*mem);
        GlobalFree(*mem);
    }
    *mem = 0;
    *ptr = nullptr;
}

}  // namespace

BOOL PDL_InitCompBuffers(OutputSink* sink, DWORD rowBytes) {
    // Buffers of an earlier raster are released first rather than leaked.
    PDL_FreeCompBuffers(sink);
    CompressionBuffers& cb = sink->comp;
    const SIZE_T bytes = static_cast<SIZE_T>(rowBytes) + 8;
    if (!AllocLocked(bytes, &cb.seedMem, &cb.seed) ||
        !AllocLocked(bytes, &cb.packBitsMem, &cb.packBits) ||
        !AllocLocked(bytes, &cb.deltaRowMem, &cb.deltaRow)) {
        PDL_FreeCompBuffers(sink);
        return FALSE;
    }
    cb.rowBytes = rowBytes;
    return TRUE;
}

void PDL_FreeCompBuffers(OutputSink* sink) {
    CompressionBuffers& cb = sink->comp;
    FreeLocked(&cb.seedMem, &cb.seed);
    FreeLocked(&cb.packBitsMem, &cb.packBits);
    FreeLocked(&cb.deltaRowMem, &cb.deltaRow);
    cb.rowBytes = 0;
}

LONG PCLRealToPixel(LONG a, LONG b, LONG c) {
    if (c == 0) return 0;
    const float product = static_cast<float>(a) * static_cast<float>(b);
    return TruncateFloat(product / static_cast<float>(c));
}

LONG PCLRealToMicron(LONG length, LONG divisor) {
    if (divisor == 0) return 0;
    const float scaled = static_cast<float>(length) * 2540.0f;
    const float perDivisor = scaled / static_cast<float>(divisor);
    return TruncateFloat(perDivisor / 100.0f);
}

void WriteGDIFuncName(OutputSink* sink, const char* name) { WriteComment(sink, name); }
