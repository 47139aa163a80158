// The configuration cache: where the stored block lives, when it is current,
// and reading it back or rebuilding it from the PDD.

#include "config/cfgcache.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/drvlib.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"

namespace {

// ASCII lower case of a UTF-16 character (the file name suffix is ASCII).
WCHAR LowerAscii(WCHAR c) { return (c >= u'A' && c <= u'Z') ? WCHAR(c - u'A' + u'a') : c; }

bool EndsWithBdd(LPCWSTR path, int len) {
    return len >= 3 && LowerAscii(path[len - 3]) == u'b' && LowerAscii(path[len - 2]) == u'd' &&
           LowerAscii(path[len - 1]) == u'd';
}

}  // namespace

BOOL MakeCfgBinaryName(LPCWSTR pddPath, LPWSTR out, DWORD capacity, int type) {
    if (out && capacity > 0) out[0] = 0;
    if (!out || !pddPath || type != 1) return FALSE;
    const int len = lstrlenW(pddPath);
    if (len < 3) return FALSE;
    // A PDD already named "...bdd" keeps its name and gets ".bdd" appended,
    // so its cache is never the PDD itself.
    const bool append = EndsWithBdd(pddPath, len);
    const DWORD needed = DWORD(len) + (append ? 4u : 0u) + 1u;
    if (needed > capacity) return FALSE;
    for (int i = 0; i < len; ++i) out[i] = pddPath[i];
    static const WCHAR kExt[] = u"bdd";
    WCHAR* tail = append ? out + len + 1 : out + len - 3;
    if (append) out[len] = u'.';
    for (int i = 0; i < 3; ++i) tail[i] = kExt[i];
    out[needed - 1] = 0;
    return TRUE;
}


namespace {

// ANSI copies of paths: 260 bytes and a terminating NUL.
constexpr size_t kAnsiPathMax = kCfgPathMax + 1;

// The Windows-1252 copy of a wide path; empty when the path has a character
// that the code page cannot hold (a '?' in its place would name another
// file) or does not fit.
void ToAnsiPath(LPCWSTR wide, char (&out)[kAnsiPathMax]) {
    out[0] = 0;
    std::u16string w(wide);
    std::string a = vn::ToAnsi(w);
    if (a.size() >= kAnsiPathMax || vn::FromAnsi(a) != w) return;
    std::memcpy(out, a.c_str(), a.size() + 1);
}

// Modification time (seconds) and size of a file named by an ANSI path.
bool StatAnsi(LPCSTR path, long long& mtime, long long& size) {
    if (!path || !*path) return false;
    struct stat st;
    if (::stat(vn::ToUtf8(vn::FromAnsi(path)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mtime = static_cast<long long>(st.st_mtime);
    size = static_cast<long long>(st.st_size);
    return true;
}

bool HasSectionData(const CfgHeader* h) {
    for (const CfgSection& s : h->sect)
        if (s.total) return true;
    return false;
}

// The stored form as written: run-time fields cleared, version 33.
bool StoredBytes(const CfgHeader* h, std::vector<BYTE>& out) {
    if (!h || !HasSectionData(h) || !CFG_WriteStoredForm(h, out)) return false;
    const WORD version = kCfgVersion;
    std::memcpy(out.data() + offsetof(CfgHeader, version), &version, sizeof version);
    return true;
}

// A header whose cache could not be used starts again from zero, so that a
// failed parse after it leaves nothing of the rejected cache behind.
void ClearHeader(CfgHeader* h) { std::memset(static_cast<void*>(h), 0, kCfgHeaderSize); }

bool CacheTrusted(const BYTE* state) { return state && (*state & kCfgCacheChecked); }

// A stored form always starts with its cleared run-time field (four zero
// bytes); a PDD or any other text file never does. An existing file that
// does not is not a cache and is never replaced by one (another printer's
// PDD may carry the name that this PDD's cache gets).
bool MayReplace(LPCWSTR name) {
    HANDLE f = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
    if (f == INVALID_HANDLE_VALUE) return GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES;
    BYTE head[4] = {0, 0, 0, 0};
    DWORD got = 0;
    const BOOL read = ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    if (!read) return false;
    for (DWORD i = 0; i < got; ++i)
        if (head[i]) return false;
    return true;
}

// Modification time (seconds) of a file named by a wide path.
bool StatWide(const std::u16string& path, long long& mtime) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(vn::ToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mtime = static_cast<long long>(st.st_mtime);
    return true;
}

// Whether the include list in `bytes` names only files that exist and are
// strictly older than the cache.
bool IncludesOlderThan(const std::vector<BYTE>& bytes, long long cacheTime) {
    std::vector<std::u16string> files;
    if (!CFG_ReadIncludeList(bytes.data(), bytes.size(), &files)) return false;
    for (const std::u16string& f : files) {
        long long t = 0;
        if (!StatWide(f, t) || t >= cacheTime) return false;
    }
    return true;
}

// The list file beside a cache file; empty without a cache file name.
std::string IncludeListName(LPCSTR cacheFile) {
    if (!cacheFile || !*cacheFile) return {};
    return vn::ToUtf8(vn::FromAnsi(cacheFile)) + kCfgIncludeListSuffix;
}

// Room for the longest list the reader accepts.
constexpr size_t kIncludeListMaxBytes =
    (static_cast<size_t>(kPddMaxIncludes) * (kCfgIncludeNameMax + 1) + 1) * sizeof(WCHAR);

// Creates or truncates the file and writes all of `bytes`; FALSE when it
// cannot be opened, not every byte was written or the close failed.
BOOL WriteWholeFile(const std::u16string& name, const std::vector<BYTE>& bytes) {
    HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    const BOOL closed = CloseHandle(f);
    return ok && closed;
}

}  // namespace

std::vector<BYTE> CFG_IncludeListBytes(const std::vector<std::u16string>& files) {
    std::vector<BYTE> out;
    auto put = [&out](WCHAR c) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    };
    for (const std::u16string& f : files) {
        for (WCHAR c : f) put(c);
        put(0);
    }
    put(0);
    return out;
}

bool CFG_ReadIncludeList(const BYTE* data, size_t size, std::vector<std::u16string>* files) {
    if (!files) return false;
    files->clear();
    if (!data || size < sizeof(WCHAR) || size % sizeof(WCHAR) != 0 || size > kIncludeListMaxBytes) return false;
    const size_t chars = size / sizeof(WCHAR);
    auto at = [data](size_t i) { return static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8)); };
    if (at(chars - 1) != 0) return false;
    std::u16string name;
    for (size_t i = 0; i + 1 < chars; ++i) {
        const WCHAR c = at(i);
        if (c != 0) {
            if (name.size() >= kCfgIncludeNameMax) break;
            name.push_back(c);
            continue;
        }
        if (name.empty() || files->size() >= static_cast<size_t>(kPddMaxIncludes)) break;
        files->push_back(name);
        name.clear();
        if (i + 2 == chars) return true;  // the closing NUL follows
    }
    // An empty list is the closing NUL alone; anything else that ends here
    // is not a list.
    if (chars == 1) return true;
    files->clear();
    return false;
}

BOOL GetCfgFileName(HANDLE printer, LPWSTR buffer) {
    if (!buffer) return FALSE;
    buffer[0] = 0;
    return GetPrinterDriverDataFile(printer, buffer);
}

void DDIReadCfgFile(HGLOBAL hCfg, HANDLE printer, const void* devmode, BYTE* cacheState) {
    switch (DRVLIB_GetWindowsVersion()) {
        case VN_PLATFORM_NT4:
        case VN_PLATFORM_WIN2K:
        case VN_PLATFORM_WINXP: BDD_ReadRegistry(hCfg, printer, devmode, cacheState); break;
        default: BDD_ReadFile(hCfg, printer, devmode, cacheState); break;
    }
}

namespace {

// The steps both storage paths share: read the cache when the devmode trusts
// it and it is current; otherwise parse the PDD, store the cache (a cache
// that cannot be stored is rebuilt next time) and mark the state.
template <class Current, class Load, class Store>
BOOL ReadOrRebuild(HGLOBAL hCfg, LPCWSTR pdd, BYTE* cacheState, Current current, Load load, Store store) {
    auto* hdr = hCfg ? static_cast<CfgHeader*>(GlobalLock(hCfg)) : nullptr;
    if (!hdr) return FALSE;
    BOOL loaded = FALSE;
    if (CacheTrusted(cacheState) && current()) loaded = load(hdr);
    if (!loaded) {
        ClearHeader(hdr);
        std::vector<std::u16string> included;
        if (DDIReadPDDFileIncludes(hCfg, hdr, pdd, &included)) {
            {
                // The cache is made again by the next reader: it does not
                // wait for another process's hold of the store.
                vn::OptionalStoreWrites optional;
                store(hdr, included);
            }
            if (cacheState) *cacheState |= kCfgCacheChecked;
            loaded = TRUE;
        }
    }
    GlobalUnlock(hCfg);
    return loaded;
}

}  // namespace

BOOL BDD_ReadRegistry(HGLOBAL hCfg, HANDLE printer, const void*, BYTE* cacheState) {
    WCHAR pdd[kCfgPathMax];
    if (!GetCfgFileName(printer, pdd)) return FALSE;
    char pddA[kAnsiPathMax];
    ToAnsiPath(pdd, pddA);
    return ReadOrRebuild(
        hCfg, pdd, cacheState, [&] { return CfgRegistryCurrent(printer, pddA); },
        [&](CfgHeader* hdr) { return ReadCfgRegistry(printer, hdr); },
        [&](CfgHeader* hdr, const std::vector<std::u16string>& included) {
            // The list goes first: the time written last vouches for both.
            if (WriteRegIncludes(printer, included)) WriteRegBinary(printer, hdr);
        });
}

BOOL BDD_ReadFile(HGLOBAL hCfg, HANDLE printer, const void*, BYTE* cacheState) {
    WCHAR pdd[kCfgPathMax];
    WCHAR cache[kCfgPathMax];
    if (!GetCfgFileName(printer, pdd) || !MakeCfgBinaryName(pdd, cache, kCfgPathMax, 1)) return FALSE;
    char pddA[kAnsiPathMax], cacheA[kAnsiPathMax];
    ToAnsiPath(pdd, pddA);
    ToAnsiPath(cache, cacheA);
    return ReadOrRebuild(
        hCfg, pdd, cacheState, [&] { return CfgBinaryCurrent(pddA, cacheA); },
        [&](CfgHeader* hdr) { return ReadCfgBinary(hdr, cache); },
        [&](CfgHeader* hdr, const std::vector<std::u16string>& included) {
            // The list goes first: the cache file's time vouches for both. It
            // is written only beside a file that is a cache or none yet.
            if (cacheA[0] && MayReplace(cache) && WriteCfgIncludes(included, cacheA)) WriteCfgBinary(hdr, cacheA);
        });
}

BOOL CfgRegistryCurrent(HANDLE printer, LPCSTR pddPath) {
    DWORD type = 0, size = 0;
    LPBYTE p = DRVLIB_GetPrinterData(printer, VN_BDD_TIME_VALUE, &type, &size);
    if (!p) return FALSE;
    DWORD cacheTime = 0;
    const bool haveTime = type == REG_DWORD && size == sizeof cacheTime;
    if (haveTime) std::memcpy(&cacheTime, p, sizeof cacheTime);
    DRVLIB_FreeBuffer(p);
    long long pddTime = 0, pddSize = 0;
    if (!haveTime || !StatAnsi(pddPath, pddTime, pddSize) || pddTime >= static_cast<long long>(cacheTime))
        return FALSE;
    type = 0;
    size = 0;
    LPBYTE list = DRVLIB_GetPrinterData(printer, VN_BDD_INCLUDES_VALUE, &type, &size);
    if (!list) return FALSE;
    const std::vector<BYTE> bytes(list, list + size);
    DRVLIB_FreeBuffer(list);
    return type == REG_MULTI_SZ && IncludesOlderThan(bytes, cacheTime);
}

BOOL CfgBinaryCurrent(LPCSTR pddPath, LPCSTR cacheFile) {
    long long cacheTime = 0, cacheSize = 0, pddTime = 0, pddSize = 0;
    if (!StatAnsi(cacheFile, cacheTime, cacheSize) || cacheSize <= 0) return FALSE;
    if (!StatAnsi(pddPath, pddTime, pddSize) || pddTime >= cacheTime) return FALSE;
    std::vector<BYTE> bytes;
    const std::string list = IncludeListName(cacheFile);
    return !list.empty() && vn::ReadFileBounded(list, kIncludeListMaxBytes, bytes) &&
           IncludesOlderThan(bytes, cacheTime);
}

BOOL ReadCfgRegistry(HANDLE printer, CfgHeader* hdr) {
    if (!hdr) return FALSE;
    DWORD type = 0, size = 0;
    LPBYTE p = DRVLIB_GetPrinterData(printer, VN_BDD_DATA_VALUE, &type, &size);
    if (!p) return FALSE;
    const BOOL ok = type == REG_BINARY && CFG_LoadStoredForm(hdr, p, size);
    DRVLIB_FreeBuffer(p);
    return ok;
}

BOOL ReadCfgBinary(CfgHeader* hdr, LPCWSTR cacheFile) {
    if (!hdr || !cacheFile || !*cacheFile) return FALSE;
    std::vector<BYTE> bytes;
    if (!vn::ReadFileBounded(vn::ToUtf8(cacheFile), kCfgHeaderSize + kCfgMaxBlockTotal, bytes)) return FALSE;
    return CFG_LoadStoredForm(hdr, bytes.data(), bytes.size());
}

BOOL WriteRegBinary(HANDLE printer, const CfgHeader* hdr) {
    std::vector<BYTE> bytes;
    if (!StoredBytes(hdr, bytes) || bytes.size() > 0xFFFFFFFFu) return FALSE;
    if (DRVLIB_SetPrinterData(printer, VN_BDD_DATA_VALUE, REG_BINARY, bytes.data(), DWORD(bytes.size())) !=
        ERROR_SUCCESS)
        return FALSE;
    const DWORD now = static_cast<DWORD>(std::time(nullptr));
    return DRVLIB_SetPrinterData(printer, VN_BDD_TIME_VALUE, REG_DWORD, &now, sizeof now) == ERROR_SUCCESS;
}

BOOL WriteCfgBinary(const CfgHeader* hdr, LPCSTR cacheFile) {
    if (!cacheFile || !*cacheFile) return FALSE;
    std::vector<BYTE> bytes;
    if (!StoredBytes(hdr, bytes) || bytes.size() > 0xFFFFFFFFu) return FALSE;
    const std::u16string name = vn::FromAnsi(cacheFile);
    if (!MayReplace(name.c_str())) return FALSE;
    return WriteWholeFile(name, bytes);
}

BOOL WriteRegIncludes(HANDLE printer, const std::vector<std::u16string>& files) {
    const std::vector<BYTE> bytes = CFG_IncludeListBytes(files);
    return DRVLIB_SetPrinterData(printer, VN_BDD_INCLUDES_VALUE, REG_MULTI_SZ, bytes.data(), DWORD(bytes.size())) ==
           ERROR_SUCCESS;
}

BOOL WriteCfgIncludes(const std::vector<std::u16string>& files, LPCSTR cacheFile) {
    const std::string list = IncludeListName(cacheFile);
    if (list.empty()) return FALSE;
    const std::u16string name = vn::FromUtf8(list);
    return WriteWholeFile(name, CFG_IncludeListBytes(files));
}
