// Loading shared libraries by the system's names.
#include "vnplat/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/resource.h"
#include "vnplat/strings.h"

namespace {

// Gives Win32 module handles to shared libraries opened through dlopen. A load turns a name into
// candidates, opens the first that works and passes it to Adopt, which either adds a reference to
// a known library or enters it under a new handle in both maps. The table keeps one dlopen
// reference per library and counts further loads in refs; FreeLibrary gives that one back when the
// count reaches zero. Lookups by handle, name or address go through the same locked table.
struct Module {
    void* dl;
    link_map* map;
    std::string path;
    unsigned refs;
};

struct ModuleTable {
    std::mutex lock;
    std::unordered_map<HMODULE, Module> byHandle;
    // dlopen returns the same pointer for a library that is already open, which lets a repeated
    // load be recognised here.
    std::unordered_map<void*, HMODULE> byDl;
};

ModuleTable& Table() {
    // Never destroyed, so code that runs during process exit can still use it.
    static ModuleTable* t = new ModuleTable;
    return *t;
}

std::string ExeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    std::string p(buf, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool EndsWithDll(const std::string& s) {
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    for (char& c : e) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return e == ".DLL";
}

// Registers an open dl handle (one reference per call).
HMODULE Adopt(void* dl) {
    // Takes over dl: on every path it is either stored or closed.
    ModuleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byDl.find(dl);
    if (it != t.byDl.end()) {
        ++t.byHandle[it->second].refs;
        dlclose(dl);  // the table already holds one dlopen reference
        return it->second;
    }
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        dlclose(dl);
        return 0;
    }
    HMODULE h = VnNewHandleNumber();
    if (!h) {
        dlclose(dl);
        return 0;
    }
    t.byHandle[h] = Module{dl, map, map->l_name ? map->l_name : "", 1};
    t.byDl[dl] = h;
    return h;
}

void* TryOpen(const std::string& candidate) {
    // A name with a slash is a path and is tried only as it stands; a bare name is tried beside
    // the executable first, then through the loader's own search.
    if (candidate.find('/') != std::string::npos) {
        if (!vn::FileExists(candidate)) return nullptr;
        return dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    std::string beside = ExeDir() + "/" + candidate;
    if (vn::FileExists(beside)) {
        if (void* dl = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return dl;
    }
    return dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
}

HMODULE Load(const std::string& name) {
    if (name.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string candidates[2];
    int count = 0;
    // "Print.dll" is tried as "Print.so" first, then under its own name.
    if (EndsWithDll(name)) candidates[count++] = name.substr(0, name.size() - 4) + ".so";
    candidates[count++] = name;
    for (int i = 0; i < count; ++i) {
        if (void* dl = TryOpen(candidates[i])) {
            HMODULE h = Adopt(dl);
            if (h) return h;
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

}  // namespace

namespace vnplat {
std::string ModulePath(HMODULE module) {
    ModuleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byHandle.find(module);
    return it == t.byHandle.end() ? std::string() : it->second.path;
}
}  // namespace vnplat

extern "C" {

HMODULE LoadLibraryW(LPCWSTR name) { return Load(vn::ToUtf8(name)); }
HMODULE LoadLibraryA(LPCSTR name) { return Load(vn::ToUtf8(vn::FromAnsi(name ? name : ""))); }

BOOL FreeLibrary(HMODULE module) {
    void* dl = nullptr;
    {
        ModuleTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.byHandle.find(module);
        if (it == t.byHandle.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second.refs > 0) return TRUE;
        dl = it->second.dl;
        t.byDl.erase(dl);
        t.byHandle.erase(it);
    }
    // Runs after the entry is gone but before the library is closed. The lock is released by now
    // because dlclose can run the library's destructors, which may call back in here, and one
    // thread can't take a std::mutex twice.
    vn::DropModuleResources(module);
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    void* dl;
    link_map* map;
    {
        ModuleTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.byHandle.find(module);
        if (it == t.byHandle.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        dl = it->second.dl;
        map = it->second.map;
    }
    if (!name || !*name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::string sym = name;
    // "_Name@N" is the decorated form of a standard-call "Name".
    size_t at = sym.rfind('@');
    // "_Open@8" has its "@" at 5, so substr(1, 4) gives "Open". Only digits may follow the "@",
    // and at > 1 keeps the name from being empty.
    if (sym.size() > 2 && sym[0] == '_' && at != std::string::npos && at > 1 && at + 1 < sym.size() &&
        sym.find_first_not_of("0123456789", at + 1) == std::string::npos)
        sym = sym.substr(1, at - 1);
    void* p = dlsym(dl, sym.c_str());
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    Dl_info info;
    link_map* owner = nullptr;
    // dlsym also searches the library's dependencies; the link map of the address tells which
    // library really defines the symbol.
    if (!dladdr1(p, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != map) {
        // Defined by one of the module's dependencies, not by the module.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC f;
    static_assert(sizeof(f) == sizeof(p));
    std::memcpy(&f, &p, sizeof(f));
    return f;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    std::string n = vn::ToUtf8(name);
    ModuleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // Adds no reference, so the result is good only while some load holds the module. Only the
    // extension is matched without regard to case; the rest of the name must match exactly.
    for (auto& [h, m] : t.byHandle) {
        std::string base = m.path.substr(m.path.rfind('/') == std::string::npos ? 0 : m.path.rfind('/') + 1);
        std::string want = n;
        if (EndsWithDll(want)) want = want.substr(0, want.size() - 4) + ".so";
        if (m.path == n || base == want || base == n) return h;
    }
    return 0;
}

}  // extern "C"

namespace vn {
HMODULE ModuleOfAddress(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fname) return 0;
    // RTLD_NOLOAD opens only what is already in the process, yet still counts a reference, which
    // Adopt keeps or closes. Each successful call therefore adds one to the module's refs.
    void* dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    // The executable is not found by its file name: it is the map without
    // a name.
    if (!dl && map != nullptr && (map->l_name == nullptr || map->l_name[0] == 0)) dl = dlopen(nullptr, RTLD_NOW);
    if (!dl) return 0;
    return Adopt(dl);
}
}  // namespace vn
