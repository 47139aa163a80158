// The document scripts read page by page: a script read from its file gives
// the pages and lines that the same text gives from memory, across the
// reader's buffer, and a file changed after it was checked is reported, not
// printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/vdoc.h"
#include "support/machine_root.h"

namespace vn::test {
namespace {

std::string Dump(const std::vector<vn::host::DocPage>& pages) {
    std::string out;
    for (const auto& page : pages) {
        out += "page@" + std::to_string(page.line) + "\n";
        for (const auto& call : page.calls) {
            out += " " + call.name + "@" + std::to_string(call.line);
            for (const auto& a : call.args) out += " [" + a + "]";
            out += "\n";
        }
    }
    return out;
}

class DocumentReadTest : public MachineRootTest {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = Root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(DocumentReadTest, AFileReadsAsTheSameTextInMemory) {
    const std::string longSkipped = "# " + std::string(200000, 'x') + "\n";
    const std::string scripts[] = {
        "page\ncomment P1\npage\ncomment P2\n",
        "page\ncomment P1\n\n# note\npage\npage\nfill 1 2 3 4 solid #112233",  // no final line break
        longSkipped + "page\n" + longSkipped + "comment after a long line\n" + longSkipped + "page\n",
        "\r\npage\r\ncomment crlf\r\n",
    };
    for (const std::string& text : scripts) {
        vn::host::Document fromText, fromFile;
        std::string error;
        ASSERT_TRUE(vn::host::ParseDocument(text, "t.vdoc", &fromText, &error)) << error;
        ASSERT_TRUE(vn::host::LoadDocument(Write("t.vdoc", text), &fromFile, &error)) << error;
        const std::vector<vn::host::DocPage> pages = fromText.Pages();
        EXPECT_EQ(static_cast<int>(pages.size()), fromText.PageCount());
        EXPECT_EQ(fromFile.PageCount(), fromText.PageCount());
        EXPECT_EQ(Dump(fromFile.Pages()), Dump(pages));
        // Read twice, the pages are the same again.
        EXPECT_EQ(Dump(fromFile.Pages()), Dump(pages));
    }
}

TEST_F(DocumentReadTest, AFileReadsItsLinesAndPagesInOrder) {
    vn::host::Document doc;
    std::string error;
    ASSERT_TRUE(vn::host::LoadDocument(Write("o.vdoc", "# head\npage\ncomment A\ncomment B\npage\n\npage\ncomment C\n"),
                                       &doc, &error))
        << error;
    EXPECT_EQ(Dump(doc.Pages()), "page@2\n comment@3 [A]\n comment@4 [B]\npage@5\npage@7\n comment@8 [C]\n");
}

TEST_F(DocumentReadTest, AFileChangedAfterTheCheckIsReported) {
    const std::string path = Write("c.vdoc", "page\ncomment one\npage\ncomment two\n");
    vn::host::Document doc;
    std::string error;
    ASSERT_TRUE(vn::host::LoadDocument(path, &doc, &error)) << error;
    vn::host::DocPage page;
    ASSERT_TRUE(doc.NextPage(&page, &error)) << error;
    // Another program rewrites the script while its first page prints.
    Write("c.vdoc", "page\ncomment one\npage\nbogus call\n");
    EXPECT_FALSE(doc.NextPage(&page, &error));
    EXPECT_NE(error.find("c.vdoc changed while it printed"), std::string::npos) << error;
}

// Changes that keep the size and the modification time: a rewrite in place
// whose time is put back (as tools that keep timestamps do), and another
// file of the same bytes and time renamed over the name. Each is reported,
// though every line still reads as a script.
TEST_F(DocumentReadTest, AChangeWithItsTimePutBackIsReported) {
    const std::string before = "page\ncomment one\npage\ncomment two\n";
    const std::string after = "page\ncomment one\npage\ncomment TWO\n";
    struct Case {
        const char* what;
        bool renamed;
    };
    for (const Case& c : {Case{"rewritten in place", false}, Case{"replaced by rename", true}}) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("t.vdoc", before);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        vn::host::Document doc;
        std::string error;
        ASSERT_TRUE(vn::host::LoadDocument(path, &doc, &error)) << error;
        vn::host::DocPage page;
        ASSERT_TRUE(doc.NextPage(&page, &error)) << error;
        const std::string written = c.renamed ? Write("t.vdoc.new", after) : Write("t.vdoc", after);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
        if (c.renamed) {
            ASSERT_EQ(std::rename(written.c_str(), path.c_str()), 0);
        }
        struct stat now {};
        ASSERT_EQ(stat(path.c_str(), &now), 0);
        ASSERT_EQ(now.st_size, st.st_size);
        ASSERT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
        EXPECT_FALSE(doc.NextPage(&page, &error)) << "printed: " << (page.calls.empty() ? "" : page.calls[0].args[0]);
        EXPECT_NE(error.find("t.vdoc changed while it printed"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vn::test
