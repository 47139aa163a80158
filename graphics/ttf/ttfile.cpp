// TrueType files as bytes: directory, names, character map and glyph
// ranges, each read checked against the file.
#include "graphics/ttf/ttfile.h"

#include <unordered_set>

#include "vnplat/files.h"
#include "vnplat/strings.h"

namespace vn::ttf {

// Everything here rests on one validated directory: ParseFont records where each table lies, and
// the later functions look a table up by tag and read inside its range. For a collection,
// CollectionOffsets gives the bases to pass to ParseFont one at a time. Characters go through
// BuildGlyphMap and then MapCharacter; glyph data goes through GlyphRange, which CompositeParts
// uses for each glyph it walks. The entries handed out point into the FontFile's directory, and
// the table bytes stay the caller's, so both must stay alive and unchanged while in use.
const TableEntry* FontFile::Find(DWORD tag) const {
    for (const TableEntry& e : directory)
        if (e.tag == tag) return &e;
    return nullptr;
}

bool IsCollection(const BYTE* data, size_t size) {
    return data && size >= 4 && Be32(data) == Tag("ttcf");
}

bool CollectionOffsets(const BYTE* data, size_t size, std::vector<DWORD>* offsets) {
    offsets->clear();
    if (!IsCollection(data, size) || size < 12) return false;
    const DWORD count = Be32(data + 8);
    // Dividing the room that is left avoids the 32-bit overflow that 4 * count could cause: a
    // 20-byte file leaves 8 bytes, so at most 2 fonts. The offsets themselves are not checked
    // here; ParseFont refuses a base that does not fit.
    if (count == 0 || count > (size - 12) / 4) return false;
    offsets->reserve(count);
    for (DWORD i = 0; i < count; ++i) offsets->push_back(Be32(data + 12 + 4 * static_cast<size_t>(i)));
    return true;
}

bool ParseFont(const BYTE* data, size_t size, DWORD base, FontFile* font) {
    *font = FontFile{};
    // The order matters: base must be known to lie within size before size - base is formed, or
    // the unsigned difference would wrap.
    if (!data || size > MAX_FONT_FILE || base > size || size - base < 12) return false;
    ByteReader r(data, size);
    r.Seek(base);
    r.Read(font->offsetTable, 12);
    const WORD count = Be16(font->offsetTable + 4);
    if (static_cast<size_t>(count) * 16 > r.Remaining()) return false;
    font->directory.resize(count);
    for (TableEntry& e : font->directory) {
        r.Read(e.raw, 16);
        e.tag = Be32(e.raw);
        e.checksum = Be32(e.raw + 4);
        e.offset = Be32(e.raw + 8);
        e.length = Be32(e.raw + 12);
        // The offset is tested first so that the subtraction cannot wrap, and offset + length is
        // never summed in 32 bits. An empty table right at the end of the file passes.
        if (e.offset > size || e.length > size - e.offset) {
            *font = FontFile{};
            return false;
        }
    }
    // Stored only once every entry has passed, since TableData adds an entry's offset to this
    // pointer without another check.
    font->data = data;
    font->size = size;
    font->base = base;
    return true;
}

bool HasFullName(const FontFile& font, const std::u16string& face) {
    const TableEntry* e = font.Find(Tag("name"));
    if (!e || face.empty()) return false;
    ByteReader r(font.TableData(e), e->length);
    WORD format = 0, count = 0, stringOffset = 0;
    if (!r.U16BE(format) || !r.U16BE(count) || !r.U16BE(stringOffset)) return false;
    if (static_cast<size_t>(count) * 12 > r.Remaining()) return false;
    for (WORD i = 0; i < count; ++i) {
        WORD platform = 0, encoding = 0, language = 0, nameId = 0, length = 0, offset = 0;
        r.U16BE(platform);
        r.U16BE(encoding);
        r.U16BE(language);
        r.U16BE(nameId);
        r.U16BE(length);
        r.U16BE(offset);
        // The record's length counts bytes while the face counts 16-bit units, so a five-letter
        // face needs a length of 10. The match also lets the loop below index both sides with k.
        if (platform != 3 || nameId != 4 || length != 2 * face.size()) continue;
        // Two 16-bit offsets can add up to 131070, so the sum is taken in size_t. A record that
        // points outside the table is skipped and the search goes on.
        const size_t at = static_cast<size_t>(stringOffset) + offset;
        if (at > e->length || length > e->length - at) continue;
        const BYTE* s = font.TableData(e) + at;
        bool same = true;
        for (size_t k = 0; k < face.size() && same; ++k)
            same = vn::FoldUpper(static_cast<WCHAR>(Be16(s + 2 * k))) == vn::FoldUpper(face[k]);
        if (same) return true;
    }
    return false;
}

bool BuildGlyphMap(const FontFile& font, std::initializer_list<WORD> encodings, GlyphMap* map) {
    *map = GlyphMap{};
    const TableEntry* e = font.Find(Tag("cmap"));
    if (!e) return false;
    const BYTE* table = font.TableData(e);
    ByteReader r(table, e->length);
    WORD version = 0, records = 0;
    if (!r.U16BE(version) || !r.U16BE(records)) return false;
    if (static_cast<size_t>(records) * 8 > r.Remaining()) return false;
    for (WORD i = 0; i < records; ++i) {
        WORD platform = 0, encoding = 0;
        DWORD offset = 0;
        r.U16BE(platform);
        r.U16BE(encoding);
        r.U32BE(offset);
        bool wanted = false;
        for (WORD w : encodings) wanted = wanted || w == encoding;
        if (platform != 3 || !wanted) continue;
        // The subtable: format, length, language, segCountX2, three search
        // words, then the arrays.
        if (offset > e->length || e->length - offset < 14) return false;
        ByteReader s(table + offset, e->length - offset);
        WORD format = 0, length = 0, language = 0, segCountX2 = 0;
        s.U16BE(format);
        s.U16BE(length);
        s.U16BE(language);
        s.U16BE(segCountX2);
        if (format != 4) return false;
        // A length that runs past the table is cut to what is there. The reader is then rebuilt so
        // that the arrays end with the subtable, not with the table.
        if (length > e->length - offset) length = static_cast<WORD>(e->length - offset);
        s = ByteReader(table + offset, length);
        const WORD segCount = segCountX2 / 2;
        // After the 14 fixed bytes come four arrays of segCount words and a 2-byte pad, so 3
        // segments need 26 bytes. This one test covers all reads in the loop below.
        if (segCount == 0 || !s.Seek(14) || static_cast<size_t>(segCount) * 8 + 2 > s.Remaining()) return false;
        map->platform = platform;
        map->encoding = encoding;
        map->format = format;
        map->segCount = segCount;
        // This is the order of the arrays in the file, endCode first; it must not be changed to
        // follow the order of the struct's fields.
        for (auto* array : {&map->endCode, &map->startCode, &map->idDelta, &map->idRangeOffset}) {
            if (array == &map->startCode) s.Skip(2);  // reserved pad
            array->resize(segCount);
            for (WORD& v : *array) s.U16BE(v);
        }
        // Whatever is left of the subtable is the glyph index array, possibly empty. Its size is
        // the bound that MapCharacter checks against.
        map->glyphIdArray.assign(s.Here(), s.Here() + s.Remaining());
        return true;
    }
    return false;
}

// The first segment that holds c decides, even when its answer is 0; later segments are not tried.
WORD MapCharacter(const GlyphMap& map, WORD c) {
    for (size_t i = 0; i < map.segCount; ++i) {
        if (c > map.endCode[i]) continue;
        if (c < map.startCode[i]) continue;
        // The sum wraps at 16 bits, so idDelta can act as a negative number: character 65 with
        // delta 0xFFC6 gives glyph 7.
        if (map.idRangeOffset[i] == 0) return static_cast<WORD>(c + map.idDelta[i]);
        // The array entry idRangeOffset bytes on from the segment's own
        // idRangeOffset word, counted in words from the array's start.
        const long long index = static_cast<long long>(i) + map.idRangeOffset[i] / 2 - map.segCount +
                                (c - map.startCode[i]);
        if (index < 0 || static_cast<size_t>(index) * 2 + 2 > map.glyphIdArray.size()) return 0;
        const WORD g = Be16(map.glyphIdArray.data() + 2 * index);
        // A stored 0 means no glyph and must not be shifted by idDelta into a real one.
        return g ? static_cast<WORD>(g + map.idDelta[i]) : 0;
    }
    return 0;
}

bool GlyphRange(const FontFile& font, DWORD glyph, SHORT indexToLocFormat, DWORD* offset, DWORD* length) {
    const TableEntry* loca = font.Find(Tag("loca"));
    const TableEntry* glyf = font.Find(Tag("glyf"));
    if (!loca || !glyf || glyph >= 0xFFFF) return false;
    const BYTE* l = font.TableData(loca);
    DWORD start, end;
    if (indexToLocFormat == 1) {
        // A glyph ends where the next entry starts, so entries glyph and glyph + 1 must both
        // exist: glyph 5 needs 7 entries, 28 bytes.
        if ((static_cast<size_t>(glyph) + 2) * 4 > loca->length) return false;
        start = Be32(l + 4 * static_cast<size_t>(glyph));
        end = Be32(l + 4 * static_cast<size_t>(glyph) + 4);
    } else {
        if ((static_cast<size_t>(glyph) + 2) * 2 > loca->length) return false;
        // Short entries hold half the offset: a stored 50 means byte 100.
        start = 2u * Be16(l + 2 * static_cast<size_t>(glyph));
        end = 2u * Be16(l + 2 * static_cast<size_t>(glyph) + 2);
    }
    // Equal offsets are valid and give an empty glyph of length 0.
    if (end < start || end > glyf->length) return false;
    *offset = start;
    *length = end - start;
    return true;
}

namespace {

// State shared by the whole recursion of one CompositeParts call. Meeting a part again in `listed`
// is harmless reuse; meeting it in `open` is a cycle.
struct PartWalk {
    const FontFile& font;
    SHORT locFormat;
    const std::function<bool(WORD)>& held;
    std::vector<WORD>* parts;
    std::unordered_set<WORD> listed;  // in `parts`
    std::unordered_set<WORD> open;    // the composites being read, outermost first
};

// Lists the parts of `glyph` (a composite when its contour count is
// negative) after their own parts.
bool WalkParts(PartWalk& w, WORD glyph, int depth) {
    DWORD offset = 0, length = 0;
    // A glyph without a range counts as having no parts, so the calling level still lists it.
    if (!GlyphRange(w.font, glyph, w.locFormat, &offset, &length)) return true;
    const BYTE* g = w.font.TableData(w.font.Find(Tag("glyf"))) + offset;
    if (length < 10 || static_cast<SHORT>(Be16(g)) >= 0) return true;
    // Tested for composites only, so a simple glyph at level 16 is still accepted.
    if (depth >= MAX_COMPOSITE_DEPTH) return false;
    // The failing returns below leave this entry in place, because a false ends the whole walk.
    w.open.insert(glyph);
    DWORD at = 10;
    WORD flags = 0;
    do {
        // The subtraction cannot wrap: `at` starts at 10 with length at least 10, and moves only
        // past records that fit.
        if (length - at < 4) return false;
        flags = Be16(g + at);
        const WORD part = Be16(g + at + 2);
        // Flags and part index take 4 bytes, then come two placement values as words or bytes,
        // then an optional scale. Flags 0x0029 give 4 + 4 + 2 = 10 bytes and announce another
        // record.
        DWORD record = 4 + ((flags & 0x0001) != 0 ? 4 : 2);
        if ((flags & 0x0008) != 0) record += 2;
        else if ((flags & 0x0040) != 0) record += 4;
        else if ((flags & 0x0080) != 0) record += 8;
        if (length - at < record) return false;
        at += record;
        // Tested before `held`, so a cycle is refused even when the part is reported as held.
        if (w.open.count(part) != 0) return false;
        if (w.listed.count(part) != 0 || w.held(part)) continue;
        if (!WalkParts(w, part, depth + 1)) return false;
        // Added only after the recursion, which is what puts a part behind its own parts.
        w.listed.insert(part);
        w.parts->push_back(part);
    } while ((flags & 0x0020) != 0);
    w.open.erase(glyph);
    return true;
}

}  // namespace

bool CompositeParts(const FontFile& font, SHORT indexToLocFormat, WORD glyph, const std::function<bool(WORD)>& held,
                    std::vector<WORD>* parts) {
    parts->clear();
    PartWalk w{font, indexToLocFormat, held, parts, {}, {}};
    return WalkParts(w, glyph, 0);
}

void FindDownloadTables(const FontFile& font, bool cvtByPrefix, DownloadTables* t) {
    *t = DownloadTables{};
    for (const TableEntry& e : font.directory) {
        const TableEntry** slot = nullptr;
        switch (e.tag) {
        case Tag("cmap"): slot = &t->cmap; break;
        case Tag("cvt "): slot = &t->cvt; break;
        case Tag("fpgm"): slot = &t->fpgm; break;
        case Tag("glyf"): slot = &t->glyf; break;
        case Tag("head"): slot = &t->head; break;
        case Tag("hhea"): slot = &t->hhea; break;
        case Tag("hmtx"): slot = &t->hmtx; break;
        case Tag("loca"): slot = &t->loca; break;
        case Tag("maxp"): slot = &t->maxp; break;
        case Tag("name"): slot = &t->name; break;
        case Tag("prep"): slot = &t->prep; break;
        case Tag("OS/2"): slot = &t->os2; break;
        default:
            // Dropping the low byte compares three characters, so "cvtx" matches too. Exact and
            // prefix matches share one slot, and the earlier directory entry keeps it.
            if (cvtByPrefix && (e.tag >> 8) == (Tag("cvt ") >> 8)) slot = &t->cvt;
        }
        if (slot && !*slot) *slot = &e;
    }
}

}  // namespace vn::ttf
