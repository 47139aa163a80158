// The calling-application record: for the process the driver runs in, the
// full path of its main executable, the file-name part of that path and the
// executable's version. The job header names the printing application from
// it; it is built when needed, read through the accessors below and freed.
#pragma once

#include "vnplat/types.h"

// Paths and names are taken through buffers of this many characters.
constexpr DWORD CALLERID_MAX_PATH = 512;

struct CallerAppInfo {
    LPWSTR name;        // file-name part of the path (own block), or null
    LPWSTR path;        // full path of the executable (own block), or null
    BYTE unused;
    BYTE versionValid;  // non-zero once the version below was read
    WORD version[4];    // major, minor, build, revision
};

// A new record, or NULL when memory is short, the executable's path cannot
// be had whole or its version cannot be read.
CallerAppInfo* CALLERID_InitAppInfo();
// Frees both strings and the record; returns NULL (NULL in, NULL out).
CallerAppInfo* CALLERID_FreeAppInfo(CallerAppInfo* info);

// Copy the name (or the path) into dest when its length is below *size.
// *size becomes the length + 1 in either case, or 0 when the record, the
// string or dest is missing. FALSE when it does not fit or is empty.
BOOL CALLERID_GetModName(const CallerAppInfo* info, LPWSTR dest, DWORD* size);
BOOL CALLERID_GetExePath(const CallerAppInfo* info, LPWSTR dest, DWORD* size);
// Stores each requested version part (any pointer may be NULL); FALSE when
// there is no record or no version.
BOOL CALLERID_GetAppVersion(const CallerAppInfo* info, WORD* major, WORD* minor, WORD* build, WORD* revision);
// Reads the version of the file at path into the record and returns the
// valid flag; FALSE for an empty path.
BOOL CALLERID_GetExeVersion(CallerAppInfo* info, LPCWSTR path);

// The process's executable path into path (*pathSize characters) and its
// file-name part into name. On return *pathSize and *nameLength are the two
// lengths, both 0 when the path cannot be had whole: a path that fills the
// buffer was cut and would name another file. Always TRUE.
BOOL GetCallingAppName(LPWSTR name, DWORD* nameLength, LPWSTR path, DWORD* pathSize);
// Copies what follows the last '/' or '\' of the path's first length
// characters into dest (terminated) and returns its length; when no
// separator is found after the first character, the whole path is copied
// and length returned.
DWORD FilenameFromPath(LPWSTR dest, LPCWSTR path, DWORD length);
