// The font substitution table: for every installed TrueType family, the
// printer's device family that prints in its place (or none: the family
// prints as TrueType). One table a process, made from the printer device
// context's family enumeration, filled from the device profile's choices or
// from the default match, and stored in the profile ("SubFontCount",
// "SubFonts") and as the printer-data value "TTSubstTable" that the graphics
// library reads for user substitution.
//
// The table lives until the library's process detach (FreeFontSubTable with
// no devmode), so fonts installed after it was made are not seen by this
// process.
#pragma once

#include "records/devmode.h"
#include "vnplat/printdc.h"
#include "vnplat/types.h"

constexpr int FS_NAME_CHARS = 32;       // a name slot: 32 UTF-16 characters, NUL-padded, maybe unterminated
constexpr LONG FS_MAX_FAMILIES = 32767;  // the session counts are signed 16-bit
constexpr DWORD FS_ROW_BYTES = 128;     // one "TTSubstTable" row: TrueType name, device name

#pragma pack(push, 1)
struct FS_HOSTENTRY {
    WCHAR name[FS_NAME_CHARS];
    LONG device;  // position in the device list, -1 = print as TrueType
};
struct FS_DEVICEENTRY {
    WCHAR name[FS_NAME_CHARS];
    TEXTMETRICW tm;
};
struct FS_STOREDROW {
    WCHAR name[FS_NAME_CHARS];
    LONG device;
};
// The table's block; the lists are memory handles.
struct FS_TABLE {
    LONG hostCount;
    DWORD hHostList;
    LONG deviceCount;
    DWORD hDeviceList;
    LONG storedCount;  // rows read from the profile, -1 = none stored yet
    DWORD hStoredRows;
};
#pragma pack(pop)
static_assert(sizeof(FS_HOSTENTRY) == 68);
static_assert(sizeof(FS_DEVICEENTRY) == 124);
static_assert(sizeof(FS_TABLE) == 24);

// Enumeration modes of HostFontEnumerator.
enum : LONG {
    FS_COUNT_HOST = 0,
    FS_FILL_HOST = 1,
    FS_DEFAULT_MATCH = 2,
    FS_COUNT_DEVICE = 3,
    FS_FILL_DEVICE = 4,
};

// What one enumeration works on. The fill modes never go past the list's
// count.
struct FS_REQUEST {
    LONG mode;
    DRIVERDEVMODE* dm;
    FS_HOSTENTRY* hosts;
    FS_DEVICEENTRY* devices;
    LONG hostCount;
    LONG deviceCount;
    LONG counter;
};

// The process's table (a memory handle), 0 when none is made.
extern DWORD hFontSubs;

// Enumerates every family of a device context on the printer into the
// request; FALSE only when the context cannot be made.
BOOL FS_Enumerate(FS_REQUEST* request, LPCWSTR printerName);
int HostFontEnumerator(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, DWORD type, LPARAM data);

// The process's table, made when there is none; also put into the devmode.
// NULL (and no table) when no device family, no TrueType family or no
// printer context can be had.
FS_TABLE* LoadFontSubTable(DRIVERDEVMODE* dm);
// Fills the host list (mode 1), sorts it and applies the stored choices or
// the defaults. FALSE when nothing was filled.
BOOL FillHostList(FS_TABLE* table, DRIVERDEVMODE* dm);
// Reads the profile's rows into the table (the defaults are computed and
// stored first when no count is stored); the number of rows kept.
LONG ReadSubsTable(FS_TABLE* table, DRIVERDEVMODE* dm);
// The stored rows from the "SubFonts" section's lines (NUL-separated
// "TrueType name=device name", `length` characters, ended by an empty
// line), at most `count` of them, into the table's stored rows; the number
// kept.
LONG FS_ReadStoredRows(FS_TABLE* table, const WCHAR* lines, size_t length, LONG count);
LONG InitSubsTable(FS_TABLE* table, DRIVERDEVMODE* dm);
// Gives each stored row's device to the host family of its name, and frees
// the rows.
void ApplyFontSubs(FS_TABLE* table);
// The host entry of a name (its first 32 characters), or -1 when the
// family is no longer installed.
LONG StillInstalled(const FS_TABLE* table, const WCHAR* name);

// The default match of one TrueType family: a device position or -1.
LONG NT_FindMatch(const FS_REQUEST* request, const TEXTMETRICW* tm, LPCWSTR name);
DWORD CompareDevicetoTrueType(const FS_DEVICEENTRY* device, const TEXTMETRICW* tm, LPCWSTR name, DWORD threshold);
BOOL aliasFace(LPCWSTR trueTypeName, BYTE pitchAndFamily, LPCWSTR deviceName);

struct FT_FACEROW {
    WORD family;
    WORD group;
    const WCHAR* name;
};
extern const FT_FACEROW FT_FaceTable[73];

// Stores: copies the indices into the table, then writes both stored forms.
// The number of rows written; 0 when the working copies cannot be had; -1
// when a store refused them, with both stores and the table as they were.
// A family whose name, or whose device family's name, the profile cannot
// hold (FS_ProfileHolds) is stored as printing as TrueType.
LONG FS_UpdateFontSubList(FS_TABLE* table, DRIVERDEVMODE* dm, const LONG* indices);
LONG FS_WriteSubsTable(FS_TABLE* table, DRIVERDEVMODE* dm);
// Whether a name slot reads back from the profile as written, as a row's
// key (the TrueType family) or as its value (the device family): not
// empty, no blank at either end, no line break, within the ANSI code page;
// a key does not start with "[" or ";" and holds no "="; a value is not
// quoted.
BOOL FS_ProfileHolds(const WCHAR* slot, bool key);
// rows: n pairs of 32-character slots (TrueType name, device name). The
// count and the rows in one rewrite of the profile; FALSE, with the profile
// unchanged, when a row would not read back or the write fails.
BOOL ProfileWriteSubs(LPCWSTR printerName, const WCHAR* rows, LONG n);
BOOL NT_WriteSubsToReg(DRIVERDEVMODE* dm, const WCHAR* rows, LONG n);
// Recomputes the default match of every family into the table.
BOOL FS_DefaultFontSubList(FS_TABLE* table, DRIVERDEVMODE* dm, LONG* indices);

// The list requests of the session API. names: 32-character slots.
LONG GetHostFontList(DRIVERDEVMODE* dm, WCHAR* names, LONG* indices);
LONG GetDeviceFontList(DRIVERDEVMODE* dm, WCHAR* names);
LONG UpdateFontSubList(DRIVERDEVMODE* dm, const LONG* indices);
void DefaultFontSubList(DRIVERDEVMODE* dm, LONG* indices);
// Frees the process's table; clears the devmode's table field when given.
void FreeFontSubTable(DRIVERDEVMODE* dm);

// Slot comparisons within 32 characters, without regard to case.
int FS_CompareSlots(const WCHAR* a, const WCHAR* b);
// A caller's name against a slot: equal over the name's length, and the
// name is 32 characters long or the slot's name has its length.
BOOL FontNamesMatch(LPCWSTR name, const WCHAR* slot);
