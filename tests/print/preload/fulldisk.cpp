// A full disk for a test's child process where the test may not mount a
// small file system: loaded first (LD_PRELOAD), it makes writes into one
// folder fail with ENOSPC once VN_FULL_DISK_ROOM bytes have gone there, as a
// file system with that much free room would. Every write(2) through the C
// library passes here; writes to other files go through unchanged.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

std::atomic<long long> g_used{0};

// True when the open file `fd` lies in the full folder.
bool InFullFolder(int fd, const char* dir) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    const size_t d = std::strlen(dir);
    return std::strncmp(path, dir, d) == 0 && path[d] == '/';
}

}  // namespace

// Exported in spite of the build's hidden default, so that it takes the
// place of the C library's.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t size) {
    static const WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    static const char* dir = std::getenv("VN_FULL_DISK_DIR");
    static const long long room = [] {
        const char* r = std::getenv("VN_FULL_DISK_ROOM");
        return r ? std::atoll(r) : 0LL;
    }();
    if (dir && *dir && size > 0 && InFullFolder(fd, dir)) {
        const long long before = g_used.fetch_add(static_cast<long long>(size));
        if (before >= room) {
            g_used.fetch_sub(static_cast<long long>(size));
            errno = ENOSPC;
            return -1;
        }
        if (before + static_cast<long long>(size) > room) {
            // The room that is left takes part of the write.
            g_used.fetch_sub(before + static_cast<long long>(size) - room);
            size = static_cast<size_t>(room - before);
        }
    }
    return real(fd, buffer, size);
}
