// Runs the varno program, as a user at a shell would, in a test's machine
// root: the host tests of every folder share this one runner.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/machine_root.h"

namespace vn::test {

// What one run of the program gave: its exit status (-1 when it did not
// exit normally, for example when killed by a signal) and what it printed.
struct VarnoResult {
    int status = -1;
    std::string out, err;
    bool killed = false;  // by the kill that VarnoRun asked for
    bool heard = false;   // its standard error held VarnoRun::whenSaid while it ran
};

// How a run differs from a plain one: entries ("NAME=VALUE") added to the
// environment, and a SIGKILL this many microseconds after the start (none
// when negative; a run that ended first is not killed).
struct VarnoRun {
    std::vector<std::string> env;
    long killAfterMicros = -1;
    // While the run goes on (up to its kill, which must be asked for), the
    // moment its standard error first holds `whenSaid`, `then` runs once.
    std::string whenSaid = {};
    std::function<void()> then = {};
};

// Runs the built varno with these arguments, standard input from /dev/null
// and its output captured through files in `workDir`. The arguments reach the
// program as given: no shell sees them.
VarnoResult RunVarno(const std::string& workDir, const std::vector<std::string>& args, const VarnoRun& how = {});

// A varno run that goes on beside the test: started at once, with its
// output in files of its own (named by `tag`), so that other runs can be
// made while it runs or while it is stopped. A run still there at the end
// is killed.
class RunningVarno {
public:
    RunningVarno(const std::string& workDir, const std::string& tag, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {});
    ~RunningVarno();
    RunningVarno(const RunningVarno&) = delete;
    RunningVarno& operator=(const RunningVarno&) = delete;
    int Pid() const { return pid_; }
    // Waits until the run has stopped itself (SIGSTOP) or ended: true when
    // it is stopped.
    bool WaitStopped();
    // Lets a stopped run go on, and waits for its end.
    VarnoResult Continue();
    // Kills the run (SIGKILL), and waits for its end.
    VarnoResult Kill();

private:
    VarnoResult Wait();
    int pid_ = -1;
    bool ended_ = false;
    int raw_ = 0;
    std::string outPath_, errPath_;
};

// Number of lines in a text (its newline characters).
int CountLines(const std::string& text);

// A machine-root test that runs varno in its root.
class VarnoHostTest : public MachineRootTest {
protected:
    VarnoResult Varno(const std::vector<std::string>& args) { return RunVarno(Root(), args); }
    // The bundled samples in the build tree (the sample PDD, its plug-in).
    static std::string Samples();
    // Installs the bundled sample printer; fails the test if it fails.
    void InstallSample();
    // Writes `script` into the file `doc` and prints it with varno on
    // `printer` (the sample printer when empty) into the file `out`, with
    // `options` after the input and output: the run, for the caller to check
    // before it reads `out`.
    VarnoResult PrintScript(const std::string& script, const std::string& doc, const std::string& out,
                            const std::vector<std::string>& options = {}, const std::string& printer = "");
    // Writes a copy of the sample printer into `dir` (its PDD with each
    // (from, to) text replaced, its paper include file and its plug-in) and
    // returns the PDD's path; fails the test when a text is not found.
    std::string WriteSample(const std::string& dir,
                            const std::vector<std::pair<std::string, std::string>>& edits);
    // Stores the "DLFonts" printer data of the sample printer (installed
    // first): one row of family, style masks and names of fonts the printer
    // holds, e.g. u"Arial:1,Arial Regular;4,Arial Bold".
    void StorePrinterFonts(const std::u16string& row);
    const std::string kSamplePrinter = "Varno ColorLaser 9000";
};

}  // namespace vn::test
