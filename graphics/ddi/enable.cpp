// Life of a device record: enable, complete, surface, reset, disable.
#include <cstring>

#include "config/drvlib.h"
#include "graphics/ddi/ddideps.h"
#include "graphics/ddi/ddientry.h"
#include "graphics/ddi/devstate.h"
#include "graphics/ddi/engines.h"
#include "graphics/ddi/jobctl.h"
#include "graphics/device/splimports.h"
#include "graphics/pcl/layout.h"
#include "graphics/text/fonts.h"
#include "settings/cfgload.h"
#include "settings/prndata.h"
#include "settings/xfer.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

LPWSTR CopyString(LPCWSTR s) {
    if (s == nullptr) return nullptr;
    const int n = lstrlenW(s);
    auto* out = static_cast<LPWSTR>(DdiAlloc((static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR)));
    // Only the characters are copied, so the terminator depends on DdiAlloc returning zeroed
    // memory.
    if (out != nullptr) std::memcpy(out, s, static_cast<size_t>(n) * sizeof(WCHAR));
    return out;
}

// 1/720 inch to dots, truncated, in single precision; a resolution that is
// not positive gives 0.
LONG ToDots(LONG value, LONG dpi) {
    if (dpi <= 0) return 0;
    // 5760 units, or 8 inches, at 600 dpi give 4800 dots; 101 units at 300 dpi give 42.08, cut to
    // 42.
    return static_cast<LONG>(static_cast<float>(value) * static_cast<float>(dpi) / 720.0f);
}

// The product is formed in 64 bits, as 32 would overflow above 845465 units. The first division
// gives hundredths of a millimetre: 5760 units become 20320 and then 203. Both divisions drop the
// remainder.
ULONG ToMillimetres(LONG value) {
    if (value <= 0) return 0;
    return static_cast<ULONG>(static_cast<LONGLONG>(value) * 2540 / 720 / 100);
}

// Keeps a negative length from turning into a huge unsigned one.
ULONG NonNegative(LONG v) { return v > 0 ? static_cast<ULONG>(v) : 0u; }

void SetFont(LOGFONTW* lf, LONG height, BYTE pitchAndFamily, const char16_t* face) {
    std::memset(lf, 0, sizeof(*lf));
    lf->lfHeight = height;
    lf->lfWeight = 400;
    lf->lfPitchAndFamily = pitchAndFamily;
    // Stops one short of the array, so the zero left by the memset still ends a name that had to
    // be cut.
    for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) lf->lfFaceName[i] = face[i];
}

// Everything the record holds, after a failed enable or at disable.
void ReleasePdev(PDEV* pdev) {
    if (pdev->palette != 0) {
        EngDeletePalette(pdev->palette);
        pdev->palette = 0;
    }
    // A document that was never ended: its job is released on the job
    // library's side (which aborts it), and its transfer tables here.
    if (pdev->jobHandle != nullptr) {
        SplApi().Close(pdev->jobHandle);
        PDEV_SetJobHandle(pdev, nullptr);
    }
    FreeXfers(&pdev->xfer[0], &pdev->xfer[1], &pdev->xfer[2]);
    FreeDeviceDither(pdev);
    // Runs while the record and its devmode still exist; FreePdevMemory deletes the record and so
    // comes last.
    DRVENG_Disable(pdev);
    FreePdevMemory(pdev);
}

}  // namespace

// A failure returns FALSE and leaves what is already stored in the record for ReleasePdev to free,
// so the caller must not free the parts itself. The devmode is stored early because the later
// steps, such as the state reset and the paper lookup, work from it.
BOOL FillPCLDevData(PDEV* pdev, const DEVMODEW* devmode, LPCWSTR deviceName, HANDLE printer, LPCWSTR,
                    LPCWSTR dataFile) {
    DRIVERDEVMODE* dm = DDI_MakeDeviceDevmode(devmode, printer, deviceName, dataFile);
    if (dm == nullptr) return FALSE;
    // PCL states one resolution for positions and raster, and the job states
    // the y resolution (it sets dmPrintQuality to dmYResolution at every page
    // start). The device draws at that one resolution too; drawn at an x
    // resolution the printer is never told of, every x position and width
    // would land scaled by the two resolutions' ratio.
    if (dm->dm.dmYResolution > 0) dm->dm.dmPrintQuality = dm->dm.dmYResolution;
    pdev->devmode = dm;
    pdev->devmodeId = VnPtrRegister(dm);
    // A configuration handle other than the block this library holds now is dropped before
    // LoadCfgInfo runs, so the load does not start from a stale one.
    if (dm->hConfig != hCfg) dm->hConfig = 0;
    dm->dwCustDataPtr = DRIVER_DM_SIZE;  // the mark: this devmode's own offset 484
    dm->dwOwner = pdev->ownerId;
    if (!vn::graph::LoadCfgInfo(dm, dataFile)) return FALSE;  // the caller frees the devmode

    pdev->signature = PDEV_SIGNATURE;
    pdev->signature2 = PDEV_SIGNATURE;
    pdev->jobFlags = 0;
    pdev->pageCounter = 0;
    pdev->subPageCounter = 0;
    DefaultDevice(pdev, TRUE);
    pdev->commandBuffer = static_cast<char*>(DdiAlloc(COMMAND_BUFFER_SIZE));
    if (pdev->commandBuffer == nullptr) return FALSE;

    if (!GetPaperFormat(dm, &pdev->paper, 0, dm->dm.dmPaperSize, dm->dm.dmOrientation)) return FALSE;

    if (!InitDLFontMem(pdev, PDEV_SOFTFONT_START_CAPACITY)) return FALSE;
    ClearDownloadedFonts(pdev);
    return TRUE;
}

// FillPCLDevData must have succeeded, as the devmode and paper are read without a check. The sizes
// and resolutions describe the printable area; the physical size and offset further down place
// that area on the whole sheet.
void vFillDevCaps(const PDEV* pdev, GDIINFO* gi) {
    std::memset(gi, 0, sizeof(*gi));
    const DRIVERDEVMODE* dm = pdev->devmode;
    const PaperFormat& pf = pdev->paper;
    const LONG xdpi = dm->dm.dmPrintQuality;
    const LONG ydpi = dm->dm.dmYResolution;
    gi->ulVersion = 0x50D;
    gi->ulTechnology = DT_RASPRINTER;
    gi->ulHorzSize = ToMillimetres(pf.printableWidth);
    gi->ulVertSize = ToMillimetres(pf.printableLength);
    gi->ulHorzRes = NonNegative(ToDots(pf.printableWidth, xdpi));
    gi->ulVertRes = NonNegative(ToDots(pf.printableLength, ydpi));
    const bool colour = (dm->wPDL & DMPDL_COLOR) != 0;
    gi->cBitsPixel = colour ? 24 : 1;
    gi->cPlanes = 1;
    gi->ulNumColors = 8;
    gi->flRaster = 0;
    gi->ulLogPixelsX = NonNegative(xdpi);
    gi->ulLogPixelsY = NonNegative(ydpi);
    gi->flTextCaps = (dm->bOutputFlags & DMOUT_TEXT_TO_GDI) != 0 ? 0 : 0x19F7;
    gi->ulAspectX = NonNegative(xdpi);
    gi->ulAspectY = NonNegative(ydpi);
    // The diagonal is the horizontal value times the square root of 2, in whole numbers: 600 gives
    // 848.
    gi->ulAspectXY = gi->ulAspectX * 1414 / 1000;
    gi->xStyleStep = 1;
    gi->yStyleStep = 1;
    gi->denStyleStep = xdpi / 25;
    gi->ptlPhysOffset.x = ToDots(pf.marginX, xdpi);
    gi->ptlPhysOffset.y = ToDots(pf.marginY, ydpi);
    gi->szlPhysSize.cx = ToDots(pf.width, xdpi);
    gi->szlPhysSize.cy = ToDots(pf.length, ydpi);
    gi->ulNumPalReg = 0;
    COLORINFO& ci = gi->ciDevice;
    // GDI reads these as numbers with four implied decimals: 6380 is 0.6380, and the gamma of
    // 12500 further down is 1.25.
    ci.Red = {6380, 3350, 0};
    ci.Green = {2345, 6075, 0};
    ci.Blue = {1410, 932, 0};
    ci.Cyan = {2000, 2450, 0};
    ci.Magenta = {5210, 2100, 0};
    ci.Yellow = {4750, 5100, 0};
    ci.AlignmentWhite = {3127, 3290, 0};
    ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 12500;
    ci.MagentaInCyanDye = 585;
    ci.YellowInCyanDye = 120;
    ci.CyanInMagentaDye = 0;
    ci.YellowInMagentaDye = 0;
    ci.CyanInYellowDye = 0;
    ci.MagentaInYellowDye = 10000;
    gi->ulDevicePelsDPI = 0;
    gi->ulPrimaryOrder = PRIMARY_ORDER_ABC;
    gi->ulHTPatternSize = colour ? static_cast<ULONG>(PickDefaultHTPatSize(xdpi, ydpi, FALSE))
                                 : static_cast<ULONG>(dm->lHTPatSize);
    gi->ulHTOutputFormat = HT_FORMAT_24BPP;
    gi->flHTFlags = 0;
    gi->ulPanningHorzRes = gi->ulHorzRes;
    gi->ulPanningVertRes = gi->ulVertRes;
}

BOOL FillDevInfo(PDEV* pdev, DEVINFO* di) {
    std::memset(di, 0, sizeof(*di));
    const DRIVERDEVMODE* dm = pdev->devmode;
    di->flGraphicsCaps = 0x8000A51F;
    // Truncated toward zero, as C division does.
    const LONG height = -(static_cast<LONG>(dm->dm.dmYResolution) * dm->bDefaultFontSize) / 72;
    // A negative height asks for the character height rather than the cell height. At 600 dpi and
    // a default size of 10 it is -6000 / 72, or -83.
    SetFont(&di->lfDefaultFont, height, 0x31, u"Courier");
    SetFont(&di->lfAnsiVarFont, height, 0x12, u"CG Times");
    SetFont(&di->lfAnsiFixFont, height, 0x31, u"Courier");
    di->cFonts = pdev->residentFontCount + pdev->furtherFontCount;
    di->iDitherFormat = BMF_24BPP;
    di->cxDither = 0;
    di->cyDither = 0;
    // A second fill must not leave the first palette behind.
    if (pdev->palette != 0) EngDeletePalette(pdev->palette);
    pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    di->hpalDefault = pdev->palette;
    return pdev->palette != 0 ? TRUE : FALSE;
}

DHPDEV DrvEnablePDEV(DEVMODEW* devmode, LPWSTR logicalAddress, ULONG patternCount, HSURF* patternSurfaces,
                     ULONG capsSize, ULONG* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HDEV, LPWSTR deviceName,
                     HANDLE driver) {
    PDEV* pdev = PDEV_New();
    if (pdev == nullptr) return nullptr;
    pdev->printer = driver;
    pdev->module = ghmodDrv;
    pdev->docName = nullptr;
    pdev->ownerId = VnPtrRegister(static_cast<DevmodeOwner*>(pdev));

    // Carries the outcome from stage to stage: once it is false the later stages are skipped, and
    // the single release near the end cleans up.
    bool ok = false;
    auto* info = reinterpret_cast<DRIVER_INFO_2W*>(DRVLIB_GetPrinterDriver(driver, 2));
    if (info != nullptr) {
        // The devmode code checks the stored defaults against the printer
        // they belong to, so the name passed on is GDI's device name (the
        // printer's); the driver's own name only stands in when GDI gave
        // none.
        LPCWSTR name = deviceName;
        if ((name == nullptr || name[0] == 0) && info->pName != nullptr && info->pName[0] != 0) name = info->pName;
        // Copied because the record keeps the name after the driver info is freed below.
        pdev->dataFile = CopyString(info->pDataFile);
        ok = pdev->dataFile != nullptr &&
             FillPCLDevData(pdev, devmode, name, driver, logicalAddress, pdev->dataFile);
        DRVLIB_FreeBuffer(info);
    }

    if (ok) {
        pdev->devmode->bGrayOverride = 0;
        GDIINFO gi;
        vFillDevCaps(pdev, &gi);
        // The caller's structure may be shorter or longer than this one, so the smaller of the two
        // sizes is copied.
        if (gdiInfo != nullptr) std::memcpy(gdiInfo, &gi, capsSize < sizeof(gi) ? capsSize : sizeof(gi));

        const bool noDeviceFonts = pdev->devmode->bFontMapping == 1 ||
                                   (pdev->devmode->wPDL & DMPDL_OBJECTSTREAM) != 0;
        // Set before FillDevInfo, which reports the counts to GDI. Font mapping 1 and
        // object-stream mode leave the device without resident fonts, and then no font array is
        // made.
        pdev->residentFontCount = noDeviceFonts ? 0 : PDEV_RESIDENT_FONTS;
        pdev->furtherFontCount = 0;

        DEVINFO di;
        ok = FillDevInfo(pdev, &di) != FALSE;
        if (ok && devInfo != nullptr) std::memcpy(devInfo, &di, devInfoSize < sizeof(di) ? devInfoSize : sizeof(di));

        if (ok && di.cFonts != 0) {
            pdev->deviceFonts = static_cast<void**>(DdiAlloc(sizeof(void*) * di.cFonts));
            ok = pdev->deviceFonts != nullptr;
            for (ULONG i = 1; ok && i <= di.cFonts; ++i) {
                // Font numbers start at 1 and the array at 0, so font 1 lands in entry 0. The
                // first null ends the loop and fails the enable.
                pdev->deviceFonts[i - 1] = GetFont(pdev, i);
                ok = pdev->deviceFonts[i - 1] != nullptr;
            }
        }
    }
    if (ok) {
        if (patternSurfaces != nullptr)
            for (ULONG i = 0; i < patternCount; ++i) patternSurfaces[i] = 0;
        pdev->patternCount = patternCount;
        ok = DRVENG_Enable(pdev) != FALSE;
    }
    if (!ok) {
        ReleasePdev(pdev);
        return nullptr;
    }
    return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr) return;
    pdev->hdev = hdev;
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr) return 0;
    const DRIVERDEVMODE* dm = pdev->devmode;
    const SIZEL size = {ToDots(pdev->paper.printableWidth, dm->dm.dmPrintQuality),
                        ToDots(pdev->paper.printableLength, dm->dm.dmYResolution)};
    // The record's address becomes the surface's device handle, so the record must outlive the
    // surface.
    const HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
    if (surface == 0) return 0;
    FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                  HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
    // When one of these output flags is set, the matching calls are unhooked and GDI handles that
    // drawing itself instead of calling the driver.
    if ((dm->bOutputFlags & DMOUT_PATHS_TO_GDI) != 0) hooks &= ~(HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH);
    if ((dm->bOutputFlags & DMOUT_TEXT_TO_GDI) != 0) hooks &= ~HOOK_TEXTOUT;
    if (!EngAssociateSurface(surface, pdev->hdev, hooks)) {
        EngDeleteSurface(surface);
        return 0;
    }
    // The earlier surface goes only after the new one is associated, so a failure above leaves it
    // in place.
    if (pdev->surface != 0) EngDeleteSurface(pdev->surface);
    pdev->surface = surface;
    return surface;
}

void DrvDisableSurface(DHPDEV dhpdev) {
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr) return;
    if (pdev->surface != 0) EngDeleteSurface(pdev->surface);
    pdev->surface = 0;
}

BOOL DrvResetPDEV(DHPDEV oldHandle, DHPDEV newHandle) {
    PDEV* oldPdev = PDEV_FromHandle(oldHandle);
    PDEV* newPdev = oldPdev != nullptr ? PDEV_FromHandle(newHandle) : nullptr;
    if (oldPdev == nullptr || newPdev == nullptr) return FALSE;
    if ((oldPdev->jobFlags & JF_DOC_OPEN) != 0) {
        LPWSTR name = nullptr;
        if (oldPdev->docName != nullptr) {
            // Copied before anything moves, so a failed allocation leaves both records as they
            // were. A document without a name moves with a null one.
            name = CopyString(oldPdev->docName);
            if (name == nullptr) return FALSE;
        }
        newPdev->pageCounter = oldPdev->pageCounter;
        newPdev->subPageCounter = oldPdev->subPageCounter;
        newPdev->pageFlags = oldPdev->pageFlags;
        CopyLayout(&newPdev->layout, &oldPdev->layout);
        // The open document moves: the old record gives up the job handle,
        // the stretcher table and the dither list, so that nothing is
        // ended or freed twice.
        PDEV_SetJobHandle(newPdev, oldPdev->jobHandle);
        PDEV_SetJobHandle(oldPdev, nullptr);
        newPdev->stretcherTable = oldPdev->stretcherTable;
        newPdev->ditherList = oldPdev->ditherList;
        oldPdev->stretcherTable = nullptr;
        oldPdev->ditherList = nullptr;
        // Only the two open flags are carried over; other job flags of the old record stay behind.
        newPdev->jobFlags |= JF_CONTINUED | (oldPdev->jobFlags & (JF_DOC_OPEN | JF_PAGE_OPEN));
        DdiFree(newPdev->docName);
        newPdev->docName = name;
    }
    // Runs with or without an open document, and after the stretcher table and dither list have
    // changed hands.
    return DRVENG_Reset(newPdev, oldPdev);
}

// A handle that yields no record is ignored; otherwise the record is gone on return and the handle
// must not be used again.
void DrvDisablePDEV(DHPDEV dhpdev) {
    PDEV* pdev = PDEV_FromHandle(dhpdev);
    if (pdev == nullptr) return;
    ReleasePdev(pdev);
}
