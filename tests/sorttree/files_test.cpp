// Playing a sorted job from its real sort files to the job's printer.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "job/sorter.h"
#include "job/sortfile.h"
#include "job/umpd.h"
#include "memory_io.h"
#include "support/machine_root.h"
#include "vnplat/memory.h"

using namespace vn::job;

namespace {

// Capture receives no pointer to the fixture, so the bytes collect here and SetUp empties the
// string for each test.
std::string g_printed;

BOOL Capture(HANDLE, LPVOID bytes, DWORD length, LPDWORD written) {
    g_printed.append(static_cast<const char*>(bytes), length);
    *written = length;
    return TRUE;
}

class SortFilesPlay : public vn::test::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        g_printed.clear();
        previous_ = SetPrinterWriteProc(Capture);
        job_ = CreateUMPDDev();
        ASSERT_NE(job_, nullptr);
        job_->sort = SORTCreateRecord();
        ASSERT_NE(job_->sort, nullptr);
        ASSERT_TRUE(SORTCreateFiles(job_, job_->sort));
    }
    // The sort record goes first and its pointer is cleared, so FreeUMPDDev does not meet a freed
    // record. The earlier write procedure is put back once the job is gone.
    void TearDown() override {
        SORTFreeRecord(job_->sort);
        job_->sort = nullptr;
        FreeUMPDDev(job_);
        SetPrinterWriteProc(previous_);
        MachineRootTest::TearDown();
    }
    // Writes the recording into the two files as the recorder leaves them.
    void Store(const vn::test::MemoryIO& io) {
        DWORD n = static_cast<DWORD>(io.data.size());
        ASSERT_TRUE(SORTWriteFile(job_->sort->dataFile, io.data.data(), &n));
        std::string tags;
        for (auto& [type, offset] : io.tags) {
            // A record is eight bytes, type then offset, each low byte first: offset 9003 (0x232B)
            // is stored as 2B 23 00 00.
            for (DWORD v : {type, offset})
                for (int i = 0; i < 4; ++i) tags += static_cast<char>(v >> (8 * i) & 0xFF);
        }
        n = static_cast<DWORD>(tags.size());
        // An empty tag list leaves the tag file empty, which CutTagRecordIsRefused builds on.
        if (n) {
            ASSERT_TRUE(SORTWriteFile(job_->sort->tagFile, tags.data(), &n));
        }
        // Writing left the position at the end of the tags; reading has to begin at the first
        // record.
        ASSERT_TRUE(SORTRewindFile(job_->sort->tagFile));
    }
    _UMPDDATA* job_ = nullptr;
    PrinterWriteProc previous_ = nullptr;
};

TEST_F(SortFilesPlay, BookletPlaysInSheetOrderToTheEnd) {
    vn::test::Recording rec = vn::test::Record({.pages = 8, .pagesPerSheet = 2, .duplex = true});
    Store(rec.io);
    job_->layout.info.v[LI_SortWord] = 1;
    ASSERT_TRUE(SortTreePrintJob(job_, job_->sort->tagName, job_->sort->dataName, rec.sheets, 2));
    // BookletXlt places the sides as 0 7 1 6 on the first sheet and 2 5 3 4 on the second; then
    // the two front sides of each sheet change places, giving 7 0 1 6 and 5 2 3 4.
    EXPECT_EQ(vn::test::Tokens(g_printed, "(S"), (std::vector<int>{7, 0, 1, 6, 5, 2, 3, 4}));
    // The raw origin record is input for registering an offset and must not reach the printer as
    // text.
    EXPECT_EQ(g_printed.find("ORIGIN-RECORD"), std::string::npos);
    // PJLFTR and the bytes after it follow the last marker, so finding them shows that the last
    // section runs to the end of the data.
    const std::string tail = "{DOCFTR}PJLFTR\x1b%-12345X";
    ASSERT_GE(g_printed.size(), tail.size());
    EXPECT_EQ(g_printed.substr(g_printed.size() - tail.size()), tail);
    EXPECT_FALSE(job_->WriteFailed());
}

// A data file many read blocks long, played in orders that run backwards
// through it (reverse bin) and jump about in it (booklet): every section
// comes out as the in-memory playback writes it.
TEST_F(SortFilesPlay, OrdersAcrossManyBlocksPlayAsFromMemory) {
    for (DWORD sortWord : {SORTWORD_REVERSE, DWORD{1}}) {
        SCOPED_TRACE(sortWord);
        vn::test::Recording rec = vn::test::Record({.pages = 3000, .pagesPerSheet = 2, .duplex = true});
        ASSERT_GT(rec.io.data.size(), 4 * 8 * SORT_COPY_PIECE) << "the data file spans several blocks";
        // Playing changes the read position and the output, so it is done on a copy and rec.io
        // stays as recorded for Store.
        vn::test::MemoryIO expected = rec.io;
        ASSERT_EQ(PlaySortedJob(expected, sortWord, rec.sheets, 2), SORTPLAY_OK);
        // The files still hold what SetUp or the previous round left, so each round starts with
        // new ones.
        SORTRemoveFiles(job_->sort);
        ASSERT_TRUE(SORTCreateFiles(job_, job_->sort));
        g_printed.clear();
        Store(rec.io);
        job_->layout.info.v[LI_SortWord] = static_cast<LONG>(sortWord);
        ASSERT_TRUE(SortTreePrintJob(job_, nullptr, nullptr, rec.sheets, 2));
        // The memory player marks each offset registration "<On>"; this job
        // has no devmode to register offsets with.
        const std::string sections = std::regex_replace(expected.out, std::regex("<O[0-9]+>"), "");
        // Comparing inside EXPECT_TRUE keeps a failure from printing both very long strings.
        EXPECT_TRUE(g_printed == sections) << "played back differently from files";
        const std::vector<int> pages = vn::test::Tokens(g_printed, "(S");
        ASSERT_EQ(pages.size(), 3000u);
        if (sortWord == SORTWORD_REVERSE) {
            // Two sub-pages a side of the paper and two sides make four per sheet, so 3000 pages
            // fill 750 sheets and the last begins at 749 * 4 = 2996.
            EXPECT_EQ(pages.front(), 2996) << "the last sheet's first page first";
        }
    }
}

TEST_F(SortFilesPlay, LongSectionIsCopiedWhole) {
    vn::test::MemoryIO io;
    std::string body(9000, 'b');
    // Digits at every 97th byte make a lost, repeated or shifted piece show up in the comparison.
    for (size_t i = 0; i < body.size(); i += 97) body[i] = static_cast<char>('0' + i % 10);
    io.data = "[J]" + body + "{F0}";
    // The sub-page runs from 3, after "[J]", to 9003, and the footer's four bytes end at 9007.
    // Markers sharing an offset have empty sections.
    io.tags = {{1, 0}, {0, 3}, {3, 3}, {4, 3}, {0, 3}, {6, 3}, {0, 9003}, {5, 9003}, {0, 9007}, {0, 9007}};
    Store(io);
    // Reversing a single sheet changes nothing, so the output must equal the data byte for byte.
    job_->layout.info.v[LI_SortWord] = 0x800;
    ASSERT_TRUE(SortTreePrintJob(job_, nullptr, nullptr, 1, 1));
    EXPECT_EQ(g_printed, io.data);
}

TEST_F(SortFilesPlay, TreeThatCannotBeBuiltLatchesTheJobError) {
    vn::test::MemoryIO io;
    io.data = "xxxxxxxx";
    // The third offset lies before the second, so the section between them would have a negative
    // length.
    io.tags = {{1, 0}, {0, 4}, {3, 2}};  // backwards
    Store(io);
    job_->layout.info.v[LI_SortWord] = 1;
    // Counted after Store, so that the comparison below covers only what the failed print job
    // allocated.
    const size_t live = VnGlobalLiveCount();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SortTreePrintJob(job_, nullptr, nullptr, 1, 1));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be rebuilt"), std::string::npos);
    EXPECT_TRUE(job_->WriteFailed());
    // The failure has to come before any output, not halfway through the job.
    EXPECT_EQ(g_printed, "");
    EXPECT_EQ(VnGlobalLiveCount(), live);
}

TEST_F(SortFilesPlay, CutTagRecordIsRefused) {
    vn::test::MemoryIO io;
    io.data = "abcd";
    Store(io);
    // Five bytes hold a whole type and one byte of the offset, short of the eight of a record. The
    // count is given because the zero bytes would end a C string.
    DWORD n = 5;
    ASSERT_TRUE(SORTWriteFile(job_->sort->tagFile, "\x01\0\0\0\0", &n));
    job_->layout.info.v[LI_SortWord] = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SortTreePrintJob(job_, nullptr, nullptr, 1, 1));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_printed, "");
}

}  // namespace
