// Drive checks and version resources of executables.
//
// This machine has no drive letters and its executables carry no version
// resources, so both are answered by rules that fit a Linux file system:
//
// Drive type. A "root" names the file system that holds it: any existing
// path works, not only a mount point, so the temporary directory can be
// asked about directly. A path that does not exist (a drive-letter root such
// as "C:\" among them) has no root directory. A path at or below one of the
// directories listed in VARNO_CDROM_DIRS (absolute paths separated by ':')
// counts as a CD-ROM, and so does a path on an ISO 9660 or UDF file system;
// a path on NFS, SMB/CIFS or 9P is remote; everything else is fixed.
//
// Version resource. The version of "<path>" is kept in a text file beside it,
// "<path>.version" (at most 4096 bytes, ASCII), one entry per line:
//     FileVersion=major.minor.build.revision
//     ProductVersion=major.minor.build.revision
// or a bare "major.minor.build.revision" line that sets both. Each part is a
// decimal number from 0 to 65535; blank lines and lines starting with '#' or
// ';' are ignored; blanks around names, '=' and values are allowed. A version
// that is not given is 0. A file with any other line has no version resource.
#pragma once

#include <cstddef>

#include "vnplat/types.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The fixed part of a version resource: 13 DWORDs, as the system lays it out.
#pragma pack(push, 1)
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8);
static_assert(offsetof(VS_FIXEDFILEINFO, dwProductVersionMS) == 16);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileDateLS) == 48);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004u;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

extern "C" {
// DRIVE_* of the file system that holds root (NULL or "": the current
// directory). ANSI paths are Windows-1252.
VNPLAT_API UINT GetDriveTypeA(LPCSTR root);
// Free and total space of the file system that holds root, in clusters of
// sectorsPerCluster x bytesPerSector bytes (counts above 2^32 - 1 are cut to
// that). FALSE with ERROR_PATH_NOT_FOUND when the path does not exist. Any
// output may be NULL.
VNPLAT_API BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                  LPDWORD freeClusters, LPDWORD totalClusters);

// Size of the version block of a file, 0 when the file does not exist
// (ERROR_FILE_NOT_FOUND) or has no valid version resource
// (ERROR_RESOURCE_TYPE_NOT_FOUND). *handle is set to 0.
VNPLAT_API DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
VNPLAT_API DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
// Fills data with the version block; FALSE when there is none or size is
// smaller than the block (ERROR_INSUFFICIENT_BUFFER, nothing written).
VNPLAT_API BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);
VNPLAT_API BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// Sub-block "\" gives the VS_FIXEDFILEINFO inside a block that
// GetFileVersionInfo filled; every other sub-block, and a block that does not
// carry its mark and length, gives FALSE with *value NULL and *length 0.
VNPLAT_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);
VNPLAT_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length);
}

namespace vn {
// Parses the text of a version file (see above) into out: its signature,
// structure version and both versions; every other field is 0. False for
// text that breaks the rules or is longer than 4096 bytes.
VNPLAT_API bool ParseVersionText(const char* text, size_t size, VS_FIXEDFILEINFO& out);
}  // namespace vn
