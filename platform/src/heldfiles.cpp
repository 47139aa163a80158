// Held files: making temporary files that carry a lock while in use, and
// the sweep that removes those whose process is gone.
#include "vnplat/heldfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "internal.h"
#include "vnplat/kernel.h"

namespace {

// The folder of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A lock on a folder itself: shared while a file is made and held, exclusive
// for a sweep. A folder that cannot be opened gives no lock; making a file
// in it then fails on its own.
class FolderLock {
public:
    FolderLock(const std::string& dir, int operation) {
        fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        int rc;
        while ((rc = flock(fd_, operation)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Takes the holder's lock on a new descriptor, or closes it.
int Hold(int fd) {
    if (fd < 0) return -1;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

namespace vn {

int CreateHeldFile(const std::string& path, unsigned mode) {
    if (!vnplat::WriteStaysInRoot(path)) return -1;
    FolderLock folder(FolderOf(path), LOCK_SH);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    const int held = Hold(fd);
    if (fd >= 0 && held < 0) unlink(path.c_str());
    return held;
}

int CreateHeldTempFile(std::string& pathTemplate) {
    if (!vnplat::WriteStaysInRoot(pathTemplate)) return -1;
    FolderLock folder(FolderOf(pathTemplate), LOCK_SH);
    const int fd = mkostemp(pathTemplate.data(), O_CLOEXEC);
    const int held = Hold(fd);
    if (fd >= 0 && held < 0) unlink(pathTemplate.c_str());
    return held;
}

int LinkHeldFile(const std::string& target, const std::string& linkPath) {
    if (!vnplat::WriteStaysInRoot(linkPath)) return -1;
    FolderLock folder(FolderOf(linkPath), LOCK_SH);
    if (link(target.c_str(), linkPath.c_str()) != 0) return -1;
    const int held = Hold(open(linkPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (held < 0) {
        const int e = errno;
        unlink(linkPath.c_str());
        errno = e;
    }
    return held;
}

int RemoveUnheldFiles(const std::string& dir, bool (*isTemporary)(const char* name)) {
    if (!isTemporary || !vnplat::WriteStaysInRoot(dir + "/")) return 0;
    FolderLock folder(dir, LOCK_EX | LOCK_NB);
    if (!folder.Held()) return 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (!isTemporary(e->d_name)) continue;
        const std::string path = dir + "/" + e->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        // The exclusive probe fails while any holder keeps its shared lock.
        // Nothing can make a file of this name meanwhile (the folder is
        // locked), and the name must still be the file probed.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    closedir(d);
    return removed;
}

}  // namespace vn

extern "C" {

HANDLE VnCreateHeldFileW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = vnplat::NativePath(name);
    const int fd = vn::CreateHeldFile(path, 0600);
    if (fd < 0) {
        SetLastError(errno == EEXIST || errno == ELOOP ? ERROR_FILE_EXISTS
                     : errno == ENOENT                 ? ERROR_PATH_NOT_FOUND
                     : errno == ENOSPC                 ? ERROR_DISK_FULL
                                                       : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE h = vnplat::AdoptFile(fd);
    if (!h) {
        close(fd);
        unlink(path.c_str());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(NO_ERROR);
    return h;
}

}  // extern "C"
