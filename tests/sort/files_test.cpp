// The sort files themselves: exclusive owner-only creation, names that are
// taken or are links, two jobs at once, the counter, removal on every path,
// failed writes that fail the recording, and reopening without links.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "sort_support.h"
#include "vnplat/kernel.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

namespace fs = std::filesystem;

std::string Name(const WCHAR* w) { return vn::ToUtf8(w); }

// A file of another job that is still running: held as that job holds its
// sort files, so that no sweep takes it for a dead job's.
class LiveFile {
public:
    LiveFile(const std::string& path, const std::string& text) : fd_(vn::CreateHeldFile(path, 0600)) {
        EXPECT_GE(fd_, 0) << path;
        if (fd_ >= 0) {
            EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        }
    }
    ~LiveFile() {
        if (fd_ >= 0) close(fd_);
    }

private:
    int fd_;
};

int Mode(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(SortTest, TakenNamesAndLinksAreSkippedNeverOpened) {
    LiveFile data(DataPath(0), "someone else's data");
    LiveFile tags(TagPath(1), "someone else's tags");
    WriteTextFile(Root() + "/victim", "victim");
    fs::create_symlink(Root() + "/victim", DataPath(2));
    fs::create_symlink(Root() + "/nowhere", TagPath(3));  // a dangling link is taken too

    SortJob j;
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    EXPECT_EQ(j.Sort()->fileNumber, 4);
    EXPECT_EQ(Name(j.Sort()->dataName), DataPath(4));
    EXPECT_EQ(Name(j.Sort()->tagName), TagPath(4));
    EXPECT_EQ(Mode(DataPath(4)), 0600);
    EXPECT_EQ(Mode(TagPath(4)), 0600);
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(j.Write("MINE"));
    ASSERT_TRUE(j.Flush());

    EXPECT_EQ(ReadTextFile(DataPath(0)), "someone else's data");
    EXPECT_EQ(ReadTextFile(TagPath(1)), "someone else's tags");
    EXPECT_EQ(ReadTextFile(Root() + "/victim"), "victim");
    EXPECT_FALSE(fs::exists(Root() + "/nowhere"));
    // The halves made for a number that turned out taken are gone again.
    EXPECT_FALSE(fs::exists(TagPath(0)));
    EXPECT_FALSE(fs::exists(DataPath(1)));
    EXPECT_FALSE(fs::exists(DataPath(3)));
    EXPECT_EQ(ReadTextFile(DataPath(4)), "MINE");

    ASSERT_TRUE(vn::job::SORTAbortJob(j.job));
    EXPECT_FALSE(fs::exists(DataPath(4)));
    EXPECT_TRUE(fs::exists(DataPath(0))) << "files of others stay";
    EXPECT_TRUE(fs::is_symlink(DataPath(2)));
}

TEST_F(SortTest, TwoJobsAtOnceNeverShareFiles) {
    SortJob a, b;
    ASSERT_TRUE(vn::job::SORTStartJob(a.job));
    // Another process's job that took the next number first.
    LiveFile other(DataPath(1), "");
    ASSERT_TRUE(vn::job::SORTStartJob(b.job));
    EXPECT_EQ(a.Sort()->fileNumber, 0);
    EXPECT_EQ(b.Sort()->fileNumber, 2);
    ASSERT_TRUE(a.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(b.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(a.Write("AAAA"));
    ASSERT_TRUE(b.Write("BB"));
    ASSERT_TRUE(a.Flush() && b.Flush());
    EXPECT_EQ(ReadTextFile(DataPath(0)), "AAAA");
    EXPECT_EQ(ReadTextFile(DataPath(2)), "BB");
}

// The sort files of a job that died stay behind unheld; the next sorted job
// removes them, but never a running job's files, a link, or a file of
// another name, and nothing while sort files are kept on purpose.
TEST_F(SortTest, NextJobRemovesTheFilesOfJobsThatDied) {
    WriteTextFile(DataPath(7), "dead job's data");
    WriteTextFile(TagPath(7), "dead job's tags");
    WriteTextFile(TempDir() + "/VNXD10000.SRT", "dead");
    LiveFile live(DataPath(8), "running job's data");
    WriteTextFile(Root() + "/victim", "victim");
    fs::create_symlink(Root() + "/victim", DataPath(9));
    for (const char* other : {"/VNXD.SRT", "/VNXD0012.TMP", "/XVNXD0013.SRT", "/VNXD12a.SRT"})
        WriteTextFile(TempDir() + other, "other");

    KeepSortFiles(true);
    {
        SortJob kept;
        ASSERT_TRUE(vn::job::SORTStartJob(kept.job));
        EXPECT_TRUE(fs::exists(DataPath(7)));
        ASSERT_TRUE(vn::job::SORTAbortJob(kept.job));
    }
    KeepSortFiles(false);
    SortJob j;
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    EXPECT_FALSE(fs::exists(DataPath(7)));
    EXPECT_FALSE(fs::exists(TagPath(7)));
    EXPECT_FALSE(fs::exists(TempDir() + "/VNXD10000.SRT"));
    EXPECT_EQ(ReadTextFile(DataPath(8)), "running job's data");
    EXPECT_TRUE(fs::is_symlink(DataPath(9)));
    EXPECT_EQ(ReadTextFile(Root() + "/victim"), "victim");
    for (const char* other : {"/VNXD.SRT", "/VNXD0012.TMP", "/XVNXD0013.SRT", "/VNXD12a.SRT"})
        EXPECT_TRUE(fs::exists(TempDir() + other)) << other;
    // This job's own files are held: a second job's sweep leaves them.
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(j.Write("MINE"));
    ASSERT_TRUE(j.Flush());
    SortJob second;
    ASSERT_TRUE(vn::job::SORTStartJob(second.job));
    EXPECT_EQ(ReadTextFile(Name(j.Sort()->dataName)), "MINE");
    EXPECT_TRUE(fs::exists(Name(j.Sort()->tagName)));
}

TEST_F(SortTest, CounterRunsToTenThousandAndStartsAgain) {
    vn::job::SetSortCounter(9999);
    const char* expected[] = {"/VNXD9999.SRT", "/VNXD10000.SRT", "/VNXD0000.SRT", "/VNXD0001.SRT"};
    for (const char* name : expected) {
        SortJob j;
        ASSERT_TRUE(vn::job::SORTStartJob(j.job));
        EXPECT_EQ(Name(j.Sort()->dataName), TempDir() + name);
        EXPECT_TRUE(fs::exists(TempDir() + name));
        const std::string tag = std::string(name).replace(4, 1, "T");
        EXPECT_EQ(Name(j.Sort()->tagName), TempDir() + tag);
        ASSERT_TRUE(vn::job::SORTAbortJob(j.job));
    }
    EXPECT_TRUE(SortFilesLeft().empty());
}

struct EndCase {
    const char* label;
    void (*finish)(SortJob& j);
};
class NoFileLeft : public SortTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(NoFileLeft, WhateverEndsTheJob) {
    KeepSortFiles(false);
    {
        SortJob j;
        ASSERT_TRUE(vn::job::SORTStartJob(j.job));
        ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
        ASSERT_TRUE(j.Write("PAGE"));
        ASSERT_EQ(SortFilesLeft().size(), 2u);
        GetParam().finish(j);
        EXPECT_EQ(j.Sort()->dataFile, 0u);
        EXPECT_EQ(j.Sort()->tagFile, 0u);
    }
    EXPECT_TRUE(SortFilesLeft().empty());
}
const EndCase kEnds[] = {
    {"Abort", [](SortJob& j) { EXPECT_TRUE(vn::job::SORTAbortJob(j.job)); }},
    {"End", [](SortJob& j) { EXPECT_TRUE(vn::job::SORTEndJob(j.job)); }},
    // A job freed without end or abort still removes its files.
    {"Freed", [](SortJob& j) {
         vn::job::SORTFreeRecord(j.job->sort);
         j.job->sort = vn::job::SORTCreateRecord();
     }},
    {"EndAfterFailedWrite", [](SortJob& j) {
         SortFiles* s = j.Sort();
         CloseHandle(s->dataFile);
         s->dataFile = CreateFileW(s->dataName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
         // Held in the buffer: the failed write shows when the job ends.
         EXPECT_TRUE(j.Write("LOST"));
         EXPECT_FALSE(vn::job::SORTEndJob(j.job));
     }},
    {"EndWithoutDevmode", [](SortJob& j) {
         j.job->devmode = nullptr;
         EXPECT_FALSE(vn::job::SORTEndJob(j.job));
     }},
};
INSTANTIATE_TEST_SUITE_P(Paths, NoFileLeft, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SortTest, StartFailsCleanlyWhenNoFileCanBeMade) {
    // The temporary folder and its fall-back, the Windows folder, are files:
    // no name in them can be created.
    for (const std::string& dir : {TempDir(), Root() + "/windows"}) {
        fs::remove_all(dir);
        WriteTextFile(dir, "not a folder");
    }
    SortJob j;
    EXPECT_FALSE(vn::job::SORTStartJob(j.job));
    EXPECT_EQ(j.Sort()->state, 0);
    EXPECT_EQ(j.Sort()->dataName[0], 0);
    EXPECT_TRUE(j.Mark(SORTTAG_JOB_HEADER)) << "no files: nothing to mark";
    EXPECT_TRUE(j.Write("DIRECT"));
    EXPECT_EQ(PrinterLog::All(), "DIRECT");
}

// A write that fails on either file, when its buffer goes out, fails the
// recording: later writes are refused and nothing of it is played back.
class FailedWrite : public SortTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedWrite, OnEitherFileFailsTheRecording) {
    const bool dataFile = GetParam();
    SortJob j;
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(j.Write("PAGE1"));
    SortFiles* s = j.Sort();
    HANDLE& file = dataFile ? s->dataFile : s->tagFile;
    const WCHAR* name = dataFile ? s->dataName : s->tagName;
    CloseHandle(file);
    file = CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);  // writes now fail
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    if (dataFile) {
        EXPECT_FALSE(j.Write(std::string(SORT_DATA_BUFFER, 'x'))) << "more than the buffer holds";
    } else {
        DWORD marks = 0;
        while (marks <= SORT_TAG_BUFFER / sizeof(SortTagRecord) && j.Mark(SORTTAG_END)) ++marks;
        EXPECT_EQ(marks, SORT_TAG_BUFFER / sizeof(SortTagRecord) - 1) << "the first mark beyond the buffer fails";
    }
    EXPECT_EQ(s->failed, 1);
    EXPECT_FALSE(j.Write("PAGE3")) << "nothing more is recorded";
    EXPECT_FALSE(j.Mark(SORTTAG_SHEET));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(vn::job::SORTEndJob(j.job));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[Varnospool] The sorted job could not be recorded"),
              std::string::npos);
    EXPECT_EQ(MessageBoxesShown(), 0) << "reported without a box that waits for a person";
    EXPECT_TRUE(j.job->WriteFailed()) << "the job's write error is latched";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_TRUE(PrinterLog::Writes().empty()) << "a damaged recording is not played back";
    EXPECT_TRUE(SortFilesLeft().empty());
}
INSTANTIATE_TEST_SUITE_P(File, FailedWrite, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Data" : "Tags"; });

TEST_F(SortTest, ReopeningNeverFollowsALink) {
    WriteTextFile(TempDir() + "/plain.SRT", "plain");
    fs::create_symlink(TempDir() + "/plain.SRT", TempDir() + "/link.SRT");
    fs::create_directories(TempDir() + "/dir.SRT");
    const auto open = [](const std::string& path) { return vn::job::SORTOpenFile(vn::FromUtf8(path).c_str()); };

    const HANDLE plain = open(TempDir() + "/plain.SRT");
    ASSERT_NE(plain, 0u);
    DWORD n = 3;
    ASSERT_TRUE(vn::job::SORTWriteFile(plain, "PLA", &n)) << "open for writing";
    char buffer[8] = {};
    ASSERT_TRUE(vn::job::SORTRewindFile(plain));
    n = 5;
    ASSERT_TRUE(vn::job::SORTReadFile(plain, buffer, &n));
    EXPECT_EQ(std::string(buffer, n), "PLAin");
    n = 1;
    EXPECT_FALSE(vn::job::SORTReadFile(plain, buffer, &n)) << "at the end: nothing read";
    EXPECT_EQ(n, 0u);
    vn::job::SORTCloseFile(plain);

    EXPECT_EQ(open(TempDir() + "/link.SRT"), 0u);
    EXPECT_EQ(open(TempDir() + "/dir.SRT"), 0u);
    EXPECT_EQ(open(TempDir() + "/missing.SRT"), 0u);
    EXPECT_EQ(vn::job::SORTOpenFile(nullptr), 0u);
}

TEST_F(SortTest, ShortReadFails) {
    WriteTextFile(TempDir() + "/short.SRT", "abc");
    const HANDLE h = vn::job::SORTOpenFile(vn::FromUtf8(TempDir() + "/short.SRT").c_str());
    ASSERT_NE(h, 0u);
    char buffer[8];
    DWORD n = 8;
    EXPECT_FALSE(vn::job::SORTReadFile(h, buffer, &n));
    EXPECT_EQ(n, 3u);
    vn::job::SORTCloseFile(h);
    n = 1;
    EXPECT_FALSE(vn::job::SORTWriteFile(0, "x", &n));
}

}  // namespace
}  // namespace vn::test
