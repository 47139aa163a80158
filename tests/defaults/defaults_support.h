// The sample printer (its PDD and paper include file) installed with a
// plug-in that exports nothing, so that the configuration loads for any
// devmode; optionally with PDD lines replaced.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "devmode/envdefaults.h"
#include "settings/cfgload.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"
#include "support/machine_root.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

class DefaultsTest : public MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        SECTACC_SetRetrieveProc(RetrieveDeviceInfo);
    }
    void TearDown() override {
        for (HANDLE h : open_) ClosePrinter(h);
        open_.clear();
        DiscardDeviceInfo(nullptr);
        SECTACC_SetRetrieveProc(nullptr);
        MachineRootTest::TearDown();
    }

    // Installs the sample PDD as `name`, each (from, to) line replaced.
    HANDLE InstallSample(const std::u16string& name = u"Sample",
                         const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        namespace fs = std::filesystem;
        const std::string dir = Root() + "/pdd";
        fs::create_directories(dir);
        const std::string src = std::string(VN_BIN_DIR) + "/samples/";
        std::ifstream in(src + "VNCL9000.PDD", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        for (const auto& [from, to] : edits) {
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        std::ofstream(dir + "/VNCL9000.PDD", std::ios::binary) << text;
        fs::copy_file(src + "VNCL9000.INC", dir + "/VNCL9000.INC", fs::copy_options::overwrite_existing);
        fs::copy_file(VN_EMPTY_PLUGIN, dir + "/VNCL9000.so", fs::copy_options::overwrite_existing);
        pdd_ = vn::FromUtf8(dir + "/VNCL9000.PDD");
        const HANDLE h = AddAndOpenPrinter(name, u"Varno Colour", pdd_);
        open_.push_back(h);
        return h;
    }
    // The installed PDD's path.
    const std::u16string& Pdd() const { return pdd_; }

    std::vector<HANDLE> open_;
    std::u16string pdd_;
};

// Frees a devmode of this library at scope end.
struct DevmodePtr {
    DRIVERDEVMODE* p = nullptr;
    explicit DevmodePtr(DRIVERDEVMODE* d = nullptr) : p(d) {}
    ~DevmodePtr() { reset(); }
    DevmodePtr(const DevmodePtr&) = delete;
    DevmodePtr& operator=(const DevmodePtr&) = delete;
    void reset(DRIVERDEVMODE* d = nullptr) {
        if (p) ENV_FreeDevmode(p);
        p = d;
    }
    DRIVERDEVMODE* operator->() const { return p; }
    DRIVERDEVMODE& operator*() const { return *p; }
    DRIVERDEVMODE* get() const { return p; }
};

}  // namespace vn::test
