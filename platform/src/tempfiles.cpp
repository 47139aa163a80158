// Reopening a private file without following links. The file is opened once
// with O_NOFOLLOW, checked to be a regular file, and then opened again
// through the process's own descriptor of it (/proc/self/fd/N), which names
// exactly that file whatever happens to its path meanwhile. The second open
// goes through CreateFileW, so the handle is an ordinary file handle.
#include "vnplat/tempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/strings.h"

extern "C" {

HANDLE VnOpenFileNoFollowW(LPCWSTR name, DWORD access) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = vnplat::NativePath(name);
    // Read-only is enough to pin the file; the access asked is applied by
    // the second open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        SetLastError(e == ENOENT ? ERROR_FILE_NOT_FOUND : e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string self = vn::FromUtf8("/proc/self/fd/" + std::to_string(fd));
    const HANDLE h = CreateFileW(self.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    const DWORD error = GetLastError();
    close(fd);
    SetLastError(h == INVALID_HANDLE_VALUE ? error : NO_ERROR);
    return h;
}

}  // extern "C"
