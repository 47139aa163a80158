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

// Takes an open descriptor of a regular file as a file handle that
// CloseHandle closes; 0 when handle numbers ran out (the descriptor stays
// the caller's).
HANDLE AdoptFile(int fd);

// The machine root's path, without making the folder.
std::string MachineRootName();

// Native path of a wide path.
std::string NativePath(LPCWSTR path);
}  // namespace vnplat
