// The raster tests' device record.
#include "raster/raster_support.h"

#include "graphics/pcl/output.h"
#include "records/jobhandle.h"
#include "vnplat/gdi.h"

namespace vn::test {
namespace {

// One buffer serves all RasterDevice objects. The constructor clears it, so a second device
// created while the first is alive would wipe the first one's bytes and leave its taken_ offset
// wrong.
std::string& Printed() {
    static std::string s;
    return s;
}
SplJobHandle g_job{};
SplJob StartDoc(HANDLE, DWORD) { return &g_job; }
BOOL Ok(SplJob) { return TRUE; }
BOOL WritePrinterRec(SplJob, LPVOID block, DWORD size, LPDWORD written) {
    const auto* p = static_cast<const char*>(block);
    // The first byte of a block tells its kind. A data block of 5 bytes adds 4 to the record;
    // other kinds are dropped, yet still reported below as written in full.
    if (size >= 1 && p[0] == SPLREC_DATA) Printed().append(p + 1, size - 1);
    if (written) *written = size;
    return TRUE;
}
const SplImports kTable = {StartDoc, Ok, WritePrinterRec, Ok, Ok, Ok};

BOOL RecordPatCopy(PDEV*, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL*, ROP4 rop) {
    PatCopyCall c;
    c.hadRect = rect != nullptr;
    if (rect) c.rect = *rect;
    c.brush = brush;
    c.solidColor = brush ? brush->iSolidColor : 0xDEADBEEF;
    c.rop = rop;
    c.clip = clip;
    PatCopies().push_back(c);
    return TRUE;
}

}  // namespace

std::vector<PatCopyCall>& PatCopies() {
    static std::vector<PatCopyCall> calls;
    return calls;
}

RasterDevice::RasterDevice(WORD pdl, LONG dpi, int screen) {
    SetSplImportsForTest(&kTable);
    Printed().clear();
    PatCopies().clear();
    pdev_ = PDEV_New();
    dm_.wPDL = pdl;
    dm_.dm.dmPrintQuality = static_cast<SHORT>(dpi);
    dm_.dm.dmYResolution = static_cast<SHORT>(dpi);
    pdev_->devmode = &dm_;
    pdev_->commandBuffer = command_;
    pdev_->layout.pagesPerSheet = -1;
    pdev_->layout.info.v[LI_SortWord] = 1;  // printer bytes go through the job library's table
    pdev_->jobHandle = &g_job;
    pdev_->gs.outputMode = OUTMODE_PCL;
    functions_.PatCopy = RecordPatCopy;
    pdev_->outputFunctions = &functions_;
    DIBFUNC_InitTable(pdev_);
    // A PDL word with bit 15 clear, such as 1, gets a halftone screen. With 0x8001 the list stays
    // empty and Screen() returns null.
    if (!(pdl & 0x8000)) {
        DRVHT_AddInternalDither(&desc_, screen, PDLWriteCompressedScan);
        list_.count = 1;
        list_.descs = &desc_;
        DRVHT_SelectDither(&list_, 0);
        pdev_->ditherList = &list_;
    }
}

RasterDevice::~RasterDevice() {
    FreeStretchInfo(pdev_);
    PDL_FreeCompBuffers(pdev_);
    DIBFUNC_FreeTable(pdev_);
    HT_FreeDither(&desc_);
    // The dither list, devmode and command buffer are members of this object, not blocks of the
    // PDEV's own, so they are detached before PDEV_Delete gets the record.
    pdev_->ditherList = nullptr;
    pdev_->devmode = nullptr;
    pdev_->commandBuffer = nullptr;
    PDEV_Delete(pdev_);
    SetSplImportsForTest(nullptr);
}

std::string RasterDevice::Take() {
    // Without the flush, bytes still buffered in the device would turn up in the next Take()
    // instead of this one.
    pdev_->Write(nullptr, DW_FLUSH);
    std::string out = Printed().substr(taken_);
    taken_ = Printed().size();
    return out;
}

// storedRow counts rows in memory, so the caller flips y for bottom-up bitmaps. The 1 and 4-bit
// cases OR into the byte and need a zeroed buffer: at 1 bit, x = 10 sets mask 0x20 of byte 1.
void PutPixel(std::vector<BYTE>& bits, LONG stride, ULONG format, LONG x, LONG storedRow, ULONG v) {
    BYTE* row = bits.data() + static_cast<size_t>(storedRow) * static_cast<size_t>(stride);
    switch (format) {
    case BMF_1BPP:
        if (v & 1) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        break;
    case BMF_4BPP: row[x / 2] |= static_cast<BYTE>((x & 1) ? (v & 0xF) : (v & 0xF) << 4); break;
    case BMF_8BPP: row[x] = static_cast<BYTE>(v); break;
    case BMF_16BPP: row[2 * x] = static_cast<BYTE>(v), row[2 * x + 1] = static_cast<BYTE>(v >> 8); break;
    case BMF_24BPP:
        for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<BYTE>(v >> (8 * k));
        break;
    case BMF_32BPP:
        for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<BYTE>(v >> (8 * k));
        break;
    default: break;
    }
}

}  // namespace vn::test
