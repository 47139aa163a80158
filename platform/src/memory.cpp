// Global memory handles, handle numbers and the pointer registry.
#include "vnplat/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "vnplat/kernel.h"

namespace {

// Emulates Win32 global memory: a handle is a plain number that maps to a zeroed heap block, and a
// second map leads from the block's address back to its handle. The same counter numbers memory
// blocks, registered pointers and loaded modules, so one number never names two of them. The
// counter and the tables have separate locks, and no function here holds both at once.
// GlobalAlloc, GlobalReAlloc and GlobalFree change both block maps under one lock, which keeps
// them in step.
std::mutex g_numberLock;
// Held in 64 bits so that it can reach the 32-bit limit without wrapping back to numbers in use.
uint64_t g_nextNumber = 0x10;  // small numbers stay free so that stray constants never match

struct Block {
    BYTE* data;
    size_t size;
    UINT locks;
};

struct MemoryTable {
    std::mutex lock;
    std::unordered_map<DWORD, Block> blocks;
    std::unordered_map<const void*, DWORD> byAddress;
    std::unordered_map<DWORD, void*> pointers;
};

MemoryTable& Table() {
    static MemoryTable* t = new MemoryTable;  // lives to process exit
    return *t;
}

// The block of handle `h`, or NULL with ERROR_INVALID_HANDLE. The caller
// holds the table's lock.
Block* FindBlock(MemoryTable& t, HGLOBAL h) {
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

// malloc(0) may give NULL; every block gets at least one byte.
BYTE* AllocZeroed(size_t bytes) { return static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1)); }

}  // namespace

extern "C" {

DWORD VnNewHandleNumber() {
    std::lock_guard<std::mutex> g(g_numberLock);
    // INVALID_HANDLE_VALUE (0xFFFFFFFF) is never a handle.
    if (g_nextNumber >= 0xFFFFFFFFull) return 0;
    return static_cast<DWORD>(g_nextNumber++);
}

void VnTestSetNextHandleNumber(DWORD next) {
    std::lock_guard<std::mutex> g(g_numberLock);
    // Moves only forward, so a number already given out can't come back.
    if (next > g_nextNumber) g_nextNumber = next;
}

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
    if (bytes > 0x7FFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    BYTE* data = AllocZeroed(bytes);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    DWORD h = VnNewHandleNumber();
    if (!h) {
        // The block is in no table yet, so it must be freed here.
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.blocks[h] = Block{data, bytes, 0};
    t.byAddress[data] = h;
    return h;
}

LPVOID GlobalLock(HGLOBAL h) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    Block* b = FindBlock(t, h);
    if (!b) return nullptr;
    // Stops at 255, the width of the count that GlobalFlags reports.
    if (b->locks < 0xFF) ++b->locks;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    Block* b = FindBlock(t, h);
    if (!b) return FALSE;
    if (b->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // The last unlock returns FALSE with NO_ERROR. After two locks, the unlocks give TRUE, then
    // FALSE with NO_ERROR, then FALSE with ERROR_NOT_LOCKED.
    if (--b->locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    Block* b = FindBlock(t, h);
    // Failure hands the handle back; success returns 0.
    if (!b) return h;
    // Must come before the block's entry is erased, which ends the life of b.
    t.byAddress.erase(b->data);
    std::free(b->data);
    t.blocks.erase(h);
    return 0;
}

SIZE_T GlobalSize(HGLOBAL h) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    Block* b = FindBlock(t, h);
    return b ? b->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    Block* found = FindBlock(t, h);
    if (!found) return 0;
    // Attributes are not stored here, so the handle comes back unchanged and the size is ignored.
    if (flags & GMEM_MODIFY) return h;
    if (bytes > 0x7FFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Block& b = *found;
    // The new block is made before the old one is touched, so a failure leaves the old contents
    // valid. Zeroed memory covers growth: 4 bytes grown to 10 keep 4 and gain 6 zeros.
    BYTE* data = AllocZeroed(bytes);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::memcpy(data, b.data, b.size < bytes ? b.size : bytes);
    t.byAddress.erase(b.data);
    std::free(b.data);
    b.data = data;
    b.size = bytes;
    t.byAddress[data] = h;
    return h;
}

HGLOBAL GlobalHandle(LPCVOID p) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // Matches only the start of a block; an address inside one is not found.
    auto it = t.byAddress.find(p);
    if (it == t.byAddress.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second;
}

UINT GlobalFlags(HGLOBAL h) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) return 0x8000;  // GMEM_INVALID_HANDLE
    return it->second.locks & 0xFF;
}

size_t VnGlobalLiveCount() {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.blocks.size();
}

DWORD VnPtrRegister(void* p) {
    if (!p) return 0;
    DWORD id = VnNewHandleNumber();
    if (!id) return 0;
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.pointers[id] = p;
    return id;
}

void* VnPtrLookup(DWORD id) {
    if (!id) return nullptr;
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.pointers.find(id);
    return it == t.pointers.end() ? nullptr : it->second;
}

void VnPtrRelease(DWORD id) {
    MemoryTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.pointers.erase(id);
}

}  // extern "C"
