// varno print run inside the test's own process, so that the GDI stand-in's
// and the platform's live-object counts can be read after the job: every
// surface, palette, clip, brush block, engine allocation, font and string
// the drawing handed out is released by the end of the job, and a job
// leaves no memory block that the job before it did not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "support/varno_host.h"
#include "vnplat/gdi.h"
#include "vnplat/gdi_path.h"
#include "vnplat/gdi_raster.h"
#include "vnplat/gdi_text.h"
#include "vnplat/gdifont.h"
#include "vnplat/memory.h"

namespace vn::test {
namespace {

struct LiveCounts {
    size_t surfaces, palettes, allocations, clips, clipPaths, brushBlocks, strings, fonts, memory;
    static LiveCounts Now() {
        return {GdiLiveSurfaces(), GdiLivePalettes(), GdiLiveAllocations(), GdiLiveClips(),
                GdiLiveClipPaths(), GdiLiveBrushBlocks(), GdiLiveStrings(),  GdiLiveFonts(),
                VnGlobalLiveCount()};
    }
};

class LiveObjectsTest : public VarnoHostTest {
protected:
    // RunPrint with these options after "varno print".
    int PrintInProcess(std::vector<std::string> args) {
        args.insert(args.begin(), {"varno", "print"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return RunPrint(static_cast<int>(args.size()), argv.data());
    }
};

TEST_F(LiveObjectsTest, APrintedJobLeavesNothingLive) {
    InstallSample();
    const std::string mono = WriteSample(Root() + "/mono", {{"*LanguageLevel: 5c", "*LanguageLevel: 5e"},
                                                            {"*ColorDevice: True", "*ColorDevice: False"}});
    // Under its own file names, beside the sample's in the drivers folder.
    std::filesystem::rename(mono, Root() + "/mono/VNMONO.PDD");
    std::filesystem::rename(Root() + "/mono/VNCL9000.so", Root() + "/mono/VNMONO.so");
    const VarnoResult installed = Varno({"install", "--pdd", Root() + "/mono/VNMONO.PDD", "--printer", "Mono"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    struct Case {
        const char* printer;
        std::vector<std::string> options;
    } cases[] = {
        {"Varno ColorLaser 9000", {}},
        {"Mono", {}},
        {"Varno ColorLaser 9000", {"--nup", "2"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--printer", c.printer, "--input", Samples() + "sample.vdoc",
                                         "--output", Root() + "/out.pcl"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        LiveCounts seen[3];
        seen[0] = LiveCounts::Now();
        for (int job = 1; job <= 2; ++job) {
            ASSERT_EQ(PrintInProcess(args), 0) << c.printer;
            EXPECT_GT(ReadTextFile(Root() + "/out.pcl").size(), 10000u) << c.printer;
            seen[job] = LiveCounts::Now();
            const LiveCounts& before = seen[0];
            const LiveCounts& after = seen[job];
            EXPECT_EQ(after.surfaces, before.surfaces) << c.printer;
            EXPECT_EQ(after.palettes, before.palettes) << c.printer;
            EXPECT_EQ(after.allocations, before.allocations) << c.printer;
            EXPECT_EQ(after.clips, before.clips) << c.printer;
            EXPECT_EQ(after.clipPaths, before.clipPaths) << c.printer;
            EXPECT_EQ(after.brushBlocks, before.brushBlocks) << c.printer;
            EXPECT_EQ(after.strings, before.strings) << c.printer;
            EXPECT_EQ(after.fonts, before.fonts) << c.printer;
        }
        // The libraries stay loaded after the driver is unloaded, and the job
        // library keeps the printer's configuration between jobs: a job may
        // leave that one block set behind, but a second job leaves nothing.
        EXPECT_EQ(seen[2].memory, seen[1].memory) << c.printer;
    }
}

}  // namespace
}  // namespace vn::test
