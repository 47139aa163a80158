// TrueType realizations of the fonts folder: the face chosen for a name and
// style with its simulations, the font file and IFIMETRICS, the numbering
// of files and realizations, and the rendered glyph data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/machine_root.h"
#include "support/ttf_writer.h"
#include "vnplat/fonts.h"
#include "vnplat/gdi.h"
#include "vnplat/gdi_ttfont.h"
#include "vnplat/machine.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

// Dots per font unit for 12 points at 600 dpi and 2048 units an em.
constexpr float kScale = 100.0f / 2048.0f;

TtfRecipe Face(const std::u16string& family, const std::u16string& style, WORD weight, bool italic) {
    TtfRecipe r;
    r.family = family;
    r.style = style;
    r.fullName = style == u"Regular" ? family : family + u" " + style;
    r.weightClass = weight;
    r.italic = italic;
    // The missing glyph, the space and a box for 'A' (at x 0, where the
    // writer's left side bearings put every glyph).
    r.glyphs = {BoxGlyph(0, 0, 500, 500), FontBytes{}, BoxGlyph(0, 0, 1000, 1400)};
    r.advances = {600, 500, 1200};
    r.cmap = {{32, 1}, {65, 2}};
    return r;
}

class TrueTypeRealizationTest : public MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        Write("testsans.ttf", BuildTtf(Face(u"Test Sans", u"Regular", 400, false)));
        Write("testsansbd.ttf", BuildTtf(Face(u"Test Sans", u"Bold", 700, false)));
        TtfRecipe symbol = Face(u"Test Symbol", u"Regular", 400, false);
        symbol.cmapEncoding = 0;
        symbol.cmap = {{0xF020, 1}, {0xF041, 2}};
        Write("testsym.ttf", BuildTtf(symbol));
        WriteTextFile(FontsDir() + "/broken.ttf", "not a font at all");
    }
    void TearDown() override {
        for (FONTOBJ* f : made_) GdiDeleteTrueTypeFont(f);
        EXPECT_EQ(GdiLiveTrueTypeFonts(), 0u);
        MachineRootTest::TearDown();
    }
    void Write(const std::string& name, const FontBytes& bytes) {
        files_[name] = bytes;
        std::ofstream(FontsDir() + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    FONTOBJ* Make(const std::u16string& name, bool bold, bool italic, XFORM x = {kScale, 0, 0, kScale, 0, 0}) {
        FONTOBJ* f = GdiCreateTrueTypeFont(name, bold, italic, x);
        if (f != nullptr) made_.push_back(f);
        return f;
    }
    std::map<std::string, FontBytes> files_;
    std::vector<FONTOBJ*> made_;
};

std::u16string IfiName(const IFIMETRICS* ifi, PTRDIFF32 offset) {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + offset);
}

GLYPHDATA* Glyph(FONTOBJ* f, HGLYPH hg) {
    void* data = nullptr;
    return FONTOBJ_cGetGlyphs(f, FO_GLYPHBITS, 1, &hg, &data) == 1 ? static_cast<GLYPHDATA*>(data) : nullptr;
}

TEST_F(TrueTypeRealizationTest, FaceAndSimulationsForTheStyleAsked) {
    struct Case {
        std::u16string name;
        bool bold, italic;
        std::u16string face;  // empty: no realization
        const char* file;
        FLONG sims;
    } cases[] = {
        {u"Test Sans", false, false, u"Test Sans", "testsans.ttf", 0},
        {u"TEST SANS", true, false, u"Test Sans Bold", "testsansbd.ttf", 0},
        {u"Test Sans", false, true, u"Test Sans", "testsans.ttf", FO_SIM_ITALIC},
        {u"Test Sans", true, true, u"Test Sans Bold", "testsansbd.ttf", FO_SIM_ITALIC},
        {u"Test Sans Bold", false, false, u"Test Sans Bold", "testsansbd.ttf", 0},
        {u"Test Symbol", true, false, u"Test Symbol", "testsym.ttf", FO_SIM_BOLD},
        {u"Not Installed", false, false, u"", nullptr, 0},
        {u"", false, false, u"", nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::string what(c.name.begin(), c.name.end());
        FONTOBJ* f = Make(c.name, c.bold, c.italic);
        if (c.face.empty()) {
            EXPECT_EQ(f, nullptr) << what;
            continue;
        }
        ASSERT_NE(f, nullptr) << what;
        EXPECT_EQ(f->flFontType, FO_TYPE_TRUETYPE | c.sims) << what;
        EXPECT_EQ(f->iFace, 0u) << what;
        const IFIMETRICS* ifi = FONTOBJ_pifi(f);
        ASSERT_NE(ifi, nullptr) << what;
        EXPECT_EQ(IfiName(ifi, ifi->dpwszFaceName), c.face) << what;
        EXPECT_EQ(IfiName(ifi, ifi->dpwszFamilyName), c.face.substr(0, c.face.find(u" Bold"))) << what;
        ULONG size = 0;
        const auto* file = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(f, &size));
        const FontBytes& expected = files_[c.file];
        ASSERT_EQ(size, expected.size()) << what;
        EXPECT_EQ(std::memcmp(file, expected.data(), size), 0) << what;
    }
}

// The folder's faces follow its files: a file rewritten with another face,
// a file added and a file removed are seen at the next look.
TEST_F(TrueTypeRealizationTest, InstalledFacesFollowTheFolder) {
    const auto families = [] {
        std::map<std::string, std::string> byFile;
        for (const InstalledFace& f : InstalledTrueTypeFaces())
            byFile[f.path.substr(f.path.rfind('/') + 1)] += vn::ToUtf8(f.full) + ";";
        return byFile;
    };
    EXPECT_EQ(families()["testsans.ttf"], "Test Sans;");
    EXPECT_EQ(families().count("broken.ttf"), 0u);
    Write("testsans.ttf", BuildTtf(Face(u"Other Serif Wide", u"Italic", 400, true)));
    EXPECT_EQ(families()["testsans.ttf"], "Other Serif Wide Italic;");
    Write("added.ttf", BuildTtf(Face(u"Added", u"Regular", 400, false)));
    EXPECT_EQ(families()["added.ttf"], "Added;");
    std::filesystem::remove(FontsDir() + "/testsansbd.ttf");
    EXPECT_EQ(families().count("testsansbd.ttf"), 0u);
}

TEST_F(TrueTypeRealizationTest, MetricsOfTheFace) {
    FONTOBJ* bold = Make(u"Test Sans", true, false);
    FONTOBJ* symbol = Make(u"Test Symbol", false, false);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(symbol, nullptr);
    const IFIMETRICS* ifi = FONTOBJ_pifi(bold);
    const TtfRecipe r = Face(u"Test Sans", u"Bold", 700, false);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
    EXPECT_EQ(ifi->usWinWeight, 700);
    EXPECT_EQ(ifi->fwdAveCharWidth, r.xAvgCharWidth);
    EXPECT_EQ(ifi->fwdStrikeoutSize, r.strikeoutSize);
    EXPECT_EQ(ifi->fwdStrikeoutPosition, r.strikeoutPosition);
    EXPECT_EQ(ifi->rclFontBox.left, r.xMin);
    EXPECT_EQ(ifi->rclFontBox.top, r.yMax);
    EXPECT_EQ(ifi->rclFontBox.right, r.xMax);
    EXPECT_EQ(ifi->rclFontBox.bottom, r.yMin);
    EXPECT_EQ(std::memcmp(&ifi->panose, r.panose.data(), 10), 0);
    EXPECT_EQ(ifi->jWinCharSet, ANSI_CHARSET);
    EXPECT_EQ(FONTOBJ_pifi(symbol)->jWinCharSet, SYMBOL_CHARSET);
    // The transform is the one asked for.
    XFORM x{};
    ASSERT_NE(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(bold), &x), GX_ERROR);
    EXPECT_FLOAT_EQ(x.eM11, kScale);
    // Glyph handles are glyph indices; a symbol font answers its codes
    // through the 0xF0xx range.
    EXPECT_EQ(GdiTrueTypeGlyph(bold, u'A'), 2u);
    EXPECT_EQ(GdiTrueTypeGlyph(bold, u' '), 1u);
    EXPECT_EQ(GdiTrueTypeGlyph(bold, u'Z'), 0u);
    EXPECT_EQ(GdiTrueTypeGlyph(symbol, u'A'), 2u);
    FONTOBJ other{};
    EXPECT_EQ(GdiTrueTypeGlyph(&other, u'A'), 0u);
}

TEST_F(TrueTypeRealizationTest, FilesAndRealizationsAreNumbered) {
    const XFORM twice{2 * kScale, 0, 0, 2 * kScale, 0, 0};
    FONTOBJ* a = Make(u"Test Sans", false, false);
    FONTOBJ* again = Make(u"test sans", false, false);
    FONTOBJ* italic = Make(u"Test Sans", false, true);
    FONTOBJ* larger = Make(u"Test Sans", false, false, twice);
    FONTOBJ* bold = Make(u"Test Sans", true, false);
    for (FONTOBJ* f : {a, again, italic, larger, bold}) ASSERT_NE(f, nullptr);
    EXPECT_NE(a, again);
    // One file, one number, whatever the realization.
    EXPECT_NE(a->iTTUniq, 0u);
    EXPECT_EQ(again->iTTUniq, a->iTTUniq);
    EXPECT_EQ(italic->iTTUniq, a->iTTUniq);
    EXPECT_EQ(larger->iTTUniq, a->iTTUniq);
    EXPECT_NE(bold->iTTUniq, a->iTTUniq);
    // The same realization again is the same font to the driver.
    EXPECT_EQ(again->iUniq, a->iUniq);
    EXPECT_NE(italic->iUniq, a->iUniq);
    EXPECT_NE(larger->iUniq, a->iUniq);
    EXPECT_NE(bold->iUniq, a->iUniq);
    EXPECT_NE(bold->iUniq, italic->iUniq);
}

TEST_F(TrueTypeRealizationTest, GlyphsRenderedUnderTheTransform) {
    const float s = kScale;
    struct Case {
        const char* what;
        std::u16string family;  // one without a bold face for simulated bold
        bool bold, italic;
        XFORM xform;
        LONG advance;  // dots
        LONG cx, cy;   // the box's image, to a dot
        LONG left, top;
    } cases[] = {
        // 1000 x 1400 units at 100/2048 dots a unit: 48.8 x 68.4 dots.
        {"upright", u"Test Sans", false, false, {s, 0, 0, s, 0, 0}, 59, 49, 68, 0, -68},
        {"twice as wide", u"Test Sans", false, false, {2 * s, 0, 0, s, 0, 0}, 117, 98, 68, 0, -68},
        // Turned a quarter counter-clockwise: the box lies on its side above the baseline.
        {"turned", u"Test Sans", false, false, {0, -s, -s, 0, 0, 0}, 59, 68, 49, -68, -49},
        // Emboldening widens the box to the right and raises its top.
        {"simulated bold", u"Test Symbol", true, false, {s, 0, 0, s, 0, 0}, 62, 52, 71, 0, -71},
        // The slant adds a fifth of the height to the width.
        {"simulated italic", u"Test Sans", false, true, {s, 0, 0, s, 0, 0}, 59, 63, 68, 0, -68},
    };
    for (const Case& c : cases) {
        FONTOBJ* f = Make(c.family, c.bold, c.italic, c.xform);
        ASSERT_NE(f, nullptr) << c.what;
        const GLYPHDATA* d = Glyph(f, 2);
        ASSERT_NE(d, nullptr) << c.what;
        EXPECT_EQ(d->hg, 2u) << c.what;
        EXPECT_EQ(d->fxD, c.advance * 16) << c.what;
        const GLYPHBITS* gb = d->gdf.pgb;
        ASSERT_NE(gb, nullptr) << c.what;
        EXPECT_NEAR(gb->sizlBitmap.cx, c.cx, 1) << c.what;
        EXPECT_NEAR(gb->sizlBitmap.cy, c.cy, 1) << c.what;
        EXPECT_NEAR(gb->ptlOrigin.x, c.left, 1) << c.what;
        EXPECT_NEAR(gb->ptlOrigin.y, c.top, 1) << c.what;
        // The box is ink through its middle row.
        const LONG stride = (gb->sizlBitmap.cx + 7) / 8;
        const BYTE* mid = gb->aj + stride * (gb->sizlBitmap.cy / 2);
        int ink = 0;
        for (LONG x = 0; x < gb->sizlBitmap.cx; ++x) ink += (mid[x / 8] >> (7 - x % 8)) & 1;
        EXPECT_GE(ink, gb->sizlBitmap.cx - (c.italic ? 15 : 2)) << c.what;
    }
}

TEST_F(TrueTypeRealizationTest, EmptyMissingAndRefusedGlyphs) {
    FONTOBJ* f = Make(u"Test Sans", false, false);
    ASSERT_NE(f, nullptr);
    // The space has no outline: a blank dot, and its advance.
    const GLYPHDATA* space = Glyph(f, 1);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->fxD, 24 * 16);  // 500 units
    EXPECT_EQ(space->gdf.pgb->sizlBitmap.cx, 1);
    EXPECT_EQ(space->gdf.pgb->sizlBitmap.cy, 1);
    EXPECT_EQ(space->gdf.pgb->aj[0], 0);
    // The same glyph twice gives the same image.
    const GLYPHBITS* first = Glyph(f, 2)->gdf.pgb;
    EXPECT_EQ(Glyph(f, 2)->gdf.pgb, first);
    // A handle past the face's glyphs has no data.
    EXPECT_EQ(Glyph(f, 3), nullptr);
    EXPECT_EQ(Glyph(f, 0xFFFF), nullptr);
    // Broken files and degenerate transforms give no realization.
    EXPECT_EQ(GdiCreateTrueTypeFontFromFile(FontsDir() + "/broken.ttf", 0, 0, XFORM{kScale, 0, 0, kScale, 0, 0}),
              nullptr);
    EXPECT_EQ(GdiCreateTrueTypeFontFromFile(FontsDir() + "/none.ttf", 0, 0, XFORM{kScale, 0, 0, kScale, 0, 0}),
              nullptr);
    EXPECT_EQ(Make(u"Test Sans", false, false, XFORM{0, 0, kScale, kScale, 0, 0}), nullptr);
    EXPECT_EQ(Make(u"Test Sans", false, false, XFORM{kScale, 0, 0, 0, 0, 0}), nullptr);
    // A face of a file of the test's own.
    FONTOBJ* own = GdiCreateTrueTypeFontFromFile(FontsDir() + "/testsym.ttf", 0, FO_SIM_ITALIC,
                                                 XFORM{kScale, 0, 0, kScale, 0, 0});
    ASSERT_NE(own, nullptr);
    made_.push_back(own);
    EXPECT_EQ(own->flFontType, FO_TYPE_TRUETYPE | FO_SIM_ITALIC);
    EXPECT_EQ(IfiName(FONTOBJ_pifi(own), FONTOBJ_pifi(own)->dpwszFamilyName), u"Test Symbol");
    // Deleting a realization forgets its font object.
    const size_t live = GdiLiveFonts();
    GdiDeleteTrueTypeFont(made_.back());
    made_.pop_back();
    EXPECT_EQ(GdiLiveFonts(), live - 1);
}

}  // namespace
}  // namespace vn::test
