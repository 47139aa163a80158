// Images in every BMP format the scripts take (4 and 8 bits a pixel plain and
// run-length encoded, 16 bits in 5-5-5 and in 5-6-5 bit fields) printed by
// varno through each call that draws them, decoded and compared with the
// cells the file holds; run-length images cut by the page's edge and the
// clip; and drawings that the clip removes entirely, which GDI never hands
// the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/pcl_page.h"
#include "support/pdl_tokens.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

// Colours as the decoded page holds them, 0x00BBGGRR.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }
constexpr uint32_t kWhite = 0xFFFFFF;

void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

enum class Format { Pal4, Rle4, Pal8, Rle8, Rgb555, Rgb565 };

const char* Name(Format f) {
    switch (f) {
    case Format::Pal4: return "4-bit";
    case Format::Rle4: return "RLE4";
    case Format::Pal8: return "8-bit";
    case Format::Rle8: return "RLE8";
    case Format::Rgb555: return "16-bit 5-5-5";
    default: return "16-bit 5-6-5";
    }
}

// The run-length rows of one stored row of indices: the first stored row as
// one literal (absolute) run, the others as runs of one index.
void RleRow(std::string& s, const std::vector<int>& row, bool four, bool literal) {
    const int w = static_cast<int>(row.size());
    if (literal) {
        s += '\0';
        s += static_cast<char>(w);
        std::string bytes;
        if (four)
            for (int x = 0; x < w; x += 2) bytes += static_cast<char>((row[x] << 4) | (x + 1 < w ? row[x + 1] : 0));
        else
            for (int v : row) bytes += static_cast<char>(v);
        if (bytes.size() % 2) bytes += '\0';
        s += bytes;
        return;
    }
    for (int x = 0; x < w;) {
        int n = 1;
        while (x + n < w && row[x + n] == row[x] && n < 255) ++n;
        s += static_cast<char>(n);
        s += static_cast<char>(four ? (row[x] << 4) | row[x] : row[x]);
        x += n;
    }
}

// A BMP file: `index(x, y)` (y from the top) picks a colour of `palette`
// (0x00BBGGRR); the 16-bit formats store that colour itself, each
// component 0 or 255 so that both bit layouts hold it exactly.
std::string MakeBmp(Format f, int w, int h, const std::vector<uint32_t>& palette,
                    const std::function<int(int, int)>& index) {
    const bool indexed = f != Format::Rgb555 && f != Format::Rgb565;
    const bool four = f == Format::Pal4 || f == Format::Rle4;
    const bool rle = f == Format::Rle4 || f == Format::Rle8;
    const int bits = indexed ? (four ? 4 : 8) : 16;
    std::string data;
    for (int k = 0; k < h; ++k) {
        const int y = h - 1 - k;  // bottom-up
        std::vector<int> row(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = index(x, y);
        if (rle) {
            RleRow(data, row, four, k == 0);
            if (k + 1 < h) data += std::string("\0\0", 2);
            continue;
        }
        std::string line;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = palette[static_cast<size_t>(row[static_cast<size_t>(x)])];
            const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            if (f == Format::Rgb555) Put16(line, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            else if (f == Format::Rgb565) Put16(line, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            else if (four && x % 2 == 0) line += static_cast<char>(row[x] << 4);
            else if (four) line.back() = static_cast<char>(line.back() | row[x]);
            else line += static_cast<char>(row[x]);
        }
        line.resize(static_cast<size_t>(((w * bits + 31) / 32) * 4), '\0');
        data += line;
    }
    if (rle) data += std::string("\0\1", 2);
    const uint32_t colours = indexed ? static_cast<uint32_t>(palette.size()) : 0;
    const uint32_t masks = f == Format::Rgb565 ? 12 : 0;
    const uint32_t offBits = 54 + masks + 4 * colours;
    std::string s = "BM";
    Put32(s, offBits + static_cast<uint32_t>(data.size()));
    Put32(s, 0);
    Put32(s, offBits);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(w));
    Put32(s, static_cast<uint32_t>(h));
    Put16(s, 1);
    Put16(s, static_cast<uint32_t>(bits));
    Put32(s, f == Format::Rle8 ? 1 : f == Format::Rle4 ? 2 : f == Format::Rgb565 ? 3 : 0);
    Put32(s, static_cast<uint32_t>(data.size()));
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, colours);
    Put32(s, 0);
    if (f == Format::Rgb565) Put32(s, 0xF800), Put32(s, 0x07E0), Put32(s, 0x001F);
    for (uint32_t i = 0; i < colours; ++i) {
        const uint32_t c = palette[i];
        s += static_cast<char>((c >> 16) & 0xFF);  // blue first
        s += static_cast<char>((c >> 8) & 0xFF);
        s += static_cast<char>(c & 0xFF);
        s += '\0';
    }
    return s + data;
}

constexpr Format kFormats[] = {Format::Pal4, Format::Rle4, Format::Pal8, Format::Rle8, Format::Rgb555, Format::Rgb565};

// The cells image: 18 x 12 pixels, three columns of six pixels and two rows
// of six, each cell its own colour. Index 0 is black and no cell uses it, so
// rows of zeros show as black.
const std::vector<uint32_t> kCellPalette = {Rgb(0, 0, 0),     Rgb(255, 0, 0),   Rgb(0, 255, 0),  Rgb(0, 0, 255),
                                            Rgb(255, 255, 0), Rgb(0, 255, 255), Rgb(255, 0, 255)};
constexpr int kCellsW = 18, kCellsH = 12;
int CellIndex(int x, int y) { return 1 + x / 6 + 3 * (y / 6); }
uint32_t CellColour(int x, int y) { return kCellPalette[static_cast<size_t>(CellIndex(x, y))]; }

class ImageFormatsTest : public VarnoHostTest {
protected:
    void SetUp() override {
        VarnoHostTest::SetUp();
        InstallSample();
    }
    VarnoResult Run(const std::string& script, const std::string& out = "out.pcl") {
        return PrintScript(script, Root() + "/doc.vdoc", Root() + "/" + out);
    }
    // Prints the script; the run must succeed without a warning.
    std::string Print(const std::string& script) {
        const VarnoResult r = Run(script);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return ReadTextFile(Root() + "/out.pcl");
    }
    PclPage Page(const std::string& pcl) {
        PclPage page = DecodePclPage(pcl, PclPageOptions{1600, 1600, 600, 1});
        EXPECT_TRUE(page.errors.empty()) << page.errors.front();
        return page;
    }
    void WriteFile(const std::string& name, const std::string& bytes) { WriteTextFile(Root() + "/" + name, bytes); }
};

// Every format through BitBlt, StretchBlt (twice the size each way) and
// CopyBits, all on one page, a row a format; and a 16-bit stretch right
// after a 4-bit image, which must not take that image's palette, and a
// 4-bit image again after the direct-colour ones, which takes its palette
// back. Each cell prints its colour at its place, and nothing prints beside
// the image.
TEST_F(ImageFormatsTest, EveryFormatPrintsItsCellsInEveryCall) {
    struct Draw {
        size_t format;  // into kFormats
        const char* call;
        long x, y;  // dots (0.12 points each)
        int scale;  // dots a pixel
    };
    std::vector<Draw> draws;
    for (size_t f = 0; f < std::size(kFormats); ++f) {
        const long y = 300 + 100 * static_cast<long>(f);
        draws.push_back({f, "image", 300, y, 1});
        draws.push_back({f, "stretch", 500, y, 2});
        draws.push_back({f, "copybits", 700, y, 1});
        // Right after the 4-bit rows, before any direct-colour raster.
        if (kFormats[f] == Format::Rle4) {
            draws.push_back({0, "image", 300, 900, 1});
            draws.push_back({4, "stretch", 500, 900, 2});
        }
    }
    draws.push_back({0, "image", 300, 1000, 1});
    std::string script = "page\n";
    for (size_t f = 0; f < std::size(kFormats); ++f)
        WriteFile("f" + std::to_string(f) + ".bmp", MakeBmp(kFormats[f], kCellsW, kCellsH, kCellPalette, CellIndex));
    auto points = [](long dots) { return std::to_string(0.12 * static_cast<double>(dots)); };
    for (const Draw& d : draws) {
        script += std::string(d.call) + " f" + std::to_string(d.format) + ".bmp " + points(d.x) + " " + points(d.y);
        if (d.scale != 1) script += " " + points(kCellsW * d.scale) + " " + points(kCellsH * d.scale);
        script += "\n";
    }
    const PclPage page = Page(Print(script));
    for (const Draw& d : draws) {
        SCOPED_TRACE(std::string(Name(kFormats[d.format])) + ", " + d.call + " at " + std::to_string(d.y));
        const long s = d.scale;
        // Every dot of the image but those a dot from a cell's edge.
        int wrong = 0;
        for (long y = 0; y < kCellsH * s; ++y)
            for (long x = 0; x < kCellsW * s; ++x) {
                const long px = x % (6 * s), py = y % (6 * s);
                if (s > 1 && (px == 0 || px == 6 * s - 1 || py == 0 || py == 6 * s - 1)) continue;
                const uint32_t want = CellColour(static_cast<int>(x / s), static_cast<int>(y / s));
                const uint32_t got = page.At(d.x + x, d.y + y);
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << "dot " << x << "," << y << ": " << std::hex << got << " not " << want;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(page.At(d.x + kCellsW * s + 1, d.y + 3), kWhite);
        EXPECT_EQ(page.At(d.x + 3, d.y + kCellsH * s + 1), kWhite);
    }
}

// A pattern brush of every format fills with its own two colours: the pens
// are its background (the top-left pixel) and its other colour, and the
// downloaded pattern marks where the other colour lies.
TEST_F(ImageFormatsTest, EveryFormatFillsAsAPatternBrush) {
    // Left half red, right half yellow: raw 16-bit words as colours, or red
    // and blue exchanged, give other pens.
    const std::vector<uint32_t> palette = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(255, 255, 0)};
    for (Format f : kFormats) {
        SCOPED_TRACE(Name(f));
        WriteFile("pat.bmp", MakeBmp(f, 8, 8, palette, [](int x, int) { return x < 4 ? 1 : 2; }));
        const auto [pens, data] = PensAndPattern(ParsePdl(Print("page\nfill 36 36 72 72 pattern pat.bmp\n")));
        EXPECT_NE(std::find(pens.begin(), pens.end(), "0,255,0,0"), pens.end()) << ::testing::PrintToString(pens);
        EXPECT_NE(std::find(pens.begin(), pens.end(), "1,255,255,0"), pens.end()) << ::testing::PrintToString(pens);
        // The pattern's header gives its bits a pixel (1, or 8 for a byte a
        // pixel), height and width; the rows follow.
        ASSERT_GE(data.size(), 8u);
        const int bits = data[2], h = (static_cast<BYTE>(data[4]) << 8) | static_cast<BYTE>(data[5]),
                  w = (static_cast<BYTE>(data[6]) << 8) | static_cast<BYTE>(data[7]);
        ASSERT_TRUE(bits == 1 || bits == 8) << bits;
        ASSERT_EQ(w, 8);
        ASSERT_EQ(h, 8);
        const size_t row = bits == 1 ? 1 : 8;
        ASSERT_EQ(data.size(), 8 + row * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const BYTE* r = reinterpret_cast<const BYTE*>(data.data()) + 8 + row * static_cast<size_t>(y);
                const int on = bits == 1 ? (r[0] >> (7 - x)) & 1 : r[x];
                EXPECT_EQ(on, x < 4 ? 0 : 1) << x << "," << y;
            }
    }
}

// A run-length image that the page's edge or the clip cuts prints the
// file's colours in the part that shows, where it was drawn.
TEST_F(ImageFormatsTest, RunLengthImagesCutByTheEdgeOrClipKeepTheirColours) {
    struct Case {
        const char* what;
        const char* clip;  // "" for none
        std::string line;  // draws rle.bmp
        long x, y;         // the image's corner in dots
        long left, top, right, bottom;  // what shows, in dots
    } const cases[] = {
        // -1 point is -8 dots.
        {"off the left edge", "", "image rle.bmp -1 24", -8, 200, 0, 200, 10, 212},
        {"off the top edge", "", "image rle.bmp 24 -1", 200, -8, 200, 0, 218, 4},
        {"under a clip", "clip 24.6 24.24 1.2 0.6\n", "image rle.bmp 24 24", 200, 200, 205, 202, 215, 207},
        {"stretched off the left edge", "", "stretch rle.bmp -1 24 4.32 2.88", -8, 200, 0, 200, 28, 224},
    };
    for (Format f : {Format::Rle8, Format::Rle4}) {
        WriteFile("rle.bmp", MakeBmp(f, kCellsW, kCellsH, kCellPalette, CellIndex));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(f)) + ", " + c.what);
            const PclPage page = Page(Print(std::string("page\n") + c.clip + c.line + "\n"));
            const long s = c.line[0] == 's' ? 2 : 1;
            int wrong = 0;
            for (long y = std::max(c.y, 0L); y < c.y + kCellsH * s; ++y)
                for (long x = std::max(c.x, 0L); x < c.x + kCellsW * s; ++x) {
                    const bool shows = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    const long px = (x - c.x) % (6 * s), py = (y - c.y) % (6 * s);
                    if (s > 1 && (px == 0 || px == 6 * s - 1 || py == 0 || py == 6 * s - 1)) continue;
                    const uint32_t want =
                        shows ? CellColour(static_cast<int>((x - c.x) / s), static_cast<int>((y - c.y) / s)) : kWhite;
                    const uint32_t got = page.At(x, y);
                    if (got != want && wrong++ < 3)
                        ADD_FAILURE() << "dot " << x << "," << y << ": " << std::hex << got << " not " << want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Drawings that lie wholly outside one or several clip rectangles, or off
// the page without a clip, are left out as GDI leaves them out: no warning,
// and the printer gets what it gets for the page without them.
TEST_F(ImageFormatsTest, DrawingsTheClipRemovesAreLeftOut) {
    WriteFile("cells.bmp", MakeBmp(Format::Pal8, kCellsW, kCellsH, kCellPalette, CellIndex));
    // Each kind of drawing in the 20-point square at (x, y); the text runs
    // on to x + 44 and down to y + 23.
    auto drawings = [](int x, int y) {
        auto at = [](int v) { return std::to_string(v); };
        const std::string p = at(x) + " " + at(y);
        return "fill " + p + " 20 20 solid #336699\n"
               "fill " + p + " 20 20 pattern cells.bmp\n"
               "polygon fill winding " + p + " " + at(x + 20) + " " + at(y) + " " + at(x + 10) + " " + at(y + 20) + "\n"
               "pen 2 flat round\n"
               "line " + at(x) + " " + at(y + 10) + " " + at(x + 20) + " " + at(y + 10) + "\n"
               "image cells.bmp " + p + "\n"
               "stretch cells.bmp " + at(x) + " " + at(y + 20) + " 20 -20\n"
               "copybits cells.bmp " + p + "\n"
               "font 12 Courier\n"
               "text " + at(x) + " " + at(y + 20) + " hidden\n";
    };
    struct Case {
        const char* what;
        const char* clip;
        int x, y;
    } const cases[] = {
        {"one clip rectangle", "clip 300 300 10 10\n", 40, 40},
        // Above-left, beside, below and past the corner of the drawings.
        {"several clip rectangles", "clip 0 0 20 20 20 20 5 5 100 45 10 10 10 100 50 10 62 90 5 5\n", 40, 40},
        {"unclipped, off the page", "", -400, -400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VarnoResult drawn = Run(std::string("page\n") + c.clip + drawings(c.x, c.y), "drawn.pcl");
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_TRUE(drawn.err.empty()) << drawn.err;
        const VarnoResult empty = Run(std::string("page\n") + c.clip, "empty.pcl");
        ASSERT_EQ(empty.status, 0) << empty.err;
        EXPECT_EQ(ReadTextFile(Root() + "/drawn.pcl"), ReadTextFile(Root() + "/empty.pcl"));
    }
}

// A fill whose box meets the clip while the shape itself misses it has
// drawn all there was: no warning that the driver refused it, and no
// polygon in the job.
TEST_F(ImageFormatsTest, FillsWhoseShapeMissesTheClipSucceed) {
    const char* const lines[] = {
        "polygon fill winding 100 120 130 90 130 120",
        "polygon fill alternate 100 120 130 90 130 120",
        "path fill winding M 100 120 L 130 90 130 120 Z",
    };
    for (const char* clip : {"clip 100 100 10 10\n", "clip 100 100 10 10 60 60 5 5\n"})
        for (const char* line : lines) {
            SCOPED_TRACE(std::string(clip) + line);
            const std::string pcl = Print(std::string("page\n") + clip + line + "\n");
            EXPECT_EQ(pcl.find(";PMPE"), std::string::npos);
        }
}

// A drawing that reaches into one clip rectangle of several still prints
// there, and only there.
TEST_F(ImageFormatsTest, DrawingsPartlyInsideTheClipStillPrint) {
    WriteFile("cells.bmp", MakeBmp(Format::Pal8, kCellsW, kCellsH, kCellPalette, CellIndex));
    // The middle clip rectangle is dots 300-360 across and 300-330 down;
    // each drawing starts 10 dots left of it.
    const char* const clip = "clip 100 100 5 5 36 36 7.2 3.6 0 0 5 5\n";
    struct Case {
        const char* line;
        bool raster;  // prints as raster rows the page decoder reads
    } const cases[] = {
        {"fill 34.8 36 12 3.6 solid #FF0000", false},
        {"polygon fill winding 34.8 36 46.8 36 34.8 39.6", false},
        {"image cells.bmp 34.8 36", true},
        {"copybits cells.bmp 34.8 36", true},
    };
    const VarnoResult empty = Run(std::string("page\n") + clip, "empty.pcl");
    ASSERT_EQ(empty.status, 0) << empty.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string pcl = Print(std::string("page\n") + clip + c.line + "\n");
        EXPECT_NE(pcl, ReadTextFile(Root() + "/empty.pcl"));
        if (!c.raster) continue;
        const PclPage page = Page(pcl);
        EXPECT_EQ(page.At(302, 302), CellColour(12, 2));
        EXPECT_EQ(page.At(295, 302), kWhite);
    }
}

}  // namespace
}  // namespace vn::test
