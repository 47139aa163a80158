// The driver folder's changes of one install, and what the next command
// does with those of an install that was killed.
//
// Every file is first copied to a staged name beside its target
// ("NAME.new<pid>"), and the printer's folder in the store is kept as a
// folder of hard links of its files ("\\install-<pid>" in the printers
// folder: a name no printer can have). Before the first rename, a journal
// in the driver folder ("install-<pid>.journal") names every file, whether
// it replaces one and the staged copy's inode, and the printer; then each
// earlier file is kept as a backup ("NAME.old<pid>", a hard link) and the
// staged copy renamed over it. The install then registers the printer and
// stores its settings and forms; only when all of that is done does the
// journal go (Commit). A process killed while the journal is there leaves a
// mix of old and new: the next command that opens a printer, or installs
// one, puts the backups back, removes the new files and puts the kept
// printer folder back, so that the printer is the old model again, its
// registration, settings and forms included. Putting the files back after a
// failed install is journaled the same way. Files put back get the time of
// their putting back, so that a compiled configuration cached from the new
// files is older than them and is not taken for theirs.
//
// An install holds the machine root's install lock exclusively for its
// whole run, and every command that opens a printer holds it shared: no
// command reads a printer while an install changes it, and installs take
// turns.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// Copies a file's bytes and permissions into an open descriptor: 0, or the
// errno of what failed (a source that is not a regular file is EINVAL).
int CopyInto(const std::filesystem::path& from, int to);

// One file of an install's journal: its path in the driver folder (relative,
// with no "." or ".." part), whether it replaces a file that was there, and
// the inode of its staged copy, which the rename makes the file's.
struct JournalFile {
    std::string path;
    bool replaces = false;
    unsigned long long inode = 0;
};

// What a journal names: the driver files, and the printer whose store
// folder is kept ("" for none; a single name) and whether it was there.
struct InstallJournal {
    std::vector<JournalFile> files;
    std::string printer;
    bool printerExisted = false;
};

// The journal's bytes.
std::string FormatInstallJournal(const InstallJournal& journal);
// Reads a journal's bytes; false (and nothing named) for anything that is
// not one, names a path outside the folder or a printer folder that is not
// a plain name.
bool ReadInstallJournal(const void* data, size_t size, InstallJournal* journal);

// Holds the machine root's install lock ("install.lock") for the rest of
// the process: exclusively for an install, shared for a command that reads
// a printer. Waits for another holder as long as for the store's lock. A
// process started by the install that holds it (InstallLockForChild) holds
// it already. False, with `problem` set to one line, when it cannot be had.
bool HoldInstallLock(bool exclusive, std::string* problem);
// For a command that reads a printer: holds the install lock shared, and
// first undoes what killed installs left in `drivers` (holding the lock
// exclusively while it does). False, with `problem` set, as HoldInstallLock.
bool HoldInstallLockToRead(const std::filesystem::path& drivers, std::string* problem);
// In a child of the process that holds the install lock, between fork and
// exec: lets the child hold it too.
void InstallLockForChild();

// Undoes what the journals of killed installs name (those no running
// install holds) and removes the journals. A process that holds the install
// lock shared takes it exclusively while it does so.
void FinishKilledInstalls(const std::filesystem::path& drivers);
// FinishKilledInstalls, then removes the staged copies and backups that no
// running install holds and no journal names, and the kept printer folders
// of installs that are over. The caller holds the install lock exclusively.
void SweepStagingLeftovers(const std::filesystem::path& drivers);

// The staged files of one install into `drivers`. Undone (or destroyed
// uncommitted), the folder is as it was. The staged copies and backups are
// held while the install runs, so that another install's sweep leaves them
// alone.
class Staging {
public:
    explicit Staging(std::filesystem::path drivers) : drivers_(std::move(drivers)) {}
    ~Staging() { Undo(); }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // Copies `from` to a staged file beside `to` (a file in the driver
    // folder; its folders are made).
    bool Add(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);
    // Keeps the store folder of `printer` as it is now (before Place), so
    // that Undo, or the next command after a kill, puts it back: the
    // printer's registration, settings and forms as they were, or no
    // printer when there was none.
    bool KeepPrinter(const std::string& printer, std::string* error);
    // Puts every staged file in place, each earlier file kept as a backup
    // (so that the rename replaces it in one step and a library another
    // process has mapped keeps its old contents). The journal stays until
    // Commit.
    bool Place(std::string* error);
    // Keeps what Place put in place and what the store holds now: the
    // journal goes, then the backups.
    void Commit();
    // Puts back the files and the printer folder that were there before.
    void Undo();

private:
    struct File {
        std::filesystem::path staged, target, backup;
        std::string relative;
        unsigned long long inode;
        bool replaces, placed;
        int held, backupHeld;  // the descriptors that hold the staged copy and the backup
    };
    bool WriteJournal(std::string* error);
    void DropJournal();
    static void Release(const File& f);

    std::filesystem::path drivers_;
    std::vector<File> files_;
    std::string printer_;  // the printer whose folder is kept, or ""
    bool printerExisted_ = false;
    std::string journal_;
    int journalFd_ = -1;
};

}  // namespace host
