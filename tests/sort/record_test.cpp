// Recording a sorted job: the tag records, the bytes of every section, the
// sub-page origin record, the trace comments at each comment level, and the
// playback of the recording.
#include <cstdio>

#include "sort_support.h"

namespace vn::test {
namespace {

// The low byte comes first whatever the host's byte order, so 200 gives C8 00 00 00. The origin
// record is compared byte for byte against these strings.
std::string Le32(DWORD v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Lower case without padding, as the trace comments print offsets: 15 gives "0xf" and 0 gives
// "0x0".
std::string Hex(DWORD v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(v));
    return b;
}

TEST_F(SortTest, SmallJobIsRecordedSectionBySection) {
    KeepSortFiles(true);
    SortJob j;
    ASSERT_NE(j.job, nullptr);
    // Each origin field gets a different value, so two swapped fields cannot pass the comparison
    // with the stored record.
    j.job->layout.centerOffsetX = 7;  // the N-up origin
    j.job->layout.centerOffsetY = 9;
    j.job->layout.geometry.printOriginX = 11;
    j.job->layout.geometry.printOriginY = 13;
    j.dm.dm.dmOrientation = 2;
    RecordSmallJob(j);
    EXPECT_EQ(PrinterLog::All(), "PJLHDR;") << "what precedes the job-header marker goes to the printer";
    EXPECT_EQ(j.Sort()->sheetCount, 1u);
    EXPECT_EQ(j.Sort()->subPageCount, 1u);

    ASSERT_TRUE(vn::job::SORTEndJob(j.job));
    EXPECT_EQ(j.Sort()->state, SORTSTATE_PLAYBACK);
    EXPECT_EQ(j.Sort()->dataFile, 0u);
    // The name is cleared even though the file is kept, so the files are read back through
    // DataPath(0) and TagPath(0), not through the record.
    EXPECT_EQ(j.Sort()->dataName[0], 0);

    // "KEEPSORT" keeps both files for inspection.
    const std::string data = ReadBytes(DataPath(0));
    const std::vector<SortTagRecord> tags = Tags(ReadBytes(TagPath(0)));
    // Seven 32-bit values make the 28 bytes of the origin record. The third is dmOrientation,
    // followed by the centre offsets and the print origin set above.
    const std::string origin = Le32(100) + Le32(200) + Le32(2) + Le32(7) + Le32(9) + Le32(11) + Le32(13);
    EXPECT_EQ(data, "PLUGIN;PAGEHDR;" + origin + "DRAWING;\fDOCFTR;UEL;");

    // Pairs of marker type and data offset. A section runs from its own offset to the next tag's,
    // and the last one to the end of the data: "PLUGIN;" fills 0 to 7, "PAGEHDR;" 7 to 15, the
    // origin record 15 to 43, "DRAWING;" 43 to 51. Markers with equal offsets enclose an empty
    // section.
    const std::vector<std::pair<DWORD, DWORD>> expected = {
        {1, 0},  {0, 0},  {3, 7},  {4, 7},  {0, 15}, {6, 15}, {7, 15}, {0, 43},
        {0, 51}, {5, 51}, {0, 52}, {0, 52}, {2, 52}, {0, 59},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(tags.size(), expected.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].type, expected[i].first) << "tag " << i;
        EXPECT_EQ(tags[i].offset, expected[i].second) << "tag " << i;
    }
    const std::vector<std::string> sections = Sections(tags, data);
    const std::vector<std::string> bytes = {"",   "PLUGIN;", "", "PAGEHDR;", "", "", origin, "DRAWING;",
                                            "",   "\f",      "", "",         "DOCFTR;", "UEL;"};
    EXPECT_EQ(sections, bytes);
    EXPECT_EQ(sections[6].size(), 28u) << "without comments an origin section is the record alone";

    // Played back in recorded order: every byte but the origin record.
    EXPECT_EQ(PrinterLog::All(), "PJLHDR;PLUGIN;PAGEHDR;DRAWING;\fDOCFTR;UEL;");
}

// Removal must not cost any output: the printer receives the same bytes as when the files are
// kept.
TEST_F(SortTest, EndWithoutKeepSortRemovesBothFiles) {
    SortJob j;
    RecordSmallJob(j);
    EXPECT_EQ(SortFilesLeft().size(), 2u);
    ASSERT_TRUE(vn::job::SORTEndJob(j.job));
    EXPECT_TRUE(SortFilesLeft().empty());
    EXPECT_EQ(PrinterLog::All(), "PJLHDR;PLUGIN;PAGEHDR;DRAWING;\fDOCFTR;UEL;");
}

struct CommentCase {
    BYTE level;
    std::vector<std::string> toPrinter;  // before recording
    std::vector<std::string> recorded;   // "#" stands for the hex offset
};

class CommentLevels : public SortTest, public ::testing::WithParamInterface<CommentCase> {};

TEST_P(CommentLevels, DecideWhichTraceCommentsAreWritten) {
    const CommentCase& c = GetParam();
    KeepSortFiles(true);
    SortJob j;
    j.job->commentLevel = c.level;
    RecordSmallJob(j);
    // Taken before SORTEndJob, which appends the playback to the same log.
    const std::string before = PrinterLog::All();
    ASSERT_TRUE(vn::job::SORTEndJob(j.job));
    const std::string data = ReadBytes(DataPath(0));
    const std::vector<SortTagRecord> tags = Tags(ReadBytes(TagPath(0)));
    const std::vector<std::string> sections = Sections(tags, data);

    // Offsets shift with the length of the comments recorded before them, so "Sheet info 0x7" is
    // reduced to "Sheet info #" here. The real offsets are checked per tag below.
    std::vector<std::string> recorded = Comments(data);
    for (std::string& text : recorded) {
        const size_t hex = text.find(" 0x");
        if (hex != std::string::npos) text = text.substr(0, hex) + " #";
    }
    EXPECT_EQ(Comments(before), c.toPrinter);
    EXPECT_EQ(recorded, c.recorded);

    // A marker's comment names the offset where its section starts, and
    // lies inside that section; an end marker's section starts right after
    // its comment.
    const char* names[] = {nullptr, nullptr, "Job Footer", "Sheet", "Page Header", "Page Footer", "Subpage"};
    for (size_t i = 0; i < tags.size(); ++i) {
        const DWORD type = tags[i].type;
        if (c.level == 0) {
            EXPECT_EQ(sections[i].find("CO\""), std::string::npos) << "tag " << i;
            continue;
        }
        // Types 3 to 6 carry their comment at levels 1 and 2 alike. At level 1 the sheet marker
        // follows the 7 bytes of "PLUGIN;", so its section must contain "Sheet info 0x7".
        if (type >= 3 && type <= 6) {
            const std::string text = std::string("CO\"") + names[type] + " info " + Hex(tags[i].offset) + "\"";
            EXPECT_NE(sections[i].find(text), std::string::npos) << "tag " << i << ": " << text;
        }
        // An end marker has no type of its own for what it closes, so the tag before it decides.
        // Those right after the job header or job footer are commented only from level 2 on.
        const bool endAfterJobMarker = type == 0 && i > 0 && (tags[i - 1].type == 1 || tags[i - 1].type == 2);
        if (type == 0 && (c.level > 1 || !endAfterJobMarker)) {
            const std::string head = data.substr(0, tags[i].offset);
            // 18 is the length of CO"End of Section" with both quotes. The subtraction needs at
            // least that many bytes before the offset; with fewer it would wrap and substr would
            // throw.
            EXPECT_EQ(head.substr(head.size() - 18), "CO\"End of Section\"") << "tag " << i;
        }
    }
    // Comments add bytes but no tags, so the job footer stays at index 12 at every level.
    if (c.level > 1) {
        const std::string text = "CO\"Job Footer info " + Hex(tags[12].offset) + "\"";
        EXPECT_NE(sections[12].find(text), std::string::npos);
    }
}

// One entry for each of tags 2 to 11 of the small job, in recorded order, from the sheet marker to
// the second end marker after the page footer.
const std::vector<std::string> kPageComments = {
    "Sheet info #",   "Page Header info #", "End of Section",   "Subpage info #", "Subpage Origin info preceding 28 bytes",
    "End of Section", "End of Section",     "Page Footer info #", "End of Section", "End of Section"};

// Level 2 wraps the page comments in those of the job sections: the end marker after the job
// header in front, the job footer and its end marker behind. The job header's own comment is
// missing here because it goes to the printer.
std::vector<std::string> Level2() {
    std::vector<std::string> v = {"End of Section"};
    v.insert(v.end(), kPageComments.begin(), kPageComments.end());
    v.push_back("Job Footer info #");
    v.push_back("End of Section");
    return v;
}

INSTANTIATE_TEST_SUITE_P(Switch, CommentLevels,
                         ::testing::Values(CommentCase{0, {}, {}}, CommentCase{1, {}, kPageComments},
                                           CommentCase{2, {"Job Header info 0x0"}, Level2()}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.level); });

TEST_F(SortTest, WatermarkMarkersCarryTheirComments) {
    SortJob j;
    j.job->commentLevel = 1;
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(j.Mark(SORTTAG_WATERMARK_HEADER));
    ASSERT_TRUE(j.Write("FONT;"));
    ASSERT_TRUE(j.Mark(SORTTAG_WATERMARK_FOOTER));
    EXPECT_FALSE(j.Mark(10)) << "no such marker";
    DWORD size = 0;
    // Reads the data file through the job's open handle. The flush has to come first, since
    // written bytes may still sit in the buffer, and the rewind moves the handle back from the end
    // of what was written.
    const std::string data = [&] {
        std::string s(4096, '\0');
        EXPECT_TRUE(j.Flush());
        vn::job::SORTRewindFile(j.Sort()->dataFile);
        size = 4096;
        // The result is ignored on purpose: asking for 4096 bytes of a shorter file counts as a
        // failure, but size still receives the number of bytes read and trims the string.
        vn::job::SORTReadFile(j.Sort()->dataFile, s.data(), &size);
        return s.substr(0, size);
    }();
    std::vector<std::string> comments = Comments(data);
    ASSERT_EQ(comments.size(), 2u);
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // offset open.
    EXPECT_EQ(comments[0].rfind("Watermark Header info 0x", 0), 0u);
    EXPECT_EQ(comments[1].rfind("Watermark Footer info 0x", 0), 0u);
}

// SORTStartJob is never called here, so a marker succeeds without counting anything and a plain
// write goes straight to the printer.
TEST_F(SortTest, MarkersDoNothingWithoutFiles) {
    SortJob j;
    EXPECT_TRUE(j.Mark(SORTTAG_SHEET)) << "not recording: nothing to mark";
    EXPECT_EQ(j.Sort()->sheetCount, 0u);
    EXPECT_TRUE(j.Write("X"));
    EXPECT_FALSE(vn::job::SORTStoreOriginData(j.job, 1, 2)) << "an origin record never goes to the printer";
    EXPECT_EQ(PrinterLog::All(), "X");
    EXPECT_TRUE(SortFilesLeft().empty());
}

}  // namespace
}  // namespace vn::test
