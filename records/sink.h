// The output sink: the record that the command writers, the graphics-state
// setters and the N-up layout code write through. The graphics library's
// device record and the job library's job record both derive from it, so the
// same writer code runs in both libraries against the same cached state.
#pragma once

#include <cstddef>

#include "records/devmode.h"
#include "vnplat/types.h"

#pragma pack(push, 1)

// Paper format record, 1/720 inch except the pixel counts, in the orientation
// asked for.
struct PaperFormat {
    LONG width;
    LONG length;
    LONG printableWidth;
    LONG printableLength;
    LONG marginX;  // x offset of the printable area
    LONG marginY;  // y offset of the printable area
    LONG pixelsX;
    LONG pixelsY;
};

// Geometry of the current sub-page, device dots; scales in parts of the
// layout record's scale denominator.
struct SubPageGeometry {
    LONG xScale;
    LONG yScale;
    LONG printOriginX;
    LONG printOriginY;
    LONG pageOriginX;
    LONG pageOriginY;
    LONG scaledPrintWidth;
    LONG scaledPrintLength;
    LONG scaledPageWidth;
    LONG scaledPageLength;
};

// Paper selection of a layout: 19 values addressed by the PSI_* indexes.
struct PaperSelInfo {
    LONG v[19];
};
enum : int {
    PSI_PaperId = 0,
    PSI_PaperIndex = 1,
    PSI_PaperLength = 2,   // dmPaperLength, 0.1 mm
    PSI_PaperWidth = 3,    // dmPaperWidth, 0.1 mm
    PSI_SelectText = 4,    // 40 bytes (4..13), used by the job library only
    PSI_Feed = 14,         // used by the job library only
    PSI_Orientation = 15,  // 1 portrait, 2 landscape
    PSI_Duplex = 16,       // DEVMODE duplex values 1-3
    PSI_TraySelect = 17,
    PSI_BinSelect = 18,
};

// Layout settings: 14 values addressed by the LI_* indexes; the last is the
// sort word.
struct LayoutInfo {
    LONG v[14];
};
enum : int {
    LI_RowsFirst = 0,
    LI_TopToBottom = 1,
    LI_LeftToRight = 2,
    LI_PaperLocked = 3,
    LI_Border = 4,
    LI_MarksOnly = 5,
    LI_MarginLeft = 6,
    LI_MarginTop = 7,
    LI_MarginRight = 8,
    LI_MarginBottom = 9,
    LI_Zoom = 10,
    LI_Gutter = 11,
    LI_Reserved = 12,
    LI_SortWord = 13,
};

// Sort-word bits beyond the booklet mode in the low byte.
constexpr DWORD SORT_BOOKLET_MASK = 0x00FF;
constexpr DWORD SORT_REVERSE_A = 0x0400;
constexpr DWORD SORT_REVERSE_B = 0x0800;
constexpr DWORD SORT_BACK_COVER = 0x8000;

// N-up layout record (544 bytes). It travels whole inside the device-record
// image and is copied into the job record, so its layout is fixed.
struct LayoutRecord {
    LONG initialXScale;         // 0
    LONG initialYScale;         // 4
    LONG orientationKept;       // 8
    PaperFormat sheet;          // 12: paper format of the physical sheet
    LONG cellWidth;             // 44: scaled cell size
    LONG cellHeight;            // 48
    LONG cellOriginX;           // 52: origin of the current sub-page's cell
    LONG cellOriginY;           // 56
    LONG origins[32][2];        // 60: front cells 0..N-1, back cells N..2N-1
    LONG pagesPerSheet;         // 316: -1 = layout off
    LONG turned;                // 320
    LONG angle;                 // 324
    LONG translateX;            // 328
    LONG translateY;            // 332
    LONG scaleDenominator;      // 336
    SubPageGeometry geometry;   // 340
    DWORD currentGeometry;      // 380: the current geometry is always the entry at 340;
                                // this slot only marks that it is set (non-zero)
    PaperSelInfo sel;           // 384
    LayoutInfo info;            // 460
    LONG subPageOpen;           // 516
    LONG centerOffsetX;         // 520
    LONG centerOffsetY;         // 524
    BYTE reserved[16];          // 528
};

#pragma pack(pop)

static_assert(sizeof(PaperFormat) == 32);
static_assert(sizeof(SubPageGeometry) == 40);
static_assert(sizeof(PaperSelInfo) == 76);
static_assert(sizeof(LayoutInfo) == 56);
static_assert(sizeof(LayoutRecord) == 544);
static_assert(offsetof(LayoutRecord, sheet) == 12);
static_assert(offsetof(LayoutRecord, cellWidth) == 44);
static_assert(offsetof(LayoutRecord, cellOriginX) == 52);
static_assert(offsetof(LayoutRecord, origins) == 60);
static_assert(offsetof(LayoutRecord, pagesPerSheet) == 316);
static_assert(offsetof(LayoutRecord, turned) == 320);
static_assert(offsetof(LayoutRecord, angle) == 324);
static_assert(offsetof(LayoutRecord, translateX) == 328);
static_assert(offsetof(LayoutRecord, scaleDenominator) == 336);
static_assert(offsetof(LayoutRecord, geometry) == 340);
static_assert(offsetof(LayoutRecord, currentGeometry) == 380);
static_assert(offsetof(LayoutRecord, sel) == 384);
static_assert(offsetof(LayoutRecord, info) == 460);
static_assert(offsetof(LayoutRecord, info) + LI_SortWord * 4 == 512);
static_assert(offsetof(LayoutRecord, subPageOpen) == 516);
static_assert(offsetof(LayoutRecord, centerOffsetX) == 520);

// State-valid bits of the graphics-state cache.
constexpr DWORD GSV_PEN_WIDTH = 0x0001;
constexpr DWORD GSV_PEN_COLOR = 0x0002;
constexpr DWORD GSV_LINE_TYPE = 0x0004;
constexpr DWORD GSV_PEN = 0x0008;
constexpr DWORD GSV_CLIP_WINDOW = 0x0010;
constexpr DWORD GSV_LINE_CAP = 0x0080;
constexpr DWORD GSV_LINE_JOIN = 0x0100;
constexpr DWORD GSV_RASTER = 0x0200;
constexpr DWORD GSV_MITER_LIMIT = 0x0400;
constexpr DWORD GSV_LOGICAL_OP = 0x0800;
constexpr DWORD GSV_FILL_TYPE = 0x1000;
constexpr DWORD GSV_CURSOR_X = 0x2000;
constexpr DWORD GSV_CURSOR_Y = 0x4000;
constexpr DWORD GSV_FORE_COLOR = 0x8000;
// What survives entering PCL mode.
constexpr DWORD GSV_KEPT_IN_PCL = 0x0D90;

// Output modes.
constexpr BYTE OUTMODE_PCL = 0;
constexpr BYTE OUTMODE_HPGL = 1;
constexpr BYTE OUTMODE_UNKNOWN = 255;

// Page flags shared with the job handle.
constexpr BYTE PF_PAGE_OPEN = 0x01;
constexpr BYTE PF_DOC_STARTED = 0x02;
constexpr BYTE PF_HAS_MARKS = 0x04;
constexpr BYTE PF_BORDER_DRAWN = 0x08;
constexpr BYTE PF_PAGE_STARTED = 0x10;

// Job flags.
constexpr DWORD JF_DOC_OPEN = 0x01;
constexpr DWORD JF_WRITE_ERROR = 0x02;
constexpr DWORD JF_PAGE_OPEN = 0x04;
constexpr DWORD JF_CONTINUED = 0x08;
constexpr DWORD JF_DOC_SNAPSHOT = 0x10;

constexpr LONG COMMAND_BUFFER_SIZE = 1024;
constexpr LONG OUTPUT_BUFFER_SIZE = 2048;

// Raster compression buffers: the seed row (the last row sent), the PackBits
// output row and the delta-row output row, each rowBytes + 8 bytes,
// zero-filled, allocated moveable and kept locked while they exist
// (PDL_InitCompBuffers / PDL_FreeCompBuffers in graphics/pcl/output.h).
struct CompressionBuffers {
    HGLOBAL seedMem = 0;
    HGLOBAL packBitsMem = 0;
    HGLOBAL deltaRowMem = 0;
    BYTE* seed = nullptr;
    BYTE* packBits = nullptr;
    BYTE* deltaRow = nullptr;
    DWORD rowBytes = 0;          // the row length the buffers were made for
    // An edit of every row on its way out, for a raster block sent with
    // white transparent whose pixels outside a window must leave the page
    // as it is: a block moved left onto the printer's logical page (the
    // window leaves out its first columns), or a printer-enlarged block over
    // a whole destination of which only some cells show. The pixels outside
    // the columns [keepLeft, keepRight) of the rows [keepTop, keepBottom) go
    // white; with maskWhite the pixels inside go black where the row is
    // white and white elsewhere. editBits is the rows' bits a pixel (1 or
    // 24; 0 no edit), editWidth their pixels, editRow the rows edited since
    // the edit was set (the row writer counts them).
    LONG keepLeft = 0;
    LONG keepRight = 0;
    LONG keepTop = 0;
    LONG keepBottom = 0;
    LONG editWidth = 0;
    LONG editRow = 0;
    BYTE editBits = 0;
    BYTE maskWhite = 0;
};

struct DitherList;  // the device's halftone screens (graphics/pcl/halftone.h)

// Valid bits of the palette download cache.
constexpr WORD PALCACHE_16_VALID = 0x02;
constexpr WORD PALCACHE_256_VALID = 0x04;

// What the printer holds of the palettes of 4- and 8-bit rasters: the
// entries last downloaded for each size and how many of them were sent.
struct PaletteCache {
    WORD valid = 0;        // PALCACHE_*_VALID
    WORD count16 = 0;
    WORD count256 = 0;
    DWORD entries16[16] = {};
    DWORD entries256[256] = {};
};

// Palette ids of the colour-correction object types, 0-9.
constexpr int PALETTE_ID_COUNT = 10;

// The graphics-state cache: what the printer was last told. Reset values are
// those of ClearJobState.
struct GraphicsState {
    BYTE outputMode = OUTMODE_PCL;
    DWORD validBits = 0;
    LONG penWidth = -1;          // micrometres
    DWORD penColor[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    LONG lineType = -1;
    SHORT pen = -1;
    DWORD foreColor = 0xFFFFFFFF;
    BYTE lineCap = 1;
    BYTE lineJoin = 2;
    BYTE miterLimit = 10;
    BYTE logicalOp = 255;
    BYTE fillType = 0;
    BYTE fillParam = 0;
    BYTE srcTransparency = 255;
    BYTE patTransparency = 255;
    BYTE compression = 255;
    BYTE ccObjectType = 255;     // colour-correction object type, 255 none
    WORD lastPatternId = 0;
    WORD nextPatternId = 1000;
    LONG cursorX = 0;            // device dots
    LONG cursorY = 0;
    DWORD lineAttrFlags = 0;     // flags of the current user-styled stroke (bit 0 geometric)
    LONG styleUnit = 0;          // user line-style unit
    BYTE reserved7916 = 0;       // cleared at every state reset
    BYTE reserved7925 = 0;
};

// The record every writer takes first. The owner fills the fields; the
// writers read and update them.
class OutputSink {
public:
    DRIVERDEVMODE* devmode = nullptr;   // the record's own driver devmode
    char* commandBuffer = nullptr;      // COMMAND_BUFFER_SIZE bytes
    GraphicsState gs;
    PaperFormat paper{};
    LayoutRecord layout{};
    LONG pageCounter = 0;
    LONG subPageCounter = 0;
    DWORD jobFlags = 0;
    BYTE pageFlags = 0;
    BYTE commentLevel = 0;              // from printer data "WritePDLComment"
    BYTE* xfer[3] = {nullptr, nullptr, nullptr};  // gray transfer tables R, G, B

    // The output buffer that the PE number writer appends to directly, or
    // null when the sink has none (it then writes through Write).
    BYTE* outputBuffer = nullptr;       // OUTPUT_BUFFER_SIZE bytes
    WORD outputCount = 0;

    // Raster compression buffers, present from the raster scan-buffer
    // allocation until its release.
    CompressionBuffers comp;

    // Halftone screens of a monochrome device (the current one makes the
    // gray brushes), and the gray row of one pixel a byte that the
    // stretchers build for the gray-row writer.
    DitherList* ditherList = nullptr;
    BYTE* grayRow = nullptr;
    // Colour palettes: which object types' palettes are configured in the
    // printer, and the raster palette download cache.
    LONG paletteInit[PALETTE_ID_COUNT] = {};
    PaletteCache paletteCache;

    // Writes printer-language bytes (length >= 0). Length 0 succeeds without
    // effect; once a write has failed every later call fails. The device
    // record also takes the negative record codes (-1, -2, -4, -5 flush).
    virtual BOOL Write(const void* data, LONG length) = 0;

    bool IsColor() const { return devmode != nullptr && (devmode->wPDL & 0x8000) != 0; }
    bool WriteFailed() const { return (jobFlags & JF_WRITE_ERROR) != 0; }

protected:
    OutputSink() = default;
    ~OutputSink() = default;
    OutputSink(const OutputSink&) = default;
    OutputSink& operator=(const OutputSink&) = default;
};
