// Locked, bounds-checked views of a configuration block.
#include "config/cfgview.h"

#include <cstring>

#include "records/devmode.h"
#include "vnplat/memory.h"

// Gives bounds-checked access to a configuration block held in global memory. Each constructor
// locks a block and each destructor unlocks it; when a step fails the pointer stays null, and the
// accessors turn that into a null or false result. A section lock copies its descriptor at
// construction, so the header must be locked then. Entry and the paper readers turn an index into
// a byte offset, and At alone decides whether those bytes exist.
CfgHeaderLock::CfgHeaderLock(HGLOBAL h) {
    if (!h) return;
    void* p = GlobalLock(h);
    if (!p) return;
    // The handle is kept before the size check so that Release can undo the lock on a block that
    // is too short.
    h_ = h;
    if (GlobalSize(h) < kCfgHeaderSize) {
        Release();
        return;
    }
    hdr_ = static_cast<CfgHeader*>(p);
}

CfgHeaderLock::~CfgHeaderLock() { Release(); }

void CfgHeaderLock::Release() {
    if (h_) GlobalUnlock(h_);
    h_ = 0;
    hdr_ = nullptr;
}

CfgSectionLock::CfgSectionLock(const CfgHeader* hdr, int section) {
    if (!hdr || section < 0 || section >= kCfgSectionCount) return;
    const CfgSection& s = hdr->sect[section];
    if (!s.hData || s.total == 0 || s.count <= 0) return;
    void* p = GlobalLock(s.hData);
    if (!p) return;
    h_ = s.hData;
    data_ = static_cast<const BYTE*>(p);
    section_ = section;
    count_ = s.count;
    entrySize_ = s.entrySize;
    defIndex_ = s.defIndex;
    const size_t real = GlobalSize(s.hData);
    // The smaller size wins: a descriptor claiming 560 bytes over a 280-byte block leaves 280
    // readable.
    bytes_ = s.total < real ? s.total : real;
}

CfgSectionLock::~CfgSectionLock() {
    if (h_) GlobalUnlock(h_);
}

const BYTE* CfgSectionLock::At(size_t offset, size_t need) const {
    // Subtracting avoids a sum that could wrap: with 100 bytes, offset 96 and need 8, 8 exceeds
    // the remaining 4 and the result is null.
    if (!data_ || offset > bytes_ || need > bytes_ - offset) return nullptr;
    return data_ + offset;
}

const BYTE* CfgSectionLock::Entry(LONG index, size_t need) const {
    if (!data_ || index < 0 || index >= count_) return nullptr;
    const size_t stride = CFG_EntryStride(section_, entrySize_);
    // A geometry entry's two records are not adjacent, so the default length there is one record,
    // not the entry size.
    if (need == 0) need = section_ == SECT_PAPER_GEOMETRY ? stride : entrySize_;
    if (need == 0) return nullptr;
    return At(static_cast<size_t>(index) * stride, need);
}

DWORD CFG_EntryStride(int section, DWORD entrySize) {
    return section == SECT_PAPER_GEOMETRY ? static_cast<DWORD>(sizeof(CfgPaperGeometry)) : entrySize;
}

bool CFG_ReadPaperGeometry(const CfgHeader* hdr, const CfgSectionLock& geo, LONG index, bool landscape,
                           CfgPaperGeometry* out) {
    if (!hdr || !out || index < 0 || index >= geo.count()) return false;
    size_t record = static_cast<size_t>(index);
    // Landscape records follow all the portrait ones: with 10 papers, index 3 becomes record 13,
    // at byte 364.
    if (landscape && hdr->version > 8) record += static_cast<size_t>(geo.count());
    const BYTE* p = geo.At(record * sizeof(CfgPaperGeometry), sizeof(CfgPaperGeometry));
    if (!p) return false;
    std::memcpy(out, p, sizeof *out);
    return true;
}

bool CFG_ReadDevmodePaper(const CfgHeader* hdr, const CfgSectionLock& geo, DRIVERDEVMODE* dm, LONG index,
                          bool landscape, CfgPaperGeometry* out) {
    if (!hdr || !dm || index != hdr->custIndex) return CFG_ReadPaperGeometry(hdr, geo, index, landscape, out);
    CfgPaperGeometry rec;
    // The portrait record serves both orientations, as the custom size is not swapped for
    // landscape.
    if (!CFG_ReadPaperGeometry(hdr, geo, index, false, &rec)) return false;
    if (dm->wCustomWidth == 0) dm->wCustomWidth = static_cast<WORD>(rec.width);
    if (dm->wCustomLength == 0) dm->wCustomLength = static_cast<WORD>(rec.length);
    const LONG cw = dm->wCustomWidth, cl = dm->wCustomLength;
    out->width = cw;
    out->length = cl;
    out->feed = rec.feed;
    out->x = hdr->custLeft;
    out->y = hdr->custTop;
    // The subtraction is done in 64 bits and then cut to LONG, so extreme margins cannot overflow;
    // width 2100 with margins of 50 and 50 gives 2000.
    out->cx = vn::cfg::Clamp(static_cast<long long>(cw) - hdr->custLeft - hdr->custRight);
    out->cy = vn::cfg::Clamp(static_cast<long long>(cl) - hdr->custTop - hdr->custBottom);
    return true;
}
