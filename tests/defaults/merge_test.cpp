// Merging application devmodes over the sample printer's defaults.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "defaults_support.h"
#include "support/foreign_devmodes.h"

using namespace vn::test;

namespace {

// One row of the merge table: edit changes the input before GetDM sees it, and check compares the
// result with fixed values or with the untouched defaults.
struct MergeCase {
    const char* label;
    bool driverOwn;  // start from a copy of the defaults (else a bare public DEVMODEW)
    WORD size;       // public size of a foreign devmode
    std::function<void(DRIVERDEVMODE&)> edit;
    std::function<void(const DRIVERDEVMODE& result, const DRIVERDEVMODE& defaults)> check;
};

// Adds nothing to the fixture; the name puts the merge tests in a suite of their own.
class MergeTest : public DefaultsTest {};

// Each row passes through GetDM with an input built in the loop below. A driverOwn row starts from
// the defaults and so already carries their field bits; a foreign row has only the bits its edit
// sets.
TEST_F(MergeTest, ApplicationDevmodesOverTheDefaults) {
    HANDLE h = InstallSample();
    DevmodePtr defaults(ENV_GetPrinterDefaults(h, 0, u"Sample"));
    ASSERT_NE(defaults.get(), nullptr);
    const std::vector<MergeCase> cases = {
        {"copies 0 becomes 1", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmCopies = 0; d.dm.dmFields |= DM_COPIES; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.dm.dmCopies, 1); }},
        {"copies negative becomes 1", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmCopies = -5; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.dm.dmCopies, 1); }},
        {"copies without its bit are not taken", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmCopies = 9; d.dm.dmFields &= ~DM_COPIES; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.dm.dmCopies, 1); }},
        {"invalid orientation is ignored", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmOrientation = 7; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.dm.dmOrientation, 1); }},
        {"landscape is taken", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmOrientation = 2; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.dm.dmOrientation, 2); }},
        {"invalid duplex is ignored", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmDuplex = 9; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.dm.dmDuplex, 1); }},
        {"custom paper width 254 gives 720, 725 stays", true, 220,
         [](DRIVERDEVMODE& d) {
             // The width is in tenths of a millimetre: 254 is 25.4 mm, one inch, 72 points or 720
             // in the private unit. The private 725 is only 5 away, within the tolerance of 10, so
             // it is kept as the finer value and not rounded to 720.
             d.dm.dmPaperSize = 256; d.dm.dmPaperWidth = 254; d.wCustomWidth = 725;
             // The defaults do not have this bit, so the edit must add it to mark the width as
             // set.
             d.dm.dmFields |= DM_PAPERWIDTH;
         },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.wCustomWidth, 725); }},
        {"custom paper width 740 becomes 720", true, 220,
         [](DRIVERDEVMODE& d) {
             // The same inch again, but 740 lies 20 from 720, beyond the tolerance of 10. The
             // private width is then out of date and is replaced by the converted public one.
             d.dm.dmPaperSize = 256; d.dm.dmPaperWidth = 254; d.wCustomWidth = 740;
             d.dm.dmFields |= DM_PAPERWIDTH;
         },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.wCustomWidth, 720); }},
        {"foreign signature keeps the private part", true, 220,
         [](DRIVERDEVMODE& d) { d.wPrivSignature = 0x2020; d.dwOptions = 0; d.bNup = 4; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE& def) {
             // The input had dwOptions 0 and bNup 4. Neither may come through, because its
             // signature 0x2020 is not the driver's 0x1010.
             EXPECT_EQ(r.dwOptions, def.dwOptions);
             EXPECT_EQ(r.bNup, def.bNup);
         }},
        {"private part of the driver's own is merged", true, 220,
         [](DRIVERDEVMODE& d) { d.bNup = 4; d.sZoomPercent = 150; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) {
             // The same bNup 4 as in the case before, now under the driver's own signature, so
             // this time it is taken.
             EXPECT_EQ(r.bNup, 4);
             EXPECT_EQ(r.sZoomPercent, 150);
         }},
        // An application changes the public fields of a devmode it got
        // from the driver: their private indexes follow them.
        {"a resolution pair the printer offers moves its index", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmPrintQuality = 300; d.dm.dmYResolution = 300; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) {
             // The input still carried index 0 from the defaults. The public pair 300 x 300 wins
             // and selects the third resolution, index 2.
             EXPECT_EQ(r.wResIndex, 2);
             EXPECT_EQ(r.dm.dmPrintQuality, 300);
             EXPECT_EQ(r.dm.dmYResolution, 300);
         }},
        {"a tray id moves the tray index", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmDefaultSource = 4; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) {
             EXPECT_EQ(r.dm.dmDefaultSource, 4);
             // Id 4 belongs to the sample's Manual slot, the third in the list, so the index moves
             // from 0 to 2.
             EXPECT_EQ(r.wTrayIndex, 2);
         }},
        {"an unknown tray id keeps the input's index", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmDefaultSource = 77; d.wTrayIndex = 1; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) { EXPECT_EQ(r.wTrayIndex, 1); }},
        {"one of the printer's media types moves the media index", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmMediaType = DMMEDIA_USER + 2; d.dm.dmFields |= DM_MEDIATYPE; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) {
             EXPECT_EQ(r.dm.dmMediaType, DMMEDIA_USER + 2);
             // The printer's own media types are numbered from DMMEDIA_USER in list order, so + 2
             // is index 2, the last of the list. The next case asks for + 3, finds no entry and
             // leaves the index alone.
             EXPECT_EQ(r.wMediaIndex, 2);
         }},
        {"a media type beyond the printer's list keeps the media index", true, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmMediaType = DMMEDIA_USER + 3; d.dm.dmFields |= DM_MEDIATYPE; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE& def) { EXPECT_EQ(r.wMediaIndex, def.wMediaIndex); }},
        {"foreign: known paper A4 and tray taken", false, 220,
         [](DRIVERDEVMODE& d) {
             // The mask is assigned, not or-ed: a foreign input starts zeroed, and these three
             // bits are all that it claims to set.
             d.dm.dmFields = DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_COPIES;
             d.dm.dmPaperSize = 9; d.dm.dmDefaultSource = 2; d.dm.dmCopies = 3;
         },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) {
             EXPECT_EQ(r.dm.dmPaperSize, 9);
             EXPECT_EQ(r.dm.dmDefaultSource, 2);
             EXPECT_EQ(r.dm.dmCopies, 3);
         }},
        {"foreign: unknown paper, tray and resolution ignored", false, 220,
         [](DRIVERDEVMODE& d) {
             d.dm.dmFields = DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_YRESOLUTION;
             d.dm.dmPaperSize = 70; d.dm.dmDefaultSource = 99;
             d.dm.dmPrintQuality = 1234; d.dm.dmYResolution = 1234;
         },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE& def) {
             // Ids 70 and 99 and the pair 1234 x 1234 match nothing the sample offers, so each
             // field falls back to the default by itself and the merge as a whole still succeeds.
             EXPECT_EQ(r.dm.dmPaperSize, def.dm.dmPaperSize);
             EXPECT_EQ(r.dm.dmDefaultSource, def.dm.dmDefaultSource);
             EXPECT_EQ(r.dm.dmPrintQuality, 600);
         }},
        {"foreign: private bytes are never read as ours", false, 220,
         [](DRIVERDEVMODE& d) { d.dm.dmFields = DM_COPIES; d.dm.dmCopies = 2; d.bNup = 9; d.dwOptions = 0; },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE& def) {
             EXPECT_EQ(r.dm.dmCopies, 2);
             // With a public size of 220 the edit's bNup 9 lies exactly where the driver's own
             // private part would have it, yet the default must survive. Position alone does not
             // make the bytes the driver's.
             EXPECT_EQ(r.bNup, def.bNup);
             EXPECT_EQ(r.dwOptions, def.dwOptions);
         }},
        {"foreign: short old devmode, fields past its size ignored", false, 92,
         [](DRIVERDEVMODE& d) {
             // A public size of 92 ends right before dmColor: dmCopies at byte 86 lies inside,
             // dmColor at 92 and dmDuplex at 94 lie outside. Their bits are set all the same, so
             // the size has to overrule the mask.
             d.dm.dmFields = DM_COPIES | DM_COLOR | DM_DUPLEX;
             d.dm.dmCopies = 4; d.dm.dmColor = 1; d.dm.dmDuplex = 3;
         },
         [](const DRIVERDEVMODE& r, const DRIVERDEVMODE&) {
             EXPECT_EQ(r.dm.dmCopies, 4);
             EXPECT_EQ(r.dm.dmColor, 2);
             EXPECT_EQ(r.dm.dmDuplex, 1);
         }},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new zeroed buffer for each row, so nothing set by one edit reaches the next.
        std::vector<BYTE> buf(DRIVER_DM_SIZE);
        auto* in = reinterpret_cast<DRIVERDEVMODE*>(buf.data());
        if (c.driverOwn) {
            std::memcpy(buf.data(), defaults.get(), DRIVER_DM_SIZE);
            // The byte copy also brings along run-time fields such as handles that belong to
            // `defaults`. Clearing them leaves the input without references to blocks it does not
            // own.
            ClearReferences(&in->dm, DRIVER_DM_SIZE);
        } else {
            // 14 bytes are the six letters and the terminator at two bytes each. GetDM is asked
            // for the same name, and the refusal test below shows that a different one is not
            // accepted.
            std::memcpy(in->dm.dmDeviceName, u"Sample", 14);
            in->dm.dmSpecVersion = 0x401;
            in->dm.dmDriverVersion = 0x100;
            in->dm.dmSize = c.size;
            // Whatever public size the row names, both sizes add up to DRIVER_DM_SIZE, so the
            // header agrees with the buffer length passed to GetDM.
            in->dm.dmDriverExtra = static_cast<WORD>(DRIVER_DM_SIZE - c.size);
        }
        c.edit(*in);
        DevmodePtr r(GetDM(h, &in->dm, static_cast<DWORD>(buf.size()), u"Sample"));
        ASSERT_NE(r.get(), nullptr);
        c.check(*r.get(), *defaults.get());
        EXPECT_EQ(r->dm.dmFields, defaults->dm.dmFields);  // never changed by a merge
        EXPECT_EQ(ENV_PrinterName(r.get()), u"Sample");
    }
}

// Calls MergeEnvironment directly, because GetDM takes its input as const and the correction made
// in the input could not be seen there.
TEST_F(MergeTest, CopiesAreFixedInTheInputToo) {
    HANDLE h = InstallSample();
    DevmodePtr target(ENV_GetPrinterDefaults(h, 0, u"Sample"));
    DevmodePtr input(ENV_GetPrinterDefaults(h, 0, u"Sample"));
    ASSERT_TRUE(target.get() && input.get());
    input->dm.dmCopies = 0;
    // The target comes first and the input second. The input is not read-only: its copies value of
    // 0 is raised to 1 in place before it is taken.
    MergeEnvironment(target.get(), input.get());
    EXPECT_EQ(input->dm.dmCopies, 1);
    EXPECT_EQ(target->dm.dmCopies, 1);
    // The gray-output override is a run-time field (cleared on the way in),
    // so it reaches a merge only between devmodes of this process.
    input->bGrayOverride = 1;
    MergeEnvironment(target.get(), input.get());
    // The override replaces the whole language word, so DMPDL_COLOR, set in the sample's defaults,
    // is gone from the target.
    EXPECT_EQ(target->wPDL, DMPDL_PCL5E);
    EXPECT_EQ(target->bGrayOverride, 1);
    // The numbers of the two custom width cases above: a distance of 5 is within 10, a distance of
    // 20 is not.
    EXPECT_TRUE(RoughlyEqual(725, 720, 10));
    EXPECT_FALSE(RoughlyEqual(740, 720, 10));
}

TEST_F(MergeTest, TruncatedOrForeignInputs) {
    HANDLE h = InstallSample();
    std::vector<BYTE> tiny(40, 0xFF);
    // 40 bytes do not even cover the device name, which takes 64, and dmSize lies at byte 68. The
    // length argument is what shows that the input is too short.
    EXPECT_EQ(GetDM(h, reinterpret_cast<const DEVMODEW*>(tiny.data()), 40, u"Sample"), nullptr);
    // Named for another printer: refused.
    std::vector<BYTE> other(220);
    auto* dm = reinterpret_cast<DEVMODEW*>(other.data());
    // 10 bytes copy the five letters without a terminator; the zeroed vector supplies it.
    std::memcpy(dm->dmDeviceName, u"Other", 10);
    dm->dmSize = 220;
    EXPECT_EQ(GetDM(h, dm, 220, u"Other"), nullptr);
    // No input at all is not an error: the caller gets a usable devmode with the default single
    // copy.
    DevmodePtr none(GetDM(h, nullptr, 0, u"Sample"));
    ASSERT_NE(none.get(), nullptr);
    EXPECT_EQ(none->dm.dmCopies, 1);
}

// The working devmode of a document from an application's public devmode:
// the conversion and the merge keep each taken field with its index, so a
// request for 300 dpi prints at 300 dpi and one tray is chosen everywhere.
TEST_F(MergeTest, ForeignFieldsKeepTheirIndexesThroughTheMerge) {
    HANDLE h = InstallSample();
    DevmodePtr defaults(ENV_GetPrinterDefaults(h, 0, u"Sample"));
    ASSERT_NE(defaults.get(), nullptr);
    for (const ForeignCase& c : ForeignCases()) {
        SCOPED_TRACE(c.label);
        // The bytes are held in a named vector because GetDM gets only a pointer into them.
        const std::vector<BYTE> app = ForeignDevmode(c, u"Sample");
        DevmodePtr r(GetDM(h, reinterpret_cast<const DEVMODEW*>(app.data()), static_cast<DWORD>(app.size()),
                           u"Sample"));
        ASSERT_NE(r.get(), nullptr);
        ExpectForeignTaken(*r.get(), *defaults.get(), c);
    }
}

}  // namespace
