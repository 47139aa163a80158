// The default devmode made from the sample PDD, field by field with the
// values the PDD states.
#include <cstring>
#include <string>

#include "config/sectinfo.h"
#include "defaults_support.h"
#include "settings/ddiapi.h"

using namespace vn::test;

namespace {

// The loop stops at CCHFORMNAME as well as at a terminator, so a name that fills the array is
// still read within its bounds. Copying into a string makes the comparisons go by content and not
// by pointer.
std::u16string FormName(const DRIVERDEVMODE* dm) {
    std::u16string s;
    for (int i = 0; i < CCHFORMNAME && dm->dm.dmFormName[i]; ++i) s += dm->dm.dmFormName[i];
    return s;
}

// The devmode comes straight from ENV_MakePrinterDefaults, so neither the stored defaults nor a
// merge has a part in these values. A change in the sample PDD shows up here first and must be
// matched field by field.
TEST_F(DefaultsTest, SamplePrinterDefaultsFieldByField) {
    HANDLE h = InstallSample();
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    ASSERT_NE(dm.get(), nullptr);
    const DEVMODEW& pub = dm->dm;
    // Public part.
    EXPECT_EQ(std::u16string(pub.dmDeviceName), u"Sample");
    EXPECT_EQ(pub.dmSpecVersion, 0x401);
    EXPECT_EQ(pub.dmDriverVersion, 0x50D);
    // With the next line this gives the total of 220 + 264 = 484 bytes, the same number as
    // wPrivSize and the size handed to ENV_ValidDevmode at the end.
    EXPECT_EQ(pub.dmSize, 220);
    EXPECT_EQ(pub.dmDriverExtra, 264);  // the plug-in keeps no data
    EXPECT_EQ(pub.dmScale, 100);
    EXPECT_EQ(pub.dmCopies, 1);
    EXPECT_EQ(pub.dmOrientation, 1);
    EXPECT_EQ(pub.dmTTOption, 2);
    EXPECT_EQ(pub.dmColor, 2);
    // *DefaultResolution: 600dpi
    EXPECT_EQ(dm->wResIndex, 0);
    EXPECT_EQ(pub.dmPrintQuality, 600);
    EXPECT_EQ(pub.dmYResolution, 600);
    // *DefaultInputSlot: Upper, the first slot: DMBIN_UPPER.
    EXPECT_EQ(dm->wTrayIndex, 0);
    EXPECT_EQ(pub.dmDefaultSource, 1);
    EXPECT_EQ(dm->dwFirstSheetSource, 0u);
    // *DefaultPageSize: Letter, the first paper: DMPAPER_LETTER, "US Letter".
    EXPECT_EQ(dm->wPaperIndex, 0);
    EXPECT_EQ(pub.dmPaperSize, 1);
    EXPECT_EQ(FormName(dm.get()), u"US Letter");
    // *DefaultCustomPageSize: "612 792" points.
    EXPECT_EQ(dm->wCustomWidth, 6120);
    // Custom sizes are kept in tenths of a point: 612 x 10 = 6120 for the width and 792 x 10 =
    // 7920 for the length.
    EXPECT_EQ(dm->wCustomLength, 7920);
    // Duplex and collate devices.
    EXPECT_EQ(pub.dmDuplex, 1);
    EXPECT_EQ(pub.dmCollate, 1);
    // Colour PCL 5c: ICM by the driver.
    EXPECT_EQ(pub.dmICMMethod, 2u);
    EXPECT_EQ(pub.dmNup, 1u);
    // The whole mask is compared, so an extra bit fails just like a missing one. DM_PAPERWIDTH and
    // DM_MEDIATYPE are not in it, which is why the merge cases that use those fields add the bits
    // themselves.
    EXPECT_EQ(pub.dmFields, DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_TTOPTION | DM_YRESOLUTION |
                                DM_DEFAULTSOURCE | DM_PAPERSIZE | DM_FORMNAME | DM_DUPLEX | DM_COLLATE |
                                DM_ICMMETHOD | DM_NUP);

    // Private part.
    EXPECT_EQ(dm->wPrivSize, 484);
    EXPECT_EQ(dm->hPrinter, h);
    // strnlen keeps the read inside the field even when the model name fills it and leaves no room
    // for a terminator.
    EXPECT_EQ(std::string(dm->szModelName, strnlen(dm->szModelName, CCHMODELNAME)), "Varno ColorLaser 9000");
    EXPECT_EQ(dm->wPrivSignature, 0x1010);
    EXPECT_TRUE(dm->wPDL & DMPDL_COLOR);         // *ColorDevice: True
    EXPECT_FALSE(dm->wPDL & DMPDL_OBJECTSTREAM);  // no *ADSRenderer: PCL output
    EXPECT_EQ(dm->bNup, 0x81);
    EXPECT_EQ(dm->bDownloadMethod, 0);
    EXPECT_EQ(dm->sPlatform, 10);
    EXPECT_EQ(dm->bVersionMajor, 7);
    EXPECT_EQ(dm->bVersionMinor, 0);
    EXPECT_EQ(dm->wVersionBuild, 60);
    EXPECT_EQ(dm->bDefaultFontSize, 10);   // *DefaultFontPitch: 10
    EXPECT_EQ(dm->dwFontCacheSize, 1000u); // no "FontCacheSize" environment entry
    // Equality also proves that DMOUT_LANDSCAPE_REVERSAL is off; the next test turns both flags
    // the other way round.
    EXPECT_EQ(dm->bOutputFlags, DMOUT_TEXT_CLIPPING);  // clipping on, landscape Plus90
    EXPECT_EQ(dm->dwOptions, DMOPT_LOCK_BOOKLET | DMOPT_LOCK_ZOOM | DMOPT_LOCK_FIT | DMOPT_LOCK_NUP |
                                 DMOPT_APPLY_IN_APPS | DMOPT_APPLY_IN_FOLDER | DMOPT_DEVICE_SCALING |
                                 DMOPT_TRANSLATION | DMOPT_FILL_TRAPS | DMOPT_STROKE_TRAPS |
                                 // Any Driver/Printer split of the work turns load balancing on.
                                 DMOPT_LOAD_BALANCE);
    EXPECT_EQ(dm->lHTPatSize, 0);  // a colour device keeps GDI's default
    EXPECT_EQ(dm->dwCustDataPtr, 0u);

    // Colour defaults: colour maps (Vivid, the first), mode 0, lightness and
    // saturation 0 (stored as 100), the default printer dither (Photo), the
    // default colour space (sRGB).
    EXPECT_EQ(dm->color.sCCMode, 0);
    EXPECT_EQ(dm->color.sGamma, 0);
    // One pass for each of the four colour classes, since each has its own record and a default
    // missed in one would not show in the others. The trace names the class that failed.
    for (int cls = 0; cls < 4; ++cls) {
        const CCRECORD* r = ENV_CCRecord(dm.get(), cls);
        SCOPED_TRACE(cls);
        EXPECT_EQ(r->bColorMap, 0);
        EXPECT_EQ(r->bLightness, 100);
        EXPECT_EQ(r->bSaturation, 100);
        // The mask takes the kind out of wKind, so other bits stored in the same word do not
        // disturb the comparison.
        EXPECT_EQ(r->wKind & CCKIND_MASK, CCKIND_PRINTER_DITHER);
        EXPECT_EQ(r->bRendering, 0);
        EXPECT_EQ(r->bColorSpace, 0);
    }
    // A freshly made devmode must pass the driver's own validity check, given its real total
    // length, the model name and the private size.
    EXPECT_TRUE(ENV_ValidDevmode(&dm->dm, ENV_DevmodeTotal(&dm->dm), "Varno ColorLaser 9000", 484));
}

// Each edit flips one PDD line of the sample, so every expectation below is the opposite of one in
// the field-by-field test. The Memory line is replaced because the sample has no FontCacheSize
// entry to edit.
TEST_F(DefaultsTest, CapabilitiesOffClearTheirFields) {
    HANDLE h = InstallSample(u"Plain", {{"*Collate: True", "*Collate: False"},
                                        {"*DuplexDevice: True", "*DuplexDevice: False"},
                                        {"*EnableTextClipping: True", "*EnableTextClipping: False"},
                                        {"*LandscapeOrientation: Plus90", "*LandscapeOrientation: Minus90"},
                                        {"*Environment Memory: \"64\"", "*Environment FontCacheSize: \"2500\""}});
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    ASSERT_NE(dm.get(), nullptr);
    EXPECT_EQ(dm->dm.dmDuplex, 0);
    EXPECT_EQ(dm->dm.dmCollate, 0);
    // Clearing the values is not enough: the field bits must go too, so that the devmode does not
    // announce duplex or collate on a device without them.
    EXPECT_EQ(dm->dm.dmFields & (DM_DUPLEX | DM_COLLATE), 0u);
    // Clipping False removes DMOUT_TEXT_CLIPPING and Minus90 adds DMOUT_LANDSCAPE_REVERSAL;
    // equality checks both at once.
    EXPECT_EQ(dm->bOutputFlags, DMOUT_LANDSCAPE_REVERSAL);
    EXPECT_EQ(dm->dwFontCacheSize, 2500u);
}

// The name has 49 characters while dmDeviceName holds 32, so the full name has to travel outside
// the public part and be read through ENV_LongPrinterName.
TEST_F(DefaultsTest, LongPrinterNameIsAttachedWhole) {
    const std::u16string name = u"A printer name of well over thirty-two characters";
    HANDLE h = InstallSample(name);
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    ASSERT_NE(dm.get(), nullptr);
    EXPECT_EQ(ENV_LongPrinterName(dm.get()), name);
    // All 32 places hold characters of the name, which leaves no terminator in the array. The
    // string is therefore built with an explicit length; reading up to a null would run on into
    // the next fields.
    EXPECT_EQ(std::u16string(dm->dm.dmDeviceName, CCHDEVICENAME), name.substr(0, CCHDEVICENAME));
}

// The plug-in is removed after the printer is installed, and the loaded device information is then
// dropped so that the configuration has to be loaded again without it. Both ways of making
// defaults must then fail.
TEST_F(DefaultsTest, NoConfigurationNoDefaults) {
    HANDLE h = InstallSample();
    std::filesystem::remove(Root() + "/pdd/VNCL9000.so");
    DiscardDeviceInfo(nullptr);
    EXPECT_EQ(ENV_MakePrinterDefaults(h), nullptr);
    // The buffer has the full 484 bytes, so a short buffer cannot be the reason for the failure
    // expected below.
    std::vector<BYTE> buf(484);
    EXPECT_FALSE(ENV_MakeRegDefaults(h, reinterpret_cast<DRIVERDEVMODE*>(buf.data()), 484, nullptr));
}

// The PDD's "Default...:" lines choose the stored defaults, wherever the
// entry they name stands in its list; every index agrees with what the
// keyword API reports as the default and with the field it stands for.
TEST_F(DefaultsTest, DeclaredDefaultsWhereverTheyStand) {
    // The WORD members count from 0 in the order of the PDD's lists; the SHORT members are the
    // public devmode values that the same choices must produce.
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> edits;
        WORD paper, tray, res, bin, media;  // the indexes wanted
        SHORT paperId, source, xdpi, ydpi;
        const char16_t* form;
    };
    // In the second case A4 is the second paper, so its index is 1 and its id 9, while Manual is
    // the third slot, index 2 and id 4. The third case swaps the positions, so that an index fixed
    // at one place cannot pass both.
    const std::vector<Case> cases = {
        {"as the sample declares them", {}, 0, 0, 0, 0, 0, 1, 1, 600, 600, u"US Letter"},
        {"second and third entries",
         {{"*DefaultPageSize: Letter", "*DefaultPageSize: A4"},
          {"*DefaultInputSlot: Upper", "*DefaultInputSlot: Manual"},
          {"*DefaultResolution: 600dpi", "*DefaultResolution: 300dpi"},
          {"*DefaultOutputBin: Top", "*DefaultOutputBin: Stapler"},
          {"*DefaultMediaType: Plain", "*DefaultMediaType: Bond"}},
         1, 2, 2, 2, 1, 9, 4, 300, 300, u"A4"},
        {"third and second entries",
         {{"*DefaultPageSize: Letter", "*DefaultPageSize: Legal"},
          {"*DefaultInputSlot: Upper", "*DefaultInputSlot: Lower"},
          {"*DefaultResolution: 600dpi", "*DefaultResolution: 600x1200dpi"},
          {"*DefaultOutputBin: Top", "*DefaultOutputBin: Rear"},
          {"*DefaultMediaType: Plain", "*DefaultMediaType: Transparency"}},
         2, 1, 1, 1, 2, 5, 2, 600, 1200, u"US Legal"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh printer name for each case, "Defaults 1" and so on, keeps one case from reading
        // the defaults stored by the one before.
        const std::u16string name = u"Defaults " + vn::FromUtf8(std::to_string(++n));
        DiscardDeviceInfo(nullptr);  // the previous case's configuration has the same model name
        HANDLE h = InstallSample(name, c.edits);
        // This call makes the defaults and stores them as a side effect; the checks below look
        // only at what ENV_GetRegDefaults reads back.
        DevmodePtr made(ENV_GetPrinterDefaults(h, 0, name.c_str()));
        ASSERT_NE(made.get(), nullptr);
        DevmodePtr dm(ENV_GetRegDefaults(h, 0));  // the stored defaults
        ASSERT_NE(dm.get(), nullptr);
        EXPECT_EQ(dm->wPaperIndex, c.paper);
        EXPECT_EQ(dm->wTrayIndex, c.tray);
        EXPECT_EQ(dm->wResIndex, c.res);
        EXPECT_EQ(dm->wBinIndex, c.bin);
        EXPECT_EQ(dm->wMediaIndex, c.media);
        // The first sheet comes from the default tray too, and is held as an index into the slot
        // list, not as a DMBIN value.
        EXPECT_EQ(dm->dwFirstSheetSource, c.tray);
        EXPECT_EQ(dm->dm.dmPaperSize, c.paperId);
        EXPECT_EQ(dm->dm.dmDefaultSource, c.source);
        EXPECT_EQ(dm->dm.dmPrintQuality, c.xdpi);
        EXPECT_EQ(dm->dm.dmYResolution, c.ydpi);
        EXPECT_EQ(FormName(dm.get()), c.form);
        EXPECT_EQ(DDIGetKeywordDefaultOption(dm.get(), 10), dm->wPaperIndex);
        EXPECT_EQ(DDIGetKeywordDefaultOption(dm.get(), 18), dm->wTrayIndex);
        EXPECT_EQ(DDIGetKeywordDefaultOption(dm.get(), 20), dm->wResIndex);
        EXPECT_EQ(DDIGetKeywordDefaultOption(dm.get(), 19), dm->wBinIndex);
        EXPECT_EQ(DDIGetKeywordDefaultOption(dm.get(), 17), dm->wMediaIndex);
        // The index is taken back through the configuration's id list: in the A4 case entry 1 must
        // give 9. The cast matches the unsigned word returned, as the table holds signed values.
        EXPECT_EQ(SECTINFO_GetWord(dm.get(), dm->wPaperIndex, SECT_PAPER_IDS, 0), static_cast<WORD>(c.paperId));
        EXPECT_EQ(SECTINFO_GetWord(dm.get(), dm->wTrayIndex, SECT_TRAY_IDS, 0), static_cast<WORD>(c.source));
    }
}

}  // namespace
