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
// compares; within a window of 64, the places where a stretch of set bits
// starts or ends are taken one by one with a count of trailing zeros. So an
// unchanged stretch or a long run costs a few instructions per 64 bytes,
// and each changed stretch or run a few more.

#if defined(__SSE2__)
inline __m128i Load16(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline uint64_t Mask16(__m128i m) {
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
}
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
            equal |= Mask16(_mm_cmpeq_epi8(Load16(row + k + 16 * c), Load16(seed + k + 16 * c))) << (16 * c);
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
            const __m128i b = Load16(q - 1);
            bits |= Mask16(_mm_and_si128(_mm_cmpeq_epi8(Load16(q), b), _mm_cmpeq_epi8(b, Load16(q - 2))))
                    << (16 * c);
        }
        return bits;
#else
        uint64_t bits = 0;
        for (size_t j = 0; j < 64; ++j) bits |= uint64_t(Test(k + j)) << j;
        return bits;
#endif
    }
};

// Bits of the 64 positions at k (k < n, k >= Bits::kBefore), positions at
// or after n clear: a whole block where it fits, else the row's last 64
// bytes shifted into place, else (short rows) byte by byte.
template <class Bits>
inline uint64_t Window(const Bits& bits, size_t k, size_t n) {
    if (k + 64 <= n) return bits.Block(k);
    if (n >= 64 + Bits::kBefore) return bits.Block(n - 64) >> (k - (n - 64));
    uint64_t word = 0;
    for (size_t j = k; j < n; ++j) word |= uint64_t(bits.Test(j)) << (j - k);
    return word;
}

// Calls f(start, end) for each stretch of set bits of a row of n positions,
// from position first (below which every bit is clear) on, in order. f
// returns false to stop; Stretches then returns false too.
template <class Bits, class F>
inline bool Stretches(const Bits& bits, size_t first, size_t n, F&& f) {
    bool inside = false;
    size_t start = 0;
    uint64_t carry = 0;  // the bit before the window
    for (size_t k = first; k < n; k += 64) {
        const uint64_t w = Window(bits, k, n);
        // A set bit where a stretch starts or ends (ends: the first clear bit).
        uint64_t edges = w ^ ((w << 1) | carry);
        carry = w >> 63;
        while (edges != 0) {
            if (!inside) {
                start = k + static_cast<size_t>(std::countr_zero(edges));
                edges &= edges - 1;
                inside = true;
                if (edges == 0) break;
            }
            const size_t end = k + static_cast<size_t>(std::countr_zero(edges));
            edges &= edges - 1;
            inside = false;
            if (!f(start, end)) return false;
        }
    }
    return !inside || f(start, n);
}

// One changed stretch of the delta row, [start, end), written at out + pos
// against an output limit of n - 2 bytes. Returns the new output length, or
// 0 when the stretch passes the limit. The whole stretch is measured before
// any of it is written, so nothing is written past the limit.
size_t DeltaStretch(BYTE* out, size_t pos, const BYTE* row, size_t n, size_t offset, size_t start, size_t end) {
    const size_t run = end - start;
    // Offsets of 31 or more continue in extra bytes: 255 while the rest is
    // 255 or more, then the rest. Each command carries up to 8 bytes; later
    // commands of a stretch carry no offset.
    const size_t extra = offset < 31 ? 0 : (offset - 31) / 255 + 1;
    const size_t commands = (run + 7) / 8;
    size_t p = pos;
    if (p + extra + commands + run + 2 > n) return 0;
    size_t count = run < 8 ? run : 8;
    out[p++] = static_cast<BYTE>(((count - 1) << 5) | (offset < 31 ? offset : 31));
    if (extra != 0) {
        std::memset(out + p, 255, extra - 1);
        p += extra - 1;
        out[p++] = static_cast<BYTE>((offset - 31) % 255);
    }
    const BYTE* data = row + start;
    size_t left = run;
    for (;;) {
        std::memcpy(out + p, data, count);
        p += count;
        data += count;
        left -= count;
        if (left == 0) break;
        count = left < 8 ? left : 8;
        out[p++] = static_cast<BYTE>((count - 1) << 5);
    }
    return p;
}

}  // namespace

LONG DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, LONG length) {
    // An empty row equals its seed; nothing is read or written.
    if (length <= 0) return 0;
    if (out == nullptr || seed == nullptr || row == nullptr) return length;  // no gain
    const size_t n = static_cast<size_t>(length);
    // The encoded data must stay at most n - 2 bytes long, else it saves
    // nothing over the row itself. Rows equal to their seed are common
    // (blank regions, repeated rows) and need no more than a compare.
    if (std::memcmp(row, seed, n) == 0) return 0;
    size_t pos = 0;
    size_t prevEnd = 0;  // end of the previous changed stretch
    const bool whole = Stretches(DiffBits{row, seed}, 0, n, [&](size_t start, size_t end) {
        const size_t offset = start - prevEnd;
        prevEnd = end;
        // Most stretches are short and near the one before: one command,
        // its data moved as a word where both sides have room for one (the
        // bytes past the stretch are overwritten later or lie past the
        // result), with no chance of passing the limit.
        if (offset < 31 && end - start <= 8 && pos + 11 <= n && start + 8 <= n) {
            out[pos] = static_cast<BYTE>(((end - start - 1) << 5) | offset);
            uint64_t w;
            std::memcpy(&w, row + start, 8);
            std::memcpy(out + pos + 1, &w, 8);
            pos += 1 + (end - start);
            return true;
        }
        pos = DeltaStretch(out, pos, row, n, offset, start, end);
        return pos != 0;
    });
    return whole ? static_cast<LONG>(pos) : length;
}

namespace {

// Set bits of w. A plain sum of bit fields: the processors this is built
// for need not have a population-count instruction.
inline size_t BitCount(uint64_t w) {
    w -= (w >> 1) & 0x5555555555555555u;
    w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<size_t>((w * 0x0101010101010101u) >> 56);
}

// A lower bound of the PackBits length of a row of n >= 66 bytes, so that a
// row can be turned down before any of it is encoded. Every byte of a
// literal costs one byte and every literal at least one control byte more,
// while a run of k bytes costs at least 2, that is k less the k - 2 bytes
// that end a triple. So the output is at least n - (bytes that end a
// triple) + (literals), and the literals are counted from where the runs
// start and end.
size_t PackBitsLowerBound(const BYTE* p, size_t n) {
    const TripleBits bits{p};
    // Bytes saved at best: the bytes that end a triple, less one for each
    // run (its first triple's end), plus one for each run that starts where
    // the one before ended and so needs no literal before it. The two sets
    // of bits counted are disjoint.
    size_t saved = 0;
    uint64_t prev = 0;  // bits of the 64 positions before the window
    size_t k = 2;       // positions 0 and 1 end no triple
    bool firstAtStart = false;
    for (; k < n; k += 64) {
        const uint64_t w = Window(bits, k, n);
        if (k == 2) firstAtStart = (w & 1) != 0;
        const uint64_t before1 = (w << 1) | (prev >> 63);
        const uint64_t before2 = (w << 2) | (prev >> 62);
        const uint64_t before3 = (w << 3) | (prev >> 61);
        const uint64_t inRuns = w & before1;  // triple ends after a run's first
        const uint64_t adjacent = w & ~before1 & ~before2 & before3;
        saved += BitCount(inRuns | adjacent);
        prev = w;
    }
    // The last window holds position n - 1 at bit (n - 1) - (k - 64). One
    // literal before, between and after the runs, less those that are not
    // there: before a run at the row's start, after a run at its end.
    const bool lastAtEnd = (prev >> ((n - 1) - (k - 64))) & 1;
    return n - saved + 1 - (firstAtStart ? 1 : 0) - (lastAtEnd ? 1 : 0);
}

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
    // Dense rows that cannot get under the limit are common (pictures
    // against a delta row).
    if (n >= 66 && PackBitsLowerBound(p, n) >= limit) return static_cast<LONG>(n);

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
    // A stretch of set bits [j, e) is a run [j - 2, e).
    const bool whole = Stretches(TripleBits{p}, 2, n, [&](size_t j, size_t end) {
        const size_t start = j - 2;
        if (start > lit && !literal(lit, start)) return false;
        const BYTE value = p[start];
        const size_t run = end - start;
        const size_t full = run / 128;
        const size_t rest = run % 128;
        if (total + 2 * (full + (rest >= 2 ? 1 : 0)) >= limit) return false;
        for (size_t b = 0; b < full; ++b) {
            out[total++] = 0x81;
            out[total++] = value;
        }
        if (rest >= 2) {
            out[total++] = static_cast<BYTE>(1 - static_cast<int>(rest));
            out[total++] = value;
        }
        lit = rest == 1 ? end - 1 : end;
        return true;
    });
    if (!whole || (n > lit && !literal(lit, n))) return static_cast<LONG>(n);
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
