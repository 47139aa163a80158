// Device capabilities and the queued-job check.
#include <cstdint>
#include <filesystem>
#include <iterator>

#include "iface_support.h"

namespace vn::test {
namespace {

// Exercises DrvDeviceCapabilities and DevQueryPrintEx on printers installed by the IfaceTest
// fixture. The capability tests ask for counts, lists and single values, first with the driver
// answering, then with a recording plug-in that answers instead or refuses its configuration; that
// plug-in is steered by an environment variable and leaves its calls in a log. The query tests
// start from a valid devmode, edit a few fields and check both the reason code of
// CheckDevModeFields and the yes or no of DevQueryPrintEx.
constexpr BYTE kFill = 0xCD;
constexpr size_t kGuard = 64;
// -1 as a DWORD, the answer for a capability that is not supported or cannot be given. It differs
// from 0, which is a real answer such as no duplex unit.
constexpr DWORD kNone = 0xFFFFFFFFu;

// A list capability asked for as an application does: the count with no
// buffer, then the list into a buffer of that many elements, which must not
// be written past.
struct ListCase {
    WORD index;
    // Fixed size of one list element: 128 bytes are 64 UTF-16 units of a paper name, 8 bytes a
    // pair of LONGs.
    size_t elementBytes;
};

class CapsTest : public IfaceTest {
protected:
    // Asks as printer name_, with no buffer and no devmode unless the test gives them, which
    // leaves the printer's own defaults to decide.
    DWORD Caps(HANDLE h, DWORD index, void* out = nullptr, DEVMODEW* dm = nullptr) {
        return DrvDeviceCapabilities(h, name_.data(), index, out, dm);
    }
    // Makes both calls of the count-then-fill protocol and returns exactly the announced bytes.
    // The second call must repeat the first count, or the buffer was sized for a different list.
    std::vector<BYTE> AskList(HANDLE h, const ListCase& c, DWORD* count) {
        *count = Caps(h, c.index);
        // Without this exit -1 would be taken as a count of over four billion elements.
        if (*count == kNone) return {};
        const size_t bytes = static_cast<size_t>(*count) * c.elementBytes;
        std::vector<BYTE> buffer(bytes + kGuard, kFill);
        EXPECT_EQ(Caps(h, c.index, buffer.data()), *count) << c.index;
        for (size_t i = bytes; i < buffer.size(); ++i)
            if (buffer[i] != kFill) {
                ADD_FAILURE() << "capability " << c.index << " wrote past its answer at byte " << i;
                break;
            }
        buffer.resize(bytes);
        return buffer;
    }
    std::u16string name_ = u"P1";
};

template <class T>
T At(const std::vector<BYTE>& b, size_t i) {
    T v{};
    // Copying the bytes avoids alignment and aliasing trouble. The index counts elements of T, so
    // in a list of LONG pairs element 2 is the first value of the second pair.
    std::memcpy(&v, b.data() + i * sizeof(T), sizeof(T));
    return v;
}

std::u16string Slot(const std::vector<BYTE>& b, size_t i, size_t chars) {
    const auto* p = reinterpret_cast<const char16_t*>(b.data()) + i * chars;
    // A name that fills its slot has no terminator, so the search also stops at the slot's end.
    size_t n = 0;
    while (n < chars && p[n]) ++n;
    return std::u16string(p, n);
}

TEST_F(CapsTest, ListsOfTheSamplePrinter) {
    HANDLE h = Install(Model::Sample);
    const ListCase lists[] = {{DC_PAPERS, 2},           {DC_PAPERSIZE, 8}, {DC_PAPERNAMES, 128},
                              {DC_MEDIAREADY, 128},     {DC_BINS, 2},      {DC_BINNAMES, 48},
                              {DC_ENUMRESOLUTIONS, 8},  {DC_NUP, 4}};
    std::vector<std::vector<BYTE>> answers;
    std::vector<DWORD> counts;
    for (const ListCase& c : lists) {
        DWORD n = 0;
        answers.push_back(AskList(h, c, &n));
        counts.push_back(n);
    }
    // References are bound after the last push_back, since growing the vector would leave earlier
    // ones dangling.
    const std::vector<BYTE>&papers = answers[0], &sizes = answers[1], &names = answers[2], &ready = answers[3],
                         &bins = answers[4], &binNames = answers[5], &res = answers[6], &nup = answers[7];
    ASSERT_EQ(counts[0], 6u);
    for (int i : {1, 2, 3}) EXPECT_EQ(counts[i], 6u) << i;
    // The order matters as well as the set: sizes and names below are read by the same positions.
    const WORD ids[] = {1, 9, 5, 257, 256, 258};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(At<WORD>(papers, i), ids[i]) << i;
    // Letter in 0.1 mm, and A4.
    EXPECT_EQ(At<LONG>(sizes, 0), 2159);
    EXPECT_EQ(At<LONG>(sizes, 1), 2794);
    EXPECT_EQ(At<LONG>(sizes, 2), 2099);
    EXPECT_EQ(At<LONG>(sizes, 3), 2970);
    EXPECT_EQ(Slot(names, 0, 64), u"US Letter");
    EXPECT_EQ(Slot(names, 5, 64), u"User Defined");
    EXPECT_EQ(ready, names);

    ASSERT_EQ(counts[4], 4u);
    ASSERT_EQ(counts[5], 4u);
    EXPECT_EQ(At<WORD>(bins, 0), 1);
    EXPECT_EQ(At<WORD>(bins, 3), 256);
    EXPECT_EQ(Slot(binNames, 0, 24), u"Tray 1");
    EXPECT_EQ(Slot(binNames, 3, 24), u"High Capacity Feeder");

    ASSERT_EQ(counts[6], 3u);
    const LONG dpi[] = {600, 600, 600, 1200, 300, 300};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(At<LONG>(res, i), dpi[i]) << i;

    ASSERT_EQ(counts[7], 6u);
    const DWORD pages[] = {1, 2, 4, 6, 9, 16};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(At<DWORD>(nup, i), pages[i]);

    // One empty string, nothing more.
    BYTE deps[8];
    std::memset(deps, kFill, sizeof deps);
    EXPECT_EQ(Caps(h, DC_FILEDEPENDENCIES, deps), 0u);
    // Two zero bytes are one empty UTF-16 string; the third byte still holds the fill. The return
    // value is 0 with a buffer and without.
    EXPECT_EQ(deps[0], 0);
    EXPECT_EQ(deps[1], 0);
    EXPECT_EQ(deps[2], kFill);
    EXPECT_EQ(Caps(h, DC_FILEDEPENDENCIES), 0u);
}

// Single-value capabilities of a colour printer with everything and of a
// monochrome one with little.
TEST_F(CapsTest, ValuesOfBothPrinters) {
    HANDLE sample = Install(Model::Sample, u"P1");
    HANDLE mono = Install(Model::Mono, u"P2");
    struct Case {
        DWORD index;
        DWORD sample, mono;
    };
    const DWORD fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_COLOR | DM_YRESOLUTION |
                         DM_TTOPTION | DM_FORMNAME | DM_NUP;
    // DC_EXTRA counts the 264 driver bytes and, for the sample, 80 bytes of plug-in data: 344. An
    // extent packs the width into the low word and the length into the high one, and each is
    // sought on its own: the sample's minimum joins A4's width 2099 with Letter's length 2794.
    const Case cases[] = {
        {DC_FIELDS, fields | DM_DUPLEX | DM_COLLATE | DM_ICMMETHOD, fields},
        {DC_DUPLEX, 1, 0},
        {DC_SIZE, 220, 220},
        {DC_EXTRA, 344, 264},
        {DC_VERSION, 0x401, 0x401},
        {DC_DRIVER, 0x50D, 0x50D},
        {DC_TRUETYPE, 6, 6},
        {DC_ORIENTATION, 90, 90},
        {DC_COPIES, 999, 999},
        {DC_COLLATE, 1, 0},
        {DC_PERSONALITY, kNone, kNone},
        {DC_PRINTRATE, 30, kNone},
        {DC_PRINTRATEPPM, 30, kNone},
        {DC_PRINTRATEUNIT, 1, kNone},
        {DC_PRINTERMEM, kNone, kNone},  // neither plug-in answers it
        {DC_STAPLE, 1, 0},
        {DC_COLORDEVICE, 1, 0},
        {DC_NUP, 6, 6},
        {19, kNone, kNone},
        {34, kNone, kNone},
        {0x10000 | DC_COPIES, 999, 999},  // only the low 16 bits name the capability
        // Smallest and largest width and length over the forms named like
        // the papers: A4 is the narrowest and Banner the longest of the
        // sample; A5 the smallest and Letter the largest of the other.
        {DC_MINEXTENT, 2099u | (2794u << 16), 1481u | (2099u << 16)},
        {DC_MAXEXTENT, 2159u | (9144u << 16), 2159u | (2794u << 16)},
    };
    std::u16string p1 = u"P1", p2 = u"P2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(DrvDeviceCapabilities(sample, p1.data(), c.index, nullptr, nullptr), c.sample);
        EXPECT_EQ(DrvDeviceCapabilities(mono, p2.data(), c.index, nullptr, nullptr), c.mono);
    }
}

TEST_F(CapsTest, TheCallersDevmodeCountsOnlyForItsOwnPrinter) {
    HANDLE h = Install(Model::Sample);
    std::vector<BYTE> dm = StoredDevmode(h);
    ASSERT_FALSE(dm.empty());
    auto* d = reinterpret_cast<DRIVERDEVMODE*>(dm.data());
    // Both values are 1 by the printer's defaults, so a 0 below proves that the caller's devmode
    // was used.
    d->dm.dmCollate = 0;
    d->dm.dmDuplex = 0;
    // Stale values of another process are not followed.
    d->hConfig = 0x7777;
    d->dwOEMTable = 0x7777;
    EXPECT_EQ(Caps(h, DC_COLLATE, nullptr, &d->dm), 0u);
    EXPECT_EQ(Caps(h, DC_DUPLEX, nullptr, &d->dm), 0u);
    EXPECT_EQ(Caps(h, DC_PAPERS, nullptr, &d->dm), 6u);
    EXPECT_EQ(d->hConfig, 0x7777u) << "the caller's devmode is not written";

    // Names compare ignoring case.
    d->dm.dmDeviceName[0] = u'p';
    EXPECT_EQ(Caps(h, DC_COLLATE, nullptr, &d->dm), 0u);
    // Another printer's devmode, and a foreign one, are ignored.
    d->dm.dmDeviceName[1] = u'9';
    EXPECT_EQ(Caps(h, DC_COLLATE, nullptr, &d->dm), 1u);
    d->dm.dmDeviceName[1] = u'1';
    // The name matches again; the missing private size is what marks this devmode as foreign.
    d->wPrivSize = 0;
    EXPECT_EQ(Caps(h, DC_COLLATE, nullptr, &d->dm), 1u);
}

TEST_F(CapsTest, APlugInThatHandlesACapabilityDecides) {
    HANDLE h = Install(Model::Record);
    std::vector<BYTE> buffer(64, kFill);
    EXPECT_EQ(Caps(h, DC_PAPERS, buffer.data()), 42u);
    EXPECT_EQ(buffer, std::vector<BYTE>(64, kFill)) << "the driver adds nothing to the plug-in's answer";
    // The caller gave no devmode, yet the log shows dm=1, so the plug-in is handed one all the
    // same. It is asked once for the one capability call.
    EXPECT_EQ(Calls("DevCaps device=P1 reserved=0 cap=2 out=1 dm=1").size(), 1u);
}

TEST_F(CapsTest, ExtentsWithoutMatchingForms) {
    HANDLE h = Install(Model::Mono);
    // With the listed forms gone and Postcard put in their place, no form carries the name of a
    // paper.
    for (const Form& f : Forms(h)) ASSERT_TRUE(DeleteFormW(h, f.name.c_str()));
    FORM_INFO_1W other{FORM_USER, const_cast<LPWSTR>(u"Postcard"), {100000, 148000}, {0, 0, 100000, 148000}};
    ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&other)));
    // The minimum search starts from the largest LONG and the maximum from 0, so with no match the
    // start values come back. 2147483647 / 100 = 21474836, whose low 16 bits are 44564, in both
    // halves.
    const DWORD half = (2147483647 / 100) & 0xFFFF;
    EXPECT_EQ(Caps(h, DC_MINEXTENT), half | (half << 16));
    EXPECT_EQ(Caps(h, DC_MAXEXTENT), 0u);
}

TEST_F(CapsTest, NoDevmodeNoAnswer) {
    // Installed without its plug-in, this printer has no devmode to answer from, so even
    // DC_COPIES, otherwise 999, gives -1.
    HANDLE h = Add(Model::Mono, u"P1", /*withPlugIn=*/false);
    EXPECT_EQ(Caps(h, DC_COPIES), kNone);
    EXPECT_EQ(Caps(h, DC_PAPERS), kNone);
    EXPECT_EQ(DrvDeviceCapabilities(0, nullptr, DC_COPIES, nullptr, nullptr), kNone);
}

// A plug-in that refuses the configuration leaves every capability
// unanswered (-1), with the printer's defaults and with the caller's own
// devmode alike; the plug-in is not asked for an answer and no buffer is
// written. Accepting it again brings the answers back.
TEST_F(CapsTest, RefusedConfigurationAnswersNothing) {
    HANDLE h = Install(Model::Record);
    std::vector<BYTE> dm = StoredDevmode(h);
    ASSERT_FALSE(dm.empty());
    const WORD indexes[] = {DC_FIELDS,   DC_PAPERS,     DC_PAPERSIZE, DC_MINEXTENT,       DC_MAXEXTENT,
                            DC_BINS,     DC_DUPLEX,     DC_SIZE,      DC_BINNAMES,        DC_ENUMRESOLUTIONS,
                            DC_PAPERNAMES, DC_ORIENTATION, DC_COPIES, DC_COLLATE,         DC_PRINTRATE,
                            DC_STAPLE,   DC_COLORDEVICE, DC_NUP,      DC_MEDIAREADY,      DC_FILEDEPENDENCIES};
    std::vector<DWORD> accepted;
    // Recorded while the plug-in accepts, to compare with the answers after the refusal ends.
    for (WORD index : indexes) accepted.push_back(Caps(h, index));
    EXPECT_EQ(Caps(h, DC_BINS), 42u) << "the plug-in answers while it accepts the configuration";

    // The accepted configuration has to be dropped first, or the refusal set next might not be
    // asked for.
    DiscardDeviceInfo(nullptr);  // a new process holds no configuration yet
    setenv("VN_OEMREC_GETCONFIG", "0", 1);
    // A fresh log keeps the calls made above out of the two checks after the loop.
    std::filesystem::remove(log_);
    for (DEVMODEW* given : {static_cast<DEVMODEW*>(nullptr), reinterpret_cast<DEVMODEW*>(dm.data())}) {
        SCOPED_TRACE(given ? "caller's devmode" : "printer's defaults");
        for (WORD index : indexes) {
            std::vector<BYTE> buffer(4096, kFill);
            EXPECT_EQ(Caps(h, index, buffer.data(), given), kNone) << index;
            EXPECT_EQ(buffer, std::vector<BYTE>(4096, kFill)) << "capability " << index << " wrote its buffer";
        }
    }
    EXPECT_FALSE(Calls("GetConfig").empty());
    EXPECT_TRUE(Calls("DevCaps").empty()) << "no answer is asked of a plug-in that refused the configuration";

    // No DiscardDeviceInfo is needed this time: a refusal is not remembered, so the next call asks
    // the plug-in again.
    setenv("VN_OEMREC_GETCONFIG", "1", 1);
    for (size_t i = 0; i < std::size(indexes); ++i) EXPECT_EQ(Caps(h, indexes[i]), accepted[i]) << indexes[i];
}

// ---------------------------------------------------------------------------
// Queued-job check

class QueryTest : public IfaceTest, public ::testing::WithParamInterface<Model> {};

BOOL Query(DEVMODEW* dm) {
    // The info block carries the devmode and no buffer for an error text, so the result is a bare
    // yes or no; tests that want the reason call CheckDevModeFields.
    DEVQUERYPRINT_INFO info{sizeof(DEVQUERYPRINT_INFO), 1, 0, dm, nullptr, 0, 0};
    return DevQueryPrintEx(&info);
}

// The driver's own defaults print, whatever the printer: with plug-in data
// behind them, monochrome, without a duplex unit.
TEST_P(QueryTest, TheDriversOwnDefaultsAreAccepted) {
    HANDLE h = Install(GetParam());
    std::vector<BYTE> dm = StoredDevmode(h);
    ASSERT_FALSE(dm.empty());
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    EXPECT_EQ(CheckDevModeFields(d), DQP_OK);
    EXPECT_TRUE(Query(d));
}

INSTANTIATE_TEST_SUITE_P(Printers, QueryTest, ::testing::Values(Model::Sample, Model::Mono, Model::Record),
                         [](const auto& info) {
                             return info.param == Model::Sample ? "Sample" : info.param == Model::Mono ? "Mono"
                                                                                                       : "PlugInData";
                         });

TEST(QueryFieldsTest, EachFieldCheck) {
    struct Case {
        const char* what;
        void (*edit)(DRIVERDEVMODE*);
        LONG code;
    };
    // Sizes are judged from 264 driver bytes: 300 leaves 36 for plug-in data, which agrees with a
    // recorded 36 and not with 16, while 100 is too small. The orientation case breaks copies and
    // scale too, to show which check wins.
    const Case cases[] = {
        {"a foreign devmode without driver data", [](DRIVERDEVMODE* d) { d->dm.dmDriverExtra = 0; }, DQP_OK},
        {"no duplex unit", [](DRIVERDEVMODE* d) { d->dm.dmDuplex = 0; }, DQP_OK},
        {"orientation 0, before anything else",
         [](DRIVERDEVMODE* d) { d->dm.dmOrientation = 0; d->dm.dmCopies = 0; d->dm.dmScale = 0; },
         DQP_BAD_ORIENTATION},
        {"both paper lengths flagged, one 0",
         [](DRIVERDEVMODE* d) { d->dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH; d->dm.dmPaperWidth = 0; },
         DQP_BAD_PAPER_DIMENSIONS},
        {"one paper length flagged, 0", [](DRIVERDEVMODE* d) { d->dm.dmFields |= DM_PAPERWIDTH; }, DQP_OK},
        {"scale 0", [](DRIVERDEVMODE* d) { d->dm.dmScale = 0; }, DQP_BAD_SCALE},
        {"scale 1001", [](DRIVERDEVMODE* d) { d->dm.dmScale = 1001; }, DQP_BAD_SCALE},
        {"copies 1000", [](DRIVERDEVMODE* d) { d->dm.dmCopies = 1000; }, DQP_BAD_COPIES},
        {"copies 999", [](DRIVERDEVMODE* d) { d->dm.dmCopies = 999; }, DQP_OK},
        {"colour 3", [](DRIVERDEVMODE* d) { d->dm.dmColor = 3; }, DQP_BAD_COLOR},
        {"duplex 4", [](DRIVERDEVMODE* d) { d->dm.dmDuplex = 4; }, DQP_BAD_DUPLEX},
        {"duplex -1", [](DRIVERDEVMODE* d) { d->dm.dmDuplex = -1; }, DQP_BAD_DUPLEX},
        {"driver part that fits no size", [](DRIVERDEVMODE* d) { d->dm.dmDriverExtra = 100; }, DQP_BAD_SIZE},
        {"plug-in data of another size than recorded",
         [](DRIVERDEVMODE* d) { d->dm.dmDriverExtra = 300; d->dwCustDataSize = 16; }, DQP_BAD_SIZE},
        {"plug-in data of the recorded size",
         [](DRIVERDEVMODE* d) { d->dm.dmDriverExtra = 300; d->dwCustDataSize = 36; }, DQP_OK},
        {"a public part too short to check", [](DRIVERDEVMODE* d) { d->dm.dmSize = 90; }, DQP_BAD_SIZE},
        {"negative print quality", [](DRIVERDEVMODE* d) { d->dm.dmPrintQuality = -2; }, DQP_BAD_QUALITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 600 bytes cover the largest case, 220 + 300. The zero fill leaves the paper width and
        // length at 0, which passes as long as they are not both flagged.
        std::vector<BYTE> b(600, 0);
        auto* d = reinterpret_cast<DRIVERDEVMODE*>(b.data());
        d->dm.dmSize = 220;
        d->dm.dmDriverExtra = 264;
        d->wPrivSize = DRIVER_DM_SIZE;
        d->dm.dmOrientation = 1;
        d->dm.dmScale = 100;
        d->dm.dmCopies = 1;
        d->dm.dmColor = 2;
        d->dm.dmDuplex = 1;
        d->dm.dmPrintQuality = 600;
        c.edit(d);
        EXPECT_EQ(CheckDevModeFields(&d->dm), c.code);
        EXPECT_EQ(Query(&d->dm), c.code == DQP_OK);
    }
    EXPECT_TRUE(Query(nullptr)) << "no devmode: nothing to hold";
    EXPECT_FALSE(DevQueryPrintEx(nullptr));
}

}  // namespace
}  // namespace vn::test
