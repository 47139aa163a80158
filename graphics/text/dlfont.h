// The soft-font table of the device record: one 568-byte entry per font
// downloaded during the job or stored in the printer under an alphanumeric
// name, the growth of the table, and the soft-font download steps that text
// output calls.
#pragma once

#include <cstddef>

#include "graphics/device/pdev.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

struct TextFontInfo;
struct TrueTypeTables;

#pragma pack(push, 1)
struct DLFontEntry {
    ULONG unique;      // FONTOBJ.iUniq of the realization that made the entry
    ULONG fileId;      // FONTOBJ.iTTUniq (a stored printer font: its key)
    ULONG flags;       // DLF_* below
    LONG size;         // point size last selected, hundredths of a point
    LONG fontId;       // PCL font ID
    BYTE mode;         // the devmode's download method byte when the entry was made
    CHAR name[33];     // narrow face or alphanumeric name, NUL-terminated
    WORD glyphMap[257];  // glyph index + 1 sent under each code, 0 none
};
#pragma pack(pop)
static_assert(sizeof(DLFontEntry) == PDEV_SOFTFONT_ENTRY_SIZE);
static_assert(offsetof(DLFontEntry, fontId) == 16 && offsetof(DLFontEntry, mode) == 20);
static_assert(offsetof(DLFontEntry, name) == 21 && offsetof(DLFontEntry, glyphMap) == 54);

// DLFontEntry.flags.
constexpr ULONG DLF_BITMAP = 0x01;
constexpr ULONG DLF_OUTLINE_OR_STORED = 0x04;
constexpr ULONG DLF_SIM_BOLD = 0x2000;
constexpr ULONG DLF_SIM_ITALIC = 0x4000;
// A stored printer font keeps the style mask (1, 2, 4, 8) it was chosen for
// in bits 8-11, so that a lookup compares like with like.
constexpr ULONG DLF_STORED_STYLE_SHIFT = 8;
constexpr ULONG DLF_STORED_STYLE_MASK = 0x0F00;

// The largest table: capacity x 568 bytes may not exceed this. The table
// grows five entries at a time, so it holds at most 110.
constexpr DWORD DLFONT_TABLE_LIMIT = 0xF800;
constexpr DWORD DLFONT_MAX_ENTRIES =
    DLFONT_TABLE_LIMIT / PDEV_SOFTFONT_ENTRY_SIZE / PDEV_SOFTFONT_START_CAPACITY * PDEV_SOFTFONT_START_CAPACITY;
static_assert(DLFONT_MAX_ENTRIES == 110);

// Entry `index` (0-based) of the table, null outside the used entries.
DLFontEntry* DLFontAt(PDEV* pdev, DWORD index);
// Reserves the next entry (the caller fills entry count - 1). The table
// grows by five entries up to 110; beyond that, or when growing fails, it
// starts over with one entry of five and "\x1b*c1F" deletes the printer's
// temporary soft fonts. FALSE only when not even five entries can be had
// (count and capacity are then as before).
BOOL PCLCheckFontMemory(PDEV* pdev);

// The soft-font download of TrueType and bitmap fonts: make the font
// current (sending its header when new; FALSE when it cannot be sent), and
// send a character the first time its code is used (0 when it cannot).
BOOL PCLTrueTypeFont(PDEV* pdev, FONTOBJ* font, BOOL query, TrueTypeTables* tables, TextFontInfo* info);
BOOL PCLBitmapFont(PDEV* pdev, FONTOBJ* font, BOOL query, TextFontInfo* info);
LONG PCLDownloadChar(PDEV* pdev, FONTOBJ* font, GLYPHPOS* glyph, DLFontEntry* entry, TrueTypeTables* tables,
                     TextFontInfo* info, BYTE* code);
