/*
 * Holds the expected values of the resident fonts and brings the driver up and down around each
 * font test. SetUp goes as far as an enabled driver; a test then calls Enable for a device record
 * built from the printer's stored settings, and Font for font objects that use the metrics of that
 * record. TearDown releases these layers in the opposite order, since each one rests on the one
 * before.
 */
#include "fonts/fonts_support.h"

#include "graphics/device/pdev.h"
#include "records/devmode.h"

namespace vn::test {

// The order is that of the driver's font indices, which start at 1: font 9 is Courier, in row 8.
// Tests also name fonts by literal index (13, 23, 26, 45), so a moved row breaks them. The style
// text does not settle the weight: Albertus Extra Bold is "Regular" with weight 700.
const FontRow kFonts[45] = {
    {"CG Times", "Regular", "CG Times", 4101, 400, false, 0x11, 0},
    {"CG Times Italic", "Italic", "CG Times", 4101, 400, true, 0x11, 0},
    {"CG Times Bold", "Bold", "CG Times", 4101, 700, false, 0x11, 0},
    {"CG Times Bold Italic", "Bold Italic", "CG Times", 4101, 700, true, 0x11, 0},
    {"Univers Medium", "Regular", "Univers", 4148, 400, false, 0x21, 0},
    {"Univers Medium Italic", "Italic", "Univers", 4148, 400, true, 0x21, 0},
    {"Univers Bold", "Bold", "Univers", 4148, 700, false, 0x21, 0},
    {"Univers Bold Italic", "Bold Italic", "Univers", 4148, 700, true, 0x21, 0},
    {"Courier", "Regular", "Courier", 4099, 400, false, 0x30, 0},
    {"Courier Italic", "Italic", "Courier", 4099, 400, true, 0x30, 0},
    {"Courier Bold", "Bold", "Courier", 4099, 700, false, 0x30, 0},
    {"Courier Bold Italic", "Bold Italic", "Courier", 4099, 700, true, 0x30, 0},
    {"Univers Medium Condensed", "Regular", "Univers Condensed", 4148, 400, false, 0x21, 0},
    {"Univers Medium Condensed Italic", "Italic", "Univers Condensed", 4148, 400, true, 0x21, 0},
    {"Univers Bold Condensed", "Bold", "Univers Condensed", 4148, 700, false, 0x21, 0},
    {"Univers Bold Condensed Italic", "Bold Italic", "Univers Condensed", 4148, 700, true, 0x21, 0},
    {"Antique Olive", "Regular", "Antique Olive", 4168, 400, false, 0x21, 0},
    {"Antique Olive Italic", "Italic", "Antique Olive", 4168, 400, true, 0x21, 0},
    {"Antique Olive Bold", "Bold", "Antique Olive", 4168, 700, false, 0x21, 0},
    {"Albertus Medium", "Regular", "Albertus Medium", 4362, 400, false, 0x21, 0},
    {"Albertus Extra Bold", "Regular", "Albertus Extra Bold", 4362, 700, false, 0x21, 0},
    {"Clarendon Condensed", "Regular", "Clarendon Condensed", 4140, 700, false, 0x11, 0},
    {"Coronet", "Regular", "Coronet", 4116, 400, true, 0x41, 0},
    {"Garamond Antiqua", "Regular", "Garamond", 4197, 400, false, 0x11, 0},
    {"Garamond Kursiv", "Italic", "Garamond", 4197, 400, true, 0x11, 0},
    {"Garamond Halbfett", "Bold", "Garamond", 4197, 700, false, 0x11, 0},
    {"Garamond Kursiv Halbfett", "Bold Italic", "Garamond", 4197, 700, true, 0x11, 0},
    {"Letter Gothic", "Regular", "Letter Gothic", 4102, 400, false, 0x30, 0},
    {"Letter Gothic Italic", "Italic", "Letter Gothic", 4102, 400, true, 0x30, 0},
    {"Letter Gothic Bold", "Bold", "Letter Gothic", 4102, 700, false, 0x30, 0},
    {"Marigold", "Regular", "Marigold", 4297, 400, false, 0x41, 0},
    {"CG Omega", "Regular", "CG Omega", 4113, 400, false, 0x21, 0},
    {"CG Omega Italic", "Italic", "CG Omega", 4113, 400, true, 0x21, 0},
    {"CG Omega Bold", "Bold", "CG Omega", 4113, 700, false, 0x21, 0},
    {"CG Omega Bold Italic", "Bold Italic", "CG Omega", 4113, 700, true, 0x21, 0},
    {"Arial", "Regular", "Arial", 16602, 400, false, 0x21, 0},
    {"Arial Italic", "Italic", "Arial", 16602, 400, true, 0x21, 0},
    {"Arial Bold", "Bold", "Arial", 16602, 700, false, 0x21, 0},
    {"Arial Bold Italic", "Bold Italic", "Arial", 16602, 700, true, 0x21, 0},
    {"Symbol", "Regular", "Symbol", 16686, 400, false, 0x11, 2},
    {"Times New Roman", "Regular", "Times New Roman", 16901, 400, false, 0x11, 0},
    {"Times New Roman Italic", "Italic", "Times New Roman", 16901, 400, true, 0x11, 0},
    {"Times New Roman Bold", "Bold", "Times New Roman", 16901, 700, false, 0x11, 0},
    {"Times New Roman Bold Italic", "Bold Italic", "Times New Roman", 16901, 700, true, 0x11, 0},
    {"Wingdings", "Regular", "Wingdings", 31402, 400, false, 0x21, 2},
};

void FontTest::SetUp() {
    DdiTest::SetUp();
    printer_ = InstallPrinter();
    // Attaching registers the module's resources, which have to be there before a font can be
    // loaded from them.
    DllEntryPoint(GraphModule(), DLL_PROCESS_ATTACH, nullptr);
    DRVENABLEDATA data{};
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(data), &data));
}

void FontTest::TearDown() {
    // The font objects were made with metrics that belong to the device record, so they go before
    // Disable frees it.
    for (FONTOBJ* f : fonts_) vn::GdiDeleteFont(f);
    fonts_.clear();
    // This also runs after a test that has called Disable itself or whose Enable failed, so it
    // must cope with having no record.
    Disable();
    DrvDisableDriver();
    DllEntryPoint(GraphModule(), DLL_PROCESS_DETACH, nullptr);
    DdiTest::TearDown();
}

bool FontTest::Enable(BYTE fontMapping, WORD extraPdl) {
    std::vector<BYTE> dm = StoredDefaults(printer_);
    // The cast below needs a whole DRIVERDEVMODE; empty or short defaults end here as a failed
    // enable.
    if (dm.size() < sizeof(DRIVERDEVMODE)) return false;
    auto* d = reinterpret_cast<DRIVERDEVMODE*>(dm.data());
    if (fontMapping != kOwnFontMapping) d->bFontMapping = fontMapping;
    // Bits are only added: the default of 0 keeps the stored value, and no argument can clear a
    // stored bit.
    d->wPDL |= extraPdl;
    // Cleared so that a second Enable in the same test cannot show the font count of the first.
    info_ = DEVINFO{};
    GDIINFO caps{};
    return EnableDevice(dm.data(), printer_, &caps, &info_);
}

FONTOBJ* FontTest::Font(ULONG face, float sx, float sy, float m12, float m21) {
    // With no record, or an index outside 1 to 45, the metrics are null and the object is still
    // made; the refusal tests rely on that.
    IFIMETRICS* ifi = dhpdev_ != nullptr ? DrvQueryFont(dhpdev_, 0, face, nullptr) : nullptr;
    // XFORM takes m11, m12, m21, m22, so sy comes fourth here although it is the third parameter.
    FONTOBJ* f = vn::GdiCreateFont(face, ifi, XFORM{sx, m12, m21, sy, 0.0f, 0.0f});
    fonts_.push_back(f);
    return f;
}

}  // namespace vn::test
