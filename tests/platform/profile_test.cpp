/*
 * Writes and reads INI files through the private-profile calls and checks what comes back. A file
 * named without a folder lives in the Windows directory, which is also where the tests place files
 * of their own to be read. Values are trimmed and unquoted on reading, lists come back as strings
 * ended by a double NUL, and a write with a null value or key deletes.
 */
#include <gtest/gtest.h>

#include "support/machine_root.h"
#include "vnplat/files.h"
#include "vnplat/machine.h"
#include "vnplat/profile.h"
#include "vnplat/strings.h"

namespace {

class ProfileTest : public vn::test::MachineRootTest {
protected:
    // The result is built up to the first NUL, so this helper suits single values; tests that ask
    // for a list of names use their own buffer with List.
    std::u16string Get(const char16_t* sec, const char16_t* key, const char16_t* def = u"<none>") {
        WCHAR buf[256];
        GetPrivateProfileStringW(sec, key, def, buf, 256, file);
        return buf;
    }
    const WCHAR* file = u"Kelvane.INI";
};

// A double-NUL list as a vector.
std::vector<std::u16string> List(const WCHAR* p) {
    std::vector<std::u16string> out;
    // Each step skips one string and its NUL. An empty string, which is the second NUL of the
    // pair, ends the walk, so an empty list gives an empty vector.
    for (; *p; p += lstrlenW(p) + 1) out.emplace_back(p);
    return out;
}

}  // namespace

TEST_F(ProfileTest, RoundTripWithMissingSectionsKeysAndDefaults) {
    EXPECT_EQ(Get(u"DebugFlags", u"KEEPSORT"), u"<none>");  // no file yet
    ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"1", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"JOBTIME", u"  3  ", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"WritePDLComment", u"Write", u"\"quoted value\"", file));
    // A name without a folder is in the Windows directory.
    EXPECT_TRUE(vn::FileExists(vn::WindowsDir() + "/Kelvane.INI"));

    EXPECT_EQ(Get(u"debugflags", u"keepsort"), u"1");  // names match without case
    EXPECT_EQ(Get(u"DebugFlags", u"JOBTIME"), u"3");     // trimmed
    EXPECT_EQ(Get(u"WritePDLComment", u"Write"), u"quoted value");
    // The default is trimmed in the same way as a stored value.
    EXPECT_EQ(Get(u"DebugFlags", u"Missing", u"  dflt "), u"dflt");
    EXPECT_EQ(Get(u"NoSection", u"KEEPSORT"), u"<none>");
    EXPECT_EQ(GetPrivateProfileIntW(u"DebugFlags", u"JOBTIME", 9, file), 3u);
    EXPECT_EQ(GetPrivateProfileIntW(u"DebugFlags", u"Missing", 9, file), 9u);
    // The key exists, so the default 9 does not apply; text that does not start with a number
    // counts as 0.
    EXPECT_EQ(GetPrivateProfileIntW(u"WritePDLComment", u"Write", 9, file), 0u);  // not a number

    ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"0", file));  // replace
    EXPECT_EQ(Get(u"DebugFlags", u"KEEPSORT"), u"0");

    ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", nullptr, file));  // NULL value: delete key
    EXPECT_EQ(Get(u"DebugFlags", u"KEEPSORT"), u"<none>");
    EXPECT_EQ(Get(u"DebugFlags", u"JOBTIME"), u"3");

    // The other section must survive this, which the last check of the test confirms.
    ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", nullptr, nullptr, file));  // NULL key: delete section
    EXPECT_EQ(Get(u"DebugFlags", u"JOBTIME"), u"<none>");
    EXPECT_EQ(Get(u"WritePDLComment", u"Write"), u"quoted value");
}

TEST_F(ProfileTest, ListsOfSectionsKeysAndSectionLines) {
    WritePrivateProfileStringW(u"SubFontCount", u"Count", u"2", file);
    WritePrivateProfileStringW(u"SubFonts", u"Arial", u"Univers", file);
    WritePrivateProfileStringW(u"SubFonts", u"Times New Roman", u"CG Times", file);
    WCHAR buf[256];
    // A null section asks for the section names, and a section with a null key asks for its key
    // names. Both come back in the order they were written.
    GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 256, file);
    EXPECT_EQ(List(buf), (std::vector<std::u16string>{u"SubFontCount", u"SubFonts"}));
    GetPrivateProfileStringW(u"SubFonts", nullptr, u"", buf, 256, file);
    EXPECT_EQ(List(buf), (std::vector<std::u16string>{u"Arial", u"Times New Roman"}));
    DWORD n = GetPrivateProfileSectionW(u"SubFonts", buf, 256, file);
    EXPECT_EQ(List(buf), (std::vector<std::u16string>{u"Arial=Univers", u"Times New Roman=CG Times"}));
    // "Arial=Univers" has 13 characters and "Times New Roman=CG Times" has 24. Each counts its own
    // NUL, giving 39; the final extra NUL is not counted.
    EXPECT_EQ(n, 13u + 1 + 24u + 1);
}

TEST_F(ProfileTest, ShortBuffersAreCutAndTerminated) {
    WritePrivateProfileStringW(u"S", u"K", u"0123456789", file);
    WCHAR buf[6];
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buf, 6, file), 5u);
    EXPECT_EQ(std::u16string(buf), u"01234");
    WritePrivateProfileStringW(u"S", u"Other", u"x", file);
    // A cut list keeps its double NUL and reports size - 2.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", nullptr, u"", buf, 6, file), 4u);
    // The full list would be K, NUL, Other, NUL, NUL. Cut to six units it is K, NUL, O, t, NUL,
    // NUL, so units 4 and 5 are the closing pair.
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[5], 0);
}

TEST_F(ProfileTest, ReadsTextWrittenByOtherProgramsInBothEncodings) {
    // The byte FC is u with diaeresis in the ANSI code page. The text also mixes line endings,
    // puts blanks around a name and value, and has a line without an equals sign, which must not
    // disturb the sections around it.
    vn::test::WriteTextFile(vn::WindowsDir() + "/ansi.ini",
                            "; comment\r\n[Watermarks]\r\n  Name = Entw\xfcrf  \r\nnoequals\r\n[Other]\nA=1\n");
    WCHAR buf[64];
    GetPrivateProfileStringW(u"Watermarks", u"Name", u"", buf, 64, u"ansi.ini");
    EXPECT_EQ(std::u16string(buf), u"Entw\u00fcrf");
    GetPrivateProfileStringW(u"Other", u"A", u"", buf, 64, u"ansi.ini");
    EXPECT_EQ(std::u16string(buf), u"1");

    std::string utf16 = "\xFF\xFE";
    // Each byte is followed by a zero byte, giving UTF-16LE after the byte order mark. This works
    // for E9 because its Latin-1 value is also its code point.
    for (char c : std::string("[W]\r\nK=\xe9t\xe9\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    vn::test::WriteTextFile(vn::WindowsDir() + "/wide.ini", utf16);
    GetPrivateProfileStringW(u"W", u"K", u"", buf, 64, u"wide.ini");
    EXPECT_EQ(std::u16string(buf), u"\u00e9t\u00e9");
    // This character has no place in a Western ANSI code page, so reading it back intact shows
    // that the rewrite kept the file's encoding.
    ASSERT_TRUE(WritePrivateProfileStringW(u"W", u"New", u"\u4e2d", u"wide.ini"));  // stays UTF-16
    GetPrivateProfileStringW(u"W", u"New", u"", buf, 64, u"wide.ini");
    EXPECT_EQ(std::u16string(buf), u"\u4e2d");
    GetPrivateProfileStringW(u"W", u"K", u"", buf, 64, u"wide.ini");
    EXPECT_EQ(std::u16string(buf), u"\u00e9t\u00e9");
}
