// The table over the installed sample printer: defaults at the first load,
// the stored forms, reloads, and hostile device profiles.
#include <gtest/gtest.h>

#include <cstring>

#include "fontsub_support.h"
#include "settings/fontsub.h"
#include "vnplat/profile.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

using ChoiceList = std::vector<std::pair<std::u16string, std::u16string>>;

// Each family takes a different way through the match, and three of them get a device: Helv,
// Symbol and Times New Roman. Arial fails on weight, since (700 - 400) >> 5 is 9 and only a score
// of 0 or 1 is taken. The tests index the choices in sorted order: Arial 0, Helv 1, Symbol 2, Test
// Sans 3, Times New Roman 4, Wingdings 5.
const std::vector<TestFamily> kFamilies = {
    {u"Times New Roman", 0x0100},            // roman: the device family of its name
    {u"Helv", 0x0800},                       // swiss: an alias of Univers
    {u"Arial", 0x0800, 700},                 // the device Arial is regular: weights 300 apart
    {u"Symbol", 0x0100, 400, false, true},   // symbol charset like the device's
    {u"Wingdings", 0x0800},                  // ANSI charset: the device's is symbol
    {u"Test Sans", 0x0800},                  // no name or alias of a device family
};

// These tests write a profile, load the table, compare the choices and sometimes store them again.
// The loaded table is shared by the whole process through hFontSubs, so a test that changes the
// profile must free the table before the next load can see the change. Stored choices go both to
// the profile, as text, and to the printer data, as fixed-size rows.
class FontSubTableTest : public FontSubTest {};

TEST_F(FontSubTableTest, FirstLoadStoresTheDefaultMatches) {
    Install(kFamilies);
    // The profile has a foreign section but no substitution count, so the load has to work out the
    // defaults and store them without losing that section.
    WriteProfile("[Watermarks]\r\nCount=1\r\n");
    ASSERT_NE(LoadFontSubTable(&Devmode()), nullptr);
    EXPECT_EQ(Devmode().hFontSubTable, hFontSubs);
    // An empty second name means the family stays TrueType.
    EXPECT_EQ(Choices(), (ChoiceList{{u"Arial", u""},
                                  {u"Helv", u"Univers"},
                                  {u"Symbol", u"Symbol"},
                                  {u"Test Sans", u""},
                                  {u"Times New Roman", u"Times New Roman"},
                                  {u"Wingdings", u""}}));
    // With a null buffer the call still returns the number of device families.
    EXPECT_EQ(GetDeviceFontList(&Devmode(), nullptr), 17);
    EXPECT_EQ(Profile(),
              "[Watermarks]\r\nCount=1\r\n[SubFontCount]\r\nCount=3\r\n[SubFonts]\r\n"
              "Helv=Univers\r\nSymbol=Symbol\r\nTimes New Roman=Times New Roman\r\n");
    std::vector<BYTE> table;
    ASSERT_TRUE(StoredTable(&table));
    // Three rows of two names, each 32 characters of 2 bytes, make 3 * 2 * 64 = 384 bytes.
    ASSERT_EQ(table.size(), 384u);
    const char16_t* names[][2] = {{u"Helv", u"Univers"}, {u"Symbol", u"Symbol"}, {u"Times New Roman", u"Times New Roman"}};
    for (int r = 0; r < 3; ++r)
        for (int side = 0; side < 2; ++side) {
            // The slot is zeroed first, so the comparison also covers the padding behind each
            // name. A row takes 128 bytes with the device name in its second half; the device of
            // row 2 starts at 128 * 2 + 64 = 320.
            WCHAR slot[FS_NAME_CHARS] = {};
            std::memcpy(slot, names[r][side], std::char_traits<char16_t>::length(names[r][side]) * 2);
            EXPECT_EQ(std::memcmp(table.data() + 128 * r + 64 * side, slot, 64), 0) << r << " " << side;
        }
    // The table stays for the process; a second devmode gets the same one.
    DRIVERDEVMODE other = Devmode();
    // The copied handle is cleared so that the load has to fill it in again.
    other.hFontSubTable = 0;
    EXPECT_EQ(LoadFontSubTable(&other), LoadFontSubTable(&Devmode()));
    EXPECT_EQ(other.hFontSubTable, hFontSubs);
    // The free clears the process handle as well as the one in the devmode.
    FreeFontSubTable(&Devmode());
    EXPECT_EQ(hFontSubs, 0u);
    EXPECT_EQ(Devmode().hFontSubTable, 0u);
}

TEST_F(FontSubTableTest, StoredChoicesAndReloads) {
    Install(kFamilies);
    // A count of 0 is a stored choice and not a missing one: the Arial row behind it is not read
    // and no defaults are made. In the second case the quotes around CG Times are not part of the
    // name.
    struct Case {
        const char* name;
        std::string profile;
        ChoiceList expect;
    } cases[] = {
        {"count 0 keeps every family TrueType",
         "[SubFontCount]\r\nCount=0\r\n[SubFonts]\r\nArial=Arial\r\n",
         {{u"Arial", u""}, {u"Helv", u""}, {u"Symbol", u""}, {u"Test Sans", u""}, {u"Times New Roman", u""},
          {u"Wingdings", u""}}},
        {"a vanished device or TrueType family is ignored",
         "[SubFontCount]\r\nCount=3\r\n[SubFonts]\r\nGone Family=Arial\r\nArial=No Such Device\r\n"
         "Times New Roman=\"CG Times\"\r\n",
         {{u"Arial", u""}, {u"Helv", u""}, {u"Symbol", u""}, {u"Test Sans", u""},
          {u"Times New Roman", u"CG Times"}, {u"Wingdings", u""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(c.profile);
        ASSERT_NE(LoadFontSubTable(&Devmode()), nullptr);
        EXPECT_EQ(Choices(), c.expect);
        EXPECT_EQ(Profile(), c.profile);  // loading stored choices writes nothing
        std::vector<BYTE> table;
        // Loading leaves the printer data alone too, so no table exists there yet.
        EXPECT_FALSE(StoredTable(&table));
        // A null devmode still frees the process table, which makes the next round read its own
        // profile.
        FreeFontSubTable(nullptr);
    }
    // The next store drops the rows of families no longer installed.
    ASSERT_NE(LoadFontSubTable(&Devmode()), nullptr);
    std::vector<LONG> idx(6);
    // This fills one device position for each TrueType family, in sorted order, with -1 for a
    // family that stays TrueType. The update below takes the same array.
    GetHostFontList(&Devmode(), nullptr, idx.data());
    // The result is the number of rows stored. Of the three rows in the profile only Times New
    // Roman names both an installed family and an existing device.
    EXPECT_EQ(UpdateFontSubList(&Devmode(), idx.data()), 1);
    EXPECT_EQ(Profile(), "[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nTimes New Roman=CG Times\r\n");
    // No substitute at all: count 0, an empty section, an empty value.
    std::fill(idx.begin(), idx.end(), -1);
    EXPECT_EQ(UpdateFontSubList(&Devmode(), idx.data()), 0);
    EXPECT_EQ(Profile(), "[SubFontCount]\r\nCount=0\r\n[SubFonts]\r\n");
    // The vector starts with one byte, so finding it empty shows that an empty value was read and
    // not that nothing happened.
    std::vector<BYTE> table{1};
    EXPECT_TRUE(StoredTable(&table));
    EXPECT_TRUE(table.empty());
}

TEST_F(FontSubTableTest, HostileProfiles) {
    Install(kFamilies);
    // Neither row equals a default match, so the choices show whether the rows or the defaults
    // were used.
    const std::string rows = "[SubFonts]\r\nTimes New Roman=CG Times\r\nArial=Univers\r\n";
    // The key starts with an installed family name but is longer than a 32-character slot. It must
    // not select anything for Times New Roman.
    const std::string key40 = "Times New Roman 0123456789012345678901234";
    // The count limits how many rows are taken but must not decide how much memory is used. At 128
    // bytes a row, 2^26 rows would need 2^33 bytes, which wraps to 0 in 32 bits. A count that is
    // no number reads as 0, so both families stay TrueType.
    struct Case {
        const char* name;
        std::string profile;
        std::u16string times, arial;  // choices of the two families
    } cases[] = {
        {"count -5 heals to the defaults", "[SubFontCount]\r\nCount=-5\r\n" + rows, u"Times New Roman", u""},
        {"count 2^26", "[SubFontCount]\r\nCount=67108864\r\n" + rows, u"CG Times", u"Univers"},
        {"count 2^31 - 1", "[SubFontCount]\r\nCount=2147483647\r\n" + rows, u"CG Times", u"Univers"},
        {"a count that is no number", "[SubFontCount]\r\nCount=many\r\n" + rows, u"", u""},
        {"fewer rows taken than keys", "[SubFontCount]\r\nCount=1\r\n" + rows, u"CG Times", u""},
        {"a 40-character key", "[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\n" + key40 + "=CG Times\r\n", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(c.profile);
        ASSERT_NE(LoadFontSubTable(&Devmode()), nullptr);
        const ChoiceList got = Choices();
        // The size is asserted because the next lines index into the list.
        ASSERT_EQ(got.size(), 6u);
        EXPECT_EQ(got[4].second, c.times);
        EXPECT_EQ(got[0].second, c.arial);
        // Only a count below 0 writes the profile (the defaults).
        EXPECT_EQ(Profile().find("Count=3\r\n") != std::string::npos, c.profile.find("-5") != std::string::npos);
        FreeFontSubTable(nullptr);
    }

    // 100,000 keys with the largest count: loads and stores.
    std::string big = "[SubFontCount]\r\nCount=2147483647\r\n[SubFonts]\r\n";
    // The one usable row comes after 100,000 others, so it is found only if the load reads through
    // to the last key.
    for (int i = 0; i < 100000; ++i) big += "Family " + std::to_string(i) + "=CG Times\r\n";
    big += "Helv=Univers\r\n";
    WriteProfile(big);
    ASSERT_NE(LoadFontSubTable(&Devmode()), nullptr);
    EXPECT_EQ(Choices()[1].second, u"Univers");
    std::vector<LONG> idx(6);
    GetHostFontList(&Devmode(), nullptr, idx.data());
    // The store keeps only the row of an installed family, and the 100,000 others disappear from
    // the profile.
    EXPECT_EQ(UpdateFontSubList(&Devmode(), idx.data()), 1);
    EXPECT_EQ(Profile(), "[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nHelv=Univers\r\n");
}

TEST_F(FontSubTableTest, TheWriterRefusesNamesThatWouldNotReadBack) {
    Install({});
    // The first five pairs each break the line format in one way: a line break or an equals sign
    // in the key, a key that begins like a section or a comment, and a carriage return in the
    // value. The sixth is good.
    const char16_t* pairs[][2] = {{u"Line\nBreak", u"Arial"}, {u"A=B", u"Arial"},  {u"[Section", u"Arial"},
                                  {u";Comment", u"Arial"},    {u"Good", u"Bad\rValue"}, {u"Fine", u"Arial"}};
    // Each row is two slots, key then device, so row r starts at slot 2 * r. The zero fill ends
    // the names.
    std::vector<WCHAR> rows(6 * 2 * FS_NAME_CHARS, 0);
    for (int r = 0; r < 6; ++r)
        for (int side = 0; side < 2; ++side)
            std::memcpy(&rows[(2 * r + side) * FS_NAME_CHARS], pairs[r][side],
                        std::char_traits<char16_t>::length(pairs[r][side]) * 2);
    const std::u16string printer = FromUtf8(kSamplePrinter);
    // One row that would not read back refuses them all: the profile keeps
    // what it held, never a count without its rows.
    WriteProfile("[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nOld=Arial\r\n");
    const std::string before = Profile();
    for (int bad = 0; bad < 5; ++bad) {
        SCOPED_TRACE(bad);
        // Each bad row is paired with the good one, which sits at slot 10 (row 5). The good row
        // must not be written either, so the whole set has to be checked before the profile is
        // touched.
        std::vector<WCHAR> two(2 * 2 * FS_NAME_CHARS, 0);
        std::memcpy(two.data(), &rows[(2 * bad) * FS_NAME_CHARS], 2 * FS_NAME_CHARS * sizeof(WCHAR));
        std::memcpy(two.data() + 2 * FS_NAME_CHARS, &rows[10 * FS_NAME_CHARS], 2 * FS_NAME_CHARS * sizeof(WCHAR));
        EXPECT_FALSE(ProfileWriteSubs(printer.c_str(), two.data(), 2));
        EXPECT_EQ(Profile(), before);
    }
    EXPECT_FALSE(ProfileWriteSubs(printer.c_str(), rows.data(), 6));
    EXPECT_EQ(Profile(), before);
    // The good row alone is accepted and replaces the old section, which shows that the bad rows
    // caused the refusals.
    EXPECT_TRUE(ProfileWriteSubs(printer.c_str(), &rows[10 * FS_NAME_CHARS], 1));
    EXPECT_EQ(Profile(), "[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nFine=Arial\r\n");
    const std::u16string file = FromUtf8(ProfilePath());
    // Leading blanks do not hide the bracket: they are dropped on reading, and the line would then
    // look like a section. A bracket later in the key is harmless, and so are ';' and '=' in the
    // value, because the first '=' ends the key.
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"  [x", u"v", file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"x[", u"v;=", file.c_str()));
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// One report of the enumeration, with the name copied so that it outlives the callback.
struct Seen {
    std::u16string name;
    DWORD type;
    BYTE pitchAndFamily, charset;
};

// The data argument carries the address of the result vector. Returning nonzero keeps the
// enumeration going, and the last value returned becomes the result of EnumFontFamiliesW, hence
// the 1 expected there.
int Collect(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* tm, DWORD type, LPARAM data) {
    reinterpret_cast<std::vector<Seen>*>(data)->push_back(
        {font->elfLogFont.lfFaceName, type, tm->tmPitchAndFamily, tm->tmCharSet});
    return 1;
}

// The printer context reports each TrueType family once, with the family
// nibble from its OS/2 class or PANOSE, then the device families.
TEST_F(FontSubTableTest, PrinterContextFamilies) {
    // The high byte of the class selects the family nibble: 1 gives roman 0x10, 8 swiss 0x20, 10
    // script 0x40, and both 9 and 12 decorative 0x50. Sans Face is installed in two weights to
    // show that a family is reported once.
    Install({{u"Roman Face", 0x0105}, {u"Sans Face", 0x0801}, {u"Script Face", 0x0A00}, {u"Deco Face", 0x0900},
             {u"Sans Face", 0x0801, 700}, {u"Symbol Face", 0x0C00, 400, false, true}});
    AddFont({u"Mono Face", 0x0800}, "mono.ttf");
    {
        // A monospaced PANOSE proportion makes the face fixed pitch: modern.
        TtfRecipe r;
        r.family = r.fullName = u"Panose Mono";
        // The fourth PANOSE digit, 9, means monospaced, and the three equal advances agree with
        // it.
        r.panose = {2, 11, 6, 9, 0, 0, 0, 0, 0, 0};
        r.glyphs = {SimpleGlyph(), SimpleGlyph(), SimpleGlyph()};
        r.advances = {1000, 1000, 1000};
        const FontBytes b = BuildTtf(r);
        WriteTextFile(Root() + "/windows/fonts/panose.ttf", std::string(b.begin(), b.end()));
    }
    // A context needs the spooler driver and an installed printer. The driver name is matched
    // without regard to case, as the next call but one shows.
    EXPECT_EQ(CreateDCW(u"DISPLAY", u"Varno ColorLaser 9000", nullptr, nullptr), 0u);
    EXPECT_EQ(CreateDCW(u"WINSPOOL", u"No Such Printer", nullptr, nullptr), 0u);
    const HDC dc = CreateDCW(u"winspool", u"Varno ColorLaser 9000", nullptr, nullptr);
    ASSERT_NE(dc, 0u);
    std::vector<Seen> seen;
    EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, Collect, reinterpret_cast<LPARAM>(&seen)), 1);
    EXPECT_TRUE(DeleteDC(dc));
    // The first delete ends the handle, so a second one must fail.
    EXPECT_FALSE(DeleteDC(dc));
    // The low bits describe the kind of font, and TMPF_FIXED_PITCH is set for variable pitch,
    // against its name. So 0x27 is swiss 0x20 plus TrueType 4, vector 2 and variable pitch 1,
    // while the fixed Panose Mono is 0x36 without the last bit. Device fonts carry 8 instead: 0x19
    // for CG Times, and 0x38 for the fixed Courier.
    struct Expect {
        const char16_t* name;
        DWORD type;
        BYTE pitchAndFamily, charset;
    } expect[] = {
        {u"Roman Face", TRUETYPE_FONTTYPE, 0x17, 0},  {u"Sans Face", TRUETYPE_FONTTYPE, 0x27, 0},
        {u"Script Face", TRUETYPE_FONTTYPE, 0x47, 0}, {u"Deco Face", TRUETYPE_FONTTYPE, 0x57, 0},
        {u"Symbol Face", TRUETYPE_FONTTYPE, 0x57, 2}, {u"Mono Face", TRUETYPE_FONTTYPE, 0x27, 0},
        {u"Panose Mono", TRUETYPE_FONTTYPE, 0x36, 0},
        {u"CG Times", DEVICE_FONTTYPE, 0x19, 0},      {u"Courier", DEVICE_FONTTYPE, 0x38, 0},
        {u"Wingdings", DEVICE_FONTTYPE, 0x29, 2},
    };
    for (const Expect& e : expect) {
        SCOPED_TRACE(ToUtf8(e.name));
        int found = 0;
        for (const Seen& s : seen)
            if (s.name == e.name) {
                ++found;
                EXPECT_EQ(s.type, e.type);
                EXPECT_EQ(s.pitchAndFamily, e.pitchAndFamily);
                EXPECT_EQ(s.charset, e.charset);
            }
        // The count catches a family that is missing as well as one reported for each of its
        // weights.
        EXPECT_EQ(found, 1);
    }
    // Five distinct families come from the install and two from the fonts added after it, followed
    // by the 17 device families.
    EXPECT_EQ(seen.size(), 7u + 17u);
}

}  // namespace
}  // namespace vn::test
