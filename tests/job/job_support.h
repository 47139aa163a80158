// Helpers of the job tests: a printer whose PDD sits in the machine root
// (optionally with the recording plug-in beside it), a spooler write that
// records what the job sends and can fail on the Nth call, and the blocks of
// the record stream as the graphics library builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "job/jobsteps.h"
#include "job/splapi.h"
#include "job/umpd.h"
#include "records/devmode.h"
#include "records/pdev_image.h"
#include "settings/cfgload.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"
#include "support/machine_root.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

// What the job handed to the spooler, one entry per WritePrinter call.
struct SpoolCapture {
    static std::vector<std::string>& Writes() {
        static std::vector<std::string> w;
        return w;
    }
    static int& FailAt() {  // 1-based call that fails, 0 never
        static int n = 0;
        return n;
    }
    static bool& Short() {  // the failing call reports a short write instead
        static bool s = false;
        return s;
    }
    static std::string All() {
        std::string s;
        for (const std::string& w : Writes()) s += w;
        return s;
    }
    static BOOL Proc(HANDLE, LPVOID bytes, DWORD length, LPDWORD written) {
        Writes().emplace_back(static_cast<const char*>(bytes), length);
        const bool fail = FailAt() != 0 && static_cast<int>(Writes().size()) == FailAt();
        if (fail && Short()) {
            *written = length / 2;
            return TRUE;
        }
        *written = fail ? 0 : length;
        return fail ? FALSE : TRUE;
    }
};

class JobTest : public MachineRootTest {
public:
    // The device-record image with its two signatures.
    static PdevImage Image(HANDLE printer) {
        PdevImage img{};
        img.signature = img.signature2 = PDEV_SIGNATURE;
        img.printer = printer;
        img.layout.pagesPerSheet = -1;
        return img;
    }

protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        for (const char* v : {"VN_OEMREC_REFUSE", "VN_OEMREC_GETCONFIG", "VN_OEMREC_STARTDOC", "VN_OEMREC_COUNT",
                              "VN_OEMREC_WMARK"})
            unsetenv(v);
        log_ = Root() + "/oemrec.log";
        setenv("VN_OEMREC_LOG", log_.c_str(), 1);
        SpoolCapture::Writes().clear();
        SpoolCapture::FailAt() = 0;
        SpoolCapture::Short() = false;
        vn::job::SetPrinterWriteProc(&SpoolCapture::Proc);
        vn::job::ClearPendingCalls();
        baseline_ = VnGlobalLiveCount();
    }
    void TearDown() override {
        for (HANDLE h : open_) ClosePrinter(h);
        open_.clear();
        DiscardDeviceInfo(nullptr);
        vn::job::SetPrinterWriteProc(nullptr);
        MachineRootTest::TearDown();
    }

    // Installs the printer with the fixture PDD under Root()/pdd/JOBT.PDD,
    // with the recording plug-in beside it when asked (VNTJOBREC, or the
    // variant named). Returns its handle.
    HANDLE Install(bool withPlugIn, const std::u16string& name = u"J1", const std::string& plugIn = "VNTJOBREC") {
        namespace fs = std::filesystem;
        const std::string dir = Root() + "/pdd";
        fs::create_directories(dir);
        const std::string pdd = dir + "/JOBT.PDD";
        fs::copy_file(std::string(VN_FIXTURES) + "/job.pdd", pdd, fs::copy_options::overwrite_existing);
        if (withPlugIn)
            fs::copy_file(std::string(VN_JOB_PLUGINS) + "/" + plugIn + ".so", dir + "/JOBT.so",
                          fs::copy_options::overwrite_existing);
        const std::u16string pddW = vn::FromUtf8(pdd);
        const HANDLE h = AddAndOpenPrinter(name, u"Varno Job", pddW);
        open_.push_back(h);
        printerName_ = name;
        baseline_ = VnGlobalLiveCount();
        return h;
    }

    // A driver devmode of the printer as the graphics library sends it.
    std::vector<BYTE> DevmodeBytes(WORD pdl = DMPDL_PCL5, WORD extra = 0) const {
        std::vector<BYTE> bytes(DRIVER_DM_SIZE + extra);
        auto* dm = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
        dm->dm.dmSpecVersion = DM_SPECVERSION;
        dm->dm.dmDriverVersion = DRIVER_DM_VERSION;
        dm->dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
        dm->dm.dmDriverExtra = static_cast<WORD>(DRIVER_DM_PRIVATE_SIZE + extra);
        dm->dm.dmOrientation = 1;
        dm->dm.dmYResolution = 300;
        dm->dm.dmPrintQuality = 600;
        dm->wPrivSize = DRIVER_DM_SIZE;
        dm->wPDL = pdl;
        const size_t n = std::min<size_t>(printerName_.size(), CCHDEVICENAME - 1);
        std::memcpy(dm->dm.dmDeviceName, printerName_.data(), n * sizeof(WCHAR));
        std::memcpy(dm->szModelName, "JOB1", 4);
        dm->sPlatform = 10;
        return bytes;
    }

    static std::vector<BYTE> Block(BYTE type, const void* payload, size_t length) {
        std::vector<BYTE> b(length + 1);
        b[0] = type;
        if (length) std::memcpy(b.data() + 1, payload, length);
        return b;
    }
    static std::vector<BYTE> Block(BYTE type, const std::vector<BYTE>& payload) {
        return Block(type, payload.data(), payload.size());
    }
    static std::vector<BYTE> Block(BYTE type, const std::string& payload) {
        return Block(type, payload.data(), payload.size());
    }
    static std::vector<BYTE> Block(const PdevImage& img) { return Block(SPLREC_DEVICE, &img, sizeof img); }
    static std::vector<BYTE> NameBlock(const std::u16string& name) {
        return Block(SPLREC_DOCNAME, name.data(), name.size() * sizeof(char16_t));
    }

    struct Sent {
        BOOL result;
        DWORD written;
    };
    static Sent Send(SplJobHandle* job, std::vector<BYTE> block) {
        DWORD written = 0xDEADBEEF;
        const BOOL r = DrvSplWritePrinter(job, block.data(), static_cast<DWORD>(block.size()), &written);
        return {r, written};
    }

    // Starts a job and sends what the graphics library sends at document
    // start: records 1, 2 and, with a name, 8.
    SplJobHandle* StartJob(HANDLE printer, WORD pdl = DMPDL_PCL5, const std::u16string& docName = u"Doc") {
        SplJobHandle* job = DrvSplStartDoc(printer, 1);
        EXPECT_NE(job, nullptr);
        if (!job) return nullptr;
        EXPECT_TRUE(Send(job, Block(Image(printer))).result);
        EXPECT_TRUE(Send(job, Block(SPLREC_DEVMODE, DevmodeBytes(pdl))).result);
        if (!docName.empty()) {
            EXPECT_TRUE(Send(job, NameBlock(docName)).result);
        }
        return job;
    }

    static bool Called(const char* step) {
        for (const std::string& c : vn::job::PendingCalls())
            if (c == step) return true;
        return false;
    }

    // The recording plug-in's log lines that start with prefix.
    std::vector<std::string> PlugInCalls(const std::string& prefix) const {
        return FileLines(log_, prefix);
    }

    // Sort files left in the temporary folder.
    std::vector<std::string> SortFilesLeft() const {
        std::vector<std::string> left;
        for (const std::string& dir : {Root() + "/temp", Root() + "/windows"}) {
            if (!std::filesystem::exists(dir)) continue;
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                const std::string n = e.path().filename().string();
                if (n.rfind("VNX", 0) == 0) left.push_back(n);
            }
        }
        return left;
    }

    // Blocks still allocated beyond those of the test's start, once the
    // process's configuration is gone.
    long Leaked() const {
        DiscardDeviceInfo(nullptr);
        return static_cast<long>(VnGlobalLiveCount()) - static_cast<long>(baseline_);
    }

    std::string log_;
    std::u16string printerName_ = u"J1";
    std::vector<HANDLE> open_;
    size_t baseline_ = 0;
};

}  // namespace vn::test
