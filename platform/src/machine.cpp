// The machine root and the Windows, fonts, driver and temporary folders.
#include "vnplat/machine.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/strings.h"

namespace {

std::mutex g_rootLock;
std::string g_root;

std::string ComputeRoot() {
    const char* r = std::getenv("VARNO_ROOT");
    std::string root;
    if (r && *r) {
        root = r;
    } else {
        const char* home = std::getenv("HOME");
        root = std::string(home && *home ? home : "/tmp") + "/.local/share/varno";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string Sub(const char* rel) {
    std::string p = vn::MachineRoot() + "/" + rel;
    vn::MakeDirs(p);
    return p;
}

// Copies a folder name into a wide buffer: the length without terminator, or
// the needed size with terminator when it does not fit.
UINT CopyOut(const std::string& path, LPWSTR buffer, UINT size, bool trailingSep) {
    std::u16string w = vn::FromUtf8(path);
    if (trailingSep && (w.empty() || w.back() != u'/')) w += u'/';
    if (!buffer || w.size() + 1 > size) return static_cast<UINT>(w.size() + 1);
    std::memcpy(buffer, w.data(), w.size() * sizeof(WCHAR));
    buffer[w.size()] = 0;
    return static_cast<UINT>(w.size());
}

}  // namespace

namespace vn {

std::string MachineRoot() {
    std::lock_guard<std::mutex> g(g_rootLock);
    if (g_root.empty()) {
        g_root = ComputeRoot();
        MakeDirs(g_root);
    }
    return g_root;
}

}  // namespace vn

namespace vnplat {
std::string MachineRootName() {
    std::lock_guard<std::mutex> g(g_rootLock);
    return g_root.empty() ? ComputeRoot() : g_root;
}
}  // namespace vnplat

namespace vn {

void ResetMachineRoot() {
    std::lock_guard<std::mutex> g(g_rootLock);
    g_root.clear();
}

std::string WindowsDir() { return Sub("windows"); }
std::string FontsDir() { return Sub("windows/fonts"); }
std::string DriversDir() {
    std::string d = Sub("drivers");
    MakeDirs(d + "/2");
    return d;
}
std::string TempDir() { return Sub("temp"); }
std::string PrintersDir() { return Sub("printers"); }

}  // namespace vn

extern "C" {

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(vn::WindowsDir(), buffer, size, false); }
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(Sub("windows/system32"), buffer, size, false); }
DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return CopyOut(vn::TempDir(), buffer, size, true); }

}  // extern "C"
