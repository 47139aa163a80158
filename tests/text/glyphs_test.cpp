// How glyphs are printed: PCL characters or HP-GL/2 labels by direction,
// clip, stretch and N-up; control codes left out in both forms; the code page;
// positions; clip passes per batch; the opaque background; sizes and
// advance widths that must not divide by zero.
#include <gtest/gtest.h>

#include "graphics/ddi/devstate.h"
#include "graphics/device/pdev.h"
#include "graphics/pcl/layout.h"
#include "support/pdl_tokens.h"
#include "text/text_support.h"

namespace vn::test {
namespace {

const std::string kEtx(1, '\x03');

std::string Label(char c) { return std::string("LB") + c + kEtx + ";"; }

struct EmissionCase {
    const char* what;
    double angle;
    double stretch;
    int clipRects;  // 0 trivial, 1 a window, 3 complex
    bool labels;
    bool tempFont;  // "\x1b*c32767d6F" and "FI32767"
    const char* extra;  // a command the case must write, or null
};

TEST_F(TextTest, PclCharactersOrLabels) {
    const EmissionCase cases[] = {
        {"left to right, unclipped", 0, 1, 0, false, false, nullptr},
        {"under a window", 0, 1, 1, true, true, "FI32767"},
        {"under three rectangles", 0, 1, 3, true, true, nullptr},
        {"rotated a quarter turn", 90, 1, 0, true, true, "DI0,49"},
        {"upside down", 180, 1, 0, true, true, "DI-49,0"},
        {"stretched", 0, 2, 0, true, true, "SI"},
    };
    for (const EmissionCase& c : cases) {
        ASSERT_TRUE(Start());
        Str s;
        s.text = u"AB";
        for (int i = 0; i < c.clipRects; ++i) s.clip.push_back(RECTL{0, 100 * i, 4000, 100 * i + 90});
        std::string out;
        ASSERT_TRUE(Draw(Resident(9, 12, c.angle, c.stretch), s, &out)) << c.what;
        const size_t passes = c.clipRects == 3 ? 3 : 1;
        if (c.labels) {
            EXPECT_EQ(Count(out, Label('A')), passes) << c.what;
            EXPECT_EQ(Count(out, Label('B')), passes) << c.what;
            EXPECT_EQ(out.find("\x1b*p600x600Y"), std::string::npos) << c.what;
        } else {
            EXPECT_NE(out.find("\x1b*p600x600YAB"), std::string::npos) << c.what << out;
            EXPECT_EQ(out.find("LB"), std::string::npos) << c.what;
        }
        EXPECT_EQ(Count(out, "\x1b*c32767d6F") != 0, c.tempFont) << c.what;
        EXPECT_EQ(Count(out, "FI32767") != 0, c.tempFont) << c.what;
        if (c.extra != nullptr) {
            EXPECT_NE(out.find(c.extra), std::string::npos) << c.what << out;
        }
        // What was set is reset after each pass.
        EXPECT_EQ(Count(out, "DI;"), c.angle != 0 ? passes : 0u) << c.what;
        EXPECT_EQ(Count(out, "SI;"), c.stretch != 1 ? passes : 0u) << c.what;
        Disable();
    }
}

// Control codes have no glyph in these fonts and printed they would be
// read as commands (ESC, the label's ETX, form feeds): in PCL characters and
// in labels alike they are left out, and every other byte prints.
TEST_F(TextTest, ControlCodesAreLeftOutInBothForms) {
    ASSERT_TRUE(Start());
    Pdev()->layout.pagesPerSheet = -1;  // without a layout default placement holds
    for (char16_t base : {u'\u0000', u'\uF000'}) {
        std::u16string text;
        for (int c = 0; c < 256; ++c) text.push_back(static_cast<char16_t>(base + c));
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::to_string(base) + (clipped ? " as labels" : " as PCL characters"));
            Str s;
            s.text = text;
            s.accel = SO_FLAG_DEFAULT_PLACEMENT;
            s.codePage = 1252;  // each character its own ANSI byte
            if (clipped) s.clip = {RECTL{0, 0, 4000, 4000}};
            std::string out;
            ASSERT_TRUE(Draw(Resident(9, 12), s, &out));
            const PdlParse parse = ParsePdl(out);
            ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
            std::string printed;
            for (const PdlToken& t : parse.tokens) {
                if (t.kind == PdlKind::Control) ADD_FAILURE() << "control byte " << int(t.name[0]);
                if (t.kind == PdlKind::PclText) printed += t.name;
                if (t.kind == PdlKind::Hpgl && t.name == "LB") printed += t.params;
            }
            EXPECT_EQ(out.find("&p1X"), std::string::npos);
            EXPECT_EQ(out.find("TD1"), std::string::npos);
            std::string want;
            for (int c = 0x20; c < 256; ++c)
                if (c != 0x7F) want.push_back(static_cast<char>(c));
            if (base == 0) {
                // U+0080-U+009F have no ANSI byte of their own: they print
                // as '?' or a best-fit byte, and are left out of the match.
                auto plain = [](std::string v) {
                    std::erase_if(v, [](char c) {
                        const auto u = static_cast<unsigned char>(c);
                        return c == '?' || (u >= 0x80 && u <= 0x9F);
                    });
                    return v;
                };
                EXPECT_EQ(plain(printed), plain(want));
            } else {
                EXPECT_EQ(printed, want);
            }
            for (char c : printed) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
        }
    }
}

TEST_F(TextTest, CodePageOfTheString) {
    ASSERT_TRUE(Start());
    struct Case {
        char16_t code;
        DWORD codePage;
        char want;
    } cases[] = {
        {u'\u201C', 0, '\x93'},  // from the table of 0x80-0x9F
        {u'\u0081', 0, '\x81'},
        {u'\uF041', 0, 'A'},     // a symbol code prints its low byte
        {u'\u00E9', 0, '\xE9'},
        {u'\u0100', 0, '?'},     // not in the table: the converted byte
        {u'\u0152', 1252, '\x8C'},  // another code page keeps the converted byte
        {u'\u0100', 1252, '?'},
    };
    for (const Case& c : cases) {
        Str s;
        s.text = std::u16string(1, c.code);
        s.codePage = c.codePage;
        std::string out;
        ASSERT_TRUE(Draw(Resident(9, 12), s, &out));
        EXPECT_NE(out.find(std::string("\x1b*p600x600Y") + c.want), std::string::npos) << int(c.code);
    }
}

TEST_F(TextTest, Positions) {
    ASSERT_TRUE(Start());
    FONTOBJ* courier = Resident(9, 12);  // 60 dots an advance
    struct Case {
        const char* what;
        LONG step;
        FLONG accel;
        ULONG charInc;
        bool layout;  // the page layout is on (one page a sheet is a layout too)
        const char* want;
    } cases[] = {
        {"explicit at the advances", 60, 0, 0, true, "\x1b*p600x600YABC"},
        {"explicit elsewhere: relative moves", 70, 0, 0, true, "\x1b*p600x600YA\x1b*p+10XB\x1b*p+10XC"},
        {"under a layout placement is always explicit", 70, SO_FLAG_DEFAULT_PLACEMENT, 0, true,
         "\x1b*p600x600YA\x1b*p+10XB\x1b*p+10XC"},
        {"default placement without a layout never moves", 70, SO_FLAG_DEFAULT_PLACEMENT, 0, false,
         "\x1b*p600x600YABC"},
        {"fixed pitch: the increment is the advance", 99, 0, 70, true, "\x1b*p600x600YABC"},
    };
    for (const Case& c : cases) {
        Pdev()->layout.pagesPerSheet = c.layout ? 1 : -1;
        Str s;
        s.text = u"ABC";
        s.step = c.step;
        s.accel = c.accel;
        s.charInc = c.charInc;
        std::string out;
        ASSERT_TRUE(Draw(courier, s, &out));
        EXPECT_NE(out.find(c.want), std::string::npos) << c.what << "\n" << out;
    }
    // A second line: the cursor cache gives a relative move in y as well.
    Pdev()->layout.pagesPerSheet = 1;
    Str s;
    s.text = u"AB";
    std::string out;
    ASSERT_TRUE(Draw(courier, s, &out));
    s.origin = POINTL{660, 700};
    ASSERT_TRUE(Draw(courier, s, &out));
    EXPECT_NE(out.find("\x1b*p660x700YA"), std::string::npos) << "each string starts absolutely: " << out;
}

TEST_F(TextTest, TwoBatchesUnderThreeRectanglesDrawEveryPass) {
    ASSERT_TRUE(Start());
    Str s;
    s.text = u"abcd";
    s.batch = 2;
    s.clip = {RECTL{0, 0, 100, 100}, RECTL{0, 200, 100, 300}, RECTL{0, 400, 100, 500}};
    std::string out;
    ASSERT_TRUE(Draw(Resident(9, 12), s, &out));
    EXPECT_EQ(Clip().passes.size(), 6u);
    for (char c : std::string("abcd")) EXPECT_EQ(Count(out, Label(c)), 3u) << c;
    EXPECT_EQ(Clip().emptyPasses, 0);
}

TEST_F(TextTest, OpaqueBackgroundUnderAComplexClipIsFilledPerRectangle) {
    ASSERT_TRUE(Start());
    const RECTL opaque{500, 500, 800, 700};
    Str s;
    s.text = u"ab";
    s.opaque = &opaque;
    s.clip = {RECTL{0, 0, 100, 100}, RECTL{0, 200, 100, 300}, RECTL{0, 400, 100, 500}};
    std::string out;
    ASSERT_TRUE(Draw(Resident(9, 12), s, &out));
    EXPECT_EQ(Clip().rects, 1);
    EXPECT_TRUE(Clip().lastMulti);
    EXPECT_EQ(Count(out, "FP1"), 3u);
    EXPECT_EQ(Clip().passes.size(), 6u) << "three fills, then three glyph passes";
    EXPECT_EQ(Count(out, Label('a')), 3u);
    EXPECT_LT(out.find("FP1"), out.find(Label('a')));
    // Without clipping the rectangle is filled once, at once.
    Clip() = ClipWatch{};
    s.clip.clear();
    ASSERT_TRUE(Draw(Resident(9, 12), s, &out));
    EXPECT_EQ(Clip().rects, 1);
    EXPECT_FALSE(Clip().lastMulti);
    EXPECT_EQ(Count(out, "FP1"), 0u);
}

TEST_F(TextTest, SizesThatRoundToNothingAreRefused) {
    ASSERT_TRUE(Start());
    Str s;
    s.text = u"x";
    for (double points : {0.12, 0.06, 0.0}) {
        std::string out;
        EXPECT_FALSE(Draw(Resident(9, points), s, &out)) << points;
        EXPECT_EQ(out.find('x'), std::string::npos) << points;
    }
    std::string out;
    EXPECT_TRUE(Draw(Resident(9, 0.25), s, &out));  // a quarter point is a size
}

TEST_F(TextTest, DeviceAdvanceWidthsAtEveryResolution) {
    ASSERT_TRUE(Start());
    PDEV* pdev = Pdev();
    struct Case {
        SHORT dpi;
        ULONG face;
        LONG want;
    } cases[] = {
        {600, 9, 60},     // Courier 'A' (1229 units) at 12 points
        {300, 9, 30},
        {7200, 9, 720},
        {9600, 9, 960},   // the 1/7200-inch unit is below a dot here
        {14400, 9, 1440},
    };
    const SHORT saved = pdev->devmode->dm.dmPrintQuality;
    for (const Case& c : cases) {
        pdev->devmode->dm.dmPrintQuality = c.dpi;
        EXPECT_EQ(GetDeviceFontAdvanceWidth(pdev, c.face, 1200, 'A'), c.want) << c.dpi;
    }
    // Arial's widths round through whole pixels an em; the same at any
    // resolution to within the rounding.
    pdev->devmode->dm.dmPrintQuality = 600;
    const LONG arial600 = GetDeviceFontAdvanceWidth(pdev, 36, 1200, 'A');
    pdev->devmode->dm.dmPrintQuality = 9600;
    const LONG arial9600 = GetDeviceFontAdvanceWidth(pdev, 36, 1200, 'A');
    EXPECT_GT(arial600, 0);
    EXPECT_NEAR(arial9600, arial600 * 16, 16);
    pdev->devmode->dm.dmPrintQuality = saved;
    EXPECT_EQ(GetDeviceFontAdvanceWidth(pdev, 46, 1200, 'A'), 0);
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

TEST_F(TextTest, NupScalesSizesPositionsAndAdvances) {
    ASSERT_TRUE(Start());
    PDEV* pdev = Pdev();
    // Two pages a sheet at half size, the sub-page 100 dots to the right.
    pdev->devmode->dwOptions |= DMOPT_DEVICE_SCALING;
    pdev->layout.pagesPerSheet = 2;
    pdev->layout.scaleDenominator = 1000;
    pdev->layout.geometry.xScale = pdev->layout.geometry.yScale = 500;
    pdev->layout.translateX = 100;
    pdev->layout.translateY = 0;
    pdev->layout.turned = 0;
    FONTOBJ* courier = Resident(9, 12);
    struct Case {
        const char* what;
        LONG step;
        ULONG charInc;
        const char* want;
    } cases[] = {
        // 12 points become 6 (pitch 20.08); the advance is 30 dots.
        {"at the scaled advances", 60, 0, "\x1b(s0p20.08h0s0b4099T"},
        {"scaled positions", 60, 0, "\x1b*p400x300YAB"},
        {"a scaled relative move", 70, 0, "\x1b*p400x300YA\x1b*p+5XB"},
        {"a scaled increment", 70, 70, "\x1b*p400x300YAB"},
    };
    for (const Case& c : cases) {
        Str s;
        s.text = u"AB";
        s.step = c.step;
        s.charInc = c.charInc;
        std::string out;
        pdev->fontIdKind = FONTID_NONE;  // select again each time
        ASSERT_TRUE(Draw(courier, s, &out));
        EXPECT_NE(out.find(c.want), std::string::npos) << c.what << "\n" << out;
    }
}

TEST_F(TextTest, EveryBatchKeepsTheClipAndTheStretch) {
    ASSERT_TRUE(Start());
    Str s;
    s.text = u"abcd";
    s.batch = 2;
    s.clip = {RECTL{0, 0, 4000, 4000}};
    std::string out;
    ASSERT_TRUE(Draw(Resident(9, 12, 90, 2.0), s, &out));
    // Each batch sets and resets the direction and the character size.
    EXPECT_EQ(Count(out, "DI0,98"), 2u) << out;  // the stretch lengthens the baseline
    EXPECT_EQ(Count(out, "DI;"), 2u);
    EXPECT_EQ(Count(out, "SI0.42,0.29"), 2u);
    EXPECT_EQ(Count(out, "SI;"), 2u);
    for (char c : std::string("abcd")) EXPECT_EQ(Count(out, Label(c)), 1u) << c;
}

TEST_F(TextTest, ExtraRectanglesAreNeverDrawn) {
    ASSERT_TRUE(Start());
    FONTOBJ* courier = Resident(9, 12);
    vn::GdiString str(u"ab", {'a', 'b'}, {POINTL{600, 600}, POINTL{660, 600}}, 0, 0);
    GdiClip clip(RECTL{0, 0, 4800, 6400});
    BRUSHOBJ black{0, nullptr, 0};
    RECTL bars[2] = {RECTL{600, 610, 720, 615}, RECTL{0, 0, 0, 0}};
    ASSERT_TRUE(PDLTextOut(nullptr, str.Get(), courier, clip.Get(), nullptr, nullptr, &black, nullptr, nullptr,
                           0x0D0D, Pdev()));
    const std::string plain = Take();
    DefaultDevice(Pdev(), TRUE);
    ASSERT_TRUE(PDLTextOut(nullptr, str.Get(), courier, clip.Get(), bars, nullptr, &black, nullptr, nullptr, 0x0D0D,
                           Pdev()));
    EXPECT_EQ(Take(), plain);
    EXPECT_EQ(Clip().rects, 0);
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

TEST_F(TextTest, GlyphAdvancesFromTheGlyphData) {
    ASSERT_TRUE(Start());
    FONTOBJ* font = Resident(9, 12);
    vn::GdiSetGlyphSource(
        font,
        [](FONTOBJ*, HGLYPH glyph, GLYPHDATA* d, void*) {
            d->fxD = glyph == 'a' ? 37 * 16 + 9 : 0;  // 28.4: the fraction is dropped
            return glyph == 'a';
        },
        nullptr);
    TextFontInfo info{};
    info.scale = 1000;
    Pdev()->layout.pagesPerSheet = -1;
    EXPECT_EQ(GetGlyphAdvanceWidth(Pdev(), font, 'a', &info), 37);
    EXPECT_EQ(GetGlyphAdvanceWidth(Pdev(), font, 'b', &info), 0);  // no glyph data
    // Under a layout, scaled and rounded half up: 500 x 37 / 10 = 1850 -> 18.5 -> 19.
    Pdev()->layout.pagesPerSheet = 2;
    info.scale = 500;
    EXPECT_EQ(GetGlyphAdvanceWidth(Pdev(), font, 'a', &info), 19);
    info.scale = 400;  // 1480 -> 14.8 -> 15; 300: 1110 -> 11
    EXPECT_EQ(GetGlyphAdvanceWidth(Pdev(), font, 'a', &info), 15);
    info.scale = 300;
    EXPECT_EQ(GetGlyphAdvanceWidth(Pdev(), font, 'a', &info), 11);
    vn::GdiSetGlyphSource(font, nullptr, nullptr);
}

}  // namespace
}  // namespace vn::test
