// The driver's platform helpers: the Windows version as a platform code,
// printer and driver information with the spooler's size probing, printer
// data (read, and write-if-changed), the temporary directory, loading DLLs
// from the printer-driver directory, and version resources of executables.
//
// Every buffer these functions return is a moveable, zero-filled memory
// block that is already locked; free it with DRVLIB_FreeBuffer (or
// GlobalHandle, GlobalUnlock, GlobalFree). No function sets an error of its
// own: the result tells.
#pragma once

#include "vnplat/types.h"

// Platform codes of DRVLIB_GetWindowsVersion.
constexpr int VN_PLATFORM_WIN32S = 1;
constexpr int VN_PLATFORM_WIN95 = 4;
constexpr int VN_PLATFORM_WIN98 = 5;
constexpr int VN_PLATFORM_NT351 = 6;
constexpr int VN_PLATFORM_NT4 = 7;
constexpr int VN_PLATFORM_WIN2K = 8;
constexpr int VN_PLATFORM_WINME = 9;
constexpr int VN_PLATFORM_WINXP = 10;
constexpr int VN_PLATFORM_OTHER = 11;

// 1 Win32s, 4 Windows 95, 5 Windows 98, 6 NT 3.51, 7 NT 4.0, 8 Windows 2000,
// 9 Windows Me, 10 Windows XP, 11 anything else or an unreadable version.
// Computed on every call.
int DRVLIB_GetWindowsVersion();

// PRINTER_INFO_<level> of the printer, or NULL when the level is not one the
// platform offers (the choice of levels is made on the first call and kept
// for the process) or the spooler cannot answer.
LPBYTE DRVLIB_GetPrinter(HANDLE printer, DWORD level);
// DRIVER_INFO_<level> of the printer's driver for the current environment,
// or NULL (levels chosen by the platform code on every call).
LPBYTE DRVLIB_GetPrinterDriver(HANDLE printer, DWORD level);
// Copies the driver data file (the PDD path, DRIVER_INFO_2 pDataFile) into
// buffer, which holds MAX_PATH characters. FALSE when it cannot be read or
// does not fit.
BOOL GetPrinterDriverDataFile(HANDLE printer, LPWSTR buffer);

// The value's bytes, or NULL when the handle or name is missing, the value
// does not exist, is empty, or cannot be read. type and size (either may be
// NULL) receive the value's type and byte size, 0 on failure.
LPBYTE DRVLIB_GetPrinterData(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPDWORD size);
// Writes a printer-data value unless the stored one has the same type, size
// and bytes. 0 (ERROR_SUCCESS) when stored or already equal, else the
// spooler's error code.
DWORD NTSetPrinterData(HANDLE printer, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD size);
DWORD DRVLIB_SetPrinterData(HANDLE printer, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD size);

// The temporary directory without a trailing separator, or the Windows
// directory when the temporary directory's drive cannot hold files. Returns
// the length placed in buffer; 0, or a number larger than length (the
// characters needed), when it could not be placed.
DWORD DRVLIB_GetTempPathW(DWORD length, LPWSTR buffer);
// Non-zero when the drive of the path can hold temporary files: it exists,
// is not a CD-ROM and its free space can be read. The drive of a path with a
// drive letter is its first three characters; a native path stands for the
// file system that holds it.
BOOL IsValidTmpDriveA(LPCSTR path);
BOOL IsValidTmpDriveW(LPCWSTR path);

// Loads a DLL by name or path; when that fails, from the printer-driver
// directory's "2" sub-folder, then from the directory itself. NULL when
// none loads. Names that the ANSI forms cannot represent (Windows-1252) are
// not loaded on the platforms that use those forms.
HMODULE DRVLIB_LoadLibrary(LPCWSTR name);
// The two printer-driver directory attempts.
HMODULE DRVLIB_LoadPrinterLibraryW(LPCWSTR name);
HMODULE DRVLIB_LoadPrinterLibraryA(LPCSTR name);
// One attempt: loads <directory><subPath><name>, where directory is the text
// in dirBuffer; the buffer (size in bytes) must hold the joined path, and
// holds the directory again afterwards. NULL when it does not fit or fails.
HMODULE DRVLIB_LoadSubDirLibraryW(LPCWSTR name, LPCWSTR subPath, LPWSTR dirBuffer, DWORD bufferSize);
HMODULE DRVLIB_LoadSubDirLibraryA(LPCSTR name, LPCSTR subPath, LPSTR dirBuffer, DWORD bufferSize);

// The product version of the file (major, minor, build, revision), or its
// file version when the product version is 0; each output may be NULL.
// 1 when a version was found, else 0 (also on platforms without version
// resources: NT 3.51, Win32s and others outside 4 to 10).
BOOL DRVLIB_GetExeVersion(LPCWSTR path, WORD* major, WORD* minor, WORD* build, WORD* revision);

// Frees a buffer that one of the functions above returned; NULL is ignored.
void DRVLIB_FreeBuffer(LPVOID buffer);
