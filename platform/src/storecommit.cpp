// Store commits: staging a thread's atomic writes, the journal that makes
// them take effect together, and the settling of a journal that a killed
// process left behind.
//
// The journal "store.journal" in the machine root names each staged
// temporary file and the file it replaces. It is itself written to a
// temporary file and renamed into place: that rename is the commit. Until
// then a kill leaves every old file (the unheld temporaries are swept by the
// next write into their folder); after it, whoever next reads or writes the
// store renames what is left and removes the journal. One lock file
// ("store.lock") keeps a commit and a settling from running at once.
#include "vnplat/storecommit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/kernel.h"

namespace {

constexpr char kJournalMagic[4] = {'V', 'N', 'S', 'J'};
constexpr DWORD kMaxJournalEntries = 4096;
constexpr DWORD kMaxJournalPath = 4096;

struct Staged {
    std::string target, temp;
    int fd;  // holds the temporary file until it is renamed
};

struct Commit {
    int depth = 0;
    bool dropped = false;
    std::vector<Staged> writes;
};

thread_local Commit* t_commit = nullptr;

std::string JournalPath() { return vnplat::MachineRootName() + "/store.journal"; }

// Test hook: with VARNO_TEST_KILL_AFTER_RENAMES=N the process kills itself
// right after the N-th rename that makes a store file take effect, as a
// kill -9 at that moment would.
void CountRename() {
    static long limit = [] {
        const char* v = std::getenv("VARNO_TEST_KILL_AFTER_RENAMES");
        return v && *v ? std::strtol(v, nullptr, 10) : 0L;
    }();
    static long done = 0;
    if (limit > 0 && ++done == limit) raise(SIGKILL);
}

class LockFile {
public:
    LockFile() {
        const std::string root = vnplat::MachineRootName();
        vn::MakeDirs(root);
        fd_ = open((root + "/store.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        int rc;
        while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LockFile() {
        if (fd_ >= 0) close(fd_);
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

void PutU32(std::string& s, DWORD v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& s, const std::string& text) {
    PutU32(s, static_cast<DWORD>(text.size()));
    s += text;
}

bool ReadText(vn::ByteReader& r, std::string& out) {
    DWORD n;
    if (!r.U32(n) || n == 0 || n > kMaxJournalPath || r.Remaining() < n) return false;
    out.assign(reinterpret_cast<const char*>(r.Here()), n);
    return r.Skip(n);
}

// A path that the journal may name: absolute, inside the machine root, with
// no "." or ".." segment and no NUL, so that a planted journal cannot move
// files elsewhere.
bool InsideRoot(const std::string& path, const std::string& root) {
    if (root.size() < 2 || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/' || path.find('\0') != std::string::npos)
        return false;
    for (size_t at = root.size(); at < path.size();) {
        const size_t next = path.find('/', at + 1);
        const std::string seg = path.substr(at + 1, (next == std::string::npos ? path.size() : next) - at - 1);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (next == std::string::npos) break;
        at = next;
    }
    return true;
}

// The temporary file of an atomic write of `target`: its name and ".tmp"
// with six letters or digits.
bool IsTempOf(const std::string& temp, const std::string& target) {
    if (temp.size() != target.size() + 10 || temp.compare(0, target.size(), target) != 0 ||
        temp.compare(target.size(), 4, ".tmp") != 0)
        return false;
    for (size_t i = target.size() + 4; i < temp.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(temp[i]))) return false;
    return true;
}

// Renames what a journal names into place and removes it. The caller holds
// the lock. A journal that does not read as one is removed unused.
void SettleLocked() {
    const std::string path = JournalPath();
    std::vector<BYTE> bytes;
    if (!vn::ReadFileBounded(path, (kMaxJournalPath * 2 + 8) * kMaxJournalEntries, bytes)) {
        if (vn::FileExists(path)) unlink(path.c_str());
        return;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    if (vn::ReadStoreJournal(bytes.data(), bytes.size(), vnplat::MachineRootName(), &entries))
        for (const auto& [target, temp] : entries) {
            struct stat st;
            // A temporary file already renamed is gone: that step was done.
            if (lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) rename(temp.c_str(), target.c_str());
        }
    unlink(path.c_str());
}

void DropWrites(Commit& c) {
    for (Staged& w : c.writes) {
        unlink(w.temp.c_str());
        close(w.fd);
    }
    c.writes.clear();
}

// Writes the journal, renames every staged file and removes the journal.
bool Apply(Commit& c) {
    if (c.writes.empty()) return true;
    LockFile lock;
    if (!lock.Held()) {
        DropWrites(c);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    SettleLocked();
    std::string journal(kJournalMagic, 4);
    PutU32(journal, static_cast<DWORD>(c.writes.size()));
    for (const Staged& w : c.writes) {
        PutText(journal, w.target);
        PutText(journal, w.temp);
    }
    const std::string path = JournalPath();
    std::string temp = path + ".tmpXXXXXX";
    const int fd = vn::CreateHeldTempFile(temp);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < journal.size();) {
        const ssize_t n = ::write(fd, journal.data() + done, journal.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (fd >= 0) {
        if (!ok) unlink(temp.c_str());
        close(fd);
    }
    if (!ok) {
        DropWrites(c);
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    CountRename();
    // From here the writes are made: what a failed rename leaves, the
    // journal still names for the next settling.
    bool all = true;
    for (Staged& w : c.writes) {
        if (rename(w.temp.c_str(), w.target.c_str()) != 0) all = false;
        else CountRename();
        close(w.fd);
    }
    c.writes.clear();
    if (all) unlink(path.c_str());
    if (!all) SetLastError(ERROR_WRITE_FAULT);
    return all;
}

}  // namespace

namespace vn {

bool ReadStoreJournal(const BYTE* data, size_t size, const std::string& root,
                      std::vector<std::pair<std::string, std::string>>* entries) {
    entries->clear();
    vn::ByteReader r(data, size);
    char magic[4];
    DWORD count;
    if (!r.Read(magic, 4) || std::memcmp(magic, kJournalMagic, 4) != 0 || !r.U32(count) || count == 0 ||
        count > kMaxJournalEntries || r.Remaining() / 10 < count)
        return false;
    std::vector<std::pair<std::string, std::string>> read;
    read.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        std::string target, temp;
        if (!ReadText(r, target) || !ReadText(r, temp) || !InsideRoot(target, root) || !IsTempOf(temp, target))
            return false;
        read.emplace_back(std::move(target), std::move(temp));
    }
    if (r.Remaining() != 0) return false;
    entries->swap(read);
    return true;
}

}  // namespace vn

namespace vnplat {

bool StageAtomicWrite(const std::string& target, const std::string& temp, int fd) {
    Commit* c = t_commit;
    if (!c) return false;
    // A second write of the same file in one commit replaces the first.
    for (Staged& w : c->writes)
        if (w.target == target) {
            unlink(w.temp.c_str());
            close(w.fd);
            w.temp = temp;
            w.fd = fd;
            return true;
        }
    c->writes.push_back({target, temp, fd});
    return true;
}

const std::string* StagedTemp(const std::string& target) {
    const Commit* c = t_commit;
    if (!c) return nullptr;
    for (const Staged& w : c->writes)
        if (w.target == target) return &w.temp;
    return nullptr;
}

void SettleStoreCommit() {
    // The common case costs one stat: no journal, nothing to do.
    struct stat st;
    const std::string path = JournalPath();
    if (lstat(path.c_str(), &st) != 0) return;
    LockFile lock;
    if (lock.Held()) SettleLocked();
}

void CountStoreRename() { CountRename(); }

}  // namespace vnplat

extern "C" {

void VnBeginStoreCommit(void) {
    if (!t_commit) t_commit = new Commit;
    ++t_commit->depth;
}

BOOL VnEndStoreCommit(BOOL keep) {
    Commit* c = t_commit;
    if (!c) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!keep) c->dropped = true;
    if (--c->depth > 0) return TRUE;
    t_commit = nullptr;
    bool ok;
    if (c->dropped) {
        DropWrites(*c);
        SetLastError(ERROR_CANCELLED);
        ok = false;
    } else {
        ok = Apply(*c);
    }
    delete c;
    return ok ? TRUE : FALSE;
}

}  // extern "C"
