// The job record: all per-job state of the job library. It is the output
// sink of the job library's copies of the command writers, state setters and
// N-up code (its Write is DevWrite), and the owner of the job's devmode
// (driver-data keys 55, 117 and 118 and the plug-in's device writer reach it
// through the devmode's owner field).
#pragma once

#include "job/insert.h"
#include "job/jobsteps.h"
#include "job/sortfile.h"
#include "records/devowner.h"
#include "records/jobhandle.h"
#include "records/sink.h"
#include "vnplat/types.h"

struct _UMPDDATA final : OutputSink, DevmodeOwner {
    // Fields of the sink, in the job's order: the job devmode (devmode), the
    // layout record (layout), the command buffer (commandBuffer), the output
    // mode (gs.outputMode) and the cached writer state (gs, jobFlags).

    // Writer-state words the device record carries and the job keeps
    // without using them.
    DWORD reserved160[5] = {};
    BYTE reserved276[4] = {};
    BYTE reserved7848 = 0;
    DWORD reserved7852 = 0;
    BYTE reserved7903[3] = {};
    DWORD reserved7908 = 0;
    DWORD reserved7912 = 0;

    HANDLE printer = 0;  // where WritePrinter writes
    // The paper format record (paper), page counter (pageCounter), sub-page
    // counter (subPageCounter), PDL-comment switch (commentLevel) and the
    // transfer tables (xfer) are the sink's.

    SplJobHandle* handle = nullptr;  // back pointer, set at every entry
    SortFiles* sort = nullptr;
    PaperSelInfo currentSel{};       // what the printer was last told
    // The page flags are the sink's (pageFlags).
    InsertList inserts;              // the insert list (cursor, count, entries)
    InsertPage* currentInsert = nullptr;
    BYTE insertFlags = 0;            // bit 0 booklet, bit 1 back cover pending
    BYTE docLineCap = 0;             // HP-GL/2 line attributes of the document header
    BYTE docLineJoin = 0;
    BYTE docMiterLimit = 0;
    // The halftone screens for watermark gray fills on monochrome jobs are
    // the sink's (ditherList).
    BYTE compositionFlags = 0;       // bit 0 header sent, bit 1 deferred, bit 2 sub-page open
    BYTE watermarkWarned = 0;        // the missing watermark was reported to the user
    // While a sorted job records a sheet it adds after the document's pages
    // (a cover or inserted sheet), that sheet's number in the sort notes.
    LONG sortAddedSheet = 0;

    DWORD ownerId = 0;               // registry id of this record as DevmodeOwner*

    // DevWrite.
    BOOL Write(const void* data, LONG length) override;

    // DevmodeOwner.
    LONG CurrentPage() const override { return pageCounter + 1; }
    const LayoutRecord* JobLayout() const override { return &layout; }
    LPCWSTR PddPath() const override { return nullptr; }
    BOOL DeviceWrite(const void* bytes, LONG length) override;

    LONG SortWord() const { return layout.info.v[LI_SortWord]; }
    bool ObjectStreamMode() const { return devmode && (devmode->wPDL & DMPDL_OBJECTSTREAM) != 0; }
    bool Aborted() const { return handle && (handle->state & JOBSTATE_ABORTED) != 0; }
};

// Creates the job record in zero-filled global memory with its current page
// selection unknown, an empty insert list and its owner id registered; NULL
// when memory runs out.
_UMPDDATA* CreateUMPDDev();
// Releases the job record itself (not what it holds).
void FreeUMPDDev(_UMPDDATA* job);
// Releases the job devmode with its long printer name and clears it.
void ReleaseJobDevmode(_UMPDDATA* job);

// The job library's byte sink. Length 0 succeeds without effect; a negative
// length, NULL bytes, an aborted job or an earlier failed write (job flag
// JF_WRITE_ERROR) fail without writing. While a sorted job records into its
// data file the bytes go there (unless the job is in object-stream mode,
// whose data file holds objects only); otherwise to WritePrinter on the
// job's printer. A failed or short write latches JF_WRITE_ERROR.
BOOL DevWrite(_UMPDDATA* job, const void* bytes, LONG length);
// The object-stream sink: a block of 16-bit type, 32-bit length and the
// bytes, recorded into the data file of a sorted job or given to the job's
// object consumer. FALSE unless the job devmode is in object-stream mode,
// the record has a handle and the whole block was taken.
BOOL DevWriteADS(_UMPDDATA* job, const void* bytes, LONG length, WORD type);
// Hands bytes to the consumer's callback; the count it took when the
// callback returned TRUE, else 0 (also without consumer or callback).
DWORD ADSJOB_WriteObjects(ObjectConsumer* consumer, const void* bytes, DWORD length, DWORD* written);

// Copies record 1 of the record stream (the device-record image) into the
// job record: the writer state, printer handle, paper format, page counter,
// comment level, job flags (which replaces the write-error latch) and the
// layout record. Releases the job devmode first and the job's dithers
// after; re-reads the job's transfer tables when the image says the device
// has them. FALSE, with nothing changed, for a NULL argument, an image
// shorter than the device record or without its two signatures; FALSE after
// a failed transfer-table read.
BOOL CopyDeviceInfo(HANDLE printer, _UMPDDATA* job, const void* image, DWORD length);

// Reads "Write" of section "WritePDLComment" in "Kelvane.INI" (default 0)
// and stores it as the printer's one-byte "WritePDLComment" value.
void WritePDLCommentToReg(HANDLE printer);

namespace vn::job {
// How DevWrite reaches the spooler: WritePrinter, or a replacement a test
// installs. Returns the previous one; NULL restores WritePrinter.
using PrinterWriteProc = BOOL (*)(HANDLE printer, LPVOID bytes, DWORD length, LPDWORD written);
PrinterWriteProc SetPrinterWriteProc(PrinterWriteProc proc);
// Writes to the printer through WritePrinter or the installed replacement;
// the playback of sort files writes here too.
BOOL PrinterWrite(HANDLE printer, const void* bytes, DWORD length, DWORD* written);
}  // namespace vn::job
