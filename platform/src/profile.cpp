// Private-profile (INI) files over real text files.
#include "vnplat/profile.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"

namespace {

// Reads and edits INI files in the manner of the Win32 private-profile calls. A call loads the
// whole file into a list of lines and finds sections and keys by scanning it, so nothing is cached
// between calls. Reads copy their result into the caller's buffer and cut it to fit. Writes become
// one or more edits that are checked, applied to the lines in memory and saved with a single file
// write; lines that no edit touches keep their text, comments included.
constexpr size_t kMaxIniBytes = 16u << 20;

using U16 = std::u16string;

struct IniFile {
    std::string path;
    // Remembers the encoding found on load, so that Save writes the same one; a new file is ANSI.
    bool utf16 = false;
    std::vector<U16> lines;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

U16 Trim(const U16& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool EqualNoCase(const U16& a, const U16& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

std::string ResolvePath(LPCWSTR file) {
    std::string p = vnplat::NativePath(file);
    // A bare file name belongs to the Windows folder, as in Win32.
    if (p.find('/') == std::string::npos) p = vn::WindowsDir() + "/" + p;
    return p;
}

// A missing file reads as empty; an unreadable or oversized one fails.
bool Load(LPCWSTR file, IniFile& ini) {
    ini.path = ResolvePath(file);
    if (!vnplat::SettleStoreCommit()) return false;
    if (!vn::FileExists(ini.path)) return true;
    std::vector<BYTE> bytes;
    if (!vn::ReadFileBounded(ini.path, kMaxIniBytes, bytes)) return false;
    U16 text;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        ini.utf16 = true;
        // The two bytes of the mark are skipped and an odd last byte is dropped: 7 bytes give (7 -
        // 2) / 2 = 2 characters.
        size_t n = (bytes.size() - 2) / 2;
        text.resize(n);
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    } else {
        text = vn::FromAnsi(std::string(bytes.begin(), bytes.end()));
    }
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            U16 line = text.substr(start, i - start);
            if (!line.empty() && line.back() == u'\r') line.pop_back();
            // Text that ends in a line break would otherwise gain an empty last line, and each
            // save would write it out as one more blank line.
            if (i < text.size() || !line.empty()) ini.lines.push_back(line);
            start = i + 1;
        }
    }
    return true;
}

bool Save(const IniFile& ini) {
    U16 text;
    for (const U16& l : ini.lines) {
        text += l;
        // Each line ends in CR LF, also where the loaded file had a bare LF.
        text += u"\r\n";
    }
    std::string bytes;
    if (ini.utf16) {
        bytes.reserve(2 + text.size() * 2);
        bytes += '\xFF';
        bytes += '\xFE';
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
    } else {
        bytes = vn::ToAnsi(text);
    }
    size_t slash = ini.path.rfind('/');
    if (slash != std::string::npos) vn::MakeDirs(ini.path.substr(0, slash));
    return vn::WriteFileAtomic(ini.path, bytes.data(), bytes.size());
}

std::optional<U16> SectionName(const U16& line) {
    U16 t = Trim(line);
    if (t.size() < 2 || t[0] != u'[') return std::nullopt;
    size_t close = t.find(u']');
    if (close == U16::npos) return std::nullopt;
    // Text after the bracket is ignored: "[ Fonts ] x" gives "Fonts".
    return Trim(t.substr(1, close - 1));
}

bool SplitKey(const U16& line, U16& key, U16& value) {
    U16 t = Trim(line);
    if (t.empty() || t[0] == u';' || t[0] == u'[') return false;
    // The first "=" splits, so "a = b = c" is key "a" with value "b = c".
    size_t eq = t.find(u'=');
    if (eq == U16::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// [first, last) of the section's body lines; header index or npos.
struct Range {
    size_t header = U16::npos;
    size_t begin = 0;
    size_t end = 0;
};

Range FindSection(const IniFile& ini, const U16& name) {
    Range r;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        auto s = SectionName(ini.lines[i]);
        if (!s) continue;
        // The next header, whatever its name, ends the body. With the lines "[a]", "x=1", "" and
        // "[b]", section a has header 0, begin 1 and end 3. Of sections with equal names only the
        // first is found.
        if (r.header != U16::npos) {
            r.end = i;
            return r;
        }
        if (EqualNoCase(*s, name)) {
            r.header = i;
            r.begin = i + 1;
        }
    }
    if (r.header != U16::npos) r.end = ini.lines.size();
    return r;
}

U16 StripQuotes(const U16& v) {
    if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\'')))
        return v.substr(1, v.size() - 2);
    return v;
}

DWORD CopyString(const U16& s, LPWSTR out, DWORD size) {
    // size must be at least 1, or size - 1 below wraps round; the callers see to that.
    if (s.size() + 1 <= size) {
        std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
        out[s.size()] = 0;
        return static_cast<DWORD>(s.size());
    }
    std::memcpy(out, s.data(), (size - 1) * sizeof(WCHAR));
    out[size - 1] = 0;
    return size - 1;
}

// Double-NUL list of items; truncated lists end in two NULs and give size - 2.
DWORD CopyList(const std::vector<U16>& items, LPWSTR out, DWORD size) {
    size_t chars = 0;
    for (const U16& i : items) chars += i.size() + 1;
    U16 all;
    all.reserve(chars);
    for (const U16& i : items) {
        all += i;
        all += u'\0';
    }
    // "ab" and "c" make 5 characters with their NULs. Size 6 takes them and the closing NUL and
    // returns 5; size 5 keeps 3, adds two NULs and returns 3.
    if (all.size() + 1 <= size) {
        std::memcpy(out, all.data(), all.size() * sizeof(WCHAR));
        out[all.size()] = 0;
        if (all.empty() && size >= 2) out[1] = 0;
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, all.data(), (size - 2) * sizeof(WCHAR));
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
}

// A line break in a key or value, or in a key an "=" or a leading "[" or
// ";", would make the written line read back as something else.
bool HasLineBreak(LPCWSTR s) {
    for (; s && *s; ++s)
        if (*s == u'\r' || *s == u'\n') return true;
    return false;
}
bool UnwritableKey(LPCWSTR key) {
    if (HasLineBreak(key)) return true;
    // Trimmed, as SplitKey would see it; "[" and ";" matter only in front, "=" anywhere.
    const U16 t = Trim(U16(key));
    return !t.empty() && (t[0] == u'[' || t[0] == u';' || t.find(u'=') != U16::npos);
}

// WritePrivateProfileStringW's change in memory; false when there is
// nothing to change.
bool ApplyKeyEdit(IniFile& ini, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    Range r = FindSection(ini, section);
    if (!key) {
        if (r.header == U16::npos) return false;
        // Without a key the whole section goes, header and body, up to the next header.
        ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(r.header),
                        ini.lines.begin() + static_cast<ptrdiff_t>(r.end));
        return true;
    }
    size_t found = U16::npos;
    if (r.header != U16::npos)
        for (size_t i = r.begin; i < r.end; ++i) {
            U16 k, v;
            if (SplitKey(ini.lines[i], k, v) && EqualNoCase(k, key)) {
                found = i;
                break;
            }
        }
    if (!value) {
        if (found == U16::npos) return false;
        ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(found));
        return true;
    }
    U16 line = U16(key) + u"=" + U16(value);
    if (found != U16::npos) {
        ini.lines[found] = line;
    } else if (r.header != U16::npos) {
        size_t at = r.end;
        while (at > r.begin && Trim(ini.lines[at - 1]).empty()) --at;
        ini.lines.insert(ini.lines.begin() + static_cast<ptrdiff_t>(at), line);
    } else {
        ini.lines.push_back(u"[" + U16(section) + u"]");
        ini.lines.push_back(line);
    }
    return true;
}

// WritePrivateProfileSectionW's change in memory.
bool ApplySectionEdit(IniFile& ini, LPCWSTR section, LPCWSTR lines) {
    std::vector<U16> body;
    // The list is a run of NUL-ended strings closed by an empty one; NULL gives an empty body and,
    // below, means removal.
    for (LPCWSTR p = lines; p && *p; p += lstrlenW(p) + 1) body.emplace_back(p);
    Range r = FindSection(ini, section);
    if (r.header == U16::npos) {
        if (!lines) return false;
        ini.lines.push_back(u"[" + U16(section) + u"]");
        ini.lines.insert(ini.lines.end(), body.begin(), body.end());
    } else if (!lines) {
        ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(r.header),
                        ini.lines.begin() + static_cast<ptrdiff_t>(r.end));
    } else {
        // The header stays, so an empty list leaves a section without lines. After the erase,
        // r.begin is still the right place to insert, directly below the header.
        ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(r.begin),
                        ini.lines.begin() + static_cast<ptrdiff_t>(r.end));
        ini.lines.insert(ini.lines.begin() + static_cast<ptrdiff_t>(r.begin), body.begin(), body.end());
    }
    return true;
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR deflt, LPWSTR out, DWORD size, LPCWSTR file) {
    if (!out || size == 0) return 0;
    IniFile ini;
    // A failed load isn't reported: ini stays without lines, so the lookup ends in the default or
    // an empty list.
    if (file && *file) Load(file, ini);
    if (!section) {
        std::vector<U16> names;
        for (const U16& l : ini.lines)
            if (auto s = SectionName(l)) names.push_back(*s);
        return CopyList(names, out, size);
    }
    Range r = FindSection(ini, section);
    if (!key) {
        std::vector<U16> keys;
        if (r.header != U16::npos)
            for (size_t i = r.begin; i < r.end; ++i) {
                U16 k, v;
                if (SplitKey(ini.lines[i], k, v)) keys.push_back(k);
            }
        return CopyList(keys, out, size);
    }
    if (r.header != U16::npos) {
        for (size_t i = r.begin; i < r.end; ++i) {
            U16 k, v;
            // A key with an empty value counts as found and gives an empty string, not the
            // default.
            if (SplitKey(ini.lines[i], k, v) && EqualNoCase(k, key)) return CopyString(StripQuotes(v), out, size);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Blanks are trimmed from the default too, but its quotes stay.
    return CopyString(Trim(deflt ? U16(deflt) : U16()), out, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT deflt, LPCWSTR file) {
    WCHAR buf[64];
    // Control characters that Trim leaves alone; getting them back means that the key is missing,
    // which tells it from a key whose value is 0.
    WCHAR marker[] = u"\x01\x02";
    GetPrivateProfileStringW(section, key, marker, buf, 64, file);
    if (lstrcmpW(buf, marker) == 0) return static_cast<UINT>(deflt);
    std::string a = vn::ToAnsi(buf);
    // Goes through a signed 32-bit value, so -1 comes back as 0xFFFFFFFF.
    return static_cast<UINT>(static_cast<int32_t>(vn::ParseLong(a.c_str())));
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file) {
    if (!out || size == 0) return 0;
    IniFile ini;
    if (file && *file) Load(file, ini);
    std::vector<U16> items;
    Range r = section ? FindSection(ini, section) : Range{};
    if (r.header != U16::npos)
        for (size_t i = r.begin; i < r.end; ++i) {
            U16 t = Trim(ini.lines[i]);
            if (t.empty() || t[0] == u';') continue;
            U16 k, v;
            // "a = 1" is listed as "a=1", quotes are kept, and a line without "=" is passed on
            // trimmed.
            items.push_back(SplitKey(t, k, v) ? k + u"=" + v : t);
        }
    return CopyList(items, out, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    const VNPROFILEEDIT edit{section, key, value, FALSE};
    return VnWritePrivateProfileEditsW(&edit, 1, file);
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR file) {
    const VNPROFILEEDIT edit{section, nullptr, lines, TRUE};
    return VnWritePrivateProfileEditsW(&edit, 1, file);
}

BOOL VnWritePrivateProfileEditsW(const VNPROFILEEDIT* edits, DWORD count, LPCWSTR file) {
    if (!file || !*file || (count && !edits)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Checks all edits before loading, so one bad edit keeps the others from reaching the file.
    for (DWORD i = 0; i < count; ++i) {
        const VNPROFILEEDIT& e = edits[i];
        if (!e.section || (!e.wholeSection && (HasLineBreak(e.section) || (e.key && UnwritableKey(e.key)) ||
                                               HasLineBreak(e.value)))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    IniFile ini;
    // Going on after a failed load would save a file that holds nothing but the edits.
    if (!Load(file, ini)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool changed = false;
    for (DWORD i = 0; i < count; ++i) {
        const VNPROFILEEDIT& e = edits[i];
        // Edits run in order, each on the result of those before it; |= doesn't short-circuit, so
        // an earlier change never skips a later edit.
        changed |= e.wholeSection ? ApplySectionEdit(ini, e.section, e.value) : ApplyKeyEdit(ini, e.section, e.key, e.value);
    }
    // Edits that leave the file as it reads change nothing, except in a
    // store commit (see VnInStoreCommit).
    if (!changed && !VnInStoreCommit()) return TRUE;
    if (!Save(ini)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"

