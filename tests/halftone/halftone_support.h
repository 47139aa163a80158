// Halftone test helpers: a brute-force threshold oracle, screens made from
// given thresholds, a scan writer that keeps the rows it is given, and
// configuration blocks built from PDD text written on the fly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/cfgblock.h"
#include "graphics/pcl/halftone.h"
#include "records/devmode.h"
#include "settings/sectacc.h"
#include "support/cfg_edit.h"
#include "support/machine_root.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace httest {

using Bytes = std::vector<BYTE>;

// Pixel j prints when the threshold of column (j + phase) mod w of row
// y mod h is above its gray value; bits most significant first.
inline Bytes Oracle(const BYTE* thresholds, LONG w, LONG h, LONG width, LONG phase, LONG y, const BYTE* gray,
                    size_t bytes) {
    Bytes out(bytes, 0);
    for (LONG j = 0; j < width; ++j) {
        const BYTE t = thresholds[(y % h) * w + (j + phase) % w];
        if (t > gray[j]) out[static_cast<size_t>(j / 8)] |= static_cast<BYTE>(0x80 >> (j % 8));
    }
    return out;
}

// Rows the scan writer was given, as sent.
inline std::vector<Bytes>& SentRows() {
    static std::vector<Bytes> rows;
    return rows;
}
inline LONG KeepRow(OutputSink*, const BYTE* row, BYTE*, LONG length, LONG) {
    SentRows().emplace_back(row, row + length);
    return length;
}

// A screen of the given thresholds, prepared; freed with it.
class Screen {
public:
    Screen(LONG w, LONG h, const Bytes& t) : thresholds(t) {
        ok = DRVHT_AddExternalDither(&d, w, h, 0, thresholds.data(), thresholds.size(), KeepRow) &&
             HT_InitDither(&d);
        list.count = 1;
        list.descs = &d;
        list.current = 0;
        list.currentDesc = &d;
    }
    ~Screen() { HT_FreeDither(&d); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Bytes thresholds;
    DitherDesc d;
    DitherList list;
    bool ok = false;
};

// PDD text of a monochrome printer: the small configuration fixture and
// the given lines.
inline std::string MonoPdd(const std::string& extra) {
    return vn::test::ReadTextFile(std::string(VN_CONFIG_FIXTURES) + "/small.pdd") + "\n" + extra;
}

// A CustomDriverDither entry of w x h thresholds.
inline std::string MatrixLines(const std::string& name, LONG w, LONG h, const Bytes& t) {
    std::string s = "*CustomDriverDither " + name + ": " + std::to_string(h) + " " + std::to_string(w) + "\n";
    for (size_t i = 0; i < t.size(); ++i) s += " " + std::to_string(t[i]) + ((i + 1) % 16 == 0 ? "\n" : "");
    return s + "\n";
}

class BlockTest : public vn::test::MachineRootTest {
protected:
    void TearDown() override {
        SECTACC_SetRetrieveProc(nullptr);
        for (HGLOBAL h : blocks_) CFG_FreeBlock(h);
        MachineRootTest::TearDown();
    }
    // Builds a block from PDD text; parse reports are allowed (a kept
    // unknown name reports one). Freed at the end of the test.
    HGLOBAL Build(const std::string& text) {
        const std::string path = Root() + "/t" + std::to_string(blocks_.size()) + ".pdd";
        vn::test::WriteTextFile(path, text);
        const std::u16string p = vn::FromUtf8(path);
        HGLOBAL h = CFG_BuildFromPdd(
            p.c_str(), [](const char*, int, LPCWSTR, LONG, const char*, int, void* user) { ++*static_cast<int*>(user); },
            &reports);
        EXPECT_NE(h, 0u);
        if (h) blocks_.push_back(h);
        return h;
    }
    static DRIVERDEVMODE Devmode(HGLOBAL h) {
        DRIVERDEVMODE dm;
        std::memset(&dm, 0, sizeof dm);
        dm.wPrivSize = DRIVER_DM_SIZE;
        dm.wPDL = 1;
        dm.hConfig = h;
        return dm;
    }
    template <class F>
    static void EditHeader(HGLOBAL h, F edit) {
        vn::test::EditCfgHeader(h, edit);
    }
    template <class F>
    static void EditSection(HGLOBAL h, int section, F edit) {
        vn::test::EditCfgSection(h, section, edit);
    }

    int reports = 0;

private:
    std::vector<HGLOBAL> blocks_;
};

}  // namespace httest
