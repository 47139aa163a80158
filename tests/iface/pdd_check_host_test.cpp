// What install says of a PDD author's mistakes: each copy of the sample has
// one mistake, and install either refuses it with one line or installs it
// with one warning line, each line naming the file and line of the mistake
// and what is wrong.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/varno_host.h"
#include "vnplat/spooler.h"

namespace vn::test {
namespace {

namespace fs = std::filesystem;

class PddCheckTest : public VarnoHostTest {
protected:
    // The sample in `src` with each text of `edits` replaced in its file
    // ("PDD" or "INC"); the PDD's path.
    struct Edit {
        const char* file;
        std::string from, to;
    };
    std::string WriteEdited(const std::vector<Edit>& edits) {
        fs::remove_all(Dir());
        const std::string pdd = WriteSample(Dir(), {});
        for (const Edit& e : edits) {
            const std::string path = FileOf(e.file);
            std::string text = ReadTextFile(path);
            const size_t at = text.find(e.from);
            EXPECT_NE(at, std::string::npos) << e.from;
            if (at != std::string::npos) text.replace(at, e.from.size(), e.to);
            WriteTextFile(path, text);
        }
        return pdd;
    }
    std::string Dir() { return Root() + "/src"; }
    std::string FileOf(const std::string& which) { return Dir() + "/VNCL9000." + which; }
    // The line (1 the first) of the file on which `text` starts.
    int LineOf(const std::string& which, const std::string& text) {
        const std::string t = ReadTextFile(FileOf(which));
        const size_t at = t.find(text);
        EXPECT_NE(at, std::string::npos) << text;
        return 1 + static_cast<int>(std::count(t.begin(), t.begin() + (at == std::string::npos ? 0 : at), '\n'));
    }
    // "VNCL9000.PDD at line N" of `text` in the file.
    std::string At(const std::string& which, const std::string& text) {
        return "VNCL9000." + which + " at line " + std::to_string(LineOf(which, text));
    }
};

// One row per mistake: the edits, where the message points (its file and
// the text on its line), the words it must hold, and whether install
// refuses the PDD or installs it with the warning.
TEST_F(PddCheckTest, EachMistakeIsOneLineWithItsFileLineAndForm) {
    enum Outcome { kRefused, kWarned };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        const char* file;    // where the message points
        std::string marker;  // a text on the line it points to
        Outcome outcome;
        std::vector<std::string> words;
    };
    const std::string threeHundredOnly =
        "*Resolution 300dpi/300 dpi (Draft): \"300\"\n*DefaultResolution: 600dpi\n";
    const Case cases[] = {
        {"default tray undefined",
         {{"PDD", "*DefaultInputSlot: Upper", "*DefaultInputSlot: Middle"}},
         "PDD", "*DefaultInputSlot: Middle", kRefused,
         {"*DefaultInputSlot: names 'Middle'", "no *InputSlot line defines",
          "the PDD defines Upper, Lower, Manual, LargeCap"}},
        {"default media undefined",
         {{"PDD", "*DefaultMediaType: Plain", "*DefaultMediaType: Glossy"}},
         "PDD", "*DefaultMediaType: Glossy", kRefused,
         {"'Glossy'", "no *MediaType line defines", "Plain, Bond, Transparency"}},
        {"default bin undefined",
         {{"PDD", "*DefaultOutputBin: Top", "*DefaultOutputBin: Side"}},
         "PDD", "*DefaultOutputBin: Side", kRefused,
         {"'Side'", "no *OutputBin line defines", "Top, Rear, Stapler"}},
        {"default resolution undefined on a 300-dpi printer",
         {{"PDD", "*Resolution 600dpi/600 dpi: \"600\"\n*Resolution 600x1200dpi/600 x 1200 dpi: \"1200\"\n"
                  "*Resolution 300dpi/300 dpi (Draft): \"300\"\n*DefaultResolution: 600dpi\n",
           threeHundredOnly},
          {"PDD", "*PagePixels Letter: 600dpi 4800 6240\n*PagePixels A4.port: 600dpi 4760 6860\n"
                  "*PagePixels A4.land: 600dpi 0 0\n",
           ""}},
         "PDD", "*DefaultResolution: 600dpi", kRefused,
         {"*DefaultResolution: names '600dpi'", "no *Resolution line defines", "the PDD defines 300dpi"}},
        {"page pixels of a resolution the PDD lacks",
         {{"PDD", "*PagePixels Letter: 600dpi 4800 6240", "*PagePixels Letter: 1200dpi 9600 12480"}},
         "PDD", "*PagePixels Letter: 1200dpi", kRefused,
         {"names the resolution '1200dpi'", "which no *Resolution line before it defines"}},
        {"broken first line",
         {{"PDD", "*PDD-VNO: 1.0", "PDD-VNO: 1.0"}},
         "PDD", "PDD-VNO: 1.0", kRefused,
         {"not a PDD file"}},
        {"tray number not a number",
         {{"PDD", "*InputSlot Lower/Tray 2: 4", "*InputSlot Lower/Tray 2: four"}},
         "PDD", "*InputSlot Lower/Tray 2: four", kWarned,
         {"*InputSlot takes NAME[/TEXT]: PCL-SOURCE-NUMBER", "'four' is sent as paper source 0"}},
        {"duplex unit misspelt",
         {{"PDD", "*DuplexDevice: True", "*DuplexDevice: Ture"}},
         "PDD", "*DuplexDevice: Ture", kWarned,
         {"*DuplexDevice: takes True or False", "'Ture' is read as False"}},
        {"collate neither true nor false",
         {{"PDD", "*Collate: True", "*Collate: Maybe"}},
         "PDD", "*Collate: Maybe", kWarned,
         {"*Collate: takes True or False", "'Maybe' is read as False"}},
        {"throughput not a number",
         {{"PDD", "*Throughput: 30", "*Throughput: abc"}},
         "PDD", "*Throughput: abc", kWarned,
         {"*Throughput: takes a number", "'abc' is read as 0"}},
        {"feed edge not one of the two",
         {{"INC", "*PaperFeed A4: LongEdge", "*PaperFeed A4: Bogus"}},
         "INC", "*PaperFeed A4: Bogus", kWarned,
         {"*PaperFeed takes NAME: LongEdge or ShortEdge", "'Bogus' is read as an unknown feeding edge"}},
        {"paper dimension quote left open",
         {{"INC", "*PaperDimension A4: \"595 842\"", "*PaperDimension A4: \"595 842"}},
         "INC", "*PaperDimension A4: \"595 842", kWarned,
         {"a double quote is left open", "*PaperDimension takes NAME: \"WIDTH LENGTH\""}},
        {"file version quote left open",
         {{"PDD", "*FileVersion: \"1.00\"", "*FileVersion: \"1.00"}},
         "PDD", "*FileVersion: \"1.00", kWarned,
         {"a double quote is left open", "*FileVersion: takes \"VERSION\""}},
        {"paper sized twice",
         {{"PDD", "*DefaultPageSize: Letter", "*DefaultPageSize: Letter\n*PaperDimension A4: \"600 900\""}},
         "PDD", "*PaperDimension A4: \"600 900\"", kWarned,
         {"*PaperDimension A4 is defined again with other values (first defined at {INC:*PaperDimension A4:})",
          "this line's value is used"}},
        {"tray defined twice",
         {{"PDD", "*InputSlot Manual/Manual Feed: 2", "*InputSlot Manual/Manual Feed: 2\n*InputSlot Manual/Hand Feed: 6"}},
         "PDD", "*InputSlot Manual/Hand Feed: 6", kWarned,
         {"*InputSlot Manual is defined again with other values (first defined at {PDD:*InputSlot Manual/Manual})",
          "this line's value is used; the first line's display name stays"}},
        {"keyword without its colon",
         {{"PDD", "*Throughput: 30", "*Throughput 30"}},
         "PDD", "*Throughput 30", kWarned,
         {"'*Throughput' lacks its colon", "*Throughput: takes a number: pages per minute", "the line is ignored"}},
        {"keyword without the blank after its colon",
         {{"PDD", "*Collate: True", "*Collate:True"}},
         "PDD", "*Collate:True", kWarned,
         {"'*Collate:True' needs a blank after its colon", "*Collate: takes True or False", "the line is ignored"}},
        {"option keyword with a colon",
         {{"INC", "*PaperFeed A4: LongEdge", "*PaperFeed: A4 LongEdge"}},
         "INC", "*PaperFeed: A4", kWarned,
         {"'*PaperFeed:' has a colon where its option belongs", "*PaperFeed takes NAME: LongEdge or ShortEdge"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pdd = WriteEdited(c.edits);
        const VarnoResult r = Varno({"install", "--pdd", pdd, "--printer", "Checked"});
        const std::string start =
            std::string("varno: ") + (c.outcome == kWarned ? "warning: " : "") + At(c.file, c.marker) + ": ";
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << "starts with " << start << "\n" << r.err;
        for (std::string w : c.words) {
            // "{PDD:text}" stands for the place of the line on which text starts.
            if (const size_t open = w.find('{'); open != std::string::npos) {
                const size_t close = w.find('}', open);
                w.replace(open, close - open + 1, At(w.substr(open + 1, 3), w.substr(open + 5, close - open - 5)));
            }
            EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
        }
        const bool installed = fs::exists(Root() + "/printers/Checked/driver.info");
        if (c.outcome == kRefused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(installed);
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(installed);
            EXPECT_NE(r.out.find("Installed printer 'Checked'"), std::string::npos) << r.out;
            VnDeletePrinter(u"Checked");
        }
    }
}

// The paper that "CustomPageAlias:" names takes its size from the custom
// size of the settings: without a "PaperDimension" line of its own it
// installs, and a job prints on it.
TEST_F(PddCheckTest, TheCustomAliasPaperNeedsNoDimension) {
    const std::string pdd = WriteEdited(
        {{"INC", "*PaperDimension UserSize: \"612 792\"\n*ImageableArea UserSize: \"12 12 600 780\"\n", ""}});
    const VarnoResult install = Varno({"install", "--pdd", pdd});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_TRUE(install.err.empty()) << install.err;
    const std::string out = Root() + "/alias.pcl";
    const VarnoResult print =
        PrintScript("page\nfont 12 Courier\ntext 100 100 On the user size\n", Root() + "/alias.vdoc", out, {"--paper", "User Defined"});
    ASSERT_EQ(print.status, 0) << print.err;
    // The job selects the paper by its "PageSize" number, 101.
    EXPECT_NE(ReadTextFile(out).find("\x1b&l101a"), std::string::npos);
    const VarnoResult caps = Varno({"caps", "--printer", kSamplePrinter});
    EXPECT_NE(caps.out.find("User Defined        215.9 x 279.4"), std::string::npos) << caps.out;
}

}  // namespace
}  // namespace vn::test
