// Loading shared libraries at run time.
#pragma once

#include "vnplat/types.h"

extern "C" {
// A name ending in ".DLL" (any case) is tried with the ending ".so" first,
// then as given. A name without a directory is looked for beside the
// executable, then through the system's library search. Loading a module
// twice gives the same handle and counts a reference.
VNPLAT_API HMODULE LoadLibraryW(LPCWSTR name);
VNPLAT_API HMODULE LoadLibraryA(LPCSTR name);
VNPLAT_API BOOL FreeLibrary(HMODULE module);
// Finds only symbols that the module itself defines, never one of its
// dependencies. A decorated standard-call name "_Name@N" is looked up as
// "Name".
VNPLAT_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The handle of a module already loaded under that name (no reference), or 0.
VNPLAT_API HMODULE GetModuleHandleW(LPCWSTR name);
}

namespace vn {
// The handle that stands for the module containing an address (for code
// that asks for its own module), registering it when new. 0 when unknown.
VNPLAT_API HMODULE ModuleOfAddress(const void* address);
}
