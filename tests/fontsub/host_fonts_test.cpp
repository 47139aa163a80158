// varno fonts: the listing, --set and --defaults through the printer
// interface library's session API.
#include <gtest/gtest.h>

#include "fontsub_support.h"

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
        {{"--set", "Test Sans=Nope"}, 1, "", "varno: 'Nope' is not a device font family of the printer; nothing stored\n"},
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
