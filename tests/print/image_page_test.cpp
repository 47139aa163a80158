// The sample document's image page printed by varno on the sample printer,
// decoded and compared with the BMP files' own pixels.
#include <gtest/gtest.h>

#include <string>

#include "support/pcl_page.h"
#include "support/pdl_tokens.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

class ImagePageTest : public VarnoHostTest {};

// Colours as the decoded page holds them, 0x00BBGGRR.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

TEST_F(ImagePageTest, ImagesPrintAsTheirFilesHoldThem) {
    InstallSample();
    const std::string out = Root() + "/sample.pcl";
    const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::string pcl = ReadTextFile(out);
    // Dots at 600 dpi from the printable area's corner: 36 pt is 300 dots.
    const PclPage page = DecodePclPage(pcl, PclPageOptions{3000, 3000, 600, 1});
    EXPECT_TRUE(page.errors.empty()) << page.errors.front();
    // image ramp24.bmp 36 36: 64 x 48, red 255 - 4x, green 5y, blue 4x.
    for (int y : {0, 17, 47})
        for (int x : {0, 31, 63}) EXPECT_EQ(page.At(300 + x, 300 + y), Rgb(255 - 4 * x, 5 * y, 4 * x)) << x << "," << y;
    // copybits bands8.bmp 216 36 (1800 dots): palette band (x + y) / 4 mod 16.
    for (int y : {0, 9, 31})
        for (int x : {0, 13, 31}) {
            const int i = ((x + y) / 4) % 16;
            EXPECT_EQ(page.At(1800 + x, 300 + y), Rgb((i * 16) & 255, 255 - i * 12, (i * 40) & 255)) << x << "," << y;
        }
    // image stripes8.bmp 300 36 (RLE8 through BitBlt): row y from the top is
    // stored row 15 - y, runs of colour (15 - y) mod 4 then 3 - that.
    const uint32_t stripe[4] = {Rgb(255, 255, 255), Rgb(200, 0, 0), Rgb(0, 160, 0), Rgb(0, 0, 0)};
    for (int y : {0, 5, 15}) {
        const int k = (15 - y) % 4;
        EXPECT_EQ(page.At(2500 + 3, 300 + y), stripe[k]) << y;
        EXPECT_EQ(page.At(2500 + 20, 300 + y), stripe[3 - k]) << y;
    }
    // The clipped stretch draws only inside its two clip rectangles.
    EXPECT_NE(page.At(310, 2010), 0xFFFFFFu);
    EXPECT_EQ(page.At(900, 2010), 0xFFFFFFu);
    EXPECT_NE(page.At(1010, 2010), 0xFFFFFFu);
    EXPECT_EQ(page.At(310, 1950), 0xFFFFFFu);
}

}  // namespace
}  // namespace vn::test
