// Raster row compression: the method choice and its commands on known rows,
// the two encoders' exact output and give-up limits, and a round trip of
// generated rasters through a decoder written from the PCL format.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/pcl/output.h"
#include "graphics/raster/compression.h"
#include "support/raster_decoder.h"
#include "test_sink.h"

using vn::test::DecodeDeltaRow;
using vn::test::DecodePackBits;
using vn::test::DecodeRasterStream;
using vn::test::RasterStream;
using vn::test::Row;
using vn::test::TestSink;

namespace {

Row Fill(size_t n, uint8_t v) { return Row(n, v); }

Row Bytes(std::initializer_list<int> v) {
    Row r;
    for (int b : v) r.push_back(uint8_t(b));
    return r;
}

std::string Str(const Row& r) { return std::string(r.begin(), r.end()); }

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(char(c));
        } else {
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// A heap block of exactly n bytes, so that the address sanitizer sees any
// access outside it (also for n = 0).
struct Exact {
    explicit Exact(size_t n, const uint8_t* from = nullptr) : p(new uint8_t[n]), size(n) {
        for (size_t i = 0; i < n; ++i) p[i] = from ? from[i] : 0xCD;
    }
    std::unique_ptr<uint8_t[]> p;
    size_t size;
};

// A sink with compression buffers for rows of n bytes and the given seed.
struct RasterSink {
    RasterSink(size_t n, const Row& seed, bool withBuffer = true) : sink(withBuffer) {
        EXPECT_TRUE(PDL_InitCompBuffers(&sink, DWORD(n)));
        for (size_t i = 0; i < seed.size() && i < n; ++i) sink.comp.seed[i] = seed[i];
    }
    ~RasterSink() { PDL_FreeCompBuffers(&sink); }
    TestSink sink;
};

struct ScanCase {
    const char* name;
    Row row;
    Row seed;  // empty: zeros
    BYTE cachedMethod;
    std::string bytes;
};

// The method choice on known rows: the method command only on a change and
// combined with the transfer command, the data of the winning encoder.
TEST(CompressedScan, KnownRowsGiveExactBytes) {
    Row diff40 = Fill(40, 0);
    diff40[0] = 1;
    diff40[35] = 2;
    Row diff400 = Fill(400, 0);
    diff400[300] = 0x55;
    Row aab = Bytes({'A', 'A', 'B'});
    Row a130b = Fill(130, 'A');
    a130b.push_back('B');
    Row iota;
    for (int i = 0; i < 10; ++i) iota.push_back(uint8_t(i));

    const ScanCase cases[] = {
        {"equal to the seed, method unset", Fill(10, 0), {}, 255, "\x1b*b3m0W"},
        {"equal to the seed, method 3 current", Fill(10, 0), {}, 3, "\x1b*b0W"},
        {"run beats delta", Fill(10, 1), {}, 255, std::string("\x1b*b2m2W\xF7\x01")},
        {"run, method 2 current", Fill(10, 1), {}, 2, std::string("\x1b*b2W\xF7\x01")},
        {"nothing saves", iota, Fill(10, 2), 3, "\x1b*b0m10W" + Str(iota)},
        {"two changes", diff40, {}, 255, std::string("\x1b*b3m5W\x00\x01\x1F\x03\x02", 12)},
        {"offset 300", diff400, {}, 255, std::string("\x1b*b3m4W\x1F\xFF\x0E\x55", 11)},
        {"long run and a literal", a130b, {}, 255,
         std::string("\x1b*b2m6W\x81\x41\xFF\x41\x00\x42", 13)},
        {"short literal gives up", aab, {}, 0, "\x1b*b3WAAB"},
        {"one byte equal", Bytes({7}), Bytes({7}), 255, "\x1b*b3m0W"},
        {"one byte differing", Bytes({7}), Bytes({8}), 255, "\x1b*b0m1W\x07"},
        {"empty row", Row{}, {}, 255, "\x1b*b0m0W"},
    };
    for (const ScanCase& c : cases) {
        RasterSink rs(c.row.size(), c.seed);
        TestSink& sink = rs.sink;
        sink.gs.compression = c.cachedMethod;
        EXPECT_TRUE(PDLWriteRasterScan(&sink, c.row.data(), LONG(c.row.size()), TRUE, 1)) << c.name;
        EXPECT_EQ(Hex(sink.Bytes()), Hex(c.bytes)) << c.name;
        // The row became the seed; the raster state is valid.
        EXPECT_EQ(Row(sink.comp.seed, sink.comp.seed + c.row.size()), c.row) << c.name;
        EXPECT_NE(sink.gs.validBits & GSV_RASTER, 0u) << c.name;
    }
}

TEST(CompressedScan, SecondRowWithTheSameMethodWritesNoMethodCommand) {
    RasterSink rs(10, {});
    TestSink& sink = rs.sink;
    const Row a = Fill(10, 1);
    const Row b = Fill(10, 2);
    PDLWriteRasterScan(&sink, a.data(), 10, TRUE, 1);
    PDLWriteRasterScan(&sink, b.data(), 10, TRUE, 1);
    PDLWriteRasterScan(&sink, b.data(), 10, FALSE, 1);  // equal to the seed: method 3
    EXPECT_EQ(Hex(sink.Bytes()), Hex(std::string("\x1b*b2m2W\xF7\x01\x1b*b2W\xF7\x02\x1b*b3m0W")));
    EXPECT_EQ(sink.gs.compression, 3);
}

// Rows the buffers were not made for, and a sink without buffers, are
// refused before anything is read or written.
TEST(CompressedScan, RefusesRowsTheBuffersDoNotFit) {
    const Row row = Fill(11, 1);
    {
        TestSink sink;
        EXPECT_FALSE(PDLWriteRasterScan(&sink, row.data(), 11, TRUE, 1));
        EXPECT_EQ(sink.Bytes(), "");
    }
    RasterSink rs(10, {});
    EXPECT_FALSE(PDLWriteRasterScan(&rs.sink, row.data(), 11, TRUE, 1));
    EXPECT_FALSE(PDLWriteRasterScan(&rs.sink, nullptr, 5, TRUE, 1));
    EXPECT_FALSE(PDLWriteRasterScan(&rs.sink, row.data(), -1, TRUE, 1));
    EXPECT_EQ(rs.sink.Bytes(), "");
    EXPECT_EQ(rs.sink.gs.compression, 255);
}

// ---------------------------------------------------------------------------
// PackBits

TEST(PackBits, ExactOutputAndGiveUp) {
    Row noise;  // 130 bytes without equal neighbours, then 200 zeros
    for (int i = 0; i < 130; ++i) noise.push_back(uint8_t(1 + i % 7));
    Row noiseThenZeros = noise;
    noiseThenZeros.resize(330, 0);
    std::string literals = "\x7F" + Str(Row(noise.begin(), noise.begin() + 128));
    literals += "\x01" + Str(Row(noise.begin() + 128, noise.end()));
    literals += std::string("\x81\x00\xB9\x00", 4);

    const struct {
        const char* name;
        Row in;
        LONG length;         // returned length
        std::string out;     // expected output when it is shorter than the row
    } cases[] = {
        {"empty", Row{}, 0, ""},
        {"one byte", Bytes({9}), 2, std::string("\x00\x09", 2)},
        {"three equal", Fill(3, 'A'), 2, "\xFE" "A"},
        {"ten equal", Fill(10, 1), 2, "\xF7\x01"},
        {"128 equal", Fill(128, 'A'), 2, "\x81" "A"},
        {"129 equal: single left over", Fill(129, 'A'), 4, std::string("\x81" "A" "\x00" "A", 4)},
        {"130 A and B", [] { Row r = Fill(130, 'A'); r.push_back('B'); return r; }(), 6,
         std::string("\x81\x41\xFF\x41\x00\x42", 6)},
        {"literals split at 128", noiseThenZeros, LONG(literals.size()), literals},
        {"AAB", Bytes({'A', 'A', 'B'}), 3, ""},
        {"AABBCC", Bytes({'A', 'A', 'B', 'B', 'C', 'C'}), 6, ""},
        {"ABBBC", Bytes({'A', 'B', 'B', 'B', 'C'}), 5, ""},
        {"two equal", Bytes({4, 4}), 2, ""},
    };
    for (const auto& c : cases) {
        const size_t n = c.in.size();
        Exact in(n, c.in.data());
        Exact out(n < 2 ? 2 : n - 1);  // at most n - 1 bytes may be written
        const LONG t = TIFFComp(out.p.get(), in.p.get(), LONG(n));
        EXPECT_EQ(t, c.length) << c.name;
        if (t < LONG(n) || n < 2) {
            EXPECT_EQ(Hex(std::string(out.p.get(), out.p.get() + t)), Hex(c.out)) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Delta row

TEST(DeltaRow, OffsetEncodingAndCommandSplit) {
    const struct {
        size_t at;
        std::string head;  // command and offset bytes before the data byte
    } offsets[] = {
        {0, std::string("\x00", 1)},   {30, "\x1E"},
        {31, std::string("\x1F\x00", 2)}, {285, "\x1F\xFE"},
        {286, std::string("\x1F\xFF\x00", 3)}, {300, "\x1F\xFF\x0E"},
        {541, std::string("\x1F\xFF\xFF\x00", 4)},
    };
    for (const auto& c : offsets) {
        Row seed = Fill(1000, 0);
        Row row = seed;
        row[c.at] = 0x77;
        Exact out(998);
        const LONG d = DeltaRowComp(out.p.get(), seed.data(), row.data(), 1000);
        EXPECT_EQ(Hex(std::string(out.p.get(), out.p.get() + d)), Hex(c.head + "\x77")) << c.at;
    }
    // Nine differing bytes at offset 3 and one at the row's end: a command
    // of 8 with the offset, one of 1 without, then the last byte.
    Row seed = Fill(30, 0);
    Row row = seed;
    for (int i = 3; i < 12; ++i) row[i] = uint8_t(i);
    row[29] = 0xAA;
    Exact out(28);
    const LONG d = DeltaRowComp(out.p.get(), seed.data(), row.data(), 30);
    std::string want = "\xE3" + Str(Row(row.begin() + 3, row.begin() + 11));
    want += std::string("\x00\x0b", 2);
    want += "\x11\xAA";
    EXPECT_EQ(Hex(std::string(out.p.get(), out.p.get() + d)), Hex(want));
}

// The data must be at most length - 2 bytes; else the encoder returns the
// length. The seed is read, never changed.
TEST(DeltaRow, GiveUpLimitAndSeedUntouched) {
    const struct {
        size_t n;
        LONG result;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 2}};
    for (const auto& c : cases) {
        Row seed = Fill(c.n, 0);
        Row row = seed;
        row[0] = 1;
        Exact s(c.n, seed.data());
        Exact r(c.n, row.data());
        Exact out(c.n >= 2 ? c.n - 2 : 0);
        EXPECT_EQ(DeltaRowComp(out.p.get(), s.p.get(), r.p.get(), LONG(c.n)), c.result) << c.n;
        EXPECT_EQ(Row(s.p.get(), s.p.get() + c.n), seed) << c.n;
    }
}

// An empty row reads and writes nothing, neither before nor after the row
// or the seed (zero-byte blocks: any access is caught by the sanitizer).
TEST(DeltaRow, EmptyRowTouchesNothing) {
    Exact seed(0);
    Exact row(0);
    Exact out(0);
    EXPECT_EQ(DeltaRowComp(out.p.get(), seed.p.get(), row.p.get(), 0), 0);
    EXPECT_EQ(TIFFComp(out.p.get(), row.p.get(), 0), 0);
}

// ---------------------------------------------------------------------------
// Round trip of generated rasters

// Next row of a raster, derived from the previous one in one of several
// ways: equal, a few changed bytes, runs, noise, sparse marks, far changes.
Row NextRow(std::mt19937& rng, const Row& prev, size_t n) {
    auto pick = [&](size_t k) { return size_t(rng() % (k ? k : 1)); };
    Row r = prev;
    switch (rng() % 7) {
        case 0:  // equal to the seed
            break;
        case 1:  // a few changed bytes
            for (size_t k = pick(6); k-- > 0 && n;) r[pick(n)] = uint8_t(rng());
            break;
        case 2: {  // runs of random lengths, pairs included
            size_t i = 0;
            while (i < n) {
                const size_t len = 1 + pick(rng() % 4 == 0 ? 300 : 4);
                const uint8_t v = rng() % 3 == 0 ? 0 : uint8_t(rng());
                for (size_t k = 0; k < len && i < n; ++k) r[i++] = v;
            }
            break;
        }
        case 3:  // noise
            for (auto& b : r) b = uint8_t(rng());
            break;
        case 4:  // mostly white with sparse marks, like text
            r.assign(n, 0);
            for (size_t k = n / 16; k-- > 0 && n;) r[pick(n)] = uint8_t(1u << (rng() % 8));
            break;
        case 5:  // far-apart changes, long offsets
            for (size_t at = pick(600); at < n; at += 250 + pick(400)) r[at] ^= uint8_t(1 + rng() % 255);
            break;
        default:  // a changed block in the middle
            if (n) {
                const size_t at = pick(n);
                for (size_t k = at; k < n && k < at + 1 + pick(40); ++k) r[k] = uint8_t(rng());
            }
            break;
    }
    return r;
}

TEST(CompressionRoundTrip, GeneratedRastersDecodeToTheirRows) {
    const size_t lengths[] = {1,   2,   3,   4,   5,   7,   8,   9,   16,  31,  32,   33,  127, 128,
                              129, 130, 200, 255, 256, 257, 286, 300, 541, 600, 638, 1000, 2000};
    std::mt19937 rng(20261215);
    int methodRows[4] = {0, 0, 0, 0};
    for (bool withBuffer : {true, false}) {
        for (size_t n : lengths) {
            RasterSink rs(n, {}, withBuffer);
            TestSink& sink = rs.sink;
            std::vector<Row> rows;
            Row prev(n, 0);
            for (int i = 0; i < 60; ++i) {
                Row r = NextRow(rng, prev, n);
                // Each row also goes through both encoders with exactly
                // sized blocks.
                Exact row(n, r.data());
                Exact seed(n, prev.data());
                Exact packOut(n < 2 ? 2 : n - 1);
                Exact deltaOut(n >= 2 ? n - 2 : 0);
                const LONG t = TIFFComp(packOut.p.get(), row.p.get(), LONG(n));
                const LONG d = DeltaRowComp(deltaOut.p.get(), seed.p.get(), row.p.get(), LONG(n));
                Row decoded;
                if (t < LONG(n)) {
                    ASSERT_TRUE(DecodePackBits(packOut.p.get(), size_t(t), n, &decoded)) << n;
                    ASSERT_EQ(decoded, r) << "PackBits, length " << n << " row " << i;
                }
                if (d < LONG(n)) {
                    ASSERT_TRUE(DecodeDeltaRow(deltaOut.p.get(), size_t(d), prev, &decoded)) << n;
                    ASSERT_EQ(decoded, r) << "delta row, length " << n << " row " << i;
                }
                ASSERT_EQ(d == 0, r == prev) << n;

                ASSERT_TRUE(PDLWriteRasterScan(&sink, r.data(), LONG(n), TRUE, 1));
                rows.push_back(r);
                prev = r;
            }
            const RasterStream s = DecodeRasterStream(sink.Bytes(), n);
            ASSERT_EQ(s.error, "") << "length " << n;
            ASSERT_EQ(s.rows.size(), rows.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                ASSERT_EQ(s.rows[i], rows[i]) << "length " << n << " row " << i;
                EXPECT_LE(s.dataLengths[i], n);
                if (i > 0 && rows[i] == rows[i - 1]) {
                    EXPECT_EQ(s.methods[i], 3);
                    EXPECT_EQ(s.dataLengths[i], 0u);
                }
                ++methodRows[s.methods[i]];
            }
            EXPECT_EQ(s.redundantMethodCommands, 0) << n;
            EXPECT_GE(s.methodCommands, 1);
        }
    }
    // The generated rows exercise all three methods.
    EXPECT_GT(methodRows[0], 0);
    EXPECT_GT(methodRows[2], 0);
    EXPECT_GT(methodRows[3], 0);
}

}  // namespace
