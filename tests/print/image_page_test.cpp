// The sample document's image page printed by varno on the sample printer,
// decoded and compared with the BMP files' own pixels; and images printed on
// a monochrome copy of it, decoded and compared with a reference page made
// pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/xfer.h"

#include "support/bmp_writer.h"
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


// Images on a monochrome copy of the sample printer with a screen of its
// own. Every destination pixel inside the clip takes the source pixel of
// the driver's per mille mapping (held inside the source), its gray level
// through the default transfer tables, and prints black where the screen's
// threshold at that page position is greater than the gray.
constexpr BYTE kScreen[4][4] = {{16, 144, 48, 176}, {208, 80, 240, 112}, {64, 192, 32, 160}, {255, 128, 224, 96}};

struct MonoCall {
    long dx, dy, dw, dh;  // destination in dots
    int image;            // 0 ramp24.bmp, 1 bands8.bmp
    std::vector<std::vector<long>> clip;  // left, top, right, bottom; empty: none
};

uint32_t Ramp24(long x, long y) { return Rgb(255 - 4 * static_cast<int>(x), 5 * static_cast<int>(y), 4 * static_cast<int>(x)); }
uint32_t Bands8(long x, long y) {
    const int i = static_cast<int>((x + y) / 4 % 16);
    return Rgb((i * 16) & 255, 255 - i * 12, (i * 40) & 255);
}

long MapPerMille(long k, long s, long d) {
    const long m = s >= d ? k * (s * 1000 / d) / 1000 : k * 1000 / (d * 1000 / s);
    return std::min(m, s - 1);
}

TEST_F(ImagePageTest, ImagesPrintThroughTheScreenOnAMonochromePrinter) {
    const std::string dir = Root() + "/mono";
    const std::string pdd = WriteSample(dir, {{"*LanguageLevel: 5c", "*LanguageLevel: 5e"},
                                              {"*ColorDevice: True", "*ColorDevice: False"},
                                              {"*DefaultDriverDither: VNO_Fine", "*DefaultDriverDither: Cluster4"}});
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Mono"}).status, 0);
    for (const char* bmp : {"ramp24.bmp", "bands8.bmp"})
        std::filesystem::copy_file(Samples() + bmp, dir + "/" + bmp);
    // Points of 600 / 72 dots: 36 is 300, 99 is 825, 216 is 1800.
    WriteTextFile(dir + "/mono.vdoc",
                  "page\n"
                  "image ramp24.bmp 36 36\n"
                  "stretch ramp24.bmp 36 99 24 18\n"
                  "stretch ramp24.bmp 120 99 6 3\n"
                  "copybits bands8.bmp 216 36\n"
                  "clip 36 237 60 60 120 237 60 60\n"
                  "stretch ramp24.bmp 36 225 210 81\n");
    const std::string out = Root() + "/mono.pcl";
    const VarnoResult r = Varno({"print", "--printer", "Mono", "--input", dir + "/mono.vdoc", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::string pcl = ReadTextFile(out);
    EXPECT_EQ(pcl.find("\x1b*v6W"), std::string::npos) << "a monochrome job sends no colour rows";
    const long W = 3200, H = 2600;
    const PclPage page = DecodePclPage(pcl, PclPageOptions{W, H, 600, 1});
    ASSERT_TRUE(page.errors.empty()) << page.errors.front();

    BYTE *tr = nullptr, *tg = nullptr, *tb = nullptr;
    ASSERT_TRUE(DefaultXfers(&tr, &tg, &tb));
    std::vector<uint32_t> ref(static_cast<size_t>(W) * H, 0xFFFFFF);
    const MonoCall calls[] = {
        {300, 300, 64, 48, 0, {}},
        {300, 825, 200, 150, 0, {}},
        {1000, 825, 50, 25, 0, {}},
        {1800, 300, 32, 32, 1, {}},
        {300, 1875, 1750, 675, 0, {{300, 1975, 800, 2475}, {1000, 1975, 1500, 2475}}},
    };
    for (const MonoCall& c : calls) {
        const long sw = c.image == 0 ? 64 : 32, sh = c.image == 0 ? 48 : 32;
        for (long Y = c.dy; Y < c.dy + c.dh; ++Y)
            for (long X = c.dx; X < c.dx + c.dw; ++X) {
                bool in = c.clip.empty();
                for (const auto& k : c.clip) in = in || (X >= k[0] && X < k[2] && Y >= k[1] && Y < k[3]);
                if (!in) continue;
                const long col = MapPerMille(X - c.dx, sw, c.dw), row = MapPerMille(Y - c.dy, sh, c.dh);
                const uint32_t v = c.image == 0 ? Ramp24(col, row) : Bands8(col, row);
                const int gray = std::min(255, tr[v & 0xFF] + tg[(v >> 8) & 0xFF] + tb[(v >> 16) & 0xFF]);
                ref[static_cast<size_t>(Y) * W + X] = kScreen[Y % 4][X % 4] > gray ? 0x000000 : 0xFFFFFF;
            }
    }
    FreeXfers(&tr, &tg, &tb);
    long wrong = 0;
    std::string first;
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x)
            if (page.At(x, y) != ref[static_cast<size_t>(y) * W + x] && wrong++ == 0)
                first = std::to_string(x) + ", " + std::to_string(y);
    EXPECT_EQ(wrong, 0) << "first at " << first;
}

// The same indexed image on every page of an N-up job prints in its own
// colours on every sub-page: the sub-page's border, drawn between them, must
// not change an entry of the palette the image's later blocks use without
// sending it again. An 8 x 8 image, its left half entry 0 (blue), its right
// half entry 1 (green), of 4 and 8 bits and RLE8, printed 2-up and 4-up.
TEST_F(ImagePageTest, TheSameImageOnEveryNupPageKeepsItsColours) {
    InstallSample();
    const uint32_t blue = Rgb(0, 0, 255), green = Rgb(0, 255, 0);
    const struct {
        const char* label;
        int bits;
        bool rle;
    } formats[] = {{"4-bit", 4, false}, {"8-bit", 8, false}, {"RLE8", 8, true}};
    for (const auto& f : formats) {
        WriteTextFile(Root() + "/p.bmp",
                      MakeIndexedBmp(f.bits, 8, 8, {blue, green}, [](int x, int) { return x < 4 ? 0 : 1; }, f.rle));
        std::string script;
        for (int k = 0; k < 4; ++k) script += "page\nstretch p.bmp 100 100 40 40\n";
        for (const char* nup : {"2", "4"}) {
            SCOPED_TRACE(std::string(f.label) + ", " + nup + "-up");
            const std::string out = Root() + "/nup.pcl";
            const VarnoResult r = PrintScript(script, Root() + "/nup.vdoc", out,
                                              {"--nup", nup, "--resolution", "300x300"});
            ASSERT_EQ(r.status, 0) << r.err;
            // The first sheet: Letter at 300 dpi.
            std::string pcl = ReadTextFile(out);
            pcl = pcl.substr(0, pcl.find('\f'));
            const PclPage page = DecodePclPage(pcl, PclPageOptions{2550, 3300, 300, 1});
            ASSERT_TRUE(page.errors.empty()) << page.errors.front();
            ASSERT_EQ(page.boxes.size(), std::string(nup) == "2" ? 2u : 4u);
            for (size_t b = 0; b < page.boxes.size(); ++b) {
                const RasterBox& box = page.boxes[b];
                const long y = box.top + box.height / 2;
                EXPECT_EQ(page.At(box.left + box.width / 4, y), blue) << "sub-page " << b + 1;
                EXPECT_EQ(page.At(box.left + 3 * box.width / 4, y), green) << "sub-page " << b + 1;
            }
        }
    }
}

}  // namespace
}  // namespace vn::test
