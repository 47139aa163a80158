// Image files of the document scripts as varno print reads and draws them:
// where a name is looked for, files that are not images (a folder, a FIFO),
// images far larger than the page, which print only what shows in bounded
// memory and output, and the limits of the path calls.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pcl_page.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class ImageFilesTest : public VarnoHostTest {};

void Put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A BMP file: headers, a palette of 0x00RRGGBB colours and the stored bits
// (compression 1 with `rle`).
std::string Bmp(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& palette, const std::string& data,
                bool rle = false) {
    std::string s = "BM";
    const uint32_t offBits = 14 + 40 + 4 * static_cast<uint32_t>(palette.size());
    Put32(&s, offBits + static_cast<uint32_t>(data.size()));
    Put32(&s, 0);
    Put32(&s, offBits);
    Put32(&s, 40);
    Put32(&s, static_cast<uint32_t>(width));
    Put32(&s, static_cast<uint32_t>(height));
    Put16(&s, 1);
    Put16(&s, static_cast<uint32_t>(bits));
    Put32(&s, rle ? 1 : 0);
    Put32(&s, static_cast<uint32_t>(data.size()));
    Put32(&s, 2835);
    Put32(&s, 2835);
    Put32(&s, static_cast<uint32_t>(palette.size()));
    Put32(&s, 0);
    for (uint32_t c : palette) Put32(&s, c);
    return s + data;
}

// An 8 x 8 24-bit image of one colour (stored blue, green, red).
std::string SolidBmp(uint8_t r, uint8_t g, uint8_t b) {
    std::string row;
    for (int x = 0; x < 8; ++x) row += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    std::string data;
    for (int y = 0; y < 8; ++y) data += row;
    return Bmp(8, 8, 24, {}, data);
}

// Colours as the decoded page holds them, 0x00BBGGRR.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r | (g << 8) | (b << 16)); }

// An image name is read beside the script when relative and as it stands
// when absolute, whatever folder varno runs in; what is not a regular file
// is refused in one warning naming the script's line, without waiting on it.
// A name that is not there fails the document's check: nothing prints.
TEST_F(ImageFilesTest, ImageNamesAndKindsOfFile) {
    InstallSample();
    const std::string docs = Root() + "/docs", images = Root() + "/images";
    std::filesystem::create_directories(docs);
    std::filesystem::create_directories(images);
    WriteTextFile(docs + "/red.bmp", SolidBmp(255, 0, 0));
    WriteTextFile(images + "/green.bmp", SolidBmp(0, 255, 0));
    std::filesystem::create_directories(docs + "/folder.bmp");
    ASSERT_EQ(mkfifo((docs + "/pipe.bmp").c_str(), 0600), 0);
    struct Case {
        std::string name;      // as the script writes it
        uint32_t color;        // what prints; white: nothing
        std::string warning;   // what the warning says; "": none
    };
    const std::vector<Case> cases = {
        {"red.bmp", Rgb(255, 0, 0), ""},
        {images + "/green.bmp", Rgb(0, 255, 0), ""},
        {"../images/green.bmp", Rgb(0, 255, 0), ""},
        {"folder.bmp", 0xFFFFFF, "cannot read image folder.bmp: not a regular file"},
        {"pipe.bmp", 0xFFFFFF, "cannot read image pipe.bmp: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(docs + "/doc.vdoc", "page\n# an image\nimage " + c.name + " 36 36\n");
        const std::string out = Root() + "/out.pcl";
        std::filesystem::remove(out);
        const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--input", docs + "/doc.vdoc", "--output", out});
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.warning.empty()) {
            EXPECT_TRUE(r.err.empty()) << r.err;
        } else {
            EXPECT_EQ(r.err, "varno: warning: " + docs + "/doc.vdoc:3: " + c.warning + "\n");
        }
        const PclPage page = DecodePclPage(ReadTextFile(out), PclPageOptions{600, 600, 600, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        // 36 points are 300 dots.
        EXPECT_EQ(page.At(304, 304), c.color);
        EXPECT_EQ(page.At(310, 310), 0xFFFFFFu);
    }
    // Missing, as an image, a stretched image, a bitmap copy or a fill's
    // pattern, on the second page: the check fails at its line and no
    // output is written, not even the first page.
    for (const std::string call : {"image missing.bmp 36 36", "stretch missing.bmp 36 36 72 72",
                                   "copybits missing.bmp 36 36", "fill 36 36 72 72 pattern missing.bmp"}) {
        SCOPED_TRACE(call);
        WriteTextFile(docs + "/doc.vdoc", "page\nimage red.bmp 36 36\npage\n" + call + "\n");
        const std::string out = Root() + "/out.pcl";
        std::filesystem::remove(out);
        const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--input", docs + "/doc.vdoc", "--output", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "varno: " + docs + "/doc.vdoc:4: no image file missing.bmp (a relative name lies beside the "
                                            "script)\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The pixels are taken from where the file's header puts them, wherever
// that lies in the file; a file cut short, a header cut short or an offset
// past the end is refused in one warning and nothing of it prints.
TEST_F(ImageFilesTest, PixelsComeFromTheirPlaceInTheFileAndNeverPastItsEnd) {
    InstallSample();
    const std::string docs = Root() + "/docs";
    std::filesystem::create_directories(docs);
    const std::string solid = SolidBmp(255, 0, 0);
    // The same image with its pixels 5000 bytes into the file, past the
    // first page of memory and not on a page boundary.
    std::string far = solid.substr(0, 54) + std::string(5000 - 54, '\x55') + solid.substr(54);
    far[10] = static_cast<char>(5000 & 0xFF), far[11] = static_cast<char>(5000 >> 8);
    std::string offset = solid;
    offset[10] = static_cast<char>(0xF0), offset[11] = static_cast<char>(0x01);  // 496, past the end
    struct Case {
        std::string name;
        std::string bytes;
        uint32_t color;        // what prints; white: nothing
        std::string warning;   // "": none
    };
    const std::vector<Case> cases = {
        {"far.bmp", far, Rgb(255, 0, 0), ""},
        {"short.bmp", solid.substr(0, solid.size() - 1), 0xFFFFFF, "BMP bits outside the file"},
        {"header.bmp", solid.substr(0, 30), 0xFFFFFF, "unsupported BMP header"},
        {"offset.bmp", offset, 0xFFFFFF, "BMP bits outside the file"},
        {"empty.bmp", "", 0xFFFFFF, "not a BMP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(docs + "/" + c.name, c.bytes);
        WriteTextFile(docs + "/doc.vdoc", "page\nimage " + c.name + " 36 36\n");
        const std::string out = Root() + "/out.pcl";
        const VarnoResult r = Varno({"print", "--printer", kSamplePrinter, "--input", docs + "/doc.vdoc", "--output", out});
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.warning.empty()) {
            EXPECT_TRUE(r.err.empty()) << r.err;
        } else {
            EXPECT_EQ(r.err, "varno: warning: " + docs + "/doc.vdoc:2: cannot read image " + c.name + ": " + c.warning + "\n");
        }
        const PclPage page = DecodePclPage(ReadTextFile(out), PclPageOptions{600, 600, 600, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        EXPECT_EQ(page.At(304, 304), c.color);
        EXPECT_EQ(page.At(307, 307), c.color);  // the last pixel of the 8 x 8 image
        EXPECT_EQ(page.At(310, 310), 0xFFFFFFu);
    }
}

// A 1-bit image far wider and taller than the page, hanging off its right
// and bottom edges: what shows prints in place, and the output holds no
// more than the page, as much as that of an image that just covers it.
TEST_F(ImageFilesTest, AnImageLargerThanThePagePrintsWhatShows) {
    InstallSample();
    // Columns in bands of 8: black where (x / 8 + y) is even.
    auto bands = [](int32_t width, int32_t height) {
        const size_t stride = ((width + 31) / 32) * 4;
        std::string data(stride * height, '\0');
        for (int32_t row = 0; row < height; ++row) {
            const int32_t y = height - 1 - row;  // stored bottom row first
            for (size_t b = 0; b < stride; ++b) data[row * stride + b] = ((b + y) % 2 == 0) ? 0x00 : '\xFF';
        }
        return Bmp(width, height, 1, {0x000000, 0xFFFFFF}, data);
    };
    // The page is under 9 x 11 inches: 5400 x 6600 dots.
    WriteTextFile(Root() + "/large.bmp", bands(6000, 12000));
    WriteTextFile(Root() + "/page.bmp", bands(6000, 6600));
    std::vector<std::string> pcl;
    for (const char* name : {"large", "page"}) {
        WriteTextFile(Root() + "/doc.vdoc", "page\nimage " + std::string(name) + ".bmp 36 36\n");
        const std::string out = Root() + "/" + name + ".pcl";
        const VarnoResult r =
            Varno({"print", "--printer", kSamplePrinter, "--input", Root() + "/doc.vdoc", "--output", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        pcl.push_back(ReadTextFile(out));
    }
    EXPECT_LE(pcl[0].size(), pcl[1].size() + 4096);
    const PclPage page = DecodePclPage(pcl[0], PclPageOptions{4800, 6000, 600, 1});
    ASSERT_TRUE(page.errors.empty()) << page.errors.front();
    for (int y : {0, 1, 100, 5000, 5599})
        for (int x : {0, 7, 8, 1000, 4400}) {
            const bool black = (x / 8 + y) % 2 == 0;
            EXPECT_EQ(page.At(300 + x, 300 + y), black ? 0u : 0xFFFFFFu) << x << "," << y;
        }
    EXPECT_EQ(page.At(299, 299), 0xFFFFFFu);
}

// An image at the origin wider than the printable area (a scanned page) goes
// through GDI's own BitBlt, which cuts it to the page: a 1-bit image stays
// 1-bit and a palette image a palette, costing about the bytes CopyBits of
// the same file sends and printing the same dots; an operation on the
// source (NOTSRCCOPY) prints the inverse in the same few bytes.
TEST_F(ImageFilesTest, AnImageAcrossThePageEdgeKeepsItsFormat) {
    InstallSample();
    // 5,100 x 64 pixels (the printable width is 4,800 dots), stored bottom
    // row first: blocks of 37 x 23 pixels, two of three set.
    const int32_t width = 5100, height = 64;
    auto index = [](int32_t x, int32_t y) { return (x / 37 + y / 23) % 3 != 0 ? 1 : 0; };
    const size_t stride1 = ((width + 31) / 32) * 4, stride8 = ((width * 8 + 31) / 32) * 4;
    std::string bits1(stride1 * height, '\0'), bits8(stride8 * height, '\0');
    for (int32_t row = 0; row < height; ++row) {
        const int32_t y = height - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            if (index(x, y) != 0) bits1[row * stride1 + x / 8] |= static_cast<char>(0x80 >> (x % 8));
            bits8[row * stride8 + x] = static_cast<char>(index(x, y) != 0 ? 2 : (x / 100) % 2);
        }
    }
    WriteTextFile(Root() + "/mono.bmp", Bmp(width, height, 1, {0x000000, 0xFFFFFF}, bits1));
    WriteTextFile(Root() + "/pal.bmp", Bmp(width, height, 8, {0xC02020, 0x2020C0, 0xFFFFFF}, bits8));
    auto print = [&](const std::string& line) {
        WriteTextFile(Root() + "/doc.vdoc", "page\n" + line + "\n");
        const std::string out = Root() + "/out.pcl";
        const VarnoResult r =
            Varno({"print", "--printer", kSamplePrinter, "--input", Root() + "/doc.vdoc", "--output", out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return ReadTextFile(out);
    };
    const PclPageOptions options{4800, 200, 600, 1};
    for (const char* file : {"mono.bmp", "pal.bmp"}) {
        SCOPED_TRACE(file);
        const std::string copied = print(std::string("copybits ") + file + " 0 0");
        const std::string drawn = print(std::string("image ") + file + " 0 0");
        EXPECT_LE(drawn.size(), 3 * copied.size());
        const PclPage want = DecodePclPage(copied, options), got = DecodePclPage(drawn, options);
        ASSERT_TRUE(want.errors.empty() && got.errors.empty());
        EXPECT_TRUE(got.pixels == want.pixels);
        // What the file holds, to the printable area's right edge.
        for (int32_t y : {0, 22, 23, 63})
            for (int32_t x : {0, 36, 37, 4799}) {
                const bool set = index(x, y) != 0;
                const uint32_t c = std::string(file) == "mono.bmp" ? (set ? 0xFFFFFFu : 0u)
                                   : set                          ? 0xFFFFFFu
                                                                  : (x / 100) % 2 ? Rgb(0x20, 0x20, 0xC0)
                                                                                  : Rgb(0xC0, 0x20, 0x20);
                EXPECT_EQ(got.At(x, y), c) << x << "," << y;
            }
        EXPECT_EQ(got.At(100, 64), 0xFFFFFFu);
    }
    const std::string inverted = print("image mono.bmp 0 0 3333");
    EXPECT_LE(inverted.size(), 3 * print("copybits mono.bmp 0 0").size());
    const PclPage page = DecodePclPage(inverted, options);
    ASSERT_TRUE(page.errors.empty());
    for (int32_t y : {0, 22, 23, 63})
        for (int32_t x : {0, 36, 37, 4799}) EXPECT_EQ(page.At(x, y), index(x, y) != 0 ? 0u : 0xFFFFFFu) << x << "," << y;
}

// A 30000 x 30000 compressed image of a few bytes: drawn, it costs what the
// page costs, within a memory limit that its whole area would not fit; one
// whose decoded size is more than the process may have is refused with one
// warning naming the line.
TEST_F(ImageFilesTest, AHugeCompressedImageStaysWithinMemory) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    InstallSample();
    const int32_t side = 30000;
    // Only the end-of-bitmap code: every pixel takes colour 0.
    WriteTextFile(Root() + "/huge.bmp", Bmp(side, side, 8, {0x0000FF, 0xFFFFFF}, std::string("\x00\x01", 2), true));
    WriteTextFile(Root() + "/huge.vdoc", "page\nimage huge.bmp 36 36\n");
    struct Case {
        rlim_t limit;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {rlim_t{2} << 30, ""},
        {rlim_t{800} << 20, "huge.vdoc:2: cannot read image huge.bmp: 30000 x 30000 pixels take more memory than "
                            "this machine has"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string out = Root() + "/huge.pcl";
        rlimit saved{};
        getrlimit(RLIMIT_AS, &saved);
        rlimit limit = saved;
        limit.rlim_cur = c.limit;
        setrlimit(RLIMIT_AS, &limit);
        const VarnoResult r =
            Varno({"print", "--printer", kSamplePrinter, "--input", Root() + "/huge.vdoc", "--output", out});
        setrlimit(RLIMIT_AS, &saved);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string pcl = ReadTextFile(out);
        EXPECT_LT(pcl.size(), size_t{64} << 20);
        const PclPage page = DecodePclPage(pcl, PclPageOptions{600, 600, 600, 1});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        if (c.warning.empty()) {
            EXPECT_TRUE(r.err.empty()) << r.err;
            EXPECT_NE(page.At(310, 310), 0xFFFFFFu);
        } else {
            EXPECT_EQ(CountLines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            EXPECT_EQ(page.At(310, 310), 0xFFFFFFu);
        }
        EXPECT_EQ(page.At(290, 290), 0xFFFFFFu);
    }
}

// Point lists longer than a call takes name the limit.
TEST_F(ImageFilesTest, PointListsPastTheLimitSayIt) {
    InstallSample();
    std::string points;
    for (size_t i = 0; i <= (size_t{1} << 20); ++i) points += " 1 2";
    struct Case {
        std::string line;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"polyline" + points, "'polyline' takes at most 1048576 points"},
        {"path stroke winding M 0 0 L" + points, "'L' takes at most 1048576 points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteTextFile(Root() + "/many.vdoc", "page\n" + c.line + "\n");
        const VarnoResult r = Varno(
            {"print", "--printer", kSamplePrinter, "--input", Root() + "/many.vdoc", "--output", Root() + "/m.pcl"});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(CountLines(r.err), 1);
        EXPECT_NE(r.err.find("many.vdoc:2: " + c.message), std::string::npos) << r.err.substr(0, 200);
    }
}

}  // namespace
}  // namespace vn::test
