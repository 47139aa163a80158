// The plug-in function table: finding the plug-in beside the PDD, binding
// the entry points by their new and old names, reference counting, and the
// device writer of the "PlugIn:" library with the old-style hook loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "oem_support.h"
#include "settings/oemtab.h"
#include "vnplat/memory.h"
#include "vnplat/module.h"

using namespace vn::test;

namespace {

// Drives the plug-in table and the device writer against real test libraries copied into a
// throwaway machine root. Table tests install a printer, fill a table by printer name or devmode,
// compare its slots with direct export lookups and then release it. Writer and hook tests go
// through a devmode and judge the outcome by returned byte counts and by the lines the recording
// plug-in appends to its log. Environment variables steer that plug-in, so they are set before the
// call they should affect, and the fixture clears them before each test.
class OemTableTest : public OemTest {};

// The result keeps the .DLL ending although the file Install puts beside the PDD is OEMT.so, so
// this path is a name to load by and not one to open directly.
TEST_F(OemTableTest, PlugInPathIsThePddPathWithDllEnding) {
    Install(PlugIn::Empty);
    WCHAR path[kOEMDLLNameMax];
    ASSERT_TRUE(GetOEMDLLName(u"P1", path, kOEMDLLNameMax));
    EXPECT_EQ(vn::ToUtf8(path), Root() + "/pdd/OEMT.DLL");
    EXPECT_FALSE(GetOEMDLLName(u"P1", path, 5)) << "a path that does not fit is refused";
    EXPECT_FALSE(GetOEMDLLName(u"Nobody", path, kOEMDLLNameMax));
}

TEST_F(OemTableTest, TableHoldsTheLoadedPlugInAndCountsReferences) {
    Install(PlugIn::New);
    OEMFuncTable* t = FillFunctionTable(nullptr, u"P1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, sizeof(OEMFuncTable));
    EXPECT_EQ(t->version, 4u);
    EXPECT_EQ(t->refCount, 1);
    EXPECT_TRUE(FTAB_Valid(nullptr, t));
    EXPECT_TRUE(FTAB_ThisDevice(u"P1", t));
    EXPECT_FALSE(FTAB_ThisDevice(u"p1", t)) << "the name test is case-sensitive";
    EXPECT_FALSE(FTAB_ThisDevice(u"P12", t));

    // Reused for the same printer: one more reference, the same module.
    OEMFuncTable* again = FillFunctionTableEx(nullptr, u"P1", t);
    EXPECT_EQ(again, t);
    EXPECT_EQ(t->refCount, 2);
    FreeFunctionTable(t, FALSE);
    EXPECT_EQ(t->refCount, 1);
    // Copied out because the next release drops the last reference, after which t must not be
    // read.
    const HMODULE module = t->module;
    EXPECT_NE(GetProcAddress(module, "OEM_StartDoc"), nullptr);
    FreeFunctionTable(t, FALSE);
    EXPECT_EQ(GetProcAddress(module, "OEM_StartDoc"), nullptr) << "the plug-in is unloaded with the last reference";
    // A null table is accepted, even when the release is forced.
    FreeFunctionTable(nullptr, TRUE);
}

TEST_F(OemTableTest, TableOfAnotherPrinterIsReleasedNotReused) {
    Install(PlugIn::New, u"P1");
    // Both installs write the same OEMT.PDD and OEMT.so, so the two printers differ in name only
    // and the reuse decision has to rest on the name.
    Install(PlugIn::New, u"P2");
    // Taken after both installs so that only blocks allocated for the tables count. The closing
    // comparison then fails if either table is left behind.
    const size_t blocks = VnGlobalLiveCount();
    OEMFuncTable* t1 = FillFunctionTable(nullptr, u"P1");
    ASSERT_NE(t1, nullptr);
    t1->refCount = 5;  // other holders: a forced release frees it all the same
    // t1 is given up here and must not be used afterwards. An ordinary release would only lower
    // its count from 5 to 4 and leave the block alive.
    OEMFuncTable* t2 = FillFunctionTableEx(nullptr, u"P2", t1);
    ASSERT_NE(t2, nullptr);
    EXPECT_TRUE(FTAB_ThisDevice(u"P2", t2));
    FreeFunctionTable(t2, FALSE);
    EXPECT_EQ(VnGlobalLiveCount(), blocks);
}

TEST_F(OemTableTest, NoTableWithoutNameOrPlugIn) {
    Install(PlugIn::None);
    EXPECT_EQ(FillFunctionTable(nullptr, nullptr), nullptr);
    EXPECT_EQ(FillFunctionTable(nullptr, u""), nullptr);
    EXPECT_EQ(FillFunctionTable(nullptr, u"P1"), nullptr) << "no library beside the PDD";
    EXPECT_EQ(FillFunctionTable(nullptr, u"Unknown"), nullptr);
}

// One expectation: with this plug-in beside the PDD, entries[slot] holds the address of the named
// export.
struct BindCase {
    PlugIn plugIn;
    int slot;
    const char* bound;  // the export expected in the slot, NULL for none
};

class OemBindTest : public OemTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(OemBindTest, SlotBindsNewNameElseFallBack) {
    const BindCase& c = GetParam();
    Install(c.plugIn);
    OEMFuncTable* t = FillFunctionTable(nullptr, u"P1");
    ASSERT_NE(t, nullptr);
    // Looked up in the module the table itself holds, so the comparison is between addresses
    // within one loaded library.
    FARPROC expected = c.bound ? GetProcAddress(t->module, c.bound) : nullptr;
    // Without this check a misspelt export name would give a null expectation, which an unbound
    // slot would match, and the case would pass for the wrong reason.
    if (c.bound) {
        ASSERT_NE(expected, nullptr) << c.bound;
    }
    EXPECT_EQ(t->entries[c.slot], expected);
    FreeFunctionTable(t, FALSE);
}

// The cases for the plug-in with both sets of names show precedence: where old and new name share
// a slot, the new export wins. The old plug-in shows the fallback into that same slot.
INSTANTIATE_TEST_SUITE_P(
    Names, OemBindTest,
    ::testing::Values(BindCase{PlugIn::New, OEMSLOT_DEVCAPS, "OEM_DevCaps"},
                      BindCase{PlugIn::Old, OEMSLOT_DEVCAPS, "OEMDevCaps"},
                      BindCase{PlugIn::Both, OEMSLOT_DEVCAPS, "OEM_DevCaps"},
                      BindCase{PlugIn::Empty, OEMSLOT_DEVCAPS, nullptr},
                      BindCase{PlugIn::New, OEMSLOT_READCUSTDATA, "OEM_ReadCustData"},
                      BindCase{PlugIn::Old, OEMSLOT_READCUSTDATA, "OEMReadCustData"},
                      BindCase{PlugIn::Both, OEMSLOT_READCUSTDATA, "OEM_ReadCustData"},
                      BindCase{PlugIn::Old, OEMSLOT_INITCUSTDATA, "OEMInitCustData"},
                      // With the new Ex initialiser the old one is not bound.
                      BindCase{PlugIn::Both, OEMSLOT_INITCUSTDATA, nullptr},
                      BindCase{PlugIn::Both, OEMSLOT_INITCUSTDATAEX, "OEM_InitCustDataEx"},
                      // Old-style hooks have slots of their own.
                      BindCase{PlugIn::Old, OEMSLOT_PJLCUSTJOBHEADER, nullptr},
                      BindCase{PlugIn::Old, OEMSLOT_OLD_PJLCUSTJOBHEADER, "OEMPJLCustJobHeader"},
                      BindCase{PlugIn::Both, OEMSLOT_PJLCUSTJOBHEADER, "OEM_PJLCustJobHeader"},
                      // On Windows XP the HPV list entry is never bound.
                      BindCase{PlugIn::New, OEMSLOT_SETHPVLIST, nullptr},
                      BindCase{PlugIn::New, OEMSLOT_UNUSED, nullptr}),
    [](const ::testing::TestParamInfo<BindCase>& i) {
        // Test names must be unique, so plug-in and slot are combined, and a new case may not
        // repeat such a pair. Slots count from 0 but are shown from 1: slot 0 with the new plug-in
        // becomes NewSlot1.
        return std::string(PlugInLabel(i.param.plugIn)) + "Slot" + std::to_string(i.param.slot + 1);
    });

TEST_F(OemTableTest, HpvListIsBoundOnOlderPlatforms) {
    // Has to come before the table is filled, because the platform decides which entries are bound
    // at that point.
    SetWindowsVersion(4);
    Install(PlugIn::New);
    OEMFuncTable* t = FillFunctionTable(nullptr, u"P1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->entries[OEMSLOT_SETHPVLIST], GetProcAddress(t->module, "OEM_SetHPVList"));
    // The equality above would also hold if both sides were null, so the binding is checked
    // separately.
    EXPECT_NE(t->entries[OEMSLOT_SETHPVLIST], nullptr);
    FreeFunctionTable(t, FALSE);
}

// The session is kept in the devmode itself: push stores 77 there, pop returns it and leaves 0
// behind, and popping without a devmode gives 0.
TEST_F(OemTableTest, SessionsPushAndPop) {
    DRIVERDEVMODE dm{};
    PushSession(&dm, 77);
    EXPECT_EQ(dm.hSavedSession, 77u);
    EXPECT_EQ(PopSession(&dm), 77u);
    EXPECT_EQ(dm.hSavedSession, 0u);
    EXPECT_EQ(PopSession(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// Device writer and old-style hooks

TEST(OemPlugInName, OnlyBareFileNamesAreAccepted) {
    // Dots within a name are fine, as in a.b.DLL, but two in a row are refused even without a
    // separator, as in x..DLL. Slash, backslash and drive colon are each refused too.
    struct Case {
        const char16_t* name;
        bool ok;
    } cases[] = {{u"Varnospool.DLL", true}, {u"VNTWRITE.DLL", true}, {u"a.b.DLL", true},
                 {u"../VNTWRITE.DLL", false}, {u"..", false}, {u".", false}, {u"x..DLL", false},
                 {u"sub/VNTWRITE.DLL", false}, {u"sub\\VNTWRITE.DLL", false}, {u"/tmp/VNTWRITE.DLL", false},
                 {u"C:VNTWRITE.DLL", false}, {u"", false}};
    for (const Case& c : cases) EXPECT_EQ(OEM_PlugInNameAcceptable(c.name), c.ok) << vn::ToUtf8(c.name);
    EXPECT_FALSE(OEM_PlugInNameAcceptable(nullptr));
}

// Keeps the fixture up to its plug-in line and appends a new one. Whatever follows that line in
// the fixture is dropped, so entries a test needs must stand before it. If the keyword is absent,
// the whole text is kept and the line is added at the end.
std::string PddWithPlugIn(const std::string& plugIn) {
    std::string text = vn::test::ReadTextFile(std::string(VN_FIXTURES) + "/oem.pdd");
    const size_t at = text.find("*PlugIn:");
    return text.substr(0, at) + "*PlugIn: " + plugIn + "\n";
}

TEST_F(OemTableTest, DeviceWriterComesFromTheDriverDirectory) {
    HANDLE h = Install(PlugIn::Empty);
    DRIVERDEVMODE dm = Devmode(h);
    ASSERT_NE(LoadDevWrite(&dm), nullptr);
    EXPECT_EQ(DeviceWrite(&dm, "xyz", 3), 3);
    EXPECT_EQ(Calls("DeviceWrite").size(), 1u);
    // The first and last byte in the log show that the buffer and its length reached the plug-in
    // unchanged: x and z for the three bytes of xyz.
    EXPECT_EQ(Calls("DeviceWrite")[0], "DeviceWrite length=3 first=x last=z dm=1");
    EXPECT_EQ(DeviceWrite(&dm, "xyz", 0), 0);
    EXPECT_EQ(DeviceWrite(&dm, nullptr, 3), 0);
    EXPECT_EQ(DeviceWrite(nullptr, "xyz", 3), 0);
    FreeDevWrite(&dm);
}

class OemPlugInRefusedTest : public OemTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OemPlugInRefusedTest, PathOrParentInPlugInNameIsRefused) {
    namespace fs = std::filesystem;
    // The library the name points at exists, so only the refusal stops it.
    fs::create_directories(Root() + "/drivers/sub");
    fs::copy_file(std::string(VN_OEM_PLUGINS) + "/VNTOEMNEW.so", Root() + "/drivers/sub/EVIL.so");
    // This copy is the target of both the parent form, since the parent of the drivers directory
    // is the root, and the absolute form.
    fs::copy_file(std::string(VN_OEM_PLUGINS) + "/VNTOEMNEW.so", Root() + "/EVIL.so");
    std::string name = GetParam();
    // The parameter list is fixed before any root exists, so ROOT stands in for it. Cutting four
    // characters keeps the slash: ROOT/EVIL.DLL becomes the root path followed by /EVIL.DLL.
    if (name.find("ROOT") == 0) name = Root() + name.substr(4);
    HANDLE h = Install(PlugIn::Empty, u"P1", PddWithPlugIn(name));
    DRIVERDEVMODE dm = Devmode(h);
    // Rules out a configuration that failed to load as the reason for the null writer below.
    ASSERT_TRUE(RetrieveDeviceInfo(&dm, nullptr)) << "the configuration itself loads";
    EXPECT_EQ(LoadDevWrite(&dm), nullptr);
    EXPECT_EQ(DeviceWrite(&dm, "abc", 3), 0);
    EXPECT_TRUE(Calls("DeviceWrite").empty());
}

// Test names may not contain dots or slashes, so the paths cannot serve as names. The labels are
// picked by index and must match the instantiated values in order and number.
std::string RefusedName(const ::testing::TestParamInfo<const char*>& i) {
    static const char* names[] = {"Parent", "Slash", "Backslash", "AbsolutePath"};
    return names[i.index];
}

INSTANTIATE_TEST_SUITE_P(Names, OemPlugInRefusedTest,
                         ::testing::Values("../EVIL.DLL", "sub/EVIL.DLL", "sub\\EVIL.DLL", "ROOT/EVIL.DLL"),
                         RefusedName);

TEST_F(OemTableTest, PlugInNameIsNotLookedUpThroughTheSearchPath) {
    // A bare name that exists only beside the PDD, not in the driver
    // directory, is not loaded.
    namespace fs = std::filesystem;
    HANDLE h = Install(PlugIn::Empty, u"P1", PddWithPlugIn("ONLYHERE.DLL"));
    // Copied after Install, which creates the pdd directory, and before the writer is looked up.
    fs::copy_file(std::string(VN_OEM_PLUGINS) + "/VNTOEMNEW.so", Root() + "/pdd/ONLYHERE.so");
    DRIVERDEVMODE dm = Devmode(h);
    EXPECT_EQ(LoadDevWrite(&dm), nullptr);
}

// Returns -1, -1, then 0, and never fills the buffer. The counter is static and is not reset, so
// any later run in the same process gets 0 at once.
LONG CountingHook(DRIVERDEVMODE*, LPBYTE, LONG, DWORD, LPVOID) {
    static int calls = 0;
    return ++calls < 3 ? -1 : 0;  // twice "call again", then done
}

TEST_F(OemTableTest, OldHookLoopWritesEachCountAndTotals) {
    HANDLE h = Install(PlugIn::Old);
    DRIVERDEVMODE dm = Devmode(h);
    // A recognisable value, expected back as hook=99 in the plug-in's log to show that it is
    // handed through.
    dm.dwHookValue = 99;
    // No name is passed, so the printer has to be found through the devmode, which carries both
    // the handle and the name P1.
    OEMFuncTable* t = FillFunctionTable(&dm, nullptr);
    ASSERT_NE(t, nullptr);
    auto hook = reinterpret_cast<OEM_OLDHEADER>(t->entries[OEMSLOT_OLD_PJLCUSTJOBHEADER]);
    ASSERT_NE(hook, nullptr);

    setenv("VN_OEMREC_HOOK", "twice", 1);
    // The hook delivers two full buffers before it ends the loop, so the total is 1024 + 1024 =
    // 2048, with one device write for each.
    EXPECT_EQ(OldHookWrite(&dm, hook), 2048);
    const auto writes = Calls("DeviceWrite");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "DeviceWrite length=1024 first=1 last=1 dm=1");
    EXPECT_EQ(writes[1], "DeviceWrite length=1024 first=2 last=2 dm=1");
    EXPECT_EQ(Calls("OldPJLCustJobHeader")[0], "OldPJLCustJobHeader size=1024 hook=99 cust=0 call=1");
    // The two negative answers only ask for another call: they are neither written nor subtracted
    // from the total, which stays 0.
    EXPECT_EQ(OldHookWrite(&dm, CountingHook), 0);
    FreeFunctionTable(t, FALSE);
}

TEST_F(OemTableTest, OldHookCountAboveTheBufferIsBounded) {
    HANDLE h = Install(PlugIn::Old);
    DRIVERDEVMODE dm = Devmode(h);
    OEMFuncTable* t = FillFunctionTable(&dm, nullptr);
    ASSERT_NE(t, nullptr);
    setenv("VN_OEMREC_HOOK", "big", 1);
    // The hook is offered 1024 bytes but reports more. Both the write and the total are held to
    // 1024, as a longer write would read past the buffer.
    EXPECT_EQ(OldHookWrite(&dm, reinterpret_cast<OEM_OLDHEADER>(t->entries[OEMSLOT_OLD_PJLCUSTJOBHEADER])), 1024);
    ASSERT_EQ(Calls("DeviceWrite").size(), 1u);
    EXPECT_EQ(Calls("DeviceWrite")[0], "DeviceWrite length=1024 first=B last=B dm=1");
    FreeFunctionTable(t, FALSE);
}

TEST_F(OemTableTest, OldHookThatAlwaysAsksAgainStops) {
    HANDLE h = Install(PlugIn::Old);
    DRIVERDEVMODE dm = Devmode(h);
    OEMFuncTable* t = FillFunctionTable(&dm, nullptr);
    ASSERT_NE(t, nullptr);
    setenv("VN_OEMREC_HOOK", "neg", 1);
    EXPECT_EQ(OldHookWrite(&dm, reinterpret_cast<OEM_OLDHEADER>(t->entries[OEMSLOT_OLD_PJLCUSTJOBHEADER])), 0);
    // The plug-in publishes its call count in this variable. The limit covers all calls, the first
    // included, and not just the repeats after it.
    EXPECT_EQ(std::string(getenv("VN_OEMREC_HOOKCALLS")), std::to_string(kOEMHookMaxRetries));
    EXPECT_TRUE(Calls("DeviceWrite").empty());
    FreeFunctionTable(t, FALSE);
}

}  // namespace
