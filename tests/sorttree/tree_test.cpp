// Building the job tree from tag streams, writing it back, and refusing
// damaged tag files.
#include <gtest/gtest.h>

#include "job/sorter.h"
#include "job/sorttree.h"
#include "memory_io.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"

using namespace vn::job;
using vn::test::Dump;
using vn::test::MemoryIO;

namespace {

// Feeds tag streams and job bytes from memory through CSortDoc, which Read turns into a tree and
// Write plays back, and through PlaySortedJob, which does the whole job in one call. Two tables
// drive the parameterised tests: one pairs streams with the tree they must build, the other pairs
// damaged streams with the error they must give. The later tests use streams made by Record and
// cover a failing copy, identity playback and operations on single nodes. MemoryIO carries the
// input, the output and the failure switches, so its fields are set before a read or playback and
// inspected afterwards. The tests that watch the live allocation count take it before building
// anything and compare it once the trees are gone.
struct TreeCase {
    const char* name;
    // Pairs of tag type and byte offset into the data. Type 0 closes the section opened before it,
    // so {6, 4}, {0, 20} is a sub-page section of 16 bytes starting at 4.
    std::vector<std::pair<DWORD, DWORD>> tags;
    size_t dataSize;
    LONG pagesPerSheet;
    DWORD sheetCount;
    // The expected Dump text: a letter, the start offset, then the length, with "_" for an empty
    // slot. In the first row T28+6 covers bytes 28 to 34, from the last marker to the end of the
    // data.
    const char* tree;
};

// Offsets are chosen by hand; the data is filler of the given size.
const TreeCase kTrees[] = {
    {"OneSimplexPage",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 4}, {6, 4}, {0, 20}, {5, 20}, {0, 24}, {0, 24}, {2, 24}, {0, 28}},
     34, 1, 1,
     // The bytes after the last marker end the document.
     "Doc[T0+0 _ L[S[P[T0+4 SL[Sd[_ U[H4+16 T20+0]]] T20+4]]] T24+4 T28+6]"},
    {"PageHeaderOutputJoinsItsPage",
     {{1, 0}, {0, 0}, {3, 3}, {4, 3}, {0, 7}, {6, 7}, {0, 15}, {5, 15}, {0, 19}, {0, 19},
      {3, 22}, {4, 22}, {0, 26}, {6, 26}, {0, 34}, {5, 34}, {0, 38}, {0, 38}, {2, 38}, {0, 42}},
     42, 1, 2,
     // [0,3) and [19,22) precede the sheet and page markers of their page.
     "Doc[T0+0 _ L[S[P[T0+7 SL[Sd[_ U[H7+8 T15+0]]] T15+4]] S[P[T19+7 SL[Sd[_ U[H26+8 T34+0]]] T34+4]]] T38+4]"},
    {"TwoUpSecondSubPageOpensSecondSide",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 2}, {6, 2}, {0, 6}, {6, 6}, {0, 10}, {5, 10}, {0, 12}, {0, 12},
      {2, 12}, {0, 14}},
     14, 2, 1,
     "Doc[T0+0 _ L[S[P[T0+2 SL[Sd[_ U[H2+4 T6+0]] Sd[_ U[H6+4 T10+0]]] T10+2]]] T12+2]"},
    {"FourUpSideHoldsTwoSubPages",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 2}, {6, 2}, {0, 4}, {6, 4}, {0, 6}, {6, 6}, {0, 8}, {5, 8},
      {0, 10}, {0, 10}, {2, 10}, {0, 12}},
     12, 4, 1,
     "Doc[T0+0 _ L[S[P[T0+2 SL[Sd[_ U[H2+2 T4+0] U[H4+2 T6+0]] Sd[_ U[H6+2 T8+0]]] T8+2]]] T10+2]"},
    {"HeaderOnFullPageAndFullSheetMovesUp",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 2}, {6, 2}, {0, 4}, {5, 4}, {0, 6}, {4, 6}, {0, 8}, {6, 8},
      {0, 10}, {5, 10}, {0, 12}, {4, 12}, {0, 14}, {6, 14}, {0, 16}, {5, 16}, {0, 18}, {0, 18}, {2, 18},
      {0, 20}},
     20, 1, 1,
     // The second header opens the back page; the third a new sheet, in a
     // new sheet list since the first holds one sheet.
     "Doc[T0+0 _ L[S[P[T0+2 SL[Sd[_ U[H2+2 T4+0]]] T4+2] P[T6+2 SL[Sd[_ U[H8+2 T10+0]]] T10+2]]] "
     "L[S[P[T12+2 SL[Sd[_ U[H14+2 T16+0]]] T16+2]]] T18+2]"},
    {"OriginAndWatermarkInsideSubPage",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 2}, {6, 2}, {7, 4}, {0, 32}, {8, 36}, {0, 40}, {0, 44}, {5, 44},
      {0, 46}, {0, 46}, {9, 46}, {0, 48}, {2, 48}, {0, 50}},
     56, 1, 1,
     // The download takes the slot after the job header; the deletion
     // follows the sheets.
     "Doc[T0+0 T36+4 L[S[P[T0+2 SL[Sd[_ U[H2+2 O4+28 W36+4 T44+0]]] T44+2]]] T46+2 T48+2 T50+6]"},
    {"WatermarkFooterAtSide",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 2}, {6, 2}, {0, 4}, {9, 4}, {0, 6}, {5, 6}, {0, 8}, {0, 8},
      {2, 8}, {0, 10}},
     10, 1, 1, "Doc[T0+0 _ L[S[P[T0+2 SL[Sd[W4+2 U[H2+2 T4+0]]] T6+2]]] T4+2 T8+2]"},
    {"NoSheetMarker", {{1, 0}, {0, 0}, {2, 0}, {0, 4}}, 10, 1, 0, "Doc[T0+0 _ T0+4 T4+6]"},
    {"NoTagsPlaysTheData", {}, 5, 1, 0, "Doc[T0+5]"},
    {"BytesBeforeFirstMarker", {{1, 3}, {0, 3}}, 3, 1, 1, "Doc[T0+3 _]"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TreeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class TreeBuild : public ::testing::TestWithParam<TreeCase> {};

// Building and writing are checked on one document, so a wrong tree and a wrong write order show
// up separately: the dump is compared first, then the output.
TEST_P(TreeBuild, BuildsTheTreeAndWritesEveryByteOnce) {
    const TreeCase& c = GetParam();
    MemoryIO io;
    io.tags = c.tags;
    // Repeating letters make neighbouring bytes differ, so a range copied from the wrong place
    // changes the output, unless it is off by a multiple of 26.
    for (size_t i = 0; i < c.dataSize; ++i) io.data += static_cast<char>('a' + i % 26);
    const size_t live = VnGlobalLiveCount();
    {
        // The inner scope destroys the document before the allocation count is compared again.
        CSortDoc doc(c.sheetCount, c.pagesPerSheet, c.sheetCount);
        ASSERT_TRUE(doc.Read(io));
        EXPECT_EQ(Dump(&doc), c.tree);
        ASSERT_TRUE(doc.Write(io));
        EXPECT_FALSE(io.badRange);
    }
    EXPECT_EQ(VnGlobalLiveCount(), live);
    // In recorded order every byte is written once, the origin sections
    // replaced by their registration; a watermark download moves up.
    std::string expected = io.data;
    // Goes from the last tag to the first because a replacement shortens the string: 28 bytes
    // become the 4 of "<O1>", and whatever follows moves down by 24. Offsets of tags still to be
    // handled lie before that point and stay valid.
    for (auto it = c.tags.rbegin(); it != c.tags.rend(); ++it)
        if (it->first == TAG_ORIGIN) expected.replace(it->second, 28, "<O1>");
    // Rebuilt from the untouched data, so the offsets are those of the tags. Bytes 36 to 40 go
    // first, the origin at 4 to 32 becomes its registration, and 32 to 36 follows directly before
    // 40.
    if (std::string(c.name) == "OriginAndWatermarkInsideSubPage") {
        expected = io.data.substr(36, 4) + io.data.substr(0, 4) + "<O1>" + io.data.substr(32, 4) +
                   io.data.substr(40);
    }
    // Bytes 4 to 6 appear twice in the tree, as W4+2 in the side and T4+2 in the document, but are
    // written once, at the document's place. They therefore come after the page footer at 6 to 8.
    if (std::string(c.name) == "WatermarkFooterAtSide") {
        expected = io.data.substr(0, 4) + io.data.substr(6, 2) + io.data.substr(4, 2) + io.data.substr(8);
    }
    EXPECT_EQ(io.out, expected);
}

// The row's name becomes part of the test name, so it must be unique within the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Routing, TreeBuild, ::testing::ValuesIn(kTrees),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    // Same pairs of type and offset as in TreeCase, here with a fault in the order, the range, the
    // type or the nesting.
    std::vector<std::pair<DWORD, DWORD>> tags;
    size_t dataSize;
    LONG pagesPerSheet;
    // Makes the stream end in an incomplete record. It works with an empty tag list too, where the
    // partial record is the whole stream.
    bool cut;
    CSortDoc::ReadError error;
};

// READ_NO_ROOM is expected just for a well-formed stream whose third sub-page finds both sides of
// a two-up page taken; the other rows expect READ_BAD_TAGS.
const BadCase kBad[] = {
    {"OffsetGoesBackwards", {{1, 0}, {0, 10}, {3, 5}, {4, 6}}, 20, 1, false, CSortDoc::READ_BAD_TAGS},
    {"OffsetPastTheData", {{1, 0}, {0, 30}}, 20, 1, false, CSortDoc::READ_BAD_TAGS},
    {"FirstOffsetPastTheData", {{1, 0xFFFFFFF0u}}, 20, 1, false, CSortDoc::READ_BAD_TAGS},
    {"UnknownType", {{1, 0}, {12, 0}}, 4, 1, false, CSortDoc::READ_BAD_TAGS},
    {"RecordCutShort", {{1, 0}, {0, 0}}, 4, 1, true, CSortDoc::READ_BAD_TAGS},
    {"OnlyACutRecord", {}, 4, 1, true, CSortDoc::READ_BAD_TAGS},
    {"ThirdSubPageOnTwoUpPage",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 1}, {6, 1}, {0, 2}, {6, 2}, {0, 3}, {6, 3}, {0, 4}}, 5, 2, false,
     CSortDoc::READ_NO_ROOM},
    {"PageFooterAtDocument", {{1, 0}, {0, 0}, {5, 0}, {0, 1}}, 2, 1, false, CSortDoc::READ_BAD_TAGS},
    {"OriginOutsideSubPage", {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 1}, {7, 1}}, 40, 1, false,
     CSortDoc::READ_BAD_TAGS},
    {"WatermarkWithoutJobHeader", {{3, 0}, {4, 0}, {0, 0}, {6, 0}, {8, 1}, {0, 2}}, 3, 1, false,
     CSortDoc::READ_BAD_TAGS},
    {"SecondWatermarkDownload",
     {{1, 0}, {0, 0}, {3, 0}, {4, 0}, {0, 0}, {6, 0}, {8, 1}, {0, 2}, {8, 2}, {0, 3}}, 4, 1, false,
     CSortDoc::READ_BAD_TAGS},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadTags : public ::testing::TestWithParam<BadCase> {};

// Runs the same damaged input twice, first through CSortDoc for the exact error, then through
// PlaySortedJob for what its caller sees.
TEST_P(BadTags, RefusedCleanlyWithNothingWrittenOrLeaked) {
    const BadCase& c = GetParam();
    MemoryIO io;
    io.tags = c.tags;
    io.cutLastRecord = c.cut;
    io.data.assign(c.dataSize, 'x');
    // This one baseline serves both halves, so memory left over by the direct read is told apart
    // from memory left over by the playback.
    const size_t live = VnGlobalLiveCount();
    {
        CSortDoc doc(1, c.pagesPerSheet, 1);
        EXPECT_FALSE(doc.Read(io));
        EXPECT_EQ(doc.LastError(), c.error);
    }
    EXPECT_EQ(VnGlobalLiveCount(), live);

    // The whole playback says so: no output, a message, the last error.
    SetLastError(0);
    ::testing::internal::CaptureStderr();
    // The last error was reset to 0 just before, so the code checked below comes from this call
    // and not from the direct read above.
    EXPECT_EQ(PlaySortedJob(io, 1, 1, c.pagesPerSheet), SORTPLAY_BUILD_FAILED);
    // Fetching the text also ends the capture, so it is done once and kept for both the search and
    // the failure message.
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("could not be rebuilt"), std::string::npos) << message;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(io.out, "");
    EXPECT_EQ(VnGlobalLiveCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Refused, BadTags, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy that fails midway must end the playback with its own result, message and last error,
// distinct from those of a failed build.
TEST(TreeWrite, FailedCopyStopsTheRest) {
    vn::test::Recording rec = vn::test::Record({.pages = 3});
    rec.io.failCopyAfter = 2;
    const size_t live = VnGlobalLiveCount();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PlaySortedJob(rec.io, 0, rec.sheets, 1), SORTPLAY_WRITE_FAILED);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be written"), std::string::npos);
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    // A count still at the limit shows that no further copies were carried out after the failure.
    EXPECT_EQ(rec.io.copies, 2);
    // Whatever did reach the output must be a prefix of the full playback, with nothing skipped or
    // reordered.
    EXPECT_EQ(rec.io.out, rec.identity.substr(0, rec.io.out.size()));
    EXPECT_EQ(VnGlobalLiveCount(), live);
}

// In recorded order the playback is the recording itself, the origin
// records replaced by their registrations, up to the footer and UEL after
// the last marker; with trace comments too.
TEST(TreeWrite, IdentityPlaybackReproducesTheRecording) {
    for (bool comments : {false, true}) {
        for (bool watermark : {false, true}) {
            // Seven pages divide evenly by neither 2 nor 4, so the last printed page is partly
            // filled: one sub-page two-up, three sub-pages four-up.
            for (int pps : {1, 2, 4}) {
                for (bool duplex : {false, true}) {
                    // Names the combination in a failure message, since the 24 combinations share
                    // these assertions.
                    SCOPED_TRACE(testing::Message() << "comments " << comments << " watermark " << watermark
                                                    << " pps " << pps << " duplex " << duplex);
                    vn::test::Recording rec = vn::test::Record(
                        {.pages = 7, .pagesPerSheet = pps, .duplex = duplex, .comments = comments,
                         .watermark = watermark});
                    ASSERT_EQ(PlaySortedJob(rec.io, 0, rec.sheets, pps), SORTPLAY_OK);
                    EXPECT_EQ(rec.io.out, rec.identity);
                    EXPECT_FALSE(rec.io.badRange);
                    const std::string tail = comments ? "PJLFTR\x1b%-12345X" : "{DOCFTR}PJLFTR\x1b%-12345X";
                    // Guards the subtraction below, which would wrap around on output shorter than
                    // the tail.
                    ASSERT_GE(rec.io.out.size(), tail.size());
                    EXPECT_EQ(rec.io.out.substr(rec.io.out.size() - tail.size()), tail);
                    // Compares with the recorded bytes themselves, so this check does not depend
                    // on rec.identity being right.
                    if (!comments && !watermark) {
                        // Byte for byte, apart from the origin records.
                        std::string plain = rec.io.data;
                        // Each pass removes one 28-byte record and searches again from the start,
                        // until none is left.
                        for (size_t at; (at = plain.find("ORIGIN-RECORD")) != std::string::npos;)
                            plain.erase(at, 28);
                        std::string played = rec.io.out;
                        // Registrations vary in length, so the cut runs to the closing bracket:
                        // for "<O12>" that is 5 characters.
                        for (size_t at; (at = played.find("<O")) != std::string::npos;)
                            played.erase(at, played.find('>', at) - at + 1);
                        EXPECT_EQ(played, plain);
                    }
                }
            }
        }
    }
}

TEST(TreeNodes, ReplicateCopiesTheSubtreeAndGetItemCountsContainers) {
    vn::test::Recording rec = vn::test::Record({.pages = 4, .pagesPerSheet = 2, .duplex = true});
    const size_t live = VnGlobalLiveCount();
    {
        CSortDoc doc(rec.sheets, 2, rec.sheets);
        ASSERT_TRUE(doc.Read(rec.io));
        // One sheet list, one sheet, two pages, two side lists, four sides.
        EXPECT_EQ(doc.CountItems(0, TRUE), 1);
        EXPECT_EQ(doc.CountItems(1, TRUE), 1);
        EXPECT_EQ(doc.CountItems(2, TRUE), 2);
        EXPECT_EQ(doc.CountItems(4, TRUE), 4);
        EXPECT_EQ(doc.CountItems(5, TRUE), 4);  // sub-pages
        // Indexes start at zero, so with four sides 3 is the last and 4 gives null.
        EXPECT_EQ(doc.GetItem(4, 4), nullptr);
        CTag* side = doc.GetItem(4, 3);
        ASSERT_NE(side, nullptr);
        EXPECT_STREQ(side->GetText(), "CSide");
        // Replicated without a parent, so the copy belongs to the test, which deletes it below.
        CTag* copy = side->Replicate(nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Dump(copy), Dump(side));
        EXPECT_EQ(copy->GetSize(), side->GetSize());
        // The copy's origin finds no sheet above it: it refuses to write.
        MemoryIO sink = rec.io;
        EXPECT_FALSE(copy->Write(sink));
        delete copy;
        // Item 0 of a side is the watermark slot, so item 1 is its sub-page; within that, item 0
        // is the header text and item 1 the origin.
        CTag* origin = static_cast<CContainerTag*>(static_cast<CContainerTag*>(side)->GetItem(DWORD{1}))->GetItem(DWORD{1});
        ASSERT_NE(origin, nullptr);
        EXPECT_STREQ(origin->GetText(), "COffset (Was: 0, Now: 4,  )");
    }
    // Covers the document and the replica together, both gone by now.
    EXPECT_EQ(VnGlobalLiveCount(), live);
}

}  // namespace
