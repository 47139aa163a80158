// The driver folder's changes of one install, and what the next command
// does with those of an install that was killed.
//
// Every file is first copied to a staged name beside its target
// ("NAME.new<pid>"). Before the first rename, a journal in the driver folder
// ("install-<pid>.journal") names every file, whether it replaces one and
// the staged copy's inode; then each earlier file is kept as a backup
// ("NAME.old<pid>", a hard link) and the staged copy renamed over it. When
// all are in place the journal goes. A process killed while the journal is
// there leaves a mix of old and new files: the next command that opens a
// printer, or installs one, puts the backups back and removes the new
// files, so that the folder is the old model again. Putting the files back
// after a failed install is journaled the same way.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// One file of an install's journal: its path in the driver folder (relative,
// with no "." or ".." part), whether it replaces a file that was there, and
// the inode of its staged copy, which the rename makes the file's.
struct JournalFile {
    std::string path;
    bool replaces = false;
    unsigned long long inode = 0;
};

// The journal's bytes for these files.
std::string FormatInstallJournal(const std::vector<JournalFile>& files);
// Reads a journal's bytes; false (and no files) for anything that is not one
// or names a path outside the folder.
bool ReadInstallJournal(const void* data, size_t size, std::vector<JournalFile>* files);

// Undoes what the journals of killed installs name (those no running
// install holds) and removes the journals.
void FinishKilledInstalls(const std::filesystem::path& drivers);
// FinishKilledInstalls, then removes the staged copies and backups that no
// running install holds and no journal names.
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
    // Puts every staged file in place, each earlier file kept as a backup
    // (so that the rename replaces it in one step and a library another
    // process has mapped keeps its old contents).
    bool Place(std::string* error);
    // Keeps what Place put in place and removes the backups.
    void Commit();
    // Puts back the files that were there before.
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
    std::string journal_;
    int journalFd_ = -1;
};

}  // namespace host
