// Halftone pattern size, ANSI/wide conversions and file mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/prndata.h"
#include "support/machine_root.h"
#include "vnplat/files.h"
#include "vnplat/strings.h"

namespace {

// The smaller of the two resolutions picks the code, so 179x2400 gives 3 although one side is
// high. The steps are checked from both sides: 179 and 180, 399 and 400, 899 and 900, 1799 and
// 1800. Zero and negative values get the lowest code. TRUE as the last argument lowers each code
// by 2, for example from 7 to 5.
TEST(PickDefaultHTPatSize, FollowsTheSmallerResolution) {
    struct Case {
        LONG x, y;
        LONG code;
    };
    const Case cases[] = {{600, 1200, 7}, {1200, 600, 7}, {150, 150, 3}, {300, 300, 5}, {179, 2400, 3},
                          {180, 180, 5},  {399, 399, 5},  {400, 400, 7}, {899, 900, 7}, {900, 900, 9},
                          {1200, 1200, 11}, {1799, 1800, 11}, {1800, 1800, 13}, {2400, 2400, 15},
                          {4800, 9600, 15}, {0, 600, 3},  {-5, 600, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(PickDefaultHTPatSize(c.x, c.y, FALSE), c.code) << c.x << "x" << c.y;
        EXPECT_EQ(PickDefaultHTPatSize(c.x, c.y, TRUE), c.code - 2) << c.x << "x" << c.y;
    }
}

TEST(Conversions, AnsiToWideKeepsWithinTheTextAndTheCount) {
    WCHAR w[16];
    // The '#' filling shows where writing stopped: the character after the terminator must still
    // be '#'.
    std::fill(std::begin(w), std::end(w), u'#');
    // Windows-1252: 0x80 is the euro sign, 0xE9 e acute.
    EXPECT_EQ(strcpy2WChar(w, "A\x80\xE9"), w);
    EXPECT_EQ(std::u16string(w), u"A\u20AC\u00E9");
    EXPECT_EQ(w[4], u'#');

    std::fill(std::begin(w), std::end(w), u'#');
    CopyStr2Unicode(w, "Hello", 3);  // three characters, the last made NUL
    EXPECT_EQ(std::u16string(w), u"He");
    EXPECT_EQ(w[3], u'#');

    // A count beyond the text converts the text and its terminator only: a
    // 3-byte allocation shows any read past it.
    std::vector<char> shortText = {'a', 'b', 0};
    std::fill(std::begin(w), std::end(w), u'#');
    CopyStr2Unicode(w, shortText.data(), 16);
    EXPECT_EQ(std::u16string(w), u"ab");
    EXPECT_EQ(w[3], u'#');

    std::fill(std::begin(w), std::end(w), u'#');
    // A count of 0 means the whole text: five characters and the NUL in w[5].
    CopyStr2Unicode(w, "Hello", 0);
    EXPECT_EQ(std::u16string(w), u"Hello");
    EXPECT_EQ(w[6], u'#');
}

TEST(Conversions, WideToAnsiConvertsTheTextOrCount) {
    char a[16];
    std::memset(a, '#', sizeof a);
    CopyUnicode2Str(a, u"Caf\u00E9\u20AC", 0);
    EXPECT_STREQ(a, "Caf\xE9\x80");
    EXPECT_EQ(a[6], '#');

    std::memset(a, '#', sizeof a);
    // As in the other direction, the count includes the terminator: 4 leaves room for "Hel" and
    // the NUL in a[3].
    CopyUnicode2Str(a, u"Hello", 4);
    EXPECT_STREQ(a, "Hel");
    EXPECT_EQ(a[4], '#');

    std::memset(a, '#', sizeof a);
    CopyUnicode2Str(a, u"Hi", 10);  // larger than the text: the whole text
    EXPECT_STREQ(a, "Hi");
    EXPECT_EQ(a[3], '#');

    std::memset(a, '#', sizeof a);
    // A character that Windows-1252 lacks becomes a question mark and is not dropped.
    CopyUnicode2Str(a, u"\u4E2D", 0);  // not in the code page
    EXPECT_STREQ(a, "?");
}

class MapFileTest : public vn::test::MachineRootTest {};

TEST_F(MapFileTest, MapsTheWholeFileWithItsSize) {
    const std::string path = Root() + "/data.bin";
    std::string bytes(5000, '\0');
    // The pattern repeats only after 256 bytes, so data mapped at a slightly wrong offset would
    // not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    vn::test::WriteTextFile(path, bytes);
    const std::u16string w = vn::FromUtf8(path);

    LPVOID view = nullptr, data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(MAPFILE(w.c_str(), &view, &data, &size));
    EXPECT_EQ(view, data);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
    // View and data are the same address, so one unmap releases both.
    EXPECT_TRUE(UnmapViewOfFile(view));

    // Without a size, and for an empty file.
    ASSERT_TRUE(MAPFILE(w.c_str(), &view, &data, nullptr));
    UnmapViewOfFile(view);
    vn::test::WriteTextFile(path, "");
    // A size other than 0 beforehand proves that MAPFILE writes the 0 of the empty file.
    size = 99;
    ASSERT_TRUE(MAPFILE(w.c_str(), &view, &data, &size));
    EXPECT_EQ(size, 0u);
    UnmapViewOfFile(view);

    // A failed call must also clear the view, which still holds the address unmapped above.
    EXPECT_FALSE(MAPFILE(vn::FromUtf8(Root() + "/missing.bin").c_str(), &view, &data, &size));
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(MAPFILE(nullptr, &view, &data, &size));
}

}  // namespace
