// Printer installation through the install event, driver upgrade, the port
// name and the library's process attach.
#include <filesystem>

#include "iface_support.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"

namespace vn::test {
namespace {

class InstallTest : public IfaceTest {};

// Views the stored bytes as a devmode without copying, so the vector must outlive the pointer.
// Null when the bytes are fewer than a full driver devmode, which includes the empty result for a
// printer with none stored.
const DRIVERDEVMODE* AsDevmode(const std::vector<BYTE>& b) {
    return b.size() >= DRIVER_DM_SIZE ? reinterpret_cast<const DRIVERDEVMODE*>(b.data()) : nullptr;
}

TEST_F(InstallTest, SamplePrinterStoresDefaultsRegistrationAndForms) {
    HANDLE h = Install(Model::Sample);

    const std::vector<BYTE> bytes = StoredDevmode(h);
    const DRIVERDEVMODE* dm = AsDevmode(bytes);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->dm.dmSize, DRIVER_DM_PUBLIC_SIZE);
    EXPECT_EQ(dm->dm.dmSpecVersion, DM_SPECVERSION);
    EXPECT_EQ(dm->dm.dmDriverVersion, DRIVER_DM_VERSION);
    EXPECT_EQ(dm->wPrivSize, DRIVER_DM_SIZE);
    // The sample plug-in keeps 80 bytes of its own behind the driver's.
    EXPECT_EQ(dm->dwCustDataSize, 80u);
    // The extra size counts the driver's private part and the plug-in's 80 bytes together, so
    // public size plus this gives the whole stored length checked next.
    EXPECT_EQ(dm->dm.dmDriverExtra, DRIVER_DM_PRIVATE_SIZE + 80);
    EXPECT_EQ(bytes.size(), DRIVER_DM_SIZE + 80u);
    EXPECT_EQ(std::u16string(dm->dm.dmDeviceName), u"P1");
    EXPECT_STREQ(dm->szModelName, "Varno ColorLaser 9000");

    DWORD type = 0;
    Data(h, u"SPLUserModePrinterDriver", &type);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(DataText(h, u"SPLUserModePrinterDriver"), u"VNUMSTUB.DLL");
    EXPECT_TRUE(Data(h, u"XFerArrays").empty()) << "a colour device has no transfer tables";
    EXPECT_EQ(DataText(h, u"Model"), u"P1");

    const std::vector<Form> forms = Forms(h);
    const std::vector<std::u16string> names = {u"US Letter",   u"A4",           u"US Legal",
                                               u"Banner 8.5 x 36 in", u"Custom Size", u"User Defined"};
    // Stops here on a count mismatch, since the loop indexes names by the forms' positions and the
    // checks after it read forms[0] and forms[1].
    ASSERT_EQ(forms.size(), names.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        SCOPED_TRACE(vn::ToUtf8(forms[i].name));
        EXPECT_EQ(forms[i].name, names[i]);
        EXPECT_EQ(forms[i].flags, FORM_PRINTER);
        // Form sizes are in thousandths of a millimetre but are computed in whole tenths, so every
        // value is a multiple of 100.
        for (LONG v : {forms[i].size.cx, forms[i].size.cy, forms[i].area.left, forms[i].area.top,
                       forms[i].area.right, forms[i].area.bottom})
            EXPECT_EQ(v % 100, 0) << v;
        // Every form is portrait: its width is not above its length.
        EXPECT_LE(forms[i].size.cx, forms[i].size.cy);
    }
    // Letter, 6120 x 7920 in 1/720 inch, is 215.9 mm x 279.4 mm; its
    // imageable area starts 120/720 inch (4.2 mm) in from the top left.
    EXPECT_EQ(forms[0].size.cx, 215900);
    EXPECT_EQ(forms[0].size.cy, 279400);
    EXPECT_EQ(forms[0].area.left, 4200);
    EXPECT_EQ(forms[0].area.top, 4200);
    // The far edges show that fractions are dropped, not rounded: 6120 - 120 = 6000 units, and
    // 6000 x 254 / 720 = 2116.67 gives 2116 tenths. Likewise 7800 units gives 2751 tenths for the
    // bottom.
    EXPECT_EQ(forms[0].area.right, 211600);
    EXPECT_EQ(forms[0].area.bottom, 275100);
    // A4, 5950 x 8420.
    EXPECT_EQ(forms[1].size.cx, 209900);
    EXPECT_EQ(forms[1].size.cy, 297000);
}

// The spooler-side library and the transfer tables go where the platform
// keeps them.
struct PlatformCase {
    // Given to SetWindowsVersion before the install and expected back in the devmode's sPlatform.
    int code;
    const char16_t* splName;
    // True when the tables are stored as the XFerArrays value, false when they go to an .xfr file
    // beside the PDD. The test also checks that the other place stays empty.
    bool tablesInPrinterData;
};

class InstallPlatformTest : public IfaceTest, public ::testing::WithParamInterface<PlatformCase> {};

// Checks three 256-byte tables laid end to end, for red, green and blue. A pixel's gray is the sum
// of one entry from each, and the bytes are added as int, so the sum cannot wrap.
void ExpectDefaultTables(const std::vector<BYTE>& t) {
    ASSERT_EQ(t.size(), 768u);
    auto gray = [&](int r, int g, int b) { return t[r] + t[256 + g] + t[512 + b]; };
    EXPECT_EQ(gray(255, 255, 255), 255);
    EXPECT_EQ(gray(128, 128, 128), 128);
    EXPECT_EQ(gray(0, 0, 0), 0);
    // Black sums to 0, so the green and blue entries for 0 are both 0 and the 77 comes from red
    // alone, about 30 percent of 255.
    EXPECT_EQ(gray(255, 0, 0), 77);
}

TEST_P(InstallPlatformTest, MonochromePrinter) {
    const PlatformCase c = GetParam();
    // Must come before Install, because the library name, the place of the tables and sPlatform
    // all depend on the version.
    SetWindowsVersion(c.code);
    HANDLE h = Install(Model::Mono);

    const std::vector<BYTE> bytes = StoredDevmode(h);
    const DRIVERDEVMODE* dm = AsDevmode(bytes);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->dm.dmDriverExtra, DRIVER_DM_PRIVATE_SIZE);
    EXPECT_EQ(dm->sPlatform, c.code);
    EXPECT_EQ(DataText(h, u"SPLUserModePrinterDriver"), c.splName);

    std::filesystem::path xfr = pdd_;
    // MONO.PDD becomes MONO.xfr in the same directory.
    xfr.replace_extension(".xfr");
    if (c.tablesInPrinterData) {
        DWORD type = 0;
        ExpectDefaultTables(Data(h, u"XFerArrays", &type));
        EXPECT_EQ(type, REG_BINARY);
        EXPECT_FALSE(std::filesystem::exists(xfr));
    } else {
        EXPECT_TRUE(Data(h, u"XFerArrays").empty());
        ASSERT_TRUE(std::filesystem::exists(xfr));
        const std::string text = ReadTextFile(xfr.string());
        ExpectDefaultTables(std::vector<BYTE>(text.begin(), text.end()));
    }
    const std::vector<Form> forms = Forms(h);
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[1].name, u"A5");
    EXPECT_EQ(forms[1].size.cx, 148100);  // 4200 x 254 / 720 = 1481 tenths
    EXPECT_EQ(forms[1].size.cy, 209900);
}

// A data file named like a transfer-table file keeps its bytes: the install
// writes the tables beside it under a name of their own.
TEST_F(IfaceTest, DataFileNamedLikeTransferTablesIsNotOverwritten) {
    // With either name, swapping the extension for .xfr would lead back to the data file itself,
    // for the second one where file names ignore case.
    for (const char* name : {"MONO.xfr", "MONO.XFR"}) {
        SCOPED_TRACE(name);
        // Gives each name a fresh machine root and library. The framework's own SetUp and TearDown
        // surround the loop, so the calls stay paired.
        TearDown();
        SetUp();
        // Code 4 is the case that writes the tables to a file; with the others there would be
        // nothing to collide.
        SetWindowsVersion(4);
        monoPddName_ = name;
        const std::string before = ReadTextFile(std::string(VN_FIXTURES) + "/MONO.PDD");
        Install(Model::Mono);
        EXPECT_EQ(ReadTextFile(pdd_), before);
        // The extension is appended instead of replaced, giving MONO.xfr.xfr for the first name.
        const std::string tables = ReadTextFile(pdd_ + ".xfr");
        ExpectDefaultTables(std::vector<BYTE>(tables.begin(), tables.end()));
    }
}

// Codes 10 and 7 differ only in the spooler library, 7 and 4 only in where the tables go, so a
// failure points to one of the two choices.
INSTANTIATE_TEST_SUITE_P(Codes, InstallPlatformTest,
                         ::testing::Values(PlatformCase{10, u"VNUMSTUB.DLL", true},
                                           PlatformCase{7, u"Varnospool.DLL", true},
                                           PlatformCase{4, u"Varnospool.DLL", false}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

TEST_F(InstallTest, SecondInitialiseAddsNoFormsButInstallsAgain) {
    HANDLE h = Install(Model::Record);
    EXPECT_EQ(Calls("DevInstall name=P1").size(), 1u);
    EXPECT_EQ(Calls("BeginSession reason=3").size(), 1u);
    const std::vector<Form> first = Forms(h);
    ASSERT_GE(first.size(), 2u);
    // Removing one form makes a repeated add visible: the count would otherwise be the same
    // whether or not the second install touched the forms.
    ASSERT_TRUE(DeleteFormW(h, first[0].name.c_str()));
    // Blanks the value so that finding the library name again proves the second install wrote it.
    ASSERT_TRUE(SetPrinterDataW(h, u"SPLUserModePrinterDriver", REG_SZ, nullptr, 0) == ERROR_SUCCESS);

    std::u16string name = u"P1";
    EXPECT_TRUE(DrvPrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_EQ(Forms(h).size(), first.size() - 1) << "the \"Model\" marker keeps the forms from being added again";
    EXPECT_EQ(DataText(h, u"SPLUserModePrinterDriver"), u"VNUMSTUB.DLL") << "the defaults are stored again";
    // The log is not cleared between installs, so the count covers both.
    EXPECT_EQ(Calls("DevInstall name=P1").size(), 2u);
    // The recording plug-in adds 64 bytes of its own.
    const std::vector<BYTE> bytes = StoredDevmode(h);
    ASSERT_EQ(bytes.size(), DRIVER_DM_SIZE + 64u);
}

TEST_F(InstallTest, OnlyInitialiseActs) {
    HANDLE h = Add(Model::Mono);
    std::u16string name = u"P1";
    // These events, and the unknown value 99, report success but must leave the printer without
    // devmode, forms or Model value.
    for (INT event : {PRINTER_EVENT_CONFIGURATION_CHANGE, PRINTER_EVENT_ADD_CONNECTION,
                      PRINTER_EVENT_DELETE_CONNECTION, PRINTER_EVENT_DELETE, PRINTER_EVENT_CACHE_REFRESH,
                      PRINTER_EVENT_CACHE_DELETE, 99})
        EXPECT_TRUE(DrvPrinterEvent(name.data(), event, 0, 0)) << event;
    EXPECT_TRUE(StoredDevmode(h).empty());
    EXPECT_TRUE(Forms(h).empty());
    EXPECT_TRUE(Data(h, u"Model").empty());

    std::u16string unknown = u"Nobody";
    // A printer that cannot be opened, or a null name, is not reported as a failure either.
    EXPECT_TRUE(DrvPrinterEvent(unknown.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_TRUE(DrvPrinterEvent(nullptr, PRINTER_EVENT_INITIALIZE, 0, 0));
}

TEST_F(InstallTest, WithoutPlugInNoDefaultsCanBeMade) {
    // The monochrome plug-in exports nothing, yet its file has to be there: without it the event
    // fails and neither devmode nor forms are stored.
    HANDLE h = Add(Model::Mono, u"P1", /*withPlugIn=*/false);
    std::u16string name = u"P1";
    EXPECT_FALSE(DrvPrinterEvent(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_TRUE(StoredDevmode(h).empty());
    EXPECT_TRUE(Forms(h).empty());
}

TEST_F(InstallTest, UpgradeRefusesBadArgumentsAndRebuildsOutdatedDefaults) {
    HANDLE h = Install(Model::Mono);
    std::u16string name = u"P1", unknown = u"Nobody";
    DRIVER_UPGRADE_INFO_1W good{name.data(), nullptr}, bad{unknown.data(), nullptr};
    struct Case {
        DWORD level;
        DRIVER_UPGRADE_INFO_1W* info;
    };
    // Levels above and below 1, a null structure and an unregistered printer each have to be
    // refused.
    for (const Case& c : {Case{2, &good}, Case{1, nullptr}, Case{1, &bad}, Case{0, &good}}) {
        // Cleared for each case so that an error left by the previous one cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(DrvUpgradePrinter(c.level, reinterpret_cast<LPBYTE>(c.info))) << c.level;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    // A devmode of an older driver version is replaced.
    std::vector<BYTE> bytes = StoredDevmode(h);
    ASSERT_FALSE(bytes.empty());
    reinterpret_cast<DRIVERDEVMODE*>(bytes.data())->dm.dmDriverVersion = 0x400;
    // Points into bytes, which must stay alive and unresized until SetPrinterW returns.
    PRINTER_INFO_8W info8{reinterpret_cast<DEVMODEW*>(bytes.data())};
    ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&info8), 0));
    // Confirms the old version really was stored; otherwise the last check could pass without any
    // rebuild.
    ASSERT_EQ(AsDevmode(StoredDevmode(h))->dm.dmDriverVersion, 0x400);
    EXPECT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&good)));
    EXPECT_EQ(AsDevmode(StoredDevmode(h))->dm.dmDriverVersion, DRIVER_DM_VERSION);
}

TEST_F(InstallTest, PortNameIsSavedWithoutTerminator) {
    HANDLE h = Install(Model::Mono);
    ASSERT_TRUE(RegSavePortName(h));
    const std::vector<BYTE> port = Data(h, u"OldPort");
    // Five UTF-16 characters take 10 bytes, and a terminator would make 12. The size is checked
    // here because DataText strips trailing zeros and would hide one.
    ASSERT_EQ(port.size(), 10u);  // "FILE:"
    EXPECT_EQ(DataText(h, u"OldPort"), u"FILE:");
    EXPECT_FALSE(RegSavePortName(0));
}

TEST_F(InstallTest, AttachInstallsTheConfigurationLoaderAndDetachRemovesIt) {
    // SetUp attached: the loader through the plug-in is installed.
    EXPECT_EQ(SECTACC_SetRetrieveProc(RetrieveDeviceInfo), RetrieveDeviceInfo);
    // Thread notifications only have to succeed; the process detach is what removes the loader.
    EXPECT_TRUE(DllInitialize(0, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(DllInitialize(0, DLL_THREAD_DETACH, nullptr));
    EXPECT_TRUE(DllInitialize(0, DLL_PROCESS_DETACH, nullptr));
    // The setter returns the previous procedure, so null here shows that the detach had already
    // cleared it.
    EXPECT_EQ(SECTACC_SetRetrieveProc(nullptr), nullptr);
    // An export called without an attach starts the library itself.
    HANDLE h = Install(Model::Mono);
    EXPECT_FALSE(StoredDevmode(h).empty());
    // Setting the same procedure again reads the current one without changing it, and shows that
    // the install event put the loader back.
    EXPECT_EQ(SECTACC_SetRetrieveProc(RetrieveDeviceInfo), RetrieveDeviceInfo);
}

}  // namespace
}  // namespace vn::test
