// Files, file mapping, bounded readers and the handle table that CloseHandle
// serves.
#include "vnplat/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "internal.h"
#include "vnplat/heldfiles.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// Carries out the Windows file, mapping and attribute calls on POSIX descriptors and paths. One
// table behind one mutex ties handle numbers to descriptors, copied file bytes and closers; a call
// looks its descriptor up under the lock and does its reading or writing after letting go.
// CloseHandle takes a handle's closer out of the table and runs it unlocked, because the closers
// lock the table themselves. Views are keyed by address and end with UnmapViewOfFile. The
// whole-file helpers at the end read within a bound, and replace a file through a temporary one
// and a rename that a store commit can defer.
struct HandleTable {
    std::mutex lock;
    std::unordered_map<HANDLE, std::function<void()>> closers;
    std::unordered_map<HANDLE, int> files;  // handle -> fd
    std::unordered_map<HANDLE, std::shared_ptr<std::vector<BYTE>>> mappings;
    std::unordered_map<const void*, std::shared_ptr<std::vector<BYTE>>> views;
};

// Allocated once and never freed, so that a handle closed from a static destructor at exit still
// finds the table and its mutex alive.
HandleTable& Table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

// Gives -1 for a handle that is unknown, closed or not a file, such as a mapping; callers turn
// that into ERROR_INVALID_HANDLE. The lock covers the lookup alone, so slow reads and writes do
// not hold up other handles.
int FdOf(HANDLE h) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.files.find(h);
    return it == t.files.end() ? -1 : it->second;
}

// Errors without a case of their own, EXDEV from a rename across file systems for one, come out as
// ERROR_INVALID_FUNCTION. EEXIST becomes ERROR_FILE_EXISTS, which CreateDirectoryW overrides.
DWORD ErrnoToError(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES: case EPERM: case EROFS: case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        default: return ERROR_INVALID_FUNCTION;
    }
}

// A FILETIME counts 100-nanosecond ticks from 1601 and a timespec counts from 1970, 11644473600
// seconds later. The Unix epoch itself becomes 116444736000000000, stored as high 0x019DB1DE and
// low 0xD53E8000. Nanoseconds below a full tick are dropped: 250 ns adds 2 ticks.
void FromTimespec(const timespec& ts, FILETIME* ft) {
    uint64_t v = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                 static_cast<uint64_t>(ts.tv_nsec) / 100u;
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

timespec ToTimespec(const FILETIME* ft) {
    uint64_t v = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    timespec ts;
    uint64_t secs = v / 10000000ull;
    // The subtraction is unsigned, so a time before 1970 would wrap to a huge value; its seconds
    // are held at 0 instead.
    ts.tv_sec = static_cast<time_t>(secs >= 11644473600ull ? secs - 11644473600ull : 0);
    ts.tv_nsec = static_cast<long>((v % 10000000ull) * 100u);
    return ts;
}

// Looks at the owner's write bit alone, not at whether this process could write. A missing path, a
// folder or a device is not read-only here, so callers may ask before they know that the file
// exists.
bool IsReadOnly(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// Takes a file handle's descriptor out of the table: -1 when it has none.
// Called by the handle's closer, without the table's lock held.
int TakeDescriptor(HANDLE h) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.files.find(h);
    if (it == t.files.end()) return -1;
    const int f = it->second;
    // The entry goes before the caller closes the descriptor. The kernel may hand the same number
    // out again right after the close, and a stale entry would then lead this handle to another
    // file.
    t.files.erase(it);
    return f;
}

}  // namespace

namespace vnplat {

// The closer runs at most once, on the thread that closes the handle and without the table's lock,
// so it may use the table. Returns 0, with nothing registered, when no handle number can be had.
HANDLE RegisterCloseable(std::function<void()> closer) {
    HANDLE h = VnNewHandleNumber();
    if (!h) return 0;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.closers[h] = std::move(closer);
    return h;
}

bool CloseCloseable(HANDLE h) {
    std::function<void()> closer;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.closers.find(h);
        if (it == t.closers.end()) return false;
        // Moved out and erased under the lock, then called after it is released. The mutex is not
        // recursive, so a closer that calls TakeDescriptor would deadlock if it ran inside this
        // block. Of two threads closing one handle, the second finds no entry and gets false.
        closer = std::move(it->second);
        t.closers.erase(it);
    }
    if (closer) closer();
    return true;
}

// On success the handle owns the descriptor and closing the handle closes it. When 0 is returned
// the descriptor has not been closed and is still the caller's.
HANDLE AdoptFile(int fd) {
    const HANDLE h = VnNewHandleNumber();
    if (!h) return 0;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.files[h] = fd;
    t.closers[h] = [h] {
        const int f = TakeDescriptor(h);
        if (f >= 0) close(f);
    };
    return h;
}

std::string NativePath(LPCWSTR path) { return vn::ToUtf8(path); }

}  // namespace vnplat

extern "C" {

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD flags, HANDLE) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = vnplat::NativePath(name);
    bool wantWrite = (access & GENERIC_WRITE) != 0;
    bool wantRead = (access & GENERIC_READ) != 0 || !wantWrite;
    // Access with neither read nor write asked for opens read-only, as O_RDONLY is the least that
    // open offers. Write alone gives O_WRONLY, and both bits give O_RDWR.
    int oflags = O_CLOEXEC | (wantWrite ? (wantRead && (access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY);
    // Asked before the open, because afterwards a file just created looks like one that was there.
    // The answer decides the read-only refusal, whether the read-only attribute is applied, and
    // ERROR_ALREADY_EXISTS at the end.
    bool exists = vn::FileExists(path);
    switch (disposition) {
        case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: oflags |= O_CREAT; break;
        case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    // Checked by hand since the mode bits do not stop a privileged process, for which open would
    // succeed. The truncating dispositions count as writing even when only read access was asked
    // for.
    if (exists && (wantWrite || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
        IsReadOnly(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // POSIX leaves O_TRUNC with O_RDONLY undefined, so a truncating open without write access is
    // widened to O_RDWR.
    if ((oflags & O_TRUNC) && !wantWrite) oflags = (oflags & ~O_ACCMODE) | O_RDWR;
    // Whatever may create, empty or delete the file has to stay in the root. Delete-on-close is
    // included because its unlink comes later in the closer, where nothing is checked again.
    if ((wantWrite || (oflags & (O_CREAT | O_TRUNC)) != 0 || (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) &&
        !vnplat::WriteStaysInRoot(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    mode_t mode = (flags & FILE_ATTRIBUTE_TEMPORARY) || disposition == CREATE_NEW ? 0600 : 0644;
    // Only regular files are files here: a folder, FIFO or device is
    // refused. The open does not block, so that a FIFO without a writer
    // cannot hold the caller before it is refused.
    int fd = open(path.c_str(), oflags | O_NONBLOCK, mode);
    if (fd < 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking mode was wanted for the open alone; the descriptor goes back to blocking before
    // anyone reads or writes through it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Permissions are tested when a file is opened, so the descriptor already held keeps its write
    // access and the creator can still fill the new read-only file.
    if ((flags & FILE_ATTRIBUTE_READONLY) && !exists) fchmod(fd, 0444);
    bool deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    HANDLE h = VnNewHandleNumber();
    if (!h) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.files[h] = fd;
    // The path is captured by value because the handle outlives this call. On closing, the
    // descriptor goes first and then the name, and the unlink acts on whatever the path names at
    // that time.
    t.closers[h] = [h, path, deleteOnClose] {
        const int f = TakeDescriptor(h);
        if (f >= 0) close(f);
        if (deleteOnClose) unlink(path.c_str());
    };
    // Success sets the last error too: a caller of OPEN_ALWAYS or CREATE_ALWAYS learns only from
    // here whether the file was already there.
    SetLastError(exists && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : NO_ERROR);
    return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    if (read) *read = 0;
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (toRead && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t done = 0;
    // A single read may return less than asked, so the loop goes on until the buffer is full or
    // the file ends. Reaching the end is success with a smaller count: asking for 100 bytes with
    // 30 left gives TRUE and 30, and the next call TRUE and 0.
    while (done < toRead) {
        ssize_t n = ::read(fd, static_cast<BYTE*>(buffer) + done, toRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ERROR_READ_FAULT);
            if (read) *read = static_cast<DWORD>(done);
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (read) *read = static_cast<DWORD>(done);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    if (written) *written = 0;
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (toWrite && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t done = 0;
    // Short writes are continued from where they stopped. On failure the count tells how many
    // bytes did reach the file, and the file position has moved by as much.
    while (done < toWrite) {
        ssize_t n = ::write(fd, static_cast<const BYTE*>(buffer) + done, toWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            if (written) *written = static_cast<DWORD>(done);
            return FALSE;
        }
        done += static_cast<size_t>(n);
    }
    if (written) *written = static_cast<DWORD>(done);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part the low one is unsigned: high 0 and low -1 mean 4294967295 forward, while
    // high -1 and low -10 mean 10 back. Without a high part the low one keeps its own sign, so -1
    // is one byte back.
    int64_t dist = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<DWORD>(distance))
                                : static_cast<int64_t>(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The pointer moves only to a place that is not before the start; the
    // sort files ask for the current place on every marker, so a move of
    // nothing from it costs one system call and moving to it none more.
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = lseek(fd, 0, SEEK_CUR);
    } else if (whence == SEEK_END) {
        struct stat st;
        base = fstat(fd, &st) == 0 ? st.st_size : -1;
    }
    if (base < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The target is worked out before anything moves, so a refused seek leaves the position as it
    // was. In a file of 100 bytes, -101 from the end gives -1 and is refused, and -100 gives 0 and
    // is allowed.
    if (base + dist < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = whence == SEEK_CUR && dist == 0 ? base : lseek(fd, static_cast<off_t>(base + dist), SEEK_SET);
    if (pos < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER, as at 4294967295.
    // Callers tell the two apart by the last error, which therefore has to be cleared on success.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(pos);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    int fd = FdOf(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    SetLastError(NO_ERROR);
    // Only the low 32 bits: a file of 5 GiB returns 0x40000000 with 1 in the high part. As with
    // SetFilePointer, the cleared last error separates a real size from INVALID_FILE_SIZE.
    return static_cast<DWORD>(st.st_size);
}

BOOL SetEndOfFile(HANDLE file) {
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The current position becomes the length: the file is cut there, or extended with zero bytes
    // when the position lies past its end.
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(fd, pos) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return fsync(fd) == 0 ? TRUE : FALSE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
    int fd = FdOf(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The time given as creation is the inode's change time, which a chmod or rename also moves.
    // SetFileTime ignores its creation argument to match, as that time cannot be set.
    if (creation) FromTimespec(st.st_ctim, creation);
    if (access) FromTimespec(st.st_atim, access);
    if (write) FromTimespec(st.st_mtim, write);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    timespec ts[2];
    // UTIME_OMIT makes futimens leave that time alone, so a null argument means unchanged. The
    // seconds beside it are ignored and need no value.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    if (access) ts[0] = ToTimespec(access);
    if (write) ts[1] = ToTimespec(write);
    if (futimens(fd, ts) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    uint64_t x = (static_cast<uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    uint64_t y = (static_cast<uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : (x > y ? 1 : 0);
}

BOOL CloseHandle(HANDLE h) {
    if (vnplat::CloseCloseable(h)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL DeleteFileW(LPCWSTR name) {
    std::string path = vnplat::NativePath(name);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Removing a name on POSIX depends on the folder's permissions and not on the file's, so
    // unlink would delete a read-only file without complaint; the refusal has to be made here.
    if (IsReadOnly(path) || !vnplat::WriteStaysInRoot(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    std::string a = vnplat::NativePath(from), b = vnplat::NativePath(to);
    if (!vnplat::WriteStaysInRoot(a) || !vnplat::WriteStaysInRoot(b)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // rename silently replaces an existing target, so that case is refused beforehand. Both ends
    // must lie in the root, because a move removes a name at one and adds a name at the other.
    if (vn::FileExists(b)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (rename(a.c_str(), b.c_str()) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    std::string b = vnplat::NativePath(to);
    if (failIfExists && vn::FileExists(b)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    if (IsReadOnly(b)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<BYTE> data;
    // The source is held in memory whole, up to 2147483647 bytes. The target is then replaced by
    // WriteFileAtomic, which makes the root check for this call and leaves the old target in place
    // when writing fails.
    if (!vn::ReadFileBounded(vnplat::NativePath(from), 0x7FFFFFFF, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!vn::WriteFileAtomic(b, data.data(), data.size())) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, void*) {
    std::string path = vnplat::NativePath(name);
    if (!vnplat::WriteStaysInRoot(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (mkdir(path.c_str(), 0755) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
    struct stat st;
    std::string path = vnplat::NativePath(name);
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
    struct stat st;
    std::string path = vnplat::NativePath(name);
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    // Read-only clears all three write bits, and its opposite gives back just the owner's, the one
    // IsReadOnly looks at. A mode of 0664 thus becomes 0444 and then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (chmod(path.c_str(), mode) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

UINT GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (!dir || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string d = vnplat::NativePath(dir);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (!vnplat::WriteStaysInRoot(d + "/")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::string pre = vn::ToUtf8(std::u16string(prefix ? prefix : u"").substr(0, 3));
    // A number given by the caller is used as it stands and no file is created. With 0, the
    // process id mixed with the tick count picks a starting point, and up to 65536 numbers are
    // tried, wrapping at 0xFFFF and skipping 0: from 0xFFFE come FFFE, FFFF, 1. A prefix "abcd"
    // with number 0x1F gives "abc1F.TMP".
    UINT start = unique ? unique : (static_cast<UINT>(getpid()) ^ GetTickCount()) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT n = unique ? unique : ((start + i) & 0xFFFF);
        if (!n) continue;
        char name[32];
        std::snprintf(name, sizeof(name), "%X.TMP", n);
        std::string path = d + "/" + pre + name;
        if (unique) {
            std::u16string w = vn::FromUtf8(path);
            if (w.size() >= MAX_PATH) break;
            lstrcpyW(out, w.c_str());
            return n;
        }
        // O_EXCL makes the test and the creation one step, so two processes cannot both get the
        // same name. The empty file stays behind to reserve it; EEXIST moves on to the next number
        // and another error ends the search.
        int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            std::u16string w = vn::FromUtf8(path);
            if (w.size() >= MAX_PATH) {
                unlink(path.c_str());
                break;
            }
            lstrcpyW(out, w.c_str());
            return n;
        }
        if (errno != EEXIST) {
            SetLastError(ErrnoToError(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

HANDLE CreateFileMappingW(HANDLE file, void*, DWORD, DWORD, DWORD, LPCWSTR) {
    int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The mapping is a snapshot taken now: later changes to the file do not show in it, and
    // nothing written to a view goes back. pread leaves the handle's file position alone.
    auto data = std::make_shared<std::vector<BYTE>>(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data->size()) {
        ssize_t n = pread(fd, data->data() + done, data->size() - done, static_cast<off_t>(done));
        // A file that shrank after it was measured ends early with 0 bytes, which counts as a read
        // fault, so no mapping has a tail that was never read.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            SetLastError(ERROR_READ_FAULT);
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    HANDLE h = VnNewHandleNumber();
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.mappings[h] = data;
    t.closers[h] = [h] {
        HandleTable& tt = Table();
        std::lock_guard<std::mutex> g2(tt.lock);
        tt.mappings.erase(h);
    };
    return h;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.mappings.find(mapping);
    if (it == t.mappings.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t off = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    // An offset equal to the size is allowed and yields a view of the extra byte alone. The length
    // argument is ignored: a view runs to the end of the mapping, so 10 bytes mapped from offset 4
    // give 6 bytes and the added zero.
    if (off > it->second->size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Each view is its own copy so that it can outlive the mapping handle.
    auto view = std::make_shared<std::vector<BYTE>>(it->second->begin() + static_cast<ptrdiff_t>(off),
                                                    it->second->end());
    view->push_back(0);  // a view of an empty file still has an address
    // Taken after the push_back, which may move the bytes. From here on the vector does not
    // change, so the address is valid until UnmapViewOfFile erases it.
    void* p = view->data();
    t.views[p] = view;
    return p;
}

BOOL UnmapViewOfFile(LPCVOID view) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    if (t.views.erase(view) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"

namespace vn {

bool ReadFileBounded(const std::string& path, size_t maxBytes, std::vector<BYTE>& out) {
    // Emptied first and filled only by the swap at the end, so on failure the caller sees no
    // bytes, neither old nor partial.
    out.clear();
    // A file that the thread's open store commit replaces reads as the
    // commit will leave it.
    const std::string* staged = vnplat::StagedTemp(path);
    // Opened without blocking, so that a FIFO cannot hold the reader; only
    // a regular file is read.
    int fd = open((staged ? *staged : path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
        close(fd);
        return false;
    }
    std::vector<BYTE> data;
    // Room for the file as measured, so that a long file is not copied as
    // the vector grows; a file that grows meanwhile still reads whole.
    data.reserve(static_cast<size_t>(st.st_size));
    BYTE buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (n == 0) break;
        // The bound is tested again while reading, since the file may have grown after fstat.
        // Exactly maxBytes is still accepted.
        if (data.size() + static_cast<size_t>(n) > maxBytes) {
            close(fd);
            return false;
        }
        data.insert(data.end(), buf, buf + n);
    }
    close(fd);
    out.swap(data);
    return true;
}

namespace {
std::mutex g_failLock;

// "<name>.tmp" and the six letters or digits of a temporary name.
bool IsAtomicWriteTemporary(const char* name) {
    // Ten characters of suffix and at least one before them. "a.tmpAb12Cd" has 11 and passes;
    // ".tmpAb12Cd" has 10 and does not.
    const size_t n = std::strlen(name);
    if (n < 11 || std::memcmp(name + n - 10, ".tmp", 4) != 0) return false;
    for (size_t i = n - 6; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The folder of a write into the machine root, whose temporary files that
// crashed writes left (those no running write holds) the write removes
// first; empty for a write elsewhere: those folders' files are not the
// system's.
std::string SweptFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "";
    const std::string dir = path.substr(0, slash);
    const std::string root = vnplat::MachineRootName();
    // The name has to match up to a folder boundary: with a root of "/vn", "/vn" and "/vn/store"
    // count as inside, while "/vnx" does not, as the character after the prefix is no slash.
    if (root.size() < 2 || dir.compare(0, root.size(), root) != 0 ||
        (dir.size() > root.size() && dir[root.size()] != '/'))
        return "";
    return dir;
}
std::function<void()> g_beforeSweep;
// Negative means no failure is planned. This and the hook above it are shared by all threads under
// g_failLock, and one call of WriteFileAtomic uses both up.
long long g_failAfter = -1;
}  // namespace

void TestBeforeAtomicWriteSweep(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(g_failLock);
    g_beforeSweep = std::move(hook);
}

void TestFailNextAtomicWrite(long long afterBytes) {
    std::lock_guard<std::mutex> g(g_failLock);
    g_failAfter = afterBytes;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size) {
    long long failAfter;
    std::function<void()> beforeSweep;
    {
        std::lock_guard<std::mutex> g(g_failLock);
        failAfter = g_failAfter;
        g_failAfter = -1;
        // Swapped out, so the hook serves one write and is not run under g_failLock, where a hook
        // that arms another test would deadlock.
        beforeSweep.swap(g_beforeSweep);
    }
    // A limit of 3 on a write of 10 bytes cuts it to 3, leaves the temporary file and returns
    // false. A limit of 10 or more cuts nothing, so the write goes on as usual.
    if (failAfter >= 0 && static_cast<unsigned long long>(failAfter) < size) size = static_cast<size_t>(failAfter);
    else failAfter = -1;
    // Replacing a file is deleting it: a read-only one stays as it is.
    if (IsReadOnly(path)) {
        errno = EACCES;
        return false;
    }
    if (!vnplat::WriteStaysInRoot(path)) return false;
    // A commit that a killed process left is finished first, and under the
    // same hold of the store's lock the folder is swept: a sweep would take
    // the temporary files of a commit whose journal it has not seen for
    // leftovers.
    const std::string dir = SweptFolder(path);
    // A file outside the store does not wait on it.
    if (dir.empty()) vnplat::SettleStoreCommit();
    else if (!vnplat::SettleAndSweep(dir, IsAtomicWriteTemporary, beforeSweep)) {
        errno = EAGAIN;
        return false;
    }
    std::string tmp = path + ".tmpXXXXXX";
    // Held until it is renamed into place, so that another process's sweep
    // never takes it for the leftover of a crashed write.
    // A failed write into the store keeps the system's reason for the
    // user; one elsewhere is its caller's to report.
    const auto failed = [&](int error) {
        // The error comes in as a value because unlink and close, which run before this, can
        // change errno; it is put back last for the caller.
        if (!dir.empty()) vnplat::NoteStoreWriteFailure(path, error);
        errno = error;
        return false;
    };
    // The temporary name lies beside the target, so the rename stays within one file system and
    // replaces the target in a single step.
    int fd = vn::CreateHeldTempFile(tmp);
    if (fd < 0) return failed(errno);
    const BYTE* p = static_cast<const BYTE*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            unlink(tmp.c_str());
            close(fd);
            return failed(error);
        }
        done += static_cast<size_t>(n);
    }
    if (failAfter >= 0) {
        // The interrupted write leaves its temporary file, as a crash would.
        close(fd);
        return false;
    }
    // Has to precede both staging and renaming: once the file is in place, readers could meet it
    // with the mode it was created with.
    if (fchmod(fd, 0644) != 0) {
        const int error = errno;
        unlink(tmp.c_str());
        close(fd);
        return failed(error);
    }
    // In a store commit the file takes effect with the commit's others.
    if (vnplat::StageAtomicWrite(path, tmp, fd)) return true;
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(tmp.c_str());
        close(fd);
        return failed(error);
    }
    vnplat::CountStoreRename();
    return close(fd) == 0;
}

bool MakeDirs(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // A folder to be made is made inside the root, never through a link.
    if (!std::filesystem::is_directory(path, ec) && !vnplat::WriteStaysInRoot(path + "/")) return false;
    // The result of the creation is not consulted. What counts is whether a folder is there
    // afterwards, so one that another process made meanwhile is success too.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string& path) {
    struct stat st;
    // True for folders as well as files, and for a file whose first version is only staged. A link
    // whose target is missing does not exist here, as stat follows links.
    return vnplat::StagedTemp(path) != nullptr || stat(path.c_str(), &st) == 0;
}

}  // namespace vn
