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

// A refusal: a non-zero exit and one line, "varno: ...", that holds every
// one of `texts`.
void ExpectOneRefusal(const VarnoResult& r, const std::vector<std::string>& texts) {
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("varno: ", 0), 0u) << r.err;
    for (const std::string& text : texts) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
}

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
        ExpectOneRefusal(r, c.lists);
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

// Refusals of a script's line, of a missing or misspelt option and of a
// name nothing answers: each is one line starting "varno: " that names what
// is refused and what is offered in its place (the calls, the styles, the
// fonts, the range, the option, the printer), and nothing is printed. An
// undefined watermark is a warning of the same form, listing the
// watermarks the printer has, and the job prints without it.
TEST_F(RefusalTest, EachMistakeNamesWhatIsOffered) {
    InstallSample();
    const std::string out = Root() + "/out.pcl";
    struct Case {
        std::string script;  // written to a file given as --input, when not empty
        std::vector<std::string> args;
        std::vector<std::string> lists;
        bool warns = false;  // a warning: the job prints (status 0)
    };
    const std::vector<Case> cases = {
        {"page\ntxt 72 72 Hello\n", {"--output", out},
         {"script.vdoc:2: unknown drawing call 'txt'", "the calls are page, comment, color, pen,", "text",
          "fill", "(varno help documents)"}},
        {"page\nfill 0 0 72 72 hatch zigzag #000000\n", {"--output", out},
         {"unknown hatch style 'zigzag'", "the styles are horizontal, vertical, fdiagonal, bdiagonal, cross, diagcross"}},
        {"page\nfont 12 Helvetika\ntext 72 72 Hello\n", {"--output", out},
         {"script.vdoc:3:", "answers 'Helvetika'", "the installed TrueType families are DejaVu Sans, DejaVu Sans Mono",
          "varno caps lists"}},
        {"page\nfont 12 Arial\ntext 72 72 Hello\n", {"--output", out, "--font-mapping", "ForceHost"},
         {"answers 'Arial'", "the installed TrueType families are DejaVu Sans", "this job takes no device fonts"}},
        {"page\nline 0 0 200000 0\n", {"--output", out},
         {"bad position '200000'", "a number of points from -100000 to 100000"}},
        {"page\nfill 0 0 100000.5 72 solid #000000\n", {"--output", out},
         {"bad position '100000.5'", "from -100000 to 100000"}},
        {"page\ntext -250000 72 Hello\n", {"--output", out}, {"bad position '-250000'", "from -100000 to 100000"}},
        {"", {}, {"varno: print needs --output FILE"}},
        {"", {"--output", ""}, {"--output is empty", "the name of the file"}},
        {"page\ncomment one\n", {"--output", out, "--watermark", "7"},
         {"varno: warning: Watermark 7 is not defined for this printer", "the printer's watermarks are 1-2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lists[0]);
        std::vector<std::string> args = {"print", "--printer", kPrinter};
        if (!c.script.empty()) {
            WriteTextFile(Root() + "/script.vdoc", c.script);
            args.insert(args.end(), {"--input", Root() + "/script.vdoc"});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const VarnoResult r = Varno(args);
        EXPECT_EQ(r.status == 0, c.warns) << r.err;
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.warns ? "varno: warning: " : "varno: ", 0), 0u) << r.err;
        for (const std::string& text : c.lists) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
        EXPECT_EQ(std::filesystem::exists(out), c.warns);
        std::filesystem::remove(out);
    }

    // The other commands' refusals of an option or a name.
    const std::vector<Case> commands = {
        {"", {"caps"}, {"varno: caps needs --printer NAME"}},
        {"", {"fonts"}, {"varno: fonts needs --printer NAME"}},
        {"", {"settings"}, {"varno: settings needs --printer NAME"}},
        {"", {"install"}, {"varno: install needs --pdd FILE"}},
        {"", {"caps", "--printer=" + kPrinter},
         {"unknown option '--printer=Varno ColorLaser 9000'", "write --printer and its value as two words",
          "--printer 'Varno ColorLaser 9000'"}},
        {"", {"settings", "--printer=" + kPrinter}, {"write --printer and its value as two words"}},
        {"", {"print", "--printer", kPrinter, "--output=" + out}, {"write --output and its value as two words"}},
        {"", {"caps", "--printer", "varno colorlaser 9000"},
         {"no printer named 'varno colorlaser 9000'", "printer names are matched with case",
          "the installed printer is 'Varno ColorLaser 9000'"}},
        {"", {"prnt"}, {"unknown command 'prnt'", "the commands are install, caps, print, settings, fonts"}},
        {"", {"help", "docs"}, {"help takes 'documents' alone", "not 'docs'"}},
    };
    for (const Case& c : commands) {
        SCOPED_TRACE(c.lists[0]);
        const VarnoResult r = Varno(c.args);
        ExpectOneRefusal(r, c.lists);
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The help a user reads before a script: "varno help documents", "varno
// print --help" and its "-h" name every drawing call a script takes (each
// call a script line may start with is one the help names), and the
// top-level usage names every option of varno print.
TEST_F(RefusalTest, HelpNamesEveryCallAndOption) {
    const VarnoResult documents = Varno({"help", "documents"});
    ASSERT_EQ(documents.status, 0) << documents.err;
    const VarnoResult help = Varno({"print", "--help"});
    const VarnoResult h = Varno({"print", "-h"});
    ASSERT_EQ(help.status, 0) << help.err;
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(help.out, h.out);
    EXPECT_NE(help.out.find(documents.out), std::string::npos) << help.out;
    for (const char* call : {"page", "comment", "color", "pen", "dash", "line", "polyline", "polygon", "path", "font",
                             "text", "clip", "image", "stretch", "copybits", "fill"})
        EXPECT_TRUE(documents.out.find(std::string("\n  ") + call + " ") != std::string::npos ||
                    documents.out.find(std::string("\n  ") + call + "\n") != std::string::npos)
            << call;
    const VarnoResult usage = Varno({"--help"});
    ASSERT_EQ(usage.status, 0);
    for (const char* option : {"--printer", "--input", "--output", "--paper", "--paper-size", "--orientation",
                               "--copies", "--collate", "--tray", "--resolution", "--media", "--mono", "--nup",
                               "--sort", "--booklet", "--duplex", "--bin", "--front-cover", "--back-cover",
                               "--insert", "--watermark", "--watermark-first-page", "--fill-traps", "--font-mapping",
                               "--download", "--devices", "--defaults", "--document", "--user-defaults", "--replace",
                               "help documents"})
        EXPECT_NE(usage.out.find(option), std::string::npos) << option;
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
