// Bitmaps, colour translations, brush memory and the engine blits of the
// GDI stand-in.
#include "vnplat/gdi_raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {

struct RasterState {
    std::mutex lock;
    std::map<BRUSHOBJ*, std::vector<void*>> brushBlocks;
    size_t liveBlocks = 0;
    std::vector<vn::EngBlitRecord> blits;
    vn::EngCopyBitsHook copyBits = nullptr;
};

RasterState& State() {
    static RasterState* state = new RasterState;  // lives to process exit
    return *state;
}

// One byte of a ROP3 over pattern, source and destination bytes: each set
// bit i of the operation (i = P << 2 | S << 1 | D) adds the bits where the
// three operands have that combination.
BYTE Rop3Byte(BYTE rop3, BYTE p, BYTE s, BYTE d) {
    BYTE out = 0;
    for (int i = 0; i < 8; ++i) {
        if (((rop3 >> i) & 1) == 0) continue;
        const BYTE pp = (i & 4) ? p : static_cast<BYTE>(~p);
        const BYTE ss = (i & 2) ? s : static_cast<BYTE>(~s);
        const BYTE dd = (i & 1) ? d : static_cast<BYTE>(~d);
        out |= static_cast<BYTE>(pp & ss & dd);
    }
    return out;
}

bool UsesSource(BYTE rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }

// The most bytes of the 24-bit result a blit renders at once: a larger
// result goes to the driver in bands of rows.
constexpr size_t kBandBytes = size_t{8} << 20;

// The part of an ordered target rectangle that the surface and the clip let
// show; empty (right <= left or bottom <= top) when none does.
RECTL Visible(const SURFOBJ* target, const CLIPOBJ* clip, RECTL rect) {
    auto cut = [&rect](const RECTL& by) {
        rect.left = std::max(rect.left, by.left);
        rect.top = std::max(rect.top, by.top);
        rect.right = std::min(rect.right, by.right);
        rect.bottom = std::min(rect.bottom, by.bottom);
    };
    if (target != nullptr && target->sizlBitmap.cx > 0 && target->sizlBitmap.cy > 0)
        cut(RECTL{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy});
    if (clip != nullptr && clip->iDComplexity != DC_TRIVIAL) cut(clip->rclBounds);
    return rect;
}

// Renders the result pixels of `rect` (already cut to what shows) on white
// into 24-bit top-down bitmaps (bytes red, green, blue), a band of rows at
// a time, and hands each band to the driver's CopyBits with the call's
// clip. `sourceAt(x, y)` is the source colour at a target pixel (unused
// when the operation takes no source). Memory stays bounded by the band
// whatever the rectangle; an allocation that fails fails the call.
vn::EngCopyBitsHook CopyBitsHook() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().copyBits;
}

template <class SourceAt>
BOOL Render(SURFOBJ* target, CLIPOBJ* clip, const RECTL& rect, BYTE rop3, ULONG brushColor, bool useSource,
            SourceAt sourceAt) {
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return TRUE;
    const vn::EngCopyBitsHook hook = CopyBitsHook();
    if (hook == nullptr) return FALSE;
    const LONG stride = vn::GdiRowBytes(width, BMF_24BPP);
    const LONG bandRows = static_cast<LONG>(
        std::clamp<size_t>(kBandBytes / static_cast<size_t>(stride), 1, static_cast<size_t>(height)));
    std::vector<BYTE> bits;
    try {
        bits.resize(static_cast<size_t>(stride) * static_cast<size_t>(bandRows));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // Without a source every pixel is the same.
    BYTE fixed[3];
    for (int k = 0; k < 3; ++k) fixed[k] = Rop3Byte(rop3, static_cast<BYTE>(brushColor >> (8 * k)), 0, 0xFF);
    for (LONG top = 0; top < height; top += bandRows) {
        const LONG rows = std::min(bandRows, height - top);
        for (LONG y = 0; y < rows; ++y) {
            BYTE* row = bits.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
            const LONG ty = rect.top + top + y;
            for (LONG x = 0; x < width; ++x) {
                BYTE* px = row + 3 * static_cast<size_t>(x);
                if (!useSource) {
                    std::memcpy(px, fixed, 3);
                    continue;
                }
                const ULONG c = sourceAt(rect.left + x, ty);
                for (int k = 0; k < 3; ++k) {
                    const BYTE sk = static_cast<BYTE>(c >> (8 * k));
                    px[k] = rop3 == 0xCC ? sk : Rop3Byte(rop3, static_cast<BYTE>(brushColor >> (8 * k)), sk, 0xFF);
                }
            }
        }
        SURFOBJ so = vn::GdiBitmapSurface(bits.data(), static_cast<ULONG>(static_cast<size_t>(stride) * rows), width,
                                          rows, stride, BMF_24BPP, true);
        POINTL origin{0, 0};
        RECTL dst{rect.left, rect.top + top, rect.right, rect.top + top + rows};
        if (!hook(target, &so, clip, nullptr, &dst, &origin)) return FALSE;
    }
    return TRUE;
}

void Record(bool stretch, ROP4 rop, const RECTL& target, const RECTL& source, bool mask) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().blits.push_back(vn::EngBlitRecord{stretch, rop, target, source, mask});
}

ULONG BrushColor(BRUSHOBJ* brush) {
    if (brush == nullptr || brush->iSolidColor == 0xFFFFFFFF) return 0;
    return brush->iSolidColor & 0xFFFFFF;
}

}  // namespace

ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color) {
    if (xlate == nullptr || (xlate->flXlate & XO_TRIVIAL)) return color;
    if (xlate->flXlate & XO_TABLE) {
        if (xlate->pulXlate == nullptr || color >= xlate->cEntries) return 0;
        return xlate->pulXlate[color];
    }
    return color;
}

void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG bytes) {
    if (brush == nullptr || bytes == 0) return nullptr;
    void* p = std::calloc(1, bytes);
    if (p == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(State().lock);
    State().brushBlocks[brush].push_back(p);
    ++State().liveBlocks;
    return p;
}

namespace {
// A run-length source read by the engine through its decoded rows; other
// sources as they are.
struct PlainSource {
    std::vector<BYTE> bits;
    SURFOBJ so{};
    SURFOBJ* Of(SURFOBJ* source) {
        if (source == nullptr || (source->iBitmapFormat != BMF_4RLE && source->iBitmapFormat != BMF_8RLE))
            return source;
        const bool four = source->iBitmapFormat == BMF_4RLE;
        const LONG w = source->sizlBitmap.cx, h = source->sizlBitmap.cy;
        const ULONG format = four ? BMF_4BPP : BMF_8BPP;
        const LONG stride = vn::GdiRowBytes(w, format);
        if (stride <= 0 || h <= 0) return source;
        bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
        vn::GdiDecodeRle(static_cast<const BYTE*>(source->pvBits), source->pvBits ? source->cjBits : 0, w, h, four,
                         stride, bits.data());
        so = vn::GdiBitmapSurface(bits.data(), static_cast<ULONG>(bits.size()), w, h, stride, format, false);
        return &so;
    }
};
}  // namespace

namespace {
bool Indexed(ULONG format) { return format == BMF_1BPP || format == BMF_4BPP || format == BMF_8BPP; }

// A blit whose result is the source in its own format: a copy of the
// source, or of an indexed source through a translation whose colours are
// the operation's result for each index. On the white page, with the solid
// brush colour, the result at a pixel depends on the source colour alone,
// so no operation mixes the colours of two pixels. `shown` is the part of
// the target that shows and (atX, atY) the source pixel at its top-left
// corner.
// Handed to the driver's CopyBits with the call's clip, a 1-bit source
// stays 1-bit and a palette a palette, in the bytes CopyBits of the same
// source sends, instead of the 24-bit rendering. false when the blit takes
// another road: then `*result` is unset.
bool CopyInFormat(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL& shown,
                  long long atX, long long atY, BYTE rop3, ULONG brushColor, BOOL* result) {
    if (source == nullptr || source->iType != STYPE_BITMAP || source->pvScan0 == nullptr) return false;
    const ULONG format = source->iBitmapFormat;
    if (!Indexed(format) && format != BMF_24BPP && format != BMF_32BPP) return false;
    // Only a source that covers all that shows: pixels beyond it read white.
    if (atX < 0 || atY < 0 || atX + (shown.right - shown.left) > source->sizlBitmap.cx ||
        atY + (shown.bottom - shown.top) > source->sizlBitmap.cy)
        return false;
    POINTL at{static_cast<LONG>(atX), static_cast<LONG>(atY)};
    XLATEOBJ through{};
    std::vector<ULONG> colours;
    XLATEOBJ* used = xlate;
    if (rop3 != 0xCC) {
        // Another operation needs a table to carry its colours.
        if (!Indexed(format) || xlate == nullptr || (xlate->flXlate & XO_TABLE) == 0 || xlate->pulXlate == nullptr)
            return false;
        colours.resize(size_t{1} << (format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : 8));
        for (size_t i = 0; i < colours.size(); ++i) {
            const ULONG c = XLATEOBJ_iXlate(xlate, static_cast<ULONG>(i));
            ULONG out = 0;
            for (int k = 0; k < 3; ++k)
                out |= static_cast<ULONG>(Rop3Byte(rop3, static_cast<BYTE>(brushColor >> (8 * k)),
                                                   static_cast<BYTE>(c >> (8 * k)), 0xFF))
                       << (8 * k);
            colours[i] = out;
        }
        through = *xlate;
        through.flXlate = XO_TABLE;
        through.cEntries = static_cast<ULONG>(colours.size());
        through.pulXlate = colours.data();
        used = &through;
    }
    const vn::EngCopyBitsHook hook = CopyBitsHook();
    RECTL dst = shown;
    *result = hook != nullptr && hook(target, source, clip, used, &dst, &at) ? TRUE : FALSE;
    return true;
}
}  // namespace

BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL*, BRUSHOBJ* brush, POINTL*, ROP4 rop) {
    if (targetRect == nullptr) return FALSE;
    try {
        PlainSource plain;
        source = plain.Of(source);
        RECTL rect = *targetRect;
        if (rect.right < rect.left) std::swap(rect.left, rect.right);
        if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
        const LONG width = rect.right - rect.left;
        const LONG height = rect.bottom - rect.top;
        const POINTL sp = sourcePoint ? *sourcePoint : POINTL{0, 0};
        Record(false, rop, rect, RECTL{sp.x, sp.y, sp.x + width, sp.y + height}, mask != nullptr);
        // The mask is not rendered: the result is the foreground operation's.
        const BYTE rop3 = static_cast<BYTE>(rop & 0xFF);
        const bool useSource = UsesSource(rop3);
        if (useSource && source == nullptr) return FALSE;
        // Source pixels outside the source bitmap read white.
        const long long dx = static_cast<long long>(sp.x) - rect.left, dy = static_cast<long long>(sp.y) - rect.top;
        auto sourceAt = [&](LONG x, LONG y) -> ULONG {
            const long long sx = x + dx, sy = y + dy;
            if (sx < 0 || sy < 0 || sx >= source->sizlBitmap.cx || sy >= source->sizlBitmap.cy) return 0xFFFFFF;
            return vn::GdiReadPixel(source, xlate, static_cast<LONG>(sx), static_cast<LONG>(sy));
        };
        const RECTL shown = Visible(target, clip, rect);
        if (shown.right <= shown.left || shown.bottom <= shown.top) return TRUE;
        BOOL copied = FALSE;
        if (useSource && CopyInFormat(target, source, clip, xlate, shown, shown.left + dx, shown.top + dy, rop3,
                                      BrushColor(brush), &copied))
            return copied;
        return Render(target, clip, shown, rop3, BrushColor(brush), useSource, sourceAt);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT*, POINTL*, RECTL* targetRect, RECTL* sourceRect, POINTL*, ULONG) {
    if (targetRect == nullptr || sourceRect == nullptr || source == nullptr) return FALSE;
    try {
        PlainSource plain;
        source = plain.Of(source);
        Record(true, 0xCCCC, *targetRect, *sourceRect, mask != nullptr);
        RECTL rect = *targetRect;
        const bool flipX = rect.right < rect.left, flipY = rect.bottom < rect.top;
        if (flipX) std::swap(rect.left, rect.right);
        if (flipY) std::swap(rect.top, rect.bottom);
        const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
        const LONG sw = sourceRect->right - sourceRect->left, sh = sourceRect->bottom - sourceRect->top;
        if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return TRUE;
        // Each target pixel takes the source pixel its position falls on in
        // the whole target rectangle, so the cut-off part leaves the rest
        // where it was.
        auto sourceAt = [&](LONG x, LONG y) -> ULONG {
            const long long rx = static_cast<long long>(x) - rect.left, ry = static_cast<long long>(y) - rect.top;
            const long long xx = flipX ? width - 1 - rx : rx, yy = flipY ? height - 1 - ry : ry;
            const long long sx = sourceRect->left + xx * sw / width, sy = sourceRect->top + yy * sh / height;
            if (sx < 0 || sy < 0 || sx >= source->sizlBitmap.cx || sy >= source->sizlBitmap.cy) return 0xFFFFFF;
            return vn::GdiReadPixel(source, xlate, static_cast<LONG>(sx), static_cast<LONG>(sy));
        };
        return Render(target, clip, Visible(target, clip, rect), 0xCC, 0, true, sourceAt);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

namespace vn {

void SetEngCopyBits(EngCopyBitsHook hook) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().copyBits = hook;
}

std::vector<EngBlitRecord> GdiEngBlits() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().blits;
}

void GdiClearEngBlits() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().blits.clear();
}

void GdiDeleteBrush(BRUSHOBJ* brush) {
    if (brush == nullptr) return;
    std::lock_guard<std::mutex> guard(State().lock);
    auto it = State().brushBlocks.find(brush);
    if (it != State().brushBlocks.end()) {
        for (void* p : it->second) std::free(p);
        State().liveBlocks -= it->second.size();
        State().brushBlocks.erase(it);
    }
    brush->pvRbrush = nullptr;
}

size_t GdiLiveBrushBlocks() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().liveBlocks;
}

LONG GdiRowBytes(LONG width, ULONG format) {
    LONG bits = 0;
    switch (format) {
    case BMF_1BPP: bits = 1; break;
    case BMF_4BPP: case BMF_4RLE: bits = 4; break;
    case BMF_8BPP: case BMF_8RLE: bits = 8; break;
    case BMF_16BPP: bits = 16; break;
    case BMF_24BPP: bits = 24; break;
    case BMF_32BPP: bits = 32; break;
    default: return 0;
    }
    if (width <= 0) return 0;
    return static_cast<LONG>(((static_cast<long long>(width) * bits + 31) / 32) * 4);
}

SURFOBJ GdiBitmapSurface(void* bits, ULONG bytes, LONG width, LONG height, LONG stride, ULONG format, bool topDown) {
    SURFOBJ so{};
    so.sizlBitmap = SIZEL{width, height};
    so.cjBits = bytes;
    so.pvBits = bits;
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    if (format == BMF_4RLE || format == BMF_8RLE) {
        so.pvScan0 = bits;
        so.lDelta = 0;
        so.fjBitmap = 0;
        return so;
    }
    so.fjBitmap = topDown ? BMF_TOPDOWN : 0;
    BYTE* base = static_cast<BYTE*>(bits);
    if (topDown || base == nullptr || height <= 0) {
        so.pvScan0 = bits;
        so.lDelta = topDown ? stride : -stride;
    } else {
        so.pvScan0 = base + static_cast<size_t>(height - 1) * static_cast<size_t>(stride);
        so.lDelta = -stride;
    }
    return so;
}

void GdiDecodeRle(const BYTE* stream, size_t bytes, LONG width, LONG height, bool four, LONG stride, BYTE* out) {
    if (stream == nullptr || out == nullptr || width <= 0 || height <= 0) return;
    const BYTE* s = stream;
    const size_t n = bytes;
    size_t pos = 0;
    LONG x = 0, row = 0;
    BYTE* line = out;
    auto put = [&](LONG at, BYTE v) {
        if (four) {
            BYTE& b = line[at >> 1];
            b = (at & 1) ? static_cast<BYTE>((b & 0xF0) | (v & 0x0F)) : static_cast<BYTE>((b & 0x0F) | (v << 4));
        } else {
            line[at] = v;
        }
    };
    while (pos + 1 < n && row < height) {
        const BYTE count = s[pos], code = s[pos + 1];
        if (count > 0) {
            // A run: one index, or for RLE4 two alternating ones.
            const LONG end = std::min<LONG>(x + count, width);
            if (!four && x < end) std::memset(line + x, code, static_cast<size_t>(end - x));
            else
                for (LONG i = x; i < end; ++i) put(i, ((i - x) & 1) ? code & 0x0F : code >> 4);
            x += count;
            pos += 2;
            continue;
        }
        if (code == 1) break;  // end of bitmap
        if (code == 0 || code == 2) {
            LONG down = 1, right = 0;
            if (code == 2) {  // delta
                if (pos + 3 >= n) break;
                right = s[pos + 2], down = s[pos + 3];
                pos += 4;
            } else {  // end of line
                pos += 2;
                x = 0;
            }
            x += right;
            row += down;
            if (row >= height) break;
            line = out + static_cast<size_t>(row) * static_cast<size_t>(stride);
            continue;
        }
        // A literal of `code` pixels, padded to an even number of bytes.
        const size_t literal = four ? (code + 1u) / 2u : code;
        const BYTE* lit = s + pos + 2;
        const size_t have = std::min(literal, n - (pos + 2));
        const LONG pixels = static_cast<LONG>(std::min<size_t>(code, four ? have * 2 : have));
        const LONG end = std::min<LONG>(x + pixels, width);
        if (!four && x < end) std::memcpy(line + x, lit, static_cast<size_t>(end - x));
        else
            for (LONG i = x; i < end; ++i) {
                const LONG k = i - x;
                put(i, (k & 1) ? lit[k >> 1] & 0x0F : lit[k >> 1] >> 4);
            }
        x += code;
        pos += 2 + literal + (literal & 1);
    }
}

ULONG GdiReadPixel(const SURFOBJ* so, XLATEOBJ* xlate, LONG x, LONG y) {
    if (so == nullptr || so->pvScan0 == nullptr) return 0;
    const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    const bool trivial = xlate == nullptr || (xlate->flXlate & XO_TRIVIAL);
    auto direct = [&](const BYTE* p) -> ULONG {
        return trivial ? (p[0] | (p[1] << 8) | (static_cast<ULONG>(p[2]) << 16))
                       : (p[2] | (p[1] << 8) | (static_cast<ULONG>(p[0]) << 16));
    };
    switch (so->iBitmapFormat) {
    case BMF_1BPP: return XLATEOBJ_iXlate(xlate, (row[x / 8] >> (7 - x % 8)) & 1);
    case BMF_4BPP: return XLATEOBJ_iXlate(xlate, (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4));
    case BMF_8BPP: return XLATEOBJ_iXlate(xlate, row[x]);
    case BMF_24BPP: return direct(row + 3 * x);
    case BMF_32BPP: return direct(row + 4 * x);
    default: return 0;
    }
}

}  // namespace vn
