// The configuration block: the compiled form of a PDD, a 1364-byte header of
// fixed fields and 53 section descriptors, and one movable memory block per
// non-empty section. The header has the same bytes in memory and in the
// stored (cached) form; only its run-time fields (offset 0 and each
// descriptor's handle and lock id) are 0 in the stored form.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/pddread.h"
#include "vnplat/types.h"

constexpr WORD kCfgVersion = 33;
constexpr int kCfgSectionCount = 53;
constexpr size_t kCfgHeaderSize = 1364;

// Sections.
enum CfgSectionId : int {
    SECT_PAPER_NAMES = 0,        // wide: display names
    SECT_PAPER_INTERNAL = 1,     // wide
    SECT_PAPER_GEOMETRY = 2,     // 2 x CfgPaperGeometry per paper: portrait half, landscape half
    SECT_PAPER_VALUES = 3,       // wide: PCL page-size numbers
    SECT_PAPER_IDS = 4,          // WORD
    SECT_TRAY_NAMES = 5,         // wide
    SECT_TRAY_INTERNAL = 6,      // wide
    SECT_TRAY_VALUES = 7,        // wide: PCL paper-source numbers
    SECT_TRAY_IDS = 8,           // WORD
    SECT_RES_NAMES = 9,          // wide
    SECT_RES_INTERNAL = 10,      // wide
    SECT_RES_VALUES = 11,        // wide
    SECT_RES_DPI = 12,           // CfgResolution
    SECT_MODEL = 13,             // ANSI, one entry
    SECT_PDD_VERSION = 14,       // ANSI, one entry
    SECT_PLUGIN = 15,            // wide, one entry
    SECT_BIN_NAMES = 16,         // wide
    SECT_BIN_INTERNAL = 17,      // wide
    SECT_BIN_VALUES = 18,        // wide
    SECT_BIN_FLAGS = 19,         // WORD: CFG_BIN_*
    SECT_MEDIA_NAMES = 20,       // wide
    SECT_MEDIA_INTERNAL = 21,    // wide
    SECT_MEDIA_VALUES = 22,      // wide
    SECT_PJL_PORTRAIT = 23,      // ANSI, one entry
    SECT_PJL_LANDSCAPE = 24,     // ANSI, one entry
    SECT_RENDERER = 25,          // wide, one entry
    SECT_FONTMAP_NAMES = 26,     // wide
    SECT_FONTMAP_INTERNAL = 27,  // wide
    SECT_FONTMAP_VALUES = 28,    // wide (always empty)
    SECT_FONTMAP_IDS = 29,       // WORD
    SECT_DLMETHOD_NAMES = 30,    // wide
    SECT_DLMETHOD_INTERNAL = 31, // wide
    SECT_DLMETHOD_IDS = 32,      // WORD: 0 Bitmap, 1 Outline
    SECT_DITHER_NAMES = 33,      // wide
    SECT_DITHER_INTERNAL = 34,   // wide
    SECT_DITHER_IDS = 35,        // WORD
    SECT_DITHER_MATRICES = 36,   // CfgMatrixRecord
    SECT_DITHER_THRESHOLDS = 37, // one entry: the bytes of every matrix
    SECT_INS_KEY = 38,           // ANSI, one entry
    SECT_INS_CODES = 39,         // ANSI, one per page type
    SECT_PAGE_PIXELS = 40,       // CfgPixelPair: portrait half, landscape half
    SECT_ENV_NAMES = 41,         // wide
    SECT_ENV_VALUES = 42,        // wide
    SECT_CMAP_INTERNAL = 43,     // wide
    SECT_CMAP_NAMES = 44,        // wide
    SECT_CMAP_VALUES = 45,       // wide
    SECT_CMAP_GRAY = 46,         // WORD
    SECT_CSPACE_INTERNAL = 47,   // wide
    SECT_CSPACE_NAMES = 48,      // wide
    SECT_CSPACE_VALUES = 49,     // wide
    SECT_PDITHER_NAMES = 50,     // wide
    SECT_PDITHER_INTERNAL = 51,  // wide
    SECT_PDITHER_VALUES = 52,    // wide
};

// Capability flags (header offset 80).
constexpr DWORD CFGF_APPLY_APPS = 0x1;
constexpr DWORD CFGF_APPLY_PRINTERS = 0x2;
constexpr DWORD CFGF_HIDE_ROM_FONTS = 0x4;
constexpr DWORD CFGF_PRINTER_HT = 0x8;
constexpr DWORD CFGF_DRIVER_HT = 0x10;
constexpr DWORD CFGF_PRINTER_HT_DEFAULT = 0x20;
constexpr DWORD CFGF_DUPLEX = 0x40;
constexpr DWORD CFGF_COLLATE = 0x80;
constexpr DWORD CFGF_NON_ENGLISH = 0x100;
constexpr DWORD CFGF_TEXT_CLIP = 0x200;
constexpr DWORD CFGF_LAND_MINUS90 = 0x400;
constexpr DWORD CFGF_LOCK_BOOKLET = 0x800;
constexpr DWORD CFGF_LOCK_ZOOM = 0x1000;
constexpr DWORD CFGF_LOCK_FITTOSIZE = 0x2000;
constexpr DWORD CFGF_LOCK_BINDMRGNS = 0x4000;
constexpr DWORD CFGF_LOCK_NUP = 0x8000;
constexpr DWORD CFGF_SCALING_DRIVER = 0x10000;
constexpr DWORD CFGF_TRANSLATION_DRIVER = 0x20000;
constexpr DWORD CFGF_STAPLER = 0x40000;
constexpr DWORD CFGF_FILLTRAPS_DRIVER = 0x80000;
constexpr DWORD CFGF_STROKETRAPS_DRIVER = 0x100000;
constexpr DWORD CFGF_RASTROT_DRIVER = 0x200000;
constexpr DWORD CFGF_LOADBALANCE = 0x400000;
constexpr DWORD CFGF_RESTRICT_CLIENT = 0x800000;

// Output bin flags (section 19): bits, both may be set.
constexpr WORD CFG_BIN_REVERSE_STACK = 1;
constexpr WORD CFG_BIN_STAPLE_BOTTOM = 2;

// Identifiers.
constexpr WORD kCfgCustomPaperId = 256;        // the custom paper
constexpr WORD kCfgFirstPrivatePaperId = 257;  // papers of no (or an already used) standard size
constexpr WORD kCfgFirstPrivateTrayId = 256;   // trays of no standard name
constexpr WORD kCfgFirstPrivateDitherId = 257; // dithers other than the built-in halftones
constexpr WORD kCfgNotFound = 256;             // PDD_GetWinPaper / GetWinTray / GetIntMonoDither

// Size limits of a built or loaded block (a larger one is refused as if
// memory had run out).
constexpr DWORD kCfgMaxSectionTotal = 16u << 20;
constexpr size_t kCfgMaxBlockTotal = 64u << 20;

#pragma pack(push, 1)
struct CfgSection {
    LONG count;      // entries
    DWORD entrySize; // bytes per entry
    DWORD total;     // count x entrySize (section 40: twice that)
    LONG defIndex;   // position of the default entry, 0 when none
    DWORD hData;     // run time: memory handle of the data, 0 when empty
    DWORD lockId;    // run time: pointer-registry id of the data's address
                     // while LockSectionHandles holds it, else 0
};

struct CfgHeader {
    DWORD hContext;   // during a build: handle of the parse context
    WORD version;     // kCfgVersion
    DWORD reserved6;
    DWORD language;   // PDD_LANG_*
    LONG pdlWord;     // default PDL word, 0 when the PDD sets none
    BYTE langId;      // Windows primary language identifier
    DWORD reserved19[3];
    LONG custMinW, custMinL, custMaxW, custMaxL, custDefW, custDefL;
    LONG custLeft, custTop, custRight, custBottom;
    LONG custIndex;   // index of the custom paper, -1 none
    LONG aliasIndex;  // index of the custom page alias paper, -1 none
    BYTE fontPitch;
    DWORD capFlags;   // CFGF_*
    DWORD throughput; // pages per minute
    DWORD reserved88;
    CfgSection sect[kCfgSectionCount];
};

struct CfgPaperGeometry {  // 1/720 inch
    LONG width, length, feed;
    LONG x, y;    // imageable origin
    LONG cx, cy;  // imageable width and length
};
struct CfgResolution {
    LONG x, y;  // dots per inch
};
struct CfgMatrixRecord {
    LONG width;   // columns
    LONG height;  // rows
    LONG reserved;
    LONG offset;  // of the thresholds in section 37
};
struct CfgPixelPair {
    LONG x, y;
};
#pragma pack(pop)

static_assert(sizeof(CfgSection) == 24);
static_assert(offsetof(CfgSection, count) == 0 && offsetof(CfgSection, entrySize) == 4 &&
              offsetof(CfgSection, total) == 8 && offsetof(CfgSection, defIndex) == 12 &&
              offsetof(CfgSection, hData) == 16 && offsetof(CfgSection, lockId) == 20);
static_assert(sizeof(CfgHeader) == kCfgHeaderSize);
static_assert(offsetof(CfgHeader, hContext) == 0 && offsetof(CfgHeader, version) == 4 &&
              offsetof(CfgHeader, reserved6) == 6 && offsetof(CfgHeader, language) == 10 &&
              offsetof(CfgHeader, pdlWord) == 14 && offsetof(CfgHeader, langId) == 18 &&
              offsetof(CfgHeader, reserved19) == 19 && offsetof(CfgHeader, custMinW) == 31 &&
              offsetof(CfgHeader, custMinL) == 35 && offsetof(CfgHeader, custMaxW) == 39 &&
              offsetof(CfgHeader, custMaxL) == 43 && offsetof(CfgHeader, custDefW) == 47 &&
              offsetof(CfgHeader, custDefL) == 51 && offsetof(CfgHeader, custLeft) == 55 &&
              offsetof(CfgHeader, custTop) == 59 && offsetof(CfgHeader, custRight) == 63 &&
              offsetof(CfgHeader, custBottom) == 67 && offsetof(CfgHeader, custIndex) == 71 &&
              offsetof(CfgHeader, aliasIndex) == 75 && offsetof(CfgHeader, fontPitch) == 79 &&
              offsetof(CfgHeader, capFlags) == 80 && offsetof(CfgHeader, throughput) == 84 &&
              offsetof(CfgHeader, reserved88) == 88 && offsetof(CfgHeader, sect) == 92);
static_assert(sizeof(CfgPaperGeometry) == 28);
static_assert(offsetof(CfgPaperGeometry, feed) == 8 && offsetof(CfgPaperGeometry, x) == 12 &&
              offsetof(CfgPaperGeometry, cy) == 24);
static_assert(sizeof(CfgResolution) == 8);
static_assert(sizeof(CfgMatrixRecord) == 16 && offsetof(CfgMatrixRecord, offset) == 12);
static_assert(sizeof(CfgPixelPair) == 8);

// ---------------------------------------------------------------------------
// Building

// Fills the block from the parse context whose handle stands at header
// offset 0: TRUE, or FALSE (no section data left) when the PDD has no
// resolution, paper or input tray, or memory runs out. The header's fixed
// fields are written either way.
BOOL PDD_GetConfig(HGLOBAL hCfg);
// Parses a PDD into the block: startup, parse, build, shutdown. TRUE when the
// parse and the build both succeeded; on FALSE the block has no sections.
BOOL DDIReadPDDFile(HGLOBAL hCfg, CfgHeader* lockedHeader, LPCWSTR pddFile);
// The same with an error callback for the parse.
BOOL DDIReadPDDFileEx(HGLOBAL hCfg, CfgHeader* lockedHeader, LPCWSTR pddFile, PDDErrorProc proc, void* user);
// The same, also giving the names of the files the PDD includes (emptied
// first; filled whatever the result).
BOOL DDIReadPDDFileIncludes(HGLOBAL hCfg, CfgHeader* lockedHeader, LPCWSTR pddFile,
                            std::vector<std::u16string>* includedFiles);
void CopyCustPaperInfo(CfgHeader* header, const PDDContext* ctx);

// Lookups of the identifier tables; kCfgNotFound when nothing matches.
WORD PDD_GetWinPaper(LONG width, LONG length);
WORD PDD_GetWinTray(LPCWSTR name);
WORD PDD_GetIntMonoDither(LPCWSTR name);

// ---------------------------------------------------------------------------
// Section handles (shared with the cache loaders)

void InitSectionInfo(CfgSection* s, int count);
// Clears every handle and lock id, then allocates a zero-filled block for
// every section whose total is above 0; FALSE at the first failure (the
// blocks made so far stay for FreeSectionHandles).
BOOL AllocSectionHandles(CfgSection* s, int count);
// Locks every allocated block and records its address as a pointer-registry
// id in `lockId`; FALSE at the first failure.
BOOL LockSectionHandles(CfgSection* s, int count);
void UnlockSectionHandles(CfgSection* s, int count);
void FreeSectionHandles(CfgSection* s, int count);
// The address recorded by LockSectionHandles, or NULL.
BYTE* CFG_SectionAddress(const CfgSection& s);

struct CfgSizeRow {
    int section;
    DWORD unit;
    DWORD addend;
};
// The size rule: for each row whose section has collected a length (in its
// entrySize) above 0, count := entries, entrySize := (length + addend) x unit,
// total := entrySize x count.
void SetSizeInfo(CfgSection* s, const CfgSizeRow* rows, int rowCount, LONG entries);

// ---------------------------------------------------------------------------
// Using a block

// A zero-filled, unlocked header block.
HGLOBAL CFG_NewBlock();
// Frees the section blocks and the header block.
void CFG_FreeBlock(HGLOBAL hCfg);
// Parses a PDD into a new block; 0 when the parse or the build failed.
HGLOBAL CFG_BuildFromPdd(LPCWSTR pddFile, PDDErrorProc proc, void* user);
// Locks one section's data for one access: its address, or NULL when the
// section index is outside 0-52 or the section is empty. Pair with
// CFG_UnlockSection.
BYTE* CFG_LockSection(const CfgHeader* header, int section);
void CFG_UnlockSection(const CfgHeader* header, int section);

// The stored form: the header with its run-time fields cleared, then the data
// of each non-empty section in section order.
size_t CFG_StoredSize(const CfgHeader* header);
bool CFG_WriteStoredForm(const CfgHeader* header, std::vector<BYTE>& out);
// Checks a stored header's descriptors: counts, entry sizes and totals that
// agree with each other and with each section's kind, and limits.
bool CFG_CheckStoredHeader(const CfgHeader* header);
// Loads a stored form into a locked header block (which must have no
// sections): the header is copied with its run-time fields cleared, the
// descriptors checked, each section allocated and copied, and the contents
// checked (texts terminated, matrices inside section 37). FALSE, with no
// section left, when anything is short or inconsistent.
BOOL CFG_LoadStoredForm(CfgHeader* lockedHeader, const void* data, size_t size);
