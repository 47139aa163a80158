// The installed fonts: the Fonts registry key and the family enumeration of
// the screen DC, both over the TrueType files of the Windows fonts folder,
// whose names, styles and weights FreeType reads.
#include "vnplat/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/printdc.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

using Face = vnplat::TrueTypeFace;
// Lists the TrueType faces of the fonts folder and answers registry, font lookup and enumeration
// calls from that list. ScanFonts gives callers their own copy of the faces, from a cache with its
// own lock that reads a file through FreeType when it is new or changed. Opening the Fonts key
// freezes the list as values under a fresh handle, which RegEnumValueW walks and RegCloseKey
// drops. EnumFontFamiliesW scans anew for the screen DC and passes printer DCs on. The open keys
// and the creation of the screen handle share a second lock, which is not held during a scan.
struct File {
    std::string name;  // without directory
    std::vector<Face> faces;
};

// Folds to upper case, whatever the name says. The result serves comparison only, so both sides
// must pass through here and it should not be shown.
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) c = vn::FoldUpper(c);
    return s;
}

bool IsTrueTypeFile(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ttf" || ext == ".ttc";
}

// A Windows-platform name of the face, preferring US English.
std::u16string SfntName(FT_Face face, FT_UShort id) {
    std::u16string best;
    bool english = false;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) || n.platform_id != TT_PLATFORM_MICROSOFT || n.name_id != id) continue;
        // The first name found stands until a US English one replaces it, and the first English
        // one then stays. With German, English and French records in that order, the English one
        // is returned.
        if (!best.empty() && (english || n.language_id != 0x409)) continue;
        std::u16string s;
        // Names of this platform are stored as big-endian 16-bit units: bytes 0x00 0x41 make the
        // letter A. An odd byte at the end is dropped.
        for (FT_UInt k = 0; k + 1 < n.string_len; k += 2)
            s += static_cast<char16_t>((n.string[k] << 8) | n.string[k + 1]);
        best = s;
        english = n.language_id == 0x409;
    }
    return best;
}

// The faces of one font file, as FreeType reads them.
std::vector<Face> ReadFaces(FT_Library lib, const std::string& path) {
    std::vector<Face> faces;
    // One until the first face is open and tells the real number: a plain file stays at 1, and a
    // collection of three goes through indices 0 to 2. A face that cannot be opened ends the loop,
    // and the faces before it are kept.
    FT_Long count = 1;
    for (FT_Long i = 0; i < count; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, path.c_str(), i, &face)) break;
        count = face->num_faces;
        Face info;
        info.index = i;
        info.family = SfntName(face, TT_NAME_ID_FONT_FAMILY);
        if (info.family.empty() && face->family_name) info.family = vn::FromUtf8(face->family_name);
        info.style = SfntName(face, TT_NAME_ID_FONT_SUBFAMILY);
        if (info.style.empty() && face->style_name) info.style = vn::FromUtf8(face->style_name);
        info.full = SfntName(face, TT_NAME_ID_FULL_NAME);
        if (info.full.empty()) info.full = info.family + u" " + info.style;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF, so its fields are used only
        // after that test. Without the table the weight is 700 for a face flagged bold and 400 for
        // others.
        info.weight = os2 && os2->version != 0xFFFF ? os2->usWeightClass
                                                   : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
        info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        for (FT_Int m = 0; m < face->num_charmaps; ++m)
            if (face->charmaps[m]->platform_id == TT_PLATFORM_MICROSOFT &&
                face->charmaps[m]->encoding_id == TT_MS_ID_SYMBOL_CS)
                info.charSet = SYMBOL_CHARSET;
        info.em = face->units_per_EM;
        info.pitchAndFamily = vnplat::TrueTypePitchAndFamily(os2, FT_IS_FIXED_WIDTH(face) != 0);
        info.ascender = face->ascender;
        // FreeType gives the descender as a negative number below the baseline. It is kept here as
        // a positive depth, so -434 becomes 434.
        info.descender = static_cast<LONG>(-face->descender);
        info.avgWidth = os2 && os2->version != 0xFFFF ? os2->xAvgCharWidth : 0;
        info.maxWidth = face->max_advance_width;
        faces.push_back(info);
        // The OS/2 table belongs to the face, so everything wanted from it has to be copied out
        // before this.
        FT_Done_Face(face);
    }
    return faces;
}

// A font file's faces as last read, with the size and write time they were
// read at.
struct ReadFile {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    std::vector<Face> faces;
};

// The fonts folder's TrueType files in name order with their faces. Every
// text line and enumeration asks, so a file is read again only when its
// size or write time has changed.
std::vector<File> ScanFonts() {
    // Guards the cache and is held while files are read, so threads asking at the same time do not
    // parse the same font twice.
    static std::mutex lock;
    static std::map<std::string, ReadFile> read;  // by path
    std::vector<File> files;
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = vn::FontsDir();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && IsTrueTypeFile(e.path().filename().string()))
            names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Sorting makes the order of enumeration, and the
    // first face that FindInstalledFace takes for an empty family, the same on each run.
    std::sort(names.begin(), names.end());
    std::lock_guard<std::mutex> g(lock);
    FT_Library lib = nullptr;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        std::error_code statError;
        const std::uintmax_t size = fs::file_size(path, statError);
        const fs::file_time_type written = fs::last_write_time(path, statError);
        if (statError) continue;
        ReadFile& r = read[path];
        // A file that yielded no faces is tried again on each scan, since an empty list cannot be
        // told from a new entry.
        if (r.faces.empty() || r.size != size || r.written != written) {
            // FreeType is started only when some file needs reading, so a scan answered from the
            // cache does not pay for it.
            if (!lib && FT_Init_FreeType(&lib)) return files;
            r = ReadFile{size, written, ReadFaces(lib, path)};
        }
        if (!r.faces.empty()) files.push_back(File{name, r.faces});
    }
    if (lib) FT_Done_FreeType(lib);
    return files;
}

struct Value {
    std::u16string name, data;
};

}  // namespace

// GDI's pitch-and-family byte of a TrueType face: 0x04 TrueType and 0x02
// vector always, 0x01 unless the face is fixed pitch (the post table's
// isFixedPitch or a monospaced PANOSE proportion), and the family nibble.
// Fixed-pitch faces are modern; otherwise the OS/2 family class decides
// (classes 1-7, the serif classes, roman; 8 sans serif swiss; 9 ornamental
// and 12 symbolic decorative; 10 script), and without a class the PANOSE
// family kind (2 text: roman, or swiss for the sans-serif styles 11-13;
// 3 script; 4 and 5 decorative). No OS/2 table leaves the nibble 0.
BYTE vnplat::TrueTypePitchAndFamily(const void* os2Table, bool fixedPitch) {
    const auto* os2 = static_cast<const TT_OS2*>(os2Table);
    // A PANOSE proportion of 9 makes the face fixed pitch even when the caller passed false, so
    // this has to come before the family is chosen.
    if (os2 && os2->version != 0xFFFF && os2->panose[3] == 9) fixedPitch = true;
    BYTE family = 0;
    if (fixedPitch) {
        family = 0x30;
    } else if (os2 && os2->version != 0xFFFF) {
        // The class is the high byte and the subclass the low one: 0x0805 is class 8. A
        // proportional face of that class ends as 0x20 with 0x04, 0x02 and 0x01, which is 0x27,
        // and a fixed-pitch one as 0x36.
        const int cls = (os2->sFamilyClass >> 8) & 0xFF;
        if (cls >= 1 && cls <= 7) family = 0x10;
        else if (cls == 8) family = 0x20;
        else if (cls == 9 || cls == 12) family = 0x50;
        else if (cls == 10) family = 0x40;
        else if (cls == 0) {
            const int kind = os2->panose[0];
            if (kind == 2) family = os2->panose[1] >= 11 && os2->panose[1] <= 13 ? 0x20 : 0x10;
            else if (kind == 3) family = 0x40;
            else if (kind == 4 || kind == 5) family = 0x50;
        }
    }
    return static_cast<BYTE>(family | 0x04 | 0x02 | (fixedPitch ? 0 : 0x01));
}

std::vector<vnplat::TrueTypeFace> vnplat::TrueTypeFaceMetrics() {
    std::vector<TrueTypeFace> faces;
    for (const File& f : ScanFonts()) faces.insert(faces.end(), f.faces.begin(), f.faces.end());
    return faces;
}

namespace {

std::mutex g_lock;
// Each open key owns the values as they were when it was opened, so indices stay steady while a
// caller enumerates, even if fonts come or go. Access needs g_lock.
std::map<HKEY, std::vector<Value>>& Keys() {
    static std::map<HKEY, std::vector<Value>> keys;
    return keys;
}
HDC g_screen = 0;

}  // namespace

namespace vn {

std::vector<InstalledFace> InstalledTrueTypeFaces() {
    std::vector<InstalledFace> out;
    const std::string dir = FontsDir();
    for (const File& f : ScanFonts())
        for (const Face& face : f.faces)
            out.push_back({dir + "/" + f.name, face.index, face.family, face.style, face.full, face.weight,
                           face.italic, face.charSet});
    return out;
}

bool FindInstalledFace(const std::u16string& family, LONG weight, bool italic, std::string* path, long* index) {
    const std::u16string wanted = Lower(family);
    const std::vector<InstalledFace> faces = InstalledTrueTypeFaces();
    const InstalledFace* best = nullptr;
    long bestScore = 0;
    for (const InstalledFace& face : faces) {
        if (!family.empty() && Lower(face.family) != wanted) continue;
        // Distance in weight, with 1000 added for the wrong slant, so among usual weights slant
        // decides first. For 700 upright, a 400 upright face scores 300 and beats a 700 italic at
        // 1000. On a tie the earlier face stays, as only a lower score replaces it.
        const long score = std::labs(static_cast<long>(face.weight) - weight) + (face.italic != italic ? 1000 : 0);
        if (!best || score < bestScore) {
            best = &face;
            bestScore = score;
        }
        if (family.empty()) break;  // the first face of the folder
    }
    if (!best) return false;
    if (path) *path = best->path;
    if (index) *index = best->index;
    return true;
}

}  // namespace vn

extern "C" {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = 0;
    if (key != HKEY_LOCAL_MACHINE || !subKey ||
        lstrcmpiW(subKey, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts") != 0)
        return ERROR_FILE_NOT_FOUND;
    std::vector<Value> values;
    for (const File& f : ScanFonts()) {
        Value v;
        // A collection is one value with its faces joined: full names A and B give "A & B
        // (TrueType)". The data is the file name without its folder.
        for (size_t i = 0; i < f.faces.size(); ++i) v.name += (i ? u" & " : u"") + f.faces[i].full;
        v.name += u" (TrueType)";
        v.data = vn::FromUtf8(f.name);
        values.push_back(v);
    }
    const HKEY h = VnNewHandleNumber();
    std::lock_guard<std::mutex> g(g_lock);
    Keys()[h] = std::move(values);
    *result = h;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataBytes) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Keys().find(key);
    if (it == Keys().end()) return ERROR_INVALID_HANDLE;
    if (index >= it->second.size()) return ERROR_NO_MORE_ITEMS;
    if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
    const Value& v = it->second[index];
    // Data is measured in bytes with the ending null: "arial.ttf" needs (9 + 1) * 2 = 20. The name
    // is measured in characters: "Arial (TrueType)" needs room for 17, and 16 is reported back
    // without the null.
    const DWORD bytes = static_cast<DWORD>((v.data.size() + 1) * sizeof(WCHAR));
    if (v.name.size() + 1 > *nameChars) return ERROR_MORE_DATA;
    if (data && dataBytes && bytes > *dataBytes) {
        *dataBytes = bytes;
        return ERROR_MORE_DATA;
    }
    // Both sizes have been checked by now, so a call that ends in ERROR_MORE_DATA has written no
    // part of the name or data and can be repeated with larger buffers.
    std::copy(v.name.begin(), v.name.end(), name);
    name[v.name.size()] = 0;
    *nameChars = static_cast<DWORD>(v.name.size());
    if (type) *type = REG_SZ;
    if (data && dataBytes) std::memcpy(data, v.data.c_str(), bytes);
    if (dataBytes) *dataBytes = bytes;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    std::lock_guard<std::mutex> g(g_lock);
    return Keys().erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

HDC GetDC(HANDLE window) {
    if (window) return 0;
    std::lock_guard<std::mutex> g(g_lock);
    // There is one screen DC for the whole process, made at the first request and kept. ReleaseDC
    // only says whether it was given that handle and frees nothing.
    if (!g_screen) g_screen = VnNewHandleNumber();
    return g_screen;
}

int ReleaseDC(HANDLE, HDC dc) { return dc && dc == g_screen ? 1 : 0; }

int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM data) {
    std::u16string printer;
    std::vector<BYTE> devmode;
    if (dc && dc != g_screen && vnplat::PrinterOfDC(dc, &printer, &devmode)) {
        if (!proc) return 0;
        return vnplat::EnumPrinterFamilies(printer.c_str(), devmode.empty() ? nullptr : devmode.data(), family, proc,
                                           data);
    }
    if (!dc || dc != g_screen || !proc || !family) return 0;
    const std::u16string wanted = Lower(family);
    // A family that matches no face returns 1, the same as a callback that lets the enumeration go
    // on; 0 means that it was stopped or refused.
    int last = 1;
    for (const File& f : ScanFonts())
        for (const Face& face : f.faces) {
            if (Lower(face.family) != wanted) continue;
            ENUMLOGFONTW elf{};
            NEWTEXTMETRICW tm{};
            elf.elfLogFont.lfWeight = face.weight;
            elf.elfLogFont.lfItalic = face.italic ? 255 : 0;
            elf.elfLogFont.lfCharSet = face.charSet;
            elf.elfLogFont.lfOutPrecision = 3;
            // Names are cut to the fixed arrays, with the ending null counted in the limit. A long
            // family name can therefore differ from the one that was matched in full above.
            lstrcpynW(elf.elfLogFont.lfFaceName, face.family.c_str(), LF_FACESIZE);
            lstrcpynW(elf.elfFullName, face.full.c_str(), LF_FULLFACESIZE);
            lstrcpynW(elf.elfStyle, face.style.c_str(), LF_FACESIZE);
            tm.tmWeight = face.weight;
            tm.tmItalic = elf.elfLogFont.lfItalic;
            tm.tmCharSet = face.charSet;
            tm.ntmSizeEM = face.em;
            // The callback runs on copies and with neither lock held, so it may call back into the
            // font functions. Its structures last only for the call.
            last = proc(&elf, &tm, TRUETYPE_FONTTYPE, data);
            if (!last) return 0;
        }
    return last;
}
}

