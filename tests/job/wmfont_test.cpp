// The watermark font: its soft-font header byte for byte, the large format,
// the header fields from weight and width class, the glyphs of a text from
// DejaVu Sans, and fonts that are broken in the ways a file can be.
#include "job/wmfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <functional>

#include "job_support.h"
#include "support/pcl_fonts.h"
#include "support/pdl_tokens.h"
#include "support/ttf_writer.h"
#include "vnplat/machine.h"

namespace vn::test {
namespace {

using vn::job::WatermarkFont;
using vn::job::WatermarkInfo;

// Tests that send commands call Begin first and keep the job in job_ until TearDown. Tests that
// look at header bytes alone go through Header, which needs no job because BuildWaterMarkHeader
// returns the bytes instead of spooling them.
class WatermarkFontTest : public JobTest {
protected:
    // Starting the job may already write to the spool, so the capture is emptied here and later
    // comparisons see the font commands alone. No page is begun, unlike in the other watermark
    // fixtures. A job that did not start gives null, so callers assert on the result before using
    // it.
    _UMPDDATA* Begin(WORD pdl = DMPDL_PCL5) {
        HANDLE printer = Install(true);
        job_ = StartJob(printer, pdl);
        EXPECT_NE(job_, nullptr);
        SpoolCapture::Writes().clear();
        return job_ ? vn::job::JobRecordOf(job_) : nullptr;
    }
    // The job is closed while the environment of JobTest still stands. A test that fails an
    // assertion half-way also ends here, so no test closes the job itself.
    void TearDown() override {
        if (job_) DrvSplClose(job_);
        JobTest::TearDown();
    }
    // Writes font bytes under the fonts folder; the path.
    std::u16string PutFont(const std::string& name, const FontBytes& bytes) {
        const std::string path = vn::FontsDir() + "/" + name;
        std::filesystem::create_directories(vn::FontsDir());
        WriteTextFile(path, std::string(bytes.begin(), bytes.end()));
        return vn::FromUtf8(path);
    }
    // The struct is zeroed first, so a shorter face or text is followed by zeros. The limits of 32
    // and 50 count UTF-16 units, hence the doubling to bytes for memcpy; a longer string is cut
    // without notice.
    static WatermarkInfo Mark(const std::u16string& face, const std::u16string& text, LONG weight = 400) {
        WatermarkInfo w{};
        w.weight = weight;
        w.size = 72;
        std::memcpy(w.face, face.data(), std::min<size_t>(face.size(), 32) * 2);
        std::memcpy(w.text, text.data(), std::min<size_t>(text.size(), 50) * 2);
        return w;
    }
    // The header of a font file as the job sends it; empty when refused.
    std::vector<BYTE> Header(const FontBytes& bytes, const WatermarkInfo& wm, DWORD offset = 0) {
        // An empty result stands for two refusals: the file could not be read, or the header could
        // not be built. The outcome of WM_BuildGlyphMap is not checked, so a font without a usable
        // map still reaches BuildWaterMarkHeader.
        WatermarkFont font;
        vn::ttf::GlyphMap map;
        if (!vn::job::InitializeWaterMarkFont(&font, PutFont("h.ttf", bytes).c_str(), offset)) return {};
        vn::job::WM_BuildGlyphMap(&font, &map);
        return vn::job::BuildWaterMarkHeader(&wm, &font, &map);
    }
    SplJobHandle* job_ = nullptr;
};

// High byte first, the order of both the PCL header and the TrueType tables: 510 becomes 01 FE.
void Be16(std::vector<BYTE>& b, unsigned v) {
    b.push_back(static_cast<BYTE>(v >> 8));
    b.push_back(static_cast<BYTE>(v));
}
void Be32(std::vector<BYTE>& b, unsigned v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}
// The stored checksum of a table of a built font.
unsigned Checksum(const FontBytes& font, const char* tag) {
    // The table count is at byte 4 and the 16-byte directory entries start at byte 12: tag,
    // checksum, offset, length. This fits a single font; a collection starts with a different
    // header. A missing table gives 0.
    const unsigned n = (font[4] << 8) | font[5];
    for (unsigned i = 0; i < n; ++i) {
        const BYTE* e = font.data() + 12 + 16 * i;
        if (std::memcmp(e, tag, 4) == 0) return (e[4] << 24) | (e[5] << 16) | (e[6] << 8) | e[7];
    }
    return 0;
}
std::vector<BYTE> Slice(const FontBytes& font, const char* tag) {
    // The slice has the table's true length without padding, so the caller adds the zeros up to
    // the next multiple of four.
    const auto [offset, length] = TableOf(font, tag);
    return std::vector<BYTE>(font.begin() + offset, font.begin() + offset + length);
}

// The expected header is assembled by hand in e, field after field in file order, and compared as
// a whole. An inserted or dropped byte therefore shifts everything behind it, and the size check
// at 72 bytes catches a slip in the fixed part before the segments follow.
TEST_F(WatermarkFontTest, HeaderOfAFixtureFieldByField) {
    _UMPDDATA* rec = Begin();
    ASSERT_NE(rec, nullptr);
    TtfRecipe recipe;
    // The lengths 6, 4 and 3 leave different remainders modulo four, so the header needs two, no
    // and one padding bytes after these tables.
    recipe.cvt = {1, 2, 3, 4, 5, 6};
    recipe.fpgm = {7, 8, 9, 10};
    recipe.prep = {11, 12, 13};
    const FontBytes font = BuildTtf(recipe);
    WatermarkFont wf;
    vn::ttf::GlyphMap map;
    ASSERT_TRUE(vn::job::InitializeWaterMarkFont(&wf, PutFont("fix.ttf", font).c_str(), 0));
    // The face has 24 characters while the header field holds 16, so the expected name below is
    // cut after "Test Sans Wide F". The weight of 700 comes from the watermark, not from the font
    // file.
    const WatermarkInfo wm = Mark(u"Test Sans Wide Face Name", u"A", 700);
    ASSERT_TRUE(vn::job::SelectWaterMarkFont(rec, &wm, &wf, &map));

    std::vector<BYTE> e;
    Be16(e, 72);
    e.insert(e.end(), {15, 2, 0, 0});
    Be16(e, 0);     // baseline
    Be16(e, 2000);  // cell width 1900 - -100
    Be16(e, 2000);  // cell height 1600 - -400
    e.insert(e.end(), {0, 1});
    Be16(e, 629);
    Be16(e, 510);  // the space glyph's advance
    Be16(e, 0);
    Be16(e, 0);
    e.insert(e.end(), {0, 0, 3, 254, 0, 0, 0, 0, 0, 0});  // width type 0 (class 5), stroke weight 3 (700)
    Be16(e, 0);
    Be16(e, 1000);  // xAvgCharWidth
    Be16(e, 0);
    Be16(e, 255);
    e.insert(e.end(), {0, 0});
    Be16(e, 0);
    Be32(e, 0);
    for (char c : std::string("Test Sans Wide F")) e.push_back(static_cast<BYTE>(c));  // 16 bytes of the face
    Be16(e, 2048);
    Be16(e, 530);  // yStrikeoutPosition
    Be16(e, 102);  // yStrikeoutSize
    e.insert(e.end(), {1, 0});
    ASSERT_EQ(e.size(), 72u);
    // A segment is a two-letter name, its size and its data. In format 15 the size takes two
    // bytes, here 0 and 10, followed by the ten panose bytes.
    e.insert(e.end(), {'P', 'A', 0, 10, 2, 11, 6, 3, 3, 8, 4, 2, 2, 4});
    // GT: 8 entries; data from 140: cvt 6 (+2), fpgm 4, head 54 (+2), hhea
    // 36, hmtx 12, maxp 32, prep 3 (+1).
    e.insert(e.end(), {'G', 'T'});
    // The sum is 292 and counts the padding, while the directory entries below carry the unpadded
    // lengths. Offsets count from the start of this segment's data: 12 + 16 * 8 = 140 for the
    // first table, then 140 + 6 + 2 = 148 for the next.
    Be16(e, 12 + 16 * 8 + 8 + 4 + 56 + 36 + 12 + 32 + 4);
    Be32(e, 0x00010000);
    Be16(e, 8);
    // These three values are copied, not recomputed for the eight entries. Twelve tables give 8 *
    // 16 = 128, log2 of 8 = 3 and 12 * 16 - 128 = 64; eight tables would give 0 as the last value.
    Be16(e, 128);  // the font's own search fields (12 tables)
    Be16(e, 3);
    Be16(e, 64);
    const struct {
        const char* tag;
        unsigned offset, length;
    } entries[] = {{"cvt ", 140, 6}, {"fpgm", 148, 4}, {"gdir", 0, 0},  {"head", 152, 54},
                   {"hhea", 208, 36}, {"hmtx", 244, 12}, {"maxp", 256, 32}, {"prep", 288, 3}};
    for (const auto& t : entries) {
        for (int i = 0; i < 4; ++i) e.push_back(static_cast<BYTE>(t.tag[i]));
        Be32(e, std::string(t.tag) == "gdir" ? 0 : Checksum(font, t.tag));
        Be32(e, t.offset);
        Be32(e, t.length);
    }
    // Table data follows in directory order, with nothing for the empty gdir entry. The outer
    // modulo matters for lengths that are already aligned: 4 bytes would otherwise get four zeros,
    // whereas 54 bytes get two and 3 bytes get one.
    for (const char* tag : {"cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"}) {
        const std::vector<BYTE> data = Slice(font, tag);
        e.insert(e.end(), data.begin(), data.end());
        e.insert(e.end(), (4 - data.size() % 4) % 4, 0);
    }
    // The closing segment has the name FF FF and a two-byte size of 0; one more zero byte stands
    // between it and the checksum.
    e.insert(e.end(), {0xFF, 0xFF, 0, 0, 0});
    // The sum starts at byte 64, behind the face name, so the fields before it do not affect the
    // checksum. The last byte brings the total to a multiple of 256: a sum of 1000 leaves 232, and
    // 24 is added to reach 1024. A remainder of 0 gives 0, not 256.
    unsigned sum = 0;
    for (size_t i = 64; i < e.size(); ++i) sum += e[i];
    e.push_back(static_cast<BYTE>((256 - sum % 256) % 256));

    // The string is built from a range because the header is full of zero bytes, the first one at
    // its very start; a conversion through a C string would stop there.
    const std::string header(e.begin(), e.end());
    // The font number is set before the header is sent, since the download takes its number from
    // it. The same 32766 is what the label selects with FI32766 in HP-GL/2.
    EXPECT_EQ(SpoolCapture::All(), "\x1b*c32766D\x1b)s" + std::to_string(e.size()) + "W" + header +
                                       "\x1b(32766X\x1b*c6F\x1b*c5F");
    // The decoder reads the same bytes independently, which guards against an expected header that
    // is wrong in the same way as the one sent.
    const PclFontHeader decoded = DecodeFontHeader(header);
    EXPECT_EQ(decoded.error, "");
    EXPECT_TRUE(decoded.checksumOk);
}

TEST_F(WatermarkFontTest, LargeFontsUseFourByteSizesAndTheChecksumCanBeZero) {
    TtfRecipe recipe;
    // With 70000 bytes in one table the GT segment grows past 65535, more than a two-byte size can
    // hold, so the header must change to format 16. The length is a multiple of four and needs no
    // padding.
    recipe.prep.assign(70000, 0x2A);
    std::vector<BYTE> h = Header(BuildTtf(recipe), Mark(u"Big", u"A"));
    const PclFontHeader big = DecodeFontHeader(std::string(h.begin(), h.end()));
    ASSERT_EQ(big.error, "");
    EXPECT_EQ(big.format, 16);
    ASSERT_EQ(big.segments.size(), 3u);
    EXPECT_EQ(big.segments[0].first, "PA");
    EXPECT_EQ(big.segments[0].second.size(), 10u);
    EXPECT_EQ(big.segments[1].first, "GT");
    // Six entries here, because the recipe sets neither cvt nor fpgm: gdir, head, hhea, hmtx, maxp
    // and prep.
    EXPECT_EQ(big.segments[1].second.size(), 12u + 16 * 6 + 56 + 36 + 12 + 32 + 70000);
    EXPECT_EQ(big.segments[2].first, "\xff\xff");
    EXPECT_TRUE(big.checksumOk);
    // The size of PA now fills bytes 74 to 77 as 0, 0, 0, 10. With two-byte sizes the 10 would be
    // at byte 75.
    EXPECT_EQ(h[72 + 2], 0) << "4-byte PA size";
    EXPECT_EQ(h[72 + 5], 10);

    // One free byte (a panose byte: OS/2 is not downloaded, so no table
    // checksum moves with it) steps the sum: exactly one value makes it a
    // multiple of 256 before the checksum, which is then 0.
    int zeros = 0;
    for (int v = 0; v < 256; ++v) {
        TtfRecipe s;
        s.panose[9] = static_cast<BYTE>(v);
        h = Header(BuildTtf(s), Mark(u"Z", u"A"));
        ASSERT_FALSE(h.empty());
        const PclFontHeader d = DecodeFontHeader(std::string(h.begin(), h.end()));
        EXPECT_TRUE(d.checksumOk) << v;
        EXPECT_EQ(d.format, 15);
        // The checksum is the last byte of the header.
        if (h.back() == 0) ++zeros;
    }
    EXPECT_EQ(zeros, 1);
}

TEST_F(WatermarkFontTest, StrokeWeightAndWidthType) {
    // Weights are looked up by exact value, not rounded: 450 gives 0 although 500 gives 1, and
    // 1000 falls back to 0 as well.
    const struct {
        LONG weight;
        int stroke;
    } weights[] = {{100, -5}, {200, -4}, {300, -3}, {400, 0}, {450, 0}, {500, 1},
                   {600, 2},  {700, 3},  {800, 4},  {900, 5}, {1000, 0}};
    for (const auto& w : weights) {
        const std::vector<BYTE> h = Header(BuildTtf(TtfRecipe{}), Mark(u"W", u"A", w.weight));
        // The size is asserted before indexing, because a refused font gives an empty vector.
        ASSERT_GT(h.size(), 24u);
        // The field is a signed byte, so -5 is stored as 0xFB and must be cast back before the
        // comparison.
        EXPECT_EQ(static_cast<signed char>(h[24]), w.stroke) << w.weight;
    }
    // Unlike the weight, the width class comes from the font's OS/2 table. Several classes share a
    // value, such as 3 and 4 with -2, and a class outside 1 to 9 gives 0.
    const struct {
        WORD widthClass;
        int type;
    } widths[] = {{1, -5}, {2, -4}, {3, -2}, {4, -2}, {5, 0}, {6, 2}, {7, 2}, {8, 3}, {9, 3}, {10, 0}};
    for (const auto& w : widths) {
        TtfRecipe recipe;
        recipe.widthClass = w.widthClass;
        const std::vector<BYTE> h = Header(BuildTtf(recipe), Mark(u"W", u"A"));
        ASSERT_GT(h.size(), 24u);
        EXPECT_EQ(static_cast<signed char>(h[22]), w.type) << w.widthClass;
    }
    // Without OS/2: width type, text width, strike-out fields and panose 0.
    TtfRecipe recipe;
    // OS/2 is optional for the header: the font is still accepted and the fields taken from that
    // table are zero.
    recipe.os2 = false;
    const std::vector<BYTE> h = Header(BuildTtf(recipe), Mark(u"W", u"A"));
    const PclFontHeader d = DecodeFontHeader(std::string(h.begin(), h.end()));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.S8(22), 0);
    EXPECT_EQ(d.U16(34), 0);
    EXPECT_EQ(d.U16(66), 0);
    EXPECT_EQ(d.U16(68), 0);
    EXPECT_EQ(*d.Segment("PA"), std::vector<BYTE>(10, 0));
}

// The glyphs of a text through the stream reader and the font descriptor
// decoder, with FreeType as the independent judge of glyph indexes.
TEST_F(WatermarkFontTest, GlyphsOfATextFromDejaVuSans) {
    _UMPDDATA* rec = Begin();
    ASSERT_NE(rec, nullptr);
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(dejavu));
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, dejavu, 0, &face), 0);
    const FT_UInt gE = FT_Get_Char_Index(face, u'E'), gS = FT_Get_Char_Index(face, u'S'),
                  gAcute = FT_Get_Char_Index(face, 0xE9);
    // Without FT_LOAD_NO_RECURSE FreeType would merge the components into one outline and the list
    // of subglyphs would be lost. FT_LOAD_NO_SCALE is needed because no size was set on the face.
    ASSERT_EQ(FT_Load_Glyph(face, gAcute, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
    ASSERT_EQ(face->glyph->format, FT_GLYPH_FORMAT_COMPOSITE) << "é is a composite in DejaVu Sans";
    std::vector<int> components;
    for (FT_UInt i = 0; i < face->glyph->num_subglyphs; ++i) {
        FT_Int index, arg1, arg2;
        FT_UInt flags;
        FT_Matrix m;
        ASSERT_EQ(FT_Get_SubGlyph_Info(face->glyph, i, &index, &flags, &arg1, &arg2, &m), 0);
        // The indexes are copied out here because the glyph slot belongs to the face, which is
        // released before the download is tested.
        components.push_back(index);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    WatermarkFont wf;
    vn::ttf::GlyphMap map;
    ASSERT_TRUE(vn::job::InitializeWaterMarkFont(&wf, vn::FromUtf8(dejavu).c_str(), 0));
    // The map is built directly instead of through SelectWaterMarkFont, so no font header is sent
    // and the spool holds the character commands alone.
    ASSERT_TRUE(vn::job::WM_BuildGlyphMap(&wf, &map));
    // The text repeats E, contains a space and ends in a composite, so one download covers
    // duplicates, an empty glyph and components.
    const WatermarkInfo wm = Mark(u"DejaVu Sans", u"ESE \u00e9");
    ASSERT_EQ(vn::job::DownloadWaterMarkChars(rec, &wm, &wf, &map), 1);

    const PdlParse p = ParsePdl(SpoolCapture::All());
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    std::vector<std::pair<int, int>> sent;  // code, glyph
    int code = -1;
    for (const PdlToken& t : p.tokens) {
        // The character code arrives in a command of its own ahead of the glyph block, so it is
        // remembered until the next "(sW" token pairs it with a glyph index.
        if (t.name == "*cE") code = std::stoi(t.value);
        if (t.name != "(sW") continue;
        const PclGlyphBlock g = DecodeGlyphBlock(t.data);
        ASSERT_EQ(g.error, "");
        EXPECT_EQ(g.format, 15);
        EXPECT_EQ(g.continuation, 0);
        EXPECT_EQ(g.descriptorSize, 2);
        EXPECT_EQ(g.charClass, 15);
        EXPECT_EQ(g.dataSize, static_cast<int>(g.data.size()) + 4);
        EXPECT_TRUE(g.checksumOk);
        sent.emplace_back(code, g.glyph);
    }
    // E and S once each, no space (no outline), é under its ANSI code, then
    // its components (one of which may be E's glyph, already there).
    std::vector<std::pair<int, int>> expect = {{'E', static_cast<int>(gE)}, {'S', static_cast<int>(gS)},
                                               {0xE9, static_cast<int>(gAcute)}};
    // Components go out under 0xFFFF, as they are found by glyph index and not by a character
    // code. One that was already sent as E or S is therefore not expected a second time.
    for (int c : components)
        if (c != static_cast<int>(gE) && c != static_cast<int>(gS)) expect.emplace_back(0xFFFF, c);
    // Comparing the whole list checks the order too: characters in text order, then components.
    EXPECT_EQ(sent, expect);
    vn::job::CloseWaterMarkFont(&wf, &map);
}

// Broken fonts: refused at reading (false), give no header (empty), or walk
// the text within their tables; never a read past them.
TEST_F(WatermarkFontTest, MalformedFonts) {
    _UMPDDATA* rec = Begin();
    ASSERT_NE(rec, nullptr);
    auto Poke16 = [](FontBytes& f, size_t at, unsigned v) {
        f[at] = static_cast<BYTE>(v >> 8);
        f[at + 1] = static_cast<BYTE>(v);
    };
    auto Poke32 = [&](FontBytes& f, size_t at, unsigned v) {
        Poke16(f, at, v >> 16);
        Poke16(f, at + 2, v & 0xFFFF);
    };
    // Where a table's directory entry is.
    auto EntryOf = [](const FontBytes& f, const char* tag) -> size_t {
        // Entries begin at byte 12, so a result of 0 cannot be mistaken for one.
        const unsigned n = (f[4] << 8) | f[5];
        for (unsigned i = 0; i < n; ++i)
            if (std::memcmp(f.data() + 12 + 16 * i, tag, 4) == 0) return 12 + 16 * i;
        return 0;
    };
    TtfRecipe base;
    // Glyph 1 is the empty space, glyph 2 is A, and glyph 3 is B, composed of glyphs 2 and 0.
    // Damage to A's glyph therefore also touches a component of B.
    base.glyphs = {SimpleGlyph(), FontBytes{}, SimpleGlyph(4), CompositeGlyph({2, 0})};
    base.cmap = {{32, 1}, {'A', 2}, {'B', 3}};
    const FontBytes good = BuildTtf(base);
    const auto [cmapAt, cmapLength] = TableOf(good, "cmap");
    const auto [locaAt, locaLength] = TableOf(good, "loca");
    (void)cmapLength;
    (void)locaLength;
    // The cmap header takes 4 bytes and its single encoding record 8, which puts the subtable at
    // 12. Its doubled segment count is at byte 6.
    const size_t sub = cmapAt + 12;  // the format-4 subtable

    // The three results follow the stages of use: reading the file, building the header, sending
    // the characters. A case stops at the first stage that refuses, so the values after it are not
    // compared. In a directory entry the damage hits the offset at byte 8 or the length at byte
    // 12.
    const struct {
        const char* what;
        std::function<void(FontBytes&)> damage;
        bool reads;
        bool header;
        LONG chars;
    } cases[] = {
        {"intact", [](FontBytes&) {}, true, true, 1},
        {"truncated directory", [](FontBytes& f) { f.resize(12 + 16 * 3); }, false, false, 0},
        {"table past the end", [&](FontBytes& f) { Poke32(f, EntryOf(f, "hmtx") + 8, 0xFFFFFF00); }, false, false, 0},
        {"length past the end", [&](FontBytes& f) { Poke32(f, EntryOf(f, "glyf") + 12, 0x7FFFFFFF); }, false, false, 0},
        {"huge table count", [&](FontBytes& f) { Poke16(f, 4, 0xFFFF); }, false, false, 0},
        {"head shorter than 54", [&](FontBytes& f) { Poke32(f, EntryOf(f, "head") + 12, 40); }, true, false, 0},
        // A's glyph cannot be sent and is passed over; as B's component it
        // counts as held by A's code.
        {"loca out of order", [&](FontBytes& f) { Poke16(f, locaAt + 2 * 2, 0x7FFF); }, true, true, 1},
        {"cmap with no segments", [&](FontBytes& f) { Poke16(f, sub + 6, 0); }, true, true, 1},
        {"cmap with huge segment count", [&](FontBytes& f) { Poke16(f, sub + 6, 0xFFFE); }, true, true, 1},
        {"idRangeOffset outside the array",
         [&](FontBytes& f) {
             // The field stores twice the number of segments. Behind the 14-byte head come four
             // arrays of that many words, with one spare word after the first, so idRangeOffset
             // starts at 16 + 6 * seg: byte 40 for four segments, and its second entry is at 42.
             const unsigned seg = (f[sub + 6] << 8 | f[sub + 7]) / 2;
             Poke16(f, sub + 16 + 6 * seg + 2 * 1, 0xFFF0);  // 'A' segment's idRangeOffset
         },
         true, true, 1},
        {"composite without an end",
         [&](FontBytes& f) {
             // The last component also says more follow.
             const auto [glyfAt, glyfLength] = TableOf(f, "glyf");
             (void)glyfLength;
             // Short loca entries hold half the offset, hence the doubling; the entry at byte 6 is
             // the start of glyph 3, the composite.
             const unsigned start = 2u * ((f[locaAt + 6] << 8) | f[locaAt + 7]);
             // The glyph header takes 10 bytes and the first component 8, so this lands on the
             // flags of the second and last component. Bit 0x20 announces another component, and
             // the walk runs on to the end of the glyph.
             Poke16(f, glyfAt + start + 10 + 8, 0x0023);
         },
         true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so the offsets measured in the intact font stay valid
        // and no damage carries over.
        FontBytes f = good;
        c.damage(f);
        WatermarkFont wf;
        vn::ttf::GlyphMap map;
        const bool reads = vn::job::InitializeWaterMarkFont(&wf, PutFont("bad.ttf", f).c_str(), 0);
        EXPECT_EQ(reads, c.reads);
        if (!reads) continue;
        const WatermarkInfo wm = Mark(u"Bad", u"AB A");
        SpoolCapture::Writes().clear();
        const BOOL selected = vn::job::SelectWaterMarkFont(rec, &wm, &wf, &map);
        EXPECT_EQ(selected != FALSE, c.header);
        if (!selected) {
            EXPECT_EQ(SpoolCapture::All(), "") << "nothing of a header that cannot be built";
            continue;
        }
        EXPECT_EQ(vn::job::DownloadWaterMarkChars(rec, &wm, &wf, &map), c.chars);
        // Even when the characters fail, what was sent before must be complete commands, or the
        // printer would take later data for the rest of a block.
        EXPECT_TRUE(ParsePdl(SpoolCapture::All()).errors.empty());
    }
    // A glyph index beyond "loca" is a glyph that cannot be sent.
    WatermarkFont wf;
    ASSERT_TRUE(vn::job::InitializeWaterMarkFont(&wf, PutFont("ok.ttf", good).c_str(), 0));
    // The head table says whether loca is short or long, so it is read before a glyph is looked
    // up.
    ASSERT_TRUE(vn::job::WM_ReadHeadTable(&wf));
    const BYTE* data = nullptr;
    DWORD length = 0;
    // The font has glyphs 0 to 3, so index 4 has no end entry in loca. Failed and Empty are kept
    // apart: an empty glyph such as the space is legal and merely has nothing to send.
    EXPECT_EQ(vn::job::GetWaterMarkGlyph(rec, &wf, 65, 4, &data, &length), vn::job::GlyphSend::Failed);
    EXPECT_EQ(vn::job::GetWaterMarkGlyph(rec, &wf, 32, 1, &data, &length), vn::job::GlyphSend::Empty);
    EXPECT_EQ(vn::job::GetWaterMarkGlyph(rec, &wf, 65, 2, &data, &length), vn::job::GlyphSend::Sent);
    EXPECT_EQ(length, SimpleGlyph(4).size());
}

// The descriptor's size field holds data length + 4 in 16 bits: 65531 bytes
// fit, one more is a glyph that cannot be sent, never one with a wrapped size.
TEST_F(WatermarkFontTest, GlyphTooLongForItsSizeField) {
    _UMPDDATA* rec = Begin();
    ASSERT_NE(rec, nullptr);
    TtfRecipe recipe;
    // A short loca stores halved offsets and cannot express the odd length 65531.
    recipe.longLoca = true;
    FontBytes fits = SimpleGlyph(4), over = SimpleGlyph(4);
    // The glyph length comes from loca, not from the outline, so zeros behind a small valid
    // outline are enough. With the 4 added, 65531 gives 65535, while 65532 would give 65536 and
    // wrap to 0.
    fits.resize(65531, 0);
    over.resize(65532, 0);
    recipe.glyphs = {SimpleGlyph(), fits, over};
    WatermarkFont wf;
    ASSERT_TRUE(vn::job::InitializeWaterMarkFont(&wf, PutFont("long.ttf", BuildTtf(recipe)).c_str(), 0));
    ASSERT_TRUE(vn::job::WM_ReadHeadTable(&wf));
    const BYTE* data = nullptr;
    DWORD length = 0;
    SpoolCapture::Writes().clear();
    EXPECT_EQ(vn::job::GetWaterMarkGlyph(rec, &wf, 65, 2, &data, &length), vn::job::GlyphSend::Failed);
    // The length is checked before anything is written: not even the character code may go out for
    // a glyph that fails.
    EXPECT_EQ(SpoolCapture::All(), "");
    EXPECT_EQ(vn::job::GetWaterMarkGlyph(rec, &wf, 66, 1, &data, &length), vn::job::GlyphSend::Sent);
    EXPECT_EQ(length, 65531u);
    const PdlParse p = ParsePdl(SpoolCapture::All());
    ASSERT_TRUE(p.errors.empty());
    // Two commands, the character code and then the glyph block, which is why the block is token
    // 1.
    ASSERT_EQ(p.tokens.size(), 2u);
    const PclGlyphBlock g = DecodeGlyphBlock(p.tokens[1].data);
    EXPECT_EQ(g.error, "");
    EXPECT_EQ(g.dataSize, 0xFFFF);
    EXPECT_TRUE(g.checksumOk);
}

TEST_F(WatermarkFontTest, GlyphMapsOfSymbolAndUnicodeFonts) {
    const struct {
        WORD encoding;
        bool rangeOffsets;
        std::vector<std::pair<WORD, WORD>> cmap;
        BYTE byte;
        WORD glyph;
    } cases[] = {
        {1, false, {{0x20AC, 2}}, 0x80, 2},       // the euro sign: ANSI 0x80 is U+20AC
        {1, true, {{'A', 2}, {'C', 3}}, 'C', 3},  // through the glyph index array
        {1, true, {{'A', 2}}, 'B', 0},            // no segment
        {0, false, {{0xF041, 2}}, 'A', 2},        // symbol font: the byte + 0xF000
        {0, false, {{0x41, 2}}, 'A', 2},          // symbol map without the F000 area
    };
    for (const auto& c : cases) {
        // The cast makes the byte print as a number, 128 for 0x80, instead of as a raw character.
        SCOPED_TRACE(testing::Message() << c.encoding << " " << int(c.byte));
        TtfRecipe recipe;
        recipe.cmapEncoding = c.encoding;
        recipe.cmapRangeOffsets = c.rangeOffsets;
        recipe.cmap = c.cmap;
        WatermarkFont wf;
        vn::ttf::GlyphMap map;
        ASSERT_TRUE(vn::job::InitializeWaterMarkFont(&wf, PutFont("m.ttf", BuildTtf(recipe)).c_str(), 0));
        ASSERT_TRUE(vn::job::WM_BuildGlyphMap(&wf, &map));
        EXPECT_EQ(vn::job::WM_CharToGlyphIndex(&map, &c.byte, 1), c.glyph);
    }
    // Without a map the result is glyph 0, the same as for a character the font does not have.
    EXPECT_EQ(vn::job::WM_CharToGlyphIndex(nullptr, reinterpret_cast<const BYTE*>("A"), 1), 0);
}

// Long loca and a collection: the glyphs and the tables of the right font.
TEST_F(WatermarkFontTest, LongLocaAndCollections) {
    _UMPDDATA* rec = Begin();
    ASSERT_NE(rec, nullptr);
    TtfRecipe a, b;
    a.fullName = u"Coll One";
    b.fullName = u"Coll Two";
    // The second font differs from the first in loca format, units per em and the glyph for A, so
    // a value taken from the wrong font shows in the checks below.
    b.longLoca = true;
    b.unitsPerEm = 1000;
    b.glyphs = {SimpleGlyph(), FontBytes{}, SimpleGlyph(6)};
    const FontBytes ttc = BuildTtc({a, b});
    // The offset leads to the second font's own table directory; the table offsets in it count
    // from the start of the collection file, not from that directory.
    const DWORD second = TtcFontOffset({a, b}, 1);
    const std::vector<BYTE> h = Header(ttc, Mark(u"Coll Two", u"A"), second);
    const PclFontHeader d = DecodeFontHeader(std::string(h.begin(), h.end()));
    ASSERT_EQ(d.error, "");
    // The first font keeps the recipe's default, 2048 as in the fixture header above, so 1000 can
    // come from the second font alone.
    EXPECT_EQ(d.U16(64), 1000) << "the second font's head";

    WatermarkFont wf;
    vn::ttf::GlyphMap map;
    ASSERT_TRUE(vn::job::InitializeWaterMarkFont(&wf, PutFont("c.ttc", ttc).c_str(), second));
    const WatermarkInfo wm = Mark(u"Coll Two", u"A");
    ASSERT_TRUE(vn::job::SelectWaterMarkFont(rec, &wm, &wf, &map));
    // The header just sent is dropped, leaving the character commands to be counted.
    SpoolCapture::Writes().clear();
    ASSERT_EQ(vn::job::DownloadWaterMarkChars(rec, &wm, &wf, &map), 1);
    const PdlParse p = ParsePdl(SpoolCapture::All());
    ASSERT_EQ(CountOf(p.tokens, "*c65E"), 1u);
    for (const PdlToken& t : p.tokens) {
        if (t.name == "(sW") {
            // The data must match in content and length. Reading the long loca entries as short
            // ones would cut out different bytes.
            EXPECT_EQ(DecodeGlyphBlock(t.data).data, SimpleGlyph(6));
        }
    }
}

}  // namespace
}  // namespace vn::test
