// Private-profile (INI) files.
#pragma once

#include "vnplat/types.h"

// Files are text in Windows-1252, or UTF-16LE when they start with its byte
// order mark (kept when rewritten). Section and key names match without
// regard to case. A file name without a directory is in the Windows directory.
extern "C" {
// Copies the value (trimmed of blanks, one pair of enclosing quotes removed)
// or the default. NULL section: the double-NUL list of section names; NULL
// key: the double-NUL list of the section's keys. Returns the characters
// copied without the terminator; when the value does not fit, size - 1 (or
// size - 2 for the lists) with the text cut and terminated.
VNPLAT_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR deflt, LPWSTR out, DWORD size,
                                          LPCWSTR file);
// The leading decimal number of the value (an optional sign, then digits), 0
// when the value starts otherwise, the default when the key is absent.
VNPLAT_API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT deflt, LPCWSTR file);
// Every "key=value" line of the section as a double-NUL list.
VNPLAT_API DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file);
// NULL key deletes the section; NULL value deletes the key. The file is
// created when missing and rewritten atomically. A key or value with a line
// break, or a key with an "=" or a leading "[" or ";", is refused
// (ERROR_INVALID_PARAMETER).
VNPLAT_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
// Replaces the whole section with the double-NUL list of "key=value" lines.
VNPLAT_API BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR file);

// Several changes of one file made in one rewrite, in order, so that a
// reader never sees some of them without the others and a failed write
// leaves the file as it was. Each is a WritePrivateProfileStringW (section,
// key, value) or, with wholeSection, a WritePrivateProfileSectionW (section,
// the lines in value). All are checked before any is made.
struct VNPROFILEEDIT {
    LPCWSTR section;
    LPCWSTR key;
    LPCWSTR value;
    BOOL wholeSection;
};
VNPLAT_API BOOL VnWritePrivateProfileEditsW(const VNPROFILEEDIT* edits, DWORD count, LPCWSTR file);
}
