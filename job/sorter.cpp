#include "job/sorter.h"

#include "vnplat/kernel.h"
#include "vnplat/memory.h"

namespace vn::job {

// ---------------------------------------------------------------------------
// Translators

LONG ReverseXlt(LONG i, LONG n) { return n - 1 - i; }

LONG BookletXlt(LONG i, LONG n) {
    // The front half goes to the even places, the back half, reversed, to
    // the odd ones. With an odd count the front half has the extra item (the
    // last even place).
    const LONG front = (n + 1) / 2;
    return i < front ? 2 * i : 2 * (n - i) - 1;
}

LONG SpeedPrintXlt(LONG i, LONG n) {
    const LONG front = (n + 1) / 2;
    return i < front ? 2 * i : 2 * (i - front) + 1;
}

LONG SwapFrontSubPagesXlt(LONG i, LONG n) {
    const LONG h = n / 2;
    if (n == 2) return h - i;
    return i < h ? h - 1 - i : i;
}

LONG SwapBackSubPagesXlt(LONG i, LONG n) {
    // The back half [h, n) in reverse order; for an even count this is
    // h + (h - 1 - (i - h)).
    const LONG h = n / 2;
    return i < h ? i : n - 1 - (i - h);
}

// ---------------------------------------------------------------------------
// Transfers

void SwapXfer(CTag* node, int depth, LONG a, LONG b) {
    if (a == b) return;
    CTag* itemA = node->GetItem(depth, a);
    CTag* itemB = node->GetItem(depth, b);
    if (!itemA || !itemB) return;
    node->SetItem(depth, b, itemA);
    node->SetItem(depth, a, itemB);
}

void DupXfer(CTag* node, int depth, LONG a, LONG b) {
    if (a == b) return;
    CTag* itemA = node->GetItem(depth, a);
    CTag* itemB = node->GetItem(depth, b);
    if (!itemA || !itemB) return;
    CTag* copy = itemA->Replicate(itemB->GetOwner());
    if (!copy) return;
    CTag* old = node->SetItem(depth, b, copy);
    delete old;
}

// ---------------------------------------------------------------------------
// CSorter

void CSorter::ReorderByLevel(int outer, int inner, SortTranslator xlt, SortTransfer xfer) {
    if (!m_doc || outer < 1) return;
    for (LONG i = 0;; ++i) {
        CTag* node = m_doc->GetItem(outer - 1, i);
        if (!node) break;
        Reorder(node, inner - outer, xlt, xfer);
    }
}

void CSorter::Reorder(CTag* node, int depth, SortTranslator xlt, SortTransfer xfer) {
    const LONG n = node->CountItems(depth, TRUE);
    if (n < 2) return;
    HGLOBAL h = GlobalAlloc(GHND, static_cast<SIZE_T>(n));
    if (!h) return;
    auto* marks = static_cast<BYTE*>(GlobalLock(h));
    if (marks) {
        for (LONG i = 0; i < n - 1; ++i) {
            if (marks[i]) continue;
            LONG p = xlt(i, n);
            // A translator result out of range or already placed ends the
            // cycle, so the walk always ends.
            while (p != i && p >= 0 && p < n && !marks[p]) {
                xfer(node, depth, i, p);
                marks[p] = 1;
                p = xlt(p, n);
            }
            marks[i] = 1;
        }
        GlobalUnlock(h);
    }
    GlobalFree(h);
}

// ---------------------------------------------------------------------------
// Back cover

BOOL AddBackCover(CSortDoc* doc) {
    // Levels below the document: sheets at depth 1; below a sheet: side
    // lists (page contents) at depth 1.
    LONG s = doc->CountItems(1, TRUE) - 1;
    CTag* last = s >= 0 ? doc->GetItem(1, s) : nullptr;
    LONG free = last ? last->CountItems(1, TRUE) : 0;
    while (free > 0) {
        --s;
        CTag* previous = s >= 0 ? doc->GetItem(1, s) : nullptr;
        LONG k = previous ? previous->CountItems(1, TRUE) : 0;
        if (!previous) free = 0;
        while (free > 0 && k > 0) {
            CTag* target = last->GetItem(1, free - 1);
            CTag* source = previous->GetItem(1, k - 1);
            if (target && source && source->GetSize() > 0) {
                last->SetItem(1, free - 1, source);
                previous->SetItem(1, k - 1, nullptr);
                --free;
                delete target;
            }
            --k;
        }
        if (previous && k == 0) {
            delete doc->SetItem(1, s, nullptr);
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Playing a sorted job

namespace {

void Report(LPCWSTR text, DWORD error) {
    MessageBoxW(0, text, u"Varnospool", MB_OK | MB_ICONERROR);
    SetLastError(error);
}

SortPlayResult BuildSortWrite(SortIO& io, DWORD sortWord, DWORD sheetCount, LONG pagesPerSheet, bool* noMemory) {
    const DWORD mode = sortWord & SORTWORD_MODE_MASK;
    const DWORD sheetsPerList = mode == SORTMODE_BOOKLET_SINGLE ? 1 : sheetCount;
    CSortDoc doc(sheetCount, pagesPerSheet, sheetsPerList);
    if (!doc.Read(io)) {
        *noMemory = doc.LastError() == CSortDoc::READ_NO_MEMORY;
        return SORTPLAY_BUILD_FAILED;
    }

    if (sortWord & SORTWORD_BACK_COVER) AddBackCover(&doc);

    CSorter sorter(&doc);
    switch (mode) {
    case SORTMODE_BOOKLET:
    case SORTMODE_BOOKLET_SINGLE:
        sorter.ReorderByLevel(LEVEL_SHEETLIST, LEVEL_SIDELIST, BookletXlt, SwapXfer);
        sorter.ReorderByLevel(LEVEL_SHEET, LEVEL_SIDELIST, SwapFrontSubPagesXlt, SwapXfer);
        break;
    case SORTMODE_DUPLICATE:
        sorter.ReorderByLevel(LEVEL_PAGE, LEVEL_SIDELIST, ReverseXlt, DupXfer);
        break;
    case SORTMODE_SPEEDPRINT:
        sorter.ReorderByLevel(LEVEL_SHEETLIST, LEVEL_SIDELIST, SpeedPrintXlt, SwapXfer);
        sorter.ReorderByLevel(LEVEL_SHEET, LEVEL_SIDELIST, SwapBackSubPagesXlt, SwapXfer);
        break;
    default:
        break;
    }
    if (sortWord & SORTWORD_SWAP_SIDES) sorter.ReorderByLevel(LEVEL_SHEET, LEVEL_PAGE, ReverseXlt, SwapXfer);
    if (sortWord & SORTWORD_REVERSE) sorter.ReorderByLevel(LEVEL_SHEETLIST, LEVEL_SHEETLIST, ReverseXlt, SwapXfer);

    return doc.Write(io) ? SORTPLAY_OK : SORTPLAY_WRITE_FAILED;
}

}  // namespace

SortPlayResult PlaySortedJob(SortIO& io, DWORD sortWord, DWORD sheetCount, LONG pagesPerSheet) {
    // The tree is gone before the failure is reported, so that freeing it
    // does not touch the last error.
    bool noMemory = false;
    const SortPlayResult result = BuildSortWrite(io, sortWord, sheetCount, pagesPerSheet, &noMemory);
    if (result == SORTPLAY_BUILD_FAILED) {
        Report(noMemory ? u"The sorted job could not be rebuilt: not enough memory. Its pages were not printed."
                        : u"The sorted job could not be rebuilt from its sort files. Its pages were not printed.",
               noMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA);
    } else if (result == SORTPLAY_WRITE_FAILED) {
        Report(u"The sorted job could not be written to the printer completely.", ERROR_WRITE_FAULT);
    }
    return result;
}

}  // namespace vn::job
