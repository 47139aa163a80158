// The event log stand-in writes each event as one line on standard error:
// the strings it is given are escaped as every line of the system escapes
// what it echoes, so that an event's text cannot break the line, forge a
// second event or drive the terminal, and a long text is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vnplat/eventlog.h"
#include "vnplat/strings.h"

namespace {

// The stand-in's line for one event of these strings from source "Src"
// (a warning unless `type` says otherwise).
std::string EventLine(const std::vector<std::u16string>& strings, WORD type = EVENTLOG_WARNING_TYPE) {
    const HANDLE log = RegisterEventSourceW(nullptr, u"Src");
    EXPECT_NE(log, static_cast<HANDLE>(0));
    std::vector<LPCWSTR> pointers;
    for (const std::u16string& s : strings) pointers.push_back(s.c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ReportEventW(log, type, 0, 1, nullptr, static_cast<WORD>(pointers.size()), 0, pointers.data(), nullptr));
    const std::string line = testing::internal::GetCapturedStderr();
    DeregisterEventSource(log);
    return line;
}

TEST(EventLog, StringsAreEscapedAndCut) {
    struct Case {
        std::u16string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {u"plain words", "[Src] plain words\n"},
        {u"two\nlines", "[Src] two\\x0Alines\n"},
        {u"forged\r\n[Other] event", "[Src] forged\\x0D\\x0A[Other] event\n"},
        {u"\x1b[31mred", "[Src] \\x1B[31mred\n"},
        {u"DEL\x7f C1\x9b", "[Src] DEL\\x7F C1\\x9B\n"},
        {u"caf\u00e9 \u2014 kept", "[Src] caf\xC3\xA9 \xE2\x80\x94 kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vn::ToUtf8(c.text));
        EXPECT_EQ(EventLine({c.text}), c.shown);
    }
    // Two strings are one line, joined by a space.
    EXPECT_EQ(EventLine({u"a\n", u"b"}), "[Src] a\\x0A b\n");

    const std::string line = EventLine({std::u16string(100000, u'w')});
    EXPECT_LT(line.size(), 1000u);
    EXPECT_NE(line.find("www\xE2\x80\xA6\n"), std::string::npos) << line.substr(0, 80);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// A program that names itself has every event shown as its own line: a
// warning as "PROGRAM: warning: TEXT", an error as "PROGRAM: TEXT", escaped
// as before; naming none goes back to "[SOURCE] TEXT".
TEST(EventLog, EventsCanBeShownAsAProgramsLines) {
    VnShowEventsAs("prog");
    EXPECT_EQ(EventLine({u"Watermark 3 is not defined"}), "prog: warning: Watermark 3 is not defined\n");
    EXPECT_EQ(EventLine({u"pages 2-3 did not print"}, EVENTLOG_ERROR_TYPE), "prog: pages 2-3 did not print\n");
    EXPECT_EQ(EventLine({u"two\nlines"}), "prog: warning: two\\x0Alines\n");
    VnShowEventsAs("");
    EXPECT_EQ(EventLine({u"plain words"}), "[Src] plain words\n");
    VnShowEventsAs("prog\n[Other]");
    EXPECT_EQ(EventLine({u"x"}, EVENTLOG_ERROR_TYPE), "prog\\x0A[Other]: x\n") << "the name is escaped too";
    VnShowEventsAs(nullptr);
    EXPECT_EQ(EventLine({u"plain words"}), "[Src] plain words\n");
}

}  // namespace
