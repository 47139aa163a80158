// PDD "Environment" entries looked up through the devmode's configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devmode_util.h"
#include "records/devmode.h"
#include "vnplat/memory.h"

using namespace dmtest;

namespace {

// A wide text section as the configuration stores it: equally sized
// entries of (longest + 1) characters, NUL-padded.
std::vector<uint8_t> TextSection(const std::vector<std::u16string>& texts, DWORD* entrySize) {
    size_t longest = 0;
    for (const auto& t : texts) longest = std::max(longest, t.size());
    *entrySize = static_cast<DWORD>(2 * (longest + 1));
    std::vector<uint8_t> data(texts.size() * *entrySize, 0);
    for (size_t i = 0; i < texts.size(); ++i)
        std::memcpy(&data[i * *entrySize], texts[i].data(), 2 * texts[i].size());
    return data;
}

// A configuration block in memory: a 1364-byte header whose descriptors of
// sections 41 and 42 hold count, entry size, total and the data's handle.
class ConfigBlock {
public:
    ConfigBlock() { header_ = GlobalAlloc(GHND, 1364); }
    ~ConfigBlock() {
        for (HGLOBAL h : sections_) GlobalFree(h);
        GlobalFree(header_);
    }
    void SetSection(int section, const std::vector<std::u16string>& texts, LONG countOverride = -1,
                    size_t dataBytesOverride = SIZE_MAX) {
        DWORD entrySize = 0;
        std::vector<uint8_t> data = TextSection(texts, &entrySize);
        const size_t bytes = dataBytesOverride == SIZE_MAX ? data.size() : dataBytesOverride;
        HGLOBAL h = GlobalAlloc(GHND, bytes);
        auto* p = static_cast<uint8_t*>(GlobalLock(h));
        std::memcpy(p, data.data(), std::min(bytes, data.size()));
        GlobalUnlock(h);
        sections_.push_back(h);
        const LONG count = countOverride >= 0 ? countOverride : static_cast<LONG>(texts.size());
        const DWORD total = static_cast<DWORD>(count) * entrySize;
        auto* hdr = static_cast<uint8_t*>(GlobalLock(header_));
        uint8_t* desc = hdr + 92 + 24 * section;
        std::memcpy(desc + 0, &count, 4);
        std::memcpy(desc + 4, &entrySize, 4);
        std::memcpy(desc + 8, &total, 4);
        std::memcpy(desc + 16, &h, 4);
        GlobalUnlock(header_);
    }
    HGLOBAL handle() const { return header_; }

private:
    HGLOBAL header_;
    std::vector<HGLOBAL> sections_;
};

class EnvironmentEntries : public ::testing::Test {
protected:
    void SetUp() override {
        devmode_ = MakeDriverDevmode();
        Drv(devmode_)->hConfig = cfg_.handle();
    }
    // The value as a string, or "<none>"; the buffer is freed again.
    std::string Lookup(const char* key) {
        LPSTR v = GetEnvironmentEntry(Drv(devmode_), key);
        if (!v) return "<none>";
        HGLOBAL h = GlobalHandle(v);
        EXPECT_NE(h, 0u);
        const size_t size = GlobalSize(h);
        EXPECT_EQ(size, valueEntrySize_);
        std::string s(v, strnlen(v, size));
        EXPECT_LT(s.size(), size);  // terminated inside the buffer
        EXPECT_TRUE(FreeEnvironmentEntry(Drv(devmode_), v));
        return s;
    }
    void Standard() {
        cfg_.SetSection(41, {u"FontCacheSize", u"Mode", u"Grüße"});
        const std::vector<std::u16string> values = {u"2000", u"fast", u"Straße"};
        TextSection(values, &valueEntrySize_);
        cfg_.SetSection(42, values);
    }

    ConfigBlock cfg_;
    Bytes devmode_;
    DWORD valueEntrySize_ = 0;
};

TEST_F(EnvironmentEntries, FoundByExactName) {
    Standard();
    const size_t before = VnGlobalLiveCount();
    EXPECT_EQ(Lookup("FontCacheSize"), "2000");
    EXPECT_EQ(Lookup("Mode"), "fast");
    // Names and values are converted to the ANSI code page.
    EXPECT_EQ(Lookup("Gr\xfc\xdf" "e"), "Stra\xdf" "e");
    EXPECT_EQ(Lookup("fontcachesize"), "<none>");  // case-sensitive
    EXPECT_EQ(Lookup("FontCache"), "<none>");
    EXPECT_EQ(Lookup(""), "<none>");
    EXPECT_EQ(VnGlobalLiveCount(), before);
}

TEST_F(EnvironmentEntries, MissingConfigurationOrSections) {
    EXPECT_EQ(GetEnvironmentEntry(nullptr, "Mode"), nullptr);
    EXPECT_EQ(Lookup("Mode"), "<none>");  // neither section has entries
    cfg_.SetSection(41, {u"Mode"});
    EXPECT_EQ(Lookup("Mode"), "<none>");  // no values
    Drv(devmode_)->hConfig = 0;
    EXPECT_EQ(Lookup("Mode"), "<none>");
    EXPECT_FALSE(FreeEnvironmentEntry(Drv(devmode_), nullptr));
}

TEST_F(EnvironmentEntries, NameWithoutValueAtItsIndex) {
    cfg_.SetSection(41, {u"A", u"B"});
    const std::vector<std::u16string> values = {u"1"};
    TextSection(values, &valueEntrySize_);
    cfg_.SetSection(42, values);
    EXPECT_EQ(Lookup("A"), "1");
    EXPECT_EQ(Lookup("B"), "<none>");
}

TEST_F(EnvironmentEntries, SectionDataShorterThanItsDescriptorSays) {
    // Three names claimed, data for one: nothing past the data is read.
    cfg_.SetSection(41, {u"Alpha", u"Beta", u"Gamma"}, 3, 12);
    cfg_.SetSection(42, {u"1", u"2", u"3"});
    EXPECT_EQ(Lookup("Alpha"), "<none>");
    EXPECT_EQ(Lookup("Gamma"), "<none>");
}

TEST_F(EnvironmentEntries, EntriesWithoutTerminator) {
    // Entries filled to the last byte are bounded by the entry size.
    std::vector<uint8_t> names = {'K', 0, 'E', 0, 'Y', 0};
    std::vector<uint8_t> values = {'v', 0, 'a', 0, 'l', 0};
    ENVSECTION n{names.data(), 1, 6, names.size()};
    ENVSECTION v{values.data(), 1, 6, values.size()};
    LPSTR got = ENV_FindEnvironmentEntry(n, v, "KEY");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, strnlen(got, 6)), "val");
    FreeEnvironmentEntry(nullptr, got);
    EXPECT_EQ(ENV_FindEnvironmentEntry(n, v, "KE"), nullptr);
}

}  // namespace
