/*
 * Drives the printer store and print jobs through the spooler calls, then checks both what the
 * calls return and the files they leave. Most tests work on one printer added afresh by the
 * fixture, and reopen it where a value must be shown to come from the store. Several make a write
 * fail on purpose, to show that the old contents stay whole. The last tests group form adds into a
 * store commit, where changes are staged and reach the file when the commit ends with TRUE.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <string>
#include <filesystem>
#include <vector>

#include "support/machine_root.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/kernel.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"

namespace {

// Gives each test an open handle to a printer named Sample. The base class's set-up runs first and
// its tear-down last, so the handle is opened and closed within the life of the machine root.
class SpoolerTest : public vn::test::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        ASSERT_TRUE(VnAddPrinter(u"Sample", u"Varno Colour", u"/drv/Varnograph.so", u"/drv/SAMPLE.PDD",
                                 u"/drv/Varnoface.so", nullptr));
        ASSERT_TRUE(OpenPrinterW(u"Sample", &printer, nullptr));
    }
    void TearDown() override {
        // Tear-down also runs when set-up stopped at a failed assertion, in which case the handle
        // may still be 0.
        if (printer) ClosePrinter(printer);
        MachineRootTest::TearDown();
    }
    // Values read after this come through a new handle. A failed assertion in here returns from
    // this helper but does not by itself stop the calling test.
    void Reopen() {
        ClosePrinter(printer);
        ASSERT_TRUE(OpenPrinterW(u"Sample", &printer, nullptr));
    }
    // Asks for the size with a null buffer, then fetches exactly that many bytes. An empty value
    // reports ERROR_SUCCESS on the first call, as nothing needs room. A missing value also gives
    // an empty vector, so tests that must tell the two apart call GetPrinterDataW themselves.
    std::vector<BYTE> Read(const char16_t* name, DWORD* type) {
        DWORD needed = 0;
        DWORD rc = GetPrinterDataW(printer, name, type, nullptr, 0, &needed);
        if (rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) return {};
        std::vector<BYTE> v(needed);
        EXPECT_EQ(GetPrinterDataW(printer, name, type, v.data(), needed, &needed), ERROR_SUCCESS);
        return v;
    }
    HANDLE printer = 0;
};

}  // namespace

TEST_F(SpoolerTest, PrinterDataKeepsTypeAndBytesAcrossReopen) {
    // The zero bytes inside the value show that its length is kept and it is not cut like a
    // string.
    BYTE blob[] = {0, 1, 2, 0xFF, 0, 7};
    DWORD one = 1;
    ASSERT_EQ(SetPrinterDataW(printer, u"XFerArrays", REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
    ASSERT_EQ(SetPrinterDataW(printer, u"WritePDLComment", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(SetPrinterDataW(printer, u"Empty", REG_SZ, nullptr, 0), ERROR_SUCCESS);
    Reopen();
    DWORD type = 0;
    EXPECT_EQ(Read(u"XFerArrays", &type), std::vector<BYTE>(blob, blob + sizeof(blob)));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(Read(u"writepdlcomment", &type), std::vector<BYTE>({1, 0, 0, 0}));  // names match without case
    EXPECT_EQ(type, REG_DWORD);
    // Starts at a wrong number, so the 0 checked below must have been written by the call.
    DWORD needed = 99;
    EXPECT_EQ(GetPrinterDataW(printer, u"Empty", &type, nullptr, 0, &needed), ERROR_SUCCESS);
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(type, REG_SZ);
}

TEST_F(SpoolerTest, ShortBufferReportsNeededSizeAndMissingValueIsNotFound) {
    BYTE blob[300] = {};
    blob[299] = 9;
    SetPrinterDataW(printer, u"BDD_Data", REG_BINARY, blob, sizeof(blob));
    BYTE small[10];
    DWORD needed = 0, type = 0;
    EXPECT_EQ(GetPrinterDataW(printer, u"BDD_Data", &type, small, sizeof(small), &needed), ERROR_MORE_DATA);
    // A short buffer still yields the full size and the type, so the caller can allocate and ask
    // again.
    EXPECT_EQ(needed, 300u);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(GetPrinterDataW(printer, u"NoSuchValue", &type, small, sizeof(small), &needed), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrinterDataW(0x12345u, u"BDD_Data", &type, small, sizeof(small), &needed), ERROR_INVALID_HANDLE);
}

TEST_F(SpoolerTest, InterruptedWriteLeavesTheOldValueWhole) {
    BYTE oldValue[64];
    std::memset(oldValue, 0x11, sizeof(oldValue));
    ASSERT_EQ(SetPrinterDataW(printer, u"BDD_Data", REG_BINARY, oldValue, sizeof(oldValue)), ERROR_SUCCESS);
    BYTE newValue[4096];
    std::memset(newValue, 0x22, sizeof(newValue));
    // Arms a failure for the next store write alone. The new value differs from the old in both
    // length and fill, so a partly replaced value could not pass the comparison below.
    vn::TestFailNextAtomicWrite(100);
    EXPECT_NE(SetPrinterDataW(printer, u"BDD_Data", REG_BINARY, newValue, sizeof(newValue)), ERROR_SUCCESS);
    Reopen();
    DWORD type = 0;
    EXPECT_EQ(Read(u"BDD_Data", &type), std::vector<BYTE>(oldValue, oldValue + sizeof(oldValue)));
}

// A write that crashed leaves its temporary file beside the value; the next
// write in that folder removes it, but not a write that is still running.
TEST_F(SpoolerTest, LaterWriteRemovesWhatCrashedWritesLeft) {
    const std::string dir = vn::PrinterDir(u"Sample") + "/data";
    BYTE v[600];
    std::memset(v, 0x33, sizeof(v));
    vn::TestFailNextAtomicWrite(100);
    EXPECT_NE(SetPrinterDataW(printer, u"Crashed", REG_BINARY, v, sizeof(v)), ERROR_SUCCESS);
    // Matches the text anywhere in the name, so it lists leftovers and the look-alike made below,
    // but not finished .val files.
    auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().find(".val.tmp") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(temporaries().size(), 1u);
    vn::test::WriteTextFile(dir + "/0041.val.tmpAb12Cd", "older crash");
    std::string running = dir + "/0042.val.tmpXXXXXX";
    // The name in `running` is that of the created file, as the comparison below uses it. While
    // this descriptor stays open the file counts as a write in progress, so it must not be closed
    // before the next write.
    const int held = vn::CreateHeldTempFile(running);
    ASSERT_GE(held, 0);
    vn::test::WriteTextFile(dir + "/0043.val.tmp", "not a temporary name");
    // Four matching files exist before this write. It must remove the crashed one and the older
    // one, and keep the held one and the one whose name has no suffix after .tmp.
    ASSERT_EQ(SetPrinterDataW(printer, u"Other", REG_BINARY, v, 4), ERROR_SUCCESS);
    std::vector<std::string> left = temporaries();
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{std::filesystem::path(running).filename().string(), "0043.val.tmp"}));
    close(held);
    DWORD type = 0;
    EXPECT_EQ(Read(u"Other", &type), std::vector<BYTE>(v, v + 4));
}

TEST_F(SpoolerTest, CorruptValueFileReadsAsMissing) {
    BYTE v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SetPrinterDataW(printer, u"OldPort", REG_BINARY, v, sizeof(v));
    std::string dir = vn::PrinterDir(u"Sample") + "/data";
    for (const auto& name : {std::string("short"), std::string("long")}) {
        // Find the value file and damage it: cut it short, or make it longer than it says.
        std::string file = dir + "/004f004c00440050004f00520054.val";  // "OLDPORT", folded
        // The file name is the value's name in capitals with four hex digits a character: 004f is
        // O, 004c is L. The intact bytes are kept so that each damaged form is made from a whole
        // file.
        std::string bytes = vn::test::ReadTextFile(file);
        ASSERT_FALSE(bytes.empty());
        vn::test::WriteTextFile(file, name == "short" ? bytes.substr(0, bytes.size() - 3) : bytes + "xx");
        DWORD needed = 0, type = 0;
        EXPECT_EQ(GetPrinterDataW(printer, u"OldPort", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND) << name;
        // Restored so that the second pass starts from an intact file.
        vn::test::WriteTextFile(file, bytes);
    }
}

// Has no printer of its own, so the refusals here do not depend on one being in the store.
class PrinterNames : public vn::test::MachineRootTest {};

TEST_F(PrinterNames, NamesThatWouldLeaveTheStoreAreRefused) {
    for (const char16_t* bad : {u"", u".", u"..", u"../evil", u"a/b", u"a\\b", u"tab\tname"}) {
        EXPECT_FALSE(VnAddPrinter(bad, u"d", u"p", u"f", u"c", nullptr)) << vn::ToUtf8(bad);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
        HANDLE h = 0;
        EXPECT_FALSE(OpenPrinterW(bad, &h, nullptr));
        // The path builder refuses the name as well, so code that asks it for a folder without
        // opening the printer gets no path.
        EXPECT_EQ(vn::PrinterDir(bad), "");
    }
    std::u16string tooLong(221, u'x');
    EXPECT_FALSE(VnAddPrinter(tooLong.c_str(), u"d", u"p", u"f", u"c", nullptr));
}

TEST_F(SpoolerTest, UnknownPrinterCannotBeOpened) {
    HANDLE h = 0;
    EXPECT_FALSE(OpenPrinterW(u"Nobody", &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(h, 0u);
}

TEST_F(SpoolerTest, DriverInformationCarriesThePddAsDataFile) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The size covers the structure and the strings its pointers refer to, so it must exceed the
    // structure alone, and the buffer must outlive any use of those pointers.
    ASSERT_GT(needed, sizeof(DRIVER_INFO_2W));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed));
    auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    EXPECT_EQ(di->cVersion, 3u);
    EXPECT_EQ(std::u16string(di->pDataFile), u"/drv/SAMPLE.PDD");
    EXPECT_EQ(std::u16string(di->pName), u"Varno Colour");
    // The buffer is large enough for level 2, so the error comes from the level and not from the
    // size.
    EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 7, buf.data(), needed, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

// Driver paths under a machine root whose name holds line breaks, backslashes
// or an "=": each value reads back exactly as written, and a newline
// followed by a key name cannot set that key.
TEST_F(SpoolerTest, DriverInformationReadsBackAnyPath) {
    // The path holds a line that looks like a ConfigFile entry, a literal backslash followed by
    // x41 that must not turn into the letter A, and a backslash at its very end, where an escape
    // would be incomplete.
    const std::u16string dataFile = u"/r\nConfigFile=/evil\\x41\r\n\t=/S.PDD\\";
    const std::u16string configFile = u"/face\\\\x0A\nPort=LPT9:";
    ASSERT_TRUE(VnAddPrinter(u"Odd", u"Name\n", u"/g\x7f.so", dataFile.c_str(), configFile.c_str(), u"FILE:\r"));
    HANDLE h = 0;
    ASSERT_TRUE(OpenPrinterW(u"Odd", &h, nullptr));
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buf.data(), needed, &needed));
    auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(di->pName), u"Name\n");
    EXPECT_EQ(std::u16string(di->pDriverPath), u"/g\x7f.so");
    EXPECT_EQ(std::u16string(di->pDataFile), dataFile);
    EXPECT_EQ(std::u16string(di->pConfigFile), configFile);
    GetPrinterW(h, 2, nullptr, 0, &needed);
    // Refilling the buffer ends the use of the driver structure above, whose pointers may no
    // longer be valid, so its checks come first.
    buf.assign(needed, 0);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    // The configuration path contains a line reading Port=LPT9:, so getting the given port back
    // shows that the line was not taken as an entry.
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPortName), u"FILE:\r");
    ClosePrinter(h);
    // The file itself keeps one value a line.
    EXPECT_EQ(vn::test::ReadTextFile(vn::PrinterDir(u"Odd") + "/driver.info").find("\nPort=LPT9"),
              std::string::npos);
}

TEST_F(SpoolerTest, DefaultDevmodeIsStoredAndReadBackWhole) {
    std::vector<BYTE> dm(484 + 16, 0);
    // The two sizes add up to the buffer: 220 public bytes and 280 driver bytes make 500. They are
    // stored at offsets 68 and 70, where DEVMODEW keeps dmSize and dmDriverExtra.
    WORD size = 220, extra = 264 + 16;
    std::memcpy(dm.data() + 68, &size, 2);
    std::memcpy(dm.data() + 70, &extra, 2);
    // Starts after the two size fields so as not to overwrite them. The low byte of the index
    // makes a shifted or shortened copy show up in the comparison.
    for (size_t i = 72; i < dm.size(); ++i) dm[i] = static_cast<BYTE>(i);
    PRINTER_INFO_8W info{reinterpret_cast<LPDEVMODEW>(dm.data())};
    ASSERT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<BYTE*>(&info), 0));
    Reopen();
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    ASSERT_NE(pi->pDevMode, nullptr);
    EXPECT_EQ(std::memcmp(pi->pDevMode, dm.data(), dm.size()), 0);
    EXPECT_EQ(std::u16string(pi->pPrinterName), u"Sample");
    // A stored devmode whose sizes disagree with its bytes is not handed out.
    vn::test::WriteTextFile(vn::PrinterDir(u"Sample") + "/devmode.bin",
                            std::string(reinterpret_cast<char*>(dm.data()), 300));
    // The file now holds 300 bytes while its header claims 500. The printer information is still
    // returned, with a null devmode pointer. The size is asked for again because it changes with
    // the devmode.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    buf.assign(needed, 0);
    ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode, nullptr);
}

TEST_F(SpoolerTest, FormsAreAddedOnceAndEnumerated) {
    // Sizes are in thousandths of a millimetre, so this is 210 by 297 mm.
    FORM_INFO_1W f{FORM_PRINTER, const_cast<LPWSTR>(u"Sample Custom"), {210000, 297000}, {0, 0, 210000, 297000}};
    ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f)));
    EXPECT_FALSE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f)));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    Reopen();
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumFormsW(printer, 1, nullptr, 0, &needed, &count));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumFormsW(printer, 1, buf.data(), needed, &needed, &count));
    // The list holds the added form and nothing else, so no built-in forms are mixed in.
    ASSERT_EQ(count, 1u);
    auto* out = reinterpret_cast<FORM_INFO_1W*>(buf.data());
    EXPECT_EQ(std::u16string(out->pName), u"Sample Custom");
    EXPECT_EQ(out->Size.cy, 297000);
}

TEST_F(SpoolerTest, JobBytesLandInTheOutputFile) {
    std::string out = Root() + "/job.pcl";
    std::u16string wout = vn::FromUtf8(out);
    DOC_INFO_1W di{const_cast<LPWSTR>(u"doc"), const_cast<LPWSTR>(wout.c_str()), nullptr};
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&di)), 0u);
    DWORD written = 0;
    char data[] = "\x1b%-12345X@PJL\r\n";
    // One less than the array size leaves out the string's closing NUL, which is not part of the
    // job: 15 bytes of 16.
    ASSERT_TRUE(WritePrinter(printer, data, sizeof(data) - 1, &written));
    EXPECT_EQ(written, sizeof(data) - 1);
    ASSERT_TRUE(EndDocPrinter(printer));
    EXPECT_EQ(vn::test::ReadTextFile(out), std::string(data));
    EXPECT_FALSE(WritePrinter(0x777u, data, 1, &written));
}

// A job that lost bytes is not reported as printed: a failed write (to a
// full device) or the driver's abort marks it, the job takes no more
// bytes, and its end fails with the reason. The next job starts clean.
TEST_F(SpoolerTest, JobThatLostBytesFailsAtItsEnd) {
    struct Case {
        const char* what;
        std::string file;
        bool abort;
        DWORD error;
    };
    const Case cases[] = {
        {"disk full", "/dev/full", false, ERROR_DISK_FULL},
        {"aborted by the driver", Root() + "/aborted.pcl", true, ERROR_PRINT_CANCELLED},
    };
    char data[] = "PAGE";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string wout = vn::FromUtf8(c.file);
        DOC_INFO_1W di{const_cast<LPWSTR>(u"doc"), const_cast<LPWSTR>(wout.c_str()), nullptr};
        ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&di)), 0u);
        DWORD written = 0;
        if (c.abort) {
            ASSERT_TRUE(WritePrinter(printer, data, 4, &written));
            ASSERT_TRUE(AbortPrinter(printer));
        } else {
            EXPECT_FALSE(WritePrinter(printer, data, 4, &written));
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_FALSE(WritePrinter(printer, data, 4, &written)) << "a job with a hole takes no more bytes";
        // Cleared so that the code checked next is the one set by EndDocPrinter and not left from
        // the refused write.
        SetLastError(0);
        EXPECT_FALSE(EndDocPrinter(printer));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Bytes written before the abort stay in the output file; the abort is reported through the
    // result at the job's end.
    EXPECT_EQ(vn::test::ReadTextFile(Root() + "/aborted.pcl"), "PAGE");
    EXPECT_FALSE(AbortPrinter(printer)) << "no job is open";

    const std::string out = Root() + "/next.pcl";
    std::u16string wout = vn::FromUtf8(out);
    DOC_INFO_1W di{const_cast<LPWSTR>(u"doc"), const_cast<LPWSTR>(wout.c_str()), nullptr};
    // The failed ends above still closed their jobs, so the same handle can start another.
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&di)), 0u);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(printer, data, 4, &written));
    EXPECT_TRUE(EndDocPrinter(printer));
}

namespace {

// The bytes of forms.bin for these forms, in order: "VNFM", the count, then
// each form's flags, name length, UTF-16LE name, size and imageable area as
// little-endian 32-bit numbers.
std::string FormsFileBytes(const std::vector<FORM_INFO_1W>& forms) {
    std::string s = "VNFM";
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    };
    put(static_cast<uint32_t>(forms.size()));
    for (const FORM_INFO_1W& f : forms) {
        const std::u16string name(f.pName);
        put(f.Flags);
        put(static_cast<uint32_t>(name.size()));
        for (char16_t c : name) {
            s += static_cast<char>(c & 0xFF);
            s += static_cast<char>(c >> 8);
        }
        for (LONG v : {f.Size.cx, f.Size.cy, f.ImageableArea.left, f.ImageableArea.top, f.ImageableArea.right,
                       f.ImageableArea.bottom})
            put(static_cast<uint32_t>(v));
    }
    return s;
}

// Bytes this process has handed to write calls so far.
long long BytesWritten() {
    for (const std::string& line : vn::test::FileLines("/proc/self/io", "wchar: ")) return std::stoll(line.substr(7));
    return -1;
}

// Returns 0 both for an empty list and for a failed call, so it is compared with counts above
// zero.
DWORD EnumeratedForms(HANDLE printer) {
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (needed == 0 || !EnumFormsW(printer, 1, buf.data(), needed, &needed, &count)) return 0;
    return count;
}

}  // namespace

// Many forms added in one store commit (as an install adds one a paper)
// store the same bytes as the same forms added one call at a time: after a
// form stored before, with names that differ only in case refused, a form
// deleted in between and names beyond ASCII. The store's file changes only
// at the commit's end, and the adds write about the file once, not once a
// form.
TEST_F(SpoolerTest, FormsAddedInOneCommitStoreTheBytesOfSeparateAdds) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back((i % 5 == 4 ? u"Papier \u00e9t\u00e9 " : u"Form ") + vn::FromUtf8(std::to_string(i)));
    // The returned structure points into `names`, which must not change while any such form is in
    // use. Widths start at 50000, so the 4000 margins leave a positive area. Form 4, for example,
    // is 50524 wide and 94036 long.
    auto form = [&](size_t i) {
        const LONG w = 50000 + static_cast<LONG>(i) * 131, l = 90000 + static_cast<LONG>(i % 97) * 1009;
        return FORM_INFO_1W{i % 3 ? DWORD{FORM_PRINTER} : DWORD{FORM_USER}, const_cast<LPWSTR>(names[i].c_str()),
                            {w, l}, {4000, 4000 + static_cast<LONG>(i), w - 4000, l - 4000}};
    };
    FORM_INFO_1W before{FORM_PRINTER, const_cast<LPWSTR>(u"Stored Before"), {1000, 2000}, {0, 0, 1000, 2000}};
    ASSERT_TRUE(VnAddPrinter(u"Separate", u"Varno Colour", u"/drv/Varnograph.so", u"/drv/SAMPLE.PDD",
                             u"/drv/Varnoface.so", nullptr));
    HANDLE separate = 0;
    ASSERT_TRUE(OpenPrinterW(u"Separate", &separate, nullptr));

    // Adds every form to a printer that holds `before`; returns the forms
    // it must keep, in order.
    auto addAll = [&](HANDLE h) {
        // The earlier form takes index 0, so "Form 3" sits at index 4 when it is erased below. At
        // the end 1 + 500 - 1 = 500 forms are kept.
        std::vector<FORM_INFO_1W> kept = {before};
        for (size_t i = 0; i < names.size(); ++i) {
            FORM_INFO_1W f = form(i);
            EXPECT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&f))) << i;
            kept.push_back(f);
            if (i == 10) {
                EXPECT_TRUE(DeleteFormW(h, u"Form 3"));
                kept.erase(kept.begin() + 4);
            }
            // Happens at 7, 57 and so on up to 457. At 7 the name tried is "FORM 2", which was
            // added five steps earlier.
            if (i % 50 == 7) {
                // The name of a form added earlier (never the deleted one),
                // in capitals, or the form stored before in other case.
                std::u16string other = i == 407 ? u"STORED before" : names[i - 5];
                // Characters from 0x80 up are left alone, as std::toupper is not meant for UTF-16
                // values.
                for (char16_t& c : other) c = c < 0x80 ? static_cast<char16_t>(std::toupper(c)) : c;
                FORM_INFO_1W again = form(i);
                again.pName = other.data();
                SetLastError(0);
                EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&again))) << i;
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS)) << i;
            }
        }
        return kept;
    };

    // Both printers start from the same stored form, so the two ways of adding can be compared
    // byte for byte.
    for (HANDLE h : {printer, separate}) ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&before)));
    const std::string inCommit = vn::PrinterDir(u"Sample") + "/forms.bin";
    const std::string oneByOne = vn::PrinterDir(u"Separate") + "/forms.bin";
    ASSERT_EQ(vn::test::ReadTextFile(inCommit), FormsFileBytes({before}));

    // Read just before the commit begins, so that the writes of the set-up are not charged to it.
    const long long written = BytesWritten();
    ASSERT_GE(written, 0);
    VnBeginStoreCommit();
    const std::vector<FORM_INFO_1W> kept = addAll(printer);
    // The thread sees what it staged; the file is still the old one.
    EXPECT_EQ(EnumeratedForms(printer), kept.size());
    // Reading the file directly bypasses the staged state that EnumFormsW shows to this thread.
    EXPECT_EQ(vn::test::ReadTextFile(inCommit), FormsFileBytes({before}));
    ASSERT_TRUE(VnEndStoreCommit(TRUE));
    const long long commitWrote = BytesWritten() - written;

    const std::string expected = FormsFileBytes(kept);
    EXPECT_EQ(vn::test::ReadTextFile(inCommit), expected);
    EXPECT_EQ(EnumeratedForms(printer), kept.size());
    // One rewrite a form writes the growing file every time: about 250
    // times its final size here.
    EXPECT_LT(commitWrote, 4 * static_cast<long long>(expected.size()));

    addAll(separate);
    // Both files are held against the same computed bytes, so an error shared by the two ways of
    // adding would show as well.
    EXPECT_EQ(vn::test::ReadTextFile(oneByOne), expected);
    ClosePrinter(separate);
}

// Forms of a commit that is dropped never reach the store; a form whose
// write fails is left out and the forms after it are stored.
TEST_F(SpoolerTest, DroppedCommitAndFailedAppendKeepTheFormsFileWhole) {
    std::vector<std::u16string> names = {u"First", u"Second", u"A longer third name", u"Fourth"};
    auto form = [&](size_t i) {
        return FORM_INFO_1W{FORM_PRINTER, const_cast<LPWSTR>(names[i].c_str()), {1000 + static_cast<LONG>(i), 2000},
                            {0, 0, 1000, 2000}};
    };
    const std::string path = vn::PrinterDir(u"Sample") + "/forms.bin";
    FORM_INFO_1W f0 = form(0);
    ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f0)));

    VnBeginStoreCommit();
    for (size_t i = 1; i < names.size(); ++i) {
        FORM_INFO_1W f = form(i);
        EXPECT_TRUE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f)));
    }
    // Ending with FALSE discards the staged forms and returns FALSE, although each add inside the
    // commit reported success.
    EXPECT_FALSE(VnEndStoreCommit(FALSE));
    EXPECT_EQ(vn::test::ReadTextFile(path), FormsFileBytes({f0}));

    // The third form's record passes the file-size limit partway: its add
    // fails, and the staged file keeps the two forms before it.
    VnBeginStoreCommit();
    FORM_INFO_1W f1 = form(1), f2 = form(2), f3 = form(3);
    ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f1)));
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write return an error that the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit cut = old;
    // The two forms before it take 8 + 42 + 44 = 94 bytes, so the limit is 106. The third record
    // gets its flags, its name length and two characters of its name before the write is stopped.
    // The hard limit is unchanged, so the old soft limit can be put back.
    cut.rlim_cur = FormsFileBytes({f0, f1}).size() + 12;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    SetLastError(0);
    const BOOL added = AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f2));
    // Saved at once, before the calls that restore the limit and the signal handler.
    const DWORD error = GetLastError();
    // Put back before any result is checked, so that the limit cannot affect the test's own output
    // or the writes that follow.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(added);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(EnumeratedForms(printer), 2u);
    // Added in the same commit after the failure. If part of the third record had stayed in the
    // staged file, this form would land behind it and the final comparison would fail.
    ASSERT_TRUE(AddFormW(printer, 1, reinterpret_cast<BYTE*>(&f3)));
    ASSERT_TRUE(VnEndStoreCommit(TRUE));
    EXPECT_EQ(vn::test::ReadTextFile(path), FormsFileBytes({f0, f1, f3}));
}
