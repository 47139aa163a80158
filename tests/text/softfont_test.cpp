// Soft-font download: the TrueType header read back field by field, the
// character map, outline and bitmap characters, the table's matches, and
// broken font files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/device/pdev.h"
#include "graphics/pcl/layout.h"
#include "graphics/text/softfont.h"
#include "support/pcl_fonts.h"
#include "support/ttf_writer.h"
#include "text/text_support.h"
#include "vnplat/gdi.h"

namespace vn::test {
namespace {

// The data of every "<prefix><n><letter>" command: the n bytes after it.
std::vector<std::string> Blocks(const std::string& out, const std::string& prefix, char letter) {
    // The digits after the prefix are read as the length. A prefix with no digits gives 0, so an
    // empty block is recorded if the letter follows at once.
    std::vector<std::string> blocks;
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
        size_t p = at + prefix.size();
        size_t n = 0;
        while (p < out.size() && out[p] >= '0' && out[p] <= '9') n = n * 10 + static_cast<size_t>(out[p++] - '0');
        // The same prefix can begin commands that end in another letter, and the output can stop
        // inside the number. Neither is a block.
        if (p >= out.size() || out[p] != letter) continue;
        // The length comes from the command itself. If fewer bytes are left, substr returns what
        // there is, so the tests' size checks notice a block that was cut short.
        blocks.push_back(out.substr(p + 1, n));
    }
    return blocks;
}

// The codes of "\x1b*c#E" in order.
std::vector<long> Codes(const std::string& out) {
    std::vector<long> codes;
    // The prefix is shared: "\x1b*c50D" gives a font its number and "\x1b*c1F" deletes fonts.
    // strtol stops on the letter after the digits, and just those ending in 'E' are kept. A
    // component's 0xFFFF appears here as 65535.
    for (size_t at = out.find("\x1b*c"); at != std::string::npos; at = out.find("\x1b*c", at + 1)) {
        char* end = nullptr;
        const long v = std::strtol(out.c_str() + at + 3, &end, 10);
        if (end != nullptr && *end == 'E') codes.push_back(v);
    }
    return codes;
}

// Fixture for the downloads. A test calls Start, makes a realization with Font and its text record
// with Info, calls the download functions, and reads the printer bytes with Take. Several tests
// repeat this for each case with a new device.
class SoftFontTest : public TextTest {
protected:
    // Starts the device with its printer bytes recorded however large a
    // write is (with sort word 0 a write past the output buffer goes
    // straight to the spooler).
    bool Start() {
        if (!TextTest::Start()) return false;
        // Set on the device record after each start, because a test that starts a device per case
        // gets a new record each time.
        Pdev()->layout.info.v[LI_SortWord] = 1;
        return true;
    }
    // A TrueType realization answering with `file` (kept to tear-down).
    FONTOBJ* Font(FontBytes file, ULONG ttUniq = 7, FLONG simulations = 0, const std::u16string& face = u"Test Sans") {
        // The file is stored before its address is handed over, since the call below receives just
        // a pointer and a length. Fonts made with the same ttUniq stand for the same file, which
        // the matching tests rely on.
        files_.push_back(std::move(file));
        FONTOBJ* f = TrueType(DrvQueryFont(dhpdev_, 0, 41, nullptr), face, 12, ttUniq, simulations);
        GdiSetTrueTypeFile(f, files_.back().data(), static_cast<ULONG>(files_.back().size()));
        return f;
    }
    TextFontInfo Info(FONTOBJ* f) {
        TextFontInfo info{};
        info.ifi = FONTOBJ_pifi(f);
        // Hundredths of a point: 1200 is the 12 points that Font asks for.
        info.size = 1200;
        info.type = TFT_TRUETYPE;
        // The soft font takes the string's face name, which text output
        // keeps in the device record, not the family of a substitution.
        std::strcpy(info.name, "Test Family");
        std::strcpy(Pdev()->faceName, "Test Sans");
        return info;
    }
    void TearDown() override {
        // Takes the file data away from the realizations while files_ still owns it, and before
        // the base class tears down the rest.
        for (FONTOBJ* f : fonts_) GdiSetTrueTypeFile(f, nullptr, 0);
        TextTest::TearDown();
    }
    std::vector<FontBytes> files_;
};

// Copies the bytes of one table as the built file holds them, without the padding after it, to
// compare with what was sent.
std::vector<BYTE> Slice(const FontBytes& font, const char* tag, DWORD base = 0) {
    const auto [offset, length] = TableOf(font, tag, base);
    return std::vector<BYTE>(font.begin() + offset, font.begin() + offset + length);
}

// Builds a font from a recipe, downloads its header and checks each field against the recipe or
// the font metrics, then checks the tables inside the "GT" segment against the built file.
TEST_F(SoftFontTest, HeaderOfWrittenFonts) {
    struct Case {
        const char* what;
        bool os2, prep;
        // Size of "fpgm" in bytes. 70000 does not fit a 16-bit segment length, so that case
        // expects header format 16, whose segment lengths are 32 bits wide, instead of 15.
        size_t fpgm;
        int format;
        // Expected signed byte 22 of the header: the recipe's width class 2 gives -4, and without
        // an OS/2 table the value is 0.
        int widthType;
    } cases[] = {
        {"all tables", true, true, 4, 15, -4},
        {"no OS/2", false, true, 4, 15, 0},
        {"no prep", true, false, 4, 15, -4},
        {"a large fpgm", true, true, 70000, 16, -4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Start());
        TtfRecipe recipe;
        recipe.os2 = c.os2;
        recipe.widthClass = 2;
        recipe.cvt = {1, 2, 3, 4, 5, 6};
        recipe.fpgm.assign(c.fpgm, 9);
        if (c.prep) recipe.prep = {11, 12, 13};
        // Three different advances, so a pitch taken from the wrong glyph shows. Glyph 1 is the
        // space, hence 510 below.
        recipe.advances = {300, 510, 600};
        const FontBytes font = BuildTtf(recipe);
        FONTOBJ* f = Font(font);
        TextFontInfo info = Info(f);
        TrueTypeTables tables;
        ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info)) << c.what;
        const std::string out = Take();
        // The font number is set directly before the header. 50 is the first number a new device
        // gives out, and the font is then selected by that number.
        EXPECT_NE(out.find("\x1b*c50D\x1b)s"), std::string::npos) << c.what;
        EXPECT_NE(out.find("\x1b(50X"), std::string::npos) << c.what;
        const std::vector<std::string> blocks = Blocks(out, "\x1b)s", 'W');
        ASSERT_EQ(blocks.size(), 1u) << c.what;
        const PclFontHeader h = DecodeFontHeader(blocks[0]);
        ASSERT_EQ(h.error, "") << c.what;
        EXPECT_TRUE(h.checksumOk) << c.what;
        EXPECT_EQ(h.format, c.format) << c.what;
        const IFIMETRICS* ifi = info.ifi;
        EXPECT_EQ(h.U16(8), 2000) << c.what;   // xMax - xMin
        EXPECT_EQ(h.U16(10), 2000) << c.what;  // yMax - yMin
        EXPECT_EQ(h.U16(14), 629) << c.what;
        EXPECT_EQ(h.U16(16), 510) << c.what;   // the space (glyph 1) advance
        EXPECT_EQ(h.S8(22), c.widthType) << c.what;
        EXPECT_EQ(h.U8(25), 254) << c.what;
        EXPECT_EQ(h.U16(34), ifi->fwdAveCharWidth) << c.what;
        EXPECT_EQ(h.U16(38), 255) << c.what;
        EXPECT_EQ(std::string(h.descriptor.begin() + 48, h.descriptor.begin() + 57), "Test Sans") << c.what;
        // "Test Sans" fills bytes 48 to 56, so byte 57 is the first one after the name and must be
        // zero.
        EXPECT_EQ(h.U8(57), 0) << c.what;
        EXPECT_EQ(h.U16(64), 2048) << c.what;
        EXPECT_EQ(h.U16(66), static_cast<WORD>(ifi->fwdStrikeoutPosition)) << c.what;
        EXPECT_EQ(h.U8(70), 1) << c.what;
        const std::vector<BYTE>* pa = h.Segment("PA");
        ASSERT_NE(pa, nullptr);
        EXPECT_EQ(std::memcmp(pa->data(), &ifi->panose, 10), 0) << c.what;
        const std::vector<BYTE>* gt = h.Segment("GT");
        ASSERT_NE(gt, nullptr);
        // The directory is sorted by tag, and "gdir" takes its place in that order. "prep" is
        // listed if the font has one. Leaving out OS/2 changes the descriptor but not this list.
        std::vector<std::string> order = {"cvt ", "fpgm", "gdir", "head", "hhea", "hmtx", "maxp"};
        if (c.prep) order.push_back("prep");
        const size_t n = order.size();
        ASSERT_EQ(((*gt)[4] << 8) | (*gt)[5], static_cast<int>(n)) << c.what;
        // The data starts right after the directory, which is 12 bytes plus 16 per entry: 12 + 16
        // x 7 = 124 without "prep", 140 with it.
        size_t expectOffset = 12 + 16 * n;
        for (size_t i = 0; i < n; ++i) {
            const BYTE* e = gt->data() + 12 + 16 * i;
            EXPECT_EQ(std::string(e, e + 4), order[i]) << c.what;
            const DWORD offset = ttf::Be32(e + 8), length = ttf::Be32(e + 12);
            // "gdir" is an entry without data, as the glyphs follow later in character downloads.
            // It takes no room, so expectOffset stays as it is.
            if (order[i] == "gdir") {
                EXPECT_EQ(offset, 0u);
                EXPECT_EQ(length, 0u);
                continue;
            }
            const std::vector<BYTE> want = Slice(font, order[i].c_str());
            EXPECT_EQ(offset, expectOffset) << c.what << order[i];
            ASSERT_EQ(length, want.size()) << c.what << order[i];
            // This is an ASSERT because the comparisons below read gt up to the padded end of the
            // table.
            ASSERT_LE(offset + ((length + 3) & ~3u), gt->size()) << c.what;
            EXPECT_TRUE(std::equal(want.begin(), want.end(), gt->begin() + offset)) << c.what << order[i];
            // Tables are filled up with zeros to a multiple of four: a length of 54 takes (54 + 3)
            // & ~3 = 56 bytes, and the last two must be 0.
            for (DWORD p = length; p < ((length + 3) & ~3u); ++p) {
            EXPECT_EQ((*gt)[offset + p], 0) << c.what;
        }
            expectOffset += (length + 3) & ~3u;
        }
        // Nothing may follow the padding of the last table.
        EXPECT_EQ(gt->size(), expectOffset) << c.what;
        Disable();
    }
}

// A download state over hand-made segments (start, end, delta, range
// offset) and a glyph-id array.
struct MapCase {
    const char* what;
    // Encoding under platform 3: 1 is a Unicode map, 0 a symbol map.
    WORD encoding;
    // Held as int so that the cases can write deltas as differences. They are cut to 16 bits when
    // the arrays are built.
    std::vector<std::array<int, 4>> segments;
    // Ids in native order. The test turns them into big-endian bytes, and an empty list becomes a
    // null pointer with length 0.
    std::vector<WORD> ids;
    WORD code;
    WORD want;
};

TEST(CharToGlyphIndexTest, FormatFourMaps) {
    // The delta cases: 'C' is 67 - 61 = 6, and 'A' with 0xFFC0 is 0x10001, cut to 1. With a range
    // offset of 4 in the first of two segments, the two offset words are stepped over and the ids
    // begin: 'B' has index 1, and 11 + 5 = 16. An id of 0 means no glyph, so the delta is not
    // added. 'Z' has index 25 in a list of one id and gives 0.
    const MapCase cases[] = {
        {"delta only", 1, {{65, 90, -61, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 'C', 6},
        {"delta wraps", 1, {{65, 90, 0xFFC0 - 0x10000, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 'A', 1},
        {"through the id array", 1, {{65, 67, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {10, 11, 12}, 'B', 16},
        {"id array 0 stays 0", 1, {{65, 67, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {10, 0, 12}, 'B', 0},
        {"id array past its end", 1, {{65, 90, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {10}, 'Z', 0},
        {"unmapped", 1, {{65, 90, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 'a', 0},
        {"ANSI byte to Unicode", 1, {{0x20AC, 0x20AC, 3 - 0x20AC, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 0x80, 3},
        {"symbol font", 0, {{0xF020, 0xF0FF, 2 - 0xF020, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 0x41, 0x23},
        {"encoding 0, not symbol", 0, {{0x20, 0xFF, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}, 0x141, 0x42},
    };
    // The lookups that change the code first: ANSI 0x80 is U+20AC, which maps to 3. In the symbol
    // font 0x41 is looked up as 0xF041, giving 0x21 + 2 = 0x23. With encoding 0 and a map outside
    // 0xF000, 0x141 is reduced to its low byte 0x41, giving 0x42.
    for (const MapCase& c : cases) {
        std::vector<WORD> start, end, range;
        std::vector<SHORT> delta;
        for (const auto& s : c.segments) {
            start.push_back(static_cast<WORD>(s[0]));
            end.push_back(static_cast<WORD>(s[1]));
            // Deltas work modulo 65536. 2 - 0xF020 is -61470, which does not fit and becomes 4066;
            // 0xF041 + 4066 still gives 0x23 in 16 bits.
            delta.push_back(static_cast<SHORT>(s[2]));
            range.push_back(static_cast<WORD>(s[3]));
        }
        std::vector<BYTE> ids;
        for (WORD id : c.ids) {
            // The ids stay in the big-endian order of the font file, while the segment arrays are
            // given as native words.
            ids.push_back(static_cast<BYTE>(id >> 8));
            ids.push_back(static_cast<BYTE>(id));
        }
        DownloadState d;
        d.platformId = 3;
        d.encodingId = c.encoding;
        d.format = 4;
        // The number of segments itself, not doubled as in the font file's segCountX2.
        d.segCount = static_cast<WORD>(start.size());
        d.startCodes = start.data();
        d.endCodes = end.data();
        d.idDeltas = delta.data();
        d.idRangeOffsets = range.data();
        d.glyphIds = ids.empty() ? nullptr : ids.data();
        d.glyphIdBytes = static_cast<DWORD>(ids.size());
        EXPECT_EQ(CharToGlyphIndex(&d, c.code), c.want) << c.what;
    }
    // Without a download state the answer is glyph 0, the missing glyph.
    EXPECT_EQ(CharToGlyphIndex(nullptr, 'A'), 0);
}

// The entry's glyphMap remembers what the printer holds under each code. It stores the glyph
// number plus one, so that 0 can mean a free code: glyph 1 is kept as 2, glyph 3 as 4.
TEST_F(SoftFontTest, OutlinesOncePerCodeAndComponentsFirst) {
    ASSERT_TRUE(Start());
    TtfRecipe recipe;
    recipe.glyphs = {SimpleGlyph(), SimpleGlyph(4), SimpleGlyph(5), CompositeGlyph({1, 2})};
    recipe.advances = {500, 500, 500, 500};
    recipe.cmap = {{32, 1}, {65, 2}, {66, 3}};
    FONTOBJ* f = Font(BuildTtf(recipe));
    TextFontInfo info = Info(f);
    TrueTypeTables tables;
    ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info));
    // Drops the header's bytes, so that later output holds characters alone.
    Take();
    DLFontEntry* entry = DLFontAt(Pdev(), 0);
    ASSERT_NE(entry, nullptr);
    // The result is 1 when the printer has the glyph afterwards or nothing needs sending, and 0
    // when it could not be sent. The code is a copy here, so a change made to it by the download
    // is lost; the next test looks at that.
    auto send = [&](HGLYPH hg, BYTE code) {
        GLYPHPOS pos{hg, nullptr, {0, 0}};
        return PCLDownloadChar(Pdev(), f, &pos, entry, &tables, &info, &code);
    };
    EXPECT_EQ(send(1, 'x'), 1);
    std::string out = Take();
    ASSERT_EQ(Codes(out), std::vector<long>({'x'}));
    const std::vector<std::string> blocks = Blocks(out, "\x1b(s", 'W');
    ASSERT_EQ(blocks.size(), 1u);
    const PclGlyphBlock g = DecodeGlyphBlock(blocks[0]);
    EXPECT_EQ(g.error, "");
    EXPECT_TRUE(g.checksumOk);
    EXPECT_EQ(g.glyph, 1);
    const FontBytes want = SimpleGlyph(4);
    // The outline must arrive byte for byte as the font file holds it.
    EXPECT_EQ(g.data, std::vector<BYTE>(want.begin(), want.end()));
    EXPECT_EQ(entry->glyphMap['x'], 2);
    // Again under the same code: nothing; code 0: never.
    EXPECT_EQ(send(1, 'x'), 1);
    EXPECT_EQ(send(2, 0), 1);
    EXPECT_EQ(Take(), "");
    // The composite: its missing component 2 first under 0xFFFF, component 1
    // is already held; only the composite enters the map.
    EXPECT_EQ(send(3, 'c'), 1);
    out = Take();
    EXPECT_EQ(Codes(out), std::vector<long>({0xFFFF, 'c'}));
    const std::vector<std::string> parts = Blocks(out, "\x1b(s", 'W');
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(DecodeGlyphBlock(parts[0]).glyph, 2);
    EXPECT_EQ(DecodeGlyphBlock(parts[1]).glyph, 3);
    EXPECT_EQ(entry->glyphMap['c'], 4);
    // Reads the whole map, because a component sent under 0xFFFF must not leave a mark under some
    // other code.
    for (int code = 0; code < 257; ++code) {
        const WORD want = code == 'x' ? 2 : code == 'c' ? 4 : 0;
        EXPECT_EQ(entry->glyphMap[code], want) << code;
    }
    // A handle of -1 and a glyph outside "loca" are not sent.
    EXPECT_EQ(send(static_cast<HGLYPH>(-1), 'y'), 0);
    // The font has glyphs 0 to 3, so 40 has no "loca" entry.
    EXPECT_EQ(send(40, 'y'), 0);
    EXPECT_EQ(entry->glyphMap['y'], 0);
    EXPECT_EQ(Take(), "");
}

TEST_F(SoftFontTest, NestedPartsGoOnceAndBrokenCompositesAreNotSent) {
    ASSERT_TRUE(Start());
    TtfRecipe recipe;
    // 1 simple; 2 made of 1; 3 made of 2 and 1; 4 and 5 made of each other;
    // 6 made of itself; 7 a composite cut inside its record; 8 to 25 a
    // chain of composites 18 deep above the simple 26.
    FontBytes cut = CompositeGlyph({1});
    // Without its last two bytes the component record reaches past the end of the glyph's data.
    cut.resize(cut.size() - 2);
    recipe.glyphs = {SimpleGlyph(), SimpleGlyph(4), CompositeGlyph({1}), CompositeGlyph({2, 1}), CompositeGlyph({5}),
                     CompositeGlyph({4}), CompositeGlyph({6}), cut};
    // Each link refers to the next glyph: 8 to 9, and so on up to 25, which refers to the simple
    // glyph 26 added below.
    for (WORD g = 8; g <= 25; ++g) recipe.glyphs.push_back(CompositeGlyph({static_cast<WORD>(g + 1)}));
    recipe.glyphs.push_back(SimpleGlyph(5));
    recipe.advances.assign(recipe.glyphs.size(), 500);
    FONTOBJ* f = Font(BuildTtf(recipe));
    TextFontInfo info = Info(f);
    TrueTypeTables tables;
    ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info));
    Take();
    DLFontEntry* entry = DLFontAt(Pdev(), 0);
    ASSERT_NE(entry, nullptr);
    // The code is passed by pointer because the download may replace it with the code under which
    // the printer already has the glyph.
    auto send = [&](HGLYPH hg, BYTE want, BYTE* code) {
        *code = want;
        GLYPHPOS pos{hg, nullptr, {0, 0}};
        return PCLDownloadChar(Pdev(), f, &pos, entry, &tables, &info, code);
    };
    // (code, glyph) of every character block of a stream.
    auto sent = [](const std::string& out) {
        // Pairs the n-th code with the n-th block, as each character is sent as its code followed
        // by its data.
        std::vector<std::pair<long, int>> v;
        const std::vector<long> codes = Codes(out);
        const std::vector<std::string> blocks = Blocks(out, "\x1b(s", 'W');
        for (size_t i = 0; i < codes.size() && i < blocks.size(); ++i)
            v.emplace_back(codes[i], DecodeGlyphBlock(blocks[i]).glyph);
        return v;
    };
    BYTE code = 0;
    // Both levels of parts, deepest first, then the glyph.
    EXPECT_EQ(send(3, 'a', &code), 1);
    EXPECT_EQ(sent(Take()), (std::vector<std::pair<long, int>>{{0xFFFF, 1}, {0xFFFF, 2}, {'a', 3}}));
    // A part asked for as a character gets its code; its own part is held.
    EXPECT_EQ(send(2, 'b', &code), 1);
    EXPECT_EQ(sent(Take()), (std::vector<std::pair<long, int>>{{'b', 2}}));
    // The glyph again, for another character: its code, nothing sent.
    EXPECT_EQ(send(3, 'c', &code), 1);
    // Asked for under 'c', the glyph is held under 'a', so the caller's code is changed and 'c'
    // stays unused.
    EXPECT_EQ(code, 'a');
    EXPECT_EQ(Take(), "");
    // Parts in a cycle, a glyph of itself, records past the data and
    // nesting past the bound: nothing of the glyph goes, its code stays
    // free.
    const struct {
        const char* what;
        HGLYPH glyph;
    } broken[] = {{"cycle", 4}, {"itself", 6}, {"cut record", 7}, {"18 deep", 8}};
    for (const auto& b : broken) {
        // The parts are valid glyphs in some of these cases, yet none of them may go out: the
        // whole tree must be readable before the first byte is sent.
        EXPECT_EQ(send(b.glyph, 'd', &code), 0) << b.what;
        EXPECT_EQ(Take(), "") << b.what;
        EXPECT_EQ(entry->glyphMap['d'], 0) << b.what;
    }
    // Sixteen levels are read: the chain from its tenth link.
    EXPECT_EQ(send(10, 'e', &code), 1);
    // Glyphs 10 to 25 are sixteen composites, and the simple 26 makes seventeen blocks. These were
    // also parts of the refused glyph 8, so that attempt must not have marked them as held.
    EXPECT_EQ(sent(Take()).size(), 17u);
}

// A table entry is reused if both its key and its kind fit. The test puts entries with the right
// key but the wrong kind in the way and counts the entries after each download.
TEST_F(SoftFontTest, EntriesMatchOnlyTheirOwnKind) {
    ASSERT_TRUE(Start());
    const FontBytes file = BuildTtf(TtfRecipe{});
    FONTOBJ* outline = Font(file, 9);
    TextFontInfo info = Info(outline);
    TrueTypeTables tables;
    // A bitmap entry of the same file is not taken for outlines.
    ASSERT_TRUE(PCLBitmapFont(Pdev(), outline, FALSE, &info));
    ASSERT_TRUE(PCLTrueTypeFont(Pdev(), outline, FALSE, &tables, &info));
    // Entry 0 is the bitmap font and entry 1 the outline font, both for the same file.
    EXPECT_EQ(Pdev()->softFontCount, 2u);
    EXPECT_EQ(DLFontAt(Pdev(), 1)->flags, DLF_OUTLINE_OR_STORED);
    // A stored printer font with the same key and flag 4 is not either.
    DLFontEntry* stored = DLFontAt(Pdev(), 0);
    // Outline fonts and stored printer fonts share one flag bit. The style bits above it are what
    // mark this entry as a stored font.
    stored->flags = DLF_OUTLINE_OR_STORED | (DLSTYLE_REGULAR << DLF_STORED_STYLE_SHIFT);
    // Gives the real outline entry a key that no font here has, so that the altered entry 0 is the
    // one left with a matching key.
    DLFontAt(Pdev(), 1)->fileId = 1234;
    DLFontAt(Pdev(), 1)->unique = 1234;
    Take();
    TrueTypeTables again;
    ASSERT_TRUE(PCLTrueTypeFont(Pdev(), Font(file, 9), FALSE, &again, &info));
    EXPECT_EQ(Pdev()->softFontCount, 3u);
    // The third entry gets the number 50 + 2 = 52 and a header of its own.
    EXPECT_NE(Take().find("\x1b*c52D\x1b)s"), std::string::npos);
    // The same file and simulation from another realization: reused, selected.
    TrueTypeTables third;
    ASSERT_TRUE(PCLTrueTypeFont(Pdev(), Font(file, 9), FALSE, &third, &info));
    EXPECT_EQ(Pdev()->softFontCount, 3u);
    // The realization is a new object, but the key comes from the file, so no header is sent.
    EXPECT_EQ(Take().find("\x1b)s"), std::string::npos);
}

// Each round uses another ttUniq, so no entry can be reused and every font adds one. The table
// takes 110 fonts; the 111th makes it start over.
TEST_F(SoftFontTest, TableGrowsThenStartsOverWithGrowingIds) {
    ASSERT_TRUE(Start());
    const FontBytes file = BuildTtf(TtfRecipe{});
    for (ULONG i = 0; i < 111; ++i) {
        FONTOBJ* f = Font(file, 1000 + i);
        TextFontInfo info = Info(f);
        TrueTypeTables tables;
        ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info)) << i;
        const std::string out = Take();
        EXPECT_NE(out.find("\x1b*c" + std::to_string(50 + i) + "D\x1b)s"), std::string::npos) << i;
        // "\x1b*c1F" deletes the temporary fonts in the printer. It must come with the font that
        // empties the table, i = 110, and not earlier, or the entries would name fonts that are
        // gone.
        EXPECT_EQ(out.find("\x1b*c1F") != std::string::npos, i == 110) << i;
        if (i == 5) {
            // The table begins with room for 5, so the sixth font is the first to make it grow.
            EXPECT_EQ(Pdev()->softFontCapacity, 10u);
        }
    }
    EXPECT_EQ(Pdev()->softFontCount, 1u);
    EXPECT_EQ(Pdev()->softFontCapacity, 5u);
    // Numbers go on across the restart: the 111th font gets 50 + 110 = 160 although it is the
    // first entry of the new table.
    EXPECT_EQ(DLFontAt(Pdev(), 0)->fontId, 160);
    EXPECT_EQ(Pdev()->nextSoftFontId, 161);
}

// The two members differ in the advance of glyph 1, so the pitch in the header tells which was
// taken: 222 for the one whose full name matches, 111 for the first one when no name does.
TEST_F(SoftFontTest, CollectionMemberByFullNameOrTheFirst) {
    TtfRecipe a, b;
    a.fullName = u"Alpha Book";
    a.advances = {100, 111, 100};
    b.fullName = u"Test Sans";
    b.advances = {100, 222, 100};
    const FontBytes ttc = BuildTtc({a, b});
    struct Case {
        const char* face;
        int pitch;
    } cases[] = {{"Test Sans", 222}, {"Nobody", 111}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Start());
        std::u16string face(c.face, c.face + std::strlen(c.face));
        // The name searched for is that of the realization. Info puts "Test Sans" into the device
        // record in both cases, and "Nobody" must still end at the first member.
        FONTOBJ* f = Font(ttc, 7, 0, face);
        TextFontInfo info = Info(f);
        TrueTypeTables tables;
        ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info)) << c.face;
        const std::vector<std::string> blocks = Blocks(Take(), "\x1b)s", 'W');
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(DecodeFontHeader(blocks[0]).U16(16), c.pitch) << c.face;
        Disable();
    }
}

// Each file fails at a different point of the reading. After a refusal the device must be as
// before: no table entry, no font number used up, no header sent and no map left in the download
// state.
TEST_F(SoftFontTest, BrokenFontsAreRefusedCleanly) {
    const FontBytes good = BuildTtf(TtfRecipe{});
    TtfRecipe shortHead;
    // A "head" table has 54 bytes. With 40 it ends before the field at byte 50 that gives the
    // format of "loca".
    shortHead.headLength = 40;
    // The 20-byte file ends inside the first directory entry, which covers bytes 12 to 27. The
    // count 0xFFFF would need a directory of 12 + 16 x 65535 = 1048572 bytes.
    struct Case {
        const char* what;
        FontBytes file;
    } cases[] = {
        {"empty", {}},
        {"truncated directory", FontBytes(good.begin(), good.begin() + 20)},
        {"truncated tables", FontBytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"huge table count", [&] { FontBytes f = good; f[4] = 0xFF; f[5] = 0xFF; return f; }()},
        {"collection of a billion fonts", [] { FontBytes f = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0x40, 0, 0, 0};
                                                 // The count is 0x40000000 in a file of 12 bytes.
                                                 // Four bytes per offset make 2^32, which is 0 in 32
                                                 // bits, so a size worked out in a DWORD would seem
                                                 // to fit.
                                                 return f; }()},
        {"head shorter than its fields", BuildTtf(shortHead)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Start());
        FONTOBJ* f = Font(c.file);
        TextFontInfo info = Info(f);
        TrueTypeTables tables;
        EXPECT_FALSE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info)) << c.what;
        EXPECT_EQ(Pdev()->softFontCount, 0u) << c.what;
        // The number 50 is still free, so the next font that succeeds gets it.
        EXPECT_EQ(Pdev()->nextSoftFontId, 50) << c.what;
        EXPECT_EQ(Take().find("\x1b)s"), std::string::npos) << c.what;
        EXPECT_EQ(Pdev()->download.startCodes, nullptr) << c.what;
        Disable();
    }
}

TEST_F(SoftFontTest, FontWithoutAWindowsMapGoesAsBitmaps) {
    ASSERT_TRUE(Start());
    TtfRecipe recipe;
    recipe.cmapEncoding = 5;  // platform 3, but no encoding 0-2
    FONTOBJ* f = Font(BuildTtf(recipe));
    TextFontInfo info = Info(f);
    TrueTypeTables tables;
    ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info));
    EXPECT_EQ(info.bitmap, 1u);
    ASSERT_EQ(Pdev()->softFontCount, 1u);
    // Masks both kind bits, to check that the outline bit is clear as well.
    EXPECT_EQ(DLFontAt(Pdev(), 0)->flags & (DLF_BITMAP | DLF_OUTLINE_OR_STORED), DLF_BITMAP);
    const std::string out = Take();
    // The length of the bitmap header depends on the device's resolution, so either is accepted.
    EXPECT_TRUE(out.find("\x1b)s64W") != std::string::npos || out.find("\x1b)s68W") != std::string::npos) << out;
    // The next string finds the bitmap font again.
    TextFontInfo again = Info(f);
    TrueTypeTables second;
    ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &second, &again));
    EXPECT_EQ(Pdev()->softFontCount, 1u);
    EXPECT_EQ(Take().find("\x1b)s"), std::string::npos);
}

TEST_F(SoftFontTest, BitmapHeaderFormatByLanguageAndResolution) {
    // Both resolutions must be 300 for the short header: 300 x 600 gets the long one. With wPDL 2
    // even 300 x 300 gets it.
    struct Case {
        WORD pdl;
        SHORT dpi, ydpi;
        int length, format;
    } cases[] = {// The short header is read as a 300-dpi font: only glyphs
                 // rendered at 300 x 300 dpi go with it.
                 {1, 300, 300, 64, 0}, {0x8001, 300, 300, 64, 0}, {0x4001, 300, 300, 64, 0},
                 {0x8002, 300, 300, 64, 0}, {1, 600, 600, 68, 20}, {0x8001, 600, 600, 68, 20},
                 {0x4001, 600, 600, 68, 20}, {0x8001, 300, 600, 68, 20}, {0x8001, 1200, 1200, 68, 20},
                 {0x8002, 600, 600, 68, 20}, {2, 300, 300, 68, 20}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Start());
        FONTOBJ* f = Font(BuildTtf(TtfRecipe{}));
        TextFontInfo info = Info(f);
        // Changed in the device's own settings after the start, since the header is chosen when
        // the font is downloaded.
        Pdev()->devmode->wPDL = c.pdl;
        Pdev()->devmode->dm.dmPrintQuality = c.dpi;
        Pdev()->devmode->dm.dmYResolution = c.ydpi;
        ASSERT_TRUE(PCLBitmapFont(Pdev(), f, FALSE, &info));
        const std::vector<std::string> h = Blocks(Take(), "\x1b)s", 'W');
        ASSERT_EQ(h.size(), 1u) << c.pdl;
        ASSERT_EQ(h[0].size(), static_cast<size_t>(c.length)) << c.pdl;
        const BYTE* b = reinterpret_cast<const BYTE*>(h[0].data());
        // The header begins with its own size, which equals the length of the whole block.
        EXPECT_EQ(ttf::Be16(b), c.length) << c.pdl;
        EXPECT_EQ(b[2], c.format) << c.pdl;
        // 12 points at the resolution in quarter dots: 12 x dpi / 72 x 4.
        EXPECT_EQ(ttf::Be16(b + 18), 1200 * c.dpi / 72 * 4 / 100) << c.pdl;
        // The long header is the short one with the two resolutions added, in bytes 64 to 67.
        if (c.length == 68) {
            EXPECT_EQ(ttf::Be16(b + 64), c.dpi) << c.pdl;
            EXPECT_EQ(ttf::Be16(b + 66), c.ydpi) << c.pdl;
        }
        Disable();
    }
}

// A glyph for the callback below. data points into storage, so both must live as long as the
// source is set.
struct BitmapGlyph {
    std::vector<BYTE> storage;
    GLYPHDATA data{};
};

// Answers with the same bitmap whatever handle is asked for.
bool BigGlyph(FONTOBJ*, HGLYPH, GLYPHDATA* out, void* context) {
    *out = static_cast<BitmapGlyph*>(context)->data;
    return true;
}

TEST_F(SoftFontTest, BitmapCharactersInBlocks) {
    ASSERT_TRUE(Start());
    FONTOBJ* f = Font(BuildTtf(TtfRecipe{}));
    TextFontInfo info = Info(f);
    // With this set, the download takes the bitmap path, and no TrueType tables are passed in
    // below.
    info.bitmap = 1;
    ASSERT_TRUE(PCLBitmapFont(Pdev(), f, FALSE, &info));
    const std::string header = Take();
    const bool f20 = header.find("\x1b)s68W") != std::string::npos;
    EXPECT_TRUE(f20 || header.find("\x1b)s64W") != std::string::npos) << header;
    EXPECT_NE(header.find("\x1b(50X"), std::string::npos);
    EXPECT_EQ(Pdev()->pointSize, 0);

    BitmapGlyph glyph;
    // Rows are whole bytes: (200 + 7) / 8 = 25, so the glyph has 25 x 700 = 17500 bytes, more than
    // one block carries.
    const LONG w = 200, h = 700, row = (w + 7) / 8;
    glyph.storage.assign(offsetof(GLYPHBITS, aj) + static_cast<size_t>(row * h), 0);
    auto* bits = reinterpret_cast<GLYPHBITS*>(glyph.storage.data());
    // The bitmap's top lies 650 rows above the baseline. The device counts downwards, so it is
    // negative here; the character header has it as +650.
    bits->ptlOrigin = {3, -650};
    bits->sizlBitmap = {w, h};
    // A running pattern makes neighbouring rows differ, so a row lost or out of place shows in the
    // comparison.
    for (LONG i = 0; i < row * h; ++i) bits->aj[i] = static_cast<BYTE>(i * 7);
    glyph.data.gdf.pgb = bits;
    glyph.data.hg = 5;
    GdiSetGlyphSource(f, BigGlyph, &glyph);
    DLFontEntry* entry = DLFontAt(Pdev(), 0);
    GLYPHPOS pos{5, nullptr, {0, 0}};
    BYTE code = 'Q';
    EXPECT_EQ(PCLDownloadChar(Pdev(), f, &pos, entry, nullptr, &info, &code), 1);
    GdiSetGlyphSource(f, nullptr, nullptr);
    const std::string out = Take();
    EXPECT_EQ(Codes(out), std::vector<long>({'Q'}));
    const std::vector<std::string> blocks = Blocks(out, "\x1b(s", 'W');
    ASSERT_EQ(blocks.size(), 2u);
    // The first block has a 16-byte character header and 16384 bytes of rows. The rest, 17500 -
    // 16384 = 1116, follows in a block with a 2-byte header.
    ASSERT_EQ(blocks[0].size(), 16u + 16384u);
    ASSERT_EQ(blocks[1].size(), 2u + 1116u);
    const BYTE* d = reinterpret_cast<const BYTE*>(blocks[0].data());
    // Format 4, not a continuation, 14 descriptor bytes after these two, bitmap class 1,
    // orientation 0. In the second block the continuation byte is 1.
    EXPECT_EQ(std::vector<BYTE>(d, d + 6), std::vector<BYTE>({4, 0, 14, 1, 0, 0}));
    EXPECT_EQ(ttf::Be16(d + 6), 3);
    EXPECT_EQ(ttf::Be16(d + 8), 650);
    EXPECT_EQ(ttf::Be16(d + 10), 200);
    EXPECT_EQ(ttf::Be16(d + 12), 700);
    EXPECT_EQ(blocks[1].substr(0, 2), std::string("\x04\x01", 2));
    std::string rows = blocks[0].substr(16) + blocks[1].substr(2);
    EXPECT_EQ(rows, std::string(reinterpret_cast<const char*>(bits->aj), static_cast<size_t>(row * h)));
    EXPECT_EQ(entry->glyphMap['Q'], 6);
    // Held now: not sent again.
    EXPECT_EQ(PCLDownloadChar(Pdev(), f, &pos, entry, nullptr, &info, &code), 1);
    EXPECT_EQ(Take(), "");
}

// A symbol font's characters are looked up in its 0xF0xx map: by the
// string's character, except on the platform with code 7, whose glyph
// handles carry the character in their low word.
TEST_F(SoftFontTest, SymbolLookupByCharacterOrByHandle) {
    struct Case {
        int windows;  // the platform code
        int glyph;    // what is sent for handle 'B' drawn as the character 'A'
    } cases[] = {{10, 2}, {7, 3}, {5, 2}};
    for (const Case& c : cases) {
        // Set before the start, so that the device is opened under the platform being tested.
        SetWindowsVersion(c.windows);
        ASSERT_TRUE(Start());
        TtfRecipe recipe;
        // Glyph 1, the space, has no outline data. Glyphs 2 and 3 stand for 'A' and 'B'.
        recipe.glyphs = {SimpleGlyph(), FontBytes{}, SimpleGlyph(4), SimpleGlyph(5)};
        recipe.advances = {500, 500, 500, 500};
        recipe.cmapEncoding = 0;
        recipe.cmap = {{0xF020, 1}, {0xF041, 2}, {0xF042, 3}};
        FONTOBJ* f = Font(BuildTtf(recipe));
        TextFontInfo info = Info(f);
        TrueTypeTables tables;
        ASSERT_TRUE(PCLTrueTypeFont(Pdev(), f, FALSE, &tables, &info)) << c.windows;
        Take();
        // Character and handle differ on purpose: 'A' leads to 0xF041 and glyph 2, 'B' to 0xF042
        // and glyph 3, so the glyph sent shows which was looked up.
        info.ch = u'A';
        GLYPHPOS pos{'B', nullptr, {0, 0}};
        BYTE code = 'A';
        EXPECT_EQ(PCLDownloadChar(Pdev(), f, &pos, DLFontAt(Pdev(), 0), &tables, &info, &code), 1) << c.windows;
        const std::vector<std::string> blocks = Blocks(Take(), "\x1b(s", 'W');
        ASSERT_EQ(blocks.size(), 1u) << c.windows;
        EXPECT_EQ(DecodeGlyphBlock(blocks[0]).glyph, c.glyph) << c.windows;
    }
}

// After a character that could not be downloaded the printer's cursor is
// not known to be past it: the next character moves there absolutely.
TEST_F(SoftFontTest, AFailedDownloadGivesAbsoluteMoves) {
    struct Case {
        const char* what;
        HGLYPH middle;
        bool absolute;
    } cases[] = {{"every glyph sent", 2, false}, {"the middle glyph outside loca", 40, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Start());
        TtfRecipe recipe;
        recipe.glyphs = {SimpleGlyph(), SimpleGlyph(4), SimpleGlyph(5), SimpleGlyph(6)};
        recipe.advances = {500, 600, 600, 600};
        recipe.cmap = {{32, 1}, {65, 1}, {66, 2}, {67, 3}};
        FONTOBJ* f = Font(BuildTtf(recipe));
        Pdev()->devmode->bDownloadMethod = 1;  // outlines
        // The middle handle is the one difference between the cases. The font has glyphs 0 to 3,
        // so 40 cannot be sent.
        GdiString str(u"ABC", {1, c.middle, 3}, {{600, 600}, {660, 600}, {720, 600}}, 0, 0);
        GdiClip clip(RECTL{0, 0, 4800, 6400});
        BRUSHOBJ fore{0, nullptr, 0}, back{0xFFFFFF, nullptr, 0};
        Take();
        // The call must succeed in both cases: one character that cannot be sent does not fail the
        // string.
        ASSERT_TRUE(PDLTextOut(nullptr, str.Get(), f, clip.Get(), nullptr, nullptr, &fore, &back, nullptr, 0x0D0D,
                               Pdev()))
            << c.what;
        const std::string out = Take();
        // The first character is placed absolutely in both; the third only
        // after the failure.
        EXPECT_NE(out.find("\x1b*p600x600Y"), std::string::npos) << c.what;
        EXPECT_EQ(out.find("\x1b*p720X") != std::string::npos, c.absolute) << c.what;
        // The failed character leaves no code behind, so two are left of three, and the third is
        // still downloaded after the failure.
        EXPECT_EQ(Codes(out).size(), c.absolute ? 2u : 3u) << c.what;
    }
}

}  // namespace
}  // namespace vn::test
