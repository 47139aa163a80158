// Gray brushes: the cell of one gray level of the current screen, made
// directly and through the monochrome colour setters.
#include "graphics/pcl/brush.h"
#include "graphics/pcl/setters.h"
#include "halftone_support.h"
#include "pcl/recording_sink.h"

using httest::Bytes;

namespace {

// Holds two built-in screens, 0 and 7, as members, with a list that only points at them. The
// descriptors are therefore freed one by one in TearDown and not through DRVHT_DeleteDithers.
class GrayBrushTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int id : {0, 7}) {
            DitherDesc& d = descs_[id == 0 ? 0 : 1];
            ASSERT_TRUE(DRVHT_AddInternalDither(&d, id, nullptr));
        }
        list_.count = 2;
        list_.descs = descs_;
        ASSERT_NE(DRVHT_SelectDither(&list_, 0), nullptr);
        // Taken last, so the screens themselves are part of the baseline and a test ends level
        // only if its brushes are freed.
        live_ = VnGlobalLiveCount();
    }
    void TearDown() override {
        for (DitherDesc& d : descs_) HT_FreeDither(&d);
    }
    DitherDesc descs_[2];
    DitherList list_;
    size_t live_ = 0;
};

TEST_F(GrayBrushTest, LevelsAreClampedAndCellsAreTheScreensPattern) {
    vn::test::RecordingSink sink(false);
    sink.ditherList = &list_;
    const struct {
        LONG level;
        WORD expect;
    } cases[] = {{-1, 0}, {0, 0}, {128, 128}, {255, 255}, {300, 255}};
    // The current screen decides the cell, so the same levels are tried on both. Levels are
    // clamped to 0 to 255: -1 becomes 0 and 300 becomes 255.
    for (int screen : {0, 1}) {
        ASSERT_NE(DRVHT_SelectDither(&list_, screen), nullptr);
        const DitherDesc& d = descs_[screen];
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "screen " << screen << " level " << c.level);
            GrayBrush* b = CreateGrayBrush(&sink, c.level);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->type, GRAYBRUSH_TYPE);
            EXPECT_EQ(b->level, c.expect);
            auto* cell = static_cast<GrayBrushCell*>(GlobalLock(b->hCell));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->bmType, 0);
            EXPECT_EQ(cell->bmWidth, d.width);
            EXPECT_EQ(cell->bmHeight, d.height);
            // Bitmap rows are padded to 16 bits, so the 8-pixel screen also takes two bytes per
            // row although one would hold its pixels.
            EXPECT_EQ(cell->bmWidthBytes, 2);
            EXPECT_EQ(cell->bmPlanes, 1);
            EXPECT_EQ(cell->bmBitsPixel, 1);
            Bytes expect(static_cast<size_t>(d.cellSize));
            // The expected cell comes from the screen's own pattern routine at the clamped level,
            // so it follows the screen and is not a fixed table.
            d.grayPattern(&d, c.expect, expect.data());
            EXPECT_EQ(Bytes(cell->bmBits, cell->bmBits + d.cellSize), expect);
            // A dot prints where the threshold is above the gray value. No byte is above 255, so
            // white gives an empty cell.
            if (c.expect == 255) {
                EXPECT_EQ(expect, Bytes(expect.size(), 0));
            }
            GlobalUnlock(b->hCell);
            EXPECT_TRUE(DestroyGrayBrush(b));
        }
    }
    EXPECT_EQ(VnGlobalLiveCount(), live_);
    // Type 2 is not GRAYBRUSH_TYPE, so the brush is refused. It lives on the stack and must not be
    // freed.
    GrayBrush notOne{2, 0, 0, 0};
    EXPECT_FALSE(DestroyGrayBrush(&notOne));
    EXPECT_FALSE(DestroyGrayBrush(nullptr));
}

TEST_F(GrayBrushTest, NoCurrentScreenNoBrush) {
    vn::test::RecordingSink sink(false);
    EXPECT_EQ(CreateGrayBrush(&sink, 128), nullptr);
    // A list without a current screen counts the same as no list.
    DitherList empty;
    sink.ditherList = &empty;
    EXPECT_EQ(CreateGrayBrush(&sink, 128), nullptr);
    EXPECT_EQ(CreateGrayBrush(nullptr, 128), nullptr);
}

// A gray foreground on a monochrome device downloads the brush's cell as a
// pattern; without a screen it stays black.
TEST_F(GrayBrushTest, MonochromeSettersDownloadTheCell) {
    const DWORD gray = 0x00808080;
    {
        vn::test::RecordingSink sink(false, OUTMODE_PCL);
        sink.ditherList = &list_;
        SetPDLForeColor(&sink, gray);
        const std::string out = sink.Take();
        const LONG level = GrayLevelOf(&sink, gray);
        // Room for 16 rows of two bytes. SetUp left screen 0 current, so its pattern is the one to
        // look for.
        Bytes cell(32);
        descs_[0].grayPattern(&descs_[0], level, cell.data());
        // The cell can contain zero bytes, so it is searched for as a string built from a range
        // and not as a C string.
        EXPECT_NE(out.find(std::string(cell.begin(), cell.end())), std::string::npos);
        EXPECT_NE(out.find("\x1b*v4T"), std::string::npos) << out;
    }
    {
        vn::test::RecordingSink sink(false, OUTMODE_PCL);
        SetPDLForeColor(&sink, gray);
        const std::string out = sink.Take();
        EXPECT_EQ(out.find("\x1b*c"), std::string::npos) << out;  // no pattern download
    }
    {
        vn::test::RecordingSink sink(false, OUTMODE_HPGL);
        sink.ditherList = &list_;
        SetHPGLPenColor(&sink, 1, gray, 0);
        const std::string out = sink.Take();
        EXPECT_NE(out.find("\x1b*c2g"), std::string::npos) << out;
    }
    // The setters must also free the brush they make for the download.
    EXPECT_EQ(VnGlobalLiveCount(), live_);
}

}  // namespace
