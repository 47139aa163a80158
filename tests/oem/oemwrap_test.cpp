// The exported plug-in wrappers: fall-backs without a plug-in or an entry,
// the session protocol as the recording plug-in logs it, and the
// configuration obtained through the plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "oem_support.h"
#include "settings/oemwrap.h"
#include "vnplat/memory.h"

using namespace vn::test;

namespace {

// Drives the exported OEM wrappers against several builds of a test plug-in and checks three
// things: the returned values, the session and table fields left in the devmode, and the lines the
// plug-in logged. A test installs a printer with one plug-in build, makes a devmode for it, and
// may set VN_OEMREC_ variables before calling a wrapper. The plug-in reads those variables at the
// time of the call, so they must be set before the wrapper runs. The configuration handle hCfg is
// shared between devmodes, while hPlugInSession, hSavedSession and dwOEMTable belong to one
// devmode and must be back in their expected state when a wrapper returns.
class OemWrapTest : public OemTest {};

// How the plug-in logs this library's own instance handle.
std::string Inst() { return "instance=" + std::to_string(OEM_OwnInstance()) + " "; }

// ---------------------------------------------------------------------------
// Configuration through the plug-in

TEST_F(OemWrapTest, EmptyPlugInLetsTheConfigurationLoad) {
    HANDLE h = Install(PlugIn::Empty);
    DRIVERDEVMODE dm = Devmode(h);
    ASSERT_TRUE(RetrieveDeviceInfo(&dm, nullptr));
    EXPECT_NE(dm.hConfig, 0u);
    // The devmode holds the shared handle itself, not a block of its own, so freeing one
    // invalidates the other.
    EXPECT_EQ(dm.hConfig, hCfg);
    EXPECT_TRUE(ValidCfgModel(&dm));
    WCHAR name[40];
    // The result is the length without the terminator: eight characters, the dot and three more
    // make 12.
    EXPECT_EQ(GetPlugInName(&dm, name, 40), 12);
    EXPECT_EQ(std::u16string(name), u"VNTWRITE.DLL");

    // A second devmode of the model gets the same block without a reload.
    DRIVERDEVMODE other = Devmode(h);
    ASSERT_TRUE(RetrieveDeviceInfo(&other, nullptr));
    EXPECT_EQ(other.hConfig, hCfg);

    // Every wrapper falls back as for a missing entry.
    EXPECT_EQ(OEMStartDoc(&dm, u"Doc"), 1);
    EXPECT_EQ(OEMEndDoc(&dm), 1);
    EXPECT_EQ(OEMPJLCustJobHeader(&dm), 0);
    EXPECT_EQ(OEMPDLCustPageHeader(&dm), 0);
    // Starts at a non-zero value so that the zero below proves the wrapper clears it even when no
    // entry answers.
    DWORD handled = 5;
    EXPECT_EQ(OEMDevCaps(u"P1", 0, 3, nullptr, &dm, &handled), -1);
    EXPECT_EQ(handled, 0u);
    EXPECT_FALSE(OEMAsterixUI(u"P1"));
    DOCUMENTPROPERTYHEADER header{};
    header.pszPrinterName = const_cast<LPWSTR>(u"P1");
    EXPECT_EQ(OEMDocPropSheets(nullptr, reinterpret_cast<LPARAM>(&header)), -1);
    EXPECT_EQ(OEMGetCustDataSize(u"P1"), 0u);
    EXPECT_TRUE(OEMInitCustData(&dm));
    EXPECT_TRUE(OEMReadCustData(&dm));
    EXPECT_TRUE(OEMWriteCustData(&dm));
    EXPECT_TRUE(OEMUpdateCustData(&dm, 1));
    // The two header wrappers above returned 0, so nothing may have reached the device writer
    // either.
    EXPECT_TRUE(Calls("DeviceWrite").empty());
}

// Unlike a plug-in with no entries, a missing plug-in is a failure: OEMStartDoc, OEMEndDoc and the
// custom-data calls give 0 here where the empty plug-in gives 1.
TEST_F(OemWrapTest, NoPlugInMeansNoConfiguration) {
    HANDLE h = Install(PlugIn::None);
    DRIVERDEVMODE dm = Devmode(h);
    EXPECT_FALSE(RetrieveDeviceInfo(&dm, nullptr));
    EXPECT_EQ(dm.hConfig, 0u);
    EXPECT_EQ(hCfg, 0u);
    EXPECT_FALSE(OEMGetConfig(&dm, 0));
    EXPECT_EQ(OEMStartDoc(&dm, u"Doc"), 0) << "the job engine refuses the job";
    // A failed start must leave no table behind, since a later OEMEndDoc or OEMAbortDoc would take
    // it for an open document.
    EXPECT_EQ(dm.dwOEMTable, 0u);
    EXPECT_EQ(OEMEndDoc(&dm), 0);
    DWORD handled = 0;
    EXPECT_EQ(OEMDevCaps(u"P1", 0, 3, nullptr, &dm, &handled), -1);
    EXPECT_FALSE(OEMInitCustData(&dm));
    EXPECT_FALSE(OEMReadCustData(&dm));
    WCHAR name[40];
    EXPECT_EQ(GetPlugInName(&dm, name, 40), 0);
}

TEST_F(OemWrapTest, PlugInGetConfigZeroDiscardsTheBlock) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    setenv("VN_OEMREC_GETCONFIG", "0", 1);
    // Counted after the printer and devmode are set up, so a difference later can come only from
    // the load itself.
    const size_t blocks = VnGlobalLiveCount();
    EXPECT_FALSE(RetrieveDeviceInfo(&dm, nullptr));
    EXPECT_EQ(dm.hConfig, 0u);
    EXPECT_EQ(hCfg, 0u);
    EXPECT_EQ(VnGlobalLiveCount(), blocks) << "the discarded block is freed";
    ASSERT_EQ(Calls("GetConfig").size(), 1u);
    // cfg=1 means hConfig was already set in the devmode when the plug-in was asked, so its
    // refusal has to undo a finished load.
    EXPECT_EQ(Calls("GetConfig")[0], "GetConfig value=0 cfg=1") << "called after the block was loaded";

    // The refusal is not remembered: the same devmode loads normally once the plug-in agrees.
    setenv("VN_OEMREC_GETCONFIG", "1", 1);
    EXPECT_TRUE(RetrieveDeviceInfo(&dm, nullptr));
}

TEST_F(OemWrapTest, BlockOfAnotherModelIsReplaced) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    ASSERT_TRUE(RetrieveDeviceInfo(&dm, nullptr));
    const HGLOBAL first = hCfg;
    // Same printer and plug-in, different model: the cached block may be reused only for the model
    // it was loaded for.
    DRIVERDEVMODE other = Devmode(h, u"P1", "Another");
    // The block is discarded and loaded again through the plug-in.
    EXPECT_TRUE(RetrieveDeviceInfo(&other, nullptr));
    EXPECT_NE(hCfg, first);
    EXPECT_EQ(other.hConfig, hCfg);
    // One plug-in call per load, so two calls show that the second request did not settle for the
    // cached block.
    EXPECT_EQ(Calls("GetConfig").size(), 2u);
}

TEST_F(OemWrapTest, UnreadablePddLoadsNoBlock) {
    HANDLE h = Install(PlugIn::Empty, u"P1", "not a PDD\n");
    DRIVERDEVMODE dm = Devmode(h);
    const size_t blocks = VnGlobalLiveCount();
    // Success here says nothing about the contents: the text is no PDD, yet the call returns TRUE.
    // RetrieveDeviceInfo below is the one that rejects it.
    EXPECT_TRUE(OEMGetConfig(&dm, 0)) << "a handle was obtained";
    DiscardDeviceInfo(nullptr);
    // This direct call left any handle with the devmode, so the test frees it and clears the field
    // before trying the full path.
    if (dm.hConfig) GlobalFree(dm.hConfig);
    dm.hConfig = 0;
    EXPECT_FALSE(RetrieveDeviceInfo(&dm, nullptr));
    EXPECT_EQ(hCfg, 0u);
    EXPECT_LE(VnGlobalLiveCount(), blocks);
}

// ---------------------------------------------------------------------------
// Binding as the wrappers see it

struct WrapCase {
    PlugIn plugIn;
    // The new entry answers 64 and the old one 32, so the number tells which was bound; 0 is the
    // fall-back.
    DWORD custSize;   // OEMGetCustDataSize
    // 42 comes from the new entry, 24 from the old one, and -1 means that no entry answered.
    LONG devCaps;     // OEMDevCaps
    const char* init; // the log line prefix of the initialiser called, "" none
};

class OemWrapBindTest : public OemTest, public ::testing::WithParamInterface<WrapCase> {};

// Runs once per plug-in build. With both sets of names exported, the expected values equal those
// of the new build, which shows that the old names are ignored.
TEST_P(OemWrapBindTest, NewNameWinsOverOldName) {
    const WrapCase& c = GetParam();
    HANDLE h = Install(c.plugIn);
    DRIVERDEVMODE dm = Devmode(h);
    EXPECT_EQ(OEMGetCustDataSize(u"P1"), c.custSize);
    DWORD handled = 0;
    // 0x10005 does not fit in 16 bits; its low word is 5, which is what the log check below looks
    // for.
    EXPECT_EQ(OEMDevCaps(u"P1", 0, 0x10005, nullptr, &dm, &handled), c.devCaps);
    EXPECT_TRUE(OEMInitCustData(&dm));
    int inits = 0;
    for (const std::string& l : Log()) {
        // A search anywhere in the line catches both InitCustDataEx and OldInitCustData; the check
        // inside then demands the expected one at the start of the line.
        if (l.find("InitCustData") != std::string::npos) {
            ++inits;
            EXPECT_EQ(l.rfind(c.init, 0), 0u) << l;
        }
        // Only one of the two names is ever called.
        if (c.plugIn == PlugIn::Both) {
            EXPECT_EQ(l.rfind("Old", 0), std::string::npos) << l;
        }
        if (l.rfind("DevCaps", 0) == 0 || l.rfind("OldDevCaps", 0) == 0) {
            EXPECT_NE(l.find("cap=5"), std::string::npos) << "the index is passed in 16 bits: " << l;
        }
    }
    // An empty prefix stands for no initialiser at all, although OEMInitCustData has still
    // reported success.
    EXPECT_EQ(inits, *c.init ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(PlugIns, OemWrapBindTest,
                         ::testing::Values(WrapCase{PlugIn::New, 64, 42, "InitCustDataEx instance="},
                                           WrapCase{PlugIn::Old, 32, 24, "OldInitCustData size=484"},
                                           WrapCase{PlugIn::Both, 64, 42, "InitCustDataEx"},
                                           WrapCase{PlugIn::Empty, 0, -1, ""}),
                         [](const ::testing::TestParamInfo<WrapCase>& i) {
                             return std::string(PlugInLabel(i.param.plugIn));
                         });

// ---------------------------------------------------------------------------
// Session protocol

TEST_F(OemWrapTest, DocumentSessionSavesAndRestoresTheOuterSession) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    // A non-zero outer handle makes saving and restoring visible; with 0, a lost handle would look
    // the same as a restored one.
    dm.hPlugInSession = 77;  // a session already open on this devmode
    ASSERT_EQ(OEMStartDoc(&dm, u"Report"), 1);
    EXPECT_EQ(dm.hPlugInSession, 101u);
    EXPECT_EQ(dm.hSavedSession, 77u);
    EXPECT_NE(dm.dwOEMTable, 0u) << "the table stays held for the document";
    ASSERT_EQ(OEMEndDoc(&dm), 1);
    EXPECT_EQ(dm.hPlugInSession, 77u);
    EXPECT_EQ(dm.hSavedSession, 0u);
    EXPECT_EQ(dm.dwOEMTable, 0u);

    // The order matters. The open handle 77 is saved before BeginSession runs, and the new handle
    // is in place before StartDoc. EndSession still sees saved=77, so the outer session is
    // restored only after the plug-in has closed its own.
    const std::vector<std::string> expected = {
        "BeginSession reason=2 name=P1 zero=0 " + Inst() + "before=77 saved=77 -> 101",
        "StartDoc doc=Report session=101 saved=77",
        "EndDoc session=101",
        "EndSession session=101 saved=77",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(OemWrapTest, AbortEndsTheDocumentSession) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    // A result other than 1 shows that the wrapper returns the plug-in's own number; 2 still
    // counts as a started document, so the session stays open.
    setenv("VN_OEMREC_STARTDOC", "2", 1);
    EXPECT_EQ(OEMStartDoc(&dm, u"Doc"), 2) << "the plug-in's result is passed on";
    OEMAbortDoc(&dm);
    EXPECT_EQ(dm.hPlugInSession, 0u);
    EXPECT_EQ(dm.dwOEMTable, 0u);
    const std::vector<std::string> expected = {
        "BeginSession reason=2 name=P1 zero=0 " + Inst() + "before=0 saved=0 -> 101",
        "StartDoc doc=Doc session=101 saved=0",
        "AbortDoc session=101",
        "EndSession session=101 saved=0",
    };
    EXPECT_EQ(Log(), expected);
    OEMAbortDoc(&dm);  // no document: nothing happens
    EXPECT_EQ(Log().size(), expected.size());
}

// A second start takes another reference on the table already held by the devmode instead of
// loading a new one.
TEST_F(OemWrapTest, StartDocTwiceReusesTheTable) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    ASSERT_EQ(OEMStartDoc(&dm, u"A"), 1);
    OEMFuncTable* t = OEM_DevmodeTable(&dm);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(OEMStartDoc(&dm, u"B"), 1);
    EXPECT_EQ(OEM_DevmodeTable(&dm), t);
    EXPECT_EQ(t->refCount, 2);
    EXPECT_EQ(dm.hSavedSession, 101u) << "the first document's session was saved";
    OEMEndDoc(&dm);
    // Two starts took two references but only one OEMEndDoc was made, so the test gives up the
    // remaining one itself.
    FreeFunctionTable(t, TRUE);
}

TEST_F(OemWrapTest, RefusedSessionFailsAndRestoresTheOuterHandle) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    dm.hPlugInSession = 55;
    // BeginSession then returns 0, which the wrappers treat as a refusal. A plug-in without that
    // entry is different: its calls fall back to success.
    setenv("VN_OEMREC_REFUSE", "1", 1);
    EXPECT_EQ(OEMStartDoc(&dm, u"Doc"), 0);
    EXPECT_EQ(dm.hPlugInSession, 55u);
    EXPECT_EQ(dm.hSavedSession, 0u);
    EXPECT_EQ(dm.dwOEMTable, 0u);
    EXPECT_FALSE(OEMReadCustData(&dm));
    EXPECT_FALSE(OEMWriteCustData(&dm));
    EXPECT_EQ(dm.hPlugInSession, 55u);
    // The session is a precondition: once it is refused, the entry that needed it must not be
    // called.
    EXPECT_TRUE(Calls("StartDoc").empty());
    EXPECT_TRUE(Calls("ReadCustData").empty());
    EXPECT_TRUE(Calls("WriteCustData").empty());
}

TEST_F(OemWrapTest, CustomDataSessionsUseTheirReasons) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    dm.hPlugInSession = 9;
    // The plug-in answers 7, 8 and 9 for read, write and update, so each result shows which entry
    // ran and that its value is passed on unchanged.
    EXPECT_EQ(OEMReadCustData(&dm), 7);
    EXPECT_EQ(dm.hPlugInSession, 9u);
    EXPECT_EQ(OEMWriteCustData(&dm), 8);
    EXPECT_EQ(dm.hPlugInSession, 9u);
    // Updating begins its session without saving the open one, and keeps
    // the ended session's handle.
    EXPECT_EQ(OEMUpdateCustData(&dm, 4), 9);
    EXPECT_EQ(dm.hPlugInSession, 103u);
    EXPECT_EQ(dm.hSavedSession, 0u);
    // Reading and updating both use reason 5 and writing uses 6. The handles run 101, 102, 103
    // because the counter lives in the environment and so survives the unloading of the plug-in
    // between calls.
    const std::vector<std::string> expected = {
        "BeginSession reason=5 name=P1 zero=0 " + Inst() + "before=9 saved=9 -> 101",
        "ReadCustData session=101",
        "EndSession session=101 saved=9",
        "BeginSession reason=6 name=P1 zero=0 " + Inst() + "before=9 saved=9 -> 102",
        "WriteCustData session=102",
        "EndSession session=102 saved=9",
        "BeginSession reason=5 name=P1 zero=0 " + Inst() + "before=9 saved=0 -> 103",
        "UpdateCustData value=4 session=103",
        "EndSession session=103 saved=0",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(OemWrapTest, DevInstallRunsInItsOwnSession) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    // The last argument is the instance given to BeginSession, in place of the library's own
    // handle; the four numbers that reach DevInstall are zero.
    EXPECT_TRUE(OEMDevInstall(&dm, u"P1", 0, 1234));
    const std::vector<std::string> expected = {
        "BeginSession reason=3 name=P1 zero=0 instance=1234 before=0 saved=0 -> 101",
        "DevInstall name=P1 zeros=0000 session=101",
        "EndSession session=101 saved=0",
    };
    EXPECT_EQ(Log(), expected);
    // As with updating, the ended session's handle stays in the devmode, so a non-zero value does
    // not prove that a session is open.
    EXPECT_EQ(dm.hPlugInSession, 101u);
}

TEST_F(OemWrapTest, NewHeaderHookGetsHookValueAndCustomData) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    dm.dwHookValue = 31;
    // The new-style hook takes no buffer: it gets the hook value and the custom data pointer,
    // which is null here, and its result 11 is returned as it is.
    EXPECT_EQ(OEMPJLCustJobHeader(&dm), 11);
    EXPECT_EQ(Calls("PJLCustJobHeader")[0], "PJLCustJobHeader hook=31 cust=0");
    EXPECT_EQ(OEMPDLCustJobHeader(&dm), 0) << "not exported, no old hook";
}

TEST_F(OemWrapTest, OldHeaderHookRunsThroughTheLoop) {
    HANDLE h = Install(PlugIn::Old);
    DRIVERDEVMODE dm = Devmode(h);
    // The old hook fills a buffer and is called again until it returns 0. It gives the four bytes
    // HOOK and then 0, so the total is 4 and one write goes out, from H to K.
    EXPECT_EQ(OEMPDLCustPageHeader(&dm), 4);
    ASSERT_EQ(Calls("DeviceWrite").size(), 1u);
    EXPECT_EQ(Calls("DeviceWrite")[0], "DeviceWrite length=4 first=H last=K dm=1");
}

TEST_F(OemWrapTest, WatermarkWithOnlyTheOldEntrySetsTheSixthToMinusOne) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    // The sixth argument is the weight, for which this build's entry has no parameter. The wrapper
    // must set it to -1 so that the caller does not take the leftover 12 for an answer.
    LONG sixth = 12;
    EXPECT_EQ(OEMGetWmarkParams(&dm, 2, nullptr, nullptr, nullptr, &sixth, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              5);
    EXPECT_EQ(sixth, -1);
    // The plug-in would answer 5 for index 0 too, so the 0 comes from the wrapper.
    EXPECT_EQ(OEMGetWmarkParams(&dm, 0, nullptr, nullptr, nullptr, &sixth, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              0);
}

TEST_F(OemWrapTest, LongPrinterNameReachesThePlugInOnlyThroughTheLongName) {
    const std::u16string longName = u"A printer name of well over thirty-two characters";
    HANDLE h = Install(PlugIn::New, longName);
    DRIVERDEVMODE dm = Devmode(h, longName);
    // The devmode's own name field is too short for this name, so the wrappers can find the
    // printer only while the long name is attached.
    ASSERT_TRUE(ENV_AttachLongPrinterName(&dm, longName.c_str()));
    EXPECT_EQ(OEMStartDoc(&dm, u"Doc"), 1);
    OEMEndDoc(&dm);
    EXPECT_EQ(Calls("StartDoc").size(), 1u);
    ENV_FreeLongPrinterName(&dm);
    EXPECT_EQ(OEMStartDoc(&dm, u"Doc"), 0) << "the 31-character name is no printer";
}

TEST_F(OemWrapTest, EnableAndDisableHandOutATable) {
    Install(PlugIn::New);
    OEMFuncTable* t = nullptr;
    // Without a place to put the table the call fails; the next call shows that the same printer
    // is otherwise accepted.
    EXPECT_FALSE(OEMEnable(u"P1", nullptr));
    ASSERT_TRUE(OEMEnable(u"P1", &t));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->refCount, 1);
    EXPECT_TRUE(OEMDisable(&t));
    EXPECT_EQ(t, nullptr);
    // OEMDisable cleared the caller's pointer, so a repeated call finds nothing to release and
    // reports failure.
    EXPECT_FALSE(OEMDisable(&t));
    EXPECT_EQ(OEMReadFontSubs(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(OEMWriteFontSubs(nullptr, 0, nullptr, nullptr), -1);
    EXPECT_TRUE(OEMSetHPVList(nullptr, 0));
    EXPECT_EQ(OEMGetConfigEx(1, 2), 0);
}

}  // namespace

namespace {

TEST_F(OemWrapTest, PropertyPagesKeepTheSessionUntilEndSession) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    HGLOBAL pages = 1;
    DWORD count = 0;
    ASSERT_TRUE(OEMGetPropertyPages(&dm, u"P1", 77, 4, &pages, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(dm.hPlugInSession, 101u);
    // The page procedures lie in the plug-in's library, so it has to stay loaded while the pages
    // exist. Releasing the table here would leave them pointing at unloaded code.
    EXPECT_NE(OEM_DevmodeTable(&dm), nullptr);
    OEMEndSession(&dm);
    EXPECT_EQ(dm.hPlugInSession, 0u);
    EXPECT_EQ(dm.dwOEMTable, 0u);
    // InitUIData comes before the pages are fetched, and both run in the session opened with the
    // caller's instance, 77.
    const std::vector<std::string> expected = {
        "BeginSession reason=4 name=P1 zero=0 instance=77 before=0 saved=0 -> 101",
        "InitUIData session=101",
        "GetPropertyPages session=101",
        "EndSession session=101 saved=0",
    };
    EXPECT_EQ(Log(), expected);
    OEMEndSession(&dm);  // no kept table: nothing
    EXPECT_EQ(Log().size(), expected.size());
}

TEST_F(OemWrapTest, NoPropertyPagesEndTheSessionAtOnce) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    // The entry still returns TRUE but counts 0 pages. The wrapper turns that into FALSE and
    // closes the session, since a caller without pages has no reason to call OEMEndSession.
    setenv("VN_OEMREC_PAGES", "0", 1);
    HGLOBAL pages = 0;
    DWORD count = 7;
    EXPECT_FALSE(OEMGetPropertyPages(&dm, u"P1", 77, 0, &pages, &count));
    EXPECT_EQ(dm.dwOEMTable, 0u);
    EXPECT_EQ(Calls("EndSession").size(), 1u);
    EXPECT_TRUE(OEMAsterixUI(u"P1"));
}

TEST_F(OemWrapTest, DocumentSheetsHoldTheTableFromInitToDestroy) {
    Install(PlugIn::New);
    DOCUMENTPROPERTYHEADER header{};
    header.pszPrinterName = const_cast<LPWSTR>(u"P1");
    PROPSHEETUI_INFO info{};
    // The printer name travels in the header behind lParamInit, and from it the wrapper finds the
    // plug-in.
    info.lParamInit = reinterpret_cast<LPARAM>(&header);
    const size_t blocks = VnGlobalLiveCount();
    info.Reason = PROPSHEETUI_REASON_INIT;
    EXPECT_EQ(OEMDocPropSheets(&info, 5), 1);
    // The table is not visible from outside, so the number of live blocks stands in for it: higher
    // after INIT, back to the start after DESTROY.
    EXPECT_GT(VnGlobalLiveCount(), blocks) << "the table is kept";
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(OEMDocPropSheets(&info, 5), 1);
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(OEMDocPropSheets(&info, 5), 1);
    EXPECT_EQ(VnGlobalLiveCount(), blocks) << "released at destruction";
    const std::vector<std::string> expected = {"DocPropSheets reason=0 param=1", "DocPropSheets reason=1 param=1",
                                               "DocPropSheets reason=2 param=1"};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(OEMDevPropSheets(&info, 5), -1) << "no device sheets exported";
    // With neither an info structure nor a header there is no printer name to look up, hence the
    // fall-back.
    EXPECT_EQ(OEMDocPropSheets(nullptr, 0), -1);
}

TEST_F(OemWrapTest, PassThroughEntries) {
    HANDLE h = Install(PlugIn::New);
    DRIVERDEVMODE dm = Devmode(h);
    // The plug-in adds one to the value, so 42 proves that the argument went in and the result
    // came back.
    EXPECT_EQ(OEMBidiGetPrinterData(&dm, 41), 42u);
    DWORD page = 0, tray = 0, kind = 0, count = 0;
    // The result is the cookie for the next call: cookie 0 gives 1, and 0 would end the
    // enumeration.
    EXPECT_EQ(OEMGetIPPInfo(&dm, 0, &page, &tray, &kind, &count), 1u);
    EXPECT_EQ(page, 3u);
    EXPECT_EQ(tray, 260u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(OEMGetIPPInfo(nullptr, 0, &page, &tray, &kind, &count), 0u);
}

}  // namespace
