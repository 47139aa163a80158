// The job steps that other parts of the system provide, each noting its
// call for the tests.
#include "job/jobsteps.h"

#include "graphics/pcl/halftone.h"
#include "job/splapi.h"
#include "job/umpd.h"
#include "vnplat/memory.h"

namespace vn::job {
namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void Note(const char* name) { Calls().emplace_back(name); }

}  // namespace

const std::vector<std::string>& PendingCalls() { return Calls(); }
void ClearPendingCalls() { Calls().clear(); }

// The job's screens are made from the job devmode's configuration; the job
// library sends no raster rows of its own, so its scan writer writes nothing.
DitherList* CreateDithers(_UMPDDATA* job) {
    Note("CreateDithers");
    if (!job || !job->devmode) return nullptr;
    return DRVHT_CreateDithers(job->devmode, [](OutputSink* sink, const BYTE* row, BYTE* seed, LONG length,
                                                LONG flag) { return PDLWriteCompressedScan(sink, row, seed, length, flag); });
}
void DeleteDithers(DitherList* dithers) {
    Note("DeleteDithers");
    DRVHT_DeleteDithers(dithers);
}

}  // namespace vn::job
