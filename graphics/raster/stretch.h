// Raster output: OutputRaster draws a GDI bitmap as PCL raster graphics for
// the BitBlt copies, StretchBlt and CopyBits. It clips the destination, maps
// it onto the N-up sub-page, positions the cursor, writes the extents and
// the raster header and hands the rows to a stretcher, chosen by the
// source's depth and compression from the device's stretcher table. A
// stretcher maps every destination row and column back to a source pixel
// (always inside the source rectangle and the surface) and sends raw index
// or colour rows, gray rows, or gray rows halftoned through the current
// screen; every row leaves through PDLWriteRasterScan. Above 600 dpi the
// rows are built on the grid of the job's raster resolution (600 dpi), so
// every raster prints at its drawn size.
#pragma once

#include "graphics/device/pdev.h"
#include "graphics/device/rastercache.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct StretchInfo {
    LONG sourceX = 0;
    LONG sourceY = 0;
    LONG sourceWidth = 0;        // after clipping
    LONG sourceHeight = 0;
    LONG destinationX = 0;       // after clipping and N-up
    LONG destinationY = 0;
    LONG destinationWidth = 0;
    LONG destinationHeight = 0;
    LONG sourceXStart = 0;       // source x plus the columns clipping cut away
    LONG xSkip = 0;              // destination columns and rows cut away
    LONG ySkip = 0;
    LONG xScale = 1000;          // per mille, 1000 or more
    LONG yScale = 1000;
    SHORT xReduce = 1;           // 1: factor = source / destination
    SHORT yReduce = 1;
    // When non-zero, an exact ratio that replaces the per mille factor of
    // its axis: destination dot k + skip takes source pixel
    // (k + skip) x cells / dots, as a printer spreading `cells` pixels over
    // `dots` dots puts them.
    LONG xCells = 0, xDots = 0;
    LONG yCells = 0, yDots = 0;
    // Leading destination columns sent white (24-bit rows of direct colour
    // or of an indexed source sent as such, or a monochrome printer's 1-bit
    // rows), in front of a raster moved left onto the printer's logical
    // page; the block goes with white transparent, so they leave the page
    // as it is.
    LONG xPad = 0;
    SURFOBJ* source = nullptr;
    USHORT sourceFlags = 0;      // fjBitmap; BMF_TOPDOWN: top row stored first
    XLATEOBJ* xlate = nullptr;
    // The source rectangle that mapped pixels are held inside (exclusive
    // limits, already inside the surface).
    LONG limitLeft = 0;
    LONG limitTop = 0;
    LONG limitRight = 0;
    LONG limitBottom = 0;
};

// One row of a stretcher table: a source depth and compression (0 none,
// 1 RLE8), for 1-bit rows whether both colours are black or white, and the
// scaling, 1:1 and run stretchers (every slot filled).
struct StretcherRow {
    LONG depth;
    LONG compression;
    LONG twoColor;
    Stretcher scale;
    Stretcher unit;
    Stretcher run;
};
struct StretcherTable {
    LONG rows;
    const StretcherRow* row;
};
extern const StretcherTable ColorPDLStretchers;
extern const StretcherTable GrayPDLStretchers;
extern const StretcherTable MonoPDLStretchers;

LONG OutputRaster(PDEV* pdev, CLIPOBJ* pco, BRUSHOBJ* brush, LONG sourceX, LONG sourceY, LONG destinationX,
                  LONG destinationY, LONG sourceWidth, LONG sourceHeight, LONG destinationWidth,
                  LONG destinationHeight, StretchInfo* si, BOOL clampToSource, BOOL unitScale);
StretchInfo* InitStretchInfo(PDEV* pdev);
// Frees the stretch information and the raster cache's buffers.
void FreeStretchInfo(PDEV* pdev);
BOOL GetStretcher(PDEV* pdev, StretchInfo* si);
BOOL IsBlackAndWhite(const StretchInfo* si);
LONG SetScaleX(StretchInfo* si, LONG source, LONG destination);
LONG SetScaleY(StretchInfo* si, LONG source, LONG destination);
BOOL ValidateRasterCache(PDEV* pdev, StretchInfo* si);
void InvalidateRasterCache(PDEV* pdev, StretchInfo* si);
BOOL ValidPalette(PDEV* pdev, const StretchInfo* si);
BOOL PrepStretch(PDEV* pdev, StretchInfo* si, LONG sourceRowBytes, LONG scanRowBytes, LONG halftoneRowBytes,
                 const DWORD* palette, BOOL wantXMap);
BOOL AllocateScanBuffers(PDEV* pdev, LONG scanRowBytes);
void FreeScanBuffers(PDEV* pdev);
BYTE* InitGrayPalette(PDEV* pdev, const StretchInfo* si, const DWORD* palette, LONG* count);
BOOL CheckInversion(PDEV* pdev, const StretchInfo* si);
LONG CountRuns(PDEV* pdev, StretchInfo* si);
void PositionRasterStart(PDEV* pdev, LONG x, LONG y);
// Depth and compression (0 none, 1 RLE8, 2 RLE4) of a GDI bitmap format.
LONG FormatDepth(ULONG format);
LONG FormatCompression(ULONG format);
// Source column of destination column j and stored source row of
// destination row i, held inside the source rectangle.
LONG MapColumn(const StretchInfo* si, LONG j);
LONG MapRow(const StretchInfo* si, LONG i);

// The stretchers.
LONG BitSet1(PDEV*, StretchInfo*, const DWORD*);
LONG BitStretch1(PDEV*, StretchInfo*, const DWORD*);
LONG DitherStretch1(PDEV*, StretchInfo*, const DWORD*);
LONG ColorStretch4(PDEV*, StretchInfo*, const DWORD*);
LONG ColorStretch8(PDEV*, StretchInfo*, const DWORD*);
LONG ColorStretch24(PDEV*, StretchInfo*, const DWORD*);
LONG ColorStretch32(PDEV*, StretchInfo*, const DWORD*);
// An indexed source (1, 4 or 8 bits, RLE8 too) sent as 24-bit direct
// colour through its colour table.
LONG IndexedStretch24(PDEV*, StretchInfo*, const DWORD*);
LONG GrayStretch24(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretch4(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretch8(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretchRLE8(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretch24(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretch32(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretch4Wide(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretch8Wide(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretchRLE8Wide(PDEV*, StretchInfo*, const DWORD*);
LONG MonoStretch24Wide(PDEV*, StretchInfo*, const DWORD*);
LONG NullStretcher(PDEV*, StretchInfo*, const DWORD*);

// RLE8 sources: the rows of the compressed stream, each decoded on demand.
struct RLEAccess {
    const BYTE* start = nullptr;
    ULONG size = 0;       // cjBits
    LONG width = 0;
    LONG rows = 0;
    LONG* offsets = nullptr;  // per row from the top: stream offset of its first code, -1 none
    LONG* carry = nullptr;    // per row: pixels a preceding delta already covered
    BOOL ready = FALSE;
};
RLEAccess* StartRLEAccess(const StretchInfo* si);
BOOL GetRLEOffsets8(const StretchInfo* si, RLEAccess* access);
// Decodes row `row` (from the top) into buffer (width bytes, zero-filled
// first); the pixels produced.
LONG GetRLEScanLine8(const StretchInfo* si, RLEAccess* access, BYTE* buffer, LONG width, LONG row);
void EndRLEAccess(RLEAccess* access);

// N-up scaling of a 1-bit bitmap (soft-font glyphs): new bits the caller
// frees with std::free, or null; width and height are updated.
BYTE* ScaleBitmap(PDEV* pdev, const BYTE* bits, LONG* width, LONG* height);

// The slots of the output-function table.
BOOL PDLStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                   POINTL*, ULONG, PDEV*);
BOOL PDLCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, PDEV*);
