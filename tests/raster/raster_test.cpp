// Raster output: the bytes of the basic cases, the clip passes, N-up, the
// roads' results, sources that cannot be read, and decoded pages compared
// pixel for pixel with a reference over a table of sources and clips.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "graphics/raster/blit.h"
#include "raster/reference.h"
#include "support/pdl_tokens.h"

using namespace vn::test;
using vn::GdiBitmapSurface;
using vn::GdiClip;

namespace {

// A colourful 24-bit pixel of (x, y).
ULONG Rgb(LONG x, LONG y) { return ((x * 7) & 0xFF) | (((y * 5) & 0xFF) << 8) | (((x + y) * 3 & 0xFF) << 16); }

// The summary of the tokens from the first cursor move, rows folded into
// "rows:N" runs.
std::string RasterSummary(const std::string& bytes) {
    const PdlParse p = ParsePdl(bytes);
    // The streamed message is evaluated just when the check fails, so front() is not called on an
    // empty error list.
    EXPECT_TRUE(p.errors.empty()) << p.errors.front();
    std::string out;
    size_t rows = 0;
    bool started = false;
    for (const PdlToken& t : p.tokens) {
        // Whatever the driver sends ahead of the first cursor move is left out, so the expected
        // strings do not depend on it. A stream without a cursor move gives an empty summary.
        if (t.kind == PdlKind::PclEsc && t.name == "*pX") started = true;
        if (!started) continue;
        // Both row data and compression changes are swallowed here, but just the row data counts.
        // A run of rows therefore stays one "rows:N" even when the compression method changes in
        // the middle of it.
        if (t.kind == PdlKind::PclEsc && (t.name == "*bW" || t.name == "*bM")) {
            rows += t.name == "*bW";
            continue;
        }
        // The comma keeps the append and the reset under the same if. Written as two statements,
        // the reset would need braces.
        if (rows) out += "rows:" + std::to_string(rows) + " ", rows = 0;
        out += Summarize({t}) + " ";
    }
    // A stream may end on a row, with no later token to close the run. The test of the dropped
    // footer depends on this line for its "rows:10".
    if (rows) out += "rows:" + std::to_string(rows) + " ";
    return out;
}

// The byte lengths of the decoded rows of a stream's first raster block.
std::vector<size_t> RowWidths(const std::string& bytes) {
    std::vector<size_t> w;
    const PdlParse p = ParsePdl(bytes);
    long srcW = 0;
    for (const PdlToken& t : p.tokens)
        if (t.name == "*rS") srcW = std::strtol(t.value.c_str(), nullptr, 10);
    (void)srcW;
    for (const PdlToken& t : p.tokens)
        if (t.name == "*bW") w.push_back(t.data.size());
    return w;
}

RECTL Rect(LONG l, LONG t, LONG r, LONG b) { return RECTL{l, t, r, b}; }

TEST(RasterBytes, TwentyFourBitsOneToOneOnColour) {
    RasterDevice dev(0x8001, 600);
    Bitmap b = Bitmap::Make(BMF_24BPP, 100, 100, true, Rgb);
    RECTL dst = Rect(0, 0, 100, 100);
    POINTL src{0, 0};
    EXPECT_GT(PDLCopyBits(nullptr, &b.so, nullptr, nullptr, &dst, &src, dev.Get()), 0);
    const std::string bytes = dev.Take();
    // At one to one there is no *t size command and the raster starts with *r1A, at the cursor
    // without scaling. The printer's own enlargement, in the next test, shows up as *t and *r3A.
    EXPECT_EQ(RasterSummary(bytes), "*p0X *p0Y *r100S *r100T *r1A rows:100 *rC ");
    PclPageOptions o{100, 100, 600, 24};
    const PclPage page = DecodePclPage(bytes, o);
    EXPECT_TRUE(page.errors.empty());
    EXPECT_EQ(page.rowsPainted, 100);
    PclPage ref = WhitePage(100, 100);
    RefPaint(&ref, RefCall{0, 0, 100, 100, 0, 0, 100, 100}, Rgb, nullptr);
    EXPECT_EQ(Diff(page, ref), "");
}

TEST(RasterBytes, EnlargementIsThePrintersOnColourAndTheDriversOnMonochrome) {
    Bitmap b = Bitmap::Make(BMF_24BPP, 100, 100, true, Rgb);
    RECTL dst = Rect(0, 0, 200, 200), src = Rect(0, 0, 100, 100);
    {
        RasterDevice dev(0x8001, 600);
        EXPECT_GT(PDLStretchBlt(nullptr, &b.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, 0,
                                dev.Get()),
                  0);
        const std::string bytes = dev.Take();
        // The raster keeps the source's 100 x 100 and the printer gets the printed size in
        // decipoints, 720 to the inch: 200 dots at 600 dpi are 200 x 720 / 600 = 240.
        EXPECT_EQ(RasterSummary(bytes), "*p0X *p0Y *r100S *r100T *t240.0H *t240.0V *r3A rows:100 *rC ");
        const PclPage page = DecodePclPage(bytes, PclPageOptions{200, 200, 600, 24});
        PclPage ref = WhitePage(200, 200);
        RefCall c{0, 0, 100, 100, 0, 0, 200, 200};
        // The decoder enlarges this stream as a printer would, so the reference has to use the
        // printer's mapping too and not the driver's.
        c.printerScales = true;
        RefPaint(&ref, c, Rgb, nullptr);
        EXPECT_EQ(Diff(page, ref), "");
    }
    {
        RasterDevice dev(1, 600);
        UseTestGray(dev.Get());
        EXPECT_GT(PDLStretchBlt(nullptr, &b.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, 0,
                                dev.Get()),
                  0);
        const std::string bytes = dev.Take();
        // Here the driver has enlarged the image itself: the raster is already 200 x 200 and no *t
        // command asks the printer for more.
        EXPECT_EQ(RasterSummary(bytes), "*p0X *p0Y *r200S *r200T *r1A rows:200 *rC ");
        const PclPage page = DecodePclPage(bytes, PclPageOptions{200, 200, 600, 1});
        EXPECT_TRUE(page.errors.empty());
        PclPage ref = WhitePage(200, 200);
        RefPaint(&ref, RefCall{0, 0, 100, 100, 0, 0, 200, 200}, Rgb, dev.Screen());
        EXPECT_EQ(Diff(page, ref), "");
        // Rows of 25 bytes; a repeated source row on an 8-row screen still
        // sends every row.
        for (size_t n : RowWidths(bytes)) EXPECT_LE(n, 25u);
    }
}

// A destination reaching left of or above the page's origin is cut there,
// whatever the clip: the rest of the image prints where it was drawn, and
// the raster never starts at a negative position moved to 0.
TEST(RasterBytes, DestinationsOffThePageOriginAreCutNotMoved) {
    struct Case {
        const char* what;
        bool stretch;
        std::vector<RECTL> clip;  // empty: trivial
    } cases[] = {
        {"CopyBits, trivial clip", false, {}},
        {"StretchBlt, trivial clip", true, {}},
        {"CopyBits, a clip rectangle reaching past the origin", false, {Rect(-50, -50, 50, 50)}},
        {"StretchBlt, two clip rectangles past the origin", true, {Rect(-50, -50, 5, 50), Rect(5, -50, 50, 50)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterDevice dev(0x8001, 600);
        Bitmap b = Bitmap::Make(BMF_24BPP, 10, 10, true, Rgb);
        RECTL dst = Rect(-3, -2, 7, 8), whole = Rect(0, 0, 10, 10);
        POINTL src{0, 0};
        std::unique_ptr<GdiClip> clip;
        // An empty list means no clip object at all, and the driver gets a null pointer. It does
        // not mean a clip that holds no rectangles.
        if (!c.clip.empty()) clip = std::make_unique<GdiClip>(c.clip);
        CLIPOBJ* co = clip ? clip->Get() : nullptr;
        const LONG r = c.stretch ? PDLStretchBlt(nullptr, &b.so, nullptr, co, nullptr, nullptr, nullptr, &dst, &whole,
                                                 nullptr, 0, dev.Get())
                                 : PDLCopyBits(nullptr, &b.so, co, nullptr, &dst, &src, dev.Get());
        EXPECT_GT(r, 0);
        const PclPage page = DecodePclPage(dev.Take(), PclPageOptions{20, 20, 600, 24});
        ASSERT_TRUE(page.errors.empty()) << page.errors.front();
        // The destination starts at (-3, -2), so three columns and two rows are lost and page
        // pixel (0, 0) shows source pixel (3, 2). What remains is 7 x 8. In the last case the clip
        // rectangles meet at x = 5, so this loop also checks the seam between them.
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 7; ++x) EXPECT_EQ(page.At(x, y), Rgb(x + 3, y + 2)) << x << "," << y;
        // These are the first dots past the right and bottom edges. An image moved to the origin
        // instead of cut would be 10 x 10 and would colour both of them.
        EXPECT_EQ(page.At(7, 0), 0xFFFFFFu);
        EXPECT_EQ(page.At(0, 8), 0xFFFFFFu);
    }
}

TEST(RasterBytes, BitFourteenOfThePdlWordDropsTheFooter) {
    RasterDevice dev(0x8001 | 0x4000, 600);
    Bitmap b = Bitmap::Make(BMF_24BPP, 10, 10, true, Rgb);
    RECTL dst = Rect(0, 0, 10, 10);
    POINTL src{0, 0};
    EXPECT_GT(PDLCopyBits(nullptr, &b.so, nullptr, nullptr, &dst, &src, dev.Get()), 0);
    // The same sequence as a normal one to one copy, less the closing *rC. Bit 15 is still set, so
    // the device remains a colour one.
    EXPECT_EQ(RasterSummary(dev.Take()), "*p0X *p0Y *r10S *r10T *r1A rows:10 ");
}

TEST(RasterBytes, NupMapsThePositionAndScalesTheRows) {
    // Two pages a sheet at half size, the sub-page 100 dots right and 50
    // down. A 100 x 100 copy at (20, 40) covers (10, 20) to (60, 70) of the
    // sub-page: 50 x 50 dots at (110, 70); column j takes source column
    // 2 j (the 100 source columns over the 50 dots, two a dot: the last
    // column gets its share as every other does).
    RasterDevice dev(0x8001, 600);
    // The option bit and the layout fields go together: the bit asks for scaling and the record
    // holds the figures. A scale of 500 over a denominator of 1000 is one half, which takes x = 20
    // to 10, and the translation of 100 then makes it 110.
    dev.Devmode().dwOptions |= DMOPT_DEVICE_SCALING;
    LayoutRecord& l = dev->layout;
    l.pagesPerSheet = 2;
    l.scaleDenominator = 1000;
    l.geometry.xScale = l.geometry.yScale = 500;
    l.translateX = 100;
    l.translateY = 50;
    Bitmap b = Bitmap::Make(BMF_24BPP, 100, 100, true, Rgb);
    RECTL dst = Rect(20, 40, 120, 140);
    POINTL src{0, 0};
    EXPECT_GT(PDLCopyBits(nullptr, &b.so, nullptr, nullptr, &dst, &src, dev.Get()), 0);
    const std::string bytes = dev.Take();
    const std::string summary = RasterSummary(bytes);
    EXPECT_NE(summary.find("*p110X *p70Y "), std::string::npos) << summary;
    EXPECT_NE(summary.find("*r50S *r50T *r1A rows:50 *rC"), std::string::npos) << summary;
    const PclPage page = DecodePclPage(bytes, PclPageOptions{200, 200, 600, 24});
    // The samples include both ends. Column 49 must show source column 98; a mapping that drifted
    // along the row would show there first.
    for (LONG j : {0, 1, 25, 49})
        for (LONG i : {0, 13, 49}) EXPECT_EQ(page.At(110 + j, 70 + i), Rgb(2 * j, 2 * i)) << j;
    // The image covers x from 110 to 159, so 160 is the first dot that must stay white.
    EXPECT_EQ(page.At(160, 70), 0xFFFFFFu);
}

TEST(RasterRoads, StretchBltAndCopyBitsResults) {
    RasterDevice dev(0x8001, 600);
    Bitmap rle;
    std::vector<BYTE> stream = {4, 1, 0, 1};
    // Bitmap::Make cannot build this source, because PutPixel writes nothing for BMF_8RLE. The
    // surface points straight into stream, which has to outlive the calls below.
    rle.so = GdiBitmapSurface(stream.data(), 4, 4, 1, 0, BMF_8RLE, false);
    std::vector<ULONG> pal = {0xFFFFFF, 0};
    XLATEOBJ x{0, XO_TABLE, 0, 0, 2, pal.data()};
    RECTL dst = Rect(0, 0, 4, 1), src = Rect(0, 0, 4, 1);
    POINTL at{0, 0};
    // RLE sources: -1 (success to GDI) with nothing drawn.
    EXPECT_EQ(PDLStretchBlt(nullptr, &rle.so, nullptr, nullptr, &x, nullptr, nullptr, &dst, &src, nullptr, 0,
                            dev.Get()),
              -1);
    // Not even a cursor move may be sent here. The mirror cases further down are looser and just
    // rule out raster rows.
    EXPECT_EQ(dev.Take(), "");
    // A mirror across x, or a mirrored source, goes to the engine, which
    // draws it flipped; the driver sends no rows of its own.
    Bitmap b = Bitmap::Make(BMF_24BPP, 4, 4, true, Rgb);
    // The three cases mirror the destination in x, the source in x and the source in y. A
    // destination mirrored in y is absent because the driver prints that one itself, as
    // NegativeHeightReadsRowsTopDownFromTheBottomEdge shows.
    RECTL backwards = Rect(4, 0, 0, 4), wide = Rect(0, 0, 4, 4);
    const struct {
        RECTL dst, src;
    } mirrors[] = {{backwards, wide}, {wide, Rect(4, 0, 0, 4)}, {wide, Rect(0, 4, 4, 0)}};
    for (const auto& m : mirrors) {
        RECTL d = m.dst, s = m.src;
        // The engine's record outlasts a call. Without clearing it, the count of one below would
        // include the calls of the earlier cases.
        vn::GdiClearEngBlits();
        PDLStretchBlt(nullptr, &b.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, 0, dev.Get());
        const std::vector<vn::EngBlitRecord> eng = vn::GdiEngBlits();
        ASSERT_EQ(eng.size(), 1u);
        EXPECT_TRUE(eng[0].stretch);
        // The engine must get the rectangles as they were given, left 4 and right 0 for the
        // backwards one. Putting the edges in order on the way would lose the flip.
        EXPECT_EQ(eng[0].target.left, d.left);
        EXPECT_EQ(eng[0].target.right, d.right);
        EXPECT_EQ(eng[0].source.top, s.top);
        EXPECT_EQ(eng[0].source.right, s.right);
        EXPECT_EQ(RasterSummary(dev.Take()).find("rows:"), std::string::npos);
    }
    // CopyBits answers -1 whenever it draws nothing: a source point outside.
    POINTL outside{9, 0};
    // The source is 4 pixels wide, so a copy starting at x = 9 has no pixel to read.
    EXPECT_EQ(PDLCopyBits(nullptr, &b.so, nullptr, nullptr, &wide, &outside, dev.Get()), -1);
    EXPECT_EQ(RasterSummary(dev.Take()), "");
    // A 16-bit source has no stretcher: -1, no rows.
    Bitmap b16 = Bitmap::Make(BMF_16BPP, 4, 4, true, [](LONG, LONG) { return 0x1234u; });
    EXPECT_EQ(PDLCopyBits(nullptr, &b16.so, nullptr, nullptr, &wide, &at, dev.Get()), -1);
    EXPECT_EQ(RasterSummary(dev.Take()).find("rows"), std::string::npos);
}

TEST(RasterRoads, SourcesThatCannotBeReadDrawNothing) {
    RasterDevice dev(0x8001, 600);
    // The test does not free this record; the device's destructor calls FreeStretchInfo on the
    // same PDEV.
    StretchInfo* si = InitStretchInfo(dev.Get());
    ASSERT_NE(si, nullptr);
    Bitmap b8 = Bitmap::Make(BMF_8BPP, 4, 4, true, [](LONG x, LONG) { return static_cast<ULONG>(x); });
    Bitmap b24 = Bitmap::Make(BMF_24BPP, 4, 4, true, Rgb);
    XLATEOBJ flagOnly{0, XO_TABLE, 0, 0, 4, nullptr};
    // This copies the surface header and not the pixels, so clearing both pointers in the copy
    // leaves b24 usable for the case before it.
    SURFOBJ noBits = b24.so;
    noBits.pvBits = noBits.pvScan0 = nullptr;
    struct Case {
        const char* what;
        SURFOBJ* so;
        XLATEOBJ* x;
    } cases[] = {
        {"8 bits without a table", &b8.so, nullptr},
        {"a table flag without a table", &b24.so, &flagOnly},
        {"no bits", &noBits, nullptr},
    };
    for (const Case& c : cases) {
        *si = StretchInfo{};
        // The one record serves all the cases, and it is reset first so that a source or table
        // from the previous case cannot stand in for what this one lacks.
        si->source = c.so;
        si->sourceFlags = c.so->fjBitmap;
        si->xlate = c.x;
        // OutputRaster reports that nothing was drawn as 0. PDLCopyBits, one level up, answers -1
        // for the same outcome.
        EXPECT_EQ(OutputRaster(dev.Get(), nullptr, nullptr, 0, 0, 0, 0, 4, 4, 4, 4, si, FALSE, TRUE), 0) << c.what;
        EXPECT_EQ(dev.Take(), "") << c.what;
    }
}

TEST(RasterRoads, BlackAndWhiteSourceIsInvertedOnlyOnPcl5Monochrome) {
    // Palette {black, white}: bit 1 is white, but PCL raster bits are 1 for black.
    std::vector<ULONG> pal = {0x000000, 0xFFFFFF};
    auto bits = [](LONG x, LONG y) { return static_cast<ULONG>((x + y) & 1); };
    for (WORD pdl : {WORD(1), WORD(0x8001)}) {
        RasterDevice dev(pdl, 600);
        Bitmap b = Bitmap::Make(BMF_1BPP, 16, 2, true, bits, pal);
        RECTL dst = Rect(0, 0, 16, 2);
        POINTL at{0, 0};
        EXPECT_GT(PDLCopyBits(nullptr, &b.so, nullptr, b.Xlate(), &dst, &at, dev.Get()), 0);
        const PclPage page = DecodePclPage(dev.Take(), PclPageOptions{16, 2, 600, 1});
        // Both devices must show the same page: pixel 0 has index 0 and is black, pixel 1 has
        // index 1 and is white. Leaving out the inversion on the monochrome device, or doing it on
        // the colour one, would swap the two.
        for (LONG x = 0; x < 16; ++x)
            EXPECT_EQ(page.At(x, 0), bits(x, 0) ? 0xFFFFFFu : 0x000000u) << pdl << " " << x;
    }
}

TEST(RasterRoads, NegativeHeightReadsRowsTopDownFromTheBottomEdge) {
    RasterDevice dev(0x8001, 600);
    Bitmap b = Bitmap::Make(BMF_24BPP, 4, 4, false, Rgb);  // bottom-up
    RECTL dst = Rect(0, 8, 8, 0), src = Rect(0, 0, 4, 4);
    // Destination 8 x 8 from y 0; the stored rows (bottom first) are read
    // as if top first: the image prints upside down.
    EXPECT_GT(PDLStretchBlt(nullptr, &b.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, 0,
                            dev.Get()),
              0);
    const PclPage page = DecodePclPage(dev.Take(), PclPageOptions{8, 8, 600, 24});
    // In a bottom-up bitmap the first stored row is image row 3, so that row lands at the top of
    // the page. Page pixel (6, 7) takes column 6 x 4 / 8 = 3 and stored row 7 x 4 / 8 = 3, which
    // is image row 0.
    EXPECT_EQ(page.At(0, 0), Rgb(0, 3));
    EXPECT_EQ(page.At(6, 7), Rgb(3, 0));
}

// ---------------------------------------------------------------------------
// Decoded pages.

struct PageCase {
    const char* name;
    ULONG format;
    bool topDown;
    LONG sw, sh;        // surface
    LONG sx, sy;        // source point
    LONG cw, ch;        // source extent asked for
    LONG dx, dy, dw, dh;
    int clip;           // 0 none, 1..4 DC_RECT cutting left/top/right/bottom, 5 complex
    bool emptyBatch;    // DC_COMPLEX ending on an empty batch
};

// The result stays within 0 to 15, so it fits a 4-bit pixel and the 16-entry palette. Along a row
// the indices repeat after 16 columns, which is why a colour alone cannot tell the column in the
// indexed cases.
ULONG IndexOf(LONG x, LONG y) { return static_cast<ULONG>((x * 3 + y) % 16); }
std::vector<ULONG> Palette16() {
    std::vector<ULONG> p;
    // The entries are 0x00BBGGRR and all differ; entry 15 has red 255, green 15 and blue 75. None
    // of them is white, so a pixel that was not printed cannot pass for a printed one.
    for (int i = 0; i < 16; ++i) p.push_back(static_cast<ULONG>((i * 17) | ((255 - i * 16) << 8) | ((i * 5) << 16)));
    return p;
}

// A printer-enlarged image under a clip rectangle: the printer scales the
// part inside the clip, whose edges need not fall on source pixel edges, so
// each printed pixel may take a source column and row one off the whole
// image's mapping (col = k x sw / dw). Outside the clip the page stays
// white, and when the source's colours tell its columns and rows apart,
// every column and row the clipped part covers is printed.
template <class F>
void CheckPrinterScaledUnderClip(const PclPage& page, const RefCall& c, F source, bool uniqueColours) {
    // The asserts need a function returning void, and they leave it at the first failure. A page
    // that is wrong throughout then gives one message and not one for each pixel.
    ASSERT_EQ(c.clip.size(), 1u);
    const RECTL& r = c.clip[0];
    // The visible part is the clip cut down to the destination, with right and bottom exclusive as
    // in the rectangles themselves.
    const LONG left = std::max(c.dx, r.left), right = std::min(c.dx + c.dw, r.right);
    const LONG top = std::max(c.dy, r.top), bottom = std::min(c.dy + c.dh, r.bottom);
    std::set<LONG> cols, rows;
    for (LONG Y = 0; Y < page.height; ++Y)
        for (LONG X = 0; X < page.width; ++X) {
            const uint32_t got = page.At(X, Y);
            if (X < left || X >= right || Y < top || Y >= bottom) {
                ASSERT_EQ(got, 0xFFFFFFu) << "outside the clip at " << X << ", " << Y;
                continue;
            }
            // The column and row the whole image's mapping would give. With 20 columns over 30
            // dots from x = 10, X = 17 gives 7 x 20 / 30 = 4, and the search below then accepts
            // columns 3 to 5.
            const LONG ic = (X - c.dx) * c.sw / c.dw, ir = (Y - c.dy) * c.sh / c.dh;
            bool found = false;
            for (LONG dr = -1; dr <= 1 && !found; ++dr)
                for (LONG dc = -1; dc <= 1 && !found; ++dc) {
                    const LONG col = ic + dc, row = ir + dr;
                    // At the image's edges some neighbours do not exist, and they are skipped
                    // before source() is asked for them.
                    if (col < 0 || row < 0 || col >= c.sw || row >= c.sh) continue;
                    if (source(c.sx + col, c.sy + row) != got) continue;
                    found = true;
                    // The search stops at the first neighbour of the right colour, not at the
                    // nearest. With repeated colours that may be the wrong column, so the sets are
                    // filled just when colours identify their pixels.
                    if (uniqueColours) cols.insert(col), rows.insert(row);
                }
            ASSERT_TRUE(found) << "pixel " << X << ", " << Y << " is " << std::hex << got;
        }
    if (!uniqueColours) return;
    // The tolerance of one pixel would let a dropped column pass, with its neighbour printed in
    // its place; this catches it. In EnlargedClipLeft the clip leaves X from 17 to 39, so columns
    // 4 to 29 x 20 / 30 = 19 must all have been seen.
    for (LONG col = (left - c.dx) * c.sw / c.dw; col <= (right - 1 - c.dx) * c.sw / c.dw; ++col)
        EXPECT_TRUE(cols.count(col)) << "source column " << col << " is not printed";
    for (LONG row = (top - c.dy) * c.sh / c.dh; row <= (bottom - 1 - c.dy) * c.sh / c.dh; ++row)
        EXPECT_TRUE(rows.count(row)) << "source row " << row << " is not printed";
}

// The bool chooses the device: true for colour, false for monochrome with a halftone screen.
class DecodedPages : public ::testing::TestWithParam<std::tuple<PageCase, bool>> {};

TEST_P(DecodedPages, MatchTheReference) {
    const PageCase& c = std::get<0>(GetParam());
    const bool color = std::get<1>(GetParam());
    RasterDevice dev(color ? 0x8001 : 1, 600);
    UseTestGray(dev.Get());
    const bool indexed = c.format == BMF_1BPP || c.format == BMF_4BPP || c.format == BMF_8BPP;
    std::vector<ULONG> pal;
    // Entry 0 is neither black nor white. A colour device that sent the bits as plain black and
    // white would fail here, though it would pass the test with the black and white palette.
    if (c.format == BMF_1BPP) pal = {0x2040F0, 0xFFFFFF};
    else if (indexed) pal = Palette16();
    Bitmap b = Bitmap::Make(c.format, c.sw, c.sh, c.topDown,
                            [&](LONG x, LONG y) {
                                if (c.format == BMF_1BPP) return static_cast<ULONG>(((x / 3) + (y / 2)) & 1);
                                return indexed ? IndexOf(x, y) : Rgb(x, y);
                            },
                            pal);
    // The bitmap stores indices while the reference works in colours, so this is the pixel
    // function above with the palette applied. The two must be changed together.
    auto source = [&](LONG x, LONG y) {
        if (c.format == BMF_1BPP) return pal[((x / 3) + (y / 2)) & 1];
        return indexed ? pal[IndexOf(x, y)] : Rgb(x, y);
    };
    std::vector<RECTL> rects;
    const LONG l = c.dx, t = c.dy, r = c.dx + c.dw, bt = c.dy + c.dh;
    // In cases 1 to 4 the rectangle reaches 5 dots past the destination on the three sides it does
    // not cut. For a 40 x 30 image at (10, 10), case 1 starts at x = 17 and leaves 33 columns.
    switch (c.clip) {
    case 1: rects = {Rect(l + 7, t - 5, r + 5, bt + 5)}; break;
    case 2: rects = {Rect(l - 5, t + 9, r + 5, bt + 5)}; break;
    case 3: rects = {Rect(l - 5, t - 5, r - 11, bt + 5)}; break;
    case 4: rects = {Rect(l - 5, t - 5, r + 5, bt - 6)}; break;
    // For a 40 x 30 image at (10, 10) the rectangles span x from 10 to 23, 60 to 70 and 30 to 90.
    // Columns 23 to 29 lie between the first and the last and must stay white.
    case 5:
        // Left part, one that misses the destination, and one reaching past
        // the right edge (the last, which comes with FALSE).
        rects = {Rect(l, t, l + c.dw / 3, bt), Rect(r + 10, t, r + 20, bt), Rect(l + c.dw / 2, t + 3, r + 40, bt - 2)};
        break;
    default: break;
    }
    std::unique_ptr<GdiClip> clip;
    if (!rects.empty())
        clip = std::make_unique<GdiClip>(rects, c.emptyBatch ? GdiClip::End::EmptyBatch : GdiClip::End::LastWithFalse);
    RECTL dst = Rect(c.dx, c.dy, c.dx + c.dw, c.dy + c.dh), src = Rect(c.sx, c.sy, c.sx + c.cw, c.sy + c.ch);
    const LONG result = PDLStretchBlt(nullptr, &b.so, nullptr, clip ? clip->Get() : nullptr, b.Xlate(), nullptr,
                                      nullptr, &dst, &src, nullptr, 0, dev.Get());
    EXPECT_GT(result, 0);
    // The page is 50 dots larger than the image needs. The last complex rectangle reaches 40 dots
    // past the right edge, so pixels drawn there by mistake would still be on the page and be
    // seen.
    const LONG pw = c.dx + c.dw + 50, ph = c.dy + c.dh + 50;
    // The decoder has to be told the depth of the rows. A colour device sends the source's own
    // depth, except that 32-bit pixels go out as 24; a monochrome one sends 1 bit.
    const int bpp = !color ? 1 : c.format == BMF_1BPP ? 1 : c.format == BMF_4BPP ? 4 : c.format == BMF_8BPP ? 8 : 24;
    const PclPage page = DecodePclPage(dev.Take(), PclPageOptions{pw, ph, 600, bpp});
    EXPECT_TRUE(page.errors.empty()) << page.errors.front();
    PclPage ref = WhitePage(pw, ph);
    // The source extent asked for is cut to what the surface holds from the source point on, so
    // the reference does not read past the bitmap.
    RefCall rc{c.sx, c.sy, std::min(c.cw, c.sw - c.sx), std::min(c.ch, c.sh - c.sy), c.dx, c.dy, c.dw, c.dh};
    rc.clip = rects;
    // The printer enlarges on a colour device, without a complex clip, when neither side shrinks
    // and the area grows. The strict comparison rules out one to one, and 30 x 30 into 60 x 20 is
    // left to the driver because its height shrinks.
    rc.printerScales = color && c.clip != 5 && rc.dw >= rc.sw && rc.dh >= rc.sh &&
                       static_cast<long long>(rc.dw) * rc.dh > static_cast<long long>(rc.sw) * rc.sh;
    // A clipped image that the printer scales has no single right answer for each pixel, so it
    // gets the tolerant check. All other cases must match the reference exactly.
    if (rc.printerScales && c.clip != 0) {
        CheckPrinterScaledUnderClip(page, rc, source, c.format == BMF_24BPP || c.format == BMF_32BPP);
        return;
    }
    RefPaint(&ref, rc, source, color ? nullptr : dev.Screen());
    EXPECT_EQ(Diff(page, ref), "");
}

// The columns follow PageCase. ClipLeftReduced, for example, takes 80 x 60 pixels from (0, 0) down
// to 40 x 30 at (10, 10), with clip kind 1 cutting away x from 10 to 16.
const PageCase kPages[] = {
    {"OneToOne24TopDown", BMF_24BPP, true, 40, 30, 0, 0, 40, 30, 5, 7, 40, 30, 0, false},
    {"OneToOne24BottomUp", BMF_24BPP, false, 40, 30, 0, 0, 40, 30, 5, 7, 40, 30, 0, false},
    {"Reduce32", BMF_32BPP, true, 60, 40, 0, 0, 60, 40, 3, 3, 30, 20, 0, false},
    {"Reduce8BottomUp", BMF_8BPP, false, 60, 45, 0, 0, 60, 45, 0, 0, 40, 30, 0, false},
    {"Enlarge4", BMF_4BPP, true, 20, 10, 0, 0, 20, 10, 8, 4, 60, 30, 0, false},
    {"Enlarge1", BMF_1BPP, true, 20, 10, 0, 0, 20, 10, 8, 4, 40, 30, 0, false},
    // Reduced 1-bit rows gathered a byte at a time: a source column not on
    // a byte boundary, and rows that end inside a byte.
    {"Reduce1FromAnOddColumn", BMF_1BPP, false, 70, 45, 3, 2, 61, 40, 5, 3, 37, 29, 0, false},
    {"Reduce1ClipRight", BMF_1BPP, true, 90, 30, 0, 0, 90, 30, 10, 10, 53, 17, 3, false},
    {"MixedSourcePoint", BMF_24BPP, true, 50, 50, 10, 5, 30, 30, 2, 2, 60, 20, 0, false},
    {"EnlargePast1000", BMF_8BPP, false, 1001, 3, 0, 0, 1001, 3, 0, 0, 1002, 4, 0, false},
    {"EnlargePast1000TopDown", BMF_24BPP, true, 3, 1001, 0, 0, 3, 1001, 0, 0, 4, 1002, 0, false},
    {"ClipLeft", BMF_24BPP, true, 40, 30, 0, 0, 40, 30, 10, 10, 40, 30, 1, false},
    {"ClipTop", BMF_8BPP, false, 40, 30, 0, 0, 40, 30, 10, 10, 40, 30, 2, false},
    {"ClipRight", BMF_32BPP, true, 40, 30, 0, 0, 40, 30, 10, 10, 40, 30, 3, false},
    {"ClipBottom", BMF_4BPP, false, 40, 30, 0, 0, 40, 30, 10, 10, 40, 30, 4, false},
    {"ClipLeftReduced", BMF_24BPP, true, 80, 60, 0, 0, 80, 60, 10, 10, 40, 30, 1, false},
    {"ComplexLastWithFalse", BMF_24BPP, true, 40, 30, 0, 0, 40, 30, 10, 10, 40, 30, 5, false},
    {"ComplexEmptyBatch", BMF_8BPP, false, 40, 30, 0, 0, 40, 30, 10, 10, 40, 30, 5, true},
    {"ComplexEnlarged", BMF_24BPP, true, 20, 15, 0, 0, 20, 15, 10, 10, 40, 30, 5, false},
    {"EnlargedClipLeft", BMF_24BPP, true, 20, 15, 0, 0, 20, 15, 10, 10, 30, 38, 1, false},
    {"EnlargedClipTop", BMF_32BPP, false, 20, 15, 0, 0, 20, 15, 10, 10, 50, 37, 2, false},
    {"EnlargedClipRight", BMF_24BPP, false, 20, 15, 2, 1, 16, 12, 10, 10, 41, 30, 3, false},
    {"EnlargedClipBottom", BMF_8BPP, true, 20, 15, 0, 0, 20, 15, 10, 10, 50, 45, 4, false},
};

// Combine pairs each row of the table with both devices, so a new row adds a colour test and a
// monochrome one.
INSTANTIATE_TEST_SUITE_P(Sources, DecodedPages, ::testing::Combine(::testing::ValuesIn(kPages), ::testing::Bool()),
                         [](const auto& info) {
                             // GoogleTest wants these names unique and made of letters and digits,
                             // so the names in the table must be too. The suffix keeps the two
                             // devices apart, as in ClipLeftColour and ClipLeftMono.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Colour" : "Mono");
                         });

TEST(RasterScale, ScaleBitmapHalvesUnderNup) {
    RasterDevice dev(1, 600);
    dev.Devmode().dwOptions |= DMOPT_DEVICE_SCALING;
    dev->layout.pagesPerSheet = 2;
    dev->layout.scaleDenominator = 1000;
    dev->layout.geometry.xScale = dev->layout.geometry.yScale = 500;
    // 16 x 4: columns 0-7 set in rows 0 and 2.
    const BYTE bits[] = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
    // Both are read as the source size and overwritten with the scaled one.
    LONG w = 16, h = 4;
    BYTE* out = ScaleBitmap(dev.Get(), bits, &w, &h);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
    // Eight set columns become four, hence 0xF0. Each output row stands for one set and one clear
    // source row, and the set one must show. The second row is expected at out[1], so rows of 8
    // pixels are packed in one byte without padding.
    EXPECT_EQ(out[0], 0xF0);
    EXPECT_EQ(out[1], 0xF0);
    // The scaled bitmap belongs to the caller and is released with free, not delete.
    std::free(out);
}

}  // namespace

namespace {

// BitBlt's raster copy and CopyBits draw every source format in both row
// orders as StretchBlt does, at the source point, under each kind of clip:
// none, one rectangle, several (one missing the destination, the last with
// FALSE or followed by an empty batch), and a clip without rectangles.
TEST(DecodedRoads, BitBltAndCopyBitsMatchTheReferenceUnderEveryClip) {
    struct ClipCase {
        const char* name;
        // Kept apart from an empty rects list, because the two mean opposite things: no clip
        // object draws the whole image, while a clip object without rectangles draws nothing.
        bool none;
        std::vector<RECTL> rects;
        GdiClip::End end;
    };
    // The destination spans x from 9 to 29 and y from 5 to 17. The first rectangle covers columns
    // 9 to 13, the second misses it, and the third starts at column 19 and row 8, so columns 14 to
    // 18 must stay white.
    const std::vector<RECTL> several = {Rect(9, 5, 14, 17), Rect(40, 5, 50, 17), Rect(19, 8, 60, 15)};
    const ClipCase clips[] = {
        {"none", true, {}, GdiClip::End::LastWithFalse},
        {"one", false, {Rect(15, 0, 100, 100)}, GdiClip::End::LastWithFalse},
        {"several", false, several, GdiClip::End::LastWithFalse},
        {"several, empty batch", false, several, GdiClip::End::EmptyBatch},
        {"empty", false, {}, GdiClip::End::LastWithFalse},
    };
    const ULONG formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_24BPP, BMF_32BPP};
    for (const ClipCase& cc : clips)
        for (bool color : {true, false})
            for (ULONG format : formats)
                for (bool topDown : {true, false})
                    for (int road = 0; road < 2; ++road) {
                        // A fresh device for each combination keeps the captured bytes and the
                        // driver's state of one from reaching the next.
                        RasterDevice dev(color ? 0x8001 : 1, 600);
                        UseTestGray(dev.Get());
                        const bool indexed = format != BMF_24BPP && format != BMF_32BPP;
                        std::vector<ULONG> pal;
                        if (format == BMF_1BPP) pal = {0x2040F0, 0xFFFFFF};
                        else if (indexed) pal = Palette16();
                        auto value = [&](LONG x, LONG y) {
                            if (format == BMF_1BPP) return static_cast<ULONG>(((x / 3) + (y / 2)) & 1);
                            return indexed ? IndexOf(x, y) : Rgb(x, y);
                        };
                        Bitmap b = Bitmap::Make(format, 30, 20, topDown, value, pal);
                        auto source = [&](LONG x, LONG y) { return indexed ? pal[value(x, y)] : Rgb(x, y); };
                        // 20 x 12 from source (6, 4) to (9, 5).
                        RECTL dst = Rect(9, 5, 29, 17);
                        // The copy ends at source (26, 16), inside the 30 x 20 bitmap, so nothing
                        // has to be cut. Column 6 is not on a byte boundary in the 1-bit format.
                        POINTL at{6, 4};
                        std::unique_ptr<GdiClip> clip;
                        if (!cc.none) clip = std::make_unique<GdiClip>(cc.rects, cc.end);
                        CLIPOBJ* co = clip ? clip->Get() : nullptr;
                        SURFOBJ target{};
                        target.sizlBitmap = SIZEL{100, 100};
                        // 0xCCCC is the plain source copy, the same operation as CopyBits, so one
                        // reference serves both roads.
                        const LONG r = road == 0 ? PDLBitBlt(&target, &b.so, nullptr, co, b.Xlate(), &dst, &at,
                                                             nullptr, nullptr, nullptr, 0xCCCC, dev.Get())
                                                 : PDLCopyBits(&target, &b.so, co, b.Xlate(), &dst, &at, dev.Get());
                        const std::string what = std::string(cc.name) + (color ? " colour" : " mono") + " format " +
                                                 std::to_string(format) + (topDown ? " top-down" : " bottom-up") +
                                                 (road == 0 ? " BitBlt" : " CopyBits");
                        const bool draws = cc.none || !cc.rects.empty();
                        // CopyBits answers -1 when it draws nothing.
                        if (draws) {
                            // For BitBlt under the empty clip the result is not checked; the page
                            // comparison below still requires that nothing was drawn.
                            EXPECT_GT(r, 0) << what;
                        } else if (road == 1) {
                            EXPECT_EQ(r, -1) << what;
                        }
                        const int bpp = !color ? 1 : format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4
                                                     : format == BMF_8BPP ? 8 : 24;
                        const std::string bytes = dev.Take();
                        const PclPage page = DecodePclPage(bytes, PclPageOptions{40, 30, 600, bpp});
                        EXPECT_TRUE(page.errors.empty()) << what;
                        PclPage ref = WhitePage(40, 30);
                        RefCall rc{6, 4, 20, 12, 9, 5, 20, 12};
                        // RefPaint takes an empty list as no clip and paints the whole image, as
                        // the "none" case needs. For the clip without rectangles it must therefore
                        // not be called, and the reference stays white.
                        rc.clip = cc.rects;
                        if (draws) {
                            RefPaint(&ref, rc, source, color ? nullptr : dev.Screen());
                        } else {
                            // Stricter than a white page: rows of white pixels would pass the
                            // comparison but not this.
                            EXPECT_EQ(page.rowsPainted, 0) << what;
                        }
                        EXPECT_EQ(Diff(page, ref), "") << what;
                    }
}

}  // namespace
