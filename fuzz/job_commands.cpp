// The job library's job, document, page and sub-page commands over a job
// record whose devmode, layout record, paper format, page state and job name
// come from the input (as a device-record image, a devmode block and a
// document name from another process would). Nothing may be read or written
// out of bounds, no PJL line may carry a control byte from a name, and the
// record must release what it holds.
//
// Input: 484 devmode bytes, 544 layout bytes, 32 paper-format bytes, 76
// selection bytes, 12 bytes of page state (page counter, sub-page counter,
// composition flags, output mode, page flags), then the job name in UTF-16.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "job/compose.h"
#include "job/jobcmds.h"
#include "job/jobsteps.h"
#include "job/umpd.h"
#include "vnplat/memory.h"

namespace {

std::string g_out;

BOOL Capture(HANDLE, LPVOID bytes, DWORD length, LPDWORD written) {
    g_out.append(static_cast<const char*>(bytes), length);
    *written = length;
    return TRUE;
}

constexpr size_t kFixed = DRIVER_DM_SIZE + sizeof(LayoutRecord) + sizeof(PaperFormat) + sizeof(PaperSelInfo) + 12;

// Every PJL line of the stream that names something from outside is free of
// control bytes but its line end.
void CheckPjlLines(const std::string& s) {
    for (const char* prefix : {"@PJL COMMENT for ", "@PJL COMMENT Job Name: "}) {
        for (size_t at = s.find(prefix); at != std::string::npos; at = s.find(prefix, at + 1)) {
            const size_t end = s.find('\n', at);
            if (end == std::string::npos) std::abort();
            for (size_t i = at; i < end; ++i) {
                const auto c = static_cast<unsigned char>(s[i]);
                if (c < 0x20 || c == 0x7F) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kFixed) return 0;
    static const bool installed = (vn::job::SetPrinterWriteProc(&Capture), true);
    (void)installed;
    const size_t live = VnGlobalLiveCount();
    g_out.clear();

    _UMPDDATA* job = CreateUMPDDev();
    if (!job) return 0;
    HGLOBAL dmBlock = GlobalAlloc(GHND, DRIVER_DM_SIZE);
    HGLOBAL bufBlock = GlobalAlloc(GHND, COMMAND_BUFFER_SIZE);
    HGLOBAL nameBlock = 0;
    auto* dm = static_cast<DRIVERDEVMODE*>(GlobalLock(dmBlock));
    job->commandBuffer = static_cast<char*>(GlobalLock(bufBlock));
    if (dm && job->commandBuffer) {
        size_t at = 0;
        std::memcpy(dm, data + at, DRIVER_DM_SIZE);
        at += DRIVER_DM_SIZE;
        // Run-time handles never travel; the job sets its own.
        dm->dwOwner = job->ownerId;
        dm->hConfig = 0;
        dm->hLongPrinterName = 0;
        dm->dwOEMTable = 0;
        dm->hPlugInSession = 0;
        dm->hSavedSession = 0;
        dm->dwCustDataPtr = 0;
        dm->wPrivSize = DRIVER_DM_SIZE;
        dm->dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
        dm->dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE;
        const size_t nameBytes = (size - kFixed) & ~static_cast<size_t>(1);
        nameBlock = GlobalAlloc(GHND, nameBytes + 2);
        if (void* name = nameBlock ? GlobalLock(nameBlock) : nullptr) {
            std::memcpy(name, data + kFixed, nameBytes);
            GlobalUnlock(nameBlock);
        }
        dm->hJobName = nameBlock;
        job->devmode = dm;
        std::memcpy(&job->layout, data + at, sizeof job->layout);
        at += sizeof job->layout;
        std::memcpy(&job->paper, data + at, sizeof job->paper);
        at += sizeof job->paper;
        PaperSelInfo sel;
        std::memcpy(&sel, data + at, sizeof sel);
        at += sizeof sel;
        std::memcpy(&job->pageCounter, data + at, 4);
        std::memcpy(&job->subPageCounter, data + at + 4, 4);
        job->compositionFlags = data[at + 8];
        job->gs.outputMode = data[at + 9];
        job->pageFlags = data[at + 10];
        job->gs.validBits = data[at + 11];

        PDL_WriteJobHeader(job);
        PDL_WriteDocHeader(job);
        PDL_SendPageHeader(job, &sel);
        PDL_WritePageType(job, static_cast<LONG>(data[at + 11]));
        PDL_WriteSubPageHeader(job);
        PDL_NupOffsetRegist(job, job->paper.width, job->paper.length, job->devmode->dm.dmOrientation,
                            job->paper.marginX, job->paper.marginY, job->subPageCounter);
        vn::job::WritePageFooter(job);
        vn::job::WriteJobCleanUp(job);
        vn::job::WriteDocFooter(job);
        CheckPjlLines(g_out);
    }
    job->devmode = nullptr;
    if (dm) GlobalUnlock(dmBlock);
    if (dmBlock) GlobalFree(dmBlock);
    if (job->commandBuffer) GlobalUnlock(bufBlock);
    if (bufBlock) GlobalFree(bufBlock);
    job->commandBuffer = nullptr;
    if (nameBlock) GlobalFree(nameBlock);
    FreeUMPDDev(job);
    vn::job::ClearPendingCalls();
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
