// The default match of a TrueType family against the device families.
#include <gtest/gtest.h>

#include <cstring>

#include "fontsub_support.h"
#include "settings/fontsub.h"
#include "vnplat/strings.h"

namespace {

// TrueType metrics as the printer context reports them.
TEXTMETRICW TrueType(BYTE family, LONG weight = 400, bool italic = false, BYTE charset = 0) {
    TEXTMETRICW tm{};
    tm.tmHeight = 2300;
    tm.tmAveCharWidth = 900;
    tm.tmWeight = weight;
    tm.tmItalic = italic ? 255 : 0;
    tm.tmCharSet = charset;
    tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_TRUETYPE | TMPF_VECTOR | TMPF_FIXED_PITCH);
    return tm;
}

FS_DEVICEENTRY Device(const char16_t* name, BYTE family, LONG weight = 400, bool italic = false, BYTE charset = 0) {
    FS_DEVICEENTRY d{};
    for (int i = 0; name[i] && i < FS_NAME_CHARS; ++i) d.name[i] = name[i];
    d.tm.tmHeight = 2400;
    d.tm.tmAveCharWidth = 837;
    d.tm.tmWeight = weight;
    d.tm.tmItalic = italic ? 255 : 0;
    d.tm.tmCharSet = charset;
    d.tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_DEVICE | TMPF_FIXED_PITCH);
    return d;
}

TEST(FontSubMatch, ScoresOfOneDeviceFamily) {
    struct Case {
        const char16_t* ttName;
        TEXTMETRICW tt;
        FS_DEVICEENTRY device;
        DWORD score;
    } cases[] = {
        {u"Times New Roman", TrueType(0x10), Device(u"Times New Roman", 0x10), 0},
        {u"times new roman", TrueType(0x10), Device(u"Times New Roman", 0x10), 0},
        {u"Helv", TrueType(0x20), Device(u"Univers", 0x20), 1},                  // alias in the swiss nibble
        {u"Helv", TrueType(0x10), Device(u"Univers", 0x20), 0x400 + 0x2000},     // nibbles differ: no alias
        {u"Tms Rmn", TrueType(0x10), Device(u"Times New Roman", 0x10), 1},
        {u"Garmond (WN)", TrueType(0x10), Device(u"Garamond", 0x10), 1},         // spelled so in the table
        {u"Courier", TrueType(0x30), Device(u"Courier", 0x30), 0},
        {u"Courier (WN)", TrueType(0x30), Device(u"Courier", 0x30), 1},          // group 3 of the modern rows
        {u"CG Omega", TrueType(0x30), Device(u"Courier", 0x30), 0x2000},         // group 3 of swiss is not it
        {u"Arial", TrueType(0x20, 400, false, 2), Device(u"Arial", 0x20), 0x4000},  // charset
        {u"Arial", TrueType(0x20, 400, true), Device(u"Arial", 0x20), 16},          // italic
        {u"Arial", TrueType(0x20, 700), Device(u"Arial", 0x20), 9},                 // (700 - 400) >> 5
        {u"Arial", TrueType(0x20, 431), Device(u"Arial", 0x20), 0},
        {u"Arial", TrueType(0x20, 432), Device(u"Arial", 0x20), 1},
        {u"Test Sans", TrueType(0x20), Device(u"Arial", 0x20), 0x2000},
        {u"", TrueType(0x20), Device(u"Arial", 0x20), 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vn::ToUtf8(c.ttName) + " / " + vn::ToUtf8(c.device.name));
        EXPECT_EQ(CompareDevicetoTrueType(&c.device, &c.tt, c.ttName, 0xFFFFFFFFu), c.score);
    }
    // Above the threshold the first step that passes it answers.
    const FS_DEVICEENTRY symbol = Device(u"Symbol", 0x10, 400, false, 2);
    const TEXTMETRICW tt = TrueType(0x20);
    EXPECT_EQ(CompareDevicetoTrueType(&symbol, &tt, u"Arial", 0), 0x4000u);
}

TEST(FontSubMatch, TheWalkTakesTheFirstFamilyScoringZeroOrOne) {
    // Sorted device list: "Univers" (alias of Helv, score 1) comes before a
    // family named exactly "Helv" (score 0); the walk stops at the first.
    FS_DEVICEENTRY devices[] = {Device(u"Courier", 0x30), Device(u"Univers", 0x20), Device(u"Zeta", 0x20)};
    std::memcpy(devices[2].name, u"Helv\0", 10);
    FS_REQUEST r{FS_DEFAULT_MATCH, nullptr, nullptr, devices, 0, 3, 0};
    const TEXTMETRICW helv = TrueType(0x20);
    EXPECT_EQ(NT_FindMatch(&r, &helv, u"Helv"), 1);
    // Nothing scoring 0 or 1: TrueType.
    const TEXTMETRICW other = TrueType(0x20);
    EXPECT_EQ(NT_FindMatch(&r, &other, u"Nothing Like It"), -1);
    // A weight 32 or more apart scores at least 1 on top of the name.
    const TEXTMETRICW heavy = TrueType(0x20, 900);
    EXPECT_EQ(NT_FindMatch(&r, &heavy, u"Helv"), -1);
}

TEST(FontSubMatch, AliasTableRowsAndNames) {
    EXPECT_EQ(sizeof(FT_FaceTable) / sizeof(FT_FaceTable[0]), 73u);
    EXPECT_TRUE(aliasFace(u"Wingdings", 0x00, u"Wingdings"));
    EXPECT_FALSE(aliasFace(u"Wingdings", 0x00, u"Wingdings (UD)"));  // that row is swiss
    EXPECT_TRUE(aliasFace(u"Wingdings (UD)", 0x20, u"wingdings"));
    EXPECT_FALSE(aliasFace(u"Garamond (WN)", 0x10, u"Garamond"));    // not a name of the table
    EXPECT_FALSE(aliasFace(u"Unknown", 0x20, u"Unknown"));

    WCHAR slot[FS_NAME_CHARS] = {};
    std::memcpy(slot, u"Arial", 10);
    EXPECT_TRUE(FontNamesMatch(u"arial", slot));
    EXPECT_FALSE(FontNamesMatch(u"Aria", slot));
    EXPECT_FALSE(FontNamesMatch(u"Arial Black", slot));
    WCHAR full[FS_NAME_CHARS];
    for (WCHAR& c : full) c = u'x';  // 32 characters, no terminator
    const std::u16string x32(32, u'X'), x33(33, u'x');
    EXPECT_TRUE(FontNamesMatch(x32.c_str(), full));
    EXPECT_FALSE(FontNamesMatch(x33.c_str(), full));
    EXPECT_EQ(FS_CompareSlots(full, full), 0);
}

}  // namespace
