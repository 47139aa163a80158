// The device record: one per device context, from DrvEnablePDEV to
// DrvDisablePDEV. It is the output sink of the graphics library (the
// command writers write through it) and carries everything the DDI entry
// points, the engines and the renderers keep per device. It lives in memory
// as an ordinary struct; record 1 of the record stream is its fixed image
// (records/pdev_image.h), written by PDEV_WriteImage.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "graphics/device/rastercache.h"
#include "records/devowner.h"
#include "records/pdev_image.h"
#include "records/sink.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct EngineSlot;       // graphics/device/outfuncs.h
struct OutputFunctions;  // graphics/device/outfuncs.h
struct SplJobHandle;     // the job library's job handle

// Soft-font download state: the cmap subtable of the TrueType font being
// downloaded. Its arrays, the glyph-id array included, are owned by the
// record: the file data belong to the realization and may be gone by the
// next string.
struct DownloadState {
    WORD platformId = 0;
    WORD encodingId = 0;
    WORD format = 0;
    WORD segCount = 0;
    WORD* startCodes = nullptr;
    WORD* endCodes = nullptr;
    SHORT* idDeltas = nullptr;
    WORD* idRangeOffsets = nullptr;
    BYTE* glyphIds = nullptr;        // owned copy of the glyph index array (big-endian)
    DWORD glyphIdBytes = 0;
};

constexpr DWORD PDEV_SOFTFONT_ENTRY_SIZE = 568;
constexpr DWORD PDEV_SOFTFONT_START_CAPACITY = 5;
constexpr DWORD PDEV_RESIDENT_FONTS = 45;

struct PDEV final : OutputSink, DevmodeOwner {
    DWORD signature = 0;             // PDEV_SIGNATURE once set up
    HMODULE module = 0;              // the graphics library's module (font resources)
    HANDLE printer = 0;              // the driver handle GDI passed to DrvEnablePDEV
    LPWSTR dataFile = nullptr;       // owned copy of the driver's data-file path (the PDD)
    LPWSTR docName = nullptr;        // owned, NUL-terminated document name, or null
    ULONG patternCount = 0;          // standard pattern surfaces GDI offered
    HDEV hdev = 0;                   // from DrvCompletePDEV
    HSURF surface = 0;               // from DrvEnableSurface
    HPALETTE palette = 0;            // default palette of DEVINFO

    // The current user-styled stroke: a copy of GDI's line attributes whose
    // style pointer points at the record's own copy of the style array.
    LINEATTRS lineAttrs{};
    FLOAT_LONG* styleArray = nullptr;

    // Text state.
    LONG fontId = 0;
    LONG nextSoftFontId = 0;
    LONG pclSymbolSet = 0;
    LONG hpglSymbolSet = 0;
    LONG pointSize = 0;              // hundredths of a point
    LONG fontWidth = 0;
    DWORD reserved160[5] = {};
    LONG anisotropicFont = 0;
    CHAR faceName[32] = {};
    // What fontId holds (FONTID_* of graphics/text/textinfo.h): a soft-font
    // ID and a resident font's iUniq are numbers of two kinds and may
    // coincide, so the current font is the pair.
    LONG fontIdKind = 0;
    // The pitch (hundredths of characters an inch) last sent in PCL, 0 when
    // not known; pointSize is likewise the height last sent, 0 when not
    // known. Each holds only what reached the printer, so that a font
    // selected by ID after a selection that sent only the other one gets
    // its own size.
    LONG pclPitch = 0;

    // Fonts.
    DWORD softFontCapacity = 0;
    void** deviceFonts = nullptr;    // one record per device font
    DWORD residentFontCount = 0;     // 45, or 0
    DWORD furtherFontCount = 0;      // always 0
    DWORD softFontCount = 0;
    BYTE* softFontTable = nullptr;   // softFontCapacity x 568 bytes
    DownloadState download;
    // The glyphs that each outline soft font (by font ID) holds under code
    // 0xFFFF, the parts of composite glyphs that no code names: a part is
    // sent once a font.
    std::unordered_map<LONG, std::unordered_set<WORD>> softFontParts;

    BYTE reserved276[4] = {};        // bytes 2-3 hold 0xFF after every state reset
    BYTE reserved7848 = 0;
    DWORD reserved7852 = 0;
    BYTE reserved7903 = 0;
    BYTE reserved7904 = 0;
    BYTE reserved7905 = 0;
    DWORD reserved7908 = 0;
    DWORD reserved7912 = 0;
    LONG reserved8008 = 0;           // -1 after every device reset

    RasterCache rasterCache;
    StretchInfo* stretchInfo = nullptr;      // InitStretchInfo, kept
    const void* stretcherTable = nullptr;    // DIBFUNC_InitTable: a StretcherTable

    DWORD signature2 = 0;            // PDEV_SIGNATURE once set up
    SplJobHandle* jobHandle = nullptr;  // from DrvSplStartDoc (PDEV_SetJobHandle)
    EngineSlot* engines = nullptr;
    DWORD engineCount = 0;
    EngineSlot* pdlEngines = nullptr;
    DWORD pdlEngineCount = 0;
    OutputFunctions* outputFunctions = nullptr;

    // Registry ids handed out for this record (as a DevmodeOwner*, for the
    // devmode's owner field) and its devmode (the image's devmode field).
    DWORD ownerId = 0;
    DWORD devmodeId = 0;
    DWORD jobHandleId = 0;

    BYTE outBuf[OUTPUT_BUFFER_SIZE] = {};

    PDEV() { outputBuffer = outBuf; }
    PDEV(const PDEV&) = delete;
    PDEV& operator=(const PDEV&) = delete;

    // DevWrite (graphics/device/channel.h).
    BOOL Write(const void* data, LONG length) override;

    // As the owner of its devmode (the devmode's owner field holds the
    // registry id of this record as a DevmodeOwner*).
    LONG CurrentPage() const override { return pageCounter + 1; }
    const LayoutRecord* JobLayout() const override { return &layout; }
    LPCWSTR PddPath() const override { return dataFile; }
    // Printer-language bytes into the output channel; FALSE for no bytes.
    BOOL DeviceWrite(const void* bytes, LONG length) override;
};

// Blocks of the device record: moveable, zero-filled and locked at once;
// freed by unlocking and freeing their handle. DdiFree ignores null.
void* DdiAlloc(SIZE_T bytes);
void DdiFree(void* p);

// A new zero-state device record in a moveable, locked memory block, or
// null when it cannot be allocated. Free it with PDEV_Delete.
PDEV* PDEV_New();
// Destroys the record and frees its block (nothing it points to).
void PDEV_Delete(PDEV* pdev);

// TRUE when the pointer is non-null and both signatures are in place.
BOOL bValidatePDEV(const PDEV* pdev);
// The device record behind a surface (its dhpdev), validated; null and
// ERROR_INVALID_PARAMETER when there is none or it fails the test.
PDEV* PDEV_FromSurface(const SURFOBJ* surface);
PDEV* PDEV_FromHandle(DHPDEV dhpdev);

// Keeps the job handle (null forgets it) with a registry id for the image.
void PDEV_SetJobHandle(PDEV* pdev, SplJobHandle* job);

// Writes the record's image field by field; pointers become registry ids
// (the devmode) or the mark 1 (present) / 0 (absent). Bytes not listed in
// the image stay zero.
void PDEV_WriteImage(const PDEV& pdev, PdevImage* image);

// The soft-font table (capacity entries of 568 bytes) and the download
// state of the font being sent.
BOOL InitDLFontMem(PDEV* pdev, DWORD capacity);
void FreeDLFontMem(PDEV* pdev);
void ClearDownloadedFonts(PDEV* pdev);

