// The configuration cache on both storage paths: printer data (platform code
// 10) and the file beside the PDD (platform code 4).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "config/cfgcache.h"
#include "config/drvlib.h"
#include "support/machine_root.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleModel = "Varno ColorLaser 9000";
const DWORD kOldTime = 1000000000;  // 2001

// Offset in a stored form of a section's descriptor field and of its data.
size_t DescAt(int section, size_t field) { return offsetof(CfgHeader, sect) + sizeof(CfgSection) * section + field; }
DWORD GetDword(const std::vector<BYTE>& b, size_t at) {
    DWORD v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void PutDword(std::vector<BYTE>& b, size_t at, DWORD v) { std::memcpy(b.data() + at, &v, 4); }
size_t DataAt(const std::vector<BYTE>& b, int section) {
    size_t at = kCfgHeaderSize;
    for (int s = 0; s < section; ++s) at += GetDword(b, DescAt(s, offsetof(CfgSection, total)));
    return at;
}

FILETIME ToFileTime(long long unixSeconds) {
    unsigned long long t = static_cast<unsigned long long>(unixSeconds) * 10000000ull + 116444736000000000ull;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}
long long MTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}
std::vector<BYTE> FileBytes(const std::string& path) {
    std::vector<BYTE> v;
    vn::ReadFileBounded(path, 1u << 26, v);
    return v;
}
void PutFile(const std::string& path, const std::vector<BYTE>& bytes) {
    HANDLE f = CreateFileW(vn::FromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(bytes.empty() || WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    CloseHandle(f);
}

// Storage path under test: the platform code and whether the cache sits in
// printer data.
struct Storage {
    int winver;
    bool registry;
};

class CacheTest : public vn::test::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        Install("VNCL9000.PDD", std::string(VN_SAMPLES) + "/VNCL9000.PDD");
        fs::copy_file(std::string(VN_SAMPLES) + "/VNCL9000.INC", Root() + "/drivers/VNCL9000.INC",
                      fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        FreeBlocks();
        if (printer_) ClosePrinter(printer_);
        MachineRootTest::TearDown();
    }
    // Installs the printer "Cache" with a copy of the PDD as its data file.
    void Install(const std::string& name, const std::string& source) {
        fs::create_directories(Root() + "/drivers");
        pdd_ = Root() + "/drivers/" + name;
        fs::copy_file(source, pdd_, fs::copy_options::overwrite_existing);
        if (printer_) ClosePrinter(printer_);
        printer_ = 0;
        ASSERT_TRUE(VnAddPrinter(u"Cache", u"Varno Colour", u"Varnograph.DLL", vn::FromUtf8(pdd_).c_str(),
                                 u"Varnoface.DLL", nullptr));
        ASSERT_TRUE(OpenPrinterW(u"Cache", &printer_, nullptr));
    }
    std::string CacheFile() const {
        WCHAR out[kCfgPathMax];
        return MakeCfgBinaryName(vn::FromUtf8(pdd_).c_str(), out, kCfgPathMax, 1) ? vn::ToUtf8(out) : "";
    }

    // One request through the cache: a fresh block filled with the state.
    HGLOBAL Load(BYTE& state) {
        HGLOBAL h = CFG_NewBlock();
        EXPECT_NE(h, 0u);
        DDIReadCfgFile(h, printer_, nullptr, &state);
        blocks_.push_back(h);
        return h;
    }
    void FreeBlocks() {
        for (HGLOBAL h : blocks_) CFG_FreeBlock(h);
        blocks_.clear();
    }
    // The model name (section 13) of a block, empty when it has none.
    static std::string Model(HGLOBAL h) {
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        std::string m;
        if (BYTE* p = CFG_LockSection(hdr, SECT_MODEL)) {
            m.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), hdr->sect[SECT_MODEL].entrySize));
            CFG_UnlockSection(hdr, SECT_MODEL);
        }
        GlobalUnlock(h);
        return m;
    }
    static std::vector<BYTE> StoredForm(HGLOBAL h) {
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        std::vector<BYTE> v;
        EXPECT_TRUE(CFG_WriteStoredForm(hdr, v));
        GlobalUnlock(h);
        return v;
    }
    static bool HasSections(HGLOBAL h) {
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        bool any = false;
        for (const CfgSection& s : hdr->sect) any = any || s.hData != 0;
        GlobalUnlock(h);
        return any;
    }

    std::vector<BYTE> Value(LPCWSTR name, DWORD* type = nullptr) {
        DWORD size = 0;
        LPBYTE p = DRVLIB_GetPrinterData(printer_, name, type, &size);
        std::vector<BYTE> v(p, p + (p ? size : 0));
        DRVLIB_FreeBuffer(p);
        return v;
    }
    long long BddTime() {
        std::vector<BYTE> v = Value(VN_BDD_TIME_VALUE);
        return v.size() == 4 ? GetDword(v, 0) : -1;
    }
    // The cache of the path under test, and writing one in its place.
    std::vector<BYTE> Cache(bool registry) { return registry ? Value(VN_BDD_DATA_VALUE) : FileBytes(CacheFile()); }
    void PutCache(bool registry, const std::vector<BYTE>& bytes, DWORD type = REG_BINARY) {
        if (registry)
            ASSERT_EQ(SetPrinterDataW(printer_, VN_BDD_DATA_VALUE, type, const_cast<BYTE*>(bytes.data()), DWORD(bytes.size())),
                      ERROR_SUCCESS);
        else
            PutFile(CacheFile(), bytes);
    }
    void SetPddTime(long long unixSeconds) { SetTime(pdd_, unixSeconds); }
    static void SetTime(const std::string& path, long long unixSeconds) {
        HANDLE f = CreateFileW(vn::FromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        FILETIME t = ToFileTime(unixSeconds);
        ASSERT_TRUE(SetFileTime(f, nullptr, &t, &t));
        CloseHandle(f);
        ASSERT_EQ(MTime(path), unixSeconds);
    }
    // The sample's paper file, which its PDD includes.
    std::string Inc() const { return Root() + "/drivers/VNCL9000.INC"; }
    // The time the cache was stored at.
    long long CacheTime(bool registry) { return registry ? BddTime() : MTime(CacheFile()); }

    HANDLE printer_ = 0;
    std::string pdd_;
    std::vector<HGLOBAL> blocks_;
};

class CachePathTest : public CacheTest, public ::testing::WithParamInterface<Storage> {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        SetWindowsVersion(GetParam().winver);
    }
    bool Reg() const { return GetParam().registry; }
    // A first request that parses and stores, then a PDD older than the
    // cache: the good stored form.
    std::vector<BYTE> Prime() {
        BYTE state = 0;
        EXPECT_EQ(Model(Load(state)), kSampleModel);
        SetPddTime(std::time(nullptr) - 1000);
        SetTime(Inc(), std::time(nullptr) - 1000);
        return Cache(Reg());
    }
    // The include list stored beside the cache.
    std::vector<BYTE> IncludeList() {
        return Reg() ? Value(VN_BDD_INCLUDES_VALUE) : FileBytes(CacheFile() + kCfgIncludeListSuffix);
    }
    void PutIncludeList(const std::vector<BYTE>& bytes) {
        if (Reg())
            ASSERT_EQ(SetPrinterDataW(printer_, VN_BDD_INCLUDES_VALUE, REG_MULTI_SZ, const_cast<BYTE*>(bytes.data()),
                                      DWORD(bytes.size())),
                      ERROR_SUCCESS);
        else
            PutFile(CacheFile() + kCfgIncludeListSuffix, bytes);
    }
    // The stored form with its model text changed in a way the reader
    // accepts ("Varno" -> "Cache"), so a block that comes back with it was
    // read from the cache and not parsed.
    static std::vector<BYTE> Marked(std::vector<BYTE> b) {
        std::memcpy(b.data() + DataAt(b, SECT_MODEL), "Cache", 5);
        return b;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, CachePathTest,
                         ::testing::Values(Storage{10, true}, Storage{4, false}),
                         [](const auto& info) { return info.param.registry ? "PrinterData" : "File"; });

TEST_P(CachePathTest, FirstRequestParsesStoresAndSetsTheBit) {
    BYTE state = 0x81;
    const long long before = std::time(nullptr);
    HGLOBAL h = Load(state);
    const long long after = std::time(nullptr);
    EXPECT_EQ(Model(h), kSampleModel);
    EXPECT_EQ(state, 0x83);  // only the bit with value 2 is added

    const std::vector<BYTE> stored = Cache(Reg());
    EXPECT_EQ(stored, StoredForm(h));
    ASSERT_GE(stored.size(), kCfgHeaderSize);
    WORD version = 0;
    std::memcpy(&version, stored.data() + 4, 2);
    EXPECT_EQ(version, 33);
    if (Reg()) {
        DWORD type = 0;
        Value(VN_BDD_DATA_VALUE, &type);
        EXPECT_EQ(type, REG_BINARY);
        Value(VN_BDD_TIME_VALUE, &type);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_GE(BddTime(), before);
        EXPECT_LE(BddTime(), after);
        EXPECT_FALSE(fs::exists(CacheFile()));
    } else {
        EXPECT_TRUE(Value(VN_BDD_DATA_VALUE).empty());
        EXPECT_TRUE(Value(VN_BDD_TIME_VALUE).empty());
        EXPECT_EQ(CacheFile(), Root() + "/drivers/VNCL9000.bdd");
    }
}

TEST_P(CachePathTest, CurrentCacheIsReadWithoutParsing) {
    const std::vector<BYTE> good = Prime();
    PutCache(Reg(), Marked(good));
    if (!Reg()) SetPddTime(std::time(nullptr) - 1000);
    // The PDD no longer parses: only the cache can fill the block.
    const std::vector<BYTE> pddBytes = FileBytes(pdd_);
    vn::test::WriteTextFile(pdd_, "not a PDD\n");
    SetPddTime(std::time(nullptr) - 1000);
    BYTE state = kCfgCacheChecked;
    EXPECT_EQ(Model(Load(state)), "Cache ColorLaser 9000");
    EXPECT_EQ(state, kCfgCacheChecked);
    EXPECT_EQ(Cache(Reg()), Marked(good));  // the cache is not rewritten

    // Without the bit the PDD is parsed even though the cache is current; a
    // parse that fails fills nothing, stores nothing and leaves the state.
    state = 0x40;
    HGLOBAL h = Load(state);
    EXPECT_FALSE(HasSections(h));
    EXPECT_EQ(state, 0x40);
    EXPECT_EQ(Cache(Reg()), Marked(good));
    // With the PDD back, a request without the bit parses and rewrites.
    PutFile(pdd_, pddBytes);
    SetPddTime(std::time(nullptr) - 1000);
    EXPECT_EQ(Model(Load(state)), kSampleModel);
    EXPECT_EQ(state, 0x40 | kCfgCacheChecked);
    EXPECT_EQ(Cache(Reg()), good);
    // A missing state byte never trusts the cache.
    PutCache(Reg(), Marked(good));
    HGLOBAL n = CFG_NewBlock();
    DDIReadCfgFile(n, printer_, nullptr, nullptr);
    blocks_.push_back(n);
    EXPECT_EQ(Model(n), kSampleModel);
}

TEST_P(CachePathTest, PddNotStrictlyOlderThanTheCacheIsReparsed) {
    const std::vector<BYTE> good = Prime();
    for (long long offset : {0LL, 1LL, 5000LL}) {  // equal time, one second later, much later
        PutCache(Reg(), Marked(good));
        const long long cacheTime = CacheTime(Reg());
        ASSERT_GT(cacheTime, 0);
        SetPddTime(cacheTime + offset);
        BYTE state = kCfgCacheChecked;
        EXPECT_EQ(Model(Load(state)), kSampleModel) << offset;
        EXPECT_EQ(Cache(Reg()), good) << offset;
        if (Reg()) {
            EXPECT_GE(BddTime(), cacheTime);
        }
        // One second older than the cache: current again.
        PutCache(Reg(), Marked(good));
        SetPddTime(CacheTime(Reg()) - 1);
        EXPECT_EQ(Model(Load(state)), "Cache ColorLaser 9000") << offset;
    }
}

// The cache is current only while every file the PDD includes is strictly
// older than it, too; the list of those files is stored with the cache, and
// a cache without a readable list, or whose list names a file that is gone,
// is stale.
TEST_P(CachePathTest, IncludedFilesNotStrictlyOlderThanTheCacheAreReparsed) {
    const std::vector<BYTE> good = Prime();
    std::vector<std::u16string> names;
    const std::vector<BYTE> list = IncludeList();
    ASSERT_TRUE(CFG_ReadIncludeList(list.data(), list.size(), &names));
    EXPECT_EQ(names, std::vector<std::u16string>({vn::FromUtf8(Inc())}));
    if (Reg()) {
        DWORD type = 0;
        Value(VN_BDD_INCLUDES_VALUE, &type);
        EXPECT_EQ(type, REG_MULTI_SZ);
    }
    auto current = [&]() {
        BYTE state = kCfgCacheChecked;
        const std::string model = Model(Load(state));
        EXPECT_TRUE(model == "Cache ColorLaser 9000" || model == kSampleModel) << model;
        return model != kSampleModel;
    };
    struct Case {
        const char* what;
        std::function<void(long long cacheTime)> edit;
        bool current;
    };
    const Case cases[] = {
        {"one second older", [&](long long t) { SetTime(Inc(), t - 1); }, true},
        {"as old as the cache", [&](long long t) { SetTime(Inc(), t); }, false},
        {"newer", [&](long long t) { SetTime(Inc(), t + 100); }, false},
        {"no list", [&](long long) {
             if (Reg()) DeletePrinterDataW(printer_, VN_BDD_INCLUDES_VALUE);
             else fs::remove(CacheFile() + kCfgIncludeListSuffix);
         }, false},
        {"a list that is not one", [&](long long) { PutIncludeList({'x', 0, 'y'}); }, false},
        {"a listed file that is gone",
         [&](long long) { PutIncludeList(CFG_IncludeListBytes({vn::FromUtf8(Inc()), u"/no/such/file.inc"})); },
         false},
        {"an empty list", [&](long long) { PutIncludeList(CFG_IncludeListBytes({})); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutCache(Reg(), Marked(good));
        PutIncludeList(list);
        const long long cacheTime = CacheTime(Reg());
        SetPddTime(cacheTime - 1);
        SetTime(Inc(), cacheTime - 1);
        c.edit(cacheTime);
        EXPECT_EQ(current(), c.current);
        if (!c.current) {
            // Rebuilt: the cache and its list are stored again.
            EXPECT_EQ(Cache(Reg()), good);
            EXPECT_EQ(IncludeList(), list);
        }
    }
}

TEST(IncludeList, StoredFormIsReadBackOrRefused) {
    auto bytes = [](const std::u16string& chars) {
        std::vector<BYTE> b;
        for (char16_t c : chars) {
            b.push_back(static_cast<BYTE>(c & 0xFF));
            b.push_back(static_cast<BYTE>(c >> 8));
        }
        return b;
    };
    using Names = std::vector<std::u16string>;
    struct Row {
        const char* what;
        std::vector<BYTE> data;
        bool ok;
        Names names;
    };
    const std::u16string longest(kCfgIncludeNameMax, u'n');
    const Row rows[] = {
        {"no names", bytes(std::u16string(1, u'\0')), true, {}},
        {"one name", bytes(std::u16string(u"/a.inc\0\0", 8)), true, {u"/a.inc"}},
        {"two names", bytes(std::u16string(u"a\0\u00e9b\0\0", 6)), true, {u"a", u"\u00e9b"}},
        {"the longest name", bytes(longest + std::u16string(2, u'\0')), true, {longest}},
        {"a name too long", bytes(longest + u"n" + std::u16string(2, u'\0')), false, {}},
        {"nothing", {}, false, {}},
        {"odd size", {0, 0, 0}, false, {}},
        {"no final NUL", bytes(u"a"), false, {}},
        {"a name without the closing NUL", bytes(std::u16string(u"a\0", 2)), false, {}},
        {"an empty name first", bytes(std::u16string(2, u'\0')), false, {}},
        {"an empty name inside", bytes(std::u16string(u"a\0\0b\0\0", 6)), false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Names names = {u"left over"};
        EXPECT_EQ(CFG_ReadIncludeList(r.data.data(), r.data.size(), &names), r.ok);
        EXPECT_EQ(names, r.names);
        if (r.ok) {
            EXPECT_EQ(CFG_IncludeListBytes(names), r.data);
        }
    }
    // More names than a parse follows.
    Names many(kPddMaxIncludes + 1, u"f");
    const std::vector<BYTE> b = CFG_IncludeListBytes(many);
    Names names;
    EXPECT_FALSE(CFG_ReadIncludeList(b.data(), b.size(), &names));
    many.pop_back();
    const std::vector<BYTE> fits = CFG_IncludeListBytes(many);
    EXPECT_TRUE(CFG_ReadIncludeList(fits.data(), fits.size(), &names));
    EXPECT_EQ(names, many);
}

TEST_P(CachePathTest, BadCachesAreRejectedAndRebuilt) {
    const std::vector<BYTE> good = Prime();
    ASSERT_GT(good.size(), kCfgHeaderSize);
    FreeBlocks();
    const size_t live = VnGlobalLiveCount();
    using Edit = std::function<void(std::vector<BYTE>&)>;
    const size_t modelTotal = DescAt(SECT_MODEL, offsetof(CfgSection, total));
    struct Case {
        const char* what;
        Edit edit;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"half a header", [](auto& b) { b.resize(kCfgHeaderSize / 2); }},
        {"header only", [](auto& b) { b.resize(kCfgHeaderSize); }},
        {"one byte short", [](auto& b) { b.pop_back(); }},
        {"older version 32", [](auto& b) { b[4] = 32; }},
        {"version 8", [](auto& b) { b[4] = 8; }},
        {"newer version 34", [](auto& b) { b[4] = 34; }},
        {"total not count x size", [&](auto& b) { PutDword(b, modelTotal, GetDword(b, modelTotal) + 1); }},
        {"total beyond the bytes", [&](auto& b) {
             PutDword(b, DescAt(SECT_MODEL, offsetof(CfgSection, entrySize)), 0x100000);
             PutDword(b, modelTotal, 0x100000);
         }},
        {"negative count", [&](auto& b) { PutDword(b, DescAt(SECT_PAPER_NAMES, 0), 0xFFFFFFFF); }},
        {"default outside the list", [&](auto& b) {
             PutDword(b, DescAt(SECT_TRAY_NAMES, offsetof(CfgSection, defIndex)),
                      GetDword(b, DescAt(SECT_TRAY_NAMES, 0)));
         }},
        {"custom paper outside the list", [&](auto& b) {
             PutDword(b, offsetof(CfgHeader, custIndex), GetDword(b, DescAt(SECT_PAPER_NAMES, 0)));
         }},
        {"alias below -1", [&](auto& b) { PutDword(b, offsetof(CfgHeader, aliasIndex), DWORD(-2)); }},
        {"unterminated model", [&](auto& b) {
             const size_t at = DataAt(b, SECT_MODEL);
             std::memset(b.data() + at, 'X', GetDword(b, modelTotal));
         }},
        {"unterminated wide name", [&](auto& b) {
             const size_t at = DataAt(b, SECT_PAPER_NAMES) + GetDword(b, DescAt(SECT_PAPER_NAMES, 4)) - 2;
             b[at] = 'X';
         }},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bad = good;
        c.edit(bad);
        PutCache(Reg(), bad);
        SetPddTime(std::time(nullptr) - 1000);
        BYTE state = kCfgCacheChecked;
        HGLOBAL h = Load(state);
        EXPECT_EQ(Model(h), kSampleModel) << c.what;
        // A cache that had been accepted would not have been rewritten.
        EXPECT_EQ(Cache(Reg()), good) << c.what;
        FreeBlocks();
        EXPECT_EQ(VnGlobalLiveCount(), live) << c.what;
    }
    if (Reg()) {  // a value of another type is not the cache
        PutCache(true, Marked(good), REG_SZ);
        SetPddTime(std::time(nullptr) - 1000);
        BYTE state = kCfgCacheChecked;
        EXPECT_EQ(Model(Load(state)), kSampleModel);
        DWORD type = 0;
        EXPECT_EQ(Value(VN_BDD_DATA_VALUE, &type), good);
        EXPECT_EQ(type, REG_BINARY);
    }
}

TEST_P(CachePathTest, NoPrinterOrPathFillsNothing) {
    BYTE state = kCfgCacheChecked;
    HGLOBAL h = CFG_NewBlock();
    blocks_.push_back(h);
    EXPECT_FALSE(Reg() ? BDD_ReadRegistry(h, 0, nullptr, &state) : BDD_ReadFile(h, 0, nullptr, &state));
    EXPECT_FALSE(HasSections(h));
    EXPECT_EQ(state, kCfgCacheChecked);
    EXPECT_FALSE(Reg() ? BDD_ReadRegistry(0, printer_, nullptr, &state) : BDD_ReadFile(0, printer_, nullptr, &state));
    // A PDD that is missing parses to nothing and stores nothing.
    fs::remove(pdd_);
    state = 0;
    h = Load(state);
    EXPECT_FALSE(HasSections(h));
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(Cache(Reg()).empty());
}

// A rebuild that gives the same bytes leaves "BDD_Data" as it is (the store
// writes a value as a new file renamed over the old one, so an unchanged
// file identity means no write) and only renews "BDD_Time".
TEST_F(CacheTest, RebuildWithSameBytesRenewsOnlyTheTime) {
    SetWindowsVersion(10);
    BYTE state = 0;
    ASSERT_EQ(Model(Load(state)), kSampleModel);
    auto dataFile = [&]() -> std::pair<std::string, ino_t> {
        for (auto& e : fs::directory_iterator(Root() + "/printers/Cache/data")) {
            struct stat st;
            if (e.path().extension() == ".val" && stat(e.path().c_str(), &st) == 0 && st.st_size > 1364)
                return {e.path().string(), st.st_ino};
        }
        return {"", 0};
    };
    const auto before = dataFile();
    ASSERT_NE(before.second, 0u);
    ASSERT_TRUE(SetPrinterDataW(printer_, VN_BDD_TIME_VALUE, REG_DWORD,
                                reinterpret_cast<LPBYTE>(const_cast<DWORD*>(&kOldTime)), 4) == ERROR_SUCCESS);
    SetPddTime(kOldTime + 10);  // newer than the cache: stale
    EXPECT_EQ(Model(Load(state)), kSampleModel);
    EXPECT_GE(BddTime(), std::time(nullptr) - 5);
    EXPECT_EQ(dataFile(), before);
}

// A PDD whose name already ends in "bdd" keeps its bytes: its cache is the
// name with ".bdd" appended.
TEST_F(CacheTest, BddNamedPddIsNeverOverwritten) {
    SetWindowsVersion(4);
    for (const char* name : {"SMALL.BDD", "small.bdd", "small.BdD"}) {
        Install(name, std::string(VN_FIXTURES) + "/small.pdd");
        const std::vector<BYTE> pddBytes = FileBytes(pdd_);
        BYTE state = 0;
        HGLOBAL h = Load(state);
        EXPECT_EQ(Model(h), "T1") << name;
        EXPECT_EQ(FileBytes(pdd_), pddBytes) << name;
        EXPECT_EQ(CacheFile(), pdd_ + ".bdd");
        EXPECT_EQ(FileBytes(pdd_ + ".bdd"), StoredForm(h)) << name;
        // The cache is used on the next request.
        SetPddTime(std::time(nullptr) - 1000);
        std::vector<BYTE> marked = FileBytes(CacheFile());
        marked[DataAt(marked, SECT_MODEL)] = 'X';
        PutFile(CacheFile(), marked);
        EXPECT_EQ(Model(Load(state)), "X1") << name;
        EXPECT_EQ(FileBytes(pdd_), pddBytes) << name;
        FreeBlocks();
        fs::remove(pdd_ + ".bdd");
    }
}

// The cache name of "X.PDD" is "X.bdd": when that is another printer's PDD
// (or any file that is not a cache) it is left alone.
TEST_F(CacheTest, FileThatIsNotACacheIsNeverReplaced) {
    SetWindowsVersion(4);
    const std::string other = Root() + "/drivers/VNCL9000.bdd";
    fs::copy_file(std::string(VN_FIXTURES) + "/small.pdd", other);
    const std::vector<BYTE> otherBytes = FileBytes(other);
    BYTE state = kCfgCacheChecked;
    EXPECT_EQ(Model(Load(state)), kSampleModel);
    EXPECT_EQ(state, kCfgCacheChecked);
    EXPECT_EQ(FileBytes(other), otherBytes);
    SetPddTime(std::time(nullptr) - 1000);
    EXPECT_EQ(Model(Load(state)), kSampleModel);  // parsed: the file is no cache
    EXPECT_EQ(FileBytes(other), otherBytes);
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(blocks_.back()));
    EXPECT_FALSE(WriteCfgBinary(hdr, other.c_str()));
    EXPECT_FALSE(WriteCfgBinary(hdr, ""));
    GlobalUnlock(blocks_.back());
    EXPECT_EQ(FileBytes(other), otherBytes);
    // A read-only cache is not replaced either; a missing one is created.
    fs::remove(other);
    EXPECT_EQ(Model(Load(state)), kSampleModel);
    const std::vector<BYTE> good = FileBytes(other);
    ASSERT_GT(good.size(), kCfgHeaderSize);
    std::vector<BYTE> bad = good;
    bad.pop_back();
    PutFile(other, bad);
    ASSERT_TRUE(SetFileAttributesW(vn::FromUtf8(other).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Model(Load(state)), kSampleModel);
    EXPECT_EQ(FileBytes(other), bad);
    ASSERT_TRUE(SetFileAttributesW(vn::FromUtf8(other).c_str(), FILE_ATTRIBUTE_NORMAL));
}

// A path that the ANSI code page cannot hold gets no cache file (a '?' in
// its place would name another file); the PDD is parsed on every request.
TEST_F(CacheTest, PathOutsideTheAnsiCodePageIsParsedEveryTime) {
    SetWindowsVersion(4);
    Install("\xce\xa9mega.pdd", std::string(VN_FIXTURES) + "/small.pdd");  // U+03A9
    for (int i = 0; i < 2; ++i) {
        BYTE state = kCfgCacheChecked;
        EXPECT_EQ(Model(Load(state)), "T1");
    }
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(Root() + "/drivers")) names.push_back(e.path().filename().string());
    for (const std::string& n : names) EXPECT_EQ(n.find(".bdd"), std::string::npos) << n;
    FreeBlocks();
}

TEST(MakeCfgBinaryName, Table) {
    struct Row {
        const char16_t* path;
        DWORD capacity;
        int type;
        const char16_t* expect;  // NULL: fails
    } rows[] = {
        {u"/p/VNCL9000.PDD", 260, 1, u"/p/VNCL9000.bdd"},
        {u"/p/a.pdd", 9, 1, u"/p/a.bdd"},  // exactly fits with its terminator
        {u"/p/a.pdd", 8, 1, nullptr},
        {u"pdd", 4, 1, u"bdd"},
        {u"ab", 260, 1, nullptr},
        {u"", 260, 1, nullptr},
        {u"/p/a.pdd", 260, 0, nullptr},
        {u"/p/a.pdd", 260, 2, nullptr},
        {u"/p/a.bdd", 260, 1, u"/p/a.bdd.bdd"},
        {u"/p/a.BDD", 13, 1, u"/p/a.BDD.bdd"},
        {u"/p/a.bDd", 12, 1, nullptr},
        {u"bdd", 8, 1, u"bdd.bdd"},
        {u"/p/a.bdx", 260, 1, u"/p/a.bdd"},
        {u"/p/abdd", 260, 1, u"/p/abdd.bdd"},
    };
    for (const Row& r : rows) {
        WCHAR out[300];
        out[0] = u'?';
        BOOL ok = MakeCfgBinaryName(r.path, out, r.capacity, r.type);
        const std::string what = vn::ToUtf8(r.path) + " cap " + std::to_string(r.capacity);
        if (r.expect) {
            EXPECT_TRUE(ok) << what;
            EXPECT_EQ(std::u16string(out), r.expect) << what;
        } else {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(out[0], 0) << what;
        }
        if (ok) {
            EXPECT_NE(lstrcmpiW(out, r.path), 0) << what;
        }
    }
    WCHAR out[4] = u"x";
    EXPECT_FALSE(MakeCfgBinaryName(nullptr, out, 4, 1));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(MakeCfgBinaryName(u"/a.pdd", nullptr, 10, 1));
}

}  // namespace
