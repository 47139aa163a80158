// The notes of a sorted recording: two arrays that grow by doubling in the
// job library's locked memory.
#include "job/sortnotes.h"

#include <cstring>

#include "vnplat/memory.h"

namespace vn::job {
namespace {

// Makes room for one more item; FALSE when memory runs out or the array
// would grow past a quarter of what a DWORD counts in bytes.
template <class T>
BOOL Grow(T** items, DWORD count, DWORD* capacity) {
    if (count < *capacity) return TRUE;
    if (*capacity > 0x0FFFFFFFu / sizeof(T)) return FALSE;
    const DWORD wanted = *capacity ? *capacity * 2 : 64;
    auto* bigger = static_cast<T*>(AllocLocked(static_cast<SIZE_T>(wanted) * sizeof(T)));
    if (!bigger) return FALSE;
    if (*items) {
        std::memcpy(bigger, *items, static_cast<size_t>(count) * sizeof(T));
        FreeLocked(*items);
    }
    *items = bigger;
    *capacity = wanted;
    return TRUE;
}

}  // namespace

BOOL SortNoteSubPage(SortNotes* notes, LONG value) {
    if (!notes || !Grow(&notes->subPages, notes->subPageCount, &notes->subPageCapacity)) return FALSE;
    notes->subPages[notes->subPageCount++] = value;
    return TRUE;
}

LONG SortNoteAddedSheet(SortNotes* notes, LONG page, BOOL takesPage) {
    if (!notes || notes->sheetCount >= 0x7FFFFFFFu ||
        !Grow(&notes->sheets, notes->sheetCount, &notes->sheetCapacity))
        return 0;
    SortAddedSheet& s = notes->sheets[notes->sheetCount++];
    s = SortAddedSheet{};
    s.page = page;
    s.takesPage = takesPage ? 1 : 0;
    return static_cast<LONG>(notes->sheetCount);
}

LONG SortNoteOf(const SortNotes* notes, DWORD index) {
    return notes && index < notes->subPageCount ? notes->subPages[index] : 0;
}

LONG SortNoteLastPage(const SortNotes* notes) {
    LONG last = 0;
    if (!notes) return last;
    for (DWORD i = 0; i < notes->subPageCount; ++i)
        if (notes->subPages[i] > last) last = notes->subPages[i];
    return last;
}

void SortNotesFree(SortNotes* notes) {
    if (!notes) return;
    FreeLocked(notes->subPages);
    FreeLocked(notes->sheets);
    *notes = SortNotes{};
}

}  // namespace vn::job
