// Watermark settings: the parse of an INI line, the colour from hue,
// saturation and lightness, which INI file a printer's watermarks come from,
// and the plug-in's answer with its clamps and cuts.
#include "job/watermark.h"

#include <cmath>

#include "job_support.h"
#include "vnplat/files.h"
#include "vnplat/machine.h"

namespace vn::test {
namespace {

using vn::job::WatermarkInfo;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(WatermarkLine, FieldsFaceAndTextLengths) {
    const std::string face32 = Repeat('F', 32), text50 = Repeat('T', 50);
    const struct {
        std::string line;
        LONG third, hue, angle, weight, size;
        BYTE italic;
        std::string face, text;
    } parsed[] = {
        {"0,0,0,0,50,0,450,700,0,72,Arial,COPY", 0, 0, 450, 700, 72, 0, "Arial", "COPY"},
        // Merged commas: one field more shifts the later fields left.
        {"1,2,,3,4,5,6,7,8,9,10,Face,Text", 3, 4, 7, 8, 10, 9, "Face", "Text"},
        {",,1,2,3,4,5,6,7,8,9,10,Face,Text,more,fields", 3, 4, 7, 8, 10, 9, "Face", "Text"},
        // Numbers are their leading digits; italic is the low byte.
        {"0,0,-7,12abc,0,0,x,+3, 257,99999999999,F,T", -7, 12, 0, 3, 0x7FFFFFFF, 1, "F", "T"},
        {"0,0,0,0,0,0,0,0,0,72," + face32 + ",COPY", 0, 0, 0, 0, 72, 0, face32, "COPY"},
        {"0,0,0,0,0,0,0,0,0,72,Arial," + text50, 0, 0, 0, 0, 72, 0, "Arial", text50},
    };
    for (const auto& c : parsed) {
        SCOPED_TRACE(c.line);
        WatermarkInfo w{};
        w.red = 77;
        const std::u16string line = vn::FromUtf8(c.line);
        ASSERT_TRUE(vn::job::ParseWaterMarks(line.c_str(), &w));
        EXPECT_EQ(w.thirdField, c.third);
        EXPECT_EQ(w.hue, c.hue);
        EXPECT_EQ(w.angle, c.angle);
        EXPECT_EQ(w.weight, c.weight);
        EXPECT_EQ(w.size, c.size);
        EXPECT_EQ(w.italic, c.italic);
        EXPECT_EQ(vn::ToUtf8(w.face), c.face);
        EXPECT_EQ(vn::ToUtf8(w.text), c.text);
        EXPECT_EQ(w.red, 77) << "the colour is made later";
    }
    const std::string rejected[] = {
        "0,0,,0,50,0,450,700,0,72,Arial,COPY",  // merged commas: one field short
        "1,2,,3,4,5,6,7,8,9,Face,Text",
        "0,0,0,0,0,0,0,0,0,72,,COPY",           // the empty face merges away: no text
        "0,0,0,0,0,0,0,0,0,72," + face32 + "F,COPY",
        "0,0,0,0,0,0,0,0,0,72,Arial," + text50 + "T",
        "",
    };
    for (const std::string& line : rejected) {
        SCOPED_TRACE(line);
        WatermarkInfo w{};
        EXPECT_FALSE(vn::job::ParseWaterMarks(vn::FromUtf8(line).c_str(), &w));
    }
    WatermarkInfo w{};
    ASSERT_TRUE(vn::job::ParseWaterMarks(u"-10,20,0,0,50,0,450,700,0,72,Arial,COPY", &w));
    EXPECT_EQ(w.xOffset, -10);
    EXPECT_EQ(w.yOffset, 20);
    EXPECT_EQ(w.saturation, 50);
}

TEST(WatermarkColour, HueSaturationLightness) {
    const struct {
        double hue, saturation, lightness;
        LONG r, g, b;
    } cases[] = {
        {0, 1.0, 0.5, 255, 0, 0},
        {0, 0.0, 0.5, 127, 127, 127},     // gray: 0.5 x 255 truncated
        {0, 0.0, 1.1, 221, 221, 221},     // lightness lowered to 0.87
        {0, 1.0, 1.1, 255, 188, 188},     // m2 1.0, m1 0.74
        {200, 0.0, 0.25, 63, 63, 63},     // saturation exactly 0: the hue plays no part
        {120, 1.0, 0.5, 0, 255, 0},
        {480, 1.0, 0.5, 0, 255, 0},       // whole turns
        {-240, 1.0, 0.5, 0, 255, 0},
        {30, 1.0, 0.5, 255, 127, 0},
        // Out-of-range fields: the components are clamped, never spilled.
        {0, 1.5, 0.5, 255, 0, 0},         // computed 318, -63, -63
        {0, 0.0, -0.5, 0, 0, 0},          // computed -127 in all three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hue << " " << c.saturation << " " << c.lightness);
        LONG r = -1, g = -1, b = -1;
        vn::job::hsl_to_rgb(c.hue, c.saturation, c.lightness, &r, &g, &b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
    EXPECT_DOUBLE_EQ(vn::job::rgbvalue(0, 1, 210), 0.5);
    EXPECT_DOUBLE_EQ(vn::job::rgbvalue(0, 1, 720), 0.0);
    EXPECT_DOUBLE_EQ(vn::job::rgbvalue(0, 1, -330), 0.5);
    EXPECT_DOUBLE_EQ(vn::job::rgbvalue(0, 1, 2e9 + 90), vn::job::rgbvalue(0, 1, std::fmod(2e9 + 90, 360)));
}

class WatermarkTest : public JobTest {
protected:
    std::string WinDir() const { return vn::WindowsDir(); }
    // A driver devmode of the installed printer selecting watermark index.
    std::vector<BYTE> Devmode(WORD index) const {
        std::vector<BYTE> bytes = DevmodeBytes();
        reinterpret_cast<DRIVERDEVMODE*>(bytes.data())->wWatermarkIndex = index;
        return bytes;
    }
    static const DRIVERDEVMODE* Dm(const std::vector<BYTE>& bytes) {
        return reinterpret_cast<const DRIVERDEVMODE*>(bytes.data());
    }
    // The INI source's answer: its text, or "" for none.
    static std::string IniText(const DRIVERDEVMODE* dm) {
        WatermarkInfo w{};
        return vn::job::OLD_GetWaterMarkInfo(dm, &w) ? vn::ToUtf8(w.text) : "";
    }
    static std::string Line(const std::string& text) { return "0,0,0,0,50,0,450,700,0,72,Arial," + text; }
};

TEST_F(WatermarkTest, IniNamedAfterThePddElseTheCommonOne) {
    Install(false);
    const std::string named = WinDir() + "/JOBT.INI", common = WinDir() + "/VNWMARK.INI";
    const std::vector<BYTE> dm = Devmode(1);
    EXPECT_EQ(IniText(Dm(dm)), "") << "no file";

    WriteTextFile(common, "[Watermarks]\nw1=" + Line("COMMON") + "\n");
    EXPECT_EQ(IniText(Dm(dm)), "COMMON") << "no named file";
    // The named file is the device profile: only its "Watermarks" section
    // counts.
    WriteTextFile(named, "[Other]\nw1=" + Line("OTHER") + "\n[Watermarks]\nw1=" + Line("NAMED") + "\n");
    EXPECT_EQ(IniText(Dm(dm)), "NAMED");
    EXPECT_EQ(IniText(Dm(Devmode(2))), "") << "an index beyond the lines";

    const std::u16string namedW = vn::FromUtf8(named);
    ASSERT_TRUE(SetFileAttributesW(namedW.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(IniText(Dm(dm)), "COMMON") << "a read-only file counts as missing";
    ASSERT_TRUE(SetFileAttributesW(namedW.c_str(), FILE_ATTRIBUTE_NORMAL));

    // The named file is the printer's device profile too, which exists
    // without watermarks once fonts were chosen: it does not hide the
    // common file's.
    WriteTextFile(named, "[Other]\nw1=" + Line("OTHER") + "\n");
    EXPECT_EQ(IniText(Dm(dm)), "COMMON") << "a named file without the section leaves it to the common one";
    WriteTextFile(named, "[SubFontCount]\nCount=0\n[Watermarks]\n[SubFonts]\n");
    EXPECT_EQ(IniText(Dm(dm)), "") << "an empty section is the named file's own answer";

    // A printer that does not exist gives no PDD name: only the common file.
    std::vector<BYTE> other = dm;
    auto* o = reinterpret_cast<DRIVERDEVMODE*>(other.data());
    std::memset(o->dm.dmDeviceName, 0, sizeof o->dm.dmDeviceName);
    std::memcpy(o->dm.dmDeviceName, u"Nobody", 12);
    EXPECT_EQ(IniText(Dm(other)), "COMMON");
    EXPECT_EQ(IniText(Dm(Devmode(0))), "") << "index 0";
}

TEST_F(WatermarkTest, IndexCountsTheLinesThatParse) {
    Install(false);
    WriteTextFile(WinDir() + "/JOBT.INI", "[Watermarks]\nbad=1,2,3\nw2=" + Line("FIRST") + "\nw3=" + Line("SECOND") +
                                             "\nbad2=\nw5=" + Line("THIRD") + "\n");
    EXPECT_EQ(IniText(Dm(Devmode(1))), "FIRST");
    EXPECT_EQ(IniText(Dm(Devmode(2))), "SECOND");
    EXPECT_EQ(IniText(Dm(Devmode(3))), "THIRD");
    EXPECT_EQ(IniText(Dm(Devmode(4))), "");

    HGLOBAL list = vn::job::ReadWaterMarks(Dm(Devmode(1)));
    ASSERT_NE(list, 0u);
    const auto* l = static_cast<const vn::job::WatermarkList*>(GlobalLock(list));
    EXPECT_EQ(l->count, 3);
    GlobalUnlock(list);
    vn::job::FreeWaterMarks(list);
    EXPECT_EQ(Leaked(), 0);

    // The colour comes from the line's hue, saturation and lightness.
    WriteTextFile(WinDir() + "/JOBT.INI", "[Watermarks]\nw=0,0,0,120,50,0,450,700,0,72,Arial,GREEN\n");
    WatermarkInfo w{};
    ASSERT_EQ(vn::job::OLD_GetWaterMarkInfo(Dm(Devmode(1)), &w), 1);
    EXPECT_EQ(w.red, 0);
    EXPECT_EQ(w.green, 255);
    EXPECT_EQ(w.blue, 0);
    EXPECT_EQ(w.saturation, 50) << "the INI fields themselves are kept as read";

    // Fields at the edge of the integer range still give a colour.
    WriteTextFile(WinDir() + "/JOBT.INI", "[Watermarks]\nw=0,0,0,120,2147483647,2147483647,450,700,0,72,Arial,EDGE\n");
    ASSERT_EQ(vn::job::OLD_GetWaterMarkInfo(Dm(Devmode(1)), &w), 1);
    EXPECT_EQ(w.saturation, 2147483647);
    EXPECT_GE(w.red, 0);
    EXPECT_LE(w.red, 255);
}

// Sizes and angles from a file are clamped as the plug-in's answer is, so
// that the font selection never gets a size of 0, a negative one or 2^31.
TEST_F(WatermarkTest, IniSizesAndAnglesAreClamped) {
    Install(false);
    const struct {
        std::string angle, size;
        LONG clampedAngle, clampedSize;
    } cases[] = {
        {"450", "72", 450, 72},     {"0", "6", 0, 6},        {"3599", "999", 3599, 999},
        {"-10", "0", 0, 6},         {"3600", "-72", 3599, 6}, {"2147483647", "2147483647", 3599, 999},
        {"-2147483648", "5", 0, 6}, {"1", "1000", 1, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle + " " + c.size);
        WriteTextFile(WinDir() + "/JOBT.INI",
                      "[Watermarks]\nw=0,0,0,0,50,0," + c.angle + ",700,0," + c.size + ",Arial,COPY\n");
        WatermarkInfo w{};
        ASSERT_EQ(vn::job::OLD_GetWaterMarkInfo(Dm(Devmode(1)), &w), 1);
        EXPECT_EQ(w.angle, c.clampedAngle);
        EXPECT_EQ(w.size, c.clampedSize);
    }
}

// The section is read once as its lines, with what reading each key by its
// name gave: a key that comes again reads its first line's value, one pair
// of quotes goes, a value is cut to 399 characters, lines that are no key
// are passed over, keys beyond a 2000-character key list are ignored and an
// empty key ends the list.
TEST_F(WatermarkTest, SectionLinesReadAsKeysByName) {
    Install(false);
    const std::string text51 = Repeat('T', 51);
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> texts;
    } cases[] = {
        {"keys in order", "a=" + Line("ONE") + "\nb=" + Line("TWO") + "\n", {"ONE", "TWO"}},
        {"a key again reads its first line", "a=" + Line("ONE") + "\nA=" + Line("TWO") + "\nb=" + Line("THREE"),
         {"ONE", "ONE", "THREE"}},
        {"quotes", "a=\"" + Line("QUOTED") + "\"\nb='" + Line("SINGLE") + "'\n", {"QUOTED", "SINGLE"}},
        {"blanks around keys and values", "  a  =   " + Line("TRIM") + "   \n", {"TRIM"}},
        {"no key lines", "just text\n;a=" + Line("COMMENT") + "\n[half=" + Line("HALF") + "\nb=" + Line("KEPT"),
         {"KEPT"}},
        {"an empty key ends the list", "a=" + Line("ONE") + "\n=" + Line("EMPTY") + "\nb=" + Line("AFTER"),
         {"ONE"}},
        // The text would be 51 characters; cut at 399 it is 50 and parses.
        {"value cut", "a=" + Repeat('0', 318) + Line("").substr(1) + text51, {}},
        {"another section ends it", "a=" + Line("ONE") + "\n[Next]\nb=" + Line("TWO"), {"ONE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(WinDir() + "/JOBT.INI", "[Watermarks]\n" + c.body + "\n");
        std::vector<std::string> got;
        for (WORD i = 1; i <= 5; ++i) {
            const std::string t = IniText(Dm(Devmode(i)));
            if (t.empty()) break;
            got.push_back(t);
        }
        if (std::string(c.name) == "value cut") {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], Repeat('T', 50)) << "the value reads as its first 399 characters";
            continue;
        }
        EXPECT_EQ(got, c.texts);
    }

    // 300 keys of 9 characters: 2000 characters hold the first 199 (each
    // with its terminator, ending before the list's last two characters).
    std::string many = "[Watermarks]\n";
    for (int i = 0; i < 300; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "key%06d", i);
        many += std::string(key) + "=" + Line("K" + std::to_string(i)) + "\n";
    }
    WriteTextFile(WinDir() + "/JOBT.INI", many);
    HGLOBAL list = vn::job::ReadWaterMarks(Dm(Devmode(1)));
    ASSERT_NE(list, 0u);
    const auto* l = static_cast<const vn::job::WatermarkList*>(GlobalLock(list));
    EXPECT_EQ(l->count, 199);
    GlobalUnlock(list);
    vn::job::FreeWaterMarks(list);
    EXPECT_EQ(IniText(Dm(Devmode(199))), "K198");
    EXPECT_EQ(IniText(Dm(Devmode(200))), "");
}

TEST_F(WatermarkTest, LongPrinterNameFindsItsOwnIni) {
    const std::u16string name = vn::FromUtf8(Repeat('L', 40));
    Install(false, name);
    WriteTextFile(WinDir() + "/JOBT.INI", "[Watermarks]\nw=" + Line("LONG") + "\n");
    WriteTextFile(WinDir() + "/VNWMARK.INI", "[Watermarks]\nw=" + Line("COMMON") + "\n");
    std::vector<BYTE> bytes = Devmode(1);
    auto* dm = reinterpret_cast<DRIVERDEVMODE*>(bytes.data());
    // dmDeviceName holds the first 32 characters and no terminator.
    std::memcpy(dm->dm.dmDeviceName, name.data(), CCHDEVICENAME * sizeof(WCHAR));
    EXPECT_EQ(IniText(dm), "COMMON") << "the cut name opens no printer";
    ASSERT_TRUE(ENV_AttachLongPrinterName(dm, name.c_str()));
    EXPECT_EQ(IniText(dm), "LONG");
    ENV_FreeLongPrinterName(dm);
}

TEST_F(WatermarkTest, FileNamesThatDoNotFitAreNoFiles) {
    Install(false);
    WCHAR out[vn::job::WM_WINFILE_CHARS];
    ASSERT_TRUE(vn::job::MakeWinFileName(u"A.INI", out, vn::job::WM_WINFILE_CHARS));
    EXPECT_EQ(vn::ToUtf8(out), WinDir() + "/A.INI");
    ASSERT_TRUE(vn::job::MakeWinFileName(u"/A.INI", out, vn::job::WM_WINFILE_CHARS));
    EXPECT_EQ(vn::ToUtf8(out), WinDir() + "/A.INI") << "no second separator";
    const DWORD exact = static_cast<DWORD>(WinDir().size() + 7);
    EXPECT_TRUE(vn::job::MakeWinFileName(u"A.INI", out, exact));
    EXPECT_FALSE(vn::job::MakeWinFileName(u"A.INI", out, exact - 1));
    EXPECT_EQ(out[0], 0) << "never a cut name";

    WCHAR ini[MAX_PATH];
    ASSERT_TRUE(vn::job::GetINIFromPDD(printerName_.c_str(), ini, MAX_PATH));
    EXPECT_EQ(vn::ToUtf8(ini), "JOBT.INI");
    EXPECT_TRUE(vn::job::GetINIFromPDD(printerName_.c_str(), ini, 9));
    EXPECT_FALSE(vn::job::GetINIFromPDD(printerName_.c_str(), ini, 8));
    EXPECT_FALSE(vn::job::GetINIFromPDD(u"Nobody", ini, MAX_PATH));
}

// The plug-in's answer, through the recording plug-in.
class WatermarkPlugInTest : public WatermarkTest {
protected:
    struct Fetched {
        LONG result;
        WatermarkInfo w;
        DWORD flags;
    };
    Fetched Fetch(const std::string& answer, WORD index = 1) {
        setenv("VN_OEMREC_WMARK", answer.c_str(), 1);
        Fetched f{};
        f.flags = 0xFFFF;
        const std::vector<BYTE> dm = Devmode(index);
        f.result = vn::job::GetWaterMarkInfo(Dm(dm), &f.w, &f.flags);
        return f;
    }
};

TEST_F(WatermarkPlugInTest, ValuesAreClampedAndTheOlderEntryWeighsByStyle) {
    Install(true);  // the older entry: no weight argument
    const struct {
        std::string answer;
        LONG size, angle, red, green, weight;
        BYTE italic;
    } cases[] = {
        {"size=3|angle=-10|red=300|green=-5", 6, 0, 255, 0, 400, 0},
        {"size=2000|angle=3600|red=255|green=1", 999, 3599, 255, 1, 400, 0},
        {"size=72|angle=450|style=2", 72, 450, 0, 0, 700, 0},
        {"size=72|style=3|weight=550", 72, 0, 0, 0, 700, 255},  // the older entry is never given a weight
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const Fetched f = Fetch("face=DejaVu Sans|text=DRAFT|" + c.answer);
        ASSERT_EQ(f.result, 1);
        EXPECT_EQ(f.w.size, c.size);
        EXPECT_EQ(f.w.angle, c.angle);
        EXPECT_EQ(f.w.red, c.red);
        EXPECT_EQ(f.w.green, c.green);
        EXPECT_EQ(f.w.weight, c.weight);
        EXPECT_EQ(f.w.italic, c.italic);
        EXPECT_EQ(vn::ToUtf8(f.w.face), "DejaVu Sans");
        EXPECT_EQ(f.flags, 0u) << "cleared before the fetch";
    }
    EXPECT_EQ(PlugInCalls("GetWmarkParams index=1").size(), 4u);
}

TEST_F(WatermarkPlugInTest, NewerEntryGivesTheWeight) {
    Install(true, u"J1", "VNTJOBRECEX");
    const struct {
        std::string answer;
        LONG weight;
    } cases[] = {{"weight=550|style=2", 550}, {"weight=-1|style=2", 700}, {"weight=-1", 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const Fetched f = Fetch("text=T|flags=1|" + c.answer);
        ASSERT_EQ(f.result, 1);
        EXPECT_EQ(f.w.weight, c.weight);
        EXPECT_EQ(f.flags, 1u) << "the plug-in's flags word";
    }
    EXPECT_EQ(PlugInCalls("GetWmarkParamsEx index=1").size(), 3u);
    EXPECT_TRUE(PlugInCalls("GetWmarkParams index=").empty());
}

TEST_F(WatermarkPlugInTest, TextAndFaceAreCutAndControlCharactersReplaced) {
    Install(true);
    Fetched f = Fetch("text=" + Repeat('x', 60) + "|face=" + Repeat('f', 40));
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(vn::ToUtf8(f.w.text), Repeat('x', 50));
    EXPECT_EQ(vn::ToUtf8(f.w.face), Repeat('f', 32));

    // ETX ends an HP-GL/2 label and escape starts a command.
    f = Fetch("text=A\x03" "B\x1b" "E\x7f" "C\x01");
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(vn::ToUtf8(f.w.text), "A B E C ");

    // The same for a text from the INI file.
    WriteTextFile(WinDir() + "/JOBT.INI", "[Watermarks]\nw=" + Line("X\x1b" "Y") + "\n");
    f = Fetch("result=0|text=PLUGIN");
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(vn::ToUtf8(f.w.text), "X Y");
}

TEST_F(WatermarkPlugInTest, PlugInThatDoesNotAnswerLeavesItToTheIni) {
    Install(true);
    Fetched f = Fetch("result=0|text=PLUGIN|size=50", 2);
    EXPECT_EQ(f.result, 0) << "no INI either";
    EXPECT_EQ(f.w.size, 0) << "nothing of the plug-in's is kept";
    EXPECT_EQ(vn::ToUtf8(f.w.text), "");

    WriteTextFile(WinDir() + "/VNWMARK.INI",
                  "[Watermarks]\nw1=" + Line("ONE") + "\nw2=0,0,0,0,-50,0,900,400,1,48,Courier,TWO\n");
    f = Fetch("result=0|text=PLUGIN|size=50|flags=1", 2);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(vn::ToUtf8(f.w.text), "TWO");
    EXPECT_EQ(vn::ToUtf8(f.w.face), "Courier");
    EXPECT_EQ(f.w.size, 48);
    EXPECT_EQ(f.w.angle, 900);
    EXPECT_EQ(f.w.weight, 400);
    EXPECT_EQ(f.w.italic, 1) << "INI italic is the byte as read";
    EXPECT_EQ(f.w.red, 127);
    EXPECT_EQ(f.w.blue, 127);
    EXPECT_EQ(PlugInCalls("GetWmarkParams index=2").size(), 2u);

    // Index 0 or a missing argument asks nobody and changes nothing.
    WatermarkInfo w{};
    w.size = 9;
    DWORD flags = 7;
    const std::vector<BYTE> none = Devmode(0);
    EXPECT_EQ(vn::job::GetWaterMarkInfo(Dm(none), &w, &flags), 0);
    EXPECT_EQ(vn::job::GetWaterMarkInfo(nullptr, &w, &flags), 0);
    EXPECT_EQ(vn::job::GetWaterMarkInfo(Dm(Devmode(1)), &w, nullptr), 0);
    EXPECT_EQ(w.size, 9);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(PlugInCalls("GetWmarkParams").size(), 2u);
}

}  // namespace
}  // namespace vn::test
