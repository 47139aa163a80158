// An install's staged files, its journal, and the settling of the journals
// that killed installs left.
#include "host/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "vnplat/heldfiles.h"
#include "vnplat/machine.h"
#include "vnplat/storecommit.h"

namespace fs = std::filesystem;

namespace host {
namespace {

constexpr char kJournalMagic[4] = {'V', 'N', 'I', 'J'};
constexpr size_t kMaxJournalFiles = 4096;
constexpr size_t kMaxJournalPath = 4096;
constexpr size_t kMaxJournalBytes = 4 + 4 + kMaxJournalFiles * (1 + 8 + 4 + kMaxJournalPath);
constexpr char kJournalPrefix[] = "install-";
constexpr char kJournalSuffix[] = ".journal";

// Test hook: with VARNO_TEST_KILL_AFTER_INSTALL_STEPS=N the process kills
// itself right after the N-th change to the driver folder that placing or
// undoing an install makes (the journal written or removed, a backup made,
// a file renamed or removed, the printer's folder moved), as a kill -9 at
// that moment would; with VARNO_TEST_STOP_AFTER_INSTALL_STEPS=N it stops
// there (SIGSTOP), as a process that is descheduled for long.
void Step() {
    auto limit = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v ? std::strtol(v, nullptr, 10) : 0L;
    };
    static const long kill = limit("VARNO_TEST_KILL_AFTER_INSTALL_STEPS");
    static const long stop = limit("VARNO_TEST_STOP_AFTER_INSTALL_STEPS");
    static long done = 0;
    ++done;
    if (kill > 0 && done == kill) raise(SIGKILL);
    if (stop > 0 && done == stop) raise(SIGSTOP);
}

constexpr char kLockName[] = "install.lock";
constexpr char kLockWhat[] = "the install lock";
constexpr char kLockFdVariable[] = "VARNO_INSTALL_LOCK_FD";
int g_lockFd = -1;
bool g_lockInherited = false;

// The printers folder's names of an install's kept printer folder, of the
// same folder while it is made, and of the folder it replaces on the way
// out. A backslash is in no printer's name.
std::string KeptPrinterName(const std::string& pid) { return "\\install-" + pid; }
std::string PartPrinterName(const std::string& pid) { return "\\install-" + pid + ".part"; }
std::string RemovedPrinterName(const std::string& pid) { return "\\removed-" + pid; }

// A printer folder a journal may name: one plain name.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.size() <= 1024 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsRealFolder(const fs::path& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives a file put back the time of now: a configuration cached from the
// files it replaced is then older than it, and is compiled again.
void Touch(const fs::path& path) { utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW); }

// Makes `to` a folder of hard links of the files of the folder `from` (and
// of its folders), as `from` is now: 0, or the errno of what failed.
int LinkTree(const fs::path& from, const fs::path& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return errno;
    if (mkdir(to.c_str(), st.st_mode & 0777) != 0) return errno;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        const fs::path name = entry.path().filename();
        struct stat e;
        if (lstat(entry.path().c_str(), &e) != 0) continue;
        int why = 0;
        if (S_ISDIR(e.st_mode)) why = LinkTree(entry.path(), to / name);
        else if (S_ISREG(e.st_mode) && link(entry.path().c_str(), (to / name).c_str()) != 0) why = errno;
        if (why != 0) return why;
    }
    return ec ? ec.value() : 0;
}

// The line naming the symbolic link that leads `folder` out of the machine
// root, or "" when none does: what a killed install left in such a folder is
// not the root's to put back, remove or read.
std::string LinkOutOfRoot(const fs::path& folder) { return vn::FolderLinkOutOfRoot((folder / "x").string()); }
bool OutOfRoot(const fs::path& folder) { return !LinkOutOfRoot(folder).empty(); }

// Puts the store folder of `printer` back as install `pid` found it: the
// folder it kept renamed into place (the install's folder moved aside
// first, then removed), or, for a printer that was not there, the install's
// folder removed. Each step can be run again after a kill part-way.
void PutBackPrinter(const std::string& printer, bool existed, const std::string& pid) {
    if (!IsPlainName(printer)) return;
    const fs::path printers = vn::PrintersDir();
    if (OutOfRoot(printers)) return;
    const fs::path folder = printers / printer, kept = printers / KeptPrinterName(pid),
                   removed = printers / RemovedPrinterName(pid);
    std::error_code ec;
    // Without the kept folder a printer that was there is back already.
    if ((!existed || IsRealFolder(kept)) && IsRealFolder(folder)) {
        fs::remove_all(removed, ec);
        if (rename(folder.c_str(), removed.c_str()) == 0) Step();
    }
    if (existed && IsRealFolder(kept) && rename(kept.c_str(), folder.c_str()) == 0) Step();
    fs::remove_all(removed, ec);
}

std::string JournalName(const std::string& pid) { return kJournalPrefix + pid + kJournalSuffix; }

// The process number in a journal's name, or "" for another name.
std::string JournalPid(const std::string& name) {
    const size_t pre = sizeof kJournalPrefix - 1, suf = sizeof kJournalSuffix - 1;
    if (name.size() <= pre + suf || name.size() > pre + suf + 10 || name.compare(0, pre, kJournalPrefix) != 0 ||
        name.compare(name.size() - suf, suf, kJournalSuffix) != 0)
        return "";
    std::string pid = name.substr(pre, name.size() - pre - suf);
    for (char c : pid)
        if (c < '0' || c > '9') return "";
    return pid;
}

// Any journal of an install in the driver folder.
bool AnyJournal(const fs::path& drivers) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(drivers, ec))
        if (!JournalPid(entry.path().filename().string()).empty()) return true;
    return false;
}

// The trailing digits of "<name>.new<digits>" or "<name>.old<digits>" (a
// staged copy or a backup of some install), or "" for another name.
std::string StagingPid(const std::string& n) {
    size_t end = n.size();
    while (end > 0 && n[end - 1] >= '0' && n[end - 1] <= '9') --end;
    if (end == n.size() || end < 5) return "";
    const std::string mark = n.substr(end - 4, 4);
    return mark == ".new" || mark == ".old" ? n.substr(end) : "";
}

// A path a journal may name: relative, each part a name (no "", "." or
// ".."), no NUL.
bool IsPlainRelative(const std::string& path) {
    if (path.empty() || path.size() > kMaxJournalPath || path.find('\0') != std::string::npos) return false;
    for (size_t at = 0; at <= path.size();) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        const std::string part = path.substr(at, next - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = next + 1;
    }
    return true;
}

// True when every folder between `drivers` and the file `relative` is a
// folder, not a link: a journal never moves files elsewhere through one.
bool FoldersAreReal(const fs::path& drivers, const std::string& relative) {
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        struct stat st;
        if (lstat((drivers / relative.substr(0, slash)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

bool IsRegularFile(const fs::path& path, struct stat* st) { return lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode); }

// Undoes one file of a killed install `pid`: its backup renamed back over
// it, or the new file removed, and its staged copy removed.
void PutBack(const fs::path& drivers, const JournalFile& f, const std::string& pid) {
    if (!FoldersAreReal(drivers, f.path)) return;
    const fs::path target = drivers / f.path;
    const fs::path staged = target.string() + ".new" + pid, backup = target.string() + ".old" + pid;
    struct stat st;
    if (f.replaces) {
        // A backup made just before the kill is a second name of the file
        // still in place; the rename then does nothing and the name goes.
        if (IsRegularFile(backup, &st) && rename(backup.c_str(), target.c_str()) == 0) {
            unlink(backup.c_str());
            Touch(target);
        }
    } else if (IsRegularFile(target, &st) && st.st_ino == f.inode) {
        unlink(target.c_str());
    }
    if (IsRegularFile(staged, &st)) unlink(staged.c_str());
}

// Settles one journal, if no running install holds it. The driver folder is
// locked as a sweep locks it, so that a journal being made (not yet held)
// is not taken for a killed install's.
void SettleJournal(const fs::path& drivers, const std::string& name, const std::string& pid) {
    const int folder = open(drivers.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    if (flock(folder, LOCK_EX | LOCK_NB) != 0) {
        close(folder);
        return;
    }
    const fs::path path = drivers / name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened, named;
    if (fd >= 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
        std::string bytes;
        if (static_cast<unsigned long long>(opened.st_size) <= kMaxJournalBytes) {
            bytes.resize(static_cast<size_t>(opened.st_size));
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            bytes.resize(done);
        }
        InstallJournal journal;
        if (ReadInstallJournal(bytes.data(), bytes.size(), &journal)) {
            for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) PutBack(drivers, *it, pid);
            if (!journal.printer.empty()) PutBackPrinter(journal.printer, journal.printerExisted, pid);
        }
        // A journal that does not read as one is removed unused.
        unlink(path.c_str());
    }
    if (fd >= 0) close(fd);
    close(folder);
}

// The driver folder being swept, for IsSweptName.
thread_local const fs::path* t_sweptDrivers = nullptr;

// A staged copy or backup that no journal names: one that a journal of its
// process names is the journal's to put back.
bool IsSweptName(const char* name) {
    const std::string pid = StagingPid(name);
    if (pid.empty()) return false;
    struct stat st;
    return t_sweptDrivers == nullptr || lstat((*t_sweptDrivers / JournalName(pid)).c_str(), &st) != 0;
}

void PutU32(std::string& s, unsigned long long v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Copies a file's bytes and permissions into an open descriptor: 0, or the
// errno of what failed.
int CopyInto(const fs::path& from, int to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat st;
    int error = 0;
    if (fstat(in, &st) != 0) error = errno;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (fchmod(to, st.st_mode & 0777) != 0) error = errno;
    char buffer[65536];
    while (error == 0) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        for (ssize_t done = 0; error == 0 && done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) error = w < 0 ? errno : EIO;
            else done += w;
        }
    }
    close(in);
    return error;
}

std::string FormatInstallJournal(const InstallJournal& journal) {
    std::string out(kJournalMagic, 4);
    PutU32(out, journal.files.size(), 4);
    for (const JournalFile& f : journal.files) {
        out += static_cast<char>(f.replaces ? 1 : 0);
        PutU32(out, f.inode, 8);
        PutU32(out, f.path.size(), 4);
        out += f.path;
    }
    PutU32(out, journal.printer.size(), 4);
    out += journal.printer;
    out += static_cast<char>(journal.printerExisted ? 1 : 0);
    return out;
}

bool ReadInstallJournal(const void* data, size_t size, InstallJournal* journal) {
    *journal = InstallJournal();
    const auto* p = static_cast<const unsigned char*>(data);
    size_t at = 0;
    auto number = [&](int bytes, unsigned long long* v) {
        if (size - at < static_cast<size_t>(bytes)) return false;
        *v = 0;
        for (int i = 0; i < bytes; ++i) *v |= static_cast<unsigned long long>(p[at + i]) << (8 * i);
        at += static_cast<size_t>(bytes);
        return true;
    };
    unsigned long long count = 0;
    if (size < 4 || std::memcmp(p, kJournalMagic, 4) != 0) return false;
    at = 4;
    if (!number(4, &count) || count == 0 || count > kMaxJournalFiles) return false;
    InstallJournal read;
    for (unsigned long long i = 0; i < count; ++i) {
        JournalFile f;
        unsigned long long length = 0;
        if (size - at < 1 || p[at] > 1) return false;
        f.replaces = p[at++] == 1;
        if (!number(8, &f.inode) || !number(4, &length) || length > size - at) return false;
        f.path.assign(reinterpret_cast<const char*>(p + at), static_cast<size_t>(length));
        at += static_cast<size_t>(length);
        if (!IsPlainRelative(f.path)) return false;
        read.files.push_back(std::move(f));
    }
    // The printer: its name's length and bytes, and whether it was there
    // (never, for no printer).
    unsigned long long length = 0;
    if (!number(4, &length) || length > size - at) return false;
    read.printer.assign(reinterpret_cast<const char*>(p + at), static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    if ((!read.printer.empty() && !IsPlainName(read.printer)) || size - at != 1 || p[at] > 1 ||
        (read.printer.empty() && p[at] != 0))
        return false;
    read.printerExisted = p[at] == 1;
    *journal = std::move(read);
    return true;
}

namespace {

// Takes or changes this process's hold of the install lock.
bool TakeLock(bool exclusive, std::string* problem) {
    if (g_lockInherited) return true;
    if (g_lockFd < 0) {
        // A process started by the install that holds the lock shares the
        // install's hold of it through the descriptor it was given.
        if (const char* v = std::getenv(kLockFdVariable)) {
            const int fd = static_cast<int>(std::strtol(v, nullptr, 10));
            struct stat held, named;
            const std::string path = vn::MachineRoot() + "/" + kLockName;
            if (fd > 2 && fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev) {
                fcntl(fd, F_SETFD, FD_CLOEXEC);
                g_lockInherited = true;
                return true;
            }
        }
        // Where no lock file is and none can be made (a machine root that
        // is not there, or that this process may not write), no install
        // runs, and a reader leaves the root as it is.
        struct stat st;
        const std::string root = vn::MachineRoot();
        if (!exclusive && lstat((root + "/" + kLockName).c_str(), &st) != 0 && errno == ENOENT &&
            access(root.c_str(), W_OK) != 0)
            return true;
        g_lockFd = vn::TakeRootLock(kLockName, kLockWhat, !exclusive, problem);
        return g_lockFd >= 0;
    }
    if (vn::ChangeRootLock(g_lockFd, vn::MachineRoot() + "/" + kLockName, kLockWhat, !exclusive, problem)) return true;
    close(g_lockFd);
    g_lockFd = -1;
    return false;
}

}  // namespace

bool HoldInstallLock(bool exclusive, std::string* problem) {
    if (!TakeLock(exclusive, problem)) return false;
    // The install's own `varno caps` holds it through the install.
    if (exclusive && !g_lockInherited) setenv(kLockFdVariable, std::to_string(g_lockFd).c_str(), 1);
    return true;
}

bool HoldInstallLockToRead(const fs::path& drivers, std::string* problem) {
    // What a killed install left is undone under the lock held
    // exclusively, then it is held shared. A journal seen only once the
    // lock is held shared is of an install killed in between.
    const bool killed = AnyJournal(drivers);
    if (!TakeLock(killed, problem)) return false;
    if (g_lockInherited || (!killed && !AnyJournal(drivers))) return true;
    if (!killed && !TakeLock(true, problem)) return false;
    // A killed install's files in a driver folder that a link leads out of
    // the root are not put back there, nor read as a model.
    const std::string link = LinkOutOfRoot(drivers);
    if (!link.empty()) {
        *problem = link;
        return false;
    }
    FinishKilledInstalls(drivers);
    return TakeLock(false, problem);
}

void InstallLockForChild() {
    if (g_lockFd >= 0) fcntl(g_lockFd, F_SETFD, 0);
}

void FinishKilledInstalls(const fs::path& drivers) {
    if (OutOfRoot(drivers)) return;
    std::error_code ec;
    std::vector<std::pair<std::string, std::string>> journals;
    for (const auto& entry : fs::directory_iterator(drivers, ec)) {
        std::string name = entry.path().filename().string();
        std::string pid = JournalPid(name);
        if (!pid.empty()) journals.emplace_back(std::move(name), std::move(pid));
    }
    for (const auto& [name, pid] : journals) SettleJournal(drivers, name, pid);
}

void SweepStagingLeftovers(const fs::path& drivers) {
    FinishKilledInstalls(drivers);
    // Kept printer folders of installs that are over: the caller holds the
    // install lock, so no install runs.
    std::error_code ec;
    std::vector<fs::path> over;
    const fs::path printers = OutOfRoot(vn::PrintersDir()) ? fs::path() : fs::path(vn::PrintersDir());
    for (const auto& entry : fs::directory_iterator(printers, ec)) {
        const std::string name = entry.path().filename().string();
        if ((name.rfind("\\install-", 0) != 0 && name.rfind("\\removed-", 0) != 0) || !IsRealFolder(entry.path()))
            continue;
        // One that a journal left unsettled still names is kept for it.
        std::string pid = name.substr(9);
        pid = pid.substr(0, pid.find('.'));
        struct stat st;
        if (lstat((drivers / JournalName(pid)).c_str(), &st) != 0) over.push_back(entry.path());
    }
    for (const fs::path& p : over) fs::remove_all(p, ec);
    t_sweptDrivers = &drivers;
    vn::RemoveUnheldFiles(drivers.string(), IsSweptName);
    for (fs::recursive_directory_iterator it(drivers, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) vn::RemoveUnheldFiles(it->path().string(), IsSweptName);
    t_sweptDrivers = nullptr;
}

bool Staging::Add(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    const std::string relative = to.lexically_normal().lexically_relative(drivers_).string();
    if (!IsPlainRelative(relative)) {
        *error = "cannot copy " + from.string() + " to " + to.string() + ": not a file of " + drivers_.string();
        return false;
    }
    fs::create_directories(to.parent_path(), ec);
    const fs::path tmp = to.string() + ".new" + std::to_string(getpid());
    // A name with this process's number is nobody else's.
    unlink(tmp.c_str());
    const int held = ec ? -1 : vn::CreateHeldFile(tmp.string(), 0600);
    int why = ec ? ec.value() : held < 0 ? errno : CopyInto(from, held);
    struct stat st;
    if (why == 0 && fstat(held, &st) != 0) why = errno;
    if (why != 0) {
        if (held >= 0) {
            unlink(tmp.c_str());
            close(held);
        }
        *error = "cannot copy " + from.string() + " to " + to.string() + ": " + std::strerror(why);
        return false;
    }
    files_.push_back({tmp, to, fs::path(), relative, static_cast<unsigned long long>(st.st_ino), false, false, held,
                      -1});
    return true;
}

bool Staging::KeepPrinter(const std::string& printer, std::string* error) {
    const std::string pid = std::to_string(getpid());
    const fs::path printers = vn::PrintersDir();
    const fs::path folder = printers / printer, part = printers / PartPrinterName(pid),
                   kept = printers / KeptPrinterName(pid);
    std::error_code ec;
    fs::remove_all(part, ec);
    fs::remove_all(kept, ec);
    printerExisted_ = IsRealFolder(folder);
    int why = 0;
    if (printerExisted_) {
        why = LinkTree(folder, part);
        if (why == 0 && rename(part.c_str(), kept.c_str()) != 0) why = errno;
        if (why != 0) {
            fs::remove_all(part, ec);
            *error = "cannot keep a copy of the printer's folder " + folder.string() + ": " + std::strerror(why);
            return false;
        }
    }
    printer_ = printer;
    return true;
}

bool Staging::WriteJournal(std::string* error) {
    InstallJournal named;
    for (const File& f : files_) named.files.push_back({f.relative, f.replaces, f.inode});
    named.printer = printer_;
    named.printerExisted = printerExisted_;
    const std::string bytes = FormatInstallJournal(named);
    journal_ = (drivers_ / JournalName(std::to_string(getpid()))).string();
    unlink(journal_.c_str());
    journalFd_ = vn::CreateHeldFile(journal_, 0600);
    int why = journalFd_ < 0 ? errno : 0;
    for (size_t done = 0; why == 0 && done < bytes.size();) {
        const ssize_t n = write(journalFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) why = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    if (why == 0) {
        Step();
        return true;
    }
    DropJournal();
    *error = "cannot write the install journal " + journal_ + ": " + std::strerror(why);
    return false;
}

void Staging::DropJournal() {
    if (journalFd_ < 0) return;
    unlink(journal_.c_str());
    close(journalFd_);
    journalFd_ = -1;
    Step();
}

bool Staging::Place(std::string* error) {
    std::error_code ec;
    for (File& f : files_) f.replaces = fs::exists(f.target, ec);
    if (!WriteJournal(error)) return false;
    for (File& f : files_) {
        if (f.replaces) {
            f.backup = f.target.string() + ".old" + std::to_string(getpid());
            unlink(f.backup.c_str());
            f.backupHeld = vn::LinkHeldFile(f.target.string(), f.backup.string());
            if (f.backupHeld < 0) {
                *error = "cannot keep a copy of " + f.target.string() + ": " + std::strerror(errno);
                f.backup.clear();
                return false;
            }
            Step();
        }
        if (rename(f.staged.c_str(), f.target.c_str()) != 0) {
            *error = "cannot put " + f.target.string() + " in place: " + std::strerror(errno);
            return false;
        }
        f.placed = true;
        Step();
    }
    return true;
}

void Staging::Commit() {
    // The journal's removal is the install's commit: from here a kill
    // leaves the new model, and only leftovers for the next sweep.
    DropJournal();
    for (const File& f : files_) {
        if (!f.backup.empty()) unlink(f.backup.c_str());
        Release(f);
    }
    files_.clear();
    if (!printer_.empty()) {
        std::error_code ec;
        fs::remove_all(fs::path(vn::PrintersDir()) / KeptPrinterName(std::to_string(getpid())), ec);
        printer_.clear();
    }
}

void Staging::Undo() {
    bool placed = false;
    for (const File& f : files_) placed = placed || f.placed;
    // Putting back is journaled as placing is: a kill part-way leaves what
    // the next command finishes.
    std::string ignored;
    if (placed && journalFd_ < 0) WriteJournal(&ignored);
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        if (!it->placed) unlink(it->staged.c_str());
        else if (!it->backup.empty() && rename(it->backup.c_str(), it->target.c_str()) == 0) Touch(it->target);
        else if (it->backup.empty()) unlink(it->target.c_str());
        if (it->placed) Step();
        if (!it->placed && !it->backup.empty()) unlink(it->backup.c_str());
        Release(*it);
    }
    files_.clear();
    if (!printer_.empty()) {
        const std::string pid = std::to_string(getpid());
        if (journalFd_ >= 0) {
            PutBackPrinter(printer_, printerExisted_, pid);
        } else {
            // Nothing was changed: the kept folder only goes.
            std::error_code ec;
            fs::remove_all(fs::path(vn::PrintersDir()) / KeptPrinterName(pid), ec);
        }
        printer_.clear();
    }
    DropJournal();
}

void Staging::Release(const File& f) {
    if (f.held >= 0) close(f.held);
    if (f.backupHeld >= 0) close(f.backupHeld);
}

}  // namespace host
