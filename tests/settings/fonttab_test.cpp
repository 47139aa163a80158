// Lookups in "TTSubstTable" and "DLFonts", both printer data from outside.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "settings/prndata.h"
#include "support/case_names.h"
#include "settings_support.h"

namespace {

using Table = std::vector<WCHAR>;

// Appends one "DLFonts" row: the text NUL-padded to 142 characters, or cut
// to exactly 142 characters (no terminator) when it is that long.
void AddRow(Table& t, const std::u16string& text) {
    std::u16string row = text.substr(0, kDLFontRowChars);
    row.resize(kDLFontRowChars, u'\0');
    t.insert(t.end(), row.begin(), row.end());
}
// FindDLFont takes the table size in bytes, not characters, so the two rows of the fixture give 2
// * 142 * 2 = 568.
DWORD Bytes(const Table& t) { return static_cast<DWORD>(t.size() * sizeof(WCHAR)); }

std::u16string TakeName(LPVOID p) {
    if (!p) return u"<none>";
    std::u16string s(static_cast<LPCWSTR>(p));
    DRVLIB_FreeBuffer(p);
    return s;
}

// Beta stands first so that every lookup of Alpha has to step over a whole row. Alpha then starts
// at character 142, and it alone has two styles, which lets the tests tell one list item from
// another.
class DLFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddRow(table_, u"Beta:1 Roman");
        AddRow(table_, u"Alpha:1 Roman;4 Bold");
    }
    Table table_;
};

// The mask is matched bit by bit against the number in front of each list item. For "Alpha:1
// Roman;4 Bold", mask 4 meets the second item and gives the face, a space and the item's suffix:
// "Alpha Bold". Mask 2 shares no bit with 1 or 4 and finds nothing.
TEST_F(DLFontsTest, Mode3NamesTheDownloadedFontOfTheStyle) {
    EXPECT_EQ(TakeName(FindDLFont(table_.data(), 3, u"Alpha", 4, Bytes(table_))), u"Alpha Bold");
    EXPECT_EQ(TakeName(FindDLFont(table_.data(), 3, u"Alpha", 1, Bytes(table_))), u"Alpha Roman");
    EXPECT_EQ(TakeName(FindDLFont(table_.data(), 3, u"Alpha", 2, Bytes(table_))), u"<none>");
    // Mask 5 is 4 + 1. Beta has only style 1, and that one shared bit is enough.
    EXPECT_EQ(TakeName(FindDLFont(table_.data(), 3, u"Beta", 5, Bytes(table_))), u"Beta Roman");
    // Faces compare exactly.
    EXPECT_EQ(FindDLFont(table_.data(), 3, u"alpha", 4, Bytes(table_)), nullptr);
    // A prefix must not match in either direction: neither a shorter face asked for nor a longer
    // one.
    EXPECT_EQ(FindDLFont(table_.data(), 3, u"Alph", 4, Bytes(table_)), nullptr);
    EXPECT_EQ(FindDLFont(table_.data(), 3, u"AlphaX", 4, Bytes(table_)), nullptr);
}

// The mode decides both what comes back and who owns it. Mode 0 gives the address of the row
// inside the table, mode 1 the list after the colon, and neither is freed here. Mode 2 gives a
// buffer that the caller has to release.
TEST_F(DLFontsTest, OtherModesGiveTheRowTheListAndTheStyles) {
    auto* row = static_cast<LPWSTR>(FindDLFont(table_.data(), 0, u"Alpha", 0, Bytes(table_)));
    EXPECT_EQ(row, table_.data() + kDLFontRowChars);
    auto* list = static_cast<LPWSTR>(FindDLFont(table_.data(), 1, u"Alpha", 0, Bytes(table_)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::u16string(list), u"1 Roman;4 Bold");
    auto* styles = static_cast<BYTE*>(FindDLFont(table_.data(), 2, u"Alpha", 0, Bytes(table_)));
    ASSERT_NE(styles, nullptr);
    // The style numbers of the row are combined into one byte: 1 and 4 make 5.
    EXPECT_EQ(*styles, 5);
    DRVLIB_FreeBuffer(styles);
    // Modes end at 3. An unknown mode, a null table or a null face gives null.
    EXPECT_EQ(FindDLFont(table_.data(), 4, u"Alpha", 4, Bytes(table_)), nullptr);
    EXPECT_EQ(FindDLFont(nullptr, 3, u"Alpha", 4, Bytes(table_)), nullptr);
    EXPECT_EQ(FindDLFont(table_.data(), 3, nullptr, 4, Bytes(table_)), nullptr);
}

TEST_F(DLFontsTest, OnlyWholeRowsWithinTheSizeAreExamined) {
    // 300 bytes: the first row and 16 bytes of the second.
    EXPECT_EQ(FindDLFont(table_.data(), 3, u"Alpha", 4, 300), nullptr);
    // The incomplete second row does not spoil the first: 300 bytes still hold all 284 bytes of
    // Beta's row.
    EXPECT_EQ(TakeName(FindDLFont(table_.data(), 3, u"Beta", 1, 300)), u"Beta Roman");
    // One byte short of a row leaves no row to examine, even though the text of Beta lies well
    // inside the 283 bytes.
    EXPECT_EQ(FindDLFont(table_.data(), 3, u"Beta", 1, kDLFontRowBytes - 1), nullptr);
    // A size that ends exactly with the second row still includes it.
    EXPECT_NE(FindDLFont(table_.data(), 0, u"Alpha", 0, 2 * kDLFontRowBytes), nullptr);
}

// Damaged values: a face must be found where the row is sound, never read
// past a row, and give no name where the row gives none.
struct DamagedRow {
    const char* what;
    // Goes through AddRow, so a longer text is cut to 142 characters and loses its terminator.
    std::u16string row;
    std::u16string face;
    int mask;
    std::u16string expect;  // "<none>" for no result
};

// GoogleTest finds this overload through the namespace of DamagedRow, so the two must stay
// together. Without it a failing case would be printed as raw bytes.
void PrintTo(const DamagedRow& r, std::ostream* os) { *os << r.what; }

class DamagedDLFontsTest : public ::testing::TestWithParam<DamagedRow> {};

TEST_P(DamagedDLFontsTest, IsReadWithinTheRow) {
    const DamagedRow& c = GetParam();
    Table t;
    AddRow(t, c.row);
    // Exactly one row in its own allocation, so that a read past the row is
    // a read past the buffer.
    Table exact(t.begin(), t.begin() + kDLFontRowChars);
    EXPECT_EQ(TakeName(FindDLFont(exact.data(), 3, c.face.c_str(), c.mask, Bytes(exact))), c.expect) << c.what;
    // Modes 0 to 2 are called for their reads alone, so no result is compared. Only mode 2 hands
    // over a buffer.
    for (int mode = 0; mode < 3; ++mode) {
        LPVOID r = FindDLFont(exact.data(), mode, c.face.c_str(), c.mask, Bytes(exact));
        if (mode == 2) DRVLIB_FreeBuffer(r);
    }
}

// These two lengths lie on either side of the limit: a face of 31 characters is still found, one
// of 32 is not.
const std::u16string k31(31, u'F');
const std::u16string k32(32, u'F');

// A name is the face, a space and the item without its first two characters, cut to 31 characters
// in all. So "260 Bold" loses "26" and gives "Alpha 0 Bold"; it matches mask 4 because 260 kept as
// a byte is 4. The long suffix keeps 25 characters, since "Alpha " already takes 6. An item with
// nothing after its first two characters is skipped, and the search goes on with the next one.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedDLFontsTest,
    ::testing::Values(
        DamagedRow{"no terminator", std::u16string(u"Alpha:4 Bold;") + std::u16string(200, u'x'), u"Alpha", 4,
                   u"<none>"},
        DamagedRow{"no colon", u"Alpha 4 Bold", u"Alpha", 4, u"<none>"},
        DamagedRow{"face of 32 characters", k32 + u":4 Bold", k32, 4, u"<none>"},
        DamagedRow{"face of 31 characters", k31 + u":4 Bold", k31, 4, k31},  // cut to 31
        DamagedRow{"the last colon ends the face", u"A:B:4 Bold", u"A:B", 4, u"A:B Bold"},
        DamagedRow{"an item shorter than its suffix", u"Alpha:4", u"Alpha", 4, u"<none>"},
        DamagedRow{"an item of digit and separator only", u"Alpha:4 ", u"Alpha", 4, u"<none>"},
        DamagedRow{"a short item before a good one", u"Alpha:4;4 Bold", u"Alpha", 4, u"Alpha Bold"},
        DamagedRow{"empty items", u"Alpha:;;;", u"Alpha", 0xFF, u"<none>"},
        DamagedRow{"empty list", u"Alpha:", u"Alpha", 0xFF, u"<none>"},
        DamagedRow{"empty face", u":4 Bold", u"", 4, u" Bold"},
        DamagedRow{"no digits", u"Alpha:x Bold", u"Alpha", 0xFF, u"<none>"},
        DamagedRow{"number past 32 bits", u"Alpha:99999999999 Big", u"Alpha", 0xFF, u"Alpha 999999999 Big"},
        DamagedRow{"number kept as a byte", u"Alpha:260 Bold", u"Alpha", 4, u"Alpha 0 Bold"},
        DamagedRow{"long suffix is cut", u"Alpha:4 " + std::u16string(100, u's'), u"Alpha", 4,
                   u"Alpha " + std::u16string(25, u's')},
        DamagedRow{"all colons", std::u16string(141, u':'), std::u16string(140, u':'), 4, u"<none>"}),
    vn::test::CaseName());

class DLFontsValueTest : public vn::test::SettingsTest {};

TEST_F(DLFontsValueTest, CorruptPrinterDataIsReadWithinItsBytes) {
    // Values of sizes around a row, of zeros and of text without any
    // terminator, read back from printer data.
    vn::test::TestPrinter p = InstallSmall();
    // 284 and 568 are one and two whole rows, and their neighbours fall just short of or just past
    // a row. The odd sizes also end in the middle of a character.
    for (DWORD size : {0u, 1u, 2u, 283u, 284u, 285u, 300u, 567u, 568u, 1001u}) {
        for (BYTE fill : {BYTE{0}, BYTE{':'}, BYTE{'A'}}) {
            std::vector<BYTE> value(size, fill);
            ASSERT_EQ(SetPrinterDataW(p.handle, u"DLFonts", REG_BINARY, value.data(), size), 0u);
            DWORD got = 0;
            LPBYTE t = CurrentDLFontTable(p.handle, &got);
            // An empty value reads back as null, so there is neither a table to search nor a
            // buffer to free.
            if (size == 0) {
                EXPECT_EQ(t, nullptr);
                continue;
            }
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(got, size);
            for (int mode = 0; mode < 4; ++mode) {
                // Mask 0xFF accepts any style number from 1 to 255, so the mask cannot be what
                // hides a wrong hit.
                LPVOID r = FindDLFont(reinterpret_cast<LPWSTR>(t), mode, u"A", 0xFF, got);
                EXPECT_EQ(r, nullptr) << size << " " << int(fill) << " " << mode;
                if (mode >= 2) DRVLIB_FreeBuffer(r);
            }
            // The table is a copy owned by the caller and has to outlive the lookups above.
            DRVLIB_FreeBuffer(t);
        }
    }
}

// "TTSubstTable": rows of a TrueType face and a device face, 32 characters
// each.
Table SubstRow(const std::u16string& tt, const std::u16string& dev) {
    Table row(kSubstRowBytes / 2, u'\0');
    // A face of 32 characters fills its half of the row and leaves no NUL. The cut at 32 keeps the
    // TrueType face from running into the device face, which starts at character 32.
    std::copy(tt.begin(), tt.begin() + std::min<size_t>(tt.size(), 32), row.begin());
    std::copy(dev.begin(), dev.begin() + std::min<size_t>(dev.size(), 32), row.begin() + 32);
    return row;
}

// The order of the rows matters: the unterminated row stands before Courier New, and the empty row
// before After End.
TEST(TrueTypeSubst, FindsTheDeviceFaceOfWholeSoundRows) {
    Table t;
    for (const Table& r : {SubstRow(u"Arial", u"Univers"), SubstRow(u"Times New Roman", u"CG Times"),
                           SubstRow(u"Broken", std::u16string(32, u'X')), SubstRow(u"Courier New", u"Courier"),
                           SubstRow(u"", u""), SubstRow(u"After End", u"Nothing")})
        t.insert(t.end(), r.begin(), r.end());
    const DWORD size = static_cast<DWORD>(t.size() * 2);
    auto find = [&](const std::u16string& face, DWORD bytes) {
        LPCWSTR d = FindTrueTypeSubst(t.data(), bytes, face.c_str());
        return d ? std::u16string(d) : std::u16string(u"<none>");
    };
    EXPECT_EQ(find(u"Times New Roman", size), u"CG Times");
    // Found behind the Broken row, so an unusable row is passed over and does not end the search.
    EXPECT_EQ(find(u"Courier New", size), u"Courier");
    EXPECT_EQ(find(u"Broken", size), u"<none>");      // its device face has no terminator
    EXPECT_EQ(find(u"After End", size), u"<none>");   // behind the empty row
    EXPECT_EQ(find(u"Arial Black", size), u"<none>");
    // 4 * 128 - 1 = 511 bytes hold three whole rows, and Courier New is in the fourth.
    EXPECT_EQ(find(u"Courier New", 4 * kSubstRowBytes - 1), u"<none>");  // not a whole row
    EXPECT_EQ(find(u"Arial", kSubstRowBytes), u"Univers");
    EXPECT_EQ(FindTrueTypeSubst(t.data(), size, nullptr), nullptr);
    // A 32-character TrueType face compares over its 32 characters.
    Table longFace = SubstRow(std::u16string(32, u'L'), u"Dev");
    // The face asked for has 36 characters, but only the 32 that the row can hold are compared, so
    // it still matches.
    EXPECT_NE(FindTrueTypeSubst(longFace.data(), kSubstRowBytes, (std::u16string(32, u'L') + u"more").c_str()),
              nullptr);
}

}  // namespace
