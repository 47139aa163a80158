// The job tree over a job's real sort files: tags read from the tag file,
// sections copied from the data file to the job's printer, offset
// registrations written through the job's DevWrite.
#include <cstring>

#include "job/sorter.h"
#include "job/sortfile.h"
#include "job/sorttree.h"
#include "job/umpd.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"

namespace vn::job {

namespace {

class FileSortIO final : public SortIO {
public:
    FileSortIO(_UMPDDATA* job, HANDLE tags, HANDLE data) : m_job(job), m_tags(tags), m_data(data) {}

    bool RewindTags() override {
        m_have = m_next = 0;
        return SORTRewindFile(m_tags) != FALSE;
    }

    // The tag file is read a block of records at a time: one read a record
    // was a system call for every marker of the job.
    TagResult ReadTag(DWORD* type, DWORD* offset) override {
        constexpr DWORD kRecord = sizeof(SortTagRecord);
        if (m_have - m_next < kRecord) {
            const DWORD left = m_have - m_next;
            std::memmove(m_buffer, m_buffer + m_next, left);
            m_have = left;
            m_next = 0;
            DWORD read = 0;
            if (!ReadFile(m_tags, m_buffer + m_have, sizeof m_buffer - m_have, &read, nullptr)) return TAG_ERROR;
            m_have += read;
            if (m_have == 0) return TAG_EOF;
            if (m_have < kRecord) return TAG_ERROR;  // a record cut short
        }
        const BYTE* raw = m_buffer + m_next;
        m_next += kRecord;
        *type = static_cast<DWORD>(raw[0]) | static_cast<DWORD>(raw[1]) << 8 | static_cast<DWORD>(raw[2]) << 16 |
                static_cast<DWORD>(raw[3]) << 24;
        *offset = static_cast<DWORD>(raw[4]) | static_cast<DWORD>(raw[5]) << 8 | static_cast<DWORD>(raw[6]) << 16 |
                  static_cast<DWORD>(raw[7]) << 24;
        return TAG_OK;
    }

    uint64_t DataSize() override {
        DWORD high = 0;
        SetLastError(NO_ERROR);
        const DWORD low = GetFileSize(m_data, &high);
        // An unknown size is not a size any offset fits.
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return ~uint64_t{0};
        return uint64_t{high} << 32 | low;
    }

    // Sections are short and mostly follow each other in the data file: a
    // section of one copy piece or less comes from a block of the file read
    // once, where a seek and a read each made the playback cost three system
    // calls a section. It is written as WriteBlock writes it, in one piece.
    bool CopySection(DWORD offset, DWORD size) override {
        if (size == 0 || size > SORT_COPY_PIECE || m_job->ObjectStreamMode())
            return WriteBlock(m_job, m_data, offset, size) != FALSE;
        if (!Load(offset, size)) return false;
        DWORD written = 0;
        return PrinterWrite(m_job->printer, m_block + (offset - m_blockStart), size, &written) && written == size;
    }

    bool WriteOrigin(DWORD offset, DWORD size, LONG position) override {
        return WriteOffset(m_job, m_data, offset, size, position) != FALSE;
    }

private:
    // Makes [offset, offset + size) of the data file lie in the block. A
    // section before the block (a job played back last sheet first) loads
    // the block that ends with it, so that the sections before it come from
    // the same read.
    bool Load(DWORD offset, DWORD size) {
        if (offset >= m_blockStart && uint64_t{offset} + size <= uint64_t{m_blockStart} + m_blockLength) return true;
        const uint64_t end = uint64_t{offset} + size;
        DWORD start = offset;
        if (m_blockLength != 0 && offset < m_blockStart)
            start = end > sizeof m_block ? static_cast<DWORD>(end - sizeof m_block) : 0;
        m_blockLength = 0;
        LONG high = 0;
        SetLastError(NO_ERROR);
        if (SetFilePointer(m_data, static_cast<LONG>(start), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR)
            return false;
        DWORD read = 0;
        if (!ReadFile(m_data, m_block, sizeof m_block, &read, nullptr)) return false;
        m_blockStart = start;
        m_blockLength = read;
        return uint64_t{start} + read >= end;
    }

    _UMPDDATA* m_job;
    HANDLE m_tags;
    HANDLE m_data;
    BYTE m_buffer[512 * sizeof(SortTagRecord)];
    DWORD m_have = 0;  // bytes in the buffer
    DWORD m_next = 0;  // where the next record starts in it
    BYTE m_block[8 * SORT_COPY_PIECE];
    DWORD m_blockStart = 0;   // data file offset of the block's first byte
    DWORD m_blockLength = 0;  // bytes in the block
};

}  // namespace

BOOL SortTreePrintJob(_UMPDDATA* job, LPCWSTR, LPCWSTR, DWORD sheetCount, LONG pagesPerSheet) {
    if (!job || !job->sort || !job->sort->tagFile || !job->sort->dataFile) return FALSE;
    // What the recording still holds in its buffers belongs in the files.
    if (!SORTFlushFiles(job->sort)) {
        job->jobFlags |= JF_WRITE_ERROR;
        return FALSE;
    }
    FileSortIO io(job, job->sort->tagFile, job->sort->dataFile);
    if (PlaySortedJob(io, static_cast<DWORD>(job->SortWord()), sheetCount, pagesPerSheet, &job->sort->notes) ==
        SORTPLAY_OK)
        return TRUE;
    job->jobFlags |= JF_WRITE_ERROR;
    return FALSE;
}

}  // namespace vn::job
