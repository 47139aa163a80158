// Keyword handlers: value forms, defaults, extra records and the two
// after-parse steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdd_support.h"

using vn::test::Named;
using vn::test::Nth;
using vn::test::PddParse;
using vn::test::PddTest;
using vn::test::Text;

namespace {

// Runs short PDD texts through the parser and checks what ends up in the parse context and in the
// list of reports. The tests hand Parse a body, which goes to a file behind the tag line; the
// PddParse that comes back gives access to the context and reports and has to stay alive while
// pointers into them are used. Lines take effect from top to bottom, so many bodies repeat a
// keyword or change the order to show which line wins. Entries are then looked up by name or by
// position in their list.
class PddKeywordTest : public PddTest {
protected:
    // Parses a PDD of the tag line and `body`.
    std::unique_ptr<PddParse> Parse(const std::string& body) {
        return std::make_unique<PddParse>(WritePdd("k.pdd", body));
    }
};

// An empty body leaves just what the parser fills in by itself, so a changed default shows up here
// first.
TEST_F(PddKeywordTest, DefaultsOfEveryParse) {
    auto p = Parse("");
    const PDDContext* c = p->ctx;
    // The whole flag word is compared, not single bits: a flag newly switched on by default fails
    // here until it is added to the list.
    EXPECT_EQ(c->flags, PDDF_LOCK_BOOKLET | PDDF_LOCK_ZOOM | PDDF_LOCK_FITTOSIZE | PDDF_LOCK_NUP |
                            PDDF_SCALING_DRIVER | PDDF_TRANSLATION_DRIVER | PDDF_RESTRICT_CLIENT);
    EXPECT_EQ(c->langId, 9);
    EXPECT_EQ(c->nonEnglish, 0);
    EXPECT_EQ(c->fontPitch, 12);
    EXPECT_EQ(c->throughput, 6u);
    EXPECT_EQ(Text(c->insKey), "Insertion");
    // Stops the test on a wrong count, because the entries at 0 and 13, the first and last of 14,
    // are dereferenced below.
    ASSERT_EQ(c->insCodes.count, 14);
    EXPECT_EQ(Text(Nth(c->insCodes, 0)->name), "NormalPage");
    EXPECT_EQ(Text(Nth(c->insCodes, 0)->value), "00");
    EXPECT_EQ(Text(Nth(c->insCodes, 13)->name), "BlankDummy");
    EXPECT_EQ(Text(Nth(c->insCodes, 13)->value), "E1");
    EXPECT_EQ(c->pdlWord, 0);
    EXPECT_EQ(c->language, 0u);
}

// Several flags here are on by default, so their rows with false show a line clearing a bit. For
// bits that start off, a first line sets the bit and a second one clears it. The Dithering row
// with Both and then Printer expects both bits: the later line does not take the driver bit away.
TEST_F(PddKeywordTest, FlagKeywords) {
    struct Case {
        std::string line;
        // May combine several bits. A true row needs all of them on, a false row all of them off.
        DWORD bit;
        bool set;
    } cases[] = {
        {"*ApplyButtonInApps: TRUE", PDDF_APPLY_APPS, true},
        {"*ApplyButtonInPrinters: true", PDDF_APPLY_PRINTERS, true},
        {"*Collate: True", PDDF_COLLATE, true},
        {"*DuplexDevice: True", PDDF_DUPLEX, true},
        {"*EnableTextClipping: True", PDDF_TEXT_CLIP, true},
        {"*HideROMFonts: True", PDDF_HIDE_ROM_FONTS, true},
        {"*StapleDevice: True", PDDF_STAPLER, true},
        {"*LockPaperBindmrgns: True", PDDF_LOCK_BINDMRGNS, true},
        {"*LockPaperBooklet: False", PDDF_LOCK_BOOKLET, false},
        {"*LockPaperZoom: no", PDDF_LOCK_ZOOM, false},
        {"*LockPaperFittosize: False", PDDF_LOCK_FITTOSIZE, false},
        {"*LockPaperNUP: False", PDDF_LOCK_NUP, false},
        {"*RestrictClientSettings: False", PDDF_RESTRICT_CLIENT, false},
        {"*ScalingDevice: driver", PDDF_SCALING_DRIVER, false},  // "Driver" is compared exactly
        {"*ScalingDevice: Driver", PDDF_SCALING_DRIVER, true},
        {"*TranslationDevice: Printer", PDDF_TRANSLATION_DRIVER, false},
        {"*LandscapeOrientation: Minus90", PDDF_LAND_MINUS90, true},
        {"*LandscapeOrientation: Minus90\n*LandscapeOrientation: Any", PDDF_LAND_MINUS90, false},
        {"*DefaultDithering: Printer", PDDF_DEFDITHER_PRINTER, true},
        {"*DefaultDithering: Printer\n*DefaultDithering: Driver", PDDF_DEFDITHER_PRINTER, false},
        {"*StapleDirection Bin: FromTop", PDDF_STAPLER, true},
        {"*FillTraps: Driver", PDDF_FILLTRAPS_DRIVER | PDDF_LOADBALANCE, true},
        {"*StrokeTraps: \"Driver\"", PDDF_STROKETRAPS_DRIVER | PDDF_LOADBALANCE, true},
        {"*RasterRotation: Printer", PDDF_LOADBALANCE, true},
        {"*RasterRotation: Driver\n*RasterRotation: Printer", PDDF_RASTROT_DRIVER, false},
        {"*Dithering: Both\n*Dithering: Printer", PDDF_DITHER_PRINTER | PDDF_DITHER_DRIVER, true},
        {"*Dithering: Driver", PDDF_DITHER_DRIVER, true},
        {"*Dithering: Driver", PDDF_DITHER_PRINTER, false},
    };
    for (const Case& c : cases) {
        // The rows hold no final line end, so it is added here; rows with two lines carry just the
        // inner one.
        auto p = Parse(c.line + "\n");
        // Holds for unmatched values as well: "driver" in lower case clears the scaling flag
        // without a report.
        EXPECT_TRUE(p->reports.empty()) << c.line;
        // Masking first keeps the default flags out of the comparison. For FillTraps the result
        // must equal both bits together, so one of the two alone fails.
        EXPECT_EQ(p->ctx->flags & c.bit, c.set ? c.bit : 0u) << c.line;
    }
}

TEST_F(PddKeywordTest, SingleValues) {
    auto p = Parse(
        "*FileVersion: \"2.5\"\n*Product: \"Varno Test 1\"\n*PlugIn: VNPLUG.DLL extra\n*ADSRenderer: ADS\n"
        "*DefaultFontPitch: 266\n*Throughput: \"45\"\n*ColorDevice: true\n*InsertSheetKey:   \"@PJL SET KEY\"  \n");
    EXPECT_TRUE(p->reports.empty());
    EXPECT_EQ(Text(p->ctx->version), "2.5");
    EXPECT_EQ(Text(p->ctx->model), "Varno Test 1");
    // An unquoted value of this keyword ends at the first blank, so "extra" is dropped without a
    // report.
    EXPECT_EQ(Text(p->ctx->plugIn), "VNPLUG.DLL");
    EXPECT_EQ(Text(p->ctx->renderer), "ADS");
    // 266 is 256 + 10, so the low byte is 10.
    EXPECT_EQ(p->ctx->fontPitch, 10);  // 266 kept in 8 bits
    EXPECT_EQ(p->ctx->throughput, 45u);
    EXPECT_EQ(p->ctx->colorDevice, 3u);
    // Three blanks before the quote and two after it do no harm here, while the blanks inside the
    // quotes belong to the value.
    EXPECT_EQ(Text(p->ctx->insKey), "@PJL SET KEY");
}

// The blanks between the colon and a quoted value.
TEST_F(PddKeywordTest, QuotedValueSpacing) {
    // The temporary parse lives until the end of the full expression, so its context still exists
    // while the text is read.
    EXPECT_EQ(Text(Parse("*FileVersion: \"1.0\"\n")->ctx->version), "1.0");
    // Only one blank is passed over for this keyword. The second one starts the value, which then
    // ends at the opening quote.
    EXPECT_EQ(Text(Parse("*FileVersion:  \"1.0\"\n")->ctx->version), " ");  // the field is the blank
    {
        // Quoted after a skip: one or more characters before the quote.
        auto p = Parse("*PaperDimension A4:    \"595 842\"\n*PaperDimension B5: \"516 729\"\n");
        EXPECT_TRUE(p->reports.empty());
        // Sizes are stored in tenths of the unit used in the PDD: 595 becomes 5950, and 729 below
        // becomes 7290.
        EXPECT_EQ(Named(p->ctx->papers, "A4")->width, 5950u);
        EXPECT_EQ(Named(p->ctx->papers, "B5")->length, 7290u);
    }
    {
        // Forms that trim accept any number of blanks.
        auto p = Parse("*PageSize A4:      \"26\"   \n*Environment Key:\t\t value \n");
        EXPECT_EQ(Text(p->ctx->papers.first->value), "26");
        EXPECT_EQ(Text(p->ctx->env.first->value), "value");
    }
}

TEST_F(PddKeywordTest, TranslationsAndOptionNames) {
    auto p = Parse(
        "*PageSize Letter/\"US Letter\": \"2\"\n"
        "*PageSize A4/  A4 Paper  : \"26\"\n"
        "*PaperDimension A4/Another Name: \"595 842\"\n"
        "*PageSize Exec: \"1\"\n"
        "*PaperFeed Exec/Executive: Sideways\n"
        "*ColorMap \"Vivid/Vivid Colour\": \"1\"\n");
    EXPECT_TRUE(p->reports.empty());
    const PDDContext* c = p->ctx;
    // Six lines give three papers, since PaperDimension and PaperFeed find the entry that PageSize
    // made under the same name, with or without a translation on the line.
    ASSERT_EQ(c->papers.count, 3);
    // The quotes around a translation are taken off; for A4 below, the blanks around it are.
    EXPECT_EQ(Text(Named(c->papers, "Letter")->trans), "US Letter");
    EXPECT_EQ(Text(Named(c->papers, "A4")->trans), "A4 Paper");  // a later translation does not replace it
    EXPECT_EQ(Text(Named(c->papers, "Exec")->trans), "Executive");  // an entry without one takes it
    // Sideways is kept as -1.
    EXPECT_EQ(Named(c->papers, "Exec")->feed, -1);
    // Here one pair of quotes encloses both parts, and the text is still split at the slash inside
    // it.
    EXPECT_EQ(Text(c->colorMaps.first->name), "Vivid");
    EXPECT_EQ(Text(c->colorMaps.first->trans), "Vivid Colour");
}

TEST_F(PddKeywordTest, ImageableAreaOrientationSuffixes) {
    auto p = Parse(
        "*PaperDimension P: \"612 792\"\n"
        "*ImageableArea P: \"1 2 3 4\"\n"
        "*PaperDimension Q: \"612 792\"\n"
        "*ImageableArea Q.PORT: \"1 2 3 4\"\n"
        "*ImageableArea Q.landscape: \"5 6 70 80\"\n"
        "*ImageableArea R.bottom: \"1 2 3 4\"\n");
    ASSERT_EQ(p->reports.size(), 1u);  // the R line
    EXPECT_EQ(p->reports[0].line, 7);
    const PDDContext* c = p->ctx;
    EXPECT_EQ(c->papers.count, 2);  // R is not added
    // After the conversion to origin and size.
    const PDDPaper* P = Named(c->papers, "P");
    // The corners 10, 20, 30, 40 become an origin and a size: 30 - 10 = 20 and 40 - 20 = 20.
    EXPECT_EQ(std::vector<LONG>(P->port, P->port + 4), (std::vector<LONG>{10, 20, 20, 20}));
    // A name without a suffix fills the landscape area too, with the same numbers and no exchange
    // of x and y.
    EXPECT_EQ(std::vector<LONG>(P->land, P->land + 4), (std::vector<LONG>{10, 20, 20, 20}));
    const PDDPaper* Q = Named(c->papers, "Q");
    // The suffix is matched in upper case too, and the later landscape line leaves the portrait
    // area alone.
    EXPECT_EQ(std::vector<LONG>(Q->port, Q->port + 4), (std::vector<LONG>{10, 20, 20, 20}));
    // Landscape: x origin = lower-left y, y origin = lower-left x, then
    // upper-right y and upper-right x.
    EXPECT_EQ(std::vector<LONG>(Q->land, Q->land + 4), (std::vector<LONG>{60, 50, 800 - 60, 700 - 50}));
}

TEST_F(PddKeywordTest, ZeroOriginOrZeroSizeStopsTheImageableConversion) {
    // The papers are walked in the order of their lines, so the position of B decides the result:
    // A comes before it and C after it.
    auto p = Parse(
        "*PaperDimension A: \"612 792\"\n*ImageableArea A: \"12 12 600 780\"\n"
        "*PaperDimension B: \"612 792\"\n*ImageableArea B: \"0 0 612 792\"\n"
        "*PaperDimension C: \"612 792\"\n*ImageableArea C: \"12 12 600 780\"\n");
    const PDDContext* c = p->ctx;
    // 6000 - 120 = 5880, the width between the corners.
    EXPECT_EQ(Named(c->papers, "A")->port[2], 5880);  // converted
    EXPECT_EQ(Named(c->papers, "B")->port[2], 6120);  // still corners
    EXPECT_EQ(Named(c->papers, "C")->port[2], 6000);  // after the stop: still corners
    // Z comes first in the list, so the walk ends before it reaches A.
    auto q = Parse("*PageSize Z: \"1\"\n*PaperDimension A: \"612 792\"\n*ImageableArea A: \"12 12 600 780\"\n");
    EXPECT_EQ(Named(q->ctx->papers, "A")->port[2], 6000);  // Z has no size: nothing converted
}

TEST_F(PddKeywordTest, CustomPaper) {
    auto p = Parse(
        "*CustomPageSize Custom/Custom Size: \"100 200 600 900\"\n"
        "*DefaultCustomPageSize: \"300 400\"\n"
        "*CustomPageSize Second: \"10 20 60 90\"\n"
        "*CustomPageMargins: \"1 2 3 4\"\n");
    EXPECT_TRUE(p->reports.empty());
    const PDDContext* c = p->ctx;
    const PDDPaper* first = Named(c->papers, "Custom");
    const PDDPaper* second = Named(c->papers, "Second");
    ASSERT_TRUE(first && second);
    // Each CustomPageSize line makes its own paper, and the context points to the latest one.
    EXPECT_EQ(c->custPaper, second);
    // The default size line comes after this paper was made and still changes it: 300 replaces the
    // minimum width of 100, in tenths 3000.
    EXPECT_EQ(first->width, 3000u);
    EXPECT_EQ(first->length, 4000u);
    // The second custom paper takes the default size as its size.
    EXPECT_EQ(second->width, 3000u);
    EXPECT_EQ(second->length, 4000u);
    EXPECT_EQ(c->custMinW, 100);
    EXPECT_EQ(c->custMaxL, 900);
    // Margins are kept in tenths as well, so 1 becomes 10 and 4 becomes 40.
    EXPECT_EQ(c->custLeft, 10);
    EXPECT_EQ(c->custBottom, 40);
    // Margins give the imageable corners from the default size. They stay
    // corners: the first custom paper, whose area was made before there were
    // margins, has a zero origin and stops the conversion.
    EXPECT_EQ(std::vector<LONG>(second->port, second->port + 4), (std::vector<LONG>{10, 20, 3000 - 30, 4000 - 40}));
    EXPECT_EQ(first->port[0], 0);
    // Without a default size the size is the minimum one.
    auto q = Parse("*CustomPageSize C: \"100 200 600 900\"\n");
    EXPECT_EQ(q->ctx->papers.first->width, 1000u);
    EXPECT_EQ(q->ctx->papers.first->length, 2000u);
}

TEST_F(PddKeywordTest, LanguageLevelsAndVersions) {
    // A level is read in the light of the PrinterLanguage line before it. The language alone
    // leaves the word at 0, and a level without a language leaves it at 0 and gives a report. An
    // unknown level after a good one, as 9x9 after 1x1, changes nothing and is not reported.
    struct Case {
        std::string body;
        LONG pdl;
        int reports;
    } cases[] = {
        {"*PrinterLanguage: pcl5\n*LanguageLevel: 5e\n", 2, 0},
        {"*PrinterLanguage: pcl5\n", 0, 0},
        {"*PrinterLanguage: PCL5\n*LanguageLevel: 5C\n", 0x8001, 0},
        {"*PrinterLanguage: pcl5\n*LanguageLevel: 5ec\n", 0x8002, 0},
        {"*PrinterLanguage: pclxl\n*LanguageLevel: xlc\n", 0x8004, 0},
        {"*PrinterLanguage: pcl6\n*LanguageLevel: 6\n", 4, 0},
        {"*PrinterLanguage: gdi\n*LanguageLevel: 3x8\n", 0x8008, 0},
        {"*PrinterLanguage: gdi\n*LanguageLevel: 1x1\n*LanguageLevel: 9x9\n", 8, 0},
        {"*PrinterLanguage: ps\n*LanguageLevel: ps3c\n", 0x8010, 0},
        {"*PrinterLanguage: ps\n*LanguageLevel: ps2\n", 0, 0},
        {"*LanguageLevel: 5c\n", 0, 1},
    };
    for (const Case& c : cases) {
        auto p = Parse(c.body);
        EXPECT_EQ(p->ctx->pdlWord, c.pdl) << c.body;
        EXPECT_EQ(static_cast<int>(p->reports.size()), c.reports) << c.body;
    }
    auto p = Parse("*LanguageVersion: \"german\"\n");
    // Language names match in any case: "german" here and "ENGLISH" below are both found.
    EXPECT_EQ(p->ctx->langId, 7);
    EXPECT_EQ(p->ctx->nonEnglish, 1);
    EXPECT_TRUE(p->ctx->flags & PDDF_NON_ENGLISH);
    auto q = Parse("*LanguageVersion: \"Swedish\"\n*LanguageVersion: \"ENGLISH\"\n");
    // The second line undoes the first completely: the id goes back to 9 and the flag is cleared
    // again, not just left as the Swedish line set it.
    EXPECT_EQ(q->ctx->langId, 9);
    EXPECT_FALSE(q->ctx->flags & PDDF_NON_ENGLISH);
    auto r = Parse("*LanguageVersion: \"Czech\"\n*LanguageVersion: \"Portuguese\"\n");
    // Between two languages other than English the last line wins as well.
    EXPECT_EQ(r->ctx->langId, 22);
}

TEST_F(PddKeywordTest, Resolutions) {
    auto p = Parse(
        "*Resolution 600dpi/600 dpi: \"6\"\n*Resolution 600x1200dpi: \"x\"\n*DefaultResolution: 300dpi\n"
        "*Resolution 150: \n");
    const PDDContext* c = p->ctx;
    // Three entries come from Resolution lines; the fourth, 300dpi, is added by DefaultResolution
    // because no line had listed it.
    ASSERT_EQ(c->res.count, 4);
    EXPECT_EQ(Named(c->res, "600dpi")->xres, 600);
    // One number in the name stands for both axes. The numbers come from the name, not from the
    // value: the next entry has the value "x" and still gets 600 and 1200.
    EXPECT_EQ(Named(c->res, "600dpi")->yres, 600);
    EXPECT_EQ(Text(Named(c->res, "600dpi")->value), "6");
    EXPECT_EQ(Named(c->res, "600x1200dpi")->xres, 600);
    EXPECT_EQ(Named(c->res, "600x1200dpi")->yres, 1200);
    EXPECT_EQ(c->res.def, Named(c->res, "300dpi"));
    EXPECT_EQ(Named(c->res, "300dpi")->xres, 300);
    EXPECT_EQ(Named(c->res, "150")->xres, 0);  // no "d" or "x" in the name
}

TEST_F(PddKeywordTest, ListKeywordsAndTheirExtras) {
    // Most lists here get an entry from an ordinary line and another one from a default or extra
    // line, to show that such lines add a missing name or find an existing one.
    auto p = Parse(
        "*InputSlot Upper/Tray 1: 1\n*InputSlot Manual:\n*DefaultInputSlot: Lower\n*DefaultInputSlot: unknown\n"
        "*OutputBin Top/Face Down: 1\n*PageStackOrder  Rear: Reverse\n*StapleDirection Top: FromBottom  \n"
        "*DefaultOutputBin: Top\n"
        "*MediaType Glossy/Glossy Paper: Media \"2\"\n*DefaultMediaType: Glossy\n"
        "*Orientation Portrait/Upright: \"@PJL SET ORIENTATION=PORTRAIT\\n rest\"\n"
        "*Orientation Landscape: \"@PJL SET ORIENTATION=LANDSCAPE\"\n"
        "*ColorMap Vivid: \"1\"\n*ColorMap Gray: \"2\"\n*GrayscaleMap: Gray\n*DefaultColorMap: Natural\n"
        "*ColorSpace sRGB: \"0\"\n*DefaultColorSpace: sRGB\n"
        "*PrinterDither Photo: \"1\"\n*DefaultPrinterDither: Text  \n"
        "*Environment Job Name: \"VN\"\n"
        "*InsertSheetCode blankfrontcover: \"31\"\n*InsertSheetCode Odd: \"77\"\n");
    ASSERT_EQ(p->reports.size(), 1u);  // "Odd" is no page type
    const PDDContext* c = p->ctx;
    // Upper and Manual are listed, Lower is added by the default line, and "unknown" adds no
    // entry.
    ASSERT_EQ(c->trays.count, 3);
    EXPECT_EQ(Text(Named(c->trays, "Upper")->value), "1");
    // A line with nothing after the colon still makes an entry, with an empty value.
    EXPECT_EQ(Named(c->trays, "Manual")->value.len, 0);
    EXPECT_EQ(c->trays.def, Named(c->trays, "Lower"));  // "unknown" leaves the default alone
    // Rear has no OutputBin line; PageStackOrder adds it. StapleDirection finds Top, which is
    // there already.
    ASSERT_EQ(c->bins.count, 2);
    // The extra pointer is untyped and the list it hangs on decides the cast: bin flags here, gray
    // marks on colour maps, matrices on driver dithers, pixel counts on page pixels.
    EXPECT_EQ(static_cast<PDDBinFlags*>(Named(c->bins, "Rear")->extra)->flags, kBinReverseStack);
    EXPECT_EQ(static_cast<PDDBinFlags*>(Named(c->bins, "Top")->extra)->flags, kBinStapleBottom);
    EXPECT_EQ(c->bins.def, Named(c->bins, "Top"));
    // The word before the quote is passed over and the quoted part is the value.
    EXPECT_EQ(Text(c->media.first->value), "2");
    EXPECT_EQ(c->media.def, c->media.first);
    // The PDD holds a backslash and an n, which the parser turns into one line feed; " rest"
    // behind it is lost.
    EXPECT_EQ(Text(c->pjlPortrait), "@PJL SET ORIENTATION=PORTRAIT\n");  // cut after the line feed
    EXPECT_EQ(Text(c->pjlLandscape), "@PJL SET ORIENTATION=LANDSCAPE");
    EXPECT_EQ(c->colorMaps.count, 3);
    // Entries without an extra record hold null, so the pointer has to be tested before it is used
    // on unknown input.
    EXPECT_EQ(Named(c->colorMaps, "Vivid")->extra, nullptr);
    EXPECT_EQ(static_cast<PDDGrayMark*>(Named(c->colorMaps, "Gray")->extra)->gray, 1);
    EXPECT_EQ(c->colorMaps.def, Named(c->colorMaps, "Natural"));
    EXPECT_EQ(c->colorSpaces.def, c->colorSpaces.first);
    // Photo is listed, Text is added by the default line with its trailing blanks removed.
    EXPECT_EQ(c->prnDithers.count, 2);
    EXPECT_EQ(c->prnDithers.def, Named(c->prnDithers, "Text"));
    EXPECT_EQ(Text(c->env.first->name), "Job Name");
    EXPECT_EQ(Text(c->env.first->value), "VN");
    // The 14 built-in codes plus the two names from this body.
    EXPECT_EQ(c->insCodes.count, 16);
    EXPECT_EQ(Text(Named(c->insCodes, "blankfrontcover")->value), "31");
    EXPECT_EQ(Named(c->insCodes, "Odd")->value.len, 0);  // the entry stays without code
}

// Environment entries are found by their stored name: a name that comes
// again sets the value of its first entry, names differ in case, and names
// cut to the same stored length are one entry. A long list keeps the order
// of its first lines, also after lines that name an entry again.
TEST_F(PddKeywordTest, EnvironmentEntriesByName) {
    // Five characters over the stored length, so this name and the one with XYZ behind it agree in
    // everything that is kept.
    const std::string longName(kPddTextMax + 5, 'N');
    std::string body = "*Environment Memory: \"64\"\n*Environment memory: \"32\"\n"
                       "*Environment " + longName + ": \"first\"\n"
                       "*Environment " + longName + "XYZ: \"cut\"\n";
    for (int i = 0; i < 3000; ++i) body += "*Environment Key" + std::to_string(i) + ": \"" + std::to_string(i) + "\"\n";
    // Names every seventh key again, beginning with Key0, after all of them are in the list.
    for (int i = 0; i < 3000; i += 7) body += "*Environment Key" + std::to_string(i) + ": \"again\"\n";
    body += "*Environment Memory: \"128\"\n*Environment Last: \"end\"\n";
    auto p = Parse(body);
    const PDDContext* c = p->ctx;
    // Memory, memory and the long name, then the 3000 keys, then Last.
    ASSERT_EQ(c->env.count, 3 + 3000 + 1);
    // Collected in one walk so that the checks below can go by index.
    std::vector<const PDDEnvironment*> entries;
    for (const PDDEnvironment* e = c->env.first; e; e = e->next) entries.push_back(e);
    // The count has to agree with the links before the indexes up to 3002 are used.
    ASSERT_EQ(entries.size(), static_cast<size_t>(c->env.count));
    EXPECT_EQ(Text(entries[0]->name), "Memory");
    // The line with 128 stands near the end of the body, yet the entry keeps its first place.
    EXPECT_EQ(Text(entries[0]->value), "128");
    EXPECT_EQ(Text(entries[1]->name), "memory");
    EXPECT_EQ(Text(entries[1]->value), "32");
    EXPECT_EQ(Text(entries[2]->name), longName.substr(0, kPddTextMax));
    EXPECT_EQ(Text(entries[2]->value), "cut");
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        // Ends the test at the first name out of place, since the keys after it would probably
        // fail too.
        ASSERT_EQ(Text(entries[3 + i]->name), "Key" + std::to_string(i));
        EXPECT_EQ(Text(entries[3 + i]->value), i % 7 == 0 ? "again" : std::to_string(i));
    }
    EXPECT_EQ(Text(entries.back()->name), "Last");
}

TEST_F(PddKeywordTest, FontsDownloadsAndDitherDefaults) {
    auto p = Parse(
        "*FontMapping: ForceROM\n*FontMapping: Weird\n*DefaultFontMapping: usersub\n"
        "*DownloadMethod: Bitmap\n*DefaultDownloadMethod: Outline\n"
        "*DriverDither: MS_Fine\n*DriverDither: Mine\n*DefaultDriverDither: MS_Fine\n"
        "*DefaultPrinterDither: Photo\n");
    EXPECT_EQ(p->reports.size(), 2u);  // Weird, Mine
    const PDDContext* c = p->ctx;
    // ForceROM, Weird, and usersub, which the default line adds. A report therefore does not mean
    // that the line left no entry.
    EXPECT_EQ(c->fontMaps.count, 3);  // the illegal name stays
    EXPECT_EQ(c->fontMaps.def, Named(c->fontMaps, "usersub"));
    EXPECT_EQ(c->downloads.def, Named(c->downloads, "Outline"));
    EXPECT_EQ(c->drvDithers.count, 2);
    EXPECT_EQ(c->drvDithers.def, Named(c->drvDithers, "MS_Fine"));  // the printer default leaves it

    // A built-in not yet listed is added; an unknown name clears the default.
    auto q = Parse("*DefaultDriverDither: VNO_Gray64\n");
    EXPECT_TRUE(q->reports.empty());
    // The default line alone put the name in the list, so the default points to a real entry.
    EXPECT_EQ(Text(q->ctx->drvDithers.def->name), "VNO_Gray64");
    auto r = Parse("*DriverDither: VNO_Fine\n*DefaultDriverDither: VNO_Fine\n*DefaultDriverDither: Other\n");
    EXPECT_EQ(r->reports.size(), 1u);
    // The second default line removes the default that the first one had set, instead of leaving
    // it.
    EXPECT_EQ(r->ctx->drvDithers.def, nullptr);
    auto s = Parse("*PrinterDither P: \"1\"\n*DefaultPrinterDither: P\n*DefaultDriverDither: MS_None\n");
    // The reverse of the check above: a driver default leaves the printer default alone.
    EXPECT_EQ(s->ctx->prnDithers.def, s->ctx->prnDithers.first);
}

TEST_F(PddKeywordTest, HalftoneMatrices) {
    // Counts and cells are read as one run of tokens that goes on over line ends. The body uses
    // the name Two twice, with matrices of different size, to show the replacement.
    auto p = Parse(
        "*CustomDriverDither Two: 2 2\n 10 20\n  30 0x1FF\n"
        "*CustomDriverDither Hex/Hex Screen: 0 0X1 0 0x3\n 0xAb 0xcD 0 junk 99\n"
        "*CustomDriverDither Two: 1 1 0x7\n");
    EXPECT_TRUE(p->reports.empty());
    const PDDContext* c = p->ctx;
    ASSERT_EQ(c->drvDithers.count, 2);
    const auto* two = static_cast<PDDMatrix*>(Named(c->drvDithers, "Two")->extra);
    ASSERT_NE(two, nullptr);  // the second line with this name replaced the matrix
    EXPECT_EQ(two->rows, 1);
    EXPECT_EQ(two->columns, 1);
    EXPECT_EQ(two->data[0], 7);
    // Zero counts are skipped; hexadecimal in either case; decimal by atoi.
    const auto* hex = static_cast<PDDMatrix*>(Named(c->drvDithers, "Hex")->extra);
    ASSERT_NE(hex, nullptr);
    // The tokens 0 0X1 0 0x3 give 1 row and 3 columns, so three cells are read and the text left
    // on the line is ignored without a report.
    EXPECT_EQ(hex->rows, 1);
    EXPECT_EQ(hex->columns, 3);
    EXPECT_EQ(hex->data[0], 0xAB);
    EXPECT_EQ(hex->data[1], 0xCD);
    EXPECT_EQ(hex->data[2], 0);

    // The first matrix again, without the line that replaced it above, so that its cells can be
    // seen.
    auto q = Parse("*CustomDriverDither Two: 2 2\n 10 20\n  30 0x1FF\n");
    const auto* m = static_cast<PDDMatrix*>(q->ctx->drvDithers.first->extra);
    ASSERT_NE(m, nullptr);
    // Cells are stored in reading order, one byte each: 0x1FF keeps its low byte 0xFF.
    EXPECT_EQ(std::vector<BYTE>(m->data, m->data + 4), (std::vector<BYTE>{10, 20, 30, 0xFF}));
}

TEST_F(PddKeywordTest, IncompleteMatrixIsDroppedButTheDitherStays) {
    // Two rows of two need four cells, but only two numbers come before the next keyword line.
    auto p = Parse("*CustomDriverDither Broken: 2 2\n 1 2\n*Product: \"After\"\n*PlugIn: P\n");
    ASSERT_EQ(p->reports.size(), 1u);
    EXPECT_EQ(p->reports[0].code, 5);
    ASSERT_EQ(p->ctx->drvDithers.count, 1);
    EXPECT_EQ(p->ctx->drvDithers.first->extra, nullptr);
    EXPECT_EQ(p->ctx->model.len, 0);  // the keyword line inside the matrix was taken by it
    // Normal reading goes on with the line after the one that was taken.
    EXPECT_EQ(Text(p->ctx->plugIn), "P");
}

TEST_F(PddKeywordTest, PagePixelsRecords) {
    // The second PagePixels line gives landscape counts only, one of them 0, so three of its four
    // counts have to be worked out.
    auto p = Parse(
        "*Resolution 600dpi: \"6\"\n*Resolution 600x1200dpi: \"12\"\n"
        "*PaperDimension L: \"612 792\"\n*ImageableArea L: \"12 12 600 780\"\n"
        "*PagePixels L: 600dpi 4900 6400\n"
        "*PagePixels L.land: 600x1200dpi 0 17\n");
    EXPECT_TRUE(p->reports.empty());
    const PDDContext* c = p->ctx;
    ASSERT_EQ(c->pagePixels.count, 2);
    const auto* a = static_cast<PDDPagePixels*>(c->pagePixels.first->extra);
    // The record is named by the paper and the resolution joined together, without the orientation
    // suffix.
    EXPECT_EQ(Text(c->pagePixels.first->name), "L600dpi");
    // Without suffix: portrait (x, y), landscape (y, x).
    EXPECT_EQ(std::vector<LONG>({a->portX, a->portY, a->landX, a->landY}), (std::vector<LONG>{4900, 6400, 6400, 4900}));
    // Repaired counts (0 or less) from the imageable size 5880 x 7680 at
    // 600 x 1200 dpi; the landscape x runs along the portrait length at the
    // y resolution.
    const auto* b = static_cast<PDDPagePixels*>(Nth(c->pagePixels, 1)->extra);
    // 5880 is the size after the conversion (6000 - 120), so the imageable areas must be converted
    // before the counts are made. With 720 units to the inch this gives 4900 pixels.
    EXPECT_EQ(b->portX, 5880 * 600 / 720);
    EXPECT_EQ(b->portY, 7680 * 1200 / 720);
    // 7680 * 1200 / 720 = 12800, the same as the portrait y count.
    EXPECT_EQ(b->landX, 7680 * 1200 / 720);
    // A count above 0 is kept as given, even if it does not fit the page.
    EXPECT_EQ(b->landY, 17);
}

TEST_F(PddKeywordTest, PagePixelsAddedForEveryPaperAndResolution) {
    auto p = Parse(
        "*Resolution 600dpi: \"6\"\n*Resolution 600x1200dpi: \"12\"\n"
        "*PaperDimension L: \"612 792\"\n*ImageableArea L: \"12 12 600 780\"\n"
        "*PaperDimension M: \"100 200\"\n*ImageableArea M: \"10 10 90 190\"\n"
        "*PagePixels M: 600dpi 1 2\n*PagePixels L.land: 600x1200dpi 0 0\n");
    const PDDContext* c = p->ctx;
    // Two papers at two resolutions make four pairs. Two have lines of their own; L at 600dpi and
    // M at 600x1200dpi are added.
    ASSERT_EQ(c->pagePixels.count, 4);
    // The record added for L at 600 x 1200 dpi and the record repaired from
    // zeros agree: both count the landscape page the same way.
    const PDDPagePixels* repaired = static_cast<PDDPagePixels*>(Nth(c->pagePixels, 1)->extra);
    const PDDPagePixels* added = nullptr;
    // Found by name, so the test does not depend on the order in which the missing pairs are
    // added.
    for (const PDDOption* e = c->pagePixels.first; e; e = e->next)
        if (Text(e->name) == "L600dpi") added = static_cast<PDDPagePixels*>(e->extra);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->portX, 5880 * 600 / 720);
    // 7680 * 600 / 720 = 6400; with equal resolutions landscape is just portrait with x and y
    // exchanged.
    EXPECT_EQ(added->landX, 7680 * 600 / 720);
    EXPECT_EQ(added->landY, 5880 * 600 / 720);
    EXPECT_EQ(repaired->landX, 7680 * 1200 / 720);
    // The landscape y count runs along the paper width and so uses the x resolution: 4900, not
    // 9800.
    EXPECT_EQ(repaired->landY, 5880 * 600 / 720);
    EXPECT_EQ(repaired->portY, 7680 * 1200 / 720);
    // Without any PagePixels line nothing is added.
    auto q = Parse("*Resolution 600dpi: \"6\"\n*PaperDimension L: \"612 792\"\n");
    // One paper and one resolution would make a pair, but the filling in starts only if the list
    // already has a record.
    EXPECT_EQ(q->ctx->pagePixels.count, 0);
}

}  // namespace
