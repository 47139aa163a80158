// The watermark's drawing colour, byte for byte: pens and the gray pattern
// of a monochrome job, and what is restored afterwards on monochrome and
// colour jobs.
#include "graphics/pcl/brush.h"
#include "graphics/pcl/halftone.h"
#include "job/watermark.h"
#include "job_support.h"
#include "settings/xfer.h"

namespace vn::test {
namespace {

class WatermarkColourTest : public JobTest {
protected:
    // A started job with its first page begun; a monochrome one gets its
    // screens as the page end makes them for a watermark.
    _UMPDDATA* Begin(WORD pdl) {
        HANDLE printer = Install(true);
        job_ = StartJob(printer, pdl);
        EXPECT_NE(job_, nullptr);
        if (!job_) return nullptr;
        EXPECT_TRUE(DrvSplStartPage(job_));
        _UMPDDATA* rec = vn::job::JobRecordOf(job_);
        if (!(pdl & DMPDL_COLOR)) {
            rec->ditherList = vn::job::CreateDithers(rec);
            EXPECT_NE(rec->ditherList, nullptr);
        }
        SpoolCapture::Writes().clear();
        return rec;
    }
    void TearDown() override {
        if (job_) DrvSplClose(job_);
        JobTest::TearDown();
    }
    SplJobHandle* job_ = nullptr;
};

TEST_F(WatermarkColourTest, MonochromePensAndGrayPattern) {
    _UMPDDATA* rec = Begin(DMPDL_PCL5);
    ASSERT_NE(rec, nullptr);
    ASSERT_TRUE(rec->xfer[0] && rec->xfer[1] && rec->xfer[2]);
    rec->gs.outputMode = OUTMODE_HPGL;

    EXPECT_EQ(vn::job::SetWaterMarkColor(rec, 0xFFFFFF), 0);
    EXPECT_EQ(SpoolCapture::All(), "FTSP0");
    SpoolCapture::Writes().clear();
    EXPECT_EQ(vn::job::SetWaterMarkColor(rec, 0x000000), 0);
    EXPECT_EQ(SpoolCapture::All(), "FTSP1");
    SpoolCapture::Writes().clear();

    // The gray level is the sum of the three tables at the colour's bytes;
    // the pattern is that level's cell of the job's current screen.
    const DWORD color = 0x204080;
    const LONG level = rec->xfer[0][0x80] + rec->xfer[1][0x40] + rec->xfer[2][0x20];
    GrayBrush* brush = CreateGrayBrush(rec, level);
    ASSERT_NE(brush, nullptr);
    const auto* cell = static_cast<const GrayBrushCell*>(GlobalLock(brush->hCell));
    ASSERT_NE(cell, nullptr);
    const int w = cell->bmWidth, h = cell->bmHeight, rowBytes = (w + 7) / 8;
    std::string rows;
    for (int y = 0; y < h; ++y)
        rows.append(reinterpret_cast<const char*>(cell->bmBits) + static_cast<size_t>(y) * cell->bmWidthBytes,
                    static_cast<size_t>(rowBytes));
    GlobalUnlock(brush->hCell);
    DestroyGrayBrush(brush);
    // Format 0 (a PCL 5 monochrome device has no resolution field), one
    // bit a pixel, height and width big-endian.
    const char header[8] = {0, 0, 1, 0, static_cast<char>(h >> 8), static_cast<char>(h & 0xFF),
                            static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)};
    const std::string expect = "\x1b%0A\x1b*c2g" + std::to_string(8 + h * rowBytes) + "W" + std::string(header, 8) +
                               rows + "\x1b%0B" + "FT22,2SP1";

    rec->gs.lastPatternId = static_cast<WORD>(level > 255 ? 255 : level);  // cleared first: sent again
    EXPECT_EQ(vn::job::SetWaterMarkColor(rec, color), 1);
    EXPECT_EQ(SpoolCapture::All(), expect);
    EXPECT_EQ(rec->gs.outputMode, OUTMODE_HPGL);

    SpoolCapture::Writes().clear();
    vn::job::ResetWaterMarkColor(rec);
    EXPECT_EQ(SpoolCapture::All(), "FT");
    EXPECT_EQ(rec->gs.lastPatternId, 0);
}

TEST_F(WatermarkColourTest, GrayWithoutTablesOrScreenWritesNothing) {
    _UMPDDATA* rec = Begin(DMPDL_PCL5);
    ASSERT_NE(rec, nullptr);
    rec->gs.lastPatternId = 77;
    DitherList* screens = rec->ditherList;
    rec->ditherList = nullptr;
    EXPECT_EQ(vn::job::SetWaterMarkColor(rec, 0x808080), 1) << "no brush";
    EXPECT_EQ(SpoolCapture::All(), "");
    EXPECT_EQ(rec->gs.lastPatternId, 0);
    rec->ditherList = screens;

    FreeXfers(&rec->xfer[0], &rec->xfer[1], &rec->xfer[2]);
    ASSERT_EQ(rec->xfer[0], nullptr);
    EXPECT_EQ(vn::job::SetWaterMarkColor(rec, 0x808080), 1) << "no tables: none is read";
    EXPECT_EQ(SpoolCapture::All(), "");
    EXPECT_EQ(vn::job::SetWaterMarkColor(rec, 0), 0) << "black needs no table";
    EXPECT_EQ(SpoolCapture::All(), "FTSP1");
}

TEST_F(WatermarkColourTest, ColourRestoresPenAndPalette) {
    _UMPDDATA* rec = Begin(DMPDL_PCL5 | DMPDL_COLOR);
    ASSERT_NE(rec, nullptr);
    const struct {
        DWORD pen1;
        SHORT pen;
        BYTE ccType, mode;
        const char* expect;
    } cases[] = {
        {0x00302010, 2, 3, OUTMODE_HPGL, "PC1,16,32,48SP2\x1b%0A\x1b&p3S"},
        {0x000000FF, 1, 0, OUTMODE_PCL, "PC1,255,0,0SP1\x1b&p0S"},
        {0xFFFFFFFF, 0, 9, OUTMODE_HPGL, "SP"},   // no known colour, no pen, vector type kept
        {0xFFFFFFFF, -1, 255, OUTMODE_HPGL, "SP"},  // no type selected: no palette to select
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        SpoolCapture::Writes().clear();
        rec->gs.penColor[1] = c.pen1;
        rec->gs.pen = c.pen;
        rec->gs.ccObjectType = c.ccType;
        rec->gs.outputMode = c.mode;
        vn::job::ResetWaterMarkColor(rec);
        EXPECT_EQ(SpoolCapture::All(), c.expect);
    }
}

}  // namespace
}  // namespace vn::test
