// Integer, character and handle types of the driver, with the widths the
// driver's stored and shared layouts assume.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(VNPLAT_BUILDING)
#define VNPLAT_API __attribute__((visibility("default")))
#else
#define VNPLAT_API __attribute__((visibility("default")))
#endif

// Marks a function that a deliverable exports by its plain name.
#define VN_EXPORT extern "C" __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
// On 64-bit Linux a plain long has 8 bytes, so LONG and DWORD are built on the 32-bit fixed-width
// types instead. Using long here would shift every field that follows one in a stored layout.
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef char CHAR;
typedef unsigned char UCHAR;
// wchar_t has 4 bytes on Linux. char16_t keeps the 2-byte UTF-16 units that the layouts assume,
// and it matches u"" literals and std::u16string.
typedef char16_t WCHAR;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
typedef size_t SIZE_T;
// The _PTR types and the message parameters follow the pointer width, so they can carry an
// address, unlike LONG or HANDLE.
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;
typedef float FLOATL;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef WORD* LPWORD;
typedef LONG* PLONG;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(SHORT) == 2);
static_assert(sizeof(DWORD) == 4 && sizeof(ULONG) == 4 && sizeof(UINT) == 4);
static_assert(sizeof(LONG) == 4 && sizeof(INT) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WCHAR) == 2);

// Every handle the platform hands out is a number below 2^32 that is never
// reused within the process, so it fits a 32-bit field of a fixed layout.
typedef DWORD HANDLE;
// These are all plain aliases of one integer type, so the compiler accepts any kind of handle in
// place of another and cannot overload on them.
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
typedef HANDLE HWND;
typedef HANDLE HKEY;
typedef HANDLE* LPHANDLE;
typedef HANDLE* PHANDLE;
static_assert(sizeof(HANDLE) == 4);

// All 32 bits set, not a pointer-sized -1. It is distinct from 0, so a caller has to test for the
// value its function documents.
constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// Cast to the function's real signature before calling through it.
typedef void (*FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

inline constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFFu); }
inline constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>(v >> 16); }
inline constexpr BYTE LOBYTE(DWORD v) { return static_cast<BYTE>(v & 0xFFu); }
inline constexpr BYTE HIBYTE(DWORD v) { return static_cast<BYTE>((v >> 8) & 0xFFu); }
// The high word is widened before the shift, so the arithmetic stays unsigned: MAKELONG(0x5678,
// 0x1234) is 0x12345678.
inline constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// Red sits in the lowest byte, so RGB(1, 2, 3) is 0x030201 and the top byte stays 0.
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }

struct POINTL { LONG x; LONG y; };
struct SIZEL { LONG cx; LONG cy; };
struct RECTL { LONG left; LONG top; LONG right; LONG bottom; };
typedef POINTL POINT;
typedef RECTL RECT;
typedef SIZEL SIZE;
static_assert(sizeof(POINTL) == 8 && sizeof(RECTL) == 16);

// 100-nanosecond intervals since 1 January 1601.
struct FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; };
// Two DWORDs keep the alignment at 4 bytes; a single 64-bit field could add padding to structures
// that embed this one.
static_assert(sizeof(FILETIME) == 8);
