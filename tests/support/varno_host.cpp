/*
 * Runs the built varno as a child process and turns its end into an exit status and its captured
 * output. Spawn starts the child with its streams sent to files; RunVarno waits for it at once, or
 * watches it up to a time limit, while RunningVarno keeps the process number so that a test can
 * stop, continue or kill the run between calls. The output files are read back only after the
 * child has been reaped, except when RunVarno polls standard error for a phrase. The VarnoHostTest
 * helpers build on RunVarno to install, print on and edit the sample printer.
 */
#include "support/varno_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "settings/prndata.h"
#include "vnplat/kernel.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

extern char** environ;

namespace vn::test {

namespace {

// Starts the built varno with these arguments and entries added to the
// environment, standard input from /dev/null and its output into the two
// files: its process number, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& added, const std::string& outPath,
            const std::string& errPath) {
    // argv holds bare pointers into this string and into args, so both must outlive the
    // posix_spawn call.
    const std::string program = VN_VARNO;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The added entries go before the inherited ones, so a lookup that takes the first match, as
    // getenv commonly does, sees the test's value when a name occurs twice.
    std::vector<std::string> env(added);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Pointers are taken only once env is complete: a later emplace_back could move the strings
    // and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, and pid means something only
    // when that number is 0.
    return rc == 0 ? pid : -1;
}

}  // namespace

VarnoResult RunVarno(const std::string& workDir, const std::vector<std::string>& args, const VarnoRun& how) {
    const std::string outPath = workDir + "/stdout.txt", errPath = workDir + "/stderr.txt";
    VarnoResult r;
    const pid_t pid = Spawn(args, how.env, outPath, errPath);
    if (pid < 0) {
        r.err = std::string("cannot start ") + VN_VARNO;
        return r;
    }
    int raw = 0;
    if (how.killAfterMicros >= 0) {
        // Watched until the moment of the kill, so that a run that ends
        // first is not waited for to the end of a long bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(how.killAfterMicros);
        pid_t ended;
        // With WNOHANG, 0 means the child is still running, and its process number means it has
        // ended and is reaped, with its status in raw.
        while ((ended = waitpid(pid, &raw, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            // The whole file is read again each time, so a phrase written in two pieces is still
            // found. Setting heard before the call keeps `then` to one run.
            if (!how.whenSaid.empty() && !r.heard && ReadTextFile(errPath).find(how.whenSaid) != std::string::npos) {
                r.heard = true;
                if (how.then) how.then();
            }
            // Reading what it said costs more than a look at whether it ended.
            usleep(static_cast<useconds_t>(std::min<long long>(left.count(), how.whenSaid.empty() ? 500 : 5000)));
        }
        // A child not yet reaped keeps its process number, so the signal cannot reach some other
        // process even if the run has just ended.
        if (ended == 0) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &raw, 0) < 0) {
            }
            // The run may end by itself between the last look and the signal; only a death by
            // SIGKILL counts as killed.
            r.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
        }
    } else {
        while (waitpid(pid, &raw, 0) < 0) {
        }
    }
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadTextFile(outPath);
    r.err = ReadTextFile(errPath);
    return r;
}

RunningVarno::RunningVarno(const std::string& workDir, const std::string& tag, const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
    : outPath_(workDir + "/" + tag + "-stdout.txt"), errPath_(workDir + "/" + tag + "-stderr.txt") {
    pid_ = Spawn(args, env, outPath_, errPath_);
    // Marking a failed start as ended keeps the other methods from calling kill with -1, which
    // would signal every process the test may signal.
    ended_ = pid_ < 0;
}

RunningVarno::~RunningVarno() {
    if (!ended_) Kill();
}

bool RunningVarno::WaitStopped() {
    if (ended_) return false;
    pid_t got;
    // WUNTRACED makes waitpid report a stop as well as an end. An end seen here reaps the child,
    // so raw_ and ended_ are kept for Wait, which must not wait for it again.
    while ((got = waitpid(pid_, &raw_, WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (got == pid_ && WIFSTOPPED(raw_)) return true;
    ended_ = true;
    return false;
}

VarnoResult RunningVarno::Wait() {
    while (!ended_) {
        // Without WUNTRACED a stopped child does not wake this call, so a run that stops again
        // after Continue blocks here until something else resumes or kills it.
        const pid_t got = waitpid(pid_, &raw_, 0);
        if (got == pid_ || (got < 0 && errno != EINTR)) ended_ = true;
    }
    VarnoResult r;
    r.status = WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1;
    r.killed = WIFSIGNALED(raw_) && WTERMSIG(raw_) == SIGKILL;
    r.out = ReadTextFile(outPath_);
    r.err = ReadTextFile(errPath_);
    return r;
}

VarnoResult RunningVarno::Continue() {
    if (!ended_) kill(pid_, SIGCONT);
    return Wait();
}

VarnoResult RunningVarno::Kill() {
    // SIGKILL also ends a stopped process, so no SIGCONT is needed first.
    if (!ended_) kill(pid_, SIGKILL);
    return Wait();
}

int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

std::string VarnoHostTest::Samples() { return std::string(VN_SUPPORT_BIN_DIR) + "/samples/"; }

void VarnoHostTest::InstallSample() {
    const VarnoResult r = Varno({"install", "--pdd", Samples() + "VNCL9000.PDD"});
    // A failed ASSERT returns from this helper only; the calling test goes on unless it checks for
    // the failure.
    ASSERT_EQ(r.status, 0) << r.err;
}

VarnoResult VarnoHostTest::PrintScript(const std::string& script, const std::string& doc, const std::string& out,
                                       const std::vector<std::string>& options, const std::string& printer) {
    WriteTextFile(doc, script);
    std::vector<std::string> args = {"print", "--printer", printer.empty() ? kSamplePrinter : printer,
                                     "--input", doc, "--output", out};
    args.insert(args.end(), options.begin(), options.end());
    return Varno(args);
}

void VarnoHostTest::StorePrinterFonts(const std::u16string& text) {
    HANDLE printer = 0;
    const std::u16string name = FromUtf8(kSamplePrinter);
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer, nullptr));
    std::vector<WCHAR> row(kDLFontRowChars, 0);
    // Strictly less leaves at least one zero after the text in the zero-filled row.
    ASSERT_LT(text.size(), row.size());
    std::copy(text.begin(), text.end(), row.begin());
    const DWORD stored =
        SetPrinterDataW(printer, u"DLFonts", REG_BINARY, reinterpret_cast<LPBYTE>(row.data()), kDLFontRowBytes);
    ClosePrinter(printer);
    ASSERT_EQ(stored, static_cast<DWORD>(ERROR_SUCCESS));
}

std::string VarnoHostTest::WriteSample(const std::string& dir,
                                       const std::vector<std::pair<std::string, std::string>>& edits) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    std::string text = ReadTextFile(Samples() + "VNCL9000.PDD");
    // Edits apply in order to the text as already changed, each to the first match only: a to b,
    // then b to c, turns "ab" into "bb" and then "cb".
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        // EXPECT is used because ASSERT cannot return from a function that gives a value; the edit
        // is then skipped and the copy still written.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    WriteTextFile(dir + "/VNCL9000.PDD", text);
    fs::copy_file(Samples() + "VNCL9000.INC", dir + "/VNCL9000.INC", fs::copy_options::overwrite_existing);
    fs::copy_file(Samples() + "VNCL9000.so", dir + "/VNCL9000.so", fs::copy_options::overwrite_existing);
    return dir + "/VNCL9000.PDD";
}

}  // namespace vn::test
