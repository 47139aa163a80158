// Locked, bounds-checked views of a configuration block for the length of
// one access. Every reader of the block goes through these: the header block
// must really hold a whole header, and no entry is read past the bytes that
// the section's data block really has, whatever its descriptor claims.
#pragma once

#include <cstddef>

#include "config/cfgblock.h"
#include "vnplat/types.h"

struct DRIVERDEVMODE;

// Locks a configuration header block. `get()` is NULL when the handle is 0,
// cannot be locked or is smaller than a header. Unlocks when destroyed.
class CfgHeaderLock {
public:
    explicit CfgHeaderLock(HGLOBAL h);
    ~CfgHeaderLock();
    CfgHeaderLock(const CfgHeaderLock&) = delete;
    CfgHeaderLock& operator=(const CfgHeaderLock&) = delete;

    CfgHeader* get() const { return hdr_; }
    CfgHeader* operator->() const { return hdr_; }
    explicit operator bool() const { return hdr_ != nullptr; }
    // Unlocks now (at most once); get() is NULL afterwards.
    void Release();

private:
    HGLOBAL h_ = 0;
    CfgHeader* hdr_ = nullptr;
};

// Locks one section's data. `data()` is NULL when the section is outside
// 0-52, empty or cannot be locked. Unlocks when destroyed.
class CfgSectionLock {
public:
    CfgSectionLock(const CfgHeader* hdr, int section);
    ~CfgSectionLock();
    CfgSectionLock(const CfgSectionLock&) = delete;
    CfgSectionLock& operator=(const CfgSectionLock&) = delete;

    const BYTE* data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    LONG count() const { return count_; }
    DWORD entrySize() const { return entrySize_; }
    LONG defIndex() const { return defIndex_; }
    // Bytes that can be read: the section's total, or less when its data
    // block is smaller.
    size_t bytes() const { return bytes_; }

    // `need` bytes at byte offset `offset`, or NULL when they are not all
    // inside the data.
    const BYTE* At(size_t offset, size_t need) const;
    // Entry `index` (0 <= index < count) of the section: `need` bytes (the
    // whole entry when 0) at index x stride, where the stride is the entry
    // size except for the paper geometry (section 2), whose entries stand as
    // two halves of 28-byte records: entry `index` there is the portrait
    // record of that paper, 28 bytes when `need` is 0 (see CFG_EntryStride).
    const BYTE* Entry(LONG index, size_t need = 0) const;

private:
    HGLOBAL h_ = 0;
    const BYTE* data_ = nullptr;
    int section_ = -1;
    LONG count_ = 0;
    DWORD entrySize_ = 0;
    LONG defIndex_ = 0;
    size_t bytes_ = 0;
};

// Distance in bytes between entry i and entry i + 1 of a section as it lies
// in memory: the entry size, except for the paper geometry, whose 56-byte
// entry (a paper's two geometry records) is stored as a portrait half and a
// landscape half of 28-byte records, so that consecutive papers are 28 bytes
// apart.
DWORD CFG_EntryStride(int section, DWORD entrySize);

// A paper's geometry record from a locked section 2: the landscape record
// when `landscape` and the block's version has the landscape half (above 8),
// else the portrait record. FALSE when the index is outside the papers or
// the record is not inside the data.
bool CFG_ReadPaperGeometry(const CfgHeader* hdr, const CfgSectionLock& geo, LONG index, bool landscape,
                           CfgPaperGeometry* out);

// The geometry of paper `index` as a devmode sees it. For the PDD's custom
// paper (the header's custIndex): the devmode's custom size, in the same
// order in either orientation, with the custom margins taken off for the
// imageable area and the feed of its record; a devmode without a custom
// size (0) learns the PDD's here. Any other paper: its record, the landscape
// one when `landscape`. False as for CFG_ReadPaperGeometry.
bool CFG_ReadDevmodePaper(const CfgHeader* hdr, const CfgSectionLock& geo, DRIVERDEVMODE* dm, LONG index,
                          bool landscape, CfgPaperGeometry* out);

namespace vn::cfg {
// A 64-bit result cut to the range of a LONG.
inline LONG Clamp(long long v) {
    if (v > 0x7FFFFFFFLL) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFFLL - 1) return -0x7FFFFFFF - 1;
    return static_cast<LONG>(v);
}

// Stores through an optional output.
template <class T>
void Put(T* out, T v) {
    if (out) *out = v;
}

inline bool ValidSection(int section) { return section >= 0 && section < kCfgSectionCount; }
}  // namespace vn::cfg
