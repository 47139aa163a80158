// Devmodes taken in from outside: the stored copy read back, an
// application's devmode, a devmode received as record type 2. Their
// run-time fields read as cleared; nothing else changes; nothing is read or
// written past the bytes given.
#include <gtest/gtest.h>

#include <memory>

#include "devmode_util.h"
#include "records/devmode.h"
#include "vnplat/memory.h"

using namespace dmtest;

namespace {

struct Field {
    size_t at;
    size_t width;
};

// Every run-time field, the saved devmode at 476 among them, and the dialog
// result at 420, which belongs to the sheet that set it.
const Field kRunTime[] = {
    {236, 4}, {272, 1}, {274, 2}, {276, 2}, {280, 4}, {284, 4}, {288, 4}, {320, 4}, {328, 4},
    {336, 4}, {340, 1}, {364, 4}, {384, 4}, {388, 4}, {392, 4}, {412, 4}, {420, 4}, {476, 4},
};

bool IsRunTime(size_t offset) {
    for (const Field& f : kRunTime)
        if (offset >= f.at && offset < f.at + f.width) return true;
    return false;
}

// A driver devmode whose every byte is set: run-time fields hold what
// another process left there.
Bytes DirtyDevmode(size_t custom = 0) {
    Bytes b = MakeDriverDevmode(kModel, custom);
    for (size_t i = 0; i < b.size(); ++i) {
        if (i < 72 || i == 220 || i == 221 || (i >= 240 && i < 272) || (i >= 376 && i < 380)) continue;
        b[i] = static_cast<uint8_t>(0x40 + (i * 7) % 150 + 1);  // never 0
    }
    Put32(b, 224, 0x12345);  // printer handle
    return b;
}

void ExpectCleared(const uint8_t* got, const Bytes& original, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (IsRunTime(i))
            EXPECT_EQ(got[i], 0) << "run-time byte " << i;
        else
            EXPECT_EQ(got[i], original[i]) << "byte " << i;
    }
}

TEST(DevmodeImport, RunTimeFieldsReadAsCleared) {
    for (size_t custom : {0u, 40u}) {
        const Bytes src = DirtyDevmode(custom);
        const size_t before = VnGlobalLiveCount();
        DWORD block = 0;
        DRIVERDEVMODE* dm = ENV_ImportDevmode(src.data(), static_cast<DWORD>(src.size()), &block);
        ASSERT_NE(dm, nullptr);
        EXPECT_EQ(block, src.size());
        ExpectCleared(reinterpret_cast<const uint8_t*>(dm), src, src.size());
        // The printer handle is deliberately left; the saved devmode is not.
        EXPECT_EQ(dm->hPrinter, 0x12345u);
        EXPECT_EQ(dm->dwSavedDevmode, 0u);
        EXPECT_EQ(ENV_CustDataPointer(dm), nullptr);
        EXPECT_TRUE(ENV_ValidDevmode(&dm->dm, block, kModel, static_cast<DWORD>(src.size())));
        EXPECT_TRUE(ENV_FreeDevmode(dm));
        EXPECT_EQ(VnGlobalLiveCount(), before);
    }
}

TEST(DevmodeImport, RecordTypeTwoPayload) {
    // The record's type byte, then the devmode.
    const Bytes dm = DirtyDevmode(8);
    Bytes record(1 + dm.size());
    record[0] = 2;
    std::memcpy(&record[1], dm.data(), dm.size());
    DRIVERDEVMODE* got = ENV_ImportDevmode(record.data() + 1, static_cast<DWORD>(record.size() - 1));
    ASSERT_NE(got, nullptr);
    ExpectCleared(reinterpret_cast<const uint8_t*>(got), dm, dm.size());
    ENV_FreeDevmode(got);
}

TEST(DevmodeImport, ClearingInPlace) {
    const Bytes src = DirtyDevmode();
    Bytes b = src;
    EXPECT_TRUE(ClearReferences(Pub(b), static_cast<DWORD>(b.size())));
    ExpectCleared(b.data(), src, b.size());
    EXPECT_FALSE(ClearReferences(nullptr, 484));

    // A buffer too short for the private part is not written at all.
    std::unique_ptr<uint8_t[]> shortBuf(new uint8_t[220]);
    std::memcpy(shortBuf.get(), src.data(), 220);
    EXPECT_FALSE(ClearReferences(reinterpret_cast<DEVMODEW*>(shortBuf.get()), 220));
    EXPECT_EQ(std::memcmp(shortBuf.get(), src.data(), 220), 0);

    // Another driver's private part (size word not 484) is left as it is.
    Bytes foreign = src;
    Put16(foreign, 220, 0x0300);
    const Bytes keep = foreign;
    EXPECT_FALSE(ClearReferences(Pub(foreign), 484));
    EXPECT_EQ(foreign, keep);
}

TEST(DevmodeImport, ForeignAndShortDevmodesArePadded) {
    struct Shape {
        uint16_t size, extra;
    };
    for (Shape s : {Shape{220, 0}, Shape{212, 16}, Shape{188, 264}, Shape{72, 0}, Shape{220, 600}}) {
        SCOPED_TRACE(testing::Message() << s.size << "+" << s.extra);
        const size_t total = s.size + s.extra;
        std::unique_ptr<uint8_t[]> src(new uint8_t[total]);
        for (size_t i = 0; i < total; ++i) src[i] = static_cast<uint8_t>(i * 13 + 5);
        std::memcpy(&src[68], &s.size, 2);
        std::memcpy(&src[70], &s.extra, 2);
        if (total >= 222) src[220] = src[221] = 0x77;  // not the driver's size word
        DWORD block = 0;
        DRIVERDEVMODE* dm = ENV_ImportDevmode(src.get(), static_cast<DWORD>(total), &block);
        ASSERT_NE(dm, nullptr);
        EXPECT_EQ(block, std::max<size_t>(total, 484));
        const auto* got = reinterpret_cast<const uint8_t*>(dm);
        EXPECT_EQ(std::memcmp(got, src.get(), total), 0);  // carried whole
        for (size_t i = total; i < block; ++i) ASSERT_EQ(got[i], 0) << "padding " << i;
        EXPECT_FALSE(ENV_ValidDevmode(&dm->dm, block, kModel, static_cast<DWORD>(total)));
        EXPECT_TRUE(ENV_FreeDevmode(dm));
    }
}

TEST(DevmodeImport, RefusedWhenTheDevmodeRunsPastItsBytes) {
    struct Case {
        const char* name;
        size_t bytes;  // bytes given
        uint16_t size, extra;
    };
    const Case cases[] = {
        {"extra_past_end", 484, 220, 265},
        {"truncated_private", 300, 220, 264},
        {"public_only_claiming_private", 220, 220, 264},
        {"size_past_end", 200, 220, 0},
        {"size_fields_missing", 71, 220, 0},
        {"dmSize_below_size_fields", 484, 60, 264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes full = MakeDriverDevmode();
        Put16(full, 68, c.size);
        Put16(full, 70, c.extra);
        std::unique_ptr<uint8_t[]> src(new uint8_t[c.bytes]);
        std::memcpy(src.get(), full.data(), c.bytes);
        const size_t before = VnGlobalLiveCount();
        DWORD block = 123;
        EXPECT_EQ(ENV_ImportDevmode(src.get(), static_cast<DWORD>(c.bytes), &block), nullptr);
        EXPECT_EQ(block, 0u);
        EXPECT_EQ(VnGlobalLiveCount(), before);
    }
    EXPECT_EQ(ENV_ImportDevmode(nullptr, 484), nullptr);
}

TEST(DevmodeImport, CopyDoesNotTakeTheSourcesLongName) {
    // An application hands back a devmode that still names a live block
    // of this process: the copy must neither read nor free it.
    const std::u16string name = u"A printer with a name far longer than thirty-two";
    Bytes app = MakeDriverDevmode(kModel, 0, name);
    ASSERT_TRUE(ENV_AttachLongPrinterName(Drv(app), name.c_str()));
    const HGLOBAL block = Drv(app)->hLongPrinterName;

    DRIVERDEVMODE* dm = ENV_ImportDevmode(app.data(), static_cast<DWORD>(app.size()));
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->hLongPrinterName, 0u);
    EXPECT_EQ(ENV_PrinterName(dm), name.substr(0, 32));
    ENV_FreeDevmode(dm);
    EXPECT_EQ(GlobalSize(block), 2 * name.size() + 2);  // still alive
    EXPECT_EQ(ENV_LongPrinterName(Drv(app)), name);
    ENV_FreeLongPrinterName(Drv(app));
}

TEST(DevmodeImport, FreeingAForeignDevmodeLeavesOtherBlocksAlone) {
    // A foreign devmode whose bytes at 412 happen to hold a live handle.
    HGLOBAL other = GlobalAlloc(GHND, 16);
    ASSERT_NE(other, 0u);
    Bytes foreign = MakeDriverDevmode();
    Put16(foreign, 220, 0x0101);
    Put32(foreign, 412, other);
    DRIVERDEVMODE* dm = ENV_ImportDevmode(foreign.data(), static_cast<DWORD>(foreign.size()));
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->hLongPrinterName, other);  // not the driver's: carried untouched
    EXPECT_TRUE(ENV_FreeDevmode(dm));
    EXPECT_EQ(GlobalSize(other), 16u);
    GlobalFree(other);
}

}  // namespace
