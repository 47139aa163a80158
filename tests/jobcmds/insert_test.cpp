// Inserted sheets and covers: the print-method tables, the insert list's
// sort and search, and whole jobs through the job library's entry points
// with a plug-in that announces inserted pages.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <numeric>
#include <sstream>
#include <utility>

#include "graphics/pcl/layout.h"
#include "job/compose.h"
#include "job/insert.h"
#include "jobcmds_support.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"

namespace vn::test {
namespace {

using vn::job::BackCoverPrintMethod;
using vn::job::CoverPrintMethod;
using vn::job::InsertPrintMethod;

TEST(PrintMethods, CoversInsertsAndBackCovers) {
    struct Row {
        LONG value;
        LONG method[2];  // without and with the booklet flag
        BYTE code[2];
        BOOL backCover[2];
    };
    const Row covers[] = {
        {0, {0, 2}, {1, 4}, {FALSE, TRUE}},  {1, {1, 5}, {5, 8}, {FALSE, TRUE}},
        {2, {3, 3}, {9, 12}, {FALSE, FALSE}}, {3, {0, 2}, {14, 14}, {FALSE, TRUE}},
        {-1, {0, 2}, {14, 14}, {FALSE, TRUE}},
    };
    for (const Row& r : covers)
        for (int b = 0; b < 2; ++b) {
            const auto m = CoverPrintMethod(b, r.value);
            EXPECT_EQ(m.method, r.method[b]) << "cover " << r.value << " booklet " << b;
            EXPECT_EQ(m.code, r.code[b]) << "cover " << r.value << " booklet " << b;
            EXPECT_EQ(m.backCover, r.backCover[b]) << "cover " << r.value << " booklet " << b;
        }
    const Row inserts[] = {
        {0, {0, 4}, {3, 3}, {}}, {1, {1, 3}, {7, 11}, {}}, {2, {3, 3}, {11, 11}, {}},
        {3, {0, 4}, {14, 14}, {}}, {260, {0, 4}, {14, 14}, {}},
    };
    for (const Row& r : inserts)
        for (int b = 0; b < 2; ++b) {
            const auto m = InsertPrintMethod(b, r.value);
            EXPECT_EQ(m.method, r.method[b]) << "kind " << r.value << " booklet " << b;
            EXPECT_EQ(m.code, r.code[b]) << "kind " << r.value << " booklet " << b;
        }
    const Row backs[] = {
        {0, {0, 4}, {2, 2}, {}}, {1, {0, 4}, {6, 6}, {}}, {2, {4, 4}, {10, 10}, {}}, {3, {0, 4}, {14, 14}, {}},
    };
    for (const Row& r : backs)
        for (int b = 0; b < 2; ++b) {
            const auto m = BackCoverPrintMethod(b, r.value);
            EXPECT_EQ(m.method, r.method[b]) << "back " << r.value << " booklet " << b;
            EXPECT_EQ(m.code, r.code[b]) << "back " << r.value << " booklet " << b;
        }
}

// Entries as (page, method, tray); the tray tells equal entries apart.
std::vector<InsertPage> Entries(const std::vector<std::array<LONG, 3>>& list) {
    std::vector<InsertPage> out;
    for (const auto& [page, method, tray] : list) {
        InsertPage e{};
        e.page = page;
        e.method = method;
        e.tray = tray;
        out.push_back(e);
    }
    return out;
}
std::vector<LONG> Trays(const std::vector<InsertPage>& list) {
    std::vector<LONG> out;
    for (const InsertPage& e : list) out.push_back(e.tray);
    return out;
}

TEST(InsertSort, OrderOfTheProcedure) {
    struct Case {
        const char* label;
        std::vector<std::array<LONG, 3>> list;
        std::vector<LONG> trays;  // the order worked out by hand
    };
    const Case cases[] = {
        // Pivot (1,0) from the middle; both entries above method 1 go
        // before it, method 1 after; the two high ones then exchange.
        {"OnePageMixed", {{1, 2, 0}, {1, 0, 1}, {1, 1, 2}, {1, 5, 3}}, {0, 3, 1, 2}},
        {"TwoPagesMixed", {{2, 4, 0}, {1, 3, 1}, {2, 0, 2}, {1, 1, 3}, {2, 1, 4}}, {3, 1, 0, 2, 4}},
        {"Sorted", {{1, 0, 0}, {2, 1, 1}, {3, 0, 2}, {4, 3, 3}}, {0, 1, 2, 3}},
        {"Reversed", {{5, 0, 0}, {4, 0, 1}, {3, 0, 2}, {2, 0, 3}, {1, 0, 4}}, {4, 3, 2, 1, 0}},
        {"EqualPair", {{7, 1, 0}, {7, 1, 1}}, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<InsertPage> list = Entries(c.list);
        vn::job::qsort_settings(list.data(), static_cast<LONG>(list.size()));
        EXPECT_EQ(Trays(list), c.trays) << c.label;
    }
    // A list of one, or none, is left alone.
    std::vector<InsertPage> one = Entries({{3, 5, 9}});
    vn::job::qsort_settings(one.data(), 1);
    vn::job::qsort_settings(nullptr, 0);
    EXPECT_EQ(one[0].tray, 9);
}

// Equal entries leave one pending range behind per pivot: 25 of them
// already need more than 25 ranges, 60 far more.
TEST(InsertSort, LongRunsOfOnePage) {
    const std::pair<LONG, std::vector<LONG>> cases[] = {
        {25, {12, 0, 13, 2, 14, 4, 15, 6, 16, 8, 17, 10, 18, 1, 19, 5, 20, 9, 21, 3, 22, 11, 23, 7, 24}},
        {60, {29, 30, 1,  31, 3,  32, 5,  33, 7,  34, 9,  35, 11, 36, 13, 37, 15, 38, 17, 39,
              19, 40, 21, 41, 23, 42, 25, 43, 27, 44, 0,  45, 4,  46, 8,  47, 12, 48, 16, 49,
              20, 50, 24, 51, 28, 52, 6,  53, 14, 54, 22, 55, 2,  56, 18, 57, 10, 58, 26, 59}},
    };
    for (const auto& [count, trays] : cases) {
        std::vector<std::array<LONG, 3>> list;
        for (LONG i = 0; i < count; ++i) list.push_back({1, 0, i});
        std::vector<InsertPage> entries = Entries(list);
        vn::job::qsort_settings(entries.data(), count);
        EXPECT_EQ(Trays(entries), trays) << count;
    }
}

TEST(InsertCursor, WalksForwardAndStopsAtTheEnd) {
    _UMPDDATA* job = CreateUMPDDev();
    ASSERT_NE(job, nullptr);
    const std::vector<InsertPage> list = Entries({{2, 0, 0}, {2, 1, 1}, {5, 3, 2}, {9, 0, 3}});
    auto* entries = static_cast<InsertPage*>(vn::AllocLocked(list.size() * sizeof(InsertPage)));
    ASSERT_NE(entries, nullptr);
    std::copy(list.begin(), list.end(), entries);
    job->inserts.entries = entries;
    job->inserts.count = 4;
    job->inserts.cursor = 0;
    struct Step {
        LONG page;
        LONG found;  // index of the entry returned, -1 none
        LONG cursor;
    };
    const Step steps[] = {
        {1, -1, 0},  // before the first entry
        {2, 0, 0},   {2, 0, 0},  // at it, again
        {3, -1, 2},  // between: the cursor moves to the next page's entry
        {5, 2, 2},   {4, -1, 2},  // an earlier page than the cursor's is not found
        {9, 3, 3},   {10, -1, -1},  // beyond the last entry
        {9, -1, -1},  // exhausted: nothing is found again
    };
    for (const Step& s : steps) {
        InsertPage* e = GetInsertPage(job, s.page);
        EXPECT_EQ(e, s.found < 0 ? nullptr : entries + s.found) << "page " << s.page;
        EXPECT_EQ(job->inserts.cursor, s.cursor) << "page " << s.page;
    }
    job->currentInsert = entries + 1;
    vn::job::ReleaseInsertList(job);
    EXPECT_EQ(job->inserts.entries, nullptr);
    EXPECT_EQ(job->currentInsert, nullptr) << "an entry of the freed list is no longer current";
    EXPECT_EQ(job->inserts.count, 0);
    EXPECT_EQ(job->inserts.cursor, -1);
    EXPECT_EQ(GetInsertPage(job, 2), nullptr) << "no devmode: no list to read";
    EXPECT_EQ(GetInsertPage(nullptr, 2), nullptr);
    vn::job::ReleaseInsertList(nullptr);
    ClearInsertPages(nullptr);
    FreeUMPDDev(job);
}

TEST(InsertExports, ResolveByTheirDecoratedNames) {
    const HMODULE spool = LoadLibraryW(vn::FromUtf8(std::string(VN_BIN_DIR) + "/Varnospool.so").c_str());
    ASSERT_NE(spool, 0u);
    using Clear = void (*)(InsertList*);
    using Read = InsertPage* (*)(_UMPDDATA*);
    using Get = InsertPage* (*)(_UMPDDATA*, LONG);
    auto clear = reinterpret_cast<Clear>(GetProcAddress(spool, "_ClearInsertPages@4"));
    auto read = reinterpret_cast<Read>(GetProcAddress(spool, "_ReadInsertPages@4"));
    auto get = reinterpret_cast<Get>(GetProcAddress(spool, "_GetInsertPage@8"));
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(get, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(get), reinterpret_cast<void*>(&GetInsertPage)) << "the library's own copy";
    clear(nullptr);
    EXPECT_EQ(read(nullptr), nullptr);
    EXPECT_EQ(get(nullptr, 1), nullptr);
}

// The clearing export takes the insert list itself, as a plug-in holding a
// list hands it over: its entries are freed and it reads empty; the bytes
// around it are left alone (the list lies at the start of a zeroed block, so
// a function that took it for a job record would change nothing of it).
TEST(InsertExports, ClearTakesTheInsertList) {
    const HMODULE spool = LoadLibraryW(vn::FromUtf8(std::string(VN_BIN_DIR) + "/Varnospool.so").c_str());
    ASSERT_NE(spool, 0u);
    auto clear = reinterpret_cast<void (*)(InsertList*)>(GetProcAddress(spool, "_ClearInsertPages@4"));
    ASSERT_NE(clear, nullptr);
    std::vector<BYTE> block(sizeof(_UMPDDATA) + 64, 0);
    auto* list = reinterpret_cast<InsertList*>(block.data());
    list->entries = static_cast<InsertPage*>(vn::AllocLocked(3 * sizeof(InsertPage)));
    ASSERT_NE(list->entries, nullptr);
    const HGLOBAL entries = GlobalHandle(list->entries);
    list->count = 3;
    list->cursor = 1;
    block[sizeof(InsertList)] = 0x5A;  // just behind the list
    clear(list);
    EXPECT_EQ(list->entries, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->cursor, -1);
    EXPECT_EQ(block[sizeof(InsertList)], 0x5A);
    EXPECT_EQ(GlobalSize(entries), 0u) << "the entries' block is freed";
}

// Whole jobs with inserted sheets. A page's data is its number as text; the
// trace shows what the printer is told, in order: "T4" tray code 4, "S2"
// duplex mode 2, a page type by its PDD code ("P31"), a page's text, and
// "|" for every page eject.
class InsertJobTest : public SampleJobTest {
protected:
    void SetUp() override {
        SampleJobTest::SetUp();
        for (const char* v : {"VN_OEMREC_IPP", "VN_OEMREC_IPPCOUNT", "VN_OEMREC_COUNT", "VN_OEMREC_HOOKCALLS"})
            unsetenv(v);
        log_ = Root() + "/oemrec.log";
        setenv("VN_OEMREC_LOG", log_.c_str(), 1);
        plugIn_ = std::string(VN_INS_PLUGINS) + "/vntest_insrec.so";
    }
    void TearDown() override {
        unsetenv("VN_OEMREC_LOG");
        unsetenv("VN_OEMREC_IPP");
        unsetenv("VN_OEMREC_IPPCOUNT");
        SampleJobTest::TearDown();
    }

    // Prints pages through the job library; edit sets up the devmode. With
    // pagesPerSheet (or a sort mode) the graphics library's layout record
    // for it is sent.
    std::string Run(int pages, const std::function<void(DRIVERDEVMODE*)>& edit, WORD sortMode = 0,
                    LONG pagesPerSheet = 0, const std::function<void(PdevImage&, int)>& perPage = nullptr) {
        // Installed once: a copy over the loaded plug-in would break it.
        if (!printer_) printer_ = InstallSample();
        HANDLE printer = printer_;
        job_ = DrvSplStartDoc(printer, 1);
        EXPECT_NE(job_, nullptr);
        if (!job_) return "";
        PdevImage img = Image(printer);
        std::vector<BYTE> dm = DevmodeBytes(DMPDL_PCL5E);
        auto* d = reinterpret_cast<DRIVERDEVMODE*>(dm.data());
        if (edit) edit(d);
        d->wBooklet = sortMode;
        if (pagesPerSheet > 0) {
            // The layout as the graphics library makes it from the devmode.
            if (!sortMode) d->bNup = static_cast<BYTE>(pagesPerSheet);
            _UMPDDATA* rec = vn::job::JobRecordOf(job_);
            EXPECT_TRUE(SendImage(job_, img));
            EXPECT_TRUE(SendDevmode(job_, dm));
            rec->devmode->hPrinter = printer;
            EXPECT_TRUE(RetrieveDeviceInfo(rec->devmode, nullptr));
            InitSubPages(rec);
            img.layout = rec->layout;
            EXPECT_EQ(img.layout.pagesPerSheet, pagesPerSheet);
            // The graphics library reports its pages per sheet in the handle.
            job_->pagesPerSheet = img.layout.pagesPerSheet;
        }
        EXPECT_TRUE(SendImage(job_, img));
        EXPECT_TRUE(SendDevmode(job_, dm));
        for (int page = 0; page < pages; ++page) {
            EXPECT_TRUE(DrvSplStartPage(job_)) << page;
            img.pageCounter = page;
            if (perPage) perPage(img, page + 1);
            EXPECT_TRUE(SendImage(job_, img));
            EXPECT_TRUE(SendDevmode(job_, dm));
            const std::string data = "Page " + std::to_string(page + 1);
            EXPECT_TRUE(Send(job_, SPLREC_DATA, data.data(), data.size()));
            img.pageCounter = page + 1;
            EXPECT_TRUE(SendImage(job_, img));
            EXPECT_TRUE(SendDevmode(job_, dm));
            EXPECT_TRUE(DrvSplEndPage(job_));
        }
        DrvSplEndDoc(job_);
        DrvSplClose(job_);
        job_ = nullptr;
        const PdlParse parsed = ParsePdl(Take());
        EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
        return Trace(parsed.tokens);
    }

    static std::string Trace(const std::vector<PdlToken>& tokens) {
        std::string out;
        auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
        for (const PdlToken& t : tokens) {
            if (t.kind == PdlKind::PclEsc && t.name == "&lH") add("T" + t.value);
            if (t.kind == PdlKind::PclEsc && t.name == "&lS") add("S" + t.value);
            if (t.kind == PdlKind::PclEsc && t.name == "&nW") {
                const size_t at = t.data.find("INSERTION=");
                add("P" + (at == std::string::npos ? t.data : t.data.substr(at + 10)));
            }
            if (t.kind == PdlKind::PclText && t.name.rfind("Page ", 0) == 0) add(t.name.substr(5));
            if (t.kind == PdlKind::Control && t.name == "\f") add("|");
        }
        return out;
    }

    size_t PlugInAnswers() const {
        if (!std::filesystem::exists(log_)) return 0;
        const std::string text = ReadTextFile(log_);
        size_t n = 0;
        for (size_t at = 0; (at = text.find("GetIPPInfo", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    std::string log_;
    HANDLE printer_ = 0;
};

WORD Cover(WORD tray, WORD method) { return static_cast<WORD>(DMCOVER_ON | (method << 8) | tray); }

struct JobCase {
    const char* label;
    int pages;
    std::function<void(DRIVERDEVMODE*)> edit;
    const char* ipp;       // the plug-in's list, or NULL
    const char* ippCount;  // the count of its first answer, or NULL
    std::string expected;
    size_t answers;        // calls of the plug-in's enumeration
    LONG pagesPerSheet = 0;
    std::function<void(PdevImage&, int)> perPage = nullptr;
    bool emptyPlugIn = false;
};

class InsertJobs : public InsertJobTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(InsertJobs, Trace) {
    const JobCase& c = GetParam();
    if (c.ipp) setenv("VN_OEMREC_IPP", c.ipp, 1);
    if (c.ippCount) setenv("VN_OEMREC_IPPCOUNT", c.ippCount, 1);
    if (c.emptyPlugIn) plugIn_ = std::string(VN_INS_PLUGINS) + "/vntest_insempty.so";
    EXPECT_EQ(Run(c.pages, c.edit, 0, c.pagesPerSheet, c.perPage), c.expected);
    EXPECT_EQ(PlugInAnswers(), c.answers);
}

void Duplex(DRIVERDEVMODE* dm) { dm->dm.dmDuplex = 2; }
void DuplexInserts(DRIVERDEVMODE* dm) {
    dm->dm.dmDuplex = 2;
    dm->dwOptions |= DMOPT_INSERTED_PAGES;
}
void SimplexInserts(DRIVERDEVMODE* dm) { dm->dwOptions |= DMOPT_INSERTED_PAGES; }

// Tray codes of the sample: index 0 is 1, 1 is 4, 2 is 2, 3 is 5. Page
// types by the PDD: code 1 is "31", the others the default codes (3 "03",
// 5 "11", 7 "13", 11 "23", 13 "E1").
INSTANTIATE_TEST_SUITE_P(
    Jobs, InsertJobs,
    ::testing::Values(
        // A simplex sheet from the cover tray with a blank page, then the
        // duplex job from its own tray.
        JobCase{"FrontCoverMethod0", 2, [](DRIVERDEVMODE* dm) { Duplex(dm); dm->wFrontCover = Cover(1, 0); },
                nullptr, nullptr, "S0 T4 P31 | S2 T1 1 | 2 |", 0},
        // Page 1 itself prints simplex from the cover tray; page 2 starts a
        // duplex sheet.
        JobCase{"FrontCoverMethod1", 2, [](DRIVERDEVMODE* dm) { Duplex(dm); dm->wFrontCover = Cover(1, 1); },
                nullptr, nullptr, "S0 T4 P11 1 | S2 T1 2 |", 0},
        // Page 3: the separator sheet (kind 0) before the page printed
        // simplex from its own tray (kind 1), whatever the list's order;
        // page 4 starts a duplex sheet. Page 5 falls on a back side: the
        // sheet gets a blank back, then the tab sheet (kind 2) takes pages
        // 5 and 6 on both its sides.
        JobCase{"EveryKindDuplex", 6, DuplexInserts, "3:0:1 3:2:0 5:3:2", nullptr,
                "S2 T1 1 | 2 | S0 T2 P03 | T1 P13 3 | S2 4 | PE1 | T5 P23 5 | P23 6 |", 3},
        JobCase{"BackCover", 3, [](DRIVERDEVMODE* dm) { dm->wBackCover = Cover(3, 0); }, nullptr, nullptr,
                "S0 T1 1 | 2 | 3 | T5 P02 |", 0},
        // Count 0 still gives the first answer its entry; the second has no
        // room and the enumeration is ended (the second call).
        JobCase{"FirstAnswerCountZero", 4, SimplexInserts, "2:1:0 4:1:0", "0", "S0 T1 1 | T4 P03 | T1 2 | 3 | 4 |", 2},
        JobCase{"MoreThanTheCountAnnounced", 4, SimplexInserts, "2:1:0 3:1:0 4:1:0", "1",
                "S0 T1 1 | T4 P03 | T1 2 | T4 P03 | T1 3 | 4 |", 3},
        // No list can be had: nothing is inserted, and each search asks the
        // plug-in again (three a page).
        JobCase{"AbsurdCount", 3, SimplexInserts, "2:1:0", "4294967295", "S0 T1 1 | 2 | 3 |", 9},
        // Tray index 9 is no tray of the sample: tray 1, never "&l0H".
        JobCase{"TrayOutsideTheConfiguration", 2, SimplexInserts, "2:9:0", nullptr, "S0 T1 1 | P03 | 2 |", 1},
        JobCase{"PlugInWithoutTheEntry", 2, SimplexInserts, nullptr, nullptr, "S0 T1 1 | 2 |", 0, 0, nullptr, true},
        // Two pages a side. The tray that a page reports is the one the next
        // page starts with: page 3 starts the back side from tray 4, so the
        // sheet gets a blank back and page 3 a new sheet; page 6 on the
        // back's second cell comes from tray 1, so that back side is
        // completed with a blank sub-page and page 6 starts a new sheet.
        JobCase{"TwoUpTrayChangesOnTheBack", 8, Duplex, nullptr, nullptr,
                "S2 T1 1 2 | PE1 | T4 3 4 | 5 | T1 6 7 | 8 |", 0, 2,
                [](PdevImage& img, int page) {
                    img.layout.sel.v[PSI_TraySelect] = page >= 2 && page <= 4 ? 4 : 1;
                }}),
    [](const auto& info) { return std::string(info.param.label); });

// A sorted booklet with a front cover and a back cover that prints the last
// page (sort bit 0x8000): the booklet's sheets are those of the booklet
// without covers, every page prints once, the back cover is the sheet that
// holds the last page (tray 5, code 6 on both its sides) and a blank front
// cover is a simplex sheet of its own (code 4) beside the outer sheet.
//
// Six pages, worked by hand: the booklet without covers is 4 5 | 6 3 and
// 2 - | - 1 (Booklet6 of the host tests); page 6 is on the first sheet,
// which takes the back cover's tray and page type. The blank cover goes in
// before the outer sheet, and the reversal of the sheets puts it last. With
// cover method 1 the outer sheet, which holds page 1, is the front cover
// (tray 4, code 8).
TEST_F(InsertJobTest, SortedBookletWithBothCovers) {
    struct Case {
        WORD coverMethod;
        int pages;
        const char* coverCode;  // page type of the front cover's sides
        size_t coverSides;
        const char* trace;      // when worked out by hand
    };
    const Case cases[] = {
        // One sheet holds all four pages: it is the back cover.
        {0, 4, "P04", 1, "S2 T5 P12 2 3 | P12 4 1 | S0 T4 P04 |"},
        {0, 5, "P04", 1, nullptr},
        {0, 6, "P04", 1, "S2 T5 P12 4 5 | P12 6 3 | S2 T1 2 | 1 | S0 T4 P04 |"},
        {1, 6, "P14", 2, "S2 T5 P12 4 5 | P12 6 3 | S2 T4 P14 2 | P14 1 |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.coverMethod) + " " + std::to_string(c.pages));
        const std::string trace = Run(c.pages,
                                      [&](DRIVERDEVMODE* dm) {
                                          dm->dm.dmDuplex = 2;
                                          dm->wFrontCover = Cover(1, c.coverMethod);
                                          dm->wBackCover = Cover(3, 1);
                                      },
                                      1, 2);
        std::vector<int> printed;
        size_t coverSides = 0;
        std::istringstream words(trace);
        for (std::string w; words >> w;) {
            if (std::isdigit(static_cast<unsigned char>(w[0]))) printed.push_back(std::stoi(w));
            coverSides += w == c.coverCode;
        }
        std::sort(printed.begin(), printed.end());
        std::vector<int> all(c.pages);
        std::iota(all.begin(), all.end(), 1);
        EXPECT_EQ(printed, all) << trace;
        EXPECT_EQ(coverSides, c.coverSides) << trace;
        if (c.trace) {
            EXPECT_EQ(trace, c.trace);
        }
    }
}

}  // namespace
}  // namespace vn::test
