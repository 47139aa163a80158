// The import table binds the job library's own exports; an entry that is
// missing behaves as a failing call.
#include <gtest/gtest.h>

#include <string>

#include "graphics/device/splimports.h"
#include "vnplat/module.h"
#include "vnplat/strings.h"

namespace {

// Turns differently typed function pointers into one type, so that table entries and
// GetProcAddress results can be compared directly.
template <typename F>
void* Address(F f) {
    return reinterpret_cast<void*>(f);
}

TEST(SplImports, MissingEntriesFail) {
    const SplImports empty{};
    SetSplImportsForTest(&empty);
    const SplImports& api = SplApi();
    // Starts at 99 so that the later check for 0 shows that the failing WritePrinter itself resets
    // the count.
    DWORD written = 99;
    BYTE block[2] = {4, 'x'};
    EXPECT_EQ(api.StartDoc(1, 1), nullptr);
    EXPECT_FALSE(api.StartPage(nullptr));
    EXPECT_FALSE(api.WritePrinter(nullptr, block, 2, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(api.EndPage(nullptr));
    EXPECT_FALSE(api.EndDoc(nullptr));
    EXPECT_FALSE(api.Close(nullptr));
    // Drops the override, so the empty table does not stay in force for later tests in the same
    // process.
    SetSplImportsForTest(nullptr);
}

TEST(SplImports, BindsTheJobLibrarysExports) {
    const HMODULE spool = LoadLibraryW(vn::FromUtf8(std::string(VN_BIN_DIR) + "/Varnospool.so").c_str());
    ASSERT_NE(spool, 0u);
    SetSplImportsForTest(nullptr);
    const SplImports& api = SplApi();
    EXPECT_EQ(Address(api.StartDoc), Address(GetProcAddress(spool, "DrvSplStartDoc")));
    EXPECT_EQ(Address(api.StartPage), Address(GetProcAddress(spool, "DrvSplStartPage")));
    EXPECT_EQ(Address(api.WritePrinter), Address(GetProcAddress(spool, "DrvSplWritePrinter")));
    EXPECT_EQ(Address(api.EndPage), Address(GetProcAddress(spool, "DrvSplEndPage")));
    EXPECT_EQ(Address(api.EndDoc), Address(GetProcAddress(spool, "DrvSplEndDoc")));
    EXPECT_EQ(Address(api.Close), Address(GetProcAddress(spool, "DrvSplClose")));
    // The comparisons above would also hold if both sides were null, so one entry is checked to be
    // really bound.
    EXPECT_NE(Address(api.StartDoc), nullptr);
}

}  // namespace
