// Store commits: staging a thread's atomic writes, the journal that makes
// them take effect together, and the settling of a journal that a killed
// process left behind.
//
// The journal "store.journal" in the machine root names each staged
// temporary file and the file it replaces. It is itself written to a
// temporary file and renamed into place: that rename is the commit. Until
// then a kill leaves every old file (the unheld temporaries are swept by the
// next write into their folder, a journal's own by the next write); after
// it, whoever next reads or writes the store renames what is left and
// removes the journal. One lock file ("store.lock") keeps a commit, a
// settling and a sweep from running at once; a process waits for it a
// bounded time.
#include "vnplat/storecommit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"

namespace {

constexpr char kJournalMagic[4] = {'V', 'N', 'S', 'J'};
constexpr DWORD kMaxJournalEntries = 4096;
constexpr DWORD kMaxJournalPath = 4096;

struct Staged {
    std::string target, temp;
    int fd;  // holds the temporary file until it is renamed
};

struct Commit {
    // Per open level, how many writes were staged when it began: a level
    // that ends dropped takes back only what it staged itself.
    std::vector<size_t> levels;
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

// Why the store could not be reached, for the user: one line naming the
// file at fault. Kept for the whole process, since every later store call
// meets the same fault.
std::mutex g_problemLock;
std::string g_problem;

void SetProblem(const std::string& text) {
    std::lock_guard<std::mutex> g(g_problemLock);
    g_problem = text;
}

// What a path that is not a regular file is, for a line about it.
const char* KindOf(mode_t mode) {
    return S_ISLNK(mode) ? "a symbolic link" : S_ISDIR(mode) ? "a folder" : "not a regular file";
}

// How long a process waits for the store's lock: VARNO_STORE_LOCK_WAIT
// seconds (fractions taken), else 30.
double LockWaitSeconds() {
    const char* v = std::getenv("VARNO_STORE_LOCK_WAIT");
    if (v && *v) {
        char* end = nullptr;
        const double s = std::strtod(v, &end);
        if (end && !*end && s >= 0 && s <= 86400) return s;
    }
    return 30;
}

// "process 123 (name)" for the process that holds an flock on the file
// open as `fd`, from the kernel's lock list; "another process" when the
// list does not name one.
std::string LockHolder(int fd) {
    struct stat st;
    std::ifstream locks("/proc/locks");
    if (fstat(fd, &st) != 0 || !locks) return "another process";
    // The list names a file "MAJOR:MINOR:INODE" by the device of its file
    // system, which a stacked file system reports otherwise to stat: the
    // inode alone picks the line.
    const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line
        // has "->" after the number.
        std::istringstream words(line);
        std::string number, kind, advisory, mode, pid, file;
        if (!(words >> number >> kind) || kind != "FLOCK" || !(words >> advisory >> mode >> pid >> file)) continue;
        if (file.size() <= inode.size() || file.compare(file.size() - inode.size(), inode.size(), inode) != 0 ||
            pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::stol(pid) == static_cast<long>(getpid())) continue;
        std::string name;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, name);
        return "process " + pid + (name.empty() ? "" : " (" + name + ")");
    }
    return "another process";
}

// Above zero while the thread's store writes may be left undone (a cache):
// they do not wait for a lock that another process holds.
thread_local int t_optional = 0;

// Told once, the moment a process starts to wait for the lock, so that the
// user knows why nothing happens (null: no one is told).
std::atomic<void (*)(const char*)> g_waitNotice{nullptr};
std::atomic<bool> g_waitTold{false};

// Tells the wait notice that this process starts to wait up to `bound`
// seconds for the lock `what` (its file `path`, open as `fd`).
void TellWait(const std::string& what, const std::string& path, double bound, int fd) {
    auto notice = g_waitNotice.load();
    if (!notice) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", bound);
    const std::string line = "waiting up to " + std::string(seconds) + " s for " + what + " " + path + ", held by " +
                             LockHolder(fd);
    notice(line.c_str());
}

// Set once a wait for the lock timed out: the holder is stuck, and every
// later store call of this process fails at once instead of waiting again.
std::atomic<bool> g_lockGaveUp{false};

// The store's lock, held exclusively. It waits a bounded time for another
// holder; a lock file that is not one, or a holder that keeps it past the
// bound, leaves the lock untaken and says why (StoreProblem).
class LockFile {
public:
    LockFile() {
        const std::string root = vnplat::MachineRootName();
        vn::MakeDirs(root);
        const std::string path = root + "/store.lock";
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            SetProblem("the store's lock file " + path + " is " + KindOf(st.st_mode) +
                       "; nothing can be stored until it is removed");
            return;
        }
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd_ < 0) {
            SetProblem("the store's lock file " + path + " cannot be opened (" + std::strerror(errno) + ")");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const double bound = g_lockGaveUp ? 0 : LockWaitSeconds();
        auto pause = std::chrono::milliseconds(1);
        for (bool first = true;; first = false) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            // A write that may be left undone gives up at once.
            if (errno == EWOULDBLOCK && t_optional > 0) break;
            if (first && bound > 0 && !g_waitTold.exchange(true)) TellWait("the store's lock", path, bound, fd_);
            const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
            if (waited.count() >= bound) {
                // The first wait's line stays: later calls only give up.
                if (g_lockGaveUp) break;
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g", bound);
                SetProblem("the store's lock " + path + " is held by " + LockHolder(fd_) + " for more than " +
                           seconds + " s; try again when it has finished, or end it");
                g_lockGaveUp = true;
                break;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        close(fd_);
        fd_ = -1;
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

// True when the regular file `path` holds the bytes of the file open as `fd`.
bool SameContent(const std::string& path, int fd) {
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (other < 0) return false;
    struct stat a, b;
    bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && S_ISREG(b.st_mode) && a.st_size == b.st_size;
    char x[16384], y[sizeof x];
    for (off_t at = 0; same && at < a.st_size;) {
        const ssize_t n = pread(fd, x, sizeof x, at);
        if (n <= 0 || pread(other, y, static_cast<size_t>(n), at) != n || std::memcmp(x, y, static_cast<size_t>(n)) != 0)
            same = false;
        else
            at += n;
    }
    close(other);
    return same;
}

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

// Renames a journal entry's temporary file onto its file, both inside
// `root`, reaching their folder one name at a time without following a
// symbolic link: a planted link inside the root cannot lead the rename out
// of it. The root itself may be a link. A temporary file already renamed
// is gone: that step was done.
void RenameInsideRoot(const std::string& root, const std::string& target, const std::string& temp) {
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t at = root.size() + 1;
    for (size_t slash; dir >= 0 && (slash = target.find('/', at)) != std::string::npos; at = slash + 1) {
        const int next =
            openat(dir, target.substr(at, slash - at).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    if (dir < 0) return;
    // The journal's reader made sure that the temporary file lies in the
    // same folder as its file.
    const std::string name = target.substr(at), tempName = temp.substr(at);
    struct stat st;
    if (fstatat(dir, tempName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        renameat(dir, tempName.c_str(), dir, name.c_str());
    close(dir);
}

// Renames what a journal names into place and removes it. The caller holds
// the lock. A journal that does not read as one is removed unused; one that
// is a folder is not the store's to remove: false, and the user is told.
bool SettleLocked() {
    const std::string path = JournalPath();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) {
        SetProblem("the store's journal " + path + " is a folder; nothing can be stored until it is removed");
        return false;
    }
    std::vector<BYTE> bytes;
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string root = vnplat::MachineRootName();
    if (S_ISREG(st.st_mode) && vn::ReadFileBounded(path, (kMaxJournalPath * 2 + 8) * kMaxJournalEntries, bytes) &&
        vn::ReadStoreJournal(bytes.data(), bytes.size(), root, &entries))
        for (const auto& [target, temp] : entries) RenameInsideRoot(root, target, temp);
    unlink(path.c_str());
    return true;
}

// "store.journal.tmp" and six letters or digits: a journal being written,
// or one that a killed process left unrenamed.
bool IsJournalTemporary(const char* name) {
    static constexpr char kPrefix[] = "store.journal.tmp";
    const size_t n = std::strlen(name);
    if (n != sizeof kPrefix - 1 + 6 || std::memcmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
    for (size_t i = sizeof kPrefix - 1; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

void DropWrites(Commit& c, size_t from = 0) {
    for (size_t i = from; i < c.writes.size(); ++i) {
        unlink(c.writes[i].temp.c_str());
        close(c.writes[i].fd);
    }
    c.writes.resize(std::min(from, c.writes.size()));
}

// Keeps only the last staged write of each file: an outer level's write
// that an inner level wrote again stays staged until the inner level ends,
// in case it is dropped.
void DropSuperseded(Commit& c) {
    std::unordered_set<std::string> later;
    std::vector<Staged> kept;
    kept.reserve(c.writes.size());
    for (size_t i = c.writes.size(); i-- > 0;) {
        Staged& w = c.writes[i];
        if (later.insert(w.target).second) {
            kept.push_back(w);
        } else {
            unlink(w.temp.c_str());
            close(w.fd);
        }
    }
    c.writes.assign(kept.rbegin(), kept.rend());
}

// Writes the journal, renames every staged file and removes the journal.
// A file that still holds what was staged for it is left as it is: a commit
// that only notes what is already there writes nothing.
bool Apply(Commit& c) {
    DropSuperseded(c);
    if (c.writes.empty()) return true;
    LockFile lock;
    if (!lock.Held() || !SettleLocked()) {
        DropWrites(c);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    size_t kept = 0;
    for (size_t i = 0; i < c.writes.size(); ++i) {
        Staged& w = c.writes[i];
        if (SameContent(w.target, w.fd)) {
            unlink(w.temp.c_str());
            close(w.fd);
        } else {
            if (kept != i) c.writes[kept] = std::move(w);
            ++kept;
        }
    }
    c.writes.resize(kept);
    if (c.writes.empty()) return true;
    vn::RemoveUnheldFiles(vnplat::MachineRootName(), IsJournalTemporary);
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
        vnplat::NoteStoreWriteFailure(path, errno);
        DropWrites(c);
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    CountRename();
    // From here the writes are made: what a failed rename leaves, the
    // journal still names for the next settling.
    bool all = true;
    for (Staged& w : c.writes) {
        if (rename(w.temp.c_str(), w.target.c_str()) != 0) {
            vnplat::NoteStoreWriteFailure(w.target, errno);
            all = false;
        } else {
            CountRename();
        }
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
    // A second write of the same file in one level replaces the first; one
    // that an outer level staged stays, for this level may be dropped.
    const size_t level = c->levels.empty() ? 0 : c->levels.back();
    for (size_t i = c->writes.size(); i-- > level;) {
        Staged& w = c->writes[i];
        if (w.target != target) continue;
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
    for (size_t i = c->writes.size(); i-- > 0;)
        if (c->writes[i].target == target) return &c->writes[i].temp;
    return nullptr;
}

bool SettleStoreCommit() {
    // The common case costs one stat: no journal, nothing to do.
    struct stat st;
    const std::string path = JournalPath();
    if (lstat(path.c_str(), &st) != 0) return true;
    LockFile lock;
    if (!lock.Held()) return false;
    // A journal that is a folder leaves nothing to finish: reads go on, and
    // the next commit says what is wrong.
    SettleLocked();
    return true;
}

bool SettleAndSweep(const std::string& dir, bool (*isTemporary)(const char* name),
                    const std::function<void()>& beforeSweep) {
    LockFile lock;
    if (!lock.Held()) return false;
    SettleLocked();
    if (beforeSweep) beforeSweep();
    vn::RemoveUnheldFiles(vnplat::MachineRootName(), IsJournalTemporary);
    vn::RemoveUnheldFiles(dir, isTemporary);
    return true;
}

void CountStoreRename() { CountRename(); }

void SetStoreProblem(const std::string& text) { SetProblem(text); }

void NoteStoreWriteFailure(const std::string& path, int error) {
    if (t_optional > 0 || error == 0) return;
    const int saved = errno;
    SetProblem("the store's file " + path + " could not be written (" + std::strerror(error) + ")");
    errno = saved;
}

bool WriteStaysInRoot(const std::string& path) {
    const std::string link = vn::FolderLinkOutOfRoot(path);
    if (link.empty()) return true;
    SetProblem(link);
    errno = EACCES;
    return false;
}

}  // namespace vnplat

namespace vn {

bool ChangeRootLock(int fd, const std::string& path, const std::string& what, bool shared, std::string* problem) {
    const auto start = std::chrono::steady_clock::now();
    const double bound = LockWaitSeconds();
    auto pause = std::chrono::milliseconds(1);
    for (bool first = true;; first = false) {
        if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *problem = what + " " + path + " cannot be taken (" + std::strerror(errno) + ")";
            return false;
        }
        // The user is told at once why nothing happens.
        if (first && errno == EWOULDBLOCK && bound > 0) TellWait(what, path, bound, fd);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        if (waited.count() >= bound) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", bound);
            *problem = what + " " + path + " is held by " + LockHolder(fd) + " for more than " + seconds +
                       " s; try again when it has finished, or end it";
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

int TakeRootLock(const std::string& name, const std::string& what, bool shared, std::string* problem) {
    const std::string root = vnplat::MachineRootName();
    vn::MakeDirs(root);
    const std::string path = root + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *problem = what + " " + path + " is " + KindOf(st.st_mode) + "; remove it";
        return -1;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // A lock file this process may only read locks as well.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *problem = what + " " + path + " cannot be opened (" + std::strerror(errno) + ")";
        return -1;
    }
    if (ChangeRootLock(fd, path, what, shared, problem)) return fd;
    close(fd);
    return -1;
}

std::string StoreProblem() {
    std::lock_guard<std::mutex> g(g_problemLock);
    return g_problem;
}

void SetStoreWaitNotice(void (*notice)(const char* line)) { g_waitNotice = notice; }

OptionalStoreWrites::OptionalStoreWrites() { ++t_optional; }
OptionalStoreWrites::~OptionalStoreWrites() { --t_optional; }

}  // namespace vn

extern "C" {

void VnBeginStoreCommit(void) {
    if (!t_commit) t_commit = new Commit;
    t_commit->levels.push_back(t_commit->writes.size());
}

BOOL VnInStoreCommit(void) { return t_commit ? TRUE : FALSE; }

BOOL VnEndStoreCommit(BOOL keep) {
    Commit* c = t_commit;
    if (!c || c->levels.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const size_t level = c->levels.back();
    c->levels.pop_back();
    if (!keep) {
        DropWrites(*c, level);
        SetLastError(ERROR_CANCELLED);
    }
    if (!c->levels.empty()) return keep;
    t_commit = nullptr;
    const bool ok = keep && Apply(*c);
    delete c;
    return ok ? TRUE : FALSE;
}

}  // extern "C"
