#include "graphics/raster/compression.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VN_WIDE_DELTA 1
#else
#define VN_WIDE_DELTA 0
#endif

#include "graphics/pcl/writers.h"
#include "graphics/raster/compression_paths.h"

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

// Triple bits computed ahead for the whole row: word i holds positions
// 2 + 64 i on (the windows PackBits walks), positions at or past n clear.
struct TripleWords {
    const uint64_t* words;
};
inline uint64_t Window(const TripleWords& bits, size_t k, size_t) { return bits.words[(k - 2) / 64]; }

// The lower bound of the PackBits length below (PackBitsLowerBound), a
// window of triple bits w at a time (prev: the window before). The bytes
// saved at best: the bytes that end a triple, less one for each run (its
// first triple's end), plus one for each run that starts where the one
// before ended and so needs no literal before it. The two sets of bits
// counted are disjoint.
inline uint64_t SavedBits(uint64_t w, uint64_t prev) {
    const uint64_t before1 = (w << 1) | (prev >> 63);
    const uint64_t before2 = (w << 2) | (prev >> 62);
    const uint64_t before3 = (w << 3) | (prev >> 61);
    const uint64_t inRuns = w & before1;  // triple ends after a run's first
    const uint64_t adjacent = w & ~before1 & ~before2 & before3;
    return inRuns | adjacent;
}
// The bound of a row of n bytes from the count of saved bytes, the first
// window (at position 2), the last (at position k - 64). One literal
// before, between and after the runs, less those that are not there: before
// a run at the row's start, after a run at its end. The last window holds
// position n - 1 at bit (n - 1) - (k - 64).
inline size_t BoundFromSaved(size_t n, size_t saved, uint64_t first, uint64_t last, size_t k) {
    const bool firstAtStart = (first & 1) != 0;
    const bool lastAtEnd = (last >> ((n - 1) - (k - 64))) & 1;
    return n - saved + 1 - (firstAtStart ? 1 : 0) - (lastAtEnd ? 1 : 0);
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


#if VN_WIDE_DELTA
// The wide delta-row encoder needs AVX-512 (byte compress and expand, bit
// permutes, byte counts) and BMI2; it is chosen at run time.
#define VN_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg,bmi,bmi2,popcnt")))


// Byte indices and constants of the wide delta-row encoder.
struct WideTables {
    alignas(64) BYTE index[64];  // 0 .. 63
    alignas(64) BYTE lo[64];     // command slot and data slot of positions 0 .. 31
    alignas(64) BYTE hi[64];     // ... of positions 32 .. 63
    alignas(64) BYTE bitAt[64];  // j % 8: lane j's bit within its word
    alignas(64) uint64_t shift[8];  // 8 q: word q starts at bit 8 q
    alignas(64) BYTE countBits[64];  // count c: (c - 1) << 5
    alignas(64) BYTE behindAt[64];   // (j - 8) % 64: lane j's 8 bits before it
    alignas(64) BYTE zerosHi[64];    // leading zeros of a byte from its high nibble h (8 for h = 0)
    alignas(64) BYTE zerosLo[64];    // ... from its low nibble l, the high one being 0 (8 for l = 0)
};
constexpr WideTables MakeWideTables() {
    WideTables t{};
    for (int i = 0; i < 64; ++i) {
        t.index[i] = BYTE(i);
        t.bitAt[i] = BYTE(i % 8);
        t.countBits[i] = BYTE(((i % 16) - 1) << 5);
        t.behindAt[i] = BYTE((i + 56) % 64);
        const int nibble = i % 16;
        const int top = nibble >= 8 ? 3 : nibble >= 4 ? 2 : nibble >= 2 ? 1 : 0;
        t.zerosHi[i] = BYTE(nibble == 0 ? 8 : 3 - top);
        t.zerosLo[i] = BYTE(nibble == 0 ? 8 : 7 - top);
    }
    for (int q = 0; q < 8; ++q) t.shift[q] = uint64_t(8 * q);
    for (int i = 0; i < 32; ++i) {
        t.lo[2 * i] = BYTE(i);
        t.lo[2 * i + 1] = BYTE(64 + i);
        t.hi[2 * i] = BYTE(32 + i);
        t.hi[2 * i + 1] = BYTE(96 + i);
    }
    return t;
}
constexpr WideTables kWide = MakeWideTables();

// Bits of the 64 bytes at k of row that differ from seed, bytes at or past n
// clear; the row's bytes at k (zero past n) in *rv. Nothing past n is read.
VN_WIDE inline uint64_t WideDiff(const BYTE* row, const BYTE* seed, size_t k, size_t n, __m512i* rv) {
    const __mmask64 valid = n - k >= 64 ? ~__mmask64(0) : _bzhi_u64(~uint64_t(0), unsigned(n - k));
    *rv = _mm512_maskz_loadu_epi8(valid, row + k);
    return _mm512_cmpneq_epi8_mask(*rv, _mm512_maskz_loadu_epi8(valid, seed + k));
}

// Chunk starts of the delta row, window by window: where a stretch of
// changed bytes starts, and every 8th byte on within a stretch (a command
// carries up to 8 bytes). Keeps what the next window needs of the last one.
struct ChunkStarts {
    uint64_t w = 0, r2 = 0, r4 = 0, cs = 0;  // of the window before
    void Clear() { w = r2 = r4 = cs = 0; }
    // The chunk starts of the next window, whose changed bytes are wn.
    uint64_t Next(uint64_t wn) {
        // rK: the byte and the K - 1 before it changed.
        const uint64_t n2 = wn & ((wn << 1) | (w >> 63));
        const uint64_t n4 = n2 & ((n2 << 2) | (r2 >> 62));
        const uint64_t n8 = n4 & ((n4 << 4) | (r4 >> 60));
        // Stretch starts, and the first chunk start of a stretch that comes
        // from the window before; every other chunk start lies 8, 16, ... 56
        // bytes after one of those, with the bytes up to it changed.
        uint64_t c = (wn & ~n2) | ((cs >> 56) & n8);
        c |= (c << 8) & n8;
        const uint64_t n16 = n8 & (n8 << 8);
        c |= (c << 16) & n16;
        c |= (c << 32) & (n16 & (n16 << 16));
        w = wn;
        r2 = n2;
        r4 = n4;
        cs = c;
        return c;
    }
    // Where stretches start in the window last given.
    uint64_t StretchStarts() const { return w & ~r2; }
};

// Positions of a window with no changed byte (w) among the 31 before them
// within the window: a command there after another in the window needs an
// offset byte.
inline uint64_t FarFromChange(uint64_t w) {
    uint64_t near = w | (w << 1);
    near |= near << 2;
    near |= near << 4;
    near |= near << 8;
    near |= near << 15;
    return ~(near << 1);
}

// Bytes of a chunk at bit j of w (wn: the next 64 bits): the set bits from
// j on, at most 8.
VN_WIDE inline unsigned ChunkAt(uint64_t w, uint64_t wn, unsigned j) {
    const uint64_t from = j == 0 ? w : (w >> j) | (wn << (64 - j));
    const unsigned ones = unsigned(_tzcnt_u64(~from));
    return ones < 8 ? ones : 8u;
}

// The delta row of a row of n bytes that differs from its seed, 64 bytes at
// a time without a branch per stretch. Within a window every byte has two
// output slots: a command slot and a data slot. The data slot of a changed
// byte holds the byte, the command slot of the first byte of each command
// (a stretch start, and every 8th byte on within a stretch) its command.
// A command whose offset needs an extra byte (31 to 285 unchanged bytes
// before it) puts its command and that byte in the two slots of the
// unchanged byte before it. The slots in use are then packed together with
// one compress per half window. The counts come from the bits of the window
// (the changed bytes from each position on), the offsets from the chunks'
// starts and ends, packed, shifted one chunk and unpacked; only the
// window's first command takes its offset from before the window. Gives up
// (n) as soon as the output would pass n - 2 bytes; no store reaches past
// that. With newSeed (which must not overlap row, and may be seed itself)
// the row is copied there as well, each window once it has been compared.
VN_WIDE LONG DeltaRowWide(BYTE* out, const BYTE* seed, const BYTE* row, size_t n, BYTE* newSeed) {
    if (n < 4) {
        if (newSeed != nullptr) std::memcpy(newSeed, row, n);
        return LONG(n);
    }
    // Gives up at window k: the rest of the row still goes to newSeed.
    const auto giveUp = [&](size_t k) {
        if (newSeed != nullptr && k + 64 < n) std::memcpy(newSeed + k + 64, row + k + 64, n - k - 64);
        return LONG(n);
    };
    const size_t limit = n - 2;
    const __m512i index = _mm512_load_si512(kWide.index);
    const __m512i prevLane = _mm512_sub_epi8(index, _mm512_set1_epi8(1));
    const __m512i nextLane = _mm512_add_epi8(index, _mm512_set1_epi8(1));
    const __m512i idxLo = _mm512_load_si512(kWide.lo), idxHi = _mm512_load_si512(kWide.hi);
    const __m512i c31 = _mm512_set1_epi8(31);

    size_t pos = 0;
    size_t prevEnd = 0;
    ChunkStarts chunks;
    __m512i rv, rn = _mm512_setzero_si512();
    uint64_t w = WideDiff(row, seed, 0, n, &rv);
    for (size_t k = 0; k < n; k += 64) {
        const uint64_t wn = k + 64 < n ? WideDiff(row, seed, k + 64, n, &rn) : 0;
        if (w == 0) {
            chunks.Clear();
            w = wn;
            rv = rn;
            continue;
        }
        // (An unchanged window needs no copy.)
        if (newSeed != nullptr)
            _mm512_mask_storeu_epi8(newSeed + k, n - k >= 64 ? ~__mmask64(0) : _bzhi_u64(~uint64_t(0), unsigned(n - k)), rv);
        const uint64_t cs = chunks.Next(w);
        uint64_t cmdMask = 0, dataMask = w, extMask = 0;
        __m512i cmd = _mm512_setzero_si512(), data = rv;
        if (cs != 0) {
            const unsigned j0 = unsigned(_tzcnt_u64(cs));
            const uint64_t bit0 = uint64_t(1) << j0;
            const unsigned jl = 63 - unsigned(std::countl_zero(cs));
            const size_t offset0 = k + j0 - prevEnd;
            const unsigned count0 = ChunkAt(w, wn, j0);
            prevEnd = k + jl + ChunkAt(w, wn, jl);
            // Per lane j the 8 bits of w from j on, and their trailing ones.
            // (The zero-masking forms keep the compiler from warning about
            // the undefined source of the plain ones.)
            const __m512i ahead = _mm512_shrdv_epi64(_mm512_set1_epi64(static_cast<long long>(w)),
                                                     _mm512_set1_epi64(static_cast<long long>(wn)),
                                                     _mm512_load_si512(kWide.shift));
            const __m512i from = _mm512_maskz_multishift_epi64_epi8(~__mmask64(0), _mm512_load_si512(kWide.bitAt), ahead);
            const __m512i counts = _mm512_popcnt_epi8(
                _mm512_maskz_andnot_epi32(0xFFFF, _mm512_add_epi8(from, _mm512_set1_epi8(1)), from));
            const __m512i hi = _mm512_shuffle_epi8(_mm512_load_si512(kWide.countBits), counts);
            // The stretches that start after another change in the window
            // take their offsets from within it. Where each has fewer than 8
            // unchanged bytes before it (dense rows), those are the leading
            // zeros of the 8 bits before it; other chunk starts continue a
            // stretch (offset 0).
            const uint64_t inner = chunks.StretchStarts() & ~bit0;
            const uint64_t u2 = ~w & (~w << 1), u4 = u2 & (u2 << 2), u8 = u4 & (u4 << 4);
            if ((inner & (u8 << 1)) == 0) {
                const __m512i behind = _mm512_maskz_multishift_epi64_epi8(
                    ~__mmask64(0), _mm512_load_si512(kWide.behindAt), _mm512_set1_epi64(static_cast<long long>(w)));
                const __m512i c15 = _mm512_set1_epi8(15);
                const __m512i gap = _mm512_min_epu8(
                    _mm512_shuffle_epi8(_mm512_load_si512(kWide.zerosHi), _mm512_and_si512(_mm512_srli_epi16(behind, 4), c15)),
                    _mm512_shuffle_epi8(_mm512_load_si512(kWide.zerosLo), _mm512_and_si512(behind, c15)));
                cmd = _mm512_or_si512(hi, _mm512_maskz_mov_epi8(inner, gap));
                cmdMask = cs;
            } else {
                // Offsets from the chunks' starts and the ends of the chunks
                // before them. Commands after the first that follow 31 or
                // more unchanged bytes (no changed byte among the 31 before
                // them) take their command and offset byte in the slots of
                // the byte before.
                extMask = cs & ~bit0 & FarFromChange(w);
                cmdMask = (cs & ~extMask) | (extMask >> 1);
                dataMask = w | (extMask >> 1);
                const __m512i ends = _mm512_add_epi8(index, counts);
                const __m512i starts = _mm512_maskz_compress_epi8(cs, index);
                const __m512i prevEnds =
                    _mm512_maskz_permutexvar_epi8(~__mmask64(1), prevLane, _mm512_maskz_compress_epi8(cs, ends));
                const __m512i off = _mm512_maskz_expand_epi8(cs, _mm512_sub_epi8(starts, prevEnds));
                cmd = _mm512_or_si512(hi, _mm512_min_epu8(off, c31));
                if (extMask != 0) {
                    const __m512i ext = _mm512_subs_epu8(off, c31);
                    cmd = _mm512_mask_permutexvar_epi8(cmd, extMask >> 1, nextLane, cmd);
                    data = _mm512_mask_permutexvar_epi8(data, extMask >> 1, nextLane, ext);
                }
            }
            const BYTE hi0 = BYTE((count0 - 1) << 5);
            if (offset0 < 31 || (j0 != 0 && offset0 < 31 + 255)) {
                // The command (and the offset byte) of the first chunk go in
                // its slots, or those of the unchanged byte before it.
                const bool far = offset0 >= 31;
                const uint64_t at = bit0 >> far;
                cmd = _mm512_mask_mov_epi8(cmd, at, _mm512_set1_epi8(char(hi0 | (far ? 31 : offset0))));
                data = _mm512_mask_mov_epi8(data, far ? at : 0, _mm512_set1_epi8(char(offset0 - 31)));
                cmdMask = (cmdMask & ~bit0) | at;
                dataMask |= far ? at : 0;
            } else {
                // The first chunk's command and offset bytes go out ahead:
                // nothing of the window comes before them.
                const size_t rest = offset0 - 31;
                const size_t fill = rest / 255;
                if (pos + 2 + fill > limit) return giveUp(k);
                out[pos] = BYTE(hi0 | 31);
                std::memset(out + pos + 1, 255, fill);
                out[pos + 1 + fill] = BYTE(rest % 255);
                pos += 2 + fill;
                cmdMask &= ~bit0;
            }
        }
        const uint64_t mLo = _pdep_u64(cmdMask & 0xFFFFFFFF, 0x5555555555555555u) |
                             _pdep_u64(dataMask & 0xFFFFFFFF, 0xAAAAAAAAAAAAAAAAu);
        const uint64_t mHi = _pdep_u64(cmdMask >> 32, 0x5555555555555555u) |
                             _pdep_u64(dataMask >> 32, 0xAAAAAAAAAAAAAAAAu);
        const unsigned nLo = unsigned(_mm_popcnt_u64(cmdMask & 0xFFFFFFFF) + _mm_popcnt_u64(dataMask & 0xFFFFFFFF));
        const unsigned nHi = unsigned(_mm_popcnt_u64(cmdMask >> 32) + _mm_popcnt_u64(dataMask >> 32));
        if (pos + nLo + nHi > limit) return giveUp(k);
        _mm512_mask_storeu_epi8(out + pos, _bzhi_u64(~uint64_t(0), nLo),
                                _mm512_maskz_compress_epi8(mLo, _mm512_permutex2var_epi8(cmd, idxLo, data)));
        pos += nLo;
        _mm512_mask_storeu_epi8(out + pos, _bzhi_u64(~uint64_t(0), nHi),
                                _mm512_maskz_compress_epi8(mHi, _mm512_permutex2var_epi8(cmd, idxHi, data)));
        pos += nHi;
        w = wn;
        rv = rn;
    }
    return LONG(pos);
}

// DeltaRowWide's result without its output: the exact length of the delta
// row of a row of n >= 4 bytes that differs from its seed, or n as soon as
// that passes limit (at most n - 2) bytes. Each command costs a byte, its offset bytes and its data;
// the commands are the chunk starts, and a command needs offset bytes where
// 31 or more unchanged bytes come before it. Within a window that is a
// stretch start with none of the 31 bytes before it changed; the window's
// first stretch start takes its offset from the last change before it.
VN_WIDE LONG DeltaRowWideLength(const BYTE* seed, const BYTE* row, size_t n, size_t limit) {
    size_t total = 0;
    size_t lastEnd = 0;  // one past the last changed byte so far
    ChunkStarts chunks;
    __m512i rv;
    for (size_t k = 0; k < n; k += 64) {
        const uint64_t w = WideDiff(row, seed, k, n, &rv);
        if (w == 0) {
            chunks.Clear();
            continue;
        }
        const uint64_t cs = chunks.Next(w);
        const uint64_t starts = chunks.StretchStarts();
        const unsigned first = unsigned(_tzcnt_u64(w));
        const uint64_t firstBit = uint64_t(1) << first;
        size_t extra = 0;
        if (starts & firstBit) {
            const size_t offset = k + first - lastEnd;
            extra = offset < 31 ? 0 : (offset - 31) / 255 + 1;
        }
        extra += size_t(_mm_popcnt_u64(starts & ~firstBit & FarFromChange(w)));
        total += size_t(_mm_popcnt_u64(w)) + size_t(_mm_popcnt_u64(cs)) + extra;
        if (total > limit) return LONG(n);
        lastEnd = k + 64 - size_t(std::countl_zero(w));
    }
    return LONG(total);
}

// Whether the delta row of a row of n bytes against its seed is surely
// longer than limit bytes: each stretch of changed bytes costs its bytes and
// at least one command byte. Stops as soon as that passes limit.
VN_WIDE bool DeltaRowWideLonger(const BYTE* seed, const BYTE* row, size_t n, size_t limit) {
    size_t atLeast = 0;
    uint64_t carry = 0;  // the last bit of the window before
    __m512i rv;
    for (size_t k = 0; k < n; k += 64) {
        const uint64_t w = WideDiff(row, seed, k, n, &rv);
        atLeast += size_t(_mm_popcnt_u64(w)) + size_t(_mm_popcnt_u64(w & ~((w << 1) | carry)));
        if (atLeast > limit) return true;
        carry = w >> 63;
    }
    return false;
}

// Copies n bytes from src to dst (not overlapping), 64 a step.
VN_WIDE inline void WideCopy(BYTE* dst, const BYTE* src, size_t n) {
    size_t k = 0;
    for (; k + 64 <= n; k += 64) _mm512_storeu_si512(dst + k, _mm512_loadu_si512(src + k));
    if (k < n) {
        const __mmask64 valid = _bzhi_u64(~uint64_t(0), unsigned(n - k));
        _mm512_mask_storeu_epi8(dst + k, valid, _mm512_maskz_loadu_epi8(valid, src + k));
    }
}

// Whether the n bytes at a and b are equal, 256 bytes a step.
VN_WIDE bool WideEqual(const BYTE* a, const BYTE* b, size_t n) {
    size_t k = 0;
    for (; k + 256 <= n; k += 256) {
        __m512i x = _mm512_xor_si512(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k));
        for (size_t c = 64; c < 256; c += 64)
            x = _mm512_or_si512(x, _mm512_xor_si512(_mm512_loadu_si512(a + k + c), _mm512_loadu_si512(b + k + c)));
        if (_mm512_test_epi64_mask(x, x) != 0) return false;
    }
    for (; k < n; k += 64) {
        const __mmask64 valid = n - k >= 64 ? ~__mmask64(0) : _bzhi_u64(~uint64_t(0), unsigned(n - k));
        if (_mm512_mask_cmpneq_epi8_mask(valid, _mm512_maskz_loadu_epi8(valid, a + k),
                                         _mm512_maskz_loadu_epi8(valid, b + k)) != 0)
            return false;
    }
    return true;
}

bool HasWideDelta() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bitalg") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}
// Cleared by tests that hold the portable encoders to the same output.
bool gWideDelta = HasWideDelta();

// The triple bits of a row of n >= 2 bytes, a word per 64 positions from
// position 2 on; returns the PackBits lower bound from them (meaningful for
// n >= 66). Nothing past n is read.
VN_WIDE size_t TripleWordsWide(const BYTE* p, size_t n, uint64_t* words) {
    size_t saved = 0;
    uint64_t prev = 0;
    size_t k = 2;
    for (; k < n; k += 64) {
        const __mmask64 valid = n - k >= 64 ? ~__mmask64(0) : _bzhi_u64(~uint64_t(0), unsigned(n - k));
        const __m512i b = _mm512_maskz_loadu_epi8(valid, p + k - 1);
        const uint64_t w = _mm512_mask_cmpeq_epi8_mask(valid, _mm512_maskz_loadu_epi8(valid, p + k), b) &
                           _mm512_cmpeq_epi8_mask(b, _mm512_maskz_loadu_epi8(valid, p + k - 2));
        words[(k - 2) / 64] = w;
        saved += size_t(_mm_popcnt_u64(SavedBits(w, prev)));
        prev = w;
    }
    return BoundFromSaved(n, saved, words[0], prev, k);
}
#endif  // VN_WIDE_DELTA

}  // namespace

LONG DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, LONG length) {
#if VN_WIDE_DELTA
    if (gWideDelta && length > 0 && out != nullptr && seed != nullptr && row != nullptr) {
        const size_t n = static_cast<size_t>(length);
        if (std::memcmp(row, seed, n) == 0) return 0;
        return DeltaRowWide(out, seed, row, n, nullptr);
    }
#endif
    return DeltaRowCompPortable(out, seed, row, length);
}

namespace {

// DeltaRowComp for the row writer, which copies the row into the seed
// afterwards: the wide encoder does that copy as it goes (where the two do
// not overlap). Tells through *seedDone whether the seed now holds the row.
LONG DeltaRowForScan(BYTE* out, BYTE* seed, const BYTE* row, LONG length, bool* seedDone) {
    *seedDone = false;
#if VN_WIDE_DELTA
    const size_t n = static_cast<size_t>(length);
    if (gWideDelta && length > 0 && (row + n <= seed || seed + n <= row)) {
        if (std::memcmp(row, seed, n) == 0) return 0;
        *seedDone = true;
        return DeltaRowWide(out, seed, row, n, seed);
    }
#endif
    return DeltaRowComp(out, seed, row, length);
}

}  // namespace

bool DeltaRowCompIsWide() {
#if VN_WIDE_DELTA
    return gWideDelta;
#else
    return false;
#endif
}

bool UseWideCompression(bool on) {
#if VN_WIDE_DELTA
    const bool was = gWideDelta;
    gWideDelta = on && HasWideDelta();
    return was;
#else
    (void)on;
    return false;
#endif
}

LONG DeltaRowCompPortable(BYTE* out, const BYTE* seed, const BYTE* row, LONG length) {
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

// A lower bound of the PackBits length of a row of n >= 66 bytes (bits: its
// triple bits), so that a
// row can be turned down before any of it is encoded. Every byte of a
// literal costs one byte and every literal at least one control byte more,
// while a run of k bytes costs at least 2, that is k less the k - 2 bytes
// that end a triple. So the output is at least n - (bytes that end a
// triple) + (literals), and the literals are counted from where the runs
// start and end.
template <class Bits>
size_t PackBitsLowerBound(const Bits& bits, size_t n) {
    size_t saved = 0;
    uint64_t prev = 0;  // bits of the 64 positions before the window
    size_t k = 2;       // positions 0 and 1 end no triple
    for (; k < n; k += 64) {
        const uint64_t w = Window(bits, k, n);
        saved += BitCount(SavedBits(w, prev));
        prev = w;
    }
    return BoundFromSaved(n, saved, Window(bits, 2, n), prev, k);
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
template <class Bits>
LONG PackBitsEncode(BYTE* out, const BYTE* p, size_t n, size_t limit, const Bits& bits) {
    size_t total = 0;
    auto literal = [&](size_t from, size_t to) {
        size_t count = to - from;
        if (total + count + (count + 127) / 128 >= limit) return false;
        const BYTE* src = p + from;
        // Most literals are short: moved as 16 bytes where the row and the
        // room under the limit allow (what lies past the literal is
        // overwritten later or lies past the result).
        if (count <= 16 && from + 16 <= n && total + 18 <= limit) {
            out[total] = static_cast<BYTE>(count - 1);
            std::memcpy(out + total + 1, src, 16);
            total += 1 + count;
            return true;
        }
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
    const bool whole = Stretches(bits, 2, n, [&](size_t j, size_t end) {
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

// PackBitsEncode that first turns down rows whose lower bound reaches the
// limit: dense rows that cannot get under it are common (pictures against a
// delta row).
template <class Bits>
LONG PackBitsWithin(BYTE* out, const BYTE* p, size_t n, size_t limit, const Bits& bits) {
    if (n >= 66 && PackBitsLowerBound(bits, n) >= limit) return static_cast<LONG>(n);
    return PackBitsEncode(out, p, n, limit, bits);
}

// Rows up to this many bytes past the first two keep their triple bits on
// the stack, a word per 64 positions.
constexpr size_t kTripleWords = 512;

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
    const size_t n = static_cast<size_t>(length);
    // Both passes over the row (the lower bound and the encoding) take its
    // triple bits from one computation where they fit on the stack.
    if (n - 2 > 64 * kTripleWords) return PackBitsWithin(out, p, n, static_cast<size_t>(limit), TripleBits{p});
    uint64_t words[kTripleWords];
#if VN_WIDE_DELTA
    if (gWideDelta)
        TripleWordsWide(p, n, words);
    else
#endif
        for (size_t k = 2; k < n; k += 64) words[(k - 2) / 64] = Window(TripleBits{p}, k, n);
    return PackBitsWithin(out, p, n, static_cast<size_t>(limit), TripleWords{words});
}

// The method the row writer sends, from the delta-row result d and the
// PackBits result t (limited to min(d, n)) of a row of n bytes: the shorter
// of the two, the delta row on a tie, the row as it is when neither is
// shorter than the row.
BYTE ChooseMethod(LONG d, LONG t, LONG n) {
    if (t >= n && d >= n) return RASTER_COMP_NONE;
    return t < d ? RASTER_COMP_PACKBITS : RASTER_COMP_DELTA_ROW;
}

#if VN_WIDE_DELTA
// The row writer's results on the wide path: d and t give the method and
// count that DeltaRowComp's and TIFFCompWithin's results give (d may be n
// where PackBits wins anyway), with the delta row encoded (and the seed
// updated) only when it is the one sent. Where PackBits is likely to win (a
// low lower bound), the delta row is first only measured. Called only where
// the wide path applies (see EncodeRowWide).
VN_WIDE __attribute__((noinline)) void EncodeRowWideOn(const CompressionBuffers& cb, const BYTE* row, BYTE* seed,
                                                       size_t n, LONG* d, LONG* t, bool* seedDone) {
    const LONG length = static_cast<LONG>(n);
    *seedDone = true;
    if (WideEqual(row, seed, n)) {
        *d = 0;
        *t = length;
        return;
    }
    uint64_t words[kTripleWords];
    const size_t bound = TripleWordsWide(row, n, words);
    const TripleWords bits{words};
    if (bound >= n - n / 4) {
        // Few runs (pictures): the delta row is nearly always sent, so it is
        // encoded at once. Either way the results are the same.
        *d = DeltaRowWide(cb.deltaRow, seed, row, n, seed);
        const size_t limit = static_cast<size_t>(*d < length ? *d : length);
        *t = bound >= limit ? length : PackBitsEncode(cb.packBits, row, n, limit, bits);
        return;
    }
    // PackBits first, unlimited: the delta row then needs measuring only up
    // to its length. A delta row longer than that leaves PackBits the
    // winner whatever its exact length (most such rows are settled by a
    // lower bound of it); one as long or shorter makes PackBits (limited to
    // it) give up.
    const LONG packed = PackBitsEncode(cb.packBits, row, n, n, bits);
    if (packed < length && DeltaRowWideLonger(seed, row, n, static_cast<size_t>(packed)))
        *d = length;
    else
        *d = DeltaRowWideLength(seed, row, n, packed < length ? static_cast<size_t>(packed) : n - 2);
    *t = packed < *d ? packed : length;
    if (ChooseMethod(*d, *t, length) == RASTER_COMP_DELTA_ROW)
        DeltaRowWide(cb.deltaRow, seed, row, n, seed);
    else
        WideCopy(seed, row, n);
}

// The row writer's results on the wide path (EncodeRowWideOn). False, with
// nothing done, where it does not apply: a processor without the wide
// instructions, short or very long rows, a row overlapping its seed. The
// test is made outside the wide function, whose code may use the wide
// instructions from its first one.
bool EncodeRowWide(const CompressionBuffers& cb, const BYTE* row, BYTE* seed, size_t n, LONG* d, LONG* t,
                   bool* seedDone) {
    if (!gWideDelta || n < 66 || n - 2 > 64 * kTripleWords || !(row + n <= seed || seed + n <= row)) return false;
    EncodeRowWideOn(cb, row, seed, n, d, t, seedDone);
    return true;
}
#endif

// Clears the bits [from, to) of a row of one bit a pixel, the first pixel
// in the top bit: whole bytes at once, the ends by a mask.
void ClearBits(BYTE* o, LONG from, LONG to) {
    if (from >= to) return;
    const LONG first = from >> 3, last = (to - 1) >> 3;
    const BYTE head = static_cast<BYTE>(0xFF >> (from & 7)), tail = static_cast<BYTE>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        o[first] &= static_cast<BYTE>(~(head & tail));
        return;
    }
    o[first] &= static_cast<BYTE>(~head);
    if (last > first + 1) std::memset(o + first + 1, 0, static_cast<size_t>(last - first - 1));
    o[last] &= static_cast<BYTE>(~tail);
}

// The row as a block with a window sends it (see CompressionBuffers), row
// `index` of the block: into `out`, which the result points to.
const BYTE* EditRow(const CompressionBuffers& cb, LONG index, const BYTE* row, LONG length, std::vector<BYTE>& out) {
    out.assign(row, row + length);
    BYTE* o = out.data();
    const LONG width = cb.editWidth;
    // The window's columns in this row: none in a row outside it.
    const bool kept = index >= cb.keepTop && index < cb.keepBottom;
    const LONG left = kept ? std::clamp<LONG>(cb.keepLeft, 0, width) : width;
    const LONG right = kept ? std::clamp<LONG>(cb.keepRight, left, width) : width;
    if (cb.editBits == 24) {
        const LONG n = std::min(width, length / 3);
        const LONG l = std::min(left, n), r = std::min(right, n);
        if (l > 0) std::memset(o, 0xFF, static_cast<size_t>(l) * 3);
        if (r < n) std::memset(o + 3 * r, 0xFF, static_cast<size_t>(n - r) * 3);
        if (cb.maskWhite)
            for (LONG j = l; j < r; ++j) {
                BYTE* p = o + 3 * j;
                const BYTE v = (p[0] & p[1] & p[2]) == 0xFF ? 0x00 : 0xFF;
                p[0] = p[1] = p[2] = v;
            }
        return o;
    }
    // One bit a pixel, 1 black: the bits outside the window clear, the mask
    // the others inverted, and nothing past the row's width.
    const LONG bits = std::min(width, length * 8);
    if (cb.maskWhite)
        for (LONG k = 0; k < (bits + 7) / 8; ++k) o[k] = static_cast<BYTE>(~o[k]);
    ClearBits(o, 0, std::min(left, bits));
    ClearBits(o, std::min(right, bits), bits);
    if (bits % 8) o[bits / 8] &= static_cast<BYTE>(0xFF << (8 - bits % 8));
    return o;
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
    CompressionBuffers& cb = sink->comp;
    // The encoders write into the sink's buffers, made for cb.rowBytes.
    if (cb.packBits == nullptr || cb.deltaRow == nullptr ||
        static_cast<DWORD>(length) > cb.rowBytes)
        return FALSE;
    if (length > 0 && (row == nullptr || seed == nullptr)) return FALSE;
    // Only the rows of a block with a window are edited, into a copy of
    // their own. No thread-local buffer: this library is loaded
    // and unloaded while the process runs, and its threads outlive it.
    std::vector<BYTE> edited;
    if (cb.editBits != 0 && length > 0) row = EditRow(cb, cb.editRow++, row, length, edited);

    const LONG n = length;
    bool seedDone = false;
    LONG d = 0;
    LONG t = 0;
#if VN_WIDE_DELTA
    if (!EncodeRowWide(cb, row, seed, static_cast<size_t>(n), &d, &t, &seedDone))
#endif
    {
        d = DeltaRowForScan(cb.deltaRow, seed, row, n, &seedDone);
        // PackBits wins only when shorter than the delta row, so its
        // encoding stops as soon as it reaches the delta row's length.
        t = d != 0 ? TIFFCompWithin(cb.packBits, row, n, d < n ? d : n) : n;
    }

    const BYTE method = ChooseMethod(d, t, n);
    const BYTE* data = method == RASTER_COMP_NONE ? row : method == RASTER_COMP_PACKBITS ? cb.packBits : cb.deltaRow;
    const LONG count = method == RASTER_COMP_NONE ? n : method == RASTER_COMP_PACKBITS ? t : d;

    // A new method opens "\x1b*b%dm" and the count completes the same escape
    // sequence ("\x1b*b2m17W"); otherwise the transfer command stands alone.
    LONG result;
    if (SetPCLRastComp(sink, method))
        result = WriteAppendedCompressionData(sink, count, 'W');
    else
        result = WriteRasterTemplate(sink, count, 'W');
    WriteRowData(sink, data, count);

    // A row equal to its seed (d == 0) leaves nothing to copy.
    if (d != 0 && seed != row && !seedDone) std::memmove(seed, row, static_cast<size_t>(n));
    sink->gs.validBits |= GSV_RASTER;
    return result;
}

LONG PDLWriteRasterScan(OutputSink* sink, const BYTE* row, LONG length, BOOL /*newSourceRow*/,
                        LONG /*bitsPerPixel*/) {
    if (sink == nullptr) return FALSE;
    return PDLWriteCompressedScan(sink, row, sink->comp.seed, length, 0);
}
