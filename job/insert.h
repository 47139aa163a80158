// The insert list: the sheets to insert into a job (covers from the
// devmode, separator and tab sheets the plug-in announces), each an
// InsertPage, with the print method and page type chosen for it; the
// list's sort by page and method; and the three exports the plug-in side
// reaches it through.
#pragma once

#include <cstddef>

#include "vnplat/types.h"

struct _UMPDDATA;
struct DRIVERDEVMODE;

// One inserted sheet. Pointers to it are handed to the plug-in side, so the
// layout is fixed.
#pragma pack(push, 1)
struct InsertPage {
    LONG method;   // print method 0 to 5
    LONG page;     // 1-based document page the sheet belongs to
    LONG tray;     // tray index of the configuration
    BYTE code;     // page type written for the sheet, 0 to 14
    BYTE reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(InsertPage) == 16);
static_assert(offsetof(InsertPage, method) == 0);
static_assert(offsetof(InsertPage, page) == 4);
static_assert(offsetof(InsertPage, tray) == 8);
static_assert(offsetof(InsertPage, code) == 12);

// The insert list of a job: the cursor (index of the next entry to look at,
// -1 when exhausted or empty), the count and the entries.
struct InsertList {
    LONG cursor = -1;
    LONG count = 0;
    InsertPage* entries = nullptr;
};

// Frees the list's entries: cursor -1, count 0. NULL does nothing. It sees
// the list only, so a caller whose current entry lies in the list forgets
// it itself (ReleaseInsertList).
VN_EXPORT void ClearInsertPages(InsertList* list);
// Builds the job's list from the front cover word and, with option flag
// 0x100, the plug-in's enumeration; sorted by page. The entries, or NULL
// without job record or devmode, when there is nothing to insert or when
// the list cannot be allocated.
VN_EXPORT InsertPage* ReadInsertPages(_UMPDDATA* job);
// The entry for a document page, searched from the cursor, which it leaves
// on the entry found, on the first later page, or -1 past the end. The list
// is read on the first call that finds none.
VN_EXPORT InsertPage* GetInsertPage(_UMPDDATA* job, LONG page);

namespace vn::job {

// Frees the job's insert list; an entry of the list that is current is
// current no longer. NULL does nothing.
void ReleaseInsertList(_UMPDDATA* job);

struct CoverMethod {
    LONG method;
    BOOL backCover;  // the front cover's back is the back cover
    BYTE code;
};
struct InsertMethod {
    LONG method;
    BYTE code;
};

// The print method of a front cover by its method bits (0 to 3).
CoverMethod CoverPrintMethod(BOOL booklet, LONG coverMethod);
// The print method of a plug-in's inserted sheet by its kind.
InsertMethod InsertPrintMethod(BOOL booklet, LONG kind);
// The print method of the back cover at the end of the document by the
// back cover word's method bits.
InsertMethod BackCoverPrintMethod(BOOL booklet, LONG coverMethod);

// The list's order: by page, and within a page an entry of method 0 or 1
// before one of a higher method. An entry of method above 1 always
// compares less than one of the same page, so this is no strict ordering
// and the result depends on the sort's own steps.
int compare(const InsertPage* a, const InsertPage* b);
void SwapIPPs(InsertPage* a, InsertPage* b);
// Quicksort with an explicit stack of pending ranges, middle entry as
// pivot. Its exact steps fix the order of entries of one page.
void qsort_settings(InsertPage* entries, LONG count);

// The PCL tray code of a configuration tray index; 1 for an index the
// configuration does not list.
LONG InsertTrayCode(DRIVERDEVMODE* dm, LONG trayIndex);

}  // namespace vn::job
