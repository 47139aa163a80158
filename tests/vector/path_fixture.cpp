#include "path_fixture.h"

#include <cstring>

#include "graphics/device/channel.h"
#include "graphics/device/splimports.h"
#include "records/jobhandle.h"

namespace vn::test {
namespace {

std::string g_sent;  // printer bytes that left the channel
SplJobHandle g_job{};

SplJob StartDoc(HANDLE, DWORD) { return &g_job; }
BOOL Ok(SplJob) { return TRUE; }
// A block's first byte is its record type: a data block of 5 bytes adds 4 to g_sent, and blocks of
// other types add nothing. Each block is reported as written in full, so the channel sees no short
// writes.
BOOL WriteBlock(SplJob, LPVOID block, DWORD size, LPDWORD written) {
    const auto* p = static_cast<const char*>(block);
    if (size >= 1 && static_cast<BYTE>(p[0]) == SPLREC_DATA) g_sent.append(p + 1, size - 1);
    if (written != nullptr) *written = size;
    return TRUE;
}
const SplImports kTable = {StartDoc, Ok, WriteBlock, Ok, Ok, Ok};

}  // namespace

std::vector<POINTFIX> Fxs(const std::vector<POINTL>& dots) {
    std::vector<POINTFIX> out;
    out.reserve(dots.size());
    for (const POINTL& p : dots) out.push_back(Fx(p.x, p.y));
    return out;
}

void PathTest::SetUp() {
    g_sent.clear();
    SetSplImportsForTest(&kTable);
    pdev_ = PDEV_New();
    ASSERT_NE(pdev_, nullptr);
    std::memset(&dm_, 0, sizeof dm_);
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    dm_.wPDL = 0x8001;
    // The device points at the fixture's own dm_, so changes made after SetUp, as in MapNup and
    // MakeMonochrome, show through it.
    pdev_->devmode = &dm_;
    pdev_->commandBuffer = command_;
    pdev_->layout.pagesPerSheet = -1;
    pdev_->layout.info.v[LI_SortWord] = 1;  // bytes go out as records
    pdev_->gs.outputMode = OUTMODE_HPGL;
}

void PathTest::TearDown() {
    DdiFree(pdev_->styleArray);
    pdev_->styleArray = nullptr;
    PDEV_Delete(pdev_);
    SetSplImportsForTest(nullptr);
}

void PathTest::MakeMonochrome() { dm_.wPDL = 1; }

void PathTest::MapNup(LONG scale, LONG dx, LONG dy, bool turned) {
    dm_.dwOptions |= 0x8000;  // device scaling
    LayoutRecord& l = pdev_->layout;
    l.pagesPerSheet = 2;
    l.scaleDenominator = 1000;
    l.geometry.xScale = l.geometry.yScale = scale;
    l.translateX = dx;
    l.translateY = dy;
    l.turned = turned ? 1 : 0;
}

std::string PathTest::Take() {
    std::string all = g_sent;
    all.append(reinterpret_cast<const char*>(pdev_->outBuf), pdev_->outputCount);
    g_sent.clear();
    pdev_->outputCount = 0;
    return all;
}

PlotTrace PathTest::TakeTrace() {
    // Parsed from PCL mode, so that a stream left in HP-GL/2 reads as one.
    const PdlParse parse = ParsePdl("\x1b%0B" + Take());
    EXPECT_TRUE(parse.errors.empty()) << (parse.errors.empty() ? "" : parse.errors[0]);
    PlotTrace trace = TracePlot(parse.tokens);
    EXPECT_TRUE(trace.errors.empty()) << (trace.errors.empty() ? "" : trace.errors[0]);
    return trace;
}

std::string PathCommands(const PlotTrace& trace) {
    return StepNames(trace, {"PE", "PM", "PD", "BZ", "FP", "EP", "IW", "RR"});
}

}  // namespace vn::test
