// The device record: allocation, the signature test, the record-1 image and
// the soft-font memory.
#include "graphics/device/pdev.h"

#include <cstring>
#include <new>

#include "vnplat/kernel.h"
#include "vnplat/memory.h"

// Creates and destroys the device record, tests it, turns it into its fixed image and manages its
// soft-font memory. Blocks come from the global heap and callers keep only the locked address, so
// freeing finds the handle again from that address. Entry points reach a record through a handle
// or a surface, and both routes end in the same two-signature test. The image writer only reads
// the record, taking pointers as ids or presence marks. The font routines keep table, capacity and
// count in step, so they can be called again at any time.
void* DdiAlloc(SIZE_T bytes) {
    const HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (h == 0) return nullptr;
    void* p = GlobalLock(h);
    // The caller sees only the address, so a block that cannot be locked must be freed here or its
    // handle is lost.
    if (p == nullptr) GlobalFree(h);
    return p;
}

void DdiFree(void* p) {
    if (p == nullptr) return;
    // Gives the handle only for the address GlobalLock returned, so p must be the start of the
    // block, not a place inside it.
    const HGLOBAL h = GlobalHandle(p);
    if (h == 0) return;
    GlobalUnlock(h);
    GlobalFree(h);
}

PDEV* PDEV_New() {
    const HGLOBAL h = GlobalAlloc(GHND, sizeof(PDEV));
    if (h == 0) return nullptr;
    void* p = GlobalLock(h);
    if (p == nullptr) {
        GlobalFree(h);
        return nullptr;
    }
    // Zeroed memory is not yet a record: the constructor sets up the virtual functions and the
    // soft-font map, and points outputBuffer at outBuf.
    return new (p) PDEV();
}

void PDEV_Delete(PDEV* pdev) {
    if (pdev == nullptr) return;
    // The handle is looked up first; the destructor then releases what the map holds, which
    // GlobalFree alone would leak, and the block goes last.
    const HGLOBAL h = GlobalHandle(pdev);
    pdev->~PDEV();
    if (h != 0) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

// A new record has both signatures at 0 and so fails until each is set. The test reads through the
// pointer, which must therefore be null or point to readable memory.
BOOL bValidatePDEV(const PDEV* pdev) {
    return pdev != nullptr && pdev->signature == PDEV_SIGNATURE && pdev->signature2 == PDEV_SIGNATURE;
}

PDEV* PDEV_FromHandle(DHPDEV dhpdev) {
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!bValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pdev;
}

PDEV* PDEV_FromSurface(const SURFOBJ* surface) {
    if (surface == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return PDEV_FromHandle(surface->dhpdev);
}

// The old id is released before a new one is registered, so the record holds at most one. Passing
// the same job again also renews its id.
void PDEV_SetJobHandle(PDEV* pdev, SplJobHandle* job) {
    if (pdev == nullptr) return;
    if (pdev->jobHandleId != 0) VnPtrRelease(pdev->jobHandleId);
    pdev->jobHandleId = job != nullptr ? VnPtrRegister(job) : 0;
    pdev->jobHandle = job;
}

namespace {
DWORD Mark(const void* p) { return p != nullptr ? 1u : 0u; }
}  // namespace

void PDEV_WriteImage(const PDEV& d, PdevImage* im) {
    std::memset(im, 0, sizeof(*im));
    const GraphicsState& gs = d.gs;
    im->signature = d.signature;
    // The id counts only while the pointer is set; without a devmode the image gets 0, even if
    // devmodeId still holds a number.
    im->devmode = d.devmode != nullptr ? d.devmodeId : 0;
    im->module = d.module;
    im->printer = d.printer;
    im->dataFile = Mark(d.dataFile);
    im->docName = Mark(d.docName);
    im->paper = d.paper;
    im->patternCount = d.patternCount;
    im->hdev = d.hdev;
    im->surface = d.surface;
    im->palette = d.palette;

    // Line attributes: flags, join, end cap, width, miter limit, style count
    // (96), style pointer mark (100), style state (104).
    {
        BYTE* la = im->lineAttrs;
        const LINEATTRS& a = d.lineAttrs;
        const DWORD width = static_cast<DWORD>(a.elWidth.l);
        DWORD miter = 0;
        // Copies the bits without converting: a limit of 2.0 is stored as 0x40000000, not as 2.
        std::memcpy(&miter, &a.eMiterLimit, 4);
        const DWORD state = static_cast<DWORD>(a.elStyleState.l);
        const DWORD styleMark = Mark(a.pstyle);
        // Offsets here count from the start of lineAttrs, which lies at 76 in the image: the style
        // count at 20 is image offset 96.
        std::memcpy(la + 0, &a.fl, 4);
        std::memcpy(la + 4, &a.iJoin, 4);
        std::memcpy(la + 8, &a.iEndCap, 4);
        std::memcpy(la + 12, &width, 4);
        std::memcpy(la + 16, &miter, 4);
        std::memcpy(la + 20, &a.cstyle, 4);
        std::memcpy(la + 24, &styleMark, 4);
        std::memcpy(la + 28, &state, 4);
    }

    im->fontId = d.fontId;
    im->nextSoftFontId = d.nextSoftFontId;
    im->pclSymbolSet = d.pclSymbolSet;
    im->hpglSymbolSet = d.hpglSymbolSet;
    im->pointSize = d.pointSize;
    im->fontWidth = d.fontWidth;
    std::memcpy(im->reserved160, d.reserved160, sizeof(im->reserved160));
    im->anisotropicFont = d.anisotropicFont;
    std::memcpy(im->faceName, d.faceName, sizeof(im->faceName));
    im->jobFlags = d.jobFlags;
    im->softFontCapacity = d.softFontCapacity;
    im->pageCounter = d.pageCounter;
    im->subPageCounter = d.subPageCounter;
    im->commentLevel = d.commentLevel;
    im->deviceFontTable = Mark(d.deviceFonts);
    im->residentFontCount = d.residentFontCount;
    im->furtherFontCount = d.furtherFontCount;
    im->softFontCount = d.softFontCount;
    im->softFontTable = Mark(d.softFontTable);
    im->outputCount = d.outputCount;
    im->cursorX = gs.cursorX;
    im->cursorY = gs.cursorY;
    std::memcpy(im->reserved276, d.reserved276, sizeof(im->reserved276));
    im->xferR = Mark(d.xfer[0]);
    im->xferG = Mark(d.xfer[1]);
    im->xferB = Mark(d.xfer[2]);
    im->reserved7848 = d.reserved7848;
    im->reserved7852 = d.reserved7852;
    im->reserved7903 = d.reserved7903;
    im->reserved7904 = d.reserved7904;
    im->reserved7905 = d.reserved7905;
    im->reserved7908 = d.reserved7908;
    im->reserved7912 = d.reserved7912;
    im->reserved7916 = gs.reserved7916;
    im->pageFlags = d.pageFlags;
    im->commandBuffer = Mark(d.commandBuffer);
    im->outputMode = gs.outputMode;
    im->reserved7925 = gs.reserved7925;
    im->validBits = gs.validBits;
    im->styleUnit = gs.styleUnit;
    std::memcpy(im->penColor, gs.penColor, sizeof(im->penColor));
    im->foreColor = gs.foreColor;
    im->penWidth = gs.penWidth;
    im->pen = gs.pen;
    im->lineType = gs.lineType;
    im->logicalOp = gs.logicalOp;
    im->srcTransparency = gs.srcTransparency;
    im->patTransparency = gs.patTransparency;
    im->compression = gs.compression;
    im->lineCap = gs.lineCap;
    im->lineJoin = gs.lineJoin;
    im->miterLimit = gs.miterLimit;
    im->reserved8008 = d.reserved8008;
    im->ccObjectType = gs.ccObjectType;
    im->lastPatternId = gs.lastPatternId;
    im->nextPatternId = gs.nextPatternId;
    im->fillType = gs.fillType;
    im->fillParam = gs.fillParam;
    im->layout = d.layout;
    im->signature2 = d.signature2;
    im->jobHandle = d.jobHandle != nullptr ? d.jobHandleId : 0;
    // The whole buffer is copied, whatever outputCount says.
    std::memcpy(im->outputBuffer, d.outBuf, sizeof(im->outputBuffer));
}

BOOL InitDLFontMem(PDEV* pdev, DWORD capacity) {
    if (pdev == nullptr) return FALSE;
    // The old table goes first, so a failed allocation leaves the record with no table and with
    // capacity and count 0.
    FreeDLFontMem(pdev);
    // Widened before multiplying, so that a 64-bit SIZE_T holds the full product; capacity 5 asks
    // for 5 x 568 = 2840 bytes.
    auto* table = static_cast<BYTE*>(DdiAlloc(static_cast<SIZE_T>(capacity) * PDEV_SOFTFONT_ENTRY_SIZE));
    if (table == nullptr) return FALSE;
    pdev->softFontTable = table;
    pdev->softFontCapacity = capacity;
    pdev->softFontCount = 0;
    pdev->softFontParts.clear();
    return TRUE;
}

void FreeDLFontMem(PDEV* pdev) {
    if (pdev == nullptr) return;
    DdiFree(pdev->softFontTable);
    pdev->softFontTable = nullptr;
    pdev->softFontCapacity = 0;
    pdev->softFontCount = 0;
    // The sent parts are keyed by font ID and must go with the table; otherwise a reused ID would
    // seem to have its parts already.
    pdev->softFontParts.clear();
}

// Frees only the cmap arrays of the download state and sends nothing to the printer; the soft-font
// table and the record of sent parts stay. Arrays not yet allocated are null, which DdiFree
// ignores.
void ClearDownloadedFonts(PDEV* pdev) {
    if (pdev == nullptr) return;
    DownloadState& d = pdev->download;
    DdiFree(d.startCodes);
    DdiFree(d.endCodes);
    DdiFree(d.idDeltas);
    DdiFree(d.idRangeOffsets);
    DdiFree(d.glyphIds);
    // Resets the pointers together with segCount and glyphIdBytes, so no count outlives its array
    // and a second call frees nothing twice.
    d = DownloadState{};
}
