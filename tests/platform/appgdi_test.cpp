// The application-side GDI: the "devices" profile entries, printer DCs and
// their mapping, fonts and their lifetime, text metrics and glyph bitmaps
// decoded against the rectangles the test font is made of.
#include "vnplat/appgdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/machine_root.h"
#include "support/ttf_writer.h"
#include "vnplat/machine.h"
#include "vnplat/profile.h"
#include "vnplat/spooler.h"

namespace vn::test {
namespace {

// Converts to 16.16 fixed point, fraction word first. 0.5 becomes 32768, so fraction 0x8000 and
// value 0; -1 becomes -65536, so fraction 0 and value -1, the shift keeping the sign.
FIXED Fx(double v) {
    const LONG l = static_cast<LONG>(v * 65536.0);
    return FIXED{static_cast<WORD>(l & 0xFFFF), static_cast<SHORT>(l >> 16)};
}

// Gives each test two printers and one installed font, and checks afterwards that the test deleted
// every DC and font it made. A test that leaves early through an ASSERT can therefore report a
// leftover object as well.
class AppGdiTest : public MachineRootTest {
protected:
    // The base class sets up first, before anything is written below FontsDir(). P2 gets no port
    // on purpose, which the "devices" test relies on. The live count is taken last, as the
    // baseline for TearDown.
    void SetUp() override {
        MachineRootTest::SetUp();
        std::filesystem::create_directories(vn::FontsDir());
        const FontBytes font = BuildTtf(BoxFontRecipe());
        WriteTextFile(vn::FontsDir() + "/boxsans.ttf", std::string(font.begin(), font.end()));
        ASSERT_TRUE(VnAddPrinter(u"P1", u"Varno", u"Varnograph.DLL", u"x.pdd", u"Varnoface.DLL", u"LPT1:"));
        ASSERT_TRUE(VnAddPrinter(u"P2", u"Varno", u"Varnograph.DLL", u"x.pdd", u"Varnoface.DLL", nullptr));
        live_ = vn::AppGdiLiveObjects();
    }
    void TearDown() override {
        // Compared with the baseline and not with zero, so objects that existed before the test do
        // not count.
        EXPECT_EQ(vn::AppGdiLiveObjects(), live_) << "a DC or font was left";
        MachineRootTest::TearDown();
    }
    // A DC with the box font at 200 pixels to the em selected.
    HDC BoxDc(HFONT* font) {
        // The caller owns both the DC and the font, and must delete the DC first, since a font
        // that is still selected cannot be deleted.
        HDC dc = CreateDCW(u"winspool", u"P1", u"LPT1:", nullptr);
        LOGFONTW lf{};
        // A negative height asks for the em size, a positive one for the cell height. With 2000
        // units to the em, 10 font units make one pixel. The zeroed structure also supplies the
        // NUL after the face name.
        lf.lfHeight = -200;
        std::u16string face = u"Box Sans";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        *font = CreateFontIndirectW(&lf);
        EXPECT_NE(SelectObject(dc, *font), 0u);
        return dc;
    }
    size_t live_ = 0;
};

TEST_F(AppGdiTest, DevicesSectionAnswersInstalledPrinters) {
    WCHAR out[64];
    // The returned length leaves out the NUL: 8 for "winspool", 1 for the comma and 5 for "LPT1:"
    // make 14.
    EXPECT_EQ(GetProfileStringW(u"devices", u"P1", u"none", out, 64), 14u);
    EXPECT_EQ(std::u16string(out), u"winspool,LPT1:");
    // The section name is matched without regard to case, and a printer without a port is listed
    // with FILE:.
    GetProfileStringW(u"Devices", u"P2", u"none", out, 64);
    EXPECT_EQ(std::u16string(out), u"winspool,FILE:");
    GetProfileStringW(u"devices", u"P3", u"none", out, 64);
    EXPECT_EQ(std::u16string(out), u"none");
    // The list of names, double-NUL terminated, and cut when it does not fit.
    WCHAR list[16];
    // A null key asks for the key names. The count of 6 includes the NUL after each name but not
    // the final one, which is checked at list[6].
    EXPECT_EQ(GetProfileStringW(u"devices", nullptr, u"", list, 16), 6u);
    EXPECT_EQ(std::u16string(list, 6), std::u16string(u"P1\0P2\0", 6));
    EXPECT_EQ(list[6], 0);
    // A cut list returns the buffer size less two, here 4 - 2 = 2, which leaves room for both
    // closing NULs.
    EXPECT_EQ(GetProfileStringW(u"devices", nullptr, u"", list, 4), 2u);
    // Other sections are win.ini's.
    ASSERT_TRUE(WritePrivateProfileStringW(u"windows", u"device", u"P1,winspool,LPT1:", u"win.ini"));
    GetProfileStringW(u"windows", u"device", u"", out, 64);
    EXPECT_EQ(std::u16string(out), u"P1,winspool,LPT1:");
}

TEST_F(AppGdiTest, PrinterDcCapsAndMapping) {
    EXPECT_EQ(CreateDCW(u"winspool", u"P3", nullptr, nullptr), 0u) << "unknown printer";
    EXPECT_EQ(CreateDCW(u"DISPLAY", u"P1", nullptr, nullptr), 0u) << "not a printer driver";
    // A devmode of 600 x 1200 dpi on A4.
    std::vector<BYTE> dm(220);
    // Stores a 16-bit value low byte first, at a byte offset into the DEVMODEW.
    auto put16 = [&](size_t at, WORD v) { dm[at] = static_cast<BYTE>(v), dm[at + 1] = static_cast<BYTE>(v >> 8); };
    put16(68, 220);
    // The fields mask marks paper size, print quality and y resolution as set; the values follow
    // at offsets 78, 90 and 96. Paper 9 is A4.
    put16(72, 0x2 | 0x400 | 0x2000);
    put16(78, 9);
    put16(90, 600);
    put16(96, 1200);
    HDC dc = CreateDCW(nullptr, u"P1", nullptr, dm.data());
    ASSERT_NE(dc, 0u);
    // The pixel counts are cut, not rounded: 210 mm * 600 / 25.4 is 4960.6 and gives 4960, 297 mm
    // * 1200 / 25.4 is 14031.5 and gives 14031. An unknown index answers 0.
    const struct {
        int index, expect;
    } caps[] = {{LOGPIXELSX, 600}, {LOGPIXELSY, 1200}, {HORZSIZE, 210}, {VERTSIZE, 297},
                {HORZRES, 4960},   {VERTRES, 14031},   {12345, 0}};
    for (const auto& c : caps) EXPECT_EQ(GetDeviceCaps(dc, c.index), c.expect) << c.index;

    // Device to logical through origins and a world transform (scale 2,
    // then moved by 10, 20).
    EXPECT_FALSE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY)) << "only in advanced mode";
    // The return value is the previous mode, which shows that a new DC starts in compatible mode.
    EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
    const XFORM scale{2, 0, 0, 2, 10, 20};
    ASSERT_TRUE(ModifyWorldTransform(dc, &scale, MWT_LEFTMULTIPLY));
    POINT old{};
    ASSERT_TRUE(SetViewportOrgEx(dc, 100, 0, &old));
    EXPECT_EQ(old.x, 0);
    // The viewport origin comes off first, then the world transform is inverted. (130, 60) becomes
    // (30, 60), then (30 - 10) / 2 = 10 and (60 - 20) / 2 = 20. (100, 0) becomes (0, 0) and then
    // (-5, -10).
    POINT p[2] = {{130, 60}, {100, 0}};
    ASSERT_TRUE(DPtoLP(dc, p, 2));
    EXPECT_EQ(p[0].x, 10);
    EXPECT_EQ(p[0].y, 20);
    EXPECT_EQ(p[1].x, -5);
    EXPECT_EQ(p[1].y, -10);
    // The y scale is 0, so the determinant is 0 and the combined transform cannot be inverted.
    const XFORM flat{1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(ModifyWorldTransform(dc, &flat, MWT_RIGHTMULTIPLY));
    EXPECT_FALSE(DPtoLP(dc, p, 1)) << "no inverse";
    // MWT_IDENTITY resets only the world transform; the viewport origin has to be put back
    // separately before points pass through unchanged.
    ASSERT_TRUE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
    ASSERT_TRUE(SetViewportOrgEx(dc, 0, 0, nullptr));
    POINT q{7, -9};
    ASSERT_TRUE(DPtoLP(dc, &q, 1));
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(q.y, -9);
    EXPECT_TRUE(DeleteDC(dc));
    // A deleted handle is refused from then on: a second delete fails and its capabilities read as
    // 0.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0);
    // Without devmode and without a stored default: 300 dpi on Letter.
    dc = CreateDCW(u"WINSPOOL", u"P2", nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
    // Letter is 8.5 inches wide, and 8.5 * 300 = 2550.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2550);
    DeleteDC(dc);
}

TEST_F(AppGdiTest, FontLifetimeAndMetrics) {
    HFONT font = 0;
    HDC dc = BoxDc(&font);
    EXPECT_FALSE(DeleteObject(font)) << "still selected";
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    // hhea: ascender 1600, descender -400 units of 2000, at 200 pixels.
    EXPECT_EQ(tm.tmAscent, 160);
    EXPECT_EQ(tm.tmDescent, 40);
    EXPECT_EQ(tm.tmHeight, 200);
    EXPECT_EQ(tm.tmMaxCharWidth, 50);  // advances of at most 500 units
    EXPECT_EQ(tm.tmFirstChar, 32);
    EXPECT_EQ(tm.tmLastChar, 88);
    EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE), TMPF_VECTOR | TMPF_TRUETYPE);
    // A cell height of 100 is half the em of 200.
    LOGFONTW cell{};
    cell.lfHeight = 100;
    std::u16string face = u"box sans";
    std::copy(face.begin(), face.end(), cell.lfFaceName);
    HFONT small = CreateFontIndirectW(&cell);
    // SelectObject returns the font it replaces. That font is now free to be deleted, which failed
    // above while it was selected.
    EXPECT_EQ(SelectObject(dc, small), font);
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 100);
    EXPECT_TRUE(DeleteObject(font)) << "no longer selected";
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(small));
    // A new DC starts with a stock font, which is never deleted.
    dc = CreateDCW(u"winspool", u"P1", nullptr, nullptr);
    font = CreateFontIndirectW(&cell);
    const HGDIOBJ stock = SelectObject(dc, font);
    ASSERT_NE(stock, 0u);
    // Deleting a stock font reports success but leaves the handle usable, as the next selection
    // shows. That selection also releases the created font, so it can be deleted before the DC.
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(SelectObject(dc, stock), font);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(AppGdiTest, GlyphBitmapsDecodeToTheFontsBoxes) {
    HFONT font = 0;
    HDC dc = BoxDc(&font);
    const MAT2 identity{Fx(1), Fx(0), Fx(0), Fx(1)};
    // This maps (x, y) to (-y, x). The 20 by 60 box of B becomes 60 by 20 with its top left at
    // (-60, 20), and its advance of 30 now points up, reported as -30 because cell increments
    // count downwards.
    const MAT2 quarter{Fx(0), Fx(1), Fx(-1), Fx(0)};  // a quarter turn counter-clockwise
    const MAT2 half{Fx(0.5), Fx(0), Fx(0), Fx(0.5)};
    const struct {
        const char* name;
        UINT ch;
        const MAT2* m;
        UINT width, height;
        LONG originX, originY;
        SHORT incX, incY;
    } cases[] = {
        {"A", 'A', &identity, 40, 40, 0, 40, 50, 0},
        {"B", 'B', &identity, 20, 60, 0, 60, 30, 0},
        {"B turned", 'B', &quarter, 60, 20, -60, 20, 0, -30},
        {"A halved", 'A', &half, 20, 20, 0, 20, 25, 0},
        {"B by index", 3 | 0, &identity, 20, 60, 0, 60, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name selects glyph index mode, so renaming "B by index" would make its 3 be
        // read as a character code.
        const UINT format = GGO_BITMAP | (std::string(c.name) == "B by index" ? GGO_GLYPH_INDEX : 0);
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(dc, c.ch, format, &gm, 0, nullptr, c.m);
        // Rows are padded to 32 bits: a width of 40 takes 8 bytes and a width of 20 takes 4. The
        // 40 by 40 bitmap of A is thus 320 bytes.
        const DWORD stride = (c.width + 31) / 32 * 4;
        ASSERT_EQ(size, stride * c.height);
        EXPECT_EQ(gm.gmBlackBoxX, c.width);
        EXPECT_EQ(gm.gmBlackBoxY, c.height);
        EXPECT_EQ(gm.gmptGlyphOrigin.x, c.originX);
        EXPECT_EQ(gm.gmptGlyphOrigin.y, c.originY);
        EXPECT_EQ(gm.gmCellIncX, c.incX);
        EXPECT_EQ(gm.gmCellIncY, c.incY);
        // A buffer one byte too small must fail instead of returning a partial bitmap.
        EXPECT_EQ(GetGlyphOutlineW(dc, c.ch, format, &gm, size - 1, std::vector<BYTE>(size).data(), c.m), GDI_ERROR);
        // The alternating fill makes untouched bytes show up, as a clear pixel inside the box or a
        // set bit in the padding.
        std::vector<BYTE> bits(size, 0xAA);
        ASSERT_EQ(GetGlyphOutlineW(dc, c.ch, format, &gm, size, bits.data(), c.m), size);
        // Every pixel of the box is set, the row padding is clear.
        for (UINT y = 0; y < c.height; ++y)
            for (UINT x = 0; x < stride * 8; ++x) {
                // The leftmost pixel is the highest bit of its byte.
                const bool set = (bits[y * stride + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(set, x < c.width) << "row " << y << " pixel " << x;
            }
    }
    // The blank has an advance and no pixels; metrics alone answer 0.
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineW(dc, ' ', GGO_BITMAP, &gm, 0, nullptr, &identity), 0u);
    EXPECT_EQ(gm.gmCellIncX, 25);
    EXPECT_EQ(GetGlyphOutlineW(dc, 'A', GGO_METRICS, &gm, 0, nullptr, &identity), 0u);
    EXPECT_EQ(gm.gmBlackBoxX, 40u);
    // What cannot be answered.
    EXPECT_EQ(GetGlyphOutlineW(dc, 'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(dc, 'A', 2, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(0, 'A', GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(dc, 200, GGO_BITMAP | GGO_GLYPH_INDEX, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(dc, 'X', GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR) << "broken glyph";
    // Both must go before BoxDc overwrites the handles below, or the count in TearDown would not
    // match.
    DeleteDC(dc);
    DeleteObject(font);

    // No installed font at all: nothing can be realized.
    std::filesystem::remove_all(vn::FontsDir());
    // Creating and selecting the font still succeeds without font files; the failure appears only
    // when metrics or a glyph are asked for.
    dc = BoxDc(&font);
    TEXTMETRICW tm{};
    EXPECT_FALSE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(GetGlyphOutlineW(dc, 'A', GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
    DeleteDC(dc);
    DeleteObject(font);
}

}  // namespace
}  // namespace vn::test
