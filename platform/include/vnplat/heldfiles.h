// Held files: the temporary files of a running job (sort files, a value
// being written, an install's staged copies) carry a shared lock (flock) on
// an open descriptor for as long as they are in use. A file of a temporary
// kind that nobody holds was left by a process that died, and a sweep may
// remove it; a held file is never removed.
//
// A file is made, and its lock taken, while the folder itself is locked
// shared; a sweep locks the folder exclusively. So a sweep never sees a file
// between its creation and its lock. The locks go with the process: a killed
// job's files are unheld at once.
#pragma once

#include <string>

#include "vnplat/types.h"

namespace vn {
// Creates `path` exclusively (never through an existing file or link), open
// for reading and writing with this mode, and holds it. The descriptor, or
// -1 with errno set. Closing the descriptor lets the file go. Each call
// that makes or removes files refuses (EACCES) a folder of the machine root
// that a symbolic link leads out of it (vn::FolderLinkOutOfRoot).
VNPLAT_API int CreateHeldFile(const std::string& path, unsigned mode);
// As CreateHeldFile for a name made from `pathTemplate`, whose last six
// characters are "XXXXXX" and are replaced (as mkstemp does; mode 0600).
VNPLAT_API int CreateHeldTempFile(std::string& pathTemplate);
// Makes `linkPath` a new hard link to the existing file `target` and holds
// it (a read-only descriptor of the file); -1 with errno set on failure.
VNPLAT_API int LinkHeldFile(const std::string& target, const std::string& linkPath);
// Removes each regular file directly in `dir` whose name `isTemporary`
// accepts and that no process holds. Symbolic links and other kinds are
// left alone. Skipped (0) while another process makes or sweeps files in
// the folder. The number of files removed.
VNPLAT_API int RemoveUnheldFiles(const std::string& dir, bool (*isTemporary)(const char* name));
}  // namespace vn

extern "C" {
// CreateHeldFile for the platform's file handles: a new file (mode 0600)
// that serves ReadFile, WriteFile, SetFilePointer and CloseHandle like one
// from CreateFileW, held until its handle is closed. INVALID_HANDLE_VALUE,
// with ERROR_FILE_EXISTS when the name is taken, on failure.
VNPLAT_API HANDLE VnCreateHeldFileW(LPCWSTR name);
}
