// varno fonts: the listing, --set and --defaults through the printer
// interface library's session API.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "fontsub_support.h"
#include "vnplat/files.h"
#include "vnplat/strings.h"

namespace vn::test {
namespace {

class FontsCommandTest : public FontSubTest {};

TEST_F(FontsCommandTest, ListSetAndDefaults) {
    Install({{u"Times New Roman", 0x0100}, {u"Test Sans", 0x0800}});
    WriteProfile("[Watermarks]\r\nCount=1\r\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{}, 0, "Test Sans = TrueType\nTimes New Roman = Times New Roman\n", ""},
        {{"--set", "Test Sans=univers", "--set", "Times New Roman="}, 0,
         "Test Sans = Univers\nTimes New Roman = TrueType\n", ""},
        {{"--set", "Test Sans=Nope"}, 1, "",
         "varno: 'Nope' is not a device font family of the printer; its device font families (a face is named by "
         "its family, as varno caps's Family column shows) are Albertus Extra Bold, Albertus Medium, Antique Olive, "
         "Arial, CG Omega, CG Times, Clarendon Condensed, Coronet, Courier, Garamond, Letter Gothic, Marigold, "
         "Symbol, Times New Roman, Univers, Univers Condensed, Wingdings; nothing stored\n"},
        {{"--set", "Nope=Univers"}, 1, "", "varno: 'Nope' is not an installed TrueType family; nothing stored\n"},
        {{}, 0, "Test Sans = Univers\nTimes New Roman = TrueType\n", ""},
        {{"--defaults"}, 0, "Test Sans = TrueType\nTimes New Roman = Times New Roman\n", ""},
        {{"--defaults", "--set", "A=B"}, 1, "", ""},
        {{"--sett", "A=B"}, 1, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fonts", "--printer", kSamplePrinter};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.size() > 3 ? args[3] : "list");
        const VarnoResult r = Varno(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        if (c.status != 0) {
            EXPECT_FALSE(r.err.empty());
        }
    }
    // The watermark section of the same file survives every store.
    EXPECT_EQ(Profile(), "[Watermarks]\r\nCount=1\r\n[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\n"
                         "Times New Roman=Times New Roman\r\n");
    EXPECT_EQ(Varno({"fonts", "--printer", "No Such Printer"}).status, 1);
    const VarnoResult help = Varno({"fonts", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--defaults"), std::string::npos);
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

// A family the user maps to a resident font prints in that font under the
// font mapping UserSub; unmapped, it goes as a soft font.
TEST_F(FontsCommandTest, UserSubPrintsTheChosenResidentFont) {
    InstallSample();  // copies DejaVu Sans into the fonts folder
    WriteTextFile(Root() + "/doc.vdoc", "page\nfont 12 DejaVu Sans\ntext 36 54 Substituted\n");
    const std::vector<std::string> print = {"print", "--printer", kSamplePrinter, "--input", Root() + "/doc.vdoc",
                                            "--output", Root() + "/out.pcl", "--font-mapping", "UserSub"};
    struct Case {
        std::string set;
        bool resident;
    } cases[] = {{"DejaVu Sans=Univers", true}, {"DejaVu Sans=", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const VarnoResult set = Varno({"fonts", "--printer", kSamplePrinter, "--set", c.set});
        ASSERT_EQ(set.status, 0) << set.err;
        const VarnoResult r = Varno(print);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string pcl = ReadTextFile(Root() + "/out.pcl");
        EXPECT_EQ(pcl.find("4148T") != std::string::npos, c.resident);   // Univers' typeface
        EXPECT_EQ(pcl.find("\x1b)s") != std::string::npos, !c.resident);  // a soft-font header
        // A resident font takes the characters themselves.
        EXPECT_EQ(pcl.find("Substituted") != std::string::npos, c.resident);
    }
}

}  // namespace
}  // namespace vn::test

namespace vn::test {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The file the printer store keeps a printer-data value in.
std::string ValueFile(const std::string& root, const std::string& printer, const std::string& value) {
    std::string file;
    for (char c : value) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(std::toupper(static_cast<unsigned char>(c))));
        file += hex;
    }
    return root + "/printers/" + printer + "/data/" + file + ".val";
}

// A store that the profile or the printer data refuses is a failure of one
// line, and both stores, and what a later listing shows, stay as they were.
TEST_F(FontsCommandTest, RefusedStoreIsReportedAndChangesNothing) {
    Install({{u"Test Sans", 0x0800}, {u"Times New Roman", 0x0100}});
    const std::vector<std::string> fonts = {"fonts", "--printer", kSamplePrinter};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = fonts;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ASSERT_EQ(Varno(with({"--set", "Test Sans=Univers"})).status, 0);
    const std::string profileBefore = Profile();
    std::vector<BYTE> tableBefore;
    ASSERT_TRUE(StoredTable(&tableBefore));
    const std::string listedBefore = Varno(fonts).out;
    ASSERT_NE(listedBefore.find("Test Sans = Univers"), std::string::npos);

    const std::string table = ValueFile(Root(), kSamplePrinter, "TTSubstTable");
    ASSERT_TRUE(std::filesystem::exists(table));
    const struct {
        const char* name;
        std::string readOnly;
        std::vector<std::string> args;
    } cases[] = {
        {"profile, --set", ProfilePath(), {"--set", "Test Sans=", "--set", "Times New Roman="}},
        {"profile, --defaults", ProfilePath(), {"--defaults"}},
        {"printer data, --set", table, {"--set", "Test Sans="}},
        {"printer data, --defaults", table, {"--defaults"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string file = vn::FromUtf8(c.readOnly);
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
        const VarnoResult r = Varno(with(c.args));
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("could not be stored"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Profile(), profileBefore);
        std::vector<BYTE> tableAfter;
        EXPECT_TRUE(StoredTable(&tableAfter));
        EXPECT_EQ(tableAfter, tableBefore);
        EXPECT_EQ(Varno(fonts).out, listedBefore);
    }
}

// The rows of the two font stores as "Family=Device" lines: the printer
// data "TTSubstTable" and the profile's [SubFonts] section.
std::string TableRows(const std::vector<BYTE>& table) {
    std::string out;
    for (size_t at = 0; at + FS_ROW_BYTES <= table.size(); at += FS_ROW_BYTES) {
        for (size_t slot : {size_t{0}, FS_NAME_CHARS * sizeof(WCHAR)}) {
            std::u16string name;
            for (int i = 0; i < FS_NAME_CHARS; ++i) {
                WCHAR c;
                std::memcpy(&c, table.data() + at + slot + i * sizeof(WCHAR), sizeof c);
                if (c == 0) break;
                name += c;
            }
            out += ToUtf8(name) + (slot == 0 ? "=" : "\n");
        }
    }
    return out;
}

// On a printer that has stored no choices yet, a refused --set stores
// nothing: neither the printer data nor the profile that its session would
// otherwise fill with the default table. A set that is taken stores both.
TEST_F(FontsCommandTest, RefusedSetOnAFreshPrinterWritesNothing) {
    Install({{u"Test Sans", 0x0800}, {u"Times New Roman", 0x0100}});
    const std::string table = ValueFile(Root(), kSamplePrinter, "TTSubstTable");
    ASSERT_FALSE(std::filesystem::exists(table));
    ASSERT_FALSE(std::filesystem::exists(ProfilePath()));
    for (const char* set : {"No Such Family=Courier", "Test Sans=No Such Device", "Test Sans=Univers\x0A"}) {
        SCOPED_TRACE(set);
        const VarnoResult r = Varno({"fonts", "--printer", kSamplePrinter, "--set", "Times New Roman=", "--set", set});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("; nothing stored"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(table));
        EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
    }
    const VarnoResult r = Varno({"fonts", "--printer", kSamplePrinter, "--set", "Test Sans=Univers"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Test Sans = Univers\nTimes New Roman = Times New Roman\n");
    EXPECT_TRUE(std::filesystem::exists(table));
    EXPECT_NE(Profile().find("Test Sans=Univers"), std::string::npos);
}

std::string ProfileRows(const std::string& profile) {
    const size_t at = profile.find("[SubFonts]\r\n");
    if (at == std::string::npos) return "no section";
    std::string out;
    std::istringstream lines(profile.substr(at + 12));
    for (std::string line; std::getline(lines, line) && !line.empty() && line[0] != '[';)
        out += line.substr(0, line.find('\r')) + "\n";
    return out;
}

// A `fonts --set` killed at any moment leaves the printer data and the
// profile both as they were or both as set, and the listing shows what
// they hold: kills right after each rename that puts a stored file in place
// (the platform's test hook), then at delays spread over a whole run.
TEST_F(FontsCommandTest, KilledSetLeavesBothStoresOldOrBothNew) {
    Install({{u"Test Sans", 0x0800}, {u"Times New Roman", 0x0100}});
    const std::string sets[2] = {"Test Sans=Univers", "Test Sans="};
    const std::string rows[2] = {"Test Sans=Univers\nTimes New Roman=Times New Roman\n",
                                 "Times New Roman=Times New Roman\n"};
    const std::string listed[2] = {"Test Sans = Univers\n", "Test Sans = TrueType\n"};
    const std::vector<std::string> list = {"fonts", "--printer", kSamplePrinter};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Varno({"fonts", "--printer", kSamplePrinter, "--set", sets[0]}).status, 0);
    const long runMicros = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    std::vector<VarnoRun> kills;
    for (int n = 1; n <= 4; ++n) kills.push_back({{"VARNO_TEST_KILL_AFTER_RENAMES=" + std::to_string(n)}, -1});
    for (int step = 0; step < 8; ++step) kills.push_back({{}, runMicros * step / 6});
    int stored = 0;
    for (const VarnoRun& kill : kills) {
        SCOPED_TRACE(kill.env.empty() ? "after " + std::to_string(kill.killAfterMicros) + " us" : kill.env[0]);
        const VarnoResult r =
            RunVarno(Root(), {"fonts", "--printer", kSamplePrinter, "--set", sets[1 - stored]}, kill);
        // The listing reads the stores first, finishing what the kill left.
        const std::string listing = Varno(list).out;
        std::vector<BYTE> table;
        ASSERT_TRUE(StoredTable(&table));
        const std::string profile = ProfileRows(Profile());
        EXPECT_EQ(TableRows(table), profile);
        ASSERT_TRUE(profile == rows[0] || profile == rows[1]) << profile;
        const int now = profile == rows[1] ? 1 : 0;
        EXPECT_NE(listing.find(listed[now]), std::string::npos) << listing;
        if (!r.killed && r.status != -1) {
            EXPECT_EQ(now, 1 - stored) << r.err;
        }
        stored = now;
    }
}

// Stores of many processes at once: whichever wins, the count says how many
// rows the section holds, and the printer data holds as many.
TEST_F(FontsCommandTest, ConcurrentStoresKeepTheCountWithItsRows) {
    Install({{u"Test Sans", 0x0800}, {u"Times New Roman", 0x0100}, {u"Other Serif", 0x0100}});
    std::vector<std::thread> runs;
    for (int i = 0; i < 20; ++i) {
        const std::string dir = Root() + "/run" + std::to_string(i);
        std::filesystem::create_directories(dir);
        const std::string set = (i % 2) ? "Test Sans=Univers" : "Other Serif=Times New Roman";
        const std::string other = (i % 3) ? "Times New Roman=" : "Times New Roman=Times New Roman";
        runs.emplace_back([dir, set, other, this] {
            RunVarno(dir, {"fonts", "--printer", kSamplePrinter, "--set", set, "--set", other});
        });
    }
    for (std::thread& t : runs) t.join();
    const std::string text = Profile();
    const size_t count = text.find("Count=");
    ASSERT_NE(count, std::string::npos) << text;
    const int stored = std::atoi(text.c_str() + count + 6);
    const size_t rowsAt = text.find("[SubFonts]\r\n");
    ASSERT_NE(rowsAt, std::string::npos) << text;
    const int rows = CountLines(text.substr(rowsAt)) - 1;
    EXPECT_EQ(stored, rows) << text;
    EXPECT_GE(rows, 1) << text;
    std::vector<BYTE> table;
    ASSERT_TRUE(StoredTable(&table));
    EXPECT_EQ(table.size(), static_cast<size_t>(rows) * FS_ROW_BYTES) << text;
}

// Family names the profile cannot hold as a row's key are refused in the
// session, so that the listing, the profile and the printer data agree;
// names that hold an "=" are named at the last one. Names are listed and
// reported escaped, and a long name as the listing cuts it is accepted.
TEST_F(FontsCommandTest, FamilyNamesTheProfileCannotHoldOrShow) {
    const std::u16string longName = u"Long Family Name Of More Than Thirty-Two Characters";
    Install({{u"[Watermarks]", 0x0800}, {u";Semicolon", 0x0800}, {u"A=B Sans", 0x0800},
             {u"Esc\x1b[31mRed", 0x0800}, {longName, 0x0800}, {u"Test Sans", 0x0800}});
    const std::vector<std::string> fonts = {"fonts", "--printer", kSamplePrinter};
    const VarnoResult listed = Varno(fonts);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos) << "no escape byte reaches the terminal";
    EXPECT_NE(listed.out.find("Esc\\x1B[31mRed = TrueType"), std::string::npos) << listed.out;
    // The long name as the listing shows it.
    std::string cut;
    for (const std::string& line : SplitLines(listed.out))
        if (line.rfind("Long Family", 0) == 0) cut = line.substr(0, line.find(" = "));
    ASSERT_FALSE(cut.empty()) << listed.out;
    ASSERT_LT(cut.size(), vn::ToUtf8(longName).size());

    const struct {
        std::string set;
        int status;
        std::string listedAs;  // the line the listing then holds, or the error
    } cases[] = {
        {"[Watermarks]=Univers", 1, "'[Watermarks]' cannot be stored in the printer's profile"},
        {";Semicolon=Univers", 1, "';Semicolon' cannot be stored in the printer's profile"},
        {"A=B Sans=Univers", 1, "'A=B Sans' cannot be stored in the printer's profile"},
        {"A=B Sans=", 0, "A=B Sans = TrueType"},
        {"Esc\\x1B[31mRed=Univers", 0, "Esc\\x1B[31mRed = Univers"},
        {cut + "=Times New Roman", 0, cut + " = Times New Roman"},
        {"Test Sans=Univers", 0, "Test Sans = Univers"},
        {std::string(100000, 'N') + "=Univers", 1, "'" + std::string(64, 'N') + "\xE2\x80\xA6' is not an installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.substr(0, 40));
        std::vector<std::string> args = fonts;
        args.insert(args.end(), {"--set", c.set});
        const VarnoResult r = Varno(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find(c.listedAs + "\n"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(CountLines(r.err), 1);
            EXPECT_LT(r.err.size(), 300u);
            EXPECT_NE(r.err.find(c.listedAs), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
    // Every row of the profile reads back, and the printer data has as many.
    const std::string text = Profile();
    EXPECT_NE(text.find("Count=3\r\n"), std::string::npos) << text;
    std::vector<BYTE> table;
    ASSERT_TRUE(StoredTable(&table));
    EXPECT_EQ(table.size(), 3 * FS_ROW_BYTES);
    const VarnoResult again = Varno(fonts);
    EXPECT_NE(again.out.find(cut + " = Times New Roman\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("Esc\\x1B[31mRed = Univers\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("[Watermarks] = TrueType\n"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace vn::test
