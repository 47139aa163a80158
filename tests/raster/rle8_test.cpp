// The RLE8 reader: rows in order, and malformed streams that must stay
// inside the data, the rows and the width.
#include <gtest/gtest.h>

#include "raster/raster_support.h"
#include "support/pcl_page.h"

using namespace vn::test;
using vn::GdiBitmapSurface;
using vn::GdiClip;

namespace {

struct RleCase {
    const char* name;
    std::vector<BYTE> stream;
    LONG width, height;
    std::vector<std::vector<BYTE>> rows;  // from the top
};

// In DeltaSkipsPixelsAndRows, 1 4 puts one pixel of 4 at column 0 of the bottom row. The delta 0 2
// 1 1 then moves one column right and one row up, from column 1 to column 2. The run 2 6 fills
// columns 2 and 3 there, so the top row reads 0 0 6 6.
const RleCase kRle[] = {
    // Bottom row first: "1 1 2 2", then "3 3 3 3".
    {"TwoRows", {2, 1, 2, 2, 0, 0, 4, 3, 0, 1}, 4, 2, {{3, 3, 3, 3}, {1, 1, 2, 2}}},
    {"LiteralPadded", {0, 3, 7, 8, 9, 0, 1, 5, 0, 1}, 4, 1, {{7, 8, 9, 5}}},
    {"DeltaSkipsPixelsAndRows", {1, 4, 0, 2, 1, 1, 2, 6, 0, 1}, 4, 2, {{0, 0, 6, 6}, {4, 0, 0, 0}}},
    {"DeltaPastTheBottomEnds", {1, 4, 0, 2, 0, 9, 2, 6, 0, 1}, 4, 2, {{0, 0, 0, 0}, {4, 0, 0, 0}}},
    {"RunPastTheWidthIsCut", {9, 5, 0, 0, 2, 7}, 3, 2, {{7, 7, 0}, {5, 5, 5}}},
    {"LiteralPastTheWidthIsCut", {0, 5, 1, 2, 3, 4, 5, 0, 0, 0}, 3, 1, {{1, 2, 3}}},
    {"NoEndCodeLeavesZeros", {2, 8}, 3, 3, {{0, 0, 0}, {0, 0, 0}, {8, 8, 0}}},
    {"TruncatedLiteral", {0, 6, 1, 2}, 4, 1, {{1, 2, 0, 0}}},
    {"TruncatedDelta", {1, 3, 0, 2, 1}, 4, 2, {{0, 0, 0, 0}, {3, 0, 0, 0}}},
    {"MoreLinesThanRows", {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0}, 2, 2, {{2, 0}, {1, 0}}},
};

class Rle8 : public ::testing::TestWithParam<RleCase> {};

TEST_P(Rle8, RowsStayInsideTheStreamRowsAndWidth) {
    const RleCase& c = GetParam();
    // A heap copy of exactly the stream's size, so that a read past it shows.
    std::vector<BYTE> data(c.stream);
    SURFOBJ so = GdiBitmapSurface(data.empty() ? nullptr : data.data(), static_cast<ULONG>(data.size()), c.width,
                                  c.height, 0, BMF_8RLE, false);
    StretchInfo si;
    si.source = &so;
    RLEAccess* a = StartRLEAccess(&si);
    ASSERT_NE(a, nullptr);
    for (LONG r = 0; r < c.height; ++r) {
        // Filled with a value that no expected row holds, so a pixel the reader leaves unwritten
        // fails the comparison instead of passing for a zero.
        std::vector<BYTE> row(static_cast<size_t>(c.width), 0xEE);
        // Rows are asked for from the top although the stream begins with the bottom one, so for
        // row 0 the reader must already find its way past the rows stored before it.
        GetRLEScanLine8(&si, a, row.data(), c.width, r);
        EXPECT_EQ(row, c.rows[static_cast<size_t>(r)]) << "row " << r;
    }
    EndRLEAccess(a);
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, Rle8, ::testing::ValuesIn(kRle), [](const auto& i) { return i.param.name; });

TEST(Rle8Raster, MonochromeDrawsDecodedRows) {
    RasterDevice dev(1, 600);
    // Both rows are one run of four pixels. Index 1 is black in the palette below and comes first
    // in the stream, so it must land at y = 1; a reader that forgot the bottom-up order would swap
    // the two colours checked at the end.
    std::vector<BYTE> data = {4, 1, 0, 0, 4, 0, 0, 1};  // bottom row index 1 (black), top row index 0 (white)
    SURFOBJ so = GdiBitmapSurface(data.data(), static_cast<ULONG>(data.size()), 4, 2, 0, BMF_8RLE, false);
    std::vector<ULONG> pal = {0xFFFFFF, 0x000000};
    XLATEOBJ x{0, XO_TABLE, 0, 0, 2, pal.data()};
    StretchInfo* si = InitStretchInfo(dev.Get());
    si->source = &so;
    si->xlate = &x;
    EXPECT_EQ(OutputRaster(dev.Get(), nullptr, nullptr, 0, 0, 0, 0, 4, 2, 4, 2, si, FALSE, TRUE), 2);
    const PclPage page = DecodePclPage(dev.Take(), PclPageOptions{4, 2, 600, 1});
    EXPECT_EQ(page.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(page.At(3, 1), 0x000000u);
}

}  // namespace
