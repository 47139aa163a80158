// The PDD reader: first line, line reading, keyword lines, includes and the
// error reports with their module and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/pddint.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"
#include "pdd_support.h"

using vn::test::ListSize;
using vn::test::Named;
using vn::test::Nth;
using vn::test::PddParse;
using vn::test::PddReport;
using vn::test::PddTest;
using vn::test::Text;

namespace {

// PddTest supplies Root, Write and WritePdd; this class adds nothing and gives the tests a suite
// name of their own. A test usually writes a file, lets the PddParse constructor read it, then
// looks at the result, the recorded reports and the parsed context in ctx.
class PddReaderTest : public PddTest {};

TEST_F(PddReaderTest, FirstLineMustCarryATag) {
    // The tag has to start its line, with PDD in capitals and a colon after the name, but the name
    // itself may differ, as the second row shows. The last row gives its length because a plain
    // literal would end at the leading NUL: 1 NUL, 9 characters of tag and 1 line feed make 11.
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {"*PDD-VNO: 1.0\n*Product: \"X\"\n", 0},
        {"*PDD-Quorvane:\n*Product: \"X\"\n", 0},
        {"*PDD-VNO:", 0},
        {"\n\n*PDD-VNO: line ends before the tag are skipped by the reader\n", 0},
        {"*PPD-Adobe: \"4.3\"\n*Product: \"X\"\n", 2},
        {" *PDD-VNO: 1.0\n", 2},
        {"*pdd-vno: 1.0\n", 2},
        {"*PDD-VNO 1.0\n", 2},
        {"", 2},
        {std::string("\0*PDD-VNO:\n", 11), 2},
    };
    for (const Case& c : cases) {
        std::string path = Write("tag.pdd", c.text);
        PddParse p(path);
        EXPECT_EQ(p.result, c.result) << c.text;
        if (c.result == 2) {
            // ASSERT rather than EXPECT, because the lines below index reports[0], which must not
            // happen on an empty vector.
            ASSERT_EQ(p.reports.size(), 1u) << c.text;
            EXPECT_EQ(p.reports[0].code, 2);
            EXPECT_EQ(p.reports[0].module, "pddread");
            EXPECT_EQ(p.reports[0].line, 0);  // the first line is counted only once accepted
            EXPECT_EQ(p.reports[0].file, path);
            EXPECT_EQ(p.reports[0].message, "Invalid PDD File (" + path + " at line 0).\n");
            EXPECT_EQ(p.ctx->papers.count, 0);
        } else {
            EXPECT_TRUE(p.reports.empty()) << c.text;
        }
    }
}

TEST_F(PddReaderTest, MissingFileIsCodeFour) {
    PddParse p(Root() + "/absent.pdd");
    // Code 4 means the file could not be opened, while code 2 means it was opened and then
    // refused. For the outermost file the message carries neither a name nor a line.
    EXPECT_EQ(p.result, 4);
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0].code, 4);
    EXPECT_EQ(p.reports[0].module, "pddread");
    EXPECT_EQ(p.reports[0].message, "Unable to open PDD File.\n");
}

// The same lines with every kind of line end give the same content and the
// same line numbers.
TEST_F(PddReaderTest, LineEndsOfAllKinds) {
    // Seven lines with the one mistake in the last, so its reported line number shows how many
    // line ends were counted before it. The empty third line checks that two line ends in a row
    // still count as two.
    const std::vector<std::string> lines = {
        "*PDD-VNO: 1",  "*Product: \"Model\"", "", "*PageSize A4: \"26\"", "free text",
        "*PageSize Letter: \"2\"", "*Dithering: Sometimes"};
    for (std::string end : {"\r\n", "\n", "\r", "\n\r"}) {
        std::string text;
        for (const std::string& l : lines) text += l + end;
        PddParse p(Write("ends.pdd", text));
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(Text(p.ctx->model), "Model");
        ASSERT_EQ(p.ctx->papers.count, 2);
        EXPECT_EQ(Text(p.ctx->papers.first->name), "A4");
        EXPECT_EQ(Text(p.ctx->papers.first->value), "26");
        ASSERT_EQ(p.reports.size(), 1u);
        EXPECT_EQ(p.reports[0].line, 7) << "line end " << (end == "\r" ? "CR" : end == "\n" ? "LF" : "pair");
    }
    // Mixed line ends.
    PddParse p(Write("mixed.pdd", "*PDD-VNO:\r\n*Product: \"M\"\n*FileVersion: \"2\"\r*PlugIn: X.DLL\r\n"));
    EXPECT_EQ(Text(p.ctx->model), "M");
    EXPECT_EQ(Text(p.ctx->version), "2");
    EXPECT_EQ(Text(p.ctx->plugIn), "X.DLL");
}

TEST_F(PddReaderTest, LastLineWithoutLineEndAndNulBytes) {
    {
        PddParse p(Write("eof.pdd", "*PDD-VNO:\n*Product: \"Last\""));
        EXPECT_EQ(Text(p.ctx->model), "Last");
    }
    {
        // A NUL right after a line end ends the file.
        PddParse p(Write("nul1.pdd", std::string("*PDD-VNO:\n*Product: \"A\"\n\0*FileVersion: \"1\"\n", 42)));
        EXPECT_EQ(Text(p.ctx->model), "A");
        EXPECT_EQ(p.ctx->version.len, 0);
    }
    {
        // A NUL inside a line ends that line; reading goes on after it.
        PddParse p(Write("nul2.pdd", std::string("*PDD-VNO:\n*Product: \"A\0junk\n*FileVersion: \"2\"\n", 45)));
        EXPECT_EQ(Text(p.ctx->model), "A");
        EXPECT_EQ(Text(p.ctx->version), "2");
    }
}

TEST_F(PddReaderTest, LongLineIsCutAt1021Characters) {
    // Line 2 is 1021 characters of a Product line, then a FileVersion line
    // that follows without a line end: the cut makes it a line of its own.
    std::string head = "*Product: \"";
    // The head is 11 characters, so 1010 letters fill the line to exactly 1021. The text has no
    // closing quote, which puts the cut inside the quoted value.
    std::string line2 = head + std::string(1021 - head.size(), 'p');
    {
        PddParse p(Write("long.pdd", "*PDD-VNO:\n" + line2 + "*FileVersion: \"9\"\n*Dithering: bad\n"));
        EXPECT_EQ(Text(p.ctx->model), std::string(120, 'p'));  // texts keep 120 characters
        EXPECT_EQ(Text(p.ctx->version), "9");
        ASSERT_EQ(p.reports.size(), 1u);
        // The file has three lines by its line feeds, but the cut makes four: the tag, the cut
        // Product line, the FileVersion rest and Dithering. Line numbers after an overlong line
        // are therefore higher than an editor would show.
        EXPECT_EQ(p.reports[0].line, 4);  // the rest counted as line 3
    }
    {
        // The same with a rest that does not begin with an asterisk: ignored.
        PddParse p(Write("long2.pdd", "*PDD-VNO:\n" + line2 + "FileVersion: \"9\"\n"));
        EXPECT_EQ(p.ctx->version.len, 0);
    }
    {
        // A 1500-character line with the rest inside the value.
        PddParse p(Write("long3.pdd", "*PDD-VNO:\n" + head + std::string(1500, 'q') + "\"\n*PlugIn: P\n"));
        // The Product line is 11 + 1500 + 1 = 1512 characters, so 491 are left after the cut. They
        // start with a q and are skipped as free text, without a report, and the PlugIn line after
        // them is reached intact.
        EXPECT_EQ(Text(p.ctx->plugIn), "P");
        EXPECT_TRUE(p.reports.empty());
    }
}

TEST_F(PddReaderTest, FileLongerThanAnyPddIsRefused) {
    // Each filler line is 999 characters and a line feed, below the 1021 limit, so the length of
    // the whole file is the one thing under test.
    std::string filler(999, 'x');
    filler += '\n';
    std::string text = "*PDD-VNO:\n*PageSize A4: \"26\"\n";
    while (text.size() <= kPddMaxFileBytes) text += filler;
    std::string path = Write("huge.pdd", text);
    PddParse p(path);
    // An oversized file gives the same code and module as a file without a tag, although its first
    // line is a proper tag line.
    EXPECT_EQ(p.result, 2);
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0].code, 2);
    EXPECT_EQ(p.reports[0].module, "pddread");
    // Exactly at the limit is still read.
    text.resize(kPddMaxFileBytes);
    // The loop above stopped at the first size over the limit, so cutting the text back to
    // kPddMaxFileBytes tests the last accepted size. The cut may fall inside a filler line, which
    // does no harm because free text is ignored.
    PddParse q(Write("huge.pdd", text));
    EXPECT_EQ(q.result, 0);
    EXPECT_TRUE(q.reports.empty());
}

TEST_F(PddReaderTest, LinesThatAreNotKeywordLines) {
    PddParse p(Write("ignored.pdd",
                     "*PDD-VNO:\n"
                     "*% PageSize A4: \"26\"\n"
                     "*%\n"
                     "*\n"
                     "PageSize Plain: \"1\"\n"
                     "*PageSize: A4\n"          // colon attached: no such keyword
                     "*pagesize A4: \"26\"\n"   // keywords are case-sensitive
                     "*UnknownKeyword: 12\n"
                     "   *PageSize Indented: \"1\"\n"));
    // Unlike malformed values, unknown keywords and stray text are passed over without a report.
    // Five of these lines name a paper, so a count of 0 shows that none of them was taken for a
    // PageSize line.
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.ctx->papers.count, 0);
    EXPECT_TRUE(p.reports.empty());
}

TEST_F(PddReaderTest, KeywordTableIsCompleteAndSorted) {
    const PDDKeyRow* table = PDD_KeyTable();
    for (int i = 0; i < kPddKeywordCount; ++i) {
        // The lookup has to return the table's own row, not merely a row with an equal keyword, so
        // the pointers are compared.
        EXPECT_EQ(InterestingKey(table[i].keyword), &table[i]) << table[i].keyword;
        if (i) {
            // Strictly less, so the check rules out duplicates as well as wrong order. strcmp
            // compares bytes, which puts capitals before small letters; a new row has to be placed
            // by that order.
            EXPECT_LT(std::strcmp(table[i - 1].keyword, table[i].keyword), 0);
        }
    }
    // Near misses that a prefix match or a loose comparison would accept. The colon is part of the
    // keyword where the files write it directly after the word: "PageSize:" fails because PageSize
    // takes an option first, and "Include" fails because it lacks its colon.
    for (const char* k : {"PageSize:", "pagesize", "Page", "PageSizeX", "", "Include", "ZZZ", "AAA"})
        EXPECT_EQ(InterestingKey(k), nullptr) << k;
}

// ---------------------------------------------------------------------------
// Error reports: module and line of malformed lines

struct ErrorCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it has to be
    // unique and made of letters, digits or underscores, as GoogleTest requires.
    const char* name;
    std::string body;  // after the tag line (line 1)
    // In the order in which the reports arrive. An empty list means the body has to be read
    // without a report.
    std::vector<std::pair<int, std::string>> expect;  // code, module
    // Line numbers in the whole file, so the first line of body is 2. The test reads this list
    // with the same index as expect, so both need the same length.
    std::vector<int> lines;
};

// Joins the file helpers of PddTest with GoogleTest's parameter interface, so that each row of the
// table runs as a test of its own.
class PddErrorTable : public PddTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PddErrorTable, ReportsModuleAndLine) {
    const ErrorCase& c = GetParam();
    std::string path = WritePdd("case.pdd", c.body);
    PddParse p(path);
    // A malformed line does not fail the parse: the result stays 0 and the mistake shows up in the
    // reports alone.
    EXPECT_EQ(p.result, 0);
    // Comparing the sizes first catches extra reports as well as absent ones, and keeps the loop
    // below within both lists.
    ASSERT_EQ(p.reports.size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); ++i) {
        EXPECT_EQ(p.reports[i].code, c.expect[i].first) << i;
        EXPECT_EQ(p.reports[i].module, c.expect[i].second) << i;
        EXPECT_EQ(p.reports[i].line, c.lines[i]) << i;
        EXPECT_EQ(p.reports[i].file, path);
    }
}

const std::string kRes = "*Resolution 600dpi: \"6\"\n*PageSize A4: \"26\"\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, PddErrorTable,
    ::testing::Values(
        ErrorCase{"OptionWithoutColon", "*PageSize A4\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"MissingValue", "*PageSize A4:\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"BadSuffix", "*ImageableArea A4.sideways: \"1 2 3 4\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"EmptySuffix", "*ImageableArea A4.: \"1 2 3 4\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"TooFewNumbers", "\n*ImageableArea A4: \"1 2 3\"\n", {{1, "pddparse"}}, {3}},
        ErrorCase{"LengthOutOfRange", "*PaperDimension A4: \"1e300 842\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"NoBlankBeforeQuote", "*PaperDimension A4:\"595 842\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"DefaultCustomFirst", "*DefaultCustomPageSize: \"100 100\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"MarginsFirst", "*CustomPageMargins: \"1 1 1 1\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"LevelBeforeLanguage", "*LanguageLevel: 5c\n*PrinterLanguage: pcl5\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"UnknownLanguage", "*PrinterLanguage: cobol\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"LanguageNotQuoted", "*LanguageVersion: German\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"UnknownAlias", "*CustomPageAlias: Nothing\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"Dithering", "*Dithering: Sometimes\n*DefaultDithering: Both\n",
                  {{1, "pddparse"}, {1, "pddparse"}}, {2, 3}},
        ErrorCase{"DriverDitherNotBuiltIn", "*DriverDither: MyScreen\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"DefaultDriverDitherUnknown", "*DefaultDriverDither: Nope\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"FontMapping", "*FontMapping: Sometimes\n*DefaultFontMapping: ForceROM\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"DownloadMethod", "*DefaultDownloadMethod: Vector\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"PagePixelsSigns", kRes + "*PagePixels A4: 600dpi -5 10\n",
                  {{1, "pddparse"}}, {4}},
        ErrorCase{"PagePixelsLetters", "*Resolution 600dpi: \"6\"\n*PageSize A4: \"26\"\n*PagePixels A4: 600dpi 12a 10\n",
                  {{1, "pddparse"}}, {4}},
        ErrorCase{"PagePixelsUnknownPaper", "*Resolution 600dpi: \"6\"\n*PagePixels B5: 600dpi 1 1\n",
                  {{1, "pddparse"}}, {3}},
        ErrorCase{"PagePixelsUnknownRes", "*PageSize A4: \"26\"\n*PagePixels A4: 1200dpi 1 1\n", {{1, "pddparse"}}, {3}},
        ErrorCase{"StackOrder", "*PageStackOrder Top: Sideways\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"StapleDirection", "*StapleDirection Top: FromLeft\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"OutputBinNoWord", "*OutputBin Top:\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"InsertSheetCodeType", "*InsertSheetCode Weird: \"9\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"WordMissing", "*DuplexDevice:\n*Throughput:\n", {{1, "pddparse"}, {1, "pddparse"}}, {2, 3}},
        ErrorCase{"Landscape", "*LandscapeOrientation: Upside\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"Traps", "*FillTraps: Never\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"GrayscaleUnknownMap", "*GrayscaleMap: Gray\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"MatrixKeywordInside", "*CustomDriverDither X: 2 2\n 1 2\n*Product: \"P\"\n", {{5, "pdd_ht"}}, {4}},
        ErrorCase{"MatrixEndOfFile", "*CustomDriverDither X: 2 2\n 1 2 3", {{5, "pdd_ht"}}, {3}},
        ErrorCase{"MatrixHexWithoutDigits", "*CustomDriverDither X: 1 2 0x 5\n", {{5, "pdd_ht"}}, {2}},
        ErrorCase{"MatrixHexTooLong", "*CustomDriverDither X: 1 1 0x123456789\n", {{5, "pdd_ht"}}, {2}},
        ErrorCase{"MatrixHexBadDigit", "*CustomDriverDither X: 1 1 0x1G\n", {{5, "pdd_ht"}}, {2}},
        ErrorCase{"MatrixNegativeCount", "*CustomDriverDither X: -2 2 1 2 3 4\n", {{5, "pdd_ht"}}, {2}},
        ErrorCase{"MatrixHugeCount", "*CustomDriverDither X: 0x7FFFFFFF 2\n", {{5, "pdd_ht"}}, {2}},
        ErrorCase{"MatrixOverflowingCount", "*CustomDriverDither X: 99999999999999999999 1\n", {{5, "pdd_ht"}}, {2}},
        ErrorCase{"MatrixTooLarge", "*CustomDriverDither X: 2000 2000\n", {{5, "pdd_ht"}}, {2}},
        ErrorCase{"MatrixNoOption", "*CustomDriverDither X 2 2\n", {{1, "pdd_ht"}}, {2}},
        ErrorCase{"IncludeMissing", "*Include: \"/nonexistent/none.pdd\"\n*Dithering: bad\n",
                  {{4, "pddread"}, {1, "pddparse"}}, {2, 3}},
        ErrorCase{"IncludeNoName", "*Include:  \"x.pdd\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"IncludeEmpty", "*Include:\n", {{1, "pddparse"}}, {2}},
        // Numbers that do not fit their fields, sizes not above 0 and areas
        // off their paper: errors at their lines, not wrapped values later.
        ErrorCase{"ResolutionTooLarge", "*Resolution 99999999999x5dpi: \"6\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"ResolutionBeyondItsField", "*Resolution 600x40000dpi: \"6\"\n", {{1, "pddparse"}}, {2}},
        ErrorCase{"ResolutionZero", "*Resolution 0dpi: \"6\"\n*Resolution 600x-5dpi: \"6\"\n",
                  {{1, "pddparse"}, {1, "pddparse"}}, {2, 3}},
        ErrorCase{"PageSizeCodeTooLarge", "*PageSize A4: \"99999999999\"\n*PageSize B5: \"-2147483649\"\n",
                  {{1, "pddparse"}, {1, "pddparse"}}, {2, 3}},
        ErrorCase{"TrayAndBinCodesTooLarge", "*InputSlot Upper: 4294967296\n*OutputBin Top: 00000000003000000000\n",
                  {{1, "pddparse"}, {1, "pddparse"}}, {2, 3}},
        ErrorCase{"PaperSizeNotAboveZero", "*PaperDimension A4: \"0 842\"\n*PaperDimension B5: \"499 -1\"\n",
                  {{1, "pddparse"}, {1, "pddparse"}}, {2, 3}},
        ErrorCase{"AreaOffItsPaper",
                  "*PaperDimension A4: \"595 842\"\n*ImageableArea A4: \"12 12 600 830\"\n"
                  "*ImageableArea A4.port: \"-1 12 583 830\"\n*ImageableArea A4.land: \"12 12 830 900\"\n"
                  "*ImageableArea A4: \"300 12 200 830\"\n",
                  {{1, "pddparse"}, {1, "pddparse"}, {1, "pddparse"}, {1, "pddparse"}}, {3, 4, 5, 6}},
        ErrorCase{"AreaBeforeItsPaper", "*ImageableArea A4: \"12 12 583 900\"\n*PaperDimension A4: \"595 842\"\n",
                  {{1, "pddparse"}}, {3}},
        ErrorCase{"NumbersThatFit",
                  "*Resolution 32767x1dpi: \"6\"\n*PageSize A4: \"2147483647\"\n*PageSize B5: \"-2147483648\"\n"
                  "*PageSize Odd: \"x99999999999\"\n*OutputBin Top: 0002147483647\n"
                  "*PaperDimension A4: \"595 842\"\n*ImageableArea A4: \"0 0 595 842\"\n"
                  "*ImageableArea A4.land: \"12 12 830 583\"\n",
                  {}, {}}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

TEST_F(PddReaderTest, ErrorInsideAnIncludedFileNamesThatFileAndLine) {
    std::string inner = Write("inner.pdd", "*PDD-VNO: inner\n*PageSize A4: \"26\"\n*Dithering: bad\n");
    std::string outer = WritePdd("outer.pdd", "*Product: \"O\"\n*Include: \"" + inner +
                                                  "\"\n\n*LandscapeOrientation: sideways\n");
    PddParse p(outer);
    EXPECT_EQ(p.result, 0);
    ASSERT_EQ(p.reports.size(), 2u);
    // The include is read at the point where it stands, so its report comes before that of the
    // outer file's later line. Afterwards the outer file's name and line count have to be back in
    // place, or the second report would name the wrong file.
    EXPECT_EQ(p.reports[0].file, inner);
    EXPECT_EQ(p.reports[0].line, 3);
    EXPECT_EQ(p.reports[0].module, "pddparse");
    EXPECT_EQ(p.reports[0].message, "Error in " + inner + " at line 3\n");
    EXPECT_EQ(p.reports[1].file, outer);
    EXPECT_EQ(p.reports[1].line, 5);
    EXPECT_EQ(p.ctx->papers.count, 1);
}

TEST_F(PddReaderTest, NestedIncludesKeepEachFilesName) {
    std::string inner = Write("c.pdd", "*PDD-VNO:\n*PageSize C: \"3\"\n");
    std::string mid = Write("b.pdd", "*PDD-VNO:\n*Include: \"" + inner + "\"\n*Dithering: bad\n");
    std::string outer = WritePdd("a.pdd", "*Include: \"" + mid + "\"\n*Dithering: bad\n");
    PddParse p(outer);
    ASSERT_EQ(p.reports.size(), 2u);
    // The innermost file has no mistake, so the first report comes after the return from it. It
    // has to carry the middle file's name, which shows that the state is restored one level at a
    // time and not straight to the outermost file.
    EXPECT_EQ(p.reports[0].file, mid);
    EXPECT_EQ(p.reports[0].line, 3);
    EXPECT_EQ(p.reports[1].file, outer);
    EXPECT_EQ(p.reports[1].line, 3);
}

TEST_F(PddReaderTest, IncludedFileWithoutTagIsCodeTwoAndTheIncludingFileGoesOn) {
    std::string inner = Write("notag.pdd", "*PageSize A4: \"26\"\n");
    PddParse p(WritePdd("o.pdd", "*Include: \"" + inner + "\"\n*PageSize Letter: \"2\"\n"));
    // Code 2 ends just the included file. The parse as a whole still gives 0, and the A4 line of
    // the refused file must not reach the paper list.
    EXPECT_EQ(p.result, 0);
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0].code, 2);
    EXPECT_EQ(p.reports[0].file, inner);
    ASSERT_EQ(p.ctx->papers.count, 1);
    EXPECT_EQ(Text(p.ctx->papers.first->name), "Letter");
}

TEST_F(PddReaderTest, SelfIncludeIsRefusedAtTheDepthLimit) {
    // The path is built before the file is written because the file's own text has to contain it.
    std::string path = Root() + "/self.pdd";
    vn::test::WriteTextFile(path, "*PDD-VNO:\n*Include: \"" + path + "\"\n*PageSize A4: \"26\"\n");
    PddParse p(path);
    EXPECT_EQ(p.result, 0);
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0].code, 1);
    EXPECT_EQ(p.reports[0].module, "pddparse");
    EXPECT_EQ(p.reports[0].line, 2);
    EXPECT_EQ(p.ctx->papers.count, 1);  // every level added the same paper
    // The depth falls back to 0 as the levels return, whereas the count of includes keeps its
    // total. A single chain of includes makes that total equal to the depth limit.
    EXPECT_EQ(p.ctx->includeDepth, 0);
    EXPECT_EQ(p.ctx->includeCount, kPddMaxIncludeDepth);
}

TEST_F(PddReaderTest, IncludesPerParseAreBounded) {
    // Two self-includes per file would parse 2^depth files: the total is capped.
    std::string path = Root() + "/twice.pdd";
    vn::test::WriteTextFile(path, "*PDD-VNO:\n*Include: \"" + path + "\"\n*Include: \"" + path + "\"\n");
    PddParse p(path);
    // The depth limit alone is not enough here, because the work doubles with each level: a depth
    // of 3 would already allow 2 + 4 + 8 = 14 includes. The parse has to stop exactly at the total
    // cap.
    EXPECT_EQ(p.ctx->includeCount, kPddMaxIncludes);
    EXPECT_FALSE(p.reports.empty());
    for (const PddReport& r : p.reports) EXPECT_EQ(r.code, 1);
}

TEST_F(PddReaderTest, IncludeNameLongerThanTheBufferIsReported) {
    std::string longName = Root() + "/" + std::string(600, 'n') + ".pdd";
    PddParse p(WritePdd("o.pdd", "*Include: \"" + longName + "\"\n*PageSize A4: \"26\"\n"));
    // An overlong name is refused as a malformed line, code 1, and not cut short and tried, which
    // would end in code 4 or open some other file. The PageSize line that follows is still read.
    ASSERT_EQ(p.reports.size(), 1u);
    EXPECT_EQ(p.reports[0].code, 1);
    EXPECT_EQ(p.reports[0].line, 2);
    EXPECT_EQ(p.ctx->papers.count, 1);
}

TEST_F(PddReaderTest, IncludeRulesForPapersAndDefaults) {
    std::string inner = Write("papers.pdd",
                              "*PDD-VNO:\n*PaperDimension A4: \"595 842\"\n*ImageableArea A4: \"12 12 583 830\"\n");
    // Throughput stands before the include on purpose: had it come after, it would overwrite a
    // second round of defaults and the check on the value 20 would prove nothing.
    PddParse p(WritePdd("o.pdd", "*Throughput: 20\n*Include: \"" + inner + "\"\n*PageSize Letter: \"2\"\n"));
    EXPECT_TRUE(p.reports.empty());
    EXPECT_EQ(p.ctx->throughput, 20u);  // an included file does not apply the defaults again
    const PDDPaper* a4 = Named(p.ctx->papers, "A4");
    ASSERT_NE(a4, nullptr);
    // Converted once, at the end of the outermost file.
    EXPECT_EQ(a4->port[0], 120);
    // The stored area holds a corner and then the extent, in tenths of a point. The far edge 583
    // becomes 5830 and loses the near edge 120, giving 5710; in the same way the height is 8300 -
    // 120 = 8180. A second conversion would multiply these by ten again.
    EXPECT_EQ(a4->port[2], 5830 - 120);
    EXPECT_EQ(a4->port[3], 8300 - 120);
    // Neither file has an InsertSheetCode line, so these entries do not come from the text that
    // was read.
    EXPECT_EQ(p.ctx->insCodes.count, 14);
}

// A relative include is read beside the including file, whatever the
// current folder holds; an include that cannot be read (missing, a folder,
// a FIFO) is named with the line that includes it, without waiting on it.
TEST_F(PddReaderTest, RelativeIncludesAreReadBesideTheIncludingFileOnly) {
    // Two trees hold the same relative names but different papers, so the names in the list tell
    // which tree was read.
    std::filesystem::create_directories(Root() + "/pdd/sub");
    std::filesystem::create_directories(Root() + "/cwd/sub");
    Write("pdd/part.inc", "*PDD-VNO:\n*PageSize Beside: \"1\"\n*Include: \"sub/deep.inc\"\n");
    Write("pdd/sub/deep.inc", "*PDD-VNO:\n*PageSize Deep: \"2\"\n");
    Write("cwd/part.inc", "*PDD-VNO:\n*PageSize InCwd: \"1\"\n");
    Write("cwd/sub/deep.inc", "*PDD-VNO:\n*PageSize DeepInCwd: \"1\"\n");
    std::string outer = Write("pdd/main.pdd", "*PDD-VNO:\n*Include: \"part.inc\"\n");
    // The current folder belongs to the whole process, so the old one is kept and put back after
    // the two parses.
    std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(Root() + "/cwd");
    {
        PddParse p(outer);
        EXPECT_TRUE(p.reports.empty());
        ASSERT_EQ(p.ctx->papers.count, 2);
        EXPECT_EQ(Text(p.ctx->papers.first->name), "Beside");
        // The second include is written inside part.inc and is looked up beside that file, so a
        // relative path works at the second level too.
        EXPECT_EQ(Text(p.ctx->papers.first->next->name), "Deep");
    }
    // With the right file gone, cwd/part.inc is still there under the same relative name. A reader
    // that fell back to the current folder would find it and add the paper InCwd.
    std::filesystem::remove(Root() + "/pdd/part.inc");
    {
        PddParse p(outer);
        EXPECT_EQ(p.ctx->papers.count, 0) << "the current folder's file is not read";
        ASSERT_EQ(p.reports.size(), 1u);
        EXPECT_EQ(p.reports[0].message,
                  "Unable to open included file " + Root() + "/pdd/part.inc (" + outer + " at line 2).\n");
    }
    std::filesystem::current_path(old);

    std::filesystem::create_directories(Root() + "/pdd/folder.inc");
    // A plain blocking open of a FIFO for reading waits until someone opens it for writing. Nobody
    // does here, so a reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((Root() + "/pdd/fifo.inc").c_str(), 0600), 0);
    for (const char* name : {"folder.inc", "fifo.inc"}) {
        SCOPED_TRACE(name);
        const std::string including =
            Write("pdd/with.pdd", std::string("*PDD-VNO:\n*Include: \"") + name + "\"\n*PageSize A4: \"26\"\n");
        PddParse p(including);
        ASSERT_EQ(p.reports.size(), 1u);
        // The message gives the full path that was tried and also the including file with its
        // line, so a wrong relative name can be traced from the report alone.
        EXPECT_EQ(p.reports[0].message,
                  "Unable to open included file " + Root() + "/pdd/" + name + " (" + including + " at line 2).\n");
        EXPECT_EQ(p.ctx->papers.count, 1) << "the including file goes on";
    }
}

// A matrix read across lines of an included file, after which the including
// file's own matrix still reads from the right file.
TEST_F(PddReaderTest, MatrixLinesAfterAnInclude) {
    // The counts 1 2 ask for two numbers, which stand on the next two lines, so the matrix reader
    // has to fetch further lines itself from the file currently being read.
    std::string inner = Write("m.pdd", "*PDD-VNO:\n*CustomDriverDither In: 1 2\n 7\n 8\n");
    PddParse p(WritePdd("o.pdd", "*Include: \"" + inner + "\"\n*CustomDriverDither Out: 2 1\n 5\n 6\n*PlugIn: P\n"));
    EXPECT_TRUE(p.reports.empty());
    const PDDOption* in = Named(p.ctx->drvDithers, "In");
    const PDDOption* out = Named(p.ctx->drvDithers, "Out");
    // The matrix hangs on the option's extra pointer, so both the option and that pointer are
    // checked before the casts below.
    ASSERT_TRUE(in && in->extra && out && out->extra);
    EXPECT_EQ(static_cast<PDDMatrix*>(in->extra)->data[1], 8);
    EXPECT_EQ(static_cast<PDDMatrix*>(out->extra)->data[1], 6);
    // Shows that the matrix reader stops after 2 * 1 = 2 numbers and hands the next line back to
    // normal keyword reading.
    EXPECT_EQ(Text(p.ctx->plugIn), "P");
}

// The notices of likely mistakes: each kind at its file and line, told only
// to a caller that asks, and nothing the parse stores differs from a parse
// without them (the built block's stored form is the same).
TEST_F(PddReaderTest, NoticesNameEachMistakeAndChangeNothingStored) {
    const std::string inner = Write("papers.inc",
                                    "*PDD-VNO: papers\n"
                                    "*PageSize A4/A4: \"26\"\n"
                                    "*PaperDimension A4: \"595 842\"\n"
                                    "*ImageableArea A4: \"12 12 583 830\"\n"
                                    "*PaperFeed A4: Sideways\n");
    const std::string outer = WritePdd("mistakes.pdd",
                                       "*Product: \"M\"\n"                      // 2
                                       "*Include: \"papers.inc\"\n"             // 3
                                       "*PaperDimension A4: \"600 900\"\n"       // 4
                                       "*PaperDimension A4: \"600 900\"\n"       // 5: the same again
                                       "*DuplexDevice: Ture\n"                  // 6
                                       "*ScalingDevice: driver\n"               // 7
                                       "*Throughput: 3O\n"                      // 8
                                       "*FileVersion: \"1.00\n"                 // 9
                                       "*Resolution 300dpi/300 dpi: \"300\"\n"   // 10
                                       "*DefaultResolution: 600dpi\n"           // 11
                                       "*InputSlot Upper/Tray 1: one\n"         // 12
                                       "*InputSlot Upper/Top Tray: 1\n"         // 13
                                       "*DefaultInputSlot: Upper\n"             // 14
                                       "*DefaultOutputBin: Side\n"              // 15
                                       "*OutputBin Side/Side Bin: 2\n"          // 16: defined after its default
                                       "*DefaultMediaType: Glossy\n");          // 17
    struct Told {
        int kind;
        std::string file, keyword, value, outcome;
        int line, firstLine;
    };
    std::vector<Told> told;
    // The lambda captures nothing so that it can serve as a plain callback; the vector reaches it
    // through the user pointer. A null value or outcome is recorded as empty text, which keeps
    // std::string from being built from a null pointer.
    auto record = [](const PDDNotice& n, void* user) {
        static_cast<std::vector<Told>*>(user)->push_back(
            {n.kind, vn::ToUtf8(n.file), n.keyword, n.value ? n.value : "", n.outcome ? n.outcome : "",
             static_cast<int>(n.line), static_cast<int>(n.firstLine)});
    };
    // Runs the whole path from file to stored bytes, with or without the callback, in a fresh
    // context and a fresh block, so nothing carries over from one call to the next.
    auto stored = [&](bool notices) {
        HGLOBAL h = PDD_Startup();
        if (notices) PDD_SetNoticeCallback(h, record, &told);
        const std::u16string path = vn::test::U16(outer);
        EXPECT_EQ(PDD_ParseFile(h, path.c_str()), 0);
        HGLOBAL block = CFG_NewBlock();
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(block));
        // PDD_GetConfig finds the parsed data through this handle. It is set back to 0 before the
        // block is stored, since the handle belongs to this run's context and that context is shut
        // down below.
        hdr->hContext = h;
        EXPECT_TRUE(PDD_GetConfig(block));
        hdr->hContext = 0;
        std::vector<BYTE> bytes;
        EXPECT_TRUE(CFG_WriteStoredForm(hdr, bytes));
        GlobalUnlock(block);
        CFG_FreeBlock(block);
        PDD_Shutdown(h);
        return bytes;
    };
    // The run without a callback has to come first: told is filled by the second run, so its being
    // empty can be checked only here.
    const std::vector<BYTE> plain = stored(false);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(stored(true), plain);

    const Told expected[] = {
        {PDD_NOTE_FORM, inner, "PaperFeed", "Sideways", "read as an unknown feeding edge", 5, 0},
        {PDD_NOTE_REDEFINED, outer, "PaperDimension", "A4", "this line's value is used", 4, 3},
        {PDD_NOTE_FORM, outer, "DuplexDevice:", "Ture", "read as False", 6, 0},
        {PDD_NOTE_FORM, outer, "ScalingDevice:", "driver", "read as Printer", 7, 0},
        {PDD_NOTE_FORM, outer, "Throughput:", "3O", "read as 3", 8, 0},
        {PDD_NOTE_OPEN_QUOTE, outer, "FileVersion:", "", "the quoted text runs to the end of the line", 9, 0},
        {PDD_NOTE_FORM, outer, "InputSlot", "one", "sent as paper source 0", 12, 0},
        {PDD_NOTE_REDEFINED, outer, "InputSlot", "Upper",
         "this line's value is used; the first line's display name stays", 13, 12},
        {PDD_NOTE_UNDEFINED_DEFAULT, outer, "DefaultResolution:", "600dpi", "300dpi", 11, 0},
        {PDD_NOTE_UNDEFINED_DEFAULT, outer, "DefaultMediaType:", "Glossy", "", 17, 0},
    };
    ASSERT_EQ(told.size(), std::size(expected));
    for (size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(told[i].kind, expected[i].kind);
        EXPECT_EQ(told[i].file, expected[i].file);
        EXPECT_EQ(told[i].keyword, expected[i].keyword);
        EXPECT_EQ(told[i].value, expected[i].value);
        EXPECT_EQ(told[i].outcome, expected[i].outcome);
        EXPECT_EQ(told[i].line, expected[i].line);
        // Compared for redefinitions alone, as the 0 in the other rows merely fills the field.
        if (expected[i].kind == PDD_NOTE_REDEFINED) {
            EXPECT_EQ(told[i].firstLine, expected[i].firstLine);
        }
    }
}

}  // namespace

namespace {

// Many papers named by lines in any order land in one entry each, in the
// order each was first named: a size before its paper's PageSize line, the
// translation of a later line filling one that had none, the orientations'
// areas, CustomPageAlias and PagePixels finding a paper named long before,
// names equal over the 120 characters kept, and the same name in other case
// as another paper.
TEST_F(PddReaderTest, ManyPapersEachLineReachesItsOwnPaper) {
    constexpr int kPapers = 600;
    std::string body = "*Resolution 600dpi: \"600\"\n";
    // Every fourth paper (P0, P4, P8 and so on) starts without a translation, so that the later
    // PageSize lines have a gap to fill.
    for (int i = 0; i < kPapers; ++i)
        body += "*PageSize P" + std::to_string(i) + (i % 4 ? "/Paper " + std::to_string(i) : "") + ": \"" +
                std::to_string(i) + "\"\n";
    // Sizes last paper first; the first ten papers get their size only by
    // a size line before a PageSize line of their own names in lower case.
    for (int i = kPapers - 1; i >= 0; --i)
        body += "*PaperDimension P" + std::to_string(i) + ": \"" + std::to_string(100 + i) + " " +
                std::to_string(200 + i) + "\"\n";
    // This paper is first named by its size line, which has to create the entry; the PageSize line
    // then completes it instead of adding another.
    body += "*PaperDimension late: \"300 400\"\n*PageSize late/Late Paper: \"99\"\n";
    // Naming the paper again fills the missing translation and also replaces its value: P4 goes
    // from "4" to "1".
    for (int i = 0; i < kPapers; i += 4) body += "*PageSize P" + std::to_string(i) + "/Named Later: \"1\"\n";
    body += "*ImageableArea P7.port: \"1 2 90 180\"\n*ImageableArea P7.land: \"3 4 190 80\"\n";
    // The two names differ only in their 126th character, A or B. Once cut to 120 they are equal,
    // so the size line and the PageSize line have to meet in one entry.
    const std::string longName(125, 'L');
    body += "*PaperDimension " + longName + "A: \"500 600\"\n*PageSize " + longName + "B/Long: \"5\"\n";
    body += "*PageSize p5/Lower Case: \"6\"\n";
    body += "*CustomPageAlias: P512\n*PagePixels P300: 600dpi 1000 2000\n";
    PddParse p(WritePdd("many.pdd", body));
    EXPECT_TRUE(p.reports.empty()) << (p.reports.empty() ? "" : p.reports[0].message);
    // The three beyond kPapers are late, the long name and p5, at positions 600 to 602. The stored
    // count is checked against the list as well, since the two could drift apart.
    ASSERT_EQ(p.ctx->papers.count, kPapers + 3);
    ASSERT_EQ(ListSize(p.ctx->papers), kPapers + 3);
    for (int i = 0; i < kPapers; ++i) {
        SCOPED_TRACE(i);
        const PDDPaper* e = Nth(p.ctx->papers, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Text(e->name), "P" + std::to_string(i));
        // The position in the list follows the PageSize lines, even though the sizes were given in
        // reverse order.
        EXPECT_EQ(Text(e->trans), i % 4 ? "Paper " + std::to_string(i) : "Named Later");
        EXPECT_EQ(Text(e->value), i % 4 ? std::to_string(i) : "1");
        // Sizes are kept in 1/720 inch: ten times the points.
        EXPECT_EQ(e->width, static_cast<DWORD>(1000 + 10 * i));
        EXPECT_EQ(e->length, static_cast<DWORD>(2000 + 10 * i));
    }
    const PDDPaper* late = Nth(p.ctx->papers, kPapers);
    EXPECT_EQ(Text(late->name), "late");
    EXPECT_EQ(Text(late->trans), "Late Paper");
    EXPECT_EQ(late->width, 3000u);
    const PDDPaper* longPaper = Nth(p.ctx->papers, kPapers + 1);
    EXPECT_EQ(Text(longPaper->name), std::string(120, 'L'));
    EXPECT_EQ(Text(longPaper->trans), "Long");
    EXPECT_EQ(longPaper->width, 5000u);
    EXPECT_EQ(Text(Nth(p.ctx->papers, kPapers + 2)->name), "p5");
    const PDDPaper* p7 = Nth(p.ctx->papers, 7);
    EXPECT_EQ(p7->port[0], 10);
    // The landscape line begins 3 4, and the first stored number is 4 * 10 = 40 and not 30,
    // whereas portrait keeps its order with 1 * 10 = 10.
    EXPECT_EQ(p7->land[0], 40);  // the landscape area's numbers come in its own order
    // The alias has to point at the list's own entry, so addresses are compared and not names.
    EXPECT_EQ(p.ctx->custAlias, Nth(p.ctx->papers, 512));
}

}  // namespace
