// TrueType files as bytes: the offset table and table directory of one font
// (alone or inside a collection), the tables' byte ranges, the full names
// of the "name" table, the format-4 character map and the glyph ranges of
// "loca". Every count, offset and length read from the file is checked
// against the file before it is used, so a broken font is refused, never
// read past its end. The job library's watermark font and the graphics
// library's soft fonts both read fonts through this.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "vnplat/types.h"

namespace vn::ttf {

// A 4-character table tag as the big-endian 32-bit number it is stored as.
constexpr DWORD Tag(const char (&t)[5]) {
    return (static_cast<DWORD>(static_cast<BYTE>(t[0])) << 24) | (static_cast<DWORD>(static_cast<BYTE>(t[1])) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(t[2])) << 8) | static_cast<DWORD>(static_cast<BYTE>(t[3]));
}

// Big-endian values at a position known to be inside the bytes.
inline WORD Be16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
inline DWORD Be32(const BYTE* p) {
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) |
           static_cast<DWORD>(p[3]);
}
inline void PutBe16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}
inline void PutBe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}

// One directory entry: its 16 stored bytes and their values.
struct TableEntry {
    BYTE raw[16];
    DWORD tag;
    DWORD checksum;
    DWORD offset;  // from the start of the file
    DWORD length;
};

// One font of a file. The bytes stay the caller's and must outlive it.
struct FontFile {
    const BYTE* data = nullptr;
    size_t size = 0;
    DWORD base = 0;          // where the font's offset table starts
    BYTE offsetTable[12] = {};
    std::vector<TableEntry> directory;  // in the file's order

    // The entry of a tag, or null.
    const TableEntry* Find(DWORD tag) const;
    // The bytes of a table, or null when absent (every entry lies inside
    // the file once parsed).
    const BYTE* TableData(const TableEntry* e) const { return e ? data + e->offset : nullptr; }
};

// The directory entries a soft-font download reads, null when absent.
struct DownloadTables {
    const TableEntry* cmap = nullptr;
    const TableEntry* cvt = nullptr;
    const TableEntry* fpgm = nullptr;
    const TableEntry* glyf = nullptr;
    const TableEntry* head = nullptr;
    const TableEntry* hhea = nullptr;
    const TableEntry* hmtx = nullptr;
    const TableEntry* loca = nullptr;
    const TableEntry* maxp = nullptr;
    const TableEntry* name = nullptr;
    const TableEntry* prep = nullptr;
    const TableEntry* os2 = nullptr;
};
// Fills the entries from a font's directory; the first entry of a tag wins.
// With cvtByPrefix, "cvt" is known by its first three characters only.
void FindDownloadTables(const FontFile& font, bool cvtByPrefix, DownloadTables* tables);

// Fonts in a file larger than this are refused.
constexpr size_t MAX_FONT_FILE = 64u << 20;

// Whether the bytes start a collection ("ttcf").
bool IsCollection(const BYTE* data, size_t size);
// The offsets of a collection's fonts; false when the header or its offset
// list does not fit the file, or it has no font.
bool CollectionOffsets(const BYTE* data, size_t size, std::vector<DWORD>* offsets);
// Reads the offset table at `base` and the directory after it. False when
// either does not fit the file or any table lies (partly) outside it.
bool ParseFont(const BYTE* data, size_t size, DWORD base, FontFile* font);

// Whether the font's "name" table has a full name (platform 3, name 4) of
// exactly the face's length equal to it, without regard to case. A broken
// name table holds no name.
bool HasFullName(const FontFile& font, const std::u16string& face);

// The format-4 map of a (platform 3) encoding: segment arrays in host order
// and the glyph index array as stored.
struct GlyphMap {
    WORD platform = 0;
    WORD encoding = 0;
    WORD format = 0;
    WORD segCount = 0;
    std::vector<WORD> startCode, endCode, idDelta, idRangeOffset;
    std::vector<BYTE> glyphIdArray;  // big-endian
};
// The first encoding record of platform 3 whose encoding is one of `encodings`
// and whose subtable has format 4. False (map left empty) when "cmap" is
// missing or broken, no record qualifies or its subtable does not fit.
bool BuildGlyphMap(const FontFile& font, std::initializer_list<WORD> encodings, GlyphMap* map);
// The glyph of a character through a format-4 map; 0 when no segment holds
// it, the map is empty or a glyph index array entry lies outside the array.
WORD MapCharacter(const GlyphMap& map, WORD character);

// The byte range of a glyph in "glyf" (offset from the table start) from
// "loca" in the given format (0 short, 1 long). False when the glyph is
// beyond "loca", its offsets are out of order or outside "glyf".
bool GlyphRange(const FontFile& font, DWORD glyph, SHORT indexToLocFormat, DWORD* offset, DWORD* length);

// Composite glyphs are read this many levels deep at most (the glyph
// itself is level 0); real fonts nest two or three.
constexpr int MAX_COMPOSITE_DEPTH = 16;

// The parts of a glyph at every depth, for a printer that must hold each
// part before it can draw the glyph: each part once, after the parts it is
// itself made of; none for a simple or empty glyph. A part for which
// `held` answers true is on the printer already, with its own parts, and is
// neither listed nor read. A part whose data "loca" does not give is listed
// but not read (sending it fails). False (the list then means nothing) when
// a composite's records run past its data, parts nest deeper than
// MAX_COMPOSITE_DEPTH, or a glyph is a part of itself at any depth.
bool CompositeParts(const FontFile& font, SHORT indexToLocFormat, WORD glyph, const std::function<bool(WORD)>& held,
                    std::vector<WORD>* parts);

}  // namespace vn::ttf
