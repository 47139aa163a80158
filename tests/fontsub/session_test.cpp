// The session API: the calls and their codes, and what a close stores.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fontsub_support.h"
#include "settings/fontsubapi.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

// The tests drive one session on a single devmode from open to close. A session is opened, the
// name lists are requested, choices are read or changed by family name, and the session is closed
// with a store or a discard. The order matters: until the name lists have been fetched, a lookup
// finds no TrueType family. Changed choices stay in the session until a storing close, while
// setting the defaults stores at once. What reached the stores is read back as the profile text
// and the table in the printer data.
class FontSubSessionTest : public FontSubTest {};

TEST_F(FontSubSessionTest, CallsAndCodes) {
    Install({{u"Arial", 0x0800}, {u"Times New Roman", 0x0100}, {u"Test Sans", 0x0800}});
    DRIVERDEVMODE& dm = Devmode();
    // The copy is taken before the open and differs only in its private size, so the size alone
    // accounts for the refusals below.
    DRIVERDEVMODE bad = dm;
    bad.wPrivSize = 480;
    WCHAR out[FS_NAME_CHARS];
    SHORT devices = 0, hosts = 0;
    // The devmode is valid here, so the answer comes from the missing session.
    EXPECT_EQ(DDICloseFontSubstitutions(&dm, FSC_DISCARD), FSR_NOT_OPEN);
    EXPECT_EQ(DDIGetSubstitutionFont(&dm, u"Arial", out), FSR_NOT_OPEN);
    // The cast is needed because a bare nullptr and a pointer in one braced list deduce different
    // types.
    for (DRIVERDEVMODE* d : {static_cast<DRIVERDEVMODE*>(nullptr), &bad}) {
        // No session is open in this loop, yet the answer is a bad devmode and not a closed
        // session, so the devmode is checked first.
        EXPECT_EQ(DDIOpenFontSubstitutions(d), FSR_BAD_DEVMODE);
        EXPECT_EQ(DDICloseFontSubstitutions(d, 0), FSR_BAD_DEVMODE);
        EXPECT_EQ(DDIGetSubstitutionFont(d, u"Arial", out), FSR_BAD_DEVMODE);
        EXPECT_EQ(DDISetSubstitutionFont(d, u"Arial", nullptr), FSR_BAD_DEVMODE);
        EXPECT_EQ(DDIGetSubstitutionFontList(d, FSL_COUNTS, nullptr, &devices, nullptr, &hosts, nullptr), FSR_BAD_DEVMODE);
        EXPECT_EQ(DDISetDefaultFontSubstitution(d), FSR_BAD_DEVMODE);
    }
    ASSERT_EQ(DDIOpenFontSubstitutions(&dm), FSR_OK);
    EXPECT_EQ(DDIOpenFontSubstitutions(&dm), FSR_ALREADY_OPEN);
    // The open itself fills both counts in the devmode, before a list is requested.
    EXPECT_EQ(dm.sFontSubHostCount, 3);
    EXPECT_EQ(dm.sFontSubDevCount, 17);

    // Names come back in fixed slots of FS_NAME_CHARS characters, so the buffers are sized from
    // the counts of the open: 17 device slots, 3 TrueType slots and one map entry for each
    // TrueType family.
    std::vector<WCHAR> dn(17 * FS_NAME_CHARS), hn(3 * FS_NAME_CHARS);
    std::vector<LONG> map(3, 99);
    // A false flag passes null for that argument, and the code tells which needed pointer was
    // missing.
    struct ListCase {
        WORD request;
        bool devNames, devCount, hostNames, hostCount, positions;
        DWORD code;
    } lists[] = {
        {FSL_HOST_COUNT, true, true, true, false, true, FSR_NO_HOST_COUNT},
        {FSL_DEVICE_COUNT, true, false, true, true, true, FSR_NO_DEVICE_COUNT},
        {FSL_COUNTS, true, true, true, false, true, FSR_NO_HOST_COUNT},
        {FSL_HOST_NAMES, true, true, false, true, true, FSR_NO_NAMES},
        {FSL_DEVICE_NAMES, false, true, true, true, true, FSR_NO_NAMES},
        {FSL_MAP, true, true, true, true, false, FSR_NO_MAP},
        {FSL_ALL, false, true, true, true, true, FSR_NO_NAMES},
        {FSL_ALL, true, true, false, true, true, FSR_NO_NAMES},
        {FSL_ALL, true, true, true, true, false, FSR_NO_MAP},
        {12, true, true, true, true, true, FSR_BAD_REQUEST},
        {0, true, true, true, true, true, FSR_BAD_REQUEST},
        {FSL_COUNTS, true, true, true, true, true, FSR_OK},
    };
    // Requests 12 and 0 get all five pointers, so they are refused for the request number alone.
    // The last row is the one that succeeds, and it fills both counts.
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(DDIGetSubstitutionFontList(&dm, c.request, c.devNames ? dn.data() : nullptr,
                                             c.devCount ? &devices : nullptr, c.hostNames ? hn.data() : nullptr,
                                             c.hostCount ? &hosts : nullptr, c.positions ? map.data() : nullptr),
                  c.code);
    }
    // The successful count request delivers numbers but no names, which is why Arial is still
    // unknown in the next lookup.
    EXPECT_EQ(hosts, 3);
    EXPECT_EQ(devices, 17);
    // Before the lists are asked for, the session names are empty.
    EXPECT_EQ(DDIGetSubstitutionFont(&dm, u"Arial", out), FSR_BAD_HOST_FACE);
    // This request fills the session names and the map that the lookups and changes below depend
    // on.
    ASSERT_EQ(DDIGetSubstitutionFontList(&dm, FSL_ALL, dn.data(), &devices, hn.data(), &hosts, map.data()), FSR_OK);
    EXPECT_EQ(Slot(&hn[0]), u"Arial");
    // Slot 1 holds Test Sans although it was installed last, because the TrueType names are sorted
    // too.
    EXPECT_EQ(Slot(&hn[FS_NAME_CHARS]), u"Test Sans");
    EXPECT_EQ(Slot(&dn[0]), u"Albertus Extra Bold");  // sorted without regard to case

    // A null answer means the buffer is not checked. A family kept as TrueType answers with its
    // own code and an empty name.
    struct FaceCase {
        const char16_t* host;
        bool output;
        DWORD code;
        const char16_t* answer;
    } gets[] = {
        {u"arial", true, FSR_OK, u"Arial"},  // the default match, found without regard to case
        {u"Aria", true, FSR_BAD_HOST_FACE, nullptr},
        {u"", true, FSR_BAD_HOST_FACE, nullptr},
        {nullptr, true, FSR_BAD_HOST_FACE, nullptr},
        {u"Arial", false, FSR_BAD_DEVICE_FACE, nullptr},
        {u"Test Sans", true, FSR_TRUETYPE, u""},
        {u"Times New Roman", true, FSR_OK, u"Times New Roman"},
    };
    for (const FaceCase& c : gets) {
        SCOPED_TRACE(c.host ? vn::ToUtf8(c.host) : "null");
        // The mark spoils the previous answer, so the empty name expected for Test Sans must
        // really be written.
        out[0] = u'?';
        EXPECT_EQ(DDIGetSubstitutionFont(&dm, c.host, c.output ? out : nullptr), c.code);
        if (c.answer) {
            EXPECT_EQ(Slot(out), c.answer);
        }
    }
    // A null device chooses TrueType, but an empty name is refused as an unknown device. The rows
    // run in order, and the two refused changes of Test Sans must leave its earlier choice in
    // place.
    struct SetCase {
        const char16_t* host;
        const char16_t* device;
        DWORD code;
    } sets[] = {
        {u"Arial", nullptr, FSR_OK},
        {u"Test Sans", u"cg times", FSR_OK},
        {u"Test Sans", u"", FSR_BAD_DEVICE_FACE},
        {u"Test Sans", u"No Such Device", FSR_BAD_DEVICE_FACE},
        {u"No Such Family", u"Courier", FSR_BAD_HOST_FACE},
        {u"", u"Courier", FSR_BAD_HOST_FACE},
    };
    for (const SetCase& c : sets) EXPECT_EQ(DDISetSubstitutionFont(&dm, c.host, c.device), c.code);
    EXPECT_EQ(DDIGetSubstitutionFont(&dm, u"Arial", out), FSR_TRUETYPE);
    EXPECT_EQ(Slot(out), u"");
    EXPECT_EQ(DDIGetSubstitutionFont(&dm, u"TEST SANS", out), FSR_OK);
    // The answer has the spelling of the device list, not the "cg times" that was passed in.
    EXPECT_EQ(Slot(out), u"CG Times");
    // Nothing is stored before a storing close.
    EXPECT_EQ(Profile().find("Test Sans"), std::string::npos);
    // An unknown close mode must not end the session, or the storing close below would have
    // nothing to store.
    EXPECT_EQ(DDICloseFontSubstitutions(&dm, 2), FSR_BAD_CLOSE_MODE);
    EXPECT_EQ(dm.bFontSubSession, 1);
    ASSERT_EQ(DDICloseFontSubstitutions(&dm, FSC_STORE), FSR_OK);
    EXPECT_EQ(dm.bFontSubSession, 0);
    EXPECT_EQ(dm.hFontSubMap, 0u);
    // Arial was set to TrueType and gets no row. Times New Roman was never changed, but its
    // default match is stored with the new choice, which makes the count 2.
    EXPECT_EQ(Profile(),
              "[SubFontCount]\r\nCount=2\r\n[SubFonts]\r\nTest Sans=CG Times\r\nTimes New Roman=Times New Roman\r\n");
}

TEST_F(FontSubSessionTest, DefaultsStoreAtOnceAndAnEarlyCloseStoresTheFirstDevice) {
    Install({{u"Arial", 0x0800}, {u"Test Sans", 0x0800}});
    DRIVERDEVMODE& dm = Devmode();
    std::vector<WCHAR> dn(17 * FS_NAME_CHARS), hn(2 * FS_NAME_CHARS);
    std::vector<LONG> map(2);
    SHORT devices = 0, hosts = 0;
    ASSERT_EQ(DDIOpenFontSubstitutions(&dm), FSR_OK);
    ASSERT_EQ(DDIGetSubstitutionFontList(&dm, FSL_ALL, dn.data(), &devices, hn.data(), &hosts, map.data()), FSR_OK);
    // Both choices are the reverse of the defaults, Arial to TrueType and Test Sans to a device,
    // so the reset shows on each family.
    ASSERT_EQ(DDISetSubstitutionFont(&dm, u"Arial", nullptr), FSR_OK);
    ASSERT_EQ(DDISetSubstitutionFont(&dm, u"Test Sans", u"Courier"), FSR_OK);
    // The defaults replace the session's choices and are stored at once;
    // discarding the session afterwards keeps them.
    ASSERT_EQ(DDISetDefaultFontSubstitution(&dm), FSR_OK);
    WCHAR out[FS_NAME_CHARS];
    EXPECT_EQ(DDIGetSubstitutionFont(&dm, u"Test Sans", out), FSR_TRUETYPE);
    ASSERT_EQ(DDICloseFontSubstitutions(&dm, FSC_DISCARD), FSR_OK);
    // Test Sans matches no device family, so the defaults hold one row.
    const std::string defaults = "[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nArial=Arial\r\n";
    EXPECT_EQ(Profile(), defaults);

    // A storing close before list 16 or 28 stores the first device family
    // for every TrueType family.
    ASSERT_EQ(DDIOpenFontSubstitutions(&dm), FSR_OK);
    // Albertus Extra Bold sorts first among the devices. Even Test Sans, which has no default
    // match, gets a row, and the count goes from 1 to 2.
    ASSERT_EQ(DDICloseFontSubstitutions(&dm, FSC_STORE), FSR_OK);
    EXPECT_EQ(Profile(), "[SubFontCount]\r\nCount=2\r\n[SubFonts]\r\n"
                         "Arial=Albertus Extra Bold\r\nTest Sans=Albertus Extra Bold\r\n");
}

TEST_F(FontSubSessionTest, NoTrueTypeFamilyFailsTheOpen) {
    Install({});
    DRIVERDEVMODE& dm = Devmode();
    EXPECT_EQ(DDIOpenFontSubstitutions(&dm), FSR_NO_NAMES);
    EXPECT_EQ(dm.bFontSubSession, 0);
    // The handles are combined with OR, so a single one left behind by the failed open makes the
    // result nonzero.
    EXPECT_EQ(dm.hFontSubHostNames | dm.hFontSubDevNames | dm.hFontSubMap, 0u);
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// A store that the profile refuses is reported, leaves the session open
// and stores nothing anywhere: the printer data that went first is put back.
TEST_F(FontSubSessionTest, AFailedProfileStoreIsReportedAndStoresNothing) {
    Install({{u"Arial", 0x0800}});
    // A directory stands where the profile file belongs, so opening it as a file fails.
    std::filesystem::create_directories(ProfilePath());  // the profile cannot be read or written
    DRIVERDEVMODE& dm = Devmode();
    std::vector<WCHAR> dn(17 * FS_NAME_CHARS), hn(FS_NAME_CHARS);
    std::vector<LONG> map(1);
    SHORT devices = 0, hosts = 0;
    ASSERT_EQ(DDIOpenFontSubstitutions(&dm), FSR_OK);
    ASSERT_EQ(DDIGetSubstitutionFontList(&dm, FSL_ALL, dn.data(), &devices, hn.data(), &hosts, map.data()), FSR_OK);
    // Univers is not the default match of Arial, so a choice that leaked out of the failed store
    // can be told from the default.
    ASSERT_EQ(DDISetSubstitutionFont(&dm, u"Arial", u"Univers"), FSR_OK);
    EXPECT_EQ(DDICloseFontSubstitutions(&dm, FSC_STORE), FSR_STORE_FAILED);
    EXPECT_EQ(DDIOpenFontSubstitutions(&dm), FSR_ALREADY_OPEN) << "the session stays open";
    // The defaults go through a store as well and must report the same failure.
    EXPECT_EQ(DDISetDefaultFontSubstitution(&dm), FSR_STORE_FAILED);
    // A discard needs no store, so it still ends the session and lets the next open succeed.
    EXPECT_EQ(DDICloseFontSubstitutions(&dm, FSC_DISCARD), FSR_OK);
    // The table keeps what the stores have: Arial is not Univers.
    ASSERT_EQ(DDIOpenFontSubstitutions(&dm), FSR_OK);
    // The new session needs its names again before Arial can be looked up.
    ASSERT_EQ(DDIGetSubstitutionFontList(&dm, FSL_ALL, dn.data(), &devices, hn.data(), &hosts, map.data()), FSR_OK);
    WCHAR out[FS_NAME_CHARS] = {};
    const DWORD code = DDIGetSubstitutionFont(&dm, u"Arial", out);
    EXPECT_NE(Slot(out), u"Univers") << code;
    EXPECT_EQ(DDICloseFontSubstitutions(&dm, FSC_DISCARD), FSR_OK);
    std::vector<BYTE> table;
    // The result is not checked because a missing value and an empty one are both fine here; only
    // stored rows would fail the test.
    StoredTable(&table);
    EXPECT_EQ(table.size(), 0u) << "no rows in the printer data";
}

}  // namespace
}  // namespace vn::test
