#include "job/sorter.h"

#include "job/userreport.h"
#include "vnplat/eventlog.h"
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
    // The level-outer nodes keep their places while the levels below them
    // move, so one index of them serves the whole loop.
    CItemIndex nodes(m_doc, outer - 1);
    for (LONG i = 0;; ++i) {
        CTag* node = m_doc->GetItem(outer - 1, i);
        if (!node) break;
        Reorder(node, inner - outer, xlt, xfer);
    }
}

void CSorter::Reorder(CTag* node, int depth, SortTranslator xlt, SortTransfer xfer) {
    // Every transfer reaches its items by number: through an index of them,
    // not a walk of the subtree each time.
    CItemIndex items(node->IsContainer() ? static_cast<CContainerTag*>(node) : nullptr, depth);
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
    ReportToUser(EVENTLOG_ERROR_TYPE, text);
    SetLastError(error);
}

// Depths below a sheet: its pages at 0, their side lists 1, sides 2 and
// sub-pages 3; below the document: sheet lists at 0, sheets at 1.
constexpr int kSheetsOfDoc = 1;
constexpr int kPagesOfSheet = 0;
constexpr int kSubPagesOfSheet = 3;

LONG NoteOf(CTag* subPage, const SortNotes* notes) {
    return SortNoteOf(notes, static_cast<CSubPage*>(subPage)->Recorded());
}

// The added sheet a sheet is (from 1), 0 for a sheet of the document.
LONG AddedNumber(CTag* sheet, const SortNotes* notes) {
    CTag* first = sheet->GetItem(kSubPagesOfSheet, 0);
    const LONG v = first ? NoteOf(first, notes) : 0;
    return v < 0 ? -v : 0;
}

// The first sheet of the document, in the order GetItem(kSheetsOfDoc, i)
// numbers them, for which found(sheet) is true, or NULL. found may take the
// sheet it is given out of the tree. One pass over the slots, where asking
// for each sheet by number walks the document from its start.
template <class Found>
CTag* FindSheet(CSortDoc* doc, Found found) {
    for (DWORD s = 0; s < doc->Capacity(); ++s) {
        CTag* list = doc->GetItem(s);
        if (!list || !list->IsContainer()) continue;
        auto* sheets = static_cast<CContainerTag*>(list);
        for (DWORD k = 0; k < sheets->Capacity(); ++k) {
            CTag* sheet = sheets->GetItem(k);
            if (sheet && sheet->IsContainer() && found(sheet)) return sheet;
        }
    }
    return nullptr;
}

// The sheet that holds a document page, or NULL.
CTag* SheetHolding(CSortDoc* doc, LONG page, const SortNotes* notes) {
    if (page <= 0) return nullptr;
    return FindSheet(doc, [&](CTag* sheet) {
        for (LONG j = 0;; ++j) {
            CTag* sub = sheet->GetItem(kSubPagesOfSheet, j);
            if (!sub) return false;
            if (NoteOf(sub, notes) == page) return true;
        }
    });
}

CTag* LastSheet(CSortDoc* doc) {
    const LONG n = doc->CountItems(kSheetsOfDoc, TRUE);
    return n > 0 ? doc->GetItem(kSheetsOfDoc, n - 1) : nullptr;
}

// The added sheets, indexed by their number - 1, taken out of the tree: a
// sheet alone in its sheet list leaves with its list.
class AddedSheets {
public:
    explicit AddedSheets(const SortNotes* notes) : m_notes(notes) {
        if (notes->sheetCount > 0)
            m_taken = static_cast<Taken*>(AllocLocked(static_cast<SIZE_T>(notes->sheetCount) * sizeof(Taken)));
    }
    ~AddedSheets() {
        if (!m_taken) return;
        for (DWORD i = 0; i < m_notes->sheetCount; ++i) delete m_taken[i].node;
        FreeLocked(m_taken);
    }
    AddedSheets(const AddedSheets&) = delete;
    AddedSheets& operator=(const AddedSheets&) = delete;

    bool Valid() const { return m_notes->sheetCount == 0 || m_taken; }

    void TakeOut(CSortDoc* doc) {
        FindSheet(doc, [&](CTag* sheet) {
            const LONG number = AddedNumber(sheet, m_notes);
            if (number <= 0 || static_cast<DWORD>(number) > m_notes->sheetCount || m_taken[number - 1].node)
                return false;
            auto* list = static_cast<CContainerTag*>(sheet->GetOwner());
            Taken& t = m_taken[number - 1];
            t.sheet = sheet;
            t.list = list->CountItems(0, TRUE) == 1;
            t.node = t.list ? doc->Detach(list) : list->Detach(sheet);
            return false;
        });
    }

    // The sheet that holds each page-printing sheet's page takes its page
    // headers, page by page; the added sheet itself is not printed.
    void GiveHeaders(CSortDoc* doc) {
        const LONG last = SortNoteLastPage(m_notes);
        for (DWORD k = 0; k < m_notes->sheetCount; ++k) {
            const SortAddedSheet& a = m_notes->sheets[k];
            Taken& t = m_taken[k];
            if (!a.takesPage || !t.node) continue;
            CTag* target = SheetHolding(doc, a.page == SORTNOTE_LAST_PAGE ? last : a.page, m_notes);
            for (LONG j = 0; target; ++j) {
                CTag* to = target->GetItem(kPagesOfSheet, j);
                CTag* from = t.sheet->GetItem(kPagesOfSheet, j);
                if (!to || !from) break;
                CTag* header = static_cast<CContainerTag*>(from)->Exchange(0, nullptr);
                if (header) delete static_cast<CContainerTag*>(to)->Exchange(0, header);
            }
            delete t.node;
            t.node = nullptr;
        }
    }

    // Each blank sheet goes in before the sheet that holds its page; a back
    // cover after the last sheet, or in a booklet, whose outer sheet holds
    // the first and the last pages, before the outer sheet (after a front
    // cover put there), so that both covers wrap it. One whose page the
    // document does not have is not printed.
    void PutBack(CSortDoc* doc, bool booklet) {
        for (DWORD k = 0; k < m_notes->sheetCount; ++k) {
            const SortAddedSheet& a = m_notes->sheets[k];
            Taken& t = m_taken[k];
            if (a.takesPage || !t.node) continue;
            const bool atEnd = a.page == SORTNOTE_LAST_PAGE && !booklet;
            CTag* neighbour = atEnd ? LastSheet(doc)
                                    : SheetHolding(doc, a.page == SORTNOTE_LAST_PAGE ? 1 : a.page, m_notes);
            if (!neighbour || !Place(doc, t, neighbour, !atEnd)) continue;  // destroyed with the others
            t.node = nullptr;
        }
    }

private:
    struct Taken {
        CTag* node;   // what left the tree: the sheet, or its sheet list
        CTag* sheet;  // the sheet
        bool list;    // node is the sheet's list
    };

    // A sheet goes into the neighbour's sheet list when it has room, else
    // into a list of its own; a sheet list goes into the document next to
    // the neighbour's list.
    static bool Place(CSortDoc* doc, const Taken& t, CTag* neighbour, bool before) {
        auto* list = static_cast<CContainerTag*>(neighbour->GetOwner());
        if (t.list) return doc->Place(t.node, list, before) != FALSE;
        if (list->Place(t.node, neighbour, before)) return true;
        auto* own = doc->NewContainer<CSheetList>(nullptr, 0, 0, 1);
        if (!own) return false;
        own->Insert(t.node);
        if (doc->Place(own, list, before)) return true;
        own->Detach(t.node);
        delete own;
        return false;
    }

    const SortNotes* m_notes;
    Taken* m_taken = nullptr;
};

SortPlayResult BuildSortWrite(SortIO& io, DWORD sortWord, DWORD sheetCount, LONG pagesPerSheet,
                              const SortNotes* notes, bool* noMemory) {
    const DWORD mode = sortWord & SORTWORD_MODE_MASK;
    const DWORD sheetsPerList = mode == SORTMODE_BOOKLET_SINGLE ? 1 : sheetCount;
    CSortDoc doc(sheetCount, pagesPerSheet, sheetsPerList);
    if (!doc.Read(io)) {
        *noMemory = doc.LastError() == CSortDoc::READ_NO_MEMORY;
        return SORTPLAY_BUILD_FAILED;
    }

    const SortNotes none{};
    AddedSheets added(notes ? notes : &none);
    if (!added.Valid()) {
        *noMemory = true;
        return SORTPLAY_BUILD_FAILED;
    }
    if (notes) added.TakeOut(&doc);
    else if (sortWord & SORTWORD_BACK_COVER) AddBackCover(&doc);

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
    if (notes) {
        added.GiveHeaders(&doc);
        added.PutBack(&doc, mode == SORTMODE_BOOKLET);
    }
    if (sortWord & SORTWORD_REVERSE) sorter.ReorderByLevel(LEVEL_SHEETLIST, LEVEL_SHEETLIST, ReverseXlt, SwapXfer);

    return doc.Write(io) ? SORTPLAY_OK : SORTPLAY_WRITE_FAILED;
}

}  // namespace

SortPlayResult PlaySortedJob(SortIO& io, DWORD sortWord, DWORD sheetCount, LONG pagesPerSheet,
                             const SortNotes* notes) {
    // The tree is gone before the failure is reported, so that freeing it
    // does not touch the last error.
    bool noMemory = false;
    const SortPlayResult result = BuildSortWrite(io, sortWord, sheetCount, pagesPerSheet, notes, &noMemory);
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
