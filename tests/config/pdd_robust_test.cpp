// Truncated and random PDDs through the reader and the builder: no crash,
// only the documented results and reports, nothing leaked, and every block
// built stores and loads back the same.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "config/cfgblock.h"
#include "pdd_support.h"
#include "vnplat/memory.h"

using vn::test::PddTest;

namespace {

class PddRobustTest : public PddTest {
protected:
    // Parses, builds, stores and reloads one file; checks everything that
    // must hold for any input.
    void Exercise(const std::string& path) {
        // Taken before the context exists, so the comparison at the end covers the context, the
        // blocks and everything the parse allocated through the global memory calls.
        const size_t live = VnGlobalLiveCount();
        std::vector<vn::test::PddReport> reports;
        {
            HGLOBAL hCtx = PDD_Startup();
            ASSERT_NE(hCtx, 0u);
            PDD_SetErrorCallback(hCtx, vn::test::RecordReport, &reports);
            std::u16string wpath = vn::test::U16(path);
            int result = PDD_ParseFile(hCtx, wpath.c_str());
            // Code 4 is not accepted, because the callers have just written the file and it can be
            // opened.
            EXPECT_TRUE(result == 0 || result == 2) << result;
            HGLOBAL h = CFG_NewBlock();
            auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
            hdr->hContext = hCtx;
            // Either outcome is allowed for damaged input. A built block has to survive a round
            // trip through its stored form byte for byte; a refused one must have no section
            // handles left in it.
            if (PDD_GetConfig(h)) {
                ++built_;
                hdr->hContext = 0;
                EXPECT_TRUE(CFG_CheckStoredHeader(hdr));
                std::vector<BYTE> stored, again;
                ASSERT_TRUE(CFG_WriteStoredForm(hdr, stored));
                HGLOBAL b = CFG_NewBlock();
                auto* bh = static_cast<CfgHeader*>(GlobalLock(b));
                EXPECT_TRUE(CFG_LoadStoredForm(bh, stored.data(), stored.size()));
                EXPECT_TRUE(CFG_WriteStoredForm(bh, again));
                EXPECT_EQ(again, stored);
                GlobalUnlock(b);
                CFG_FreeBlock(b);
            } else {
                // The unary plus makes a temporary value, so the macro does not bind a reference
                // to the struct's field itself.
                for (const CfgSection& s : hdr->sect) EXPECT_EQ(+s.hData, 0u);
            }
            GlobalUnlock(h);
            CFG_FreeBlock(h);
            EXPECT_EQ(PDD_Shutdown(hCtx), 1);
        }
        static const std::set<std::string> modules = {"pddread", "pddread2", "pddparse", "pdd_ht"};
        for (const auto& r : reports) {
            EXPECT_TRUE(r.code >= 1 && r.code <= 5) << r.code;
            // A report from a module outside this set fails the test, so a new reporting module
            // has to be added to it.
            EXPECT_TRUE(modules.count(r.module)) << r.module;
            EXPECT_GE(r.line, 0);
        }
        EXPECT_EQ(VnGlobalLiveCount(), live) << path;
    }
    int built_ = 0;
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(PddRobustTest, EveryTruncationOfTheSample) {
    const std::string inc = ReadAll(std::string(VN_SAMPLES) + "/VNCL9000.INC");
    const std::string pdd = ReadAll(std::string(VN_SAMPLES) + "/VNCL9000.PDD");
    ASSERT_FALSE(pdd.empty());
    Write("VNCL9000.INC", inc);
    // The cut moves three bytes at a time, starting from an empty file. The include written above
    // lies in the same folder, so cuts that keep the include line whole can still read it.
    for (size_t n = 0; n <= pdd.size(); n += 3) {
        Exercise(Write("cut.pdd", pdd.substr(0, n)));
        // An ASSERT inside Exercise leaves just that function, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
    // The included file truncated under a complete main file.
    const std::string main = Write("VNCL9000.PDD", pdd);
    for (size_t n = 0; n <= inc.size(); n += 5) {
        Write("VNCL9000.INC", inc.substr(0, n));
        Exercise(main);
        if (HasFatalFailure()) return;
    }
    // Without this, the loops would also pass if no file ever built a block, and the round trip
    // would never have been tested.
    EXPECT_GT(built_, 0);
}

TEST_F(PddRobustTest, RandomBytesAndRandomKeywordLines) {
    // The fixed seed makes every run write the same files, so a failure can be repeated. Taking
    // rng() % n instead of a library distribution keeps the sequence the same across standard
    // libraries.
    std::mt19937 rng(20240601);
    const PDDKeyRow* table = PDD_KeyTable();
    const char* tokens[] = {"\"",  " ",   ":",     "/",   ".",    "0x",   "0",     "-1",  "4294967296",
                            "1e9", "nan", "600dpi", "A4", ".land", "True", "\r",   "\n",  "\t", "*",
                            "99999999999999999999", "12 12 600 780", "Driver", "0xFF", "\\n", "*%"};
    for (int file = 0; file < 400; ++file) {
        // About one file in eight lacks the tag line, so refusal is tested too, while the others
        // get past it to the keyword lines.
        std::string text = (rng() % 8) ? "*PDD-VNO: random\n" : "";
        int lines = static_cast<int>(rng() % 60);
        for (int l = 0; l < lines; ++l) {
            // About a fifth of the lines are raw bytes, NULs and line ends included. The others
            // start with a real keyword, so the random tokens reach the code that reads values.
            if (rng() % 5 == 0) {
                int len = static_cast<int>(rng() % 80);
                for (int i = 0; i < len; ++i) text += static_cast<char>(rng() % 256);
            } else {
                text += "*";
                text += table[rng() % kPddKeywordCount].keyword;
                int parts = static_cast<int>(rng() % 8);
                // Tokens are joined without blanks unless a blank is drawn itself, which also
                // yields glued and split forms.
                for (int i = 0; i < parts; ++i) text += tokens[rng() % (sizeof tokens / sizeof tokens[0])];
            }
            text += (rng() % 4) ? "\n" : "\r\n";
        }
        Exercise(Write("random.pdd", text));
        if (HasFatalFailure()) return;
    }
}

}  // namespace
