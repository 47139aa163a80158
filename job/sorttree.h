// The job tree: the recorded part of a sorted job, rebuilt from its tag file
// as a tree that mirrors the physical output (document, sheet lists, sheets,
// front and back pages, side lists, sides, sub-pages and the byte ranges of
// their sections). The page order code moves whole subtrees; writing the
// tree then copies each node's range of the data file in the new order and
// rewrites each sub-page's offset registration for its new place.
//
// Every byte of the data file is played back in its place: a section that
// the routing gives to a node that keeps no range (the end-of-section range
// after a leaf, the sheet marker's range, a range handed to a side list or
// sheet list) is held back and joined to the next leaf that is written in
// recording order. So the plug-in's page-header output, which precedes a
// page's sheet and page markers, travels with that page's header, and the
// bytes after the last marker (the PJL job footer and the closing UEL)
// follow the job footer as the document's trailing section. Inside a
// sub-page such ranges are the gaps between children, which the sub-page
// writes between them.
//
// Nodes live in zero-filled moveable global memory (the job library's node
// allocation), so the platform's live-block count sees every one of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vnplat/types.h"

namespace vn::job {

// Tree levels.
enum eLevels : int {
    LEVEL_DOCUMENT = 0,
    LEVEL_SHEETLIST = 1,
    LEVEL_SHEET = 2,
    LEVEL_PAGE = 3,
    LEVEL_SIDELIST = 4,
    LEVEL_SIDE = 5,
    LEVEL_SUBPAGE = 6,
    LEVEL_LEAF = 7,
};

// Tag types of the tag file.
constexpr DWORD TAG_END = 0;
constexpr DWORD TAG_JOB_HEADER = 1;
constexpr DWORD TAG_JOB_FOOTER = 2;
constexpr DWORD TAG_SHEET = 3;
constexpr DWORD TAG_PAGE_HEADER = 4;
constexpr DWORD TAG_PAGE_FOOTER = 5;
constexpr DWORD TAG_SUBPAGE = 6;
constexpr DWORD TAG_ORIGIN = 7;
constexpr DWORD TAG_WATERMARK_HEADER = 8;
constexpr DWORD TAG_WATERMARK_FOOTER = 9;
constexpr DWORD TAG_LAST = TAG_WATERMARK_FOOTER;

// How the tree reaches the two sort files and the printer.
struct SortIO {
    enum TagResult { TAG_OK = 1, TAG_EOF = 0, TAG_ERROR = -1 };
    virtual ~SortIO() = default;
    // Rewinds the tag file.
    virtual bool RewindTags() = 0;
    // The next 8-byte record {type, offset}: TAG_EOF at the end of the file,
    // TAG_ERROR for a failed read or a record cut short.
    virtual TagResult ReadTag(DWORD* type, DWORD* offset) = 0;
    // Size of the data file in bytes.
    virtual uint64_t DataSize() = 0;
    // Copies [offset, offset + size) of the data file to the printer.
    virtual bool CopySection(DWORD offset, DWORD size) = 0;
    // Writes the offset registration of the sub-page whose origin section is
    // [offset, offset + size), now at the 1-based position of its sheet.
    virtual bool WriteOrigin(DWORD offset, DWORD size, LONG position) = 0;
};

class CSortDoc;
class CItemIndex;

class CTag {
public:
    // Nodes and their child arrays take moveable zero-filled global memory.
    static void* operator new(size_t bytes) noexcept;
    static void operator delete(void* p) noexcept;

    CTag() = default;
    CTag(const CTag&) = delete;
    CTag& operator=(const CTag&) = delete;

    // Virtual operations, in their fixed order.
    virtual ~CTag();
    virtual CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size);
    virtual BOOL Locate(CTag* target, int depth, LONG& count);
    virtual LONG CountItems(int depth, BOOL flag);
    virtual uint64_t GetSize();
    virtual CTag* Replicate(CTag* owner);
    virtual CTag* CreateObj();
    virtual const char* GetText();
    virtual BOOL Write(SortIO& io);
    virtual CTag* GetSet(int depth, LONG* index, CTag* item, BOOL get);

    void Init(CTag* owner, DWORD offset, DWORD size);
    CTag* GetOwner() const { return m_owner; }
    void SetOwner(CTag* owner) { m_owner = owner; }
    DWORD GetOffset() const { return m_offset; }
    DWORD Size() const { return m_size; }
    // Moves the start of the range back to offset, keeping its end (used to
    // join held-back bytes to the leaf that follows them).
    void ExtendBack(DWORD offset);
    // The node reached by going up (from - to) owners; NULL past the top.
    CTag* GetUpperLevel(int from, int to);
    CTag* GetItem(int depth, LONG index);
    CTag* SetItem(int depth, LONG index, CTag* item);
    virtual bool IsContainer() const { return false; }

protected:
    DWORD m_offset = 0;
    DWORD m_size = 0;
    CTag* m_owner = nullptr;
};

// Leaf: the header section of a sub-page (and all drawing data up to the
// next marker).
class CHdr : public CTag {
public:
    ~CHdr() override;
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* CreateObj() override;
    const char* GetText() override;
};

// Leaf: the sub-page origin section; written as the offset registration of
// the sub-page's current place.
class COffset : public CTag {
public:
    ~COffset() override;
    CTag* CreateObj() override;
    const char* GetText() override;
    BOOL Write(SortIO& io) override;
};

// Leaf: where a watermark section was; the section itself moved to the
// document.
class CWaterMark : public CTag {
public:
    ~CWaterMark() override;
    BOOL Locate(CTag* target, int depth, LONG& count) override;
    CTag* CreateObj() override;
    const char* GetText() override;
    BOOL Write(SortIO& io) override;
};

class CContainerTag : public CTag {
public:
    ~CContainerTag() override;
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    BOOL Locate(CTag* target, int depth, LONG& count) override;
    LONG CountItems(int depth, BOOL flag) override;
    uint64_t GetSize() override;
    CTag* Replicate(CTag* owner) override;
    CTag* CreateObj() override;
    const char* GetText() override;
    BOOL Write(SortIO& io) override;
    CTag* GetSet(int depth, LONG* index, CTag* item, BOOL get) override;
    bool IsContainer() const override { return true; }

    // A child array of capacity empty slots; FALSE when memory runs out.
    BOOL Init(DWORD capacity);
    // Appends in the next slot, or stores in the given one: the child (now
    // owned by this node), or NULL with the child destroyed when the slot is
    // past the capacity or already holds a node.
    CTag* Insert(CTag* child);
    CTag* Insert(DWORD index, CTag* child);
    // Takes the child out of its slot, which stays empty; the child (no
    // longer owned), or NULL when it is no child of this node.
    CTag* Detach(CTag* child);
    // Puts the child next to `neighbour` (before or after it; at the end when
    // the neighbour is NULL or no child), the other children keeping their
    // order with the empty slots squeezed out. FALSE, with nothing changed,
    // when all slots are taken.
    BOOL Place(CTag* child, CTag* neighbour, bool before);
    // Exchanges the node in a slot for another (which this node now owns);
    // the old one, no longer owned, or NULL for a slot past the capacity.
    CTag* Exchange(DWORD slot, CTag* item);
    CTag* GetItem(DWORD slot) const { return slot < m_capacity && m_children ? m_children[slot] : nullptr; }
    using CTag::GetItem;
    DWORD Capacity() const { return m_capacity; }
    DWORD Count() const { return m_count; }
    bool Full() const { return m_count >= m_capacity; }
    // Counts the first n slots as used (kept empty for a later store).
    void ReserveSlots(DWORD n) { m_count = n < m_capacity ? n : m_capacity; }

protected:
    friend class CItemIndex;
    // A change to this node's own slots makes an attached index untrue.
    void DropIndex();

    CTag** m_children = nullptr;
    HGLOBAL m_array = 0;
    DWORD m_capacity = 0;
    DWORD m_count = 0;
    CItemIndex* m_index = nullptr;
};

// The container nodes at one relative depth below a node, listed once, for
// code that reaches many of them by number. While it is attached, the node's
// GetSet at that depth takes the item from the list instead of walking the
// subtree from the start, which made a reordering of n items cost n * n
// visits. The list holds each item's owner and slot, so it stays true while
// items are exchanged for other containers; storing NULL or a leaf through
// it, and any change to the node's own slots, detaches it and GetSet walks
// again. Nothing else may change the levels it lists while it is attached.
// Without memory for the list nothing is attached and GetSet walks.
class CItemIndex {
public:
    // Attaches to the node unless it already has an index; a NULL node
    // gets none.
    CItemIndex(CContainerTag* node, int depth);
    ~CItemIndex();
    CItemIndex(const CItemIndex&) = delete;
    CItemIndex& operator=(const CItemIndex&) = delete;
    bool Attached() const { return m_node != nullptr && m_node->m_index == this; }

private:
    friend class CContainerTag;
    struct Ref {
        CContainerTag* owner;
        DWORD slot;
    };
    // Counts (refs NULL) or lists the containers at the depth below node
    // from place at; the place after the last.
    static LONG Collect(CContainerTag* node, int depth, Ref* refs, LONG at);
    // GetSet of the indexed node at the indexed depth, for an index >= 0.
    CTag* GetSet(LONG* index, CTag* item, BOOL get);

    CContainerTag* m_node = nullptr;
    int m_depth = 0;
    Ref* m_refs = nullptr;
    LONG m_count = 0;
};

class CSubPage : public CContainerTag {
public:
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* Replicate(CTag* owner) override;
    CTag* CreateObj() override;
    const char* GetText() override;
    BOOL Write(SortIO& io) override;
    LONG GetOrgPos() const { return m_position; }
    // The number of its sub-page marker in the recording (from 0); a replica
    // keeps it.
    DWORD Recorded() const { return m_recorded; }
    void SetRecorded(DWORD number) { m_recorded = number; }

private:
    LONG m_position = 0;
    DWORD m_recorded = 0;
};

class CSide : public CContainerTag {
public:
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* CreateObj() override;
    const char* GetText() override;
};

class CSideList : public CContainerTag {
public:
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* CreateObj() override;
    const char* GetText() override;
};

class CPage : public CContainerTag {
public:
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* CreateObj() override;
    const char* GetText() override;
};

class CSheet : public CContainerTag {
public:
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* CreateObj() override;
    const char* GetText() override;
};

class CSheetList : public CContainerTag {
public:
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* CreateObj() override;
    const char* GetText() override;
};

class CSortDoc : public CContainerTag {
public:
    // Why the last Read failed.
    enum ReadError {
        READ_OK = 0,
        READ_NO_FILE,       // no tag or data file
        READ_BAD_TAGS,      // tag file unreadable, unknown type, offsets backwards or past the end
        READ_NO_ROOM,       // the tags do not fit the layout (e.g. a third sub-page on a two-up page)
        READ_NO_MEMORY,
    };

    // The document of a job with sheetCount sheet markers, pagesPerSheet
    // sub-pages per physical page and sheetsPerList sheets per sheet list.
    // A count of 0 (a recording without sheet markers) is taken as 1.
    // Check Valid() before use.
    CSortDoc(DWORD sheetCount, LONG pagesPerSheet, DWORD sheetsPerList);
    CSortDoc() = default;  // empty, for CreateObj
    ~CSortDoc() override;
    CTag* AddItem(CSortDoc* doc, DWORD type, DWORD offset, DWORD size) override;
    CTag* Replicate(CTag* owner) override;
    CTag* CreateObj() override;
    const char* GetText() override;

    bool Valid() const { return m_children != nullptr; }
    // Builds the tree from the tag file. FALSE (see LastError) when the tree
    // cannot be built; the document must then not be written.
    BOOL Read(SortIO& io);
    ReadError LastError() const { return m_error; }

    LONG GetPgsPerSheet() const { return m_pagesPerSheet; }
    DWORD SheetCount() const { return m_sheetCount; }
    DWORD SheetsPerList() const { return m_sheetsPerList; }
    DWORD SideCapacity() const;

    // Building helpers used by the routing. A leaf written in recording
    // order takes the held-back bytes in front of it.
    enum LeafKind { LEAF_TAG, LEAF_HDR, LEAF_OFFSET, LEAF_WATERMARK };
    enum Placement {
        PLACE_IN_ORDER,  // written where it was recorded: takes held-back bytes
        PLACE_GAP,       // a later child of a sub-page: the sub-page writes the gap
        PLACE_MOVED,     // written elsewhere: held-back bytes wait for the next leaf
    };
    CTag* NewLeaf(LeafKind kind, CTag* owner, DWORD offset, DWORD size, Placement place);
    template <class T>
    T* NewContainer(CTag* owner, DWORD offset, DWORD size, DWORD capacity);
    void NoteNoRoom() {
        if (m_error == READ_OK) m_error = READ_NO_ROOM;
    }
    void NoteNoMemory() {
        if (m_error == READ_OK) m_error = READ_NO_MEMORY;
    }
    void NoteBadTags() {
        if (m_error == READ_OK) m_error = READ_BAD_TAGS;
    }
    // Whether bytes before offset are held back for the next leaf.
    bool Holding(DWORD offset) const { return m_heldStart < offset; }
    // The recording number of the next sub-page made (from 0).
    DWORD TakeSubPageNumber() { return m_subPagesMade++; }

private:
    DWORD m_sheetCount = 0;
    DWORD m_sheetsPerList = 1;
    LONG m_pagesPerSheet = 1;
    ReadError m_error = READ_OK;
    // Bytes not yet played by any leaf: [m_heldStart, current section start).
    DWORD m_heldStart = 0;
    DWORD m_subPagesMade = 0;
};

template <class T>
T* CSortDoc::NewContainer(CTag* owner, DWORD offset, DWORD size, DWORD capacity) {
    T* node = new T();
    if (!node) {
        NoteNoMemory();
        return nullptr;
    }
    node->CTag::Init(owner, offset, size);
    if (!node->CContainerTag::Init(capacity)) {
        delete node;
        NoteNoMemory();
        return nullptr;
    }
    return node;
}

}  // namespace vn::job
