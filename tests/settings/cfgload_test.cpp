// The graphics library's configuration loader: one block per process, found
// in the cache the job side wrote, chosen by the devmode's platform code,
// replaced when the model changes, and nothing kept from a bad cache.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "config/cfgcache.h"
#include "settings/cfgload.h"
#include "settings_support.h"

namespace {

using vn::test::CacheAt;
using vn::test::TestPrinter;

class LoaderTest : public vn::test::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        baseline_ = VnGlobalLiveCount();
    }
    void TearDown() override {
        DiscardDeviceInfo(nullptr);
        SettingsTest::TearDown();
    }
    // No block of the loader is left.
    void ExpectNothingLoaded(const DRIVERDEVMODE& dm) {
        EXPECT_EQ(hCfg, 0u);
        EXPECT_EQ(CfgModel, nullptr);
        EXPECT_EQ(dm.hConfig, 0u);
        EXPECT_EQ(VnGlobalLiveCount(), baseline_);
    }
    size_t baseline_ = 0;
};

// Which store a devmode's platform code reads, whatever the machine runs.
struct PathCase {
    int machine;    // the platform code the process runs on
    SHORT devmode;  // the platform code recorded in the devmode
    CacheAt stored; // where the test put the cache
    bool found;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << "machine " << c.machine << ", devmode " << c.devmode << ", cache in "
        << (c.stored == CacheAt::PrinterData ? "printer data" : "file");
}

class StoragePathTest : public LoaderTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(StoragePathTest, LoadsTheCacheOfTheDevmodesPlatform) {
    const PathCase& c = GetParam();
    SetWindowsVersion(c.machine);
    TestPrinter p = InstallSample();
    const std::vector<BYTE> cached = StoredForm(p);
    ASSERT_FALSE(cached.empty());
    StoreCache(p, c.stored, cached);

    DRIVERDEVMODE dm = Devmode(p, c.devmode);
    ASSERT_EQ(vn::graph::RetrieveDeviceInfo(&dm, p.pddW.c_str()), c.found ? TRUE : FALSE);
    if (!c.found) {
        ExpectNothingLoaded(dm);
        return;
    }
    EXPECT_NE(hCfg, 0u);
    EXPECT_EQ(dm.hConfig, hCfg);
    EXPECT_EQ(GlobalFlags(hCfg) & 0xFF, 0u) << "left locked";
    ASSERT_NE(CfgModel, nullptr);
    EXPECT_STREQ(CfgModel, "Varno ColorLaser 9000");
    // The block is the one that was cached, byte for byte.
    EXPECT_EQ(StoredFormOf(dm.hConfig), cached);
}

INSTANTIATE_TEST_SUITE_P(Platforms, StoragePathTest,
                         ::testing::Values(PathCase{10, 10, CacheAt::PrinterData, true},
                                           PathCase{4, 4, CacheAt::File, true},
                                           PathCase{4, 10, CacheAt::PrinterData, true},
                                           PathCase{10, 4, CacheAt::File, true},
                                           PathCase{10, 7, CacheAt::PrinterData, true},
                                           PathCase{10, 8, CacheAt::PrinterData, true},
                                           PathCase{10, 9, CacheAt::File, true},
                                           PathCase{10, 0, CacheAt::File, true},
                                           // The other store is never looked at.
                                           PathCase{10, 10, CacheAt::File, false},
                                           PathCase{4, 4, CacheAt::PrinterData, false},
                                           PathCase{4, 8, CacheAt::File, false}));

// The job side's own cache (parsed and written by the configuration reader
// on the platform the job side runs on) is what the graphics side finds.
class JobSideCacheTest : public LoaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(JobSideCacheTest, FindsTheBlockTheJobSideCached) {
    SetWindowsVersion(GetParam());
    TestPrinter p = InstallSample();
    HGLOBAL job = CFG_NewBlock();
    BYTE state = 0;
    DDIReadCfgFile(job, p.handle, nullptr, &state);
    const std::vector<BYTE> jobForm = StoredFormOf(job);
    CFG_FreeBlock(job);
    ASSERT_GT(jobForm.size(), kCfgHeaderSize);

    DRIVERDEVMODE dm = Devmode(p, static_cast<SHORT>(DRVLIB_GetWindowsVersion()));
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&dm, p.pddW.c_str()));
    EXPECT_EQ(StoredFormOf(dm.hConfig), jobForm);
}

INSTANTIATE_TEST_SUITE_P(Platforms, JobSideCacheTest, ::testing::Values(10, 4));

TEST_F(LoaderTest, DevmodesOfOneModelShareTheBlockAndAnotherModelReplacesIt) {
    TestPrinter a = InstallSample();
    TestPrinter b = InstallSmall();
    StoreCache(a, CacheAt::PrinterData, StoredForm(a));
    StoreCache(b, CacheAt::PrinterData, StoredForm(b));

    DRIVERDEVMODE a1 = Devmode(a, 10), a2 = Devmode(a, 10), b1 = Devmode(b, 10);
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&a1, a.pddW.c_str()));
    const HGLOBAL blockA = hCfg;
    // The second devmode of the model gets the same block without reading
    // the cache again: it is gone, and no path is given.
    RemoveCache(a, CacheAt::PrinterData);
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&a2, nullptr));
    EXPECT_EQ(a2.hConfig, blockA);

    // Another model frees the block and loads its own.
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&b1, b.pddW.c_str()));
    EXPECT_NE(hCfg, blockA);
    EXPECT_EQ(b1.hConfig, hCfg);
    EXPECT_EQ(ModelOf(hCfg), "T1");
    EXPECT_STREQ(CfgModel, "T1");
    EXPECT_EQ(GlobalLock(blockA), nullptr) << "the first model's block was freed";

    // Back to the first model: its cache is read again.
    StoreCache(a, CacheAt::PrinterData, StoredForm(a));
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&a1, a.pddW.c_str()));
    EXPECT_EQ(ModelOf(a1.hConfig), "Varno ColorLaser 9000");
    EXPECT_STREQ(CfgModel, "Varno ColorLaser 9000");

    DiscardDeviceInfo(&a1);
    ExpectNothingLoaded(a1);
}

TEST_F(LoaderTest, DirectLoadNeverHandsOutAnotherModelsBlock) {
    TestPrinter a = InstallSample();
    TestPrinter b = InstallSmall();
    StoreCache(a, CacheAt::File, StoredForm(a));

    DRIVERDEVMODE da = Devmode(a, 4), db = Devmode(b, 4);
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&da, a.pddW.c_str()));
    // The second model has no cache yet: its request fails and leaves no
    // block (nor a model name that could describe a later one).
    EXPECT_FALSE(vn::graph::LoadCfgInfo(&db, b.pddW.c_str()));
    ExpectNothingLoaded(db);

    // Once its cache exists, the device record's direct load finds it...
    StoreCache(b, CacheAt::File, StoredForm(b));
    ASSERT_TRUE(vn::graph::LoadCfgInfo(&db, b.pddW.c_str()));
    EXPECT_EQ(ModelOf(db.hConfig), "T1");
    // ...and a devmode of the first model does not get that block.
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&da, a.pddW.c_str()));
    EXPECT_EQ(ModelOf(da.hConfig), "Varno ColorLaser 9000");
    ASSERT_TRUE(vn::graph::LoadCfgInfo(&db, b.pddW.c_str()));
    EXPECT_EQ(ModelOf(db.hConfig), "T1");
}

TEST_F(LoaderTest, NothingLoadsWithoutAUsableCacheName) {
    TestPrinter p = InstallSample();
    StoreCache(p, CacheAt::File, StoredForm(p));
    DRIVERDEVMODE dm = Devmode(p, 4);
    dm.hConfig = 12345;  // a stale value from elsewhere is cleared
    // No path and no owner.
    EXPECT_FALSE(vn::graph::RetrieveDeviceInfo(&dm, nullptr));
    ExpectNothingLoaded(dm);
    // A path too short to make a cache file name of.
    EXPECT_FALSE(vn::graph::RetrieveDeviceInfo(&dm, u"ab"));
    ExpectNothingLoaded(dm);
    EXPECT_FALSE(vn::graph::RetrieveDeviceInfo(nullptr, p.pddW.c_str()));
}

TEST_F(LoaderTest, ABlockWithoutModelNameIsNotKept) {
    TestPrinter p = InstallSample();
    vn::test::WriteTextFile(p.pdd,
                            "*PDD-VNO: no product\n*PrinterLanguage: pcl5\n*Resolution 300dpi: \"3\"\n"
                            "*PageSize Letter/US Letter: \"2\"\n*PaperDimension Letter: \"612 792\"\n"
                            "*ImageableArea Letter: \"12 12 600 780\"\n*InputSlot Upper/Tray 1: 1\n");
    const std::vector<BYTE> cached = StoredForm(p);
    ASSERT_FALSE(cached.empty());
    StoreCache(p, CacheAt::PrinterData, cached);
    DRIVERDEVMODE dm = Devmode(p, 10);
    dm.szModelName[0] = 0;
    EXPECT_FALSE(vn::graph::RetrieveDeviceInfo(&dm, p.pddW.c_str()));
    ExpectNothingLoaded(dm);
}

TEST_F(LoaderTest, AModelNameFillingTheDevmodeFieldIsMatchedWithoutTerminator) {
    TestPrinter p = InstallSample();
    const std::string model(CCHMODELNAME, 'M');
    vn::test::WriteTextFile(p.pdd, "*PDD-VNO: long product\n*Product: \"" + model +
                                       "\"\n*PrinterLanguage: pcl5\n*Resolution 300dpi: \"3\"\n"
                                       "*PageSize Letter/US Letter: \"2\"\n*PaperDimension Letter: \"612 792\"\n"
                                       "*ImageableArea Letter: \"12 12 600 780\"\n*InputSlot Upper/Tray 1: 1\n");
    StoreCache(p, CacheAt::PrinterData, StoredForm(p));
    p.model = model;
    DRIVERDEVMODE dm = Devmode(p, 10), other = Devmode(p, 10);
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&dm, p.pddW.c_str()));
    EXPECT_TRUE(ValidCfgModel(&dm));
    const HGLOBAL first = hCfg;
    ASSERT_TRUE(vn::graph::RetrieveDeviceInfo(&other, nullptr));
    EXPECT_EQ(other.hConfig, first);
    // One character less is another model.
    other.szModelName[CCHMODELNAME - 1] = 0;
    EXPECT_FALSE(ValidCfgModel(&other));
}

// Corrupt caches: each is refused on both storage paths, with nothing left
// allocated.
struct Corruption {
    const char* name;
    std::function<void(std::vector<BYTE>&)> apply;
};

CfgSection& Sect(std::vector<BYTE>& v, int s) { return reinterpret_cast<CfgHeader*>(v.data())->sect[s]; }
size_t SectionOffset(std::vector<BYTE>& v, int s) {
    size_t off = kCfgHeaderSize;
    for (int i = 0; i < s; ++i) off += Sect(v, i).total;
    return off;
}

const Corruption kCorruptions[] = {
    {"Empty", [](std::vector<BYTE>& v) { v.clear(); }},
    {"OneByte", [](std::vector<BYTE>& v) { v.resize(1); }},
    {"HeaderShortByOne", [](std::vector<BYTE>& v) { v.resize(kCfgHeaderSize - 1); }},
    {"HeaderOnly", [](std::vector<BYTE>& v) { v.resize(kCfgHeaderSize); }},
    {"SectionsShortByOne", [](std::vector<BYTE>& v) { v.pop_back(); }},
    {"OtherVersion", [](std::vector<BYTE>& v) { reinterpret_cast<CfgHeader*>(v.data())->version = 32; }},
    {"TotalsWrapAround32Bits",
     [](std::vector<BYTE>& v) {
         // The 32-bit sum of the totals is unchanged; the real sum is 4 GiB
         // more than the bytes present.
         Sect(v, SECT_PAPER_NAMES).total += 0x80000000u;
         Sect(v, SECT_TRAY_NAMES).total += 0x80000000u;
     }},
    {"HugeTotalWithMatchingCount",
     [](std::vector<BYTE>& v) {
         CfgSection& s = Sect(v, SECT_PAPER_IDS);
         s.count = 0x40000000;
         s.entrySize = 4;
         s.total = 0;  // count x size wraps to 0 in 32 bits
     }},
    {"TotalDisagreesWithCount", [](std::vector<BYTE>& v) { Sect(v, SECT_PAPER_IDS).total += 2; }},
    {"NegativeCount", [](std::vector<BYTE>& v) { Sect(v, SECT_TRAY_IDS).count = -1; }},
    {"DefaultPastCount",
     [](std::vector<BYTE>& v) { Sect(v, SECT_PAPER_NAMES).defIndex = Sect(v, SECT_PAPER_NAMES).count; }},
    {"ModelWithoutTerminator",
     [](std::vector<BYTE>& v) {
         const size_t off = SectionOffset(v, SECT_MODEL);
         std::memset(v.data() + off, 'M', Sect(v, SECT_MODEL).total);
     }},
    {"Garbage",
     [](std::vector<BYTE>& v) {
         for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BYTE>(i * 131 + 7);
     }},
};

class CorruptCacheTest : public LoaderTest,
                         public ::testing::WithParamInterface<std::tuple<CacheAt, const Corruption*>> {};

TEST_P(CorruptCacheTest, IsRefusedCleanly) {
    const auto [where, corruption] = GetParam();
    SetWindowsVersion(where == CacheAt::PrinterData ? 10 : 4);
    TestPrinter p = InstallSample();
    std::vector<BYTE> bytes = StoredForm(p);
    ASSERT_GT(bytes.size(), kCfgHeaderSize);
    corruption->apply(bytes);
    StoreCache(p, where, bytes);

    DRIVERDEVMODE dm = Devmode(p, static_cast<SHORT>(DRVLIB_GetWindowsVersion()));
    EXPECT_FALSE(vn::graph::RetrieveDeviceInfo(&dm, p.pddW.c_str()));
    ExpectNothingLoaded(dm);
}

std::string CorruptionName(const ::testing::TestParamInfo<std::tuple<CacheAt, const Corruption*>>& info) {
    return std::string(std::get<0>(info.param) == CacheAt::PrinterData ? "PrinterData_" : "File_") +
           std::get<1>(info.param)->name;
}

std::vector<const Corruption*> AllCorruptions() {
    std::vector<const Corruption*> v;
    for (const Corruption& c : kCorruptions) v.push_back(&c);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Caches, CorruptCacheTest,
                         ::testing::Combine(::testing::Values(CacheAt::PrinterData, CacheAt::File),
                                            ::testing::ValuesIn(AllCorruptions())),
                         CorruptionName);

}  // namespace
