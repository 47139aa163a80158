/*
 * Checks that a printer's profile file takes its name from the printer's PDD file, and that
 * strings and integers written to it can be read back. The fixture installs the printer "Sample"
 * with SAMPLE.PDD, so its values land in SAMPLE.INI in the Windows folder. Where no profile or key
 * is found, the caller's default is the answer, cut to the buffer if need be.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/drvini.h"
#include "config/drvlib.h"
#include "fixture.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

using DrviniTest = vn::test::PrinterTest;

TEST_F(DrviniTest, ProfileNameIsThePddBaseNameWithIni) {
    struct Case {
        std::string pdd;
        const char* profile;  // nullptr: no name
    } cases[] = {
        {"/drv/model.pdd", "model.INI"},
        {"C:\\drv\\model.pdd", "model.INI"},
        {"/drv/model.v2.PDD", "model.v2.INI"},
        {"/drv.d/model", "model.INI"},  // a dot in a folder name is not the extension
        {"/drv/.pdd", ".INI"},
        {"/drv/", nullptr},
    };
    // Compared again at the end: names that were returned must have been freed, and lookups that
    // failed must have left no block behind.
    size_t liveBefore = VnGlobalLiveCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdd);
        // The same printer name is installed in each pass, so the lookup has to follow the latest
        // PDD path.
        InstallPrinter(u"Model", c.pdd);
        LPWSTR name = DRVINI_GetProfileName(u"Model");
        if (!c.profile) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(vn::ToUtf8(name), c.profile);
        // The returned name belongs to the caller and goes back through DRVLIB_FreeBuffer.
        DRVLIB_FreeBuffer(name);
    }
    EXPECT_EQ(DRVINI_GetProfileName(u"NoSuchPrinter"), nullptr);
    EXPECT_EQ(DRVINI_GetProfileName(nullptr), nullptr);
    EXPECT_EQ(VnGlobalLiveCount(), liveBefore);
}

TEST_F(DrviniTest, ValuesRoundTripThroughTheProfileInTheWindowsFolder) {
    ASSERT_TRUE(DRVINI_PutDevProfileString(u"Sample", u"SubFonts", u"Arial", u"Univers"));
    ASSERT_TRUE(DRVINI_PutDevProfileInt(u"Sample", u"SubFontCount", u"Count", -5));
    // Reading the file directly shows that the values reached the disk under the expected name,
    // apart from what the read functions report.
    std::string text = vn::test::ReadTextFile(vn::WindowsDir() + "/SAMPLE.INI");
    EXPECT_NE(text.find("Arial=Univers"), std::string::npos) << text;
    EXPECT_NE(text.find("Count=-5"), std::string::npos) << text;

    WCHAR buffer[64];
    // The result counts the characters copied without the NUL: 7 for "Univers", and 4 for the
    // default "none" below.
    EXPECT_EQ(DRVINI_GetDevProfileString(u"Sample", u"SubFonts", u"Arial", u"none", buffer, 64), 7u);
    EXPECT_EQ(vn::ToUtf8(buffer), "Univers");
    EXPECT_EQ(DRVINI_GetDevProfileString(u"Sample", u"SubFonts", u"Times", u"none", buffer, 64), 4u);
    EXPECT_EQ(vn::ToUtf8(buffer), "none");
    EXPECT_EQ(DRVINI_GetDevProfileInt(u"Sample", u"SubFontCount", u"Count", 9), -5);
    EXPECT_EQ(DRVINI_GetDevProfileInt(u"Sample", u"SubFontCount", u"Other", 9), 9);

    // A NULL value deletes the key, a NULL key the section.
    ASSERT_TRUE(DRVINI_PutDevProfileString(u"Sample", u"SubFonts", u"Arial", nullptr));
    EXPECT_EQ(DRVINI_GetDevProfileString(u"Sample", u"SubFonts", u"Arial", u"gone", buffer, 64), 4u);
    ASSERT_TRUE(DRVINI_PutDevProfileString(u"Sample", u"SubFontCount", nullptr, nullptr));
    // The section was deleted through the string function, and the integer function sees it gone
    // because both work on the same file.
    EXPECT_EQ(DRVINI_GetDevProfileInt(u"Sample", u"SubFontCount", u"Count", 9), 9);
}

TEST_F(DrviniTest, WithoutAProfileTheDefaultsAnswer) {
    // The marks show how far a call writes: with a size of 2, "a" and the NUL fill the first two
    // places and the third mark must survive.
    WCHAR buffer[8] = {u'#', u'#', u'#'};
    // Three-character default, room for one character and the NUL.
    EXPECT_EQ(DRVINI_GetDevProfileString(nullptr, u"S", u"K", u"abc", buffer, 2), 1u);
    EXPECT_EQ(vn::ToUtf8(buffer), "a");
    EXPECT_EQ(buffer[2], u'#');
    EXPECT_EQ(DRVINI_GetDevProfileString(u"NoSuchPrinter", u"S", u"K", u"abc", buffer, 8), 3u);
    EXPECT_EQ(vn::ToUtf8(buffer), "abc");
    // A null default acts as an empty string: the count is 0, but the terminator is still written.
    EXPECT_EQ(DRVINI_GetDevProfileString(u"", u"S", u"K", nullptr, buffer, 8), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(DRVINI_GetDevProfileString(u"Sample", u"S", u"K", u"abc", nullptr, 8), 0u);
    EXPECT_EQ(DRVINI_GetDevProfileString(u"Sample", u"S", u"K", u"abc", buffer, 0), 0u);
    EXPECT_EQ(DRVINI_GetDevProfileInt(u"", u"S", u"K", 42), 42);
    // Without a profile to write to, both put functions report 0.
    EXPECT_EQ(DRVINI_PutDevProfileString(u"NoSuchPrinter", u"S", u"K", u"v"), 0);
    EXPECT_EQ(DRVINI_PutDevProfileInt(nullptr, u"S", u"K", 1), 0);
}

}  // namespace
