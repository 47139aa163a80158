/*
 * Exercises Win32-style file calls and the vn file helpers on real files below the fixture's root.
 * The calls under test mostly take UTF-16 paths from W(), while stat, std::filesystem and the text
 * helpers prepare or inspect the same files by their plain paths. The last two tests are about
 * held files: a sweep removes a regular file with an accepted name only once nobody holds it,
 * which is shown with descriptors of this process, a forked child and a HANDLE.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/machine_root.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/kernel.h"
#include "vnplat/strings.h"

namespace {
class FilesTest : public vn::test::MachineRootTest {
protected:
    // Converts the joined path from UTF-8, so a test can name one file both to the W calls and, as
    // Root() + "/" + rel, to the POSIX side.
    std::u16string W(const std::string& rel) { return vn::FromUtf8(Root() + "/" + rel); }
};
}  // namespace

TEST_F(FilesTest, ReadOnlyAttributeHoldsEvenForRoot) {
    vn::test::WriteTextFile(Root() + "/ro.txt", "keep");
    ASSERT_TRUE(SetFileAttributesW(W("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(W("ro.txt").c_str()), FILE_ATTRIBUTE_READONLY);
    // Mode bits alone would not stop a process running as root, so the refusal has to come from
    // the file call itself.
    EXPECT_EQ(CreateFileW(W("ro.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // CREATE_ALWAYS would empty an existing file, so the text read back below also shows that the
    // refusal comes before any truncation.
    EXPECT_EQ(CreateFileW(W("ro.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(W("ro.txt").c_str()));
    EXPECT_EQ(vn::test::ReadTextFile(Root() + "/ro.txt"), "keep");
    HANDLE r = CreateFileW(W("ro.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    CloseHandle(r);
    // Setting NORMAL drops the read-only attribute; the same delete that failed above then
    // succeeds.
    ASSERT_TRUE(SetFileAttributesW(W("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(W("ro.txt").c_str()));
}

TEST_F(FilesTest, CreateNewIsExclusiveAndTemporaryFilesArePrivate) {
    HANDLE a = CreateFileW(W("VNXD0001.SRT").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY, 0);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    struct stat st;
    ASSERT_EQ(stat((Root() + "/VNXD0001.SRT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The first handle is still open with no sharing, yet the error is that the file exists, not a
    // sharing violation.
    EXPECT_EQ(CreateFileW(W("VNXD0001.SRT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    DWORD n = 0;
    ASSERT_TRUE(WriteFile(a, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(GetFileSize(a, nullptr), 10u);
    // The write left the pointer at 10. From 4 only six bytes remain, so the read of 16 succeeds
    // with n = 6, and the zeroed buffer ends the string after them.
    EXPECT_EQ(SetFilePointer(a, 4, nullptr, FILE_BEGIN), 4u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(a, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 6u);
    EXPECT_STREQ(buf, "456789");
    ASSERT_TRUE(ReadFile(a, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 0u);  // end of file: success with nothing read
    // From 10, a move of -20 would land at -10, before the start of the file.
    EXPECT_EQ(SetFilePointer(a, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(a, 0, nullptr, FILE_CURRENT), 10u);  // a refused move leaves the pointer
    // The end is 10, so -3 gives 7, and 2 further on gives 9.
    EXPECT_EQ(SetFilePointer(a, -3, nullptr, FILE_END), 7u);
    EXPECT_EQ(SetFilePointer(a, 2, nullptr, FILE_CURRENT), 9u);
    EXPECT_TRUE(CloseHandle(a));
    // A closed handle is no longer known: closing it again or reading from it fails.
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_FALSE(ReadFile(a, buf, 1, &n, nullptr));
}

TEST_F(FilesTest, FileTimesOrderByWriteTime) {
    vn::test::WriteTextFile(Root() + "/a", "a");
    HANDLE h = CreateFileW(W("a").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    FILETIME t1, t2;
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &t1));
    FILETIME later = t1;
    // One step of the high half is 2^32 ticks of 100 ns, about 429 seconds, so the order cannot
    // hang on the file system's rounding.
    later.dwHighDateTime += 1;
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &later));
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &t2));
    EXPECT_EQ(CompareFileTime(&t1, &t2), -1);
    EXPECT_EQ(CompareFileTime(&t2, &later), 0);
    CloseHandle(h);
}

TEST_F(FilesTest, BoundedReadsRefuseOversizedFilesAndReaderStopsAtTheEnd) {
    vn::test::WriteTextFile(Root() + "/f", std::string(100, 'x'));
    std::vector<BYTE> out;
    EXPECT_TRUE(vn::ReadFileBounded(Root() + "/f", 100, out));
    EXPECT_EQ(out.size(), 100u);
    // The limit is inclusive: 100 bytes pass at 100 and are refused at 99, not cut. The vector
    // still holds the earlier 100 bytes, so the failed call has to empty it.
    EXPECT_FALSE(vn::ReadFileBounded(Root() + "/f", 99, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(vn::ReadFileBounded(Root() + "/missing", 100, out));

    BYTE data[] = {1, 0, 0x34, 0x12, 0x78, 0x56};
    vn::ByteReader r(data, sizeof(data));
    WORD w;
    DWORD d;
    ASSERT_TRUE(r.U16(w));
    EXPECT_EQ(w, 1);
    ASSERT_TRUE(r.U32(d));
    // Values are little-endian and need no alignment: the bytes 34 12 78 56 at offset 2 give
    // 0x56781234.
    EXPECT_EQ(d, 0x56781234u);
    EXPECT_FALSE(r.U16(w));
    EXPECT_EQ(r.Pos(), 6u);
    EXPECT_TRUE(r.Seek(3));
    EXPECT_FALSE(r.U32(d));  // three bytes left
    EXPECT_EQ(r.Pos(), 3u);  // a failed read does not move
    // The data is six bytes long, so 7 lies past its end.
    EXPECT_FALSE(r.Seek(7));
}

TEST_F(FilesTest, MappedViewsHoldTheFileBytes) {
    vn::test::WriteTextFile(Root() + "/m", "mapped bytes");
    HANDLE f = CreateFileW(W("m").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, 0u);
    // A length of 0 maps the file to its end.
    auto* v = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(v, nullptr);
    CloseHandle(m);
    CloseHandle(f);
    EXPECT_EQ(std::string(v, 12), "mapped bytes");  // the view outlives its handles
    EXPECT_TRUE(UnmapViewOfFile(v));
    EXPECT_FALSE(UnmapViewOfFile(v));
}

namespace {
// Name filter for the sweeps. It looks at the first seven characters only, so any ending is
// accepted.
bool IsScratch(const char* name) { return std::strncmp(name, "scratch", 7) == 0; }
}  // namespace

// Files held by a running process stay through a sweep, whether it is this
// process or another; once the holder is killed they are taken. Links,
// folders and files of other names are never touched.
TEST_F(FilesTest, SweepsTakeOnlyFilesNoRunningProcessHolds) {
    const std::string dir = Root() + "/sweep";
    vn::test::WriteTextFile(dir + "/scratch-dead", "left by a crash");
    vn::test::WriteTextFile(dir + "/keep", "other name");
    vn::test::WriteTextFile(Root() + "/victim", "victim");
    // The link's target lies outside the swept folder, so a sweep that followed the link would
    // show as a lost or changed victim.
    std::filesystem::create_symlink(Root() + "/victim", dir + "/scratch-link");
    std::filesystem::create_directory(dir + "/scratch-dir");
    const int mine = vn::CreateHeldFile(dir + "/scratch-mine", 0600);
    ASSERT_GE(mine, 0);
    // The X's are a pattern as for mkstemp; afterwards tmp is used as the path of the file that
    // was made.
    std::string tmp = dir + "/scratchXXXXXX";
    const int temp = vn::CreateHeldTempFile(tmp);
    ASSERT_GE(temp, 0);
    // Gives keep a second name that the filter accepts. Once the sweep has taken that name, keep
    // must still have its text.
    const int linked = vn::LinkHeldFile(dir + "/keep", dir + "/scratch-backup");
    ASSERT_GE(linked, 0);
    EXPECT_EQ(vn::CreateHeldFile(dir + "/scratch-mine", 0600), -1) << "creation is exclusive";

    // The child writes to this pipe after creating its file, so the parent cannot sweep before the
    // file is held.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = vn::CreateHeldFile(dir + "/scratch-child", 0600);
        const char c = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        // The child keeps its descriptor open until it is killed; the loop is needed because pause
        // returns after a handled signal.
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // Only scratch-dead counts: the other accepted names are held, a link or a folder.
    EXPECT_EQ(vn::RemoveUnheldFiles(dir, IsScratch), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/scratch-dead"));
    for (const char* name : {"/scratch-mine", "/scratch-backup", "/scratch-child", "/keep", "/scratch-dir"})
        EXPECT_TRUE(std::filesystem::exists(dir + name)) << name;
    EXPECT_TRUE(std::filesystem::exists(tmp));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/scratch-link"));
    EXPECT_EQ(vn::test::ReadTextFile(Root() + "/victim"), "victim");

    kill(child, SIGKILL);
    // SIGKILL takes effect on its own time. Waiting ensures that the child has ended and its
    // descriptors are closed, including the copies of this process's descriptors it got from fork.
    waitpid(child, nullptr, 0);
    close(mine);
    close(linked);
    // The three are scratch-mine, scratch-backup and scratch-child; temp is still open here.
    EXPECT_EQ(vn::RemoveUnheldFiles(dir, IsScratch), 3);
    for (const char* name : {"/scratch-mine", "/scratch-backup", "/scratch-child"})
        EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;
    EXPECT_TRUE(std::filesystem::exists(tmp)) << "still held";
    EXPECT_EQ(vn::test::ReadTextFile(dir + "/keep"), "other name");
    close(temp);
    close(ready[0]);
    close(ready[1]);
}

// A handle from VnCreateHeldFileW holds its file until it is closed.
TEST_F(FilesTest, HeldFileHandlesHoldUntilClosed) {
    const HANDLE h = VnCreateHeldFileW(W("scratch1").c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(VnCreateHeldFileW(W("scratch1").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "ab", 2, &n, nullptr));
    EXPECT_EQ(vn::RemoveUnheldFiles(Root(), IsScratch), 0);
    EXPECT_EQ(vn::test::ReadTextFile(Root() + "/scratch1"), "ab");
    struct stat st;
    ASSERT_EQ(stat((Root() + "/scratch1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Closing ends the hold but leaves the file in place, so the next sweep still finds one to
    // remove.
    CloseHandle(h);
    EXPECT_EQ(vn::RemoveUnheldFiles(Root(), IsScratch), 1);
}
