/*
 * Builds a tree of document, sheet lists, sheets, pages, side lists, sides and sub-pages from the
 * tag records; its leaves name ranges of the data file. CSortDoc::Read hands a tag to the current
 * node, whose AddItem keeps it, makes children for it or passes it to the owner, and returns the
 * node that gets the next tag. The document's m_heldStart marks the first byte that no leaf holds
 * yet. Once read, nodes can be found, moved, exchanged and copied. Write plays the tree in slot
 * order, so changing slots changes the print order.
 */
#include "job/sorttree.h"

#include <cstdio>

#include "vnplat/kernel.h"
#include "vnplat/memory.h"

namespace vn::job {

namespace {

// Child slots of the fixed-size levels.
constexpr DWORD SUBPAGE_SLOTS = 5;
// The two sides share the pages of a sheet, half each and rounded up, as CSortDoc::SideCapacity
// works out.
constexpr DWORD SIDELIST_SLOTS = 2;
// Room for the page header, the side list and the page footer, filled in the order they arrive.
constexpr DWORD PAGE_SLOTS = 3;
constexpr DWORD SHEET_SLOTS = 2;
// Document slots beyond the sheet lists: job header, reserved slot 1, job footer, moved watermark
// sections and the tail that Read adds.
constexpr DWORD DOC_SPARE_SLOTS = 10;
// A side never holds more sub-pages than this; a larger pages-per-sheet
// value is not a layout the system makes.
constexpr uint64_t MAX_SIDE_SLOTS = 1024;

// Offers the tag to the owner, which may pass it on in turn. A node without owner yields null,
// which makes Read stop and refuse the recording.
CTag* Up(CTag* node, CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    CTag* owner = node->GetOwner();
    return owner ? owner->AddItem(doc, type, offset, size) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Node memory

void* CTag::operator new(size_t bytes) noexcept { return vn::AllocLocked(bytes); }

// Pairs with operator new above. Since that one is noexcept, a new expression gives null when
// memory runs out and runs no constructor, so callers have to test what they get.
void CTag::operator delete(void* p) noexcept { vn::FreeLocked(p); }

// ---------------------------------------------------------------------------
// CTag

CTag::~CTag() = default;

// Sets the node's link upwards; the owner's slot is filled separately, by Insert.
void CTag::Init(CTag* owner, DWORD offset, DWORD size) {
    m_owner = owner;
    m_offset = offset;
    m_size = size;
}

// Moves the start back and leaves the end where it is: offset 500, size 40, extended back to 460,
// becomes offset 460, size 80, still ending at 540.
void CTag::ExtendBack(DWORD offset) {
    if (offset >= m_offset) return;
    m_size += m_offset - offset;
    m_offset = offset;
}

// A plain leaf stays current through whatever tags come until an end marker returns control to its
// owner. The sections passed over this way belong to no leaf yet, so they stay held back for the
// next one.
CTag* CTag::AddItem(CSortDoc*, DWORD type, DWORD, DWORD) {
    return type == TAG_END ? m_owner : this;
}

// depth is the number of levels still to go down. A node at the wanted depth counts itself before
// comparing, so on success count is the target's position from 1.
BOOL CTag::Locate(CTag* target, int depth, LONG& count) {
    if (depth != 0) return FALSE;
    ++count;
    return target == this;
}

LONG CTag::CountItems(int depth, BOOL flag) { return depth == 0 && !flag ? 1 : 0; }

uint64_t CTag::GetSize() { return m_size; }

// The copy names the same range of the data file, so playing both prints those bytes twice. The
// caller must still put the copy in a slot.
CTag* CTag::Replicate(CTag* owner) {
    CTag* copy = CreateObj();
    if (copy) copy->Init(owner, m_offset, m_size);
    return copy;
}

CTag* CTag::CreateObj() { return new CTag(); }

const char* CTag::GetText() { return "CTag"; }

BOOL CTag::Write(SortIO& io) { return m_size == 0 || io.CopySection(m_offset, m_size) ? TRUE : FALSE; }

CTag* CTag::GetSet(int, LONG*, CTag*, BOOL) { return nullptr; }

// Climbs from - to owners. The caller must give its own true level as from; null when the chain of
// owners ends early.
CTag* CTag::GetUpperLevel(int from, int to) {
    CTag* node = this;
    for (int i = from; i > to && node; --i) node = node->GetOwner();
    return node;
}

CTag* CTag::GetItem(int depth, LONG index) { return GetSet(depth, &index, nullptr, TRUE); }

// Returns the node that was replaced, which is no longer in the tree and is now the caller's to
// keep or delete.
CTag* CTag::SetItem(int depth, LONG index, CTag* item) { return GetSet(depth, &index, item, FALSE); }

// ---------------------------------------------------------------------------
// Leaves

CHdr::~CHdr() = default;

// The header stays current for the marker that made it. Anything later, an end marker included,
// goes to the sub-page, so one end marker after the header closes the sub-page itself.
CTag* CHdr::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    if (type == TAG_SUBPAGE) return this;
    return Up(this, doc, type, offset, size);
}

CTag* CHdr::CreateObj() { return new CHdr(); }
const char* CHdr::GetText() { return "CHdr"; }

COffset::~COffset() = default;

CTag* COffset::CreateObj() { return new COffset(); }

// The text lies in one static buffer: the next call, on whatever node, overwrites it.
const char* COffset::GetText() {
    static char text[40];
    CTag* sub = GetUpperLevel(LEVEL_LEAF, LEVEL_SUBPAGE);
    CTag* sheet = GetUpperLevel(LEVEL_LEAF, LEVEL_SHEET);
    LONG was = 0;
    LONG now = 0;
    if (sub && sub->IsContainer()) was = static_cast<CSubPage*>(sub)->GetOrgPos();
    if (sub && sheet) sheet->Locate(sub, LEVEL_SUBPAGE - LEVEL_SHEET, now);
    std::snprintf(text, sizeof text, "COffset (Was: %d, Now: %d,  )", static_cast<int>(was), static_cast<int>(now));
    return text;
}

BOOL COffset::Write(SortIO& io) {
    // The sub-page's place among all sub-pages of its sheet, counted from 1
    // in slot order, is where its registration now points.
    CTag* sub = GetUpperLevel(LEVEL_LEAF, LEVEL_SUBPAGE);
    CTag* sheet = GetUpperLevel(LEVEL_LEAF, LEVEL_SHEET);
    if (!sub || !sheet) return FALSE;
    LONG position = 0;
    // With two sub-pages on the sheet's first page, the first one on the second page gets position
    // 3. Empty slots are not counted. Moving a sub-page before Write is thus enough to change its
    // registration.
    if (!sheet->Locate(sub, LEVEL_SUBPAGE - LEVEL_SHEET, position)) return FALSE;
    return io.WriteOrigin(m_offset, m_size, position) ? TRUE : FALSE;
}

CWaterMark::~CWaterMark() = default;
// A placeholder can sit in slot 0 of a side, at the same depth as sub-pages. Were it counted, the
// first sub-page behind it would be registered at position 2 instead of 1.
BOOL CWaterMark::Locate(CTag*, int, LONG&) { return FALSE; }
CTag* CWaterMark::CreateObj() { return new CWaterMark(); }
const char* CWaterMark::GetText() { return "CWaterMark"; }
// The section's bytes are played by the leaf made for the document; writing them here as well
// would print them twice.
BOOL CWaterMark::Write(SortIO&) { return TRUE; }

// ---------------------------------------------------------------------------
// CContainerTag

CContainerTag::~CContainerTag() {
    // An index may outlive its node; clearing its pointer keeps it from reaching into freed memory
    // later.
    if (m_index) m_index->m_node = nullptr;
    if (m_children) {
        // Goes through the whole capacity, not m_count, because slots may be empty or filled out
        // of turn. Children still in a slot die here, so one that must survive has to be detached
        // or exchanged first.
        for (DWORD i = 0; i < m_capacity; ++i) delete m_children[i];
        GlobalUnlock(m_array);
        GlobalFree(m_array);
    }
    m_children = nullptr;
    m_array = 0;
}

// GHND gives zeroed slots, and the other methods rely on null meaning empty. Capacity 0 succeeds
// with no array at all, after which every Insert fails.
BOOL CContainerTag::Init(DWORD capacity) {
    m_capacity = 0;
    m_count = 0;
    if (capacity == 0) return TRUE;
    HGLOBAL h = GlobalAlloc(GHND, static_cast<SIZE_T>(capacity) * sizeof(CTag*));
    if (!h) return FALSE;
    auto* slots = static_cast<CTag**>(GlobalLock(h));
    if (!slots) {
        GlobalFree(h);
        return FALSE;
    }
    m_array = h;
    m_children = slots;
    m_capacity = capacity;
    return TRUE;
}

// Appends at m_count, which also counts reserved slots, so holes further forward are not refilled.
CTag* CContainerTag::Insert(CTag* child) {
    CTag* stored = Insert(m_count, child);
    if (stored) ++m_count;
    return stored;
}

// Takes ownership whatever happens: on failure the child is already deleted and the caller must
// not touch it. m_count is left alone, since the slot may be one that was reserved and counted
// before.
CTag* CContainerTag::Insert(DWORD index, CTag* child) {
    if (!child) return nullptr;
    DropIndex();
    if (!m_children || index >= m_capacity || m_children[index]) {
        // An occupied slot is never overwritten: its node would be lost.
        delete child;
        return nullptr;
    }
    m_children[index] = child;
    child->SetOwner(this);
    return child;
}

// Leaves a hole and keeps m_count, so the siblings stay in their slots. The detached child belongs
// to the caller.
CTag* CContainerTag::Detach(CTag* child) {
    if (!child || !m_children) return nullptr;
    DropIndex();
    for (DWORD i = 0; i < m_capacity; ++i) {
        if (m_children[i] != child) continue;
        m_children[i] = nullptr;
        child->SetOwner(nullptr);
        return child;
    }
    return nullptr;
}

// Puts the child next to neighbour, or at the end when neighbour is not here. Unlike Insert, a
// failure leaves the child with the caller. Reserved empty slots are lost, as the children close
// up.
BOOL CContainerTag::Place(CTag* child, CTag* neighbour, bool before) {
    if (!child || !m_children) return FALSE;
    DropIndex();
    DWORD used = 0;
    bool found = false;
    for (DWORD i = 0; i < m_capacity; ++i) {
        if (!m_children[i]) continue;
        ++used;
        found = found || m_children[i] == neighbour;
    }
    if (used >= m_capacity) return FALSE;
    // Squeezed to the front in order, then the child goes in at its place.
    DWORD to = 0;
    // Slots A, empty, B, empty with C placed before B: used is 2, A and B move to slots 0 and 1,
    // at becomes 1, B shifts to slot 2 and C takes slot 1, leaving m_count 3.
    DWORD at = used;
    for (DWORD i = 0; i < m_capacity; ++i) {
        CTag* c = m_children[i];
        if (!c) continue;
        m_children[i] = nullptr;
        if (found && c == neighbour) at = before ? to : to + 1;
        m_children[to++] = c;
    }
    for (DWORD i = used; i > at; --i) m_children[i] = m_children[i - 1];
    m_children[at] = child;
    child->SetOwner(this);
    m_count = used + 1;
    return TRUE;
}

// A null item empties the slot. Null comes back both for an empty slot and for one out of range;
// in the latter case nothing was stored and item is still the caller's.
CTag* CContainerTag::Exchange(DWORD slot, CTag* item) {
    if (!m_children || slot >= m_capacity) return nullptr;
    DropIndex();
    CTag* old = m_children[slot];
    m_children[slot] = item;
    if (item) item->SetOwner(this);
    if (old) old->SetOwner(nullptr);
    return old;
}

CTag* CContainerTag::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    return Up(this, doc, type, offset, size);
}

// Visits the levels below in slot order and stops at the target, so count then holds the nodes of
// that depth up to and including it. When the target is not found, count has grown by the nodes
// passed.
BOOL CContainerTag::Locate(CTag* target, int depth, LONG& count) {
    if (depth == 0) {
        ++count;
        return target == this;
    }
    for (DWORD i = 0; i < m_capacity; ++i) {
        CTag* child = m_children[i];
        if (child && child->Locate(target, depth - 1, count)) return TRUE;
    }
    return FALSE;
}

// With flag set, containers at that depth are counted and leaves are not. Without it, the result
// adds up m_count, reserved slots included, and counts 1 for a leaf reached at depth 0.
LONG CContainerTag::CountItems(int depth, BOOL flag) {
    if (flag) {
        LONG index = 0x7FFFFFFF;  // counts down once per container found
        GetSet(depth, &index, nullptr, TRUE);
        return 0x7FFFFFFF - index;
    }
    if (depth == 0) return static_cast<LONG>(m_count);
    LONG total = 0;
    for (DWORD i = 0; i < m_capacity; ++i)
        if (m_children[i]) total += m_children[i]->CountItems(depth - 1, FALSE);
    return total;
}

uint64_t CContainerTag::GetSize() {
    uint64_t total = 0;
    for (DWORD i = 0; i < m_capacity; ++i)
        if (m_children[i]) total += m_children[i]->GetSize();
    return total;
}

CTag* CContainerTag::Replicate(CTag* owner) {
    CTag* made = CreateObj();
    if (!made) return nullptr;
    auto* copy = static_cast<CContainerTag*>(made);
    // The qualified name is needed: Init(DWORD) of this class hides the base method that sets
    // owner and range.
    copy->CTag::Init(owner, m_offset, m_size);
    if (!copy->Init(m_capacity)) {
        delete copy;
        return nullptr;
    }
    // Each child keeps its slot, so a reserved slot stays reserved.
    for (DWORD i = 0; i < m_capacity; ++i) {
        if (!m_children[i]) continue;
        CTag* child = m_children[i]->Replicate(copy);
        // Insert has already deleted the child if it fails, and deleting the copy frees the
        // children stored so far.
        if (!child || !copy->Insert(i, child)) {
            delete copy;
            return nullptr;
        }
    }
    // Insert by slot does not count, so the count is taken over, reserved slots included.
    copy->m_count = m_count;
    return copy;
}

CTag* CContainerTag::CreateObj() { return new CContainerTag(); }
const char* CContainerTag::GetText() { return "CContainerTag"; }

BOOL CContainerTag::Write(SortIO& io) {
    for (DWORD i = 0; i < m_capacity; ++i)
        if (m_children[i] && !m_children[i]->Write(io)) return FALSE;
    return TRUE;
}

// Finds or replaces the container numbered *index, from 0, among those depth levels below the
// children. *index counts down once per container met and turns negative at the hit: with index 1
// and three sheets, the first leaves 0, the second leaves -1 and is the result.
CTag* CContainerTag::GetSet(int depth, LONG* index, CTag* item, BOOL get) {
    if (depth < 0) {
        --*index;
        return this;
    }
    if (m_index) {
        // A negative index must not reach the index object, which uses it as a subscript.
        if (depth == m_index->m_depth && *index >= 0) return m_index->GetSet(index, item, get);
        // A replacement at another depth may remove or add containers that the index refers to, so
        // it is dropped and the walk does the work.
        if (!get) DropIndex();
    }
    for (DWORD i = 0; i < m_capacity; ++i) {
        CTag* child = m_children[i];
        if (!child) continue;
        if (depth == 0) {
            // At depth -1 a container subtracts one and a leaf does nothing, which is how headers
            // and placeholders stay out of the numbering.
            child->GetSet(-1, index, nullptr, TRUE);
            if (*index >= 0) continue;
            if (get) return child;
            m_children[i] = item;
            if (item) item->SetOwner(this);
            return child;
        }
        CTag* found = child->GetSet(depth - 1, index, item, get);
        if (*index < 0) return found;
    }
    return nullptr;
}

// Unlinks both directions but does not free the index object. Lookups go on with the plain walk,
// slower but with the same results.
void CContainerTag::DropIndex() {
    if (!m_index) return;
    m_index->m_node = nullptr;
    m_index = nullptr;
}

// ---------------------------------------------------------------------------
// CItemIndex

CItemIndex::CItemIndex(CContainerTag* node, int depth) {
    if (!node || node->m_index || depth < 0) return;
    // A first pass without refs counts, the second fills the array. If there is nothing to index,
    // memory runs out or the node has an index already, this object stays unattached and the walk
    // is used.
    const LONG count = Collect(node, depth, nullptr, 0);
    if (count <= 0) return;
    m_refs = static_cast<Ref*>(vn::AllocLocked(static_cast<SIZE_T>(count) * sizeof(Ref)));
    if (!m_refs) return;
    Collect(node, depth, m_refs, 0);
    m_node = node;
    m_depth = depth;
    m_count = count;
    node->m_index = this;
}

CItemIndex::~CItemIndex() {
    if (Attached()) m_node->m_index = nullptr;
    vn::FreeLocked(m_refs);
}

// Must number containers exactly as CContainerTag::GetSet does: slot order, leaves skipped. The
// refs keep owner and slot rather than the child, so a replaced child is found under the same
// number.
LONG CItemIndex::Collect(CContainerTag* node, int depth, Ref* refs, LONG at) {
    if (!node->m_children) return at;
    for (DWORD i = 0; i < node->m_capacity; ++i) {
        CTag* child = node->m_children[i];
        if (!child || !child->IsContainer()) continue;
        if (depth > 0) {
            at = Collect(static_cast<CContainerTag*>(child), depth - 1, refs, at);
        } else {
            if (refs) refs[at] = {node, i};
            ++at;
        }
    }
    return at;
}

CTag* CItemIndex::GetSet(LONG* index, CTag* item, BOOL get) {
    // As the walk leaves it: counted down past every item, or to -1 at the
    // one found.
    if (*index >= m_count) {
        *index -= m_count;
        return nullptr;
    }
    const Ref& ref = m_refs[*index];
    *index = -1;
    CTag* child = ref.owner->m_children[ref.slot];
    if (get) return child;
    ref.owner->m_children[ref.slot] = item;
    if (item) item->SetOwner(ref.owner);
    // An empty slot or a leaf no longer counts as an item, which would shift the numbers behind
    // it. A container in place of a container keeps them valid.
    if (!item || !item->IsContainer()) m_node->DropIndex();
    return child;
}

// ---------------------------------------------------------------------------
// CSubPage

CTag* CSubPage::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    // The first child is written where it was recorded; a later one follows
    // the gap the sub-page writes before it.
    const CSortDoc::Placement place = m_count == 0 ? CSortDoc::PLACE_IN_ORDER : CSortDoc::PLACE_GAP;
    switch (type) {
    case TAG_END: {
        // The end section stays with the sub-page and moves with it; control returns to the side,
        // ready for the next sub-page.
        if (!Insert(doc->NewLeaf(CSortDoc::LEAF_TAG, this, offset, size, place))) return nullptr;
        return m_owner;
    }
    case TAG_SUBPAGE: {
        CTag* hdr = Insert(doc->NewLeaf(CSortDoc::LEAF_HDR, this, offset, size, place));
        return hdr ? hdr->AddItem(doc, type, offset, size) : nullptr;
    }
    case TAG_ORIGIN: {
        CTag* origin = Insert(doc->NewLeaf(CSortDoc::LEAF_OFFSET, this, offset, size, place));
        return origin ? origin->AddItem(doc, type, offset, size) : nullptr;
    }
    case TAG_WATERMARK_HEADER: {
        // The font download is played right after the job header: its
        // section goes to the document slot that the job header reserved.
        CTag* mark = Insert(doc->NewLeaf(CSortDoc::LEAF_WATERMARK, this, offset, size, place));
        if (!mark) return nullptr;
        // Count of at least 2 shows that the job header has reserved slot 1, and a node found
        // there means that it is taken.
        if (doc->Count() < 2 || doc->GetItem(DWORD{1})) {
            // No reserved slot (no job header) or a second download.
            doc->NoteBadTags();
            return nullptr;
        }
        if (!doc->Insert(1, doc->NewLeaf(CSortDoc::LEAF_TAG, doc, offset, size, CSortDoc::PLACE_MOVED)))
            return nullptr;
        return mark->AddItem(doc, type, offset, size);
    }
    case TAG_WATERMARK_FOOTER: {
        // The font deletion is played after the last sheet.
        CTag* mark = Insert(doc->NewLeaf(CSortDoc::LEAF_WATERMARK, this, offset, size, place));
        if (!mark) return nullptr;
        if (!doc->Insert(doc->NewLeaf(CSortDoc::LEAF_TAG, doc, offset, size, CSortDoc::PLACE_MOVED))) {
            doc->NoteNoRoom();
            return nullptr;
        }
        return mark->AddItem(doc, type, offset, size);
    }
    default:
        return Up(this, doc, type, offset, size);
    }
}

// The base copy knows children and ranges, not these two numbers, so they are carried over here.
CTag* CSubPage::Replicate(CTag* owner) {
    CTag* copy = CContainerTag::Replicate(owner);
    if (copy) {
        static_cast<CSubPage*>(copy)->m_position = m_position;
        static_cast<CSubPage*>(copy)->m_recorded = m_recorded;
    }
    return copy;
}

CTag* CSubPage::CreateObj() { return new CSubPage(); }

const char* CSubPage::GetText() {
    static char text[40];
    std::snprintf(text, sizeof text, "CSubPage (%d)", static_cast<int>(m_position));
    return text;
}

BOOL CSubPage::Write(SortIO& io) {
    // Bytes between two children (data after a section that an end marker
    // closed inside the sub-page) are written in their place.
    CTag* prev = nullptr;
    for (DWORD i = 0; i < m_capacity; ++i) {
        CTag* child = m_children[i];
        if (!child) continue;
        if (prev) {
            // An origin section 1040 to 1100, closed by an end marker, and a next child at 2068
            // leave a gap: 968 bytes from 1100 are copied between the two. Dropping this would
            // lose page data.
            const uint64_t end = uint64_t{prev->GetOffset()} + prev->GetSize();
            if (end < child->GetOffset()) {
                const DWORD start = static_cast<DWORD>(end);
                if (!io.CopySection(start, child->GetOffset() - start)) return FALSE;
            }
        }
        if (!child->Write(io)) return FALSE;
        prev = child;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// CSide

CTag* CSide::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    if (type == TAG_SUBPAGE) {
        // A full side passes the marker to the side list, which opens the next side for it.
        if (Full()) return Up(this, doc, type, offset, size);
        CTag* sub = Insert(doc->NewContainer<CSubPage>(this, offset, size, SUBPAGE_SLOTS));
        // Numbers are given out in the order the markers are read, the order in which the notes
        // hold their sub-page values, and stay with the sub-page when it moves.
        if (sub) static_cast<CSubPage*>(sub)->SetRecorded(doc->TakeSubPageNumber());
        return sub ? sub->AddItem(doc, type, offset, size) : nullptr;
    }
    if (type == TAG_WATERMARK_FOOTER) {
        // A placeholder in the reserved slot 0 (an earlier one is only a
        // placeholder and is replaced); the deletion is played after the
        // last sheet.
        if (doc->Holding(offset)) {
            // Held-back bytes would have no place in front of a placeholder.
            doc->NoteBadTags();
            return nullptr;
        }
        // Insert refuses an occupied slot, so the earlier placeholder has to go first.
        if (m_children) {
            delete m_children[0];
            m_children[0] = nullptr;
        }
        CTag* mark = Insert(0, doc->NewLeaf(CSortDoc::LEAF_WATERMARK, this, offset, size, CSortDoc::PLACE_GAP));
        if (!mark) return nullptr;
        if (!doc->Insert(doc->NewLeaf(CSortDoc::LEAF_TAG, doc, offset, size, CSortDoc::PLACE_MOVED))) {
            doc->NoteNoRoom();
            return nullptr;
        }
        return mark->AddItem(doc, type, offset, size);
    }
    return Up(this, doc, type, offset, size);
}

CTag* CSide::CreateObj() { return new CSide(); }
const char* CSide::GetText() { return "CSide"; }

// ---------------------------------------------------------------------------
// CSideList

CTag* CSideList::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    // An end marker that reaches the list closes the current side: the next sub-page opens a new
    // one even if the last still had room.
    if (type == TAG_END) return this;
    if (type == TAG_SUBPAGE) {
        if (Full()) {
            // More sub-pages than the page's two sides hold.
            doc->NoteNoRoom();
            return nullptr;
        }
        auto* side = doc->NewContainer<CSide>(this, offset, size, doc->SideCapacity());
        if (!side) return nullptr;
        side->ReserveSlots(1);  // slot 0 is kept for a watermark placeholder
        CTag* stored = Insert(side);
        return stored ? stored->AddItem(doc, type, offset, size) : nullptr;
    }
    return Up(this, doc, type, offset, size);
}

CTag* CSideList::CreateObj() { return new CSideList(); }
const char* CSideList::GetText() { return "CSideList"; }

// ---------------------------------------------------------------------------
// CPage

CTag* CPage::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    switch (type) {
    case TAG_PAGE_HEADER: {
        // A page has one header. A second one belongs to a new page, which the sheet makes, or a
        // new sheet if that sheet is full.
        if (GetItem(DWORD{0})) return Up(this, doc, type, offset, size);
        CTag* header = Insert(doc->NewLeaf(CSortDoc::LEAF_TAG, this, offset, size, CSortDoc::PLACE_IN_ORDER));
        if (!header) doc->NoteNoRoom();
        return header ? header->AddItem(doc, type, offset, size) : nullptr;
    }
    case TAG_PAGE_FOOTER: {
        CTag* footer = Insert(doc->NewLeaf(CSortDoc::LEAF_TAG, this, offset, size, CSortDoc::PLACE_IN_ORDER));
        if (!footer) doc->NoteNoRoom();
        return footer ? footer->AddItem(doc, type, offset, size) : nullptr;
    }
    case TAG_SUBPAGE: {
        CTag* list = Insert(doc->NewContainer<CSideList>(this, offset, size, SIDELIST_SLOTS));
        if (!list) doc->NoteNoRoom();
        return list ? list->AddItem(doc, type, offset, size) : nullptr;
    }
    default:
        return Up(this, doc, type, offset, size);
    }
}

CTag* CPage::CreateObj() { return new CPage(); }
const char* CPage::GetText() { return "CPage"; }

// ---------------------------------------------------------------------------
// CSheet

CTag* CSheet::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    // The marker's section goes to no leaf here; its bytes are held back and end up in front of
    // the page header that follows.
    if (type == TAG_SHEET) return this;
    if (type == TAG_PAGE_HEADER) {
        if (Full()) return Up(this, doc, type, offset, size);
        CTag* page = Insert(doc->NewContainer<CPage>(this, offset, size, PAGE_SLOTS));
        return page ? page->AddItem(doc, type, offset, size) : nullptr;
    }
    return Up(this, doc, type, offset, size);
}

CTag* CSheet::CreateObj() { return new CSheet(); }
const char* CSheet::GetText() { return "CSheet"; }

// ---------------------------------------------------------------------------
// CSheetList

CTag* CSheetList::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    // An end marker not used by a page or its sheet climbs to here and closes the sheet, so a
    // one-page sheet is not filled up with the next sheet's page.
    if (type == TAG_END) return this;
    if (type == TAG_SHEET || type == TAG_PAGE_HEADER) {
        // A full list sends the tag on to the document, which starts another list.
        if (Full()) return Up(this, doc, type, offset, size);
        CTag* sheet = Insert(doc->NewContainer<CSheet>(this, offset, size, SHEET_SLOTS));
        return sheet ? sheet->AddItem(doc, type, offset, size) : nullptr;
    }
    return Up(this, doc, type, offset, size);
}

CTag* CSheetList::CreateObj() { return new CSheetList(); }
const char* CSheetList::GetText() { return "CSheetList"; }

// ---------------------------------------------------------------------------
// CSortDoc

CSortDoc::CSortDoc(DWORD sheetCount, LONG pagesPerSheet, DWORD sheetsPerList)
    : m_sheetCount(sheetCount),
      m_sheetsPerList(sheetsPerList ? sheetsPerList : 1),
      m_pagesPerSheet(pagesPerSheet > 0 ? pagesPerSheet : 1) {
    // Without sheet markers the counts are 0; one sheet per list keeps the
    // capacity defined and lets such a recording play what it holds.
    const uint64_t capacity = uint64_t{m_sheetCount} / m_sheetsPerList + DOC_SPARE_SLOTS;
    // Seven sheets in lists of 4 give 7 / 4 + 10 = 11 slots: two for the lists, nine for the rest.
    // If the sum does not fit a DWORD, no array is made and Read reports READ_NO_MEMORY.
    if (capacity <= 0xFFFFFFFFu && !Init(static_cast<DWORD>(capacity))) m_error = READ_NO_MEMORY;
}

CSortDoc::~CSortDoc() = default;

// Slots of one side, slot 0 for the placeholder included: 4 pages per sheet give (4 + 1) / 2 = 2,
// so 3 slots; 3 pages round up to the same. Beyond MAX_SIDE_SLOTS the result is 0, which Read
// refuses.
DWORD CSortDoc::SideCapacity() const {
    uint64_t half = (uint64_t{static_cast<DWORD>(m_pagesPerSheet)} + 1) / 2;
    if (half < 1) half = 1;
    return half + 1 > MAX_SIDE_SLOTS ? 0 : static_cast<DWORD>(half + 1);
}

// Makes a leaf and settles who writes the bytes held back before it. The caller must insert the
// leaf at once, because m_heldStart already counts its section as taken.
CTag* CSortDoc::NewLeaf(LeafKind kind, CTag* owner, DWORD offset, DWORD size, Placement place) {
    CTag* leaf = nullptr;
    switch (kind) {
    case LEAF_TAG: leaf = new CTag(); break;
    case LEAF_HDR: leaf = new CHdr(); break;
    case LEAF_OFFSET: leaf = new COffset(); break;
    case LEAF_WATERMARK: leaf = new CWaterMark(); break;
    }
    if (!leaf) {
        NoteNoMemory();
        return nullptr;
    }
    if (place == PLACE_IN_ORDER && Holding(offset) && (kind == LEAF_OFFSET || kind == LEAF_WATERMARK)) {
        // An origin record must start its range, and a placeholder writes
        // nothing: neither can carry held-back bytes.
        delete leaf;
        NoteBadTags();
        return nullptr;
    }
    leaf->Init(owner, offset, size);
    switch (place) {
    case PLACE_IN_ORDER:
        // The leaf takes over everything since the last kept section, so bytes of skipped markers
        // are neither lost nor played twice.
        leaf->ExtendBack(m_heldStart);
        m_heldStart = offset + size;
        break;
    case PLACE_GAP:
        // The range is not extended; CSubPage::Write finds the bytes in between from the offsets
        // of the two neighbours.
        m_heldStart = offset + size;
        break;
    case PLACE_MOVED:
        // Its range is written elsewhere; it is always made together with an
        // in-place node for the same section, so nothing is held back here.
        break;
    }
    return leaf;
}

CTag* CSortDoc::AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) {
    switch (type) {
    case TAG_JOB_HEADER: {
        CTag* header = Insert(NewLeaf(LEAF_TAG, this, offset, size, PLACE_IN_ORDER));
        if (!header) {
            NoteNoRoom();
            return nullptr;
        }
        // Slot 1 waits for the watermark font download.
        if (m_count >= m_capacity) {
            NoteNoRoom();
            return nullptr;
        }
        // Counting the slot without filling it makes later appends start at slot 2 and keeps the
        // download ahead of the sheets.
        ++m_count;
        return header->AddItem(doc, type, offset, size);
    }
    case TAG_JOB_FOOTER:
    case TAG_WATERMARK_HEADER:
    case TAG_WATERMARK_FOOTER: {
        CTag* leaf = Insert(NewLeaf(LEAF_TAG, this, offset, size, PLACE_IN_ORDER));
        if (!leaf) NoteNoRoom();
        return leaf ? leaf->AddItem(doc, type, offset, size) : nullptr;
    }
    case TAG_SHEET:
    case TAG_PAGE_HEADER: {
        // Reached for the first sheet and again whenever a list is full, so the lists follow each
        // other in recorded order.
        CTag* list = Insert(NewContainer<CSheetList>(this, offset, size, m_sheetsPerList));
        if (!list) NoteNoRoom();
        return list ? list->AddItem(doc, type, offset, size) : nullptr;
    }
    default:
        // A tag with no place at document level, such as a sub-page or page footer outside a page,
        // ends the reading as bad tags.
        return nullptr;
    }
}

// Copies the layout numbers along with the tree. The reading state is not copied, since Read
// refuses a document that already has items.
CTag* CSortDoc::Replicate(CTag* owner) {
    CTag* copy = CContainerTag::Replicate(owner);
    if (copy) {
        auto* doc = static_cast<CSortDoc*>(copy);
        doc->m_sheetCount = m_sheetCount;
        doc->m_sheetsPerList = m_sheetsPerList;
        doc->m_pagesPerSheet = m_pagesPerSheet;
    }
    return copy;
}

CTag* CSortDoc::CreateObj() { return new CSortDoc(); }
const char* CSortDoc::GetText() { return "CSortDoc"; }

BOOL CSortDoc::Read(SortIO& io) {
    if (!m_children) {
        if (m_error == READ_OK) m_error = READ_NO_MEMORY;
        return FALSE;
    }
    if (m_count != 0 || SideCapacity() == 0) {
        // Read once, into an empty document of a layout the system makes.
        m_error = READ_BAD_TAGS;
        return FALSE;
    }
    const uint64_t dataSize = io.DataSize();
    // Tag offsets are 32 bits wide, so larger data cannot be addressed. The unknown size that a
    // SortIO reports as all ones is refused here too.
    if (dataSize > 0xFFFFFFFFu || !io.RewindTags()) {
        m_error = READ_BAD_TAGS;
        return FALSE;
    }
    const DWORD dataEnd = static_cast<DWORD>(dataSize);
    m_heldStart = 0;

    DWORD type = 0;
    DWORD offset = 0;
    SortIO::TagResult got = io.ReadTag(&type, &offset);
    CTag* current = this;
    while (current && got == SortIO::TAG_OK) {
        DWORD nextType = 0;
        DWORD nextOffset = 0;
        // One tag is read ahead, because a section's length is known only from the next tag's
        // offset.
        got = io.ReadTag(&nextType, &nextOffset);
        if (got == SortIO::TAG_ERROR || type > TAG_LAST || offset > dataEnd || offset < m_heldStart ||
            (got == SortIO::TAG_OK && nextOffset < offset)) {
            // The tag file is outside input: an unknown type or an offset
            // that goes backwards or past the data is refused.
            m_error = READ_BAD_TAGS;
            return FALSE;
        }
        // The last section runs to the end of the data file.
        const DWORD end = got == SortIO::TAG_OK ? nextOffset : dataEnd;
        if (end > dataEnd) {
            m_error = READ_BAD_TAGS;
            return FALSE;
        }
        // Job header 0 to 300, end marker at 300, sheet at 320, page header 330 to 380: the end
        // and sheet sections find no leaf, m_heldStart stays 300, and the page header leaf becomes
        // 300 to 380.
        current = current->AddItem(this, type, offset, end - offset);
        // A section that no leaf took is held back for the next leaf.
        type = nextType;
        offset = nextOffset;
    }
    // A node that ran out of room or memory has noted its error by now; a null without one means
    // that no level accepted the tag.
    if (!current || got == SortIO::TAG_ERROR) {
        // A tag file that cannot be read (or only a cut record) is no tree.
        if (m_error == READ_OK) m_error = READ_BAD_TAGS;
        return FALSE;
    }
    // With an empty tag file the loop is skipped and this single leaf holds the whole data file,
    // which then plays unchanged.
    if (m_heldStart < dataEnd) {
        // What follows the last kept section (the PJL job footer and the
        // closing UEL after the last end marker) ends the job.
        CTag* tail = new CTag();
        if (!tail) {
            m_error = READ_NO_MEMORY;
            return FALSE;
        }
        tail->Init(this, m_heldStart, dataEnd - m_heldStart);
        // On failure Insert has deleted the tail already, so there is nothing to free here.
        if (!Insert(tail)) {
            m_error = READ_NO_ROOM;
            return FALSE;
        }
        m_heldStart = dataEnd;
    }
    m_error = READ_OK;
    return TRUE;
}

}  // namespace vn::job
