// The row, gray-row and run renderers, the screen cache and the gray
// patterns against a brute-force threshold oracle.
#include <random>

#include "halftone_support.h"
#include "pcl/recording_sink.h"

using httest::Bytes;
using httest::Oracle;
using httest::Screen;
using httest::SentRows;

namespace {

// Checks the bytes of the halftone renderers against a slow oracle that works straight from the
// threshold tile. A test builds a Screen from random or hand-made thresholds, calls through the
// function pointers of its DitherDesc and compares whole buffers, many of them prefilled with 0xCD
// so that stray writes show. The run tests go through a sink, which must hold the screen list and,
// for writeGrayRow, the gray row before the call. Rows sent that way collect in SentRows(), which
// is shared between calls.
struct Size {
    LONG w, h;
};
// 16 x 16 and 8 x 8 take the fast renderers, the other three the HTF_SINGLE one. 10 x 6 adds a
// width that is no multiple of 8, and 16 x 8 shows that the width alone does not make a screen
// fast.
constexpr Size kSizes[] = {{16, 16}, {8, 8}, {12, 12}, {10, 6}, {16, 8}};

// A fixed seed gives the same bytes on each run, so a failing screen can be reproduced. Values may
// be anything from 0 to 255.
Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (BYTE& v : b) v = static_cast<BYTE>(rng() & 0xFF);
    return b;
}

// Bytes the renderer of a screen writes for a row of `width` pixels.
size_t Written(const DitherDesc& d, LONG width) {
    // The 16 x 16 renderer writes whole words, the others whole bytes: 17 pixels take 4 bytes in
    // the first case and 3 in the second.
    return d.width == 16 && d.height == 16 ? static_cast<size_t>((width + 15) / 16 * 2)
                                           : static_cast<size_t>((width + 7) / 8);
}

TEST(Renderers, RowsMatchTheOracleAtEveryWidthPhaseAndRow) {
    for (const Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        Screen screen(s.w, s.h, RandomBytes(static_cast<size_t>(s.w * s.h), 7 * s.w + s.h));
        ASSERT_TRUE(screen.ok);
        const bool fast = (s.w == 16 && s.h == 16) || (s.w == 8 && s.h == 8);
        EXPECT_EQ(screen.d.flags & HTF_SINGLE, fast ? 0 : HTF_SINGLE);
        const Bytes gray = RandomBytes(40, 99);
        // The gray row holds 40 bytes, so 40 is the widest row it can feed. Rows 16 and 37 lie
        // below all the tiles, which makes the renderer wrap: on a 16-row tile 37 uses row 5.
        for (LONG width = 1; width <= 40; ++width)
            for (LONG phase = 0; phase < s.w; ++phase)
                for (LONG y : {0, 1, 5, 15, 16, 37}) {
                    const size_t n = Written(screen.d, width);
                    Bytes out(n + 3, 0xCD);
                    screen.d.renderRow(&screen.d, width, phase, y, static_cast<LONG>(n), gray.data(), out.data());
                    Bytes expect = Oracle(screen.thresholds.data(), s.w, s.h, width, phase, y, gray.data(), n);
                    expect.resize(n + 3, 0xCD);  // nothing past the row
                    ASSERT_EQ(out, expect) << "width " << width << " phase " << phase << " y " << y;
                }
    }
}

// A row of 13 pixels on an 8 x 8 screen is 2 bytes; the phase of a row at
// destination x 21 on a 16 x 16 screen is 5.
TEST(Renderers, PartialBytesAndPhase) {
    Bytes t(64);
    for (size_t i = 0; i < 64; ++i) t[i] = static_cast<BYTE>(i % 8 == 0 ? 200 : 1);  // column 0 prints gray 100
    Screen s8(8, 8, t);
    ASSERT_TRUE(s8.ok);
    const Bytes gray(13, 100);
    Bytes out(3, 0xCD);
    s8.d.renderRow(&s8.d, 13, 0, 0, 2, gray.data(), out.data());
    // Pixels 0 and 8 fall on column 0, where threshold 200 is above gray 100, and land in the top
    // bit of their bytes. Threshold 1 leaves the rest white.
    EXPECT_EQ(out, (Bytes{0x80, 0x80, 0xCD}));

    Bytes t16(256, 1);
    t16[5] = 200;  // row 0, column 5
    Screen s16(16, 16, t16);
    ASSERT_TRUE(s16.ok);
    const Bytes g(16, 100);
    Bytes o(2);
    s16.d.renderRow(&s16.d, 16, 21 % 16, 0, 2, g.data(), o.data());
    // Phase 5 puts pixel 0 on column 5, the one high threshold, and 16 pixels pass that column
    // once.
    EXPECT_EQ(o, (Bytes{0x80, 0x00}));
}

// Runs that start and end on and off byte and word boundaries give the
// bytes the row renderer gives for the same gray row, and both writers send
// exactly those bytes.
TEST(Renderers, RunRenderersEqualRowRenderers) {
    const std::vector<std::vector<LONG>> kRuns = {
        {16, 16, 32}, {8, 8, 8, 8}, {7, 9, 16}, {1, 15, 1, 15}, {3}, {64, 1}, {5, 11, 13, 19, 23},
    };
    std::mt19937 rng(5);
    for (const Size s : {Size{16, 16}, Size{8, 8}, Size{12, 12}}) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        Screen screen(s.w, s.h, RandomBytes(static_cast<size_t>(s.w * s.h), 3 * s.w));
        ASSERT_TRUE(screen.ok);
        vn::test::RecordingSink sink(false);
        // The sink-based renderers get no DitherDesc, so they reach the screen through this list.
        sink.ditherList = &screen.list;
        std::vector<std::vector<LONG>> runsList = kRuns;
        for (int k = 0; k < 20; ++k) {  // and some at random
            std::vector<LONG> r;
            for (int i = 0; i < 6; ++i) r.push_back(1 + static_cast<LONG>(rng() % 30));
            runsList.push_back(r);
        }
        for (const auto& runs : runsList) {
            Bytes values, gray;
            for (LONG len : runs) {
                values.push_back(static_cast<BYTE>(rng() & 0xFF));
                gray.insert(gray.end(), static_cast<size_t>(len), values.back());
            }
            const LONG width = static_cast<LONG>(gray.size());
            const LONG rowBytes = (width + 15) / 16 * 2;
            sink.grayRow = gray.data();
            for (LONG phase = 0; phase < s.w; ++phase)
                for (LONG y : {0, 3, 9}) {
                    Bytes byRow(static_cast<size_t>(rowBytes), 0xCD), byRun(static_cast<size_t>(rowBytes), 0xCD);
                    // Left uncleared, the rows of earlier rounds would break the count of two and
                    // the indexes below.
                    SentRows().clear();
                    screen.d.writeGrayRow(&sink, width, phase, y, rowBytes, byRow.data());
                    screen.d.runRender(&sink, width, phase, y, rowBytes, byRun.data(), runs.data(), values.data(),
                                       static_cast<LONG>(runs.size()));
                    ASSERT_EQ(byRun, byRow) << "phase " << phase << " y " << y << " width " << width;
                    ASSERT_EQ(SentRows().size(), 2u);
                    EXPECT_EQ(SentRows()[0], byRow);
                    EXPECT_EQ(SentRows()[1], byRow);
                    // The oracle catches an error that both renderers share, which comparing them
                    // with each other cannot.
                    Bytes expect = Oracle(screen.thresholds.data(), s.w, s.h, width, phase, y, gray.data(),
                                          static_cast<size_t>(rowBytes));
                    ASSERT_EQ(byRow, expect);
                }
        }
    }
}

// Runs longer than the row stop at its end.
TEST(Renderers, RunsPastTheRowStopAtItsEnd) {
    Screen screen(16, 16, RandomBytes(256, 11));
    ASSERT_TRUE(screen.ok);
    vn::test::RecordingSink sink(false);
    sink.ditherList = &screen.list;
    // The second run has room for 10 of its 1000 pixels. Both values are 0, so a flat gray row
    // serves as the reference.
    const LONG runs[] = {10, 1000};
    const BYTE values[] = {0, 0};
    Bytes out(5, 0xCD);
    screen.d.runRender(&sink, 20, 0, 0, 4, out.data(), runs, values, 2);
    const Bytes gray(20, 0);
    Bytes expect = Oracle(screen.thresholds.data(), 16, 16, 20, 0, 0, gray.data(), 4);
    expect.push_back(0xCD);
    EXPECT_EQ(out, expect);
}

TEST(Renderers, FastGrayMasks) {
    struct Case {
        LONG start, end;
        Bytes expect;  // of a 4-byte row, word 0xFFFF
    };
    // The end is exclusive and pixel 0 is the top bit: 3..13 sets pixels 3 to 12, giving 0x1F and
    // 0xF8. 5..5 is empty and sets nothing.
    const Case cases[] = {
        {0, 32, {0xFF, 0xFF, 0xFF, 0xFF}}, {0, 1, {0x80, 0, 0, 0}},       {15, 16, {0, 0x01, 0, 0}},
        {3, 13, {0x1F, 0xF8, 0, 0}},       {7, 25, {0x01, 0xFF, 0xFF, 0x80}}, {16, 32, {0, 0, 0xFF, 0xFF}},
        {5, 5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes row(4, 0);
        fastgray16(row.data(), c.start, c.end, 0xFFFF);
        EXPECT_EQ(row, c.expect) << c.start << ".." << c.end;
        Bytes row8(4, 0);
        fastgray8(row8.data(), c.start, c.end, 0xFF);
        EXPECT_EQ(row8, c.expect) << c.start << ".." << c.end;
    }
}

TEST(Renderers, ScreenCacheAndGrayPatterns) {
    for (const Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        Screen screen(s.w, s.h, RandomBytes(static_cast<size_t>(s.w * s.h), 13 * s.w + s.h));
        ASSERT_TRUE(screen.ok);
        const DitherDesc& d = screen.d;
        // Cell rows are rounded up to whole words: width 8 needs 1 byte and gets 2, width 10 needs
        // 2 and stays at 2.
        const LONG rowBytes = ((s.w + 7) / 8 + 1) / 2 * 2;
        EXPECT_EQ(d.cellRowBytes, rowBytes);
        EXPECT_EQ(d.cellSize, rowBytes * s.h);
        const bool fast = !(d.flags & HTF_SINGLE);
        if (fast) {
            const size_t cell = static_cast<size_t>(s.w / 8 * s.h);
            // The cache of a fast screen holds one more cell after gray levels 0 to 255, and it is
            // blank.
            EXPECT_EQ(Bytes(d.cache + 256 * cell, d.cache + 257 * cell), Bytes(cell, 0));
        }
        for (LONG level : {0, 1, 128, 254, 255}) {
            const Bytes gray(static_cast<size_t>(s.w), static_cast<BYTE>(level));
            Bytes cell(static_cast<size_t>(d.cellSize), 0xCD);
            d.grayPattern(&d, level, cell.data());
            for (LONG y = 0; y < s.h; ++y) {
                const Bytes row = Oracle(screen.thresholds.data(), s.w, s.h, s.w, 0, y, gray.data(),
                                         static_cast<size_t>(rowBytes));
                Bytes expect = row;
                if (s.w == 8) expect[1] = row[0];  // an 8 x 8 cell row is sent twice
                EXPECT_EQ(Bytes(cell.begin() + y * rowBytes, cell.begin() + (y + 1) * rowBytes), expect)
                    << "level " << level << " row " << y;
                if (fast) {
                    const LONG cb = s.w / 8;
                    // Cache rows are packed without word padding, level by level: level 128, row 3
                    // of an 8 x 8 screen is at 128 * 8 + 3 = 1027.
                    const BYTE* c = d.cache + static_cast<size_t>(level) * cb * s.h + y * cb;
                    EXPECT_EQ(Bytes(c, c + cb), Bytes(row.begin(), row.begin() + cb)) << "cache " << level;
                }
            }
        }
    }
}

}  // namespace
