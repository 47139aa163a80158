// PDD "Environment" entries: name and value pairs of the configuration
// (section 41 the names, section 42 the values, both UTF-16 text).
#include <cstring>
#include <string>

#include "config/cfgview.h"
#include "records/devmode.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

constexpr int kSectionEnvNames = SECT_ENV_NAMES;
constexpr int kSectionEnvValues = SECT_ENV_VALUES;

// Text of one entry, bounded by the entry, as ANSI.
std::string EntryAnsi(const ENVSECTION& s, LONG index) {
    // The caller must keep index below count and have passed the section through Usable, since
    // nothing is checked here.
    const BYTE* entry = s.data + static_cast<SIZE_T>(index) * s.entrySize;
    const size_t max = s.entrySize / sizeof(WCHAR);
    std::u16string text;
    text.reserve(max);
    for (size_t i = 0; i < max; ++i) {
        WCHAR c;
        std::memcpy(&c, entry + i * sizeof(WCHAR), sizeof c);
        if (!c) break;
        text.push_back(c);
    }
    return vn::ToAnsi(text);
}

bool Usable(const ENVSECTION& s) {
    if (!s.data || s.count <= 0 || s.entrySize < sizeof(WCHAR)) return false;
    // The product is taken in 64 bits so that a large count cannot wrap and pass: 10 entries of 64
    // bytes need 640 bytes of data.
    return static_cast<unsigned long long>(s.count) * s.entrySize <= s.dataSize;
}

}  // namespace

LPSTR ENV_FindEnvironmentEntry(const ENVSECTION& names, const ENVSECTION& values, LPCSTR key) {
    if (!key || !Usable(names) || !Usable(values)) return nullptr;
    for (LONG i = 0; i < names.count; ++i) {
        // The match is exact, including case, and the first matching name decides; if it has no
        // value entry, later duplicates are not tried.
        if (EntryAnsi(names, i) != key) continue;
        if (i >= values.count) return nullptr;
        const std::string value = EntryAnsi(values, i);
        // The value fits: it has at most entrySize / 2 characters and a
        // Windows-1252 character is one byte.
        HGLOBAL h = GlobalAlloc(GHND, values.entrySize);
        if (!h) return nullptr;
        auto* buffer = static_cast<LPSTR>(GlobalLock(h));
        if (!buffer) {
            GlobalFree(h);
            return nullptr;
        }
        // No NUL is copied; the zero-filled block supplies it. With 64-byte entries a value takes
        // at most 32 bytes, and even a 2-byte entry leaves one zero.
        std::memcpy(buffer, value.data(), value.size());
        return buffer;
    }
    return nullptr;
}

LPSTR GetEnvironmentEntry(DRIVERDEVMODE* dm, LPCSTR key) {
    if (!dm || !key || !dm->hConfig) return nullptr;
    // The locks end with this function, which is fine for the result because it is a separate
    // copy.
    CfgHeaderLock header(dm->hConfig);
    if (!header) return nullptr;
    CfgSectionLock names(header.get(), kSectionEnvNames);
    CfgSectionLock values(header.get(), kSectionEnvValues);
    if (!names || !values) return nullptr;
    return ENV_FindEnvironmentEntry(ENVSECTION{names.data(), names.count(), names.entrySize(), names.bytes()},
                                    ENVSECTION{values.data(), values.count(), values.entrySize(), values.bytes()},
                                    key);
}

BOOL FreeEnvironmentEntry(DRIVERDEVMODE*, LPSTR buffer) {
    if (!buffer) return FALSE;
    // The handle is recovered from the pointer, so callers keep only the text pointer. GlobalFree
    // answers null on success, which becomes TRUE.
    HGLOBAL h = GlobalHandle(buffer);
    if (!h) return FALSE;
    GlobalUnlock(h);
    return GlobalFree(h) == 0;
}
