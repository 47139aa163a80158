// Section-info access: the readers under the driver-data API. Each takes a
// driver devmode whose configuration handle (offset 364) refers to a loaded
// configuration block, locks the block and the one section it needs for the
// call only, and answers one entry: a string by the string protocol below, a
// 16-bit word, a count or default index, a record, or raw entry bytes.
// Failures are values, never errors: 0 for strings, counts and words, -1 for
// default and current indexes, FALSE for record readers. Nothing writes to
// the configuration block.
//
// String protocol (destinations UTF-16, capacities in characters): a
// negative capacity gives 0; n = source length + 1; capacity 0 answers n,
// the size the caller must provide; a NULL destination then gives 0;
// otherwise m = min(n, capacity) characters are written, the last of them
// the NUL, so a source that does not fit arrives truncated and terminated,
// and m is returned. Nothing is ever written at or past the capacity.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

// ---------------------------------------------------------------------------
// String protocol on plain strings.

// UTF-16 source; a NULL or empty source gives 0.
int GetString(LPCWSTR source, LPWSTR destination, int capacity);
// ANSI (Windows-1252) source, widened; only a NULL source gives 0, so an
// empty source counts as one character (its NUL).
int GetStringA2W(LPCSTR source, LPWSTR destination, int capacity);

// ---------------------------------------------------------------------------
// Section readers. `reserved` is not used.

// The string protocol on entry `index` of `section`; `ansi` says the section
// holds ANSI text to be widened. 0 for a NULL devmode, no configuration, a
// section outside 0-52 or without data, or an index outside 0 .. count - 1.
// An entry is read only up to its own end, terminated or not.
int SECTINFO_GetStringTCHAR(const DRIVERDEVMODE* dm, BOOL ansi, LPWSTR destination, int capacity, int index,
                            int section, DWORD reserved);
int SECTINFO_GetString(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index, int section,
                       DWORD reserved);
int SECTINFO_GetStringA2W(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index, int section,
                          DWORD reserved);
// The index-th 16-bit word of the section's data (0 <= index < count); 0 on
// any failure.
WORD SECTINFO_GetWord(const DRIVERDEVMODE* dm, int index, int section, DWORD reserved);
// The section's entry count, 0 on failure.
LONG SECTINFO_GetEntryCount(const DRIVERDEVMODE* dm, int section);
// The section's default entry index, -1 on failure.
LONG SECTINFO_GetDefaultEntry(const DRIVERDEVMODE* dm, int section);

// Copies the first `length` bytes of entry `index` of `section` into
// `destination` (which holds at least `length` bytes). FALSE when the
// devmode, the destination or the configuration is missing, length is not
// positive, the section is outside 0-52, the index is negative or not below
// the entry count, or length exceeds the section's entry size.
//
// The paper geometry (section 2) has 56-byte entries, a paper's portrait
// record followed by its landscape record; in memory the two records of a
// paper lie in separate halves, so its entry is put together from both: the
// first 28 bytes are the portrait record, the next 28 the landscape record.
BOOL DDI_GetCfgSectDataByIndex(const DRIVERDEVMODE* dm, int section, int index, void* destination, int length);

// ---------------------------------------------------------------------------
// Records. Every output pointer may be NULL.

// The paper's geometry in 1/720 inch. FALSE without a devmode, a
// configuration or paper geometry, or for an index outside the papers.
// For the custom paper a custom width or length of 0 in the devmode is first
// set from the paper's record (the devmode is written); the width and length
// outputs are then the custom width and length in landscape and the custom
// length and width (swapped) in portrait; the imageable size is the custom
// size less the custom margins, the origin the left and top margins, the
// feed the record's. Any other paper answers its geometry record, the
// landscape record when the devmode is in landscape and the block has one.
BOOL DDIGetPaperDimensions(DRIVERDEVMODE* dm, int paperIndex, LONG* width, LONG* length, LONG* imageableWidth,
                           LONG* imageableLength, LONG* originX, LONG* originY, LONG* feed);
// The x and y dots per inch of resolution `index` (section 12).
BOOL DDIGetResolutionValues(const DRIVERDEVMODE* dm, int index, LONG* x, LONG* y);
// The ten custom-paper values of the configuration header (1/720 inch).
BOOL DDIGetCustomPageLimits(const DRIVERDEVMODE* dm, LONG* minWidth, LONG* minLength, LONG* maxWidth,
                            LONG* maxLength, LONG* defWidth, LONG* defLength, LONG* left, LONG* top, LONG* right,
                            LONG* bottom);
// The string protocol on the PDD version text (section 14, ANSI); 0 when the
// devmode or its configuration is missing, the capacity is negative or the
// section has no data.
int DDIGetPDDVersion(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity);

// ---------------------------------------------------------------------------
// The option lists. For each list: the count (0 without configuration),
// the display and internal names (string protocol on entry `index`), the
// default index (-1 without configuration) and, for the first five lists,
// the current index held in the devmode (-1 for a NULL devmode).

#define VN_DDI_LIST(W)                                                                        \
    LONG DDIGet##W##Count(const DRIVERDEVMODE* dm);                                          \
    int DDIGet##W##Name(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index); \
    int DDIGetInternal##W##Name(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index); \
    LONG DDIDefault##W(const DRIVERDEVMODE* dm);

VN_DDI_LIST(PaperSize)       // sections 0 (names, count, default), 1 (internal)
VN_DDI_LIST(PaperSource)     // 5, 6
VN_DDI_LIST(Resolution)      // 9, 10
VN_DDI_LIST(PaperDest)       // 16, 17
VN_DDI_LIST(MediaType)       // 20, 21
VN_DDI_LIST(FontMapping)     // 26, 27
VN_DDI_LIST(DownloadMethod)  // 30, 31
VN_DDI_LIST(MonoHT)          // count and default 35, names 33, internal 34
VN_DDI_LIST(ColorMap)        // 44, internal 43
VN_DDI_LIST(ColorSpace)      // 48, internal 47
#undef VN_DDI_LIST

LONG DDICurrentPaperSize(const DRIVERDEVMODE* dm);    // paper index
LONG DDICurrentPaperSource(const DRIVERDEVMODE* dm);  // tray index
LONG DDICurrentResolution(const DRIVERDEVMODE* dm);   // resolution index
LONG DDICurrentPaperDest(const DRIVERDEVMODE* dm);    // bin index
LONG DDICurrentMediaType(const DRIVERDEVMODE* dm);    // media index
