// Helpers of the sort-file tests: a job record of a sorted job made without
// the spooler entry points, a printer stand-in that records every write, and
// readers of what the sort files hold.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/sortfile.h"
#include "job/umpd.h"
#include "support/machine_root.h"
#include "support/message_boxes.h"

namespace vn::test {

// What reached the printer, one entry per write; the write numbered FailAt()
// (1-based, 0 never) fails.
struct PrinterLog {
    static std::vector<std::string>& Writes();
    static int& FailAt();
    static std::string All();
    static BOOL Proc(HANDLE printer, LPVOID bytes, DWORD length, LPDWORD written);
};

// A job record as the job library keeps it for a sorted job: command buffer,
// sort record, a devmode of the test's own (300 dpi portrait), layout off,
// sort word 1 (booklet).
struct SortJob {
    SortJob();
    ~SortJob();
    SortJob(const SortJob&) = delete;
    SortJob& operator=(const SortJob&) = delete;

    BOOL Write(const std::string& bytes) { return DevWrite(job, bytes.data(), static_cast<LONG>(bytes.size())); }
    BOOL Mark(DWORD type) { return vn::job::SORTWriteTags(job, type); }
    // Writes out what the recording holds in its buffers, for a test that
    // reads the files or writes them through their handles.
    BOOL Flush() { return vn::job::SORTFlushFiles(job->sort); }
    SortFiles* Sort() const { return job->sort; }

    _UMPDDATA* job = nullptr;
    DRIVERDEVMODE dm{};
    SplJobHandle handle{};
};

class SortTest : public MachineRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string TempDir() const { return Root() + "/temp"; }
    std::string DataPath(int number) const;
    std::string TagPath(int number) const;
    // "KEEPSORT" of "DebugFlags" in the driver's INI file.
    void KeepSortFiles(bool keep) const;
    // Names of the sort files in the temporary and Windows folders.
    std::vector<std::string> SortFilesLeft() const;

    static std::string ReadBytes(const std::string& path);
    static std::vector<SortTagRecord> Tags(const std::string& tagFile);
    // The section of each tag: from its offset to the next tag's, the last
    // one to the end of the data.
    static std::vector<std::string> Sections(const std::vector<SortTagRecord>& tags, const std::string& data);
    // The texts of the HP-GL/2 comments CO"..." in the bytes, in order.
    static std::vector<std::string> Comments(const std::string& bytes);

    // One sheet with one page of one sub-page, marked as the header and
    // footer writers mark it, with bytes of its own in every section:
    //   "PJLHDR;" (before recording), job header 1 and 0, "PLUGIN;" (the
    //   plug-in's page-header output), sheet 3, page header 4, "PAGEHDR;",
    //   0, sub-page 6, origin 7 with the origin record of (100, 200), 0,
    //   "DRAWING;", 0 (sub-page footer), page footer 5, "\f", 0, 0 (sheet
    //   complete), job footer 2, "DOCFTR;", 0, "UEL;".
    void RecordSmallJob(SortJob& j);
};

}  // namespace vn::test
