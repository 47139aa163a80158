// UTF-16 strings, the ANSI code page (Windows-1252, fixed) and
// locale-independent formatting.
#pragma once

#include <cstdarg>
#include <string>

#include "vnplat/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_1252 = 1252;
constexpr UINT CP_UTF8 = 65001;

extern "C" {
VNPLAT_API int lstrlenW(LPCWSTR s);
VNPLAT_API LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
// Copies at most max-1 characters and always terminates (max > 0).
VNPLAT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
VNPLAT_API LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
VNPLAT_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
// Ordinal comparison after folding ASCII and Latin-1 letters to upper case.
VNPLAT_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);
VNPLAT_API int lstrlenA(LPCSTR s);
VNPLAT_API int lstrcmpiA(LPCSTR a, LPCSTR b);

// Windows-1252 (CP_ACP, CP_OEMCP, 1252) and UTF-8 conversions with the
// usual contract: a length of -1 includes the terminator; an output size of 0
// asks for the needed size; a short output gives 0 and
// ERROR_INSUFFICIENT_BUFFER.
VNPLAT_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
VNPLAT_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                                   LPCSTR defaultChar, BOOL* usedDefault);

// printf-style formatting into a buffer of at most 1024 characters
// (terminator included), as the system's formatter does. Conversions:
// %d %i %u %x %X %c %s %S %%, flags '-' and '0', width, precision for
// strings and integers, and the size prefixes 'l', 'h' and 'I64'. In the wide
// forms %s takes a wide string and %S an ANSI one; in the ANSI forms the
// reverse. Returns the number of characters written, terminator excluded.
VNPLAT_API int wsprintfW(LPWSTR dst, LPCWSTR fmt, ...);
VNPLAT_API int wvsprintfW(LPWSTR dst, LPCWSTR fmt, va_list args);
VNPLAT_API int wsprintfA(LPSTR dst, LPCSTR fmt, ...);
VNPLAT_API int wvsprintfA(LPSTR dst, LPCSTR fmt, va_list args);
// Bounded forms: write at most count characters including the terminator
// (count > 0); the output is always terminated and truncation is not an error.
VNPLAT_API int VnFormatW(LPWSTR dst, size_t count, LPCWSTR fmt, ...);
VNPLAT_API int VnVFormatW(LPWSTR dst, size_t count, LPCWSTR fmt, va_list args);
VNPLAT_API int VnFormatA(LPSTR dst, size_t count, LPCSTR fmt, ...);
VNPLAT_API int VnVFormatA(LPSTR dst, size_t count, LPCSTR fmt, va_list args);
}

namespace vn {
// Upper-case fold of one UTF-16 unit (ASCII and Latin-1 letters only).
VNPLAT_API WCHAR FoldUpper(WCHAR c);
VNPLAT_API std::u16string FromUtf8(const std::string& s);
VNPLAT_API std::string ToUtf8(const std::u16string& s);
VNPLAT_API std::string ToUtf8(LPCWSTR s);
VNPLAT_API std::u16string FromAnsi(const std::string& s);  // Windows-1252
VNPLAT_API std::string ToAnsi(const std::u16string& s);    // unmappable -> '?'
// Locale-independent number parsing (C locale rules).
VNPLAT_API long long ParseLong(const char* s, const char** end = nullptr);  // like strtoll, base 10
VNPLAT_API double ParseDouble(const char* s, const char** end = nullptr);   // like strtod, '.' decimal point
VNPLAT_API int AtoI(const char* s);                                          // like atoi
VNPLAT_API double AtoF(const char* s);                                       // like atof
}  // namespace vn
