// Device state reset, the job-name block and the release of a device
// record.
#include <cstring>

#include "graphics/ddi/devstate.h"
#include "graphics/ddi/engines.h"
#include "graphics/device/pdev.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/writers.h"
#include "graphics/raster/stretch.h"
#include "graphics/text/fonts.h"
#include "records/devmode.h"
#include "vnplat/memory.h"

// Brings a device record to its starting state and takes it apart at the end. DefaultDevice resets
// text, font and cache fields and, when asked, the layout, which depends on the devmode.
// FreePdevMemory releases what the record holds, including the job name through ADS_DetachJobName,
// and deletes the record last, so no pointer to it may be used afterwards.
void DefaultDevice(PDEV* pdev, BOOL layoutToo) {
    if (pdev == nullptr) return;
    ClearJobState(pdev, layoutToo);  // with layoutToo also InitLayout for the devmode's pages per sheet
    if (layoutToo) DefaultLayout(pdev);
    pdev->fontId = 0;
    pdev->fontIdKind = 0;
    pdev->nextSoftFontId = 50;
    pdev->pclSymbolSet = 0;
    pdev->hpglSymbolSet = 0;
    pdev->pointSize = 0;
    pdev->pclPitch = 0;
    pdev->reserved276[2] = 0xFF;
    pdev->reserved276[3] = 0xFF;
    pdev->gs.reserved7916 = 0;
    pdev->gs.reserved7925 = 0;
    pdev->reserved8008 = -1;
    InvalidateRasterCache(pdev, nullptr);
}

void ADS_DetachJobName(PDEV* pdev) {
    if (pdev == nullptr || pdev->devmode == nullptr) return;
    if (pdev->devmode->hJobName != 0) GlobalFree(pdev->devmode->hJobName);
    pdev->devmode->hJobName = 0;
}

void FreePdevMemory(PDEV* pdev) {
    if (pdev == nullptr) return;
    if (pdev->devmode != nullptr) {
        // The job-name handle lives in the devmode, so it is freed before the devmode is.
        ADS_DetachJobName(pdev);
        ENV_FreeDevmode(pdev->devmode);  // with its attached long printer name
        pdev->devmode = nullptr;
    }
    DdiFree(pdev->docName);
    DdiFree(pdev->dataFile);
    DdiFree(pdev->commandBuffer);
    pdev->docName = pdev->dataFile = nullptr;
    pdev->commandBuffer = nullptr;
    if (pdev->deviceFonts != nullptr) {
        // The array was allocated with one entry for each counted font, so both counts must still
        // hold the values DrvEnablePDEV set.
        const DWORD fonts = pdev->residentFontCount + pdev->furtherFontCount;
        for (DWORD i = 0; i < fonts; ++i) FreeFont(pdev->deviceFonts[i]);
        DdiFree(pdev->deviceFonts);
        pdev->deviceFonts = nullptr;
    }
    FreeDLFontMem(pdev);
    ClearDownloadedFonts(pdev);
    PDL_FreeCompBuffers(pdev);
    FreeStretchInfo(pdev);
    DdiFree(pdev->styleArray);
    pdev->styleArray = nullptr;
    // An id of 0 means the enable stopped before registering that pointer.
    if (pdev->ownerId != 0) VnPtrRelease(pdev->ownerId);
    if (pdev->devmodeId != 0) VnPtrRelease(pdev->devmodeId);
    PDEV_SetJobHandle(pdev, nullptr);
    pdev->signature = pdev->signature2 = 0;
    PDEV_Delete(pdev);
}
