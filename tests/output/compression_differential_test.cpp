// Raster row compression against a plain byte-at-a-time encoder kept here:
// the two encoders and the row writer must give the same bytes for every
// generated row (all lengths up to 64 and a few long ones; noise, sparse
// marks, runs, noise before a run, short runs among literals and rows close
// to their seed; every placement of row and seed against a 16-byte
// boundary), on the wide path where the processor has one and on the
// portable path. Rows and seeds sit at the end of heap blocks of their exact
// size, so that the address sanitizer sees a read past either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/pcl/output.h"
#include "graphics/raster/compression.h"
#include "graphics/raster/compression_paths.h"
#include "test_sink.h"

using vn::test::TestSink;

namespace {

using Row = std::vector<BYTE>;

// ---------------------------------------------------------------------------
// The reference: delta row and PackBits one byte at a time, with their
// give-up rules checked block by block as they are written.

LONG RefDeltaRow(BYTE* out, const BYTE* seed, const BYTE* row, LONG length) {
    if (length <= 0) return 0;
    const size_t n = size_t(length);
    const long long maxLength = (long long)length - 2;
    size_t pos = 0;
    size_t prevEnd = 0;
    size_t i = 0;
    for (;;) {
        while (i < n && row[i] == seed[i]) ++i;
        if (i == n) break;
        const size_t start = i;
        while (i < n && row[i] != seed[i]) ++i;
        size_t runLength = i - start;
        const BYTE* data = row + start;
        size_t offset = start - prevEnd;
        while (runLength != 0) {
            const size_t count = runLength < 8 ? runLength : 8;
            const size_t extra = offset < 31 ? 0 : (offset - 31) / 255 + 1;
            if ((long long)(pos + 1 + extra + count) > maxLength) return length;
            out[pos++] = BYTE(((count - 1) << 5) | (offset < 31 ? offset : 31));
            if (offset >= 31) {
                size_t rest = offset - 31;
                while (rest >= 255) {
                    out[pos++] = 255;
                    rest -= 255;
                }
                out[pos++] = BYTE(rest);
            }
            for (size_t k = 0; k < count; ++k) out[pos++] = data[k];
            data += count;
            runLength -= count;
            offset = 0;
        }
        prevEnd = i;
    }
    return LONG(pos);
}

struct RefPackBitsOut {
    BYTE* out;
    size_t n;
    size_t total = 0;
    bool Literal(const BYTE* src, size_t count) {
        while (count != 0) {
            const size_t c = count < 128 ? count : 128;
            if (total + 1 + c >= n) return false;
            out[total++] = BYTE(c - 1);
            for (size_t k = 0; k < c; ++k) out[total++] = src[k];
            src += c;
            count -= c;
        }
        return true;
    }
    bool Block(BYTE control, BYTE value) {
        if (total + 2 >= n) return false;
        out[total++] = control;
        out[total++] = value;
        return true;
    }
    bool Repeat(BYTE value, size_t run, bool* leftOver) {
        while (run >= 128) {
            if (!Block(0x81, value)) return false;
            run -= 128;
        }
        if (run >= 2) {
            if (!Block(BYTE(1 - int(run)), value)) return false;
            run = 0;
        }
        *leftOver = run == 1;
        return true;
    }
};

LONG RefPackBits(BYTE* out, const BYTE* p, LONG length) {
    if (length <= 0) return 0;
    if (length == 1) {
        out[0] = 0;
        out[1] = p[0];
        return 2;
    }
    const size_t n = size_t(length);
    RefPackBitsOut w{out, n};
    size_t run;
    size_t pend;
    if (p[1] == p[0]) {
        run = 2;
        pend = 1;
    } else {
        run = 0;
        pend = 2;
    }
    BYTE prev = p[1];
    for (size_t i = 2; i < n; ++i) {
        const BYTE b = p[i];
        if (b == prev) {
            run = run == 0 ? 2 : run + 1;
            if (run == 3) {
                if (pend > 1 && !w.Literal(p + (i - 1 - pend), pend - 1)) return length;
                pend = 0;
            }
        } else {
            ++pend;
            if (run == 2) {
                ++pend;
                run = 0;
            } else if (run > 2) {
                bool leftOver = false;
                if (!w.Repeat(prev, run, &leftOver)) return length;
                if (leftOver) ++pend;
                run = 0;
            }
            prev = b;
        }
    }
    if (run == 2) {
        ++pend;
        run = 0;
    }
    if (pend != 0 && !w.Literal(p + (n - pend), pend)) return length;
    if (run > 2) {
        bool leftOver = false;
        if (!w.Repeat(prev, run, &leftOver)) return length;
        if (leftOver && !w.Literal(p + (n - 1), 1)) return length;
    }
    return LONG(w.total);
}

// The writes that sending row against seed makes, one string a write:
// the method command on a change with the count appended, else the
// transfer command alone; then the data.
std::vector<std::string> RefScan(BYTE* cachedMethod, const Row& seed, const Row& row) {
    const LONG n = LONG(row.size());
    std::vector<BYTE> d(row.size() + 8), t(row.size() + 8);
    const LONG dl = RefDeltaRow(d.data(), seed.data(), row.data(), n);
    const LONG tl = dl != 0 ? RefPackBits(t.data(), row.data(), n) : n;
    BYTE method;
    const BYTE* data;
    LONG count;
    if (tl >= n && dl >= n) {
        method = 0, data = row.data(), count = n;
    } else if (tl < dl) {
        method = 2, data = t.data(), count = tl;
    } else {
        method = 3, data = d.data(), count = dl;
    }
    std::vector<std::string> writes;
    char text[32];
    if (method != *cachedMethod) {
        std::snprintf(text, sizeof text, "\x1b*b%dm", method);
        writes.push_back(text);
        std::snprintf(text, sizeof text, "%dW", int(count));
        writes.push_back(text);
        *cachedMethod = method;
    } else {
        std::snprintf(text, sizeof text, "\x1b*b%dW", int(count));
        writes.push_back(text);
    }
    if (count > 0) writes.emplace_back(reinterpret_cast<const char*>(data), size_t(count));
    return writes;
}

// ---------------------------------------------------------------------------
// Generated rows

// A heap block of exactly lead + n bytes with the row at lead. The lead
// bytes repeat the row's first byte, so that reading before the row would
// lengthen a run or hide a change.
struct Placed {
    Placed(const Row& r, size_t lead) : block(new BYTE[lead + r.size()]), p(block.get() + lead) {
        std::memset(block.get(), r.empty() ? 0 : r[0], lead);
        if (!r.empty()) std::memcpy(p, r.data(), r.size());
    }
    std::unique_ptr<BYTE[]> block;
    BYTE* p;
};

// A row of n bytes in one of several kinds of content.
Row MakeRow(std::mt19937& rng, size_t n, int kind) {
    Row r(n, 0);
    auto pick = [&](size_t k) { return k ? size_t(rng() % k) : 0; };
    switch (kind) {
        case 0:  // noise
            for (BYTE& b : r) b = BYTE(rng());
            break;
        case 1:  // sparse marks on white
            for (size_t k = n / 12 + 1; k-- > 0 && n;) r[pick(n)] = BYTE(1 + rng() % 255);
            break;
        case 2: {  // runs of every length, from singles and pairs to past 128
            static const size_t lengths[] = {1, 2, 3, 1, 2, 4, 7, 127, 128, 129, 130, 131, 255, 256, 257, 2, 3};
            size_t i = 0;
            while (i < n) {
                const size_t len = rng() % 3 ? lengths[pick(std::size(lengths))] : 1 + pick(20);
                const BYTE v = BYTE(rng() % 4);  // few values: neighbouring runs often share one
                for (size_t k = 0; k < len && i < n; ++k) r[i++] = v;
            }
            break;
        }
        case 3:  // one value throughout
            std::fill(r.begin(), r.end(), BYTE(rng()));
            break;
        case 4: {  // noise, then one value: few equal neighbours at the start only
            const size_t noisy = std::min(n, 48 + pick(100));
            for (size_t i = 0; i < noisy; ++i) r[i] = BYTE(rng());
            std::fill(r.begin() + std::ptrdiff_t(noisy), r.end(), BYTE(rng()));
            break;
        }
        default: {  // short runs between short literals: PackBits a little under the row's length
            size_t i = 0;
            while (i < n) {
                const BYTE v = BYTE(rng());
                for (size_t k = 3 + pick(3); k-- > 0 && i < n;) r[i++] = v;
                for (size_t k = 2 + pick(5); k-- > 0 && i < n;) r[i++] = BYTE(rng());
            }
            break;
        }
    }
    return r;
}

// A seed for row: equal, a few bytes changed, changes far apart (long
// offsets), changed stretches of every length, or unrelated.
Row MakeSeed(std::mt19937& rng, const Row& row, int kind) {
    const size_t n = row.size();
    auto pick = [&](size_t k) { return k ? size_t(rng() % k) : 0; };
    Row s = row;
    switch (kind) {
        case 0:
            break;
        case 1:
            for (size_t k = 1 + pick(4); k-- > 0 && n;) s[pick(n)] ^= BYTE(1 + rng() % 255);
            break;
        case 2:
            for (size_t at = pick(40); at < n; at += 1 + pick(600)) s[at] ^= 0x5A;
            break;
        case 3:
            for (size_t at = pick(8); at < n;) {
                const size_t len = 1 + pick(rng() % 4 ? 9 : 40);
                for (size_t k = at; k < n && k < at + len; ++k) s[k] = BYTE(~s[k]);
                at += len + 1 + pick(rng() % 2 ? 3 : 70);
            }
            break;
        default:
            for (BYTE& b : s) b = BYTE(rng());
            break;
    }
    return s;
}

std::string Hex(const BYTE* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

std::vector<size_t> Lengths() {
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 64; ++n) lengths.push_back(n);
    for (size_t n : {65, 66, 67, 127, 128, 129, 638, 2047, 3001, 4096, 5000, 32771}) lengths.push_back(n);
    return lengths;
}

// DeltaRowComp runs a wide encoder where the processor has one and the
// portable one otherwise; the portable one is checked on its own as well.
struct DeltaEncoder {
    const char* name;
    LONG (*encode)(BYTE*, const BYTE*, const BYTE*, LONG);
};
const DeltaEncoder kDeltaEncoders[] = {
    {DeltaRowCompIsWide() ? "delta row (wide)" : "delta row", DeltaRowComp},
    {"portable delta row", DeltaRowCompPortable},
};

// The encoders give the reference's result and bytes, write nothing past
// their limits (exact output blocks) and leave the seed alone.
TEST(CompressionDifferential, EncodersMatchTheByteAtATimeEncoders) {
    std::mt19937 rng(638);
    for (size_t n : Lengths()) {
        // Every placement of the row for short rows with every placement of
        // the seed; long rows pair each row placement with two seed ones.
        for (size_t rowLead = 0; rowLead < 16; ++rowLead) {
            for (size_t seedLead = 0; seedLead < 16; seedLead += n <= 64 ? 1 : 7) {
                const int rowKind = int(rng() % 6);
                const int seedKind = int(rng() % 5);
                const Row row = MakeRow(rng, n, rowKind);
                const Row seed = MakeSeed(rng, row, seedKind);
                const Placed r(row, rowLead);
                const Placed s(seed, seedLead);
                const std::string where = "length " + std::to_string(n) + " row at +" +
                                          std::to_string(rowLead) + " seed at +" +
                                          std::to_string(seedLead) + " kinds " +
                                          std::to_string(rowKind) + "/" + std::to_string(seedKind);

                std::vector<BYTE> want(n + 8);
                const LONG wantD = RefDeltaRow(want.data(), seed.data(), row.data(), LONG(n));
                for (const DeltaEncoder& encoder : kDeltaEncoders) {
                    std::unique_ptr<BYTE[]> out(new BYTE[n >= 2 ? n - 2 : 1]);
                    const LONG d = encoder.encode(out.get(), s.p, r.p, LONG(n));
                    ASSERT_EQ(d, wantD) << encoder.name << ", " << where;
                    if (d < LONG(n)) {
                        ASSERT_EQ(Hex(out.get(), size_t(d)), Hex(want.data(), size_t(d)))
                            << encoder.name << ", " << where;
                    }
                    ASSERT_EQ(std::memcmp(s.p, seed.data(), n), 0) << encoder.name << ", " << where;
                }

                const LONG wantT = RefPackBits(want.data(), row.data(), LONG(n));
                std::unique_ptr<BYTE[]> packed(new BYTE[n < 2 ? 2 : n - 1]);
                const LONG t = TIFFComp(packed.get(), r.p, LONG(n));
                ASSERT_EQ(t, wantT) << "PackBits, " << where;
                if (t < LONG(n) || n == 1) {
                    ASSERT_EQ(Hex(packed.get(), size_t(t)), Hex(want.data(), size_t(t))) << where;
                }
            }
        }
    }
}

// Sequences of rows, each derived from the one before, through the row
// writer with a seed of its own: the same writes in the same pieces as the
// reference, the method command only on a change, the seed updated. Both
// the wide path (where the processor has it) and the portable one.
TEST(CompressionDifferential, RowWriterMatchesTheReferenceChoice) {
    struct RestoreWide {
        bool was = UseWideCompression(true);
        ~RestoreWide() { UseWideCompression(was); }
    } restore;
    for (const bool wide : {true, false}) {
        UseWideCompression(wide);
        const std::string path = wide && DeltaRowCompIsWide() ? "wide" : "portable";
        std::mt19937 rng(5100);
        for (size_t n : Lengths()) {
            for (size_t lead = 0; lead < 16; lead += n <= 64 ? 1 : 5) {
                TestSink sink(false);
                ASSERT_TRUE(PDL_InitCompBuffers(&sink, DWORD(n)));
                const Row zeros(n, 0);
                Placed seed(zeros, lead);
                BYTE refMethod = RASTER_COMP_UNSET;
                Row refSeed = zeros;
                std::vector<std::string> want;
                Row prev = zeros;
                for (int i = 0; i < 24; ++i) {
                    // A new row, or the previous one changed as a seed is.
                    const Row row = rng() % 3 == 0 ? MakeRow(rng, n, int(rng() % 6))
                                                   : MakeSeed(rng, prev, int(rng() % 5));
                    const Placed r(row, (lead * 3 + size_t(i)) % 16);
                    for (std::string& w : RefScan(&refMethod, refSeed, row)) want.push_back(std::move(w));
                    refSeed = row;
                    ASSERT_TRUE(PDLWriteCompressedScan(&sink, r.p, seed.p, LONG(n), 0));
                    ASSERT_EQ(std::memcmp(seed.p, row.data(), n), 0) << path << ", length " << n << " row " << i;
                    ASSERT_EQ(sink.gs.compression, refMethod) << path << ", length " << n << " row " << i;
                    prev = row;
                }
                std::vector<std::string> got;
                size_t at = 0;
                for (size_t size : sink.sends) {
                    got.push_back(sink.sent.substr(at, size));
                    at += size;
                }
                ASSERT_EQ(got, want) << path << ", length " << n << " seed at +" << lead;
                PDL_FreeCompBuffers(&sink);
            }
        }
    }
}

// Rows where the delta row and PackBits come within a byte of each other,
// with few runs (the delta row encoded first) and with more (PackBits
// first): the row writer sends what the reference sends.
TEST(CompressionDifferential, RowWriterChoosesAtOneByteApart) {
    struct Case {
        const char* name;
        size_t runLength;  // after 100 bytes of noise
        size_t changed;    // bytes changed against the seed, from the start
        LONG wantDelta;    // the reference's lengths: the premise of the case
        LONG wantPackBits;
    };
    // The noise has no two neighbours equal: PackBits is 101 + 2 bytes. The
    // delta row is the changed bytes and a command per 8.
    const Case cases[] = {
        {"few runs, PackBits shorter", 28, 92, 104, 103},
        {"few runs, a tie", 28, 91, 103, 103},
        {"a long run, PackBits shorter", 60, 92, 104, 103},
        {"a long run, a tie", 60, 91, 103, 103},
    };
    struct RestoreWide {
        bool was = UseWideCompression(true);
        ~RestoreWide() { UseWideCompression(was); }
    } restore;
    std::mt19937 rng(128);
    for (const Case& c : cases) {
        Row row(100 + c.runLength);
        row[0] = BYTE(rng());
        for (size_t i = 1; i < 100; ++i) row[i] = BYTE(row[i - 1] + 1 + rng() % 255);
        for (size_t i = 100; i < row.size(); ++i) row[i] = BYTE(row[99] ^ 0x80);
        Row seed = row;
        for (size_t i = 0; i < c.changed; ++i) seed[i] = BYTE(~seed[i]);

        Row scratch(row.size() + 8);
        ASSERT_EQ(RefDeltaRow(scratch.data(), seed.data(), row.data(), LONG(row.size())), c.wantDelta) << c.name;
        ASSERT_EQ(RefPackBits(scratch.data(), row.data(), LONG(row.size())), c.wantPackBits) << c.name;
        for (const bool wide : {true, false}) {
            UseWideCompression(wide);
            TestSink sink(false);
            ASSERT_TRUE(PDL_InitCompBuffers(&sink, DWORD(row.size())));
            Row writerSeed = seed;
            BYTE refMethod = RASTER_COMP_UNSET;
            ASSERT_TRUE(PDLWriteCompressedScan(&sink, row.data(), writerSeed.data(), LONG(row.size()), 0));
            std::string want;
            for (const std::string& w : RefScan(&refMethod, seed, row)) want += w;
            EXPECT_EQ(Hex(reinterpret_cast<const BYTE*>(sink.sent.data()), sink.sent.size()),
                      Hex(reinterpret_cast<const BYTE*>(want.data()), want.size()))
                << c.name << (wide ? ", wide" : ", portable");
            PDL_FreeCompBuffers(&sink);
        }
    }
}

}  // namespace
