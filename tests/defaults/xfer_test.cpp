// Gray transfer tables: their values, and the tables the defaults store for
// a monochrome printer.
#include <cstring>

#include "config/drvlib.h"
#include "defaults_support.h"
#include "settings/xfer.h"

using namespace vn::test;

namespace {

// Owns the three tables of one test. The members start null, and the functions under test fill
// them through their addresses or write into buffers that AllocXfers has made.
struct Tables {
    BYTE *r = nullptr, *g = nullptr, *b = nullptr;
    // This also runs when an ASSERT leaves the test early, so no test frees its tables by hand.
    ~Tables() { FreeXfers(&r, &g, &b); }
    // The bytes are promoted to int, so a sum above 255 would show up instead of wrapping. The
    // tables must be filled first.
    int Gray(int i) const { return r[i] + g[i] + b[i]; }
};

TEST(XferTest, DefaultTablesAreTheLuminanceWeights) {
    Tables t;
    ASSERT_TRUE(DefaultXfers(&t.r, &t.g, &t.b));
    // Each entry is the index times 0.30, 0.59 or 0.11, rounded separately. Index 5 gives 1.5,
    // 2.95 and 0.55, stored as 2, 3 and 1, so a gray sum can differ from its index by one (here
    // 6).
    const BYTE r0[] = {0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3};
    const BYTE g0[] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6};
    const BYTE b0[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(t.r, r0, sizeof r0), 0);
    EXPECT_EQ(std::memcmp(t.g, g0, sizeof g0), 0);
    EXPECT_EQ(std::memcmp(t.b, b0, sizeof b0), 0);
    // White must add up exactly: 77 + 150 + 28 = 255.
    EXPECT_EQ(t.r[255], 77);
    EXPECT_EQ(t.g[255], 150);
    EXPECT_EQ(t.b[255], 28);
    EXPECT_EQ(t.Gray(128), 128);
}

TEST(XferTest, LightnessAndGamma) {
    struct Case { LONG delta; int black; int white; };
    // A positive delta raises black and keeps white; a negative one lowers white and keeps black.
    // -300 ends at the same values as -100, which pins the clamping.
    const Case cases[] = {{0, 0, 255}, {-100, 0, 127}, {-300, 0, 127}, {20, 26, 255}, {100, 127, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        Tables t;
        ASSERT_TRUE(ApplyLightness(c.delta, &t.r, &t.g, &t.b));
        EXPECT_EQ(t.Gray(0), c.black);
        EXPECT_EQ(t.Gray(255), c.white);
    }
    Tables t;
    ASSERT_TRUE(ApplyGamma(2.0, &t.r, &t.g, &t.b));
    // Gamma 2.0 takes the square root: 255 * sqrt(64 / 255) is about 127.7, and 0.30 of that
    // rounds to 38. Without gamma the entry would be 19.
    EXPECT_EQ(t.r[64], 38);
    EXPECT_EQ(t.Gray(255), 255);
}

TEST(XferTest, TableNameReplacesTheLastThreeCharacters) {
    char out[16];
    ASSERT_TRUE(MakeXferTableName("X.PDD", out, sizeof out));
    EXPECT_STREQ(out, "X.xfr");
    // The result would need 13 bytes with its terminator, and only 8 are offered.
    EXPECT_FALSE(MakeXferTableName("LONGNAME.PDD", out, 8));
    // The name has fewer than three characters to replace.
    EXPECT_FALSE(MakeXferTableName("ab", out, sizeof out));
    // A data file already named like a table file is never its own table.
    ASSERT_TRUE(MakeXferTableName("X.xfr", out, sizeof out));
    EXPECT_STREQ(out, "X.xfr.xfr");
    ASSERT_TRUE(MakeXferTableName("X.XFR", out, sizeof out));
    EXPECT_STREQ(out, "X.XFR.xfr");
    // "X.xfr.xfr" has nine characters, so 9 bytes leave no room for the terminator and 10 are just
    // enough.
    EXPECT_FALSE(MakeXferTableName("X.xfr", out, 9));
    ASSERT_TRUE(MakeXferTableName("X.xfr", out, 10));
}

// The sample made monochrome (PCL 5e).
const std::vector<std::pair<std::string, std::string>> kMono = {{"*ColorDevice: True", "*ColorDevice: False"},
                                                                 {"*LanguageLevel: 5c", "*LanguageLevel: 5e"}};

TEST_F(DefaultsTest, MonochromeDefaultsStoreTablesThatKeepWhiteWhite) {
    HANDLE h = InstallSample(u"Mono", kMono);
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    ASSERT_NE(dm.get(), nullptr);
    EXPECT_FALSE(dm->wPDL & DMPDL_COLOR);
    EXPECT_NE(dm->lHTPatSize, 0);
    Tables t;
    // XFER_ReadRegistry takes the pointers by value, so the buffers must exist before the call.
    ASSERT_TRUE(AllocXfers(&t.r, &t.g, &t.b));
    ASSERT_TRUE(XFER_ReadRegistry(h, t.r, t.g, t.b));
    EXPECT_EQ(t.Gray(255), 255);  // computed with lightness 100, not 0
    EXPECT_EQ(t.Gray(0), 0);
    EXPECT_EQ(t.Gray(128), 128);
}

TEST_F(DefaultsTest, TablesGoToTheXfrFileWithoutPrinterData) {
    setenv("VARNO_WINVER", "4", 1);
    HANDLE h = InstallSample(u"Mono", kMono);
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    // The variable is process-wide. It is cleared before the first ASSERT, which could otherwise
    // return and leave it set for later tests.
    unsetenv("VARNO_WINVER");
    ASSERT_NE(dm.get(), nullptr);
    Tables t;
    ASSERT_TRUE(AllocXfers(&t.r, &t.g, &t.b));
    const std::u16string file = vn::FromUtf8(Root() + "/pdd/VNCL9000.xfr");
    ASSERT_TRUE(ReadXferFile(file.c_str(), t.r, t.g, t.b));
    EXPECT_EQ(t.Gray(255), 255);
    // The registry read has to fail, which shows that the tables went to the file instead of to
    // both places.
    EXPECT_FALSE(XFER_ReadRegistry(h, t.r, t.g, t.b));
}

}  // namespace
