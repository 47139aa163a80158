// The job record, its byte sinks and the copy of the device-record image.
#include "job/umpd.h"

#include <cstring>
#include <new>

#include "graphics/pcl/layout.h"
#include "job/xferjob.h"
#include "records/pdev_image.h"
#include "settings/envstore.h"
#include "settings/prndata.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"

namespace {

// While this is null, PrinterWrite goes to the spooler's WritePrinter. The hook is process-wide,
// so it redirects the direct output of every job at once.
vn::job::PrinterWriteProc g_printerWrite = nullptr;

using vn::AllocLocked;
using vn::FreeLocked;
}  // namespace

namespace vn::job {
// Hands back the previous hook so that a caller can put it back afterwards; passing null restores
// WritePrinter.
PrinterWriteProc SetPrinterWriteProc(PrinterWriteProc proc) {
    PrinterWriteProc previous = g_printerWrite;
    g_printerWrite = proc;
    return previous;
}

BOOL PrinterWrite(HANDLE printer, const void* bytes, DWORD length, DWORD* written) {
    auto proc = g_printerWrite ? g_printerWrite : &WritePrinter;
    return proc(printer, const_cast<void*>(bytes), length, written);
}
}  // namespace vn::job

BOOL _UMPDDATA::Write(const void* data, LONG length) { return DevWrite(this, data, length); }

BOOL _UMPDDATA::DeviceWrite(const void* bytes, LONG length) { return DevWrite(this, bytes, length); }

// The record is built by placement new in AllocLocked memory, so it must end in FreeUMPDDev, never
// in delete. It is registered through its DevmodeOwner base, the type whose DeviceWrite
// PDLDeviceWrite calls, and devmodes carry the resulting id in dwOwner.
_UMPDDATA* CreateUMPDDev() {
    void* memory = AllocLocked(sizeof(_UMPDDATA));
    if (!memory) return nullptr;
    auto* job = new (memory) _UMPDDATA();
    SetPaperInfoToUnknown(&job->currentSel);
    job->ownerId = VnPtrRegister(static_cast<DevmodeOwner*>(job));
    if (!job->ownerId) {
        FreeUMPDDev(job);
        return nullptr;
    }
    return job;
}

// Releases only the id and the record itself. The devmode, sort record, command buffer and dither
// list must be gone before, as ReleaseJob arranges. An id of 0, left by a failed registration, is
// skipped.
void FreeUMPDDev(_UMPDDATA* job) {
    if (!job) return;
    if (job->ownerId) VnPtrRelease(job->ownerId);
    job->~_UMPDDATA();
    FreeLocked(job);
}

void ReleaseJobDevmode(_UMPDDATA* job) {
    if (!job || !job->devmode) return;
    ENV_FreeDevmode(job->devmode);
    job->devmode = nullptr;
}

// The sink for printer bytes, which go either to the sort data file or straight to the printer. An
// empty write succeeds before the job's state is looked at, so it answers TRUE even for an aborted
// job.
BOOL DevWrite(_UMPDDATA* job, const void* bytes, LONG length) {
    if (!job) return FALSE;
    if (length == 0) return TRUE;
    if (length < 0 || !bytes) return FALSE;
    // A job refused or aborted prints nothing more.
    if (job->Aborted()) return FALSE;
    // After one lost write the rest is refused, so the printer never gets a stream with a hole in
    // its middle. The latch holds until CopyDeviceInfo replaces jobFlags.
    if (job->jobFlags & JF_WRITE_ERROR) return FALSE;
    // The data file of an object-stream job holds objects only, which its
    // playback hands to the object consumer: printer commands go to the
    // printer at once, as they do when the job is not sorted.
    if (job->SortWord() != 0 && job->sort && (job->sort->state & SORTSTATE_DATAFILE) && !job->ObjectStreamMode())
        return vn::job::SORTWriteFile(job->sort, bytes, static_cast<DWORD>(length));
    DWORD written = 0;
    const BOOL ok = vn::job::PrinterWrite(job->printer, bytes, static_cast<DWORD>(length), &written);
    // A short write loses bytes as surely as a failed one.
    if (!ok || written != static_cast<DWORD>(length)) {
        job->jobFlags |= JF_WRITE_ERROR;
        return FALSE;
    }
    return TRUE;
}

// Answers the count the consumer took, and 0 when there is no consumer, no callback or a failed
// call, so callers compare the result with the length they offered.
DWORD ADSJOB_WriteObjects(ObjectConsumer* consumer, const void* bytes, DWORD length, DWORD* written) {
    DWORD taken = 0;
    const BOOL ok = consumer && consumer->callback &&
                    consumer->callback(consumer, consumer->userData, static_cast<const BYTE*>(bytes), length, &taken);
    if (written) *written = ok ? taken : 0;
    return ok ? taken : 0;
}

// Frames one object as a 2-byte type, a 4-byte payload length and the payload: 10 payload bytes
// make a block of 16. A signed length leaves room for the 6 header bytes without overflowing the
// DWORD total.
BOOL DevWriteADS(_UMPDDATA* job, const void* bytes, LONG length, WORD type) {
    if (!job || !job->handle || !job->ObjectStreamMode() || length < 0 || job->Aborted()) return FALSE;
    if (!bytes && length > 0) return FALSE;
    const DWORD payload = static_cast<DWORD>(length);
    const DWORD total = payload + 6;
    BYTE* block = static_cast<BYTE*>(AllocLocked(total));
    if (!block) return FALSE;
    const DWORD lengthField = static_cast<DWORD>(length);
    std::memcpy(block, &type, 2);
    // The length field starts at offset 2, which is not aligned for a DWORD, hence the copy.
    std::memcpy(block + 2, &lengthField, 4);
    if (payload) std::memcpy(block + 6, bytes, payload);
    BOOL ok;
    if (job->SortWord() != 0 && job->sort && (job->sort->state & SORTSTATE_DATAFILE)) {
        ok = vn::job::SORTWriteFile(job->sort, block, total);
    } else {
        auto* consumer = static_cast<ObjectConsumer*>(VnPtrLookup(job->handle->consumer));
        // A partly taken block counts as failed. With no consumer attached the result is 0, which
        // can't equal a total of at least 6.
        ok = ADSJOB_WriteObjects(consumer, block, total, nullptr) == total;
    }
    FreeLocked(block);
    return ok;
}

// Nothing in the job changes until size and signatures have passed. After that the old devmode is
// gone, and DrvSplStartPage does nothing until a new devmode block arrives.
BOOL CopyDeviceInfo(HANDLE printer, _UMPDDATA* job, const void* image, DWORD length) {
    if (!job || !image || !printer) return FALSE;
    if (length < sizeof(PdevImage)) return FALSE;
    // The image travels inside a block of any alignment.
    PdevImage pdev;
    std::memcpy(&pdev, image, sizeof pdev);
    // Anything else is not a device record of the graphics library.
    if (pdev.signature != PDEV_SIGNATURE || pdev.signature2 != PDEV_SIGNATURE) return FALSE;

    ReleaseJobDevmode(job);

    std::memcpy(job->reserved160, pdev.reserved160, sizeof job->reserved160);
    job->jobFlags = pdev.jobFlags;  // replaces the write-error latch
    // Holds only until PrinterData or Preamble sets the job handle's own printer again.
    job->printer = pdev.printer;
    job->paper = pdev.paper;
    job->pageCounter = pdev.pageCounter;
    job->gs.reserved7916 = pdev.reserved7916;
    job->gs.lastPatternId = pdev.lastPatternId;
    job->gs.pen = pdev.pen;
    job->gs.ccObjectType = pdev.ccObjectType;
    job->gs.validBits = pdev.validBits;
    job->commentLevel = pdev.commentLevel;
    job->reserved7848 = pdev.reserved7848;
    job->reserved7852 = pdev.reserved7852;
    job->reserved7903[0] = pdev.reserved7903;
    job->reserved7903[1] = pdev.reserved7904;
    job->reserved7903[2] = pdev.reserved7905;
    job->reserved7908 = pdev.reserved7908;
    job->reserved7912 = pdev.reserved7912;
    job->gs.outputMode = pdev.outputMode;
    job->gs.lineCap = job->docLineCap = pdev.lineCap;
    job->gs.lineJoin = job->docLineJoin = pdev.lineJoin;
    job->gs.miterLimit = job->docMiterLimit = pdev.miterLimit;
    std::memcpy(job->reserved276, pdev.reserved276, sizeof job->reserved276);
    std::memcpy(job->gs.penColor, pdev.penColor, sizeof job->gs.penColor);
    CopyLayout(&job->layout, &pdev.layout);

    // The image's three transfer fields are only tested for being set; the tables themselves are
    // read anew for the printer. A failure here returns FALSE with the fields above already
    // replaced.
    if (pdev.xferR && pdev.xferG && pdev.xferB && !vn::job::ReadXferTable(printer, job)) return FALSE;
    // Made again when next needed.
    if (job->ditherList) {
        vn::job::DeleteDithers(job->ditherList);
        job->ditherList = nullptr;
    }
    return TRUE;
}

void WritePDLCommentToReg(HANDLE printer) {
    const UINT value = GetPCLProfileInt(u"WritePDLComment", u"Write", 0);
    // Taken again at every job: it waits for no other process's hold of
    // the store.
    vn::OptionalStoreWrites optional;
    // Only the low byte is kept, so a profile value of 256 is stored as 0.
    SaveByteToRegistry(printer, static_cast<BYTE>(value), REGKEY_WRITEPDLCOMMENT);
}
