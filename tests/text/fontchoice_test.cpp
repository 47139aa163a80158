// Which font prints a string and the selection bytes: ForceROM scoring,
// UserSub rows, stored printer fonts from "DLFonts", the selection cache
// and the soft-font table's growth.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/ddi/ddientry.h"
#include "graphics/ddi/devstate.h"
#include "graphics/device/pdev.h"
#include "graphics/text/fonts.h"
#include "settings/prndata.h"
#include "text/text_support.h"

namespace vn::test {
namespace {

const IFIMETRICS* ResidentIfi(DHPDEV dhpdev, ULONG face) { return DrvQueryFont(dhpdev, 0, face, nullptr); }

std::vector<BYTE> Rows(const std::vector<std::pair<std::u16string, std::u16string>>& rows) {
    std::vector<BYTE> out;
    for (const auto& [tt, device] : rows) {
        std::vector<WCHAR> row(kSubstRowBytes / 2, 0);
        std::copy(tt.begin(), tt.end(), row.begin());
        std::copy(device.begin(), device.end(), row.begin() + kSubstFaceChars);
        const auto* b = reinterpret_cast<const BYTE*>(row.data());
        out.insert(out.end(), b, b + kSubstRowBytes);
    }
    return out;
}

std::vector<BYTE> DLFontRow(const std::u16string& text) {
    std::vector<WCHAR> row(kDLFontRowChars, 0);
    std::copy(text.begin(), text.end(), row.begin());
    const auto* b = reinterpret_cast<const BYTE*>(row.data());
    return std::vector<BYTE>(b, b + kDLFontRowBytes);
}

struct ForceRomCase {
    const char* what;
    ULONG base;               // resident font whose metrics the TrueType face copies
    std::u16string family;
    BYTE charset;             // 0xFF: as the base
    bool zeroMetrics;         // weight, angle, widths and heights 0
    ULONG lowest, highest;    // the chosen index lies here
};

TEST_F(TextTest, ForceRomScoresCharsetThenNameThenMetrics) {
    ASSERT_TRUE(Start(FONTMAP_FORCE_ROM));
    const ForceRomCase cases[] = {
        {"exact metrics of Arial", 36, u"Arial", 0xFF, false, 36, 36},
        {"exact metrics of Arial Bold", 38, u"Arial", 0xFF, false, 38, 38},
        {"the name outweighs CG Times metrics", 1, u"Arial", 0xFF, false, 36, 39},
        {"a longer name that begins with the family", 36, u"Arial Narrow", 0xFF, false, 36, 36},
        {"the charset outweighs the name", 36, u"Arial", 2, false, 40, 45},
        {"equal scores go to the lower index", 9, u"Courier", 0xFF, true, 9, 9},
        {"no resident name: metrics decide", 5, u"Zzz", 0xFF, false, 5, 5},
    };
    for (const ForceRomCase& c : cases) {
        IFIMETRICS ifi = *ResidentIfi(dhpdev_, c.base);
        if (c.charset != 0xFF) ifi.jWinCharSet = c.charset;
        if (c.zeroMetrics) {
            ifi.usWinWeight = 0;
            ifi.lItalicAngle = 0;
            ifi.fwdAveCharWidth = ifi.fwdMaxCharInc = ifi.fwdCapHeight = ifi.fwdXHeight = 0;
        }
        FONTOBJ* tt = TrueType(&ifi, c.family, 12, 7);
        TextFontInfo info{};
        const ULONG face = SubstituteIFace(Pdev(), tt, FONTMAP_FORCE_ROM, &info);
        EXPECT_GE(face, c.lowest) << c.what;
        EXPECT_LE(face, c.highest) << c.what;
    }
    // The charset case is a charset-2 font: Symbol and Wingdings only.
    IFIMETRICS sym = *ResidentIfi(dhpdev_, 36);
    sym.jWinCharSet = 2;
    TextFontInfo info{};
    const ULONG face = SubstituteIFace(Pdev(), TrueType(&sym, u"Arial", 12, 7), FONTMAP_FORCE_ROM, &info);
    EXPECT_TRUE(face == 40 || face == 45) << face;

    // A device font is never replaced.
    TextFontInfo deviceInfo{};
    EXPECT_EQ(SubstituteIFace(Pdev(), Resident(9, 12), FONTMAP_FORCE_ROM, &deviceInfo), 0u);
}

TEST_F(TextTest, ForceRomSelectsTheResidentFontAndDropsExplicitPlacement) {
    ASSERT_TRUE(Start(FONTMAP_FORCE_ROM));
    FONTOBJ* tt = TrueType(ResidentIfi(dhpdev_, 36), u"Arial", 12, 7);
    std::string out;
    Str s;
    s.text = u"AAA";
    s.step = 97;  // not Arial's advance: explicit placement would move the cursor
    ASSERT_TRUE(Draw(tt, s, &out));
    EXPECT_NE(out.find("\x1b(19U\x1b(s1p12.00v0s0b16602T"), std::string::npos);
    EXPECT_NE(out.find("\x1b*p600x600YAAA"), std::string::npos) << "a substituted font prints at its own advances";
}

TEST_F(TextTest, UserSubstitutionRows) {
    ASSERT_TRUE(Start(FONTMAP_USER_SUB));
    StoreData(u"TTSubstTable", Rows({{u"Times New Roman", u"CG Times"}, {u"Arial", u"Helvetica"}}));
    struct Case {
        const char* what;
        std::u16string family;
        USHORT fsSelection;
        FLONG simulations;
        ULONG want;
    } cases[] = {
        {"bold italic", u"Times New Roman", FM_SEL_BOLD | FM_SEL_ITALIC, 0, 4},
        {"regular", u"Times New Roman", 0, 0, 1},
        {"simulated bold", u"Times New Roman", 0, FO_SIM_BOLD, 3},
        {"simulated italic on bold", u"Times New Roman", FM_SEL_BOLD, FO_SIM_ITALIC, 4},
        {"a device face with no resident family", u"Arial", 0, 0, 0},
        {"no row", u"Garamond Premier", 0, 0, 0},
    };
    for (const Case& c : cases) {
        IFIMETRICS ifi = *ResidentIfi(dhpdev_, 41);
        ifi.fsSelection = c.fsSelection;
        TextFontInfo info{};
        EXPECT_EQ(SubstituteIFace(Pdev(), TrueType(&ifi, c.family, 12, 7, c.simulations), FONTMAP_USER_SUB, &info),
                  c.want)
            << c.what;
    }
    // A face without a row prints as TrueType: here (download method 0) a
    // bitmap soft font of its own, made current by ID.
    std::string out;
    Str s;
    s.text = u"x";
    EXPECT_TRUE(Draw(TrueType(ResidentIfi(dhpdev_, 41), u"Garamond Premier", 12, 7), s, &out));
    EXPECT_NE(out.find("\x1b*c50D\x1b)s"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b(50X"), std::string::npos) << out;
}

TEST_F(TextTest, StoredPrinterFontsByStyle) {
    ASSERT_TRUE(Start(0));  // AutoMatchROM: only "DLFonts" is consulted
    StoreData(u"DLFonts", DLFontRow(u"Arial:1,Regular;4,Bold"));
    const IFIMETRICS* arial = ResidentIfi(dhpdev_, 36);
    Str s;
    s.text = u"Hi";
    std::string out;
    ASSERT_TRUE(Draw(TrueType(arial, u"Arial", 12, 77), s, &out));
    EXPECT_NE(out.find("\x1b(19U\x1b*c50D\x1b&n14W\x01" "Arial Regular\x1b(s12.00V\x1b(50X"), std::string::npos)
        << out;
    // A simulated bold realization of the same file is another stored font,
    // not the regular one made from that file.
    ASSERT_TRUE(Draw(TrueType(arial, u"Arial", 12, 77, FO_SIM_BOLD), s, &out));
    EXPECT_NE(out.find("\x1b*c51D\x1b&n11W\x01" "Arial Bold"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b(51X"), std::string::npos);
    // The regular font again: selected by its ID, not stored again.
    ASSERT_TRUE(Draw(TrueType(arial, u"Arial", 12, 77), s, &out));
    EXPECT_NE(out.find("\x1b*c50D\x1b(50X"), std::string::npos) << out;
    EXPECT_EQ(out.find("&n"), std::string::npos);
    EXPECT_EQ(Pdev()->softFontCount, 2u);
    // Without a row for the style the TrueType face is drawn as TrueType (a
    // soft font of its own, ID 52); ForceROM scoring is not used.
    EXPECT_TRUE(Draw(TrueType(arial, u"Arial", 12, 77, FO_SIM_ITALIC), s, &out));
    EXPECT_NE(out.find("\x1b*c52D\x1b)s"), std::string::npos) << out;
    EXPECT_EQ(out.find("&n"), std::string::npos);
}

TEST_F(TextTest, SelectionCache) {
    ASSERT_TRUE(Start());
    std::string out;
    Str s;
    s.text = u"a";
    FONTOBJ* symbol = Resident(40, 12);
    FONTOBJ* courier = Resident(9, 12);
    ASSERT_TRUE(Draw(symbol, s, &out));
    EXPECT_NE(out.find("\x1b(19M\x1b(s1p12.00v0s0b16686T"), std::string::npos) << out;
    ASSERT_TRUE(Draw(courier, s, &out));
    // The pitch constant: Courier at 12 points is 10.04 characters an inch.
    EXPECT_NE(out.find("\x1b(19U\x1b(s0p10.04h0s0b4099T"), std::string::npos) << out;
    ASSERT_TRUE(Draw(courier, s, &out));
    EXPECT_EQ(out.find("\x1b("), std::string::npos) << "the same font twice selects once";
    // Once the size is unknown (as after a soft font) only the size is sent.
    Pdev()->pointSize = 0;
    Pdev()->pclPitch = 0;
    ASSERT_TRUE(Draw(courier, s, &out));
    EXPECT_NE(out.find("\x1b(s10.04H\x1b(s12.00V"), std::string::npos) << out;
    EXPECT_EQ(out.find("4099T"), std::string::npos) << "only the size is sent";
    FONTOBJ* courier10 = Resident(9, 10);
    // The page-end reset of a sorted job forgets everything.
    DefaultDevice(Pdev(), FALSE);
    ASSERT_TRUE(Draw(courier10, s, &out));
    EXPECT_NE(out.find("\x1b(19U\x1b(s0p12.04h0s0b4099T"), std::string::npos) << out;
}

// Each document header resets the printer, which forgets its font: the
// first string of a second document on the same device context selects its
// font and size again, while a later page of the same document needs
// neither.
TEST_F(TextTest, EachDocumentSelectsItsFontAgain) {
    ASSERT_TRUE(Start());
    drawAtDdi_ = true;
    FONTOBJ* courier = Resident(9, 12);
    Str s;
    s.text = u"a";
    WCHAR name[] = u"Doc";
    for (int doc = 0; doc < 2; ++doc) {
        SCOPED_TRACE(doc);
        ASSERT_TRUE(DrvStartDoc(Surface(), name, 1));
        for (int page = 0; page < 2; ++page) {
            SCOPED_TRACE(page);
            ASSERT_TRUE(DrvStartPage(Surface()));
            std::string out;
            ASSERT_TRUE(Draw(courier, s, &out));
            EXPECT_EQ(out.find("\x1b(19U\x1b(s0p10.04h0s0b4099T") != std::string::npos, page == 0) << out;
            ASSERT_TRUE(DrvSendPage(Surface()));
        }
        ASSERT_TRUE(DrvEndDoc(Surface(), 0));
    }
}

TEST_F(TextTest, ResidentIdentityAndSoftFontIdDoNotCollide) {
    ASSERT_TRUE(Start());
    FONTOBJ* courier = Resident(9, 12);
    // The last font selected by ID had the number of this realization.
    Pdev()->fontId = static_cast<LONG>(courier->iUniq);
    Pdev()->fontIdKind = FONTID_SOFT;
    Pdev()->pointSize = 1200;
    Pdev()->pclSymbolSet = 629;
    std::string out;
    Str s;
    s.text = u"a";
    ASSERT_TRUE(Draw(courier, s, &out));
    EXPECT_NE(out.find("\x1b(s0p10.04h0s0b4099T"), std::string::npos) << out;
    EXPECT_EQ(Pdev()->fontIdKind, FONTID_RESIDENT);
    // And the reverse: a soft font whose ID equals the resident iUniq is
    // selected by ID although the number is current.
    ASSERT_TRUE(PCLSelectFontID(Pdev(), static_cast<LONG>(courier->iUniq)));
    EXPECT_EQ(Pdev()->fontIdKind, FONTID_SOFT);
}

TEST_F(TextTest, SoftFontTableGrowsThenStartsOver) {
    ASSERT_TRUE(Start());
    PDEV* pdev = Pdev();
    ASSERT_TRUE(InitDLFontMem(pdev, PDEV_SOFTFONT_START_CAPACITY));
    for (DWORD i = 1; i <= 5; ++i) ASSERT_TRUE(PCLCheckFontMemory(pdev));
    EXPECT_EQ(pdev->softFontCapacity, 5u);
    DLFontAt(pdev, 4)->fontId = 54;
    ASSERT_TRUE(PCLCheckFontMemory(pdev));
    EXPECT_EQ(pdev->softFontCapacity, 10u);
    EXPECT_EQ(DLFontAt(pdev, 4)->fontId, 54) << "entries survive the growth";
    for (DWORD i = 7; i <= DLFONT_MAX_ENTRIES; ++i) ASSERT_TRUE(PCLCheckFontMemory(pdev));
    EXPECT_EQ(pdev->softFontCount, 110u);
    EXPECT_EQ(Take().find("\x1b*c1F"), std::string::npos);
    ASSERT_TRUE(PCLCheckFontMemory(pdev));
    EXPECT_EQ(pdev->softFontCount, 1u);
    EXPECT_EQ(pdev->softFontCapacity, 5u);
    EXPECT_EQ(Take(), "\x1b*c1F");
}

}  // namespace
}  // namespace vn::test
