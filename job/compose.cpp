// Page composition: the order of the job, document, page and sub-page
// commands.
#include "job/compose.h"

#include <cstring>
#include <limits>

#include "config/oemwrap.h"
#include "devmode/devmode.h"
#include "graphics/pcl/layout.h"
#include "job/jobcmds.h"
#include "job/pending.h"
#include "job/umpd.h"
#include "settings/sectacc.h"
#include "vnplat/memory.h"

namespace vn::job {
namespace {

LONG SortMode(const _UMPDDATA* job) { return job->SortWord() & static_cast<LONG>(SORT_BOOKLET_MASK); }

// The plug-in's hooks write through the devmode's owner and read their data
// behind the devmode.
DRIVERDEVMODE* PrepareHook(_UMPDDATA* job) {
    DRIVERDEVMODE* dm = job->devmode;
    dm->dwOwner = job->ownerId;
    ENV_SetCustDataPointer(dm);
    return dm;
}

// The selection of the page being composed: from the devmode, or with N-up
// the layout's own.
void PageSelection(_UMPDDATA* job, PaperSelInfo* sel) {
    if (PDL_NupOn(job)) {
        *sel = job->layout.sel;
        return;
    }
    DeterminePageSelection(job, sel);
    DetermineTraySelections(job, sel);
}

LONG Side(const _UMPDDATA* job, const PaperSelInfo* sel) {
    const LONG n = PDL_PagesPerSheet(job);
    const LONG d = sel->v[PSI_Duplex] > 1 ? 2 : 1;
    return (job->subPageCounter / n) % d;
}

// Placeholder until inserted sheets and covers are built: the job has no
// inserted sheets, so no sheet is completed or inserted.
void PerformSheetInsertion(_UMPDDATA*, const PaperSelInfo*) {}
// Placeholder until inserted sheets and covers are built: nothing is
// inserted before the page.
void PerformInsertion(_UMPDDATA*, PaperSelInfo*) {}
// Placeholder until inserted sheets and covers are built: no insertion
// task is pending.
BOOL CheckPrintInsertionEndTask(_UMPDDATA*, PaperSelInfo*) { return FALSE; }
// Placeholder until inserted sheets and covers are built: no back cover is
// pending.
void SetOptBackCover(_UMPDDATA*) {}
// Placeholder until inserted sheets and covers are built: no back cover.
void PerformBackCover(_UMPDDATA*, const PaperSelInfo*) {}
// Placeholder until inserted sheets and covers are built: the page type of
// the current insert entry; without entries every page is a normal page.
LONG CurrentInsertCode(const _UMPDDATA*) { return 0; }

}  // namespace

void DeterminePageSelection(_UMPDDATA* job, PaperSelInfo* sel) {
    DRIVERDEVMODE* dm = job->devmode;
    sel->v[PSI_Orientation] = dm->dm.dmOrientation;
    sel->v[PSI_Duplex] = dm->dm.dmDuplex;
    sel->v[PSI_PaperId] = dm->dm.dmPaperSize;
    const LONG index = ValidateCurrPaperIndex(dm);
    dm->wPaperIndex = static_cast<WORD>(index);
    sel->v[PSI_PaperIndex] = index;
    sel->v[PSI_Feed] = dm->sPaperFeed;
    sel->v[PSI_PaperLength] = dm->dm.dmPaperLength;
    sel->v[PSI_PaperWidth] = dm->dm.dmPaperWidth;
    char text[40] = {};
    if (!IsCustomPaperID(static_cast<WORD>(dm->dm.dmPaperSize))) GetPaperSelect(dm, index, text, sizeof text);
    std::memcpy(&sel->v[PSI_SelectText], text, sizeof text);
}

void DetermineTraySelections(_UMPDDATA* job, PaperSelInfo* sel) {
    DRIVERDEVMODE* dm = job->devmode;
    LONG source = GetTrayIndex(dm, static_cast<WORD>(dm->dm.dmDefaultSource));
    if (dm->bPaperSourceControl) {
        const LONG page = job->pageCounter;
        const LONG perSheet = job->layout.pagesPerSheet;
        const bool duplex = dm->dm.dmDuplex > 1;
        const bool firstSheet = page == 0 || (page == 1 && duplex) || page < perSheet ||
                                (duplex && page / 2 < perSheet);
        source = firstSheet ? static_cast<LONG>(dm->dwFirstSheetSource) : dm->wTrayIndex;
    }
    // A tray the configuration does not list is asked for as tray 1, never
    // with the code 0 its missing value would read as (which ejects a page).
    const LONG trays = GetBinList(dm, nullptr, nullptr, 0);
    const LONG tray = source >= 0 && source < trays ? GetTraySelect(dm, source) : -1;
    const LONG bin = GetDstTraySelect(dm, dm->wBinIndex);
    sel->v[PSI_TraySelect] = tray == -1 ? 1 : tray;
    sel->v[PSI_BinSelect] = bin == -1 ? 1 : bin;
}

BOOL ForcedPageEject(const _UMPDDATA* job, const PaperSelInfo* sel) {
    const PaperSelInfo& cur = job->currentSel;
    if (cur.v[PSI_TraySelect] != sel->v[PSI_TraySelect] || cur.v[PSI_BinSelect] != sel->v[PSI_BinSelect] ||
        cur.v[PSI_PaperId] != sel->v[PSI_PaperId])
        return TRUE;
    if (IsCustomPaperID(static_cast<WORD>(sel->v[PSI_PaperId])) &&
        (cur.v[PSI_PaperLength] != sel->v[PSI_PaperLength] || cur.v[PSI_PaperWidth] != sel->v[PSI_PaperWidth]))
        return TRUE;
    return FALSE;
}

void WriteJobHeader(_UMPDDATA* job) {
    PDL_WriteJobHeader(job);
    OEMPJLCustJobHeader(PrepareHook(job));
}

void WriteDocHeader(_UMPDDATA* job) {
    PDL_WriteDocHeader(job);
    OEMPDLCustJobHeader(PrepareHook(job));
    const LONG mode = SortMode(job);
    if (job->devmode->dm.dmDuplex != 0 && (mode == 1 || mode == 4)) job->insertFlags |= 0x01;
    // Recording into the data file starts here: the job header, the document
    // header and the plug-in's job headers went to the printer.
    if (SORTRecording(job)) {
        SORTWriteTags(job, SORTTAG_JOB_HEADER);
        SORTWriteTags(job, SORTTAG_END);
    }
}

void WritePageType(_UMPDDATA* job) {
    LONG code = CurrentInsertCode(job);
    if (code > 13) code = 14;
    PDL_WritePageType(job, code);
}

void SendPageHeader(_UMPDDATA* job, const PaperSelInfo* sel, BOOL deferred) {
    if (job->compositionFlags & (COMP_HEADER_SENT | COMP_HEADER_DEFERRED)) return;
    job->compositionFlags |= COMP_HEADER_SENT;
    const bool recording = SORTRecording(job);
    if (recording) {
        // A sheet starts at a sheet-side boundary, on the front of a duplex
        // sheet.
        const LONG n = PDL_PagesPerSheet(job);
        const bool duplex = sel && sel->v[PSI_Duplex] > 1;
        if (job->subPageCounter % n == 0 && (!duplex || (job->subPageCounter / n) % 2 == 0))
            SORTWriteTags(job, SORTTAG_SHEET);
        SORTWriteTags(job, SORTTAG_PAGE_HEADER);
    }
    if (deferred) {
        job->compositionFlags |= COMP_HEADER_DEFERRED;
    } else {
        if (job->SortWord() != 0) SetPaperInfoToUnknown(&job->currentSel);
        PDL_SendPageHeader(job, sel);
        job->currentSel = *sel;
        WritePageType(job);
    }
    if (recording) SORTWriteTags(job, SORTTAG_END);
}

void SendPageFooter(_UMPDDATA* job) {
    if (!(job->compositionFlags & (COMP_HEADER_SENT | COMP_HEADER_DEFERRED))) return;
    job->compositionFlags &= static_cast<BYTE>(~COMP_HEADER_SENT);
    const bool recording = SORTRecording(job);
    if (recording) SORTWriteTags(job, SORTTAG_PAGE_FOOTER);
    if (!(job->compositionFlags & COMP_HEADER_DEFERRED)) PDL_SendPageFooter(job, 0);
    job->compositionFlags &= static_cast<BYTE>(~COMP_HEADER_DEFERRED);
    if (recording) {
        SORTWriteTags(job, SORTTAG_END);
        // A second end marker closes a complete sheet.
        const LONG n = PDL_PagesPerSheet(job);
        const bool duplex = job->currentSel.v[PSI_Duplex] > 1;
        if (job->subPageCounter % n == 0 && (!duplex || (job->subPageCounter / n) % 2 == 0))
            SORTWriteTags(job, SORTTAG_END);
    }
}

void WriteSubPageHeader(_UMPDDATA* job, BOOL blank) {
    if (job->compositionFlags & COMP_SUBPAGE_OPEN) return;
    job->compositionFlags |= COMP_SUBPAGE_OPEN;
    if (SORTRecording(job)) SORTWriteTags(job, SORTTAG_SUBPAGE);  // also counts the sub-page
    if (!blank) PDL_WriteSubPageHeader(job);
}

void WriteSubPageFooter(_UMPDDATA* job, BOOL blank) {
    if (!(job->compositionFlags & COMP_SUBPAGE_OPEN)) return;
    job->compositionFlags &= static_cast<BYTE>(~COMP_SUBPAGE_OPEN);
    // A counter taken from a job record may stand at its largest value: it
    // stays there rather than overflow.
    if (job->subPageCounter < std::numeric_limits<LONG>::max()) ++job->subPageCounter;
    if (!blank) PDL_WriteSubPageFooter(job);
    if (SORTRecording(job)) SORTWriteTags(job, SORTTAG_END);
}

void WriteBlankSubPages(_UMPDDATA* job, LONG count) {
    for (LONG i = 0; i < count; ++i) {
        WriteSubPageHeader(job, TRUE);
        WriteSubPageFooter(job, TRUE);
    }
}

void WritePageHeader(_UMPDDATA* job) {
    PaperSelInfo sel{};
    const bool nup = PDL_NupOn(job);
    const LONG n = PDL_PagesPerSheet(job);
    LONG a = 0;
    if (nup) {
        if (job->pageCounter == 0) {
            InitSubPages(job);
            job->subPageCounter = 0;
        }
        NewSubPage(job);
        a = job->subPageCounter % n;
    }
    PageSelection(job, &sel);

    if (!job->currentInsert && a > 0 && ForcedPageEject(job, &sel)) {
        // The page cannot share the sheet: the sheet is completed first.
        PerformSheetInsertion(job, &job->currentSel);
        NewSubPage(job);
        a = job->subPageCounter % n;
    } else if (a > 0 && SortMode(job) == 2 && a >= n / 2) {
        const LONG blanks = n - a;
        if (blanks > 0) {
            WriteBlankSubPages(job, blanks);
            SendPageFooter(job);
        }
        NewSubPage(job);
        a = job->subPageCounter % n;
    }

    if (!(job->compositionFlags & (COMP_HEADER_SENT | COMP_HEADER_DEFERRED)) && a == 0) {
        // A new physical side.
        OEMPDLCustPageHeader(PrepareHook(job));
        PerformInsertion(job, &sel);
        const BOOL deferred = Side(job, &sel) == 0 ? FALSE : (job->currentSel.v[PSI_Duplex] == 1 ? TRUE : FALSE);
        SendPageHeader(job, &sel, deferred);
    }
    // A sub-page of an inserted sheet printed in reverse order starts its
    // side here once inserted sheets exist.
    WriteSubPageHeader(job, FALSE);
}

BOOL WriteHeaders(_UMPDDATA* job) {
    if (!job || !job->devmode) return FALSE;
    // A fresh command buffer for the headers; without one the job's own
    // buffer serves.
    char* const saved = job->commandBuffer;
    HGLOBAL fresh = GlobalAlloc(GHND, COMMAND_BUFFER_SIZE);
    char* buffer = fresh ? static_cast<char*>(GlobalLock(fresh)) : nullptr;
    if (buffer) job->commandBuffer = buffer;
    job->gs.outputMode = OUTMODE_UNKNOWN;

    if (!(job->pageFlags & PF_PAGE_OPEN)) {
        job->pageFlags |= PF_PAGE_OPEN;
        if (!(job->pageFlags & PF_DOC_STARTED)) {
            job->pageFlags |= PF_DOC_STARTED;
            WriteJobHeader(job);
            WriteDocHeader(job);
        }
    }
    WritePageFooter(job);
    WritePageHeader(job);
    job->pageFlags |= PF_PAGE_STARTED;

    job->commandBuffer = saved;
    if (buffer) GlobalUnlock(fresh);
    if (fresh) GlobalFree(fresh);
    return TRUE;
}

BOOL WritePageFooter(_UMPDDATA* job) {
    if (!job || !job->devmode) return FALSE;
    if (!(job->compositionFlags & COMP_SUBPAGE_OPEN)) return TRUE;
    WriteSubPageFooter(job, FALSE);
    const bool nup = PDL_NupOn(job);
    if ((job->compositionFlags & (COMP_HEADER_SENT | COMP_HEADER_DEFERRED)) &&
        (!nup || job->subPageCounter % PDL_PagesPerSheet(job) == 0))
        SendPageFooter(job);
    if (nup) EndSubPage(job);
    return TRUE;
}

BOOL WriteJobCleanUp(_UMPDDATA* job) {
    if (!job || !job->devmode) return FALSE;
    PaperSelInfo sel{};
    PageSelection(job, &sel);
    WriteSubPageFooter(job, FALSE);
    SetOptBackCover(job);
    CheckPrintInsertionEndTask(job, &sel);
    if (job->SortWord() != 0) PerformSheetInsertion(job, &sel);
    PerformBackCover(job, &sel);
    SendPageFooter(job);
    return TRUE;
}

BOOL WriteDocFooter(_UMPDDATA* job) {
    if (!job || !job->devmode) return FALSE;
    const bool recording = SORTRecording(job);
    if (recording) SORTWriteTags(job, SORTTAG_JOB_FOOTER);
    PDL_WriteDocFooter(job);
    ClearInsertList(job);
    if (recording) SORTWriteTags(job, SORTTAG_END);
    return TRUE;
}

BOOL WriteJobFooter(_UMPDDATA* job) {
    if (!job || !job->devmode) return FALSE;
    const LONG flag = OEMPJLCustJobFooter(PrepareHook(job));
    PDL_WriteJobFooter(job, flag);
    return TRUE;
}

}  // namespace vn::job
