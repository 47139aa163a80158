/*
 * Checks the platform layer's string functions against literal inputs: comparing and copying
 * 16-bit strings, converting to and from code page 1252, printf-like formatting and number
 * parsing. Each test builds its own buffers and can run alone. What they share is process state:
 * the last-error code, read straight after the call that sets it, and the C locale, which the last
 * test changes and puts back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "vnplat/kernel.h"
#include "vnplat/strings.h"

TEST(WideStrings, CaseInsensitiveCompareFoldsAsciiAndLatin1Only) {
    EXPECT_EQ(lstrcmpiW(u"Letter", u"LETTER"), 0);
    EXPECT_EQ(lstrcmpiW(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);  // é and É
    EXPECT_NE(lstrcmpiW(u"\u0101", u"\u0100"), 0);                 // ā is outside Latin-1
    EXPECT_LT(lstrcmpiW(u"A4", u"a5"), 0);
    EXPECT_GT(lstrcmpiW(u"b", u"A"), 0);
    EXPECT_LT(lstrcmpiW(u"abc", u"abcd"), 0);
    EXPECT_NE(lstrcmpW(u"abc", u"ABC"), 0);
}

TEST(WideStrings, BoundedCopyAlwaysTerminates) {
    WCHAR buf[4];
    // The count includes the terminator, so 4 units hold "abc" and a zero.
    lstrcpynW(buf, u"abcdef", 4);
    EXPECT_EQ(lstrcmpW(buf, u"abc"), 0);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(CodePage1252, RoundTripsEveryMappedByte) {
    for (int c = 1; c < 256; ++c) {
        char in[2] = {static_cast<char>(c), 0};
        WCHAR w[2] = {};
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, in, 1, w, 2), 1);
        char back[2] = {};
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, w, 1, back, 2, nullptr, nullptr), 1);
        // Plain char may be signed: without the cast, byte 0x80 would compare as -128, not 128.
        EXPECT_EQ(static_cast<unsigned char>(back[0]), c);
    }
    WCHAR euro[2] = {};
    // An identity mapping would also pass the round trip; 0x80 becoming U+20AC tells code page
    // 1252 from Latin-1.
    MultiByteToWideChar(CP_ACP, 0, "\x80", 1, euro, 2);
    EXPECT_EQ(euro[0], 0x20AC);
}

TEST(CodePage1252, SizesShortBuffersAndUnmappableCharacters) {
    // Length -1 converts the terminator too, hence 5 + 1; a zero-sized buffer only asks for the
    // size.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "hello", -1, nullptr, 0), 6);
    WCHAR small[3];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "hello", -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char out[4] = {};
    BOOL usedDefault = FALSE;
    // An explicit length of 3 writes no terminator; the zeroed fourth byte of out ends the string.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u4e2db", 3, out, 4, nullptr, &usedDefault), 3);
    EXPECT_STREQ(out, "a?b");
    EXPECT_TRUE(usedDefault);
}

TEST(Formatting, ConversionsOfBothWidths) {
    struct Case {
        const char16_t* expected;
        int n;
    };
    WCHAR buf[1024];
    // 4 + 1 + 4 + 4 + 1 + 3 = 17, terminator not counted.
    EXPECT_EQ(wsprintfW(buf, u"%s\\%s%04d.%s", u"/tmp", u"VNXD", 7, u"SRT"), 17);
    EXPECT_EQ(lstrcmpW(buf, u"/tmp\\VNXD0007.SRT"), 0);
    wsprintfW(buf, u"%ld.%03ld", 12L, 5L);
    EXPECT_EQ(lstrcmpW(buf, u"12.005"), 0);
    // %S takes a string of the other width: narrow here, wide in wsprintfA.
    wsprintfW(buf, u"Sheet info 0x%x %X %u %d %c %S", 0xbeefu, 0xbeefu, 4000000000u, -42, 'Z', "ansi");
    EXPECT_EQ(lstrcmpW(buf, u"Sheet info 0xbeef BEEF 4000000000 -42 Z ansi"), 0);
    wsprintfW(buf, u"[%5d|%-5d|%05d|%.2s]", 42, 42, -42, u"abcdef");
    EXPECT_EQ(lstrcmpW(buf, u"[   42|42   |-0042|ab]"), 0);
    char a[64];
    wsprintfA(a, "Invalid PDD File (%s at line %d).\n", "pddread", 12);
    EXPECT_STREQ(a, "Invalid PDD File (pddread at line 12).\n");
    wsprintfA(a, "%S|%s", u"wide", "narrow");
    EXPECT_STREQ(a, "wide|narrow");
}

TEST(Formatting, OutputIsBoundedAndTerminated) {
    WCHAR big[2000];
    WCHAR longArg[1500];
    for (int i = 0; i < 1499; ++i) longArg[i] = u'x';
    longArg[1499] = 0;
    EXPECT_EQ(wsprintfW(big, u"%s", longArg), 1023);  // the formatter's 1024-character limit
    EXPECT_EQ(big[1023], 0);
    WCHAR small[5];
    // Returns the 4 characters stored, not the 6 the full number needs.
    EXPECT_EQ(VnFormatW(small, 5, u"%d", 123456), 4);
    EXPECT_EQ(lstrcmpW(small, u"1234"), 0);
}

TEST(NumberParsing, IgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change how PDD numbers read.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the returned string.
    std::string saved = old ? old : "C";
    // Where this locale is not installed, the call changes nothing and the checks run under the
    // current one.
    bool haveComma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_DOUBLE_EQ(vn::AtoF("612.5"), 612.5);
    EXPECT_DOUBLE_EQ(vn::AtoF("  -0.25xyz"), -0.25);
    // Truncation exposes a result one step too low: 71.99... would give 71.
    EXPECT_EQ(static_cast<int>(vn::AtoF("7.2") * 10), 72);
    EXPECT_EQ(vn::AtoI(" 42abc"), 42);
    EXPECT_EQ(vn::AtoI("-17"), -17);
    EXPECT_EQ(vn::AtoI("abc"), 0);
    EXPECT_EQ(vn::ParseLong("99999999999999999999999"), INT64_MAX);
    const char* end = nullptr;
    const char* text = "12 34";
    EXPECT_EQ(vn::ParseLong(text, &end), 12);
    EXPECT_EQ(end, text + 2);
    std::setlocale(LC_NUMERIC, saved.c_str());
    (void)haveComma;
}
