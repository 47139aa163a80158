// The IFIMETRICS of the 45 resident fonts as GDI receives them from
// DrvQueryFont.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fonts/fonts_support.h"
#include "graphics/device/pdev.h"
#include "graphics/text/resfont.h"
#include "vnplat/kernel.h"
#include "vnplat/resource.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

// The offsets in IFIMETRICS count bytes from its start, so the pointer is moved as BYTE before it
// is read as WCHAR. The text must end in a zero.
std::string Name(const IFIMETRICS* ifi, LONG offset) {
    const auto* w = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + offset);
    return vn::ToUtf8(std::u16string(w));
}

// The family block: names up to the first empty one.
std::vector<std::string> Families(const IFIMETRICS* ifi) {
    // The step of size + 1 passes a name and its terminator. The walk ends only at an empty name,
    // so the block needs a further zero after its last name; a block that starts with a zero gives
    // an empty list.
    std::vector<std::string> out;
    const auto* w = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
    while (*w != 0) {
        const std::u16string s(w);
        out.push_back(vn::ToUtf8(s));
        w += s.size() + 1;
    }
    return out;
}

// Works out the expected metrics of each font from its kFonts row, so a wrong field is reported
// with the font's index.
TEST_F(FontTest, AllFortyFiveAsGdiSeesThem) {
    ASSERT_TRUE(Enable());
    ASSERT_EQ(info_.cFonts, 45u);
    for (ULONG i = 1; i <= 45; ++i) {
        SCOPED_TRACE(i);
        const FontRow& row = kFonts[i - 1];
        // Any value but 0 would do: it shows that the call itself clears the id.
        ULONG_PTR id = 77;
        const IFIMETRICS* ifi = DrvQueryFont(dhpdev_, 0, i, &id);
        ASSERT_NE(ifi, nullptr);
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(Name(ifi, ifi->dpwszFaceName), row.face);
        EXPECT_EQ(Name(ifi, ifi->dpwszUniqueName), row.face);
        EXPECT_EQ(Name(ifi, ifi->dpwszStyleName), row.style);
        const std::vector<std::string> families = Families(ifi);
        ASSERT_FALSE(families.empty());
        EXPECT_EQ(families[0], row.family);
        EXPECT_EQ(ifi->usWinWeight, row.weight);
        EXPECT_EQ(ifi->jWinCharSet, row.charset);
        // The table keeps the PFM form, where a low half of 0 means fixed pitch, while IFIMETRICS
        // uses 1 for fixed and 2 for variable. Courier's 0x30 thus becomes 0x31, and CG Times'
        // 0x11 becomes 0x12.
        const bool fixed = (row.pitchAndFamily & 0x0F) == 0;
        EXPECT_EQ(ifi->jWinPitchAndFamily, (row.pitchAndFamily & 0xF0) | (fixed ? 1 : 2));
        // Italic is 0x1, bold 0x20 and regular 0x40. CG Times Bold Italic gives 0x21; Coronet,
        // slanted at weight 400, gives 0x41.
        const USHORT selection = (row.italic ? 0x1 : 0) | (row.weight == 400 ? 0x40 : 0) | (row.weight > 400 ? 0x20 : 0);
        EXPECT_EQ(ifi->fsSelection, selection);
        EXPECT_EQ(ifi->fsType, 2u);
        EXPECT_EQ(ifi->flInfo, 0x82832u | 0x8000000u | (fixed ? 0x401000u : 0u));
        // Bytes 1 to 3 are serif style, weight and proportion; the initializer leaves the other
        // six after them at zero. Letter Gothic Bold gives 0, 0, 8, 9, and Arial gives 0, 11, 6,
        // 0.
        const BYTE panose[10] = {0, static_cast<BYTE>((row.pitchAndFamily & 0xF0) == 0x20 ? 11 : 0),
                                 static_cast<BYTE>(row.weight == 400 ? 6 : 8), static_cast<BYTE>(fixed ? 9 : 0)};
        EXPECT_EQ(std::memcmp(&ifi->panose, panose, 10), 0);
        // The strings follow the fixed part: family block, face, face, style.
        EXPECT_EQ(ifi->dpwszFamilyName, 184);
        // Two bytes a character, terminator included: "Courier" takes 2 * 8 = 16. The face name is
        // stored twice, so the same step leads from face to unique name and from there to style.
        const LONG faceBytes = 2 * static_cast<LONG>(std::strlen(row.face) + 1);
        EXPECT_EQ(ifi->dpwszUniqueName, ifi->dpwszFaceName + faceBytes);
        EXPECT_EQ(ifi->dpwszStyleName, ifi->dpwszUniqueName + faceBytes);
        const ULONG end = static_cast<ULONG>(ifi->dpwszStyleName) + 2 * static_cast<ULONG>(std::strlen(row.style) + 1);
        // The size is rounded up to a multiple of 4: an end at 250 gives 252, and one at 252
        // stays.
        EXPECT_EQ(ifi->cjThis, (end + 3) & ~3u);
        EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
        EXPECT_EQ(ifi->fwdLowestPPEm, 16);
        EXPECT_EQ(std::memcmp(ifi->achVendId, "Unkn", 4), 0);
        EXPECT_EQ(ifi->ptlCaret.x, ifi->lItalicAngle == 0 ? 0 : 1);
        EXPECT_EQ(ifi->rclFontBox.bottom, ifi->fwdWinDescender);
        EXPECT_GT(ifi->rclFontBox.bottom, 0);  // the descender as a positive number
        // The two descenders carry opposite signs, so they cannot stand in for each other.
        EXPECT_EQ(ifi->fwdMacDescender, -ifi->fwdWinDescender);
    }
    SetLastError(0);
    // The indices just outside 1 to 45. A refused call must still clear the id.
    for (ULONG bad : {0u, 46u}) {
        ULONG_PTR id = 77;
        EXPECT_EQ(DrvQueryFont(dhpdev_, 0, bad, &id), nullptr) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(id, 0u);
    }
}

TEST_F(FontTest, FamilyBlocksAndTheFirstFontInDetail) {
    ASSERT_TRUE(Enable());
    // Index 13: the condensed family's four names (not the face name) and
    // two closing zeros.
    const IFIMETRICS* cnd = DrvQueryFont(dhpdev_, 0, 13, nullptr);
    ASSERT_NE(cnd, nullptr);
    EXPECT_EQ(Families(cnd), (std::vector<std::string>{"Univers Condensed", "Univers Cd (WN)", "Univers Cd (W1)",
                                                       "Universe Condensed"}));
    const auto* w = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(cnd) + cnd->dpwszFamilyName);
    const LONG block = cnd->dpwszFaceName - cnd->dpwszFamilyName;
    // The lengths with their terminators: 17 + 1, 15 + 1, 15 + 1 and 18 + 1 make 69 characters, or
    // 138 bytes, and the two closing zeros bring the block to 142. The last three characters,
    // w[68] to w[70], are therefore all zero.
    EXPECT_EQ(block, 2 * (18 + 16 + 16 + 19) + 4);
    EXPECT_EQ(w[block / 2 - 1], 0);
    EXPECT_EQ(w[block / 2 - 2], 0);
    EXPECT_EQ(w[block / 2 - 3], 0);  // the last name's own terminator
    const IFIMETRICS* garamond = DrvQueryFont(dhpdev_, 0, 26, nullptr);
    ASSERT_NE(garamond, nullptr);
    EXPECT_EQ(Families(garamond), (std::vector<std::string>{"Garamond", "Garmond (WN)", "Garmond (W1)", "ITC Garamond",
                                                            "Garamond (US)", "Garamond (R8)", "Garamond (E1)",
                                                            "AGaramond"}));

    const IFIMETRICS* t = DrvQueryFont(dhpdev_, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    // The ascender is a sum of two parts, 1779, and the same figure returns as the typographic
    // ascender and as the top of the font box.
    EXPECT_EQ(t->fwdWinAscender, 1370 + 409);
    EXPECT_EQ(t->fwdTypoAscender, 1779);
    EXPECT_EQ(t->fwdWinDescender, 439);
    EXPECT_EQ(t->fwdAveCharWidth, 837);
    EXPECT_EQ(t->fwdMaxCharInc, 2453);
    EXPECT_EQ(t->fwdCapHeight, 1364);
    EXPECT_EQ(t->fwdXHeight, 934);
    EXPECT_EQ(t->fwdSuperscriptYOffset, 429);
    EXPECT_EQ(t->fwdSubscriptYOffset, 439);
    EXPECT_EQ(t->fwdSubscriptYSize, 2048);
    EXPECT_EQ(t->fwdUnderscoreSize, 132);
    // Negative because it lies below the baseline: -124 units.
    EXPECT_EQ(t->fwdUnderscorePosition, -256 + 132);
    EXPECT_EQ(t->fwdStrikeoutSize, 233);
    EXPECT_EQ(t->fwdStrikeoutPosition, 467);
    EXPECT_EQ(t->rclFontBox.left, 0);
    EXPECT_EQ(t->rclFontBox.top, 1779);
    EXPECT_EQ(t->rclFontBox.right, 2453);
    EXPECT_EQ(t->rclFontBox.bottom, 439);
    EXPECT_EQ(t->cKerningPairs, 481u);
    EXPECT_EQ(t->chFirstChar, 0);
    EXPECT_EQ(t->chLastChar, 255);
    EXPECT_EQ(t->chDefaultChar, 0x20);
    EXPECT_EQ(t->chBreakChar, 32);
    EXPECT_EQ(t->wcBreakChar, u' ');
    EXPECT_EQ(t->wcFirstChar, 0);
    EXPECT_EQ(t->wcLastChar, 0x2122);  // the trade mark sign at code 153
    EXPECT_EQ(t->ptlBaseline.x, 1);
    EXPECT_EQ(t->ptlBaseline.y, 0);
    EXPECT_EQ(t->ptlAspect.x, 600);
    EXPECT_EQ(t->ptlAspect.y, 600);
    EXPECT_EQ(t->ptlCaret.y, 1);
    // Coronet slants: its angle and caret.
    const IFIMETRICS* coronet = DrvQueryFont(dhpdev_, 0, 23, nullptr);
    ASSERT_NE(coronet, nullptr);
    EXPECT_EQ(coronet->lItalicAngle, 1300);
    EXPECT_EQ(coronet->ptlCaret.x, 1);
    EXPECT_EQ(coronet->ptlCaret.y, 2);
    EXPECT_EQ(coronet->fsSelection, 0x41);  // italic, regular weight
    // Wingdings: symbol charset.
    const IFIMETRICS* wing = DrvQueryFont(dhpdev_, 0, 45, nullptr);
    ASSERT_NE(wing, nullptr);
    EXPECT_EQ(wing->jWinCharSet, 2);
}

// Feeds damaged copies of a real font resource to PCLBuildNtmFromPfm, which must return null for
// each instead of following a bad size or offset.
TEST_F(FontTest, MalformedResourcesAreRefusedWithoutReadingPastThem) {
    ASSERT_TRUE(Enable());
    const HRSRC found = FindResourceW(GraphModule(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(258));
    ASSERT_NE(found, 0u);
    const DWORD size = SizeofResource(GraphModule(), found);
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(GraphModule(), found)));
    ASSERT_NE(data, nullptr);
    // The undamaged resource has to build first; otherwise the refusals below could come from the
    // data itself and not from the damage.
    NTM* whole = PCLBuildNtmFromPfm(Pdev(), data, size, 1);
    ASSERT_NE(whole, nullptr);
    FreeFont(whole);
    struct Case {
        const char* what;
        std::vector<std::pair<DWORD, BYTE>> edits;
        DWORD size;  // bytes handed over
    };
    // Position 633: the 117-byte header, 257 widths of two bytes (514) and a two-byte size field
    // come before the metrics offset. Offsets are stored low byte first, so 0x7F at etmAt + 3 sets
    // the top byte and points far past the resource. The family offset at 105 to 108 is damaged
    // the same way, or set to 10, which falls inside the header.
    const DWORD etmAt = 117 + 2 * 257 + 2;
    const Case cases[] = {
        {"header cut short", {}, 116},
        {"widths cut short", {}, 117 + 2 * 200},
        {"metrics cut short", {}, 117 + 2 * 257 + 30 + 20},
        {"first code above the last", {{95, 200}}, size},
        {"metrics offset past the end", {{etmAt + 3, 0x7F}}, size},
        {"family offset past the end", {{108, 0x7F}}, size},
        {"family offset into the header", {{105, 10}, {106, 0}, {107, 0}, {108, 0}}, size},
    };
    for (const Case& c : cases) {
        // Each copy sits alone in its own block, so that a read past it is
        // caught by the sanitizers.
        std::vector<BYTE> copy(data, data + c.size);
        // The edits touch only this copy, so the next case starts from the intact resource. Each
        // case with edits keeps the full size, which leaves its positions inside the copy.
        for (auto [at, value] : c.edits) copy[at] = value;
        EXPECT_EQ(PCLBuildNtmFromPfm(Pdev(), copy.data(), c.size, 1), nullptr) << c.what;
    }
}

}  // namespace
}  // namespace vn::test
