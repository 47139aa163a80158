// The configuration cache: the stored form of a configuration block kept
// either in the printer's data ("BDD_Data" with its time stamp "BDD_Time")
// on the platform codes 7, 8 and 10, or in a file beside the PDD on the
// others, and read back instead of parsing the PDD while it is current.
//
// Every cached block is read through CFG_LoadStoredForm (config/cfgblock.h),
// so a cache that is short, inconsistent or of an unknown layout is treated
// as stale: the PDD is parsed again and the cache rewritten.
#pragma once

#include <string>
#include <vector>

#include "config/cfgblock.h"
#include "vnplat/types.h"

// Printer-data values of the cache.
#define VN_BDD_DATA_VALUE u"BDD_Data"  // REG_BINARY: the stored form
#define VN_BDD_TIME_VALUE u"BDD_Time"  // REG_DWORD: time() when BDD_Data was written
#define VN_BDD_INCLUDES_VALUE u"BDD_Includes"  // REG_MULTI_SZ: the files the PDD includes

// The cache is current only while the PDD and every file it includes are
// older than the cache. The names of the included files are kept beside the
// cache, so that the check needs no parse: in the printer-data value
// "BDD_Includes", or in the file named as the cache file with ".lst"
// appended. Both hold the same bytes: each name in UTF-16, NUL-terminated,
// and one more NUL at the end (a list without names is a single NUL). The
// stored form of the block itself is unchanged.
constexpr const char* kCfgIncludeListSuffix = ".lst";
// Characters of a name in an include list: an include name, and the folder
// of the file that included it in front.
constexpr size_t kCfgIncludeNameMax = 2 * kPddIncludeNameMax + 1;

// Bit of the devmode's configuration-cache state byte: this devmode has seen
// a cache that was rebuilt and stored. The cache is trusted only while it is
// set.
constexpr BYTE kCfgCacheChecked = 0x02;

// Characters of the path buffers (the PDD path and the cache file name).
constexpr DWORD kCfgPathMax = 260;

// The cache file name of a PDD: the path with its last three characters
// replaced by "bdd" (type 1, the only type). A path whose last three
// characters already are "bdd" (in any case) would name the PDD itself, so
// for it ".bdd" is appended instead ("x.bdd" -> "x.bdd.bdd"): the cache never
// overwrites its PDD. Returns 1, or 0 with `out` emptied (when capacity > 0)
// when the type is not 1, the path is NULL or shorter than three characters,
// or the name does not fit `capacity` characters with its terminator.
BOOL MakeCfgBinaryName(LPCWSTR pddPath, LPWSTR out, DWORD capacity, int type);

// The printer's PDD path (its driver data file) into `buffer`, which holds
// kCfgPathMax characters. FALSE when it cannot be read or does not fit.
BOOL GetCfgFileName(HANDLE printer, LPWSTR buffer);

// Fills a configuration block (a header block without sections, such as a
// fresh zero-filled one) from the cache or by parsing the PDD: from printer
// data on the platform codes 7, 8 and 10, else from the file beside the PDD.
// `devmode` is not read; `cacheState` is the address of the devmode's
// configuration-cache state byte (may be NULL: then the cache is never
// trusted). The block has no sections when nothing could be obtained.
void DDIReadCfgFile(HGLOBAL hCfg, HANDLE printer, const void* devmode, BYTE* cacheState);

// The two storage paths. The cache is read only when the state has
// kCfgCacheChecked and the cache is current; otherwise, or when it cannot be
// read or fails validation, the PDD is parsed and the cache written (a
// failure to write is ignored) and kCfgCacheChecked set. A failed parse
// leaves the state as it was. 1 when the block was filled, else 0.
BOOL BDD_ReadRegistry(HGLOBAL hCfg, HANDLE printer, const void* devmode, BYTE* cacheState);
BOOL BDD_ReadFile(HGLOBAL hCfg, HANDLE printer, const void* devmode, BYTE* cacheState);

// The stored form of an include list, and reading one: false (and `files`
// emptied) for bytes that are not one: an odd size, no final NUL, an empty
// name before the end, more names than a parse follows (kPddMaxIncludes) or
// a name longer than kCfgIncludeNameMax characters.
std::vector<BYTE> CFG_IncludeListBytes(const std::vector<std::u16string>& files);
bool CFG_ReadIncludeList(const BYTE* data, size_t size, std::vector<std::u16string>* files);

// Currency: 1 when the PDD's modification time (seconds) is strictly less
// than "BDD_Time" (a 4-byte REG_DWORD), or than the modification time of a
// non-empty cache file, and so is the modification time of every file of the
// include list stored beside it; 0 when anything is missing or unreadable
// (a cache without its include list is stale). The paths are Windows-1252
// (ANSI) texts.
BOOL CfgRegistryCurrent(HANDLE printer, LPCSTR pddPath);
BOOL CfgBinaryCurrent(LPCSTR pddPath, LPCSTR cacheFile);

// Loads the stored form from "BDD_Data" (REG_BINARY) or from the cache file
// into a locked header block without sections, through CFG_LoadStoredForm.
// 1, or 0 with no section left allocated.
BOOL ReadCfgRegistry(HANDLE printer, CfgHeader* lockedHeader);
BOOL ReadCfgBinary(CfgHeader* lockedHeader, LPCWSTR cacheFile);

// Stores the block: "BDD_Data" (written only when its bytes differ) and then
// "BDD_Time" := time(); or the cache file, created or replaced. The file is
// refused when the name is empty, the file is read-only, or an existing file
// there does not start as every stored form does, with four zero bytes: a
// file that is not a cache (another printer's PDD may have the name this
// PDD's cache gets) is never replaced, and the PDD is then parsed on every
// request. The stored copy has version 33 and its run-time fields cleared.
// 1 when everything was written; 0, and nothing stored, for a block without
// section data.
BOOL WriteRegBinary(HANDLE printer, const CfgHeader* lockedHeader);
BOOL WriteCfgBinary(const CfgHeader* lockedHeader, LPCSTR cacheFile);
// Stores the include list ("BDD_Includes", or the list file of the cache
// file, created or replaced). 1 when written.
BOOL WriteRegIncludes(HANDLE printer, const std::vector<std::u16string>& files);
BOOL WriteCfgIncludes(const std::vector<std::u16string>& files, LPCSTR cacheFile);
