// The property sheets of the printer interface library, run headless
// through the host's stand-in for the common property-sheet UI against the
// built library, whose driver-data API the plug-in's pages use.
#include <cstring>
#include <filesystem>

#include "devmode/envdefaults.h"
#include "host/propsheet.h"
#include "iface/propsheet.h"
#include "iface_support.h"
#include "samples/vncl9000_custdata.h"
#include "settings/oemwrap.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"

namespace vn::test {
namespace {

using Bytes = std::vector<BYTE>;
using Entry = LONG (*)(PROPSHEETUI_INFO*, LPARAM);

// Fixture that loads the built library for each test and calls its two sheet entries through
// pointers. DllInitialize is called by hand with attach once the pointers are known, and with
// detach before the library is freed, so the two notices bracket each sheet a test opens.
class SheetTest : public IfaceTest {
protected:
    void SetUp() override {
        IfaceTest::SetUp();
        // Tests set these variables and leave them set, so each test clears them first; otherwise
        // the script of an earlier test would steer the recording plug-in in this one.
        for (const char* v : {"VN_OEMREC_SCRIPT", "VN_OEMREC_PAGES"}) unsetenv(v);
        face_ = LoadLibraryW(vn::FromUtf8(VN_VARNOFACE).c_str());
        ASSERT_NE(face_, 0u);
        init_ = reinterpret_cast<BOOL (*)(HMODULE, DWORD, LPVOID)>(GetProcAddress(face_, "DllInitialize"));
        doc_ = reinterpret_cast<Entry>(GetProcAddress(face_, "DrvDocumentPropertySheets"));
        dev_ = reinterpret_cast<Entry>(GetProcAddress(face_, "DrvDevicePropertySheets"));
        ASSERT_TRUE(init_ && doc_ && dev_);
        init_(face_, DLL_PROCESS_ATTACH, nullptr);
    }
    // Googletest runs TearDown even after a fatal failure in SetUp, so both the entry pointer and
    // the module may still be zero here. Detach must come before FreeLibrary, because init_ points
    // into the module.
    void TearDown() override {
        if (init_) init_(face_, DLL_PROCESS_DETACH, nullptr);
        if (face_) FreeLibrary(face_);
        IfaceTest::TearDown();
    }

    // The stored defaults' settings: run-time fields (and the printer
    // handle, which differs between openers) cleared.
    static Bytes Settings(HANDLE printer) {
        Bytes b = StoredDevmode(printer);
        // A blob shorter than the driver's devmode is returned as it is: the casts below would
        // write past its end.
        if (b.size() < DRIVER_DM_SIZE) return b;
        ClearReferences(reinterpret_cast<DEVMODEW*>(b.data()), static_cast<DWORD>(b.size()));
        reinterpret_cast<DRIVERDEVMODE*>(b.data())->hPrinter = 0;
        return b;
    }
    static const DRIVERDEVMODE* Dm(const Bytes& b) { return reinterpret_cast<const DRIVERDEVMODE*>(b.data()); }
    // Offsets at which the two blobs differ, over their common length only. A caller that cares
    // about a difference in size has to compare the sizes itself.
    static std::vector<size_t> Differences(const Bytes& a, const Bytes& b) {
        std::vector<size_t> out;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i]) out.push_back(i);
        return out;
    }

    // The session number the pages were fetched in.
    static std::string SessionAt(const std::vector<std::string>& log) {
        // The prefix "GetPropertyPages session=" is 25 characters long, so substr(25) leaves just
        // the number. The first such line wins. With no such line the "?" makes the caller's
        // search for the full text fail.
        for (const std::string& l : log)
            if (l.rfind("GetPropertyPages session=", 0) == 0) return l.substr(25);
        return "?";
    }

    // Runs a whole printer sheet and hands back what the host recorded. The host's own return
    // value is dropped, so a test can also use this for a sheet that must fail, and looks at
    // run.init instead. whileOpen lets a test change the printer in the middle of the sheet.
    host::SheetRun Printer(HANDLE printer, bool ok, const std::function<void()>& whileOpen = {}) {
        DEVICEPROPERTYHEADER header{};
        header.cbSize = sizeof header;
        header.hPrinter = printer;
        host::SheetRun run;
        host::RunPropertySheet(dev_, reinterpret_cast<LPARAM>(&header), {}, ok, &run, whileOpen);
        EXPECT_EQ(header.pszPrinterName, nullptr) << "the caller's name pointer is given back";
        return run;
    }

    // The printer's stored defaults in its total size.
    Bytes Defaults(HANDLE printer) { return StoredDevmode(printer); }

    HMODULE face_ = 0;
    BOOL (*init_)(HMODULE, DWORD, LPVOID) = nullptr;
    Entry doc_ = nullptr;
    Entry dev_ = nullptr;
};

// ---------------------------------------------------------------------------
// Document sheets

enum class In { None, Foreign, Own };
// None passes a null pdmOut, Small offers 300 bytes, and Exact offers as many bytes as the stored
// defaults take.
enum class Out { None, Small, Exact };

// One run of the document sheet: the caller's mode and buffers, what the plug-in and the user do,
// and what must come of it. A printer is installed afresh for each row, so the stored copies start
// at 1.
struct DocCase {
    const char* label;
    DWORD fMode;
    In in;
    Out out;
    // Steps split by semicolons. "21=3" sets the copies to 3; "result=1" answers OK, "result=0"
    // cancel and "result=2" store. Without a result step the user's button decides.
    const char* script;  // the plug-in's edits and answer
    bool ok;             // the user presses OK (else cancel)
    // Expected: the copies in pdmOut (0: untouched), its dmSize and
    // dmDriverExtra when written, the result reported at DESTROY, the
    // stored copies, and the session reason the plug-in saw.
    SHORT outCopies;
    WORD outSize, outExtra;
    // Only 0 or 1 in these rows: a script that answers 2 is still reported as 1.
    ULONG_PTR result;
    SHORT storedCopies;
    DWORD reason;
};

// The dmDriverExtra of a full devmode: the driver's private part plus the plug-in's 64 bytes. A
// row that expects it has the whole devmode written, while the caller's 220-byte version has an
// extra of 0.
constexpr WORD kRecordExtra = DRIVER_DM_PRIVATE_SIZE + 64;  // the recording plug-in keeps 64 bytes

// The reported result, the output buffer and the stored defaults are independent outcomes. In
// own_in_no_out the result is 1 although nothing is written; in store_user_defaults the 3 copies
// reach both the buffer and the store. Storing takes both DM_USER_DEFAULT in the mode and the
// answer 2: store_not_user_defaults gives the answer without the mode and leaves 1 stored.
const DocCase kDocCases[] = {
    {"ok_into_exact", DM_COPY | DM_MODIFY, In::None, Out::Exact, "21=3;result=1", true, 3, 220, kRecordExtra, 1, 1, 0},
    {"cancel", DM_COPY | DM_MODIFY, In::None, Out::Exact, "21=3;result=0", false, 0, 0, 0, 0, 1, 0},
    {"answer_none_ok", DM_COPY | DM_MODIFY, In::None, Out::Exact, "21=3", true, 3, 220, kRecordExtra, 1, 1, 0},
    {"answer_none_cancel", DM_COPY | DM_MODIFY, In::None, Out::Exact, "21=3", false, 0, 0, 0, 0, 1, 0},
    // Too small for the working devmode: no saved devmode; SET_RESULT writes
    // the caller's 220-byte version.
    {"foreign_into_small", DM_COPY | DM_MODIFY, In::Foreign, Out::Small, "21=3;result=1", true, 3, 220, 0, 1, 1, 0},
    // Too small and no input to say the caller's version: nothing fits.
    {"own_size_into_small", DM_COPY | DM_MODIFY, In::None, Out::Small, "21=3;result=1", true, 0, 0, 0, 1, 1, 0},
    {"own_in_no_out", DM_COPY | DM_MODIFY, In::Own, Out::None, "21=3;result=1", true, 0, 0, 0, 1, 1, 0},
    // No output wanted: SET_RESULT writes nothing, the plug-in's OK still
    // copied into the saved devmode.
    {"no_output_mode", 0, In::None, Out::Exact, "21=3;result=1", true, 3, 220, kRecordExtra, 1, 1, 0},
    // Store without user defaults: the OK copies into pdmOut, nothing stored.
    {"store_not_user_defaults", DM_COPY | DM_MODIFY, In::None, Out::Exact, "21=3;result=2", true, 3, 220,
     kRecordExtra, 1, 1, 0},
    {"store_user_defaults", DM_COPY | DM_MODIFY | DM_USER_DEFAULT, In::None, Out::Exact, "21=3;result=2", true, 3,
     220, kRecordExtra, 1, 3, 4},
    {"user_defaults_cancel", DM_COPY | DM_MODIFY | DM_USER_DEFAULT, In::Own, Out::Exact, "21=3;result=0", false, 0,
     0, 0, 0, 1, 4},
};

class DocumentSheetTest : public SheetTest, public ::testing::WithParamInterface<DocCase> {};

// Runs the sheet once for a row and checks the outcome from four sides: what the entry answered,
// what the plug-in logged, what lies in the output buffer and what the printer now stores.
TEST_P(DocumentSheetTest, OutcomeByModeBuffersAndAnswer) {
    const DocCase& c = GetParam();
    HANDLE h = Install(Model::Record);
    setenv("VN_OEMREC_SCRIPT", c.script, 1);
    // Taken before the sheet runs: its size sets the exact output buffer, and its bytes serve as
    // the input of the Own rows.
    const Bytes before = Defaults(h);
    ASSERT_EQ(before.size(), DRIVER_DM_SIZE + 64u);

    Bytes in;
    if (c.in == In::Foreign) {
        // An application's devmode with public fields only: the zero fill leaves dmDriverExtra at
        // 0. Its 2 copies must not come out, since the script sets 3 on top of them.
        in.assign(220, 0);
        auto* pub = reinterpret_cast<DEVMODEW*>(in.data());
        // Twelve bytes are the five UTF-16 characters of "Other" and their terminator.
        std::memcpy(pub->dmDeviceName, u"Other", 12);
        pub->dmSpecVersion = 0x401;
        pub->dmSize = 220;
        pub->dmFields = DM_COPIES;
        pub->dmCopies = 2;
    } else if (c.in == In::Own) {
        in = before;
    }
    const size_t outBytes = c.out == Out::Exact ? before.size() : 300;
    // The buffer is 16 bytes longer than cbOut will say, and all of it is filled with 0xEE, so a
    // write beyond the promised size shows up in the checks below instead of corrupting the heap.
    Bytes out(c.out == Out::None ? 0 : outBytes + 16, 0xEE);

    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = h;
    // data() of an empty vector need not be null, so the absent buffers are passed as null
    // explicitly.
    header.pdmIn = in.empty() ? nullptr : in.data();
    header.pdmOut = out.empty() ? nullptr : out.data();
    header.cbOut = static_cast<DWORD>(out.empty() ? 0 : outBytes);
    header.fMode = c.fMode;
    host::SheetRun run;
    // The run counts as successful for cancelled rows too; only a sheet that could not open makes
    // it fail, as RefusedConfigurationOpensNoSheet checks.
    ASSERT_TRUE(host::RunPropertySheet(doc_, reinterpret_cast<LPARAM>(&header), {}, c.ok, &run));

    EXPECT_EQ(run.init, 1);
    EXPECT_EQ(run.header, 1);
    EXPECT_EQ(run.setResult, 1);
    EXPECT_EQ(run.destroy, 1);
    EXPECT_EQ(run.title, "P1");
    EXPECT_EQ(run.headerFlags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    // The order matters as well: both pages are added before the result is set, and the result is
    // set once.
    const std::vector<std::string> calls = {"add Page 1", "add Page 2", "result " + std::to_string(c.result)};
    EXPECT_EQ(run.calls, calls);
    EXPECT_EQ(header.pszPrinterName, nullptr);

    // The sheet's session: opened with the entry type for the pages, ended
    // at DESTROY.
    const std::vector<std::string> log = Calls("");
    // The session number is taken from the log itself, so the test does not depend on how the
    // plug-in numbers its sessions.
    const auto pages = std::find(log.begin(), log.end(), "GetPropertyPages session=" + SessionAt(log));
    ASSERT_NE(pages, log.end());
    // BeginSession stands two entries before the request for pages, with one other logged call
    // between them. The blank after the number makes it match whole, so 4 would not pass for 40.
    EXPECT_NE(log[pages - log.begin() - 2].find("BeginSession reason=" + std::to_string(c.reason) + " "),
              std::string::npos);
    // The search starts at the pages, so an end logged before them does not count. The line reads
    // saved=0 for each row, those that store user defaults included.
    EXPECT_NE(std::find(pages, log.end(), "EndSession session=" + SessionAt(log) + " saved=0"), log.end());

    if (!out.empty()) {
        const auto* o = reinterpret_cast<const DEVMODEW*>(out.data());
        if (c.outCopies) {
            EXPECT_EQ(o->dmCopies, c.outCopies);
            EXPECT_EQ(o->dmSize, c.outSize);
            EXPECT_EQ(o->dmDriverExtra, c.outExtra);
            // Bytes from here on must be untouched. In foreign_into_small that is 220 + 0, so
            // offsets 220 to 315 of the 316-byte buffer still hold 0xEE.
            const size_t written = static_cast<size_t>(c.outSize) + c.outExtra;
            for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "written past the devmode at " << i;
        } else {
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "pdmOut written at " << i;
        }
    }
    const Bytes after = Defaults(h);
    ASSERT_GE(after.size(), DRIVER_DM_SIZE);
    EXPECT_EQ(Dm(after)->dm.dmCopies, c.storedCopies);
    EXPECT_EQ(Dm(after)->dwDialogResult, 0u) << "no dialog state is stored";
    // Whatever dialog state was stored, defaults read back start undecided.
    DRIVERDEVMODE* readBack = ENV_GetPrinterDefaults(h, 0, u"P1");
    ASSERT_NE(readBack, nullptr);
    EXPECT_EQ(readBack->dwDialogResult, 0u);
    // The defaults read back are a block that the caller owns and has to free.
    ENV_FreeDevmode(readBack);
}

// The labels become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DocumentSheetTest, ::testing::ValuesIn(kDocCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Two sheets on one printer. The first is accepted and stores its settings; the second is left
// undecided and cancelled. Had the first acceptance been stored along with the settings, the
// second sheet would report 1 without anyone having agreed.
TEST_F(SheetTest, StoredUserDefaultsDoNotStartTheNextSheetAccepted) {
    HANDLE h = Install(Model::Record);
    Bytes out(DRIVER_DM_SIZE + 64, 0);
    DOCUMENTPROPERTYHEADER header{};
    header.hPrinter = h;
    header.pdmOut = out.data();
    header.cbOut = static_cast<DWORD>(out.size());
    header.fMode = DM_COPY | DM_MODIFY | DM_USER_DEFAULT;
    setenv("VN_OEMREC_SCRIPT", "21=3;result=2", 1);
    host::SheetRun run;
    ASSERT_TRUE(host::RunPropertySheet(doc_, reinterpret_cast<LPARAM>(&header), {}, true, &run));
    // Proves that the first sheet really stored its defaults; without that the second half would
    // test nothing.
    ASSERT_EQ(Dm(Defaults(h))->dm.dmCopies, 3);

    // An application's sheet whose plug-in never answers: not accepted.
    setenv("VN_OEMREC_SCRIPT", "", 1);
    header.fMode = DM_COPY | DM_MODIFY;
    std::fill(out.begin(), out.end(), 0);
    ASSERT_TRUE(host::RunPropertySheet(doc_, reinterpret_cast<LPARAM>(&header), {}, false, &run));
    EXPECT_EQ(run.result, 0u);
    EXPECT_EQ(run.calls.back(), "result 0");
}

TEST_F(SheetTest, MonochromeDocumentSheetStoresTransferTablesAtEveryClose) {
    // Add leaves out the initialize event, which lets the test put the recording plug-in in place
    // of the model's own before the driver is first asked to set up the printer. The event below
    // then runs with the replaced file.
    HANDLE h = Add(Model::Mono);
    namespace fs = std::filesystem;
    fs::copy_file(std::string(VN_RECORD_PLUGIN), Root() + "/pdd/MONO.so", fs::copy_options::overwrite_existing);
    std::u16string name = u"P1";
    ASSERT_TRUE(DrvPrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
    // The tables written by the initialize event are the baseline that the changed gamma must
    // depart from.
    const Bytes tables = Data(h, u"XFerArrays");
    ASSERT_EQ(tables.size(), 768u);
    DOCUMENTPROPERTYHEADER header{};
    header.hPrinter = h;
    // Gamma 2.0 in the working devmode changes the tables, accepted or not.
    for (const char* script : {"41=2000;result=0", "41=2000"}) {
        SCOPED_TRACE(script);
        setenv("VN_OEMREC_SCRIPT", script, 1);
        // With the old tables deleted, finding 768 bytes afterwards proves that this sheet wrote
        // them. The user cancels in both rounds, so acceptance cannot be the cause.
        ASSERT_EQ(DeletePrinterDataW(h, u"XFerArrays"), 0u);
        host::SheetRun run;
        ASSERT_TRUE(host::RunPropertySheet(doc_, reinterpret_cast<LPARAM>(&header), {}, false, &run));
        const Bytes after = Data(h, u"XFerArrays");
        ASSERT_EQ(after.size(), 768u);
        EXPECT_NE(after, tables);
    }
}

// With a null info the document entry shows no sheet and answers through its return value alone:
// the size needed when the mode is 0, 1 after a copy, and -1 on failure.
TEST_F(SheetTest, SimpleDocumentProperties) {
    HANDLE mono = Install(Model::Mono, u"M1");
    DOCUMENTPROPERTYHEADER header{};
    header.hPrinter = mono;
    EXPECT_EQ(doc_(nullptr, reinterpret_cast<LPARAM>(&header)), 484) << "empty plug-in: no custom data";
    HANDLE sample = Install(Model::Sample, u"S1");
    header.hPrinter = sample;
    // The size grows by exactly the plug-in's custom data, so callers have to ask for it per
    // printer rather than assume a fixed size.
    EXPECT_EQ(doc_(nullptr, reinterpret_cast<LPARAM>(&header)), 484 + int(sizeof(vncl9000::SampleCustData)));

    // A copy into an exact buffer, in the caller's version.
    const DWORD whole = 484 + sizeof(vncl9000::SampleCustData);
    Bytes out(whole, 0xEE);
    header.fMode = DM_COPY;
    header.pdmOut = out.data();
    header.cbOut = whole;
    EXPECT_EQ(doc_(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
    EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(out.data())->dmDriverExtra, DRIVER_DM_PRIVATE_SIZE + sizeof(vncl9000::SampleCustData));
    // A buffer too small: nothing written, and the failure is reported.
    Bytes small(300, 0xEE);
    header.pdmOut = small.data();
    header.cbOut = 300;
    EXPECT_EQ(doc_(nullptr, reinterpret_cast<LPARAM>(&header)), -1);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 300);
    // With cbOut 0 the output's own sizes bound it.
    std::fill(small.begin(), small.end(), 0);
    // The buffer now describes itself as 220 + 0 bytes, too little for the full devmode, so the
    // copy is refused although 300 bytes are really there.
    reinterpret_cast<DEVMODEW*>(small.data())->dmSize = 220;
    reinterpret_cast<DEVMODEW*>(small.data())->dmDriverExtra = 0;
    header.cbOut = 0;
    EXPECT_EQ(doc_(nullptr, reinterpret_cast<LPARAM>(&header)), -1);
    // The first 72 bytes are skipped because they end with dmSize and dmDriverExtra, which the
    // test has just set: 64 bytes of device name and four 2-byte fields. The remaining 228 must
    // still be zero.
    EXPECT_EQ(std::count(small.begin() + 72, small.end(), 0), 300 - 72);

    EXPECT_EQ(doc_(nullptr, 0), -1);
    header.hPrinter = 0xBAD;
    EXPECT_EQ(doc_(nullptr, reinterpret_cast<LPARAM>(&header)), -1) << "no printer name";
}

// ---------------------------------------------------------------------------
// The printer sheet

TEST_F(SheetTest, PrinterSheetWritesBackExactlyItsChanges) {
    // Settings() is compared here rather than the raw bytes, since the run-time fields and the
    // printer handle may differ without any setting having changed.
    HANDLE h = Install(Model::Record);
    const Bytes before = Settings(h);
    setenv("VN_OEMREC_SCRIPT", "21=3;result=1", 1);
    host::SheetRun run = Printer(h, true);
    EXPECT_EQ(run.init, 1);
    EXPECT_EQ(run.destroy, 1);
    EXPECT_EQ(run.title, "P1");
    const std::vector<std::string> calls = {"insert Page 1 type=3 mode=3 handle=0",
                                            "insert Page 2 type=3 mode=3 handle=0"};
    EXPECT_EQ(run.calls, calls);
    const std::vector<std::string> log = Calls("");
    const auto pages = std::find(log.begin(), log.end(), "GetPropertyPages session=" + SessionAt(log));
    ASSERT_NE(pages, log.end());
    // The printer sheet opens its session with reason 1, where the document sheets use 0 or 4.
    EXPECT_EQ(log[pages - log.begin() - 2].rfind("BeginSession reason=1 ", 0), 0u);

    const Bytes after = Settings(h);
    // dmCopies is stored low byte first, so going from 1 to 3 alters one byte, at the field's own
    // offset. One more entry in the list would mean that the sheet touched a setting nobody
    // edited.
    const std::vector<size_t> copies = {offsetof(DEVMODEW, dmCopies)};  // 1 -> 3: the low byte
    EXPECT_EQ(Differences(before, after), copies);
    // The stored bytes carry no id of a block of this process.
    const Bytes raw = StoredDevmode(h);
    EXPECT_EQ(Dm(raw)->dwSavedDevmode, 0u);
    EXPECT_EQ(Dm(raw)->dwOEMTable, 0u);
    EXPECT_EQ(Dm(raw)->dwDialogResult, 0u);
    EXPECT_FALSE(Data(h, u"OldPort").empty());

    // A second sheet, OK twice: both edits stored, the first sheet's kept.
    setenv("VN_OEMREC_SCRIPT", "43=2;result=1;44=1;result=1", 1);
    Printer(h, true);
    const Bytes again = Settings(h);
    EXPECT_EQ(Dm(again)->dm.dmCopies, 3);
    // Step 43 sets the page count to 2 and step 44 adds the border flag. The second OK must store
    // the border without losing what the first OK had already stored.
    EXPECT_EQ(Dm(again)->bNup, DMNUP_BORDER | 2);
}

TEST_F(SheetTest, PrinterSheetKeepsAnotherWritersChange) {
    HANDLE h = Install(Model::Record);
    setenv("VN_OEMREC_SCRIPT", "21=3;result=1", 1);
    // The lambda plays a second program that stores its own defaults while the sheet is open. On
    // OK the sheet must write only the fields changed in it: the scale, left alone here, stays at
    // the other's 77, while the copies, edited on both sides, end as 3 and not 9.
    Printer(h, true, [&] {
        DRIVERDEVMODE* other = ENV_GetPrinterDefaults(h, 0, u"P1");
        // ASSERT leaves only the lambda, not the test; the checks after the sheet still run.
        ASSERT_NE(other, nullptr);
        other->dm.dmScale = 77;
        other->dm.dmCopies = 9;  // this sheet's own change wins here
        ENV_SetPrinterDefaults(h, other);
        ENV_FreeDevmode(other);
    });
    const Bytes after = Settings(h);
    EXPECT_EQ(Dm(after)->dm.dmScale, 77);
    EXPECT_EQ(Dm(after)->dm.dmCopies, 3);

}

TEST_F(SheetTest, PrinterSheetCancelledStoresNothing) {
    HANDLE h = Install(Model::Record);
    // Deleted first, so that finding it again at the end shows the sheets wrote it.
    DeletePrinterDataW(h, u"OldPort");
    const Bytes before = StoredDevmode(h);
    for (const char* script : {"21=3;result=0", "21=3", ""}) {
        SCOPED_TRACE(script);
        setenv("VN_OEMREC_SCRIPT", script, 1);
        EXPECT_EQ(Printer(h, false).destroy, 1);
        // Compared raw, run-time fields included: a cancelled sheet must not even rewrite the same
        // settings with other handles or ids in them.
        EXPECT_EQ(StoredDevmode(h), before);
    }
    EXPECT_FALSE(Data(h, u"OldPort").empty()) << "the port is saved whatever the answer";
}

// Calls the entries directly with a hand-made info, without the host, to reach states that a
// normal run never produces: missing headers, an unknown reason, and later reasons with no INIT
// before them.
TEST_F(SheetTest, RefusalsBeforeThePagesExist) {
    PROPSHEETUI_INFO info{};
    EXPECT_EQ(dev_(nullptr, 0), -1);
    EXPECT_EQ(dev_(&info, 0), -1) << "no header";
    DEVICEPROPERTYHEADER bad{};
    bad.hPrinter = 0xBAD;
    info.lParamInit = reinterpret_cast<LPARAM>(&bad);
    EXPECT_EQ(dev_(&info, 0), -1) << "no printer name";
    HANDLE h = Install(Model::Record);
    DEVICEPROPERTYHEADER header{};
    header.hPrinter = h;
    info.lParamInit = reinterpret_cast<LPARAM>(&header);
    info.Reason = 9;
    EXPECT_EQ(dev_(&info, 0), -1) << "unknown reason";
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    // DESTROY without a preceding INIT succeeds, so a caller can clean up after a failed start
    // without checking how far it got.
    EXPECT_EQ(dev_(&info, 0), 1) << "nothing to destroy";
    DOCUMENTPROPERTYHEADER doc{};
    doc.hPrinter = h;
    info.lParamInit = reinterpret_cast<LPARAM>(&doc);
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(doc_(&info, 0), -1) << "no working devmode";
}

// A plug-in that refuses the configuration gets no sheet to show: the
// document and printer sheets fail at INIT before asking it for pages, and
// nothing is stored. Accepting it again opens both.
TEST_F(SheetTest, RefusedConfigurationOpensNoSheet) {
    HANDLE h = Install(Model::Record);
    const Bytes before = StoredDevmode(h);
    struct Case {
        const char* getConfig;
        LONG init;
    };
    // The refusal comes first and the acceptance second on the same printer, which shows that a
    // refusal is not remembered.
    for (const Case c : {Case{"0", -1}, Case{"1", 1}}) {
        SCOPED_TRACE(c.getConfig);
        setenv("VN_OEMREC_GETCONFIG", c.getConfig, 1);
        // The log is removed so that the checks below see only the calls of this round.
        std::filesystem::remove(log_);
        EXPECT_EQ(Printer(h, false).init, c.init) << "printer sheet";
        Bytes out(before.size(), 0xEE);
        DOCUMENTPROPERTYHEADER header{};
        header.cbSize = sizeof header;
        header.hPrinter = h;
        header.pdmOut = out.data();
        header.cbOut = static_cast<DWORD>(out.size());
        header.fMode = DM_COPY | DM_MODIFY;
        host::SheetRun run;
        // The host reports failure exactly when INIT answers -1.
        EXPECT_EQ(host::RunPropertySheet(doc_, reinterpret_cast<LPARAM>(&header), {}, false, &run), c.init == 1);
        EXPECT_EQ(run.init, c.init) << "document sheet";
        EXPECT_FALSE(Calls("GetConfig").empty()) << "the plug-in was asked";
        // Holds for both sheets of the round together: no page request at all after a refusal, at
        // least one after acceptance.
        EXPECT_EQ(Calls("GetPropertyPages").empty(), c.init != 1);
        EXPECT_EQ(StoredDevmode(h), before);
    }
}

// ---------------------------------------------------------------------------
// Forwarding to a plug-in without property pages

TEST_F(SheetTest, PlugInWithoutPagesGetsEveryCallUnchanged) {
    // The plug-in file has to be replaced between Add and the initialize event, so that the event
    // already runs with the plug-in under test.
    Add(Model::Record);
    namespace fs = std::filesystem;
    fs::copy_file(std::string(VN_SHEETS_PLUGIN), Root() + "/pdd/OEMT.so", fs::copy_options::overwrite_existing);
    HANDLE h = open_.back();
    std::u16string name = u"P1";
    ASSERT_TRUE(DrvPrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));

    DOCUMENTPROPERTYHEADER doc{};
    doc.hPrinter = h;
    DEVICEPROPERTYHEADER dev{};
    dev.hPrinter = h;
    const struct {
        Entry entry;
        LPARAM header;
        const char* prefix;
    } sheets[] = {{doc_, reinterpret_cast<LPARAM>(&doc), "DocPropSheets"},
                  {dev_, reinterpret_cast<LPARAM>(&dev), "DevPropSheets"}};
    for (const auto& s : sheets) {
        SCOPED_TRACE(s.prefix);
        PROPSHEETUI_INFO info{};
        info.lParamInit = s.header;
        char self[32];
        // The address of info as the plug-in will log it. Finding the same text in its log proves
        // that it received the caller's own structure and not a copy.
        std::snprintf(self, sizeof self, "%p", static_cast<void*>(&info));
        // Counted anew for each sheet, so a block that the document sheet failed to release cannot
        // hide in the printer sheet's figures.
        const size_t blocks = VnGlobalLiveCount();
        const WORD reasons[] = {PROPSHEETUI_REASON_INIT, PROPSHEETUI_REASON_GET_INFO_HEADER,
                                PROPSHEETUI_REASON_SET_RESULT, PROPSHEETUI_REASON_DESTROY};
        for (WORD reason : reasons) {
            info.Reason = reason;
            // Each call gets its own parameter, 1000 plus the reason, so a value that is swapped
            // or kept from an earlier call shows up in the log.
            EXPECT_EQ(s.entry(&info, 1000 + reason), 1);
            if (reason == PROPSHEETUI_REASON_INIT) {
                EXPECT_GT(VnGlobalLiveCount(), blocks) << "the table is held";
            }
        }
        EXPECT_EQ(VnGlobalLiveCount(), blocks) << "and released at DESTROY";
        const std::vector<std::string> lines = Calls(s.prefix);
        ASSERT_EQ(lines.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const int r = reasons[i];
            // Line i must belong to reasons[i], so the order of the calls is checked along with
            // their arguments.
            EXPECT_EQ(lines[i], std::string(s.prefix) + " reason=" + std::to_string(r) + " info=" + self +
                                    " param=" + std::to_string(1000 + r));
        }
    }
}

// ---------------------------------------------------------------------------
// Entry type, and what sheets leave behind

struct EntryCase {
    DWORD fMode;
    const char* winver;
    const char16_t* exe;
    DWORD expected;
};

// DM_USER_DEFAULT gives 4 whatever the program. Otherwise 4 takes both a version of 8 or later and
// a program whose last path component is explorer.exe in any case: NotExplorer.exe fails because
// the whole name has to match, and Explorer.exe as a folder does not count. "10" ranks above "8",
// so the version is not compared as text.
const EntryCase kEntryCases[] = {
    {DM_USER_DEFAULT, "7", u"/usr/bin/app", 4},
    {0, "10", u"C:\\WINDOWS\\EXPLORER.EXE", 4},
    {0, "8", u"/opt/win/explorer.exe", 4},
    {0, "7", u"C:\\WINDOWS\\EXPLORER.EXE", 0},
    {0, "10", u"C:\\WINDOWS\\NotExplorer.exe", 0},
    {0, "10", u"C:\\Explorer.exe\\app", 0},
};

TEST(EntryTypeTest, UserDefaultsOrTheShell) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(vn::ToUtf8(c.exe) + " " + c.winver);
        setenv("VARNO_WINVER", c.winver, 1);
        VnTestSetExecutablePath(c.exe);
        DOCUMENTPROPERTYHEADER header{};
        header.fMode = c.fMode;
        EXPECT_EQ(GetEntryType(&header), c.expected);
    }
    // The path and version overrides apply to the whole process and would otherwise reach the
    // tests that follow.
    VnTestSetExecutablePath(nullptr);
    unsetenv("VARNO_WINVER");
    EXPECT_EQ(GetEntryType(nullptr), 0u);
}

// One printer a test: a second install would copy the plug-in over the
// loaded one.
class SheetLeakTest : public SheetTest, public ::testing::WithParamInterface<const char16_t*> {};

// Uses the count of live global blocks as the measure: after a first run has loaded what stays
// loaded, each further sheet, accepted, storing or cancelled, must bring the count back to the
// same figure.
TEST_P(SheetLeakTest, SheetsLeaveNothingBehind) {
    const std::u16string name = GetParam();
    HANDLE h = Install(Model::Record, name);
    Bytes out(DRIVER_DM_SIZE + 64, 0);
    DOCUMENTPROPERTYHEADER doc{};
    doc.hPrinter = h;
    doc.pdmOut = out.data();
    doc.cbOut = static_cast<DWORD>(out.size());
    doc.fMode = DM_COPY | DM_MODIFY;
    setenv("VN_OEMREC_SCRIPT", "21=3;result=1", 1);
    host::SheetRun run;
    // The first run loads the library's configuration, which it keeps.
    host::RunPropertySheet(doc_, reinterpret_cast<LPARAM>(&doc), {}, true, &run);
    const size_t blocks = VnGlobalLiveCount();
    for (DWORD mode : {DM_COPY | DM_MODIFY, DM_COPY | DM_MODIFY | DM_USER_DEFAULT}) {
        doc.fMode = mode;
        host::RunPropertySheet(doc_, reinterpret_cast<LPARAM>(&doc), {}, true, &run);
        EXPECT_EQ(VnGlobalLiveCount(), blocks) << "document sheet, mode " << mode;
        // Takes effect in the next round: the first mode runs with the plain OK, the second, with
        // DM_USER_DEFAULT, with the answer that stores.
        setenv("VN_OEMREC_SCRIPT", "21=3;result=2", 1);
    }
    EXPECT_EQ(Dm(Defaults(h))->dm.dmCopies, 3) << "the user defaults were stored";
    setenv("VN_OEMREC_SCRIPT", "21=4;result=1", 1);
    Printer(h, true);
    EXPECT_EQ(VnGlobalLiveCount(), blocks) << "printer sheet";
    EXPECT_EQ(Dm(Defaults(h))->dm.dmCopies, 4);
    Printer(h, false);
    EXPECT_EQ(VnGlobalLiveCount(), blocks) << "cancelled printer sheet";
    // Each session opened by any of these sheets was also ended, which the block count alone would
    // not show.
    EXPECT_EQ(Calls("EndSession").size(), Calls("BeginSession").size());
}

// The second name has 40 characters, more than the 31 and a terminator that dmDeviceName holds, so
// it covers names that do not fit in the devmode. The tests are named by index because the blanks
// in that name are not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Names, SheetLeakTest,
                         ::testing::Values(u"P1", u"A printer whose name is forty chars long"),
                         [](const auto& info) { return info.index == 0 ? std::string("short") : std::string("long40"); });

}  // namespace
}  // namespace vn::test
