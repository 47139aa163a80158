// Halftone screens: the device's dither list (the screens its configuration
// names: eight built-in threshold matrices and matrices from the PDD), the
// preparation of a screen with its cache of one cell per gray level, the
// row, gray-row and run renderers that turn one gray byte per pixel into a
// 1-bit raster row, and the gray patterns that the gray brushes are made of.
//
// Both libraries compile this code: the graphics library halftones raster
// rows and fills, the job library fills watermarks. Each hands the list the
// scan writer that sends a finished row.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

class OutputSink;
struct DitherDesc;

// Threshold rule: a pixel prints (bit set) when its threshold is greater
// than its gray value (0 black, 255 white). Pixel j of a row takes the
// threshold of column (j + x phase) mod width of row y mod height; bits are
// packed most significant bit first.
using HTInitProc = BOOL (*)(DitherDesc* d);
using HTFreeProc = void (*)(DitherDesc* d);
// Halftones `width` pixels of `gray` into `out`, which holds rowBytes bytes.
using HTRenderRowProc = void (*)(const DitherDesc* d, LONG width, LONG xPhase, LONG y, LONG rowBytes,
                                 const BYTE* gray, BYTE* out);
// Halftones the sink's gray row into `out` (rowBytes bytes) and sends it.
using HTWriteGrayRowProc = LONG (*)(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out);
// Halftones a row given as runs of one gray value each (runCount lengths in
// pixels and values) into `out` and sends it.
using HTRunRenderProc = LONG (*)(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out,
                                 const LONG* runLengths, const BYTE* runValues, LONG runCount);
// Sends one finished raster row against the seed row.
using HTScanWriter = LONG (*)(OutputSink* sink, const BYTE* row, BYTE* seed, LONG length, LONG planeFlag);
// The cell of one gray level (cell size bytes, cell row bytes a row).
using HTGrayPatternProc = void (*)(const DitherDesc* d, LONG level, BYTE* out);

// Descriptor flags.
constexpr WORD HTF_PREPARED = 0x0001;
constexpr WORD HTF_SINGLE = 0x0002;   // no doubled rows, no screen cache
constexpr WORD HTF_OWNED = 0x0008;    // thresholds freed with the descriptor

struct DitherDesc {
    WORD flags = 0;
    LONG width = 0;
    LONG height = 0;
    LONG stride = 0;                  // bytes between prepared threshold rows
    BYTE* thresholds = nullptr;       // width x height, row by row
    HTInitProc init = nullptr;
    HTFreeProc free = nullptr;
    HTRenderRowProc renderRow = nullptr;
    HTWriteGrayRowProc writeGrayRow = nullptr;
    HTRunRenderProc runRender = nullptr;
    HTScanWriter scanWriter = nullptr;
    HTGrayPatternProc grayPattern = nullptr;
    LONG cellRowBytes = 0;            // (width + 7) / 8, raised to an even number
    LONG cellSize = 0;                // cellRowBytes x height
    BYTE* doubled = nullptr;          // height rows of 2 x width thresholds
    const BYTE** rowTable = nullptr;  // height prepared threshold rows
    BYTE* cache = nullptr;            // 257 cells of (width / 8) x height bytes
    BYTE* scratch = nullptr;          // width bytes
    BYTE* levelRow = nullptr;         // width bytes
};

struct DitherList {
    LONG count = 0;
    DitherDesc* descs = nullptr;
    LONG current = -1;
    DitherDesc* currentDesc = nullptr;
};

constexpr int HT_BUILTIN_COUNT = 8;

// Edge masks of the fast renderers. A 16-bit word holds 16 pixels as two
// bytes stored little-endian, pixels 0-7 in its first byte, most
// significant bit first. MASKS16[k] is pixel k's bit; RSHFT[k] keeps pixels
// k-15; LSHFT[16 - k] keeps pixels 0 to k - 1 (LSHFT[16] is unused).
extern const BYTE MASKS8[8];
extern const WORD MASKS16[16];
extern const WORD RSHFT[16];
extern const WORD LSHFT[17];

// The built-in threshold matrices by screen id, width x height bytes each.
const BYTE* HT_BuiltInThresholds(int id, LONG* width, LONG* height);

// The list built from the devmode's configuration with entry 0 current and
// prepared; null when the configuration cannot be had or is broken, or
// memory runs out. Rows are sent with `scanWriter`.
DitherList* DRVHT_CreateDithers(DRIVERDEVMODE* dm, HTScanWriter scanWriter);
// Frees every descriptor, the array and the list; returns null.
DitherList* DRVHT_DeleteDithers(DitherList* list);
// Fills an empty list from the configuration block; FALSE, with the list
// left empty, when the block is not of the current format, a section the
// screens need is missing or short, a screen id names no built-in screen, a
// PDD matrix is empty or lies outside its section, or memory runs out.
BOOL DRVHT_InitDitherList(DitherList* list, DRIVERDEVMODE* dm, HTScanWriter scanWriter);
// A copy of built-in screen `builtIn` (0-7); FALSE for any other number.
BOOL DRVHT_AddInternalDither(DitherDesc* d, int builtIn, HTScanWriter scanWriter);
// A screen of the PDD: width x height thresholds at `offset` of the
// threshold section (`section` bytes long), copied. FALSE when the size is
// not above 0 or the bytes are not all inside the section.
BOOL DRVHT_AddExternalDither(DitherDesc* d, LONG width, LONG height, LONG offset, const BYTE* section,
                             size_t sectionBytes, HTScanWriter scanWriter);
// Makes screen `index` current, preparing it first; the descriptor, or null
// when the index is outside the list or the screen cannot be prepared (the
// previous screen then stays current).
DitherDesc* DRVHT_SelectDither(DitherList* list, LONG index);
// The current screen, or null.
inline DitherDesc* DRVHT_CurrentDither(const DitherList* list) { return list ? list->currentDesc : nullptr; }

// Preparing and freeing a screen.
BOOL HT_InitDither(DitherDesc* d);
void HT_FreeDither(DitherDesc* d);

// Row renderers.
void HT_RenderRow16x16(const DitherDesc* d, LONG width, LONG xPhase, LONG y, LONG rowBytes, const BYTE* gray,
                       BYTE* out);
void HT_RenderRow8x8(const DitherDesc* d, LONG width, LONG xPhase, LONG y, LONG rowBytes, const BYTE* gray,
                     BYTE* out);
void HT_RenderRowANY(const DitherDesc* d, LONG width, LONG xPhase, LONG y, LONG rowBytes, const BYTE* gray,
                     BYTE* out);

// Writers of a prepared current screen: render and send one row.
LONG HT_WriteGrayRow(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out);
LONG HT_WriteRunRender16x16(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out,
                            const LONG* runLengths, const BYTE* runValues, LONG runCount);
LONG HT_WriteRunRender8x8(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out,
                          const LONG* runLengths, const BYTE* runValues, LONG runCount);
LONG HT_WriteRunRenderANY(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out,
                          const LONG* runLengths, const BYTE* runValues, LONG runCount);

// Run fills: ORs `word` (or `byte`) into pixels start to end - 1 of a row.
void fastgray16(BYTE* row, LONG start, LONG end, WORD word);
void fastgray8(BYTE* row, LONG start, LONG end, BYTE byte);

// Gray patterns of a prepared screen.
void HT_GrayPattern16x16(const DitherDesc* d, LONG level, BYTE* out);
void HT_GrayPattern8x8(const DitherDesc* d, LONG level, BYTE* out);
void HT_GrayPatternANY(const DitherDesc* d, LONG level, BYTE* out);
