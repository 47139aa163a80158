// Lookups in the TrueType-substitution table and the downloaded-font table.
// Both tables come from printer data, so every row is read within itself.
#include "settings/prndata.h"
#include "vnplat/memory.h"

namespace {

// Length of the text in s[0..max): the position of its NUL, or max when
// there is none.
DWORD BoundedLen(LPCWSTR s, DWORD max) {
    DWORD n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// wcsncmp over at most n characters.
bool EqualN(LPCWSTR a, LPCWSTR b, DWORD n) {
    for (DWORD i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}

// _wtoi over s[0..len): leading blanks, a sign, decimal digits; the value
// saturates instead of overflowing.
int LeadingNumber(LPCWSTR s, DWORD len) {
    DWORD i = 0;
    while (i < len && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
    bool neg = false;
    if (i < len && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    long long v = 0;
    for (; i < len && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i] - u'0');
        if (v > 0x7FFFFFFF) v = 0x80000000LL;  // keeps growing bounded
    }
    if (neg) v = -v;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    if (v < -0x7FFFFFFF - 1) v = -0x7FFFFFFF - 1;
    return static_cast<int>(v);
}

template <typename T>
T* AllocLocked(DWORD count) {
    HGLOBAL h = GlobalAlloc(GHND, count * sizeof(T));
    if (!h) return nullptr;
    auto* p = static_cast<T*>(GlobalLock(h));
    if (!p) GlobalFree(h);
    return p;
}

// One item of a row's list: [begin, begin + len).
struct Item {
    LPWSTR begin;
    DWORD len;
};

// Calls visit(item) for each semicolon-separated item of [list, list + len),
// stopping when visit returns true. With `split`, each separator is
// replaced by a NUL as it is passed.
template <typename Visit>
bool ForEachItem(LPWSTR list, DWORD len, bool split, Visit visit) {
    DWORD start = 0;
    for (DWORD i = 0; i <= len; ++i) {
        if (i < len && list[i] != u';') continue;
        if (i < len && split) list[i] = 0;
        if (visit(Item{list + start, i - start})) return true;
        start = i + 1;
    }
    return false;
}

}  // namespace

LPCWSTR FindTrueTypeSubst(LPCWSTR table, DWORD size, LPCWSTR face) {
    if (!table || !face) return nullptr;
    const DWORD rows = size / kSubstRowBytes;
    for (DWORD r = 0; r < rows; ++r) {
        LPCWSTR row = table + static_cast<size_t>(r) * (kSubstRowBytes / 2);
        if (!row[0]) break;  // the end row
        LPCWSTR device = row + kSubstFaceChars;
        if (BoundedLen(device, kSubstFaceChars) == kSubstFaceChars) continue;  // no terminator: damaged
        if (EqualN(row, face, kSubstFaceChars)) return device;
    }
    return nullptr;
}

LPVOID FindDLFont(LPWSTR table, int mode, LPCWSTR face, int styleMask, DWORD size) {
    if (!table || !face || mode < 0 || mode > 3) return nullptr;
    const DWORD rows = size / kDLFontRowBytes;  // whole rows only
    WCHAR nameBuf[kDLFontFaceChars];
    for (DWORD r = 0; r < rows; ++r) {
        LPWSTR row = table + static_cast<size_t>(r) * kDLFontRowChars;
        const DWORD len = BoundedLen(row, kDLFontRowChars);
        if (len == kDLFontRowChars) continue;  // no terminator: damaged
        DWORD colon = len;
        for (DWORD i = len; i-- > 0;) {
            if (row[i] == u':') {
                colon = i;
                break;
            }
        }
        if (colon == len || colon >= kDLFontFaceChars) continue;
        for (DWORD i = 0; i < colon; ++i) nameBuf[i] = row[i];
        nameBuf[colon] = 0;
        if (!EqualN(nameBuf, face, kDLFontFaceChars)) continue;  // the whole face, exactly

        LPWSTR list = row + colon + 1;
        const DWORD listLen = len - colon - 1;
        switch (mode) {
            case 0: return row;
            case 1: return list;
            case 2: {
                BYTE styles = 0;
                ForEachItem(list, listLen, false, [&](const Item& it) {
                    styles |= static_cast<BYTE>(LeadingNumber(it.begin, it.len));
                    return false;
                });
                BYTE* out = AllocLocked<BYTE>(1);
                if (out) out[0] = styles;
                return out;
            }
            default: {
                LPWSTR out = nullptr;
                ForEachItem(list, listLen, true, [&](const Item& it) {
                    const BYTE styles = static_cast<BYTE>(LeadingNumber(it.begin, it.len));
                    // The suffix starts at the item's third character; an
                    // item without one names no font.
                    if (!(styles & styleMask) || it.len < 3) return false;
                    out = AllocLocked<WCHAR>(kDLFontFaceChars);
                    if (!out) return true;
                    DWORD n = 0;
                    for (DWORD i = 0; i < colon && n < kDLFontFaceChars - 1; ++i) out[n++] = nameBuf[i];
                    if (n < kDLFontFaceChars - 1) out[n++] = u' ';
                    for (DWORD i = 2; i < it.len && n < kDLFontFaceChars - 1; ++i) out[n++] = it.begin[i];
                    out[n] = 0;
                    return true;
                });
                return out;  // a matched face without a matching item ends the lookup
            }
        }
    }
    return nullptr;
}
