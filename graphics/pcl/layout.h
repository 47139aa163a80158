// N-up layout and paper format.
//
// Turns the devmode's page-layout settings into geometry: the paper format
// record of a paper in the orientation asked for, the physical sheet, and the
// grid that places several logical pages (sub-pages) on one sheet, scaled and
// centred in their cells, with binding margins, a gutter, an optional 98 %
// shrink with a drop-shadow border, zoom and fit-to-paper. The result lives in
// the sink's layout record (sink->layout), whose sort word tells the job
// library how to reorder the job.
//
// This code is compiled into both the graphics and the job library, so every
// function works on an OutputSink: the devmode is sink->devmode, the layout
// record sink->layout, the paper format record sink->paper.
//
// Lengths in the layout record are device dots; paper format records hold
// 1/720 inch; scales are in parts of the record's scale denominator (1000, or
// 100 under zoom).
//
// A layout record can arrive from another library (inside the device-record
// image), so every function here treats its values as untrusted: a pages per
// sheet outside 1-16, a zero denominator or a zero scale switch the mapping
// off instead of dividing by zero or indexing past the cell table.
#pragma once

#include "records/devmode.h"
#include "records/sink.h"
#include "vnplat/types.h"

// Most cells a sheet side can hold (the largest grid, 4 x 4 or 5 x 3).
constexpr LONG NUP_MAX_CELLS = 16;
// Shrink of a bordered cell, per mille.
constexpr LONG NUP_BORDER_SCALE = 980;

// ---------------------------------------------------------------------------
// Paper format

// Fills the paper format record of a paper: a non-zero paper id (16 bits)
// replaces the index by the index of that id. The custom paper takes the
// devmode's custom size; any other paper its dimensions, stored crosswise for
// orientation 2. The pixel counts come last and decide the result. FALSE when
// the paper cannot be found.
BOOL GetPaperFormat(DRIVERDEVMODE* dm, PaperFormat* record, LONG index, LONG paperId, LONG orientation);
// The custom paper from the devmode's custom width and length (short side
// across in portrait, long side across for orientation 2) and the custom
// margins. FALSE when the margins cannot be read or the devmode's custom
// size is not set (width or length 0), so that the caller falls back to the
// configuration's custom size.
BOOL GetCustPaperFormat(DRIVERDEVMODE* dm, PaperFormat* record, LONG orientation);
// The devmode's paper index when that paper's id equals dmPaperSize (as 16
// bits), else the index of dmPaperSize.
LONG ValidateCurrPaperIndex(DRIVERDEVMODE* dm);
// Swaps width and length, printable width and length, and the two margins.
void RotatePaperFormat(PaperFormat* record);

// ---------------------------------------------------------------------------
// Layout life

// Zeroes the record; pages per sheet := n, 1 for n = 0, -1 (layout off) for a
// negative n; scale denominator and scales := 1000.
void InitLayout(LayoutRecord* layout, LONG n);
// The orientation-kept flag := 1.
void DefaultLayout(OutputSink* sink);
// Paper selection and layout settings into the layout record's own records,
// then the sub-page grid when a layout applies.
void InitSubPages(OutputSink* sink);
// The layout settings of the devmode into info, and the back-cover and
// stacking bits into the sink's own sort word (even when info is another
// record).
void InitLayoutInfo(OutputSink* sink, LayoutInfo* info);
// The reverse-order bits of the sink's sort word from the output bin's staple
// direction and stack order.
void DoJobReversalWithStapling(OutputSink* sink, LayoutInfo* info);
// The paper selection and layout settings of the devmode; returns the pages
// per sheet to lay out, 0 for no layout (the layout is then switched off).
LONG InitPaperSelInfo(OutputSink* sink, PaperSelInfo* sel, LayoutInfo* info);
// The sheet and the grid for n pages per sheet (n = 0 does nothing); ends with
// RecalcSubPage.
void InitSubPagesEx(OutputSink* sink, PaperSelInfo* sel, LayoutInfo* info, LONG n);
// Rows and columns of the grid for n pages on a sheet of the orientation
// (portrait rows x columns, swapped for any other orientation); returns
// rows x columns, or -1 when n has no grid (rows and columns then 0).
LONG GetRowsAndColsPerSheet(LONG n, LONG orientation, LONG* rows, LONG* columns);
// Turns the sheet when the cells of the grid would be turned against it:
// columns and rows are exchanged and the orientation-kept flag cleared. The
// sheet's printable width and length in dots are reported.
void DetermineBestFit(OutputSink* sink, LONG* columns, LONG* rows, LONG* printableWidth, LONG* printableLength);
// The cell size, the centring offsets of a shrunk cell and the cell origins
// of both sides of a sheet.
void InitNUPSubPages(OutputSink* sink, LONG rows, LONG columns, const LayoutInfo* info, LONG scale, LONG duplex);
// Page start: picks up a changed paper or orientation, else recomputes the
// current sub-page.
void NewSubPage(OutputSink* sink);
// Whether a new paper selection needs the layout made again.
BOOL ForcedPageInit(const PaperSelInfo* newSel, const PaperSelInfo* currentSel);
// Page end: the sub-page is closed.
void EndSubPage(OutputSink* sink);
// The geometry of the sub-page that the sub-page counter names.
void RecalcSubPage(OutputSink* sink);
// Scales the logical page into the current cell and centres it.
void RecalcNUPScaling(OutputSink* sink, const PaperFormat* page, BOOL fitPaper, BOOL noZoom);
// The translation that the position scalers add.
void PDL_SetTranslation(OutputSink* sink, LayoutRecord* layout);
// Copies a layout record and marks the copy's current geometry as its own.
void CopyLayout(LayoutRecord* dest, const LayoutRecord* src);
// The cell slot of a sub-page position: position mod 2N with duplex, else
// mod N; 0 when the layout is off.
LONG GetSubPage(OutputSink* sink, LONG position);
// Marks the paper, orientation, duplex, tray and bin of a selection unknown.
void SetPaperInfoToUnknown(PaperSelInfo* sel);

// ---------------------------------------------------------------------------
// Sub-page mapping for the renderers. Active when the layout is on (1-16
// pages per sheet) and the devmode asks for device scaling (option 0x8000);
// every scaler returns its input unchanged otherwise.

BOOL NupMappingActive(const OutputSink* sink);
LONG ScaleNupWd(const OutputSink* sink, LONG w);
LONG ScaleNupHt(const OutputSink* sink, LONG h);
// Lengths that tile without gaps: the scaled end less the scaled start.
LONG CalScaledWd(const OutputSink* sink, LONG pos, LONG w);
LONG CalScaledHt(const OutputSink* sink, LONG pos, LONG h);
// Scaled position with the quadrant's sign (0-3), plus the translation.
LONG ScaleNupPosX(const OutputSink* sink, LONG x, LONG quadrant);
LONG ScaleNupPosY(const OutputSink* sink, LONG y, LONG quadrant);
// With the mapping active and one scale at least 1:1: the logical page's
// printable area in logical coordinates, intersected with the rectangle when
// one is given; TRUE. Otherwise FALSE, result untouched.
BOOL AdjustClippingForNUP(const OutputSink* sink, RECTL* result, const RECTL* rect);
// Intersection of two rectangles (inclusive); all zeros when empty; nothing
// for a null argument.
void ISectRect(RECTL* result, const RECTL* a, const RECTL* b);
// Turns a text direction vector for a page turned against the sheet.
void SetNupTextDirection(const OutputSink* sink, LONG orientation, POINTL* vector);

// ---------------------------------------------------------------------------
// Commands (layout_outline.cpp)

// On a page turned against the sheet: the HP-GL/2 rotation or the PCL print
// direction with the angle; otherwise nothing.
void SetNupPrintDirection(OutputSink* sink, LONG angle, BOOL hpgl);
// At page end: the sub-page border with its shadow, once per sub-page.
void OutlineSubPage(OutputSink* sink);
// The border commands of the current sub-page.
void DrawOutline(OutputSink* sink);
