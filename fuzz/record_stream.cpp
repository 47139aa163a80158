// The record stream as the job library receives it: arbitrary blocks, page
// starts and ends and aborts, in any order, on a job of a printer in a
// machine root of this fuzzer's own. Nothing may be read or written out of
// bounds and every job must release what it holds.
//
// Input: a sequence of steps, each an operation byte, a 16-bit little-endian
// length and that many bytes (the block, for operation 0).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "job/jobsteps.h"
#include "job/splapi.h"
#include "job/umpd.h"
#include "memory_files.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"

namespace {

BOOL Discard(HANDLE, LPVOID, DWORD length, LPDWORD written) {
    *written = length;
    return TRUE;
}

HANDLE Printer() {
    static HANDLE printer = [] {
        // Removed when the run ends, as every fuzz target's root is.
        vn::fuzz::MakeMemoryMachineRoot("job");
        if (!VnAddPrinter(u"F1", u"Varno Fuzz", u"Varnograph.DLL", u"/nonexistent/F1.PDD", u"Varnoface.DLL",
                          nullptr))
            std::abort();
        HANDLE h = 0;
        if (!OpenPrinterW(u"F1", &h, nullptr)) std::abort();
        vn::job::SetPrinterWriteProc(&Discard);
        return h;
    }();
    return printer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HANDLE printer = Printer();
    const size_t live = VnGlobalLiveCount();
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    if (!job) return 0;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        const size_t length = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
        at += 3;
        const size_t n = length < size - at ? length : size - at;
        switch (op % 8) {
        case 1: DrvSplStartPage(job); break;
        case 2: DrvSplEndPage(job); break;
        case 3:
            if (op == 0xFB) DrvSplAbort(job);
            break;
        default: {
            // The block lives in its own allocation of exactly its size, so
            // that any read past it is caught.
            uint8_t* block = static_cast<uint8_t*>(std::malloc(n ? n : 1));
            if (n) std::memcpy(block, data + at, n);
            DWORD written = 0;
            DrvSplWritePrinter(job, block, static_cast<DWORD>(n), &written);
            std::free(block);
            break;
        }
        }
        at += n;
    }
    DrvSplEndDoc(job);
    DrvSplClose(job);
    // The log of steps still to be built grows with every job.
    vn::job::ClearPendingCalls();
    // A closed job leaves no memory block behind.
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
