// What a sorted job's recording tells its playback beyond the tags: the
// document page that each sub-page marker carries, and the sheets of covers
// and inserted sheets, which a job in a page order records after the
// document's own pages so that the order lays out the pages as it would
// without them (a job sorted only for a reverse-stacking bin records them
// among its pages, as the unsorted job prints them, and adds none here).
// At playback a blank sheet goes in before the sheet that holds its page,
// and the sheet that holds the page of a cover or insert that prints pages
// takes that sheet's page headers (its tray and page type).
#pragma once

#include "vnplat/types.h"

namespace vn::job {

// The page of an added sheet that stands for the document's last page.
constexpr LONG SORTNOTE_LAST_PAGE = -1;

// A sheet added after the document's pages.
struct SortAddedSheet {
    LONG page;       // the document page it belongs to, or SORTNOTE_LAST_PAGE
    BYTE takesPage;  // 1: the sheet that holds the page takes this sheet's page headers;
                     // 0: a blank sheet put in before that sheet (a back cover,
                     // SORTNOTE_LAST_PAGE, after the last sheet or outside a
                     // booklet's outer sheet); without such a page it is not printed
    BYTE reserved[3];
};

// Plain data, zero-filled with the sort record that holds it.
struct SortNotes {
    // One value a sub-page marker, in recording order: the document page it
    // carries (from 1), 0 for a blank sub-page that completes a sheet, -k
    // for a blank sub-page of added sheet k (from 1).
    LONG* subPages;
    DWORD subPageCount;
    DWORD subPageCapacity;
    SortAddedSheet* sheets;
    DWORD sheetCount;
    DWORD sheetCapacity;
};

// Appends a sub-page's value; FALSE when memory runs out.
BOOL SortNoteSubPage(SortNotes* notes, LONG value);
// Appends an added sheet and gives its number (from 1), 0 when memory runs
// out.
LONG SortNoteAddedSheet(SortNotes* notes, LONG page, BOOL takesPage);
// The value of sub-page marker `index` (from 0); 0 when there is none.
LONG SortNoteOf(const SortNotes* notes, DWORD index);
// The largest document page noted; 0 for none.
LONG SortNoteLastPage(const SortNotes* notes);
// Frees what the notes hold and empties them.
void SortNotesFree(SortNotes* notes);

}  // namespace vn::job
