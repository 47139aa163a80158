// String keys, keyword enumeration, the dialog result and the custom data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/sectinfo.h"
#include "ddiapi_support.h"
#include "vnplat/network.h"
#include "vnplat/spooler.h"

using namespace ddiapitest;
using namespace secttest;

namespace {

class StringTest : public DdiTest {};

// The size protocol through key 1 (the printer name).
TEST_F(StringTest, SizeProtocolOnPrinterName) {
    DRIVERDEVMODE dm = Current(Load(SamplePdd()));
    // Seven characters are six letters and the terminating NUL.
    std::memcpy(dm.dm.dmDeviceName, u"Office", 7 * sizeof(WCHAR));
    DWORD size = 0;
    // A null destination asks only for the size: the call succeeds and gives the needed count in
    // characters, NUL included.
    EXPECT_TRUE(DDIGetString(&dm, 1, nullptr, &size));
    EXPECT_EQ(size, 7u);
    WCHAR buf[16];
    std::fill(buf, buf + 16, u'#');
    // Room for the letters but not for the NUL counts as too small; the needed 7 comes back so
    // that the caller can retry.
    size = 6;
    EXPECT_FALSE(DDIGetString(&dm, 1, buf, &size));
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(buf[0], u'#');  // nothing written when it does not fit
    size = 7;
    EXPECT_TRUE(DDIGetString(&dm, 1, buf, &size));
    EXPECT_EQ(std::u16string(buf), u"Office");
    // The same size of 0 succeeded above without a destination; with one it means a buffer that
    // holds nothing.
    size = 0;
    EXPECT_FALSE(DDIGetString(&dm, 1, buf, &size));  // destination with no room
    EXPECT_FALSE(DDIGetString(&dm, 1, buf, nullptr));
    EXPECT_FALSE(DDIGetString(nullptr, 1, nullptr, &size));
    // A non-zero start shows that an unknown key resets the size to 0.
    size = 5;
    EXPECT_FALSE(DDIGetString(&dm, 0, nullptr, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(DDIGetString(&dm, 9, nullptr, &size));
    // The printer name can be read but not set through this API.
    EXPECT_FALSE(DDISetString(&dm, 1, u"x", &size));
}

TEST_F(StringTest, TextKeys) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    WCHAR buf[64];
    DWORD size = 64;
    ASSERT_TRUE(DDIGetString(&dm, 8, buf, &size));
    EXPECT_EQ(std::u16string(buf), u"7.0.0060");
    // Eight characters and the NUL.
    EXPECT_EQ(size, 9u);

    // Configuration texts against their section readers.
    struct Row { DWORD key; int section; bool ansi; };
    // The flag says whether the section holds 8-bit text. It is passed to the section reader,
    // while the key itself must know this without being told.
    for (const Row& r : {Row{2, SECT_PLUGIN, false}, Row{3, SECT_MODEL, true}, Row{79, SECT_PDD_VERSION, true}}) {
        SCOPED_TRACE(r.key);
        WCHAR want[64];
        const int n = SECTINFO_GetStringTCHAR(&dm, r.ansi, want, 64, 0, r.section, 0);
        // The count includes the NUL, so more than 1 means that the sample really has a text to
        // compare.
        ASSERT_GT(n, 1);
        // The size is both input and output, so it is restored to the buffer's capacity before
        // each call.
        size = 64;
        ASSERT_TRUE(DDIGetString(&dm, r.key, buf, &size));
        EXPECT_EQ(size, static_cast<DWORD>(n));
        EXPECT_EQ(std::u16string(buf), std::u16string(want));
    }

    // Model name: 32 characters without a terminator.
    std::memset(dm.szModelName, 'M', CCHMODELNAME);
    size = 64;
    ASSERT_TRUE(DDIGetString(&dm, 4, buf, &size));
    // All 32 bytes of the field are letters, so the reader must stop at the field's end by itself
    // and add the NUL: 32 + 1 = 33.
    EXPECT_EQ(size, 33u);
    EXPECT_EQ(std::u16string(buf), std::u16string(32, u'M'));

    // Job name: none, then one.
    size = 64;
    EXPECT_FALSE(DDIGetString(&dm, 5, buf, &size));
    HGLOBAL job = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8 * sizeof(WCHAR));
    std::memcpy(GlobalLock(job), u"Report", 7 * sizeof(WCHAR));
    GlobalUnlock(job);
    // The devmode holds the memory handle, not a pointer, so the block is unlocked before it is
    // read through the key.
    dm.hJobName = job;
    size = 64;
    EXPECT_TRUE(DDIGetString(&dm, 5, buf, &size));
    EXPECT_EQ(std::u16string(buf), u"Report");
    // The test allocated the block and frees it after the last read through the devmode.
    GlobalFree(job);
}

TEST_F(StringTest, PortAndDriverDataFile) {
    HGLOBAL h = Load(SamplePdd());
    const std::u16string pdd = u"/opt/drivers/VNCL9000.PDD";
    // One printer has a network queue as its port and the other a local port, so both forms go
    // through the same checks.
    ASSERT_TRUE(VnAddPrinter(u"Office", u"Varno", u"Varnograph.DLL", pdd.c_str(), u"Varnoface.DLL",
                             u"\\\\server\\queue"));
    ASSERT_TRUE(VnAddPrinter(u"Local", u"Varno", u"Varnograph.DLL", pdd.c_str(), u"Varnoface.DLL", u"LPT1:"));
    for (const char16_t* name : {u"Office", u"Local"}) {
        HANDLE printer = 0;
        ASSERT_TRUE(OpenPrinterW(name, &printer, nullptr));
        DRIVERDEVMODE dm = Current(h);
        dm.hPrinter = printer;
        const std::u16string port = std::u16string(name) == u"Office" ? u"\\\\server\\queue" : u"LPT1:";
        WCHAR buf[300];
        // Key 6 gives the port and key 7 its network connection. The two agree here: a queue path
        // is already the network name, and a local port without a connection answers with itself.
        for (DWORD key : {6u, 7u}) {
            SCOPED_TRACE(key);
            DWORD size = 0;
            EXPECT_TRUE(DDIGetString(&dm, key, nullptr, &size));
            // For these keys the size counts the NUL, unlike the driver data file below.
            EXPECT_EQ(size, port.size() + 1);
            size = 300;
            ASSERT_TRUE(DDIGetString(&dm, key, buf, &size));
            EXPECT_EQ(std::u16string(buf), port);
        }
        // Driver data file: 260 without a destination; the length without
        // the NUL; nothing written when the text and NUL do not fit.
        DWORD size = 0;
        EXPECT_TRUE(DDIGetString(&dm, 177, nullptr, &size));
        EXPECT_EQ(size, 260u);
        size = 300;
        ASSERT_TRUE(DDIGetString(&dm, 178, buf, &size));
        EXPECT_EQ(size, pdd.size());
        EXPECT_EQ(std::u16string(buf), pdd);
        size = 300;
        ASSERT_TRUE(DDIGetString(&dm, 177, buf, &size));
        // Key 177 gives the file name alone, key 178 the full path stored with the printer.
        EXPECT_EQ(std::u16string(buf), u"VNCL9000.PDD");
        EXPECT_EQ(size, 12u);
        std::fill(buf, buf + 300, u'#');
        size = 12;  // the name fits but its NUL does not
        EXPECT_FALSE(DDIGetString(&dm, 177, buf, &size));
        EXPECT_EQ(size, 12u);
        EXPECT_EQ(buf[0], u'#');
        ClosePrinter(printer);
    }
    // Without a handle the printer is opened by the devmode's name.
    DRIVERDEVMODE byName = Current(h);
    std::memcpy(byName.dm.dmDeviceName, u"Local", 6 * sizeof(WCHAR));
    WCHAR path[300];
    DWORD pathSize = 300;
    ASSERT_TRUE(DDIGetString(&byName, 178, path, &pathSize));
    EXPECT_EQ(std::u16string(path), pdd);

    // Neither a printer handle nor a name has been filled in, so there is no printer to ask and
    // both keys fail.
    DRIVERDEVMODE none = Current(h);
    DWORD size = 10;
    WCHAR buf[10];
    EXPECT_FALSE(DDIGetString(&none, 6, buf, &size));
    EXPECT_FALSE(DDIGetString(&none, 178, buf, &size));
}

// Every list keyword against the list readers of the same configuration.
struct ListRow {
    DWORD keyword;
    // count and def give what the keyword functions must return for the list: its length and its
    // default index.
    LONG (*count)(const DRIVERDEVMODE*);
    LONG (*def)(const DRIVERDEVMODE*);
    // Both readers take the buffer, its size in characters and the index. A result above 0 means
    // that a text was delivered, which the fallback in the loop relies on.
    int (*display)(const DRIVERDEVMODE*, LPWSTR, int, int);
    int (*internal)(const DRIVERDEVMODE*, LPWSTR, int, int);
};

TEST_F(StringTest, KeywordEnumerationOfEveryList) {
    HGLOBAL h = Load(SamplePdd());
    DRIVERDEVMODE dm = Current(h);
    // Several keywords may share one list: 172 and 175 both run over the colour maps and so name
    // the same readers.
    const ListRow rows[] = {
        {10, DDIGetPaperSizeCount, DDIDefaultPaperSize, DDIGetPaperSizeName, DDIGetInternalPaperSizeName},
        {17, DDIGetMediaTypeCount, DDIDefaultMediaType, DDIGetMediaTypeName, DDIGetInternalMediaTypeName},
        {18, DDIGetPaperSourceCount, DDIDefaultPaperSource, DDIGetPaperSourceName, DDIGetInternalPaperSourceName},
        {19, DDIGetPaperDestCount, DDIDefaultPaperDest, DDIGetPaperDestName, DDIGetInternalPaperDestName},
        {20, DDIGetResolutionCount, DDIDefaultResolution, DDIGetResolutionName, DDIGetInternalResolutionName},
        {47, DDIGetDownloadMethodCount, DDIDefaultDownloadMethod, DDIGetDownloadMethodName,
         DDIGetInternalDownloadMethodName},
        {110, DDIGetMonoHTCount, DDIDefaultMonoHT, DDIGetMonoHTName, DDIGetInternalMonoHTName},
        {114, DDIGetFontMappingCount, DDIDefaultFontMapping, DDIGetFontMappingName, DDIGetInternalFontMappingName},
        {172, DDIGetColorMapCount, DDIDefaultColorMap, DDIGetColorMapName, DDIGetInternalColorMapName},
        {175, DDIGetColorMapCount, DDIDefaultColorMap, DDIGetColorMapName, DDIGetInternalColorMapName},
        {189, DDIGetColorSpaceCount, DDIDefaultColorSpace, DDIGetColorSpaceName, DDIGetInternalColorSpaceName},
    };
    for (const ListRow& r : rows) {
        SCOPED_TRACE(r.keyword);
        const LONG n = r.count(&dm);
        // An empty list would let the inner loop pass without checking a single option.
        ASSERT_GT(n, 0);
        EXPECT_EQ(DDIGetKeywordNumOptions(&dm, r.keyword), n);
        EXPECT_EQ(DDIGetKeywordDefaultOption(&dm, r.keyword), r.def(&dm));
        for (LONG i = 0; i < n; ++i) {
            WCHAR want[128], got[128];
            DWORD size = 128;
            ASSERT_GT(r.internal(&dm, want, 128, i), 0);
            // The option string is the internal name, while the translation further down is the
            // display name.
            ASSERT_TRUE(DDIGetKeywordOptionString(&dm, r.keyword, i, got, &size));
            EXPECT_EQ(std::u16string(got), std::u16string(want));
            EXPECT_EQ(size, std::u16string(want).size() + 1);
            size = 128;
            // Repeats the rule expected of the translation: the display name if there is one,
            // otherwise the internal name.
            if (r.display(&dm, want, 128, i) <= 0) r.internal(&dm, want, 128, i);
            ASSERT_TRUE(DDIGetKeywordOptionTranslation(&dm, r.keyword, i, got, &size));
            EXPECT_EQ(std::u16string(got), std::u16string(want));
        }
        DWORD size = 128;
        WCHAR got[128];
        // n is one past the last option and -1 lies before the first; both must be refused.
        EXPECT_FALSE(DDIGetKeywordOptionString(&dm, r.keyword, n, got, &size));
        EXPECT_FALSE(DDIGetKeywordOptionTranslation(&dm, r.keyword, -1, got, &size));
    }
    // Printer dithers: option string and translation are section 50's text.
    const LONG pd = SECTINFO_GetEntryCount(&dm, SECT_PDITHER_NAMES);
    ASSERT_GT(pd, 0);
    // Two keywords share the printer dither list, and its names serve as internal and display text
    // alike.
    for (DWORD kw : {179u, 182u}) {
        EXPECT_EQ(DDIGetKeywordNumOptions(&dm, kw), pd);
        WCHAR want[64], got[64];
        DWORD size = 64;
        SECTINFO_GetString(&dm, want, 64, 0, SECT_PDITHER_NAMES, 0);
        ASSERT_TRUE(DDIGetKeywordOptionString(&dm, kw, 0, got, &size));
        EXPECT_EQ(std::u16string(got), std::u16string(want));
    }
    // Unknown keyword, no configuration, no devmode.
    EXPECT_EQ(DDIGetKeywordNumOptions(&dm, 21), -1);
    // 21 is a valid numeric key, the copies, but it has no list behind it and so no options.
    EXPECT_EQ(DDIGetKeywordDefaultOption(&dm, 21), -1);
    DRIVERDEVMODE none = Current(0);
    EXPECT_EQ(DDIGetKeywordNumOptions(&none, 10), -1);
    EXPECT_EQ(DDIGetKeywordDefaultOption(&none, 10), -1);
    EXPECT_EQ(DDIGetKeywordNumOptions(nullptr, 10), -1);
    DWORD size = 0;
    EXPECT_FALSE(DDIGetKeywordOptionString(&none, 10, 0, nullptr, &size));
}

TEST_F(StringTest, TranslationFallsBackToInternalName) {
    HGLOBAL h = Load(SamplePdd());
    // Empty the first paper's display name.
    EditSection(h, SECT_PAPER_NAMES, [](BYTE* p, const CfgSection&) { std::memset(p, 0, 2); });
    DRIVERDEVMODE dm = Current(h);
    WCHAR want[64], got[64];
    DWORD size = 64;
    // More than the NUL alone, so the fallback has a real name to deliver.
    ASSERT_GT(DDIGetInternalPaperSizeName(&dm, want, 64, 0), 1);
    ASSERT_TRUE(DDIGetKeywordOptionTranslation(&dm, 10, 0, got, &size));
    EXPECT_EQ(std::u16string(got), std::u16string(want));
    // The small buffer case keeps the size and writes nothing.
    std::fill(got, got + 64, u'#');
    // Too small for this name and its NUL. The needed size must be that of the internal name, not
    // of the emptied display name.
    size = 2;
    EXPECT_FALSE(DDIGetKeywordOptionTranslation(&dm, 10, 0, got, &size));
    EXPECT_EQ(size, std::u16string(want).size() + 1);
    EXPECT_EQ(got[0], u'#');
}

TEST_F(StringTest, DialogResult) {
    DRIVERDEVMODE dm = Current(Load(SamplePdd()));
    // Result 2 stores the devmode as the printer's default devmode: a real
    // printer takes it.
    ASSERT_TRUE(VnAddPrinter(u"Dlg", u"Varno Colour", u"Varnograph.DLL", u"/nowhere/VNCL9000.PDD",
                             u"Varnoface.DLL", nullptr));
    HANDLE printer = 0;
    ASSERT_TRUE(OpenPrinterW(u"Dlg", &printer, nullptr));
    dm.hPrinter = printer;
    EXPECT_FALSE(DDISetDialogResult(nullptr, 1));
    // Result 0 turns a pending 3 into 2, leaves 2 as it is and turns 1 into 0. The repeated call
    // proves that 2 is stable.
    dm.dwDialogResult = 3;
    EXPECT_TRUE(DDISetDialogResult(&dm, 0));
    EXPECT_EQ(dm.dwDialogResult, 2u);
    EXPECT_TRUE(DDISetDialogResult(&dm, 0));
    EXPECT_EQ(dm.dwDialogResult, 2u);
    dm.dwDialogResult = 1;
    EXPECT_TRUE(DDISetDialogResult(&dm, 0));
    EXPECT_EQ(dm.dwDialogResult, 0u);
    // A mark that no accepted result leaves in place, so a refused result that still wrote the
    // field would show.
    dm.dwDialogResult = 0x8000;
    EXPECT_FALSE(DDISetDialogResult(&dm, 3));
    EXPECT_EQ(dm.dwDialogResult, 0x8000u);

    // A saved copy takes the devmode, loses its links, counts one change.
    DRIVERDEVMODE saved = Current(0);
    // Differs from the other counter, so the check can tell where the new value comes from: it
    // must be 5 + 1 = 6, not 40 + 1.
    saved.sChangeCounter = 40;
    // The devmode field is a DWORD, so it holds a registered id instead of the pointer itself.
    const DWORD id = VnPtrRegister(&saved);
    dm.dwSavedDevmode = id;
    // Some non-zero link, to see it cleared in the copy.
    dm.dwOEMTable = 77;
    dm.sChangeCounter = 5;
    dm.dm.dmCopies = 9;
    // The second round gives 6 again and not 7, because the count is taken from the source
    // devmode, whose own counter stays at 5.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(DDISetDialogResult(&dm, 1));
        EXPECT_EQ(saved.sChangeCounter, 6);
        EXPECT_EQ(saved.dm.dmCopies, 9);
        EXPECT_EQ(saved.dwSavedDevmode, 0u);
        EXPECT_EQ(saved.dwOEMTable, 0u);
        EXPECT_EQ(dm.dwDialogResult, 1u);
        EXPECT_EQ(dm.sChangeCounter, 5);
    }
    // The same mark leads to 3 further down, but here the saved copy takes precedence and the
    // result is 1.
    dm.dwDialogResult = 0x8000;
    dm.dm.dmCopies = 3;
    EXPECT_TRUE(DDISetDialogResult(&dm, 2));
    EXPECT_EQ(saved.dm.dmCopies, 3);
    EXPECT_EQ(dm.dwDialogResult, 1u);
    // The registration ends before the link is cleared below, and nothing uses the id in between.
    VnPtrRelease(id);

    // Without a saved copy: 3 when editing the user defaults, else 1.
    dm.dwSavedDevmode = 0;
    // The mark stands for editing the user defaults and is replaced by 3; starting from 0 the same
    // call ends in 1.
    dm.dwDialogResult = 0x8000;
    EXPECT_TRUE(DDISetDialogResult(&dm, 2));
    EXPECT_EQ(dm.dwDialogResult, 3u);
    dm.dwDialogResult = 0;
    EXPECT_TRUE(DDISetDialogResult(&dm, 2));
    EXPECT_EQ(dm.dwDialogResult, 1u);

    // The printer holds the devmode stored last.
    dm.dm.dmCopies = 12;
    EXPECT_TRUE(DDISetDialogResult(&dm, 2));
    DWORD needed = 0;
    // The first call has no buffer and only fetches the size needed for the second.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), needed, &needed));
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    // The devmode lies inside the info buffer, so it is valid only as long as that vector.
    ASSERT_NE(pi->pDevMode, nullptr);
    EXPECT_EQ(pi->pDevMode->dmCopies, 12);

    // A store that fails is reported and the dialog result stays.
    ClosePrinter(printer);
    // The devmode still carries the handle just closed, so the store cannot succeed. The mark must
    // survive, which shows that the result is written only after a successful store.
    dm.dwDialogResult = 0x8000;
    EXPECT_FALSE(DDISetDialogResult(&dm, 2));
    EXPECT_EQ(dm.dwDialogResult, 0x8000u);
}

TEST_F(StringTest, CustomDataPointer) {
    DRIVERDEVMODE dm = Current(0);
    // Starts as a non-null pointer, so the null result must have been written by the call, both
    // without custom data and without a devmode.
    void* p = &dm;
    DDIGetCustDataPtr(&dm, &p);
    EXPECT_EQ(p, nullptr);
    p = &dm;
    DDIGetCustDataPtr(nullptr, &p);
    EXPECT_EQ(p, nullptr);
    // A devmode with custom data behind offset 484.
    alignas(8) BYTE big[sizeof(DRIVERDEVMODE) + 16] = {};
    auto* withData = reinterpret_cast<DRIVERDEVMODE*>(big);
    *withData = Current(0);
    // The extra size announces the private part plus 16 bytes, and dwCustDataSize gives the same
    // 16; the buffer was made that much larger than the structure.
    withData->dm.dmDriverExtra = DRIVER_DM_PRIVATE_SIZE + 16;
    withData->dwCustDataSize = 16;
    // Works out where the data begins for a devmode at this address, so it runs after the sizes
    // are filled in and before the pointer is read.
    ENV_SetCustDataPointer(withData);
    DDIGetCustDataPtr(withData, &p);
    // The data starts directly behind the structure.
    EXPECT_EQ(p, big + sizeof(DRIVERDEVMODE));
}

}  // namespace

namespace {

// The platform's network connection rule behind key 7: a local name is its
// own connection.
TEST(NetworkConnection, LocalNameAnswersItself) {
    WCHAR buf[8];
    DWORD len = 8;
    EXPECT_EQ(WNetGetConnectionW(u"LPT1:", buf, &len), 0u);
    EXPECT_EQ(std::u16string(buf), u"LPT1:");
    // LPT1: has five characters and needs six with its NUL, so 5 is refused with 234 (more data),
    // the length becomes 6 and the buffer stays untouched.
    len = 5;
    std::fill(buf, buf + 8, u'#');
    EXPECT_EQ(WNetGetConnectionW(u"LPT1:", buf, &len), 234u);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(buf[0], u'#');
    // The length is now sufficient, but without a buffer the answer is still 234.
    EXPECT_EQ(WNetGetConnectionW(u"LPT1:", nullptr, &len), 234u);
    // An empty name and a missing length are wrong parameters (87), not a matter of buffer size.
    EXPECT_EQ(WNetGetConnectionW(u"", buf, &len), 87u);
    EXPECT_EQ(WNetGetConnectionW(u"x", buf, nullptr), 87u);
}

}  // namespace
