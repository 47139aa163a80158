// Store commits in one process: nested levels that end dropped, journals
// that a killed process or a planted file left in the machine root, and the
// journal's own temporary files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/machine_root.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/profile.h"
#include "vnplat/storecommit.h"

namespace {

namespace fs = std::filesystem;

class StoreCommitTest : public vn::test::MachineRootTest {
protected:
    void Write(const std::string& rel, const std::string& text) {
        ASSERT_TRUE(vn::WriteFileAtomic(Root() + "/" + rel, text.data(), text.size())) << rel;
    }
    std::string Read(const std::string& rel) { return vn::test::ReadTextFile(Root() + "/" + rel); }
};

// A profile edit that leaves its file as it reads (a key removed that is not
// there) is still part of the commit: another writer adds the key between the
// edit and the end, and the commit's file stays beside the commit's others.
TEST_F(StoreCommitTest, UnchangedProfileEditGoesWithTheCommit) {
    fs::create_directories(Root() + "/p");
    const std::string ini = Root() + "/p/x.ini";
    const std::u16string name(ini.begin(), ini.end());
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Other", u"1", name.c_str()));
    Write("p/a", "old");
    VnBeginStoreCommit();
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", nullptr, name.c_str()));
    Write("p/a", "new");
    std::thread([&] { EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"2", name.c_str())); }).join();
    ASSERT_TRUE(VnEndStoreCommit(TRUE));
    EXPECT_EQ(Read("p/a"), "new");
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"K", -1, name.c_str()), static_cast<UINT>(-1));
}

// A journal's bytes, as a committer writes it, naming (file, temporary).
std::string Journal(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string s = "VNSJ";
    auto u32 = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(static_cast<uint32_t>(entries.size()));
    for (const auto& [target, temp] : entries) {
        u32(static_cast<uint32_t>(target.size()));
        s += target;
        u32(static_cast<uint32_t>(temp.size()));
        s += temp;
    }
    return s;
}

// An inner level that ends dropped takes back what it staged, and only
// that: the outer level's writes before it and after it land, and a file
// the inner level wrote again keeps the outer level's text.
TEST_F(StoreCommitTest, DroppedInnerLevelTakesBackOnlyItsOwnWrites) {
    fs::create_directories(Root() + "/p");
    for (const char* f : {"a", "b", "c", "d"}) Write(std::string("p/") + f, "old");
    VnBeginStoreCommit();
    Write("p/a", "outer");
    Write("p/d", "outer");
    VnBeginStoreCommit();
    Write("p/b", "inner");
    Write("p/d", "inner");
    EXPECT_EQ(Read("p/d"), "old") << "nothing takes effect before the end";
    std::vector<BYTE> seen;
    ASSERT_TRUE(vn::ReadFileBounded(Root() + "/p/d", 100, seen));
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "inner") << "the thread reads what it staged";
    EXPECT_FALSE(VnEndStoreCommit(FALSE));
    ASSERT_TRUE(vn::ReadFileBounded(Root() + "/p/d", 100, seen));
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "outer");
    Write("p/c", "after");
    EXPECT_TRUE(VnEndStoreCommit(TRUE));
    EXPECT_EQ(Read("p/a"), "outer");
    EXPECT_EQ(Read("p/b"), "old");
    EXPECT_EQ(Read("p/c"), "after");
    EXPECT_EQ(Read("p/d"), "outer");
    for (const auto& e : fs::directory_iterator(Root() + "/p"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // Kept inner levels land with the outer one; a dropped outer level
    // drops them all.
    VnBeginStoreCommit();
    Write("p/a", "one");
    VnBeginStoreCommit();
    Write("p/b", "two");
    EXPECT_TRUE(VnEndStoreCommit(TRUE));
    EXPECT_FALSE(VnEndStoreCommit(FALSE));
    EXPECT_EQ(Read("p/a"), "outer");
    EXPECT_EQ(Read("p/b"), "old");
    VnBeginStoreCommit();
    VnBeginStoreCommit();
    Write("p/b", "two");
    EXPECT_TRUE(VnEndStoreCommit(TRUE));
    EXPECT_TRUE(VnEndStoreCommit(TRUE));
    EXPECT_EQ(Read("p/b"), "two");
}

// A planted journal whose entry reaches its file through a symbolic link
// to a folder outside the root renames nothing there; an entry whose
// folders are real still takes effect, and the journal goes.
TEST_F(StoreCommitTest, PlantedJournalNeverRenamesThroughALink) {
    const std::string outside = Root() + "-outside";
    fs::create_directories(outside + "/deeper");
    vn::test::WriteTextFile(outside + "/victim", "outside");
    vn::test::WriteTextFile(outside + "/victim.tmpAB12CD", "planted");
    vn::test::WriteTextFile(outside + "/deeper/victim", "outside");
    vn::test::WriteTextFile(outside + "/deeper/victim.tmpAB12CD", "planted");
    fs::create_directory_symlink(outside, Root() + "/evil");
    fs::create_directories(Root() + "/real");
    fs::create_directory_symlink(outside, Root() + "/real/link");
    vn::test::WriteTextFile(Root() + "/real/file", "old");
    vn::test::WriteTextFile(Root() + "/real/file.tmpAB12CD", "new");
    vn::test::WriteTextFile(Root() + "/store.journal",
                            Journal({{Root() + "/evil/victim", Root() + "/evil/victim.tmpAB12CD"},
                                     {Root() + "/real/link/deeper/victim",
                                      Root() + "/real/link/deeper/victim.tmpAB12CD"},
                                     {Root() + "/real/file", Root() + "/real/file.tmpAB12CD"}}));
    // Any write into the store settles what it finds first.
    Write("real/other", "x");
    EXPECT_EQ(vn::test::ReadTextFile(outside + "/victim"), "outside");
    EXPECT_EQ(vn::test::ReadTextFile(outside + "/deeper/victim"), "outside");
    EXPECT_TRUE(fs::exists(outside + "/victim.tmpAB12CD"));
    EXPECT_EQ(Read("real/file"), "new");
    EXPECT_FALSE(fs::exists(Root() + "/store.journal"));
    fs::remove_all(outside);
}

// The temporary files of journals that killed committers never renamed
// are removed by the next commit, unless a running one holds its own.
TEST_F(StoreCommitTest, LeftJournalTemporariesAreSwept) {
    fs::create_directories(Root() + "/p");
    for (const char* name : {"store.journal.tmpAB12CD", "store.journal.tmp9z8Y7x", "store.journalXtmpAB12CD"})
        vn::test::WriteTextFile(Root() + "/" + name, "left");
    std::string held = Root() + "/store.journal.tmpXXXXXX";
    const int fd = vn::CreateHeldTempFile(held);
    ASSERT_GE(fd, 0);
    VnBeginStoreCommit();
    Write("p/a", "new");
    ASSERT_TRUE(VnEndStoreCommit(TRUE));
    EXPECT_EQ(Read("p/a"), "new");
    EXPECT_FALSE(fs::exists(Root() + "/store.journal.tmpAB12CD"));
    EXPECT_FALSE(fs::exists(Root() + "/store.journal.tmp9z8Y7x"));
    EXPECT_TRUE(fs::exists(Root() + "/store.journalXtmpAB12CD")) << "not a journal's name";
    EXPECT_TRUE(fs::exists(held)) << "held by a running commit";
    close(fd);
}

}  // namespace
