// Global memory handles and the process-wide pointer registry.
#pragma once

#include "vnplat/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = 0x2000;

extern "C" {
// Every block is zero-filled whatever the flags say, and its handle is a
// number below 2^32 that is never handed out again in this process. A size
// of 0 gives a valid handle to an empty block. Failure: 0 and
// ERROR_NOT_ENOUGH_MEMORY.
VNPLAT_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Locking gives the block's address (stable until GlobalReAlloc) and counts
// the lock; an unknown handle gives NULL and ERROR_INVALID_HANDLE.
VNPLAT_API LPVOID GlobalLock(HGLOBAL h);
// TRUE while the block stays locked; FALSE with last error 0 when the lock
// count reached 0, FALSE with ERROR_NOT_LOCKED when it was not locked.
VNPLAT_API BOOL GlobalUnlock(HGLOBAL h);
// Returns 0 on success, the handle itself on failure (unknown handle).
VNPLAT_API HGLOBAL GlobalFree(HGLOBAL h);
VNPLAT_API SIZE_T GlobalSize(HGLOBAL h);
// Resizes keeping the handle; new bytes are zero-filled. Returns the handle
// or 0 (the old block stays valid on failure).
VNPLAT_API HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags);
// The handle of a block from the address that GlobalLock gave, or 0.
VNPLAT_API HGLOBAL GlobalHandle(LPCVOID p);
VNPLAT_API UINT GlobalFlags(HGLOBAL h);  // the lock count in the low byte

// Pointer registry: a 32-bit id for a pointer that must sit in a fixed
// layout. The same pointer registered twice gets two ids. Id 0 is null, and an
// unknown or released id reads as null.
VNPLAT_API DWORD VnPtrRegister(void* p);
VNPLAT_API void* VnPtrLookup(DWORD id);
VNPLAT_API void VnPtrRelease(DWORD id);

// Number of live memory blocks, for leak checks in tests.
VNPLAT_API size_t VnGlobalLiveCount();
}

// Handle numbers are shared by every kind of handle the platform gives out.
// Returns 0 when the 32-bit number space is used up.
extern "C" VNPLAT_API DWORD VnNewHandleNumber();
// Test hook: move the next handle number (only forward).
extern "C" VNPLAT_API void VnTestSetNextHandleNumber(DWORD next);

namespace vn {
// A moveable, zero-filled block locked at once, for memory that stays locked
// for its whole life; NULL when it cannot be had.
inline void* AllocLocked(SIZE_T bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (!h) return nullptr;
    void* p = GlobalLock(h);
    if (!p) GlobalFree(h);
    return p;
}
// Unlocks and frees a block from AllocLocked; NULL does nothing.
inline void FreeLocked(const void* p) {
    if (!p) return;
    HGLOBAL h = GlobalHandle(p);
    if (!h) return;
    GlobalUnlock(h);
    GlobalFree(h);
}
}  // namespace vn
