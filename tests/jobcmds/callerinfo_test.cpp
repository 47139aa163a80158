// The job header's application line: the printing program's name and
// version, only for a versioned executable whose path was had whole, with
// the name made safe for a PJL line.
#include "job/jobcmds.h"
#include "jobcmds_support.h"
#include "vnplat/kernel.h"

namespace vn::test {
namespace {

class CallerInfoTest : public SampleJobTest {
protected:
    void TearDown() override {
        VnTestSetExecutablePath(nullptr);
        SampleJobTest::TearDown();
    }
    // An executable at path with a version file when given, reported as the
    // process's executable.
    void UseExecutable(const std::string& path, const char* versionText) {
        WriteTextFile(path, "program");
        if (versionText) WriteTextFile(path + ".version", versionText);
        const std::u16string w = vn::FromUtf8(path);
        VnTestSetExecutablePath(w.c_str());
    }
    std::string Line(const std::string& exe, const char* versionText) {
        UseExecutable(exe, versionText);
        EXPECT_TRUE(PJL_WriteCallerInfo(job_rec_));
        return Take();
    }
    void SetUp() override {
        SampleJobTest::SetUp();
        job_rec_ = Open(InstallSample(), DMPDL_PCL5E);
        ASSERT_NE(job_rec_, nullptr);
    }
    _UMPDDATA* job_rec_ = nullptr;
};

struct LineCase {
    const char* label;
    std::string name;     // the executable's file name
    const char* version;  // its version file, or none
    std::string line;     // what the header carries
};

TEST_F(CallerInfoTest, NameAndVersionOfTheProgram) {
    const std::vector<LineCase> cases = {
        {"ProductVersion", "Writer.exe", "FileVersion=1.2.3.4\nProductVersion=5.6.7.8\n",
         "@PJL COMMENT App Vers: Writer.exe 5.6 \n"},
        {"FileVersionWhenNoProduct", "Calc", "FileVersion=10.20.0.0\n", "@PJL COMMENT App Vers: Calc 10.20 \n"},
        {"Unversioned", "Plain.exe", nullptr, ""},
        {"ThirtyNineCharacters", std::string(35, 'a') + ".exe", "1.0.0.0\n",
         "@PJL COMMENT App Vers: " + std::string(35, 'a') + ".exe 1.0 \n"},
        {"FortyCharacters", std::string(36, 'b') + ".exe", "1.0.0.0\n", "@PJL COMMENT App Vers: <Unknown App> 1.0 \n"},
        {"FortyFiveCharacters", std::string(41, 'c') + ".exe", "2.3.0.0\n",
         "@PJL COMMENT App Vers: <Unknown App> 2.3 \n"},
        // Control bytes cannot end the line or start a command.
        {"LineFeedAndEscape", "bad\nname\x1b" "E.exe", "1.1.0.0\n", "@PJL COMMENT App Vers: bad?name?E.exe 1.1 \n"},
        // A format character is printed as it stands.
        {"Percent", "100%s%d.exe", "1.0.0.0\n", "@PJL COMMENT App Vers: 100%s%d.exe 1.0 \n"},
        // The name reaches the printer in the ANSI code page.
        {"CodePage", "Caf\xc3\xa9.exe", "3.0.0.0\n", "@PJL COMMENT App Vers: Caf\xe9.exe 3.0 \n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Line(Root() + "/progs/" + c.label + "/" + c.name, c.version), c.line);
    }
}

TEST_F(CallerInfoTest, JobHeaderNamesTheProgramBeforeTheJob) {
    UseExecutable(Root() + "/progs/Writer.exe", "7.1.0.0\n");
    job_rec_->gs.outputMode = OUTMODE_UNKNOWN;
    PDL_WriteJobHeader(job_rec_);
    EXPECT_NE(Take().find("@PJL COMMENT Driver Release: 020702\n"
                          "@PJL COMMENT App Vers: Writer.exe 7.1 \n"
                          "@PJL COMMENT Job Name: Report\n"),
              std::string::npos);
}

TEST_F(CallerInfoTest, PathThatFillsTheBufferGivesNoLine) {
    // A program whose path is 511 characters long; the longer paths begin
    // with it, so a cut path would name it.
    std::string dir = Root() + "/";
    while (dir.size() < 511 - 8) {
        const size_t room = 511 - 8 - dir.size();
        dir += std::string(room > 200 ? 200 : room - 1, 'd') + "/";
    }
    const std::string program = dir + "prog.exe";
    ASSERT_EQ(program.size(), 511u);
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {program, "@PJL COMMENT App Vers: prog.exe 1.0 \n"},
        {program + "x", ""},
        {program + std::string(89, 'x'), ""},
    };
    WriteTextFile(program + ".version", "1.0.0.0\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.size());
        UseExecutable(c.path, nullptr);
        ASSERT_TRUE(PJL_WriteCallerInfo(job_rec_));
        EXPECT_EQ(Take(), c.line);
    }
}

}  // namespace
}  // namespace vn::test
