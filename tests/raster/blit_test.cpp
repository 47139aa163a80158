// BitBlt roads over the ROP4 table, brush realization and pattern
// downloads, merged gray patterns against a brute-force oracle, and the
// pattern-id sequence.
#include <gtest/gtest.h>

#include <string>

#include "graphics/pcl/brush.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/raster/blit.h"
#include "raster/raster_support.h"
#include "support/pdl_tokens.h"
#include "vnplat/kernel.h"

using namespace vn::test;
using vn::GdiBitmapSurface;

namespace {

// Drives the blit, brush and pattern functions on a test device and judges them by the printer
// bytes it collects and by the calls the support code records. One table sends ROP4 codes through
// PDLBitBlt; the other tests realize brushes with PDLRealizeBrush and then look at the pattern
// download, the merged gray bits or the pattern ids. Take hands over the bytes written so far, so
// tests call it first to drop what an earlier step wrote. A realized brush hangs on its BRUSHOBJ,
// and the Realized wrapper frees it at the end of its scope.
int g_copyBits = 0;
// Copies nothing, but counts the call and reports success, so the target surface needs no bits
// behind it.
BOOL CountCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
    ++g_copyBits;
    return TRUE;
}

// The ways a call can end: raster data in the stream, a blit handed to GDI, a pattern copy in
// black, white or the brush, success without output, or failure with ERROR_INVALID_PARAMETER.
enum class Road { Raster, Eng, Black, White, Brush, Nothing, Refused };

struct RopCase {
    ROP4 rop;
    // Whether the surface is passed to PDLBitBlt or null stands in its place.
    bool source, target;
    bool inside;       // the target rectangle inside the target surface
    USHORT sourceType;
    Road road;
};

// A ROP4 holds two ROP3 codes, the low byte for mask bits that are one and the high byte for those
// that are zero; equal bytes need no mask. 0xCC copies the source, 0xF0 paints the pattern and
// 0xAA leaves the target alone, so 0xAAAA expects no output. Some codes stand twice to show what a
// missing surface changes: 0x8822 goes to GDI with a target and is refused without one.
const RopCase kRops[] = {
    {0xCCCC, true, true, true, STYPE_BITMAP, Road::Raster},
    {0xCCCC, true, true, false, STYPE_BITMAP, Road::Raster},   // past the right edge: cut to the surface
    {0x6666, true, true, false, STYPE_BITMAP, Road::Raster},   // an operation past the edge too
    {0x6666, true, true, true, STYPE_DEVICE, Road::Eng},       // not a plain bitmap
    {0x1111, false, true, true, STYPE_BITMAP, Road::Refused},
    {0xEEEE, true, false, true, STYPE_BITMAP, Road::Refused},
    {0xCCAA, true, true, true, STYPE_BITMAP, Road::Eng},       // masked copy
    {0x88AA, false, true, true, STYPE_BITMAP, Road::Refused},
    {0x0000, false, false, true, STYPE_BITMAP, Road::Black},
    {0x00AA, false, false, true, STYPE_BITMAP, Road::Black},
    {0xFFFF, false, false, true, STYPE_BITMAP, Road::White},
    {0xFFAA, false, false, true, STYPE_BITMAP, Road::White},
    {0xF0F0, false, false, true, STYPE_BITMAP, Road::Brush},
    {0xAAA0, false, false, true, STYPE_BITMAP, Road::Brush},  // as 0xA0A0
    {0x5AAA, false, false, true, STYPE_BITMAP, Road::Brush},  // the mask is dropped
    {0xAAF0, false, false, true, STYPE_BITMAP, Road::Brush},
    {0xAAAA, false, false, true, STYPE_BITMAP, Road::Nothing},
    {0xB8B8, true, true, false, STYPE_DEVICE, Road::Raster},  // always the raster path
    {0xE2E2, false, true, true, STYPE_BITMAP, Road::Refused},
    {0x8822, true, true, true, STYPE_BITMAP, Road::Eng},
    {0x8822, true, false, true, STYPE_BITMAP, Road::Refused},
};

class Rops : public ::testing::TestWithParam<RopCase> {};

// Runs one row and tells the roads apart by the stream, the recorded GDI blits and the recorded
// pattern copies. Each branch also checks that at least one other road left no trace.
TEST_P(Rops, TakeTheirRoad) {
    const RopCase& c = GetParam();
    RasterDevice dev(0x8001, 600);
    vn::SetEngCopyBits(CountCopyBits);
    // The hook, the list of blits and the counter outlive a test, so each row sets them afresh.
    vn::GdiClearEngBlits();
    g_copyBits = 0;
    Bitmap src = Bitmap::Make(BMF_24BPP, 8, 8, true, [](LONG x, LONG) { return static_cast<ULONG>(x * 30); });
    src.so.iType = c.sourceType;
    SURFOBJ target{};
    target.sizlBitmap = SIZEL{100, 100};
    // Both rectangles are as wide as the source. The second runs from 95 to 103 on a surface 100
    // wide, so its last three columns lie outside.
    RECTL rect = c.inside ? RECTL{10, 10, 18, 18} : RECTL{95, 10, 103, 18};
    POINTL at{0, 0};
    // The colour is neither black nor white, so the check on the pattern copy can tell the brush
    // from the two fixed colours.
    BRUSHOBJ brush{0x00123456, nullptr, 0};
    // Keeps an error left by an earlier call from passing for this one's.
    SetLastError(0);
    const BOOL r = PDLBitBlt(c.target ? &target : nullptr, c.source ? &src.so : nullptr, nullptr, nullptr, nullptr,
                             &rect, &at, nullptr, &brush, nullptr, c.rop, dev.Get());
    const std::string bytes = dev.Take();
    const bool raster = bytes.find("\x1b*r1A") != std::string::npos;
    const auto eng = vn::GdiEngBlits();
    const auto& pat = PatCopies();
    switch (c.road) {
    case Road::Raster:
        EXPECT_TRUE(r);
        EXPECT_TRUE(raster);
        // The stream carries the low byte in decimal: 0xCCCC gives 204 and 0xB8B8 gives 184.
        EXPECT_NE(bytes.find("\x1b*l" + std::to_string(c.rop & 0xFF) + "O"), std::string::npos);
        EXPECT_TRUE(eng.empty());
        break;
    case Road::Eng:
        EXPECT_TRUE(r);
        ASSERT_EQ(eng.size(), 1u);
        EXPECT_EQ(eng[0].rop, c.rop);
        EXPECT_EQ(g_copyBits, 1);
        EXPECT_FALSE(raster);
        break;
    case Road::Black:
    case Road::White:
    case Road::Brush:
        EXPECT_TRUE(r);
        ASSERT_EQ(pat.size(), 1u);
        EXPECT_EQ(pat[0].solidColor, c.road == Road::Black ? 0u : c.road == Road::White ? 0xFFFFFFu : 0x123456u);
        // Only 0xAAA0 reaches the pattern copy as another code. The others arrive as they were
        // given, 0x00AA and 0x5AAA included.
        EXPECT_EQ(pat[0].rop, c.rop == 0xAAA0 ? 0xA0A0u : c.rop);
        EXPECT_EQ(pat[0].rect.left, rect.left);
        if (c.road == Road::Brush) {
            EXPECT_EQ(pat[0].brush, &brush);
        }
        EXPECT_TRUE(eng.empty());
        break;
    case Road::Nothing:
        EXPECT_TRUE(r);
        EXPECT_EQ(bytes, "");
        EXPECT_TRUE(pat.empty());
        EXPECT_TRUE(eng.empty());
        break;
    case Road::Refused:
        EXPECT_FALSE(r);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(pat.empty());
        EXPECT_TRUE(eng.empty());
        break;
    }
    // The hook is global and would otherwise stay set for later tests in the same process.
    vn::SetEngCopyBits(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, Rops, ::testing::ValuesIn(kRops));

// ---------------------------------------------------------------------------
// Realization and download.

struct Realized {
    // A solid colour of 0xFFFFFFFF says that the brush has none and needs a realization, whose
    // pointer replaces the null.
    BRUSHOBJ bo{0xFFFFFFFF, nullptr, 0};
    // Freeing at the end of the scope lets the tests below count the live brush blocks after their
    // loops and expect zero.
    ~Realized() { vn::GdiDeleteBrush(&bo); }
    RealizedBrush* Get() { return static_cast<RealizedBrush*>(bo.pvRbrush); }
};

// The pattern download's command, header and data, and the bytes after.
struct Download {
    std::string command;  // "\x1b*c1g%dW"
    std::string header;   // 8 bytes, + 4 with the resolution block
    std::string data;
};
// Cuts out the first pattern download. The number before the W is the length of the body: for 10,
// eight bytes of header and two of data. With no download all three strings stay empty, and the
// comparison with the expected command fails.
Download SplitDownload(const std::string& bytes) {
    Download d;
    const size_t at = bytes.find("\x1b*c1g");
    if (at == std::string::npos) return d;
    const size_t w = bytes.find('W', at);
    d.command = bytes.substr(at, w + 1 - at);
    // Five characters, from the escape to the g, stand before the digits; strtol stops at the W.
    const long count = std::strtol(bytes.c_str() + at + 5, nullptr, 10);
    const std::string body = bytes.substr(w + 1, static_cast<size_t>(count));
    // A first byte of 20 or 21 says that two resolutions follow the eight bytes, two bytes each
    // with the high one first: 600 is 0x02 0x58.
    const size_t headerBytes = (body.size() >= 1 && (body[0] == 20 || body[0] == 21)) ? 12 : 8;
    d.header = body.substr(0, headerBytes);
    // substr throws when its start lies past the end, which a body shorter than its header would
    // cause.
    d.data = body.substr(std::min(headerBytes, body.size()));
    return d;
}

// Builds the string byte by byte because the headers contain zeros, where a plain C string would
// end.
std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

struct DownloadCase {
    // Also becomes the end of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    ULONG format;
    bool topDown;
    WORD pdl;
    LONG dpi;
    std::string header;  // expected header (and resolution block)
    std::string data;    // expected data rows
};

// A 4 x 2 pattern, top row first in the expected data: top row pixels
// {A, B, B, A}, bottom row {B, A, A, B}; A the top-left colour (background).
ULONG TwoColour(LONG x, LONG y) { return ((x == 0 || x == 3) == (y == 0)) ? 0 : 1; }

// In the header the third byte is the bits a pixel, and the last four are height 2 and width 4.
// The top row has the values 0, 1, 1, 0: a colour device sends 0x60, and a monochrome one inverts
// the four pixels to 0x90 while the padding bits stay 0. Direct colour on a colour device sends
// one byte a pixel instead, 0 for the background and 1 for the foreground.
const DownloadCase kDownloads[] = {
    // Monochrome 1-bit rows are inverted: entry 1 (white) is lighter than 0.
    {"OneBitPcl5At300", BMF_1BPP, true, 1, 300, Bytes({0, 0, 1, 0, 0, 2, 0, 4}), Bytes({0x90, 0x60})},
    {"OneBitBottomUpPcl5", BMF_1BPP, false, 1, 300, Bytes({0, 0, 1, 0, 0, 2, 0, 4}), Bytes({0x90, 0x60})},
    {"OneBitWord2At600", BMF_1BPP, true, 2, 600,
     Bytes({20, 0, 1, 0, 0, 2, 0, 4, 0x02, 0x58, 0x02, 0x58}), Bytes({0x90, 0x60})},
    {"OneBitColourAt600", BMF_1BPP, false, 0x8001, 600, Bytes({1, 0, 1, 0, 0, 2, 0, 4}), Bytes({0x60, 0x90})},
    {"EightBitColourAt600", BMF_8BPP, true, 0x8001, 600, Bytes({1, 0, 1, 0, 0, 2, 0, 4}), Bytes({0x60, 0x90})},
    {"EightBitBottomUpWord8002At400", BMF_8BPP, false, 0x8002, 400,
     Bytes({21, 0, 1, 0, 0, 2, 0, 4, 0x01, 0x90, 0x01, 0x90}), Bytes({0x60, 0x90})},
    {"TwentyFourBitColour", BMF_24BPP, true, 0x8001, 300, Bytes({1, 0, 8, 0, 0, 2, 0, 4}),
     Bytes({0, 1, 1, 0, 1, 0, 0, 1})},
    {"TwentyFourBitWord8002At600", BMF_24BPP, false, 0x8002, 600, Bytes({1, 0, 8, 0, 0, 2, 0, 4}),
     Bytes({0, 1, 1, 0, 1, 0, 0, 1})},
    // One bit a pixel, set where the pixel has the foreground (the darker
    // colour on a monochrome device: black here, the background).
    {"TwentyFourBitPcl5", BMF_24BPP, true, 1, 300, Bytes({0, 0, 1, 0, 0, 2, 0, 4}), Bytes({0x90, 0x60})},
    {"ThirtyTwoBitColour", BMF_32BPP, false, 0x8001, 600, Bytes({1, 0, 8, 0, 0, 2, 0, 4}),
     Bytes({0, 1, 1, 0, 1, 0, 0, 1})},
};

class Downloads : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Downloads, RealizeAndDownloadWithTheExactBytes) {
    const DownloadCase& c = GetParam();
    RasterDevice dev(c.pdl, c.dpi);
    const bool indexed = c.format == BMF_1BPP || c.format == BMF_8BPP;
    // Indexed: 0 black, 1 white (0 the background); direct: black and white.
    std::vector<ULONG> pal;
    if (indexed) pal = {0x000000, 0xFFFFFF};
    Bitmap pattern = Bitmap::Make(c.format, 4, 2, c.topDown,
                                  [&](LONG x, LONG y) {
                                      // Both kinds show the same picture: a one is the second
                                      // palette entry, or white written out as a colour.
                                      const ULONG v = TwoColour(x, y);
                                      return indexed ? v : (v ? 0xFFFFFFu : 0u);
                                  },
                                  pal);
    Realized rb;
    ASSERT_TRUE(PDLRealizeBrush(&rb.bo, nullptr, &pattern.so, nullptr, pattern.Xlate(), HS_DDI_MAX, dev.Get()));
    RealizedBrush* b = rb.Get();
    ASSERT_NE(b, nullptr);
    // Realizing gives no id yet; the first download replaces this 0 with one from 256 up.
    EXPECT_EQ(b->patternId, 0);
    // The stored code is the hatch index plus 7, here and for the diagonal hatch further down.
    EXPECT_EQ(b->hatchCode, static_cast<LONG>(HS_DDI_MAX) + 7);
    // A 32-bit pattern is kept as 24 bits with the top row first, although this case hands it in
    // bottom-up.
    if (c.format == BMF_32BPP) {
        EXPECT_EQ(b->format, static_cast<LONG>(BMF_24BPP));
        EXPECT_TRUE(b->bitmapFlags & BMF_TOPDOWN);
        EXPECT_EQ(b->stride, 12);  // 4 x 3 bytes, a multiple of 4
    }
    dev.Take();
    // A gray that is in none of the patterns, so the checks below prove that the call wrote both
    // colours.
    DWORD fg = 0x7F7F7F, bg = 0x7F7F7F;
    EXPECT_TRUE(PCLNTWritePattern(dev.Get(), b, &fg, &bg));
    const std::string bytes = dev.Take();
    const Download d = SplitDownload(bytes);
    EXPECT_EQ(d.command, "\x1b*c1g" + std::to_string(c.header.size() + c.data.size()) + "W");
    EXPECT_EQ(d.header, c.header);
    EXPECT_EQ(d.data, c.data);
    // The background is the colour of the top-left pixel, black in every case, and it stays so
    // where the monochrome bits are inverted.
    EXPECT_EQ(bg, 0x000000u);
    EXPECT_EQ(fg, 0xFFFFFFu);
    EXPECT_GE(b->patternId, 256);
    // The same brush again: nothing downloaded.
    EXPECT_TRUE(PCLNTWritePattern(dev.Get(), b, &fg, &bg));
    EXPECT_EQ(dev.Take().find("\x1b*c1g"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, Downloads, ::testing::ValuesIn(kDownloads),
                         [](const auto& i) { return i.param.name; });

// These patterns are realized without complaint. The refusal comes at the download, and it must
// come before a single byte is written.
TEST(PatternDownload, PalettesItCannotReadAndFormatsItDoesNotTake) {
    RasterDevice dev(1, 300);
    struct Case {
        const char* what;
        ULONG format;
        std::vector<ULONG> palette;
        ULONG index;  // of every pixel
    } cases[] = {
        {"1 bit with one palette entry", BMF_1BPP, {0xFFFFFF}, 1},
        {"8 bits with an index past the palette", BMF_8BPP, {0xFFFFFF, 0}, 2},
        {"4 bits", BMF_4BPP, {0xFFFFFF, 0}, 1},
    };
    for (const Case& c : cases) {
        Bitmap pattern = Bitmap::Make(c.format, 8, 8, true, [&](LONG, LONG) { return c.index; }, c.palette);
        Realized rb;
        ASSERT_TRUE(PDLRealizeBrush(&rb.bo, nullptr, &pattern.so, nullptr, pattern.Xlate(), HS_DDI_MAX, dev.Get()));
        dev.Take();
        DWORD fg = 1, bg = 2;
        EXPECT_FALSE(PCLNTWritePattern(dev.Get(), rb.Get(), &fg, &bg)) << c.what;
        EXPECT_EQ(dev.Take(), "") << c.what;
    }
    // Each Realized ended with its pass through the loop, so a block still counted here was
    // leaked.
    EXPECT_EQ(vn::GdiLiveBrushBlocks(), 0u);
}

// A pattern surface that carries no bits is refused on every road, the
// monochrome merge of a coloured two-entry 1-bit pattern among them (which
// would read the missing rows), and leaves no brush memory behind.
TEST(PatternRealize, APatternWithoutBitsIsRefused) {
    struct Case {
        const char* what;
        WORD pdl;
        ULONG format;
        std::vector<ULONG> palette;
    } cases[] = {
        {"1 bit red and white, monochrome", 1, BMF_1BPP, {0xFFFFFF, 0x0000FF}},
        {"1 bit gray and black, monochrome word 2", 2, BMF_1BPP, {0x808080, 0x000000}},
        {"1 bit black and white, monochrome", 1, BMF_1BPP, {0xFFFFFF, 0x000000}},
        {"1 bit red and white, colour", 0x8001, BMF_1BPP, {0xFFFFFF, 0x0000FF}},
        {"24 bits, colour", 0x8001, BMF_24BPP, {}},
    };
    for (const Case& c : cases) {
        RasterDevice dev(c.pdl, 300);
        Bitmap pattern = Bitmap::Make(c.format, 8, 8, false, [](LONG x, LONG) { return static_cast<ULONG>(x & 1); },
                                      c.palette);
        // Only the bits are taken away. Size, format and palette stay valid, so nothing else can
        // be the reason for the refusal.
        pattern.so.pvBits = nullptr;
        pattern.so.pvScan0 = nullptr;
        Realized rb;
        EXPECT_FALSE(PDLRealizeBrush(&rb.bo, nullptr, &pattern.so, nullptr, pattern.Xlate(), HS_DDI_MAX, dev.Get()))
            << c.what;
        EXPECT_EQ(rb.Get(), nullptr) << c.what;
    }
    EXPECT_EQ(vn::GdiLiveBrushBlocks(), 0u);
}

// ---------------------------------------------------------------------------
// Merged gray patterns.

bool Bit(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

struct MergeCase {
    const char* name;
    LONG dpi;
    int screen;       // built-in screen id
    bool topDown;     // the pattern's row order
    ULONG background; // palette entry 0
};

class Merged : public ::testing::TestWithParam<MergeCase> {};

// On a monochrome device the two colours of a hatch become one 1-bit pattern: the foreground's
// gray dots on the hatch lines and the background's dots between them. The test builds both gray
// cells itself and works out each dot from them.
TEST_P(Merged, MatchTheOracle) {
    const MergeCase& c = GetParam();
    RasterDevice dev(1, c.dpi, c.screen);
    // A diagonal hatch: pixel (x, y) from the top is set on the diagonal.
    auto diag = [](LONG x, LONG y) { return static_cast<ULONG>(x == y); };
    // Red is in the low byte, as in a COLORREF.
    const ULONG red = 0x0000FF;
    Bitmap pattern = Bitmap::Make(BMF_1BPP, 8, 8, c.topDown, diag, {c.background, red});
    Realized rb;
    ASSERT_TRUE(PDLRealizeBrush(&rb.bo, nullptr, &pattern.so, nullptr, pattern.Xlate(), HS_FDIAGONAL, dev.Get()));
    RealizedBrush* b = rb.Get();
    ASSERT_NE(b, nullptr);
    // The test owns both cells, and has to unlock and destroy them at its end.
    GrayBrush* fgCell = CreateGrayBrush(dev.Get(), GrayLevelOf(dev.Get(), red));
    GrayBrush* bgCell = CreateGrayBrush(dev.Get(), GrayLevelOf(dev.Get(), c.background));
    ASSERT_TRUE(fgCell && bgCell);
    auto* fa = static_cast<GrayBrushCell*>(GlobalLock(fgCell->hCell));
    auto* fb = static_cast<GrayBrushCell*>(GlobalLock(bgCell->hCell));
    // The merged pattern takes the size of the gray cell, not that of the 8 x 8 hatch.
    EXPECT_EQ(b->width, fa->bmWidth);
    EXPECT_EQ(b->height, fa->bmHeight);
    // Rows are packed to whole bytes without padding to four: a cell 16 dots wide has a stride of
    // 2.
    EXPECT_EQ(b->stride, (fa->bmWidth + 7) / 8);
    EXPECT_TRUE(b->bitmapFlags & BMF_TOPDOWN);
    EXPECT_EQ(b->hatchCode, static_cast<LONG>(HS_FDIAGONAL) + 7);
    // The merged bits are black on white whatever the hatch's own colours were, because the dots
    // now carry the gray.
    EXPECT_EQ(RealizedBrushColor(b, 0), 0xFFFFFFu);
    EXPECT_EQ(RealizedBrushColor(b, 1), 0x000000u);
    // From 600 dpi a hatch pixel covers 2 x 2 dots, so dot 5 reads hatch pixel 2. The remainder by
    // 8 repeats the hatch across a wider cell.
    const LONG scale = c.dpi >= 600 ? 2 : 1;
    // A white background puts no dots between the hatch lines, so its gray cell is left out of the
    // sum.
    const bool white = (c.background & 0xFFFFFF) == 0xFFFFFF;
    for (LONG y = 0; y < fa->bmHeight; ++y)
        for (LONG x = 0; x < fa->bmWidth; ++x) {
            const bool on = diag((x / scale) % 8, (y / scale) % 8) != 0;
            const bool a = Bit(fa->bmBits + y * fa->bmWidthBytes, x) && on;
            const bool bb = !white && Bit(fb->bmBits + y * fb->bmWidthBytes, x) && !on;
            EXPECT_EQ(Bit(RealizedBrushBits(b) + y * b->stride, x), a || bb) << x << "," << y;
        }
    GlobalUnlock(fgCell->hCell);
    GlobalUnlock(bgCell->hCell);
    DestroyGrayBrush(fgCell);
    DestroyGrayBrush(bgCell);
}

const MergeCase kMerges[] = {
    {"EightByEightAt300", 300, 7, true, 0xFFFFFF},
    {"EightByEightBottomUpAt300", 300, 7, false, 0xFFFFFF},
    {"EightByEightDoubledAt600", 600, 7, false, 0xFFFFFF},
    {"SixteenBySixteenAt600", 600, 0, false, 0xFFFFFF},
    {"GrayBackgroundAt300", 300, 7, false, 0x808080},
};

INSTANTIATE_TEST_SUITE_P(Table, Merged, ::testing::ValuesIn(kMerges), [](const auto& i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Pattern ids.

TEST(PatternIds, DownloadExactlyWhenThePrintersPatternDiffers) {
    RasterDevice dev(0x8001, 600);
    std::vector<ULONG> pal = {0xFFFFFF, 0x0000FF};
    Bitmap pa = Bitmap::Make(BMF_1BPP, 8, 8, true, [](LONG x, LONG) { return static_cast<ULONG>(x & 1); }, pal);
    Bitmap pb = Bitmap::Make(BMF_1BPP, 8, 8, true, [](LONG, LONG y) { return static_cast<ULONG>(y & 1); }, pal);
    Realized a, b, c;
    ASSERT_TRUE(PDLRealizeBrush(&a.bo, nullptr, &pa.so, nullptr, pa.Xlate(), HS_DDI_MAX, dev.Get()));
    ASSERT_TRUE(PDLRealizeBrush(&b.bo, nullptr, &pb.so, nullptr, pb.Xlate(), HS_DDI_MAX, dev.Get()));
    dev.Take();
    int downloads = 0;
    // Tells whether this use sent a pattern and adds it to the count, on which the total near the
    // end depends.
    auto use = [&](Realized& r) {
        DWORD fg = 0, bg = 0;
        EXPECT_TRUE(PCLNTWritePattern(dev.Get(), r.Get(), &fg, &bg));
        const std::string bytes = dev.Take();
        const bool sent = bytes.find("\x1b*c1g") != std::string::npos;
        downloads += sent;
        return sent;
    };
    // B's first use comes after A took the current id: B gets its own.
    EXPECT_TRUE(use(b));
    EXPECT_TRUE(use(a));
    EXPECT_NE(a.Get()->patternId, b.Get()->patternId);
    // This brush was downloaded before, but the other one has been used since, so it has to go out
    // again.
    EXPECT_TRUE(use(b));
    EXPECT_FALSE(use(b));
    EXPECT_TRUE(use(a));
    EXPECT_FALSE(use(a));
    // A sorted page end resets the state: the printer's pattern is unknown.
    ClearJobState(dev.Get(), FALSE);
    EXPECT_TRUE(use(a));
    // A brush realized after the reset never takes an older brush's id.
    Bitmap pc = Bitmap::Make(BMF_1BPP, 8, 8, true, [](LONG x, LONG y) { return static_cast<ULONG>((x + y) & 1); },
                             pal);
    ASSERT_TRUE(PDLRealizeBrush(&c.bo, nullptr, &pc.so, nullptr, pc.Xlate(), HS_DDI_MAX, dev.Get()));
    dev.Take();
    EXPECT_TRUE(use(c));
    EXPECT_NE(c.Get()->patternId, a.Get()->patternId);
    EXPECT_NE(c.Get()->patternId, b.Get()->patternId);
    EXPECT_TRUE(use(b));
    EXPECT_TRUE(use(c));
    // The eight are b, a, b and a, then a again after the reset, and c, b and c. The two repeats
    // in a row sent nothing.
    EXPECT_EQ(downloads, 8);
    for (Realized* r : {&a, &b, &c}) EXPECT_GE(r->Get()->patternId, 256);
}

TEST(PatternIds, TheCounterSkipsTheGrayLevelsWhenItWraps) {
    RasterDevice dev(0x8001, 600);
    dev->gs.nextPatternId = 0xFFFF;
    std::vector<ULONG> pal = {0xFFFFFF, 0x0000FF};
    Bitmap p = Bitmap::Make(BMF_1BPP, 8, 8, true, [](LONG x, LONG) { return static_cast<ULONG>(x & 1); }, pal);
    Realized a, b;
    ASSERT_TRUE(PDLRealizeBrush(&a.bo, nullptr, &p.so, nullptr, p.Xlate(), HS_DDI_MAX, dev.Get()));
    // Both brushes hold the same picture, yet each realization gets an id of its own.
    ASSERT_TRUE(PDLRealizeBrush(&b.bo, nullptr, &p.so, nullptr, p.Xlate(), HS_DDI_MAX, dev.Get()));
    DWORD fg = 0, bg = 0;
    // Set again after the realizations, so the first download starts from this value whatever they
    // did to the counter.
    dev->gs.nextPatternId = 0xFFFF;
    EXPECT_TRUE(PCLNTWritePattern(dev.Get(), a.Get(), &fg, &bg));
    EXPECT_TRUE(PCLNTWritePattern(dev.Get(), b.Get(), &fg, &bg));
    EXPECT_EQ(a.Get()->patternId, 0xFFFF);
    // The id after 65535 does not fit in sixteen bits; the count goes on at 256, not at 0.
    EXPECT_EQ(b.Get()->patternId, 256);
}

}  // namespace
