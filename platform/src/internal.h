// Shared internals of the platform stand-in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vnplat/types.h"

namespace vnplat {
// Path of a loaded module, "" when the handle is unknown.
std::string ModulePath(HMODULE module);

// Objects behind handles that CloseHandle closes (files, mappings).
// Returns the new handle, 0 when numbers ran out.
HANDLE RegisterCloseable(std::function<void()> closer);
bool CloseCloseable(HANDLE h);

// Takes an open descriptor of a regular file as a file handle that
// CloseHandle closes; 0 when handle numbers ran out (the descriptor stays
// the caller's).
HANDLE AdoptFile(int fd);

// The program that VnShowEventsAs named, escaped; "" for none.
std::string ShownProgram();

// While held, error events are kept instead of shown (eventlog.cpp):
// TakeHeldErrorEvents gives their texts, one after another, and forgets
// them; ending the hold shows those not taken, as they would have been.
void HoldErrorEvents(bool hold);
std::string TakeHeldErrorEvents();

// The machine root's path, without making the folder.
std::string MachineRootName();

// False, with errno EACCES and the store's problem (vn::StoreProblem) the
// line that names the link, for a write at `path` that a folder link inside
// the machine root would lead out of it (vn::FolderLinkOutOfRoot).
bool WriteStaysInRoot(const std::string& path);
// Sets the line that vn::StoreProblem answers (storecommit.cpp).
void SetStoreProblem(const std::string& text);
// Keeps the system's reason (errno `error`) why the store's file `path`
// could not be written as the line of vn::StoreProblem, unless the thread's
// writes are ones that may be left undone (vn::OptionalStoreWrites). Leaves
// errno as it was.
void NoteStoreWriteFailure(const std::string& path, int error);

// Store commits (storecommit.cpp). StageAtomicWrite takes a finished
// temporary file and its held descriptor into the thread's open commit
// (false when none is open: the caller renames it itself). StagedTemp is
// the temporary file that stands for `target` in the thread's commit, or
// null. SettleStoreCommit finishes a commit that a killed process left; the
// store's readers and writers call it first: false when one is left and
// cannot be finished (the lock is out of reach; vn::StoreProblem says
// why). SettleAndSweep does the same under the lock for a writer into
// `dir` of the machine root, and while still holding it removes the
// unheld temporary files of `dir` and the journal's own, so that no sweep
// takes the files of a commit whose journal it has not yet seen: false when
// the lock is out of reach. `beforeSweep` (may be empty) is a test's,
// run between the settling and the sweep. CountStoreRename is the test hook that counts
// renames into place.
bool StageAtomicWrite(const std::string& target, const std::string& temp, int fd);
const std::string* StagedTemp(const std::string& target);
bool SettleStoreCommit();
bool SettleAndSweep(const std::string& dir, bool (*isTemporary)(const char* name),
                    const std::function<void()>& beforeSweep);
void CountStoreRename();

// Why the open job on a printer handle lost bytes: the error of the write
// that failed, or for a job the driver aborted, the last error the driver
// had set when it aborted (the failure that made it give up), else
// ERROR_PRINT_CANCELLED. 0 while nothing was lost (spooler.cpp).
DWORD JobLossCause(HANDLE printer);

// Native path of a wide path.
std::string NativePath(LPCWSTR path);

// Reads a file of the printer store as vn::ReadFileBounded does, from the
// bytes kept since an earlier read while the file is the same one with the
// same size and times (storefiles.cpp). A missing file is answered without
// opening it.
bool ReadStoreFile(const std::string& path, size_t maxBytes, std::vector<BYTE>& out);

// One face of an installed TrueType file, as FreeType reads it (font units).
struct TrueTypeFace {
    long index = 0;  // within its file
    std::u16string family, style, full;
    LONG weight = 400;
    bool italic = false;
    BYTE charSet = 0;
    UINT em = 0;
    BYTE pitchAndFamily = 0;  // as GDI reports it (TrueTypePitchAndFamily)
    LONG ascender = 0, descender = 0, avgWidth = 0, maxWidth = 0;
};
// Every face of the fonts folder's TrueType files, in file-name order.
std::vector<TrueTypeFace> TrueTypeFaceMetrics();
// The pitch-and-family byte of a face from its OS/2 table (TT_OS2, or null).
BYTE TrueTypePitchAndFamily(const void* os2Table, bool fixedPitch);
// The printer and devmode (empty: the printer's default) of a printer DC of
// CreateDCW; false for any other handle.
bool PrinterOfDC(HANDLE dc, std::u16string* printer, std::vector<BYTE>* devmode);
}  // namespace vnplat
