// Memory-backed files for the fuzz targets whose code under test only works
// on files: a machine root made once under /dev/shm, so that the files an
// input is written to, and those the code rewrites, never reach a disk, and
// an anonymous memory file read through its /proc path.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vnplat/machine.h"

namespace vn::fuzz {

// Makes a fresh machine root (under /dev/shm, else the temporary folder)
// and points the platform at it; the root is removed when the run ends.
inline std::string MakeMemoryMachineRoot(const char* tag) {
    static std::string made;
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/vnfuzz-" + tag + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    made = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    setenv("VARNO_ROOT", made.c_str(), 1);
    vn::ResetMachineRoot();
    return made;
}

// Replaces the contents of `path` with the input in place: one open and one
// write, where the platform's atomic writer would make, sweep and rename a
// temporary file. The readers under test see a whole file either way.
inline bool OverwriteFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size;
}

// An anonymous memory file, named by the path that opens it again
// ("/proc/self/fd/N"), whose contents each input replaces.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(fd_); }
    const std::string& path() const { return path_; }
    bool Replace(const uint8_t* data, size_t size) {
        if (ftruncate(fd_, 0) != 0) return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace vn::fuzz
