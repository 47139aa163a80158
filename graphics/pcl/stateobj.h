// State objects: a small change-detection record for variable-sized values.
// The path engine keeps the last value it sent in one and asks whether a new
// value differs before writing it again.
#pragma once

#include "vnplat/types.h"

// The record owns a private copy of its data and frees it.
constexpr DWORD STATEOBJ_OWNS_COPY = 0x2;

struct STATEOBJ {
    void* data;     // the value: a private copy, or the caller's pointer
    DWORD length;   // bytes
    DWORD flags;    // STATEOBJ_OWNS_COPY when data is a private copy
};

// A new record holding a private copy of the value.
STATEOBJ* STATEOBJ_Create(const void* data, DWORD length);
// A new record holding the value as flags ask; null (nothing left behind)
// on allocation failure.
STATEOBJ* STATEOBJ_CreateEx(const void* data, DWORD length, DWORD flags);
// Stores a value in the record: with data, a non-zero length and
// STATEOBJ_OWNS_COPY a private copy, otherwise the caller's pointer (which
// the record then does not own). A copy the record held before is freed once
// the new value is stored. FALSE on allocation failure (record unchanged).
BOOL STATEOBJ_StoreObjData(STATEOBJ* record, const void* data, DWORD length, DWORD flags);
// TRUE when there is no record, the length differs, exactly one of the two
// data pointers is null, or the bytes differ.
BOOL STATEOBJ_Differs(const STATEOBJ* record, const void* data, DWORD length);
// Stores a new value with a private copy, creating the record when there is
// none; on failure the record is freed and null returned.
STATEOBJ* STATEOBJ_Update(STATEOBJ* record, const void* data, DWORD length);
STATEOBJ* STATEOBJ_UpdateEx(STATEOBJ* record, const void* data, DWORD length, DWORD flags);
// Frees the record and its private copy; returns null.
STATEOBJ* STATEOBJ_Delete(STATEOBJ* record);
