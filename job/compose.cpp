// Page composition: the order of the job, document, page and sub-page
// commands.
#include "job/compose.h"

#include <cstring>
#include <limits>

#include "graphics/pcl/layout.h"
#include "job/insert.h"
#include "job/jobcmds.h"
#include "job/jobsteps.h"
#include "job/umpd.h"
#include "records/devmode.h"
#include "settings/oemwrap.h"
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

// The sheet-side and cell position of the sub-page counter: rem is the
// counter mod n, side is (counter / n) mod d.
LONG Rem(const _UMPDDATA* job) { return job->subPageCounter % PDL_PagesPerSheet(job); }
bool SidesSwapped(const _UMPDDATA* job) { return (job->SortWord() & static_cast<LONG>(SORT_REVERSE_A)) != 0; }
// Whether the job's covers and inserted sheets are recorded after its pages
// and placed at playback (RecordAddedSheets): in a job whose page order lays
// out the sheets (a booklet, speed or duplicate order, exchanged sides, a
// back cover that takes pages). A job sorted only because its output bin
// stacks in reverse composes them among its pages as the unsorted job does
// and plays its sheets back last to first: the bin changes the order of the
// sheets, never which pages go on which stock.
bool AddsSheetsAtPlayback(const _UMPDDATA* job) {
    return (job->SortWord() & ~static_cast<LONG>(SORT_REVERSE_B)) != 0;
}
// Puts the counter at the start of a side of the sheet.
void SetSide(_UMPDDATA* job, LONG side) { job->subPageCounter = side * PDL_PagesPerSheet(job); }
bool Booklet(const _UMPDDATA* job) { return (job->insertFlags & 0x01) != 0; }
// The page type of a side the job adds without an entry of its own.
BYTE FillerCode(const _UMPDDATA* job) { return Booklet(job) ? 0 : 13; }

// The page header of a side the job adds to complete a sheet: with no entry
// current, a temporary one gives its page type, and it is dropped again.
void SendFillerHeader(_UMPDDATA* job, const PaperSelInfo* sel, BOOL deferred) {
    InsertPage filler{};
    const bool temporary = job->currentInsert == nullptr;
    if (temporary) {
        filler.code = FillerCode(job);
        job->currentInsert = &filler;
    }
    SendPageHeader(job, sel, deferred);
    if (temporary) job->currentInsert = nullptr;
}

BOOL CheckPrintInsertionEndTask(_UMPDDATA* job, PaperSelInfo* sel);

// Completes the sheet under way with blank sub-pages and sides, then, with
// an entry, prints its inserted sheet or prepares the selection of the page
// that prints from it.
void PerformSheetInsertion(_UMPDDATA* job, PaperSelInfo* sel, InsertPage* entry) {
    DRIVERDEVMODE* dm = job->devmode;
    const LONG n = PDL_PagesPerSheet(job);
    const LONG d = sel->v[PSI_Duplex] > 1 ? 2 : 1;
    LONG rem = Rem(job);
    const LONG side = Side(job, sel);
    if (side != 0 || rem != 0) {
        for (LONG s = side; s < d; ++s) {
            // A sheet printed one-sided in a two-sided job (a cover or an
            // inserted sheet) has no back side to complete: its header
            // would only be deferred, and a sorted job would record a side
            // of blank sub-pages that no sheet holds.
            if (rem == 0 && s > 0 && job->currentSel.v[PSI_Duplex] == 1) break;
            if (rem == 0) {
                SendPageFooter(job);
                SendFillerHeader(job, sel, job->currentSel.v[PSI_Duplex] == 1 ? TRUE : FALSE);
            }
            if (n - rem > 0) {
                WriteBlankSubPages(job, n - rem);
                SendPageFooter(job);
            }
            rem = 0;
        }
    }
    job->subPageCounter = 0;
    SendPageFooter(job);
    if (!entry) return;

    PaperSelInfo copy = *sel;
    PaperSelInfo* target = entry->method == 0 || entry->method == 4 ? &copy : sel;
    target->v[PSI_TraySelect] = vn::job::InsertTrayCode(dm, entry->tray);
    job->currentInsert = entry;
    switch (entry->method) {
    case 0:
    case 4: {
        if (entry->method == 0) copy.v[PSI_Duplex] = 1;
        SendPageHeader(job, &copy, FALSE);
        WriteBlankSubPages(job, n);
        SendPageFooter(job);
        if (entry->method == 0) {
            job->subPageCounter = 0;
            job->currentInsert = nullptr;
            break;
        }
        // The inserted sheet gets its blank back side when it needs one;
        // the local entry gives it the page type of the sheet.
        copy.v[PSI_Duplex] = sel->v[PSI_Duplex];
        InsertPage local = *entry;
        local.method = 1;
        job->currentInsert = &local;
        CheckPrintInsertionEndTask(job, &copy);
        if (job->currentInsert == &local) job->currentInsert = nullptr;
        break;
    }
    case 1:
        sel->v[PSI_Duplex] = 1;
        break;
    case 2:
        if (!SidesSwapped(job)) {
            sel->v[PSI_Duplex] = 1;
            SendPageHeader(job, sel, FALSE);
            WriteBlankSubPages(job, n / 2);
        } else {
            SendPageHeader(job, sel, FALSE);
            WriteBlankSubPages(job, n);
            SendPageFooter(job);
        }
        break;
    case 5:
        if (!SidesSwapped(job)) sel->v[PSI_Duplex] = 1;
        break;
    default:  // 3: the page prints from the entry's tray, duplex kept
        break;
    }
}

// What an inserted sheet still needs once the pages after it start: its
// blank back side, the end of a sheet printed with swapped sides, or the
// tray of a cover that holds more pages. TRUE when the page goes on the
// back of the inserted sheet, so nothing else is inserted before it.
BOOL CheckPrintInsertionEndTask(_UMPDDATA* job, PaperSelInfo* sel) {
    const LONG n = PDL_PagesPerSheet(job);
    LONG rem = Rem(job);
    LONG side = Side(job, sel);
    InsertPage* entry = job->currentInsert;
    LONG method;
    if (entry)
        method = entry->method;
    else if (side == 1 && ForcedPageEject(job, sel))
        method = 1;
    else
        return FALSE;

    switch (method) {
    case 1:
        if (side == 1 && rem == 0) {
            SendPageFooter(job);
            if (job->currentSel.v[PSI_Duplex] == 1) {
                job->subPageCounter = 0;
            } else {
                const PaperSelInfo back = job->currentSel;
                SendFillerHeader(job, &back, FALSE);
                WriteBlankSubPages(job, n);
                SendPageFooter(job);
            }
            SetSide(job, 0);
        }
        break;
    case 2:
    case 5:
        if (method == 5 && SidesSwapped(job)) {
            if (side == 0 && rem > 0) {
                WriteBlankSubPages(job, n - rem);
                SendPageFooter(job);
                SetSide(job, 1);
                entry->method = 2;
                sel->v[PSI_TraySelect] = vn::job::InsertTrayCode(job->devmode, entry->tray);
            }
        } else if (!SidesSwapped(job) && side == 1 && rem == 0) {
            SetSide(job, 0);
        }
        break;
    case 3:
        // The entry's tray holds for the pages still on its sheet; on a
        // fresh sheet, where the entry ends below, the page is the
        // document's again and keeps the document's tray.
        if (side == 1 || rem > 0) sel->v[PSI_TraySelect] = vn::job::InsertTrayCode(job->devmode, entry->tray);
        if (side == 1) return TRUE;
        if (rem > 0) return FALSE;
        break;
    default:
        break;
    }
    rem = Rem(job);
    side = Side(job, sel);
    if (rem == 0 && side == 0) {
        job->subPageCounter = 0;
        job->currentInsert = nullptr;
    }
    return FALSE;
}

// The entry of a method group (0: methods 0 and 4, printed as sheets of
// their own; 1: methods 1, 2, 3 and 5, which change the page's own sheet)
// for one of the pages first .. first + n - 1, searched from the cursor.
InsertPage* GetNextInsertPageByMethod(_UMPDDATA* job, LONG first, LONG n, int group) {
    for (LONG page = first; page < first + n; ++page) {
        for (;;) {
            InsertPage* e = GetInsertPage(job, page);
            if (!e) break;
            const bool sheetOfItsOwn = e->method == 0 || e->method == 4;
            if (sheetOfItsOwn == (group == 0)) return e;
            // The next entry of the same page.
            if (++job->inserts.cursor >= job->inserts.count) {
                job->inserts.cursor = -1;
                return nullptr;
            }
        }
    }
    return nullptr;
}

// At a new physical side: the sheets inserted before its pages, sheets of
// their own first, then the entry that changes the page's own sheet.
void PerformInsertion(_UMPDDATA* job, PaperSelInfo* sel) {
    if (CheckPrintInsertionEndTask(job, sel)) return;
    // A job in a page order records its covers and inserted sheets after
    // the document's pages (RecordAddedSheets): recorded here they would
    // take places of the sheets that the page order lays out.
    if (AddsSheetsAtPlayback(job)) return;
    DRIVERDEVMODE* dm = job->devmode;
    const bool plugIn = (dm->dwOptions & DMOPT_INSERTED_PAGES) != 0;
    const bool frontCover = job->pageCounter == 0 && (dm->wFrontCover & DMCOVER_ON) != 0;
    if (!plugIn && !frontCover) return;
    // The list is read before the cursor is kept: kept before, the cursor
    // of a list not read yet would be -1 and hide the first page's entries
    // of the second group.
    if (!job->inserts.entries) ReadInsertPages(job);
    const LONG saved = job->inserts.cursor;
    const LONG first = job->pageCounter + 1;
    const LONG n = PDL_PagesPerSheet(job);
    LONG after = saved;
    if (InsertPage* e = GetNextInsertPageByMethod(job, first, n, 0)) {
        PerformSheetInsertion(job, sel, e);
        after = job->inserts.cursor;
    }
    job->inserts.cursor = saved;
    if (InsertPage* e = GetNextInsertPageByMethod(job, first, n, 1)) PerformSheetInsertion(job, sel, e);
    if (after > job->inserts.cursor) job->inserts.cursor = after;
}

// The back cover stays pending only where the last sheet leaves its place
// free: a fresh front side, or with swapped sides a back side under way.
void SetOptBackCover(_UMPDDATA* job, const PaperSelInfo* sel) {
    if (!(job->insertFlags & 0x02)) return;
    const LONG rem = Rem(job);
    const LONG side = Side(job, sel);
    if ((side == 0 && rem > 0) || (side == 1 && rem == 0) || (!SidesSwapped(job) && side == 1 && rem > 0))
        job->insertFlags &= static_cast<BYTE>(~0x02);
}

// The back cover sheet at the end of the document.
void PerformBackCover(_UMPDDATA* job, PaperSelInfo* sel) {
    DRIVERDEVMODE* dm = job->devmode;
    const bool pending = (job->insertFlags & 0x02) != 0;
    if (!(dm->wBackCover & DMCOVER_ON) && !pending) return;
    InsertPage entry{};
    entry.page = job->pageCounter;
    if (!pending) {
        const vn::job::InsertMethod m =
            vn::job::BackCoverPrintMethod(Booklet(job), (dm->wBackCover & DMCOVER_METHOD_MASK) >> DMCOVER_METHOD_SHIFT);
        entry.method = m.method;
        entry.code = m.code;
        entry.tray = dm->wBackCover & DMCOVER_TRAY_MASK;
    } else {
        entry.method = 4;
        entry.tray = dm->wTrayIndex;
    }
    PerformSheetInsertion(job, sel, &entry);
    // The entry lives only here.
    job->currentInsert = nullptr;
}

// One sheet a sorted job adds after the document's pages, from the entry's
// tray with the entry's page type, all its sub-pages blank. A sheet whose
// headers go to the sheet that holds the entry's page keeps the document's
// duplex, so that its sides match that sheet's; a blank sheet prints
// simplex. Each side gets the plug-in's page-header hook as a side of the
// document does.
void RecordAddedSheet(_UMPDDATA* job, const PaperSelInfo* docSel, const InsertPage& entry, LONG page,
                      BOOL takesPage) {
    const LONG number = SORTNoteAddedSheet(job, page, takesPage);
    if (number == 0) return;
    PaperSelInfo sel = *docSel;
    sel.v[PSI_TraySelect] = vn::job::InsertTrayCode(job->devmode, entry.tray);
    if (!takesPage) sel.v[PSI_Duplex] = 1;
    InsertPage local = entry;
    job->currentInsert = &local;
    job->sortAddedSheet = number;
    const LONG n = PDL_PagesPerSheet(job);
    const LONG sides = sel.v[PSI_Duplex] > 1 ? 2 : 1;
    job->subPageCounter = 0;
    for (LONG side = 0; side < sides; ++side) {
        OEMPDLCustPageHeader(PrepareHook(job));
        SendPageHeader(job, &sel, FALSE);
        WriteBlankSubPages(job, n);
        SendPageFooter(job);
    }
    job->subPageCounter = 0;
    job->sortAddedSheet = 0;
    job->currentInsert = nullptr;
}

// The covers and inserted sheets of a job in a page order
// (AddsSheetsAtPlayback), recorded after its last sheet: the front cover and
// the plug-in's sheets of the insert list, then the back cover. Print
// methods 1, 3 and 5 print pages (the cover or insert is the sheet that
// holds its page); 0, 2 and 4 are blank sheets. A back cover prints pages
// when its method bits ask for them (the sort word's back-cover bit), and
// then stands for the document's last page. The front cover's pending back
// cover of a booklet is not asked for here: in a sorted job the booklet's
// cover is a sheet of its own.
void RecordAddedSheets(_UMPDDATA* job, const PaperSelInfo* sel) {
    DRIVERDEVMODE* dm = job->devmode;
    const bool plugIn = (dm->dwOptions & DMOPT_INSERTED_PAGES) != 0;
    const bool frontCover = (dm->wFrontCover & DMCOVER_ON) != 0;
    if ((plugIn || frontCover) && !job->inserts.entries) ReadInsertPages(job);
    for (LONG i = 0; i < job->inserts.count && job->inserts.entries; ++i) {
        const InsertPage entry = job->inserts.entries[i];
        const BOOL takesPage = entry.method == 1 || entry.method == 3 || entry.method == 5;
        RecordAddedSheet(job, sel, entry, entry.page, takesPage);
    }
    if (dm->wBackCover & DMCOVER_ON) {
        const LONG method = (dm->wBackCover & DMCOVER_METHOD_MASK) >> DMCOVER_METHOD_SHIFT;
        const vn::job::InsertMethod m = vn::job::BackCoverPrintMethod(Booklet(job), method);
        InsertPage entry{};
        entry.method = m.method;
        entry.code = m.code;
        entry.tray = dm->wBackCover & DMCOVER_TRAY_MASK;
        RecordAddedSheet(job, sel, entry, vn::job::SORTNOTE_LAST_PAGE, method != 0 ? TRUE : FALSE);
    }
    job->insertFlags &= static_cast<BYTE>(~0x02);
}

// The page type of the current insert entry; 0, a normal page, without one.
LONG CurrentInsertCode(const _UMPDDATA* job) { return job->currentInsert ? job->currentInsert->code : 0; }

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
    if (SORTRecording(job)) {
        SORTWriteTags(job, SORTTAG_SUBPAGE);  // also counts the sub-page
        SORTNoteSubPage(job, blank ? -job->sortAddedSheet : job->pageCounter + 1);
    }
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
        // The page cannot share the sheet: the sheet is completed first, in
        // the terms the printer was last given (a copy: a page header
        // replaces the current selection while it writes).
        PaperSelInfo current = job->currentSel;
        PerformSheetInsertion(job, &current, nullptr);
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
    } else if (a > 0 && job->currentInsert && job->currentInsert->method == 5 && SidesSwapped(job)) {
        // A cover printed with swapped sides: once its front is full the
        // pages go on its back side.
        CheckPrintInsertionEndTask(job, &sel);
        const BOOL simplex = job->currentSel.v[PSI_Duplex] == 1 ? TRUE : FALSE;
        NewSubPage(job);
        if (job->currentInsert && !simplex) job->currentInsert->code = 13;
        SendPageHeader(job, &sel, simplex);
    }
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
    if (AddsSheetsAtPlayback(job)) {
        // A sorted job's last sheet is completed with blank sub-pages, so
        // that playback has a place for every sub-page of the sheet; its
        // covers and inserted sheets follow.
        CheckPrintInsertionEndTask(job, &sel);
        PerformSheetInsertion(job, &sel, nullptr);
        RecordAddedSheets(job, &sel);
        SendPageFooter(job);
        return TRUE;
    }
    SetOptBackCover(job, &sel);
    CheckPrintInsertionEndTask(job, &sel);
    // A job sorted for a reverse-stacking bin completes its last sheet too,
    // so that playback has a place for each of its sub-pages, and then
    // prints its back cover as the unsorted job does.
    if (job->SortWord() != 0) PerformSheetInsertion(job, &sel, nullptr);
    PerformBackCover(job, &sel);
    SendPageFooter(job);
    return TRUE;
}

BOOL WriteDocFooter(_UMPDDATA* job) {
    if (!job || !job->devmode) return FALSE;
    const bool recording = SORTRecording(job);
    if (recording) SORTWriteTags(job, SORTTAG_JOB_FOOTER);
    PDL_WriteDocFooter(job);
    ReleaseInsertList(job);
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
