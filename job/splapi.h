// The spooler-side entry points of the job library. The graphics library
// opens a job with DrvSplStartDoc, feeds it the record stream through
// DrvSplWritePrinter (one block per call: a type byte and its payload),
// brackets every page with DrvSplStartPage and DrvSplEndPage, and ends with
// DrvSplEndDoc and DrvSplClose. The job handle is the SplJobHandle the
// start returns; an entry point given a handle it did not issue, or one
// already closed, does nothing.
#pragma once

#include "records/devmode.h"
#include "records/jobhandle.h"
#include "records/recstream.h"
#include "vnplat/types.h"

// Process attach and detach; always TRUE.
VN_EXPORT BOOL DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID reserved);

// A new job on the printer, or NULL for a printer handle the spooler does
// not know or when memory runs out.
VN_EXPORT SplJobHandle* DrvSplStartDoc(HANDLE printer, DWORD jobId);
// One record-stream block. written (may be NULL) receives the bytes taken:
// the block's size for records 1, 2 and 8, the payload length for printer
// data that was written or dropped in object-stream mode, 0 for a block that
// failed. Printer data answers TRUE even when its write failed (the failure
// is latched in the job). FALSE for a NULL buffer, an empty block, a
// device-record block shorter than the image or without its signatures, a
// devmode block shorter than its stated size or not the driver's own, an
// object block nobody took (in full), a handle this library did not issue,
// and every block of an aborted job. A NULL handle takes and drops the block.
VN_EXPORT BOOL DrvSplWritePrinter(SplJobHandle* job, LPVOID buffer, DWORD size, LPDWORD written);
// FALSE when the job is aborted now (the plug-in refused it, or its sort
// files could not be made) or was before; TRUE otherwise, also before the
// first devmode block (nothing is done then).
VN_EXPORT BOOL DrvSplStartPage(SplJobHandle* job);
// TRUE.
VN_EXPORT BOOL DrvSplEndPage(SplJobHandle* job);
VN_EXPORT BOOL DrvSplEndDoc(SplJobHandle* job);
// Releases the job whatever its state; a job started but neither ended nor
// aborted is aborted first, so that the plug-in's document is closed.
VN_EXPORT BOOL DrvSplClose(SplJobHandle* job);
VN_EXPORT BOOL DrvSplAbort(SplJobHandle* job);
// For the plug-in's header hooks: appends the bytes to the job that owns the
// devmode. FALSE without devmode, owner, bytes or a positive length.
VN_EXPORT BOOL PDLDeviceWrite(DRIVERDEVMODE* dm, LPCVOID bytes, LONG length);
// The scan-output hook of the job library's dither descriptors: writes
// nothing, returns its length argument.
LONG PDLWriteCompressedScan(void* device, const BYTE* source, BYTE* destination, LONG length, LONG flag);

struct _UMPDDATA;

namespace vn::job {
// Attaches an object consumer to the job (NULL detaches it). The job does
// not own it; it must outlive the job or be detached first. FALSE for a
// handle this library did not issue.
BOOL SetObjectConsumer(SplJobHandle* job, ObjectConsumer* consumer);
// The job record of a handle this library issued and has not closed, or
// NULL.
_UMPDDATA* JobRecordOf(SplJobHandle* job);
}  // namespace vn::job
