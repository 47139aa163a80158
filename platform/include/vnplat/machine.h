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
// For a path inside the machine root: one line naming the first folder on
// the way to it that is a symbolic link leading out of the root, so that a
// write there would land outside it; empty when none does (or the path lies
// outside the root). The root itself may be a link, and so may a folder
// that leads to another folder of the root; the path's last part is not
// looked at (a link there is the file's own business). The platform's
// calls that write, remove, rename or make files and folders refuse such a
// path (ERROR_ACCESS_DENIED, errno EACCES), and vn::StoreProblem then names
// the link.
VNPLAT_API std::string FolderLinkOutOfRoot(const std::string& path);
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
