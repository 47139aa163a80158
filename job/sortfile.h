// Sort files: a job whose sort word is non-zero (booklet, speed print,
// reverse, back cover) is recorded while it prints into two temporary files
// and written out at the end of the document in a new order.
//
// The data file holds every byte the job would have sent from the job-header
// marker on, with the sub-page origin records and trace comments. The tag
// file is a list of 8-byte tag records {type, offset}: each marks where a
// section of the data file begins (job header, sheet, page, sub-page,
// sub-page origin, watermark, end of section); a section runs to the next
// record's offset, the last one has length 0.
//
// Both files live in the temporary directory as "VNXD<n>.SRT" (data) and
// "VNXT<n>.SRT" (tags), n at least four digits. They hold a whole print job:
// they are created exclusively with owner-only permissions (a name that
// exists already, file or link, is never opened; the next number is tried),
// and a file reopened by name is never reached through a link. A write that
// fails on either file fails the recording: nothing of it is played back.
#pragma once

#include <cstddef>

#include "job/sortnotes.h"
#include "vnplat/types.h"

struct _UMPDDATA;

// Sort record states.
constexpr WORD SORTSTATE_RECORDING = 0x01;  // the job is being recorded
constexpr WORD SORTSTATE_DATAFILE = 0x02;   // printer bytes go to the data file
constexpr WORD SORTSTATE_PLAYBACK = 0x04;   // the recording is being played back

// Marker flags.
constexpr BYTE SORTMARK_JOB_COMMENTS = 0x01;  // job header and footer get trace comments
constexpr BYTE SORTMARK_SKIP_END = 0x02;      // the next end-of-section marker writes no comment

// Tag types.
constexpr DWORD SORTTAG_END = 0;
constexpr DWORD SORTTAG_JOB_HEADER = 1;
constexpr DWORD SORTTAG_JOB_FOOTER = 2;
constexpr DWORD SORTTAG_SHEET = 3;
constexpr DWORD SORTTAG_PAGE_HEADER = 4;
constexpr DWORD SORTTAG_PAGE_FOOTER = 5;
constexpr DWORD SORTTAG_SUBPAGE = 6;
constexpr DWORD SORTTAG_ORIGIN = 7;
constexpr DWORD SORTTAG_WATERMARK_HEADER = 8;
constexpr DWORD SORTTAG_WATERMARK_FOOTER = 9;

// File numbers run from 0 to SORT_LAST_FILE_NUMBER and start again.
constexpr WORD SORT_LAST_FILE_NUMBER = 10000;
// Playback copies sections in pieces of at most this many bytes.
constexpr DWORD SORT_COPY_PIECE = 4096;
// Recording gathers data-file bytes and tag records in buffers of these
// sizes and writes each buffer when it is full: a marker or a short command
// costs no system call of its own.
constexpr DWORD SORT_DATA_BUFFER = 64 * 1024;
constexpr DWORD SORT_TAG_BUFFER = 512 * 8;
// Buffer sizes of the two names, terminator included.
constexpr size_t SORT_DATA_NAME_UNITS = 261;
constexpr size_t SORT_TAG_NAME_UNITS = 260;

// The sort record of a job (zero-filled global memory, made with the job and
// freed with it).
struct SortFiles {
    WORD state;                           // SORTSTATE_*
    WCHAR dataName[SORT_DATA_NAME_UNITS];  // empty when there is no data file
    HANDLE dataFile;                      // open data file or 0
    WCHAR tagName[SORT_TAG_NAME_UNITS];
    HANDLE tagFile;                       // open tag file or 0
    BYTE markerFlags;                     // SORTMARK_*
    DWORD subPageCount;                   // sub-page markers written
    WORD fileNumber;                      // the number in both names
    DWORD sheetCount;                     // sheet markers written
    BYTE failed;                          // a write to either file failed
    DWORD failure;                        // the last error of the failed write (0 for another failure)
    vn::job::SortNotes notes;             // what playback learns beyond the tags
    unsigned long long dataLength;        // bytes appended to the data file, buffered ones included
    BYTE* pending;                        // the write buffers while the files are open (data, then tags)
    DWORD dataPending;                    // data-file bytes waiting in the buffer
    DWORD tagPending;                     // tag-file bytes waiting in the buffer
};

#pragma pack(push, 1)
// One record of the tag file.
struct SortTagRecord {
    DWORD type;    // SORTTAG_*
    DWORD offset;  // where the section starts in the data file
};
// The sub-page origin record, in the data file right after a type-7 marker.
struct SubPageOriginRecord {
    LONG x;            // the current sub-page's cell origin, device dots
    LONG y;
    LONG orientation;  // dmOrientation, sign-extended
    LONG nupOriginX;   // the layout's N-up origin, device dots
    LONG nupOriginY;
    LONG geometryX;    // the current sub-page geometry's printable-area origin
    LONG geometryY;
};
#pragma pack(pop)

static_assert(sizeof(SortTagRecord) == 8);
static_assert(offsetof(SortTagRecord, type) == 0);
static_assert(offsetof(SortTagRecord, offset) == 4);
static_assert(sizeof(SubPageOriginRecord) == 28);
static_assert(offsetof(SubPageOriginRecord, x) == 0);
static_assert(offsetof(SubPageOriginRecord, y) == 4);
static_assert(offsetof(SubPageOriginRecord, orientation) == 8);
static_assert(offsetof(SubPageOriginRecord, nupOriginX) == 12);
static_assert(offsetof(SubPageOriginRecord, nupOriginY) == 16);
static_assert(offsetof(SubPageOriginRecord, geometryX) == 20);
static_assert(offsetof(SubPageOriginRecord, geometryY) == 24);

namespace vn::job {

// ---------------------------------------------------------------------------
// The record and the job's recording

// A new zero-filled sort record, or NULL when memory runs out.
SortFiles* SORTCreateRecord();
// Closes and removes what files the record still has, then frees it.
void SORTFreeRecord(SortFiles* sort);

// Whether the job is being recorded now (sort word non-zero, recording
// state): the header and footer writers write their markers only then.
bool SORTRecording(const _UMPDDATA* job);

// At the first page of a sorted job: takes a file number, creates and opens
// both files and starts recording. FALSE, with no file left behind, when the
// job has no sort record, the temporary directory is unknown or a file
// cannot be made.
BOOL SORTStartJob(_UMPDDATA* job);
// At the end of the document: a recording plays back (state becomes
// SORTSTATE_PLAYBACK) and the files are removed; otherwise the files are
// just removed. FALSE without job or sort record, for a recording that a
// failed write damaged (nothing of it is played back) and for a playback
// that failed.
BOOL SORTEndJob(_UMPDDATA* job);
// Removes the files; FALSE without sort record.
BOOL SORTAbortJob(_UMPDDATA* job);

// Builds both names from the record's file number and creates both files
// exclusively (owner-only, never through an existing name or link), leaving
// them open in the record. A number whose data or tag name is taken is
// given up for the counter's next one. FALSE (nothing left behind) when the temporary
// directory is unknown, a name does not fit its buffer or a file cannot be
// created for another reason.
BOOL SORTCreateFiles(_UMPDDATA* job, SortFiles* sort);
// Every recorded job removes its files here: both closed, the handles
// cleared, both deleted unless "KEEPSORT" of "DebugFlags" in "Kelvane.INI"
// is non-zero, both names cleared, recording stopped.
void SORTRemoveFiles(SortFiles* sort);

// ---------------------------------------------------------------------------
// File primitives

// Opens an existing regular file for reading and writing, never through a
// link; 0 when it cannot.
HANDLE SORTOpenFile(LPCWSTR name);
// Each ignores 0 / NULL.
void SORTCloseFile(HANDLE file);
BOOL SORTRewindFile(HANDLE file);
void SORTDeleteFile(LPCWSTR name);
void DELETEFILE(LPCWSTR name);
// Reads *count bytes; FALSE when the read fails, gives 0 bytes or fewer than
// asked. *count := bytes read.
BOOL SORTReadFile(HANDLE file, void* buffer, DWORD* count);
// Writes *count bytes; FALSE for file 0 or a failed or short write. *count :=
// bytes written.
BOOL SORTWriteFile(HANDLE file, const void* bytes, DWORD* count);
// Appends to the record's data file, through its buffer. Once a write to
// either file has failed the record refuses every later one: FALSE. A write
// that fails when a buffer goes out fails the recording as surely, and is
// found at the latest when the job ends.
BOOL SORTWriteFile(SortFiles* sort, const void* bytes, DWORD length);
// Writes what the record's buffers hold to both files; FALSE (the recording
// failed) when a write fails or one failed before. Anything that reads the
// files, or writes them through their handles, flushes first.
BOOL SORTFlushFiles(SortFiles* sort);

// ---------------------------------------------------------------------------
// Recording

// Writes one marker: its trace comment (at the job's PDL-comment switch) into
// the data file and the tag record {type, section start} into the tag file.
// Type 1 starts recording into the data file; type 3 counts a sheet, type 6
// a sub-page. Succeeds without effect unless both files are open; FALSE for
// an unknown type or a failed write (which fails the recording).
BOOL SORTWriteTags(_UMPDDATA* job, DWORD type);
// Notes what the sub-page marker just written carries (see SortNotes);
// without effect unless both files are open. Running out of memory fails
// the recording.
BOOL SORTNoteSubPage(_UMPDDATA* job, LONG value);
// Notes a sheet added after the document's pages; its number (from 1), 0
// when nothing is recorded or memory runs out (which fails the recording).
LONG SORTNoteAddedSheet(_UMPDDATA* job, LONG page, BOOL takesPage);
// Writes the sub-page origin record of the sub-page at (x, y) through the
// job's DevWrite, then the comment "Subpage Origin info preceding 28 bytes".
// FALSE, writing nothing, unless the job is recording into its data file.
BOOL SORTStoreOriginData(_UMPDDATA* job, LONG x, LONG y);

// ---------------------------------------------------------------------------
// Playback

// At the end of a recording (state SORTSTATE_PLAYBACK, with a job devmode):
// rewinds both files, writes the job in its new order, removes the files.
// FALSE when nothing was to play or the playback failed.
BOOL SORTPlayBack(_UMPDDATA* job);
// Builds the order from the tag file and writes it (the job tree).
BOOL SortPrintJob(_UMPDDATA* job, LPCWSTR tagName, LPCWSTR dataName, DWORD sheetCount, LONG pagesPerSheet);

// Copies the section [offset, offset + size) of the data file to the printer;
// size 0 succeeds at once.
BOOL WriteBlock(_UMPDDATA* job, HANDLE file, DWORD offset, DWORD size);
// Copies size bytes from the file's current position to the printer in
// pieces of at most SORT_COPY_PIECE bytes through buffer (that large).
BOOL SORTWriteBlock(_UMPDDATA* job, HANDLE file, BYTE* buffer, DWORD size);
// Reads *count bytes into buffer and writes them: in object-stream mode to
// the object consumer (which may read on into *remaining to complete an
// object), otherwise with WritePrinter on the job's printer, TRUE only when
// all were written.
BOOL SORTReadWrite(_UMPDDATA* job, HANDLE file, BYTE* buffer, DWORD* count, DWORD* remaining);
// Hands a piece of the object stream to the job's object consumer. An object
// that the piece cuts is completed from the file, never reading beyond the
// section (*remaining bytes are left in it). FALSE without consumer, when
// the consumer does not take a whole object, or for an object header that
// is cut by the end of the section or whose length runs past it.
BOOL SORTWriteADSObject(_UMPDDATA* job, HANDLE file, const BYTE* buffer, DWORD count, DWORD* remaining);
// The offset registration of the sub-page whose origin section is
// [offset, offset + size), now at the 1-based position of its sheet.
BOOL WriteOffset(_UMPDDATA* job, HANDLE file, DWORD offset, DWORD size, LONG position);
// Reads the origin record at the file's current position (size is the
// section's length, at least the record's) and writes, through DevWrite,
// the offset registration of the cell at the new position.
BOOL SORTWriteOrigin(_UMPDDATA* job, HANDLE file, LONG position, DWORD offset, DWORD size);

// The process's file counter: the number the next recorded job tries first.
WORD SortCounter();
void SetSortCounter(WORD value);  // for tests and tools; values above 10000 become 0

}  // namespace vn::job
