// The varno program: install a printer, then ask its capabilities, each from
// a fresh machine root; and its one-line errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/varno_host.h"
#include "vnplat/heldfiles.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

namespace fs = std::filesystem;

class HostTest : public VarnoHostTest {
protected:
    // The sample PDD and its plug-in copied into a folder under another
    // name, with an edit of the PDD's text; the PDD's path.
    static std::string CopySample(const std::string& dir, const std::string& name,
                                  const std::function<void(std::string&)>& edit = nullptr) {
        fs::create_directories(dir);
        std::string text = ReadTextFile(Samples() + "VNCL9000.PDD");
        if (edit) edit(text);
        WriteTextFile(dir + "/" + name + ".PDD", text);
        fs::copy_file(Samples() + "VNCL9000.so", dir + "/" + name + ".so", fs::copy_options::overwrite_existing);
        return dir + "/" + name + ".PDD";
    }
};

void SetMTime(const std::string& path, time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(HostTest, InstallThenCaps) {
    const VarnoResult install = Varno({"install", "--pdd", Samples() + "VNCL9000.PDD"});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_NE(install.out.find("Installed printer 'Varno ColorLaser 9000'"), std::string::npos) << install.out;
    EXPECT_NE(install.out.find("(6 forms)"), std::string::npos) << install.out;
    for (const char* f : {"VNCL9000.PDD", "VNCL9000.INC", "VNCL9000.so", "Varnograph.so", "Varnospool.so",
                          "Varnoface.so"})
        EXPECT_TRUE(fs::exists(Root() + "/drivers/" + f)) << f;

    const VarnoResult caps = Varno({"caps", "--printer", "Varno ColorLaser 9000"});
    ASSERT_EQ(caps.status, 0) << caps.err;
    EXPECT_TRUE(caps.err.empty()) << caps.err;
    for (const char* line : {"Papers (6):", "US Letter", "215.9 x 279.4", "A4", "209.9 x 297.0",
                             "Banner 8.5 x 36 in", "215.9 x 914.4", "Input bins (4):", "High Capacity Feeder",
                             "600 x 600, 600 x 1200, 300 x 300 dpi", "1 to 999", "1, 2, 4, 6, 9, 16",
                             "30 pages per minute"})
        EXPECT_NE(caps.out.find(line), std::string::npos) << line << "\n" << caps.out;
    EXPECT_NE(caps.out.find("Colour           yes"), std::string::npos) << caps.out;
    EXPECT_NE(caps.out.find("Duplex           yes"), std::string::npos) << caps.out;
    EXPECT_NE(caps.out.find("Smallest form    209.9 x 279.4 mm"), std::string::npos) << caps.out;
    // The device fonts the graphics library offers: index, face, style,
    // typeface number and family.
    for (const char* line : {"Device fonts (45):", "      1  CG Times ", "Regular      4101      CG Times\n",
                             "     14  Univers Medium Condensed Italic  Italic       4148      Univers Condensed\n",
                             "     23  Coronet ", "     40  Symbol ", "16686     Symbol\n", "     45  Wingdings ",
                             "31402     Wingdings\n"})
        EXPECT_NE(caps.out.find(line), std::string::npos) << line << "\n" << caps.out;

    // Installing again under another name keeps the first printer.
    const VarnoResult again = Varno({"install", "--pdd", Samples() + "VNCL9000.PDD", "--printer", "Second"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Varno({"caps", "--printer", "Second"}).status, 0);
    EXPECT_EQ(Varno({"caps", "--printer", "Varno ColorLaser 9000"}).status, 0);
}

TEST_F(HostTest, ErrorsAreOneLineAndFail) {
    const std::string dir = Root() + "/src";
    fs::create_directories(dir);
    // A PDD with a bad line, its plug-in beside it.
    std::string text = ReadTextFile(Samples() + "VNCL9000.PDD");
    const size_t at = text.find("*Collate: True");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, "*Dithering: Sometimes");
    const std::string badLine = "BAD.PDD at line " + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n'));
    WriteTextFile(dir + "/BAD.PDD", text);
    fs::copy_file(Samples() + "VNCL9000.INC", dir + "/VNCL9000.INC");
    fs::copy_file(Samples() + "VNCL9000.so", dir + "/BAD.so");
    // A good PDD without its plug-in.
    fs::copy_file(Samples() + "VNCL9000.PDD", dir + "/LONE.PDD");

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"caps", "--printer", "Nobody"}, "no printer named 'Nobody' in the machine root"},
        {{"install", "--pdd", dir + "/BAD.PDD"}, badLine},
        {{"install", "--pdd", dir + "/LONE.PDD"}, "missing plug-in"},
        {{"install", "--pdd", dir + "/NONE.PDD"}, "no PDD file"},
        {{"install"}, "install needs --pdd FILE"},
        {{"caps"}, "caps needs --printer NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        const VarnoResult r = Varno(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("varno: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(fs::exists(Root() + "/printers/Varno ColorLaser 9000")) << "nothing was installed";
}

// Every command answers --help with its usage on standard output and exit
// 0, and an unknown printer is one line naming the installed printers and
// the machine root, whichever command names it.
TEST_F(HostTest, HelpAndUnknownPrinters) {
    for (const char* command : {"install", "caps", "print", "settings", "fonts"}) {
        SCOPED_TRACE(command);
        const VarnoResult r = Varno({command, "--help"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(std::string("usage: varno ") + command, 0), 0u) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    EXPECT_NE(Varno({"--help"}).out.find("install --pdd FILE [--printer NAME] [--replace]"), std::string::npos);

    const std::string out = Root() + "/x.pcl";
    const std::vector<std::vector<std::string>> commands = {
        {"caps", "--printer", "Nobody"},
        {"print", "--printer", "Nobody", "--output", out},
        {"settings", "--printer", "Nobody"},
        {"fonts", "--printer", "Nobody"},
    };
    const auto check = [&](const std::string& tail) {
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0]);
            const VarnoResult r = Varno(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "varno: no printer named 'Nobody' in the machine root " + Root() + "; " + tail + "\n");
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    };
    check("no printer is installed there (varno install --pdd FILE installs one)");
    InstallSample();
    ASSERT_EQ(Varno({"install", "--pdd", Samples() + "VNCL9000.PDD", "--printer", "Another"}).status, 0);
    check("installed: 'Another', 'Varno ColorLaser 9000'");
}

// caps shows each input bin with the number --tray and the cover options
// take beside its id.
TEST_F(HostTest, CapsShowsTheTrayNumberTheOptionsTake) {
    InstallSample();
    const VarnoResult caps = Varno({"caps", "--printer", kSamplePrinter});
    ASSERT_EQ(caps.status, 0) << caps.err;
    EXPECT_NE(caps.out.find("Input bins (4):\n"
                            "   Tray     ID  Name\n"
                            "      0      1  Tray 1\n"
                            "      1      2  Tray 2\n"
                            "      2      4  Manual Feed\n"
                            "      3    256  High Capacity Feeder\n"),
              std::string::npos)
        << caps.out;
}

// A plug-in that discards the configuration: the install event fails, and
// the printer it would have added is not left behind.
TEST_F(HostTest, FailedInstallEventLeavesNoPrinter) {
    const std::string dir = Root() + "/src";
    fs::create_directories(dir);
    fs::copy_file(std::string(VN_OEM_FIXTURES) + "/oem.pdd", dir + "/OEMT.PDD");
    fs::copy_file(VN_RECORD_PLUGIN, dir + "/OEMT.so");
    setenv("VN_OEMREC_GETCONFIG", "0", 1);
    const VarnoResult r = Varno({"install", "--pdd", dir + "/OEMT.PDD", "--printer", "Refused"});
    unsetenv("VN_OEMREC_GETCONFIG");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("installing printer 'Refused' failed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Root() + "/printers/Refused/driver.info"));
    EXPECT_EQ(Varno({"caps", "--printer", "Refused"}).status, 1);
}

// A copy of the sample under another product name, with the sample's own
// plug-in: the plug-in accepts the settings the install event makes before
// they name a model, but serves only its own model after it, so every
// command would refuse the printer. The install fails with one line saying
// so and leaves nothing installed; a second copy that keeps the product
// name, beside it, works.
TEST_F(HostTest, ACopyOfTheSampleUnderAnotherProductIsRefused) {
    const std::string copy = WriteSample(Root() + "/copy", {{"*Product: \"Varno ColorLaser 9000\"", "*Product: \"Varno 300\""}});
    const VarnoResult install = Varno({"install", "--pdd", copy});
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.err,
              "varno: installing printer 'Varno 300' failed: its plug-in VNCL9000.so refuses the model 'Varno 300' of "
              "VNCL9000.PDD (a plug-in serves the product names it was built for); nothing was installed\n");
    EXPECT_TRUE(install.out.empty()) << install.out;
    EXPECT_FALSE(fs::exists(Root() + "/printers/Varno 300/driver.info"));
    EXPECT_FALSE(fs::exists(Root() + "/drivers/VNCL9000.PDD")) << "the driver directory is as it was";
    const VarnoResult caps = Varno({"caps", "--printer", "Varno 300"});
    EXPECT_EQ(caps.status, 1);
    EXPECT_NE(caps.err.find("no printer named 'Varno 300'"), std::string::npos) << caps.err;

    // The same files with the sample's own product name serve it.
    const std::string output = Root() + "/out.pcl";
    const std::string own = Root() + "/own";
    fs::create_directories(own);
    fs::copy_file(Samples() + "VNCL9000.INC", own + "/VNCL9000.INC");
    ASSERT_EQ(Varno({"install", "--pdd", CopySample(own, "OWNCOPY"), "--printer", "Own"}).status, 0);
    const VarnoResult ownCaps = Varno({"caps", "--printer", "Own"});
    EXPECT_EQ(ownCaps.status, 0) << ownCaps.err;
    EXPECT_NE(ownCaps.out.find("Papers (6):"), std::string::npos) << ownCaps.out;
    const VarnoResult print = Varno({"print", "--printer", "Own", "--output", output});
    EXPECT_EQ(print.status, 0) << print.err;
    EXPECT_NE(ReadTextFile(output).find("@PJL COMMENT PDD Version: 1.00\n"), std::string::npos)
        << "the job header carries the configuration";
    const VarnoResult settings = Varno({"settings", "--printer", "Own"});
    EXPECT_EQ(settings.status, 0) << settings.err;
    EXPECT_NE(settings.out.find("Page \"Settings\""), std::string::npos) << settings.out;
}

// The line of `file` (1 the first) on which `text` starts.
int LineOf(const std::string& file, const std::string& text) {
    const std::string t = ReadTextFile(file);
    const size_t at = t.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return 1 + static_cast<int>(std::count(t.begin(), t.begin() + (at == std::string::npos ? 0 : at), '\n'));
}

// Mistakes in a PDD are caught by install, each on a line of its own with
// its file and line and what is wrong: a paper that no line gives a size
// (the default paper named but never defined, a dimension line that does
// not read), every include that is missing, and a keyword that is none of
// the PDD's, which the parse ignores and install warns of while the
// printer installs.
TEST_F(HostTest, PddMistakesAreNamedWithFileAndLine) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edits;
        int status;
        std::vector<std::string> lines;  // standard error, after "varno: "; @N stands for the line of the edit N
    };
    const std::string pdd = Root() + "/src/VNCL9000.PDD";
    const Case cases[] = {
        {"default paper undefined", {{"*DefaultPageSize: Letter", "*DefaultPageSize: A3"}}, 1,
         {"VNCL9000.PDD at line @0: paper 'A3' has no size: no *PaperDimension line gives it one"}},
        {"two missing includes",
         {{"*DefaultPageSize: Letter", "*Include: \"GONE1.INC\"\n*Include: \"GONE2.INC\"\n*DefaultPageSize: Letter"}},
         1,
         {"VNCL9000.PDD at line @0: cannot open the included file \"GONE1.INC\" (a name is read beside the file that "
          "includes it)",
          "VNCL9000.PDD at line @1: cannot open the included file \"GONE2.INC\" (a name is read beside the file that "
          "includes it)"}},
        {"misspelt keyword", {{"*DuplexDevice: True", "*DuplexDevise: True"}}, 0,
         {"warning: VNCL9000.PDD at line @0: '*DuplexDevise:' is not a PDD keyword; the line is ignored"}},
        {"bad value", {{"*Dithering: Both", "*Dithering: Sometimes"}}, 1,
         {"VNCL9000.PDD at line @0: *Dithering: takes Printer, Driver or Both: who halftones, as in *Dithering: "
          "Both; the line reads: *Dithering: Sometimes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Root() + "/src");
        WriteSample(Root() + "/src", c.edits);
        std::vector<std::string> marks;  // the first line of each edit's new text
        for (const auto& [from, to] : c.edits) marks.push_back(to.substr(0, to.find('\n')));
        std::string expected;
        for (std::string line : c.lines) {
            for (size_t at; (at = line.find('@')) != std::string::npos;) {
                const size_t n = static_cast<size_t>(line[at + 1] - '0');
                std::string mark = marks[0];
                if (n == 1) mark = c.edits[0].second.substr(c.edits[0].second.find('\n') + 1, 22);
                line.replace(at, 2, std::to_string(LineOf(pdd, mark)));
            }
            expected += "varno: " + line + "\n";
        }
        const VarnoResult r = Varno({"install", "--pdd", pdd, "--printer", "Checked"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(fs::exists(Root() + "/printers/Checked/driver.info"), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(Varno({"caps", "--printer", "Checked"}).status, 0);
            VnDeletePrinter(u"Checked");
        }
    }

    // Every error is shown, to a cap, with the count of those beyond it.
    std::string many;
    for (int i = 0; i < 25; ++i) many += "*Dithering: Sometimes\n";
    WriteSample(Root() + "/src", {{"*Dithering: Both\n", many}});
    const VarnoResult r = Varno({"install", "--pdd", pdd, "--printer", "Many"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(CountLines(r.err), 21) << r.err;
    const int first = LineOf(pdd, "*Dithering: Sometimes");
    EXPECT_EQ(r.err.find("varno: VNCL9000.PDD at line " + std::to_string(first) + ": "), 0u) << r.err;
    EXPECT_NE(r.err.find("VNCL9000.PDD at line " + std::to_string(first + 19) + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("varno: (and 5 more errors)\n"), std::string::npos) << r.err;
}

// The form extents come from the printer's forms that are named like its
// papers. Without any such form there is no extent to print, and caps says
// so rather than printing 0 or the search's start values as sizes.
TEST_F(HostTest, FormExtentsWithoutThePrintersForms) {
    InstallSample();
    const auto extents = [&] {
        const VarnoResult r = Varno({"caps", "--printer", kSamplePrinter});
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t at = r.out.find("  Smallest form");
        return at == std::string::npos ? r.out : r.out.substr(at, r.out.find("  Colour") - at);
    };
    EXPECT_EQ(extents(), "  Smallest form    209.9 x 279.4 mm\n  Largest form     215.9 x 914.4 mm\n");

    const std::u16string name = vn::FromUtf8(kSamplePrinter);
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &h, nullptr));
    DWORD needed = 0, count = 0;
    EnumFormsW(h, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(needed && EnumFormsW(h, 1, buffer.data(), needed, &needed, &count));
    std::vector<std::u16string> names;
    for (DWORD i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<const FORM_INFO_1W*>(buffer.data())[i].pName);
    for (const std::u16string& form : names) EXPECT_TRUE(DeleteFormW(h, form.c_str()));
    EXPECT_EQ(extents(), "  Smallest form    none\n  Largest form     none\n") << "no forms at all";
    FORM_INFO_1W other{FORM_USER, const_cast<LPWSTR>(u"Postcard"), {100000, 148000}, {0, 0, 100000, 148000}};
    ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&other)));
    ClosePrinter(h);
    EXPECT_EQ(extents(), "  Smallest form    none\n  Largest form     none\n") << "only a form of no paper of its";
}

// The sample keeps its papers in an include file. While the PDD and the
// include file are older than the configuration cache, caps reads the cache
// (an edit that keeps the old time goes unseen); an edit of the include file
// makes the cache stale and the next caps shows it, with the cache in
// printer data and in the file beside the PDD.
TEST_F(HostTest, EditedIncludeFileIsSeen) {
    const std::string pdd = Root() + "/drivers/VNCL9000.PDD", inc = Root() + "/drivers/VNCL9000.INC";
    for (const int winver : {10, 4}) {
        SCOPED_TRACE(winver);
        SetWindowsVersion(winver);
        const std::string printer = "Include " + std::to_string(winver);
        // The first round edited the installed include, so the second
        // install replaces it.
        ASSERT_EQ(Varno({"install", "--pdd", Samples() + "VNCL9000.PDD", "--printer", printer, "--replace"}).status,
                  0);
        const time_t old = std::time(nullptr) - 1000;
        SetMTime(pdd, old);
        SetMTime(inc, old);
        auto caps = [&] {
            const VarnoResult r = Varno({"caps", "--printer", printer});
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        };
        EXPECT_NE(caps().find("Banner 8.5 x 36 in"), std::string::npos);

        std::string text = ReadTextFile(inc);
        const size_t at = text.find("Banner/Banner 8.5 x 36 in");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 25, "Banner/Poster 8.5 x 36 in");
        WriteTextFile(inc, text);
        SetMTime(inc, old);
        EXPECT_NE(caps().find("Banner 8.5 x 36 in"), std::string::npos) << "the cache is in use";

        SetMTime(inc, std::time(nullptr));
        const std::string seen = caps();
        EXPECT_NE(seen.find("Poster 8.5 x 36 in"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Banner 8.5 x 36 in"), std::string::npos) << seen;
    }
}

// Every file under a folder with its bytes, by its path below the folder.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadTextFile(e.path().string());
    return files;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The installer copies what the reader reads: a PDD with CR LF line ends
// whose include lies in a subfolder installs with the subfolder, and prints
// its papers. An include the installed printer could not keep in the driver
// directory is refused with file and line.
TEST_F(HostTest, InstallCopiesTheIncludesTheReaderReads) {
    const std::string dir = Root() + "/src";
    fs::create_directories(dir + "/papers");
    fs::copy_file(Samples() + "VNCL9000.INC", dir + "/papers/VNCL9000.INC");
    const std::string pdd = CopySample(dir, "CRLF", [](std::string& t) {
        Replace(t, "*Include: \"VNCL9000.INC\"", "*Include: \"papers/VNCL9000.INC\"");
        std::string crlf;
        for (char c : t) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        t = crlf;
    });
    const VarnoResult r = Varno({"install", "--pdd", pdd, "--printer", "Crlf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(6 forms)"), std::string::npos) << r.out;
    EXPECT_EQ(ReadTextFile(Root() + "/drivers/papers/VNCL9000.INC"), ReadTextFile(Samples() + "VNCL9000.INC"));
    const VarnoResult caps = Varno({"caps", "--printer", "Crlf"});
    EXPECT_NE(caps.out.find("Papers (6):"), std::string::npos) << caps.out;

    const std::string line = std::to_string(1 + [&] {
        const std::string t = ReadTextFile(Samples() + "VNCL9000.PDD");
        return std::count(t.begin(), t.begin() + t.find("*Include:"), '\n');
    }());
    struct Case {
        std::string include;
        std::string says;  // on the first line
    };
    // A missing include also leaves the papers that other lines name
    // without a size: more lines after the first.
    const Case cases[] = {
        {dir + "/papers/VNCL9000.INC", "by an absolute name (ABS.PDD at line " + line + ")"},
        {"../outside.inc", "from outside its folder (ABS.PDD at line " + line + ")"},
        {"missing.inc", "ABS.PDD at line " + line + ": cannot open the included file \"missing.inc\""},
    };
    WriteTextFile(Root() + "/outside.inc", ReadTextFile(Samples() + "VNCL9000.INC"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.include);
        const std::string bad =
            CopySample(dir, "ABS", [&](std::string& t) { Replace(t, "VNCL9000.INC", c.include); });
        const VarnoResult refused = Varno({"install", "--pdd", bad, "--printer", "Abs"});
        EXPECT_NE(refused.status, 0);
        if (c.include == "missing.inc") {
            EXPECT_GE(CountLines(refused.err), 2) << refused.err;
        } else {
            EXPECT_EQ(CountLines(refused.err), 1) << refused.err;
        }
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(Root() + "/drivers/ABS.PDD"));
        EXPECT_FALSE(fs::exists(Root() + "/printers/Abs"));
    }
}

// A failed install leaves the driver directory and the printers that
// worked as they were: a PDD that does not read, and one that reads but
// makes no settings, both under the name of an installed printer's PDD.
TEST_F(HostTest, FailedInstallChangesNothing) {
    InstallSample();
    const auto before = Snapshot(Root() + "/drivers");
    const std::string dir = Root() + "/src";
    const std::string sample = ReadTextFile(Samples() + "VNCL9000.PDD");
    struct Case {
        const char* what;
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"a bad line", sample + "*Dithering: Sometimes\n", "*Dithering: takes Printer, Driver or Both"},
        {"no papers", sample.substr(0, sample.find("*Product")), "no default settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopySample(dir, "VNCL9000", [&](std::string& t) { t = c.text; });
        fs::copy_file(Samples() + "VNCL9000.INC", dir + "/VNCL9000.INC", fs::copy_options::overwrite_existing);
        const VarnoResult r = Varno({"install", "--pdd", dir + "/VNCL9000.PDD", "--printer", "Other", "--replace"});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot(Root() + "/drivers"), before);
        const VarnoResult caps = Varno({"caps", "--printer", kSamplePrinter});
        EXPECT_NE(caps.out.find("Papers (6):"), std::string::npos) << caps.out;
    }
}

// Two printers whose includes share a name: the second install would
// change the first printer's papers, so it is refused with one line naming
// that printer and the file, unless --replace asks for it. The same file
// with the same content is no conflict.
TEST_F(HostTest, SharedFileOfOtherContentNeedsReplace) {
    const std::string a = Root() + "/a", b = Root() + "/b";
    fs::create_directories(a);
    fs::create_directories(b);
    const std::string inc = ReadTextFile(Samples() + "VNCL9000.INC");
    WriteTextFile(a + "/COMMON.INC", inc);
    std::string changed = inc;
    Replace(changed, "*PaperDimension Letter: \"612 792\"", "*PaperDimension Letter: \"612 800\"");
    WriteTextFile(b + "/COMMON.INC", changed);
    auto common = [](std::string& t) { Replace(t, "VNCL9000.INC", "COMMON.INC"); };
    ASSERT_EQ(Varno({"install", "--pdd", CopySample(a, "MODELA", common), "--printer", "A"}).status, 0);
    const std::string pddB = CopySample(b, "MODELB", common);
    const VarnoResult refused = Varno({"install", "--pdd", pddB, "--printer", "B"});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(CountLines(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("printer 'A' uses " + Root() + "/drivers/COMMON.INC"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadTextFile(Root() + "/drivers/COMMON.INC"), inc);
    EXPECT_FALSE(fs::exists(Root() + "/drivers/MODELB.PDD"));
    EXPECT_FALSE(fs::exists(Root() + "/printers/B"));

    // The same content again is no conflict; --replace upgrades the file.
    EXPECT_EQ(Varno({"install", "--pdd", CopySample(a, "MODELC", common), "--printer", "C"}).status, 0);
    const VarnoResult replaced = Varno({"install", "--pdd", pddB, "--printer", "B", "--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadTextFile(Root() + "/drivers/COMMON.INC"), changed);
}

// An install killed mid-way leaves staged copies and backups in the driver
// directory; the next install removes them, but never those that a running
// install (here, this test) still holds, nor files of other names.
TEST_F(HostTest, InstallRemovesWhatKilledInstallsLeft) {
    InstallSample();
    const std::string drivers = Root() + "/drivers";
    const std::vector<std::string> stale = {"/VNCL9000.PDD.new4242", "/Varnograph.so.old77", "/sub/PAPERS.INC.new5"};
    for (const std::string& name : stale) WriteTextFile(drivers + name, "left by a killed install");
    const int staged = vn::CreateHeldFile(drivers + "/Varnoface.so.new1", 0600);
    const int backup = vn::LinkHeldFile(drivers + "/VNCL9000.PDD", drivers + "/VNCL9000.PDD.old2");
    ASSERT_GE(staged, 0);
    ASSERT_GE(backup, 0);
    const std::vector<std::string> others = {"/notes.new", "/README.old1x", "/sub/.new3", "/sub/KEEP.INC"};
    for (const std::string& name : others) WriteTextFile(drivers + name, "other");

    const VarnoResult r = Varno({"install", "--pdd", Samples() + "VNCL9000.PDD"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(drivers + name)) << name;
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(drivers + name)) << name;
    EXPECT_TRUE(fs::exists(drivers + "/Varnoface.so.new1"));
    EXPECT_TRUE(fs::exists(drivers + "/VNCL9000.PDD.old2"));
    close(staged);
    close(backup);
}

// An `install --replace` killed at any change it makes to the driver folder
// (the test hook kills after the N-th: the journal, each backup, each
// rename, and the same while a failed install puts the files back) leaves,
// once the next command has run, the folder of the old model or of the new
// one, never the new PDD with the old include. The next command is `caps`
// or an install that is refused after its sweep, taking turns. The kills
// run in ranges, one test each, so that a slow (sanitized) build keeps
// each within its time; a range starts from the old model.
constexpr int kUntilDone = 60;

struct KillRange {
    const char* name;
    int replace;      // which replace of the table below
    int first, last;  // the steps killed after
};

class KilledReplaceTest : public HostTest, public ::testing::WithParamInterface<KillRange> {};

TEST_P(KilledReplaceTest, LeavesTheOldModelOrTheNew) {
    const KillRange range = GetParam();
    InstallSample();
    const std::string drivers = Root() + "/drivers";
    const auto sample = Snapshot(drivers);
    ASSERT_EQ(sample.count("VNCL9000.INC"), 1u);
    // A copy with another PDD and include (one paper renamed), one whose
    // install fails after its files are in place (no papers: no default
    // settings), and a third that any install refuses beside the others.
    auto version = [&](const std::string& dir, const std::string& pddEdit, const std::string& paper) {
        const std::string pdd = WriteSample(dir, {{"*% Printer description", pddEdit + "\n*% Printer description"}});
        std::string inc = ReadTextFile(dir + "/VNCL9000.INC");
        Replace(inc, "Banner/Banner 8.5 x 36 in", "Banner/" + paper + " 8.5 x 36 in");
        WriteTextFile(dir + "/VNCL9000.INC", inc);
        auto files = sample;
        files["VNCL9000.PDD"] = ReadTextFile(pdd);
        files["VNCL9000.INC"] = inc;
        return std::pair{pdd, files};
    };
    const auto [posterPdd, poster] = version(Root() + "/poster", "*% The poster edition.", "Poster");
    const std::string otherPdd = version(Root() + "/other", "*% Another edition.", "Other").first;
    // Cut before its product line, it includes nothing.
    const std::string brokenPdd =
        WriteSample(Root() + "/broken", {{"*% Printer description", "*% The broken edition.\n*% Printer description"}});
    const std::string whole = ReadTextFile(brokenPdd);
    WriteTextFile(brokenPdd, whole.substr(0, whole.find("*Product")));
    auto broken = sample;
    broken["VNCL9000.PDD"] = ReadTextFile(brokenPdd);

    struct Case {
        const char* what;
        std::string pdds[2];  // installed from the folder of states[0] and of states[1]
        std::map<std::string, std::string> states[2];
        int steps;  // the journal, a backup and a rename for each file, the journal's removal; undoing likewise
    };
    const Case cases[] = {
        {"a replace that succeeds", {posterPdd, Samples() + "VNCL9000.PDD"}, {sample, poster}, 1 + 6 * 2 + 1},
        {"a replace that fails after placing its files", {brokenPdd, brokenPdd}, {sample, broken},
         1 + 5 * 2 + 1 + 1 + 5 + 1},
    };
    {
        const Case& c = cases[range.replace];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Varno({"install", "--pdd", Samples() + "VNCL9000.PDD", "--replace"}).status, 0);
        ASSERT_EQ(Snapshot(drivers), sample);
        int state = 0, killed = 0;
        for (int n = range.first; n <= range.last; ++n) {
            SCOPED_TRACE("killed after step " + std::to_string(n));
            const VarnoResult r =
                RunVarno(Root(), {"install", "--pdd", c.pdds[state], "--printer", kSamplePrinter, "--replace"},
                         {{"VARNO_TEST_KILL_AFTER_INSTALL_STEPS=" + std::to_string(n)}, -1});
            if (r.status != -1) break;
            ++killed;
            if (n % 2 == 1) {
                Varno({"caps", "--printer", kSamplePrinter});
            } else {
                const VarnoResult refused = Varno({"install", "--pdd", otherPdd, "--printer", "Other"});
                EXPECT_NE(refused.err.find("give --replace"), std::string::npos) << refused.err;
            }
            // Backups that outlived a kill after the last rename are no part
            // of the model; the next install sweeps them.
            auto now = Snapshot(drivers);
            std::erase_if(now, [](const auto& file) {
                const std::string& name = file.first;
                const size_t digits = name.find_last_not_of("0123456789");
                return digits != std::string::npos && digits + 1 < name.size() && digits >= 3 &&
                       name.compare(digits - 3, 4, ".old") == 0;
            });
            ASSERT_TRUE(now == c.states[0] || now == c.states[1])
                << "PDD " << (now["VNCL9000.PDD"] == sample.at("VNCL9000.PDD") ? "old" : "new") << ", include "
                << (now["VNCL9000.INC"] == sample.at("VNCL9000.INC") ? "old" : "new") << ", " << now.size()
                << " files";
            state = now == c.states[1] ? 1 : 0;
        }
        // The last range runs until an install is no longer killed: the
        // steps the hook saw, all told, are the table's.
        if (range.last == kUntilDone) {
            EXPECT_EQ(range.first - 1 + killed, c.steps);
        } else {
            EXPECT_EQ(killed, range.last - range.first + 1);
        }
    }
    // After the last, undisturbed, runs the printer reads what its folder holds.
    ASSERT_EQ(Varno({"install", "--pdd", posterPdd, "--replace"}).status, 0);
    EXPECT_EQ(Snapshot(drivers), poster);
    EXPECT_NE(Varno({"caps", "--printer", kSamplePrinter}).out.find("Poster 8.5 x 36 in"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledReplaceTest,
                         ::testing::Values(KillRange{"Succeeds1To7", 0, 1, 7},
                                           KillRange{"Succeeds8On", 0, 8, kUntilDone},
                                           KillRange{"Fails1To10", 1, 1, 10},
                                           KillRange{"Fails11On", 1, 11, kUntilDone}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two editions of the sample for a replace: the second has other default
// paper and tray (in its PDD) and a paper of another name (in its include),
// so that a printer made of both, or the first's settings or forms beside
// the second's files, shows in `caps`.
class InstallTurnsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        posterPdd_ = WriteSample(Root() + "/poster", {{"*DefaultPageSize: Letter", "*DefaultPageSize: A4"},
                                                      {"*DefaultInputSlot: Upper", "*DefaultInputSlot: Lower"}});
        std::string inc = ReadTextFile(Root() + "/poster/VNCL9000.INC");
        Replace(inc, "Banner/Banner 8.5 x 36 in", "Banner/Poster 8.5 x 36 in");
        WriteTextFile(Root() + "/poster/VNCL9000.INC", inc);
        samplePdd_ = Samples() + "VNCL9000.PDD";
        // What `caps` says of each installed whole into a machine root of
        // its own.
        for (const auto& [pdd, caps] : {std::pair{samplePdd_, &sampleCaps_}, std::pair{posterPdd_, &posterCaps_}}) {
            const std::string root = Root() + "/fresh" + std::to_string(caps == &sampleCaps_);
            const VarnoRun alone{{"VARNO_ROOT=" + root}, -1};
            ASSERT_EQ(RunVarno(Root(), {"install", "--pdd", pdd}, alone).status, 0);
            const VarnoResult r = RunVarno(Root(), {"caps", "--printer", kSamplePrinter}, alone);
            ASSERT_EQ(r.status, 0) << r.err;
            *caps = r.out;
        }
        ASSERT_NE(sampleCaps_, posterCaps_);
    }
    // The printer's `caps`, named as the sample's or the poster edition's.
    std::string Model() {
        const VarnoResult r = Varno({"caps", "--printer", kSamplePrinter});
        if (r.status != 0) return "caps failed: " + r.err;
        return r.out == sampleCaps_ ? "sample" : r.out == posterCaps_ ? "poster" : "a mix:\n" + r.out;
    }
    std::string samplePdd_, posterPdd_, sampleCaps_, posterCaps_;
};

// A replace puts in place the whole new model: its default settings and
// its forms (the smallest and largest form `caps` names are of forms of the
// printer's papers), as an install into an empty machine root does.
TEST_F(InstallTurnsTest, AReplaceGivesTheNewModelWhole) {
    ASSERT_EQ(Varno({"install", "--pdd", samplePdd_}).status, 0);
    ASSERT_EQ(Model(), "sample");
    const VarnoResult r = Varno({"install", "--pdd", posterPdd_, "--replace"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Model(), "poster");
    ASSERT_EQ(Varno({"install", "--pdd", samplePdd_, "--replace"}).status, 0);
    EXPECT_EQ(Model(), "sample");
}

struct KillHook {
    const char* name;
    const char* variable;  // the test hook that kills the install after its N-th change
};

class KilledInstallTest : public InstallTurnsTest, public ::testing::WithParamInterface<KillHook> {};

// An install killed after any change it makes to the driver folder or to
// the store leaves the printer the old model whole or the new one whole:
// its files, registration, default settings and forms, and what a later
// command compiles from them.
TEST_P(KilledInstallTest, LeavesTheOldModelOrTheNewWhole) {
    ASSERT_EQ(Varno({"install", "--pdd", samplePdd_}).status, 0);
    ASSERT_EQ(Model(), "sample");
    int n = 1;
    bool sawNew = false;
    for (;; ++n) {
        SCOPED_TRACE("killed after change " + std::to_string(n));
        const VarnoResult r = RunVarno(Root(), {"install", "--pdd", posterPdd_, "--replace"},
                                       {{std::string(GetParam().variable) + "=" + std::to_string(n)}, -1});
        if (r.status != -1) {
            ASSERT_EQ(r.status, 0) << r.err;
            break;
        }
        const std::string model = Model();
        ASSERT_TRUE(model == "sample" || model == "poster") << model;
        // The next command reads the same model again, from what it
        // compiled and stored the first time.
        ASSERT_EQ(Model(), model);
        sawNew = sawNew || model == "poster";
        if (model == "poster") {
            ASSERT_EQ(Varno({"install", "--pdd", samplePdd_, "--replace"}).status, 0);
        }
        ASSERT_EQ(Model(), "sample");
        ASSERT_LT(n, 200) << "the install is killed at every count";
    }
    EXPECT_GT(n, 3);
    EXPECT_EQ(Model(), "poster");
    // Only a kill after the commit, the journal's removal, leaves the new
    // model.
    EXPECT_EQ(sawNew, std::string(GetParam().variable) == "VARNO_TEST_KILL_AFTER_INSTALL_STEPS");
    // No kept printer folder outlives the next install.
    ASSERT_EQ(Varno({"install", "--pdd", posterPdd_, "--replace"}).status, 0);
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(Root() + "/printers")) folders.push_back(e.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{kSamplePrinter});
}

INSTANTIATE_TEST_SUITE_P(Hooks, KilledInstallTest,
                         ::testing::Values(KillHook{"DriverFolderChanges", "VARNO_TEST_KILL_AFTER_INSTALL_STEPS"},
                                           KillHook{"StoreRenames", "VARNO_TEST_KILL_AFTER_RENAMES"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An install stopped after its first rename holds the install lock: a
// command that reads the printer waits for it rather than read a model made
// of two installs' files, says so at once, and fails in one more line when
// the wait runs out; a second install waits its turn and then runs whole; an install
// killed while stopped leaves the model it found.
TEST_F(InstallTurnsTest, InstallsTakeTurnsAndReadersWaitForThem) {
    ASSERT_EQ(Varno({"install", "--pdd", samplePdd_}).status, 0);
    // Its journal, the PDD's backup, the PDD renamed: stopped after the
    // first rename.
    RunningVarno first(Root(), "first", {"install", "--pdd", posterPdd_, "--replace"},
                       {"VARNO_TEST_STOP_AFTER_INSTALL_STEPS=3"});
    ASSERT_TRUE(first.WaitStopped());
    const std::string held = Root() + "/install.lock is held by process " + std::to_string(first.Pid());
    const std::string waiting = "varno: waiting up to 0.2 s for the install lock " + Root() +
                                "/install.lock, held by process " + std::to_string(first.Pid()) + " (";
    const VarnoRun brief{{"VARNO_STORE_LOCK_WAIT=0.2"}, -1};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"caps", "--printer", kSamplePrinter},
          std::vector<std::string>{"settings", "--printer", kSamplePrinter},
          std::vector<std::string>{"print", "--printer", kSamplePrinter, "--output", Root() + "/out.pcl"},
          std::vector<std::string>{"install", "--pdd", samplePdd_, "--replace"}}) {
        SCOPED_TRACE(args[0]);
        const VarnoResult r = RunVarno(Root(), args, brief);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_EQ(CountLines(r.err), 2) << r.err;
        EXPECT_EQ(r.err.rfind(waiting, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(held), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(Root() + "/out.pcl"));
    // The second install starts while the first is stopped and runs once
    // it has finished.
    RunningVarno second(Root(), "second", {"install", "--pdd", samplePdd_, "--replace"},
                        {"VARNO_STORE_LOCK_WAIT=600"});
    const VarnoResult firstDone = first.Continue();
    EXPECT_EQ(firstDone.status, 0) << firstDone.err;
    const VarnoResult secondDone = second.Continue();
    EXPECT_EQ(secondDone.status, 0) << secondDone.err;
    EXPECT_EQ(Model(), "sample");
    // Killed while it is stopped, an install leaves what it found.
    RunningVarno killed(Root(), "killed", {"install", "--pdd", posterPdd_, "--replace"},
                        {"VARNO_TEST_STOP_AFTER_INSTALL_STEPS=3"});
    ASSERT_TRUE(killed.WaitStopped());
    EXPECT_EQ(killed.Kill().status, -1);
    EXPECT_EQ(Model(), "sample");
    EXPECT_EQ(Model(), "sample");
}

// Unknown and repeated options are refused by install and caps too.
TEST_F(HostTest, UnknownAndRepeatedOptionsAreRefused) {
    const std::string pdd = Samples() + "VNCL9000.PDD";
    const std::vector<std::vector<std::string>> cases = {
        {"install", "--pdd", pdd, "--printr", "X"},
        {"install", "--pdd", pdd, "--pdd", pdd},
        {"install", "--pdd", pdd, "--replace", "--replace"},
        {"caps", "--printer", "X", "--verbose"},
        {"caps", "--printer", "X", "--printer", "Y"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[3]);
        const VarnoResult r = Varno(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("usage: varno " + args[0]), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(Root() + "/printers/X"));
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// Names that would be registered, listed or echoed as something other than
// what they are: each is refused with one line, and nothing is installed.
TEST_F(HostTest, PrinterNamesThatCannotNameAPrinterAreRefused) {
    const std::string pdd = Samples() + "VNCL9000.PDD";
    struct Case {
        std::string name;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"", "the name is empty"},
        {"Tab\there", "the control character U+0009 at character 4"},
        {"Line\nbreak", "the control character U+000A"},
        {"Esc\x1b[31m", "the control character U+001B"},
        {"Del\x7f", "the control character U+007F"},
        {"CSI \xC2\x9B", "the control character U+009B"},
        {"NEL \xC2\x85", "the control character U+0085"},
        {"RLO \xE2\x80\xAE" "evil", "the bidirectional control U+202E"},
        {"LRE \xE2\x80\xAA", "the bidirectional control U+202A"},
        {"RLI \xE2\x81\xA7", "the bidirectional control U+2067"},
        {"RLM \xE2\x80\x8F", "the bidirectional control U+200F"},
        {"LS \xE2\x80\xA8", "the line break U+2028"},
        {"PS \xE2\x80\xA9", "the line break U+2029"},
        {"Latin-1 \xE9t\xE9", "a byte that is not UTF-8 at character 9"},
        {"Overlong \xC0\xAF", "a byte that is not UTF-8"},
        {"Surrogate \xED\xA0\x80", "a byte that is not UTF-8"},
        {"Cut \xE2\x80", "a byte that is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const VarnoResult r = Varno({"install", "--pdd", pdd, "--printer", c.name});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("--printer '"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("' cannot name a printer: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // The line itself carries none of the name's controls.
        for (char ch : r.err.substr(0, r.err.size() - 1))
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << r.err;
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(Root() + "/printers") || fs::is_empty(Root() + "/printers", ec));
    }
    // Letters of any script are names.
    const VarnoResult fine = Varno({"install", "--pdd", pdd, "--printer", "Dru\xC4\x8D" "ek \xE5\x8D\xB0"});
    ASSERT_EQ(fine.status, 0) << fine.err;
    EXPECT_NE(fine.out.find("Installed printer 'Dru\xC4\x8D" "ek \xE5\x8D\xB0'"), std::string::npos) << fine.out;
}

// An include file given as the PDD says it is one; another PDD under an
// installed printer's name is refused unless --replace asks for it, and
// then the printer reads the new one and says so.
TEST_F(HostTest, IncludesAndAnotherPddUnderAnInstalledName) {
    const VarnoResult include = Varno({"install", "--pdd", Samples() + "VNCL9000.INC"});
    EXPECT_NE(include.status, 0);
    EXPECT_EQ(CountLines(include.err), 1) << include.err;
    EXPECT_NE(include.err.find("VNCL9000.INC is an include file, not a PDD (VNCL9000.PDD includes it)"),
              std::string::npos)
        << include.err;

    InstallSample();
    const std::string dir = Root() + "/other";
    const std::string other = CopySample(dir, "OTHER", [](std::string& t) { Replace(t, "*Collate: True", "*Collate: False"); });
    fs::copy_file(Samples() + "VNCL9000.INC", dir + "/VNCL9000.INC");
    const VarnoResult refused = Varno({"install", "--pdd", other});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(CountLines(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("printer '" + kSamplePrinter +
                               "' is installed from VNCL9000.PDD; give --replace to install it from OTHER.PDD"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(Varno({"caps", "--printer", kSamplePrinter}).out.find("Collate          yes"), std::string::npos);

    const VarnoResult replaced = Varno({"install", "--pdd", other, "--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(replaced.out.find("It was installed from VNCL9000.PDD before; it now reads OTHER.PDD"),
              std::string::npos)
        << replaced.out;
    EXPECT_NE(Varno({"caps", "--printer", kSamplePrinter}).out.find("Collate          no"), std::string::npos);
    // The same PDD again is no other model.
    EXPECT_EQ(Varno({"install", "--pdd", other}).status, 0);
}

}  // namespace
}  // namespace vn::test
