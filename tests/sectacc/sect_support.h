// Blocks built from PDD files and devmodes that hold them, for the tests of
// the section accessors and the section-info readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfgblock.h"
#include "records/devmode.h"
#include "settings/sectacc.h"
#include "support/cfg_edit.h"
#include "support/machine_root.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace secttest {

inline std::string SamplePdd() { return std::string(VN_SAMPLES) + "/VNCL9000.PDD"; }
inline std::string EdgePdd() { return std::string(VN_FIXTURES) + "/edge.pdd"; }
inline std::string SmallPdd() { return std::string(VN_CONFIG_FIXTURES) + "/small.pdd"; }

// Sample paper, tray, bin and resolution indexes.
enum SamplePaper { kLetter = 0, kA4 = 1, kLegal = 2, kBanner = 3, kCustom = 4, kUserSize = 5 };
// Edge fixture papers.
enum EdgePaper { kEdgeA4 = 0, kEdgeExec = 1, kEdgeOdd = 2 };

inline void CountReport(const char*, int, LPCWSTR, LONG, const char*, int, void* user) {
    ++*static_cast<int*>(user);
}

class SectTest : public vn::test::MachineRootTest {
protected:
    void TearDown() override {
        SECTACC_SetRetrieveProc(nullptr);
        for (HGLOBAL h : blocks_) CFG_FreeBlock(h);
        MachineRootTest::TearDown();
    }

    // Builds a block from a PDD file; fails the test when the file does not
    // parse cleanly. Freed at the end of the test.
    HGLOBAL Load(const std::string& path) {
        int reports = 0;
        const std::u16string p = vn::FromUtf8(path);
        HGLOBAL h = CFG_BuildFromPdd(p.c_str(), CountReport, &reports);
        EXPECT_NE(h, 0u) << path;
        EXPECT_EQ(reports, 0) << path;
        if (h) blocks_.push_back(h);
        return h;
    }

    // A zero devmode holding the block, in the given orientation.
    static DRIVERDEVMODE Devmode(HGLOBAL h, SHORT orientation = 1) {
        DRIVERDEVMODE dm;
        std::memset(&dm, 0, sizeof dm);
        dm.dm.dmOrientation = orientation;
        dm.wPrivSize = DRIVER_DM_SIZE;
        dm.hConfig = h;
        return dm;
    }

    // Runs `edit` on the locked header (for blocks the test changes).
    template <class F>
    static void EditHeader(HGLOBAL h, F edit) {
        vn::test::EditCfgHeader(h, edit);
    }
    // Runs `edit` on the locked data of one section.
    template <class F>
    static void EditSection(HGLOBAL h, int section, F edit) {
        vn::test::EditCfgSection(h, section, edit);
    }
    // The lock count of the block's header (0 after every balanced call).
    static UINT HeaderLocks(HGLOBAL h) { return GlobalFlags(h) & 0xFF; }
    static UINT SectionLocks(HGLOBAL h, int section) {
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        const HGLOBAL d = hdr ? hdr->sect[section].hData : 0;
        if (hdr) GlobalUnlock(h);
        return d ? (GlobalFlags(d) & 0xFF) : 0;
    }

    std::vector<HGLOBAL> blocks_;
};

}  // namespace secttest
