// Thread error, time, locks, the version setting, the process name and the
// message functions of a machine without a screen.
#include "vnplat/kernel.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "vnplat/strings.h"

namespace {
// Answers a handful of Win32 kernel and message calls on Linux, where calls that fail leave a code
// in a per-thread slot that GetLastError reads back. The tick count and the executable path each
// have a real source and a test override kept in file globals, the first in atomics, the second
// under a mutex. The version answer follows from one environment variable, and message boxes
// become lines on stderr with a fixed answer.
thread_local DWORD t_lastError = 0;

// Set by the test hooks.
std::atomic<bool> g_tickFixed{false};
std::atomic<DWORD> g_tickValue{0};
std::mutex g_exeMutex;
bool g_exeSet = false;
std::u16string g_exePath;

// The executable path a test set, when it set one.
bool TestExecutablePath(std::u16string& out) {
    std::lock_guard<std::mutex> lock(g_exeMutex);
    if (g_exeSet) out = g_exePath;
    return g_exeSet;
}
}  // namespace

extern "C" {

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD GetTickCount() {
    if (g_tickFixed.load()) return g_tickValue.load();
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days; callers must
    // compare ticks by unsigned subtraction.
    return static_cast<DWORD>(static_cast<uint64_t>(ms));
}

void VnTestSetTickCount(DWORD ticks) {
    // The value goes in before the flag, so a thread that sees the flag set reads this value and
    // not a stale one.
    g_tickValue.store(ticks);
    g_tickFixed.store(true);
}
void VnTestClearTickCount() { g_tickFixed.store(false); }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    // Recursive because a Win32 critical section lets its owning thread enter again; each enter
    // needs its own leave.
    if (cs) cs->impl = new std::recursive_mutex;
}
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->lock();
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->impl) {
        delete static_cast<std::recursive_mutex*>(cs->impl);
        // With impl null, a later enter, leave or second delete does nothing.
        cs->impl = nullptr;
    }
}

int VnWindowsVersionSetting() {
    const char* v = std::getenv("VARNO_WINVER");
    if (!v || !*v) return 10;
    int code = vn::AtoI(v);
    // Only the listed codes pass; 2, 3 or 12 gives 10, the same as an unset variable.
    switch (code) {
        case 1: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
            return code;
        default:
            return 10;
    }
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The initialisers below follow this field order, platform first; setting 7, for example,
    // fills in NT, 4, 0, 1381.
    struct Row { DWORD platform, major, minor, build; };
    Row r{};
    switch (VnWindowsVersionSetting()) {
        case 1: r = {VER_PLATFORM_WIN32s, 3, 10, 0}; break;
        case 4: r = {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950}; break;
        case 5: r = {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998}; break;
        case 9: r = {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000}; break;
        case 6: r = {VER_PLATFORM_WIN32_NT, 3, 51, 1057}; break;
        case 7: r = {VER_PLATFORM_WIN32_NT, 4, 0, 1381}; break;
        case 8: r = {VER_PLATFORM_WIN32_NT, 5, 0, 2195}; break;
        case 11: r = {VER_PLATFORM_WIN32_NT, 6, 1, 7601}; break;
        default: r = {VER_PLATFORM_WIN32_NT, 5, 1, 2600}; break;
    }
    info->dwMajorVersion = r.major;
    info->dwMinorVersion = r.minor;
    info->dwBuildNumber = r.build;
    info->dwPlatformId = r.platform;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    return TRUE;
}

void VnTestSetExecutablePath(LPCWSTR path) {
    std::lock_guard<std::mutex> lock(g_exeMutex);
    g_exeSet = path != nullptr;
    g_exePath = path ? std::u16string(path) : std::u16string();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::u16string w;
    // Three sources: a test path already in w takes neither branch, the running executable is read
    // from /proc, and another module is looked up in the module table.
    if (module == 0 && !TestExecutablePath(w)) {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n <= 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        w = vn::FromUtf8(std::string(buf, static_cast<size_t>(n)));
    } else if (module != 0) {
        const std::string path = vnplat::ModulePath(module);
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        w = vn::FromUtf8(path);
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too: 10 characters fit in size 11, while size 10 stores 9 and a
    // NUL and returns 10.
    if (w.size() >= size) {
        std::memcpy(buffer, w.data(), (size - 1) * sizeof(WCHAR));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, w.data(), w.size() * sizeof(WCHAR));
    buffer[w.size()] = 0;
    return static_cast<DWORD>(w.size());
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::string program = vnplat::ShownProgram();
    const std::string shownCaption = vn::ToUtf8(caption ? caption : u"");
    if (program.empty())
        std::fprintf(stderr, "[%s] %s\n", shownCaption.c_str(), vn::ToUtf8(text ? text : u"").c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), shownCaption.c_str(), vn::ToUtf8(text ? text : u"").c_str());
    // Nobody can press a button, so a yes/no box counts as yes and the others as OK; the low four
    // bits hold the button set.
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

BOOL PeekMessageW(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageW(const MSG*) { return 0; }

}  // extern "C"
