// A machine root with one installed printer, open for the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/machine_root.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace vn::test {

class PrinterTest : public MachineRootTest {
protected:
    // The base must run first because Root() is used for the PDD path. The printer has to be
    // installed before it can be opened.
    void SetUp() override {
        MachineRootTest::SetUp();
        pdd_ = Root() + "/drivers/SAMPLE.PDD";
        InstallPrinter(u"Sample", pdd_);
        ASSERT_TRUE(OpenPrinterW(u"Sample", &printer_, nullptr));
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when the handle may still
        // be 0. The printer is closed before the base cleans up.
        if (printer_) ClosePrinter(printer_);
        MachineRootTest::TearDown();
    }
    static void InstallPrinter(const char16_t* name, const std::string& pdd) {
        std::u16string w = vn::FromUtf8(pdd);
        ASSERT_TRUE(VnAddPrinter(name, u"Varno Colour", u"Varnograph.DLL", w.c_str(), u"Varnoface.DLL", nullptr));
    }

    HANDLE printer_ = 0;
    std::string pdd_;
};

}  // namespace vn::test
