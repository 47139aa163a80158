// The printer store's file reads: each file's bytes are kept from one read
// to the next while the file stays the same one, unchanged, so that a job
// asking for the same printer data, driver information and devmode on every
// page opens each file once. Every read first looks at the file's identity
// and times, so a change made by this or any other process, in place or by
// replacing the file, is read at the next call.
#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "vnplat/files.h"

namespace {

struct Identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    long long mtime;
    long long ctime;
    bool operator==(const Identity&) const = default;
};

struct Entry {
    Identity id;
    std::vector<BYTE> bytes;
};

struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, Entry> entries;
    size_t bytes = 0;
};

Cache& TheCache() {
    static Cache* c = new Cache;
    return *c;
}

// The store is a few small files a printer; a larger one is read each time.
constexpr size_t kMaxEntries = 256;
constexpr size_t kMaxEntryBytes = 1u << 20;
constexpr size_t kMaxCacheBytes = 16u << 20;

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// How long after a file's last change its times may still be the ones a
// further change gives it: file times come from a clock that advances in
// ticks, and a file system that keeps whole seconds only (no nanoseconds in
// either time) rounds them down.
long long SettleNanoseconds(const struct stat& st) {
    const bool wholeSeconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    return wholeSeconds ? 2000000000LL : 100000000LL;
}

Identity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

void Forget(Cache& c, const std::string& path) {
    auto it = c.entries.find(path);
    if (it == c.entries.end()) return;
    c.bytes -= it->second.bytes.size();
    c.entries.erase(it);
}

}  // namespace

namespace vnplat {

bool ReadStoreFile(const std::string& path, size_t maxBytes, std::vector<BYTE>& out) {
    out.clear();
    // What this thread's open store commit staged is read from its staged
    // file, never from what was kept of the file it replaces.
    if (vnplat::StagedTemp(path) != nullptr) return vn::ReadFileBounded(path, maxBytes, out);
    Cache& c = TheCache();
    struct stat st;
    // A missing value is answered without an open; only a regular file is
    // read, as vn::ReadFileBounded has it.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
        std::lock_guard<std::mutex> g(c.lock);
        Forget(c, path);
        return false;
    }
    const Identity id = IdentityOf(st);
    {
        std::lock_guard<std::mutex> g(c.lock);
        auto it = c.entries.find(path);
        if (it != c.entries.end() && it->second.id == id) {
            out = it->second.bytes;
            return true;
        }
        Forget(c, path);
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (!vn::ReadFileBounded(path, maxBytes, out)) return false;
    // Kept only when the file had settled before this read began: any later
    // change then gives it later times (or, replaced, another inode), so the
    // kept bytes can never stand for a newer file.
    const bool settled = id.ctime + SettleNanoseconds(st) < Nanoseconds(now) &&
                         id.mtime + SettleNanoseconds(st) < Nanoseconds(now);
    if (!settled || out.size() != static_cast<size_t>(st.st_size) || out.size() > kMaxEntryBytes) return true;
    std::lock_guard<std::mutex> g(c.lock);
    if (c.entries.size() >= kMaxEntries || c.bytes + out.size() > kMaxCacheBytes) {
        c.entries.clear();
        c.bytes = 0;
    }
    c.entries[path] = Entry{id, out};
    c.bytes += out.size();
    return true;
}

}  // namespace vnplat
