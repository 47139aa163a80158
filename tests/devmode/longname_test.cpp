// Long printer names: a name of 32 or more characters is kept whole in a
// block the devmode points to.
#include <gtest/gtest.h>

#include "devmode_util.h"
#include "records/devmode.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

using namespace dmtest;

namespace {

std::u16string NameOf(size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'A' + (i % 26)));
    s[n - 1] = u'\u00e9';  // a Latin-1 letter at the end, past dmDeviceName
    return s;
}

class LongPrinterName : public ::testing::TestWithParam<size_t> {};

TEST_P(LongPrinterName, AttachedValidFreed) {
    const size_t n = GetParam();
    const std::u16string name = NameOf(n);
    Bytes b = MakeDriverDevmode(kModel, 0, name);  // dmDeviceName holds the first 32
    DRIVERDEVMODE* dm = Drv(b);
    const size_t before = VnGlobalLiveCount();

    ASSERT_TRUE(ENV_AttachLongPrinterName(dm, name.c_str()));
    if (n < 32) {
        EXPECT_EQ(dm->hLongPrinterName, 0u);
        EXPECT_EQ(VnGlobalLiveCount(), before);
    } else {
        ASSERT_NE(dm->hLongPrinterName, 0u);
        EXPECT_EQ(GlobalSize(dm->hLongPrinterName), 2 * n + 2);
        EXPECT_EQ(ENV_LongPrinterName(dm), name);
    }
    EXPECT_EQ(ENV_PrinterName(dm), name);

    // Found valid under the whole name, in any case.
    std::u16string upper = name;
    for (auto& c : upper) c = vn::FoldUpper(c);
    EXPECT_TRUE(ENV_ValidDeviceName(&dm->dm, 484, name.c_str()));
    EXPECT_TRUE(ENV_ValidDeviceName(&dm->dm, 484, upper.c_str()));
    if (n > 32) {
        // The first 32 characters alone are not the printer's name.
        EXPECT_FALSE(ENV_ValidDeviceName(&dm->dm, 484, name.substr(0, 32).c_str()));
    }

    const HGLOBAL block = dm->hLongPrinterName;
    ASSERT_TRUE(ENV_FreeLongPrinterName(dm));
    EXPECT_EQ(dm->hLongPrinterName, 0u);
    EXPECT_EQ(VnGlobalLiveCount(), before);
    if (block) {
        EXPECT_EQ(GlobalSize(block), 0u);
    }
    // Without the long name only dmDeviceName is left.
    EXPECT_EQ(ENV_PrinterName(dm), name.substr(0, 32));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPrinterName, ::testing::Values(31, 32, 40, 100));

TEST(LongPrinterNameMore, NullsAndForeignLayouts) {
    EXPECT_FALSE(ENV_AttachLongPrinterName(nullptr, u"x"));
    EXPECT_FALSE(ENV_FreeLongPrinterName(nullptr));
    Bytes b = MakeDriverDevmode();
    EXPECT_TRUE(ENV_AttachLongPrinterName(Drv(b), nullptr));
    EXPECT_EQ(Drv(b)->hLongPrinterName, 0u);

    // A devmode whose size word is not 484 has no long-name field: its
    // bytes at 412 belong to another driver and are neither freed nor read.
    const std::u16string name = NameOf(40);
    Bytes own = MakeDriverDevmode();
    ASSERT_TRUE(ENV_AttachLongPrinterName(Drv(own), name.c_str()));
    const HGLOBAL block = Drv(own)->hLongPrinterName;
    Bytes foreign = MakeDriverDevmode();
    Put16(foreign, 220, 0x1234);
    Put32(foreign, 412, block);
    EXPECT_FALSE(ENV_AttachLongPrinterName(Drv(foreign), name.c_str()));
    EXPECT_TRUE(ENV_FreeLongPrinterName(Drv(foreign)));
    EXPECT_EQ(Get32(foreign, 412), block);
    EXPECT_EQ(ENV_LongPrinterName(Drv(foreign)), u"");
    EXPECT_EQ(ENV_LongPrinterName(Drv(own)), name);
    ENV_FreeLongPrinterName(Drv(own));
}

TEST(LongPrinterNameMore, StaleHandleReadsAsNoLongName) {
    const std::u16string name = NameOf(50);
    Bytes a = MakeDriverDevmode(kModel, 0, name);
    ASSERT_TRUE(ENV_AttachLongPrinterName(Drv(a), name.c_str()));
    Bytes copy = a;  // a byte copy shares the block
    ENV_FreeLongPrinterName(Drv(a));
    EXPECT_EQ(ENV_LongPrinterName(Drv(copy)), u"");
    EXPECT_EQ(ENV_PrinterName(Drv(copy)), name.substr(0, 32));
    EXPECT_TRUE(ENV_FreeLongPrinterName(Drv(copy)));  // a second free does no harm
}

}  // namespace
