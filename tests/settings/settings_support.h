// Helpers of the settings tests: printers installed from fixture PDDs, their
// configuration caches and driver devmodes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/cfgblock.h"
#include "config/drvlib.h"
#include "records/devmode.h"
#include "support/machine_root.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

// Where a test stores a configuration cache.
enum class CacheAt { PrinterData, File };

struct TestPrinter {
    HANDLE handle = 0;
    std::string pdd;       // path of the installed PDD
    std::u16string pddW;
    std::string model;     // the PDD's "Product:" text
};

class SettingsTest : public MachineRootTest {
protected:
    void TearDown() override {
        for (HANDLE h : open_) ClosePrinter(h);
        open_.clear();
        MachineRootTest::TearDown();
    }

    // Copies `files` (the PDD first) from `srcDir` into the printer-driver
    // directory and installs printer `name` with that PDD.
    TestPrinter Install(const std::u16string& name, const std::string& srcDir, const std::vector<std::string>& files,
                        const std::string& model) {
        TestPrinter p;
        const std::string dir = Root() + "/drivers";
        std::filesystem::create_directories(dir);
        for (const std::string& f : files)
            std::filesystem::copy_file(srcDir + "/" + f, dir + "/" + f,
                                       std::filesystem::copy_options::overwrite_existing);
        p.pdd = dir + "/" + files.front();
        p.pddW = vn::FromUtf8(p.pdd);
        p.model = model;
        p.handle = AddAndOpenPrinter(name, u"Varno Colour", p.pddW);
        open_.push_back(p.handle);
        return p;
    }
    TestPrinter InstallSample(const std::u16string& name = u"Colour") {
        return Install(name, VN_SAMPLES, {"VNCL9000.PDD", "VNCL9000.INC"}, "Varno ColorLaser 9000");
    }
    TestPrinter InstallSmall(const std::u16string& name = u"Small") {
        return Install(name, VN_FIXTURES, {"small.pdd"}, "T1");
    }

    // The stored form of the PDD's configuration block.
    static std::vector<BYTE> StoredForm(const TestPrinter& p) {
        std::vector<BYTE> out;
        HGLOBAL h = CFG_BuildFromPdd(p.pddW.c_str(), nullptr, nullptr);
        EXPECT_NE(h, 0u) << p.pdd;
        if (!h) return out;
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        EXPECT_TRUE(CFG_WriteStoredForm(hdr, out));
        GlobalUnlock(h);
        CFG_FreeBlock(h);
        return out;
    }
    // The cache file of a PDD: its last three characters replaced by "bdd".
    static std::string CacheFile(const TestPrinter& p) { return p.pdd.substr(0, p.pdd.size() - 3) + "bdd"; }
    static void StoreCache(const TestPrinter& p, CacheAt where, const std::vector<BYTE>& bytes) {
        if (where == CacheAt::PrinterData) {
            ASSERT_EQ(DRVLIB_SetPrinterData(p.handle, u"BDD_Data", REG_BINARY, bytes.data(),
                                            static_cast<DWORD>(bytes.size())),
                      0u);
        } else {
            WriteTextFile(CacheFile(p), std::string(bytes.begin(), bytes.end()));
        }
    }
    static void RemoveCache(const TestPrinter& p, CacheAt where) {
        if (where == CacheAt::PrinterData) DeletePrinterDataW(p.handle, u"BDD_Data");
        else std::filesystem::remove(CacheFile(p));
    }

    // A driver devmode of the printer's model, made on platform `platform`.
    static DRIVERDEVMODE Devmode(const TestPrinter& p, SHORT platform) {
        DRIVERDEVMODE dm{};
        dm.dm.dmSize = DRIVER_DM_PUBLIC_SIZE;
        dm.dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE;
        dm.wPrivSize = DRIVER_DM_SIZE;
        dm.hPrinter = p.handle;
        std::memcpy(dm.szModelName, p.model.data(), std::min<size_t>(p.model.size(), CCHMODELNAME));
        dm.sPlatform = platform;
        return dm;
    }

    // The stored form of a loaded block (what it would cache again).
    static std::vector<BYTE> StoredFormOf(HGLOBAL h) {
        std::vector<BYTE> out;
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        if (!hdr) return out;
        CFG_WriteStoredForm(hdr, out);
        GlobalUnlock(h);
        return out;
    }
    // Section 13 of a block, "" without one.
    static std::string ModelOf(HGLOBAL h) {
        std::string m;
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        if (!hdr) return m;
        if (const BYTE* p = CFG_LockSection(hdr, SECT_MODEL)) {
            m.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), hdr->sect[SECT_MODEL].total));
            CFG_UnlockSection(hdr, SECT_MODEL);
        }
        GlobalUnlock(h);
        return m;
    }

private:
    std::vector<HANDLE> open_;
};

}  // namespace vn::test
