// The job and page calls against a recording stand-in of the job library's
// six entry points: what is called and sent in which order, the shared page
// state in the job handle, sorted jobs, failed document starts, refused
// jobs and the transfer tables of monochrome devices.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ddi/ddi_device.h"
#include "ddi/ddi_support.h"
#include "graphics/ddi/ddientry.h"
#include "graphics/device/channel.h"
#include "graphics/device/splimports.h"
#include "graphics/pcl/brush.h"
#include "graphics/pcl/halftone.h"
#include "records/jobhandle.h"
#include "settings/xfer.h"
#include "support/pdl_tokens.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"

namespace vn::test {
namespace {

// The module the graphics library's code is linked into here (this test
// program), under which its resources are registered at attach.
HMODULE GraphModule() { return vn::ModuleOfAddress(reinterpret_cast<const void*>(&DllEntryPoint)); }

// What the stand-in saw and how it answers.
struct Calls {
    std::vector<std::string> events;   // "StartDoc", "1", "2", "4", "8", "StartPage", ...
    std::vector<PdevImage> images;     // every record 1, in order
    std::string docName;               // the last record 8, as ASCII
    std::string sortedBytes;           // type-4 payloads, concatenated
    SplJobHandle handle{};             // the job handle handed out
    int open = 0;                      // started and not closed
    bool startDocFails = false;
    bool startPageRefuses = false;
    void Reset() { *this = Calls{}; }
};
Calls g;

SplJob StartDoc(HANDLE, DWORD) {
    g.events.push_back("StartDoc");
    if (g.startDocFails) return nullptr;
    ++g.open;
    g.handle = SplJobHandle{};
    std::memcpy(g.handle.signature, kJobHandleSignature, 4);
    g.handle.pagesPerSheet = -1;
    return &g.handle;
}
BOOL StartPage(SplJob) {
    g.events.push_back("StartPage");
    return g.startPageRefuses ? FALSE : TRUE;
}
BOOL Write(SplJob job, LPVOID block, DWORD size, LPDWORD written) {
    if (written != nullptr) *written = size;
    EXPECT_EQ(job, &g.handle);
    EXPECT_GE(size, 1u);
    if (size < 1) return FALSE;
    const auto* p = static_cast<const BYTE*>(block);
    g.events.push_back(std::to_string(p[0]));
    if (p[0] == 1 && size == 1 + sizeof(PdevImage)) {
        PdevImage im;
        std::memcpy(&im, p + 1, sizeof im);
        g.images.push_back(im);
    }
    if (p[0] == 8) {
        g.docName.clear();
        for (DWORD i = 1; i + 1 < size; i += 2) g.docName += static_cast<char>(p[i]);
    }
    if (p[0] == 4) g.sortedBytes.append(reinterpret_cast<const char*>(p + 1), size - 1);
    return TRUE;
}
BOOL EndPage(SplJob) {
    g.events.push_back("EndPage");
    return TRUE;
}
BOOL EndDoc(SplJob) {
    g.events.push_back("EndDoc");
    return TRUE;
}
BOOL Close(SplJob) {
    g.events.push_back("Close");
    --g.open;
    return TRUE;
}
const SplImports kTable = {StartDoc, StartPage, Write, EndPage, EndDoc, Close};

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : " ") + e;
    return s;
}

class JobControlTest : public DdiTest, protected DeviceRecord {
protected:
    void SetUp() override {
        DdiTest::SetUp();
        g.Reset();
        SetSplImportsForTest(&kTable);
    }
    void TearDown() override {
        Disable();
        SetSplImportsForTest(nullptr);
        DllEntryPoint(GraphModule(), DLL_PROCESS_DETACH, nullptr);
        DdiTest::TearDown();
    }
    // Installs the sample printer (made monochrome on request) with stored
    // defaults, then attaches the graphics library,
    // whose loader only reads what the install cached.
    HANDLE Install(bool mono = false) {
        SECTACC_SetRetrieveProc(RetrieveDeviceInfo);
        HANDLE printer = 0;
        if (!mono) {
            printer = InstallPrinter();
        } else {
            printer = InstallSample(u"Sample", {{"*ColorDevice: True", "*ColorDevice: False"},
                                                {"*LanguageLevel: 5c", "*LanguageLevel: 5e"}});
            DevmodePtr dm(ENV_GetPrinterDefaults(printer, 0, u"Sample"));
            EXPECT_NE(dm.get(), nullptr);
            if (dm.get() != nullptr) {
                EXPECT_TRUE(ENV_SetPrinterDefaults(printer, dm.get()));
            }
            DiscardDeviceInfo(nullptr);
        }
        DllEntryPoint(GraphModule(), DLL_PROCESS_ATTACH, nullptr);
        return printer;
    }
    // Enables a device record for the printer with its stored defaults,
    // edited; false when the enable failed.
    template <typename Edit>
    bool Enable(HANDLE printer, Edit edit) {
        std::vector<BYTE> dm = StoredDefaults(printer);
        if (dm.size() < sizeof(DRIVERDEVMODE)) return false;
        edit(reinterpret_cast<DRIVERDEVMODE*>(dm.data()));
        GDIINFO caps{};
        DEVINFO info{};
        return EnableDevice(dm.data(), printer, &caps, &info);
    }
    bool Enable(HANDLE printer) {
        return Enable(printer, [](DRIVERDEVMODE*) {});
    }
    bool Passthrough(const std::string& bytes) {
        std::string in(2, '\0');
        in[0] = static_cast<char>(bytes.size() & 0xFF);
        in[1] = static_cast<char>(bytes.size() >> 8);
        in += bytes;
        return DrvEscape(Surface(), PASSTHROUGH, static_cast<ULONG>(in.size()), in.data(), 0, nullptr) ==
               bytes.size();
    }
    std::string PrinterOutput(const std::string& printer = "Sample") {
        return ReadTextFile(Root() + "/printers/" + printer + "/output.prn");
    }
};

// The order of calls and records of a three-page document, named or not,
// and the page state each snapshot carries.
TEST_F(JobControlTest, ThreePagesSendRecordsInOrder) {
    const HANDLE printer = Install();
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        g.Reset();
        ASSERT_TRUE(Enable(printer));
        WCHAR name[] = u"Report";
        ASSERT_TRUE(DrvStartDoc(Surface(), named ? name : nullptr, 77));
        EXPECT_EQ(g.open, 1);
        EXPECT_EQ(Pdev()->jobHandle, &g.handle);
        for (int page = 0; page < 3; ++page) {
            ASSERT_TRUE(DrvStartPage(Surface())) << page;
            // The page start's flags reached the job handle.
            EXPECT_EQ(g.handle.pageFlags & (PF_PAGE_OPEN | PF_DOC_STARTED | PF_PAGE_STARTED),
                      PF_PAGE_OPEN | PF_DOC_STARTED | PF_PAGE_STARTED);
            EXPECT_EQ(g.handle.pagesPerSheet, Pdev()->layout.pagesPerSheet);
            // The job library's sub-page counter is taken back at page end.
            g.handle.subPageCounter = 10 * (page + 1);
            ASSERT_TRUE(DrvSendPage(Surface())) << page;
            EXPECT_EQ(g.handle.pageFlags & PF_PAGE_OPEN, 0);
        }
        ASSERT_TRUE(DrvEndDoc(Surface(), 0));
        EXPECT_EQ(Pdev()->jobHandle, nullptr);
        EXPECT_EQ(g.open, 0);

        const std::string page = " StartPage 1 2 1 2 EndPage";
        EXPECT_EQ(Join(g.events), std::string("StartDoc 1 2") + (named ? " 8" : "") + page + page + page +
                                      " EndDoc Close");
        if (named) {
            EXPECT_EQ(g.docName, "Report");
        }

        // Snapshots: document start (with the snapshot bit), then a start
        // and an end image per page.
        ASSERT_EQ(g.images.size(), 7u);
        EXPECT_NE(g.images[0].jobFlags & JF_DOC_SNAPSHOT, 0u);
        for (size_t i = 1; i < g.images.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g.images[i].jobFlags & JF_DOC_SNAPSHOT, 0u);
            EXPECT_NE(g.images[i].jobFlags & JF_DOC_OPEN, 0u);
            const LONG page = static_cast<LONG>((i - 1) / 2);
            const bool end = (i % 2) == 0;
            EXPECT_EQ(g.images[i].pageCounter, end ? page + 1 : page);
            EXPECT_EQ(g.images[i].pageFlags & PF_PAGE_OPEN, end ? 0 : PF_PAGE_OPEN);
            if (end) {
                EXPECT_EQ(g.images[i].subPageCounter, 10 * (page + 1) + 1);
            }
        }
        Disable();
    }
}

// A device record reset in the middle of a document takes the job over:
// no second job, fresh snapshots, and the page counter keeps counting.
TEST_F(JobControlTest, ResetMidDocumentContinuesTheJob) {
    const HANDLE printer = Install();
    ASSERT_TRUE(Enable(printer));
    WCHAR name[] = u"Long";
    ASSERT_TRUE(DrvStartDoc(Surface(), name, 1));
    ASSERT_TRUE(DrvStartPage(Surface()));
    ASSERT_TRUE(DrvSendPage(Surface()));

    const DHPDEV oldPdev = dhpdev_;
    const HDEV oldHdev = hdev_;
    ASSERT_TRUE(Enable(printer, [](DRIVERDEVMODE* d) { d->dm.dmOrientation = 2; }));
    ASSERT_TRUE(DrvResetPDEV(oldPdev, dhpdev_));
    DrvDisableSurface(oldPdev);
    DrvDisablePDEV(oldPdev);
    vn::GdiDeleteDevice(oldHdev);
    EXPECT_EQ(g.open, 1) << "the old record's release keeps the job";

    g.events.clear();
    g.images.clear();
    ASSERT_TRUE(DrvStartDoc(Surface(), nullptr, 1));
    ASSERT_TRUE(DrvStartPage(Surface()));
    ASSERT_TRUE(DrvSendPage(Surface()));
    ASSERT_TRUE(DrvEndDoc(Surface(), 0));
    EXPECT_EQ(Join(g.events), "1 2 8 StartPage 1 2 1 2 EndPage EndDoc Close");
    EXPECT_EQ(g.docName, "Long");
    ASSERT_EQ(g.images.size(), 3u);
    EXPECT_EQ(g.images[1].pageCounter, 1);
    EXPECT_EQ(g.images[2].pageCounter, 2);
    EXPECT_EQ(g.open, 0);
}

// A sorted job (booklet) resets the graphics state at every page end: its
// page data travels as type-4 records before the page's snapshots, and
// each page's data ends with the font deletion.
TEST_F(JobControlTest, SortedJobResetsEveryPage) {
    const HANDLE printer = Install();
    ASSERT_TRUE(Enable(printer, [](DRIVERDEVMODE* d) { d->wBooklet = 1; }));
    WCHAR name[] = u"Booklet";
    ASSERT_TRUE(DrvStartDoc(Surface(), name, 1));
    ASSERT_NE(Pdev()->layout.info.v[LI_SortWord], 0);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(DrvStartPage(Surface()));
        Pdev()->gs.validBits = 0xFFFF;
        Pdev()->gs.pen = 3;
        ASSERT_TRUE(DrvSendPage(Surface()));
        // The state the page left is gone.
        EXPECT_EQ(Pdev()->gs.validBits, 0u);
        EXPECT_EQ(Pdev()->gs.pen, -1);
    }
    ASSERT_TRUE(DrvEndDoc(Surface(), 0));
    const std::string page = " StartPage 1 2 4 1 2 EndPage";
    EXPECT_EQ(Join(g.events), "StartDoc 1 2 8" + page + page + " EndDoc Close");
    const PdlParse parse = ParsePdl(g.sortedBytes);
    EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
    EXPECT_EQ(CountOf(parse.tokens, "*c1F"), 2u) << Summarize(parse.tokens);
    // Nothing of a sorted job takes the direct route.
    EXPECT_EQ(PrinterOutput(), "");
}

// A document start that fails after the job was opened releases the job;
// a page start that finds no job opens one.
TEST_F(JobControlTest, FailedStartDocLeavesNoJob) {
    // A monochrome printer whose transfer-table file is missing.
    SetWindowsVersion(4);
    const HANDLE printer = Install(true);
    std::filesystem::remove(Root() + "/pdd/VNCL9000.xfr");
    ASSERT_TRUE(Enable(printer));
    ASSERT_FALSE(Pdev()->IsColor());
    const size_t blocks = VnGlobalLiveCount();
    WCHAR name[] = u"Mono";
    EXPECT_FALSE(DrvStartDoc(Surface(), name, 1));
    EXPECT_EQ(Join(g.events), "StartDoc 1 2 8 Close");
    EXPECT_EQ(g.open, 0);
    EXPECT_EQ(Pdev()->jobHandle, nullptr);
    EXPECT_EQ(Pdev()->xfer[0], nullptr);
    EXPECT_LE(VnGlobalLiveCount(), blocks + 1);  // the document name is kept

    g.events.clear();
    ASSERT_TRUE(DrvStartPage(Surface()));
    EXPECT_EQ(Join(g.events), "StartDoc StartPage 1 2");
    EXPECT_EQ(g.open, 1);
    EXPECT_TRUE(DrvSendPage(Surface()));
    EXPECT_TRUE(DrvEndDoc(Surface(), 0));
    EXPECT_EQ(g.open, 0);

    // No job to be had: neither call succeeds.
    g.Reset();
    g.startDocFails = true;
    EXPECT_FALSE(DrvStartDoc(Surface(), name, 1));
    EXPECT_FALSE(DrvStartPage(Surface()));
    EXPECT_EQ(Join(g.events), "StartDoc StartDoc");
}

// The transfer tables of a monochrome device: printer data (the defaults
// stored when missing) or the xfr file, which must hold all 768 bytes.
TEST_F(JobControlTest, MonochromeDocumentReadsTransferTables) {
    struct Case {
        const char* what;
        int winver;
        int fileBytes;  // -1: leave what the install stored
        bool ok;
    };
    const Case cases[] = {{"printer data, missing", 10, -1, true},
                          {"xfr file", 4, 768, true},
                          {"short xfr file", 4, 767, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SetWindowsVersion(c.winver);
        const HANDLE printer = Install(true);
        DeletePrinterDataW(printer, u"XFerArrays");
        std::string file(768, '\0');
        for (int i = 0; i < 768; ++i) file[i] = static_cast<char>(i % 256 == 255 ? 85 : 1);
        if (c.fileBytes >= 0) WriteTextFile(Root() + "/pdd/VNCL9000.xfr", file.substr(0, c.fileBytes));
        ASSERT_TRUE(Enable(printer));
        WCHAR name[] = u"Gray";
        EXPECT_EQ(DrvStartDoc(Surface(), name, 1) != FALSE, c.ok);
        if (c.ok) {
            ASSERT_NE(Pdev()->xfer[0], nullptr);
            const int white = Pdev()->xfer[0][255] + Pdev()->xfer[1][255] + Pdev()->xfer[2][255];
            EXPECT_EQ(white, 255);
            if (c.winver == 10) {
                // The defaults were stored for the next document.
                BYTE r[256], gr[256], b[256];
                EXPECT_TRUE(XFER_ReadRegistry(printer, r, gr, b));
                EXPECT_EQ(r[255], 77);
            } else {
                EXPECT_EQ(Pdev()->xfer[0][0], 1);
            }
            EXPECT_TRUE(DrvEndDoc(Surface(), 0));
            EXPECT_EQ(Pdev()->xfer[0], nullptr);
        }
        Disable();
    }
}

// After the job library refused the job at its first page, the page data
// no longer reaches the printer by the direct route, and the page reports
// failure; an accepted job prints the same bytes.
TEST_F(JobControlTest, RefusedJobWritesNoPageData) {
    const HANDLE printer = Install();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        g.Reset();
        g.startPageRefuses = refused;
        std::filesystem::remove(Root() + "/printers/Sample/output.prn");
        ASSERT_TRUE(Enable(printer));
        WCHAR name[] = u"Doc";
        ASSERT_TRUE(DrvStartDoc(Surface(), name, 1));
        EXPECT_EQ(DrvStartPage(Surface()) != FALSE, !refused);
        Passthrough("PAGE DATA");
        EXPECT_EQ(DrvSendPage(Surface()) != FALSE, !refused);
        EXPECT_TRUE(DrvEndDoc(Surface(), 0));
        EXPECT_EQ(PrinterOutput(), refused ? "" : "PAGE DATA");
        Disable();
    }
}

// A latched write error fails the page that met it and refuses the next
// one before the job library is asked to start it.
TEST_F(JobControlTest, WriteErrorFailsThePage) {
    const HANDLE printer = Install();
    ASSERT_TRUE(Enable(printer));
    WCHAR name[] = u"Doc";
    ASSERT_TRUE(DrvStartDoc(Surface(), name, 1));
    ASSERT_TRUE(DrvStartPage(Surface()));
    ASSERT_TRUE(Passthrough("one"));
    // The printer handle is gone: the page's flush fails.
    const HANDLE saved = Pdev()->printer;
    Pdev()->printer = 0xFFFFFF;
    EXPECT_FALSE(DrvSendPage(Surface()));
    Pdev()->printer = saved;
    EXPECT_TRUE(Pdev()->WriteFailed());
    g.events.clear();
    EXPECT_FALSE(DrvStartPage(Surface()));
    EXPECT_TRUE(DrvEndDoc(Surface(), 0));
    // No page start, and the job is released without being finished.
    EXPECT_EQ(Join(g.events), "Close");
    EXPECT_EQ(PrinterOutput(), "");
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// A monochrome document starts with the printer's screens, the first one
// current and able to make gray brushes, and ends without them; a screen
// that cannot be trusted fails the start and leaves no job.
TEST_F(JobControlTest, MonochromeDocumentHasItsScreens) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        bool ok;
        bool end;  // else the record is disabled with the document open (its screens go with it)
    };
    const Case cases[] = {
        {"sample screens", "*DefaultDriverDither: VNO_Fine", "*DefaultDriverDither: VNO_Fine", true, true},
        {"disabled mid-document", "*DefaultDriverDither: VNO_Fine", "*DefaultDriverDither: VNO_Fine", true, false},
        {"unknown screen name", "*DriverDither: MS_Coarse", "*DriverDither: NoSuchScreen", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SECTACC_SetRetrieveProc(RetrieveDeviceInfo);
        const HANDLE printer = InstallSample(u"Sample", {{"*ColorDevice: True", "*ColorDevice: False"},
                                                         {"*LanguageLevel: 5c", "*LanguageLevel: 5e"},
                                                         {c.from, c.to}});
        DevmodePtr dm(ENV_GetPrinterDefaults(printer, 0, u"Sample"));
        ASSERT_NE(dm.get(), nullptr);
        dm->bFontMapping = 1;
        ASSERT_TRUE(ENV_SetPrinterDefaults(printer, dm.get()));
        DiscardDeviceInfo(nullptr);
        DllEntryPoint(0x1234, DLL_PROCESS_ATTACH, nullptr);
        ASSERT_TRUE(Enable(printer));
        WCHAR name[] = u"Screens";
        EXPECT_EQ(DrvStartDoc(Surface(), name, 1) != FALSE, c.ok);
        if (c.ok) {
            const DitherList* list = Pdev()->ditherList;
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->count, 3);
            EXPECT_EQ(list->current, 0);
            EXPECT_EQ(list->descs[2].width, 4);
            GrayBrush* brush = CreateGrayBrush(Pdev(), 100);
            ASSERT_NE(brush, nullptr);
            EXPECT_TRUE(DestroyGrayBrush(brush));
            if (!c.end) {
                Disable();
                continue;
            }
            EXPECT_TRUE(DrvEndDoc(Surface(), 0));
        } else {
            EXPECT_EQ(g.open, 0);
        }
        EXPECT_EQ(Pdev()->ditherList, nullptr);
        Disable();
    }
}

}  // namespace
}  // namespace vn::test
