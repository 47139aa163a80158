// Arbitrary bytes as a cached configuration block with a colour block in
// front: the dither list built from it either fails or gives screens that
// each prepare, render rows and gray patterns inside their buffers; the
// colour-correction selection of every object type on a colour and a
// monochrome device reads only what the block and the tables hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/cfgblock.h"
#include "graphics/pcl/brush.h"
#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/halftone.h"
#include "records/devmode.h"
#include "records/sink.h"
#include "vnplat/memory.h"

namespace {

class CountingSink : public OutputSink {
public:
    BOOL Write(const void*, LONG length) override {
        if (length > 0) bytes += static_cast<size_t>(length);
        return TRUE;
    }
    size_t bytes = 0;
};

LONG DropRow(OutputSink*, const BYTE*, BYTE*, LONG length, LONG) { return length; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(COLORBLOCK)) return 0;
    const size_t live = VnGlobalLiveCount();
    DRIVERDEVMODE dm;
    std::memset(&dm, 0, sizeof dm);
    std::memcpy(&dm.color, data, sizeof(COLORBLOCK));
    HGLOBAL h = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    const bool loaded = CFG_LoadStoredForm(hdr, data + sizeof(COLORBLOCK), size - sizeof(COLORBLOCK));
    GlobalUnlock(h);
    dm.hConfig = loaded ? h : 0;

    DitherList* list = DRVHT_CreateDithers(&dm, DropRow);
    char command[COMMAND_BUFFER_SIZE];
    for (WORD pdl : {WORD(1), WORD(0x8001)}) {
        dm.wPDL = pdl;
        CountingSink sink;
        sink.devmode = &dm;
        sink.commandBuffer = command;
        sink.ditherList = list;
        sink.pageFlags = PF_DOC_STARTED;
        for (LONG type = 0; type < CC_TYPE_COUNT; ++type) DRVCC_SetObjectType(&sink, type);
        DRVCC_AllObjectsGrayscale(&sink);
        if (GrayBrush* b = CreateGrayBrush(&sink, 128)) DestroyGrayBrush(b);
    }
    if (list) {
        std::vector<BYTE> gray(61, 77), out(8 + 64);
        CountingSink sink;
        sink.ditherList = list;
        sink.grayRow = gray.data();
        for (LONG i = 0; i < list->count && i < 64; ++i) {
            DitherDesc* d = DRVHT_SelectDither(list, i);
            if (!d) continue;
            d->renderRow(d, 61, 3, 5, 8, gray.data(), out.data());
            d->writeGrayRow(&sink, 61, 3, 5, 8, out.data());
            std::vector<BYTE> cell(static_cast<size_t>(d->cellSize));
            d->grayPattern(d, 200, cell.data());
        }
        DRVHT_DeleteDithers(list);
    }
    CFG_FreeBlock(h);
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
