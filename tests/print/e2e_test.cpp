// Printing through the three libraries as GDI and the spooler drive them:
// the host's GDI stand-in loads Varnograph.so, which opens its jobs on
// Varnospool.so; the spooler writes the job to a file. Two functions of the
// platform are wrapped by this program (the libraries resolve them here
// first): WritePrinter, to see which library wrote what and to make the
// Nth write fail, and GetProcAddress, to record the job library's entry
// points as the graphics library calls them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ddi/ddi_support.h"
#include "host/gdihost.h"
#include "records/devmode.h"
#include "support/pdl_tokens.h"
#include "vnplat/kernel.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"

namespace {

struct SpoolWrite {
    std::string module;  // file name of the library that wrote
    std::string bytes;
    bool ok = false;
};

struct Log {
    std::vector<SpoolWrite> writes;
    std::vector<std::string> calls;  // job-library entries and the records, "1" or "1!" when refused
    int failAt = 0;                  // 1-based spooler write that fails; 0: none
    int count = 0;
};
Log g;

using WritePrinterFn = BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD);
using GetProcFn = FARPROC (*)(HMODULE, LPCSTR);

std::string ModuleOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "?";
    return std::filesystem::path(info.dli_fname).filename().string();
}

// The job library's entry points, as bound.
struct {
    void* (*StartDoc)(HANDLE, DWORD);
    BOOL (*StartPage)(void*);
    BOOL (*WritePrinter)(void*, LPVOID, DWORD, LPDWORD);
    BOOL (*EndPage)(void*);
    BOOL (*EndDoc)(void*);
    BOOL (*Close)(void*);
} real;

void* ShimStartDoc(HANDLE printer, DWORD id) {
    g.calls.push_back("StartDoc");
    return real.StartDoc(printer, id);
}
BOOL ShimStartPage(void* job) {
    g.calls.push_back("StartPage");
    return real.StartPage(job);
}
BOOL ShimWrite(void* job, LPVOID block, DWORD size, LPDWORD written) {
    const BOOL ok = real.WritePrinter(job, block, size, written);
    g.calls.push_back(std::to_string(size != 0 ? static_cast<const BYTE*>(block)[0] : 0) + (ok ? "" : "!"));
    return ok;
}
BOOL ShimEndPage(void* job) {
    g.calls.push_back("EndPage");
    return real.EndPage(job);
}
BOOL ShimEndDoc(void* job) {
    g.calls.push_back("EndDoc");
    return real.EndDoc(job);
}
BOOL ShimClose(void* job) {
    g.calls.push_back("Close");
    return real.Close(job);
}

}  // namespace

extern "C" BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written) {
    static const auto next = reinterpret_cast<WritePrinterFn>(dlsym(RTLD_NEXT, "WritePrinter"));
    SpoolWrite w;
    w.module = ModuleOf(__builtin_return_address(0));
    if (buffer != nullptr) w.bytes.assign(static_cast<const char*>(buffer), size);
    if (g.failAt != 0 && ++g.count == g.failAt) {
        if (written != nullptr) *written = 0;
        SetLastError(ERROR_WRITE_FAULT);
        g.writes.push_back(w);
        return FALSE;
    }
    const BOOL ok = next(printer, buffer, size, written);
    w.ok = ok != FALSE;
    g.writes.push_back(w);
    return ok;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    static const auto next = reinterpret_cast<GetProcFn>(dlsym(RTLD_NEXT, "GetProcAddress"));
    FARPROC p = next(module, name);
    if (p == nullptr || name == nullptr) return p;
    const std::string n = name;
    auto shim = [&](auto& slot, auto fn) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
        return reinterpret_cast<FARPROC>(fn);
    };
    if (n == "DrvSplStartDoc") return shim(real.StartDoc, ShimStartDoc);
    if (n == "DrvSplStartPage") return shim(real.StartPage, ShimStartPage);
    if (n == "DrvSplWritePrinter") return shim(real.WritePrinter, ShimWrite);
    if (n == "DrvSplEndPage") return shim(real.EndPage, ShimEndPage);
    if (n == "DrvSplEndDoc") return shim(real.EndDoc, ShimEndDoc);
    if (n == "DrvSplClose") return shim(real.Close, ShimClose);
    return p;
}

namespace vn::test {
namespace {

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : " ") + e;
    return s;
}

// The language mode at every form feed and at the end of a stream.
std::vector<std::string> ModesAtPageEnds(const PdlParse& parse) {
    std::vector<std::string> out;
    std::string mode = "PCL";
    for (const PdlToken& t : parse.tokens) {
        if (t.kind == PdlKind::PclEsc && t.name == "%A") mode = "PCL";
        if (t.kind == PdlKind::PclEsc && t.name == "%B") mode = "HPGL";
        if (t.kind == PdlKind::Control && t.name == "\f") out.push_back(mode);
    }
    out.push_back(mode);
    return out;
}

class EndToEndTest : public DdiTest {
protected:
    void SetUp() override {
        DdiTest::SetUp();
        g = Log{};
        printer_ = InstallPrinter();
        output_ = Root() + "/job.pcl";
    }
    // Prints `pages` pages, each with its text sent through PASSTHROUGH;
    // the result of every page call in order ("s" / "S!" start, "e" / "E!"
    // end).
    std::string Print(const std::vector<std::string>& pages, BYTE nup = 0, WORD booklet = 0) {
        std::string results;
        vn::host::GraphicsDriver driver;
        EXPECT_TRUE(driver.Load(vn::FromUtf8(std::string(VN_BIN_DIR) + "/Varnograph.so"))) << driver.Error();
        vn::host::DeviceContext dc(driver);
        std::vector<BYTE> dm = StoredDefaults(printer_);
        EXPECT_GE(dm.size(), sizeof(DRIVERDEVMODE));
        reinterpret_cast<DRIVERDEVMODE*>(dm.data())->bNup = nup;
        reinterpret_cast<DRIVERDEVMODE*>(dm.data())->wBooklet = booklet;
        EXPECT_TRUE(dc.Open(u"Sample", reinterpret_cast<DEVMODEW*>(dm.data()))) << dc.Error();
        EXPECT_TRUE(dc.StartDoc(u"Three", vn::FromUtf8(output_))) << dc.Error();
        for (const std::string& text : pages) {
            results += dc.StartPage() ? "s" : "S!";
            if (!text.empty()) dc.Passthrough(text.data(), static_cast<unsigned short>(text.size()));
            results += dc.EndPage() ? "e" : "E!";
        }
        // A job whose writes fail may be reported lost at its end.
        endDocOk_ = dc.EndDoc();
        endDocError_ = dc.Error();
        if (g.failAt == 0) {
            EXPECT_TRUE(endDocOk_) << dc.Error();
        }
        dc.Close();
        driver.Unload();
        return results;
    }
    bool endDocOk_ = false;  // what the last Print's document end gave
    std::string endDocError_;  // and what it said of a failure
    std::string Written(bool okOnly = true) const {
        std::string all;
        for (const SpoolWrite& w : g.writes)
            if (w.ok || !okOnly) all += w.bytes;
        return all;
    }

    HANDLE printer_ = 0;
    std::string output_;
};

// Three blank pages: the job library received every record in order and
// accepted it, the spooler's file holds exactly what was written, it parses
// cleanly, and every page and the job end in PCL mode, also with bordered
// N-up sub-pages whose outlines the graphics library draws in HP-GL/2.
TEST_F(EndToEndTest, ThreeBlankPagesThroughTheLibraries) {
    for (const BYTE nup : {BYTE{0}, BYTE{2 | DMNUP_BORDER}}) {
        SCOPED_TRACE(static_cast<int>(nup));
        g = Log{};
        EXPECT_EQ(Print({"", "", ""}, nup), "sesese");
        const std::string page = " StartPage 1 2 1 2 EndPage";
        EXPECT_EQ(Join(g.calls), "StartDoc 1 2 8" + page + page + page + " EndDoc Close");

        const std::string file = ReadTextFile(output_);
        EXPECT_EQ(file, Written());
        const PdlParse parse = ParsePdl(file);
        EXPECT_TRUE(parse.errors.empty()) << parse.errors.front();
        for (const std::string& mode : ModesAtPageEnds(parse)) EXPECT_EQ(mode, "PCL") << Summarize(parse.tokens);

        std::string graphics;
        for (const SpoolWrite& w : g.writes)
            if (w.module == "Varnograph.so") graphics += w.bytes;
        const PdlParse own = ParsePdl(graphics);
        EXPECT_TRUE(own.errors.empty()) << own.errors.front();
        if (nup == 0) {
            // Blank pages: the graphics library has nothing to say.
            EXPECT_EQ(graphics, "");
        } else {
            // One outline per sheet side, each closed back into PCL.
            EXPECT_EQ(CountOf(own.tokens, "%1B") + CountOf(own.tokens, "%0B"), 3u) << Summarize(own.tokens);
            EXPECT_NE(file.find(graphics.substr(0, 8)), std::string::npos);
        }
    }
}

// An application's public devmode asking for 300 dpi, A4 and the lower
// tray (paper source 4) prints with all three: the device's resolution, the
// page size and the one tray asked for, with no page selecting the default
// tray.
TEST_F(EndToEndTest, ForeignDevmodePrintsWithItsResolutionPaperAndTray) {
    std::vector<BYTE> app(DRIVER_DM_PUBLIC_SIZE);
    auto* dm = reinterpret_cast<DEVMODEW*>(app.data());
    std::memcpy(dm->dmDeviceName, u"Sample", 14);
    dm->dmSpecVersion = 0x401;
    dm->dmDriverVersion = 0x100;
    dm->dmSize = DRIVER_DM_PUBLIC_SIZE;
    dm->dmFields = DM_PRINTQUALITY | DM_YRESOLUTION | DM_PAPERSIZE | DM_DEFAULTSOURCE;
    dm->dmPrintQuality = dm->dmYResolution = 300;
    dm->dmPaperSize = 9;
    dm->dmDefaultSource = 2;
    vn::host::GraphicsDriver driver;
    ASSERT_TRUE(driver.Load(vn::FromUtf8(std::string(VN_BIN_DIR) + "/Varnograph.so"))) << driver.Error();
    {
        vn::host::DeviceContext dc(driver);
        ASSERT_TRUE(dc.Open(u"Sample", dm)) << dc.Error();
        ASSERT_TRUE(dc.StartDoc(u"Foreign", vn::FromUtf8(output_))) << dc.Error();
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(dc.StartPage()) << dc.Error();
            ASSERT_TRUE(dc.EndPage()) << dc.Error();
        }
        ASSERT_TRUE(dc.EndDoc()) << dc.Error();
        dc.Close();
    }
    driver.Unload();
    const PdlParse parse = ParsePdl(ReadTextFile(output_));
    ASSERT_TRUE(parse.errors.empty()) << parse.errors.front();
    const std::string all = Summarize(parse.tokens);
    EXPECT_EQ(CountOf(parse.tokens, "@PJL SET RESOLUTION=300"), 1u) << all;
    EXPECT_EQ(CountOf(parse.tokens, "*t300R"), 1u) << all;
    EXPECT_EQ(CountOf(parse.tokens, "*t600R"), 0u) << all;
    EXPECT_EQ(CountOf(parse.tokens, "&l26A"), 1u) << all;
    EXPECT_EQ(CountOf(parse.tokens, "&l4H"), 1u) << all;
    EXPECT_EQ(CountOf(parse.tokens, "&l1H"), 0u) << all;
}

// A spooler write that fails: nothing is written after it, and the page it
// happened in, or the next one, reports the failure.
TEST_F(EndToEndTest, FailedSpoolerWriteStopsTheJob) {
    const std::vector<std::string> pages = {"\x1b*p0x0YPAGE ONE", "\x1b*p0x0YPAGE TWO", "\x1b*p0x0YPAGE THREE"};
    ASSERT_EQ(Print(pages), "sesese");
    const std::vector<SpoolWrite> clean = g.writes;
    ASSERT_GE(clean.size(), 3u);
    for (int n = 1; n <= static_cast<int>(clean.size()); ++n) {
        // The graphics library's writes: a failed write of the job library
        // stays within the job library (it latches its own error).
        if (clean[n - 1].module != "Varnograph.so") continue;
        SCOPED_TRACE(n);
        g = Log{};
        g.failAt = n;
        const std::string results = Print(pages);
        // The writes before the failure, and nothing after it.
        std::string before;
        for (int i = 0; i < n - 1; ++i) before += clean[i].bytes;
        EXPECT_EQ(ReadTextFile(output_), before);
        ASSERT_GE(g.writes.size(), static_cast<size_t>(n));
        EXPECT_EQ(g.writes.size(), static_cast<size_t>(n)) << "writes after the failure";
        EXPECT_NE(results.find('!'), std::string::npos) << results;
        EXPECT_EQ(results.find('!'), results.find("E!") + 1) << results;  // the failing page reports it
        EXPECT_EQ(results.substr(results.find("E!") + 2).find_first_of("se"), std::string::npos) << results;
    }
}

// A booklet is written at the end of the document from its sort files. A
// spooler write that fails during that playback stops it: nothing after the
// failed write reaches the spooler, and the user is told.
TEST_F(EndToEndTest, FailedWriteDuringBookletPlaybackIsReported) {
    std::vector<std::string> pages;
    for (int k = 1; k <= 8; ++k) pages.push_back("\x1b%1BCO\"PAGE-" + std::to_string(k) + "\"\x1b%0A");
    ASSERT_EQ(Print(pages, 0, 1), "sesesesesesesese");
    const std::vector<SpoolWrite> clean = g.writes;
    const std::string file = ReadTextFile(output_);
    ASSERT_EQ(file, Written());
    ASSERT_TRUE(ParsePdl(file).errors.empty());
    for (const SpoolWrite& w : clean) EXPECT_EQ(w.module, "Varnospool.so") << "a sorted job's pages are recorded";
    // The page data reaches the spooler only at the end of the document.
    const size_t firstPage = file.find("PAGE-");
    int played = 0;  // the first write of the playback
    for (size_t at = 0; played < static_cast<int>(clean.size()); ++played) {
        if (at + clean[played].bytes.size() > firstPage) break;
        at += clean[played].bytes.size();
    }
    ASSERT_LT(played + 2, static_cast<int>(clean.size()));

    g = Log{};
    g.failAt = played + 2;  // a write in the middle of the playback
    ::testing::internal::CaptureStderr();
    Print(pages, 0, 1);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    // What the driver said is the cause in the lost job's one line.
    EXPECT_NE(endDocError_.find("could not be written to the printer completely"), std::string::npos) << endDocError_;
    EXPECT_EQ(messages.find("could not be written"), std::string::npos) << messages;
    EXPECT_EQ(g.writes.size(), static_cast<size_t>(played + 2)) << "writes after the failure";
    EXPECT_FALSE(endDocOk_) << "the document's end reports the lost job";
    std::string before;
    for (int i = 0; i < played + 1; ++i) before += clean[i].bytes;
    EXPECT_EQ(ReadTextFile(output_), before);
}

}  // namespace
}  // namespace vn::test
