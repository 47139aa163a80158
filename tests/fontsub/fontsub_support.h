// Fixtures of the font-substitution tests: TrueType families written into
// the machine root's fonts folder, the sample printer installed, and a
// driver devmode naming it.
#pragma once

#include <string>
#include <vector>

#include "records/devmode.h"
#include "settings/fontsub.h"
#include "support/ttf_writer.h"
#include "support/varno_host.h"

namespace vn::test {

// A TrueType family to install: name, OS/2 family class, weight, italic,
// symbol charset.
struct TestFamily {
    std::u16string family;
    SHORT familyClass = 0x0100;  // a serif class: roman
    WORD weight = 400;
    bool italic = false;
    bool symbol = false;
};

class FontSubTest : public VarnoHostTest {
protected:
    // Installs the sample printer and makes the families (one file each)
    // the only ones of windows/fonts.
    void Install(const std::vector<TestFamily>& families);
    void AddFont(const TestFamily& family, const std::string& file);
    // A driver devmode of the sample printer (no printer handle).
    DRIVERDEVMODE& Devmode();
    // The device profile's path and text.
    std::string ProfilePath() const;
    std::string Profile() const { return ReadTextFile(ProfilePath()); }
    void WriteProfile(const std::string& text) const { WriteTextFile(ProfilePath(), text); }
    // The printer's "TTSubstTable" value; false when absent.
    bool StoredTable(std::vector<BYTE>* out);
    // The loaded table's host families with their device names ("" =
    // TrueType), in table order.
    std::vector<std::pair<std::u16string, std::u16string>> Choices();

private:
    DRIVERDEVMODE dm_{};
};

std::u16string Slot(const WCHAR* slot);

}  // namespace vn::test
