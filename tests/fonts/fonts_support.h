// Helpers of the resident-font tests: the fixed expectations of
// the 45 fonts, and a device record of the sample printer with its device
// fonts loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddi/ddi_device.h"
#include "ddi/ddi_support.h"
#include "graphics/ddi/ddientry.h"
#include "vnplat/gdi.h"
#include "vnplat/module.h"

namespace vn::test {

// One row of the resident-font table.
struct FontRow {
    const char* face;
    const char* style;
    const char* family;
    WORD typeface;
    WORD weight;
    bool italic;
    BYTE pitchAndFamily;  // PFM meaning: low bit set = variable pitch
    BYTE charset;
};
extern const FontRow kFonts[45];

// The module the graphics library's code is linked into here (this test
// program), under which its resources are registered at attach.
inline HMODULE GraphModule() { return vn::ModuleOfAddress(reinterpret_cast<const void*>(&DllEntryPoint)); }

// The sample printer's device record with its stored defaults (edited),
// the library attached and enabled.
class FontTest : public DdiTest, protected DeviceRecord {
protected:
    void SetUp() override;
    void TearDown() override;
    // Enables a record; `fontMapping` replaces the stored one unless it is
    // kOwnFontMapping. false when the enable failed.
    bool Enable(BYTE fontMapping = kOwnFontMapping, WORD extraPdl = 0);
    // A font object of font `face` whose transform scales x by sx and y by
    // sy (and shears by the other two); deleted at tear-down.
    FONTOBJ* Font(ULONG face, float sx, float sy, float m12 = 0.0f, float m21 = 0.0f);

    HANDLE printer_ = 0;
    DEVINFO info_{};
    std::vector<FONTOBJ*> fonts_;
};

}  // namespace vn::test
