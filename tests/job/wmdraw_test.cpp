// The watermark label over the page: its commands byte for byte on
// monochrome and colour jobs, with and without N-up sub-pages, its direction
// and the first-page-only setting over a job of three pages.
#include "job/wmdraw.h"
#include "job/watermark.h"
#include "job_support.h"
#include "support/ttf_writer.h"
#include "vnplat/machine.h"

namespace vn::test {
namespace {

class WatermarkDrawTest : public JobTest {
protected:
    // A started job with its first page begun, its paper 8 x 10 inches
    // printable (300 dpi: 2400 x 3000 dots) and one fixed watermark.
    _UMPDDATA* Begin(WORD pdl) {
        if (!printer_) printer_ = Install(true);
        job_ = StartJob(printer_, pdl);
        EXPECT_NE(job_, nullptr);
        if (!job_) return nullptr;
        EXPECT_TRUE(DrvSplStartPage(job_));
        _UMPDDATA* rec = vn::job::JobRecordOf(job_);
        rec->paper.printableWidth = 5760;
        rec->paper.printableLength = 7200;
        rec->gs.outputMode = OUTMODE_PCL;
        vn::job::WM = {};
        vn::job::WM.xOffset = 720;   // one inch right: 300 dots
        vn::job::WM.yOffset = -360;  // half an inch up: 150 dots
        vn::job::WM.angle = 450;
        vn::job::WM.size = 72;
        std::u16string text = u"AB";
        std::copy(text.begin(), text.end(), vn::job::WM.text);
        vn::job::WMFlags = 0;
        SpoolCapture::Writes().clear();
        return rec;
    }
    // Two sub-pages at half size, moved by (100, 200), turned or not.
    static void TwoUp(_UMPDDATA* rec, LONG turned) {
        rec->devmode->dwOptions |= DMOPT_DEVICE_SCALING;
        rec->layout.pagesPerSheet = 2;
        rec->layout.scaleDenominator = 1000;
        rec->layout.geometry.xScale = rec->layout.geometry.yScale = 500;
        rec->layout.translateX = 100;
        rec->layout.translateY = 200;
        rec->layout.turned = turned;
        rec->layout.angle = 90;
    }
    void TearDown() override {
        if (job_) DrvSplClose(job_);
        JobTest::TearDown();
    }
    SplJobHandle* job_ = nullptr;
    HANDLE printer_ = 0;
};

TEST(WatermarkDirection, AnglesTruncateToThousandths) {
    const struct {
        LONG degrees;
        const char* expect;
    } cases[] = {
        {0, "DI+1.000,+0.000"},   {45, "DI+0.707,+0.707"},  {90, "DI+0.000,+0.999"},
        {180, "DI-0.999,+0.000"}, {270, "DI+0.000,-0.999"}, {135, "DI-0.707,+0.707"},
        {360, "DI+0.999,+0.000"},  // the single-precision turn leaves a tiny negative sine: +0.000
    };
    for (const auto& c : cases) {
        char out[40];
        vn::job::WaterMarkDirection(c.degrees, out, sizeof out);
        EXPECT_STREQ(out, c.expect) << c.degrees;
    }
}

TEST_F(WatermarkDrawTest, GoldenLabels) {
    const struct {
        const char* name;
        WORD pdl;
        LONG turned;  // -1 no N-up
        DWORD flags;
        LONG red, green, blue;
        std::string expect;
    } cases[] = {
        {"mono black", DMPDL_PCL5, -1, 0, 0, 0, 0,
         "\x1b%0BMC1,160FTSP1IWPUPA1500,1350DI+0.707,+0.707SBSD4,72FI32766LO5LBAB\x03;LO21DIFT\x1b%0A"},
        {"mono white opaque", DMPDL_PCL5, -1, 1, 255, 255, 255,
         "\x1b%0BMC1,252FTSP0IWPUPA1500,1350DI+0.707,+0.707SBSD4,72FI32766LO5LBAB\x03;LO21DIFT\x1b%0A"},
        {"colour", DMPDL_PCL5 | DMPDL_COLOR, -1, 0, 255, 16, 1,
         "\x1b&p9S\x1b%0BMC1,160PC1,255,16,1SP1FTIWPUPA1500,1350DI+0.707,+0.707SBSD4,72FI32766LO5LBAB\x03;"
         "LO21DIPC1,0,0,0SP\x1b%0A\x1b&p0S"},  // the page start's pen 1 and palette come back
        {"two-up", DMPDL_PCL5, 0, 0, 0, 0, 0,
         "\x1b%0BMC1,160FTSP1IW100,200,1300,1700PUPA850,875DI+0.707,+0.707SBSD4,72FI32766LO5LBAB\x03;"
         "LO21DIIW;FT\x1b%0A"},
        // Turned sub-pages: x and y exchange in every pair, 90 degrees more.
        {"two-up turned", DMPDL_PCL5, 1, 0, 0, 0, 0,
         "\x1b%0BMC1,160FTSP1IW200,100,1700,-1100PUPA875,-650DI-0.707,+0.707SBSD4,72FI32766LO5LBAB\x03;"
         "LO21DIIW;FT\x1b%0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _UMPDDATA* rec = Begin(c.pdl);
        ASSERT_NE(rec, nullptr);
        if (c.turned >= 0) TwoUp(rec, c.turned);
        vn::job::WMFlags = c.flags;
        vn::job::WM.red = c.red;
        vn::job::WM.green = c.green;
        vn::job::WM.blue = c.blue;
        EXPECT_EQ(vn::job::DrawWaterMark(rec), 1);
        EXPECT_EQ(SpoolCapture::All(), c.expect);
        EXPECT_EQ(rec->gs.outputMode, OUTMODE_PCL);
        DrvSplClose(job_);
        job_ = nullptr;
    }
}

TEST_F(WatermarkDrawTest, IniAngleModuloOffsetsClampedTextHarmless) {
    _UMPDDATA* rec = Begin(DMPDL_PCL5);
    ASSERT_NE(rec, nullptr);
    // A full turn from an INI line draws at 0 degrees; an offset far
    // beyond the page at a high resolution does not wrap around to a
    // position on it.
    rec->devmode->dm.dmPrintQuality = 2400;
    ASSERT_TRUE(vn::job::ParseWaterMarks(u"2147483647,0,0,0,0,0,3600,400,0,72,Marlett,AB"));
    rec->gs.outputMode = OUTMODE_HPGL;
    EXPECT_EQ(vn::job::PCL5_DrawWaterMark(rec), 1);
    const std::string sent = SpoolCapture::All();
    EXPECT_NE(sent.find("IWPUPA2147483647,1500DI+1.000,+0.000SBSD4,72FI32766"), std::string::npos) << sent;
    EXPECT_EQ(sent.rfind("MC1,160", 0), 0u) << "already in HP-GL/2: no switch";

    // Control bytes in the text cannot end the label early.
    SpoolCapture::Writes().clear();
    std::u16string text = u"A\x03;IN\x1b";
    std::fill(std::begin(vn::job::WM.text), std::end(vn::job::WM.text), 0);
    std::copy(text.begin(), text.end(), vn::job::WM.text);
    EXPECT_EQ(vn::job::PCL5_DrawWaterMark(rec), 1);
    EXPECT_NE(SpoolCapture::All().find("LO5LBA ;IN \x03;LO21DI"), std::string::npos);
}

TEST_F(WatermarkDrawTest, LanguagesThatDrawNothing) {
    const struct {
        WORD pdl;
        LONG result;
    } cases[] = {{DMPDL_PCL6, 1}, {DMPDL_POSTSCRIPT | DMPDL_COLOR, 1}, {0x20, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdl);
        _UMPDDATA* rec = Begin(c.pdl);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(vn::job::DrawWaterMark(rec), c.result);
        EXPECT_EQ(SpoolCapture::All(), "");
        DrvSplClose(job_);
        job_ = nullptr;
    }
}

// In object-stream mode the printer gets no commands, and every page gets
// the watermark: first-page-only is a setting of the label alone.
TEST_F(WatermarkDrawTest, ObjectStreamDrawsEveryPageAsObjects) {
    _UMPDDATA* rec = Begin(DMPDL_PCL5 | DMPDL_OBJECTSTREAM);
    ASSERT_NE(rec, nullptr);
    rec->devmode->bWatermarkFirstPage = 1;
    rec->pageCounter = 3;
    // Counts the objects: the brush at least comes before any glyph.
    static int objects = 0;
    objects = 0;
    ObjectConsumer counter{[](ObjectConsumer*, void*, const BYTE*, DWORD length, DWORD* written) -> BOOL {
                               ++objects;
                               *written = length;
                               return TRUE;
                           },
                           nullptr};
    ASSERT_TRUE(vn::job::SetObjectConsumer(job_, &counter));
    vn::job::DrawWaterMark(rec);
    EXPECT_GT(objects, 0);
    EXPECT_EQ(SpoolCapture::All(), "");
    ASSERT_TRUE(vn::job::SetObjectConsumer(job_, nullptr));
    // The label itself stops after the first page.
    rec->devmode->wPDL = DMPDL_PCL5;
    EXPECT_EQ(vn::job::PCL5_DrawWaterMark(rec), 0);
    EXPECT_EQ(SpoolCapture::All(), "");
}

// Three pages through the page entries as the graphics library sends them:
// every page carries the label, or with first-page-only the first alone.
TEST_F(WatermarkDrawTest, FirstPageOnlyOverThreePages) {
    HANDLE printer = Install(true);
    setenv("VN_OEMREC_WMARK", "face=Marlett|text=AB|size=72", 1);
    // The face's file: without one no label is drawn.
    TtfRecipe marlett;
    marlett.family = marlett.fullName = u"Marlett";
    const FontBytes font = BuildTtf(marlett);
    WriteTextFile(vn::FontsDir() + "/Marlett.ttf", std::string(font.begin(), font.end()));
    for (BYTE firstOnly : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(firstOnly));
        SplJobHandle* job = StartJob(printer);
        ASSERT_NE(job, nullptr);
        std::vector<bool> labelled;
        // The device record and devmode go with every page start and end;
        // the one at the end has counted the page.
        auto SendState = [&](LONG counter) {
            PdevImage img = Image(printer);
            img.pageCounter = counter;
            std::vector<BYTE> dm = DevmodeBytes();
            auto* d = reinterpret_cast<DRIVERDEVMODE*>(dm.data());
            d->wWatermarkIndex = 1;
            d->bWatermarkFirstPage = firstOnly;
            EXPECT_TRUE(Send(job, Block(img)).result);
            EXPECT_TRUE(Send(job, Block(SPLREC_DEVMODE, dm)).result);
        };
        for (LONG page = 0; page < 3; ++page) {
            SendState(page);
            ASSERT_TRUE(DrvSplStartPage(job));
            SendState(page + 1);
            SpoolCapture::Writes().clear();
            ASSERT_TRUE(DrvSplEndPage(job));
            labelled.push_back(SpoolCapture::All().find("FI32766LO5LBAB\x03") != std::string::npos);
        }
        const std::vector<bool> expect = firstOnly ? std::vector<bool>{true, false, false}
                                                   : std::vector<bool>{true, true, true};
        EXPECT_EQ(labelled, expect);
        DrvSplClose(job);
    }
}

}  // namespace
}  // namespace vn::test
