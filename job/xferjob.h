// The job library's gray transfer tables: a monochrome job's three 256-byte
// tables, read at its first page and again with every device-record block
// whose device holds tables. Each read replaces the tables the pointers hold
// (they start as the default tables), so a short file keeps the defaults
// for what it lacks. The graphics library's reader (vn::graph) refuses such
// a file instead; both find the same file.
#pragma once

#include "vnplat/types.h"

struct _UMPDDATA;

namespace vn::job {

// From printer data "XFerArrays" where the running platform keeps tables
// there (codes 7, 8, 10), storing and reading back the defaults when the
// value is missing or short; otherwise from the xfr file beside the data
// file. FALSE when no tables could be read; the tables are then the
// defaults (or none when even those could not be made).
BOOL ReadXferTable(HANDLE printer, BYTE** r, BYTE** g, BYTE** b);
// The same into the job record's tables.
BOOL ReadXferTable(HANDLE printer, _UMPDDATA* job);
// The xfr file named after the printer's driver data file.
BOOL XFER_ReadFile(HANDLE printer, BYTE** r, BYTE** g, BYTE** b);
// Up to 256 bytes into each table in turn, over the default tables; FALSE
// when the file cannot be opened or read.
BOOL ReadXferFile(LPCWSTR fileName, BYTE** r, BYTE** g, BYTE** b);

}  // namespace vn::job
