// The watermark font in a job: the Fonts key and face enumeration over the
// fonts folder, the lookup of the face's file, the download and deletion by
// the job's language, and a sorted job that plays the download once after
// its header and the deletion after its last sheet.
#include <algorithm>
#include <filesystem>

#include "job/wmfont.h"
#include "job_support.h"
#include "support/message_boxes.h"
#include "support/pcl_fonts.h"
#include "support/pdl_tokens.h"
#include "support/ttf_writer.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"

namespace vn::test {
namespace {

using vn::job::FaceLookup;
using vn::job::WatermarkInfo;

// The weight and the italic flag are passed apart from the style name and nothing derives one from
// the other, so a bold face needs both "Bold" and 700, as Face One Bold has.
TtfRecipe Face(const std::u16string& family, const std::u16string& style, const std::u16string& full,
             WORD weight = 400, bool italic = false) {
    TtfRecipe s;
    s.family = family;
    s.style = style;
    s.fullName = full;
    s.weightClass = weight;
    s.italic = italic;
    return s;
}

// Fixture that fills the fonts folder with generated TrueType files and builds watermarks to look
// up in it. The folder starts without the faces a test needs, so each test puts its own files
// there before it calls the code under test.
class WatermarkFontJobTest : public JobTest {
protected:
    // Creates the folder first, so a test can add a single font without InstallFonts. The bytes go
    // into the string by range, which keeps the zero bytes that a font file is full of.
    void PutFont(const std::string& name, const FontBytes& bytes) {
        std::filesystem::create_directories(vn::FontsDir());
        WriteTextFile(vn::FontsDir() + "/" + name, std::string(bytes.begin(), bytes.end()));
    }
    // The fonts folder of the lookup tests.
    void InstallFonts() {
        // Arial is the fallback of the lookup: a face that is not found resolves to this file.
        PutFont("arial.ttf", BuildTtf(Face(u"Arial", u"Regular", u"Arial")));
        PutFont("faceone.ttf", BuildTtf(Face(u"Face One", u"Regular", u"Face One")));
        PutFont("faceoneb.ttf", BuildTtf(Face(u"Face One", u"Bold", u"Face One Bold", 700)));
        PutFont("faceonei.ttf", BuildTtf(Face(u"Face One", u"Italic", u"Face One Italic", 400, true)));
        // Two faces in one file: the Fonts key lists them as one value joined by " & ", and the
        // lookup has to give the offset of the face inside the file.
        PutFont("coll.ttc", BuildTtc({Face(u"Coll One", u"Regular", u"Coll One"),
                                      Face(u"Coll Two", u"Regular", u"Coll Two")}));
        // Its name fills more than the 128 bytes of a value's data.
        PutFont(std::string(70, 'l') + ".ttf", BuildTtf(Face(u"Long Name", u"Regular", u"Long Name")));
    }
    // The structure starts as zeros and only the characters are copied, so the terminators of face
    // and text come from that zeroing. There is no length check: a face must be shorter than the
    // field.
    static WatermarkInfo Mark(const std::u16string& face, LONG weight = 400, BYTE italic = 0) {
        WatermarkInfo w{};
        w.weight = weight;
        w.italic = italic;
        w.size = 72;
        std::memcpy(w.face, face.data(), face.size() * 2);
        std::memcpy(w.text, u"AB", 4);
        return w;
    }
    SplJobHandle* job_ = nullptr;
};

TEST_F(WatermarkFontJobTest, FontsKeyNamesTheFilesAsWindowsDoes) {
    InstallFonts();
    HKEY key = 0;
    // The key is opened in lower case, so the test also holds the lookup of key names to ignoring
    // case.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows nt\\currentversion\\fonts", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // 128 characters are 256 bytes here, so even the 150 bytes of the long file name fit and
        // the value is listed in full.
        WCHAR data[128];
        // Set again on every round, because the call replaces the buffer sizes with the lengths it
        // found. The name is counted in characters, the data in bytes.
        DWORD nameChars = 256, dataBytes = sizeof data, type = 0;
        const LSTATUS rc =
            RegEnumValueW(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<LPBYTE>(data), &dataBytes);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        // The name's count leaves out the terminator while the data's size includes it:
        // "arial.ttf" is 9 characters and gives 20 bytes.
        EXPECT_EQ(nameChars, static_cast<DWORD>(lstrlenW(name)));
        EXPECT_EQ(dataBytes, static_cast<DWORD>(2 * lstrlenW(data) + 2));
        values.emplace_back(vn::ToUtf8(name), vn::ToUtf8(data));
    }
    // The vectors are compared element by element, so the order of the enumeration is checked
    // along with the names.
    const std::vector<std::pair<std::string, std::string>> expect = {
        {"Arial (TrueType)", "arial.ttf"},
        {"Coll One & Coll Two (TrueType)", "coll.ttc"},
        {"Face One (TrueType)", "faceone.ttf"},
        {"Face One Bold (TrueType)", "faceoneb.ttf"},
        {"Face One Italic (TrueType)", "faceonei.ttf"},
        {"Long Name (TrueType)", std::string(70, 'l') + ".ttf"},
    };
    EXPECT_EQ(values, expect);
    // Buffers that do not fit: more data, nothing copied.
    WCHAR small[8] = u"keep";
    // Eight characters cannot hold "Arial (TrueType)", which needs 16 and a terminator. The text
    // put in the buffer beforehand shows whether anything was written.
    DWORD chars = 8;
    EXPECT_EQ(RegEnumValueW(key, 0, small, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(vn::ToUtf8(small), "keep");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Other", 0, KEY_READ, &key), ERROR_SUCCESS);

    // The styles of a family with their full names, weights and italic.
    std::vector<std::string> styles;
    HDC dc = GetDC(0);
    ASSERT_NE(dc, 0u);
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // result list through the LPARAM.
    EnumFontFamiliesW(
        dc, u"face one",
        [](const ENUMLOGFONTW* f, const NEWTEXTMETRICW*, DWORD type, LPARAM data) {
            auto* out = reinterpret_cast<std::vector<std::string>*>(data);
            out->push_back(vn::ToUtf8(f->elfFullName) + "/" + vn::ToUtf8(f->elfStyle) + "/" +
                           std::to_string(f->elfLogFont.lfWeight) + "/" + std::to_string(f->elfLogFont.lfItalic) +
                           "/" + std::to_string(type));
            // A nonzero return asks for the next style; 0 would end the enumeration after the
            // first one.
            return 1;
        },
        reinterpret_cast<LPARAM>(&styles));
    ReleaseDC(0, dc);
    // The italic style reports 255, not 1, and the lookup of a style depends on that exact byte.
    // The last number is the font type, 4 for TrueType.
    const std::vector<std::string> expectStyles = {"Face One/Regular/400/0/4", "Face One Bold/Bold/700/0/4",
                                                   "Face One Italic/Italic/400/255/4"};
    EXPECT_EQ(styles, expectStyles);
}

TEST_F(WatermarkFontJobTest, LookupOfTheFaceFile) {
    InstallFonts();
    const std::string fonts = vn::FontsDir() + "/";
    // Computed from the same two recipes in the same order as coll.ttc in InstallFonts; a change
    // to one must be made to the other. Index 1 is the second face, as the count starts at 0.
    const DWORD second = TtcFontOffset({Face(u"Coll One", u"Regular", u"Coll One"),
                                        Face(u"Coll Two", u"Regular", u"Coll Two")},
                                       1);
    // faceAfter is the face left in the watermark: the fallback writes "Arial" over the requested
    // name, while a match keeps it. The Marlett case succeeds although this test installs no such
    // file, so a result of 1 does not prove that the file exists. An italic byte of 255 matches
    // the enumerated style; 1 does not and ends at the regular file.
    const struct {
        const char* what;
        std::u16string face;
        LONG weight;
        BYTE italic;
        LONG result;
        std::string file;
        DWORD offset;
        std::string faceAfter;
    } cases[] = {
        {"Marlett bypasses the registry", u"MARLETT", 400, 0, 1, "Marlett.ttf", 0, "MARLETT"},
        {"the enumerator's bold style", u"Face One", 700, 0, 1, "faceoneb.ttf", 0, "Face One"},
        {"the italic style", u"Face One", 400, 255, 1, "faceonei.ttf", 0, "Face One"},
        {"an italic byte of 1 finds no style", u"Face One", 400, 1, 1, "faceone.ttf", 0, "Face One"},
        {"inside a collection", u"Coll Two", 400, 0, 1, "coll.ttc", second, "Coll Two"},
        {"a value whose data does not fit", u"Long Name", 400, 0, 1, "arial.ttf", 0, "Arial"},
        {"unknown: Arial", u"Nowhere", 400, 0, 1, "arial.ttf", 0, "Arial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since the lookup may replace the face in it.
        WatermarkInfo wm = Mark(c.face, c.weight, c.italic);
        WCHAR path[vn::job::WM_PATH_CHARS];
        FaceLookup lookup{};
        ASSERT_EQ(vn::job::PCLGetWmarkNameFromRegistry(nullptr, path, &wm, &lookup), c.result);
        EXPECT_EQ(vn::ToUtf8(path), fonts + c.file);
        EXPECT_EQ(lookup.collectionOffset, c.offset);
        EXPECT_EQ(vn::ToUtf8(wm.face), c.faceAfter);
    }
    // Without Arial nothing is found.
    std::filesystem::remove(fonts + "arial.ttf");
    WatermarkInfo wm = Mark(u"Nowhere");
    WCHAR path[vn::job::WM_PATH_CHARS];
    FaceLookup lookup{};
    EXPECT_EQ(vn::job::PCLGetWmarkNameFromRegistry(nullptr, path, &wm, &lookup), 0);
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(vn::ToUtf8(wm.face), "Nowhere");
}

TEST_F(WatermarkFontJobTest, PathsOverTheBufferArePassedOver) {
    WCHAR path[vn::job::WM_PATH_CHARS];
    // The longest string that fits with its terminator. It is accepted at full length, so a name
    // made of slashes gets no folder put in front; one character more fails and empties the path.
    const std::u16string fits(vn::job::WM_PATH_CHARS - 1, u'/');
    EXPECT_TRUE(vn::job::TTF_CreateLongName(fits.c_str(), path));
    EXPECT_FALSE(vn::job::TTF_CreateLongName((fits + u"x").c_str(), path));
    EXPECT_EQ(path[0], 0);
    const std::string dir = vn::WindowsDir() + "/fonts/";
    // A bare name gets the fonts folder in front, so its limit is shorter by the length of that
    // folder: folder, name and terminator together fill the buffer exactly.
    const std::u16string name(vn::job::WM_PATH_CHARS - 1 - dir.size(), u'n');
    EXPECT_TRUE(vn::job::TTF_CreateLongName(name.c_str(), path));
    EXPECT_EQ(vn::ToUtf8(path), dir + vn::ToUtf8(name));
    EXPECT_FALSE(vn::job::TTF_CreateLongName((name + u"n").c_str(), path));
    // The extension is matched without regard to case and only at the end of the name: "a.ttf.bak"
    // gives 0, and so does "ttf", which has no dot.
    const struct {
        const char16_t* name;
        int ext;
    } exts[] = {{u"a.ttf", 1}, {u"A.TTC", 2}, {u"a.otf", 0}, {u"ttf", 0}, {u"a.ttf.bak", 0}};
    for (const auto& e : exts) EXPECT_EQ(vn::job::TTF_Extension(e.name), e.ext) << vn::ToUtf8(e.name);
}

// The job's download: the switch to PCL always written, the header, the
// glyphs, and the font counted as in place even when there is no file.
TEST_F(WatermarkFontJobTest, DownloadAndDeletionByLanguage) {
    HANDLE printer = Install(true);
    setenv("VN_OEMREC_WMARK", "face=Marlett|text=AB|size=72", 1);
    PutFont("Marlett.ttf", BuildTtf(Face(u"Marlett", u"Regular", u"Marlett")));
    // The result and the sending of a header are separate answers. Object-stream and PostScript
    // jobs return 1 with no header sent, while PCL 6 returns 0. A deletion is expected exactly
    // where a header was sent.
    const struct {
        WORD pdl;
        DWORD result;
        bool header, deletion;
    } cases[] = {
        {DMPDL_PCL5, 1, true, true},
        {DMPDL_PCL5E | DMPDL_COLOR, 1, true, true},
        {DMPDL_GDI, 1, true, true},
        {DMPDL_PCL5 | DMPDL_OBJECTSTREAM, 1, false, false},
        {DMPDL_PCL6, 0, false, false},
        {DMPDL_POSTSCRIPT | DMPDL_COLOR, 1, false, false},
        {0x20, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdl);
        // Each language gets a job of its own, so no download state carries over from the case
        // before.
        SplJobHandle* job = StartJob(printer, c.pdl);
        ASSERT_NE(job, nullptr);
        _UMPDDATA* rec = vn::job::JobRecordOf(job);
        rec->devmode->wWatermarkIndex = 1;
        // HP-GL/2 is set as the current mode so that the return to it after the download shows in
        // the output.
        rec->gs.outputMode = OUTMODE_HPGL;
        // Drops what starting the job wrote; otherwise the check that the output begins with the
        // switch to PCL could not hold.
        SpoolCapture::Writes().clear();
        EXPECT_EQ(vn::job::DownloadWaterMarkFont(rec), c.result);
        const std::string sent = SpoolCapture::All();
        // The font ID command comes before both the header and the deletion, so the bytes that
        // follow it are part of the search.
        EXPECT_EQ(sent.find("\x1b*c32766D\x1b)s") != std::string::npos, c.header);
        if (c.header) {
            EXPECT_EQ(sent.rfind("\x1b%0A", 0), 0u) << "the switch to PCL is always written";
            // 65 is the character code of "A", the first letter of the watermark's text.
            EXPECT_NE(sent.find("\x1b*c65E"), std::string::npos);
            EXPECT_EQ(sent.substr(sent.size() - 4), "\x1b%0B") << "the output mode comes back";
            // The download fills the global WM from the plug-in's answer, which is where the face
            // is read here.
            EXPECT_EQ(vn::ToUtf8(vn::job::WM.face), "Marlett");
        }
        SpoolCapture::Writes().clear();
        vn::job::DeleteWaterMarkFont(rec);
        // The whole output is compared: the font is selected by its ID and deleted, with no
        // language switch around it.
        EXPECT_EQ(SpoolCapture::All(), c.deletion ? "\x1b*c32766D\x1b*c2F" : "");
        DrvSplClose(job);
    }
    // No font file: nothing is sent for the header, and the font is not in
    // place, so that no label is drawn in a font the printer lacks.
    std::filesystem::remove(vn::FontsDir() + "/Marlett.ttf");
    SplJobHandle* job = StartJob(printer, DMPDL_PCL5);
    ASSERT_NE(job, nullptr);
    _UMPDDATA* rec = vn::job::JobRecordOf(job);
    rec->devmode->wWatermarkIndex = 1;
    // The mode is PCL already, yet the switch is still expected below: it does not depend on the
    // recorded mode.
    rec->gs.outputMode = OUTMODE_PCL;
    SpoolCapture::Writes().clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vn::job::DownloadWaterMarkFont(rec), 0u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(SpoolCapture::All(), "\x1b%0A");
    // No watermark: 0, and asked again at the next page.
    rec->devmode->wWatermarkIndex = 0;
    EXPECT_EQ(vn::job::DownloadWaterMarkFont(rec), 0u);
    DrvSplClose(job);
}

// A watermark that cannot print is told once a job, on standard error as
// the event log stand-in writes it, never in a message box that would wait
// in the spooler's process: a face without a readable file (named, and no
// label drawn: the font is not in place), and a watermark that is defined
// nowhere.
TEST_F(WatermarkFontJobTest, UnprintableWatermarkIsReportedOnceWithoutABox) {
    HANDLE printer = Install(true);
    // A file that names the face but lacks a table the download needs.
    FontBytes noHead = BuildTtf(Face(u"No Head", u"Regular", u"No Head"));
    // Walks the table directory: 16-byte entries after a 12-byte header, the count taken from its
    // low byte, which is enough below 256 tables. The tag "head" becomes "hexd" in place, so no
    // offset moves and only that table goes missing.
    for (size_t e = 12; e + 16 <= 12 + 16u * noHead[5]; e += 16)
        if (std::memcmp(&noHead[e], "head", 4) == 0) noHead[e + 2] = 'x';
    PutFont("nohead.ttf", noHead);
    // The escape character in a face is reported as "?", so a name cannot send control codes to
    // the terminal. Its literal is split in two because "Face" consists of hex digits, which would
    // otherwise be read as part of the \x1b escape.
    const struct {
        const char* plugIn;    // the recording plug-in's watermark answer
        const char* reported;  // the start of the one line
    } cases[] = {
        {"face=Absent Face|text=AB|size=72",
         "[Varnospool] Watermark 1 is not printed: its font \"Absent Face\" is not among the machine's fonts"},
        {"face=No Head|text=AB|size=72",
         "[Varnospool] Watermark 1 is not printed: its font \"No Head\" is not among the machine's fonts"},
        {"face=Esc\x1b" "Face|text=AB|size=72", "[Varnospool] Watermark 1 is not printed: its font \"Esc?Face\""},
        {"result=0", "[Varnospool] Watermark 1 is not defined for this printer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plugIn);
        setenv("VN_OEMREC_WMARK", c.plugIn, 1);
        SplJobHandle* job = StartJob(printer, DMPDL_PCL5);
        ASSERT_NE(job, nullptr);
        _UMPDDATA* rec = vn::job::JobRecordOf(job);
        rec->devmode->wWatermarkIndex = 1;
        // Compared as a difference, since boxes shown earlier would still be counted.
        const int boxes = MessageBoxesShown();
        SpoolCapture::Writes().clear();
        ::testing::internal::CaptureStderr();
        // Asked for on every page of the job.
        for (int page = 0; page < 3; ++page) EXPECT_EQ(vn::job::DownloadWaterMarkFont(rec), 0u) << page;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.reported, 0), 0u) << err;
        // Three pages ask and one line comes out, and every new job reports again.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(MessageBoxesShown(), boxes) << "reported without a box that waits for a person";
        // Only the font ID is searched for, because the switch to PCL may be written even when no
        // font follows.
        EXPECT_EQ(SpoolCapture::All().find("\x1b*c32766D"), std::string::npos) << "no header";
        DrvSplClose(job);
    }
    // The environment outlives the test, so the variable is removed for the tests that run later
    // in the same process.
    unsetenv("VN_OEMREC_WMARK");
}

TEST_F(WatermarkFontJobTest, SortedJobPlaysTheFontOnceAroundItsSheets) {
    HANDLE printer = Install(true);
    setenv("VN_OEMREC_WMARK", "face=Marlett|text=AB|size=72", 1);
    PutFont("Marlett.ttf", BuildTtf(Face(u"Marlett", u"Regular", u"Marlett")));
    SplJobHandle* job = DrvSplStartDoc(printer, 1);
    ASSERT_NE(job, nullptr);
    PdevImage img = Image(printer);
    img.layout.info.v[LI_SortWord] = 0x800;  // sheets in reverse order
    ASSERT_TRUE(Send(job, Block(img)).result);
    std::vector<BYTE> dm = DevmodeBytes(DMPDL_PCL5);
    reinterpret_cast<DRIVERDEVMODE*>(dm.data())->wWatermarkIndex = 1;
    // The devmode has to arrive before the first page starts, because the font is already marked
    // as in place right after DrvSplStartPage.
    ASSERT_TRUE(Send(job, Block(SPLREC_DEVMODE, dm)).result);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(DrvSplStartPage(job));
        // Holds on both pages, although the output below contains a single download.
        EXPECT_EQ(job->watermarkFont, 1u);
        // Each page carries a readable marker, so its position in the final output can be found.
        ASSERT_TRUE(Send(job, Block(SPLREC_DATA, std::string("PAGE") + char('1' + page) + ";")).result);
        ASSERT_TRUE(DrvSplEndPage(job));
    }
    job->pageFlags |= PF_DOC_STARTED;
    // Both pages are recorded before this call; the output is read after it, when the sort is in
    // its playback state.
    DrvSplEndDoc(job);
    const std::string out = SpoolCapture::All();
    const size_t header = out.find("\x1b*c32766D\x1b)s");
    const size_t deletion = out.find("\x1b*c32766D\x1b*c2F");
    ASSERT_NE(header, std::string::npos);
    ASSERT_NE(deletion, std::string::npos);
    // The search resumes one byte after the first hit, so a second download anywhere later would
    // be found.
    EXPECT_EQ(out.find("\x1b*c32766D\x1b)s", header + 1), std::string::npos) << "downloaded once";
    EXPECT_EQ(out.find("\x1b*c32766D\x1b*c2F", deletion + 1), std::string::npos) << "deleted once";
    const size_t page1 = out.find("PAGE1;"), page2 = out.find("PAGE2;");
    ASSERT_NE(page1, std::string::npos);
    ASSERT_NE(page2, std::string::npos);
    // With the sheets reversed, PAGE2 comes first: the header must precede PAGE2 and the deletion
    // must follow PAGE1. Taking the minimum and maximum keeps these two checks independent of the
    // sorting.
    EXPECT_LT(header, std::min(page1, page2)) << "the font comes before the sheets";
    EXPECT_GT(deletion, std::max(page1, page2)) << "and goes after the last one";
    EXPECT_LT(page2, page1) << "the sheets were sorted";
    EXPECT_EQ(vn::job::JobRecordOf(job)->sort->state, SORTSTATE_PLAYBACK);
    // If "@PJL" were absent, find would return npos, the largest value, and the comparison would
    // fail too.
    EXPECT_LT(out.find("@PJL"), header) << "after the job header";
    DrvSplClose(job);
    // Looked at after the job is closed, when its temporary sort files must be gone.
    EXPECT_TRUE(SortFilesLeft().empty());
}

}  // namespace
}  // namespace vn::test
