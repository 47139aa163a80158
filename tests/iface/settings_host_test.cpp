// varno settings on the sample printer, each run a child process in a fresh
// machine root: the page listing, changes on the printer sheet that the next
// job carries, the document sheet that stores nothing, the user defaults,
// and the one-line refusals.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/devmode.h"
#include "support/lock_holder.h"
#include "support/varno_host.h"
#include "vnplat/files.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

using Bytes = std::vector<BYTE>;

class SettingsCommandTest : public VarnoHostTest {
protected:
    void SetUp() override {
        VarnoHostTest::SetUp();
        InstallSample();
    }

    // The printer's stored default devmode as bytes (empty when none);
    // with `settingsOnly` the run-time fields are cleared.
    Bytes Stored(bool settingsOnly) {
        const std::u16string name = vn::FromUtf8(kSamplePrinter);
        HANDLE h = 0;
        if (!OpenPrinterW(name.c_str(), &h, nullptr)) return {};
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        Bytes buffer(needed);
        Bytes out;
        if (needed && GetPrinterW(h, 2, buffer.data(), needed, &needed)) {
            const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
            if (info->pDevMode) {
                const auto* p = reinterpret_cast<const BYTE*>(info->pDevMode);
                out.assign(p, p + ENV_DevmodeTotal(info->pDevMode));
            }
        }
        ClosePrinter(h);
        if (settingsOnly && out.size() >= DRIVER_DM_SIZE) {
            ClearReferences(reinterpret_cast<DEVMODEW*>(out.data()), static_cast<DWORD>(out.size()));
            reinterpret_cast<DRIVERDEVMODE*>(out.data())->hPrinter = 0;
        }
        return out;
    }

    VarnoResult Settings(std::vector<std::string> args) {
        args.insert(args.begin(), {"settings", "--printer", kSamplePrinter});
        return Varno(args);
    }

    std::string Print() {
        const std::string out = Root() + "/job.pcl";
        const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--output", out});
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream f(out, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

const char kDefaultListing[] =
    "Page \"Settings\"\n"
    "  paper = 1 (US Letter)\n"
    "  duplex = 1\n"
    "  nup = 1\n"
    "  copies = 1\n"
    "  account = 0\n";

TEST_F(SettingsCommandTest, ListsThePagesAndStoresNothing) {
    const Bytes before = Stored(false);
    for (const char* sheet : {"", "--document", "--user-defaults"}) {
        SCOPED_TRACE(sheet);
        const VarnoResult r = *sheet ? Settings({sheet}) : Settings({});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kDefaultListing);
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    EXPECT_EQ(Stored(false), before);
}

TEST_F(SettingsCommandTest, PrinterSheetChangesExactlyThoseSettingsAndTheNextJobCarriesThem) {
    const std::string job = Print();
    EXPECT_EQ(job.find("ACCOUNT="), std::string::npos);
    const Bytes before = Stored(true);

    const VarnoResult r = Settings({"--set", "account=42", "--set", "duplex=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Stored defaults:\n"
              "Page \"Settings\"\n"
              "  paper = 1 (US Letter)\n"
              "  duplex = 2\n"
              "  nup = 1\n"
              "  copies = 1\n"
              "  account = 42\n");
    const Bytes after = Stored(true);
    ASSERT_EQ(after.size(), before.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) changed.push_back(i);
    // dmDuplex 1 -> 2, and the accounting number in the plug-in's data
    // (8 bytes into it).
    const std::vector<size_t> expected = {offsetof(DEVMODEW, dmDuplex), DRIVER_DM_SIZE + 8};
    EXPECT_EQ(changed, expected);

    const std::string next = Print();
    EXPECT_NE(next.find("@PJL SET JOBATTR=\"ACCOUNT=42\"\r\n"), std::string::npos);
    EXPECT_NE(next.find("\x1b&l2S"), std::string::npos) << "the duplex command of code 2";
}

TEST_F(SettingsCommandTest, DocumentSheetReportsTheOutputAndStoresNothing) {
    const Bytes before = Stored(false);
    const VarnoResult r = Settings({"--document", "--set", "copies=5", "--set", "nup=4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Output devmode (564 bytes):\n"
              "Page \"Settings\"\n"
              "  paper = 1 (US Letter)\n"
              "  duplex = 1\n"
              "  nup = 4\n"
              "  copies = 5\n"
              "  account = 0\n");
    EXPECT_EQ(Stored(false), before);
}

TEST_F(SettingsCommandTest, UserDefaultsSheetStores) {
    const VarnoResult r = Settings({"--user-defaults", "--set", "copies=3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Stored defaults:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  copies = 3\n"), std::string::npos) << r.out;
    const Bytes after = Stored(true);
    ASSERT_GE(after.size(), DRIVER_DM_SIZE);
    const auto* dm = reinterpret_cast<const DRIVERDEVMODE*>(after.data());
    EXPECT_EQ(dm->dm.dmCopies, 3);
    EXPECT_NE(Settings({}).out.find("  copies = 3\n"), std::string::npos) << "the printer sheet reads them";
}

TEST_F(SettingsCommandTest, RefusalsAreOneLineAndStoreNothing) {
    const Bytes before = Stored(false);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--set", "bogus=1"}, "varno: no setting named 'bogus'; the sheet's items are paper, duplex, nup, copies, account (bogus=1); "
         "nothing was changed\n"},
        {{"--set", "account=7", "--set", "copies=0"},
         "varno: page 'Settings' refused its values (account=7, copies=0; copies takes 1 to 999); nothing was changed\n"},
        {{"--set", "copies=two"}, "varno: page 'Settings' refused its values (copies=two; copies takes 1 to 999); nothing was changed\n"},
        // Copies beyond the printer's 999, whole values (not their low 16
        // bits, which would make 65537 one copy and 66535 999).
        {{"--set", "copies=1000"}, "varno: page 'Settings' refused its values (copies=1000; copies takes 1 to 999); nothing was changed\n"},
        {{"--set", "copies=32767"},
         "varno: page 'Settings' refused its values (copies=32767; copies takes 1 to 999); nothing was changed\n"},
        {{"--set", "copies=65537"},
         "varno: page 'Settings' refused its values (copies=65537; copies takes 1 to 999); nothing was changed\n"},
        {{"--user-defaults", "--set", "copies=66535"},
         "varno: page 'Settings' refused its values (copies=66535; copies takes 1 to 999); nothing was changed\n"},
        // A text longer than the field is refused, not cut and read.
        {{"--set", "account=0000000000000000000000000000042JUNK"},
         "varno: page 'Settings' refused its values (account=0000000000000000000000000000042JUNK; account takes 0 to "
         "2147483647); nothing was changed\n"},
        {{"--document", "--set", "nup=3"},
         "varno: nup='3': printer 'Varno ColorLaser 9000' prints 1, 2, 4, 6, 9 or 16 pages per sheet; nothing was "
         "changed\n"},
        // 8 is a count the driver takes but the printer does not list.
        {{"--set", "nup=8"},
         "varno: nup='8': printer 'Varno ColorLaser 9000' prints 1, 2, 4, 6, 9 or 16 pages per sheet; nothing was "
         "changed\n"},
        {{"--set", "paper=A5"},
         "varno: paper='A5': no such paper on 'Varno ColorLaser 9000' (a paper's name or id, as varno caps lists "
         "them); it offers US Letter (1), A4 (9), US Legal (5), Banner 8.5 x 36 in (257), Custom Size (256), User "
         "Defined (258); nothing was changed\n"},
        {{"--user-defaults", "--set", "copies=2", "--set", "zoom=5"},
         "varno: no setting named 'zoom'; the sheet's items are paper, duplex, nup, copies, account (copies=2, "
         "zoom=5); nothing was changed\n"},
        {{"--set", "copies"}, "varno: --set takes NAME=VALUE, not 'copies'\n"},
        {{"--document", "--user-defaults"},
         "varno: --document and --user-defaults run different sheets: give one; usage: varno settings --printer NAME "
         "[--document | --user-defaults] [--set NAME=VALUE]...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const VarnoResult r = Settings(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(Stored(false), before);
    }
    const VarnoResult unknown = Varno({"settings", "--printer", "Nobody"});
    EXPECT_NE(unknown.status, 0);
    EXPECT_EQ(unknown.err, "varno: no printer named 'Nobody' in the machine root " + Root() +
                               "; installed: 'Varno ColorLaser 9000'\n");
}

// A paper is named in settings as --paper names it, by its name (any case)
// or id, and listed so; the page stores the paper's index, and the next
// job prints on that paper.
TEST_F(SettingsCommandTest, PapersAreNamedAsPrintNamesThem) {
    const struct {
        const char* set;
        const char* shown;
        const char* pageSize;  // the PCL page-size command of the paper
    } cases[] = {
        {"paper=A4", "  paper = 9 (A4)\n", "\x1b&l26a"},
        {"paper=us legal", "  paper = 5 (US Legal)\n", "\x1b&l3a"},
        {"paper=1", "  paper = 1 (US Letter)\n", "\x1b&l2a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const VarnoResult r = Settings({"--set", c.set});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_NE(Print().find(c.pageSize), std::string::npos) << "the next job is on that paper";
    }
}

// The edges of the copies range are taken, and a field of exactly its
// length is read.
TEST_F(SettingsCommandTest, ValuesAtTheEdgesOfTheirFieldsAreTaken) {
    const struct {
        std::string set, shown;
    } cases[] = {
        {"copies=999", "  copies = 999\n"},
        {"copies=1", "  copies = 1\n"},
        {"account=" + std::string(29, '0') + "42", "  account = 42\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const VarnoResult r = Settings({"--set", c.set});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    }
}

// Settings the printer does not store (its stored devmode read-only, as a
// full disk refuses it) are a one-line failure, and the stored settings,
// the plug-in's data among them, stay whole.
TEST_F(SettingsCommandTest, SettingsThePrinterDoesNotStoreAreReported) {
    const std::string devmodeFile = Root() + "/printers/" + kSamplePrinter + "/devmode.bin";
    const Bytes before = Stored(false);
    ASSERT_FALSE(before.empty());
    const std::u16string file = vn::FromUtf8(devmodeFile);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--set", "account=10", "--set", "copies=5"},
         "varno: printer 'Varno ColorLaser 9000' did not store its settings (account=10, copies=5); they stay as "
         "they were\n"},
        {{"--user-defaults", "--set", "copies=5"},
         "varno: page 'Settings' refused its values (copies=5); nothing was changed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
        const VarnoResult r = Settings(c.args);
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(Stored(false), before);
        const VarnoResult listed = Settings({});
        EXPECT_EQ(listed.out, kDefaultListing);
    }
    EXPECT_EQ(Print().find("ACCOUNT="), std::string::npos) << "the next job has no account";
}

// The three settings of the listing that the kill tests change: two in the
// devmode and one in the plug-in's data, as the printer's reader has them.
std::string Triple(const std::string& listing) {
    std::string out;
    for (const char* item : {"  nup = ", "  copies = ", "  account = "}) {
        const size_t at = listing.find(item);
        if (at == std::string::npos) return "unlisted: " + listing;
        const size_t from = at + std::strlen(item);
        out += listing.substr(from, listing.find('\n', from) - from) + " ";
    }
    return out;
}

// A `settings --set` killed at any moment leaves the stored settings all as
// they were or all as set: kills right after each rename that puts a stored
// file in place (the platform's test hook), then at delays spread over a
// whole run. Each run sets the other settings than those stored.
TEST_F(SettingsCommandTest, KilledOkLeavesAllOldOrAllNew) {
    const std::vector<std::string> sets[2] = {{"--set", "copies=1", "--set", "nup=1", "--set", "account=10"},
                                              {"--set", "copies=3", "--set", "nup=4", "--set", "account=11"}};
    const std::string states[2] = {"1 1 10 ", "4 3 11 "};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Settings(sets[0]).status, 0);
    const long runMicros = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    std::vector<VarnoRun> kills;
    for (int n = 1; n <= 6; ++n) kills.push_back({{"VARNO_TEST_KILL_AFTER_RENAMES=" + std::to_string(n)}, -1});
    for (int step = 0; step < 8; ++step) kills.push_back({{}, runMicros * step / 6});
    int stored = 0;
    for (const VarnoRun& kill : kills) {
        SCOPED_TRACE(kill.env.empty() ? "after " + std::to_string(kill.killAfterMicros) + " us" : kill.env[0]);
        std::vector<std::string> args = {"settings", "--printer", kSamplePrinter};
        args.insert(args.end(), sets[1 - stored].begin(), sets[1 - stored].end());
        const VarnoResult r = RunVarno(Root(), args, kill);
        const std::string now = Triple(Settings({}).out);
        ASSERT_TRUE(now == states[0] || now == states[1]) << now;
        // A run that ended stored everything.
        if (!r.killed && r.status != -1) {
            EXPECT_EQ(now, states[1 - stored]);
        }
        stored = now == states[1] ? 1 : 0;
    }
}

// A write into a printer's folder that sweeps it while another process's
// commit is under way takes none of that commit's files: here the sweep
// waits (the test hook) while a `settings --set` commits and is killed
// right after its journal is in place, and what that run set is all there
// at the next listing. The configuration cache is made current first: a
// cache built within the second of the driver files' time is stale, and
// the killed run's first rename would then be the cache's renewal, not its
// commit.
TEST_F(SettingsCommandTest, SweepNeverTakesTheFilesOfAnotherCommit) {
    const time_t past = std::time(nullptr) - 3600;
    for (const char* file : {"/drivers/VNCL9000.PDD", "/drivers/VNCL9000.INC"}) {
        const struct timespec times[2] = {{past, 0}, {past, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (Root() + file).c_str(), times, 0), 0) << file;
    }
    ASSERT_EQ(Triple(Settings({}).out), "1 1 0 ");
    // A current cache renames nothing on a listing.
    const VarnoResult listed =
        RunVarno(Root(), {"settings", "--printer", kSamplePrinter}, {{"VARNO_TEST_KILL_AFTER_RENAMES=1"}, -1});
    ASSERT_EQ(listed.status, 0) << "the listing renewed a store file: " << listed.err;
    std::atomic<bool> ended{false};
    VarnoResult killed;
    std::thread other;
    vn::TestBeforeAtomicWriteSweep([&] {
        other = std::thread([&] {
            killed = RunVarno(Root(), {"settings", "--printer", kSamplePrinter, "--set", "account=77", "--set",
                                       "copies=7"},
                              {{"VARNO_TEST_KILL_AFTER_RENAMES=1"}, -1});
            ended = true;
        });
        // Long enough for the other run to commit, unless it waits for
        // this write to finish.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!ended && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const std::string scratch = Root() + "/printers/" + kSamplePrinter + "/scratch.bin";
    EXPECT_TRUE(vn::WriteFileAtomic(scratch, "x", 1));
    vn::TestBeforeAtomicWriteSweep(nullptr);
    ASSERT_TRUE(other.joinable());
    other.join();
    EXPECT_EQ(killed.status, -1) << "killed by the hook after its journal: " << killed.err;
    EXPECT_EQ(Triple(Settings({}).out), "1 7 77 ");
}

// While another process holds the store's lock and does not go on (stopped
// as a debugger or a stalled disk would stop it), a command that must take
// the lock waits the bound of VARNO_STORE_LOCK_WAIT and fails in one line
// that names the lock and the process; one that need not take it runs.
TEST_F(SettingsCommandTest, StoppedLockHolderMakesCommandsFailAfterTheWait) {
    const std::string lock = Root() + "/store.lock";
    StoppedLockHolder stopped(Root());
    ASSERT_TRUE(stopped.Stopped());
    const pid_t holder = stopped.Pid();
    const std::string named = "the store's lock " + lock + " is held by process " + std::to_string(holder);
    const VarnoRun bounded{{"VARNO_STORE_LOCK_WAIT=0.5"}, 20 * 1000 * 1000};

    EXPECT_EQ(RunVarno(Root(), {"caps", "--printer", kSamplePrinter}, bounded).status, 0) << "no journal to finish";
    const auto start = std::chrono::steady_clock::now();
    VarnoResult r = RunVarno(Root(), {"settings", "--printer", kSamplePrinter, "--set", "copies=3"}, bounded);
    EXPECT_FALSE(r.killed) << "still waiting";
    EXPECT_EQ(r.status, 1);
    // The wait is said at once, then the failure in one line.
    const std::string waiting = "varno: waiting up to 0.5 s for the store's lock " + lock + ", held by process " +
                                std::to_string(holder) + " (";
    EXPECT_EQ(CountLines(r.err), 2) << r.err;
    EXPECT_EQ(r.err.rfind(waiting, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("did not store its settings"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("for more than 0.5 s"), std::string::npos) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A journal to finish makes readers take the lock too.
    WriteTextFile(Root() + "/store.journal", "left by a stopped commit");
    r = RunVarno(Root(), {"caps", "--printer", kSamplePrinter}, bounded);
    EXPECT_FALSE(r.killed) << "still waiting";
    EXPECT_EQ(r.status, 1);
    std::string comm = ReadTextFile("/proc/self/comm");
    comm = comm.substr(0, comm.find('\n'));
    EXPECT_EQ(CountLines(r.err), 2) << r.err;
    EXPECT_EQ(r.err.rfind(waiting, 0), 0u) << r.err;
    // The failure names the lock as its cause, not the configuration.
    EXPECT_NE(r.err.find(": " + named + " (" + comm + ") for more than 0.5 s; try again when it has finished"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("configuration"), std::string::npos) << r.err;

    stopped.End();
    EXPECT_EQ(Triple(Settings({"--set", "copies=3"}).out), "1 3 0 ");
    EXPECT_FALSE(std::filesystem::exists(Root() + "/store.journal"));
}

// While a committer holds the store's lock and does not go on, a command
// that only reads the store (the capabilities, the settings listing, a
// print) does not wait for it: it answers as it would without the holder,
// with nothing said. The bound is long, so that a reader that waited would
// be killed still waiting.
TEST_F(SettingsCommandTest, ReadersDoNotWaitForAStoppedLockHolder) {
    StoppedLockHolder holder(Root());
    ASSERT_TRUE(holder.Stopped());
    const VarnoRun patient{{"VARNO_STORE_LOCK_WAIT=3600"}, 120 * 1000 * 1000};
    const std::vector<std::vector<std::string>> readers = {
        {"caps", "--printer", kSamplePrinter},
        {"settings", "--printer", kSamplePrinter},
        {"print", "--printer", kSamplePrinter, "--output", Root() + "/job.pcl"},
    };
    for (const std::vector<std::string>& args : readers) {
        SCOPED_TRACE(args[0] + (args.size() == 3 ? " listing" : ""));
        const VarnoResult r = RunVarno(Root(), args, patient);
        EXPECT_FALSE(r.killed) << "still waiting for the lock";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(ReadTextFile(Root() + "/job.pcl").rfind("\x1b%-12345X", 0), 0u);
}

// A command that must take the lock says at once, in one line, that it
// waits and for whom; once the holder ends, it goes on and succeeds.
TEST_F(SettingsCommandTest, WritersSayAtOnceThatTheyWaitForTheLock) {
    StoppedLockHolder holder(Root());
    ASSERT_TRUE(holder.Stopped());
    VarnoRun patient{{"VARNO_STORE_LOCK_WAIT=3600"}, 120 * 1000 * 1000};
    patient.whenSaid = "waiting up to 3600 s for the store's lock " + Root() + "/store.lock, held by process " +
                       std::to_string(holder.Pid());
    patient.then = [&] { holder.End(); };
    const VarnoResult r =
        RunVarno(Root(), {"settings", "--printer", kSamplePrinter, "--set", "copies=3"}, patient);
    EXPECT_TRUE(r.heard) << r.err;
    EXPECT_FALSE(r.killed) << "still waiting for the lock";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("varno: " + patient.whenSaid, 0), 0u) << r.err;
    EXPECT_EQ(Triple(Settings({}).out), "1 3 0 ");
}

// With a commit to finish and its lock held past the wait, every command
// fails in one line whose cause is the lock: not a printer that "does not
// print on both sides" or "does not collate", has no graphics driver or
// devmode, lacks its configuration, or cannot be added with an error
// number. The wait itself is said first.
TEST_F(SettingsCommandTest, LockHeldFailuresNameTheLock) {
    const std::string other = WriteSample(Root() + "/other", {});
    StoppedLockHolder holder(Root());
    ASSERT_TRUE(holder.Stopped());
    WriteTextFile(Root() + "/store.journal", "left by a stopped commit");
    const std::string named = "the store's lock " + Root() + "/store.lock is held by process " +
                              std::to_string(holder.Pid());
    const VarnoRun bounded{{"VARNO_STORE_LOCK_WAIT=0.5"}, 60 * 1000 * 1000};
    const std::string out = Root() + "/job.pcl";
    const std::vector<std::vector<std::string>> commands = {
        {"print", "--printer", kSamplePrinter, "--output", out, "--duplex", "long"},
        {"print", "--printer", kSamplePrinter, "--output", out, "--booklet"},
        {"print", "--printer", kSamplePrinter, "--output", out, "--collate", "--copies", "2"},
        {"print", "--printer", kSamplePrinter, "--output", out},
        {"caps", "--printer", kSamplePrinter},
        {"settings", "--printer", kSamplePrinter},
        {"fonts", "--printer", kSamplePrinter, "--set", "DejaVu Sans=Univers"},
        {"install", "--pdd", other, "--printer", "Q"},
    };
    for (const std::vector<std::string>& args : commands) {
        std::string what;
        for (const std::string& a : args) what += a + " ";
        SCOPED_TRACE(what);
        const VarnoResult r = RunVarno(Root(), args, bounded);
        EXPECT_FALSE(r.killed) << "still waiting";
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(CountLines(r.err), 2) << r.err;
        EXPECT_EQ(r.err.rfind("varno: waiting up to 0.5 s for the store's lock ", 0), 0u) << r.err;
        const std::string failure = r.err.substr(r.err.find('\n') + 1);
        EXPECT_EQ(failure.rfind("varno: ", 0), 0u) << failure;
        EXPECT_NE(failure.find(named), std::string::npos) << failure;
        for (const char* wrong : {"does not print on both sides", "does not collate", "has no graphics driver",
                                  "(error ", "configuration", "has no driver devmode"})
            EXPECT_EQ(failure.find(wrong), std::string::npos) << failure;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A journal that is a folder, or a lock that is a link or a folder, stops
// every change: the line says which file is wrong and how, nothing is
// stored, and once the file is put right the change goes through.
TEST_F(SettingsCommandTest, StoreFilesOfTheWrongKindAreNamed) {
    const std::string journal = Root() + "/store.journal", lock = Root() + "/store.lock";
    WriteTextFile(Root() + "/elsewhere", "");
    const struct {
        const char* what;
        std::string path;
        bool folder;
        std::string said;
    } cases[] = {
        {"journal folder", journal, true, "the store's journal " + journal + " is a folder"},
        {"lock link", lock, false, "the store's lock file " + lock + " is a symbolic link"},
        {"lock folder", lock, true, "the store's lock file " + lock + " is a folder"},
    };
    int copies = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(c.path);
        if (c.folder) std::filesystem::create_directories(c.path + "/inside");
        else std::filesystem::create_symlink(Root() + "/elsewhere", c.path);
        const std::string before = Triple(Settings({}).out);
        const VarnoResult r = Settings({"--set", "copies=" + std::to_string(copies)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.said + "; nothing can be stored until it is removed"), std::string::npos) << r.err;
        EXPECT_EQ(Triple(Settings({}).out), before);
        std::filesystem::remove_all(c.path);
        EXPECT_EQ(Settings({"--set", "copies=" + std::to_string(copies)}).status, 0);
        EXPECT_EQ(Triple(Settings({}).out), "1 " + std::to_string(copies) + " 0 ");
        ++copies;
    }
}

}  // namespace
}  // namespace vn::test
