// The PJL job header and the PCL document header, byte for byte, for a
// monochrome PCL 5e and a colour PCL 5eC printer at 600 dpi; the names and
// texts from outside that end up in PJL lines.
#include "job/jobcmds.h"
#include "jobcmds_support.h"

namespace vn::test {
namespace {

using namespace std::string_literals;

// The job header of the sample printer for a job "Report" on printer
// "Sample", portrait, 600 dpi; lang is the announced language name.
std::string JobHeader(const std::string& lang, const std::string& renderMode = "") {
    // renderMode is a whole line with its own line feed, or empty. It is spliced in between
    // orientation and resolution, so an empty one leaves no blank line behind.
    return "\x1b%-12345X@PJL\n"
           "@PJL COMMENT Brenvox " + lang + " Driver Version 7.0.0060 on WinXP\n"
           "@PJL COMMENT for Sample at 600 by 600 DPI\n"
           "@PJL COMMENT PDD Version: 1.00\n"
           "@PJL COMMENT Driver Release: 020702\n"
           "@PJL COMMENT Job Name: Report\n"
           "@PJL SET ORIENTATION = PORTRAIT\n" +
           renderMode + "@PJL SET RESOLUTION=600\n";
}

// The HP-GL/2 defaults with line cap 1, join 2 and miter limit 10 not yet
// known to the printer.
std::string HpglDefaults(bool colour) {
    // The s suffix makes the left side a std::string, because adding the literal to the const
    // char* chosen for colour would not compile. Only a colour job sets the pen colour and selects
    // pen 0, and the closing ESC%0A returns to PCL.
    return "\x1b%0BWU0LT0,10,1;LTPW0TR0CF2"s + (colour ? "PC0,0,0,0SP0" : "") +
           "LA1,1LA2,2LA3,10LO21DT\x03,1PP1\x1b%0A";
}

// Each id from 0 to 9 is first made the palette control ID, then the active palette is copied to
// it, so the two sequences of a pair must stay together.
std::string Palettes() {
    std::string s;
    for (int id = 0; id <= 9; ++id) s += "\x1b&p" + std::to_string(id) + "I\x1b&p6C";
    return s;
}

// The data holds zero bytes, so the s suffix is needed: a plain literal would end at the first
// one. The whole is 11 bytes, five of command and the six that "6W" announces.
const std::string kCid24 = "\x1b*v6W\x00\x03\x00\x08\x08\x08"s;

TEST_F(SampleJobTest, MonochromePcl5eHeaders) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    job->gs.outputMode = OUTMODE_UNKNOWN;  // as at every page start
    PDL_WriteJobHeader(job);
    EXPECT_EQ(Take(), JobHeader("PCL5e"));
    PDL_WriteDocHeader(job);
    // "\x1b" and "E" are separate literals because E is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(Take(), "@PJL ENTER LANGUAGE=PCL\n\x1b" "E\x1b%0A\x1b&u600D\x1b*t600R\x1b*c1F" + HpglDefaults(false) +
                          "\x1b&l1X");
    // The HP-GL/2 defaults switch the language on the way, so the recorded mode must agree with
    // the ESC%0A that ends them.
    EXPECT_EQ(job->gs.outputMode, OUTMODE_PCL);
}

TEST_F(SampleJobTest, ColourPcl5eCHeaders) {
    // Colour correction mode 0 with the "Vivid" colour map (index 0).
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E | DMPDL_COLOR);
    ASSERT_NE(job, nullptr);
    job->gs.outputMode = OUTMODE_UNKNOWN;
    PDL_WriteJobHeader(job);
    EXPECT_EQ(Take(), JobHeader("PCL5eC"));
    PDL_WriteDocHeader(job);
    // Beyond the monochrome header come four colour pieces, each at a fixed place: the image data
    // set-up before the units, the render algorithm after the resolution, the palettes ahead of
    // the HP-GL/2 defaults, and the pen inside them.
    EXPECT_EQ(Take(), "@PJL ENTER LANGUAGE=PCL\n\x1b" "E\x1b%0A" + kCid24 + "\x1b&u600D\x1b*t600R\x1b*t7J\x1b*c1F" +
                          Palettes() + HpglDefaults(true) + "\x1b&l1X");
}

TEST_F(SampleJobTest, GrayscaleColourJobAnnouncesItsRenderMode) {
    // Mode 0 with the PDD's grayscale map "Gray" (index 2).
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E | DMPDL_COLOR, u"Report",
                          [](DRIVERDEVMODE* dm) { dm->color.ccRecords[0].bColorMap = 2; });
    ASSERT_NE(job, nullptr);
    job->gs.outputMode = OUTMODE_UNKNOWN;
    PDL_WriteJobHeader(job);
    EXPECT_EQ(Take(), JobHeader("PCL5eC", "@PJL SET RENDERMODE = GRAYSCALE\n"));
    PDL_WriteDocHeader(job);
    const std::string doc = Take();
    // "@PJL ENTER LANGUAGE=PCL" with its line feed takes 24 bytes and the reset ESC E two more, so
    // the PCL switch starts at offset 26.
    EXPECT_EQ(doc.find("\x1b%0A\x1b&b1M" + kCid24), 26u) << "mono print right before the colour set-up";

    // A monochrome job never announces it, whatever its colour block says.
    job->devmode->wPDL = DMPDL_PCL5E;
    // The colour bit is cleared in the devmode of a job already open, while record 0 still names
    // the gray map. The header must therefore go by the language word as it stands when written.
    PDL_WriteJobHeader(job);
    EXPECT_EQ(Take().find("RENDERMODE"), std::string::npos);
}

// maps[i] goes into colour record i. With colour maps installed the number is an index into their
// list, where 2 is "Gray"; without them it is a colour-correction type, where 4 is gray.
struct GrayCase {
    const char* label;
    SHORT mode;
    BYTE maps[4];
    bool withMaps;  // the sample's colour maps, else none (colour-correction types)
    BOOL gray;
};
class AllGray : public SampleJobTest, public ::testing::WithParamInterface<GrayCase> {};

TEST_P(AllGray, ObjectClassesDecide) {
    const GrayCase& c = GetParam();
    // Replacing the sample's colour map block with an empty text removes the maps. Their order in
    // that block, Vivid 0, Natural 1, Gray 2, gives the index used by the cases with maps.
    HANDLE printer = c.withMaps ? InstallSample()
                                : InstallSample({{"*ColorMap Vivid/Vivid Colour: \"1\"\n"
                                                  "*ColorMap Natural/Natural Colour: \"2\"\n"
                                                  "*ColorMap Gray/Grayscale: \"3\"\n"
                                                  "*GrayscaleMap: Gray\n"
                                                  "*DefaultColorMap: Vivid\n",
                                                  ""}});
    _UMPDDATA* job = Open(printer, DMPDL_PCL5E | DMPDL_COLOR, u"Report", [&](DRIVERDEVMODE* dm) {
        dm->color.sCCMode = c.mode;
        for (int i = 0; i < 4; ++i) dm->color.ccRecords[i].bColorMap = c.maps[i];
    });
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(vn::job::DRVCC_AllObjectsGrayscale(job), c.gray);
}
// Mode 0 looks at record 0 alone: {1, 2, 2, 2} is colour although the rest are gray. Mode 1 looks
// at records 1 to 3 and skips record 0, so {0, 2, 2, 2} is gray. An index past the list, such as
// 40, and mode 2 both count as colour. The labels become test names, so they must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllGray,
    ::testing::Values(GrayCase{"Mode0GrayMap", 0, {2, 0, 0, 0}, true, TRUE},
                      GrayCase{"Mode0ColourMap", 0, {1, 2, 2, 2}, true, FALSE},
                      GrayCase{"Mode0MapBeyondTheList", 0, {40, 0, 0, 0}, true, FALSE},
                      GrayCase{"Mode1AllGray", 1, {0, 2, 2, 2}, true, TRUE},
                      GrayCase{"Mode1OneColour", 1, {2, 2, 0, 2}, true, FALSE},
                      GrayCase{"Mode0TypeFour", 0, {4, 0, 0, 0}, false, TRUE},
                      GrayCase{"Mode0TypeTwo", 0, {2, 4, 4, 4}, false, FALSE},
                      GrayCase{"Mode1TypesFour", 1, {0, 4, 4, 4}, false, TRUE},
                      GrayCase{"OtherMode", 2, {4, 4, 4, 4}, false, FALSE}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LanguageNames, ByPdlWord) {
    const std::pair<WORD, const char*> cases[] = {
        {0x0001, "PCL5"}, {0x0002, "PCL5e"},  {0x0004, "PCL6"},  {0x0008, "GDI"},  {0x0010, "PS"},
        {0x8001, "PCL5C"}, {0x8002, "PCL5eC"}, {0x8004, "PCL6C"}, {0x8008, "GDIC"}, {0x8010, "PSC"},
        {0xC002, "PCL5eC"}, {0x4001, "PCL5"},  {0x0020, "????"},  {0x0000, "????"}, {0x8003, "????"},
    };
    for (const auto& [pdl, name] : cases) EXPECT_STREQ(PJL_LanguageName(pdl), name) << std::hex << pdl;
}

TEST_F(SampleJobTest, NamesFromOutsideCannotBreakThePjlLines) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E, u"Bad\n@PJL SET COPIES=99\x1b" u"E\r");
    ASSERT_NE(job, nullptr);
    // A printer name (the devmode's copy of it) with line ends and an escape.
    const std::u16string printer = u"Ev\r\n@PJL\x1b\x7f\x85";
    // The field is cleared first because the copy brings eleven UTF-16 units and no terminator.
    std::memset(job->devmode->dm.dmDeviceName, 0, sizeof job->devmode->dm.dmDeviceName);
    std::memcpy(job->devmode->dm.dmDeviceName, printer.data(), printer.size() * 2);

    PDL_WriteJobHeader(job);
    const std::string header = Take();
    EXPECT_NE(header.find("@PJL COMMENT Job Name: Bad?@PJL SET COPIES=99?E?\n"), std::string::npos) << header;
    // Each control character becomes one question mark: CR and LF make the first two, ESC, DEL and
    // U+0085 the last three.
    EXPECT_NE(header.find("@PJL COMMENT for Ev??@PJL??? at 600 by 600 DPI\n"), std::string::npos) << header;
    const PdlParse parsed = ParsePdl(header);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    size_t lines = 0;
    for (const PdlToken& t : parsed.tokens) {
        if (t.kind != PdlKind::Pjl) continue;
        ++lines;
        // The injected command stays inside a comment.
        if (t.name.rfind("@PJL COMMENT ", 0) != 0) {
            // The job name rightly carries "COPIES" within its comment line, so only the other
            // lines are searched for it.
            EXPECT_EQ(t.name.find("COPIES"), std::string::npos) << t.name;
        }
    }
    EXPECT_EQ(lines, 8u) << "the start line, five comments, orientation and resolution";
}

TEST_F(SampleJobTest, OrientationTextIsWrittenLiterally) {
    // A "%" in the configuration's text reads no argument and prints as is.
    HANDLE printer = InstallSample({{"\"@PJL SET ORIENTATION = PORTRAIT\\n\"", "\"@PJL SET HOLD=%s%n%d%%\\n\""}});
    _UMPDDATA* job = Open(printer, DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(PJL_WriteOrient(job));
    // Used as a format, the text would turn "%%" into one sign and look for arguments; both signs
    // must come out.
    EXPECT_EQ(Take(), "@PJL SET HOLD=%s%n%d%%\n");
    // The landscape text for a landscape job; no line without a text.
    job->devmode->dm.dmOrientation = 2;
    PJL_WriteOrient(job);
    EXPECT_EQ(Take(), "@PJL SET ORIENTATION = LANDSCAPE\n");
    // 3 is neither portrait (1) nor landscape (2), so there is no text to write.
    job->devmode->dm.dmOrientation = 3;
    PJL_WriteOrient(job);
    EXPECT_EQ(Take(), "");
}

TEST_F(SampleJobTest, JobNameIsCutInsideItsBuffer) {
    const std::u16string longName(150, u'n');
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E, longName);
    ASSERT_NE(job, nullptr);
    PJL_WriteJobName(job);
    EXPECT_EQ(Take(), "@PJL COMMENT Job Name: " + std::string(99, 'n') + "\n");
    // Without a name there is no line.
    job->devmode->hJobName = 0;
    PJL_WriteJobName(job);
    EXPECT_EQ(Take(), "");

    EXPECT_STREQ(TStr2Str(nullptr), "");
    // The euro sign shows a real code page conversion: cutting U+20AC to its low byte would give
    // 0xAC, not 0x80.
    EXPECT_STREQ(TStr2Str(u"Caf\u00e9 \u20ac"), "Caf\xe9 \x80");
    // 99 characters is the most that fits: 99 pass whole and 100 lose the last, the same limit as
    // for the job name above.
    EXPECT_EQ(std::strlen(TStr2Str(std::u16string(99, u'x').c_str())), 99u);
    EXPECT_EQ(std::strlen(TStr2Str(std::u16string(100, u'x').c_str())), 99u);
}

TEST_F(SampleJobTest, WideTextIsWrittenAsTheCodePageMakesIt) {
    _UMPDDATA* job = Open(InstallSample(), DMPDL_PCL5E);
    ASSERT_NE(job, nullptr);
    const std::u16string text = u"\u20ac1\U0001F600.";
    // The smiley is a surrogate pair, so the text has five units but its byte count depends on the
    // conversion. That count is asked for here, with an explicit length so that no terminator is
    // included.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    ASSERT_TRUE(DevWriteTSTR2STR(job, text.data(), static_cast<LONG>(text.size())));
    const std::string out = Take();
    EXPECT_EQ(out.size(), static_cast<size_t>(bytes));
    EXPECT_EQ(out.front(), '\x80');
    EXPECT_EQ(out.back(), '.');
    EXPECT_EQ(out.find('\0'), std::string::npos) << "nothing beyond what the conversion made";
    // A zero length and a null text both report failure, and neither may write a byte.
    EXPECT_FALSE(DevWriteTSTR2STR(job, text.data(), 0));
    EXPECT_FALSE(DevWriteTSTR2STR(job, nullptr, 3));
    EXPECT_EQ(Take(), "");
}

TEST(PdlReader, LabelTerminatorIsALiteralByte) {
    // DT takes the byte after it as the terminator itself, here 0x03, and ",1" is its second
    // parameter. PP1 must then be read as an instruction of its own.
    const PdlParse p = ParsePdl("\x1b%0BLO21DT\x03,1PP1\x1b%0A");
    EXPECT_TRUE(p.errors.empty()) << p.errors.front();
    EXPECT_EQ(CountOf(p.tokens, "DT\x03,1;"), 1u);
    EXPECT_EQ(CountOf(p.tokens, "PP1;"), 1u);
}

}  // namespace
}  // namespace vn::test
