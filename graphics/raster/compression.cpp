#include "graphics/raster/compression.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/pcl/writers.h"

namespace {

// Both encoders walk a row through one bit per byte: set where the row
// differs from its seed (delta row), or where a byte is the third or later
// of a run of equal bytes (PackBits). The bits come 64 at a time from vector
// compares, so an unchanged stretch or a long run costs a few instructions
// per 64 bytes and each boundary is found with a count of trailing zeros.

#if defined(__SSE2__)
inline uint64_t EqualBits16(__m128i a, __m128i b) {
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))));
}
inline __m128i Load16(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Bit j: row[k + j] differs from seed[k + j].
struct DiffBits {
    static constexpr size_t kBefore = 0;  // bytes read before position k
    const BYTE* row;
    const BYTE* seed;
    bool Test(size_t j) const { return row[j] != seed[j]; }
    // The 64 bytes at k must lie within the row.
    uint64_t Block(size_t k) const {
#if defined(__SSE2__)
        uint64_t equal = 0;
        for (int c = 0; c < 4; ++c)
            equal |= EqualBits16(Load16(row + k + 16 * c), Load16(seed + k + 16 * c)) << (16 * c);
        return ~equal;
#else
        uint64_t bits = 0;
        for (size_t j = 0; j < 64; ++j) bits |= uint64_t(Test(k + j)) << j;
        return bits;
#endif
    }
};

// Bit j: p[k + j] equals the two bytes before it.
struct TripleBits {
    static constexpr size_t kBefore = 2;
    const BYTE* p;
    bool Test(size_t j) const { return j >= 2 && p[j] == p[j - 1] && p[j - 1] == p[j - 2]; }
    // The 64 bytes at k and the two before them must lie within the row.
    uint64_t Block(size_t k) const {
#if defined(__SSE2__)
        uint64_t bits = 0;
        for (int c = 0; c < 4; ++c) {
            const BYTE* q = p + k + 16 * c;
            const __m128i a = Load16(q);
            const __m128i b = Load16(q - 1);
            const __m128i e = _mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, Load16(q - 2)));
            bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e))) << (16 * c);
        }
        return bits;
#else
        uint64_t bits = 0;
        for (size_t j = 0; j < 64; ++j) bits |= uint64_t(Test(k + j)) << j;
        return bits;
#endif
    }
};

// Finds set and clear bits of a row of n positions through a window of 64
// bits, loaded at the position asked for whenever that lies outside it.
// Positions at or after n read as clear in the window.
template <class Bits>
class BitScanner {
public:
    BitScanner(Bits bits, size_t n) : bits_(bits), n_(n) {}

    // First position at or after k whose bit is set, or n.
    size_t FindSet(size_t k) {
        while (k < n_) {
            if (k - base_ >= 64) Load(k);
            const uint64_t m = word_ >> (k - base_);
            if (m != 0) return k + static_cast<size_t>(std::countr_zero(m));
            k = base_ + 64;
        }
        return n_;
    }

    // First position at or after k whose bit is clear, or n.
    size_t FindClear(size_t k) {
        while (k < n_) {
            if (k - base_ >= 64) Load(k);
            const uint64_t m = ~word_ >> (k - base_);
            if (m != 0) {
                const size_t j = k + static_cast<size_t>(std::countr_zero(m));
                return j < n_ ? j : n_;
            }
            k = base_ + 64;
        }
        return n_;
    }

private:
    // Window at k < n: a whole block where it fits, else the row's last 64
    // bytes shifted into place, else (short rows) byte by byte.
    void Load(size_t k) {
        base_ = k;
        if (k >= Bits::kBefore && k + 64 <= n_) {
            word_ = bits_.Block(k);
        } else if (k + 64 > n_ && n_ >= 64 + Bits::kBefore) {
            word_ = bits_.Block(n_ - 64) >> (k - (n_ - 64));
        } else {
            word_ = 0;
            const size_t end = k + 64 < n_ ? k + 64 : n_;
            for (size_t j = k; j < end; ++j) word_ |= uint64_t(bits_.Test(j)) << (j - k);
        }
    }

    Bits bits_;
    size_t n_;
    size_t base_ = SIZE_MAX - 64;  // no window yet: every k lies outside
    uint64_t word_ = 0;
};

// Copies count bytes (1 to 8). Moves a whole word when both sides have
// eight bytes of room, which is most of the time; the bytes past count land
// where later output overwrites them or past the end of the result.
inline void CopySmall(BYTE* dst, const BYTE* dstEnd, const BYTE* src, const BYTE* srcEnd, size_t count) {
    if (dstEnd - dst >= 8 && srcEnd - src >= 8) {
        uint64_t w;
        std::memcpy(&w, src, 8);
        std::memcpy(dst, &w, 8);
    } else {
        std::memcpy(dst, src, count);
    }
}

}  // namespace

LONG DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, LONG length) {
    // An empty row equals its seed; nothing is read or written.
    if (length <= 0) return 0;
    if (out == nullptr || seed == nullptr || row == nullptr) return length;  // no gain
    const size_t n = static_cast<size_t>(length);
    // The encoded data must stay at most n - 2 bytes long, else it saves
    // nothing over the row itself. The whole of a changed stretch is
    // measured before any of it is written, so a stretch that would pass
    // the limit gives up at once and nothing is written past it.
    BYTE* const outEnd = n >= 2 ? out + (n - 2) : out;
    const BYTE* const rowEnd = row + n;
    BitScanner<DiffBits> diff(DiffBits{row, seed}, n);

    size_t pos = 0;
    size_t prevEnd = 0;  // end of the previous changed stretch
    size_t start = diff.FindSet(0);
    while (start < n) {
        const size_t end = diff.FindClear(start + 1);
        const size_t run = end - start;
        const size_t offset = start - prevEnd;
        // Offsets of 31 or more continue in extra bytes: 255 while the rest
        // is 255 or more, then the rest. Each command carries up to 8 bytes;
        // later commands of a stretch carry no offset.
        const size_t extra = offset < 31 ? 0 : (offset - 31) / 255 + 1;
        const size_t commands = (run + 7) / 8;
        if (pos + extra + commands + run + 2 > n) return length;

        size_t count = run < 8 ? run : 8;
        out[pos++] = static_cast<BYTE>(((count - 1) << 5) | (offset < 31 ? offset : 31));
        if (extra != 0) {
            std::memset(out + pos, 255, extra - 1);
            pos += extra - 1;
            out[pos++] = static_cast<BYTE>((offset - 31) % 255);
        }
        const BYTE* data = row + start;
        size_t left = run;
        for (;;) {
            CopySmall(out + pos, outEnd, data, rowEnd, count);
            pos += count;
            data += count;
            left -= count;
            if (left == 0) break;
            count = left < 8 ? left : 8;
            out[pos++] = static_cast<BYTE>((count - 1) << 5);
        }
        prevEnd = end;
        start = diff.FindSet(end + 1);  // the byte at end equals its seed
    }
    return static_cast<LONG>(pos);
}

namespace {

// PackBits encoding of row p of n >= 2 bytes into out. Gives up, returning
// n, as soon as the output would reach limit bytes (limit <= n): each block
// is measured before it is written, and the output only grows.
//
// Maximal runs of three or more equal bytes become repeat blocks of up to
// 128 bytes (control 1 - k as a signed byte, 0x81 for 128); a single byte
// left over from a run of 128 k + 1 joins the next literal. Everything
// between them (single bytes and pairs) goes out as literal blocks of up to
// 128 bytes, control count - 1.
LONG PackBitsWithin(BYTE* out, const BYTE* p, size_t n, size_t limit) {
    BitScanner<TripleBits> triple(TripleBits{p}, n);
    size_t total = 0;
    auto literal = [&](size_t from, size_t to) {
        size_t count = to - from;
        if (total + count + (count + 127) / 128 >= limit) return false;
        const BYTE* src = p + from;
        while (count != 0) {
            const size_t c = count < 128 ? count : 128;
            out[total++] = static_cast<BYTE>(c - 1);
            std::memcpy(out + total, src, c);
            total += c;
            src += c;
            count -= c;
        }
        return true;
    };

    size_t lit = 0;  // start of the pending literal
    // A set bit at j means p[j - 2] .. p[j] are equal; the first one after a
    // run's end marks the start of the next run at j - 2.
    size_t j = triple.FindSet(2);
    while (j < n) {
        const size_t start = j - 2;
        const size_t end = triple.FindClear(j + 1);
        if (start > lit && !literal(lit, start)) return static_cast<LONG>(n);
        const BYTE value = p[start];
        const size_t run = end - start;
        const size_t full = run / 128;
        const size_t rest = run % 128;
        if (total + 2 * (full + (rest >= 2 ? 1 : 0)) >= limit) return static_cast<LONG>(n);
        for (size_t b = 0; b < full; ++b) {
            out[total++] = 0x81;
            out[total++] = value;
        }
        if (rest >= 2) {
            out[total++] = static_cast<BYTE>(1 - static_cast<int>(rest));
            out[total++] = value;
        }
        lit = rest == 1 ? end - 1 : end;
        j = triple.FindSet(end + 2);  // p[end] differs from p[end - 1]
    }
    if (n > lit && !literal(lit, n)) return static_cast<LONG>(n);
    return static_cast<LONG>(total);
}

// TIFFComp with the output limited to limit bytes (limit <= length): a
// result of limit or more is given as length.
LONG TIFFCompWithin(BYTE* out, const BYTE* p, LONG length, LONG limit) {
    if (length <= 0) return 0;
    if (out == nullptr || p == nullptr) return length;  // no gain
    if (length == 1) {
        out[0] = 0;
        out[1] = p[0];
        return 2;
    }
    return PackBitsWithin(out, p, static_cast<size_t>(length), static_cast<size_t>(limit));
}

}  // namespace

LONG TIFFComp(BYTE* out, const BYTE* p, LONG length) { return TIFFCompWithin(out, p, length, length); }

LONG SetPCLRastComp(OutputSink* sink, BYTE method) {
    if (sink->gs.compression == method) return 0;
    WriteCompressionMode(sink, method);
    sink->gs.compression = method;
    return 1;
}

LONG PDLWriteCompressedScan(OutputSink* sink, const BYTE* row, BYTE* seed, LONG length,
                            LONG /*planeFlag*/) {
    if (sink == nullptr || length < 0) return FALSE;
    const CompressionBuffers& cb = sink->comp;
    // The encoders write into the sink's buffers, made for cb.rowBytes.
    if (cb.packBits == nullptr || cb.deltaRow == nullptr ||
        static_cast<DWORD>(length) > cb.rowBytes)
        return FALSE;
    if (length > 0 && (row == nullptr || seed == nullptr)) return FALSE;

    const LONG n = length;
    const LONG d = DeltaRowComp(cb.deltaRow, seed, row, n);
    // PackBits wins only when shorter than the delta row, so its encoding
    // stops as soon as it reaches the delta row's length.
    const LONG t = d != 0 ? TIFFCompWithin(cb.packBits, row, n, d < n ? d : n) : n;

    BYTE method;
    const BYTE* data;
    LONG count;
    if (t >= n && d >= n) {
        method = RASTER_COMP_NONE;
        data = row;
        count = n;
    } else if (t < d) {
        method = RASTER_COMP_PACKBITS;
        data = cb.packBits;
        count = t;
    } else {
        method = RASTER_COMP_DELTA_ROW;
        data = cb.deltaRow;
        count = d;
    }

    // A new method opens "\x1b*b%dm" and the count completes the same escape
    // sequence ("\x1b*b2m17W"); otherwise the transfer command stands alone.
    LONG result;
    if (SetPCLRastComp(sink, method))
        result = WriteAppendedCompressionData(sink, count, 'W');
    else
        result = WriteRasterTemplate(sink, count, 'W');
    WriteRowData(sink, data, count);

    // A row equal to its seed (d == 0) leaves nothing to copy.
    if (d != 0 && seed != row) std::memmove(seed, row, static_cast<size_t>(n));
    sink->gs.validBits |= GSV_RASTER;
    return result;
}

LONG PDLWriteRasterScan(OutputSink* sink, const BYTE* row, LONG length, BOOL /*newSourceRow*/,
                        LONG /*bitsPerPixel*/) {
    if (sink == nullptr) return FALSE;
    return PDLWriteCompressedScan(sink, row, sink->comp.seed, length, 0);
}
