// Gray transfer tables: three 256-entry tables, one per primary, whose sums
// R[r] + G[g] + B[b] give the gray level (0 black, 255 white) of a colour on
// a monochrome device. The printer interface library computes them from the
// devmode's gamma or lightness and stores them once per printer: printer
// data "XFerArrays" (768 bytes, R | G | B) on platform codes 7, 8 and 10,
// else a file named like the PDD with the extension "xfr".
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

constexpr DWORD kXferTableSize = 256;
constexpr DWORD kXferBlockSize = 3 * kXferTableSize;

// Frees what the pointers hold, then allocates three zero-filled, locked
// 256-byte tables; on failure all three are freed and cleared, FALSE.
BOOL AllocXfers(BYTE** r, BYTE** g, BYTE** b);
// Frees the three tables and clears the pointers.
void FreeXfers(BYTE** r, BYTE** g, BYTE** b);
// Allocates (as AllocXfers) and fills the luminance tables: white is 255.
BOOL DefaultXfers(BYTE** r, BYTE** g, BYTE** b);
// Gamma as a value such as 1.8; 0 or 1.0 and below give the defaults,
// above 4.0 is taken as 4.0.
BOOL ApplyGamma(double gamma, BYTE** r, BYTE** g, BYTE** b);
// delta = lightness - 100, limited to -100 ... 100; 0 gives the defaults.
BOOL ApplyLightness(LONG delta, BYTE** r, BYTE** g, BYTE** b);

// "XFerArrays" in the printer's data.
BOOL XFER_ReadRegistry(HANDLE printer, BYTE* r, BYTE* g, BYTE* b);
BOOL XFER_WriteRegistry(HANDLE printer, const BYTE* r, const BYTE* g, const BYTE* b);
// Copies name into output (size characters) with its last three characters
// replaced by "xfr"; FALSE when it does not fit or is shorter than three.
BOOL MakeXferTableName(LPCSTR name, LPSTR output, DWORD size);
BOOL ReadXferFile(LPCWSTR fileName, BYTE* r, BYTE* g, BYTE* b);
// Creates (replaces) the file with the three tables, in that order.
BOOL WriteXferFile(LPCWSTR fileName, const BYTE* r, const BYTE* g, const BYTE* b);
// The xfr file beside the printer's PDD.
BOOL XFER_WriteFile(HANDLE printer, const BYTE* r, const BYTE* g, const BYTE* b);
// Stores the tables for the printer where this platform keeps them.
BOOL WriteXferTable(HANDLE printer, const BYTE* r, const BYTE* g, const BYTE* b);
// Computes the tables for the devmode (gamma wins over lightness) and
// stores them for its printer; FALSE when they cannot be made or stored.
BOOL UpdateXferArrays(DRIVERDEVMODE* dm);

// The graphics library's reading of the stored tables at document start.
namespace vn::graph {
// Fills three allocated tables for a device: from printer data
// "XFerArrays" when the devmode's platform code (sPlatform) keeps tables
// there (7, 8, 10), storing and reading back the default tables when the
// value is missing or short; otherwise from the xfr file beside the data
// file. FALSE when no tables can be had.
BOOL ReadXferTable(HANDLE printer, const DRIVERDEVMODE* dm, LPCWSTR dataFile, BYTE* r, BYTE* g, BYTE* b);
// The xfr file named like the data file (its last three characters
// replaced by "xfr"); FALSE for a name that does not fit 260 characters, a
// missing file or one shorter than 768 bytes.
BOOL XFER_ReadFile(LPCWSTR dataFile, BYTE* r, BYTE* g, BYTE* b);
}  // namespace vn::graph
