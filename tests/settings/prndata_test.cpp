// The RegKeys printer-data values and the printer's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/prndata.h"
#include "settings_support.h"

namespace {

using vn::test::TestPrinter;

class PrinterDataTest : public vn::test::SettingsTest {
protected:
    void SetUp() override {
        // Must run first, because installing a printer copies its PDD below the root directory of
        // the base fixture. The base fixture also closes the handle at the end.
        SettingsTest::SetUp();
        p_ = InstallSmall(u"Small");
    }
    // Reads by the value's name and not by its index, which checks independently of RegKeys under
    // which name and type something was stored. The buffer is copied and released here.
    std::vector<BYTE> Stored(LPCWSTR name, DWORD* type) {
        DWORD size = 0;
        LPBYTE v = DRVLIB_GetPrinterData(p_.handle, name, type, &size);
        std::vector<BYTE> out(v, v + size);
        DRVLIB_FreeBuffer(v);
        return out;
    }
    TestPrinter p_;
};

TEST(RegKeys, NamesTheValuesByTheirIndexes) {
    // The indexes are what the callers pass; the names are what is stored.
    EXPECT_EQ(std::u16string(RegKeys[REGKEY_TTSUBSTTABLE]), u"TTSubstTable");
    EXPECT_EQ(std::u16string(RegKeys[REGKEY_DRAFTMODE]), u"DraftMode");
    EXPECT_EQ(std::u16string(RegKeys[REGKEY_DLFONTS]), u"DLFonts");
    EXPECT_EQ(std::u16string(RegKeys[REGKEY_OLDPORT]), u"OldPort");
    EXPECT_EQ(std::u16string(RegKeys[REGKEY_WRITEPDLCOMMENT]), u"WritePDLComment");
    // Positions without a constant here are checked by number. An entry inserted or removed before
    // them would shift the names and make callers read other values.
    EXPECT_EQ(std::u16string(RegKeys[5]), u"Bitmap");
    EXPECT_EQ(std::u16string(RegKeys[21]), u"Band");
    EXPECT_EQ(std::u16string(RegKeys[34]), u"Verify");
    for (int i = 0; i < kRegKeyCount; ++i) EXPECT_NE(RegKeys[i][0], 0) << i;
}

TEST_F(PrinterDataTest, ReadsAValueWithItsSizeAndNothingForMissingOrEmptyOnes) {
    // Set to 99 so that the 0 expected below must come from the call.
    DWORD size = 99;
    EXPECT_EQ(GetPrinterDataFromRegistry(p_.handle, REGKEY_OLDPORT, &size), nullptr);
    EXPECT_EQ(size, 0u);

    // "LPT1" as 16-bit characters without a terminator. The same 8 bytes must come back, so the
    // stored size counts exactly what was passed.
    const BYTE port[] = {'L', 0, 'P', 0, 'T', 0, '1', 0};
    ASSERT_TRUE(SavePrinterDataToRegistry(p_.handle, port, sizeof port, REGKEY_OLDPORT));
    LPBYTE v = GetPrinterDataFromRegistry(p_.handle, REGKEY_OLDPORT, &size);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::vector<BYTE>(v, v + size), std::vector<BYTE>(port, port + sizeof port));
    DRVLIB_FreeBuffer(v);
    DWORD type = 0;
    EXPECT_EQ(Stored(u"OldPort", &type).size(), sizeof port);
    EXPECT_EQ(type, REG_BINARY);

    // Saving no bytes succeeds, and reading then gives null and size 0, just as for a value that
    // was never stored.
    ASSERT_TRUE(SavePrinterDataToRegistry(p_.handle, nullptr, 0, REGKEY_OLDPORT));
    size = 99;
    EXPECT_EQ(GetPrinterDataFromRegistry(p_.handle, REGKEY_OLDPORT, &size), nullptr);
    EXPECT_EQ(size, 0u);

    // Indexes outside the table name nothing.
    for (int bad : {-1, kRegKeyCount, 1000}) {
        EXPECT_EQ(GetPrinterDataFromRegistry(p_.handle, bad, &size), nullptr);
        EXPECT_FALSE(SavePrinterDataToRegistry(p_.handle, port, sizeof port, bad));
        EXPECT_FALSE(SaveByteToRegistry(p_.handle, 1, bad));
    }
    // A closed or unknown handle reads nothing.
    EXPECT_EQ(GetPrinterDataFromRegistry(0, REGKEY_OLDPORT, &size), nullptr);
}

TEST_F(PrinterDataTest, TheCommentByteIsTheValuesFirstByte) {
    // A value that was never stored reads as 0, so a caller cannot tell it from a stored 0.
    EXPECT_EQ(GetByteFromRegistry(p_.handle, REGKEY_WRITEPDLCOMMENT), 0);
    ASSERT_TRUE(SaveByteToRegistry(p_.handle, 7, REGKEY_WRITEPDLCOMMENT));
    EXPECT_EQ(GetByteFromRegistry(p_.handle, REGKEY_WRITEPDLCOMMENT), 7);
    DWORD type = 0;
    EXPECT_EQ(Stored(u"WritePDLComment", &type), std::vector<BYTE>{7});
    EXPECT_EQ(type, REG_BINARY);

    // An empty value, or one of another type, still answers by its bytes.
    ASSERT_EQ(SetPrinterDataW(p_.handle, u"WritePDLComment", REG_BINARY, nullptr, 0), 0u);
    EXPECT_EQ(GetByteFromRegistry(p_.handle, REGKEY_WRITEPDLCOMMENT), 0);
    // As a little-endian DWORD this is 0x0103, or 259. The answer is 3, the first byte, and the
    // type plays no part.
    BYTE dw[4] = {3, 1, 0, 0};
    ASSERT_EQ(SetPrinterDataW(p_.handle, u"WritePDLComment", REG_DWORD, dw, 4), 0u);
    EXPECT_EQ(GetByteFromRegistry(p_.handle, REGKEY_WRITEPDLCOMMENT), 3);
}

TEST_F(PrinterDataTest, StoresTheSubstitutionTableThroughTheNamedPrinter) {
    std::vector<BYTE> table(2 * kSubstRowBytes, 0);
    table[0] = 'A';
    // Byte 64 is character 32, where the device face of the first row begins.
    table[64] = 'B';
    ASSERT_TRUE(SaveTrueTypeSubstTable(p_.handle, table.data(), static_cast<DWORD>(table.size())));
    DWORD type = 0;
    // All 256 bytes are stored as given, including the second row, which is all zeros.
    EXPECT_EQ(Stored(u"TTSubstTable", &type), table);
    EXPECT_EQ(type, REG_BINARY);
    DWORD size = 0;
    LPBYTE v = CurrentTrueTypeSubstTable(p_.handle, &size);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(size, table.size());
    DRVLIB_FreeBuffer(v);
    // A handle whose printer cannot be named stores nothing.
    EXPECT_FALSE(SaveTrueTypeSubstTable(0, table.data(), static_cast<DWORD>(table.size())));
    EXPECT_FALSE(SaveByteToRegistry(0, 1, REGKEY_WRITEPDLCOMMENT));
}

TEST_F(PrinterDataTest, PrinterNameFitsItsDestinationOrIsRefused) {
    // A long name shows any write past the stated capacity.
    const std::u16string name(200, u'N');
    TestPrinter longName = Install(name, VN_FIXTURES, {"small.pdd"}, "T1");
    std::vector<WCHAR> buf(260, u'#');
    // The capacity counts characters including the terminator: 200 for the name and one for the
    // NUL in buf[200]. So 201 is the smallest that fits, and buf[201] stays untouched.
    ASSERT_TRUE(GetPrinterName(longName.handle, buf.data(), 201));
    EXPECT_EQ(std::u16string(buf.data()), name);
    EXPECT_EQ(buf[201], u'#');

    buf.assign(260, u'#');
    EXPECT_FALSE(GetPrinterName(longName.handle, buf.data(), 200));  // no room for the terminator
    EXPECT_EQ(buf[0], 0);
    // A refused name is not cut short: the buffer becomes an empty string, and nothing behind its
    // first character is written.
    for (size_t i = 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], u'#') << i;

    EXPECT_FALSE(GetPrinterName(longName.handle, buf.data(), 0));
    EXPECT_FALSE(GetPrinterName(longName.handle, nullptr, 260));
    buf.assign(260, u'#');
    // An unknown handle also leaves an empty string, so the buffer can be read even after a
    // failure.
    EXPECT_FALSE(GetPrinterName(0, buf.data(), 260));
    EXPECT_EQ(buf[0], 0);
}

}  // namespace
