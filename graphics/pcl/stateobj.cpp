/*
 * Holds a value of any length, as a private copy or a borrowed pointer, so that a caller can test
 * a new value against it before storing it. The create and update functions all store through
 * STATEOBJ_StoreObjData, which settles who owns the data. Update may create or free the record and
 * delete frees it, so the caller must replace its record pointer with the result.
 */
#include "graphics/pcl/stateobj.h"

#include <cstring>

#include "vnplat/memory.h"

namespace {

using vn::AllocLocked;
using vn::FreeLocked;

void FreeOwnedCopy(STATEOBJ* record) {
    if (record->flags & STATEOBJ_OWNS_COPY) FreeLocked(record->data);
    record->data = nullptr;
    record->flags &= ~STATEOBJ_OWNS_COPY;
}

}  // namespace

STATEOBJ* STATEOBJ_Create(const void* data, DWORD length) {
    return STATEOBJ_CreateEx(data, length, STATEOBJ_OWNS_COPY);
}

STATEOBJ* STATEOBJ_CreateEx(const void* data, DWORD length, DWORD flags) {
    auto* record = static_cast<STATEOBJ*>(AllocLocked(sizeof(STATEOBJ)));
    if (!record) return nullptr;
    // Storing reads the flags of the new record through FreeOwnedCopy, so this relies on
    // AllocLocked returning zeroed memory.
    if (!STATEOBJ_StoreObjData(record, data, length, flags)) {
        FreeLocked(record);
        return nullptr;
    }
    return record;
}

BOOL STATEOBJ_StoreObjData(STATEOBJ* record, const void* data, DWORD length, DWORD flags) {
    if (!record) return FALSE;
    void* stored = const_cast<void*>(data);
    // The ownership flag is kept only when a copy was really made, so that
    // the record never frees a pointer it was lent.
    DWORD storedFlags = flags & ~STATEOBJ_OWNS_COPY;
    if (data && length != 0 && (flags & STATEOBJ_OWNS_COPY)) {
        void* copy = AllocLocked(length);
        if (!copy) return FALSE;
        std::memcpy(copy, data, length);
        stored = copy;
        storedFlags |= STATEOBJ_OWNS_COPY;
    }
    // The old copy goes only after the new one exists, so a failed allocation leaves the record
    // intact and data may point into the old copy when a copy is requested.
    FreeOwnedCopy(record);
    record->data = stored;
    record->length = length;
    record->flags = storedFlags;
    return TRUE;
}

BOOL STATEOBJ_Differs(const STATEOBJ* record, const void* data, DWORD length) {
    if (!record || record->length != length) return TRUE;
    if ((record->data == nullptr) != (data == nullptr)) return TRUE;
    // Identical pointers count as unchanged without looking at the bytes, so a borrowed buffer
    // altered in place is not noticed.
    if (!data || length == 0 || record->data == data) return FALSE;
    return std::memcmp(record->data, data, length) != 0 ? TRUE : FALSE;
}

STATEOBJ* STATEOBJ_Update(STATEOBJ* record, const void* data, DWORD length) {
    return STATEOBJ_UpdateEx(record, data, length, STATEOBJ_OWNS_COPY);
}

STATEOBJ* STATEOBJ_UpdateEx(STATEOBJ* record, const void* data, DWORD length, DWORD flags) {
    if (!record) return STATEOBJ_CreateEx(data, length, flags);
    if (!STATEOBJ_StoreObjData(record, data, length, flags)) return STATEOBJ_Delete(record);
    return record;
}

STATEOBJ* STATEOBJ_Delete(STATEOBJ* record) {
    if (!record) return nullptr;
    FreeOwnedCopy(record);
    FreeLocked(record);
    return nullptr;
}
