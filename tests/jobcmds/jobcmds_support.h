// Helpers of the job-command tests: the sample printer installed with its
// plug-in, a spooler write that records what the job sends, the record
// stream's blocks, and a job opened through the job library's entry points
// whose job record the commands are tried on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "job/splapi.h"
#include "job/umpd.h"
#include "records/devmode.h"
#include "records/pdev_image.h"
#include "settings/cfgload.h"
#include "settings/oemwrap.h"
#include "support/machine_root.h"
#include "support/pdl_tokens.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

// What the job handed to the spooler.
struct Spooled {
    static std::string& Bytes() {
        static std::string b;
        return b;
    }
    static BOOL Proc(HANDLE, LPVOID bytes, DWORD length, LPDWORD written) {
        Bytes().append(static_cast<const char*>(bytes), length);
        *written = length;
        return TRUE;
    }
};

// The sample printer's Letter page: 8.5 x 11 in with 1/6 in margins, in
// 1/720 inch, and its pixels at 600 dpi.
constexpr PaperFormat kLetter = {6120, 7920, 5880, 7680, 120, 120, 4800, 6240};

class SampleJobTest : public MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        Spooled::Bytes().clear();
        vn::job::SetPrinterWriteProc(&Spooled::Proc);
    }
    void TearDown() override {
        if (job_) DrvSplClose(job_);
        job_ = nullptr;
        for (HANDLE h : open_) ClosePrinter(h);
        open_.clear();
        DiscardDeviceInfo(nullptr);
        vn::job::SetPrinterWriteProc(nullptr);
        MachineRootTest::TearDown();
    }

    // Installs the sample PDD and its paper file, each (from, to) text
    // replaced in whichever of the two holds it, with the sample plug-in (or
    // plugIn_, when set) beside them.
    HANDLE InstallSample(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        namespace fs = std::filesystem;
        const std::string dir = Root() + "/pdd";
        fs::create_directories(dir);
        const std::string src = std::string(VN_BIN_DIR) + "/samples/";
        std::string pddText = ReadTextFile(src + "VNCL9000.PDD");
        std::string incText = ReadTextFile(src + "VNCL9000.INC");
        for (const auto& [from, to] : edits) {
            std::string& text = pddText.find(from) != std::string::npos ? pddText : incText;
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        WriteTextFile(dir + "/VNCL9000.PDD", pddText);
        WriteTextFile(dir + "/VNCL9000.INC", incText);
        fs::copy_file(plugIn_.empty() ? src + "VNCL9000.so" : plugIn_, dir + "/VNCL9000.so",
                      fs::copy_options::overwrite_existing);
        const std::u16string pdd = vn::FromUtf8(dir + "/VNCL9000.PDD");
        const HANDLE h = AddAndOpenPrinter(kPrinter, u"Varno Colour", pdd);
        open_.push_back(h);
        return h;
    }

    // The devmode the graphics library sends for the sample printer: Letter,
    // portrait, simplex, 600 dpi, one copy.
    static std::vector<BYTE> DevmodeBytes(WORD pdl) {
        std::vector<BYTE> bytes(DRIVER_DM_SIZE);
        auto* dm = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
        dm->dm.dmSpecVersion = DM_SPECVERSION;
        dm->dm.dmDriverVersion = DRIVER_DM_VERSION;
        dm->dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
        dm->dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE;
        dm->dm.dmOrientation = 1;
        dm->dm.dmPaperSize = 1;  // Letter
        dm->dm.dmCopies = 1;
        dm->dm.dmDuplex = 1;
        dm->dm.dmPrintQuality = 600;
        dm->dm.dmYResolution = 600;
        dm->wPrivSize = DRIVER_DM_SIZE;
        dm->wPrivSignature = DRIVER_DM_SIGNATURE;
        dm->wPDL = pdl;
        const std::u16string name(kPrinter);
        std::memcpy(dm->dm.dmDeviceName, name.data(), name.size() * sizeof(WCHAR));
        std::strncpy(dm->szModelName, "Varno ColorLaser 9000", CCHMODELNAME);
        dm->sPlatform = 10;
        dm->bVersionMajor = 7;
        dm->bVersionMinor = 0;
        dm->wVersionBuild = 60;
        return bytes;
    }

    // The device-record image: Letter, line cap 1, join 2, miter limit 10,
    // no cached state valid, layout off.
    static PdevImage Image(HANDLE printer) {
        PdevImage img{};
        img.signature = img.signature2 = PDEV_SIGNATURE;
        img.printer = printer;
        img.paper = kLetter;
        img.outputMode = OUTMODE_PCL;
        img.lineCap = 1;
        img.lineJoin = 2;
        img.miterLimit = 10;
        img.ccObjectType = 255;
        img.layout.pagesPerSheet = -1;
        return img;
    }

    static BOOL Send(SplJobHandle* job, BYTE type, const void* payload, size_t length) {
        std::vector<BYTE> block(length + 1);
        block[0] = type;
        if (length) std::memcpy(block.data() + 1, payload, length);
        DWORD written = 0;
        return DrvSplWritePrinter(job, block.data(), static_cast<DWORD>(block.size()), &written);
    }
    static BOOL SendImage(SplJobHandle* job, const PdevImage& img) {
        return Send(job, SPLREC_DEVICE, &img, sizeof img);
    }
    static BOOL SendDevmode(SplJobHandle* job, const std::vector<BYTE>& dm) {
        return Send(job, SPLREC_DEVMODE, dm.data(), dm.size());
    }

    // Opens a job and sends records 1, 2 and 8 as the graphics library does
    // at document start; edit changes the devmode first.
    _UMPDDATA* Open(HANDLE printer, WORD pdl, const std::u16string& docName = u"Report",
                    const std::function<void(DRIVERDEVMODE*)>& edit = nullptr) {
        job_ = DrvSplStartDoc(printer, 1);
        EXPECT_NE(job_, nullptr);
        if (!job_) return nullptr;
        devmode_ = DevmodeBytes(pdl);
        if (edit) edit(reinterpret_cast<DRIVERDEVMODE*>(devmode_.data()));
        EXPECT_TRUE(SendImage(job_, Image(printer)));
        EXPECT_TRUE(SendDevmode(job_, devmode_));
        if (!docName.empty()) {
            EXPECT_TRUE(Send(job_, SPLREC_DOCNAME, docName.data(), docName.size() * 2));
        }
        _UMPDDATA* rec = vn::job::JobRecordOf(job_);
        EXPECT_NE(rec, nullptr);
        // The plug-in's configuration, as a page start would fetch it.
        if (rec) {
            rec->devmode->hPrinter = printer;
            EXPECT_TRUE(RetrieveDeviceInfo(rec->devmode, nullptr));
        }
        Spooled::Bytes().clear();
        return rec;
    }

    // What the job sent since the last call.
    static std::string Take() {
        std::string s = std::move(Spooled::Bytes());
        Spooled::Bytes().clear();
        return s;
    }

    static constexpr const char16_t* kPrinter = u"Sample";
    std::string plugIn_;
    SplJobHandle* job_ = nullptr;
    std::vector<BYTE> devmode_;
    std::vector<HANDLE> open_;
};

}  // namespace vn::test
