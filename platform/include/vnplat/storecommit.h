// Store commits: the atomic writes that one call makes to the store
// (printer data, the default devmode, forms, INI profiles) land together or
// not at all, even when the process is killed between them.
//
// Between VnBeginStoreCommit and VnEndStoreCommit the calling thread's
// atomic writes are staged: each is written to its temporary file, which is
// held and not yet renamed. The end renames them all after one journal that
// names them is in place; a process killed before the journal leaves the old
// files, one killed after it leaves a journal that the next reader or writer
// of the store finishes. Reads of the thread in between see what it staged.
// A file that holds what was staged for it when the commit ends is left as
// it is.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vnplat/types.h"

extern "C" {
// Starts a commit, or joins the thread's open one (calls nest).
VNPLAT_API void VnBeginStoreCommit(void);
// Ends one level. `keep` FALSE drops what this level (and the levels it
// opened) staged since its VnBeginStoreCommit, and answers FALSE; the outer
// levels' writes, staged before it or after it, stay staged. The outermost
// end makes the staged writes take effect: FALSE (with the last error set)
// when it was dropped or they could not be made.
VNPLAT_API BOOL VnEndStoreCommit(BOOL keep);
// TRUE while the calling thread has a commit open. A write that would leave
// a file as it reads is still staged in a commit: the file belongs with the
// commit's other files, and another process's commit may replace what was
// read before this one ends.
VNPLAT_API BOOL VnInStoreCommit(void);
}

namespace vn {
// Why the store could not be reached in this process, as one line naming
// the file at fault (a lock that is held past the wait, that is a link or a
// folder, a journal that is a folder); empty when nothing went wrong. The
// wait for the lock is VARNO_STORE_LOCK_WAIT seconds, 30 by default.
VNPLAT_API std::string StoreProblem();
// Takes the lock file `name` in the machine root (made when missing),
// shared or exclusive, waiting for another holder as long as the store's
// lock is waited for. The descriptor that holds it (closing it lets the lock
// go), or -1 with `problem` set to one line that names `what` ("the install
// lock"), its file, and why: a file that is not a regular one, or a holder
// that keeps it past the wait.
VNPLAT_API int TakeRootLock(const std::string& name, const std::string& what, bool shared, std::string* problem);
// Turns the lock that `fd` holds shared or exclusive, waiting as
// TakeRootLock does: false with `problem` set when the wait ran out (the
// lock is then not held at all).
VNPLAT_API bool ChangeRootLock(int fd, const std::string& path, const std::string& what, bool shared,
                               std::string* problem);
// Whoever must wait for the store's lock that another process holds tells
// `notice` (one line, without an ending) the moment the wait starts, once a
// process; null tells no one.
VNPLAT_API void SetStoreWaitNotice(void (*notice)(const char* line));
// While one lives, the thread's writes into the store are ones that may be
// left undone (a cache of what can be made again): one that would wait for
// the lock of another process fails at once instead, and says nothing.
class VNPLAT_API OptionalStoreWrites {
public:
    OptionalStoreWrites();
    ~OptionalStoreWrites();
    OptionalStoreWrites(const OptionalStoreWrites&) = delete;
    OptionalStoreWrites& operator=(const OptionalStoreWrites&) = delete;
};
// Reads a journal's bytes: each file it replaces and the temporary file that
// replaces it, only when every path lies inside `root` and every temporary
// file is its file's. False (and no entries) for anything else.
VNPLAT_API bool ReadStoreJournal(const BYTE* data, size_t size, const std::string& root,
                                 std::vector<std::pair<std::string, std::string>>* entries);
}  // namespace vn
