// The 45 font-metric resources as the platform hands them out, read at
// their PFM offsets here (not through the driver's reader), and the
// generator that makes them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fonts/fonts_support.h"
#include "vnplat/resource.h"

namespace vn::test {
namespace {

// Little-endian fields of a resource, each read checked against its size.
struct Pfm {
    const BYTE* p = nullptr;
    DWORD size = 0;
    // An offset past the end records a failure and reads as 0, so a short resource shows up as
    // failed expectations and not as a read outside its bytes.
    DWORD u8(DWORD at) const {
        EXPECT_LT(at, size);
        return at < size ? p[at] : 0;
    }
    // Low byte first: the bytes 0x35 0xFE give 0xFE35, which s16 turns into -459.
    DWORD u16(DWORD at) const { return u8(at) | (u8(at + 1) << 8); }
    LONG s16(DWORD at) const { return static_cast<SHORT>(u16(at)); }
    DWORD u32(DWORD at) const { return u16(at) | (u16(at + 2) << 16); }
    // The walk stops at the resource's end as well as at a zero byte; reaching the end without one
    // is the failure reported here.
    std::string str(DWORD at) const {
        std::string s;
        while (at < size && p[at] != 0) s += static_cast<char>(p[at++]);
        EXPECT_LT(at, size) << "unterminated";
        return s;
    }
    // The width words start at 117 and there are 257 of them, so the extension begins at 631 with
    // its size word. The dword after that, at 633, holds the offset of the EXTTEXTMETRIC from the
    // start of the resource.
    DWORD etm() const { return u32(117 + 2 * 257 + 2); }
    LONG etmField(int i) const { return s16(etm() + 2 * i); }
};

// Field numbers of EXTTEXTMETRIC (16-bit each).
enum Etm {
    // The order is the layout: each value is the word index that etmField doubles into a byte
    // offset. Size is 0 and KernTracks is 25, which makes 26 words, the 52 bytes that the Size
    // field itself must state.
    Size, PointSize, Orientation, MasterHeight, MinScale, MaxScale, MasterUnits, CapHeight, XHeight,
    LowerCaseAscent, LowerCaseDescent, Slant, SuperScript, SubScript, SuperScriptSize, SubScriptSize,
    UnderlineOffset, UnderlineWidth, DoubleUpperUnderlineOffset, DoubleLowerUnderlineOffset,
    DoubleUpperUnderlineWidth, DoubleLowerUnderlineWidth, StrikeOutOffset, StrikeOutWidth, KernPairs, KernTracks
};

class RawResources : public ::testing::Test {
protected:
    // The module's entry point is called by hand around each test, so every test looks up its
    // resources in a freshly attached module.
    void SetUp() override { DllEntryPoint(GraphModule(), DLL_PROCESS_ATTACH, nullptr); }
    void TearDown() override { DllEntryPoint(GraphModule(), DLL_PROCESS_DETACH, nullptr); }
    // Looks up a resource of type 258 by number. When there is none, p stays null and size 0, so
    // callers assert on p before they read fields.
    static Pfm Fetch(WORD index) {
        Pfm r;
        const HRSRC found = FindResourceW(GraphModule(), MAKEINTRESOURCEW(index), MAKEINTRESOURCEW(258));
        EXPECT_NE(found, 0u) << index;
        if (found == 0) return r;
        r.size = SizeofResource(GraphModule(), found);
        r.p = static_cast<const BYTE*>(LockResource(LoadResource(GraphModule(), found)));
        return r;
    }
};

TEST_F(RawResources, EveryFontCarriesItsRowTheConstantsAndTheGroupValues) {
    // Numbers just outside 1 to 45 must not be found, which pins both ends of the range the loop
    // below walks.
    EXPECT_EQ(FindResourceW(GraphModule(), MAKEINTRESOURCEW(46), MAKEINTRESOURCEW(258)), 0u);
    EXPECT_EQ(FindResourceW(GraphModule(), MAKEINTRESOURCEW(0), MAKEINTRESOURCEW(258)), 0u);
    int kerned = 0, italic = 0;
    for (WORD i = 1; i <= 45; ++i) {
        SCOPED_TRACE(i);
        const Pfm f = Fetch(i);
        ASSERT_NE(f.p, nullptr);
        // Resources count from 1 and the table from 0, so resource 1 belongs to row 0.
        const FontRow& row = kFonts[i - 1];
        EXPECT_EQ(f.u32(2), f.size);  // dfSize
        // The dword at 105 is the offset of the family name, so the string is reached in two
        // steps.
        EXPECT_EQ(f.str(f.u32(105)), row.family);
        EXPECT_EQ(f.u16(83), row.weight);
        EXPECT_EQ(f.u8(80), row.italic ? 1u : 0u);
        EXPECT_EQ(f.u8(90), row.pitchAndFamily);
        EXPECT_EQ(f.u8(85), row.charset);
        // The same in all.
        const std::pair<DWORD, DWORD> words[] = {{0, 0x100}, {66, 128}, {68, 250}, {70, 300}, {72, 300}, {76, 0}};
        for (auto [at, want] : words) EXPECT_EQ(f.u16(at), want) << "offset " << at;
        const std::pair<DWORD, DWORD> bytes[] = {{81, 0}, {82, 0}, {95, 0}, {96, 255}, {97, 127}, {98, 32}};
        for (auto [at, want] : bytes) EXPECT_EQ(f.u8(at), want) << "offset " << at;
        EXPECT_EQ(f.u16(117 + 2 * 257), 30u);  // the extension's size field
        const std::pair<Etm, LONG> same[] = {{Size, 52},           {PointSize, 5000},      {Orientation, 0},
                                             {MinScale, 16},       {MasterUnits, 2048},    {SuperScriptSize, 2048},
                                             {SubScriptSize, 2048}, {KernTracks, 0}};
        for (auto [field, want] : same) EXPECT_EQ(f.etmField(field), want) << "etm field " << field;
        // By group.
        EXPECT_EQ(f.u16(78), i >= 41 && i <= 44 ? 416u : 409u);
        // Resource 35 is the last of the first group; the same boundary decides the underline
        // offset here and the largest scale below.
        const LONG ul = i <= 35 ? -459 : -460;
        EXPECT_EQ(f.etmField(UnderlineOffset), ul);
        EXPECT_EQ(f.etmField(DoubleUpperUnderlineOffset), ul);
        EXPECT_EQ(f.etmField(MaxScale), i <= 35 ? 4144 : 4162);
        // Whole-number halves of the single underline's width: 132 gives 66 and 104 gives 52.
        EXPECT_EQ(f.etmField(DoubleUpperUnderlineWidth), f.etmField(UnderlineWidth) / 2);
        EXPECT_EQ(f.etmField(DoubleLowerUnderlineWidth), f.etmField(UnderlineWidth) / 2);
        // The subscript offset is the descent with its sign turned: a descent of -439 asks for
        // 439.
        EXPECT_EQ(f.etmField(SubScript), -f.etmField(LowerCaseDescent));
        EXPECT_LT(f.etmField(LowerCaseDescent), 0);
        // Slant in the italic faces only.
        const LONG slant = f.etmField(Slant);
        if (row.italic) {
            ++italic;
            EXPECT_GE(slant, 986);
            EXPECT_LE(slant, 1675);
        } else {
            EXPECT_EQ(slant, 0);
        }
        // Widths.
        for (DWORD c = 0; c < 256; ++c) {
            // The table is indexed by the character code itself, from 0, not from the first
            // printable code. Its 257th word is not read here.
            const DWORD w = f.u16(117 + 2 * c);
            // Control codes have no width, and code 240 of resource 40 is the one printable code
            // allowed to have none. It has to be tested before the general case, which demands a
            // width above 0.
            if (c < 32 || (i == 40 && c == 240)) {
                EXPECT_EQ(w, 0u) << "code " << c;
            } else if (i >= 9 && i <= 12) {
                EXPECT_EQ(w, 1229u) << "code " << c;
            } else if (i >= 28 && i <= 30) {
                EXPECT_EQ(w, 1024u) << "code " << c;
            } else {
                EXPECT_GT(w, 0u) << "code " << c;
            }
        }
        // Kerning: the pair table holds as many pairs as the metrics say,
        // over codes 32 to 255, in code order.
        const DWORD pairs = static_cast<DWORD>(f.etmField(KernPairs)) & 0xFFFF;
        // These ranges hold 8, 9, 4 and 4 resources, the 25 that the count after the loop expects.
        const bool kerns = (i <= 8) || (i >= 13 && i <= 21) || (i >= 24 && i <= 27) || (i >= 32 && i <= 35);
        if (!kerns) {
            EXPECT_EQ(pairs, 0u);
            continue;
        }
        ++kerned;
        if (i == 1) {
            EXPECT_EQ(pairs, 481u);
        }
        EXPECT_GE(pairs, 292u);
        EXPECT_LE(pairs, 714u);
        // This offset is stored 12 bytes after the EXTTEXTMETRIC offset, at 645. It leads to a
        // word with the pair count, followed by 4 bytes for each pair.
        const DWORD table = f.u32(117 + 2 * 257 + 2 + 12);
        // Both checks stop the test, because the loop below trusts the count to stay inside the
        // resource: 481 pairs need 2 + 4 * 481 = 1926 bytes from the table's start.
        ASSERT_EQ(f.u16(table), pairs);
        ASSERT_LE(table + 2 + 4 * pairs, f.size);
        DWORD last = 0;
        for (DWORD k = 0; k < pairs; ++k) {
            const DWORD at = table + 2 + 4 * k;
            // The first code is the high part of the key, so 65 followed by 86 gives 0x4156.
            // Requiring each key to be greater than the last proves the order and also rules out
            // duplicate pairs.
            const DWORD key = (f.u8(at) << 8) | f.u8(at + 1);
            EXPECT_GE(f.u8(at), 32u);
            EXPECT_GE(f.u8(at + 1), 32u);
            EXPECT_GT(key, last) << "pair " << k;
            EXPECT_NE(f.s16(at + 2), 0);
            last = key;
        }
    }
    // Totals over all resources, so that a flag lost from the table's rows cannot quietly skip the
    // checks that depend on it.
    EXPECT_EQ(kerned, 25);
    EXPECT_EQ(italic, 19);
}

// Pins exact values for six resources where the test above accepts ranges or relations. In
// resource 9 the average, the maximum and the space width are all 1229, as its fixed widths
// require.
TEST_F(RawResources, TellingRows) {
    struct Row {
        WORD index;
        LONG ascent, avg, max, cap, xh, lcd, slant, sup, ulw, dlul, so, sow, pairs, space;
    };
    const Row rows[] = {
        {1, 1370, 837, 2453, 1364, 934, -439, 0, 429, 132, -256, 467, 233, 481, 604},
        {9, 1152, 1229, 1229, 1147, 889, -399, 0, 257, 132, -256, 444, 222, 0, 1229},
        {23, 1541, 533, 2277, 1534, 470, -509, 1300, 1064, 104, -256, 235, 117, 0, 415},
        {36, 1466, 904, 2144, 1466, 1062, -431, 0, 404, 132, -256, 531, 265, 0, 569},
        {40, 1365, 1203, 2279, 1365, 916, -442, 0, 449, 104, -256, 458, 229, 0, 512},
        {45, 1579, 1834, 2610, 0, 0, -395, 0, 0, 104, -256, 0, 0, 0, 2048},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const Pfm f = Fetch(r.index);
        ASSERT_NE(f.p, nullptr);
        EXPECT_EQ(f.s16(74), r.ascent);
        EXPECT_EQ(f.s16(91), r.avg);
        EXPECT_EQ(f.s16(93), r.max);
        const std::pair<Etm, LONG> etm[] = {{CapHeight, r.cap},    {XHeight, r.xh},
                                            {LowerCaseDescent, r.lcd}, {Slant, r.slant},
                                            {SuperScript, r.sup},  {UnderlineWidth, r.ulw},
                                            {DoubleLowerUnderlineOffset, r.dlul}, {StrikeOutOffset, r.so},
                                            {StrikeOutWidth, r.sow}, {KernPairs, r.pairs}};
        for (auto [field, want] : etm) EXPECT_EQ(f.etmField(field), want) << "etm field " << field;
        EXPECT_EQ(f.s16(117 + 2 * 32), r.space);
    }
}

// ---------------------------------------------------------------------------
// The generator.

struct GenRun {
    // Stays -1 unless the generator ends by itself, so a run killed by a signal never looks like
    // success.
    int status = -1;
    std::string err;
};

// Runs the generator through the shell and collects its error text from a file beside the output.
// The single quotes keep spaces in paths intact, so no path may contain a single quote itself.
GenRun Generate(const std::string& data, const std::string& root, const std::string& out) {
    const std::string errFile = out + ".err";
    const std::string cmd = std::string("'") + VN_PFMGEN + "' '" + data + "' '" + root + "' '" + out + "' 2>'" +
                            errFile + "'";
    GenRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    return r;
}

// A file that cannot be opened reads as an empty string, which is why callers check for empty
// content before they rely on it.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test runs that go on at the same time out of
        // each other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("pfmgen-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        data_ = ReadAll(VN_FONT_DATA);
        ASSERT_FALSE(data_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The data file with the first occurrence of `from` in font `index`'s
    // block replaced.
    std::string Edited(int index, const std::string& from, const std::string& to) {
        std::string s = data_;
        // The line breaks on both sides make the number match whole: 4 does not find the block of
        // font 40.
        const size_t block = s.find("\nfont " + std::to_string(index) + "\n");
        EXPECT_NE(block, std::string::npos);
        // `from` has to occur in the chosen block, since the search would otherwise go on into the
        // blocks after it.
        const size_t at = s.find(from, block);
        EXPECT_NE(at, std::string::npos);
        s.replace(at, from.size(), to);
        const std::string path = (dir_ / "fonts.txt").string();
        // The stream is a temporary, so the file is flushed and closed before the path is handed
        // to the generator.
        std::ofstream(path) << s;
        return path;
    }
    std::string Out() const { return (dir_ / "out.cpp").string(); }

    std::filesystem::path dir_;
    std::string data_;
};

TEST_F(Generator, SameInputGivesTheSameBytes) {
    const std::string a = (dir_ / "a.cpp").string(), b = (dir_ / "b.cpp").string();
    ASSERT_EQ(Generate(VN_FONT_DATA, VN_FONT_ROOT, a).status, 0);
    ASSERT_EQ(Generate(VN_FONT_DATA, VN_FONT_ROOT, b).status, 0);
    const std::string first = ReadAll(a);
    // Two empty outputs would compare equal, so the first must have content.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, ReadAll(b));
}

TEST_F(Generator, MissingPiecesFailTheBuildByName) {
    struct Case {
        int index;
        const char* from;
        const char* to;
        const char* message;
    };
    // Each case breaks one thing in an otherwise complete data file; an empty replacement deletes
    // the field's line.
    const Case cases[] = {
        {7, "  weight     700\n", "", "font 7: no field 'weight'"},
        {40, "  package    fonts-urw-base35\n", "", "font 40: no field 'package'"},
        {36, "LiberationSans-Regular.ttf", "LiberationSans-Nowhere.ttf",
         "LiberationSans-Nowhere.ttf is not installed (Debian package fonts-liberation)"},
        {22, "  kerning    0", "  kerning    5000", "font 22: field 'kerning' asks for 5000 pairs, the font offers"},
        {9, "fixed 1229", "fixed-ish", "font 9: field 'widths'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const GenRun r = Generate(Edited(c.index, c.from, c.to), VN_FONT_ROOT, Out());
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // All cases share this output path, so a file left by any failed run would be caught here.
        EXPECT_FALSE(std::filesystem::exists(Out()));
    }
}

}  // namespace
}  // namespace vn::test
