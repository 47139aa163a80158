// Helpers of the device-record tests: the sample printer installed with its
// stored defaults, and a recording stand-in for the job library's imports.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defaults/defaults_support.h"
#include "vnplat/types.h"

namespace vn::test {

// One DrvSplWritePrinter block as the job library would receive it.
struct SplBlock {
    BYTE type = 0;
    std::vector<BYTE> payload;
};

// What the stand-in import table saw. Calls fail from call number
// `failFrom` on (1-based; 0 never fails).
struct SplRecorder {
    std::vector<SplBlock> blocks;
    std::vector<void*> jobs;    // the job handle of each block
    int calls = 0;
    int failFrom = 0;
    void Clear() { *this = SplRecorder{}; }
    // All type-4 payloads, concatenated.
    std::vector<BYTE> PrinterBytes() const;
    std::vector<size_t> PrinterSizes() const;
    std::vector<BYTE> Types() const;
};
SplRecorder& Recorder();
// Installs the recording table (and clears the recorder); RemoveRecorder
// puts the real imports back.
void InstallRecorder();
void RemoveRecorder();

// The sample printer with its stored defaults (their font mapping replaced
// when `fontMapping` is not kOwnFontMapping), ready for the graphics
// library to enable.
class DdiTest : public DefaultsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs the printer and stores its defaults; returns its handle.
    static constexpr BYTE kOwnFontMapping = 0xFF;
    HANDLE InstallPrinter(const std::u16string& name = u"Sample", BYTE fontMapping = kOwnFontMapping);
    // A copy of the printer's stored defaults (the devmode library's).
    std::vector<BYTE> StoredDefaults(HANDLE printer);
};

}  // namespace vn::test
