#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/drvlib.h"
#include "fixture.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/storecommit.h"

namespace {

class PrinterDataTest : public vn::test::PrinterTest {
protected:
    // The identity of the file that holds a value: a rewrite replaces it
    // (the store writes a new file and renames it over the old one), so its
    // inode changes with every write.
    ino_t ValueFileId(const std::string& fileName) {
        struct stat st;
        std::string path = Root() + "/printers/Sample/data/" + fileName;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // The single value file the store holds (the tests write one value).
    std::string OnlyValueFile() {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(Root() + "/printers/Sample/data"))
            if (e.path().extension() == ".val") names.push_back(e.path().filename().string());
        return names.size() == 1 ? names[0] : std::string();
    }
    std::vector<BYTE> Stored(LPCWSTR name, DWORD* type) {
        DWORD size = 0;
        LPBYTE p = DRVLIB_GetPrinterData(printer_, name, type, &size);
        std::vector<BYTE> v(p, p + (p ? size : 0));
        DRVLIB_FreeBuffer(p);
        return v;
    }
};

TEST_F(PrinterDataTest, ReadGivesBytesTypeAndSize) {
    BYTE blob[] = {1, 2, 3, 0, 5};
    ASSERT_EQ(SetPrinterDataW(printer_, u"XFerArrays", REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
    size_t liveBefore = VnGlobalLiveCount();
    DWORD type = 99, size = 99;
    LPBYTE p = DRVLIB_GetPrinterData(printer_, u"xferarrays", &type, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, sizeof(blob));
    EXPECT_EQ(std::memcmp(p, blob, sizeof(blob)), 0);
    DRVLIB_FreeBuffer(p);
    // Both outputs may be left out.
    p = DRVLIB_GetPrinterData(printer_, u"XFerArrays", nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[4], 5);
    DRVLIB_FreeBuffer(p);
    EXPECT_EQ(VnGlobalLiveCount(), liveBefore);
}

TEST_F(PrinterDataTest, UnreadableValuesGiveNullAndClearedOutputs) {
    ASSERT_EQ(SetPrinterDataW(printer_, u"Empty", REG_SZ, nullptr, 0), ERROR_SUCCESS);
    struct Case {
        const char* what;
        HANDLE printer;
        LPCWSTR name;
    } cases[] = {
        {"no printer", 0, u"Model"},
        {"unknown printer", printer_ + 1000, u"Model"},
        {"no name", printer_, nullptr},
        {"empty name", printer_, u""},
        {"missing value", printer_, u"Model"},
        {"empty value", printer_, u"Empty"},
    };
    size_t liveBefore = VnGlobalLiveCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD type = 0xDEAD, size = 0xBEEF;
        EXPECT_EQ(DRVLIB_GetPrinterData(c.printer, c.name, &type, &size), nullptr);
        EXPECT_EQ(type, 0u);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(VnGlobalLiveCount(), liveBefore);
}

TEST_F(PrinterDataTest, SameValueIsWrittenOnce) {
    const char16_t model[] = u"Varno 9000";
    ASSERT_EQ(DRVLIB_SetPrinterData(printer_, u"Model", REG_SZ, model, sizeof(model)), ERROR_SUCCESS);
    std::string file = OnlyValueFile();
    ASSERT_FALSE(file.empty());
    ino_t first = ValueFileId(file);
    ASSERT_NE(first, 0u);
    ASSERT_EQ(DRVLIB_SetPrinterData(printer_, u"Model", REG_SZ, model, sizeof(model)), ERROR_SUCCESS);
    EXPECT_EQ(ValueFileId(file), first) << "an equal value was written again";
}

// In a store commit an equal value is still written: the commit's files go
// together, and the value read as equal may be replaced by another writer
// before the commit takes effect. Here that writer changes it in between, and
// the commit's value is the one that stays.
TEST_F(PrinterDataTest, SameValueInACommitGoesWithTheCommit) {
    const char16_t model[] = u"Varno 9000", other[] = u"Varno 1000";
    ASSERT_EQ(DRVLIB_SetPrinterData(printer_, u"Model", REG_SZ, model, sizeof(model)), ERROR_SUCCESS);
    VnBeginStoreCommit();
    ASSERT_EQ(DRVLIB_SetPrinterData(printer_, u"Model", REG_SZ, model, sizeof(model)), ERROR_SUCCESS);
    std::thread([&] {
        EXPECT_EQ(DRVLIB_SetPrinterData(printer_, u"Model", REG_SZ, other, sizeof(other)), ERROR_SUCCESS);
    }).join();
    ASSERT_TRUE(VnEndStoreCommit(TRUE));
    DWORD type = 0;
    const std::vector<BYTE> stored = Stored(u"Model", &type);
    EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<const BYTE*>(model), reinterpret_cast<const BYTE*>(model) + sizeof(model)),
              stored);
}

// Each change of type, size or bytes makes a write; the value read back is
// the new one.
TEST_F(PrinterDataTest, ChangedTypeSizeOrBytesIsWritten) {
    std::vector<BYTE> small = {'a', 0, 'b', 0, 0, 0};
    std::vector<BYTE> large(300);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 7);
    std::vector<BYTE> largeChanged = large;
    largeChanged[299] ^= 1;
    struct Step {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
        bool written;
    } steps[] = {
        {"first write", REG_SZ, small, true},
        {"same again", REG_SZ, small, false},
        {"same bytes as REG_EXPAND_SZ", REG_EXPAND_SZ, small, true},
        {"same bytes as REG_SZ again", REG_SZ, small, true},
        {"one byte shorter", REG_SZ, std::vector<BYTE>(small.begin(), small.end() - 1), true},
        {"last byte changed", REG_SZ, {'a', 0, 'b', 0, 0, 1}, true},
        {"large value", REG_BINARY, large, true},
        {"large value again", REG_BINARY, large, false},
        {"large value, last byte changed", REG_BINARY, largeChanged, true},
        {"empty value", REG_BINARY, {}, true},
        {"empty value again", REG_BINARY, {}, false},
    };
    ino_t last = 0;
    std::string file;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(DRVLIB_SetPrinterData(printer_, u"Model", s.type, s.bytes.data(),
                                        static_cast<DWORD>(s.bytes.size())),
                  ERROR_SUCCESS);
        if (file.empty()) file = OnlyValueFile();
        ino_t now = ValueFileId(file);
        ASSERT_NE(now, 0u);
        EXPECT_EQ(now != last, s.written);
        last = now;
        DWORD type = 0, size = 0;
        std::vector<BYTE> stored(64 + s.bytes.size());
        ASSERT_EQ(GetPrinterDataW(printer_, u"Model", &type, stored.data(), static_cast<DWORD>(stored.size()), &size),
                  ERROR_SUCCESS);
        stored.resize(size);
        EXPECT_EQ(type, s.type);
        EXPECT_EQ(stored, s.bytes);
    }
}

TEST_F(PrinterDataTest, SpoolerErrorIsPassedOn) {
    BYTE b = 1;
    EXPECT_EQ(DRVLIB_SetPrinterData(printer_ + 1000, u"Model", REG_BINARY, &b, 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(NTSetPrinterData(printer_, u"", REG_BINARY, &b, 1), ERROR_INVALID_PARAMETER);
    // Bytes missing for a non-empty value: refused, not read.
    EXPECT_EQ(NTSetPrinterData(printer_, u"Model", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
}

}  // namespace
