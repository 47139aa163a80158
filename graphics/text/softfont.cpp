// Soft-font download: TrueType fonts as PCL TrueType soft fonts (header
// format 15 or 16, one glyph outline per character) and TrueType or raster
// fonts as PCL bitmap soft fonts (header format 0 or 20, one GDI-rendered
// bitmap per character). The font file is outside input: it is read only
// through the bounds-checked reader of graphics/ttf.
#include "graphics/text/softfont.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/drvlib.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/raster/stretch.h"
#include "graphics/text/textout.h"
#include "vnplat/gdi.h"
#include "vnplat/resource.h"
#include "vnplat/strings.h"

using namespace vn::ttf;

namespace {

constexpr LONG SYMSET_19U = 19 * 32 + ('U' - 64);
constexpr ULONG SIM_BITS = FO_SIM_BOLD | FO_SIM_ITALIC;
constexpr LONG BITMAP_BLOCK = 16384;
// The largest glyph whose data size (length + 4) fits its 16-bit field.
constexpr DWORD MAX_GLYPH_LENGTH = 0xFFFF - 4;

void ToPcl(PDEV* pdev) {
    if (pdev->gs.outputMode != OUTMODE_PCL) SetOutputMode(pdev, OUTMODE_PCL);
}

void SymbolSet19U(PDEV* pdev) {
    if (pdev->pclSymbolSet != SYMSET_19U) PCLSetSymbolSet(pdev, SYMSET_19U);
}

bool SoftIdCurrent(const PDEV* pdev, LONG id) { return pdev->fontIdKind == FONTID_SOFT && pdev->fontId == id; }

bool NupOn(const PDEV* pdev) { return pdev->layout.pagesPerSheet != -1; }

void Put16(BYTE* p, LONG v) { PutBe16(p, static_cast<WORD>(v)); }

// Fills a new entry at the end of the table; null when none can be had.
DLFontEntry* NewEntry(PDEV* pdev, FONTOBJ* font, const TextFontInfo* info, ULONG kind) {
    if (!PCLCheckFontMemory(pdev)) return nullptr;
    DLFontEntry* e = DLFontAt(pdev, pdev->softFontCount - 1);
    if (e == nullptr) return nullptr;
    std::memset(e, 0, sizeof(*e));
    e->unique = font->iUniq;
    e->fileId = static_cast<ULONG>(font->iTTUniq);
    e->fontId = pdev->nextSoftFontId++;
    e->flags = (font->flFontType & SIM_BITS) | kind;
    e->size = info->size;
    e->mode = pdev->devmode->bDownloadMethod;
    std::memcpy(e->name, pdev->faceName, sizeof(pdev->faceName));
    pdev->softFontParts.erase(e->fontId);
    return e;
}

// Takes back the last entry and its ID.
void DropEntry(PDEV* pdev, DLFontEntry* e) {
    pdev->softFontParts.erase(e->fontId);
    std::memset(e, 0, sizeof(*e));
    --pdev->nextSoftFontId;
    --pdev->softFontCount;
}

bool IsOutlineEntry(const DLFontEntry* e) {
    return (e->flags & DLF_BITMAP) == 0 && (e->flags & DLF_OUTLINE_OR_STORED) != 0 &&
           (e->flags & DLF_STORED_STYLE_MASK) == 0;
}

bool IsBitmapEntry(const DLFontEntry* e) { return (e->flags & DLF_BITMAP) != 0; }

// Widens the font's face name.
std::u16string FaceOf(const IFIMETRICS* ifi) {
    std::u16string face;
    if (const WCHAR* w = IfiFaceName(ifi))
        for (; *w != 0; ++w) face.push_back(static_cast<char16_t>(*w));
    return face;
}

}  // namespace

LONG DesignToDevice(LONG value, LONG unitsPerEm, LONG size, LONG dpi) {
    if (unitsPerEm <= 0) return 0;
    const LONG absSize = size < 0 ? -size : size;
    return MulDiv(MulDiv(value, 1000, unitsPerEm * 72), dpi * absSize, 100000);
}

BOOL TTF_InitTrueTypeTablePtrs(TrueTypeTables* t, const std::u16string& face) {
    if (t == nullptr || t->file == nullptr) return FALSE;
    const BYTE* data = t->file;
    const size_t size = t->fileSize;
    t->font = FontFile{};
    bool parsed = false;
    if (IsCollection(data, size)) {
        std::vector<DWORD> offsets;
        if (!CollectionOffsets(data, size, &offsets)) return FALSE;
        for (DWORD base : offsets) {
            FontFile f;
            if (ParseFont(data, size, base, &f) && HasFullName(f, face)) {
                t->font = std::move(f);
                parsed = true;
                break;
            }
        }
        // No member has the name: the offset table right after the
        // collection header's offset array.
        if (!parsed) parsed = ParseFont(data, size, static_cast<DWORD>(12 + 4 * offsets.size()), &t->font);
    } else {
        parsed = ParseFont(data, size, 0, &t->font);
    }
    if (!parsed) return FALSE;
    const FontFile& f = t->font;
    FindDownloadTables(f, false, t);
    return TRUE;
}

LONG TTF_BuildGlyphMap(PDEV* pdev, const TrueTypeTables* t) {
    ClearDownloadedFonts(pdev);
    GlyphMap map;
    if (t == nullptr || !BuildGlyphMap(t->font, {0, 1, 2}, &map) || map.segCount == 0) return 0;
    DownloadState& d = pdev->download;
    const size_t n = map.segCount;
    d.startCodes = static_cast<WORD*>(DdiAlloc(n * sizeof(WORD)));
    d.endCodes = static_cast<WORD*>(DdiAlloc(n * sizeof(WORD)));
    d.idDeltas = static_cast<SHORT*>(DdiAlloc(n * sizeof(SHORT)));
    d.idRangeOffsets = static_cast<WORD*>(DdiAlloc(n * sizeof(WORD)));
    const size_t idBytes = map.glyphIdArray.size();
    d.glyphIds = idBytes != 0 ? static_cast<BYTE*>(DdiAlloc(idBytes)) : nullptr;
    if (!d.startCodes || !d.endCodes || !d.idDeltas || !d.idRangeOffsets || (idBytes != 0 && !d.glyphIds)) {
        ClearDownloadedFonts(pdev);
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        d.startCodes[i] = map.startCode[i];
        d.endCodes[i] = map.endCode[i];
        d.idDeltas[i] = static_cast<SHORT>(map.idDelta[i]);
        d.idRangeOffsets[i] = map.idRangeOffset[i];
    }
    if (idBytes != 0) std::memcpy(d.glyphIds, map.glyphIdArray.data(), idBytes);
    d.glyphIdBytes = static_cast<DWORD>(idBytes);
    d.platformId = map.platform;
    d.encodingId = map.encoding;
    d.format = map.format;
    d.segCount = map.segCount;
    return 1;
}

WORD CharToGlyphIndex(const DownloadState* d, WORD code) {
    if (d == nullptr || d->startCodes == nullptr || d->segCount == 0) return 0;
    const bool symbol = (d->startCodes[0] & 0xF000) == 0xF000;
    if (d->encodingId == 0) {
        code = symbol ? static_cast<WORD>(code | 0xF000) : static_cast<WORD>(code & 0xFF);
    } else {
        const CHAR byte = static_cast<CHAR>(code & 0xFF);
        WCHAR wide = 0;
        code = MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1) == 1 ? static_cast<WORD>(wide)
                                                                      : static_cast<WORD>(code & 0xFF);
    }
    for (WORD seg = 0; seg < d->segCount; ++seg) {
        if (code < d->startCodes[seg] || code > d->endCodes[seg]) continue;
        if (d->idRangeOffsets[seg] == 0) return static_cast<WORD>(code + d->idDeltas[seg]);
        // The entry's place counted from the glyph-id array's start, in words.
        const LONG index = d->idRangeOffsets[seg] / 2 + seg - d->segCount + (code - d->startCodes[seg]);
        if (index < 0 || static_cast<DWORD>(index) * 2 + 2 > d->glyphIdBytes) return 0;
        const WORD g = Be16(d->glyphIds + index * 2);
        return g == 0 ? 0 : static_cast<WORD>(g + d->idDeltas[seg]);
    }
    return 0;
}

LONG TTF_BuildHeader(PDEV* pdev, const TrueTypeTables* t, const IFIMETRICS* ifi, ULONG, const TextFontInfo* info) {
    if (t == nullptr || ifi == nullptr || info == nullptr) return 0;
    if (TTF_BuildGlyphMap(pdev, t) != 1) return 0;
    // A required table shorter than the fields read from it cannot be used.
    if (!t->head || !t->hhea || !t->hmtx || !t->maxp) return 0;
    if (t->head->length < 54 || t->hhea->length < 36 || t->maxp->length < 6) return 0;
    const BYTE* head = t->font.TableData(t->head);
    const BYTE* hhea = t->font.TableData(t->hhea);
    const BYTE* hmtx = t->font.TableData(t->hmtx);
    const WORD hMetrics = Be16(hhea + 34);
    if (hMetrics == 0 || t->hmtx->length / 4 < hMetrics) return 0;

    // The tables in the order they are sent; null is the empty "gdir".
    std::vector<const TableEntry*> order;
    if (t->cvt) order.push_back(t->cvt);
    if (t->fpgm) order.push_back(t->fpgm);
    order.push_back(nullptr);
    order.push_back(t->head);
    order.push_back(t->hhea);
    order.push_back(t->hmtx);
    order.push_back(t->maxp);
    if (t->prep) order.push_back(t->prep);
    const DWORD n = static_cast<DWORD>(order.size());
    // Lengths are those recorded (every table lies inside a file of at most
    // 64 MB, so the sums cannot wrap).
    auto rounded = [](DWORD length) { return (length + 3) & ~3u; };
    DWORD tableBytes = 0;
    for (const TableEntry* e : order)
        if (e) tableBytes += rounded(e->length);
    const DWORD gtSize = 12 + 16 * n + tableBytes;
    const bool large = gtSize > 0xFFFF;
    const DWORD s = large ? 4 : 2;
    const DWORD total = 72 + (2 + s + 10) + (2 + s + gtSize) + (2 + s) + 2;
    if (total > 0x7FFFFFFF) return 0;

    WORD space = CharToGlyphIndex(&pdev->download, 32);
    if (space >= hMetrics) space = 0;
    const WORD spaceAdvance = Be16(hmtx + 4 * space);
    LONG widthType = 0;
    if (t->os2 && t->os2->length >= 8) {
        static const signed char kWidth[10] = {0, -5, -4, -2, -2, 0, 2, 2, 3, 3};
        const WORD wc = Be16(t->font.TableData(t->os2) + 6);
        widthType = wc < 10 ? kWidth[wc] : 0;
    }

    std::vector<BYTE> block(total, 0);
    BYTE* h = block.data();
    Put16(h + 0, 72);
    h[2] = large ? 16 : 15;
    h[3] = 2;
    Put16(h + 8, static_cast<SHORT>(Be16(head + 40)) - static_cast<SHORT>(Be16(head + 36)));
    Put16(h + 10, static_cast<SHORT>(Be16(head + 42)) - static_cast<SHORT>(Be16(head + 38)));
    h[13] = 1;
    Put16(h + 14, 629);
    Put16(h + 16, spaceAdvance);
    h[22] = static_cast<BYTE>(widthType);
    h[24] = static_cast<BYTE>(WinwtToPCLWt(ifi->usWinWeight));
    h[25] = 254;
    Put16(h + 34, ifi->fwdAveCharWidth);
    Put16(h + 38, 255);
    std::memcpy(h + 48, pdev->faceName, 16);
    for (size_t i = std::strlen(pdev->faceName); i < 16; ++i) h[48 + i] = 0;
    h[64] = head[18];
    h[65] = head[19];
    Put16(h + 66, ifi->fwdStrikeoutPosition);
    Put16(h + 68, ifi->fwdStrikeoutSize);
    h[70] = 1;

    BYTE* p = h + 72;
    auto segment = [&](char a, char b, DWORD size) {
        p[0] = static_cast<BYTE>(a);
        p[1] = static_cast<BYTE>(b);
        if (large) PutBe32(p + 2, size);
        else PutBe16(p + 2, static_cast<WORD>(size));
        p += 2 + s;
    };
    segment('P', 'A', 10);
    std::memcpy(p, &ifi->panose, 10);
    p += 10;
    segment('G', 'T', gtSize);
    std::memcpy(p, t->font.offsetTable, 12);
    PutBe16(p + 4, static_cast<WORD>(n));
    p += 12;
    DWORD offset = 12 + 16 * n;
    for (const TableEntry* e : order) {
        if (e == nullptr) {
            PutBe32(p, Tag("gdir"));
        } else {
            std::memcpy(p, e->raw, 16);
            PutBe32(p + 8, offset);
            offset += rounded(e->length);
        }
        p += 16;
    }
    for (const TableEntry* e : order) {
        if (e == nullptr) continue;
        std::memcpy(p, t->font.TableData(e), e->length);
        p += rounded(e->length);  // the block is zeroed: the padding is in place
    }
    segment('\xff', '\xff', 0);
    ++p;  // reserved
    unsigned sum = 0;
    for (BYTE* q = h + 64; q < p; ++q) sum += *q;
    *p = static_cast<BYTE>((256 - sum % 256) % 256);

    if (!WriteTTFontDescriptor(pdev, static_cast<LONG>(total))) return 0;
    pdev->Write(block.data(), static_cast<LONG>(total));
    return 1;
}

const BYTE* GetTheGlyph(PDEV* pdev, DWORD code, WORD glyph, const TrueTypeTables* t) {
    if (!t->head || !t->loca || !t->glyf || t->head->length < 54) return nullptr;
    const SHORT locFormat = static_cast<SHORT>(Be16(t->font.TableData(t->head) + 50));
    DWORD offset = 0, length = 0;
    if (!GlyphRange(t->font, glyph, locFormat, &offset, &length) || length > MAX_GLYPH_LENGTH) return nullptr;
    const BYTE* data = t->font.TableData(t->glyf) + offset;
    BYTE header[8] = {15, 0, 2, 15, 0, 0, 0, 0};
    PutBe16(header + 4, static_cast<WORD>(length + 4));
    PutBe16(header + 6, glyph);
    unsigned sum = header[4] + header[5] + header[6] + header[7];
    for (DWORD i = 0; i < length; ++i) sum += data[i];
    const BYTE trailer[2] = {0, static_cast<BYTE>((256 - sum % 256) % 256)};
    WriteCharCodeDescU(pdev, code, header, data, static_cast<LONG>(length), trailer);
    return data;
}

BOOL CharOutline(PDEV* pdev, BYTE code, WORD glyph, const TrueTypeTables* t, DLFontEntry* entry) {
    if (t == nullptr || entry == nullptr || !t->head || !t->loca || !t->glyf || t->head->length < 54) return FALSE;
    const SHORT locFormat = static_cast<SHORT>(Be16(t->font.TableData(t->head) + 50));
    DWORD offset = 0, length = 0;
    if (!GlyphRange(t->font, glyph, locFormat, &offset, &length) || length > MAX_GLYPH_LENGTH) return FALSE;
    // A composite's parts at every depth go first (under 0xFFFF, outside
    // the map), so that the printer holds them when the composite arrives;
    // a part the font holds already, under a code or under 0xFFFF, is not
    // sent again. A composite whose parts cannot be read is not sent.
    std::unordered_set<WORD>& sentParts = pdev->softFontParts[entry->fontId];
    auto held = [entry, &sentParts](WORD part) {
        if (sentParts.count(part) != 0) return true;
        for (WORD v : entry->glyphMap)
            if (v == static_cast<WORD>(part + 1)) return true;
        return false;
    };
    std::vector<WORD> parts;
    if (!CompositeParts(t->font, locFormat, glyph, held, &parts)) return FALSE;
    for (WORD part : parts) {
        if (GetTheGlyph(pdev, 0xFFFF, part, t) == nullptr) return FALSE;
        sentParts.insert(part);
    }
    if (GetTheGlyph(pdev, code, glyph, t) == nullptr) return FALSE;
    entry->glyphMap[code] = static_cast<WORD>(glyph + 1);
    return TRUE;
}

void CharBitmap(PDEV* pdev, FONTOBJ* font, GLYPHPOS* pos, BYTE code, DLFontEntry* entry, const TextFontInfo* info,
                HGLYPH hg) {
    const LONG advance = GetGlyphAdvanceWidth(pdev, font, hg, info);
    GLYPHBITS* bits = pos->pgdf != nullptr ? pos->pgdf->pgb : nullptr;
    if (bits == nullptr) {
        GLYPHDATA* data = nullptr;
        if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<void**>(&data)) != 1 || data == nullptr)
            return;
        bits = data->gdf.pgb;
    }
    if (bits == nullptr || bits->sizlBitmap.cx <= 0 || bits->sizlBitmap.cy <= 0) return;
    LONG ox = static_cast<SHORT>(bits->ptlOrigin.x);
    LONG oy = static_cast<SHORT>(bits->ptlOrigin.y);
    LONG width = static_cast<WORD>(bits->sizlBitmap.cx);
    LONG height = static_cast<WORD>(bits->sizlBitmap.cy);
    const BYTE* rows = bits->aj;
    BYTE* scaled = nullptr;
    // GDI renders at the page's size: a TrueType face sent as bitmaps under
    // N-up (vertical, or a file without TrueType outlines or without a
    // Windows map) is scaled to the sub-page like its advances.
    if (((info->flags & TFI_VERTICAL) != 0 || info->type == TFT_TRUETYPE) && NupOn(pdev)) {
        ox = ScaleNupWd(pdev, ox);
        oy = ScaleNupHt(pdev, oy);
        scaled = ScaleBitmap(pdev, bits->aj, &width, &height);
        if (scaled == nullptr) return;
        rows = scaled;
    }
    BYTE desc[16] = {4, 0, 14, 1, 0, 0};
    Put16(desc + 6, ox);
    Put16(desc + 8, -oy);
    Put16(desc + 10, width);
    Put16(desc + 12, height);
    Put16(desc + 14, advance * 4);
    const LONG bytes = height * ((width + 7) / 8);
    if (bytes != 0) {
        WriteCharCode(pdev, code);
        static const BYTE kContinue[2] = {4, 1};
        for (LONG at = 0; at < bytes; at += BITMAP_BLOCK) {
            const LONG n = bytes - at < BITMAP_BLOCK ? bytes - at : BITMAP_BLOCK;
            if (at == 0) WriteCharDescription(pdev, desc, 16, rows, n);
            else WriteCharDescription(pdev, kContinue, 2, rows + at, n);
        }
    }
    entry->glyphMap[code] = static_cast<WORD>(hg + 1);
    std::free(scaled);
}

BOOL PCLTrueTypeFont(PDEV* pdev, FONTOBJ* font, BOOL, TrueTypeTables* tables, TextFontInfo* info) {
    if (pdev == nullptr || font == nullptr || tables == nullptr || info == nullptr || info->ifi == nullptr ||
        pdev->devmode == nullptr)
        return FALSE;
    const BYTE mode = pdev->devmode->bDownloadMethod;
    const ULONG sims = font->flFontType & SIM_BITS;
    // Only outline entries answer: a bitmap entry of the same file or a
    // stored printer font must not receive outlines.
    DLFontEntry* entry = nullptr;
    for (DWORD i = 0; i < pdev->softFontCount && entry == nullptr; ++i) {
        DLFontEntry* e = DLFontAt(pdev, i);
        if (e == nullptr || e->mode != mode || !IsOutlineEntry(e)) continue;
        if (e->unique == font->iUniq ||
            (e->fileId == static_cast<ULONG>(font->iTTUniq) && (e->flags & SIM_BITS) == sims))
            entry = e;
    }
    ULONG size = 0;
    const BYTE* file = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
    if (file == nullptr || size == 0) return FALSE;
    tables->file = file;
    tables->fileSize = size;
    if (!TTF_InitTrueTypeTablePtrs(tables, FaceOf(info->ifi))) return FALSE;
    // Without a Windows character map no outline can be found for a code,
    // and a file without "glyf" and "loca" holds no TrueType outlines (a
    // CFF font whatever its file is called): a header without them is one
    // the printer cannot read. GDI still renders the glyphs: the font goes
    // as a bitmap soft font rather than its text being lost.
    GlyphMap windows;
    if (!tables->glyf || !tables->loca || !BuildGlyphMap(tables->font, {0, 1, 2}, &windows)) {
        info->bitmap = 1;
        return PCLBitmapFont(pdev, font, FALSE, info);
    }
    ToPcl(pdev);
    if (entry == nullptr) {
        entry = NewEntry(pdev, font, info, DLF_OUTLINE_OR_STORED);
        if (entry == nullptr) return FALSE;
        SymbolSet19U(pdev);
        PCLSetFontID(pdev, entry->fontId);
        if (TTF_BuildHeader(pdev, tables, info->ifi, size, info) != 1) {
            // The map of a font that is not downloaded describes nothing.
            ClearDownloadedFonts(pdev);
            DropEntry(pdev, entry);
            return FALSE;
        }
        PCLSetPointSize(pdev, info->size, info->ifi);
        PCLSelectFontID(pdev, entry->fontId);
        return TRUE;
    }
    const bool current = SoftIdCurrent(pdev, entry->fontId);
    if (!current) {
        SymbolSet19U(pdev);
        PCLSetFontID(pdev, entry->fontId);
        if (TTF_BuildGlyphMap(pdev, tables) != 1) return FALSE;
    }
    const bool sizeSent = !PCLSizeIsCurrent(pdev, info->size, info->ifi);
    if (sizeSent) PCLSetPointSize(pdev, info->size, info->ifi);
    entry->size = info->size;
    if (sizeSent || !current) PCLSelectFontID(pdev, entry->fontId);
    return TRUE;
}

BOOL PCLBitmapFont(PDEV* pdev, FONTOBJ* font, BOOL, TextFontInfo* info) {
    if (pdev == nullptr || font == nullptr || info == nullptr || info->ifi == nullptr || pdev->devmode == nullptr)
        return FALSE;
    const BYTE mode = pdev->devmode->bDownloadMethod;
    const ULONG sims = font->flFontType & SIM_BITS;
    DLFontEntry* entry = nullptr;
    for (DWORD i = 0; i < pdev->softFontCount && entry == nullptr; ++i) {
        DLFontEntry* e = DLFontAt(pdev, i);
        if (e != nullptr && IsBitmapEntry(e) && e->unique == font->iUniq &&
            e->fileId == static_cast<ULONG>(font->iTTUniq) && e->size == info->size && e->mode == mode &&
            (e->flags & SIM_BITS) == sims)
            entry = e;
    }
    ToPcl(pdev);
    if (entry == nullptr) {
        entry = NewEntry(pdev, font, info, DLF_BITMAP);
        if (entry == nullptr) return FALSE;
        const IFIMETRICS* ifi = info->ifi;
        const DRIVERDEVMODE* dm = pdev->devmode;
        const LONG dpi = dm->dm.dmPrintQuality;
        // The short header has no resolution fields and a printer reads it
        // as a 300-dpi font: glyphs rendered at any other resolution would
        // print scaled, so they go with the header that names it.
        const WORD pdl = static_cast<WORD>(dm->wPDL & ~0x4000);
        const bool short64 = (pdl == 1 || pdl == 0x8001 || pdl == 0x8002) && dpi == 300 && dm->dm.dmYResolution == 300;
        const LONG length = short64 ? 64 : 68;
        auto dev = [&](LONG v) { return DesignToDevice(v, ifi->fwdUnitsPerEm, info->size, dpi); };
        BYTE h[68] = {};
        Put16(h + 0, length);
        h[2] = short64 ? 0 : 20;
        h[3] = 2;
        Put16(h + 6, dev(ifi->fwdWinAscender));
        Put16(h + 8, dev(ifi->rclFontBox.right - ifi->rclFontBox.left));
        Put16(h + 10, dev(ifi->rclFontBox.top - ifi->rclFontBox.bottom));
        h[13] = 1;
        Put16(h + 14, 629);
        Put16(h + 16, dev(ifi->fwdAveCharWidth) * 4);
        const LONG quarter = info->size * dpi / 72 * 4;
        Put16(h + 18, quarter / 100);
        Put16(h + 20, dev(ifi->fwdXHeight) * 4);
        h[25] = 254;
        Put16(h + 38, 255);
        h[41] = static_cast<BYTE>((quarter % 100) * 1024 / 400);
        std::memcpy(h + 48, pdev->faceName, 16);
        for (size_t i = std::strlen(pdev->faceName); i < 16; ++i) h[48 + i] = 0;
        if (!short64) {
            Put16(h + 64, dpi);
            Put16(h + 66, dm->dm.dmYResolution);
        }
        SymbolSet19U(pdev);
        PCLSetFontID(pdev, entry->fontId);
        WriteTTFontDescriptorAndHeader(pdev, length, h);
        PCLSelectFontID(pdev, entry->fontId);
    } else if (!SoftIdCurrent(pdev, entry->fontId)) {
        SymbolSet19U(pdev);
        PCLSetFontID(pdev, entry->fontId);
        PCLSelectFontID(pdev, entry->fontId);
    }
    pdev->pointSize = 0;  // a later resident font sends its size again
    return TRUE;
}

namespace {

bool UsableCode(int code) { return code >= 0x20 && code <= 0xFF && code != 0x7F; }

// The code a glyph goes under in a soft font: the code it was sent under,
// else its character's own code while that is free, else a free code (the
// highest, away from the letters and digits of ASCII). A glyph whose
// character has no code of its own, or whose own code holds another glyph,
// so takes a code of its own and is sent once. Only when every code holds
// a glyph does its own code (or the one given) take the new glyph.
BYTE ChooseCode(const DLFontEntry* entry, WORD key, BYTE given, bool own) {
    if (own && entry->glyphMap[given] == key) return given;
    for (int c = 0xFF; c >= 0x20; --c)
        if (UsableCode(c) && entry->glyphMap[c] == key) return static_cast<BYTE>(c);
    if (own && entry->glyphMap[given] == 0) return given;
    for (int c = 0xFF; c >= 0x20; --c)
        if (UsableCode(c) && entry->glyphMap[c] == 0) return static_cast<BYTE>(c);
    return given;
}

}  // namespace

LONG PCLDownloadChar(PDEV* pdev, FONTOBJ* font, GLYPHPOS* pos, DLFontEntry* entry, TrueTypeTables* tables,
                     TextFontInfo* info, BYTE* code) {
    if (pdev == nullptr || pos == nullptr || entry == nullptr || info == nullptr || code == nullptr) return 0;
    if (pos->hg == static_cast<HGLYPH>(-1)) return 0;
    const bool bitmap = info->bitmap != 0;
    WORD glyph = static_cast<WORD>(pos->hg);
    if (!bitmap && pdev->download.platformId == 3 && pdev->download.encodingId == 0) {
        const WORD ch = DRVLIB_GetWindowsVersion() == VN_PLATFORM_NT4 ? static_cast<WORD>(pos->hg & 0xFFFF)
                                                                      : static_cast<WORD>(info->ch);
        glyph = CharToGlyphIndex(&pdev->download, ch);
    }
    if (*code == 0 && info->foreign == 0) return 1;
    const WORD key = static_cast<WORD>(glyph + 1);
    const BYTE chosen = ChooseCode(entry, key, *code, info->foreign == 0);
    if (!UsableCode(chosen)) return 1;
    *code = chosen;
    if (entry->glyphMap[chosen] == key) return 1;
    ToPcl(pdev);
    if (bitmap) {
        CharBitmap(pdev, font, pos, chosen, entry, info, pos->hg);
        return 1;
    }
    if (tables == nullptr) return 0;
    return CharOutline(pdev, chosen, glyph, tables, entry) ? 1 : 0;
}
