// What a user meets when a command refuses a value: each refusal is one
// line that names what the printer offers (not the whole usage), words are
// taken as the user sees them (in any case, as varno caps prints them), and
// an echoed value is cut so that a line stays readable.
#include <filesystem>
#include <string>
#include <vector>

#include "support/varno_host.h"

namespace vn::test {
namespace {

class RefusalTest : public VarnoHostTest {
protected:
    const std::string& kPrinter = kSamplePrinter;
};

// Each refusal and the texts its one line must hold: what it refused, then
// what is offered in its place.
TEST_F(RefusalTest, EachRefusalNamesWhatIsOffered) {
    InstallSample();
    const std::string out = Root() + "/out.pcl";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lists;
    };
    const std::vector<Case> cases = {
        {{"print", "--printer", kPrinter, "--output", out, "--bin", "5"},
         {"--bin 5: no such output bin", "it offers 0 Top (Face-Down Bin), 1 Rear (Face-Up Bin), 2 Stapler (Stapler Bin)"}},
        {{"print", "--printer", kPrinter, "--output", out, "--font-mapping", "ForceROM"},
         {"--font-mapping ForceROM", "it offers AutoMatchROM, ForceHost, UserSub"}},
        {{"fonts", "--printer", kPrinter, "--set", "DejaVu Sans=Albertus"},
         {"'Albertus' is not a device font family", "Family column", "Univers, ", "CG Times", "Albertus Medium"}},
        {{"fonts", "--printer", kPrinter, "--set", "DejaVu Sans=Univers Medium"},
         {"'Univers Medium' is not a device font family", "Univers, "}},
        {{"settings", "--printer", kPrinter, "--set", "dupelx=2"},
         {"no setting named 'dupelx'", "the sheet's items are ", "paper", "duplex", "nup", "copies", "account"}},
        {{"print", "--printer", kPrinter, "--input", Root() + "/leter.vdoc", "--output", out},
         {"cannot read document " + Root() + "/leter.vdoc: No such file or directory"}},
        {{"print", "--printer", kPrinter, "--output", out, "--duplex"}, {"--duplex needs a value"}},
        {{"print", "--printer", kPrinter, "--output", out, "--bin"}, {"--bin needs a value"}},
        {{"caps", "--printer"}, {"--printer needs a value"}},
        {{"settings", "--printer", kPrinter, "--set"}, {"--set needs a value"}},
        {{"fonts", "--printer", kPrinter, "--set"}, {"--set needs a value"}},
        {{"install", "--pdd"}, {"--pdd needs a value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        const VarnoResult r = Varno(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        for (const std::string& text : c.lists) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
        // What is offered, not the whole usage after it.
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    // The lists those lines name can be had before: caps lists the output
    // bins by the number --bin takes, and its device fonts with the family
    // that font substitution takes; fonts --devices lists the families.
    const VarnoResult caps = Varno({"caps", "--printer", kPrinter});
    ASSERT_EQ(caps.status, 0) << caps.err;
    EXPECT_NE(caps.out.find("Output bins (3):\n  0 Top (Face-Down Bin)\n  1 Rear (Face-Up Bin)\n  2 Stapler (Stapler Bin)\n"),
              std::string::npos)
        << caps.out;
    EXPECT_NE(caps.out.find("Univers Medium "), std::string::npos) << caps.out;
    EXPECT_NE(caps.out.find("Family"), std::string::npos) << caps.out;
    const VarnoResult devices = Varno({"fonts", "--printer", kPrinter, "--devices"});
    ASSERT_EQ(devices.status, 0) << devices.err;
    EXPECT_NE(devices.out.find("Univers\n"), std::string::npos) << devices.out;
    EXPECT_NE(devices.out.find("Univers Condensed\n"), std::string::npos) << devices.out;
    EXPECT_EQ(devices.out.find("Univers Medium\n"), std::string::npos) << devices.out;
    // Every family it lists is the family of a face caps lists.
    size_t at = 0;
    for (size_t end; (end = devices.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string family = devices.out.substr(at, end - at);
        EXPECT_NE(caps.out.find("  " + family + "\n"), std::string::npos) << family;
    }
    // A family it lists is taken.
    const VarnoResult set = Varno({"fonts", "--printer", kPrinter, "--set", "DejaVu Sans=Univers"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("DejaVu Sans = Univers\n"), std::string::npos) << set.out;
}

// Words in any case, and a resolution as caps prints it, print what the
// option's own spelling prints.
TEST_F(RefusalTest, WordsAreTakenAsTheUserSeesThem) {
    InstallSample();
    WriteTextFile(Root() + "/one.vdoc", "page\ncomment one\n");
    struct Case {
        std::vector<std::string> given, plain;
    };
    const std::vector<Case> cases = {
        {{"--orientation", "Landscape"}, {"--orientation", "landscape"}},
        {{"--duplex", "LONG"}, {"--duplex", "long"}},
        {{"--download", "Outline"}, {"--download", "outline"}},
        {{"--sort", "Booklet"}, {"--sort", "booklet"}},
        {{"--resolution", "600 x 1200"}, {"--resolution", "600x1200"}},
        {{"--resolution", "300 X 300"}, {"--resolution", "300x300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given[1]);
        std::vector<std::string> a = {"print", "--printer", kPrinter, "--input", Root() + "/one.vdoc",
                                      "--output", Root() + "/given.pcl"};
        std::vector<std::string> b = a;
        b[6] = Root() + "/plain.pcl";
        a.insert(a.end(), c.given.begin(), c.given.end());
        b.insert(b.end(), c.plain.begin(), c.plain.end());
        const VarnoResult given = Varno(a);
        const VarnoResult plain = Varno(b);
        ASSERT_EQ(given.status, 0) << given.err;
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(ReadTextFile(Root() + "/given.pcl"), ReadTextFile(Root() + "/plain.pcl"));
    }
}

// A 100,000-character value given to each option that echoes it: one line,
// well under 1,000 characters, the value cut with "…".
TEST_F(RefusalTest, AnEchoedValueIsCut) {
    InstallSample();
    const std::string huge(100000, 'v');
    const std::string out = Root() + "/out.pcl";
    std::vector<std::vector<std::string>> runs;
    for (const char* option : {"--paper", "--paper-size", "--orientation", "--copies", "--tray", "--resolution",
                               "--media", "--nup", "--sort", "--duplex", "--bin", "--front-cover", "--back-cover",
                               "--insert", "--fill-traps", "--watermark", "--font-mapping", "--download"})
        runs.push_back({"print", "--printer", kPrinter, "--output", out, option, huge});
    runs.push_back({"print", "--printer", huge, "--output", out});
    runs.push_back({"print", "--printer", kPrinter, "--output", out, huge});
    runs.push_back({"caps", "--printer", huge});
    runs.push_back({"settings", "--printer", kPrinter, "--set", huge + "=1"});
    runs.push_back({"settings", "--printer", kPrinter, "--set", "paper=" + huge});
    runs.push_back({"settings", "--printer", kPrinter, "--set", "nup=" + huge});
    runs.push_back({"fonts", "--printer", kPrinter, "--set", huge + "=Univers"});
    runs.push_back({"fonts", "--printer", kPrinter, "--set", "DejaVu Sans=" + huge});
    runs.push_back({"install", "--pdd", Root() + "/" + huge});
    for (const auto& args : runs) {
        SCOPED_TRACE(args[args.size() - 2]);
        const VarnoResult r = Varno(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 1000u) << r.err.substr(0, 300);
        EXPECT_NE(r.err.find("vvv\xE2\x80\xA6"), std::string::npos) << r.err.substr(0, 300);
    }
}

}  // namespace
}  // namespace vn::test
