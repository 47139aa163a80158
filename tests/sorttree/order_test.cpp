// Page order: the translators, the cycle walk and the sheet order of whole
// recorded jobs in every sort mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "job/sorter.h"
#include "memory_io.h"
#include "vnplat/memory.h"

using namespace vn::job;
using vn::test::Record;
using vn::test::Recording;
using vn::test::RecordPlan;

namespace {

std::vector<LONG> Map(SortTranslator xlt, LONG n) {
    std::vector<LONG> v;
    for (LONG i = 0; i < n; ++i) v.push_back(xlt(i, n));
    return v;
}

TEST(Translators, MapIndicesAsWorkedOutByHand) {
    using V = std::vector<LONG>;
    EXPECT_EQ(Map(ReverseXlt, 3), (V{2, 1, 0}));
    EXPECT_EQ(Map(BookletXlt, 4), (V{0, 2, 3, 1}));
    EXPECT_EQ(Map(BookletXlt, 8), (V{0, 2, 4, 6, 7, 5, 3, 1}));
    EXPECT_EQ(Map(SpeedPrintXlt, 4), (V{0, 2, 1, 3}));
    EXPECT_EQ(Map(SpeedPrintXlt, 8), (V{0, 2, 4, 6, 1, 3, 5, 7}));
    EXPECT_EQ(Map(SwapFrontSubPagesXlt, 2), (V{1, 0}));
    EXPECT_EQ(Map(SwapFrontSubPagesXlt, 4), (V{1, 0, 2, 3}));
    EXPECT_EQ(Map(SwapBackSubPagesXlt, 4), (V{0, 1, 3, 2}));
    // Odd counts stay in range: the middle item joins the front half.
    EXPECT_EQ(Map(BookletXlt, 5), (V{0, 2, 4, 3, 1}));
    EXPECT_EQ(Map(SpeedPrintXlt, 5), (V{0, 2, 4, 1, 3}));
    EXPECT_EQ(Map(SwapBackSubPagesXlt, 3), (V{0, 2, 1}));
    EXPECT_EQ(Map(SwapBackSubPagesXlt, 5), (V{0, 1, 4, 3, 2}));
    EXPECT_EQ(Map(SwapFrontSubPagesXlt, 3), (V{0, 1, 2}));
}

TEST(Translators, EveryOneIsAPermutationForEveryCount) {
    for (SortTranslator xlt : {ReverseXlt, BookletXlt, SpeedPrintXlt, SwapFrontSubPagesXlt, SwapBackSubPagesXlt}) {
        for (LONG n = 1; n <= 33; ++n) {
            std::vector<LONG> v = Map(xlt, n);
            std::sort(v.begin(), v.end());
            for (LONG i = 0; i < n; ++i) ASSERT_EQ(v[i], i) << "n " << n;
        }
    }
}

// The sequence of page headers "P<q>", sub-pages "S<k>" and offset
// registrations "O<n>" in a played-back stream.
std::vector<std::string> Sequence(const std::string& out) {
    std::vector<std::string> seq;
    for (size_t i = 0; i < out.size(); ++i) {
        const char* kinds[][2] = {{"{P", "P"}, {"(S", "S"}, {"<O", "O"}};
        for (auto& k : kinds) {
            if (out.compare(i, 2, k[0]) == 0 && i + 2 < out.size() && isdigit(static_cast<unsigned char>(out[i + 2])))
                seq.push_back(k[1] + std::to_string(std::stoi(out.substr(i + 2))));
        }
    }
    return seq;
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

std::string Play(const RecordPlan& plan, DWORD sortWord, Recording* keep = nullptr) {
    Recording rec = Record(plan);
    const size_t live = VnGlobalLiveCount();
    EXPECT_EQ(PlaySortedJob(rec.io, sortWord, rec.sheets, plan.pagesPerSheet), SORTPLAY_OK);
    EXPECT_EQ(VnGlobalLiveCount(), live);
    EXPECT_FALSE(rec.io.badRange);
    std::string seq = Join(Sequence(rec.io.out));
    if (keep) *keep = rec;
    return seq;
}

struct OrderCase {
    const char* name;
    RecordPlan plan;
    DWORD sortWord;
    const char* order;
};

// Worked out by hand from the modes' descriptions.
const OrderCase kOrders[] = {
    // Eight pages two-up on two duplex sheets: sides 0 7 1 6 2 5 3 4, then
    // the front of each sheet swapped: front 7 0, back 1 6; front 5 2, back 3 4.
    {"Booklet8", {.pages = 8, .pagesPerSheet = 2, .duplex = true}, 1,
     "P0 S7 O1 S0 O2 P1 S1 O3 S6 O4 P2 S5 O1 S2 O2 P3 S3 O3 S4 O4"},
    // Speed print: 0 4 1 5 2 6 3 7, then the back of each sheet swapped.
    {"SpeedPrint8", {.pages = 8, .pagesPerSheet = 2, .duplex = true}, 3,
     "P0 S0 O1 S4 O2 P1 S5 O3 S1 O4 P2 S2 O1 S6 O2 P3 S7 O3 S3 O4"},
    // One sheet per list: each sheet is a booklet of its own four sides.
    {"BookletPerSheet8", {.pages = 8, .pagesPerSheet = 2, .duplex = true}, 4,
     "P0 S3 O1 S0 O2 P1 S1 O3 S2 O4 P2 S7 O1 S4 O2 P3 S5 O3 S6 O4"},
    // An odd count: five sides over a sheet list (0 4 1 3 2), the first
    // sheet's front swapped.
    {"Booklet5", {.pages = 5, .pagesPerSheet = 2, .duplex = true}, 1,
     "P0 S4 O1 S0 O2 P1 S1 O3 S3 O4 P2 S2 O1"},
    // Each page's second side becomes a copy of its first.
    {"Duplicate4", {.pages = 4, .pagesPerSheet = 2, .duplex = true}, 2,
     "P0 S0 O1 S0 O2 P1 S2 O3 S2 O4"},
    {"DuplicateOneSidedPage", {.pages = 3, .pagesPerSheet = 1}, 2, "P0 S0 O1 P1 S1 O1 P2 S2 O1"},
    // Reverse sheet order; pages go with their sheets.
    {"Reverse3", {.pages = 3}, 0x800, "P2 S2 O1 P1 S1 O1 P0 S0 O1"},
    {"ReverseOneSheet", {.pages = 2, .duplex = true}, 0x800, "P0 S0 O1 P1 S1 O2"},
    // Front and back contents exchanged; page headers stay.
    {"SwapSides4", {.pages = 4, .duplex = true}, 0x400, "P0 S1 O1 P1 S0 O2 P2 S3 O1 P3 S2 O2"},
    // Back cover: the last (cover) sheet receives the page before it, which
    // leaves the job with its sheet.
    {"BackCoverSimplex", {.pages = 4}, 0x8000, "P0 S0 O1 P1 S1 O1 P3 S2 O1"},
    {"BackCoverDuplex", {.pages = 8, .pagesPerSheet = 2, .duplex = true}, 0x8000,
     "P2 S0 O1 S1 O2 P3 S2 O3 S3 O4"},
    {"BackCoverSingleSheet", {.pages = 2, .duplex = true}, 0x8000, "P0 S0 O1 P1 S1 O2"},
    // Booklet then reversed sheets.
    {"BookletReversed8", {.pages = 8, .pagesPerSheet = 2, .duplex = true}, 0x801,
     "P2 S5 O1 S2 O2 P3 S3 O3 S4 O4 P0 S7 O1 S0 O2 P1 S1 O3 S6 O4"},
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class PageOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PageOrder, MatchesTheOrderWorkedOutByHand) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(Play(c.plan, c.sortWord), c.order);
}

INSTANTIATE_TEST_SUITE_P(Modes, PageOrder, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A plain model of the same orders over flat lists: positions stay, side
// contents move; every sheet of a list, page of a sheet, side of a page.

struct MPage {
    int q;
    std::vector<std::vector<int>> sides;  // sub-pages of each side; empty: no contents
    bool hasContents = true;
};
using MSheet = std::vector<MPage>;
using MList = std::vector<MSheet>;

std::vector<MList> Model(const RecordPlan& plan, DWORD mode) {
    const int pps = plan.pagesPerSheet;
    const int perSide = std::max(1, (pps + 1) / 2);
    std::vector<MPage> pages;
    for (int k = 0; k < plan.pages; ++k) {
        if (k % pps == 0) pages.push_back({k / pps, {}});
        auto& sides = pages.back().sides;
        if (sides.empty() || static_cast<int>(sides.back().size()) == perSide) sides.push_back({});
        sides.back().push_back(k);
    }
    std::vector<MSheet> sheets;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!plan.duplex || i % 2 == 0) sheets.push_back({});
        sheets.back().push_back(pages[i]);
    }
    std::vector<MList> lists;
    if (mode == SORTMODE_BOOKLET_SINGLE) {
        for (auto& s : sheets) lists.push_back({s});
    } else if (!sheets.empty()) {
        lists.push_back(sheets);
    }
    return lists;
}

// Scatter: the side at place j moves to place xlt(j, n).
void Permute(std::vector<std::vector<int>*> places, SortTranslator xlt) {
    const LONG n = static_cast<LONG>(places.size());
    std::vector<std::vector<int>> old;
    for (auto* p : places) old.push_back(*p);
    for (LONG j = 0; j < n; ++j) *places[xlt(j, n)] = old[j];
}

std::vector<std::vector<int>*> Sides(MSheet& sheet) {
    std::vector<std::vector<int>*> v;
    for (auto& page : sheet)
        if (page.hasContents)
            for (auto& side : page.sides) v.push_back(&side);
    return v;
}

std::string Expected(const RecordPlan& plan, DWORD sortWord) {
    const DWORD mode = sortWord & 0xFF;
    std::vector<MList> lists = Model(plan, mode);
    if (sortWord & 0x8000) {
        std::vector<std::pair<size_t, size_t>> at;  // (list, sheet) of every sheet
        for (size_t l = 0; l < lists.size(); ++l)
            for (size_t s = 0; s < lists[l].size(); ++s) at.push_back({l, s});
        if (!at.empty()) {
            MSheet& last = lists[at.back().first][at.back().second];
            int free = static_cast<int>(last.size());
            std::vector<std::pair<size_t, size_t>> gone;
            for (int s = static_cast<int>(at.size()) - 2; free > 0 && s >= 0; --s) {
                MSheet& prev = lists[at[s].first][at[s].second];
                int k = static_cast<int>(prev.size());
                for (; free > 0 && k > 0; --k) {
                    last[free - 1].sides = prev[k - 1].sides;
                    prev[k - 1].hasContents = false;
                    --free;
                }
                if (k == 0) gone.push_back(at[s]);
            }
            for (auto& g : gone) lists[g.first].erase(lists[g.first].begin() + g.second);
        }
    }
    auto eachList = [&](SortTranslator outer, SortTranslator inner) {
        for (auto& list : lists) {
            std::vector<std::vector<int>*> all;
            for (auto& sheet : list)
                for (auto* s : Sides(sheet)) all.push_back(s);
            Permute(all, outer);
        }
        for (auto& list : lists)
            for (auto& sheet : list) Permute(Sides(sheet), inner);
    };
    if (mode == 1 || mode == 4) eachList(BookletXlt, SwapFrontSubPagesXlt);
    if (mode == 3) eachList(SpeedPrintXlt, SwapBackSubPagesXlt);
    if (mode == 2)
        for (auto& list : lists)
            for (auto& sheet : list)
                for (auto& page : sheet)
                    if (page.hasContents && page.sides.size() == 2) page.sides[1] = page.sides[0];
    if (sortWord & 0x400) {
        for (auto& list : lists) {
            for (auto& sheet : list) {
                std::vector<MPage*> with;
                for (auto& page : sheet)
                    if (page.hasContents) with.push_back(&page);
                for (size_t a = 0, b = with.size(); a + 1 < b; ++a, --b) std::swap(with[a]->sides, with[b - 1]->sides);
            }
        }
    }
    if (sortWord & 0x800)
        for (auto& list : lists) std::reverse(list.begin(), list.end());
    std::vector<std::string> seq;
    for (auto& list : lists) {
        for (auto& sheet : list) {
            int place = 0;
            for (auto& page : sheet) {
                seq.push_back("P" + std::to_string(page.q));
                if (!page.hasContents) continue;
                for (auto& side : page.sides) {
                    for (int k : side) {
                        seq.push_back("S" + std::to_string(k));
                        seq.push_back("O" + std::to_string(++place));
                    }
                }
            }
        }
    }
    return Join(seq);
}

TEST(PageOrderSweep, EveryModeAndBitForOneToSixteenPages) {
    const DWORD words[] = {1, 2, 3, 4, 0x400, 0x800, 0x8000, 0x401, 0x803, 0x8001, 0x8C04};
    for (DWORD word : words) {
        for (int pps : {1, 2, 4}) {
            for (bool duplex : {false, true}) {
                for (int pages = 1; pages <= 16; ++pages) {
                    const RecordPlan plan{.pages = pages, .pagesPerSheet = pps, .duplex = duplex};
                    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << word << std::dec << " pps " << pps
                                                    << " duplex " << duplex << " pages " << pages);
                    Recording rec;
                    const std::string played = Play(plan, word, &rec);
                    ASSERT_EQ(played, Expected(plan, word));
                    // Every recorded page once, but for the copies of mode 2
                    // and the cover sheet's own contents.
                    std::map<int, int> seen;
                    for (int k : vn::test::Tokens(rec.io.out, "(S")) ++seen[k];
                    if ((word & 0xFF) != 2 && !(word & 0x8000)) {
                        ASSERT_EQ(seen.size(), static_cast<size_t>(pages));
                        for (auto& [k, n] : seen) ASSERT_EQ(n, 1) << "page " << k;
                    }
                    // Each page's plug-in header output stays in front of it,
                    // and the job ends as an unsorted one does.
                    for (int q : vn::test::Tokens(rec.io.out, "{P")) {
                        const std::string mark = "[H" + std::to_string(q) + "]{P" + std::to_string(q) + "}";
                        ASSERT_NE(rec.io.out.find(mark), std::string::npos) << mark;
                    }
                    const std::string tail = "{DOCFTR}PJLFTR\x1b%-12345X";
                    ASSERT_EQ(rec.io.out.substr(rec.io.out.size() - tail.size()), tail);
                }
            }
        }
    }
}

// Mode 2 copies on purpose: in a two-sided page the first side appears twice.
TEST(PageOrderSweep, DuplicateCopiesOnlyTheFirstSide) {
    Recording rec;
    Play({.pages = 6, .pagesPerSheet = 2}, 2, &rec);
    EXPECT_EQ(vn::test::Tokens(rec.io.out, "(S"), (std::vector<int>{0, 0, 2, 2, 4, 4}));
}

TEST(Sorter, WalkEndsForATranslatorThatIsNoPermutation) {
    Recording rec = Record({.pages = 6, .pagesPerSheet = 2, .duplex = true});
    const size_t live = VnGlobalLiveCount();
    {
        CSortDoc doc(rec.sheets, 2, rec.sheets);
        ASSERT_TRUE(doc.Read(rec.io));
        CSorter sorter(&doc);
        // Out of range, and a cycle that never comes back to its start.
        sorter.ReorderByLevel(LEVEL_SHEETLIST, LEVEL_SIDELIST, [](LONG, LONG n) { return n; }, SwapXfer);
        sorter.ReorderByLevel(LEVEL_SHEETLIST, LEVEL_SIDELIST, [](LONG i, LONG) { return i == 0 ? 1 : 2; }, SwapXfer);
        EXPECT_EQ(doc.CountItems(4, TRUE), 6);
        ASSERT_TRUE(doc.Write(rec.io));
    }
    EXPECT_EQ(VnGlobalLiveCount(), live);
    std::vector<int> subs = vn::test::Tokens(rec.io.out, "(S");
    std::sort(subs.begin(), subs.end());
    EXPECT_EQ(subs, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A sheet that counts the calls the walks of its owner make on it.
struct CountedSheet : CSheet {
    static inline long calls = 0;
    CTag* GetSet(int depth, LONG* index, CTag* item, BOOL get) override {
        ++calls;
        return CSheet::GetSet(depth, index, item, get);
    }
};

// n sheets numbered by their offsets 0..n - 1 in a sheet list.
void FillList(CSheetList& list, LONG n) {
    ASSERT_TRUE(list.CContainerTag::Init(static_cast<DWORD>(n)));
    for (LONG j = 0; j < n; ++j) {
        auto* sheet = new CountedSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->CTag::Init(nullptr, static_cast<DWORD>(j), 0);
        ASSERT_NE(list.Insert(sheet), nullptr);
    }
}

TEST(Sorter, ReorderReachesEachItemAFewTimesNotOncePerMove) {
    // A long job's sheets: each transfer finding its items by walking the
    // list from the start made the order cost n * n visits.
    constexpr LONG n = 3000;
    for (SortTranslator xlt : {BookletXlt, SpeedPrintXlt, ReverseXlt}) {
        const size_t live = VnGlobalLiveCount();
        {
            CSheetList list;
            FillList(list, n);
            CountedSheet::calls = 0;
            CSorter(nullptr).Reorder(&list, 0, xlt, SwapXfer);
            EXPECT_LE(CountedSheet::calls, 4 * n);
            for (LONG j = 0; j < n; ++j) ASSERT_EQ(list.GetItem(DWORD(xlt(j, n)))->GetOffset(), DWORD(j)) << j;
            // The index is gone with the reorder: numbers are counted anew.
            EXPECT_EQ(list.GetItem(0, n - 1), list.GetItem(DWORD(n - 1)));
        }
        EXPECT_EQ(VnGlobalLiveCount(), live);
    }
}

TEST(ItemIndex, ChangesToTheSlotsDetachItSoNumbersFollowTheWalk) {
    // Taking an item out moves every later one down a number, as the walk
    // counts them.
    const struct {
        const char* name;
        CTag* (*change)(CSheetList& list);  // the second item, taken out
    } kChanges[] = {
        {"NullStored", [](CSheetList& list) { return list.SetItem(0, 1, nullptr); }},
        {"Detached", [](CSheetList& list) { return list.Detach(list.GetItem(DWORD{1})); }},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        CSheetList list;
        FillList(list, 4);
        CTag* second = list.GetItem(DWORD{1});
        CItemIndex index(&list, 0);
        ASSERT_TRUE(index.Attached());
        ASSERT_EQ(list.GetItem(0, 1), second);
        CTag* out = c.change(list);
        EXPECT_EQ(out, second);
        delete out;
        EXPECT_FALSE(index.Attached());
        EXPECT_EQ(list.GetItem(0, 1)->GetOffset(), 2u);
        EXPECT_EQ(list.CountItems(0, TRUE), 3);
    }
}

}  // namespace
