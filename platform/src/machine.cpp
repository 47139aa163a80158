// The machine root and the Windows, fonts, driver and temporary folders.
#include "vnplat/machine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/strings.h"

namespace {

// Recursive: making the root checks the path against the root.
std::recursive_mutex g_rootLock;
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

// A folder of the root, made when missing (never through a link that leads
// out of the root: vn::MakeDirs refuses that).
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
    std::lock_guard<std::recursive_mutex> g(g_rootLock);
    if (g_root.empty()) {
        g_root = ComputeRoot();
        MakeDirs(g_root);
    }
    return g_root;
}

}  // namespace vn

namespace vnplat {
std::string MachineRootName() {
    std::lock_guard<std::recursive_mutex> g(g_rootLock);
    return g_root.empty() ? ComputeRoot() : g_root;
}
}  // namespace vnplat

namespace vn {

std::string FolderLinkOutOfRoot(const std::string& path) {
    const std::string root = vnplat::MachineRootName();
    if (root.size() < 2 || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/')
        return "";
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    if (ec) return "";
    for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0) break;  // nothing further exists to lead anywhere
        if (!S_ISLNK(st.st_mode)) continue;
        const fs::path real = fs::weakly_canonical(folder, ec);
        bool inside = !ec;
        if (inside) {
            auto r = real.begin();
            for (auto d = realRoot.begin(); inside && d != realRoot.end(); ++d, ++r)
                inside = d->empty() || (r != real.end() && *r == *d);
        }
        if (inside) continue;
        return "the folder " + folder + " of the machine root is a symbolic link to " +
               (ec ? std::string("a place that cannot be reached") : real.string()) +
               ", outside the root; nothing is written through it";
    }
    return "";
}

void ResetMachineRoot() {
    std::lock_guard<std::recursive_mutex> g(g_rootLock);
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
