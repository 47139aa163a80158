// Storing the default devmode, reading it back, and the registration of
// the spooler-side library.
#include <cstring>
#include <thread>
#include <vector>

#include "config/drvlib.h"
#include "defaults_support.h"
#include "settings/envstore.h"
#include "vnplat/files.h"

using namespace vn::test;

namespace {

// The devmode's bytes with every run-time field cleared.
std::vector<BYTE> Comparable(const DRIVERDEVMODE* dm) {
    // The total comes from the devmode's own header, so data after the public part is compared as
    // well. The fields are cleared in a copy, as the live devmode still needs its handles to be
    // used and freed.
    const DWORD total = ENV_DevmodeTotal(&dm->dm);
    std::vector<BYTE> b(reinterpret_cast<const BYTE*>(dm), reinterpret_cast<const BYTE*>(dm) + total);
    ClearReferences(reinterpret_cast<DEVMODEW*>(b.data()), total);
    return b;
}

// Gives an empty string when the value does not exist, which the tests use to check that nothing
// was registered.
std::u16string StoredUMPDName(HANDLE h) {
    DWORD type = 0, size = 0;
    LPBYTE data = DRVLIB_GetPrinterData(h, u"SPLUserModePrinterDriver", &type, &size);
    if (!data) return u"";
    std::u16string s(reinterpret_cast<const char16_t*>(data));
    EXPECT_EQ(type, REG_SZ);
    // The stored size is in bytes and includes the terminator: "Varnospool.DLL" has 14 characters,
    // so (14 + 1) x 2 = 30.
    EXPECT_EQ(size, (s.size() + 1) * 2);
    DRVLIB_FreeBuffer(data);
    return s;
}

// Compares three devmodes: the one first made, the one read from the store alone, and the one a
// second request returns when stored defaults already exist. The long name is used because it lies
// outside the public part and has to survive the store as well.
TEST_F(DefaultsTest, DefaultsAreStoredAndReadBackEqual) {
    const std::u16string name = u"A printer name of well over thirty-two characters";
    HANDLE h = InstallSample(name);
    DevmodePtr first(ENV_GetPrinterDefaults(h, 0, name.c_str()));
    ASSERT_NE(first.get(), nullptr);
    // Stored: read back through the store alone.
    DevmodePtr stored(ENV_GetRegDefaults(h, 0));
    ASSERT_NE(stored.get(), nullptr);
    EXPECT_EQ(Comparable(stored.get()), Comparable(first.get()));
    EXPECT_EQ(ENV_LongPrinterName(stored.get()), name);
    // Each devmode is freed on its own at scope end, so a shared handle would leave two owners for
    // one block.
    EXPECT_NE(stored->hLongPrinterName, first->hLongPrinterName);  // its own block
    EXPECT_EQ(stored->hPrinter, h);
    EXPECT_NE(stored->hConfig, 0u);

    DevmodePtr again(ENV_GetPrinterDefaults(h, 0, name.c_str()));
    ASSERT_NE(again.get(), nullptr);
    EXPECT_EQ(Comparable(again.get()), Comparable(first.get()));
}

TEST_F(DefaultsTest, OutdatedStoredDevmodeIsRebuiltAndStored) {
    HANDLE h = InstallSample();
    DevmodePtr made(ENV_MakePrinterDefaults(h));
    ASSERT_NE(made.get(), nullptr);
    // 0x400 is not the current 0x50D and makes the stored devmode outdated. Copies 7 is the
    // marker: had the old devmode merely been given a new version, the 7 would still be there
    // instead of 1.
    made->dm.dmDriverVersion = 0x400;
    made->dm.dmCopies = 7;
    ASSERT_TRUE(StoreDefaultDevmode(made.get(), h));
    DevmodePtr got(ENV_GetPrinterDefaults(h, 0, u"Sample"));
    ASSERT_NE(got.get(), nullptr);
    EXPECT_EQ(got->dm.dmDriverVersion, 0x50D);
    EXPECT_EQ(got->dm.dmCopies, 1);
    // Reads the store once more to show that the rebuilt devmode replaced the outdated one and was
    // not just handed to the caller.
    DevmodePtr stored(ENV_GetRegDefaults(h, 0));
    ASSERT_NE(stored.get(), nullptr);
    EXPECT_EQ(stored->dm.dmDriverVersion, 0x50D);
}

TEST_F(DefaultsTest, TwoThreadsGetWholeDevmodes) {
    HANDLE h = InstallSample();
    // An outdated stored devmode: the first thread in rebuilds and stores,
    // the others read what it stored, all at once.
    {
        DevmodePtr made(ENV_MakePrinterDefaults(h));
        ASSERT_NE(made.get(), nullptr);
        made->dm.dmDriverVersion = 0x400;
        ASSERT_TRUE(StoreDefaultDevmode(made.get(), h));
    }
    // Sized before any thread starts, so the vector never moves and each thread writes only its
    // own element without a lock.
    std::vector<std::vector<BYTE>> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value, since the loop goes on changing i while the threads run.
        threads.emplace_back([&, i] {
            DRIVERDEVMODE* dm = ENV_GetPrinterDefaults(h, 0, u"Sample");
            // A null result leaves the element empty, and the size check after the join reports it
            // from the main thread.
            if (dm) {
                results[i] = Comparable(dm);
                ENV_FreeDevmode(dm);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        // Checked before the cast below, which needs a complete header to read the version from.
        ASSERT_EQ(r.size(), 484u);
        EXPECT_EQ(r, results[0]);
        EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(r.data())->dmDriverVersion, 0x50D);
    }
}

struct UMPDCase {
    const char* winver;
    WORD pdl;
    const char16_t* expected;
};

TEST_F(DefaultsTest, RegistrationNamesTheSpoolerSideLibrary) {
    const UMPDCase cases[] = {
        {"10", 0x8001, u"VNUMSTUB.DLL"},     // XP, version-3 driver
        {"8", 0x8001, u"VNUMSTUB.DLL"},      // Windows 2000
        {"10", 0x0010, u"Varnospool.DLL"},   // PostScript: the stub, then the plug-in name
        {"7", 0x8001, u"Varnospool.DLL"},    // NT 4.0: never the stub
    };
    HANDLE h = InstallSample();
    for (const UMPDCase& c : cases) {
        SCOPED_TRACE(c.winver);
        // Set before the devmode is made, with 1 as the last argument so that it overwrites the
        // previous case's version.
        setenv("VARNO_WINVER", c.winver, 1);
        DevmodePtr dm(ENV_MakePrinterDefaults(h));
        ASSERT_NE(dm.get(), nullptr);
        // The language word is changed by hand, so one installed sample serves both the PCL and
        // the PostScript rows.
        dm->wPDL = c.pdl;
        EXPECT_TRUE(ENV_SetPrinterDefaults(h, dm.get()));
        EXPECT_EQ(StoredUMPDName(h), c.expected);
    }
    // The variable belongs to the whole process and would otherwise decide the Windows version for
    // later tests.
    unsetenv("VARNO_WINVER");
}

TEST_F(DefaultsTest, CaseOnlyDifferenceIsKeptUnlessAlwaysWritten) {
    HANDLE h = InstallSample();
    setenv("VARNO_WINVER", "7", 1);
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    ASSERT_NE(dm.get(), nullptr);
    const char16_t lower[] = u"varnospool.dll";
    // sizeof counts bytes with the terminator, 15 x 2 = 30, the form in which the registration
    // itself stores the name.
    ASSERT_EQ(DRVLIB_SetPrinterData(h, u"SPLUserModePrinterDriver", REG_SZ, lower, sizeof lower), 0u);
    // With FALSE a name that differs only in case counts as already registered and stays as it is;
    // with TRUE below it is written again in the PDD's spelling.
    EXPECT_TRUE(Reg_CreateUMPDKey(h, dm.get(), FALSE));
    EXPECT_EQ(StoredUMPDName(h), u"varnospool.dll");
    EXPECT_TRUE(Reg_CreateUMPDKey(h, dm.get(), TRUE));
    EXPECT_EQ(StoredUMPDName(h), u"Varnospool.DLL");
    unsetenv("VARNO_WINVER");
}

TEST_F(DefaultsTest, UnacceptablePlugInNameIsNotRegistered) {
    HANDLE h = InstallSample(u"Sample", {{"*PlugIn: Varnospool.DLL", "*PlugIn: ../evil.DLL"}});
    setenv("VARNO_WINVER", "7", 1);
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    unsetenv("VARNO_WINVER");
    // Two outcomes are accepted: the configuration may refuse the name, which leaves no devmode to
    // test with, or the registration must. The variable is already unset here, so the skip leaves
    // nothing behind.
    if (!dm.get()) GTEST_SKIP() << "the configuration refuses the name itself";
    setenv("VARNO_WINVER", "7", 1);
    EXPECT_FALSE(Reg_CreateUMPDKey(h, dm.get(), TRUE));
    unsetenv("VARNO_WINVER");
    // The refusal must also leave the value unwritten, not just return FALSE.
    EXPECT_EQ(StoredUMPDName(h), u"");
}

TEST_F(DefaultsTest, FailedStoreOfTheDevmodeIsReported) {
    HANDLE h = InstallSample();
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    ASSERT_NE(dm.get(), nullptr);
    // A devmode the store cannot take (its sizes claim more than 64 KB is
    // impossible; a printer that went away is the plain case).
    ASSERT_TRUE(VnDeletePrinter(u"Sample"));
    EXPECT_FALSE(ENV_SetPrinterDefaults(h, dm.get()));
}

TEST_F(DefaultsTest, FailedStoreOfTheDevmodeStillRegistersTheLibrary) {
    HANDLE h = InstallSample();
    DevmodePtr dm(ENV_MakePrinterDefaults(h));
    ASSERT_NE(dm.get(), nullptr);
    // This first store creates the devmode file that is made read-only below, and a registration
    // that is then deleted so that a new one can be told apart.
    ASSERT_TRUE(ENV_SetPrinterDefaults(h, dm.get()));
    // A default devmode the printer cannot replace, and no registration yet.
    const std::u16string devmodeFile = vn::FromUtf8(vn::PrinterDir(u"Sample") + "/devmode.bin");
    ASSERT_TRUE(SetFileAttributesW(devmodeFile.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(DeletePrinterDataW(h, u"SPLUserModePrinterDriver"), 0u);
    ASSERT_EQ(StoredUMPDName(h), u"");
    setenv("VARNO_WINVER", "7", 1);
    // FALSE reports the failed devmode store, but the registration was still attempted, so a
    // caller must not read it as "nothing was written".
    EXPECT_FALSE(ENV_SetPrinterDefaults(h, dm.get()));
    unsetenv("VARNO_WINVER");
    EXPECT_EQ(StoredUMPDName(h), u"Varnospool.DLL");
    // Makes the file writable again, so the read-only mark does not outlive the test.
    SetFileAttributesW(devmodeFile.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

namespace {

TEST_F(DefaultsTest, DriverIniIsReadFromTheWindowsDirectory) {
    std::filesystem::create_directories(Root() + "/windows");
    // The stream is a temporary that is closed at the end of the statement, so the text is on disk
    // before the first read.
    std::ofstream(Root() + "/windows/Kelvane.INI") << "[DebugFlags]\nKEEPSORT=1\nJOBTIME=7\n[WritePDLComment]\nWrite=0\n";
    EXPECT_EQ(GetPCLProfileInt(u"DebugFlags", u"KEEPSORT", 0), 1u);
    EXPECT_EQ(GetPCLProfileInt(u"DebugFlags", u"JOBTIME", 0), 7u);
    // The default passed is 1, so the 0 can only come from the file; the next line has no such key
    // and gets its default of 5 back.
    EXPECT_EQ(GetPCLProfileInt(u"WritePDLComment", u"Write", 1), 0u);
    EXPECT_EQ(GetPCLProfileInt(u"WritePDLComment", u"Missing", 5), 5u);
}

}  // namespace
