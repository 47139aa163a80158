// Where and how large images print, read from the page as a printer would
// print it: enlarged stretches cut by the page's origin or a clip keep each
// source cell at its drawn size and place, and at 600 x 1200 and 400 dpi
// images, copies and stretches print at their drawn size on colour and
// monochrome printers, as they do at 600 x 600.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/bmp_writer.h"
#include "support/pcl_page.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

// A rectangle in points.
struct Box {
    double left, top, right, bottom;
};

class RasterGeometryTest : public VarnoHostTest {
protected:
    void SetUp() override {
        VarnoHostTest::SetUp();
        InstallSample();
        // Copies of the sample printer at 600 x 1200 dpi, in colour and in
        // black and white, and a black and white one at 600 dpi.
        const std::pair<std::string, std::string> fine{"*DefaultResolution: 600dpi",
                                                       "*DefaultResolution: 600x1200dpi"};
        const std::pair<std::string, std::string> mono{"*ColorDevice: True", "*ColorDevice: False"};
        const std::pair<std::string, std::string> level{"*LanguageLevel: 5c", "*LanguageLevel: 5e"};
        Install("Fine", "FINE", {fine});
        Install("Mono", "MONO", {mono, level});
        Install("Fine Mono", "FINEMONO", {fine, mono, level});
        // And one at 400 dpi, a resolution that PCL 5 rasters lack.
        Install("Coarse", "COARSE",
                {{"*Resolution 300dpi/300 dpi (Draft): \"300\"", "*Resolution 400dpi/400 dpi: \"400\""},
                 {"*DefaultResolution: 600dpi", "*DefaultResolution: 400dpi"}});
        // And one at 300 dpi.
        Install("Draft", "DRAFT", {{"*DefaultResolution: 600dpi", "*DefaultResolution: 300dpi"}});
    }
    // Installs printer `name` from a copy of the sample's PDD with the edits,
    // and its plug-in under their own file name, beside the sample's include.
    void Install(const std::string& name, const std::string& file,
                 const std::vector<std::pair<std::string, std::string>>& edits) {
        const std::string dir = Root() + "/" + file;
        const std::string pdd = dir + "/" + file + ".PDD";
        std::filesystem::rename(WriteSample(dir, edits), pdd);
        std::filesystem::rename(dir + "/VNCL9000.so", dir + "/" + file + ".so");
        const VarnoResult r = Varno({"install", "--pdd", pdd, "--printer", name});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void WriteFile(const std::string& name, const std::string& bytes) { WriteTextFile(Root() + "/" + name, bytes); }
    // Prints the script on the printer (the sample when empty); the run must
    // succeed without a warning.
    std::string Print(const std::string& script, const std::string& printer = "",
                      const std::vector<std::string>& options = {}) {
        const VarnoResult r = PrintScript(script, Root() + "/doc.vdoc", Root() + "/out.pcl", options, printer);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return ReadTextFile(Root() + "/out.pcl");
    }

    // The printable width in dots of a paper in an orientation, from a page
    // without drawings (its HP-GL/2 scale spans the printable area); 0 when
    // the page states none.
    long PrintableWidthDots(const char* paper, const char* orientation) {
        const std::string blank = Print("page\n", "", {"--paper", paper, "--orientation", orientation});
        const size_t sc = blank.find("SC0,");
        EXPECT_NE(sc, std::string::npos);
        return sc == std::string::npos ? 0 : std::strtol(blank.c_str() + sc + 4, nullptr, 10);
    }
};

// The colour that a drawing of a source image sw x sh cells, stretched over
// `drawn` (points) and seen through `visible`, puts at the point (x, y): its
// cell's colour, white outside; `unsure` when the point lies within `tol`
// points of a cell boundary or an edge, where a dot either way is right.
uint32_t Expected(const Box& drawn, const Box& visible, int sw, int sh, const std::function<uint32_t(int, int)>& cell,
                  double x, double y, double tol, bool* unsure) {
    auto near = [&](double v, double edge) { return std::abs(v - edge) < tol; };
    *unsure = near(x, visible.left) || near(x, visible.right) || near(y, visible.top) || near(y, visible.bottom);
    if (x < visible.left || x >= visible.right || y < visible.top || y >= visible.bottom) return 0xFFFFFF;
    const double u = (x - drawn.left) / (drawn.right - drawn.left) * sw;
    const double v = (y - drawn.top) / (drawn.bottom - drawn.top) * sh;
    const double cw = (drawn.right - drawn.left) / sw, ch = (drawn.bottom - drawn.top) / sh;
    *unsure = *unsure || std::abs(u - std::round(u)) * cw < tol || std::abs(v - std::round(v)) * ch < tol;
    return cell(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
}

// An enlarged stretch that the page's origin or a clip cuts inside a source
// cell prints every cell at its drawn size and place: the cut cell shows only
// its visible part, the others are not moved. At 600, 600 x 1200 and 400 dpi,
// every dot more than one raster pixel from a cell boundary has its cell's
// colour.
TEST_F(RasterGeometryTest, CutEnlargedCellsKeepTheirSizeAndPlace) {
    // Red above blue, and 40 x 20 cells each of its own colour.
    auto two = [](int, int y) { return y == 0 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); };
    auto grid = [](int x, int y) { return Rgb(10 + 6 * x, 10 + 12 * y, 200 - 4 * x); };
    WriteFile("two.bmp", MakeBmp24(1, 2, two));
    WriteFile("grid.bmp", MakeBmp24(40, 20, grid));
    struct Case {
        const char* script;
        int sw, sh;
        std::function<uint32_t(int, int)> cell;
        Box drawn, visible;
    } cases[] = {
        {"stretch two.bmp 100 -25 200 100", 1, 2, two, {100, -25, 300, 75}, {100, 0, 300, 75}},
        {"clip 30 125 200 75\nstretch two.bmp 30 100 200 100", 1, 2, two, {30, 100, 230, 200}, {30, 125, 230, 200}},
        // 5-point cells, cut 3 and 2 points into their first cells.
        {"clip 103 52 150 40\nstretch grid.bmp 100 50 200 100", 40, 20, grid, {100, 50, 300, 150},
         {103, 52, 253, 92}},
        {"stretch grid.bmp -7 -3 200 100", 40, 20, grid, {-7, -3, 193, 97}, {0, 0, 193, 97}},
    };
    struct Printer {
        const char* name;
        int dpi;
        int rasterDpi;
    } printers[] = {{"", 600, 600}, {"Fine", 1200, 600}, {"Coarse", 400, 300}};
    for (const Printer& p : printers)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.script) + " at " + std::to_string(p.dpi));
            const std::string pcl = Print(std::string("page\n") + c.script + "\n", p.name);
            const long w = static_cast<long>((c.visible.right + 8) * p.dpi / 72);
            const long h = static_cast<long>((c.visible.bottom + 8) * p.dpi / 72);
            const PclPage page = DecodePclPage(pcl, PclPageOptions{w, h, p.dpi, 1});
            ASSERT_TRUE(page.errors.empty()) << page.errors.front();
            // One raster pixel and half a dot; where raster pixels are not
            // whole device dots, one dot more: a printer-enlarged block runs
            // to the device dot its end starts on, so that blocks meet,
            // which moves a cell boundary inside it by up to a dot.
            const double tol = 72.0 / p.rasterDpi + 36.0 / p.dpi + (p.dpi % p.rasterDpi ? 72.0 / p.dpi : 0);
            long wrong = 0;
            std::string first;
            for (long Y = 0; Y < h; ++Y)
                for (long X = 0; X < w; ++X) {
                    const double x = (X + 0.5) * 72 / p.dpi, y = (Y + 0.5) * 72 / p.dpi;
                    bool unsure = false;
                    const uint32_t want = Expected(c.drawn, c.visible, c.sw, c.sh, c.cell, x, y, tol, &unsure);
                    if (unsure || page.At(X, Y) == want) continue;
                    if (wrong++ == 0)
                        first = "at " + std::to_string(x) + ", " + std::to_string(y) + " pt: " +
                                std::to_string(page.At(X, Y)) + " for " + std::to_string(want);
                }
            EXPECT_EQ(wrong, 0) << "first " << first;
        }
}

// Under N-up the same: an enlarged stretch cut by a clip inside its cells
// prints each cell where the page's scale puts it. The scale and place of
// the first page's cell on the sheet are read from an uncut stretch drawn
// beside it.
TEST_F(RasterGeometryTest, CutEnlargedCellsKeepTheirPlaceUnderNup) {
    auto grid = [](int x, int y) { return Rgb(10 + 6 * x, 10 + 12 * y, 200 - 4 * x); };
    WriteFile("grid.bmp", MakeBmp24(40, 20, grid));
    const int dpi = 600;
    const std::string pcl = Print("page\nstretch grid.bmp 300 400 200 100\n"
                                  "clip 103 52 150 40\nstretch grid.bmp 100 50 200 100\n",
                                  "", {"--nup", "4"});
    const long sheetW = 8.5 * dpi, sheetH = 11 * dpi;
    const PclPage page = DecodePclPage(pcl, PclPageOptions{sheetW, sheetH, dpi, 1});
    ASSERT_TRUE(page.errors.empty()) << page.errors.front();
    ASSERT_FALSE(page.boxes.empty());
    // The uncut stretch: points of the page to dots of the sheet.
    const RasterBox& ref = page.boxes.front();
    const double sx = ref.width / 200.0, sy = ref.height / 100.0;
    ASSERT_LT(sx, dpi / 72.0 * 0.75) << "the page is scaled down";
    const double ox = ref.left - 300 * sx, oy = ref.top - 400 * sy;
    const Box drawn{100, 50, 300, 150}, visible{103, 52, 253, 92};
    // A dot either way of each edge the sheet's rounding moves, in points of
    // the page.
    const double tol = 2.5 / sx;
    long wrong = 0;
    std::string first;
    for (long Y = static_cast<long>(oy + 40 * sy); Y < oy + 100 * sy; ++Y)
        for (long X = static_cast<long>(ox + 90 * sx); X < ox + 270 * sx; ++X) {
            const double x = (X + 0.5 - ox) / sx, y = (Y + 0.5 - oy) / sy;
            bool unsure = false;
            const uint32_t want = Expected(drawn, visible, 40, 20, grid, x, y, tol, &unsure);
            if (unsure || page.At(X, Y) == want) continue;
            if (wrong++ == 0)
                first = "at " + std::to_string(x) + ", " + std::to_string(y) + " pt: " + std::to_string(page.At(X, Y)) +
                        " for " + std::to_string(want);
        }
    EXPECT_EQ(wrong, 0) << "first " << first;
}

// At 600 x 1200 dpi and at 400 dpi the job states a raster resolution that
// PCL 5 defines, and every raster prints at its drawn size: an image and a
// copy one pixel a device dot, a plain and a mirrored stretch over the
// points drawn, on a colour and on a black and white printer, as at
// 600 x 600 dpi.
TEST_F(RasterGeometryTest, RastersPrintAtTheirDrawnSizeAtEachResolution) {
    // Left half red, right half blue, 120 x 60 pixels.
    auto halves = [](int x, int) { return x < 60 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); };
    WriteFile("img.bmp", MakeBmp24(120, 60, halves));
    struct Printer {
        const char* name;
        int dpi;
        bool colour;
        int rasterDpi;  // a raster pixel: how far an edge may move
    } printers[] = {{"", 600, true, 600},           {"Fine", 1200, true, 600}, {"Mono", 600, false, 600},
                    {"Fine Mono", 1200, false, 600}, {"Coarse", 400, true, 300}};
    struct Case {
        const char* line;
        bool native;    // drawn at a pixel a dot from its corner (left, top)
        Box drawn;      // else the box drawn, in points
        bool mirrored;  // the right half on the left
    } cases[] = {
        {"image img.bmp 24 24", true, {24, 24, 0, 0}, false},
        {"copybits img.bmp 24 30", true, {24, 30, 0, 0}, false},
        {"stretch img.bmp 30 40 100 75", false, {30, 40, 130, 115}, false},
        {"stretch img.bmp 130 30 -100 75", false, {30, 30, 130, 105}, true},
    };
    for (const Printer& p : printers)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.line) + " on '" + p.name + "'");
            const std::string pcl = Print(std::string("page\n") + c.line + "\n", p.name);
            Box want = c.drawn;
            if (c.native) want.right = want.left + 120.0 * 72 / p.dpi, want.bottom = want.top + 60.0 * 72 / p.dpi;
            const long w = 160 * p.dpi / 72, h = 130 * p.dpi / 72;
            const PclPage page = DecodePclPage(pcl, PclPageOptions{w, h, p.dpi, 1});
            ASSERT_TRUE(page.errors.empty()) << page.errors.front();
            ASSERT_FALSE(page.boxes.empty());
            // The rasters' printed boxes together cover the drawn box, to a
            // raster pixel.
            Box got{1e9, 1e9, -1e9, -1e9};
            for (const RasterBox& b : page.boxes) {
                got.left = std::min(got.left, b.left * 72.0 / p.dpi);
                got.top = std::min(got.top, b.top * 72.0 / p.dpi);
                got.right = std::max(got.right, (b.left + b.width) * 72.0 / p.dpi);
                got.bottom = std::max(got.bottom, (b.top + b.height) * 72.0 / p.dpi);
            }
            const double tol = 72.0 / p.rasterDpi + 0.01;
            EXPECT_NEAR(got.left, want.left, tol);
            EXPECT_NEAR(got.top, want.top, tol);
            EXPECT_NEAR(got.right, want.right, tol);
            EXPECT_NEAR(got.bottom, want.bottom, tol);
            if (!p.colour) continue;
            // The halves print where they were drawn.
            const double midY = (want.top + want.bottom) / 2;
            for (int half = 0; half < 2; ++half) {
                const double x = want.left + (want.right - want.left) * (half ? 0.75 : 0.25);
                const bool red = (half == 0) != c.mirrored;
                EXPECT_EQ(page.At(static_cast<long>(x * p.dpi / 72), static_cast<long>(midY * p.dpi / 72)),
                          red ? Rgb(255, 0, 0) : Rgb(0, 0, 255))
                    << "half " << half;
            }
        }
}


// A source image of bands: w x h pixels in bands of bw x bh pixels, each
// band of its own colour.
struct Bands {
    int w, h, bw, bh;
    uint32_t Colour(int x, int y) const { return Rgb(20 + 40 * (x / bw % 6), 30 + 20 * (y / bh % 10), 90 + 25 * (x / bw / 6 % 6)); }
    std::string Bmp() const {
        return MakeBmp24(w, h, [this](int x, int y) { return Colour(x, y); });
    }
};

// The colour that `src` drawn over `drawn` (points; a bottom above its top
// is a drawing mirrored top to bottom) and seen through the union of
// `visible` puts at (x, y): its band's colour, white outside; `unsure`
// within `tol` points of a band boundary or of a visible box's edge.
uint32_t ExpectedBands(const Bands& src, Box drawn, const std::vector<Box>& visible, double x, double y, double tol,
                       bool* unsure) {
    auto near = [&](double v, double edge) { return std::abs(v - edge) < tol; };
    *unsure = false;
    bool inside = false;
    for (const Box& b : visible) {
        *unsure = *unsure || ((near(x, b.left) || near(x, b.right)) && y > b.top - tol && y < b.bottom + tol) ||
                  ((near(y, b.top) || near(y, b.bottom)) && x > b.left - tol && x < b.right + tol);
        inside = inside || (x >= b.left && x < b.right && y >= b.top && y < b.bottom);
    }
    if (!inside) return 0xFFFFFF;
    const bool mirrored = drawn.bottom < drawn.top;
    if (mirrored) std::swap(drawn.top, drawn.bottom);
    const double cw = (drawn.right - drawn.left) / src.w, ch = (drawn.bottom - drawn.top) / src.h;
    const double u = (x - drawn.left) / cw;
    double v = (y - drawn.top) / ch;
    if (mirrored) v = src.h - v;
    auto nearBand = [&](double p, int band, double cell) { return std::abs(p - std::round(p / band) * band) * cell < tol; };
    *unsure = *unsure || nearBand(u, src.bw, cw) || nearBand(v, src.bh, ch);
    const int px = std::clamp(static_cast<int>(std::floor(u)), 0, src.w - 1);
    const int py = std::clamp(static_cast<int>(std::floor(v)), 0, src.h - 1);
    return src.Colour(px, py);
}

// The dots of `page` inside `scan` (points of the page) that differ from
// ExpectedBands, a page point mapped to dots as dot = origin + point x
// scale; the first of them in `first`.
long WrongDots(const PclPage& page, double ox, double oy, double sx, double sy, const Bands& src, const Box& drawn,
               const std::vector<Box>& visible, const Box& scan, double tol, std::string* first) {
    long wrong = 0;
    for (long Y = std::max<long>(0, static_cast<long>(oy + scan.top * sy)); Y < std::min<double>(page.height, oy + scan.bottom * sy); ++Y)
        for (long X = std::max<long>(0, static_cast<long>(ox + scan.left * sx)); X < std::min<double>(page.width, ox + scan.right * sx); ++X) {
            const double x = (X + 0.5 - ox) / sx, y = (Y + 0.5 - oy) / sy;
            bool unsure = false;
            const uint32_t want = ExpectedBands(src, drawn, visible, x, y, tol, &unsure);
            if (unsure || page.At(X, Y) == want) continue;
            if (wrong++ == 0)
                *first = "at " + std::to_string(x) + ", " + std::to_string(y) + " pt (dot " + std::to_string(X) + ", " +
                         std::to_string(Y) + "): " + std::to_string(page.At(X, Y)) + " for " + std::to_string(want);
        }
    return wrong;
}

// The box around `boxes`, `margin` points wider on every side.
Box Around(const std::vector<Box>& boxes, double margin) {
    Box r{1e9, 1e9, -1e9, -1e9};
    for (const Box& b : boxes)
        r = Box{std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right), std::max(r.bottom, b.bottom)};
    return Box{r.left - margin, r.top - margin, r.right + margin, r.bottom + margin};
}

// Stretches seen through clips of several rectangles, mirrored stretches
// cut by the page's top edge, at each resolution of the sample and at
// 400 dpi: every dot more than a raster pixel from a band boundary or an
// edge has its band's colour, and no row is left white where two clip
// rectangles meet or two raster blocks join.
TEST_F(RasterGeometryTest, StretchesCutByClipsAndEdgesPrintEveryDot) {
    const Bands big{4, 4, 1, 1}, fine{138, 54, 23, 6};
    WriteFile("big.bmp", big.Bmp());
    WriteFile("fine.bmp", fine.Bmp());
    struct Case {
        const char* script;
        const Bands* src;
        Box drawn;
        std::vector<Box> visible;
    } const cases[] = {
        // Two clip rectangles whose bands meet inside the image.
        {"clip 450 600 100 41 420 608 50 80\nstretch big.bmp 380 555 120 100", &big, {380, 555, 500, 655},
         {{450, 600, 500, 641}, {420, 608, 470, 655}}},
        {"clip 110 305 50 10 100 320 25 30\nstretch big.bmp 100 300 40 40", &big, {100, 300, 140, 340},
         {{110, 305, 140, 315}, {100, 320, 125, 340}}},
        // Mirrored top to bottom and cut by the page's top edge.
        {"stretch fine.bmp 211 12.6 34.78 -16.6", &fine, {211, 12.6, 245.78, -4}, {{211, 0, 245.78, 12.6}}},
        {"stretch fine.bmp 211 40 34.78 -50", &fine, {211, 40, 245.78, -10}, {{211, 0, 245.78, 40}}},
    };
    struct Printer {
        const char* name;
        int dpi;
        int rasterDpi;
    } const printers[] = {{"", 600, 600}, {"Fine", 1200, 600}, {"Coarse", 400, 300}, {"Draft", 300, 300}};
    for (const Printer& p : printers)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.script) + " at " + std::to_string(p.dpi));
            const std::string pcl = Print(std::string("page\n") + c.script + "\n", p.name);
            const Box scan = Around(c.visible, 8);
            const double d = p.dpi / 72.0;
            const PclPage page = DecodePclPage(
                pcl, PclPageOptions{static_cast<long>(scan.right * d), static_cast<long>(scan.bottom * d), p.dpi, 1});
            ASSERT_TRUE(page.errors.empty()) << page.errors.front();
            // As above: a dot more where raster pixels are not whole dots.
            const double tol = 72.0 / p.rasterDpi + 36.0 / p.dpi + (p.dpi % p.rasterDpi ? 72.0 / p.dpi : 0);
            std::string first;
            EXPECT_EQ(WrongDots(page, 0, 0, d, d, *c.src, c.drawn, c.visible, scan, tol, &first), 0) << "first " << first;
        }
}

// At 400 dpi the bands of two clip rectangles meet between lines of the 300
// dpi raster grid at some places and on them at others: at each of 16
// places no row is left white.
TEST_F(RasterGeometryTest, ClipBandsMeetingOffTheRasterGridLeaveNoWhiteRow) {
    const Bands big{4, 4, 1, 1};
    WriteFile("big.bmp", big.Bmp());
    for (int k = 0; k < 16; ++k) {
        const double t = 600 + k * 0.18, u = 608 + k * 0.18;
        char script[160];
        std::snprintf(script, sizeof script, "clip 450 %.2f 100 41 420 %.2f 50 80\nstretch big.bmp 380 555 120 100", t, u);
        SCOPED_TRACE(script);
        const std::string pcl = Print(std::string("page\n") + script + "\n", "Coarse");
        const double d = 400 / 72.0;
        const PclPage page = DecodePclPage(pcl, PclPageOptions{static_cast<long>(520 * d), static_cast<long>(700 * d), 400, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        std::string first;
        const std::vector<Box> visible{{450, t, 500, t + 41}, {420, u, 470, 655}};
        EXPECT_EQ(WrongDots(page, 0, 0, d, d, big, {380, 555, 500, 655}, visible, {410, 590, 510, 665},
                            72.0 / 300 + 36.0 / 400, &first),
                  0)
            << "first " << first;
    }
}

// Under N-up a stretch seen through a clip of several rectangles prints each
// band where the page's scale puts it, in every rectangle. The scale and
// place of the page on the sheet are read from an uncut stretch beside it.
TEST_F(RasterGeometryTest, StretchesCutByClipsKeepTheirBandsUnderNup) {
    const Bands big{4, 4, 1, 1};
    WriteFile("big.bmp", big.Bmp());
    struct Case {
        const char* script;
        Box drawn;
        std::vector<Box> visible;
    } const cases[] = {
        {"clip 110 305 50 10 100 320 25 30\nstretch big.bmp 100 300 40 40", {100, 300, 140, 340},
         {{110, 305, 140, 315}, {100, 320, 125, 340}}},
        {"clip 450 600 100 41 420 608 50 80\nstretch big.bmp 380 555 120 100", {380, 555, 500, 655},
         {{450, 600, 500, 641}, {420, 608, 470, 655}}},
    };
    for (const char* nup : {"2", "4"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.script) + " " + nup + "-up");
            // The reference beside the drawing, over the same rows.
            const double refTop = c.drawn.top;
            const std::string pcl = Print("page\nstretch big.bmp 200 " + std::to_string(refTop) + " 100 100\n" +
                                              c.script + "\n",
                                          "", {"--nup", nup});
            const int dpi = 600;
            const PclPage page = DecodePclPage(pcl, PclPageOptions{static_cast<long>(11 * dpi), static_cast<long>(11 * dpi), dpi, 1});
            ASSERT_TRUE(page.errors.empty()) << page.errors.front();
            ASSERT_FALSE(page.boxes.empty());
            const RasterBox& ref = page.boxes.front();
            // Two-up turns the page: the reference's box is across the
            // sheet's length.
            const bool turned = ref.height > ref.width;
            ASSERT_FALSE(turned) << "a turned page is read elsewhere";
            const double sx = ref.width / 100.0, sy = ref.height / 100.0;
            const double ox = ref.left - 200 * sx, oy = ref.top - refTop * sy;
            const Box scan = Around(c.visible, 8);
            std::string first;
            EXPECT_EQ(WrongDots(page, ox, oy, sx, sy, big, c.drawn, c.visible, scan, 2.5 / sx, &first), 0)
                << "first " << first;
        }
}

// The dots of `page` where a row or a column of one or two white dots lies
// between two dots of `ink`: where two raster blocks of one image failed to
// meet. The first of them in `first`.
long GapDots(const PclPage& page, uint32_t ink, std::string* first) {
    long gaps = 0;
    auto look = [&](long n, long m, auto at, const char* along) {
        for (long a = 0; a < n; ++a) {
            long last = -10;
            for (long b = 0; b < m; ++b) {
                if (at(a, b) != ink) continue;
                if (b - last > 1 && b - last <= 3) {
                    if (gaps++ == 0) *first = std::string(along) + " " + std::to_string(a) + " at " + std::to_string(last + 1);
                }
                last = b;
            }
        }
    };
    look(page.width, page.height, [&](long x, long y) { return page.At(x, y); }, "column");
    look(page.height, page.width, [&](long y, long x) { return page.At(x, y); }, "row");
    return gaps;
}

// An enlarged one-colour image seen through a clip of one to four bands that
// meet edge to edge, at 400 dpi (a raster grid coarser than the device's)
// on its own page and under 2- and 4-up: the raster blocks of the cut and
// whole cells and of the bands' passes meet exactly, so no row or column
// inside the image is left unprinted. The layouts are drawn at random from
// a fixed seed, after one known to have left a row.
TEST_F(RasterGeometryTest, ClippedEnlargementsLeaveNoGapBetweenBlocks) {
    const uint32_t blue = Rgb(0, 0, 255);
    WriteFile("blue5.bmp", MakeBmp24(5, 5, [&](int, int) { return blue; }));
    WriteFile("blue3x7.bmp", MakeBmp24(3, 7, [&](int, int) { return blue; }));
    std::mt19937 random(20261217);
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * (random() / 4294967296.0); };
    std::vector<std::string> layouts{
        "fill 366 293 35 78 solid #C800C8\nclip 386.69 305.60 13.71 19.21\nstretch blue5.bmp 369.32 296.31 28.60 72.05"};
    // The bands' edges lie on device dots, so that one band's bottom is the
    // next one's top in dots as well as in points.
    auto at = [](long dots) { return dots * 72.0 / 400; };
    for (int k = 0; k < 30; ++k) {
        const double x = between(20, 450), y = between(20, 600), w = between(8, 120), h = between(8, 150);
        // Bands from a little above the image to a little below it, each
        // reaching over a column inside the image that they all share.
        const int bands = 1 + static_cast<int>(random() % 4);
        const double shareLeft = x + w * between(0.3, 0.45), shareRight = x + w * between(0.55, 0.7);
        std::string clip = "clip";
        long top = std::lround((y + between(-4, h * 0.3)) * 400 / 72);
        const long bottom = std::lround((y + h + between(-h * 0.3, 4)) * 400 / 72);
        for (int b = 0; b < bands; ++b) {
            const long next = b + 1 == bands ? bottom : top + std::lround((bottom - top) * between(0.2, 0.6));
            const long left = std::lround(between(x - 4, shareLeft) * 400 / 72);
            const long right = std::lround(between(shareRight, x + w + 4) * 400 / 72);
            char t[96];
            std::snprintf(t, sizeof t, " %.4f %.4f %.4f %.4f", at(left), at(top), at(right - left), at(next - top));
            clip += t;
            top = next;
        }
        char line[128];
        std::snprintf(line, sizeof line, "stretch %s %.2f %.2f %.2f %.2f", k % 3 == 2 ? "blue3x7.bmp" : "blue5.bmp",
                      x, y, w, h);
        layouts.push_back(clip + "\n" + line);
    }
    for (const char* nup : {"1", "2", "4"})
        for (const std::string& layout : layouts) {
            SCOPED_TRACE(layout + " " + nup + "-up");
            const std::string pcl = Print("page\n" + layout + "\n", "Coarse", {"--nup", nup});
            // The blocks' boxes first, then the page that holds them.
            const PclPage boxes = DecodePclPage(pcl, PclPageOptions{1, 1, 400, 1});
            ASSERT_FALSE(boxes.boxes.empty());
            long w = 0, h = 0;
            for (const RasterBox& b : boxes.boxes) w = std::max(w, b.left + b.width + 4), h = std::max(h, b.top + b.height + 4);
            const PclPage page = DecodePclPage(pcl, PclPageOptions{w, h, 400, 1});
            ASSERT_TRUE(page.errors.empty()) << page.errors.front();
            std::string first;
            EXPECT_EQ(GapDots(page, blue, &first), 0) << "first " << first;
        }
}

// A stretch cut by the page's edge or a clip prints, where it shows, the
// very dots the same stretch prints uncut: each is drawn again a whole inch
// further right and down, where nothing cuts it, and every dot of the cut
// one's visible part equals the dot an inch away. Plain and mirrored, at
// 600 and 300 dpi, where a raster pixel is a device dot (on a coarser
// raster grid the printer spreads the cells over the finer device dots, and
// the tests above hold each edge to a raster pixel).
TEST_F(RasterGeometryTest, CutStretchesPrintTheDotsOfTheUncutOnes) {
    const Bands fine{138, 54, 1, 1}, cells{40, 20, 1, 1};
    WriteFile("fine.bmp", fine.Bmp());
    WriteFile("cells.bmp", cells.Bmp());
    struct Case {
        const char* file;
        double x, y, w, h;  // as drawn; the clip (none when its width is 0)
        Box clip;
        Box visible;        // the part the edge or the clip leaves
    } const cases[] = {
        {"fine.bmp", 211, 12.6, 34.78, -16.6, {0, 0, 0, 0}, {211, 0, 245.78, 12.6}},
        {"fine.bmp", 211, -4, 34.78, 16.6, {0, 0, 0, 0}, {211, 0, 245.78, 12.6}},
        {"fine.bmp", -5.3, 40, 34.78, 16.6, {0, 0, 0, 0}, {0, 40, 29.48, 56.6}},
        {"cells.bmp", 100, 50, 203, 101, {103.3, 52.7, 150, 40}, {103.3, 52.7, 253.3, 92.7}},
        {"cells.bmp", 100, 151, 203, -101, {131.1, 60.2, 150, 70}, {131.1, 60.2, 281.1, 130.2}},
    };
    struct Printer {
        const char* name;
        int dpi;
    } const printers[] = {{"", 600}, {"Draft", 300}};
    for (const Printer& p : printers)
        for (const Case& c : cases) {
            char line[256];
            std::snprintf(line, sizeof line, "stretch %s %.2f %.2f %.2f %.2f", c.file, c.x, c.y, c.w, c.h);
            SCOPED_TRACE(std::string(line) + " at " + std::to_string(p.dpi));
            auto clipAt = [&](double dx) {
                if (c.clip.right == 0) return std::string("clip none\n");
                char t[128];
                std::snprintf(t, sizeof t, "clip %.2f %.2f %.2f %.2f\n", c.clip.left + dx, c.clip.top + dx,
                              c.clip.right, c.clip.bottom);
                return std::string(t);
            };
            char moved[256];
            std::snprintf(moved, sizeof moved, "stretch %s %.2f %.2f %.2f %.2f", c.file, c.x + 72, c.y + 72, c.w, c.h);
            const std::string pcl =
                Print("page\n" + clipAt(0) + line + "\n" + (c.clip.right == 0 ? std::string("clip none\n") : clipAt(72)) +
                      moved + "\n", p.name);
            const long inch = p.dpi;
            const double d = p.dpi / 72.0;
            const PclPage page = DecodePclPage(pcl, PclPageOptions{static_cast<long>((c.visible.right + 80) * d),
                                                                   static_cast<long>((c.visible.bottom + 80) * d),
                                                                   p.dpi, 1});
            ASSERT_TRUE(page.errors.empty()) << page.errors.front();
            long wrong = 0, seen = 0;
            std::string first;
            // Half a dot inside the visible part, where its edge's rounding
            // cannot reach.
            for (long Y = static_cast<long>(c.visible.top * d) + 1; Y + 1 < c.visible.bottom * d; ++Y)
                for (long X = static_cast<long>(c.visible.left * d) + 1; X + 1 < c.visible.right * d; ++X) {
                    ++seen;
                    if (page.At(X, Y) == page.At(X + inch, Y + inch)) continue;
                    if (wrong++ == 0)
                        first = "dot " + std::to_string(X) + ", " + std::to_string(Y) + ": " +
                                std::to_string(page.At(X, Y)) + " for " + std::to_string(page.At(X + inch, Y + inch));
                }
            EXPECT_GT(seen, 100);
            EXPECT_EQ(wrong, 0) << "first " << first;
        }
}

// An enlarged stretch cut by a clip inside its cells costs about what the
// uncut one does (the printer still enlarges it, though the spans of whole
// cells would spread their cells unlike the whole image), and prints the
// uncut one's dots where it shows and nothing beyond the clip: both drawn
// over a red image, whose dots outside the clip stay red, and whose dots
// under the image's own white pixels turn white. Images of random pixels
// with white among them, direct colour and indexed, at 600 and 300 dpi. An
// indexed image's cut block goes as direct colour, three bytes a cell
// rather than one, so it may cost a little more.
TEST_F(RasterGeometryTest, CutEnlargementsCostWhatTheUncutOnesDo) {
    std::mt19937 random(97083);
    std::vector<uint32_t> pixels(97 * 83);
    for (uint32_t& p : pixels) p = random() % 5 == 0 ? 0xFFFFFF : random() & 0xFFFFFF;
    std::vector<uint32_t> colours{0xFFFFFF};
    for (int k = 1; k < 256; ++k) colours.push_back(random() & 0xFFFFFF);
    WriteFile("rand24.bmp", MakeBmp24(97, 83, [&](int x, int y) { return pixels[static_cast<size_t>(y) * 97 + x]; }));
    WriteFile("rand8.bmp", MakeIndexedBmp(8, 97, 83, colours, [&](int x, int y) {
                  return static_cast<int>(pixels[static_cast<size_t>(y) * 97 + x] % 256 * (pixels[static_cast<size_t>(y) * 97 + x] != 0xFFFFFF));
              }));
    const uint32_t red = Rgb(255, 0, 0);
    WriteFile("red.bmp", MakeBmp24(4, 4, [&](int, int) { return red; }));
    const Box under{0, 0, 320, 270}, clip{13.3, 17.7, 263.3, 217.7};
    struct Printer {
        const char* name;
        int dpi;
    } const printers[] = {{"", 600}, {"Draft", 300}};
    for (const Printer& p : printers)
        for (const auto& [file, cost] : {std::pair{"rand24.bmp", 1.5}, std::pair{"rand8.bmp", 2.0}}) {
            SCOPED_TRACE(std::string(file) + " at " + std::to_string(p.dpi));
            const std::string base = "page\nstretch red.bmp 0 0 320 270\n";
            const std::string stretch = std::string("stretch ") + file + " 0 0 300 250\n";
            const std::string cut = Print(base + "clip 13.3 17.7 250 200\n" + stretch, p.name);
            const std::string whole = Print(base + stretch, p.name);
            EXPECT_LE(static_cast<double>(cut.size()), static_cast<double>(whole.size()) * cost);
            const double d = p.dpi / 72.0;
            const PclPageOptions o{static_cast<long>(under.right * d), static_cast<long>(under.bottom * d), p.dpi, 1};
            const PclPage cutPage = DecodePclPage(cut, o), wholePage = DecodePclPage(whole, o);
            ASSERT_TRUE(cutPage.errors.empty()) << cutPage.errors.front();
            ASSERT_TRUE(wholePage.errors.empty()) << wholePage.errors.front();
            long wrong = 0, white = 0;
            std::string first;
            for (long Y = 0; Y < o.height; ++Y)
                for (long X = 0; X < o.width; ++X) {
                    const double x = (X + 0.5) / d, y = (Y + 0.5) / d;
                    const bool inside = x > clip.left + 1 / d && x < clip.right - 1 / d && y > clip.top + 1 / d &&
                                        y < clip.bottom - 1 / d;
                    const bool outside = x < clip.left - 1 / d || x > clip.right + 1 / d || y < clip.top - 1 / d ||
                                         y > clip.bottom + 1 / d;
                    if (!inside && !outside) continue;
                    const uint32_t want = inside ? wholePage.At(X, Y) : red;
                    if (inside && want == 0xFFFFFF) ++white;
                    if (cutPage.At(X, Y) == want) continue;
                    if (wrong++ == 0)
                        first = "dot " + std::to_string(X) + ", " + std::to_string(Y) + ": " +
                                std::to_string(cutPage.At(X, Y)) + " for " + std::to_string(want);
                }
            EXPECT_GT(white, 1000) << "the image's white shows";
            EXPECT_EQ(wrong, 0) << "first " << first;
        }
}

// Images reach the printable area's right edge on every paper and in both
// orientations of the sample, as a fill of the same rectangle does, though
// the printable area reaches past the printer's logical page (the paper's
// page pixels across), where no raster may start: an enlarged image whose
// cut last cell lies past the logical page, one that starts past it, and
// an image a pixel a dot that starts past it. Each prints red up to the
// edge, and every raster starts inside the logical page.
TEST_F(RasterGeometryTest, ImagesReachThePrintableEdgeOnEveryPaper) {
    WriteFile("red.bmp", MakeBmp24(4, 4, [](int, int) { return Rgb(255, 0, 0); }));
    WriteFile("wide.bmp", MakeBmp24(40, 30, [](int, int) { return Rgb(255, 0, 0); }));
    struct Paper {
        const char* name;
        const char* orientation;
        long logical;  // the sample's page pixels across at 600 dpi, 0 none
    } const papers[] = {{"US Letter", "portrait", 4800}, {"US Letter", "landscape", 6240}, {"A4", "portrait", 4760},
                        {"A4", "landscape", 0},       {"US Legal", "portrait", 0},      {"US Legal", "landscape", 0},
                        {"257", "portrait", 0},    {"257", "landscape", 0}};
    const int dpi = 600;
    for (const Paper& p : papers) {
        SCOPED_TRACE(std::string(p.name) + " " + p.orientation);
        const long widthDots = PrintableWidthDots(p.name, p.orientation);
        ASSERT_GT(widthDots, 0);
        const double W = widthDots * 72.0 / dpi;
        char script[512];
        std::snprintf(script, sizeof script,
                      "page\nstretch red.bmp %.2f 100 20 20\nstretch red.bmp %.2f 140 20 20\nimage wide.bmp %.2f 180\n",
                      W - 13, W - 6, W - 3);
        const std::string pcl = Print(script, "", {"--paper", p.name, "--orientation", p.orientation});
        const PclPage page = DecodePclPage(pcl, PclPageOptions{widthDots + 200, 260 * dpi / 72, dpi, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        ASSERT_EQ(page.boxes.size() >= 3, true);
        const long logical = p.logical > 0 ? p.logical : widthDots;
        for (const RasterBox& b : page.boxes) EXPECT_LT(b.left, logical) << "a raster starts past the logical page";
        struct Drawn {
            double left, top, bottom;
        } const drawn[] = {{W - 13, 100, 120}, {W - 6, 140, 160}, {W - 3, 180, 180 + 30 * 72.0 / dpi}};
        for (const Drawn& d : drawn) {
            long wrong = 0;
            std::string first;
            const long top = static_cast<long>(d.top * dpi / 72) + 1, bottom = static_cast<long>(d.bottom * dpi / 72) - 1;
            for (long Y = top; Y < bottom; ++Y)
                for (long X = static_cast<long>(d.left * dpi / 72) - 30; X < widthDots + 100; ++X) {
                    // Within a dot of the image's left edge either colour is right.
                    const double x = (X + 0.5) * 72 / dpi;
                    if (std::abs(x - d.left) < 72.0 / dpi) continue;
                    const bool red = x > d.left && X < widthDots;
                    if (page.At(X, Y) == (red ? Rgb(255, 0, 0) : 0xFFFFFFu)) continue;
                    if (wrong++ == 0) first = "dot " + std::to_string(X) + ", " + std::to_string(Y);
                }
            EXPECT_EQ(wrong, 0) << "the image at " << d.left << " pt, first " << first;
        }
    }
}

// Images of every pixel format that start past the logical page, drawn over
// a red image that reaches the printable edge: each prints over the same
// dots as a fill of its rectangle would, in its own colours, its white
// cells white (not the red beneath), up to the edge; every raster starts
// inside the logical page. Each format goes enlarged by the printer
// (stretch) and a pixel a dot (image); the palettes hold white or not.
TEST_F(RasterGeometryTest, ImagesOfEveryFormatPastTheLogicalPagePaintTheirOwnColours) {
    const uint32_t white = 0xFFFFFF, blue = Rgb(0, 0, 255), green = Rgb(0, 160, 0), navy = Rgb(0, 0, 128);
    struct Format {
        const char* name;
        int bits;  // 24 a direct-colour image
        bool rle;
        std::vector<uint32_t> colours;  // cells take entry (i + j) % size
    } const formats[] = {{"1-bit with white", 1, false, {white, blue}},
                         {"1-bit without white", 1, false, {navy, green}},
                         {"4-bit", 4, false, {green, white, blue}},
                         {"8-bit", 8, false, {blue, green, white}},
                         {"RLE8", 8, true, {white, navy, green}},
                         {"24-bit", 24, false, {white, blue}}};
    WriteFile("under.bmp", MakeBmp24(4, 4, [](int, int) { return Rgb(255, 0, 0); }));
    // Cell (i, j) of a pattern of `cell` pixels a cell, its colour.
    auto colourOf = [](const Format& f, int i, int j) { return f.colours[(i + j) % f.colours.size()]; };
    for (size_t k = 0; k < std::size(formats); ++k) {
        const Format& f = formats[k];
        for (int cell : {1, 10}) {
            const std::string name = "f" + std::to_string(k) + "_" + std::to_string(cell) + ".bmp";
            const int w = 4 * cell, h = (cell == 1 ? 4 : 3) * cell;
            if (f.bits == 24)
                WriteFile(name, MakeBmp24(w, h, [&](int x, int y) { return colourOf(f, x / cell, y / cell); }));
            else
                WriteFile(name, MakeIndexedBmp(f.bits, w, h, f.colours, [&](int x, int y) {
                              return static_cast<int>((x / cell + y / cell) % f.colours.size());
                          }, f.rle));
        }
    }
    struct Paper {
        const char* name;
        const char* orientation;
        long logical;
    } const papers[] = {{"US Letter", "portrait", 4800}, {"US Letter", "landscape", 6240}};
    const int dpi = 600;
    for (const Paper& p : papers) {
        SCOPED_TRACE(std::string(p.name) + " " + p.orientation);
        const long widthDots = PrintableWidthDots(p.name, p.orientation);
        ASSERT_GT(widthDots, 0);
        const double W = widthDots * 72.0 / dpi;
        ASSERT_GT(widthDots, p.logical);
        // Row k: the stretch over its red strip at 60 + 60k, the image at
        // 90 + 60k; both start 6 pt inside the printable edge.
        struct Drawn {
            size_t format;
            double left, top, width, height;
            int cellsAcross, cellsDown;
        };
        std::vector<Drawn> drawn;
        std::string script = "page\n";
        char line[256];
        for (size_t k = 0; k < std::size(formats); ++k) {
            const double top = 60 + 60.0 * k;
            std::snprintf(line, sizeof line, "stretch under.bmp %.2f %.2f 40 50\n", W - 30, top);
            script += line;
            std::snprintf(line, sizeof line, "stretch f%zu_1.bmp %.2f %.2f 20 20\nimage f%zu_10.bmp %.2f %.2f\n", k,
                          W - 6, top, k, W - 6, top + 30);
            script += line;
            drawn.push_back({k, W - 6, top, 20, 20, 4, 4});
            drawn.push_back({k, W - 6, top + 30, 40 * 72.0 / dpi, 30 * 72.0 / dpi, 4, 3});
        }
        const std::string pcl = Print(script, "", {"--paper", p.name, "--orientation", p.orientation});
        const PclPage page = DecodePclPage(pcl, PclPageOptions{widthDots + 200, 440 * dpi / 72, dpi, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        for (const RasterBox& b : page.boxes) EXPECT_LT(b.left, p.logical) << "a raster starts past the logical page";
        for (const Drawn& d : drawn) {
            long wrong = 0;
            std::string first;
            const double dot = 72.0 / dpi;
            for (long Y = static_cast<long>((d.top - 1) / dot); Y < static_cast<long>((d.top + d.height) / dot); ++Y)
                for (long X = static_cast<long>((d.left - 20) / dot); X < widthDots + 100; ++X) {
                    const double x = (X + 0.5) * dot, y = (Y + 0.5) * dot;
                    // Within a dot of a cell's edge either colour is right.
                    const double u = (x - d.left) / d.width * d.cellsAcross, v = (y - d.top) / d.height * d.cellsDown;
                    const double du = dot / d.width * d.cellsAcross, dv = dot / d.height * d.cellsDown;
                    if (std::abs(u - std::round(u)) < du || std::abs(v - std::round(v)) < dv) continue;
                    uint32_t want = white;
                    if (X < widthDots) {
                        if (v < 0 || x < W - 30 + dot) continue;
                        want = u > 0 && u < d.cellsAcross ? colourOf(formats[d.format], int(u), int(v)) : Rgb(255, 0, 0);
                    }
                    if (page.At(X, Y) == want) continue;
                    if (wrong++ == 0) first = "dot " + std::to_string(X) + ", " + std::to_string(Y);
                }
            EXPECT_EQ(wrong, 0) << formats[d.format].name << " at " << d.left << ", " << d.top << " pt, first "
                                << first;
        }
        // Under N-up the sheet's cells are reduced and placed by the page
        // offsets: a raster of the page's edge starts well inside the
        // sheet's logical page, which is no narrower than the portrait one.
        for (const char* nup : {"2", "4"}) {
            SCOPED_TRACE(std::string("N-up ") + nup);
            const std::string sheet =
                Print(script, "", {"--paper", p.name, "--orientation", p.orientation, "--nup", nup});
            const PclPage cells = DecodePclPage(sheet, PclPageOptions{1, 1, dpi, 1});
            ASSERT_TRUE(cells.errors.empty()) << cells.errors.front();
            ASSERT_GE(cells.boxes.size(), 2 * std::size(formats));
            for (const RasterBox& b : cells.boxes) EXPECT_LT(b.left, papers[0].logical);
        }
    }
}

// Images under each logical operation, on every printer (colour and black
// and white, at 600, 300, 400 and 600 x 1200 dpi): drawn past the logical
// page, across the printable area's right edge and across its left edge,
// over an image of one colour and over white. Every dot the image covers on the printable
// area prints the operation of the image's pixel with what lies beneath,
// as it does inside the page; the dots beside it keep what lies beneath;
// every raster starts inside the logical page (Letter's, 8 inches).
TEST_F(RasterGeometryTest, ImageOperationsCombineWithThePageEverywhere) {
    struct Printer {
        const char* name;
        int dpi;
        bool colour;
    } const printers[] = {{"", 600, true},    {"Draft", 300, true},  {"Coarse", 400, true},
                          {"Fine", 1200, true}, {"Mono", 600, false}, {"Fine Mono", 1200, false}};
    // The operation's result for a source and a destination colour, per bit
    // (the operations here take no pattern): bit 2S + D of the code.
    auto apply = [](int rop, uint32_t s, uint32_t d) {
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i)
            if ((rop >> i) & 1) out |= ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        return out & 0xFFFFFF;
    };
    const struct {
        const char* code;
        int rop;
    } ops[] = {{"CCCC", 0xCC}, {"6666", 0x66}, {"EEEE", 0xEE}, {"8888", 0x88}};
    const uint32_t red = Rgb(255, 0, 0), white = 0xFFFFFF, blue = Rgb(0, 0, 255), black = 0;
    for (const Printer& p : printers) {
        SCOPED_TRACE(std::string("printer '") + p.name + "'");
        // Stripes 10 pixels wide, 20 tall: four colours (black and white
        // on the black and white printer), of 24, 8 and 1 bits a pixel.
        const std::vector<uint32_t> four = p.colour ? std::vector<uint32_t>{red, white, blue, black}
                                                    : std::vector<uint32_t>{white, black, white, black};
        const std::vector<uint32_t> two = p.colour ? std::vector<uint32_t>{white, blue} : std::vector<uint32_t>{white, black};
        const uint32_t under = p.colour ? Rgb(0, 255, 0) : black;
        struct Source {
            const char* file;
            std::function<uint32_t(int)> colour;  // of column x
        } const sources[] = {
            {"s24.bmp", [&](int x) { return four[x / 10]; }},
            {"s8.bmp", [&](int x) { return four[x / 10]; }},
            {"s1.bmp", [&](int x) { return two[(x / 10) % 2]; }},
        };
        WriteFile("under.bmp", MakeBmp24(4, 4, [&](int, int) { return under; }));
        WriteFile("s24.bmp", MakeBmp24(40, 20, [&](int x, int) { return four[x / 10]; }));
        WriteFile("s8.bmp", MakeIndexedBmp(8, 40, 20, four, [](int x, int) { return x / 10; }));
        WriteFile("s1.bmp", MakeIndexedBmp(1, 40, 20, two, [](int x, int) { return (x / 10) % 2; }));
        const long widthDots = static_cast<long>(PrintableWidthDots("US Letter", "portrait")) * p.dpi / 600;
        ASSERT_GT(widthDots, 8 * p.dpi);
        const double dot = 72.0 / p.dpi, W = widthDots * dot;
        struct Drawn {
            int rop;
            size_t source;
            long left, top;  // dots
            bool over;       // over the image beneath
        };
        std::vector<Drawn> drawn;
        std::string script = "page\n";
        char line[256];
        long top = 20;
        for (const auto& op : ops)
            for (size_t k = 0; k < std::size(sources); ++k)
                for (const long left : {static_cast<long>((W - 9) / dot), widthDots - 16, -16L}) {
                    // The page beneath covers the image and 30 dots on each side.
                    std::snprintf(line, sizeof line, "stretch under.bmp %.3f %.3f %.3f %.3f\n", (left - 30) * dot,
                                  top * dot, 100 * dot, 20 * dot);
                    script += line;
                    for (const bool over : {true, false}) {
                        const long y = over ? top : top + 30;
                        std::snprintf(line, sizeof line, "image %s %.3f %.3f %s\n", sources[k].file, left * dot,
                                      y * dot, op.code);
                        script += line;
                        drawn.push_back({op.rop, k, left, y, over});
                    }
                    top += 60;
                }
        const std::string pcl = Print(script, p.name);
        const PclPage page = DecodePclPage(pcl, PclPageOptions{widthDots + 50, top + 20, p.dpi, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        for (const RasterBox& b : page.boxes) EXPECT_LT(b.left, 8 * p.dpi) << "a raster starts past the logical page";
        // Within a raster pixel of an image's or a stripe's edge a dot may go
        // either way (rasters go at 600 dpi above it, at 300 for 400 dpi).
        const int rasterDpi = p.dpi > 600 ? 600 : p.dpi == 400 ? 300 : p.dpi;
        const long slack = (p.dpi + rasterDpi - 1) / rasterDpi;
        for (const Drawn& d : drawn) {
            long wrong = 0;
            std::string first;
            for (long Y = d.top + slack; Y < d.top + 20 - slack; ++Y)
                for (long X = std::max(0L, d.left - 20); X < std::min(widthDots, d.left + 60); ++X) {
                    const long x = X - d.left;
                    bool near = false;
                    for (long e = 0; e <= 40; e += 10) near = near || std::abs(x - e) < slack || std::abs(x - e + 1) < slack;
                    if (near) continue;
                    const uint32_t beneath = d.over && X >= d.left - 30 && X < d.left + 70 ? under : white;
                    const uint32_t want = x >= 0 && x < 40 ? apply(d.rop, sources[d.source].colour(static_cast<int>(x)), beneath) : beneath;
                    if (page.At(X, Y) == want) continue;
                    if (wrong++ == 0) first = "dot " + std::to_string(X) + ", " + std::to_string(Y);
                }
            EXPECT_EQ(wrong, 0) << sources[d.source].file << " under " << std::hex << d.rop << std::dec << " at "
                                << d.left << ", " << d.top << (d.over ? " over colour" : " over white") << ", first "
                                << first;
        }
    }
}

}  // namespace
}  // namespace vn::test
