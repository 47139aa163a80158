// Thread error, time, locks, version, process name, messages.
#pragma once

#include "vnplat/types.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_BAD_DRIVER_LEVEL = 119;
constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_PRINT_CANCELLED = 63;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
constexpr DWORD ERROR_INVALID_PRINTER_COMMAND = 1803;
constexpr DWORD ERROR_INVALID_FORM_NAME = 1902;
constexpr DWORD ERROR_INVALID_FORM_SIZE = 1903;
constexpr DWORD ERROR_PRINTER_ALREADY_EXISTS = 1802;

extern "C" {
VNPLAT_API DWORD GetLastError();
VNPLAT_API void SetLastError(DWORD code);

// Milliseconds since an arbitrary start, wrapping at 2^32.
VNPLAT_API DWORD GetTickCount();
VNPLAT_API void Sleep(DWORD ms);

// Test hooks: GetTickCount reports this count from now on until the clock is
// given back, so that timing code can be tested without waiting.
VNPLAT_API void VnTestSetTickCount(DWORD ticks);
VNPLAT_API void VnTestClearTickCount();
}

// A recursive lock, as the system's critical sections are.
struct CRITICAL_SECTION {
    void* impl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

extern "C" {
VNPLAT_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
VNPLAT_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
VNPLAT_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);
VNPLAT_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);
}

// 148 bytes, as the system asks for it.
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

extern "C" {
// Reports the Windows version that VARNO_WINVER selects, numbered as the
// driver numbers platforms: 1 Win32s, 4 Windows 95, 5 Windows 98,
// 6 NT 3.51, 7 NT 4.0, 8 Windows 2000, 9 Windows Me, 10 Windows XP (the
// default), 11 a later NT. Any other setting reads as 10. FALSE when the
// size field is not 148.
VNPLAT_API BOOL GetVersionExA(OSVERSIONINFOA* info);
// The platform code that VARNO_WINVER selects (see above).
VNPLAT_API int VnWindowsVersionSetting();

// Module 0 is the process's executable. Returns the length copied without
// the terminator; a short buffer is filled and terminated, returns size and
// sets ERROR_INSUFFICIENT_BUFFER.
VNPLAT_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// Test hook: the path GetModuleFileNameW(0) reports as the executable's;
// NULL gives back the real one.
VNPLAT_API void VnTestSetExecutablePath(LPCWSTR path);
}

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

extern "C" {
// There is no screen: the caption and text go to standard error and the
// default button (OK, or Yes) is the answer.
VNPLAT_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// No window messages exist: the queue is always empty.
VNPLAT_API BOOL PeekMessageW(MSG* msg, HWND wnd, UINT first, UINT last, UINT remove);
VNPLAT_API BOOL TranslateMessage(const MSG* msg);
VNPLAT_API LRESULT DispatchMessageW(const MSG* msg);
}
