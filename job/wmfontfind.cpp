// Finding the watermark face's font file: the style the face enumeration
// reports for the watermark's weight and italic byte, then the Fonts
// registry key by value name, by the files' own name tables, and Arial as
// the last resort.
#include <cstring>

#include "job/wmfont.h"
#include "vnplat/files.h"
#include "vnplat/fonts.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/strings.h"

namespace vn::job {
namespace {

// Turns a watermark's face, weight and italic byte into a font file path and, inside a collection,
// an offset. PCLGetWmarkNameFromRegistry drives the search: the enumeration callback fills the
// lookup, whose full name is then matched in up to three registry walks, each run only when the
// one before took nothing. The second walk opens files and reads their name tables; the others
// compare value names and compose a path. Nothing is kept between calls: results leave through the
// path, the lookup and, for Arial, the watermark's own face.
constexpr WCHAR kFontsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr DWORD kValueNameChars = 128;
constexpr DWORD kValueDataBytes = 128;

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// Walks the Fonts key's values with the fixed name and data buffers until
// `take` returns true; values whose name or data do not fit are passed over.
template <typename Take>
bool EnumerateFonts(Take take) {
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFontsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool taken = false;
    for (DWORD i = 0; !taken; ++i) {
        WCHAR name[kValueNameChars];
        WCHAR data[kValueDataBytes / sizeof(WCHAR)];
        DWORD nameChars = kValueNameChars, dataBytes = kValueDataBytes, type = 0;
        const LSTATUS rc = RegEnumValueW(key, i, name, &nameChars, nullptr, &type,
                                         reinterpret_cast<LPBYTE>(data), &dataBytes);
        // The loop's increment still runs here, so an oversized value costs one index and does not
        // end the walk.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        data[kValueDataBytes / sizeof(WCHAR) - 1] = 0;
        // Registry strings may come without a terminator: 20 bytes put one at data[10], while a
        // full 128 bytes rely on the last element cleared above.
        if (dataBytes / sizeof(WCHAR) < kValueDataBytes / sizeof(WCHAR)) data[dataBytes / sizeof(WCHAR)] = 0;
        taken = take(name, data);
    }
    RegCloseKey(key);
    return taken;
}

// Reads a whole font file through its handle, bounded.
bool ReadWhole(HANDLE file, std::vector<BYTE>* bytes) {
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE || high || size > vn::ttf::MAX_FONT_FILE) return false;
    bytes->resize(size);
    DWORD read = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    // ReadFile may succeed with fewer bytes than asked, so the count must match too; an empty file
    // passes with no bytes.
    return size == 0 || (ReadFile(file, bytes->data(), size, &read, nullptr) && read == size);
}

}  // namespace

int TTF_Extension(LPCWSTR path) {
    const int n = path ? lstrlenW(path) : 0;
    if (n < 4) return 0;
    if (lstrcmpiW(path + n - 4, u".ttf") == 0) return 1;
    if (lstrcmpiW(path + n - 4, u".ttc") == 0) return 2;
    return 0;
}

BOOL TTF_CreateLongName(LPCWSTR name, LPWSTR path) {
    if (!name || !path) return FALSE;
    path[0] = 0;
    bool separator = false;
    for (LPCWSTR p = name; *p; ++p) separator = separator || IsSeparator(*p);
    const int n = lstrlenW(name);
    if (separator) {
        if (n >= WM_PATH_CHARS) return FALSE;
        lstrcpyW(path, name);
        return TRUE;
    }
    WCHAR dir[WM_PATH_CHARS];
    const UINT d = GetWindowsDirectoryW(dir, WM_PATH_CHARS);
    static const WCHAR kFonts[] = u"/fonts/";
    // A path that does not fit is passed over, never cut.
    if (d == 0 || d >= WM_PATH_CHARS || d + 7 + static_cast<UINT>(n) >= WM_PATH_CHARS) return FALSE;
    lstrcpyW(path, dir);
    lstrcatW(path, kFonts);
    lstrcatW(path, name);
    return TRUE;
}

HANDLE TTF_Open(LPCWSTR name, LPWSTR path) {
    if (!TTF_CreateLongName(name, path)) return 0;
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    // Failure becomes 0, so callers test the handle with a plain "!"; an open handle is theirs to
    // close.
    return f == INVALID_HANDLE_VALUE ? 0 : f;
}

BOOL TTF_ExtractName(const std::vector<BYTE>& file, DWORD offset, LPCWSTR face) {
    vn::ttf::FontFile font;
    if (!face || !vn::ttf::ParseFont(file.data(), file.size(), offset, &font)) return FALSE;
    return vn::ttf::HasFullName(font, face);
}

BOOL TTF_CheckFaceName(HANDLE file, LPCWSTR face, DWORD* offset) {
    std::vector<BYTE> bytes;
    if (!file || !face || !ReadWhole(file, &bytes)) return FALSE;
    if (vn::ttf::IsCollection(bytes.data(), bytes.size())) {
        std::vector<DWORD> offsets;
        if (!vn::ttf::CollectionOffsets(bytes.data(), bytes.size(), &offsets)) return FALSE;
        // The first matching font wins, and the caller's offset is written only on a match.
        for (DWORD at : offsets)
            if (TTF_ExtractName(bytes, at, face)) {
                if (offset) *offset = at;
                return TRUE;
            }
        return FALSE;
    }
    if (!TTF_ExtractName(bytes, 0, face)) return FALSE;
    if (offset) *offset = 0;
    return TRUE;
}

int lpfnWMFontFaceEnumerator(const ENUMLOGFONTW* font, const NEWTEXTMETRICW*, DWORD, LPARAM data) {
    auto* lookup = reinterpret_cast<FaceLookup*>(data);
    if (!font || !lookup) return 0;
    // Returning 1 asks for the next style, 0 ends the enumeration. Without a match, found stays 0
    // and the names stay empty.
    if (font->elfLogFont.lfWeight != lookup->weight || font->elfLogFont.lfItalic != lookup->italic) return 1;
    lookup->found = 1;
    lookup->charSet = font->elfLogFont.lfCharSet;
    lstrcpynW(lookup->fullName, font->elfFullName, 64);
    lstrcpynW(lookup->styleName, font->elfStyle, 32);
    return 0;
}

LONG PCLGetWmarkNameFromRegistry(_UMPDDATA*, LPWSTR path, WatermarkInfo* wm, FaceLookup* lookup) {
    if (!path || !wm || !lookup) return 0;
    path[0] = 0;
    *lookup = FaceLookup{};
    // Marlett skips the enumeration, so the lookup stays all zero.
    if (lstrcmpiW(wm->face, u"Marlett") == 0) return TTF_CreateLongName(u"Marlett.ttf", path) ? 1 : 0;

    lookup->weight = wm->weight;
    lookup->italic = wm->italic;
    if (HDC screen = GetDC(0)) {
        EnumFontFamiliesW(screen, wm->face, lpfnWMFontFaceEnumerator, reinterpret_cast<LPARAM>(lookup));
        ReleaseDC(0, screen);
    }
    // Face "Arial" at weight 700 may be reported as "Arial Bold", giving the value name "Arial
    // Bold (TrueType)"; without a matching style the face itself is searched for.
    const std::u16string name = lookup->found ? lookup->fullName : wm->face;
    const std::u16string valueName = name + u" (TrueType)";

    // By the value's name.
    if (EnumerateFonts([&](LPCWSTR value, LPCWSTR file) {
            return lstrcmpiW(value, valueName.c_str()) == 0 && TTF_CreateLongName(file, path);
        }))
        return 1;
    // By the name tables of the files.
    if (EnumerateFonts([&](LPCWSTR, LPCWSTR file) {
            if (!TTF_Extension(file)) return false;
            // Each file tried overwrites this buffer, so the caller's path changes only once a
            // name table matches.
            WCHAR candidate[WM_PATH_CHARS];
            HANDLE f = TTF_Open(file, candidate);
            if (!f) return false;
            DWORD offset = 0;
            const bool match = TTF_CheckFaceName(f, name.c_str(), &offset);
            CloseHandle(f);
            if (!match) return false;
            lstrcpyW(path, candidate);
            lookup->collectionOffset = offset;
            return true;
        }))
        return 1;
    // Arial, which the face then becomes.
    if (EnumerateFonts([&](LPCWSTR value, LPCWSTR file) {
            return lstrcmpiW(value, u"Arial (TrueType)") == 0 && TTF_CreateLongName(file, path);
        })) {
        // Only the face changes: weight, italic byte and the lookup's names still describe the
        // style first asked for.
        lstrcpynW(wm->face, u"Arial", WM_FACE_CHARS + 1);
        return 1;
    }
    path[0] = 0;
    return 0;
}

}  // namespace vn::job
