// The job-time log with a set clock: the switches of the driver INI file,
// the message box, and the one line per job in "JOBTIME.LOG".
#include <filesystem>

#include "job/jobtime.h"
#include "job_support.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"

namespace vn::test {
namespace {

class JobTimeTest : public JobTest {
protected:
    void TearDown() override {
        VnTestClearTickCount();
        JobTest::TearDown();
    }
    std::string WindowsDir() const { return vn::WindowsDir(); }
    std::string LogPath() const { return WindowsDir() + "/JOBTIME.LOG"; }
    void SetSwitches(int jobtime) {
        WriteTextFile(WindowsDir() + "/Kelvane.INI", "[DebugFlags]\nJOBTIME=" + std::to_string(jobtime) + "\n");
    }
    std::string Log() const { return std::filesystem::exists(LogPath()) ? ReadTextFile(LogPath()) : "<none>"; }

    struct Run {
        std::string box;  // what the message box showed (standard error)
        DWORD startTick;  // the handle's start word after DrvSplStartDoc
    };
    // A whole job from start tick `start` to close at `end`.
    Run TimedJob(HANDLE printer, DWORD start, DWORD end, const std::u16string& name) {
        VnTestSetTickCount(start);
        SplJobHandle* job = StartJob(printer, DMPDL_PCL5, name);
        Run run{"", job ? job->startTick : 0};
        VnTestSetTickCount(end);
        ::testing::internal::CaptureStderr();
        DrvSplClose(job);
        run.box = ::testing::internal::GetCapturedStderr();
        return run;
    }
};

struct SwitchCase {
    int jobtime;
    bool box, log;
};

TEST_F(JobTimeTest, SwitchesChooseTheBoxAndTheLine) {
    HANDLE printer = Install(false);
    const SwitchCase cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.jobtime);
        std::filesystem::remove(LogPath());
        SetSwitches(c.jobtime);
        const Run run = TimedJob(printer, 50000, 51234, u"Report");
        EXPECT_EQ(run.startTick, c.jobtime ? 50000u : 0u) << "timing starts only when a switch is set";
        EXPECT_EQ(run.box, c.box ? "[Elapsed Job Time] 1.234\n" : "");
        EXPECT_EQ(Log(), c.log ? "1.234 : Report\r\n" : "<none>");
    }
    EXPECT_EQ(Leaked(), 0);
}

TEST_F(JobTimeTest, ElapsedTimeAsSecondsAndMilliseconds) {
    HANDLE printer = Install(false);
    SetSwitches(3);
    const struct {
        DWORD start, end;
        const char* shown;
    } cases[] = {
        {1000, 1005, "0.005"},
        {1000, 2234, "1.234"},
        {7, 7 + 61020, "61.020"},
        {0xFFFFFF00u, 0x100, "0.512"},  // the tick count wrapped
    };
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const Run run = TimedJob(printer, c.start, c.end, u"Doc");
        EXPECT_EQ(run.box, std::string("[Elapsed Job Time] ") + c.shown + "\n");
        expected += std::string(c.shown) + " : Doc\r\n";
    }
    EXPECT_EQ(Log(), expected) << "each job appends its line";
}

TEST_F(JobTimeTest, DocumentNameStaysOneLine) {
    HANDLE printer = Install(false);
    SetSwitches(2);
    const struct {
        std::u16string name;
        std::string logged;
    } cases[] = {
        {u"", "(Unknown JobName)"},
        {std::u16string(600, u'n'), std::string(519, 'n')},       // bounded by the name buffer
        {u"two\r\nlines\x1b", "two??lines?"},                     // control characters replaced
        {u"Caf\u00e9 \u4e2d", "Caf\xe9 ?"},                       // the ANSI code page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        std::filesystem::remove(LogPath());
        TimedJob(printer, 10, 20, c.name);
        EXPECT_EQ(Log(), "0.010 : " + c.logged + "\r\n");
    }
}

TEST_F(JobTimeTest, WithoutAWindowsDirectoryNothingIsLogged) {
    // A Windows directory longer than 260 characters is not one.
    const std::string longRoot = Root() + "/" + std::string(250, 'r');
    std::filesystem::create_directories(longRoot);
    setenv("VARNO_ROOT", longRoot.c_str(), 1);
    vn::ResetMachineRoot();
    ASSERT_GT(vn::WindowsDir().size(), 260u);
    vn::job::LogJobTime(1234, u"Doc");
    EXPECT_FALSE(std::filesystem::exists(vn::WindowsDir() + "/JOBTIME.LOG"));
    setenv("VARNO_ROOT", Root().c_str(), 1);
    vn::ResetMachineRoot();
}

TEST(JobTimeWords, StartAndEndKeepTheirWords) {
    // A running clock is not started again.
    DWORD start = 77, switches = 5;
    vn::job::JT_SetStartTime(&start, &switches);
    EXPECT_EQ(start, 77u);
    EXPECT_EQ(switches, 5u);
    // Not timed: nothing reported.
    DWORD none = 0;
    ::testing::internal::CaptureStderr();
    vn::job::JT_ShowEndTime(&none, vn::job::JT_POPUP, u"Doc");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Timed: the start word is cleared after the report.
    VnTestSetTickCount(1077);
    ::testing::internal::CaptureStderr();
    vn::job::JT_ShowEndTime(&start, vn::job::JT_POPUP, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Elapsed Job Time] 1.000\n");
    EXPECT_EQ(start, 0u);
    VnTestClearTickCount();
}

}  // namespace
}  // namespace vn::test
