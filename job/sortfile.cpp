// Sort files: recording a sorted job into its data and tag files, the
// markers and trace comments, the file bookkeeping, and the copy of recorded
// sections to the printer at playback.
#include "job/sortfile.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/drvlib.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"
#include "job/jobcmds.h"
#include "job/sorter.h"
#include "job/umpd.h"
#include "job/userreport.h"
#include "settings/envstore.h"
#include "vnplat/eventlog.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"
#include "vnplat/tempfiles.h"

namespace {

// The number the next recorded job tries first. Atomic, so that two jobs of
// one process never take the same number.
std::atomic<unsigned> g_sortCount{0};

WORD TakeFileNumber() {
    unsigned value = g_sortCount.load();
    unsigned next;
    do {
        if (value > SORT_LAST_FILE_NUMBER) value = 0;
        next = value >= SORT_LAST_FILE_NUMBER ? 0 : value + 1;
    } while (!g_sortCount.compare_exchange_weak(value, next));
    return static_cast<WORD>(value > SORT_LAST_FILE_NUMBER ? 0 : value);
}

void PutLE32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

DWORD GetLE32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

using vn::AllocLocked;
using vn::FreeLocked;

// "<dir>/<prefix><number, at least four digits>.SRT" into a buffer of units
// characters; false when it does not fit.
bool BuildName(LPWSTR out, size_t units, LPCWSTR dir, LPCWSTR prefix, WORD number) {
    out[0] = 0;
    const size_t digits = number >= 10000 ? 5 : 4;
    const size_t length = static_cast<size_t>(lstrlenW(dir)) + 1 + static_cast<size_t>(lstrlenW(prefix)) + digits + 4;
    if (length + 1 > units) return false;
    VnFormatW(out, units, u"%s/%s%04d.%s", dir, prefix, static_cast<int>(number), u"SRT");
    return static_cast<size_t>(lstrlenW(out)) == length;
}

// Creates a file that must not exist yet: never through an existing file or
// link, readable and writable by its owner only, and held while its handle
// is open, so that another job's sweep leaves it alone. taken tells that
// the name was in use (the caller moves on to another name).
HANDLE CreateExclusive(LPCWSTR name, bool* taken) {
    *taken = false;
    const HANDLE h = VnCreateHeldFileW(name);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
             GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
    return 0;
}

// "VNXD<digits>.SRT" or "VNXT<digits>.SRT": a sort file of some job.
bool IsSortFileName(const char* name) {
    if (std::strncmp(name, "VNXD", 4) != 0 && std::strncmp(name, "VNXT", 4) != 0) return false;
    const char* p = name + 4;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    return p != digits && std::strcmp(p, ".SRT") == 0;
}

// Writes all of length bytes to the file; false for a failed or short write.
bool WriteAll(HANDLE file, const BYTE* bytes, DWORD length) {
    DWORD n = length;
    return length == 0 || vn::job::SORTWriteFile(file, bytes, &n);
}

// Marks the recording failed by a write, keeping the write's error (a full
// disk, say), which the job's end reports.
void WriteFailed(SortFiles* sort) {
    sort->failed = 1;
    if (sort->failure == 0) sort->failure = GetLastError();
}

BYTE* DataBuffer(SortFiles* sort) { return sort->pending; }
BYTE* TagBuffer(SortFiles* sort) { return sort->pending + SORT_DATA_BUFFER; }

// Appends to a file through its buffer of `capacity` bytes, `*pending` of
// them waiting: what waits goes out first when the bytes do not fit, and a
// block as large as the buffer goes straight on. False for a failed write.
bool BufferedWrite(HANDLE file, BYTE* buffer, DWORD capacity, DWORD* pending, const BYTE* bytes, DWORD length) {
    if (length > capacity - *pending) {
        const bool ok = WriteAll(file, buffer, *pending);
        *pending = 0;
        if (!ok) return false;
        if (length >= capacity) return WriteAll(file, bytes, length);
    }
    std::memcpy(buffer + *pending, bytes, length);
    *pending += length;
    return true;
}

bool SeekTo(HANDLE file, DWORD offset) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) && low == offset && high == 0;
}

// A trace comment with one number, through the job's comment writer.
BOOL Comment(_UMPDDATA* job, const char* format, DWORD value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return WriteComment(job, text);
}

ObjectConsumer* ConsumerOf(const _UMPDDATA* job) {
    return job->handle ? static_cast<ObjectConsumer*>(VnPtrLookup(job->handle->consumer)) : nullptr;
}

// Gives one whole object to the consumer; TRUE only when it takes all of it.
BOOL GiveObject(ObjectConsumer* consumer, const BYTE* object, DWORD length) {
    return ADSJOB_WriteObjects(consumer, object, length, nullptr) == length;
}

// Completes an object whose first `have` bytes (header included) are at hand
// by reading the rest, `need` bytes, from the file; the caller has checked
// that they lie within the section.
BOOL CompleteObject(ObjectConsumer* consumer, HANDLE file, const BYTE* have, DWORD haveLength, DWORD need) {
    const unsigned long long total = static_cast<unsigned long long>(haveLength) + need;
    if (total > 0xFFFFFFFFull) return FALSE;
    BYTE* object = static_cast<BYTE*>(AllocLocked(static_cast<SIZE_T>(total)));
    if (!object) return FALSE;
    std::memcpy(object, have, haveLength);
    DWORD n = need;
    BOOL ok = need == 0 || vn::job::SORTReadFile(file, object + haveLength, &n);
    if (ok) ok = GiveObject(consumer, object, static_cast<DWORD>(total));
    FreeLocked(object);
    return ok;
}

}  // namespace

namespace vn::job {

WORD SortCounter() {
    const unsigned v = g_sortCount.load();
    return static_cast<WORD>(v > SORT_LAST_FILE_NUMBER ? 0 : v);
}

void SetSortCounter(WORD value) { g_sortCount.store(value > SORT_LAST_FILE_NUMBER ? 0u : value); }

// ---------------------------------------------------------------------------
// The record

SortFiles* SORTCreateRecord() { return static_cast<SortFiles*>(AllocLocked(sizeof(SortFiles))); }

void SORTFreeRecord(SortFiles* sort) {
    if (!sort) return;
    // A job that ended neither way still leaves no file behind.
    if (sort->dataFile || sort->tagFile || sort->dataName[0] || sort->tagName[0]) SORTRemoveFiles(sort);
    SortNotesFree(&sort->notes);
    FreeLocked(sort);
}

bool SORTRecording(const _UMPDDATA* job) {
    return job && job->SortWord() != 0 && job->sort && (job->sort->state & SORTSTATE_RECORDING) != 0;
}

BOOL SORTStartJob(_UMPDDATA* job) {
    if (!job || !job->sort) return FALSE;
    SortFiles* sort = job->sort;
    // A second start begins afresh.
    if (sort->dataFile || sort->tagFile || sort->dataName[0] || sort->tagName[0]) SORTRemoveFiles(sort);
    sort->sheetCount = 0;
    sort->state = SORTSTATE_RECORDING;
    sort->fileNumber = TakeFileNumber();
    sort->markerFlags = job->commentLevel > 1 ? SORTMARK_JOB_COMMENTS : 0;
    sort->subPageCount = 0;
    sort->failed = 0;
    sort->failure = 0;
    SortNotesFree(&sort->notes);
    // The files stay open from their exclusive creation on: there is no
    // moment at which their names could be swapped for something else.
    if (!SORTCreateFiles(job, sort) || !sort->dataFile || !sort->tagFile) {
        SORTRemoveFiles(sort);
        sort->state = 0;
        return FALSE;
    }
    return TRUE;
}

BOOL SORTEndJob(_UMPDDATA* job) {
    if (!job || !job->sort) return FALSE;
    SortFiles* sort = job->sort;
    BOOL result = TRUE;
    if (sort->state & SORTSTATE_RECORDING) {
        SORTFlushFiles(sort);
        // A recording with a hole would print a wrong job: none of it goes out.
        if (sort->failed || !sort->dataFile || !sort->tagFile) {
            result = FALSE;
            ReportToUser(EVENTLOG_ERROR_TYPE,
                         u"The sorted job could not be recorded completely. Its pages were not printed.");
            SetLastError(sort->failure != 0 ? sort->failure : ERROR_WRITE_FAULT);
        } else {
            sort->state = SORTSTATE_PLAYBACK;
            // A failed playback has latched the job's write error and told
            // the user already.
            result = SORTPlayBack(job);
        }
    }
    // Nothing more of a failed job reaches the printer; removing the files
    // must not hide why it failed.
    if (!result) job->jobFlags |= JF_WRITE_ERROR;
    const DWORD error = GetLastError();
    SORTRemoveFiles(sort);
    if (!result) SetLastError(error);
    return result;
}

BOOL SORTAbortJob(_UMPDDATA* job) {
    if (!job || !job->sort) return FALSE;
    SORTRemoveFiles(job->sort);
    return TRUE;
}

BOOL SORTCreateFiles(_UMPDDATA*, SortFiles* sort) {
    if (!sort) return FALSE;
    WCHAR dir[MAX_PATH + 1] = {};
    const DWORD n = DRVLIB_GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) return FALSE;
    // The sort files of jobs that died (killed or crashed mid-way) would stay
    // for ever: those no running job holds go now, unless sort files are
    // kept on purpose.
    if (GetPCLProfileInt(u"DebugFlags", u"KEEPSORT", 0) == 0) {
        std::string native = vn::ToUtf8(dir);
        while (native.size() > 1 && native.back() == '/') native.pop_back();
        vn::RemoveUnheldFiles(native, IsSortFileName);
    }

    // Every number is tried at most once.
    for (unsigned attempt = 0; attempt <= SORT_LAST_FILE_NUMBER; ++attempt) {
        if (attempt > 0) sort->fileNumber = TakeFileNumber();
        if (!BuildName(sort->dataName, SORT_DATA_NAME_UNITS, dir, u"VNXD", sort->fileNumber) ||
            !BuildName(sort->tagName, SORT_TAG_NAME_UNITS, dir, u"VNXT", sort->fileNumber))
            break;
        bool taken = false;
        const HANDLE data = CreateExclusive(sort->dataName, &taken);
        if (!data) {
            if (taken) continue;
            break;
        }
        const HANDLE tags = CreateExclusive(sort->tagName, &taken);
        if (!tags) {
            CloseHandle(data);
            DeleteFileW(sort->dataName);
            if (taken) continue;
            break;
        }
        sort->pending = static_cast<BYTE*>(AllocLocked(SORT_DATA_BUFFER + SORT_TAG_BUFFER));
        if (!sort->pending) {
            CloseHandle(data);
            CloseHandle(tags);
            DeleteFileW(sort->dataName);
            DeleteFileW(sort->tagName);
            break;
        }
        sort->dataLength = 0;
        sort->dataPending = sort->tagPending = 0;
        sort->dataFile = data;
        sort->tagFile = tags;
        return TRUE;
    }
    sort->dataName[0] = 0;
    sort->tagName[0] = 0;
    return FALSE;
}

void SORTRemoveFiles(SortFiles* sort) {
    if (!sort) return;
    // The names go while the files are still held: closed first, a file could
    // be swept and its name taken by another job before this one deleted it.
    if (GetPCLProfileInt(u"DebugFlags", u"KEEPSORT", 0) == 0) {
        SORTDeleteFile(sort->dataName);
        SORTDeleteFile(sort->tagName);
    } else {
        SORTFlushFiles(sort);  // files kept for inspection are kept whole
    }
    FreeLocked(sort->pending);
    sort->pending = nullptr;
    sort->dataPending = sort->tagPending = 0;
    SORTCloseFile(sort->dataFile);
    SORTCloseFile(sort->tagFile);
    sort->dataFile = 0;
    sort->tagFile = 0;
    sort->dataName[0] = 0;
    sort->tagName[0] = 0;
    SortNotesFree(&sort->notes);
    // Nothing is recorded any more; a playback state stays for the record.
    sort->state &= static_cast<WORD>(~(SORTSTATE_RECORDING | SORTSTATE_DATAFILE));
}

// ---------------------------------------------------------------------------
// File primitives

HANDLE SORTOpenFile(LPCWSTR name) {
    if (!name || !*name) return 0;
    const HANDLE h = VnOpenFileNoFollowW(name, GENERIC_READ | GENERIC_WRITE);
    return h == INVALID_HANDLE_VALUE ? 0 : h;
}

void SORTCloseFile(HANDLE file) {
    if (file) CloseHandle(file);
}

BOOL SORTRewindFile(HANDLE file) { return file && SeekTo(file, 0) ? TRUE : FALSE; }

void SORTDeleteFile(LPCWSTR name) {
    if (name && *name) DeleteFileW(name);
}

void DELETEFILE(LPCWSTR name) { SORTDeleteFile(name); }

BOOL SORTReadFile(HANDLE file, void* buffer, DWORD* count) {
    if (!file || !buffer || !count) return FALSE;
    const DWORD asked = *count;
    DWORD read = 0;
    const BOOL ok = ReadFile(file, buffer, asked, &read, nullptr);
    *count = read;
    return ok && read != 0 && read == asked ? TRUE : FALSE;
}

BOOL SORTWriteFile(HANDLE file, const void* bytes, DWORD* count) {
    if (!file || !count) return FALSE;
    const DWORD asked = *count;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes, asked, &written, nullptr);
    *count = written;
    return ok && written == asked ? TRUE : FALSE;
}

BOOL SORTWriteFile(SortFiles* sort, const void* bytes, DWORD length) {
    // Open files always come with their buffers (SORTCreateFiles).
    if (!sort || sort->failed || !sort->dataFile || !sort->pending) return FALSE;
    if (length == 0) return TRUE;
    if (!bytes || !BufferedWrite(sort->dataFile, DataBuffer(sort), SORT_DATA_BUFFER, &sort->dataPending,
                                 static_cast<const BYTE*>(bytes), length)) {
        WriteFailed(sort);
        return FALSE;
    }
    sort->dataLength += length;
    return TRUE;
}

BOOL SORTFlushFiles(SortFiles* sort) {
    if (!sort) return FALSE;
    if (sort->pending && !sort->failed) {
        if (!WriteAll(sort->dataFile, DataBuffer(sort), sort->dataPending) ||
            !WriteAll(sort->tagFile, TagBuffer(sort), sort->tagPending))
            WriteFailed(sort);
    }
    sort->dataPending = sort->tagPending = 0;
    return sort->failed ? FALSE : TRUE;
}

// ---------------------------------------------------------------------------
// Recording

BOOL SORTWriteTags(_UMPDDATA* job, DWORD type) {
    if (!job || !job->sort) return TRUE;
    SortFiles* sort = job->sort;
    if (!sort->dataFile || !sort->tagFile) return TRUE;
    if (type > SORTTAG_WATERMARK_FOOTER || sort->failed) return FALSE;

    // Tag records hold 32-bit offsets: a data file beyond them cannot be marked.
    const auto position = [sort](DWORD* at) {
        if (sort->dataLength > 0xFFFFFFFFull) sort->failed = 1;
        *at = static_cast<DWORD>(sort->dataLength);
        return !sort->failed;
    };
    DWORD p = 0;
    if (!position(&p)) return FALSE;
    switch (type) {
    case SORTTAG_END:
        if (sort->markerFlags & SORTMARK_SKIP_END) {
            sort->markerFlags &= static_cast<BYTE>(~SORTMARK_SKIP_END);
        } else {
            WriteComment(job, "End of Section");
            // The section of an end marker starts after its comment.
            position(&p);
        }
        break;
    case SORTTAG_JOB_HEADER:
        if (sort->markerFlags & SORTMARK_JOB_COMMENTS) Comment(job, "Job Header info 0x%x", p);
        else sort->markerFlags |= SORTMARK_SKIP_END;
        sort->state |= SORTSTATE_DATAFILE;  // recording into the data file begins
        break;
    case SORTTAG_JOB_FOOTER:
        if (sort->markerFlags & SORTMARK_JOB_COMMENTS) Comment(job, "Job Footer info 0x%x", p);
        else sort->markerFlags |= SORTMARK_SKIP_END;
        break;
    case SORTTAG_SHEET:
        ++sort->sheetCount;
        Comment(job, "Sheet info 0x%x", p);
        break;
    case SORTTAG_PAGE_HEADER: Comment(job, "Page Header info 0x%x", p); break;
    case SORTTAG_PAGE_FOOTER: Comment(job, "Page Footer info 0x%x", p); break;
    case SORTTAG_SUBPAGE:
        ++sort->subPageCount;
        Comment(job, "Subpage info 0x%x", p);
        break;
    case SORTTAG_ORIGIN: break;
    case SORTTAG_WATERMARK_HEADER: Comment(job, "Watermark Header info 0x%x", p); break;
    case SORTTAG_WATERMARK_FOOTER: Comment(job, "Watermark Footer info 0x%x", p); break;
    }
    // A comment that did not reach the data file leaves the record damaged.
    if (sort->failed) return FALSE;

    BYTE record[sizeof(SortTagRecord)];
    PutLE32(record + offsetof(SortTagRecord, type), type);
    PutLE32(record + offsetof(SortTagRecord, offset), p);
    if (!sort->pending ||
        !BufferedWrite(sort->tagFile, TagBuffer(sort), SORT_TAG_BUFFER, &sort->tagPending, record, sizeof record)) {
        WriteFailed(sort);
        return FALSE;
    }
    return TRUE;
}

BOOL SORTNoteSubPage(_UMPDDATA* job, LONG value) {
    if (!job || !job->sort || !job->sort->dataFile || !job->sort->tagFile) return TRUE;
    if (SortNoteSubPage(&job->sort->notes, value)) return TRUE;
    job->sort->failed = 1;
    return FALSE;
}

LONG SORTNoteAddedSheet(_UMPDDATA* job, LONG page, BOOL takesPage) {
    if (!job || !job->sort || !job->sort->dataFile || !job->sort->tagFile) return 0;
    const LONG number = SortNoteAddedSheet(&job->sort->notes, page, takesPage);
    if (number == 0) job->sort->failed = 1;
    return number;
}

BOOL SORTStoreOriginData(_UMPDDATA* job, LONG x, LONG y) {
    // The binary record belongs in the data file only, never on the printer.
    if (!job || !job->sort || !(job->sort->state & SORTSTATE_DATAFILE) || !job->sort->dataFile) return FALSE;
    LONG nupX = 0, nupY = 0;
    PDL_NupOrigin(job, &nupX, &nupY);
    const LONG words[7] = {x,
                           y,
                           job->devmode ? static_cast<LONG>(job->devmode->dm.dmOrientation) : 0,
                           nupX,
                           nupY,
                           job->layout.geometry.printOriginX,
                           job->layout.geometry.printOriginY};
    BYTE record[sizeof(SubPageOriginRecord)];
    for (int i = 0; i < 7; ++i) PutLE32(record + 4 * i, static_cast<DWORD>(words[i]));
    // An object-stream job's printer commands do not enter the data file;
    // the record still does.
    if (job->ObjectStreamMode() ? !SORTWriteFile(job->sort, record, sizeof record) : !DevWrite(job, record, sizeof record))
        return FALSE;
    return Comment(job, "Subpage Origin info preceding %d bytes", sizeof record);
}

// ---------------------------------------------------------------------------
// Playback

BOOL SORTPlayBack(_UMPDDATA* job) {
    if (!job || !job->sort || !job->devmode) return FALSE;
    SortFiles* sort = job->sort;
    if (!(sort->state & SORTSTATE_PLAYBACK)) return FALSE;
    BOOL ok = SORTFlushFiles(sort) && SORTRewindFile(sort->dataFile) && SORTRewindFile(sort->tagFile);
    if (ok) ok = SortPrintJob(job, sort->tagName, sort->dataName, sort->sheetCount, job->layout.pagesPerSheet);
    const DWORD error = GetLastError();
    SORTRemoveFiles(sort);
    if (!ok) SetLastError(error);
    return ok;
}

BOOL SortPrintJob(_UMPDDATA* job, LPCWSTR tagName, LPCWSTR dataName, DWORD sheetCount, LONG pagesPerSheet) {
    return vn::job::SortTreePrintJob(job, tagName, dataName, sheetCount, pagesPerSheet);
}

BOOL WriteBlock(_UMPDDATA* job, HANDLE file, DWORD offset, DWORD size) {
    if (size == 0) return TRUE;
    if (!job || !file || !SeekTo(file, offset)) return FALSE;
    BYTE buffer[SORT_COPY_PIECE];
    return SORTWriteBlock(job, file, buffer, size);
}

BOOL SORTWriteBlock(_UMPDDATA* job, HANDLE file, BYTE* buffer, DWORD size) {
    if (!job || !buffer) return FALSE;
    DWORD remaining = size;
    while (remaining > 0) {
        DWORD count;
        if (remaining > SORT_COPY_PIECE) {
            count = SORT_COPY_PIECE;
            remaining -= SORT_COPY_PIECE;
        } else {
            count = remaining;
            remaining = 0;
        }
        if (!SORTReadWrite(job, file, buffer, &count, &remaining)) return FALSE;
    }
    return TRUE;
}

BOOL SORTReadWrite(_UMPDDATA* job, HANDLE file, BYTE* buffer, DWORD* count, DWORD* remaining) {
    if (!job || !buffer || !count || !remaining || *count > SORT_COPY_PIECE) return FALSE;
    DWORD n = *count;
    if (!SORTReadFile(file, buffer, &n)) return FALSE;
    if (job->ObjectStreamMode()) return SORTWriteADSObject(job, file, buffer, n, remaining);
    DWORD written = 0;
    const BOOL ok = PrinterWrite(job->printer, buffer, n, &written);
    return ok && written == n ? TRUE : FALSE;
}

BOOL SORTWriteADSObject(_UMPDDATA* job, HANDLE file, const BYTE* buffer, DWORD count, DWORD* remaining) {
    if (!job || !buffer || !remaining) return FALSE;
    ObjectConsumer* consumer = ConsumerOf(job);
    if (!consumer) return FALSE;
    const DWORD taken = ADSJOB_WriteObjects(consumer, buffer, count, nullptr);
    if (taken == count) return TRUE;
    if (taken > count) return FALSE;

    // What the consumer left starts with an object: [16-bit type][32-bit
    // length][bytes]. Each is given whole; one that the piece cuts is
    // completed from the file, within what is left of the section.
    constexpr DWORD kHeader = 6;
    DWORD at = taken;
    while (at < count) {
        const DWORD inPiece = count - at;
        if (inPiece < kHeader) {
            BYTE header[kHeader];
            std::memcpy(header, buffer + at, inPiece);
            DWORD need = kHeader - inPiece;
            if (need > *remaining || !SORTReadFile(file, header + inPiece, &need)) return FALSE;
            *remaining -= need;
            const DWORD length = GetLE32(header + 2);
            if (length > *remaining) return FALSE;  // runs past the section
            if (!CompleteObject(consumer, file, header, kHeader, length)) return FALSE;
            *remaining -= length;
            return TRUE;
        }
        const DWORD length = GetLE32(buffer + at + 2);
        if (length <= inPiece - kHeader) {
            if (!GiveObject(consumer, buffer + at, length + kHeader)) return FALSE;
            at += length + kHeader;
            continue;
        }
        const DWORD need = length - (inPiece - kHeader);
        if (need > *remaining) return FALSE;  // runs past the section
        if (!CompleteObject(consumer, file, buffer + at, inPiece, need)) return FALSE;
        *remaining -= need;
        return TRUE;
    }
    return TRUE;
}

BOOL WriteOffset(_UMPDDATA* job, HANDLE file, DWORD offset, DWORD size, LONG position) {
    if (!job || !file || !SeekTo(file, offset)) return FALSE;
    return SORTWriteOrigin(job, file, position, offset, size);
}

BOOL SORTWriteOrigin(_UMPDDATA* job, HANDLE file, LONG position, DWORD, DWORD size) {
    if (!job || position < 1 || size < sizeof(SubPageOriginRecord)) return FALSE;
    BYTE record[sizeof(SubPageOriginRecord)];
    DWORD n = sizeof record;
    if (!SORTReadFile(file, record, &n)) return FALSE;
    const LONG orientation = static_cast<LONG>(GetLE32(record + offsetof(SubPageOriginRecord, orientation)));
    const LONG originX = static_cast<LONG>(GetLE32(record + offsetof(SubPageOriginRecord, nupOriginX)));
    const LONG originY = static_cast<LONG>(GetLE32(record + offsetof(SubPageOriginRecord, nupOriginY)));
    const LONG slot = GetSubPage(job, position - 1);
    constexpr LONG kSlots = static_cast<LONG>(sizeof job->layout.origins / sizeof job->layout.origins[0]);
    if (slot < 0 || slot >= kSlots) return FALSE;
    PDL_NupOffsetRegist(job, job->layout.origins[slot][0], job->layout.origins[slot][1], orientation, originX,
                        originY, position - 1);
    // The registration goes through DevWrite and its error latch.
    return job->WriteFailed() ? FALSE : TRUE;
}

}  // namespace vn::job
