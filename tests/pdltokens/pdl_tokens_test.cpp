// The test-side stream reader must itself tell good streams from bad ones,
// or the end-to-end tests built on it prove nothing.
#include "support/pdl_tokens.h"

#include <gtest/gtest.h>

namespace {

using vn::test::ParsePdl;
using vn::test::Summarize;

// The bytes are a std::string, so a stream may contain NUL, but only when the case passes an
// explicit length. The summary is the expected token list, joined by single spaces.
struct GoodCase {
    const char* name;
    std::string bytes;
    const char* summary;
};

class PdlGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(PdlGood, ParsesWithoutErrors) {
    const auto r = ParsePdl(GetParam().bytes);
    // The streamed message is evaluated only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(Summarize(r.tokens), GetParam().summary);
}

// The hex escape stops at the percent sign. Where a hex digit such as E or b follows ESC, the
// cases split the literal, or the digit would be taken into the escape.
const std::string kUel = "\x1b%-12345X";

// In "combined", a lower-case final letter keeps the group open, so one sequence gives four
// tokens, each summarized with its own prefix and an upper-case letter. The length 16 in "binary"
// is two 5-byte commands with 3 data bytes each.
INSTANTIATE_TEST_SUITE_P(
    Streams, PdlGood,
    ::testing::Values(
        GoodCase{"pjl_job",
                 kUel + "@PJL COMMENT x\r\n@PJL ENTER LANGUAGE=PCL\n\x1b" "E\x1b&l1X\f" + kUel,
                 "UEL @PJL COMMENT x @PJL ENTER LANGUAGE=PCL E &l1X \\f UEL"},
        GoodCase{"combined", "\x1b&l2a0o6d0E", "&l2A &l0O &l6D &l0E"},
        GoodCase{"no_group", "\x1b(19U\x1b(s0p10.00h0s0b3T", "(19U (s0P (s10.00H (s0S (s0B (s3T"},
        GoodCase{"binary", std::string("\x1b*b3W\x1b\x00\xff\x1b*o3W\x06\x04\x03", 16),
                 "*b3W *o3W"},
        GoodCase{"plane_data", std::string("\x1b*b2V\x01\x02", 7), "*b2V"},
        GoodCase{"hpgl", "\x1b%0BSP1;PW.127PC1,255,0,0SP1;CO\"DrvBitBlt\";PE<=?_;LBab\x03\x1b%0A",
                 "%0B SP1; PW.127; PC1,255,0,0; SP1; CO\"DrvBitBlt\"; PE<=?_; LBab; %0A"},
        GoodCase{"text", "ab\r\n", "'ab' \\r \\n"},
        // Transparent print data: the byte after "\x1b&p1X" is text, even ESC.
        GoodCase{"transparent", "\x1b&p1X\x1bq\x1b&p2X\x03\x07", "&p1X 'q' &p2X"},
        // "DT" moves the label terminator; in mode 0 it is printed as well.
        GoodCase{"label_terminator", "\x1b%0BDT#,0LBa\x03#;DT#,1LBb#;DT\x03,1LBc\x03;",
                 "%0B DT#,0; LBa\x03#; DT#,1; LBb; DT\x03,1; LBc;"}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad case names no expected message: one reported error of whatever kind is enough.
struct BadCase {
    const char* name;
    std::string bytes;
};

class PdlBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(PdlBad, ReportsAnError) { EXPECT_FALSE(ParsePdl(GetParam().bytes).errors.empty()); }

// The short cases announce more than they hold, such as 10 bytes with 5 present. In
// "label_past_moved_terminator" the terminator is now #, so \x03 is label text and the label runs
// to the end of the stream.
INSTANTIATE_TEST_SUITE_P(
    Streams, PdlBad,
    ::testing::Values(BadCase{"short_binary", "\x1b*b10W12345"},
                      BadCase{"binary_without_count", "\x1b*bW"},
                      BadCase{"unterminated", "\x1b&l2"},
                      BadCase{"bad_terminator", "\x1b&l2\x01"},
                      BadCase{"esc_at_end", "ab\x1b"},
                      BadCase{"pjl_without_newline", kUel + "@PJL JOB"},
                      BadCase{"garbage_in_pjl", kUel + "hello\n"},
                      BadCase{"pjl_control_byte", kUel + "@PJL COMMENT a\x1b" "b\n"},
                      BadCase{"hpgl_bad_param", "\x1b%0BSP1#"},
                      BadCase{"hpgl_open_comment", "\x1b%0BCO\"abc"},
                      BadCase{"hpgl_open_label", "\x1b%0BLBabc"},
                      BadCase{"label_past_moved_terminator", "\x1b%0BDT#LBab\x03"},
                      BadCase{"bad_terminator_mode", "\x1b%0BDT#,5"},
                      BadCase{"short_transparent_data", "\x1b&p3Xab"},
                      BadCase{"pe_bad_byte", std::string("\x1b%0BPE\x01;", 7)},
                      BadCase{"unknown_switch", "\x1b%0C"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PdlTokens, BinaryDataIsNotReadAsCommands) {
    // The data of a raster row may contain ESC; it must not start a sequence.
    const auto r = ParsePdl(std::string("\x1b*b2W\x1b" "E\x1b*rC", 11));
    ASSERT_TRUE(r.errors.empty());
    // This must be an ASSERT because tokens[0] is indexed next. A reader that took the ESC E data
    // as a command would give three tokens.
    ASSERT_EQ(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens[0].data, std::string("\x1b" "E"));
    EXPECT_EQ(Summarize(r.tokens), "*b2W *rC");
}

}  // namespace
