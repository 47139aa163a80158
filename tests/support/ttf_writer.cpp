// The test font writer: each table laid out as the TrueType format defines
// it, the directory sorted by tag, tables 4-byte aligned with their
// checksums.
#include "support/ttf_writer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>

namespace vn::test {
namespace {

// TrueType stores numbers with the high byte first, whatever the byte order of the machine running
// the test.
void Put16(FontBytes& b, WORD v) {
    b.push_back(static_cast<BYTE>(v >> 8));
    b.push_back(static_cast<BYTE>(v));
}
void Put32(FontBytes& b, DWORD v) {
    Put16(b, static_cast<WORD>(v >> 16));
    Put16(b, static_cast<WORD>(v));
}
// Does no range check: the caller must make sure that four bytes exist from at on.
DWORD Get32(const FontBytes& b, size_t at) {
    return (static_cast<DWORD>(b[at]) << 24) | (static_cast<DWORD>(b[at + 1]) << 16) |
           (static_cast<DWORD>(b[at + 2]) << 8) | b[at + 3];
}
// Pads short tags with spaces, so "cvt" and "cvt " give the same number. With the first character
// in the high byte, comparing numbers orders tags by their bytes: "OS/2" comes before "cmap".
DWORD TagOf(const std::string& t) {
    std::string s = t;
    s.resize(4, ' ');
    return Get32(FontBytes(s.begin(), s.end()), 0);
}

std::vector<FontBytes> Glyphs(const TtfRecipe& recipe) {
    if (!recipe.glyphs.empty()) return recipe.glyphs;
    return {SimpleGlyph(), FontBytes{}, SimpleGlyph(4)};
}

FontBytes Head(const TtfRecipe& recipe) {
    FontBytes b;
    Put32(b, 0x00010000);
    Put32(b, 0x00010000);
    Put32(b, 0);           // checkSumAdjustment
    Put32(b, 0x5F0F3CF5);  // magic
    Put16(b, 0x000B);      // flags
    Put16(b, recipe.unitsPerEm);
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // created, modified
    Put16(b, static_cast<WORD>(recipe.xMin));
    Put16(b, static_cast<WORD>(recipe.yMin));
    Put16(b, static_cast<WORD>(recipe.xMax));
    Put16(b, static_cast<WORD>(recipe.yMax));
    Put16(b, static_cast<WORD>((recipe.weightClass >= 700 ? 1 : 0) | (recipe.italic ? 2 : 0)));  // macStyle
    Put16(b, 8);  // lowestRecPPEM
    Put16(b, 2);  // fontDirectionHint
    Put16(b, recipe.longLoca ? 1 : 0);
    Put16(b, 0);  // glyphDataFormat
    // The full table is 54 bytes. The minimum lets headLength cut it short for a truncated table,
    // but never lengthen it.
    b.resize(std::min(b.size(), recipe.headLength));
    return b;
}

// The metrics count written at the end tells a reader how many full entries "hmtx" has, so it must
// be the same count that Hmtx gets.
FontBytes Hhea(const TtfRecipe& recipe, WORD metrics) {
    FontBytes b;
    Put32(b, 0x00010000);
    Put16(b, static_cast<WORD>(recipe.yMax));
    Put16(b, static_cast<WORD>(recipe.yMin));
    Put16(b, 0);
    WORD maxAdvance = 0;
    for (WORD a : recipe.advances) maxAdvance = std::max(maxAdvance, a);
    Put16(b, maxAdvance);
    for (int i = 0; i < 3; ++i) Put16(b, 0);  // min side bearings, max extent
    Put16(b, 1);                              // caret slope rise
    for (int i = 0; i < 6; ++i) Put16(b, 0);  // run, offset, four reserved
    Put16(b, 0);                              // metricDataFormat
    Put16(b, metrics);
    return b;
}

FontBytes Maxp(WORD glyphs) {
    FontBytes b;
    Put32(b, 0x00010000);
    Put16(b, glyphs);
    for (int i = 0; i < 13; ++i) Put16(b, i == 0 ? 64 : 1);
    return b;
}

FontBytes Hmtx(const TtfRecipe& recipe, WORD glyphs, WORD metrics) {
    FontBytes b;
    for (WORD i = 0; i < glyphs; ++i) {
        const WORD advance = i < recipe.advances.size() ? recipe.advances[i] : static_cast<WORD>(500 + 10 * i);
        // Glyphs from index metrics on store only a side bearing, and readers reuse the last
        // advance written. Five glyphs with three metrics take 3 * 4 + 2 * 2 = 16 bytes. Without
        // an advance in the recipe, glyph 3 gets 530.
        if (i < metrics) Put16(b, advance);
        Put16(b, 0);  // left side bearing
    }
    return b;
}

FontBytes Os2(const TtfRecipe& recipe) {
    FontBytes b;
    Put16(b, 1);
    Put16(b, static_cast<WORD>(recipe.xAvgCharWidth));
    Put16(b, recipe.weightClass);
    Put16(b, recipe.widthClass);
    Put16(b, 0);                              // fsType
    for (int i = 0; i < 8; ++i) Put16(b, 0);  // sub- and superscripts
    Put16(b, static_cast<WORD>(recipe.strikeoutSize));
    Put16(b, static_cast<WORD>(recipe.strikeoutPosition));
    Put16(b, static_cast<WORD>(recipe.familyClass));
    b.insert(b.end(), recipe.panose.begin(), recipe.panose.end());
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // Unicode ranges
    for (char c : std::string("TEST")) b.push_back(static_cast<BYTE>(c));
    // fsSelection: italic, bold or regular.
    Put16(b, recipe.italic ? 0x01 : (recipe.weightClass >= 700 ? 0x20 : 0x40));
    Put16(b, 32);
    Put16(b, 0xFFFD);
    for (int i = 0; i < 5; ++i) Put16(b, 0);
    Put32(b, 1);
    Put32(b, 0);
    return b;
}

// A "name" table of Windows Unicode records (platform 3, encoding 1,
// US English), one for each id and text.
FontBytes NameTable(std::initializer_list<std::pair<WORD, const std::u16string*>> names) {
    FontBytes records, strings;
    for (const auto& [id, text] : names) {
        Put16(records, 3);
        Put16(records, 1);
        Put16(records, 0x409);
        Put16(records, id);
        Put16(records, static_cast<WORD>(2 * text->size()));
        // Counted from the start of the string storage, so it must be taken before this text is
        // appended. Lengths and offsets are in bytes, two for each UTF-16 unit.
        Put16(records, static_cast<WORD>(strings.size()));
        for (char16_t c : *text) Put16(strings, c);
    }
    FontBytes b;
    Put16(b, 0);
    Put16(b, static_cast<WORD>(names.size()));
    // Where the string storage starts: the 6-byte header plus 12 bytes a record, so 42 for three
    // names.
    Put16(b, static_cast<WORD>(6 + records.size()));
    b.insert(b.end(), records.begin(), records.end());
    b.insert(b.end(), strings.begin(), strings.end());
    return b;
}

FontBytes Name(const TtfRecipe& recipe) {
    return NameTable({{1, &recipe.family}, {2, &recipe.style}, {4, &recipe.fullName}});
}

FontBytes Cmap(const TtfRecipe& recipe) {
    // The map sorts the codes and leaves one entry for each; format 4 needs its segments in
    // ascending order because readers search them by end code.
    std::map<WORD, WORD> codes(recipe.cmap.begin(), recipe.cmap.end());
    // 0xFFFF is kept for the closing segment added after the loop, which the format requires.
    codes.erase(0xFFFF);
    const WORD segCount = static_cast<WORD>(codes.size() + 1);
    std::vector<WORD> start, end, delta, range, array;
    WORD i = 0;
    for (const auto& [code, glyph] : codes) {
        start.push_back(code);
        end.push_back(code);
        if (recipe.cmapRangeOffsets) {
            delta.push_back(0);
            // The offset counts bytes from this range word itself to its glyph entry: over the
            // remaining range words, then into the glyph array. With two codes there are three
            // segments, so the first gives 2 * 3 + 0 = 6 and the second 2 * 2 + 2 = 6.
            range.push_back(static_cast<WORD>(2 * (segCount - i) + 2 * array.size()));
            array.push_back(glyph);
        } else {
            // The sum of code and delta wraps at 65536. Code 65 with glyph 2 stores 0xFFC1, and 65
            // + 0xFFC1 wraps to 2.
            delta.push_back(static_cast<WORD>(glyph - code));
            range.push_back(0);
        }
        ++i;
    }
    start.push_back(0xFFFF);
    end.push_back(0xFFFF);
    // Wraps 0xFFFF to glyph 0, the missing glyph.
    delta.push_back(1);
    range.push_back(0);

    FontBytes sub;
    Put16(sub, 4);
    // 14 bytes of header and 2 of padding, four words a segment, then the glyph array. Five
    // segments without an array make 56 bytes.
    Put16(sub, static_cast<WORD>(16 + 8 * segCount + 2 * array.size()));
    Put16(sub, 0);
    Put16(sub, static_cast<WORD>(2 * segCount));
    // Search hints built from the largest power of two not above segCount. Five segments give
    // power 4 and log 2, so the three fields are 8, 2 and 2.
    WORD power = 1, log = 0;
    while (power * 2 <= segCount) power *= 2, ++log;
    Put16(sub, static_cast<WORD>(2 * power));
    Put16(sub, log);
    Put16(sub, static_cast<WORD>(2 * segCount - 2 * power));
    for (WORD v : end) Put16(sub, v);
    // The reserved word between the end codes and the start codes; without it every later array
    // would be read one word off.
    Put16(sub, 0);
    for (WORD v : start) Put16(sub, v);
    for (WORD v : delta) Put16(sub, v);
    for (WORD v : range) Put16(sub, v);
    for (WORD v : array) Put16(sub, v);

    FontBytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 3);
    Put16(b, recipe.cmapEncoding);
    Put32(b, 12);
    b.insert(b.end(), sub.begin(), sub.end());
    return b;
}

}  // namespace

FontBytes SimpleGlyph(int points, SHORT xMin, SHORT yMin, SHORT xMax, SHORT yMax) {
    FontBytes b;
    Put16(b, 1);
    for (SHORT v : {xMin, yMin, xMax, yMax}) Put16(b, static_cast<WORD>(v));
    Put16(b, static_cast<WORD>(points - 1));
    Put16(b, 0);  // no instructions
    for (int i = 0; i < points; ++i) b.push_back(0x01);  // on curve, word deltas
    // Deltas from the previous point, not positions: x runs -50, 50, 0, 100 for four points. The
    // bounding box above comes from the arguments and is not derived from these points.
    for (int i = 0; i < points; ++i) Put16(b, static_cast<WORD>(i % 2 ? 100 : -50));
    for (int i = 0; i < points; ++i) Put16(b, static_cast<WORD>(i % 2 ? -30 : 70));
    return b;
}

FontBytes CompositeGlyph(const std::vector<WORD>& components) {
    FontBytes b;
    Put16(b, 0xFFFF);  // -1 contours
    for (SHORT v : {0, 0, 600, 900}) Put16(b, static_cast<WORD>(v));
    for (size_t i = 0; i < components.size(); ++i) {
        const WORD more = i + 1 < components.size() ? 0x0020 : 0;
        // The arguments are words and are x and y offsets, and 0x0020 says another component
        // follows. The third component therefore sits at (20, 40).
        Put16(b, static_cast<WORD>(0x0001 | 0x0002 | more));
        Put16(b, components[i]);
        Put16(b, static_cast<WORD>(10 * i));
        Put16(b, static_cast<WORD>(20 * i));
    }
    return b;
}

FontBytes BoxGlyph(SHORT xMin, SHORT yMin, SHORT xMax, SHORT yMax) {
    FontBytes b;
    Put16(b, 1);
    for (SHORT v : {xMin, yMin, xMax, yMax}) Put16(b, static_cast<WORD>(v));
    Put16(b, 3);  // the last point of the one contour
    Put16(b, 0);  // no instructions
    for (int i = 0; i < 4; ++i) b.push_back(0x01);  // on curve, word deltas
    // Clockwise from the bottom left: up, right, down.
    const SHORT w = static_cast<SHORT>(xMax - xMin), h = static_cast<SHORT>(yMax - yMin);
    // The first delta counts from the origin and so places the corner itself. A box from (0, 0) to
    // (400, 400) visits (0, 0), (0, 400), (400, 400) and (400, 0).
    for (SHORT dx : {xMin, SHORT{0}, w, SHORT{0}}) Put16(b, static_cast<WORD>(dx));
    for (SHORT dy : {yMin, h, SHORT{0}, static_cast<SHORT>(-h)}) Put16(b, static_cast<WORD>(dy));
    return b;
}

FontBytes BuildTtf(const TtfRecipe& recipe, DWORD base) {
    const std::vector<FontBytes> glyphs = Glyphs(recipe);
    const WORD count = static_cast<WORD>(glyphs.size());
    // Zero in the recipe means a full metric for each glyph.
    const WORD metrics = recipe.numberOfHMetrics ? recipe.numberOfHMetrics : count;
    FontBytes glyf, loca;
    // Runs one past the last glyph, because a glyph's length is the difference between its offset
    // and the next. An empty glyph shows as two equal offsets.
    for (WORD i = 0; i <= count; ++i) {
        if (recipe.longLoca)
            Put32(loca, static_cast<DWORD>(glyf.size()));
        else
            Put16(loca, static_cast<WORD>(glyf.size() / 2));
        if (i < count) {
            glyf.insert(glyf.end(), glyphs[i].begin(), glyphs[i].end());
            if (!recipe.longLoca && glyf.size() % 2) glyf.push_back(0);  // short offsets count words
        }
    }
    std::vector<std::pair<std::string, FontBytes>> tables = {
        {"cmap", Cmap(recipe)}, {"glyf", glyf},  {"head", Head(recipe)}, {"hhea", Hhea(recipe, metrics)},
        {"hmtx", Hmtx(recipe, count, metrics)}, {"loca", loca}, {"maxp", Maxp(count)}, {"name", Name(recipe)},
    };
    if (recipe.os2) tables.emplace_back("OS/2", Os2(recipe));
    if (!recipe.cvt.empty()) tables.emplace_back("cvt ", recipe.cvt);
    if (!recipe.fpgm.empty()) tables.emplace_back("fpgm", recipe.fpgm);
    if (!recipe.prep.empty()) tables.emplace_back("prep", recipe.prep);
    // Added beside the standard tables, not in place of them: an extra table with a tag already
    // present gives two directory entries.
    for (const auto& e : recipe.extra) tables.push_back(e);
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return TagOf(a.first) < TagOf(b.first); });

    const WORD n = static_cast<WORD>(tables.size());
    FontBytes out;
    Put32(out, 0x00010000);
    Put16(out, n);
    WORD power = 1, log = 0;
    while (power * 2 <= n) power *= 2, ++log;
    Put16(out, static_cast<WORD>(16 * power));
    Put16(out, log);
    Put16(out, static_cast<WORD>(16 * n - 16 * power));
    FontBytes data;
    // Table offsets count from the start of the whole file, so base is where this font will stand
    // in it. With nine tables and base 0 the first table is at 12 + 144 = 156.
    DWORD at = base + 12 + 16u * n;
    for (const auto& [tag, bytes] : tables) {
        // The checksum needs whole 32-bit words, so it is summed over the padded copy, while the
        // directory records the unpadded length.
        FontBytes padded = bytes;
        while (padded.size() % 4) padded.push_back(0);
        DWORD sum = 0;
        for (size_t i = 0; i < padded.size(); i += 4) sum += Get32(padded, i);
        Put32(out, TagOf(tag));
        Put32(out, sum);
        Put32(out, at + static_cast<DWORD>(data.size()));
        Put32(out, static_cast<DWORD>(bytes.size()));
        data.insert(data.end(), padded.begin(), padded.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Each font's size is needed to place the next, so the fonts before index are built just to
// measure them. Their padded tables keep each following font 4-byte aligned.
DWORD TtcFontOffset(const std::vector<TtfRecipe>& fonts, size_t index) {
    DWORD at = 12 + 4 * static_cast<DWORD>(fonts.size());
    for (size_t i = 0; i < index; ++i) at += static_cast<DWORD>(BuildTtf(fonts[i], at).size());
    return at;
}

FontBytes BuildTtc(const std::vector<TtfRecipe>& fonts) {
    FontBytes out;
    for (char c : std::string("ttcf")) out.push_back(static_cast<BYTE>(c));
    Put32(out, 0x00010000);
    Put32(out, static_cast<DWORD>(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) Put32(out, TtcFontOffset(fonts, i));
    for (size_t i = 0; i < fonts.size(); ++i) {
        // At this point out.size() equals the offset already written in the header for this font,
        // provided fonts are appended in the same order.
        const FontBytes f = BuildTtf(fonts[i], static_cast<DWORD>(out.size()));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Appends a new "name" table and redirects its directory entry to it; the old table's bytes stay
// where they are, so no other offset changes. Gives an empty result for a collection, a cut-off
// directory or a font without a "name" entry.
FontBytes RenameTtf(const FontBytes& font, const TtfNames& names) {
    if (font.size() < 12 || Get32(font, 0) != 0x00010000u) return {};
    const WORD n = static_cast<WORD>((font[4] << 8) | font[5]);
    if (font.size() < 12 + 16u * n) return {};
    // Zero can stand for "not found" because the first directory entry is at 12.
    size_t entry = 0;
    for (WORD i = 0; i < n && entry == 0; ++i)
        if (Get32(font, 12 + 16u * i) == TagOf("name")) entry = 12 + 16u * i;
    if (entry == 0) return {};
    const FontBytes table =
        NameTable({{1, &names.family}, {2, &names.style}, {4, &names.fullName}, {6, &names.postScript}});

    FontBytes out = font;
    out.resize((out.size() + 3) & ~size_t{3}, 0);
    const DWORD offset = static_cast<DWORD>(out.size());
    const DWORD length = static_cast<DWORD>(table.size());
    out.insert(out.end(), table.begin(), table.end());
    // Must come before the sum, which reads four bytes at a time up to the end. The length taken
    // above stays unpadded.
    out.resize((out.size() + 3) & ~size_t{3}, 0);
    DWORD sum = 0;
    for (size_t at = offset; at < out.size(); at += 4) sum += Get32(out, at);
    const DWORD fields[] = {sum, offset, length};
    // A directory entry is tag, checksum, offset and length, four bytes each; the extra 4 skips
    // the tag.
    for (size_t k = 0; k < 3; ++k)
        for (int b = 0; b < 4; ++b) out[entry + 4 + 4 * k + b] = static_cast<BYTE>(fields[k] >> (24 - 8 * b));
    return out;
}

// Returns a table's offset and length, or two zeros when the tag is absent. The base only locates
// the directory; the offset returned counts from the start of the file, as BuildTtf writes it. The
// directory must lie within font, as nothing is checked.
std::pair<DWORD, DWORD> TableOf(const FontBytes& font, const char* tag, DWORD base) {
    const WORD n = static_cast<WORD>((font[base + 4] << 8) | font[base + 5]);
    for (WORD i = 0; i < n; ++i) {
        const size_t e = base + 12 + 16u * i;
        if (Get32(font, e) == TagOf(tag)) return {Get32(font, e + 8), Get32(font, e + 12)};
    }
    return {0, 0};
}

TtfRecipe BoxFontRecipe() {
    TtfRecipe r;
    r.family = u"Box Sans";
    r.fullName = u"Box Sans";
    r.unitsPerEm = 2000;
    r.xMin = 0, r.yMin = -400, r.xMax = 600, r.yMax = 1600;
    // Glyph 4 claims 5001 points and holds none.
    FontBytes broken = {0, 1, 0, 0, 0, 0, 0, 100, 0, 100, 0x13, 0x88, 0, 0};
    // Space maps to the empty glyph, A and B to boxes of different sizes, and X to the broken
    // glyph. Glyph numbers index the two lists below, so the three must change together.
    r.cmap = {{32, 1}, {65, 2}, {66, 3}, {88, 4}};
    r.glyphs = {BoxGlyph(0, 0, 100, 100), {}, BoxGlyph(0, 0, 400, 400), BoxGlyph(0, 0, 200, 600), broken};
    r.advances = {500, 250, 500, 300, 500};
    return r;
}

}  // namespace vn::test
