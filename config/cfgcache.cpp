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

}  // namespace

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
        if (DDIReadPDDFile(hCfg, hdr, pdd)) {
            store(hdr);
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
        [&](CfgHeader* hdr) { WriteRegBinary(printer, hdr); });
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
        [&](CfgHeader* hdr) { WriteCfgBinary(hdr, cacheA); });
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
    if (!haveTime || !StatAnsi(pddPath, pddTime, pddSize)) return FALSE;
    return pddTime < static_cast<long long>(cacheTime);
}

BOOL CfgBinaryCurrent(LPCSTR pddPath, LPCSTR cacheFile) {
    long long cacheTime = 0, cacheSize = 0, pddTime = 0, pddSize = 0;
    if (!StatAnsi(cacheFile, cacheTime, cacheSize) || cacheSize <= 0) return FALSE;
    if (!StatAnsi(pddPath, pddTime, pddSize)) return FALSE;
    return pddTime < cacheTime;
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
    HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    const BOOL closed = CloseHandle(f);
    return ok && closed;
}
