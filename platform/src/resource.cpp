// Module resources and MulDiv.
#include "vnplat/resource.h"

#include <map>
#include <mutex>
#include <tuple>

#include "vnplat/kernel.h"
#include "vnplat/memory.h"

namespace {

// Keeps a process-wide table of resources that modules register as pointers to their data, and
// answers the Win32 resource calls from it. RegisterModuleResources must run before anything can
// be found. FindResourceW then turns a type and name into one handle, LoadResource trades that for
// a second handle, and LockResource turns the second into the data pointer. One mutex guards both
// maps, which change together so that a handle in byHandle leads to an entry in byName. MulDiv
// stands apart and uses no shared state.
struct Resource {
    HMODULE module;
    const BYTE* data;
    DWORD size;
    HRSRC found;     // what FindResourceW gives
    HGLOBAL loaded;  // what LoadResource gives
};

struct ResourceTable {
    std::mutex lock;
    std::map<std::tuple<HMODULE, WORD, WORD>, Resource> byName;
    std::map<HANDLE, std::tuple<HMODULE, WORD, WORD>> byHandle;  // both handles of each entry
};

// The table is allocated once, on first use, and is not destroyed, so calls made from static
// destructors still find it.
ResourceTable& Table() {
    static ResourceTable* t = new ResourceTable;  // lives to process exit
    return *t;
}

// The entry behind a handle, or null; the caller holds the lock.
const Resource* Lookup(ResourceTable& t, HANDLE h) {
    auto it = t.byHandle.find(h);
    if (it == t.byHandle.end()) return nullptr;
    // The handle leads to the key and the key to the entry. The pointer returned stays valid only
    // while the lock is held, since a drop may erase the entry.
    auto r = t.byName.find(it->second);
    return r == t.byName.end() ? nullptr : &r->second;
}

}  // namespace

namespace vn {

// Stores the data pointers without copying the bytes, so the data must outlive the registration.
// On a failed handle allocation the entries handled before it stay registered.
BOOL RegisterModuleResources(HMODULE module, const ResourceEntry* entries, size_t count) {
    if (module == 0 || entries == nullptr || count == 0) return FALSE;
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    for (size_t i = 0; i < count; ++i) {
        const auto key = std::make_tuple(module, entries[i].type, entries[i].name);
        auto it = t.byName.find(key);
        if (it != t.byName.end()) {
            // Registering a known key again replaces its data and size but keeps both handles, so
            // handles already given out now lead to the new data.
            it->second.data = entries[i].data;
            it->second.size = entries[i].size;
            continue;
        }
        const HRSRC found = VnNewHandleNumber();
        const HGLOBAL loaded = VnNewHandleNumber();
        if (found == 0 || loaded == 0) return FALSE;
        t.byName.emplace(key, Resource{module, entries[i].data, entries[i].size, found, loaded});
        t.byHandle.emplace(found, key);
        t.byHandle.emplace(loaded, key);
    }
    return TRUE;
}

void DropModuleResources(HMODULE module) {
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto it = t.byName.begin(); it != t.byName.end();) {
        if (it->second.module != module) {
            ++it;
            continue;
        }
        // Both handles go before the entry does, because their numbers are read from it.
        t.byHandle.erase(it->second.found);
        t.byHandle.erase(it->second.loaded);
        it = t.byName.erase(it);
    }
}

}  // namespace vn

extern "C" {

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // An integer resource name is a number carried in the pointer value, so it is taken from the
    // pointer and never dereferenced.
    const WORD n = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    const WORD ty = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byName.find(std::make_tuple(module, ty, n));
    if (it != t.byName.end()) return it->second.found;
    bool typeKnown = false;
    // Only a miss pays for this scan, which tells an unknown type from a known type without that
    // name.
    for (auto& [key, r] : t.byName)
        if (std::get<0>(key) == module && std::get<1>(key) == ty) typeKnown = true;
    SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    const Resource* r = Lookup(t, resource);
    // Both handles of an entry lead to it, so comparing with found turns away a loaded handle
    // passed in its place.
    if (r == nullptr || r->module != module || r->found != resource) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return r->loaded;
}

const void* LockResource(HGLOBAL loaded) {
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    const Resource* r = Lookup(t, loaded);
    if (r == nullptr || r->loaded != loaded) return nullptr;
    return r->data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    const Resource* r = Lookup(t, resource);
    if (r == nullptr || r->module != module || r->found != resource) return 0;
    return r->size;
}

// Rounds halves away from zero: for -7, 1, 2 the magnitudes are 7 and 2, (7 + 1) / 2 gives 4, and
// the sign makes it -4. A result of -1 can be a true quotient as well as the error answer.
INT MulDiv(INT number, INT numerator, INT denominator) {
    if (denominator == 0) return -1;
    const LONGLONG product = static_cast<LONGLONG>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    // Negating in unsigned arithmetic gives the magnitude without signed overflow.
    const ULONGLONG p = product < 0 ? 0 - static_cast<ULONGLONG>(product) : static_cast<ULONGLONG>(product);
    const ULONGLONG d = denominator < 0 ? 0 - static_cast<ULONGLONG>(static_cast<LONGLONG>(denominator))
                                        : static_cast<ULONGLONG>(denominator);
    const ULONGLONG q = (p + d / 2) / d;
    // The negative side reaches one further than the positive: 2147483648 is accepted as
    // -2147483648 but is out of range as a positive result.
    if (negative ? q > 0x80000000ull : q > 0x7FFFFFFFull) return -1;
    return negative ? static_cast<INT>(0 - static_cast<LONGLONG>(q)) : static_cast<INT>(q);
}

}  // extern "C"
