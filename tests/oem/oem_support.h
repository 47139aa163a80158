// Helpers of the plug-in tests: a printer whose PDD sits in the machine root
// beside a copy of one of the test plug-ins, the recording plug-in's log and
// driver devmodes of the printer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/devmode.h"
#include "settings/cfgload.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"
#include "support/machine_root.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

// Which test plug-in sits beside the PDD.
enum class PlugIn { None, New, Old, Both, Empty };

inline const char* PlugInFile(PlugIn p) {
    switch (p) {
    case PlugIn::New: return "VNTOEMNEW.so";
    case PlugIn::Old: return "VNTOEMOLD.so";
    case PlugIn::Both: return "VNTOEMBOTH.so";
    case PlugIn::Empty: return "VNTOEMEMPTY.so";
    default: return nullptr;
    }
}

inline const char* PlugInLabel(PlugIn p) {
    static const char* labels[] = {"None", "New", "Old", "Both", "Empty"};
    return labels[static_cast<int>(p)];
}

class OemTest : public MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        for (const char* v : {"VN_OEMREC_REFUSE", "VN_OEMREC_GETCONFIG", "VN_OEMREC_STARTDOC", "VN_OEMREC_HOOK",
                              "VN_OEMREC_COUNT", "VN_OEMREC_HOOKCALLS", "VN_OEMREC_PAGES"})
            unsetenv(v);
        log_ = Root() + "/oemrec.log";
        setenv("VN_OEMREC_LOG", log_.c_str(), 1);
        SECTACC_SetRetrieveProc(RetrieveDeviceInfo);
    }
    void TearDown() override {
        for (HANDLE h : open_) ClosePrinter(h);
        open_.clear();
        DiscardDeviceInfo(nullptr);
        SECTACC_SetRetrieveProc(nullptr);
        MachineRootTest::TearDown();
    }

    // Installs printer `name` with the PDD text (default: the fixture, whose
    // "PlugIn:" names VNTWRITE.DLL, the recording plug-in copied into the
    // printer-driver directory) under Root()/pdd/OEMT.PDD, with the plug-in
    // beside it as OEMT.so. Returns the printer handle.
    HANDLE Install(PlugIn plugIn, const std::u16string& name = u"P1", const std::string& pddText = "") {
        namespace fs = std::filesystem;
        const std::string dir = Root() + "/pdd";
        fs::create_directories(dir);
        pdd_ = dir + "/OEMT.PDD";
        if (pddText.empty()) fs::copy_file(std::string(VN_FIXTURES) + "/oem.pdd", pdd_, fs::copy_options::overwrite_existing);
        else WriteTextFile(pdd_, pddText);
        if (PlugInFile(plugIn))
            fs::copy_file(std::string(VN_OEM_PLUGINS) + "/" + PlugInFile(plugIn), dir + "/OEMT.so",
                          fs::copy_options::overwrite_existing);
        fs::create_directories(Root() + "/drivers");
        fs::copy_file(std::string(VN_OEM_PLUGINS) + "/VNTOEMNEW.so", Root() + "/drivers/VNTWRITE.so",
                      fs::copy_options::overwrite_existing);
        const std::u16string pddW = vn::FromUtf8(pdd_);
        const HANDLE h = AddAndOpenPrinter(name, u"Varno Colour", pddW);
        open_.push_back(h);
        return h;
    }

    static DRIVERDEVMODE Devmode(HANDLE printer, const std::u16string& name = u"P1", const char* model = "OEM1") {
        DRIVERDEVMODE dm{};
        dm.dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
        dm.dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE;
        dm.wPrivSize = DRIVER_DM_SIZE;
        dm.hPrinter = printer;
        const size_t n = std::min<size_t>(name.size(), CCHDEVICENAME - 1);
        std::memcpy(dm.dm.dmDeviceName, name.data(), n * sizeof(WCHAR));
        std::memcpy(dm.szModelName, model, std::strlen(model));
        dm.sPlatform = 10;
        return dm;
    }

    // The recording plug-in's log lines, and forgetting them.
    std::vector<std::string> Log() const { return FileLines(log_); }
    void ClearLog() const { std::filesystem::remove(log_); }
    // The log lines that start with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const { return FileLines(log_, prefix); }

    std::string pdd_;
    std::string log_;
    std::vector<HANDLE> open_;
};

}  // namespace vn::test
