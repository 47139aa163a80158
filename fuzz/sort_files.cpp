// Sort files read back at playback: a tag file and a data file of any
// content, played back in object-stream mode (object headers completed from
// the data file) or as printer data with sub-page origin records. Nothing
// may be read out of bounds, no allocation may follow a length the section
// cannot hold, and no file or memory block may be left behind.
//
// Input: the first byte chooses the mode (bit 0 object stream, bit 1 a 2-up
// layout), the next two give the tag file's length (little-endian), then the
// tag file, then the data file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "job/sortfile.h"
#include "job/umpd.h"
#include "memory_files.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"

namespace {

BOOL Discard(HANDLE, LPVOID, DWORD length, LPDWORD written) {
    *written = length;
    return TRUE;
}

// Takes whole objects only; a type of 0xFFFF is refused.
BOOL TakeWhole(ObjectConsumer*, void*, const BYTE* bytes, DWORD length, DWORD* written) {
    DWORD at = 0;
    while (length - at >= 6) {
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xFF) break;
        DWORD n;
        std::memcpy(&n, bytes + at + 2, 4);
        if (n > length - at - 6) break;
        at += n + 6;
    }
    *written = at;
    return TRUE;
}

void Setup() {
    static bool done = [] {
        // Removed when the run ends, as every fuzz target's root is.
        vn::fuzz::MakeMemoryMachineRoot("sort");
        vn::job::SetPrinterWriteProc(&Discard);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    size_t tagLength = data[1] | (static_cast<size_t>(data[2]) << 8);
    data += 3;
    size -= 3;
    if (tagLength > size) tagLength = size;
    const size_t live = VnGlobalLiveCount();

    _UMPDDATA* job = CreateUMPDDev();
    if (!job) return 0;
    HGLOBAL buffer = GlobalAlloc(GHND, COMMAND_BUFFER_SIZE);
    job->commandBuffer = static_cast<char*>(GlobalLock(buffer));
    job->sort = vn::job::SORTCreateRecord();
    DRIVERDEVMODE dm{};
    dm.dm.dmOrientation = 1;
    dm.dm.dmPrintQuality = dm.dm.dmYResolution = 300;
    dm.wPDL = (mode & 1) ? DMPDL_PCL5 | DMPDL_OBJECTSTREAM : DMPDL_PCL5;
    job->devmode = &dm;
    SplJobHandle handle{};
    ObjectConsumer consumer{&TakeWhole, nullptr};
    handle.consumer = VnPtrRegister(&consumer);
    job->handle = &handle;
    job->layout.pagesPerSheet = (mode & 2) ? 2 : -1;
    job->layout.info.v[LI_SortWord] = 1;

    if (job->sort && vn::job::SORTStartJob(job)) {
        DWORD n = static_cast<DWORD>(tagLength);
        vn::job::SORTWriteFile(job->sort->tagFile, data, &n);
        vn::job::SORTWriteFile(job->sort, data + tagLength, static_cast<DWORD>(size - tagLength));
        vn::job::SORTEndJob(job);
    }

    VnPtrRelease(handle.consumer);
    job->devmode = nullptr;
    job->handle = nullptr;
    vn::job::SORTFreeRecord(job->sort);
    job->sort = nullptr;
    GlobalUnlock(buffer);
    GlobalFree(buffer);
    job->commandBuffer = nullptr;
    FreeUMPDDev(job);
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
