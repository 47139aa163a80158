// The built-in screens: the stated properties of each, and the two given
// in full byte for byte.
#include <algorithm>
#include <set>

#include "halftone_support.h"

using httest::Bytes;

namespace {

// Checks the threshold tables that HT_BuiltInThresholds returns by id, then renders flat gray rows
// with them. The first test compares six screens with a table of stated properties, the second
// checks ids 2 and 7 against their known contents. The last takes each screen through
// DRVHT_AddInternalDither, HT_InitDither, renderRow and HT_FreeDither, in that order.
struct BuiltIn {
    int id;
    int period;          // 8 or 16
    BYTE row0[8];        // first eight thresholds (period 8: the whole row 0 twice)
    int low, high;
    int distinct;        // 0 when not stated
};

constexpr BuiltIn kBuiltIns[] = {
    {0, 16, {112, 170, 158, 99, 71, 45, 51, 78}, 1, 254, 201},
    {1, 8, {244, 216, 184, 140, 136, 180, 212, 240}, 1, 252, 0},
    {3, 8, {104, 88, 96, 120, 148, 164, 156, 132}, 1, 252, 0},
    {4, 8, {64, 128, 96, 160, 72, 136, 104, 168}, 1, 252, 0},
    {5, 8, {88, 112, 64, 64, 96, 112, 64, 64}, 8, 128, 13},
    {6, 8, {3, 131, 35, 163, 11, 139, 43, 171}, 3, 255, 0},
};

TEST(BuiltInScreens, MeetTheirStatedProperties) {
    // A table entry keeps eight thresholds, too few for the period-16 screen, so its full first
    // row stands here.
    const BYTE fineRow0[16] = {112, 170, 158, 99, 71, 45, 51, 78, 109, 166, 155, 98, 70, 44, 49, 76};
    for (const BuiltIn& b : kBuiltIns) {
        SCOPED_TRACE(b.id);
        LONG w = 0, h = 0;
        const BYTE* t = HT_BuiltInThresholds(b.id, &w, &h);
        ASSERT_NE(t, nullptr);
        // A screen of period 8 is still stored as a 16 x 16 tile.
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 16);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(t[x], b.period == 16 ? fineRow0[x] : b.row0[x % 8]) << x;
        if (b.period == 8) {
            // Each entry must equal its counterpart in the top left 8 x 8 block: i = 200 is row
            // 12, column 8, and maps to row 4, column 0, index 64.
            for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], t[16 * ((i / 16) % 8) + (i % 16) % 8]) << i;
        }
        EXPECT_EQ(*std::min_element(t, t + 256), b.low);
        EXPECT_EQ(*std::max_element(t, t + 256), b.high);
        if (b.distinct) {
            EXPECT_EQ(std::set<BYTE>(t, t + 256).size(), static_cast<size_t>(b.distinct));
        }
    }
}

TEST(BuiltInScreens, TwoAndSevenAreTheGivenTables) {
    LONG w = 0, h = 0;
    const BYTE* none = HT_BuiltInThresholds(2, &w, &h);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(w * h, 256);
    EXPECT_TRUE(std::all_of(none, none + 256, [](BYTE v) { return v == 129; }));

    const BYTE expect[64] = {161, 177, 169, 129, 89,  73,  81,  113, 193, 249, 233, 145, 57,  9,   17,  105,
                             201, 241, 225, 153, 49,  5,   25,  97,  185, 217, 209, 137, 65,  33,  41,  121,
                             85,  69,  77,  109, 157, 173, 165, 125, 53,  5,   13,  101, 189, 237, 229, 141,
                             45,  1,   21,  93,  197, 245, 221, 149, 61,  29,  37,  117, 181, 213, 205, 133};
    const BYTE* vno = HT_BuiltInThresholds(7, &w, &h);
    ASSERT_NE(vno, nullptr);
    // This screen comes as a plain 8 x 8 tile, unlike the period-8 screens above, which come
    // doubled.
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    EXPECT_TRUE(std::equal(expect, expect + 64, vno));
    // The ids just past both ends give null.
    EXPECT_EQ(HT_BuiltInThresholds(8, &w, &h), nullptr);
    EXPECT_EQ(HT_BuiltInThresholds(-1, &w, &h), nullptr);
}

// Gray 255 never prints; gray 0 prints every pixel of the 16 x 16 built-ins
// (all thresholds at least 1); screen 2 prints gray 128 but not 129.
TEST(BuiltInScreens, EndsOfTheGrayScale) {
    for (int id = 0; id < HT_BUILTIN_COUNT; ++id) {
        SCOPED_TRACE(id);
        DitherDesc d;
        ASSERT_TRUE(DRVHT_AddInternalDither(&d, id, nullptr));
        ASSERT_TRUE(HT_InitDither(&d));
        const Bytes white(32, 255), black(32, 0);
        Bytes out(4, 0xCD);
        for (LONG y = 0; y < 16; ++y) {
            // The buffer is reused, so after a black row the white one must clear all four bytes.
            d.renderRow(&d, 32, 0, y, 4, white.data(), out.data());
            EXPECT_EQ(out, Bytes(4, 0)) << y;
            if (d.width == 16) {
                d.renderRow(&d, 32, 0, y, 4, black.data(), out.data());
                EXPECT_EQ(out, Bytes(4, 0xFF)) << y;
            }
        }
        if (id == 2) {
            // With all thresholds at 129, a pixel prints when its gray is below 129, not at it.
            const Bytes g128(32, 128), g129(32, 129);
            d.renderRow(&d, 32, 0, 0, 4, g128.data(), out.data());
            EXPECT_EQ(out, Bytes(4, 0xFF));
            d.renderRow(&d, 32, 0, 0, 4, g129.data(), out.data());
            EXPECT_EQ(out, Bytes(4, 0));
        }
        HT_FreeDither(&d);
    }
}

}  // namespace
