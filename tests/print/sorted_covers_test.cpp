// Covers and inserted sheets in sorted page orders (booklets, speed print,
// the back-cover order) and on a reverse-stacking bin, printed with varno
// print and read back from the stream as sheets: the tray each sheet is fed
// from, the page type of each side and the marked pages on it. A job in a
// page order is compared with the same job printed without its cover or
// inserted sheet; a job on the reverse-stacking bin with the same job on the
// normal bin, its sheets reversed.
#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/pdl_tokens.h"
#include "support/varno_host.h"

namespace vn::test {
namespace {

struct Side {
    std::string type;  // the page type's text ("" none)
    std::vector<int> pages;
};

struct Sheet {
    std::string tray;  // the PCL paper source in effect for its front side
    std::vector<Side> sides;
    bool HasPages() const {
        for (const Side& s : sides)
            if (!s.pages.empty()) return true;
        return false;
    }
    bool Holds(int page) const {
        for (const Side& s : sides)
            if (std::find(s.pages.begin(), s.pages.end(), page) != s.pages.end()) return true;
        return false;
    }
};

// The sheets of a stream as a printer feeds them. Every eject ends a side.
// A side goes on the back of the sheet before it when that sheet is duplex
// with one side so far and the side's header selects neither paper, tray
// nor simplex/duplex (each of which starts a new sheet).
std::vector<Sheet> ReadSheets(const PdlParse& parse) {
    std::vector<Sheet> sheets;
    std::string tray = "1", duplex = "0";
    Side side;
    bool selects = false;
    for (const PdlToken& t : parse.tokens) {
        if (t.kind == PdlKind::PclEsc && (t.name == "&lH" || t.name == "&lS" || t.name == "&lA")) {
            selects = true;
            if (t.name == "&lH") tray = t.value;
            if (t.name == "&lS") duplex = t.value;
        }
        if (t.kind == PdlKind::PclEsc && t.name == "&nW") {
            const size_t at = t.data.find('=');
            side.type = at == std::string::npos ? t.data : t.data.substr(at + 1);
        }
        if (t.kind == PdlKind::Hpgl && t.name == "CO" && t.params.rfind("\"PAGE-", 0) == 0)
            side.pages.push_back(std::stoi(t.params.substr(6)));
        if (t.kind == PdlKind::Control && t.name == "\f") {
            const bool back = !selects && duplex != "0" && !sheets.empty() && sheets.back().sides.size() == 1;
            if (!back) sheets.push_back({tray, {}});
            sheets.back().sides.push_back(side);
            side = Side{};
            selects = false;
        }
    }
    return sheets;
}

std::string Show(const std::vector<Sheet>& sheets) {
    std::ostringstream out;
    for (const Sheet& s : sheets) {
        out << "[T" << s.tray;
        for (const Side& side : s.sides) {
            out << " |";
            if (!side.type.empty()) out << " P" << side.type;
            for (int p : side.pages) out << " " << p;
        }
        out << "] ";
    }
    return out.str();
}

// The sides of a sheet as pages, without a blank back side that only
// completes the sheet.
std::vector<std::vector<int>> SidePages(const Sheet& s) {
    std::vector<std::vector<int>> out;
    for (const Side& side : s.sides) out.push_back(side.pages);
    if (out.size() == 2 && out[1].empty()) out.pop_back();
    return out;
}

// A cover or inserted sheet option: blank (no page on it) or printing the
// named page, fed from tray index 3 (PCL paper source 5).
struct Extra {
    const char* label;
    std::vector<std::string> (*options)(int pages);
    enum Kind { FRONT, BACK, INSERT } kind;
    bool printsPages;
    const char* type;         // page type of its sheet
    const char* bookletType;  // in a booklet
};
constexpr const char* kExtraTray = "5";
// The page an inserted sheet goes with.
int InsertPage(int pages) { return pages / 2 + 1; }
std::vector<std::string> Insert(int pages, int kind) {
    return {"--insert", std::to_string(InsertPage(pages)) + ":3:" + std::to_string(kind)};
}

const Extra kExtras[] = {
    {"BlankFrontCover", [](int) { return std::vector<std::string>{"--front-cover", "3"}; }, Extra::FRONT, false, "31",
     "04"},
    {"FrontCoverPage", [](int) { return std::vector<std::string>{"--front-cover", "3:1"}; }, Extra::FRONT, true, "11",
     "14"},
    {"FrontCoverPages", [](int) { return std::vector<std::string>{"--front-cover", "3:2"}; }, Extra::FRONT, true,
     "21", "24"},
    {"BlankBackCover", [](int) { return std::vector<std::string>{"--back-cover", "3"}; }, Extra::BACK, false, "02",
     "02"},
    {"BackCoverPage", [](int) { return std::vector<std::string>{"--back-cover", "3:1"}; }, Extra::BACK, true, "12",
     "12"},
    {"BackCoverPages", [](int) { return std::vector<std::string>{"--back-cover", "3:2"}; }, Extra::BACK, true, "22",
     "22"},
    {"Separator", [](int pages) { return Insert(pages, 0); }, Extra::INSERT, false, "03", "03"},
    {"PageFromTray", [](int pages) { return Insert(pages, 1); }, Extra::INSERT, true, "13", "23"},
    {"TabSheet", [](int pages) { return Insert(pages, 2); }, Extra::INSERT, true, "23", "23"},
};

struct Order {
    const char* label;
    std::vector<std::string> options;
    bool booklet;
    bool folded;         // one booklet of the whole document: its covers wrap the outer sheet
    bool reversed;       // the sheets print last to first (a booklet on either of the sample's bins)
    bool backCoverOnly;  // sorted only by a back cover that prints pages
};
// A job sorted only for the reverse-stacking bin is no page order: its rows
// are those of ReverseBinTest below.
const Order kOrders[] = {
    {"Booklet", {"--booklet"}, true, true, true, false},
    {"BookletRearBin", {"--booklet", "--bin", "1"}, true, true, true, false},
    {"SheetBooklet", {"--sort", "sheet-booklet"}, true, false, false, false},
    {"Speed", {"--sort", "speed"}, false, false, false, false},
    {"SpeedDuplex", {"--sort", "speed", "--duplex", "short"}, false, false, false, false},
    {"BackCoverOrder", {}, false, false, false, true},
    {"BackCoverOrderDuplex", {"--duplex", "long"}, false, false, false, true},
};

void PrintTo(const Order& order, std::ostream* out) { *out << order.label; }

// Prints marked pages with varno print and reads the sheets back.
class SheetsTest : public VarnoHostTest {
protected:
    void SetUp() override {
        VarnoHostTest::SetUp();
        InstallSample();
    }
    std::vector<Sheet> Print(int pages, const std::vector<std::string>& options) {
        const std::string doc = Root() + "/" + std::to_string(pages) + ".vdoc";
        std::string script = "# marked pages\n";
        for (int k = 1; k <= pages; ++k) script += "page\ncomment PAGE-" + std::to_string(k) + "\n";
        const std::string out = Root() + "/out.pcl";
        const VarnoResult r = PrintScript(script, doc, out, options);
        EXPECT_EQ(r.status, 0) << r.err;
        const PdlParse parse = ParsePdl(ReadTextFile(out));
        EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
        return ReadSheets(parse);
    }
};

class SortedCoversTest : public SheetsTest, public ::testing::WithParamInterface<Order> {};

// Every page prints once; a blank cover, separator or back cover is one
// sheet without pages from its tray, in its place among the sheets; the
// sheets that carry pages hold the sides of the same job without the extra
// sheet, in the same order and from the same trays, except that a cover or
// insert that prints pages is the sheet holding its page, from its tray and
// with its page type on every side.
TEST_P(SortedCoversTest, CarryThePagesTheyName) {
    const Order& order = GetParam();
    for (int pages = 3; pages <= 9; ++pages) {
        std::vector<Sheet> reference = Print(pages, order.options);
        for (const Extra& extra : kExtras) {
            if (order.backCoverOnly && !(extra.kind == Extra::BACK && extra.printsPages)) continue;
            SCOPED_TRACE(std::string(extra.label) + ", " + std::to_string(pages) + " pages");
            std::vector<std::string> options = order.options;
            const std::vector<std::string> more = extra.options(pages);
            options.insert(options.end(), more.begin(), more.end());
            const std::vector<Sheet> sheets = Print(pages, options);
            const std::string shown = Show(sheets) + "\nwithout: " + Show(reference);

            std::vector<int> printed;
            for (const Sheet& s : sheets)
                for (const Side& side : s.sides) printed.insert(printed.end(), side.pages.begin(), side.pages.end());
            std::sort(printed.begin(), printed.end());
            std::vector<int> all(pages);
            std::iota(all.begin(), all.end(), 1);
            EXPECT_EQ(printed, all) << shown;

            const int named = extra.kind == Extra::FRONT ? 1 : extra.kind == Extra::BACK ? pages : InsertPage(pages);
            const std::string type = order.booklet ? extra.bookletType : extra.type;
            std::vector<const Sheet*> carrying;
            std::vector<size_t> blank;
            for (size_t i = 0; i < sheets.size(); ++i) {
                if (sheets[i].HasPages()) carrying.push_back(&sheets[i]);
                else blank.push_back(i);
            }
            ASSERT_EQ(carrying.size(), reference.size()) << shown;
            for (size_t i = 0; i < carrying.size(); ++i) {
                const Sheet& s = *carrying[i];
                const Sheet& ref = reference[i];
                EXPECT_EQ(SidePages(s), SidePages(ref)) << "sheet " << i << "\n" << shown;
                if (extra.printsPages && s.Holds(named)) {
                    EXPECT_EQ(s.tray, kExtraTray) << "sheet " << i << "\n" << shown;
                    for (const Side& side : s.sides) EXPECT_EQ(side.type, type) << "sheet " << i << "\n" << shown;
                } else {
                    EXPECT_EQ(s.tray, ref.tray) << "sheet " << i << "\n" << shown;
                    for (size_t k = 0; k < s.sides.size() && k < ref.sides.size(); ++k)
                        EXPECT_EQ(s.sides[k].type, ref.sides[k].type) << "sheet " << i << "\n" << shown;
                }
            }
            if (extra.printsPages) {
                EXPECT_TRUE(blank.empty()) << shown;
                continue;
            }
            ASSERT_EQ(blank.size(), 1u) << shown;
            const Sheet& cover = sheets[blank[0]];
            EXPECT_EQ(cover.tray, kExtraTray) << shown;
            ASSERT_EQ(cover.sides.size(), 1u) << shown;
            EXPECT_EQ(cover.sides[0].type, type) << shown;
            // A front cover or separator goes in before the sheet that holds
            // its page, in the printed order or, where the sheets are
            // reversed, after it; a back cover after the last sheet (before
            // the first where reversed). A booklet's covers both lie outside
            // its outer sheet, which holds page 1: at an end of the sheets,
            // next to it.
            const size_t at = blank[0];
            const bool reversed = order.reversed;
            const bool atEnd = at == 0 || at + 1 == sheets.size();
            const bool back = extra.kind == Extra::BACK;
            const int beside = back && order.folded ? 1 : named;
            const bool afterIt = at + 1 < sheets.size() && sheets[at + 1].Holds(beside);
            const bool beforeIt = at > 0 && sheets[at - 1].Holds(beside);
            if (back && !order.folded) {
                EXPECT_EQ(at, reversed ? 0u : sheets.size() - 1) << shown;
            } else if (back || extra.kind == Extra::FRONT) {
                EXPECT_TRUE(atEnd && (reversed ? beforeIt : afterIt)) << shown;
            } else {
                EXPECT_TRUE(reversed ? beforeIt : afterIt) << shown;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, SortedCoversTest, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.label); });

// A side as the test compares it: its page type and pages.
bool SameSide(const Side& a, const Side& b) { return a.type == b.type && a.pages == b.pages; }

// The page type of a side that the job adds to complete a sheet (the
// sample's insertion code 13).
constexpr const char* kFillerType = "E1";

// The sheets of one job against those of another: the same trays, the same
// sides with the same page types and pages, in the same order. A blank back
// side that only completes a sheet (untyped, of the filler type or of its
// front's type) counts as no side: a sorted job writes the last sheet's
// blank back, which the unsorted job leaves to the printer.
bool SameSheets(const std::vector<Sheet>& a, const std::vector<Sheet>& b) {
    auto sides = [](const Sheet& s) {
        std::vector<Side> out = s.sides;
        if (out.size() == 2 && out[1].pages.empty() &&
            (out[1].type.empty() || out[1].type == kFillerType || out[1].type == out[0].type))
            out.pop_back();
        return out;
    };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::vector<Side> x = sides(a[i]), y = sides(b[i]);
        if (a[i].tray != b[i].tray || x.size() != y.size()) return false;
        for (size_t k = 0; k < x.size(); ++k)
            if (!SameSide(x[k], y[k])) return false;
    }
    return true;
}

// Each cover and inserted sheet option, and a cover together with an
// inserted sheet, on the sheets of a job of `pages` pages.
std::vector<std::pair<std::string, std::vector<std::string>>> ReverseBinExtras(int pages) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const Extra& extra : kExtras) out.emplace_back(extra.label, extra.options(pages));
    auto both = [&](const char* label, std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        out.emplace_back(label, a);
    };
    both("FrontCoverPageAndTabSheet", {"--front-cover", "3:1"}, Insert(pages, 2));
    both("BlankFrontCoverAndPageFromTray", {"--front-cover", "3"}, Insert(pages, 1));
    both("FrontCoverPagesAndSeparator", {"--front-cover", "3:2"}, Insert(pages, 0));
    both("BlankBackCoverAndPageFromTray", {"--back-cover", "3"}, Insert(pages, 1));
    // A last sheet printed one-sided in a two-sided job (a cover or an
    // inserted sheet holding the last pages, its cells part-filled), then a
    // blank back cover from another tray.
    out.emplace_back("FrontCoverPageAndBlankBackCover",
                     std::vector<std::string>{"--front-cover", "1:1", "--back-cover", "2"});
    out.emplace_back("LastPagesFromTrayAndBlankBackCover",
                     std::vector<std::string>{"--insert", std::to_string(pages > 1 ? pages - 1 : 1) + ":1:1",
                                              "--back-cover", "2"});
    return out;
}

struct Layout {
    const char* label;
    std::vector<std::string> options;
};
const Layout kReverseLayouts[] = {
    {"Simplex", {}},
    {"DuplexLong", {"--duplex", "long"}},
    {"DuplexShort", {"--duplex", "short"}},
    {"TwoUp", {"--nup", "2"}},
    {"TwoUpDuplex", {"--nup", "2", "--duplex", "long"}},
    {"FourUp", {"--nup", "4"}},
    {"FourUpDuplex", {"--nup", "4", "--duplex", "long"}},
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.label; }

// One layout and one page count a test, so that the runs spread over the
// test processes.
class ReverseBinTest : public SheetsTest, public ::testing::WithParamInterface<std::tuple<Layout, int>> {};

// The reverse-stacking bin changes the order of the sheets, never what is on
// them: with every cover and inserted sheet the job prints the sheets of the
// same job on the normal bin, last to first, each from the same tray with
// the same pages and page types on its sides.
TEST_P(ReverseBinTest, PrintsTheNormalBinsSheetsReversed) {
    const auto& [layout, pages] = GetParam();
    for (const auto& [label, extra] : ReverseBinExtras(pages)) {
        SCOPED_TRACE(label + ", " + std::to_string(pages) + " pages");
        std::vector<std::string> options = layout.options;
        options.insert(options.end(), extra.begin(), extra.end());
        std::vector<Sheet> expected = Print(pages, options);
        std::reverse(expected.begin(), expected.end());
        options.insert(options.end(), {"--bin", "1"});
        const std::vector<Sheet> sheets = Print(pages, options);
        EXPECT_TRUE(SameSheets(sheets, expected)) << Show(sheets) << "\nwanted: " << Show(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReverseBinTest,
                         ::testing::Combine(::testing::ValuesIn(kReverseLayouts),
                                            ::testing::Values(1, 3, 4, 5, 6, 7, 8, 9)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "Pages";
                         });

// The printers that the sorted orders run on: the sample (two-sided,
// colour), a copy without a duplex unit and a monochrome copy.
struct PrinterVariant {
    const char* label;
    std::vector<std::pair<std::string, std::string>> edits;
    bool twoSided;
};
const PrinterVariant kVariants[] = {
    {"TwoSided", {}, true},
    {"OneSided", {{"*DuplexDevice: True", "*DuplexDevice: False"}}, false},
    {"Monochrome", {{"*ColorDevice: True", "*ColorDevice: False"}, {"*LanguageLevel: 5c", "*LanguageLevel: 5e"}}, true},
};

void PrintTo(const PrinterVariant& v, std::ostream* out) { *out << v.label; }

using SheetSides = std::vector<std::vector<std::vector<int>>>;  // per sheet, per side, its pages

// A sorted order on four pages: the sheets it prints, on a two-sided and on
// a one-sided printer ("refused" where it cannot print there). The speed
// and duplicate orders print two pages a side on one-sided sheets on
// either printer; only the booklets need both sides.
struct SortedOrder {
    const char* mode;
    SheetSides twoSided;
    SheetSides oneSided;
    bool refusedOneSided;
};
const SortedOrder kSortedOrders[] = {
    {"none", {{{1}}, {{2}}, {{3}}, {{4}}}, {{{1}}, {{2}}, {{3}}, {{4}}}, false},
    {"speed", {{{1, 3}}, {{2, 4}}}, {{{1, 3}}, {{2, 4}}}, false},
    {"duplicate", {{{1, 1}}, {{2, 2}}, {{3, 3}}, {{4, 4}}}, {{{1, 1}}, {{2, 2}}, {{3, 3}}, {{4, 4}}}, false},
    {"booklet", {{{2, 3}, {4, 1}}}, {}, true},
    {"sheet-booklet", {{{4, 1}, {2, 3}}}, {}, true},
};

class SortedOrdersTest : public VarnoHostTest, public ::testing::WithParamInterface<PrinterVariant> {};

// Every sorted order prints the sheets it names on every printer and at
// every resolution: four marked pages, read back as sheets and sides.
TEST_P(SortedOrdersTest, PrintTheirSheetsOnEveryPrinter) {
    const PrinterVariant& variant = GetParam();
    const std::string pdd = WriteSample(Root() + "/variant", variant.edits);
    ASSERT_EQ(Varno({"install", "--pdd", pdd, "--printer", "Variant"}).status, 0);
    std::string script = "# marked pages\n";
    for (int k = 1; k <= 4; ++k) script += "page\ncomment PAGE-" + std::to_string(k) + "\n";
    for (const char* resolution : {"600x600", "300x300", "600x1200"}) {
        for (const SortedOrder& order : kSortedOrders) {
            SCOPED_TRACE(std::string(order.mode) + " at " + resolution);
            const std::string out = Root() + "/sorted.pcl";
            std::filesystem::remove(out);
            const VarnoResult r = PrintScript(script, Root() + "/four.vdoc", out,
                                              {"--sort", order.mode, "--resolution", resolution}, "Variant");
            if (!variant.twoSided && order.refusedOneSided) {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_FALSE(std::filesystem::exists(out));
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.err.empty()) << r.err;
            const PdlParse parse = ParsePdl(ReadTextFile(out));
            ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
            const std::vector<Sheet> sheets = ReadSheets(parse);
            SheetSides sides;
            for (const Sheet& sheet : sheets) sides.push_back(SidePages(sheet));
            EXPECT_EQ(sides, variant.twoSided ? order.twoSided : order.oneSided) << Show(sheets);
            if (!variant.twoSided) {
                for (const PdlToken& t : parse.tokens)
                    EXPECT_FALSE(t.kind == PdlKind::PclEsc && t.name == "&lS" && t.value != "0")
                        << "a duplex command: " << Show(sheets);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SortedOrdersTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vn::test
