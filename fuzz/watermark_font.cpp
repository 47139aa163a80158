// Feeds arbitrary bytes as a watermark font file: the directory, the face
// check of a collection, the soft-font header and the download of a text's
// glyphs, into a job record whose output goes nowhere.
#include <cstring>
#include <vector>

#include "job/umpd.h"
#include "job/wmfont.h"

namespace {

BOOL Discard(HANDLE, LPVOID, DWORD length, LPDWORD written) {
    *written = length;
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static _UMPDDATA* job = [] {
        vn::job::SetPrinterWriteProc(Discard);
        static char command[COMMAND_BUFFER_SIZE];
        static DRIVERDEVMODE dm{};
        dm.wPDL = DMPDL_PCL5;
        _UMPDDATA* j = CreateUMPDDev();
        j->commandBuffer = command;
        j->devmode = &dm;
        j->layout.pagesPerSheet = -1;
        return j;
    }();
    job->jobFlags = 0;
    const std::vector<BYTE> bytes(data, data + size);
    // The face check over every font of a collection.
    std::vector<DWORD> offsets = {0};
    if (vn::ttf::IsCollection(bytes.data(), bytes.size()))
        vn::ttf::CollectionOffsets(bytes.data(), bytes.size(), &offsets);
    for (DWORD offset : offsets) {
        vn::job::TTF_ExtractName(bytes, offset, u"Test Sans");
        vn::job::WatermarkFont font;
        vn::ttf::GlyphMap map;
        if (!vn::job::InitializeWaterMarkFont(&font, bytes, offset)) continue;
        vn::job::WatermarkInfo wm{};
        wm.weight = 700;
        std::memcpy(wm.face, u"Test Sans", 18);
        std::memcpy(wm.text, u"AB A \u00e9\u20ac", 14);
        if (vn::job::SelectWaterMarkFont(job, &wm, &font, &map)) vn::job::DownloadWaterMarkChars(job, &wm, &font, &map);
        vn::job::CloseWaterMarkFont(&font, &map);
    }
    return 0;
}
