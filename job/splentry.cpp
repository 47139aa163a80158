// The spooler-side entry points: the job's life from DrvSplStartDoc to
// DrvSplClose, the record stream's type dispatch, and the plug-ins' device
// writer.
#include "job/splapi.h"

#include <cstring>
#include <unordered_set>

#include "config/drvlib.h"
#include "graphics/pcl/layout.h"
#include "job/compose.h"
#include "job/insert.h"
#include "job/jobsteps.h"
#include "job/jobtime.h"
#include "job/umpd.h"
#include "job/wmdraw.h"
#include "job/xferjob.h"
#include "settings/cfgload.h"
#include "settings/fontsub.h"
#include "settings/oemtab.h"
#include "settings/oemwrap.h"
#include "settings/prndata.h"
#include "settings/sectacc.h"
#include "settings/xfer.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

// Process-wide state of the job library.
HMODULE ghModule = 0;
HINSTANCE hUIAPI = 0;
HANDLE hCustUIDLL = 0;
CRITICAL_SECTION UmpdSection{};
bool g_attached = false;

void Attach(HINSTANCE module) {
    if (!g_attached) InitializeCriticalSection(&UmpdSection);
    g_attached = true;
    hCustUIDLL = 0;
    ghModule = hUIAPI = module;
    // The job library obtains its configuration through the plug-in.
    SECTACC_SetRetrieveProc(RetrieveDeviceInfo);
}

// A library whose attach was not called (nothing on this platform calls a
// library's entry point by itself) attaches at its first job.
void EnsureAttached() {
    if (!g_attached) Attach(vn::ModuleOfAddress(reinterpret_cast<const void*>(&DllEntryPoint)));
}

// The handles this library issued and has not closed. A handle is a pointer
// the caller hands back; one it did not get from here, or one already
// closed, is never followed.
std::unordered_set<SplJobHandle*>& LiveHandles() {
    static std::unordered_set<SplJobHandle*> live;
    return live;
}
bool IsLive(SplJobHandle* h) { return h && LiveHandles().count(h) != 0; }

_UMPDDATA* Record(SplJobHandle* h) { return static_cast<_UMPDDATA*>(VnPtrLookup(h->jobRecord)); }

using vn::AllocLocked;
using vn::FreeLocked;

// The shared page state: handle -> job record on entry, back on return.
void SplUpdateUMlpDev(const SplJobHandle* h, _UMPDDATA* job) {
    job->pageFlags = h->pageFlags;
    job->layout.pagesPerSheet = h->pagesPerSheet;
    job->subPageCounter = h->subPageCounter;
}
void SplUpdateUMData(SplJobHandle* h, const _UMPDDATA* job) {
    h->pageFlags = job->pageFlags;
    h->pagesPerSheet = job->layout.pagesPerSheet;
    h->subPageCounter = job->subPageCounter;
}

// The plug-in's session, saved session and function table live in the
// handle, because every devmode block replaces the job devmode.
void PutPluginWords(const SplJobHandle* h, DRIVERDEVMODE* dm) {
    dm->hPlugInSession = h->pluginSession;
    dm->hSavedSession = h->pluginPushed;
    dm->dwOEMTable = h->pluginTable;
}
void TakePluginWords(SplJobHandle* h, const DRIVERDEVMODE* dm) {
    h->pluginSession = dm->hPlugInSession;
    h->pluginPushed = dm->hSavedSession;
    h->pluginTable = dm->dwOEMTable;
}

// Drops the plug-in table the handle still holds when no devmode is there
// to end the plug-in's document with.
void ReleaseHandleTable(SplJobHandle* h) {
    if (!h->pluginTable) return;
    DRIVERDEVMODE holder{};
    holder.dwOEMTable = h->pluginTable;
    if (OEMFuncTable* table = OEM_DevmodeTable(&holder)) FreeFunctionTable(table, FALSE);
    OEM_SetDevmodeTable(&holder, nullptr);
    h->pluginTable = 0;
}

// What every page and document entry does first.
void Preamble(SplJobHandle* h, _UMPDDATA* job) {
    job->handle = h;
    SplUpdateUMlpDev(h, job);
    DRIVERDEVMODE* dm = job->devmode;
    dm->hPrinter = h->printer;
    job->printer = h->printer;
    ENV_SetCustDataPointer(dm);
    dm->dwOwner = job->ownerId;
}

// Attaches the printer's whole name when it is 32 characters or longer.
BOOL UMPD_AttachLongPrinterName(HANDLE printer, DRIVERDEVMODE* dm) {
    WCHAR name[261];
    if (!GetPrinterName(printer, name, 261)) return FALSE;
    return ENV_AttachLongPrinterName(dm, name);
}

// Record 2: the devmode becomes the job devmode, cleared of the other
// library's run-time values.
BOOL TakeDevmode(SplJobHandle* h, _UMPDDATA* job, const BYTE* payload, DWORD length) {
    ReleaseJobDevmode(job);
    DWORD blockSize = 0;
    DRIVERDEVMODE* copy = ENV_ImportDevmode(payload, length, &blockSize);
    if (!copy) return FALSE;
    // Every private field is read below and by the job steps; a devmode
    // without the driver's private part is not this driver's.
    if (!ENV_HasDriverPart(&copy->dm, blockSize) || !UMPD_AttachLongPrinterName(h->printer, copy)) {
        ENV_FreeDevmode(copy);
        return FALSE;
    }
    copy->hJobName = h->docName;
    copy->dwOwner = job->ownerId;
    job->devmode = copy;
    return TRUE;
}

// Record 8: the document name, kept with a NUL.
BOOL StoreDocName(SplJobHandle* h, _UMPDDATA* job, const BYTE* payload, DWORD length) {
    const DWORD units = length / 2;
    HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(units) * 2 + 2);
    if (!block) return FALSE;
    void* text = GlobalLock(block);
    if (!text) {
        GlobalFree(block);
        return FALSE;
    }
    std::memcpy(text, payload, static_cast<size_t>(units) * 2);  // the NUL is the block's zero fill
    GlobalUnlock(block);
    if (h->docName) GlobalFree(h->docName);
    h->docName = block;
    if (job->devmode) job->devmode->hJobName = block;
    return TRUE;
}

// Printer data: written, or dropped in object-stream mode. TRUE either way;
// *written tells what was taken.
BOOL PrinterData(SplJobHandle* h, _UMPDDATA* job, const BYTE* payload, DWORD length, DWORD* written) {
    if (job->devmode) job->devmode->hPrinter = h->printer;
    job->printer = h->printer;
    if (job->ObjectStreamMode()) {
        *written = length;
        return TRUE;
    }
    // DevWrite takes signed lengths; a block beyond them goes in pieces.
    constexpr DWORD kPiece = 0x40000000;
    DWORD done = 0;
    while (done < length) {
        const DWORD n = length - done < kPiece ? length - done : kPiece;
        if (!DevWrite(job, payload + done, static_cast<LONG>(n))) return TRUE;
        done += n;
    }
    *written = length;
    return TRUE;
}

// Record 100 in object-stream mode: recorded, or given to the consumer.
BOOL ObjectBlock(SplJobHandle* h, _UMPDDATA* job, const BYTE* payload, DWORD length, DWORD* written) {
    if (job->SortWord() != 0 && job->sort && (job->sort->state & SORTSTATE_RECORDING)) {
        const BOOL ok = vn::job::SORTWriteFile(job->sort, payload, length);
        if (ok) *written = length;
        return ok;
    }
    auto* consumer = static_cast<ObjectConsumer*>(VnPtrLookup(h->consumer));
    if (!consumer) return FALSE;
    *written = ADSJOB_WriteObjects(consumer, payload, length, nullptr);
    return *written == length;
}

// Releases the job record with all it holds, and its registry id.
void ReleaseJob(SplJobHandle* h, _UMPDDATA* job) {
    if (job) {
        vn::job::ReleaseInsertList(job);
        FreeXfers(&job->xfer[0], &job->xfer[1], &job->xfer[2]);
        ReleaseJobDevmode(job);
        FreeLocked(job->commandBuffer);
        job->commandBuffer = nullptr;
        vn::job::SORTFreeRecord(job->sort);
        job->sort = nullptr;
        if (job->ditherList) vn::job::DeleteDithers(job->ditherList);
        job->ditherList = nullptr;
        FreeUMPDDev(job);
    }
    if (h->jobRecord) VnPtrRelease(h->jobRecord);
    h->jobRecord = 0;
}

}  // namespace

VN_EXPORT BOOL DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == kProcessAttach) {
        Attach(module);
    } else if (reason == kProcessDetach) {
        FreeFontSubTable(nullptr);  // the table lives until the process leaves
        DiscardDeviceInfo(nullptr);
        SECTACC_SetRetrieveProc(nullptr);
        if (g_attached) DeleteCriticalSection(&UmpdSection);
        g_attached = false;
    }
    return TRUE;
}

VN_EXPORT SplJobHandle* DrvSplStartDoc(HANDLE printer, DWORD jobId) {
    EnsureAttached();
    LPBYTE info = DRVLIB_GetPrinter(printer, 1);
    if (!info) return nullptr;
    DRVLIB_FreeBuffer(info);

    auto* h = static_cast<SplJobHandle*>(AllocLocked(sizeof(SplJobHandle)));
    WritePDLCommentToReg(printer);
    if (!h) return nullptr;
    std::memcpy(h->signature, kJobHandleSignature, sizeof h->signature);
    h->printer = printer;
    h->docName = 0;
    h->jobId = jobId;
    h->state = JOBSTATE_CREATED;
    for (SHORT& w : h->unused28) w = -1;
    // The layout is off until the graphics library reports its pages per
    // sheet.
    h->pagesPerSheet = -1;

    _UMPDDATA* job = CreateUMPDDev();
    if (job) {
        h->jobRecord = VnPtrRegister(job);
        job->handle = h;
        job->printer = printer;
        job->layout.pagesPerSheet = -1;
    }
    h->watermarkFont = 0;
    vn::job::JT_SetStartTime(&h->startTick, &h->jobTimeFlags);
    if (job) {
        job->commandBuffer = static_cast<char*>(AllocLocked(COMMAND_BUFFER_SIZE));
        if (job->commandBuffer) job->sort = vn::job::SORTCreateRecord();
    }
    if (!job || !h->jobRecord || !job->commandBuffer || !job->sort) {
        ReleaseJob(h, job);
        FreeLocked(h);
        return nullptr;
    }
    LiveHandles().insert(h);
    return h;
}

VN_EXPORT BOOL DrvSplWritePrinter(SplJobHandle* h, LPVOID buffer, DWORD size, LPDWORD written) {
    DWORD ignored = 0;
    DWORD& taken = written ? *written : ignored;
    taken = 0;
    if (!h) {
        taken = size;  // accepted and dropped
        return TRUE;
    }
    if (!buffer || size == 0 || !IsLive(h)) return FALSE;
    _UMPDDATA* job = Record(h);
    if (!job || (h->state & JOBSTATE_ABORTED)) return FALSE;
    job->handle = h;

    const BYTE* block = static_cast<const BYTE*>(buffer);
    const BYTE* payload = block + 1;
    const DWORD length = size - 1;
    switch (block[0]) {
    case SPLREC_DEVICE:
        if (!CopyDeviceInfo(h->printer, job, payload, length)) return FALSE;
        taken = size;
        return TRUE;
    case SPLREC_DEVMODE:
        if (!TakeDevmode(h, job, payload, length)) return FALSE;
        taken = size;
        return TRUE;
    case SPLREC_DOCNAME:
        if (!StoreDocName(h, job, payload, length)) return FALSE;
        taken = size;
        return TRUE;
    case SPLREC_OBJECTS:
        if (job->ObjectStreamMode()) return ObjectBlock(h, job, payload, length, &taken);
        return PrinterData(h, job, payload, length, &taken);
    default:
        return PrinterData(h, job, payload, length, &taken);
    }
}

VN_EXPORT BOOL DrvSplStartPage(SplJobHandle* h) {
    if (!h) return TRUE;
    if (!IsLive(h)) return FALSE;
    _UMPDDATA* job = Record(h);
    if (!job || !job->devmode) return TRUE;  // a page before the first devmode block
    if (h->state & JOBSTATE_ABORTED) return FALSE;

    Preamble(h, job);
    // A page without its configuration would get headers made from nothing
    // (no paper, tray or bin): the job is refused as a job without a plug-in
    // is, also when the plug-in is there but refused the configuration.
    if (!RetrieveDeviceInfo(job->devmode, nullptr)) {
        DrvSplAbort(h);
        return FALSE;
    }
    DRIVERDEVMODE* dm = job->devmode;
    dm->dm.dmPrintQuality = dm->dm.dmYResolution;
    dm->hJobName = h->docName;
    const auto* name = h->docName ? static_cast<LPCWSTR>(GlobalLock(h->docName)) : nullptr;
    if (!(h->state & JOBSTATE_STARTED)) {
        h->state |= JOBSTATE_STARTED;
        const WORD started = OEMStartDoc(dm, name);
        if (name) GlobalUnlock(h->docName);
        // The plug-in keeps its table and session also when it refuses; the
        // abort below must find them to end its document.
        TakePluginWords(h, dm);
        if (started != 1) {
            DrvSplAbort(h);
            return FALSE;
        }
        if (!job->IsColor()) vn::job::ReadXferTable(h->printer, job);
        if (job->SortWord() != 0 && !vn::job::SORTStartJob(job)) {
            DrvSplAbort(h);
            return FALSE;
        }
        job->currentInsert = nullptr;
        job->insertFlags = 0;
        job->subPageCounter = 0;
    } else if (name) {
        GlobalUnlock(h->docName);
    }

    if (job->layout.pagesPerSheet >= 0) {
        if (job->pageCounter == 0) {
            InitSubPages(job);
            job->subPageCounter = 0;
        }
        NewSubPage(job);
    }
    PutPluginWords(h, dm);
    vn::job::WriteHeaders(job);
    SplUpdateUMData(h, job);
    if (!h->watermarkFont) h->watermarkFont = vn::job::DownloadWaterMarkFont(job);
    return TRUE;
}

VN_EXPORT BOOL DrvSplEndPage(SplJobHandle* h) {
    if (!IsLive(h)) return TRUE;
    _UMPDDATA* job = Record(h);
    if (!job || !job->devmode || (h->state & JOBSTATE_ABORTED)) return TRUE;
    Preamble(h, job);
    RetrieveDeviceInfo(job->devmode, nullptr);
    if (h->watermarkFont) {
        if (!job->IsColor() && !job->ditherList) job->ditherList = vn::job::CreateDithers(job);
        vn::job::DrawWaterMark(job);
    }
    const WORD language = job->devmode->wPDL & 0x0F;
    if (language == DMPDL_PCL6 || language == DMPDL_GDI) vn::job::WritePageFooter(job);
    job->pageFlags &= static_cast<BYTE>(~PF_PAGE_OPEN);
    SplUpdateUMData(h, job);
    return TRUE;
}

VN_EXPORT BOOL DrvSplEndDoc(SplJobHandle* h) {
    if (!IsLive(h)) return FALSE;
    _UMPDDATA* job = Record(h);
    if (!job || !job->devmode || (h->state & (JOBSTATE_ABORTED | JOBSTATE_ENDED))) return FALSE;
    Preamble(h, job);
    DRIVERDEVMODE* dm = job->devmode;
    PutPluginWords(h, dm);
    const bool headersWritten = (job->pageFlags & PF_DOC_STARTED) != 0;
    if (headersWritten) vn::job::WriteJobCleanUp(job);
    if (h->watermarkFont) {
        vn::job::DeleteWaterMarkFont(job);
        h->watermarkFont = 0;
    }
    if (headersWritten) {
        vn::job::WriteDocFooter(job);
        vn::job::WriteJobFooter(job);
    }
    SplUpdateUMData(h, job);
    OEMEndDoc(dm);
    TakePluginWords(h, dm);
    h->state |= JOBSTATE_ENDED;
    // A sorted job whose recording or playback failed did not print: the
    // spooler's job is marked, so that its end reports the loss.
    if (job->SortWord() != 0 && !vn::job::SORTEndJob(job)) AbortPrinter(job->printer);
    return TRUE;
}

VN_EXPORT BOOL DrvSplAbort(SplJobHandle* h) {
    if (!IsLive(h)) return FALSE;
    if (h->state & JOBSTATE_ABORTED) return TRUE;
    _UMPDDATA* job = Record(h);
    if (job && job->devmode) {
        DRIVERDEVMODE* dm = job->devmode;
        PutPluginWords(h, dm);
        OEMAbortDoc(dm);
        TakePluginWords(h, dm);
    }
    ReleaseHandleTable(h);
    if (job && job->SortWord() != 0) vn::job::SORTAbortJob(job);
    h->state |= JOBSTATE_ABORTED;
    return TRUE;
}

VN_EXPORT BOOL DrvSplClose(SplJobHandle* h) {
    if (!IsLive(h)) return FALSE;
    // A document the plug-in was told of is closed on its side too.
    if ((h->state & JOBSTATE_STARTED) && !(h->state & (JOBSTATE_ENDED | JOBSTATE_ABORTED))) DrvSplAbort(h);
    ReleaseHandleTable(h);
    ReleaseJob(h, Record(h));

    const auto* name = h->docName ? static_cast<LPCWSTR>(GlobalLock(h->docName)) : nullptr;
    vn::job::JT_ShowEndTime(&h->startTick, h->jobTimeFlags, name);
    if (name) GlobalUnlock(h->docName);
    if (h->docName) GlobalFree(h->docName);
    h->docName = 0;
    if (h->consumer) VnPtrRelease(h->consumer);
    h->consumer = 0;
    LiveHandles().erase(h);
    FreeLocked(h);
    return TRUE;
}

VN_EXPORT BOOL PDLDeviceWrite(DRIVERDEVMODE* dm, LPCVOID bytes, LONG length) {
    if (!dm || !bytes || length <= 0) return FALSE;
    DevmodeOwner* owner = DevmodeOwnerOf(dm);
    return owner ? owner->DeviceWrite(bytes, length) : FALSE;
}

LONG PDLWriteCompressedScan(void*, const BYTE*, BYTE*, LONG length, LONG) { return length; }

namespace vn::job {

BOOL SetObjectConsumer(SplJobHandle* h, ObjectConsumer* consumer) {
    if (!IsLive(h)) return FALSE;
    if (h->consumer) VnPtrRelease(h->consumer);
    h->consumer = consumer ? VnPtrRegister(consumer) : 0;
    return TRUE;
}

_UMPDDATA* JobRecordOf(SplJobHandle* h) { return IsLive(h) ? Record(h) : nullptr; }

}  // namespace vn::job
