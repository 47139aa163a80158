// Foreign devmodes with and without resolution, tray and paper, as
// applications send them; shared by the suites that convert and merge them.
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "config/cfgblock.h"
#include "config/sectinfo.h"
#include "records/devmode.h"

namespace vn::test {

// One foreign devmode and what the sample printer's settings must become:
// the fields each index stands for (defaults when the field is absent, or
// names what the configuration does not have).
struct ForeignCase {
    const char* label;
    DWORD fields;
    SHORT xdpi, ydpi, source, paper;
    SHORT wantXdpi, wantYdpi, wantSource, wantPaper;  // 0: the defaults' value
};

// The sample: resolutions 600, 600 x 1200 and 300 dpi; trays Upper (1),
// Lower (2), Manual (4); papers Letter (1), A4 (9). Its defaults: 600 dpi,
// Upper, Letter.
inline const std::vector<ForeignCase>& ForeignCases() {
    static const std::vector<ForeignCase> cases = {
        {"300 dpi", DM_PRINTQUALITY | DM_YRESOLUTION, 300, 300, 0, 0, 300, 300, 0, 0},
        {"600 x 1200 dpi by its y bit", DM_YRESOLUTION, 600, 1200, 0, 0, 600, 1200, 0, 0},
        {"unknown resolution", DM_PRINTQUALITY | DM_YRESOLUTION, 1234, 1234, 0, 0, 0, 0, 0, 0},
        {"resolution without its bits", DM_COPIES, 300, 300, 0, 0, 0, 0, 0, 0},
        {"lower tray", DM_DEFAULTSOURCE, 0, 0, 2, 0, 0, 0, 2, 0},
        {"manual feed", DM_DEFAULTSOURCE, 0, 0, 4, 0, 0, 0, 4, 0},
        {"unknown tray", DM_DEFAULTSOURCE, 0, 0, 99, 0, 0, 0, 0, 0},
        {"tray without its bit", DM_COPIES, 0, 0, 2, 0, 0, 0, 0, 0},
        {"A4", DM_PAPERSIZE, 0, 0, 0, 9, 0, 0, 0, 9},
        {"unknown paper", DM_PAPERSIZE, 0, 0, 0, 70, 0, 0, 0, 0},
        {"all three", DM_PRINTQUALITY | DM_YRESOLUTION | DM_DEFAULTSOURCE | DM_PAPERSIZE, 300, 300, 4, 9, 300, 300,
         4, 9},
    };
    return cases;
}

// A public devmode of an application for `device` (at most 32 characters).
inline std::vector<BYTE> ForeignDevmode(const ForeignCase& c, const char16_t* device) {
    std::vector<BYTE> buf(DRIVER_DM_PUBLIC_SIZE);
    auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());
    for (int i = 0; i < CCHDEVICENAME - 1 && device[i]; ++i) dm->dmDeviceName[i] = device[i];
    dm->dmSpecVersion = 0x401;
    dm->dmDriverVersion = 0x100;
    dm->dmSize = DRIVER_DM_PUBLIC_SIZE;
    dm->dmFields = c.fields | DM_COPIES;
    dm->dmCopies = 1;
    dm->dmPrintQuality = c.xdpi;
    dm->dmYResolution = c.ydpi;
    dm->dmDefaultSource = c.source;
    dm->dmPaperSize = c.paper;
    return buf;
}

// Checks a driver devmode made from the case: each field as wanted, and each
// index naming the entry of that field.
inline void ExpectForeignTaken(const DRIVERDEVMODE& r, const DRIVERDEVMODE& defaults, const ForeignCase& c) {
    EXPECT_EQ(r.dm.dmPrintQuality, c.wantXdpi ? c.wantXdpi : defaults.dm.dmPrintQuality);
    EXPECT_EQ(r.dm.dmYResolution, c.wantYdpi ? c.wantYdpi : defaults.dm.dmYResolution);
    EXPECT_EQ(r.dm.dmDefaultSource, c.wantSource ? c.wantSource : defaults.dm.dmDefaultSource);
    EXPECT_EQ(r.dm.dmPaperSize, c.wantPaper ? c.wantPaper : defaults.dm.dmPaperSize);
    LONG x = 0, y = 0;
    EXPECT_TRUE(DDIGetResolutionValues(&r, r.wResIndex, &x, &y));
    EXPECT_EQ(x, r.dm.dmPrintQuality);
    EXPECT_EQ(y, r.dm.dmYResolution);
    EXPECT_EQ(SECTINFO_GetWord(&r, r.wTrayIndex, SECT_TRAY_IDS, 0), static_cast<WORD>(r.dm.dmDefaultSource));
    EXPECT_EQ(SECTINFO_GetWord(&r, r.wPaperIndex, SECT_PAPER_IDS, 0), static_cast<WORD>(r.dm.dmPaperSize));
}

}  // namespace vn::test
