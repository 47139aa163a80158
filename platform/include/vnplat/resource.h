// Resources of a loaded module: blocks of bytes that a module carries,
// found by a type and an integer name. A module registers its table when it
// attaches (the bytes are the module's own data); the resources last as long
// as the module, and a lookup through another module's handle finds nothing.
#pragma once

#include "vnplat/types.h"

typedef HANDLE HRSRC;

// An integer resource name or type as the resource functions take it.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

namespace vn {
// One entry of a module's resource table.
struct ResourceEntry {
    WORD type;
    WORD name;
    const BYTE* data;
    DWORD size;
};
// Registers the table under the module (an entry of the same type and name
// replaces the earlier one). FALSE for module 0 or an empty table.
VNPLAT_API BOOL RegisterModuleResources(HMODULE module, const ResourceEntry* entries, size_t count);
// Drops every resource of the module (FreeLibrary does this when the module
// goes away).
VNPLAT_API void DropModuleResources(HMODULE module);
}  // namespace vn

extern "C" {
// The resource of that integer name and type in the module, or 0 with
// ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND. String
// names and types are not supported and find nothing.
VNPLAT_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The handle of the found resource's bytes; 0 when the resource is not the
// module's.
VNPLAT_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The bytes of a loaded resource (read-only, valid while the module is
// loaded), or null.
VNPLAT_API const void* LockResource(HGLOBAL loaded);
// The byte count of the module's resource, 0 when it is not the module's.
VNPLAT_API DWORD SizeofResource(HMODULE module, HRSRC resource);

// Multiplies in 64 bits and divides, rounding half away from zero; -1 for a
// zero divisor or a result outside 32 bits.
VNPLAT_API INT MulDiv(INT number, INT numerator, INT denominator);
}
