// The job's own transfer tables: from the xfr file beside the data file,
// where a short file keeps the defaults for what it lacks, or from printer
// data, where a missing or short value is replaced by the defaults.
#include "config/drvlib.h"
#include "job/xferjob.h"
#include "job_support.h"
#include "settings/xfer.h"
#include "vnplat/files.h"

namespace vn::test {
namespace {

// Byte i of a table file: unlike every default table.
BYTE FileByte(size_t i) { return static_cast<BYTE>(200 - i % 97); }

std::string FileBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(FileByte(i));
    return s;
}

struct Tables {
    BYTE *r = nullptr, *g = nullptr, *b = nullptr;
    Tables() = default;
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    ~Tables() { FreeXfers(&r, &g, &b); }
};

class XferJobTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        ASSERT_TRUE(DefaultXfers(&def_.r, &def_.g, &def_.b));
    }
    // Which of the 768 bytes hold the file's bytes and which the defaults:
    // the first `fromFile` bytes of the three tables in turn come from it.
    void ExpectTables(const Tables& t, size_t fromFile) {
        ASSERT_TRUE(t.r && t.g && t.b);
        const BYTE* tables[3] = {t.r, t.g, t.b};
        const BYTE* defaults[3] = {def_.r, def_.g, def_.b};
        for (size_t i = 0; i < kXferBlockSize; ++i) {
            const BYTE got = tables[i / kXferTableSize][i % kXferTableSize];
            const BYTE want = i < fromFile ? FileByte(i) : defaults[i / kXferTableSize][i % kXferTableSize];
            if (got != want) {
                ADD_FAILURE() << "byte " << i << ": " << int(got) << ", expected " << int(want);
                return;
            }
        }
    }
    std::vector<BYTE> StoredValue(HANDLE printer) {
        DWORD type = 0, size = 0;
        LPBYTE data = DRVLIB_GetPrinterData(printer, u"XFerArrays", &type, &size);
        std::vector<BYTE> out;
        if (data) out.assign(data, data + size);
        DRVLIB_FreeBuffer(data);
        EXPECT_TRUE(!data || type == REG_BINARY);
        return out;
    }
    std::vector<BYTE> DefaultBlock() const {
        std::vector<BYTE> v(def_.r, def_.r + kXferTableSize);
        v.insert(v.end(), def_.g, def_.g + kXferTableSize);
        v.insert(v.end(), def_.b, def_.b + kXferTableSize);
        return v;
    }
    Tables def_;
};

TEST_F(XferJobTest, FileFillsTheTablesInTurnOverTheDefaults) {
    SetWindowsVersion(4);
    HANDLE printer = Install(false);
    const std::string xfr = Root() + "/pdd/JOBT.xfr";
    const struct {
        size_t size, fromFile;
    } cases[] = {{0, 0}, {300, 300}, {767, 767}, {768, 768}, {1000, 768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteTextFile(xfr, FileBytes(c.size));
        Tables t;
        ASSERT_TRUE(vn::job::ReadXferTable(printer, &t.r, &t.g, &t.b));
        ExpectTables(t, c.fromFile);
    }
    // 300 bytes: all of red, the first 44 of green, nothing of blue.
    WriteTextFile(xfr, FileBytes(300));
    Tables t;
    ASSERT_TRUE(vn::job::ReadXferTable(printer, &t.r, &t.g, &t.b));
    EXPECT_EQ(t.g[43], FileByte(299));
    EXPECT_EQ(t.g[44], def_.g[44]);
    EXPECT_EQ(0, std::memcmp(t.b, def_.b, kXferTableSize));
    EXPECT_TRUE(StoredValue(printer).empty()) << "no printer data on this platform";
}

TEST_F(XferJobTest, MissingFileGivesFalseWithTheDefaults) {
    SetWindowsVersion(4);
    HANDLE printer = Install(false);
    Tables t;
    ASSERT_TRUE(AllocXfers(&t.r, &t.g, &t.b));  // earlier tables are replaced
    EXPECT_FALSE(vn::job::ReadXferTable(printer, &t.r, &t.g, &t.b));
    ExpectTables(t, 0);
    // An unknown printer has no data file: the same.
    Tables u;
    EXPECT_FALSE(vn::job::ReadXferTable(0, &u.r, &u.g, &u.b));
    ExpectTables(u, 0);
}

TEST_F(XferJobTest, PrinterDataIsStoredWhenMissingOrShort) {
    HANDLE printer = Install(false);  // platform code 10 keeps tables in printer data
    WriteTextFile(Root() + "/pdd/JOBT.xfr", FileBytes(768));
    {
        Tables t;
        ASSERT_TRUE(vn::job::ReadXferTable(printer, &t.r, &t.g, &t.b));
        ExpectTables(t, 0);
        EXPECT_EQ(StoredValue(printer), DefaultBlock()) << "the defaults are stored";
    }
    const std::string shortValue = FileBytes(767);
    ASSERT_EQ(DRVLIB_SetPrinterData(printer, u"XFerArrays", REG_BINARY, shortValue.data(), 767), 0u);
    {
        Tables t;
        ASSERT_TRUE(vn::job::ReadXferTable(printer, &t.r, &t.g, &t.b));
        ExpectTables(t, 0);
        EXPECT_EQ(StoredValue(printer), DefaultBlock()) << "a short value is replaced";
    }
    const std::string stored = FileBytes(768);
    ASSERT_EQ(DRVLIB_SetPrinterData(printer, u"XFerArrays", REG_BINARY, stored.data(), 768), 0u);
    Tables t;
    ASSERT_TRUE(vn::job::ReadXferTable(printer, &t.r, &t.g, &t.b));
    ExpectTables(t, 768);
}

TEST_F(XferJobTest, DataFileNamedLikeATableFileKeepsItsBytes) {
    SetWindowsVersion(4);
    const std::string pdd = Root() + "/pdd/X.xfr";
    const std::string pddText = "*PDDVersion: \"1.0\"\n";
    WriteTextFile(pdd, pddText);
    const std::u16string pddW = vn::FromUtf8(pdd);
    ASSERT_TRUE(VnAddPrinter(u"XP", u"Varno Job", u"Varnograph.DLL", pddW.c_str(), u"Varnoface.DLL", nullptr));
    HANDLE printer = 0;
    ASSERT_TRUE(OpenPrinterW(u"XP", &printer, nullptr));
    open_.push_back(printer);

    // The interface library's writer and this reader meet at "X.xfr.xfr".
    Tables w;
    ASSERT_TRUE(DefaultXfers(&w.r, &w.g, &w.b));
    const std::string bytes = FileBytes(768);
    std::memcpy(w.r, bytes.data(), 256);
    std::memcpy(w.g, bytes.data() + 256, 256);
    std::memcpy(w.b, bytes.data() + 512, 256);
    ASSERT_TRUE(XFER_WriteFile(printer, w.r, w.g, w.b));
    EXPECT_EQ(ReadTextFile(pdd + ".xfr"), bytes);
    EXPECT_EQ(ReadTextFile(pdd), pddText) << "the data file is left alone";
    Tables t;
    ASSERT_TRUE(vn::job::ReadXferTable(printer, &t.r, &t.g, &t.b));
    ExpectTables(t, 768);
}

TEST_F(XferJobTest, DeviceRecordBlockFailsWithoutTheTableFile) {
    SetWindowsVersion(4);
    HANDLE printer = Install(false);
    SplJobHandle* job = StartJob(printer);
    ASSERT_NE(job, nullptr);
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    PdevImage img = Image(printer);
    img.xferR = img.xferG = img.xferB = 1;
    EXPECT_FALSE(Send(job, Block(img)).result);
    Tables t;
    t.r = rec->xfer[0];
    t.g = rec->xfer[1];
    t.b = rec->xfer[2];
    ExpectTables(t, 0);
    t.r = t.g = t.b = nullptr;  // the job's own

    // With the file the block is taken and the tables read again.
    WriteTextFile(Root() + "/pdd/JOBT.xfr", FileBytes(768));
    EXPECT_TRUE(Send(job, Block(img)).result);
    t.r = rec->xfer[0];
    t.g = rec->xfer[1];
    t.b = rec->xfer[2];
    ExpectTables(t, 768);
    t.r = t.g = t.b = nullptr;
    DrvSplClose(job);
    EXPECT_EQ(Leaked(), 0) << "every read freed the tables before";
}

}  // namespace
}  // namespace vn::test
