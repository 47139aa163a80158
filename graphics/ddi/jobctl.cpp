// DrvStartDoc, DrvStartPage, DrvSendPage and DrvEndDoc.
#include "graphics/ddi/jobctl.h"

#include <cstring>

#include "graphics/ddi/ddientry.h"
#include "graphics/ddi/devstate.h"
#include "graphics/ddi/engines.h"
#include "graphics/device/channel.h"
#include "graphics/device/splimports.h"
#include "graphics/pcl/halftone.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/raster/compression.h"
#include "graphics/raster/stretch.h"
#include "records/jobhandle.h"
#include "settings/cfgload.h"
#include "settings/prndata.h"
#include "settings/xfer.h"
#include "vnplat/strings.h"

// ---------------------------------------------------------------------------
// Shared page state.

namespace {

void PutPageState(void* jobHandle, const PDEV* pdev) {
    if (jobHandle == nullptr || pdev == nullptr) return;
    auto* h = static_cast<BYTE*>(jobHandle);
    const BYTE flags = pdev->pageFlags;
    const LONG perSheet = pdev->layout.pagesPerSheet;
    std::memcpy(h + kJobHandlePageFlagsOffset, &flags, sizeof flags);
    std::memcpy(h + kJobHandlePagesPerSheetOffset, &perSheet, sizeof perSheet);
}

}  // namespace

void UpdateUMData(void* jobHandle, const PDEV* pdev) { PutPageState(jobHandle, pdev); }
void UpdateUMData1(void* jobHandle, const PDEV* pdev) { PutPageState(jobHandle, pdev); }

void UpdateKMLpDev(PDEV* pdev, const void* jobHandle) {
    if (jobHandle == nullptr || pdev == nullptr) return;
    const auto* h = static_cast<const BYTE*>(jobHandle);
    BYTE flags = 0;
    LONG perSheet = 0, subPage = 0;
    std::memcpy(&flags, h + kJobHandlePageFlagsOffset, sizeof flags);
    std::memcpy(&perSheet, h + kJobHandlePagesPerSheetOffset, sizeof perSheet);
    std::memcpy(&subPage, h + kJobHandleSubPageCounterOffset, sizeof subPage);
    pdev->pageFlags = flags;
    pdev->layout.pagesPerSheet = perSheet;
    pdev->subPageCounter = subPage;
}

void UpdateKMLpDev1(PDEV*, void*) {}

// ---------------------------------------------------------------------------
// What document start builds for the renderers.

BOOL InitDeviceDither(PDEV* pdev) {
    if (pdev == nullptr || pdev->devmode == nullptr) return FALSE;
    if (!vn::graph::RetrieveDeviceInfo(pdev->devmode, pdev->dataFile)) return FALSE;
    pdev->ditherList = DRVHT_DeleteDithers(pdev->ditherList);
    pdev->ditherList = DRVHT_CreateDithers(pdev->devmode, PDLWriteCompressedScan);
    return pdev->ditherList != nullptr ? TRUE : FALSE;
}

void FreeDeviceDither(PDEV* pdev) {
    if (pdev == nullptr) return;
    pdev->ditherList = DRVHT_DeleteDithers(pdev->ditherList);
}

// The table is one of three constant tables, chosen by the PDL word.
BOOL DIBFUNC_InitTable(PDEV* pdev) {
    if (pdev == nullptr || pdev->devmode == nullptr) return FALSE;
    switch (pdev->devmode->wPDL & ~0x4000) {
    case 1: case 2: case 8: pdev->stretcherTable = &MonoPDLStretchers; break;
    case 4:
        pdev->stretcherTable =
            (pdev->devmode->dwOptions & DMOPT_PRINTER_HALFTONE) ? &GrayPDLStretchers : &MonoPDLStretchers;
        break;
    case 0x8001: case 0x8002: case 0x8004: case 0x8008: pdev->stretcherTable = &ColorPDLStretchers; break;
    default: pdev->stretcherTable = nullptr; return FALSE;
    }
    return TRUE;
}

BOOL DIBFUNC_FreeTable(PDEV* pdev) {
    if (pdev == nullptr || pdev->stretcherTable == nullptr) return FALSE;
    pdev->stretcherTable = nullptr;
    return TRUE;
}

// ---------------------------------------------------------------------------
// The DDI job calls.

namespace {

bool Monochrome(const PDEV* pdev) { return pdev->devmode != nullptr && !pdev->IsColor(); }
bool LayoutOn(const PDEV* pdev) { return pdev->layout.pagesPerSheet >= 0; }
LONG SortWord(const PDEV* pdev) { return pdev->layout.info.v[LI_SortWord]; }

// Opens the job on the job library when the record has none.
bool EnsureJob(PDEV* pdev) {
    if (pdev->jobHandle != nullptr) return true;
    SplJob job = SplApi().StartDoc(pdev->printer, 1);
    if (job == nullptr) return false;
    PDEV_SetJobHandle(pdev, job);
    return true;
}

// Ends and releases the job, and forgets it. A job whose output failed is
// only released: the job library aborts it instead of writing its footers
// after the failure.
void CloseJob(PDEV* pdev) {
    if (pdev->jobHandle == nullptr) return;
    if (!pdev->WriteFailed()) SplApi().EndDoc(pdev->jobHandle);
    SplApi().Close(pdev->jobHandle);
    PDEV_SetJobHandle(pdev, nullptr);
    pdev->jobFlags &= ~JF_JOB_REFUSED;
}

// A failed document start: the job it opened is released (the job library
// aborts a job that it had started), so that no job handle or job record
// outlives the failure; and what the start made for the renderers goes.
BOOL FailStartDoc(PDEV* pdev) {
    if (pdev->jobHandle != nullptr) {
        SplApi().Close(pdev->jobHandle);
        PDEV_SetJobHandle(pdev, nullptr);
    }
    pdev->jobFlags &= ~JF_JOB_REFUSED;
    FreeDeviceDither(pdev);
    DIBFUNC_FreeTable(pdev);
    FreeXfers(&pdev->xfer[0], &pdev->xfer[1], &pdev->xfer[2]);
    return FALSE;
}

LPWSTR CopyName(LPCWSTR name) {
    const int n = lstrlenW(name);
    auto* copy = static_cast<LPWSTR>(DdiAlloc((static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR)));
    if (copy != nullptr) std::memcpy(copy, name, static_cast<size_t>(n) * sizeof(WCHAR));
    return copy;
}

// The soft-font table made anew, with no font downloaded.
BOOL RenewSoftFonts(PDEV* pdev) {
    ClearDownloadedFonts(pdev);
    return InitDLFontMem(pdev, PDEV_SOFTFONT_START_CAPACITY);
}

}  // namespace

BOOL DrvStartDoc(SURFOBJ* surface, LPWSTR docName, DWORD) {
    PDEV* pdev = PDEV_FromSurface(surface);
    if (pdev == nullptr) return FALSE;
    if (!EnsureJob(pdev)) return FALSE;
    pdev->jobFlags |= JF_DOC_OPEN;

    if ((pdev->jobFlags & JF_CONTINUED) == 0) {
        if (!DIBFUNC_InitTable(pdev)) return FailStartDoc(pdev);
        if (!InitDeviceDither(pdev)) return FailStartDoc(pdev);
        PDL_ResetPaletteArray(pdev);
        pdev->pclSymbolSet = 0;
        pdev->hpglSymbolSet = 0;
        // The document header resets the printer, which forgets its font:
        // the next text run selects its font and size again.
        pdev->fontId = 0;
        pdev->fontIdKind = 0;
        pdev->pointSize = 0;
        pdev->pclPitch = 0;
        pdev->gs.ccObjectType = 255;
        pdev->pageCounter = 0;
        pdev->subPageCounter = 0;
        if (pdev->softFontCount != 0 && !RenewSoftFonts(pdev)) return FailStartDoc(pdev);
        InitLayout(&pdev->layout, pdev->devmode->bNup & 0x3F);
        DefaultLayout(pdev);
        if (LayoutOn(pdev)) InitSubPages(pdev);
        DdiFree(pdev->docName);
        pdev->docName = nullptr;
        if (docName != nullptr) {
            pdev->docName = CopyName(docName);
            if (pdev->docName == nullptr) return FailStartDoc(pdev);
        }
    }

    pdev->commentLevel = GetByteFromRegistry(pdev->printer, REGKEY_WRITEPDLCOMMENT);
    if ((pdev->jobFlags & JF_PAGE_OPEN) != 0) pdev->pageFlags |= PF_DOC_STARTED;
    if (LayoutOn(pdev)) pdev->devmode->bDownloadMethod |= 0x10;

    pdev->jobFlags |= JF_DOC_SNAPSHOT;
    DevWrite(pdev, nullptr, DW_SEND_PDEV);
    pdev->jobFlags &= ~JF_DOC_SNAPSHOT;
    DevWrite(pdev, nullptr, DW_SEND_DEVMODE);
    if (pdev->docName != nullptr) DevWrite(pdev, nullptr, DW_SEND_DOC_NAME);
    UpdateUMData(pdev->jobHandle, pdev);

    if (Monochrome(pdev)) {
        if (!AllocXfers(&pdev->xfer[0], &pdev->xfer[1], &pdev->xfer[2])) return FailStartDoc(pdev);
        if (!vn::graph::ReadXferTable(pdev->printer, pdev->devmode, pdev->dataFile, pdev->xfer[0], pdev->xfer[1],
                                      pdev->xfer[2]))
            return FailStartDoc(pdev);
    }
    if (!DRVENG_StartJob(pdev)) return FailStartDoc(pdev);
    return TRUE;
}

BOOL DrvStartPage(SURFOBJ* surface) {
    PDEV* pdev = PDEV_FromSurface(surface);
    if (pdev == nullptr) return FALSE;
    if (pdev->jobHandle != nullptr) UpdateKMLpDev(pdev, pdev->jobHandle);
    else if (!EnsureJob(pdev)) return FALSE;
    // After a failed write the page is refused before the job library
    // writes its page header: nothing more reaches the printer.
    if (pdev->WriteFailed()) return FALSE;

    if (!SplApi().StartPage(pdev->jobHandle)) {
        // The job library refused the job: its page data must not reach
        // the printer by the direct route either.
        pdev->jobFlags |= JF_JOB_REFUSED;
        return FALSE;
    }
    if (pdev->WriteFailed()) return FALSE;

    pdev->jobFlags |= JF_PAGE_OPEN;
    pdev->pageFlags |= PF_DOC_STARTED | PF_PAGE_OPEN | PF_PAGE_STARTED;
    pdev->gs.validBits = 0;
    if (LayoutOn(pdev)) {
        if (pdev->pageCounter == 0) {
            InitSubPages(pdev);
            pdev->subPageCounter = 0;
        }
        NewSubPage(pdev);
    }
    DevWrite(pdev, nullptr, DW_SEND_PDEV);
    DevWrite(pdev, nullptr, DW_SEND_DEVMODE);
    UpdateUMData1(pdev->jobHandle, pdev);
    return DRVENG_FlushPage(pdev);
}

BOOL DrvSendPage(SURFOBJ* surface) {
    PDEV* pdev = PDEV_FromSurface(surface);
    if (pdev == nullptr) return FALSE;
    if (pdev->jobHandle != nullptr) UpdateKMLpDev(pdev, pdev->jobHandle);
    if (LayoutOn(pdev)) OutlineSubPage(pdev);

    // The switch back to PCL follows the flush: it waits in the buffer for
    // the next page's data. The job library's page footer and header enter
    // PCL themselves, so the printer never reads this page's end in HP-GL/2.
    DevWrite(pdev, nullptr, DW_FLUSH);
    if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
    ++pdev->pageCounter;
    ++pdev->subPageCounter;
    pdev->pageFlags &= static_cast<BYTE>(~PF_PAGE_OPEN);

    if (SortWord(pdev) != 0) {
        // A page of a sorted job may be moved: it must not depend on the
        // state that earlier pages left in the printer.
        ClearHPGLClipping(pdev);
        if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
        DefaultDevice(pdev, FALSE);
        RenewSoftFonts(pdev);
        PDL_ResetPaletteArray(pdev);
        WriteDeleteAllFonts(pdev);
        DevWrite(pdev, nullptr, DW_FLUSH);
    }

    DevWrite(pdev, nullptr, DW_SEND_PDEV);
    DevWrite(pdev, nullptr, DW_SEND_DEVMODE);
    pdev->pageFlags &= static_cast<BYTE>(~PF_HAS_MARKS);
    if (pdev->jobHandle != nullptr) {
        UpdateUMData(pdev->jobHandle, pdev);
        // A page whose output failed gets no page end from the job library
        // (no watermark or footer after the failure).
        if (!pdev->WriteFailed()) SplApi().EndPage(pdev->jobHandle);
    }
    if (LayoutOn(pdev)) EndSubPage(pdev);
    if (pdev->jobHandle != nullptr) UpdateKMLpDev1(pdev, pdev->jobHandle);
    // A page whose bytes could not all be sent, or of a job the job library
    // refused, did not print.
    return pdev->WriteFailed() || (pdev->jobFlags & JF_JOB_REFUSED) != 0 ? FALSE : TRUE;
}

BOOL DrvEndDoc(SURFOBJ* surface, FLONG) {
    PDEV* pdev = PDEV_FromSurface(surface);
    if (pdev == nullptr) return FALSE;
    if (pdev->jobHandle != nullptr) UpdateKMLpDev(pdev, pdev->jobHandle);

    pdev->jobFlags &= ~(JF_DOC_OPEN | JF_PAGE_OPEN | JF_CONTINUED);
    GSResetAtDocEnd(pdev);
    pdev->pageFlags &= static_cast<BYTE>(~(PF_PAGE_OPEN | PF_DOC_STARTED));
    if (LayoutOn(pdev)) pdev->devmode->bDownloadMethod &= static_cast<BYTE>(~0x10);

    FreeDeviceDither(pdev);
    DIBFUNC_FreeTable(pdev);
    FreeXfers(&pdev->xfer[0], &pdev->xfer[1], &pdev->xfer[2]);
    ADS_DetachJobName(pdev);
    CloseJob(pdev);
    return DRVENG_EndJob(pdev);
}
