// Shared internals of the platform stand-in.
#pragma once

#include <functional>
#include <string>

#include "vnplat/types.h"

namespace vnplat {
// Path of a loaded module, "" when the handle is unknown.
std::string ModulePath(HMODULE module);

// Objects behind handles that CloseHandle closes (files, mappings).
// Returns the new handle, 0 when numbers ran out.
HANDLE RegisterCloseable(std::function<void()> closer);
bool CloseCloseable(HANDLE h);

// Native path of a wide path.
std::string NativePath(LPCWSTR path);
}  // namespace vnplat
