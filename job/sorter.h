// Page order: reorders a job tree into the sheet order that the job's sort
// word asks for and writes it. The low byte of the sort word is the sort
// mode (1 and 4 booklet, 2 each page's second side a copy of its first,
// 3 speed print); bit 0x400 exchanges front and back page contents of each
// sheet, bit 0x800 reverses the sheets of each sheet list, bit 0x8000 moves
// the last page contents onto the back-cover sheet.
//
// Each reordering permutes the nodes of one level inside each node of a
// higher level by a cycle walk over an index translator; a transfer either
// swaps two nodes or overwrites one with a copy of another.
#pragma once

#include "job/sortnotes.h"
#include "job/sorttree.h"
#include "vnplat/types.h"

struct _UMPDDATA;

namespace vn::job {

constexpr DWORD SORTWORD_MODE_MASK = 0xFF;
constexpr DWORD SORTWORD_SWAP_SIDES = 0x400;
constexpr DWORD SORTWORD_REVERSE = 0x800;
constexpr DWORD SORTWORD_BACK_COVER = 0x8000;

constexpr DWORD SORTMODE_BOOKLET = 1;
constexpr DWORD SORTMODE_DUPLICATE = 2;
constexpr DWORD SORTMODE_SPEEDPRINT = 3;
constexpr DWORD SORTMODE_BOOKLET_SINGLE = 4;  // booklet, one sheet per sheet list

// (index, count) -> new index; always within 0..count - 1 for 0 <= index < count.
using SortTranslator = LONG (*)(LONG index, LONG count);
// (node, depth, a, b): moves items a and b of the node at that depth.
using SortTransfer = void (*)(CTag* node, int depth, LONG a, LONG b);

// Translators. For an odd count the booklet and speed-print halves split
// after the middle item, and the back half that SwapBackSubPagesXlt reverses
// is the longer one, so each is a permutation of 0..count - 1.
LONG ReverseXlt(LONG index, LONG count);
LONG BookletXlt(LONG index, LONG count);
LONG SpeedPrintXlt(LONG index, LONG count);
LONG SwapFrontSubPagesXlt(LONG index, LONG count);
LONG SwapBackSubPagesXlt(LONG index, LONG count);

// Transfers.
void SwapXfer(CTag* node, int depth, LONG a, LONG b);
void DupXfer(CTag* node, int depth, LONG a, LONG b);

class CSorter {
public:
    explicit CSorter(CSortDoc* doc) : m_doc(doc) {}
    virtual ~CSorter() = default;
    // For each node of level outer, reorders its nodes of level inner + 1.
    virtual void ReorderByLevel(int outer, int inner, SortTranslator xlt, SortTransfer xfer);
    // Moves the item at index j of the node's container nodes at relative
    // depth to index xlt(j, n), for every j. A translator result out of
    // range ends that cycle; every cycle ends.
    virtual void Reorder(CTag* node, int depth, SortTranslator xlt, SortTransfer xfer);

private:
    CSortDoc* m_doc;
};

// Moves the last non-empty page contents onto the last sheet (the back
// cover), from its last page backwards; sheets examined to their first page
// leave the document. TRUE.
BOOL AddBackCover(CSortDoc* doc);

enum SortPlayResult {
    SORTPLAY_OK = 0,
    SORTPLAY_BUILD_FAILED,  // the tag file gave no tree: nothing was written
    SORTPLAY_WRITE_FAILED,  // a section could not be copied: the rest was not written
};

// Builds the tree from the tag file, reorders it for the sort word and
// writes it. A failed build writes nothing; it and a failed write are
// reported with a message box, and the thread's last error
// (ERROR_INVALID_DATA, ERROR_NOT_ENOUGH_MEMORY or ERROR_WRITE_FAULT).
//
// With the recording's notes, the sheets it added after the document's
// pages (covers and inserted sheets) leave the tree before the pages are
// reordered, so the page order lays out the document's sheets as it would
// without them; then the sheet that holds the page of a cover or insert that
// prints pages takes that added sheet's page headers, and each blank added
// sheet goes in before the sheet that holds its page (a back cover after the
// last sheet, or in a booklet beside the front cover, outside the outer
// sheet), before the sheets are reversed. The back-cover bit then
// moves no pages: the back cover is the sheet that holds the last page.
// Without notes (a recording made elsewhere) the back-cover bit runs
// AddBackCover.
SortPlayResult PlaySortedJob(SortIO& io, DWORD sortWord, DWORD sheetCount, LONG pagesPerSheet,
                             const SortNotes* notes = nullptr);

// The playback of a recorded job over its open sort files (the names are
// not used): the tree of the tag file, in the order of the job's sort word,
// copied from the data file to the job's printer. FALSE without job, sort
// record or open files, and when the tree cannot be built or written; a
// failure also latches the job's write error (JF_WRITE_ERROR), so nothing
// more of the job is sent and the end of the document reports it.
BOOL SortTreePrintJob(_UMPDDATA* job, LPCWSTR tagName, LPCWSTR dataName, DWORD sheetCount, LONG pagesPerSheet);

}  // namespace vn::job
