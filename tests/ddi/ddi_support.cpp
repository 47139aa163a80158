/*
 * Reads back what the recorder collected and prepares the sample printer with its stored defaults.
 * The recorder's queries filter one shared list of blocks, and type 4 marks the printer bytes
 * among them.
 */
#include "ddi/ddi_support.h"

#include <cstring>

#include "devmode/envdefaults.h"
#include "settings/envstore.h"

namespace vn::test {

std::vector<BYTE> SplRecorder::PrinterBytes() const {
    std::vector<BYTE> out;
    for (const SplBlock& b : blocks)
        if (b.type == 4) out.insert(out.end(), b.payload.begin(), b.payload.end());
    return out;
}

std::vector<size_t> SplRecorder::PrinterSizes() const {
    std::vector<size_t> out;
    for (const SplBlock& b : blocks)
        if (b.type == 4) out.push_back(b.payload.size());
    return out;
}

std::vector<BYTE> SplRecorder::Types() const {
    std::vector<BYTE> out;
    for (const SplBlock& b : blocks) out.push_back(b.type);
    return out;
}

// One recorder serves the whole process, so its contents last until they are cleared.
SplRecorder& Recorder() {
    static SplRecorder r;
    return r;
}

void DdiTest::SetUp() { DefaultsTest::SetUp(); }
void DdiTest::TearDown() { DefaultsTest::TearDown(); }

// Returns the handle even when the defaults cannot be read; the test is then already marked as
// failed. kOwnFontMapping leaves the stored font mapping as it is.
HANDLE DdiTest::InstallPrinter(const std::u16string& name, BYTE fontMapping) {
    HANDLE h = InstallSample(name);
    DevmodePtr dm(ENV_GetPrinterDefaults(h, 0, name.c_str()));
    EXPECT_NE(dm.get(), nullptr);
    if (dm.get() == nullptr) return h;
    if (fontMapping != kOwnFontMapping) dm->bFontMapping = fontMapping;
    EXPECT_TRUE(ENV_SetPrinterDefaults(h, dm.get()));
    // The installer's block is not the graphics library's: start afresh.
    DiscardDeviceInfo(nullptr);
    return h;
}

std::vector<BYTE> DdiTest::StoredDefaults(HANDLE printer) {
    DevmodePtr dm(ENV_GetRegDefaults(printer, 0));
    std::vector<BYTE> out;
    if (dm.get() == nullptr) return out;
    // Public and private part together, so a comparison covers the driver's own fields too.
    // Without stored defaults the result is empty.
    const size_t size = static_cast<size_t>(dm->dm.dmSize) + dm->dm.dmDriverExtra;
    out.resize(size);
    std::memcpy(out.data(), dm.get(), size);
    return out;
}

}  // namespace vn::test
