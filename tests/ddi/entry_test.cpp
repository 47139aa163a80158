// The DDI entry: driver enable, device records for the sample printer,
// surfaces, reset, disable, bad records and escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddi/ddi_device.h"
#include "ddi/ddi_support.h"
#include "graphics/ddi/ddientry.h"
#include "graphics/ddi/engines.h"
#include "graphics/device/channel.h"
#include "graphics/text/fonts.h"
#include "records/jobhandle.h"
#include "settings/prndata.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"

namespace vn::test {
namespace {

// The module the graphics library's code is linked into here (this test
// program), under which its resources are registered at attach.
HMODULE GraphModule() { return vn::ModuleOfAddress(reinterpret_cast<const void*>(&DllEntryPoint)); }

// A refusal has three visible effects: a FALSE return, ERROR_BAD_DRIVER_LEVEL as the last error,
// and a function table pointer that stays null.
TEST(DriverEnable, RefusesOldEnginesAndShortData) {
    struct Case {
        ULONG version;
        ULONG size;
    };
    // The first case fails on the version alone, one below the 0x20000 that the next test enables
    // with. The two after it have that version but too few bytes for the structure, and the last
    // is wrong in both.
    for (const Case c : {Case{0x1FFFF, sizeof(DRVENABLEDATA)}, Case{0x20000, 8}, Case{0x20000, 12},
                         Case{0, 0}}) {
        DRVENABLEDATA data{};
        // Clears what an earlier case left behind, so that the code checked below comes from this
        // call.
        SetLastError(0);
        EXPECT_FALSE(DrvEnableDriver(c.version, c.size, &data)) << c.version << " " << c.size;
        EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
        EXPECT_EQ(data.pdrvfn, nullptr);
    }
}

// Besides filling the table, the enable creates the glyph set behind gpGlyphSet, and the disable
// at the end gives it back. The test therefore follows one whole enable and disable.
TEST(DriverEnable, TableAndGlyphSet) {
    DRVENABLEDATA data{};
    ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof(data), &data));
    EXPECT_EQ(data.iDriverVersion, 0x20000u);
    ASSERT_EQ(data.c, 26u);
    // The order is pinned as well as the contents, since each entry is compared at its own
    // position. Positions 0 and 25 hold indexes 0 and 24, the two entries whose function pointers
    // are checked by name below.
    const ULONG order[26] = {0, 7, 1, 2, 3, 4, 8, 35, 34, 33, 32, 18, 20, 19, 23, 53, 37, 26, 27, 28, 47, 14, 15, 16, 12, 24};
    for (ULONG i = 0; i < 26; ++i) {
        EXPECT_EQ(data.pdrvfn[i].iFunc, order[i]) << i;
        EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
    }
    EXPECT_EQ(data.pdrvfn[0].pfn, reinterpret_cast<PFN>(DrvEnablePDEV));
    EXPECT_EQ(data.pdrvfn[25].pfn, reinterpret_cast<PFN>(DrvEscape));
    // The shared glyph set: the 256 ANSI codes, each code its own glyph.
    ASSERT_NE(gpGlyphSet, nullptr);
    EXPECT_EQ(gpGlyphSet->cGlyphsSupported, 256u);
    bool euro = false;
    // A run covers cGlyphs consecutive characters from wcLow, and phg holds the glyph for each.
    // The euro sign, U+20AC, has to come out as glyph 0x80, its code in the Windows ANSI set, so
    // the Unicode value and the glyph number differ here.
    for (ULONG r = 0; r < gpGlyphSet->cRuns; ++r) {
        const WCRUN& run = gpGlyphSet->awcrun[r];
        for (USHORT g = 0; g < run.cGlyphs; ++g)
            if (run.wcLow + g == 0x20AC) euro = run.phg[g] == 0x80;
    }
    EXPECT_TRUE(euro);
    // Taken while the glyph set is still alive, so a count of one less after the disable means
    // that one allocation was given back.
    const size_t before = vn::GdiLiveAllocations();
    DrvDisableDriver();
    EXPECT_EQ(gpGlyphSet, nullptr);
    EXPECT_EQ(vn::GdiLiveAllocations(), before - 1);
}

// The size is checked against the four bytes of the answer: 4 succeeds and 3 fails. An unknown
// query fails with a different error, so a caller can tell a short buffer from an unsupported
// question.
TEST(DriverEnable, QueryDriverInfo) {
    DWORD value = 0, needed = 0;
    EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(needed, 4u);
    // Reset so that the 4 expected below must come from the failing call, which still reports the
    // size it wants.
    needed = 0;
    EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, 4u);
    EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A device record of the sample printer, as GDI drives it.
class EnableTest : public DdiTest, protected DeviceRecord {
protected:
    // The module is attached before any test enables a record, because its resources are
    // registered at attach. The printer is installed first, since its handle is what Enable passes
    // on.
    void SetUp() override {
        DdiTest::SetUp();
        printer_ = InstallPrinter();
        DllEntryPoint(GraphModule(), DLL_PROCESS_ATTACH, nullptr);
        InstallRecorder();
    }
    // Undoes SetUp in reverse, with the record going first while the module is still attached.
    // Several tests have already called Disable themselves, so it must cope with there being no
    // record left.
    void TearDown() override {
        Disable();
        RemoveRecorder();
        DllEntryPoint(GraphModule(), DLL_PROCESS_DETACH, nullptr);
        DdiTest::TearDown();
    }
    // Enables a record (and its surface); false when the enable failed.
    bool Enable(const void* devmode) {
        // Both structures are cleared on each enable, so a value left from an earlier record
        // cannot satisfy a check on the new one.
        caps_ = GDIINFO{};
        info_ = DEVINFO{};
        return EnableDevice(devmode, printer_, &caps_, &info_);
    }
    // The stored defaults, edited.
    template <typename Edit>
    std::vector<BYTE> Devmode(Edit edit) {
        // Works on a copy, so the printer's stored defaults stay as they are for later enables in
        // the same test.
        std::vector<BYTE> b = StoredDefaults(printer_);
        EXPECT_GE(b.size(), sizeof(DRIVERDEVMODE));
        // The edit writes through a DRIVERDEVMODE pointer, so it is skipped when the stored bytes
        // are too few to hold one. The expectation above has then already failed the test.
        if (b.size() >= sizeof(DRIVERDEVMODE)) edit(reinterpret_cast<DRIVERDEVMODE*>(b.data()));
        return b;
    }

    HANDLE printer_ = 0;
    GDIINFO caps_{};
    DEVINFO info_{};
};

// With a null devmode the settings come from the printer's stored defaults. The numbers below
// follow from the page in 1/720 inch and the 600 dpi resolution.
TEST_F(EnableTest, StoredDefaultsGiveTheLetterPageAt600Dpi) {
    ASSERT_TRUE(Enable(nullptr));
    const PDEV* p = Pdev();
    // US Letter, 612 x 792 points with 12-point margins, in 1/720 inch.
    EXPECT_EQ(p->paper.width, 6120);
    EXPECT_EQ(p->paper.length, 7920);
    // The printable size is the paper less a margin on both sides: 6120 - 2 * 120 = 5880, and 7920
    // - 2 * 120 = 7680.
    EXPECT_EQ(p->paper.printableWidth, 5880);
    EXPECT_EQ(p->paper.printableLength, 7680);
    EXPECT_EQ(p->paper.marginX, 120);
    EXPECT_EQ(p->paper.marginY, 120);

    EXPECT_EQ(caps_.ulVersion, 0x50Du);
    EXPECT_EQ(caps_.ulTechnology, 2u);
    // The printable area in whole millimetres, rounded down: 5880 / 720 inch * 25.4 = 207.4 gives
    // 207, and 7680 / 720 * 25.4 = 270.9 gives 270.
    EXPECT_EQ(caps_.ulHorzSize, 207u);
    EXPECT_EQ(caps_.ulVertSize, 270u);
    // The same area in device pixels: 5880 * 600 / 720 = 4900 and 7680 * 600 / 720 = 6400.
    EXPECT_EQ(caps_.ulHorzRes, 4900u);
    EXPECT_EQ(caps_.ulVertRes, 6400u);
    EXPECT_EQ(caps_.cBitsPixel, 24u);
    EXPECT_EQ(caps_.cPlanes, 1u);
    EXPECT_EQ(caps_.ulNumColors, 8u);
    EXPECT_EQ(caps_.ulLogPixelsX, 600u);
    EXPECT_EQ(caps_.ulLogPixelsY, 600u);
    EXPECT_EQ(caps_.flTextCaps, 0x19F7u);
    // The diagonal of a 600 by 600 pixel step, worked in integers: 600 * 1414 / 1000 = 848.
    EXPECT_EQ(caps_.ulAspectXY, 848u);
    EXPECT_EQ(caps_.denStyleStep, 24);
    // Offset and physical size cover the whole sheet, unlike the resolution above: the margin is
    // 120 * 600 / 720 = 100 pixels, and the paper is 6120 * 600 / 720 = 5100 by 6600.
    EXPECT_EQ(caps_.ptlPhysOffset.x, 100);
    EXPECT_EQ(caps_.ptlPhysOffset.y, 100);
    EXPECT_EQ(caps_.szlPhysSize.cx, 5100);
    EXPECT_EQ(caps_.szlPhysSize.cy, 6600);
    EXPECT_EQ(caps_.ciDevice.Red.x, 6380);
    EXPECT_EQ(caps_.ciDevice.MagentaInYellowDye, 10000);
    EXPECT_EQ(caps_.ulHTPatternSize, static_cast<ULONG>(PickDefaultHTPatSize(600, 600, FALSE)));
    EXPECT_EQ(caps_.ulHTOutputFormat, 6u);
    EXPECT_EQ(caps_.ulPanningHorzRes, 4900u);
    EXPECT_EQ(caps_.ulPanningVertRes, 6400u);

    EXPECT_EQ(info_.flGraphicsCaps, 0x8000A51Fu);
    // Converts points to pixels at 600 dpi. A 12-point default would give -(600 * 12) / 72 = -100;
    // the negative sign asks GDI for the character height rather than the cell height.
    const LONG height = -(600 * static_cast<LONG>(p->devmode->bDefaultFontSize)) / 72;
    EXPECT_EQ(info_.lfDefaultFont.lfHeight, height);
    EXPECT_EQ(info_.lfDefaultFont.lfWeight, 400);
    EXPECT_EQ(info_.lfDefaultFont.lfPitchAndFamily, 0x31);
    EXPECT_EQ(std::u16string(info_.lfDefaultFont.lfFaceName), u"Courier");
    EXPECT_EQ(std::u16string(info_.lfAnsiVarFont.lfFaceName), u"CG Times");
    EXPECT_EQ(info_.lfAnsiVarFont.lfPitchAndFamily, 0x12);
    EXPECT_EQ(std::u16string(info_.lfAnsiFixFont.lfFaceName), u"Courier");
    EXPECT_EQ(info_.cFonts, 45u);  // the sample keeps device fonts on
    EXPECT_EQ(info_.iDitherFormat, 5u);
    EXPECT_NE(info_.hpalDefault, 0u);

    SURFOBJ* so = Surface();
    ASSERT_NE(so, nullptr);
    // The surface has to match the resolution reported to GDI, so that each reported pixel has a
    // place on it.
    EXPECT_EQ(so->sizlBitmap.cx, 4900);
    EXPECT_EQ(so->sizlBitmap.cy, 6400);
    EXPECT_EQ(so->iBitmapFormat, BMF_24BPP);
    // This link lets drawing calls, which are handed a surface and not a record, find the record
    // they belong to.
    EXPECT_EQ(so->dhpdev, dhpdev_);
    EXPECT_EQ(vn::GdiSurfaceHooks(surface_), 0x4EBu);

    // The record's own state after the enable.
    EXPECT_TRUE(bValidatePDEV(p));
    EXPECT_EQ(p->printer, printer_);
    EXPECT_EQ(p->module, GraphModule());
    EXPECT_NE(p->module, 0u);
    // The engine's device handle reaches the record through DrvCompletePDEV, after the record
    // itself exists.
    EXPECT_EQ(p->hdev, hdev_);
    EXPECT_EQ(p->surface, surface_);
    EXPECT_NE(p->commandBuffer, nullptr);
    EXPECT_EQ(p->nextSoftFontId, 50);
    EXPECT_EQ(p->softFontCapacity, 5u);
    EXPECT_EQ(p->reserved8008, -1);
    EXPECT_EQ(p->devmode->dwCustDataPtr, 484u);
    // The devmode leads back to its record, seen here through the DevmodeOwner base. Code that
    // holds just a devmode can ask for the data file path and the current page this way.
    EXPECT_EQ(DevmodeOwnerOf(p->devmode), static_cast<const DevmodeOwner*>(p));
    EXPECT_EQ(DevmodeOwnerOf(p->devmode)->PddPath(), p->dataFile);
    EXPECT_EQ(DevmodeOwnerOf(p->devmode)->CurrentPage(), 1);
    EXPECT_NE(p->devmode->hConfig, 0u);
}

// An uneven resolution is drawn at the one the job's commands state, its y
// resolution: PCL has a single unit of measure and raster resolution.
struct Variant {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits or underscores.
    const char* name;
    SHORT xdpi, ydpi;
    bool colour;
    ULONG horzRes, vertRes;
    SHORT drawnX;  // the x resolution the device reports and draws at
};

class VariantTest : public EnableTest, public ::testing::WithParamInterface<Variant> {};

// Checks that one drawn resolution runs through all the results: the reported dpi, the pixel
// counts, the aspect, the halftone pattern, the font height and the surface.
TEST_P(VariantTest, ResolutionAndColour) {
    const Variant& v = GetParam();
    const std::vector<BYTE> dm = Devmode([&](DRIVERDEVMODE* d) {
        d->dm.dmPrintQuality = v.xdpi;
        d->dm.dmYResolution = v.ydpi;
        d->dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        // The resolution index is kept in step with the two dpi fields: 1 for 600 x 1200, 2 for
        // 300 x 300 and 0 for 600 x 600.
        d->wResIndex = v.ydpi == 1200 ? 1 : (v.xdpi == 300 ? 2 : 0);
        if (v.colour) d->wPDL |= DMPDL_COLOR;
        else d->wPDL &= ~DMPDL_COLOR;
        // A recognisable pattern size. The monochrome variants report this 9 unchanged, while the
        // colour variants report what PickDefaultHTPatSize picks for the drawn resolution.
        d->lHTPatSize = 9;
    });
    ASSERT_TRUE(Enable(dm.data()));
    EXPECT_EQ(caps_.ulLogPixelsX, static_cast<ULONG>(v.drawnX));
    EXPECT_EQ(caps_.ulLogPixelsY, static_cast<ULONG>(v.ydpi));
    EXPECT_EQ(caps_.ulHorzRes, v.horzRes);
    EXPECT_EQ(caps_.ulVertRes, v.vertRes);
    EXPECT_EQ(caps_.ulAspectX, static_cast<ULONG>(v.drawnX));
    // Uses the drawn x resolution, not the requested one: the 600 x 1200 variants expect 1200 *
    // 1414 / 1000 = 1696, not 848.
    EXPECT_EQ(caps_.ulAspectXY, static_cast<ULONG>(v.drawnX) * 1414 / 1000);
    EXPECT_EQ(caps_.cBitsPixel, v.colour ? 24u : 1u);
    EXPECT_EQ(caps_.ulHTPatternSize, v.colour ? static_cast<ULONG>(PickDefaultHTPatSize(v.drawnX, v.ydpi, FALSE)) : 9u);
    EXPECT_EQ(info_.lfDefaultFont.lfHeight,
              -(static_cast<LONG>(v.ydpi) * static_cast<LONG>(Pdev()->devmode->bDefaultFontSize)) / 72);
    ASSERT_NE(Surface(), nullptr);
    EXPECT_EQ(Surface()->sizlBitmap.cx, static_cast<LONG>(v.horzRes));
    EXPECT_EQ(Surface()->sizlBitmap.cy, static_cast<LONG>(v.vertRes));
}

// The pixel counts come from the printable Letter area of 5880 x 7680 units. At 1200 dpi that is
// 5880 * 1200 / 720 = 9800 by 12800, and at 300 dpi 2450 by 3200. The c1200 and m1200 rows ask for
// 600 across but expect 1200.
INSTANTIATE_TEST_SUITE_P(Devmodes, VariantTest,
                         ::testing::Values(Variant{"c600", 600, 600, true, 4900, 6400, 600},
                                           Variant{"m600", 600, 600, false, 4900, 6400, 600},
                                           Variant{"c1200", 600, 1200, true, 9800, 12800, 1200},
                                           Variant{"m1200", 600, 1200, false, 9800, 12800, 1200},
                                           Variant{"c300", 300, 300, true, 2450, 3200, 300},
                                           Variant{"m300", 300, 300, false, 2450, 3200, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// The foreign devmode asks for landscape and nothing else, so the paper is still the Letter page
// of the stored defaults, turned on its side.
TEST_F(EnableTest, ForeignDevmodeGivesItsPublicFields) {
    // Another driver's devmode: only the public part, landscape.
    DEVMODEW foreign{};
    const char16_t other[] = u"Other Printer";
    std::memcpy(foreign.dmDeviceName, other, sizeof(other));
    foreign.dmSpecVersion = DM_SPECVERSION;
    foreign.dmDriverVersion = 0x0100;
    foreign.dmSize = sizeof(DEVMODEW);
    // There is no private part, and the object ends right after the public one. The driver's
    // private settings must come from elsewhere than the bytes behind it.
    foreign.dmDriverExtra = 0;
    foreign.dmFields = DM_ORIENTATION;
    foreign.dmOrientation = 2;
    ASSERT_TRUE(Enable(&foreign));
    EXPECT_EQ(Pdev()->paper.width, 7920);
    EXPECT_EQ(Pdev()->paper.length, 6120);
    // The landscape page swaps both printable counts, 7680 * 600 / 720 = 6400 across and 4900
    // down. The physical width below is the long edge, 7920 * 600 / 720 = 6600.
    EXPECT_EQ(caps_.ulHorzRes, 6400u);
    EXPECT_EQ(caps_.ulVertRes, 4900u);
    EXPECT_EQ(caps_.szlPhysSize.cx, 6600);
    EXPECT_EQ(Pdev()->devmode->wPrivSize, DRIVER_DM_SIZE);  // the driver's own devmode
}

// Work handed to GDI must lose its hooks, or the engine would go on calling the driver for it.
// Sending paths to GDI clears 0xE0 (0x4EB to 0x40B), sending text clears 0x08 (to 0x4E3) and also
// zeroes the text capabilities, and both together leave 0x403.
TEST_F(EnableTest, OutputFlagsDropHooksAndTextCaps) {
    struct Case {
        BYTE flags;
        FLONG hooks;
        ULONG textCaps;
    };
    for (const Case c : {Case{0, 0x4EB, 0x19F7}, Case{DMOUT_PATHS_TO_GDI, 0x40B, 0x19F7},
                         Case{DMOUT_TEXT_TO_GDI, 0x4E3, 0}, Case{DMOUT_PATHS_TO_GDI | DMOUT_TEXT_TO_GDI, 0x403, 0}}) {
        const std::vector<BYTE> dm = Devmode([&](DRIVERDEVMODE* d) { d->bOutputFlags = c.flags; });
        ASSERT_TRUE(Enable(dm.data())) << int(c.flags);
        EXPECT_EQ(vn::GdiSurfaceHooks(surface_), c.hooks) << int(c.flags);
        EXPECT_EQ(caps_.flTextCaps, c.textCaps) << int(c.flags);
        // Ends this record before the next pass enables another into the same fixture fields.
        Disable();
    }
}

// Follows the order of a device reset: the new record is enabled while the old one is alive,
// DrvResetPDEV runs between the two, and then the old one is taken down.
TEST_F(EnableTest, EnableResetDisableLeaveNothingBehind) {
    // The first enable loads the process's configuration block, which stays.
    ASSERT_TRUE(Enable(nullptr));
    Disable();
    // The baseline is taken after one full cycle, so the configuration block that stays loaded is
    // already in it and is not counted as a leak below.
    const size_t blocks = VnGlobalLiveCount();
    EXPECT_EQ(vn::GdiLiveSurfaces(), 0u);
    EXPECT_EQ(vn::GdiLivePalettes(), 0u);

    ASSERT_TRUE(Enable(nullptr));
    const DHPDEV first = dhpdev_;
    const HSURF firstSurface = surface_;
    const HDEV firstDev = hdev_;
    EXPECT_EQ(vn::GdiLiveSurfaces(), 1u);
    EXPECT_EQ(vn::GdiLivePalettes(), 1u);
    const std::vector<BYTE> landscape = Devmode([](DRIVERDEVMODE* d) { d->dm.dmOrientation = 2; });
    // Forgets the first record without releasing it, since its handles are saved above. Enable can
    // then fill the fixture with a second record beside it.
    dhpdev_ = nullptr;
    hdev_ = 0;
    ASSERT_TRUE(Enable(landscape.data()));
    EXPECT_TRUE(DrvResetPDEV(first, dhpdev_));
    // The surface goes before the record it belongs to, and the engine's device goes last.
    DrvDisableSurface(first);
    DrvDisablePDEV(first);
    vn::GdiDeleteDevice(firstDev);
    // The old surface's handle must no longer lead to an object, while the new record's surface
    // lives on until the Disable below.
    EXPECT_EQ(vn::GdiSurfaceObject(firstSurface), nullptr);
    Disable();

    EXPECT_EQ(vn::GdiLiveSurfaces(), 0u);
    EXPECT_EQ(vn::GdiLivePalettes(), 0u);
    EXPECT_EQ(VnGlobalLiveCount(), blocks);
}

// Covers a failing enable and two that succeed with different font settings, each measured against
// the same count of live blocks where blocks are compared.
TEST_F(EnableTest, FailedEnablesReleaseEverything) {
    // Loads the configuration block that stays for the process, so it is part of the baseline
    // taken next.
    ASSERT_TRUE(Enable(nullptr));
    Disable();
    const size_t blocks = VnGlobalLiveCount();
    struct Case {
        const char* what;
        WORD pdl;
        BYTE fontMapping;
    };
    // An unknown output language.
    for (const Case c : {Case{"pdl 16", DMPDL_POSTSCRIPT, 1}}) {
        const std::vector<BYTE> dm = Devmode([&](DRIVERDEVMODE* d) {
            d->wPDL = c.pdl;
            d->bFontMapping = c.fontMapping;
        });
        EXPECT_FALSE(Enable(dm.data())) << c.what;
        // A failed enable leaves no handle behind, so the fixture has nothing to disable, and the
        // palette and memory must already have been given back inside the failing call.
        EXPECT_EQ(dhpdev_, nullptr);
        EXPECT_EQ(vn::GdiLivePalettes(), 0u) << c.what;
        EXPECT_EQ(VnGlobalLiveCount(), blocks) << c.what;
    }
    // Device fonts on: the 45 resident fonts are loaded.
    const std::vector<BYTE> fonts = Devmode([](DRIVERDEVMODE* d) { d->bFontMapping = 0; });
    ASSERT_TRUE(Enable(fonts.data()));
    EXPECT_EQ(info_.cFonts, 45u);
    EXPECT_EQ(Pdev()->residentFontCount, 45u);
    // The count alone could hide a gap, so each of the 45 slots is checked for a loaded font.
    for (ULONG i = 0; i < 45; ++i) EXPECT_NE(Pdev()->deviceFonts[i], nullptr) << i;
    Disable();
    EXPECT_EQ(VnGlobalLiveCount(), blocks);
    // The object-stream bit has no device fonts: it enables.
    const std::vector<BYTE> objects = Devmode([](DRIVERDEVMODE* d) {
        d->wPDL |= DMPDL_OBJECTSTREAM;
        d->bFontMapping = 0;
    });
    ASSERT_TRUE(Enable(objects.data()));
    EXPECT_EQ(info_.cFonts, 0u);
    // The answer is 0 and not FD_ERROR: the record is valid and simply has no device fonts.
    // FD_ERROR is what a damaged record gets in the test further down.
    EXPECT_EQ(DrvQueryFontData(dhpdev_, nullptr, 0, 0, nullptr, nullptr, 0), 0);
}

// Calls DrvEnablePDEV directly with a null devmode. With neither a caller's devmode nor stored
// defaults there are no settings to build a record from, so the result is null.
TEST_F(EnableTest, PrinterWithoutStoredDefaultsGetsNoRecord) {
    HANDLE bare = 0;
    ASSERT_TRUE(VnAddPrinter(u"Bare", u"Varno Colour", u"Varnograph.DLL", u"none.pdd", u"Varnoface.DLL", nullptr));
    ASSERT_TRUE(OpenPrinterW(u"Bare", &bare, nullptr));
    // Counted once the printer is open, so that what opening it allocates is not blamed on the
    // failed enable.
    const size_t blocks = VnGlobalLiveCount();
    GDIINFO caps{};
    DEVINFO info{};
    WCHAR name[] = u"Bare";
    EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof(caps), reinterpret_cast<ULONG*>(&caps),
                            sizeof(info), &info, 0, name, bare),
              nullptr);
    EXPECT_EQ(VnGlobalLiveCount(), blocks);
    ClosePrinter(bare);
}

// Two resets run in a row. The first happens with a document open and must hand its state to the
// new record; the second happens with none open and must leave the new record as it was enabled.
TEST_F(EnableTest, ResetInsideADocumentCarriesTheJob) {
    ASSERT_TRUE(Enable(nullptr));
    PDEV* old = Pdev();
    const DHPDEV oldHandle = dhpdev_;
    const HDEV oldDev = hdev_;
    // The open document is set up by hand, with values that differ from those of a newly enabled
    // record, so that anything carried over shows.
    old->jobFlags = JF_DOC_OPEN | JF_PAGE_OPEN;
    old->pageCounter = 5;
    old->subPageCounter = 2;
    old->pageFlags = PF_DOC_STARTED;
    old->layout.info.v[LI_SortWord] = 0x0401;
    // Static, so that the handle still exists when a record holding it is disabled in TearDown,
    // even if an assertion ends the test early.
    static SplJobHandle job;
    PDEV_SetJobHandle(old, &job);
    // Eight bytes are room for three 2-byte characters and a terminator.
    old->docName = static_cast<LPWSTR>(DdiAlloc(8));
    std::memcpy(old->docName, u"Doc", 6);

    dhpdev_ = nullptr;
    hdev_ = 0;
    ASSERT_TRUE(Enable(nullptr));
    PDEV* fresh = Pdev();
    ASSERT_TRUE(DrvResetPDEV(oldHandle, dhpdev_));
    EXPECT_EQ(fresh->pageCounter, 5);
    EXPECT_EQ(fresh->subPageCounter, 2);
    EXPECT_EQ(fresh->pageFlags, PF_DOC_STARTED);
    // The old flags arrive with JF_CONTINUED added, which marks the new record as carrying on a
    // job rather than starting one.
    EXPECT_EQ(fresh->jobFlags, JF_CONTINUED | JF_DOC_OPEN | JF_PAGE_OPEN);
    // The job handle moves instead of being shared. With the old record's pointer cleared,
    // disabling that record cannot touch the job that the new one now holds.
    EXPECT_EQ(fresh->jobHandle, &job);
    EXPECT_EQ(old->jobHandle, nullptr);
    EXPECT_EQ(fresh->layout.info.v[LI_SortWord], 0x0401);
    ASSERT_NE(fresh->docName, nullptr);
    // The name is a copy with its own memory, because the old record is disabled just below while
    // the new one still needs it.
    EXPECT_NE(fresh->docName, old->docName);
    EXPECT_EQ(std::u16string(fresh->docName), u"Doc");
    DrvDisableSurface(oldHandle);
    DrvDisablePDEV(oldHandle);
    vn::GdiDeleteDevice(oldDev);

    // Outside a document nothing is carried.
    const DHPDEV second = dhpdev_;
    const HDEV secondDev = hdev_;
    // Clearing the flags closes the document as far as the reset can tell. The page counter of 9
    // is there to be noticed if it is carried over by mistake; the new record must still say 0.
    fresh->jobFlags = 0;
    fresh->pageCounter = 9;
    dhpdev_ = nullptr;
    hdev_ = 0;
    ASSERT_TRUE(Enable(nullptr));
    EXPECT_TRUE(DrvResetPDEV(second, dhpdev_));
    EXPECT_EQ(Pdev()->pageCounter, 0);
    EXPECT_EQ(Pdev()->jobFlags, 0u);
    DrvDisableSurface(second);
    DrvDisablePDEV(second);
    vn::GdiDeleteDevice(secondDev);
}

// Every DDI call refuses a record that fails its signature test.
TEST_F(EnableTest, BadRecordsAreRefusedEverywhere) {
    // All the cases share one record. Each damages it, runs the calls and repairs it, so the
    // record must survive every refusal.
    ASSERT_TRUE(Enable(nullptr));
    PDEV* p = Pdev();
    SURFOBJ* so = Surface();
    ASSERT_NE(so, nullptr);
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the damaging lambdas capture nothing.
        void (*damage)(PDEV*);
    };
    const Case cases[] = {
        {"first signature", [](PDEV* d) { d->signature ^= 1; }},
        {"second signature", [](PDEV* d) { d->signature2 = 0; }},
    };
    for (const Case& c : cases) {
        c.damage(p);
        // The refused argument is evaluated before the lambda's body runs, so the last error read
        // inside is the one the call has just set. It is cleared afterwards for the next call.
        auto expectRefused = [&](bool refused, const char* call) {
            EXPECT_TRUE(refused) << c.what << ": " << call;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what << ": " << call;
            SetLastError(0);
        };
        SetLastError(0);
        // This call returns nothing, so the refusal is seen in the record: the engine handle must
        // still be the real one and not 99.
        DrvCompletePDEV(dhpdev_, 99);
        expectRefused(p->hdev == hdev_, "complete");
        expectRefused(DrvEnableSurface(dhpdev_) == 0, "surface");
        // The other arguments are null on purpose. The signature has to be tested before any of
        // them is used.
        expectRefused(!DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
                      "bitblt");
        expectRefused(!DrvCopyBits(so, nullptr, nullptr, nullptr, nullptr, nullptr), "copybits");
        expectRefused(!DrvFillPath(so, nullptr, nullptr, nullptr, nullptr, 0, 0), "fillpath");
        expectRefused(!DrvRealizeBrush(nullptr, so, nullptr, nullptr, nullptr, 0), "realize");
        // Placeholders that just need to be non-null. DrvTextOut also refuses a null string or
        // font with the same error, which would hide whether the signature test worked.
        int str = 0, font = 0;
        expectRefused(!DrvTextOut(so, reinterpret_cast<STROBJ*>(&str), reinterpret_cast<FONTOBJ*>(&font), nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, 0),
                      "textout");
        DWORD copies = 3;
        expectRefused(DrvEscape(so, SETCOPYCOUNT, 4, &copies, 0, nullptr) == 0, "escape");
        expectRefused(DrvQueryFontData(dhpdev_, nullptr, 0, 0, nullptr, nullptr, 0) == FD_ERROR, "fontdata");
        expectRefused(DrvQueryFont(dhpdev_, 0, 1, nullptr) == nullptr, "queryfont");
        expectRefused(DrvFontManagement(so, nullptr, 0, 0, nullptr, 0, nullptr) == 0, "fontmanagement");
        expectRefused(!DrvResetPDEV(dhpdev_, dhpdev_), "reset");
        // A damaged record must not be freed. The loop goes on using p to repair it and to run the
        // next case.
        DrvDisablePDEV(dhpdev_);
        expectRefused(bValidatePDEV(p) == FALSE, "disable");  // still there, still damaged
        // Restores both signatures, so the next case has a single fault and TearDown finally meets
        // a valid record that it can release.
        p->signature = p->signature2 = PDEV_SIGNATURE;
    }
    // A null record and a surface without one.
    SetLastError(0);
    EXPECT_FALSE(DrvStrokePath(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A zeroed surface has a null dhpdev, so there is no record to find through it.
    SURFOBJ bare{};
    SetLastError(0);
    EXPECT_FALSE(DrvStretchBlt(&bare, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // TextOut also wants its string and font objects.
    SetLastError(0);
    EXPECT_FALSE(DrvTextOut(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The valid record draws through its table.
    RECTL box{10, 10, 20, 20};
    // The same kind of call as the refused one above, now with intact signatures and a target
    // rectangle. Its success shows that the refusals came from the record.
    EXPECT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &box, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(DrvGetGlyphMode(dhpdev_, nullptr), FO_GLYPHBITS);
}

// One escape call and all it may change: the return value, the copy count in the devmode, the
// output DWORD and the output buffer.
struct EscapeCase {
    const char* name;
    ULONG escape;
    std::vector<BYTE> in;     // the input bytes; inSize is their count
    // Passes a null pointer in place of the input; the rows that set it have no input bytes, so
    // the size is 0 as well.
    bool nullInput;
    ULONG outSize;
    ULONG result;
    SHORT copies;             // dmCopies afterwards (0: unchanged)
    DWORD out;                // the output DWORD afterwards (starts 0xEEEEEEEE)
    std::vector<BYTE> sent;   // bytes in the output buffer afterwards
};

std::vector<BYTE> Dword(DWORD v) {
    std::vector<BYTE> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
// Builds a 2-byte length followed by the data. The stated length and the real byte count are
// separate, so a row can state too many: Passthrough(10, 9) promises ten bytes and supplies nine.
std::vector<BYTE> Passthrough(WORD length, size_t bytes) {
    std::vector<BYTE> b(2 + bytes);
    std::memcpy(b.data(), &length, 2);
    for (size_t i = 0; i < bytes; ++i) b[2 + i] = static_cast<BYTE>('a' + i);
    return b;
}

class EscapeTest : public EnableTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, Answers) {
    const EscapeCase& c = GetParam();
    ASSERT_TRUE(Enable(nullptr));
    PDEV* p = Pdev();
    // No row sets 7, so an untouched copy count can be told from one that was written.
    p->devmode->dm.dmCopies = 7;
    DWORD out = 0xEEEEEEEE;
    // The input lives at the end of its own block, so that a read past it
    // is caught by the sanitizers.
    std::vector<BYTE> in(c.in);
    const ULONG result = DrvEscape(Surface(), c.escape, static_cast<ULONG>(in.size()),
                                   c.nullInput ? nullptr : in.data(), c.outSize, c.outSize ? &out : nullptr);
    EXPECT_EQ(result, c.result);
    // A row's 0 stands for no change, which is possible because a request for zero copies is
    // expected to end up as 1.
    EXPECT_EQ(p->devmode->dm.dmCopies, c.copies ? c.copies : 7);
    EXPECT_EQ(out, c.out);
    // The rows send a few bytes at most, so they are still waiting in the record's buffer and can
    // be read there.
    EXPECT_EQ(std::vector<BYTE>(p->outBuf, p->outBuf + p->outputCount), c.sent);
}

// Must equal the value the test puts in its output DWORD before the call.
constexpr DWORD kUntouched = 0xEEEEEEEE;
// The escape's failure value, -1 as an unsigned number. It is kept apart from 0, which an
// unsupported escape or an empty passthrough returns.
constexpr ULONG kFail = 0xFFFFFFFF;

// A supported query answers 1, or 999 for the copy count, which is also the cap: 5000 becomes 999
// and 0 becomes 1. An output of 2 bytes is too short for the DWORD, yet the copies are still set.
// A passthrough returns the stated length, so 2 of 5 bytes are sent, while stating 10 with 9
// supplied fails and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Inputs, EscapeTest,
    ::testing::Values(
        EscapeCase{"QuerySetCopyCount", QUERYESCSUPPORT, Dword(17), false, 0, 999, 0, kUntouched, {}},
        EscapeCase{"QueryPassthrough", QUERYESCSUPPORT, Dword(19), false, 0, 1, 0, kUntouched, {}},
        EscapeCase{"QueryQuery", QUERYESCSUPPORT, Dword(8), false, 0, 1, 0, kUntouched, {}},
        EscapeCase{"QueryOther", QUERYESCSUPPORT, Dword(4097), false, 0, 0, 0, kUntouched, {}},
        EscapeCase{"QueryShortInput", QUERYESCSUPPORT, {17, 0, 0}, false, 0, 0, 0, kUntouched, {}},
        EscapeCase{"QueryNoInput", QUERYESCSUPPORT, {}, true, 0, 0, 0, kUntouched, {}},
        EscapeCase{"CopiesCapped", SETCOPYCOUNT, Dword(5000), false, 4, 1, 999, 999, {}},
        EscapeCase{"CopiesHuge", SETCOPYCOUNT, Dword(0xFFFFFFFF), false, 4, 1, 999, 999, {}},
        EscapeCase{"CopiesZero", SETCOPYCOUNT, Dword(0), false, 4, 1, 1, 1, {}},
        EscapeCase{"CopiesNoOutput", SETCOPYCOUNT, Dword(3), false, 0, 1, 3, kUntouched, {}},
        EscapeCase{"CopiesShortOutput", SETCOPYCOUNT, Dword(3), false, 2, 1, 3, kUntouched, {}},
        EscapeCase{"CopiesNoInput", SETCOPYCOUNT, {}, true, 4, kFail, 0, kUntouched, {}},
        EscapeCase{"CopiesShortInput", SETCOPYCOUNT, {5, 0}, false, 4, kFail, 0, kUntouched, {}},
        EscapeCase{"Passthrough", PASSTHROUGH, Passthrough(3, 3), false, 0, 3, 0, kUntouched, {'a', 'b', 'c'}},
        EscapeCase{"PassthroughLonger", PASSTHROUGH, Passthrough(2, 5), false, 0, 2, 0, kUntouched, {'a', 'b'}},
        EscapeCase{"PassthroughEmpty", PASSTHROUGH, Passthrough(0, 0), false, 0, 0, 0, kUntouched, {}},
        EscapeCase{"PassthroughPastInput", PASSTHROUGH, Passthrough(10, 9), false, 0, kFail, 0, kUntouched, {}},
        EscapeCase{"PassthroughNoLength", PASSTHROUGH, {4}, false, 0, kFail, 0, kUntouched, {}},
        EscapeCase{"PassthroughNoInput", PASSTHROUGH, {}, true, 0, kFail, 0, kUntouched, {}},
        EscapeCase{"Unknown", 4097, Dword(1), false, 4, 0, 0, kUntouched, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Once a write has failed, the caller is still told that all 10 bytes were taken, but they reach
// neither the buffer nor the printer.
TEST_F(EnableTest, PassthroughAfterAFailedWriteReportsSuccessWithoutWriting) {
    ASSERT_TRUE(Enable(nullptr));
    PDEV* p = Pdev();
    p->jobFlags |= JF_WRITE_ERROR;
    const std::vector<BYTE> in = Passthrough(10, 10);
    EXPECT_EQ(DrvEscape(Surface(), PASSTHROUGH, static_cast<ULONG>(in.size()), const_cast<BYTE*>(in.data()), 0,
                        nullptr),
              10u);
    EXPECT_EQ(p->outputCount, 0);
    // The recorder would hold any block that was written out, so this covers bytes that bypassed
    // the buffer.
    EXPECT_TRUE(Recorder().blocks.empty());
    // QUERYESCSUPPORT needs no record at all.
    DWORD q = SETCOPYCOUNT;
    EXPECT_EQ(DrvEscape(nullptr, QUERYESCSUPPORT, 4, &q, 0, nullptr), 999u);
}

}  // namespace
}  // namespace vn::test
