// The machine root: the folder that stands for the Windows machine.
#pragma once

#include <string>

#include "vnplat/types.h"

// Layout under the root: windows/ (the Windows directory), windows/fonts/,
// drivers/ (the printer-driver directory, with its "2" sub-folder), temp/,
// printers/NAME/.
namespace vn {
// VARNO_ROOT, else $HOME/.local/share/varno; the folders are made on first use.
VNPLAT_API std::string MachineRoot();
VNPLAT_API std::string WindowsDir();
VNPLAT_API std::string FontsDir();
VNPLAT_API std::string DriversDir();
VNPLAT_API std::string TempDir();
VNPLAT_API std::string PrintersDir();
// Forgets the cached root so that a changed VARNO_ROOT takes effect (tests).
VNPLAT_API void ResetMachineRoot();
// The native path separator used wherever the system joins with a backslash.
constexpr char kPathSep = '/';
constexpr WCHAR kPathSepW = u'/';
}  // namespace vn

extern "C" {
// Each returns the length without the terminator; when the buffer is too
// small, the needed size including the terminator, with nothing copied.
VNPLAT_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
VNPLAT_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
// The temporary folder with a trailing separator.
VNPLAT_API DWORD GetTempPathW(DWORD size, LPWSTR buffer);
}
