// Playback: sections copied to the printer in 4096-byte pieces, the object
// stream handed to its consumer whole object by whole object, and the
// offset registration that replaces each sub-page origin record.
#include <cstring>

#include "sort_support.h"
#include "vnplat/kernel.h"

namespace vn::test {
namespace {

// A data file holding exactly these bytes, open in the job's sort record.
void RecordData(SortJob& j, const std::string& bytes) {
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    ASSERT_TRUE(vn::job::SORTWriteFile(j.Sort(), bytes.data(), static_cast<DWORD>(bytes.size())));
    ASSERT_TRUE(j.Flush());
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

struct CopyCase {
    DWORD size;
    std::vector<size_t> pieces;
};
class CopySizes : public SortTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopySizes, GoToThePrinterInPiecesOfAtMost4096) {
    const CopyCase& c = GetParam();
    SortJob j;
    const std::string bytes = "HEAD" + Pattern(c.size) + "TAIL";
    RecordData(j, bytes);
    ASSERT_TRUE(vn::job::WriteBlock(j.job, j.Sort()->dataFile, 4, c.size));
    std::vector<size_t> sizes;
    for (const std::string& w : PrinterLog::Writes()) sizes.push_back(w.size());
    EXPECT_EQ(sizes, c.pieces);
    EXPECT_EQ(PrinterLog::All(), bytes.substr(4, c.size));
}
INSTANTIATE_TEST_SUITE_P(Sizes, CopySizes,
                         ::testing::Values(CopyCase{0, {}}, CopyCase{1, {1}}, CopyCase{4095, {4095}},
                                           CopyCase{4096, {4096}}, CopyCase{4097, {4096, 1}},
                                           CopyCase{8193, {4096, 4096, 1}}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

TEST_F(SortTest, CopyStopsAtAFailedWriteOrAShortFile) {
    SortJob j;
    RecordData(j, Pattern(3 * 4096));
    PrinterLog::FailAt() = 2;
    EXPECT_FALSE(vn::job::WriteBlock(j.job, j.Sort()->dataFile, 0, 3 * 4096));
    EXPECT_EQ(PrinterLog::Writes().size(), 2u) << "nothing after the failed piece";

    PrinterLog::FailAt() = 0;
    PrinterLog::Writes().clear();
    EXPECT_FALSE(vn::job::WriteBlock(j.job, j.Sort()->dataFile, 4096, 3 * 4096)) << "section beyond the file";
    EXPECT_EQ(PrinterLog::Writes().size(), 2u) << "the two whole pieces went out, the short read stopped";
}

// An object of the object stream: 16-bit type, 32-bit length, bytes.
std::string Object(WORD type, const std::string& body, DWORD length) {
    std::string s(6, '\0');
    s[0] = static_cast<char>(type & 0xFF);
    s[1] = static_cast<char>(type >> 8);
    for (int i = 0; i < 4; ++i) s[2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return s + body;
}
std::string Object(WORD type, size_t bodySize) {
    return Object(type, Pattern(bodySize), static_cast<DWORD>(bodySize));
}

// Takes whole objects only, as an object consumer does, and keeps each.
struct WholeObjects {
    ObjectConsumer consumer{&Take, this};
    std::vector<std::string> objects;

    static BOOL Take(ObjectConsumer*, void* self, const BYTE* bytes, DWORD length, DWORD* written) {
        auto* me = static_cast<WholeObjects*>(self);
        DWORD at = 0;
        while (length - at >= 6) {
            DWORD n;
            std::memcpy(&n, bytes + at + 2, 4);
            if (n > length - at - 6) break;
            me->objects.emplace_back(reinterpret_cast<const char*>(bytes + at), n + 6);
            at += n + 6;
        }
        *written = at;
        return TRUE;
    }
};

struct ObjectCase {
    const char* label;
    std::vector<size_t> bodies;
};
class ObjectPlayback : public SortTest, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(ObjectPlayback, HandsEveryObjectWhole) {
    SortJob j;
    j.dm.wPDL = DMPDL_PCL5 | DMPDL_OBJECTSTREAM;
    WholeObjects taker;
    j.handle.consumer = VnPtrRegister(&taker.consumer);
    std::vector<std::string> objects;
    std::string stream;
    WORD type = 1;
    for (size_t body : GetParam().bodies) {
        objects.push_back(Object(type++, body));
        stream += objects.back();
    }
    RecordData(j, stream);
    EXPECT_TRUE(vn::job::WriteBlock(j.job, j.Sort()->dataFile, 0, static_cast<DWORD>(stream.size())));
    EXPECT_EQ(taker.objects, objects);
    EXPECT_TRUE(PrinterLog::Writes().empty()) << "object-stream playback does not write printer data";
    VnPtrRelease(j.handle.consumer);
}
INSTANTIATE_TEST_SUITE_P(Cuts, ObjectPlayback,
                         ::testing::Values(ObjectCase{"WithinOnePiece", {10, 0, 100}},
                                           // The third header starts 4 bytes before the piece's end.
                                           ObjectCase{"HeaderCut", {10, 4070, 20}},
                                           ObjectCase{"BodyCut", {5000, 3}},
                                           ObjectCase{"EndsAtPiece", {4090, 1}},
                                           ObjectCase{"SpansSeveralPieces", {3, 9000, 4}}),
                         [](const auto& info) { return std::string(info.param.label); });

struct BadObjectCase {
    const char* label;
    std::string stream;
    bool consumer;
};
class BadObjectStream : public SortTest, public ::testing::WithParamInterface<BadObjectCase> {};

TEST_P(BadObjectStream, FailsWithoutReadingPastTheSection) {
    const BadObjectCase& c = GetParam();
    SortJob j;
    j.dm.wPDL = DMPDL_PCL5 | DMPDL_OBJECTSTREAM;
    WholeObjects taker;
    if (c.consumer) j.handle.consumer = VnPtrRegister(&taker.consumer);
    // Bytes behind the section that a reader must not take for the object.
    RecordData(j, c.stream + std::string(64, 'Z'));
    EXPECT_FALSE(vn::job::WriteBlock(j.job, j.Sort()->dataFile, 0, static_cast<DWORD>(c.stream.size())));
    for (const std::string& o : taker.objects) EXPECT_EQ(o.find('Z'), std::string::npos);
    if (j.handle.consumer) VnPtrRelease(j.handle.consumer);
}
INSTANTIATE_TEST_SUITE_P(
    Damaged, BadObjectStream,
    ::testing::Values(BadObjectCase{"HugeLength", Object(1, "abc", 0xFFFFFFF0u), true},
                      BadObjectCase{"LengthPastSection", Object(1, "abc", 40), true},
                      BadObjectCase{"LongObjectPastSection", Object(1, Pattern(4100), 4200), true},
                      BadObjectCase{"HeaderCutBySectionEnd", Object(1, 4090) + std::string("\x02\x00\x05", 3), true},
                      BadObjectCase{"NoConsumer", Object(1, 10), false}),
    [](const auto& info) { return std::string(info.param.label); });

// Two sub-pages on one 2-up sheet, 300 dpi, cells one inch apart, marked as
// the page composition marks them: each origin section is played back as
// the offset registration of the cell its sub-page now takes. The booklet
// sort word swaps the two sub-pages of the sheet's front, so the second one
// recorded takes the left cell.
TEST_F(SortTest, OriginRecordBecomesTheOffsetRegistrationOfItsCell) {
    SortJob j;
    j.job->layout.pagesPerSheet = 2;
    j.job->layout.orientationKept = 1;
    j.job->layout.sel.v[PSI_Orientation] = 1;
    j.job->layout.sel.v[PSI_Duplex] = 1;
    j.job->layout.origins[0][0] = 0;
    j.job->layout.origins[1][0] = 300;
    j.job->layout.origins[1][1] = 150;
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Mark(SORTTAG_SHEET));
    ASSERT_TRUE(j.Mark(SORTTAG_PAGE_HEADER));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    for (const char* page : {"SUB1;", "SUB2;"}) {
        ASSERT_TRUE(j.Mark(SORTTAG_SUBPAGE));
        ASSERT_TRUE(j.Mark(SORTTAG_ORIGIN));
        // Recorded at a cell the playback does not use: the place counts.
        ASSERT_TRUE(vn::job::SORTStoreOriginData(j.job, 5555, 6666));
        ASSERT_TRUE(j.Mark(SORTTAG_END));
        ASSERT_TRUE(j.Write(page));
        ASSERT_TRUE(j.Mark(SORTTAG_END));
    }
    ASSERT_TRUE(j.Mark(SORTTAG_PAGE_FOOTER));
    ASSERT_TRUE(j.Write("\f"));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    ASSERT_TRUE(vn::job::SORTEndJob(j.job));
    EXPECT_EQ(PrinterLog::All(), "\x1b%0A\x1b&l0U\x1b&l0ZSUB2;\x1b%0A\x1b&l720U\x1b&l360ZSUB1;\f");
}

TEST_F(SortTest, TagsThatRunBackwardsFailThePlayback) {
    SortJob j;
    ASSERT_TRUE(vn::job::SORTStartJob(j.job));
    ASSERT_TRUE(j.Mark(SORTTAG_JOB_HEADER));
    ASSERT_TRUE(j.Write("0123456789"));
    ASSERT_TRUE(j.Mark(SORTTAG_END));
    // A record pointing back into the first section.
    const BYTE back[8] = {4, 0, 0, 0, 2, 0, 0, 0};
    DWORD n = 8;
    ASSERT_TRUE(j.Flush());
    ASSERT_TRUE(vn::job::SORTWriteFile(j.Sort()->tagFile, back, &n));
    ::testing::internal::CaptureStderr();
    ASSERT_FALSE(vn::job::SORTEndJob(j.job));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[Varnospool] The sorted job could not be rebuilt"),
              std::string::npos);
    EXPECT_EQ(MessageBoxesShown(), 0) << "reported without a box that waits for a person";
    EXPECT_TRUE(j.job->WriteFailed()) << "the job's write error is latched";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(PrinterLog::Writes().empty()) << "nothing of a tree that cannot be built";
    EXPECT_TRUE(SortFilesLeft().empty());
}

}  // namespace
}  // namespace vn::test
