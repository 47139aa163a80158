// PDD "Environment" entries: name and value pairs of the configuration
// (section 41 the names, section 42 the values, both UTF-16 text).
#include <cstring>
#include <string>

#include "devmode/devmode.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

constexpr int kSectionEnvNames = 41;
constexpr int kSectionEnvValues = 42;

// The fixed layout of the configuration block's header: 1364 bytes, the
// 53 section descriptors of 24 bytes at offset 92, each holding the entry
// count at 0, the entry size at 4 and the data's memory handle at 16.
// Placeholder until the section info access is built: then the two
// sections are read through it instead of through these offsets.
constexpr SIZE_T kCfgHeaderSize = 1364;
constexpr SIZE_T kCfgDescriptorsAt = 92;
constexpr SIZE_T kCfgDescriptorSize = 24;
constexpr int kCfgSections = 53;

// Text of one entry, bounded by the entry, as ANSI.
std::string EntryAnsi(const ENVSECTION& s, LONG index) {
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
    return static_cast<unsigned long long>(s.count) * s.entrySize <= s.dataSize;
}

// A section of a locked configuration header: locks its data, which the
// caller unlocks through the handle returned.
HGLOBAL LockSection(const BYTE* header, int section, ENVSECTION* out) {
    *out = ENVSECTION{nullptr, 0, 0, 0};
    if (section < 0 || section >= kCfgSections) return 0;
    const BYTE* desc = header + kCfgDescriptorsAt + section * kCfgDescriptorSize;
    LONG count;
    DWORD entrySize;
    HGLOBAL data;
    std::memcpy(&count, desc + 0, sizeof count);
    std::memcpy(&entrySize, desc + 4, sizeof entrySize);
    std::memcpy(&data, desc + 16, sizeof data);
    if (count <= 0 || !data) return 0;
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(data));
    if (!p) return 0;
    *out = ENVSECTION{p, count, entrySize, GlobalSize(data)};
    return data;
}

}  // namespace

LPSTR ENV_FindEnvironmentEntry(const ENVSECTION& names, const ENVSECTION& values, LPCSTR key) {
    if (!key || !Usable(names) || !Usable(values)) return nullptr;
    for (LONG i = 0; i < names.count; ++i) {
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
        std::memcpy(buffer, value.data(), value.size());
        return buffer;
    }
    return nullptr;
}

LPSTR GetEnvironmentEntry(DRIVERDEVMODE* dm, LPCSTR key) {
    if (!dm || !key || !dm->hConfig) return nullptr;
    const HGLOBAL cfg = dm->hConfig;
    const auto* header = static_cast<const BYTE*>(GlobalLock(cfg));
    if (!header) return nullptr;
    LPSTR result = nullptr;
    if (GlobalSize(cfg) >= kCfgHeaderSize) {
        ENVSECTION names, values;
        HGLOBAL hNames = LockSection(header, kSectionEnvNames, &names);
        HGLOBAL hValues = LockSection(header, kSectionEnvValues, &values);
        if (hNames && hValues) result = ENV_FindEnvironmentEntry(names, values, key);
        if (hValues) GlobalUnlock(hValues);
        if (hNames) GlobalUnlock(hNames);
    }
    GlobalUnlock(cfg);
    return result;
}

BOOL FreeEnvironmentEntry(DRIVERDEVMODE*, LPSTR buffer) {
    if (!buffer) return FALSE;
    HGLOBAL h = GlobalHandle(buffer);
    if (!h) return FALSE;
    GlobalUnlock(h);
    return GlobalFree(h) == 0;
}
