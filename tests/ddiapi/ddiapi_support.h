// Devmodes of the driver's own size holding a block built from a PDD.
#pragma once

#include "sect_support.h"
#include "settings/ddiapi.h"

namespace ddiapitest {

class DdiTest : public secttest::SectTest {
protected:
    // A current devmode (size word 484, versions 7.0.60) holding the block.
    static DRIVERDEVMODE Current(HGLOBAL h) {
        DRIVERDEVMODE dm = Devmode(h);
        dm.dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
        dm.dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE;
        dm.bVersionMajor = DRIVER_VERSION_MAJOR;
        dm.bVersionMinor = DRIVER_VERSION_MINOR;
        dm.wVersionBuild = DRIVER_VERSION_BUILD;
        dm.dm.dmCopies = 1;
        dm.dm.dmFields = DM_COLLATE;
        dm.wPDL = DMPDL_COLOR | DMPDL_PCL5;
        for (CCRECORD& r : dm.color.ccRecords) r.bLightness = r.bSaturation = 100;
        return dm;
    }
};

}  // namespace ddiapitest
