// varno print as the README's main job runs it: install the sample printer
// into a fresh machine root, then print the sample document to a file; and
// its one-line errors.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/machine_root.h"
#include "support/pdl_tokens.h"

namespace vn::test {
namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

class PrintCommandTest : public MachineRootTest {
protected:
    Result Varno(const std::vector<std::string>& args) {
        std::string cmd = "'" + std::string(VN_VARNO) + "'";
        for (const std::string& a : args) cmd += " '" + a + "'";
        const std::string out = Root() + "/stdout.txt", err = Root() + "/stderr.txt";
        cmd += " >'" + out + "' 2>'" + err + "'";
        Result r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadTextFile(out);
        r.err = ReadTextFile(err);
        return r;
    }
    void InstallSample() {
        const Result r = Varno({"install", "--pdd", std::string(VN_BIN_DIR) + "/samples/VNCL9000.PDD"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static int Lines(const std::string& s) {
        int n = 0;
        for (char c : s) n += c == '\n';
        return n;
    }
    const std::string kPrinter = "Varno ColorLaser 9000";
};

TEST_F(PrintCommandTest, InstallThenPrintTheSample) {
    InstallSample();
    const std::string out = Root() + "/sample.pcl";
    const Result r = Varno({"print", "--printer", kPrinter, "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("Printed 3 pages of sample.vdoc"), std::string::npos) << r.out;
    const std::string pcl = ReadTextFile(out);
    ASSERT_FALSE(pcl.empty());
    EXPECT_NE(r.out.find("(" + std::to_string(pcl.size()) + " bytes)"), std::string::npos) << r.out;
    const PdlParse parse = ParsePdl(pcl);
    EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();

    // A document of its own: two pages.
    const std::string doc = Root() + "/two.vdoc";
    WriteTextFile(doc, "# two pages\npage\n\n   page   \r\n");
    const Result two = Varno({"print", "--printer", kPrinter, "--input", doc, "--output", Root() + "/two.pcl"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("Printed 2 pages of two.vdoc"), std::string::npos) << two.out;
    EXPECT_TRUE(ParsePdl(ReadTextFile(Root() + "/two.pcl")).errors.empty());
}

TEST_F(PrintCommandTest, ErrorsAreOneLine) {
    InstallSample();
    const std::string out = Root() + "/out.pcl";
    WriteTextFile(Root() + "/bad.vdoc", "page\n# fine so far\ncircle 10 10 5\npage\n");
    WriteTextFile(Root() + "/empty.vdoc", "# nothing\n\n");
    WriteTextFile(Root() + "/args.vdoc", "page 2\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"print", "--printer", "Nobody", "--output", out}, "no printer named 'Nobody'"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/bad.vdoc", "--output", out},
         Root() + "/bad.vdoc:3: unknown drawing call 'circle'"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/empty.vdoc", "--output", out}, "has no page"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/args.vdoc", "--output", out},
         "args.vdoc:1: 'page' takes no arguments"},
        {{"print", "--printer", kPrinter, "--input", Root() + "/missing.vdoc", "--output", out},
         "cannot read document"},
        {{"print", "--printer", kPrinter}, "usage: varno print"},
        {{"print", "--printer", kPrinter, "--output", Root() + "/no/such/dir/out.pcl"}, "cannot start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = Varno(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace vn::test
