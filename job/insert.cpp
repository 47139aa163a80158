// The insert list: reading it from the cover word and the plug-in, its sort,
// the search by page, and the print-method tables of covers and inserts.
#include "job/insert.h"

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "job/umpd.h"
#include "records/devmode.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"
#include "vnplat/memory.h"

namespace vn::job {

CoverMethod CoverPrintMethod(BOOL booklet, LONG coverMethod) {
    if (!booklet) {
        switch (coverMethod) {
        case 0: return {0, FALSE, 1};
        case 1: return {1, FALSE, 5};
        case 2: return {3, FALSE, 9};
        default: return {0, FALSE, 14};
        }
    }
    switch (coverMethod) {
    case 0: return {2, TRUE, 4};
    case 1: return {5, TRUE, 8};
    case 2: return {3, FALSE, 12};
    default: return {2, TRUE, 14};
    }
}

InsertMethod InsertPrintMethod(BOOL booklet, LONG kind) {
    switch (kind) {
    case 0: return {booklet ? 4 : 0, 3};
    case 1: return {booklet ? 3 : 1, booklet ? BYTE{11} : BYTE{7}};
    case 2: return {3, 11};
    default: return {booklet ? 4 : 0, 14};
    }
}

InsertMethod BackCoverPrintMethod(BOOL booklet, LONG coverMethod) {
    const LONG plain = booklet ? 4 : 0;
    switch (coverMethod) {
    case 0: return {plain, 2};
    case 1: return {plain, 6};
    case 2: return {4, 10};
    default: return {plain, 14};
    }
}

int compare(const InsertPage* a, const InsertPage* b) {
    if (a->page < b->page) return -1;
    if (a->page > b->page) return 1;
    if (a->method > 1) return -1;
    if (a->method < b->method) return -1;
    return a->method == b->method ? 0 : 1;
}

void SwapIPPs(InsertPage* a, InsertPage* b) { std::swap(*a, *b); }

void qsort_settings(InsertPage* entries, LONG count) {
    if (!entries || count < 2) return;
    // Each range taken from the stack fixes one pivot and puts back at most
    // two, so count + 1 pairs hold every state; the end marker is the first.
    std::vector<std::pair<LONG, LONG>> stack;
    stack.reserve(static_cast<size_t>(count) + 2);
    stack.emplace_back(-1, -1);
    stack.emplace_back(0, count - 1);
    for (;;) {
        const auto [low, high] = stack.back();
        stack.pop_back();
        if (low == -1 && high == -1) break;
        if (low >= high) continue;
        SwapIPPs(&entries[low], &entries[low + (high - low) / 2]);
        LONG last = low;
        for (LONG i = low + 1; i <= high; ++i) {
            if (compare(&entries[i], &entries[low]) < 0) {
                ++last;
                SwapIPPs(&entries[last], &entries[i]);
            }
        }
        SwapIPPs(&entries[low], &entries[last]);
        stack.emplace_back(low, last - 1);
        stack.emplace_back(last + 1, high);
    }
}

LONG InsertTrayCode(DRIVERDEVMODE* dm, LONG trayIndex) {
    // A tray the configuration does not list is asked for as tray 1, never
    // with the code 0 its missing value would read as (which ejects a page).
    const LONG trays = GetBinList(dm, nullptr, nullptr, 0);
    const LONG code = trayIndex >= 0 && trayIndex < trays ? GetTraySelect(dm, trayIndex) : -1;
    return code == -1 ? 1 : code;
}

}  // namespace vn::job

namespace {

// One answer of the plug-in's enumeration. The wrapper writes nothing when
// the plug-in or its entry is missing: the answer then reads as page 0,
// which no document page matches.
struct IppAnswer {
    DWORD page = 0;
    DWORD tray = 0;
    DWORD kind = 0;
    DWORD count = 0;
};

DWORD AskPlugIn(_UMPDDATA* job, DWORD handle, IppAnswer* answer) {
    DRIVERDEVMODE* dm = job->devmode;
    dm->dwOwner = job->ownerId;
    ENV_SetCustDataPointer(dm);
    *answer = IppAnswer{};
    return OEMGetIPPInfo(dm, handle, &answer->page, &answer->tray, &answer->kind, &answer->count);
}

// Ends an enumeration the list has no more room for.
void EndEnumeration(_UMPDDATA* job, DWORD handle) {
    if (!handle) return;
    DRIVERDEVMODE* dm = job->devmode;
    dm->dwOwner = job->ownerId;
    ENV_SetCustDataPointer(dm);
    OEMGetIPPInfo(dm, handle, nullptr, nullptr, nullptr, nullptr);
}

void FillFromPlugIn(InsertPage* e, BOOL booklet, const IppAnswer& a) {
    const vn::job::InsertMethod m = vn::job::InsertPrintMethod(booklet, static_cast<LONG>(a.kind));
    *e = InsertPage{};
    e->method = m.method;
    e->page = static_cast<LONG>(a.page);
    e->tray = static_cast<LONG>(a.tray);
    e->code = m.code;
}

// The most entries a list may have: its bytes stay below what one block of
// memory can hold.
constexpr int64_t kMaxEntries = 0x7FFFFFFF / static_cast<int64_t>(sizeof(InsertPage));

}  // namespace

VN_EXPORT void ClearInsertPages(InsertList* list) {
    if (!list) return;
    vn::FreeLocked(list->entries);
    list->entries = nullptr;
    list->cursor = -1;
    list->count = 0;
}

namespace vn::job {

void ReleaseInsertList(_UMPDDATA* job) {
    if (!job) return;
    const InsertList& list = job->inserts;
    if (list.entries && job->currentInsert >= list.entries && job->currentInsert < list.entries + list.count)
        job->currentInsert = nullptr;
    ClearInsertPages(&job->inserts);
}

}  // namespace vn::job

VN_EXPORT InsertPage* ReadInsertPages(_UMPDDATA* job) {
    if (!job || !job->devmode) return nullptr;
    DRIVERDEVMODE* dm = job->devmode;
    vn::job::ReleaseInsertList(job);
    const BOOL booklet = (job->insertFlags & 0x01) ? TRUE : FALSE;
    const bool plugIn = (dm->dwOptions & DMOPT_INSERTED_PAGES) != 0;
    const bool cover = (dm->wFrontCover & DMCOVER_ON) != 0;

    // The plug-in's count comes from outside: the sum is kept wide so that
    // no count wraps around to a small allocation.
    int64_t total = 0;
    IppAnswer first;
    DWORD handle = 0;
    if (plugIn) {
        handle = AskPlugIn(job, 0, &first);
        total = static_cast<int64_t>(first.count) + 1;
    }
    if (cover) ++total;
    if (total <= 0) return nullptr;

    InsertPage* entries =
        total <= kMaxEntries ? static_cast<InsertPage*>(vn::AllocLocked(static_cast<SIZE_T>(total) * sizeof(InsertPage)))
                             : nullptr;
    if (!entries) {
        EndEnumeration(job, handle);
        return nullptr;
    }
    const LONG count = static_cast<LONG>(total);
    job->inserts.entries = entries;
    job->inserts.count = count;

    LONG next = 0;
    if (cover) {
        const vn::job::CoverMethod m =
            vn::job::CoverPrintMethod(booklet, (dm->wFrontCover & DMCOVER_METHOD_MASK) >> DMCOVER_METHOD_SHIFT);
        InsertPage& e = entries[next++];
        e.method = m.method;
        e.page = 1;
        e.tray = dm->wFrontCover & DMCOVER_TRAY_MASK;
        e.code = m.code;
        if (m.backCover) job->insertFlags |= 0x02;
    }
    if (plugIn) {
        FillFromPlugIn(&entries[next++], booklet, first);
        while (handle != 0 && next < count) {
            IppAnswer a;
            handle = AskPlugIn(job, handle, &a);
            FillFromPlugIn(&entries[next++], booklet, a);
        }
        // Entries beyond the first answer's count have no room: they are
        // dropped and the enumeration is ended.
        EndEnumeration(job, handle);
    }
    if (count > 1) vn::job::qsort_settings(entries, count);
    job->inserts.cursor = 0;
    return entries;
}

VN_EXPORT InsertPage* GetInsertPage(_UMPDDATA* job, LONG page) {
    if (!job) return nullptr;
    if (!job->inserts.entries && !ReadInsertPages(job)) return nullptr;
    InsertList& list = job->inserts;
    if (list.cursor < 0) return nullptr;
    for (LONG i = list.cursor; i < list.count; ++i) {
        InsertPage* e = &list.entries[i];
        if (e->page == page) {
            list.cursor = i;
            return e;
        }
        if (e->page > page) {
            list.cursor = i;
            return nullptr;
        }
    }
    list.cursor = -1;
    return nullptr;
}
