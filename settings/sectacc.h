// Section accessors: every typed question about the printer model answered
// from the configuration block: lists of papers, trays and resolutions,
// paper dimensions, printable areas and page pixels, paper and tray
// identifiers and select codes, output-bin stacking and stapling, custom
// paper limits, the default PDL word, capability flags and the PJL and
// insertion texts.
//
// Except where said, each accessor takes the driver devmode, first asks for
// the configuration block (the retrieve function below, which refreshes the
// devmode's configuration handle), then locks the block through that handle
// for the duration of the call only. Every accessor returns its not-found
// value when the devmode is missing, no block is available, or a section
// or the header cannot be locked; nothing is reported elsewhere. Lookups by
// identifier that find nothing return 0 (callers cannot tell it from index
// 0); the index-from-size lookup returns -1.
//
// Every copy into a caller's buffer stays inside the capacity given; text
// copies are always terminated inside it.
//
// Units: lengths in 1/720 inch unless stated, resolutions in dots per inch.
#pragma once

#include <cstddef>

#include "config/cfgblock.h"
#include "records/devmode.h"
#include "vnplat/types.h"

// ---------------------------------------------------------------------------
// Obtaining the block

// How this library obtains the configuration block for a devmode: it sets
// the devmode's configuration handle and returns 1, or clears it and returns
// 0. The graphics library loads the cached block itself; the job and
// interface libraries go through the plug-in's configuration request. Each
// library installs its own function when it starts; the previous one is
// returned. With none installed the accessors use the configuration handle
// the devmode already holds.
using SectRetrieveProc = BOOL (*)(DRIVERDEVMODE* dm, LPCWSTR pddPath);
SectRetrieveProc SECTACC_SetRetrieveProc(SectRetrieveProc proc);
// Asks the installed function for the devmode's block, pddPath NULL.
BOOL SECTACC_RetrieveDeviceInfo(DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// Low-level section access

// The section's descriptor inside the locked header; the header stays locked
// until ReleaseSectionLock. NULL (nothing left locked) without a block or
// for a section outside 0-52.
CfgSection* GetAndLockSection(DRIVERDEVMODE* dm, int section);
// Unlocks the header locked by GetAndLockSection.
void ReleaseSectionLock(DRIVERDEVMODE* dm);
// The address of entry `index` (0 <= index < count) with the section's data
// left locked until ReleaseSectionData; NULL (nothing left locked)
// otherwise. For the paper geometry (section 2) the address is that of the
// paper's 28-byte portrait record; its landscape record stands 28 x count
// bytes further (see CFG_EntryStride). The address is valid only until
// ReleaseSectionData and the next reload of the block.
BYTE* GetAndHoldSectionData(DRIVERDEVMODE* dm, int index, int section);
void ReleaseSectionData(DRIVERDEVMODE* dm, int section);

// Copies the section's total bytes into `destination` (`capacity` bytes);
// the number of bytes copied, 0 for a bad section, no data, or a total that
// does not fit.
DWORD CopySectionToBuf(const CfgHeader* lockedHeader, int section, void* destination, size_t capacity);
// Copies `count` bytes of the handle's block into `destination` (`capacity`
// bytes); `count`, or 0 when the block cannot be locked, is smaller than
// `count`, or `count` does not fit.
DWORD CopyHandleToBuf(void* destination, HGLOBAL handle, DWORD count, size_t capacity);
// Copies each entry into a slot of `slotSize` bytes: the slot is zeroed,
// then the first min(slot size, entry size) bytes are copied. At most
// `slots` slots are written; the number written, 0 for bad arguments or no
// data.
LONG CopySectionToFixedSzBuf(const CfgHeader* lockedHeader, int section, void* destination, DWORD slotSize,
                             LONG slots);

// 1 when any bit of the mask is set in the capability flags; 0 for a NULL
// devmode, a zero mask or no block.
BOOL IsCfgFlagSet(DRIVERDEVMODE* dm, DWORD mask);

// ---------------------------------------------------------------------------
// Capability flags (0 without block)

BOOL GetDeviceScaling(DRIVERDEVMODE* dm);       // scaling done by the driver
BOOL GetDeviceTranslation(DRIVERDEVMODE* dm);   // translation done by the driver
BOOL GetDriver_FillTraps(DRIVERDEVMODE* dm);
BOOL GetDriver_StrokeTraps(DRIVERDEVMODE* dm);
BOOL GetDriver_RastRotate(DRIVERDEVMODE* dm);
BOOL GetDriver_LoadBalance(DRIVERDEVMODE* dm);
BOOL GetDuplexSupport(DRIVERDEVMODE* dm);
// TRUE only when the printer's configuration is at hand and names no duplex
// unit (FALSE without a configuration, where nothing is known).
BOOL LacksDuplexUnit(DRIVERDEVMODE* dm);
BOOL GetCollateSupport(DRIVERDEVMODE* dm);
BOOL GetDefaultTextClip(DRIVERDEVMODE* dm);
BOOL GetLandscapeReversal(DRIVERDEVMODE* dm);
BOOL GetHideROMFontFlag(DRIVERDEVMODE* dm);
BOOL GetMonoDitherDefault(DRIVERDEVMODE* dm);
// Paper locked by default: n = 0 booklet, 1 zoom, 2 fit-to-size, 3 binding
// margins, 4 N-up; 0 for any other n.
BOOL GetPaperLockingDefault(DRIVERDEVMODE* dm, int n);

// These two read the block through the devmode's current configuration
// handle without asking for the block; 0 when the devmode or its handle is
// missing.
DWORD GetPrintRate(const DRIVERDEVMODE* dm);  // throughput, pages per minute
BOOL GetStapler(const DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// Header fields and single texts

// The default PDL word's colour bit (0x8000) when set; 0 otherwise.
LONG IsColorDevice(DRIVERDEVMODE* dm);
// The default PDL word, with 0x4000 added when the block names an object
// renderer; 0 without block.
LONG GetDefaultEmulation(DRIVERDEVMODE* dm);
// Default font pitch; 0 without block.
LONG GetDefaultFontSize(DRIVERDEVMODE* dm);
// 1 with the custom paper's limits and default size, all 0 when the block
// has no custom paper; 0 without block. Outputs may be NULL.
BOOL GetCustPaperLimits(DRIVERDEVMODE* dm, LONG* minWidth, LONG* minLength, LONG* maxWidth, LONG* maxLength,
                        LONG* defWidth, LONG* defLength);
// 1 with the custom paper margins; 0 without block. Outputs may be NULL.
BOOL GetCustPaperMargins(DRIVERDEVMODE* dm, LONG* left, LONG* top, LONG* right, LONG* bottom);
// which = 0: whether applications' dialogs show the apply button, otherwise
// whether the printer's own dialogs do; without block `which` itself.
LONG GetApplyButtonVisibility(DRIVERDEVMODE* dm, LONG which);
// Copies the model name (at most 32 characters, the rest of the field
// zeroed) into the devmode and returns its length; 0 without one.
LONG GetModelName(DRIVERDEVMODE* dm);
// Copies the PDD version text (at most 40 characters, and at most
// capacity - 1) terminated; returns 40 when the text is not empty, else 0.
LONG GetPDDVersionString(DRIVERDEVMODE* dm, LPSTR destination, int capacity);
// Copies the plug-in name (at most 32 characters, and at most capacity - 1)
// terminated and returns its length; the default name when the block has
// none; 0 without block.
LONG GetPlugInName(DRIVERDEVMODE* dm, LPWSTR destination, int capacity);
// Copies "Varnospool.DLL" and returns its length; 0 when the destination is
// missing or the capacity does not hold the name and its NUL.
LONG GetDefaultPlugInName(LPWSTR destination, int capacity);
// The PJL orientation text of the devmode's orientation (portrait section
// 23, landscape 24), copied unchanged and terminated; returns its length. 0
// (destination emptied) when the text is missing, the orientation is
// neither 1 nor 2, or the text does not fit in capacity - 1 characters: a
// cut PJL command would be worse than none.
LONG GetPJLOrientString(DRIVERDEVMODE* dm, LPSTR destination, int capacity);
// The insertion key, at most capacity - 1 characters, terminated; 1 when the
// block has one, 0 otherwise.
BOOL GetInsertionKey(DRIVERDEVMODE* dm, LPSTR destination, int capacity);
// The insertion code of page-type position 0-13, likewise.
BOOL GetInsertionCode(DRIVERDEVMODE* dm, int position, LPSTR destination, int capacity);
// The font-mapping identifier at its default index; without font mappings 1
// when the devmode's PDL word is 8 or 0x8008, else 0; 0 without block.
LONG GetDefaultFontMapping(DRIVERDEVMODE* dm);
// The download-method identifier at its default index; 0 without.
LONG GetDefaultDownloadMethod(DRIVERDEVMODE* dm);

// ---------------------------------------------------------------------------
// Lists and lookups

#pragma pack(push, 1)
struct SectPaperSize {  // 1/720 inch
    LONG width, length;
};
#pragma pack(pop)
static_assert(sizeof(SectPaperSize) == 8);

constexpr DWORD kSectPaperNameChars = 64;  // slot of a paper name
constexpr DWORD kSectBinNameChars = 24;    // slot of an input-tray name

// The number of papers; fills, when given, at most `capacity` entries of
// each: identifiers, {width, length} of the portrait records (for the custom
// paper and the custom page alias the devmode's custom size), and names in
// slots of 64 characters (always terminated). 0 without block.
LONG GetPaperList(DRIVERDEVMODE* dm, WORD* ids, SectPaperSize* sizes, WCHAR* names, LONG capacity);
// The number of input trays; fills at most `capacity` identifiers and names
// in slots of 24 characters (always terminated). 0 without block.
LONG GetBinList(DRIVERDEVMODE* dm, WORD* ids, WCHAR* names, LONG capacity);
// The number of resolutions; fills at most `capacity` {x, y} pairs and, into
// `names` (namesBytes bytes), as many whole entries of the resolution names
// as fit. 0 without block.
LONG GetResList(DRIVERDEVMODE* dm, CfgResolution* resolutions, WCHAR* names, LONG capacity, size_t namesBytes);

// Index of the first paper with that identifier; 0 when none.
LONG GetPaperIndex(DRIVERDEVMODE* dm, WORD id);
// Identifier of the paper; 0 for an index out of range.
WORD GetPaperID(DRIVERDEVMODE* dm, LONG paperIndex);
// Index of the first input tray with that identifier; 0 when none.
LONG GetTrayIndex(DRIVERDEVMODE* dm, WORD id);
// The tray's value text read as an integer (the PCL paper-source number).
LONG GetTraySelect(DRIVERDEVMODE* dm, LONG trayIndex);
// The PCL media-type number of the devmode's media index: its value text
// read as a whole number; -1 when the printer lists no media types, the
// index is not one of them or is the list's default (the printer's own
// media, which the job leaves as it is), or the value is not a number.
LONG GetMediaSelect(DRIVERDEVMODE* dm);
// The paper's selection value read as an integer (the PCL page-size
// number). With a destination also copies the text, at most capacity - 1
// characters, terminated inside the destination. 0 when not found.
LONG GetPaperSelect(DRIVERDEVMODE* dm, LONG paperIndex, LPSTR destination, int capacity);
// The feed of the paper's portrait record; 0 for an index out of range.
LONG GetFeed(DRIVERDEVMODE* dm, LONG paperIndex);
// 1 for the custom paper's identifier 256.
BOOL IsCustomPaperID(WORD id);
// 1 when the index (0 or more) is that of the custom paper or of the custom
// page alias.
BOOL IsCustomPaperIndex(DRIVERDEVMODE* dm, LONG paperIndex);
// The number of output bins; 0 without block.
LONG GetDstTrayCount(DRIVERDEVMODE* dm);
// The output bin's value text read as an integer.
LONG GetDstTraySelect(DRIVERDEVMODE* dm, LONG binIndex);
// 1 when the bin stacks in reverse order; 0 otherwise.
BOOL GetDstTrayStackOrder(DRIVERDEVMODE* dm, LONG binIndex);
// 1 when the bin staples from the bottom; 0 otherwise.
BOOL GetDstTrayStapleDir(DRIVERDEVMODE* dm, LONG binIndex);

// 1 with the paper's width, length, imageable width and length and imageable
// origin for the given orientation (2 landscape, anything else portrait);
// 0 for an index out of range or no block. Outputs may be NULL.
// The custom paper: a custom width or length of 0 in the devmode is first
// set from the paper's record (the devmode is written); width and length are
// the devmode's custom size in either orientation, the imageable size that
// less the custom margins, the origin the left and top margins. Any other
// paper: its landscape record in landscape (block version above 8), else its
// portrait record; width and length are the portrait values in both.
BOOL GetPaperDimensionsEx(DRIVERDEVMODE* dm, LONG paperIndex, LONG* width, LONG* length, LONG* imageableWidth,
                          LONG* imageableLength, LONG* originX, LONG* originY, LONG orientation);
// The same with the devmode's orientation.
BOOL GetPaperDimensions(DRIVERDEVMODE* dm, LONG paperIndex, LONG* width, LONG* length, LONG* imageableWidth,
                        LONG* imageableLength, LONG* originX, LONG* originY);
// 1 with pixel counts worked out from the imageable size at the devmode's
// resolution: (imageable size x dots per inch) / 720, truncating; for the
// custom paper the devmode's custom size less the custom margins, width and
// length exchanged in landscape. 0 when a section cannot be read or the
// devmode's resolution index is not a resolution of the block.
BOOL CalcApproxPaperPixels(DRIVERDEVMODE* dm, LONG paperIndex, const CfgHeader* lockedHeader, LONG* x, LONG* y,
                           BOOL isCustom, BOOL isLandscape);
// 1 with the page's pixel counts at the devmode's resolution: the block's
// page pixels of that paper and resolution (landscape half in orientation
// 2) when both are non-zero, else the approximate counts. 0 when both
// outputs are missing, the index is negative or there is no block.
BOOL GetPaperPixels(DRIVERDEVMODE* dm, LONG paperIndex, LONG* x, LONG* y, LONG orientation);
// The page pixels across that the block holds for a paper in an
// orientation (2 landscape), at each of the printer's resolutions, the
// devmode's first: up to `max` pairs of the count (pixels[i]) and the dots
// per inch it counts at (dpi[i]: the resolution's x, or its y for the
// landscape counts, which run along the portrait length). Counts of 0 are
// left out. The number of pairs; 0 without a block or for the custom paper.
LONG GetPaperPixelsAcross(DRIVERDEVMODE* dm, LONG paperIndex, LONG orientation, LONG* pixels, LONG* dpi, LONG max);
// Index of the first paper whose width and length, converted to 0.1 mm
// (x 254 / 720, truncating), each lie within the tolerance (inclusive) of
// the given ones (0.1 mm); -1 when none or no block.
LONG GetPaperIndexFromLengthAndWidthEx(DRIVERDEVMODE* dm, LONG width, LONG length, LONG tolerance);
