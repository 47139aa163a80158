// The job library's own printer commands: the PJL job header, the PCL
// document header, the page header of a physical page, the page type, the
// sub-page header with its offset registration, and the footers. Every
// command is formatted into the job record's command buffer and leaves
// through DevWrite; single commands that the graphics library shares
// (graphics/pcl/writers.h, setters.h) are used from there.
//
// A failed write is latched by DevWrite; the commands here do not report
// it (their results only say whether the command could be formed).
//
// Names that come from outside (printer name, job name, PDD texts) are
// placed in PJL comment lines with every control byte (below 0x20 and 0x7F)
// replaced by '?', so that no name can end its line or start a command.
#pragma once

#include "graphics/pcl/colorcc.h"
#include "records/sink.h"
#include "vnplat/types.h"

struct _UMPDDATA;

// ---------------------------------------------------------------------------
// Text helpers

// The byte that replaces a control byte in a PJL line.
constexpr char PJL_CONTROL_REPLACEMENT = '?';
// Replaces every control byte (below 0x20, and 0x7F) of the text.
void PJL_MakeLineSafe(char* text, size_t length);

// Converts count UTF-16 units to the ANSI code page and writes the bytes the
// conversion gives (the code page decides their number). FALSE for count <= 0,
// a missing text or a failed conversion.
BOOL DevWriteTSTR2STR(_UMPDDATA* job, LPCWSTR text, LONG count);
// Converts the text to ANSI into one process-wide 100-byte buffer and returns
// it; a longer text is cut to 99 bytes inside the buffer. NULL gives "".
const char* TStr2Str(LPCWSTR text);
constexpr size_t TSTR2STR_BUFFER_SIZE = 100;

// ---------------------------------------------------------------------------
// Values

// "PCL5", "PCL5e", ... for a PDL word (the object-stream bit ignored);
// "????" for any other word.
const char* PJL_LanguageName(WORD pdl);
// Lines per inch and margin lines for a top margin in 1/720 inch.
void PCL5_TopMarginSelect(LONG topMargin, LONG* linesPerInch, LONG* lines);
// The PCL orientation value of a page of the given orientation (1 portrait,
// 2 landscape), from the job's layout and the devmode's reverse-printing and
// landscape-reversal bits.
LONG PCL5_OrientationSelect(_UMPDDATA* job, LONG orientation);
// The PCL simplex/duplex value of a devmode duplex field (1 -> 0, 2 -> 2,
// 3 -> 1); -1 for a field that writes nothing.
LONG PCL5_DuplexCode(LONG duplex);
// Whether the job lays out sub-pages (a pages per sheet of 1 to 16).
bool PDL_NupOn(const _UMPDDATA* job);
// Pages per sheet: the layout's with N-up, else 1.
LONG PDL_PagesPerSheet(const _UMPDDATA* job);

// ---------------------------------------------------------------------------
// PJL job header

BOOL PCL5_WriteStartJob(_UMPDDATA* job);  // "\x1b%-12345X@PJL\n"
BOOL PCL5_WriteEndJob(_UMPDDATA* job);    // "\x1b%-12345X"
BOOL PCL5_WriteReset(_UMPDDATA* job);     // "\x1bE"
void PJL_WriteDriverID(_UMPDDATA* job);
BOOL PJL_WriteEmulation(_UMPDDATA* job);
BOOL PJL_WriteDriverName(_UMPDDATA* job);
BOOL PJL_WritePDDVersion(_UMPDDATA* job);
BOOL PJL_WriteBuildDate(_UMPDDATA* job);
BOOL PJL_WriteCallerInfo(_UMPDDATA* job);
BOOL PJL_WriteJobName(_UMPDDATA* job);
BOOL PJL_WriteOrient(_UMPDDATA* job);
BOOL PJL_WriteGrayscaleOn(_UMPDDATA* job);
BOOL PJL_WriteResolution(_UMPDDATA* job);
void PDL_WriteJobHeader(_UMPDDATA* job);

// ---------------------------------------------------------------------------
// PCL document header

BOOL PCL5_WriteUnitsOfMeasure(_UMPDDATA* job, LONG units);  // "\x1b&u%dD"
BOOL PCL5_WriteResolution(_UMPDDATA* job, LONG dpi);        // "\x1b*t%dR"
void PCL5_WriteHPGLDefaults(_UMPDDATA* job);
void PDL_WriteDocHeader(_UMPDDATA* job);

// ---------------------------------------------------------------------------
// Page, sub-page and footers

// Output mode unknown, then PCL: "\x1b%0A" is always written.
void PDL_ForcePCL(_UMPDDATA* job);
// The page select (size, orientation, top margin, duplex, print direction,
// picture frame); nothing when the paper's select code is -1.
void PCL5_PageSelect(_UMPDDATA* job, const PaperSelInfo* sel);
BOOL PCL5_WriteOutputBinSelect(_UMPDDATA* job, LONG bin);   // "\x1b&l%dG"
BOOL PCL5_WritePaperTraySelect(_UMPDDATA* job, LONG tray);  // "\x1b&l%dH"
// The tray command when the tray differs from the current one (-1 as 1).
void PCL5_TraySelect(_UMPDDATA* job, const PaperSelInfo* sel);
// The media type the job's devmode chose, "\x1b&l%dM" with its PCL number,
// on every page header; nothing for the printer's default media or a
// printer without media types.
void PCL5_MediaSelect(_UMPDDATA* job);
// True when the job's devmode asks for more than one collated copy: the job
// header sets the PJL quantity and the document header one PCL copy.
bool PDL_CollatedCopies(const _UMPDDATA* job);
// HP-GL/2 scale and input points of the printable area: the paper's, or
// with N-up the sheet's.
void PCL5_InitHPGLScale(_UMPDDATA* job);
void PCL5_WriteHPGLPageHeader(_UMPDDATA* job);
void PDL_SendPageHeader(_UMPDDATA* job, const PaperSelInfo* sel);
// The page type of an insertion code 1-14 (above 13 counts as 14); code 0
// writes nothing and succeeds.
BOOL PDL_WritePageType(_UMPDDATA* job, LONG code);
void PDL_SendPageFooter(_UMPDDATA* job, LONG ignored);
void PDL_WriteSubPageHeader(_UMPDDATA* job);
void PDL_WriteSubPageFooter(_UMPDDATA* job);
void PDL_WriteDocFooter(_UMPDDATA* job);
void PDL_WriteJobFooter(_UMPDDATA* job, LONG flag);

// Offset registration of a sub-page at (x, y) device dots against the
// layout's origin, for the given orientation and sub-page number.
void PDL_NupOffsetRegist(_UMPDDATA* job, LONG x, LONG y, LONG orientation, LONG originX, LONG originY,
                         LONG subPage);
// The pieces of the offset registration, on the vector (dx, dy) in
// decipoints.
void PCL5_CheckMixOrientPrinting(_UMPDDATA* job, LONG orientation, LONG* dx, LONG* dy);
void PCL5_CheckDuplexPrinting(_UMPDDATA* job, LONG subPage, LONG* dx, LONG* dy);
void PCL5_CheckReversePrinting(_UMPDDATA* job, LONG* dx, LONG* dy);
BOOL PCL5_WriteLeftOffsetRegistration(_UMPDDATA* job, LONG dx);  // "\x1b&l%dU"
BOOL PCL5_WriteTopOffsetRegistration(_UMPDDATA* job, LONG dy);   // "\x1b&l%dZ"
void PCL5_WriteOffsetRegist(_UMPDDATA* job, LONG dx, LONG dy);
// The origin from which the offset registration of a sub-page is measured:
// the centring offset of the shrunk cell, which the graphics library's
// translation already holds.
void PDL_NupOrigin(const _UMPDDATA* job, LONG* x, LONG* y);

namespace vn::job {
// Colour correction as far as the job's headers need it (the one body both
// libraries compile, graphics/pcl/colorcc.h): whether every object class of
// the job devmode prints in grayscale, and the reservation of the palette
// ids 0 to 9.
using ::DRVCC_AllObjectsGrayscale;
using ::DRVCC_Initialize;
}  // namespace vn::job
