// Configuration block builder: the parse context becomes the 53 sections.
// Two passes over every list: the size calculators set each section's
// count, entry size and total; the data grabbers fill the allocated
// sections.
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "config/cfgblock.h"
#include "config/pddint.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// Which sections a list's texts go to (-1: none).
struct TextSections {
    int display;
    int internal;
    int value;
};

// Finds the longest text of each column and leaves it in entrySize as a length in characters,
// without room for a terminator. SetSizeInfo must run afterwards, because EntryAt later takes
// entrySize as the byte distance between entries. An empty list gives 0.
template <class E>
void CollectTextLengths(CfgSection* s, const PDDList<E>& list, TextSections ts) {
    DWORD d = 0, n = 0, v = 0;
    for (const E* e = list.first; e; e = e->next) {
        if (DisplayText(*e).len > d) d = DisplayText(*e).len;
        if (e->name.len > n) n = e->name.len;
        if (e->value.len > v) v = e->value.len;
    }
    if (ts.display >= 0) s[ts.display].entrySize = d;
    if (ts.internal >= 0) s[ts.internal].entrySize = n;
    if (ts.value >= 0) s[ts.value].entrySize = v;
}

// Text sections (wide) of a list, plus record sections preset to `preset`
// records per entry.
template <class E>
void SizeList(CfgSection* s, const PDDList<E>& list, TextSections ts,
              std::initializer_list<CfgSizeRow> records = {}, DWORD preset = 1) {
    // The lengths must be in entrySize before SetSizeInfo is called at the end, since the rows
    // carry only the section, its unit and the extra units.
    CollectTextLengths(s, list, ts);
    std::vector<CfgSizeRow> rows;
    // Text rows have a unit of 2 bytes for a WCHAR and one extra unit, the terminator that PutWide
    // leaves room for.
    for (int sec : {ts.display, ts.internal, ts.value})
        if (sec >= 0) rows.push_back({sec, 2, 1});
    for (const CfgSizeRow& r : records) {
        // Here entrySize is a number of records, not bytes. Paper geometry needs two per paper,
        // one for portrait and one for landscape, and GetPaperData relies on that doubled space.
        s[r.section].entrySize = r.section == SECT_PAPER_GEOMETRY ? 2 : preset;
        rows.push_back(r);
    }
    SetSizeInfo(s, rows.data(), static_cast<int>(rows.size()), list.count);
}

// Sizes a section that holds exactly one text. The unit must agree with the writer used in the
// grabber: 1 for PutAnsi, 2 for PutWide.
void SizeSingleText(CfgSection* s, int section, const PDDText& t, DWORD unit) {
    s[section].entrySize = t.len;
    CfgSizeRow row{section, unit, 1};
    SetSizeInfo(s, &row, 1, 1);
}

// ---------------------------------------------------------------------------
// Size calculators

BOOL CalcResolutionSizes(PDDContext* c, CfgSection* s) {
    // An empty resolution list makes the whole build fail, as PDD_GetConfig stops at the first
    // FALSE. Papers and trays are mandatory in the same way; the other calculators accept an empty
    // list.
    if (c->res.count <= 0) return FALSE;
    SizeList(s, c->res, {SECT_RES_NAMES, SECT_RES_INTERNAL, SECT_RES_VALUES},
             {{SECT_RES_DPI, sizeof(CfgResolution), 0}});
    return TRUE;
}
BOOL CalcPaperSizes(PDDContext* c, CfgSection* s) {
    if (c->papers.count <= 0) return FALSE;
    // The geometry and ID rows have no extra unit, because fixed-size records need no terminator.
    SizeList(s, c->papers, {SECT_PAPER_NAMES, SECT_PAPER_INTERNAL, SECT_PAPER_VALUES},
             {{SECT_PAPER_GEOMETRY, sizeof(CfgPaperGeometry), 0}, {SECT_PAPER_IDS, 2, 0}});
    return TRUE;
}
BOOL CalcTraySizes(PDDContext* c, CfgSection* s) {
    if (c->trays.count <= 0) return FALSE;
    SizeList(s, c->trays, {SECT_TRAY_NAMES, SECT_TRAY_INTERNAL, SECT_TRAY_VALUES}, {{SECT_TRAY_IDS, 2, 0}});
    return TRUE;
}
BOOL CalcDBinSizes(PDDContext* c, CfgSection* s) {
    SizeList(s, c->bins, {SECT_BIN_NAMES, SECT_BIN_INTERNAL, SECT_BIN_VALUES}, {{SECT_BIN_FLAGS, 2, 0}});
    return TRUE;
}
BOOL CalcMediaSizes(PDDContext* c, CfgSection* s) {
    SizeList(s, c->media, {SECT_MEDIA_NAMES, SECT_MEDIA_INTERNAL, SECT_MEDIA_VALUES});
    return TRUE;
}
BOOL CalcMiscSizes(PDDContext* c, CfgSection* s) {
    // GetMiscData has to write these six sections with matching widths: plug-in and renderer are
    // wide, the other four are ANSI bytes.
    SizeSingleText(s, SECT_MODEL, c->model, 1);
    SizeSingleText(s, SECT_PDD_VERSION, c->version, 1);
    SizeSingleText(s, SECT_PLUGIN, c->plugIn, 2);
    SizeSingleText(s, SECT_PJL_PORTRAIT, c->pjlPortrait, 1);
    SizeSingleText(s, SECT_PJL_LANDSCAPE, c->pjlLandscape, 1);
    SizeSingleText(s, SECT_RENDERER, c->renderer, 2);
    return TRUE;
}
BOOL CalcFontMappingSizes(PDDContext* c, CfgSection* s) {
    SizeList(s, c->fontMaps, {SECT_FONTMAP_NAMES, SECT_FONTMAP_INTERNAL, SECT_FONTMAP_VALUES},
             {{SECT_FONTMAP_IDS, 2, 0}});
    return TRUE;
}
BOOL CalcDownloadMethodSizes(PDDContext* c, CfgSection* s) {
    // Download methods have no value section, so -1 keeps both the sizing and the writing away
    // from that column.
    SizeList(s, c->downloads, {SECT_DLMETHOD_NAMES, SECT_DLMETHOD_INTERNAL, -1}, {{SECT_DLMETHOD_IDS, 2, 0}});
    return TRUE;
}
BOOL CalcMonoDitherSizes(PDDContext* c, CfgSection* s) {
    SizeList(s, c->drvDithers, {SECT_DITHER_NAMES, SECT_DITHER_INTERNAL, -1},
             {{SECT_DITHER_IDS, 2, 0}, {SECT_DITHER_MATRICES, sizeof(CfgMatrixRecord), 0}});
    // All matrices share one block with one byte per cell, so an 8 x 8 and a 16 x 16 matrix need
    // 64 + 256 = 320 bytes. The sum is kept in 64 bits so that it cannot wrap before the clamp
    // below.
    unsigned long long bytes = 0;
    for (const PDDOption* e = c->drvDithers.first; e; e = e->next)
        if (const auto* m = static_cast<const PDDMatrix*>(e->extra))
            bytes += static_cast<unsigned long long>(m->rows) * static_cast<unsigned long long>(m->columns);
    CfgSection& t = s[SECT_DITHER_THRESHOLDS];
    // The thresholds form a single entry whose size is the whole block; the matrix records find
    // their part of it by offset, not by index.
    t.count = c->drvDithers.count > 0 ? 1 : 0;
    // An oversized sum becomes the largest DWORD instead of wrapping to a small one, so
    // SizesWithinLimits still sees a huge total.
    t.entrySize = t.total = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
    return TRUE;
}
BOOL CalcInsKeySize(PDDContext* c, CfgSection* s) {
    SizeSingleText(s, SECT_INS_KEY, c->insKey, 1);
    return TRUE;
}
BOOL CalcInsCodesSizes(PDDContext* c, CfgSection* s) {
    DWORD longest = 0;
    for (const PDDOption* e = c->insCodes.first; e; e = e->next)
        if (e->value.len > longest) longest = e->value.len;
    // Insertion codes are stored as ANSI bytes, hence the unit of 1 in the row below and PutAnsi
    // in GetInsCodesData.
    s[SECT_INS_CODES].entrySize = longest;
    CfgSizeRow row{SECT_INS_CODES, 1, 1};
    SetSizeInfo(s, &row, 1, c->insCodes.count);
    return TRUE;
}
BOOL CalcPagePixSizes(PDDContext* c, CfgSection* s) {
    // Without page pixel records the section keeps the state InitSectionInfo gave it, and the
    // build goes on.
    if (c->pagePixels.count <= 0) return TRUE;
    // There is a slot for every paper and resolution pair, whether or not the context has a record
    // for it. With 3 papers and 2 resolutions n is 6, and the total covers 12 pairs: 6 portrait
    // and 6 landscape.
    unsigned long long n = static_cast<unsigned long long>(c->papers.count) * static_cast<unsigned long long>(c->res.count);
    unsigned long long total = n * 2 * sizeof(CfgPixelPair);
    CfgSection& d = s[SECT_PAGE_PIXELS];
    d.entrySize = sizeof(CfgPixelPair);
    // The count covers one orientation only. GetPagePixData uses it as the distance from the
    // portrait half to the landscape half, so it must not be doubled.
    d.count = n > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<LONG>(n);
    d.total = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(total);
    return TRUE;
}
BOOL CalcEnvironmentSizes(PDDContext* c, CfgSection* s) {
    // Environment entries fill only a name and a value section, so their two maxima are gathered
    // here instead of through SizeList.
    DWORD n = 0, v = 0;
    for (const PDDEnvironment* e = c->env.first; e; e = e->next) {
        if (e->name.len > n) n = e->name.len;
        if (e->value.len > v) v = e->value.len;
    }
    s[SECT_ENV_NAMES].entrySize = n;
    s[SECT_ENV_VALUES].entrySize = v;
    CfgSizeRow rows[2] = {{SECT_ENV_NAMES, 2, 1}, {SECT_ENV_VALUES, 2, 1}};
    SetSizeInfo(s, rows, 2, c->env.count);
    return TRUE;
}
BOOL CalcColorMapSizes(PDDContext* c, CfgSection* s) {
    SizeList(s, c->colorMaps, {SECT_CMAP_NAMES, SECT_CMAP_INTERNAL, SECT_CMAP_VALUES}, {{SECT_CMAP_GRAY, 2, 0}});
    return TRUE;
}
BOOL CalcColorSpaceSizes(PDDContext* c, CfgSection* s) {
    SizeList(s, c->colorSpaces, {SECT_CSPACE_NAMES, SECT_CSPACE_INTERNAL, SECT_CSPACE_VALUES});
    return TRUE;
}
BOOL CalcPrnDitherSizes(PDDContext* c, CfgSection* s) {
    SizeList(s, c->prnDithers, {SECT_PDITHER_NAMES, SECT_PDITHER_INTERNAL, SECT_PDITHER_VALUES});
    return TRUE;
}

typedef BOOL (*SizeCalculator)(PDDContext*, CfgSection*);
// Each calculator reads only the context and writes only its own sections, so none depends on the
// result of another. A new list needs an entry here and a grabber in pDataGrabbers.
const SizeCalculator pSizeCalculators[16] = {
    CalcResolutionSizes,  CalcPaperSizes,        CalcTraySizes,     CalcDBinSizes,
    CalcMediaSizes,       CalcMiscSizes,         CalcFontMappingSizes, CalcDownloadMethodSizes,
    CalcMonoDitherSizes,  CalcInsKeySize,        CalcInsCodesSizes, CalcPagePixSizes,
    CalcEnvironmentSizes, CalcColorMapSizes,     CalcColorSpaceSizes, CalcPrnDitherSizes,
};

// A block within the limits (anything larger is refused like an allocation
// that failed).
bool SizesWithinLimits(const CfgSection* s) {
    // The sum is 64 bits wide because the DWORD totals of all sections together could overflow 32
    // bits and slip under the limit.
    unsigned long long sum = 0;
    for (int i = 0; i < kCfgSectionCount; ++i) {
        if (s[i].total > kCfgMaxSectionTotal) return false;
        sum += s[i].total;
    }
    return sum <= kCfgMaxBlockTotal;
}

// ---------------------------------------------------------------------------
// Writing entries

BYTE* EntryAt(CfgSection* s, int section, LONG index) {
    // Gives the address of one entry, or null when the index is out of range or the section has no
    // memory. With an entrySize of 20, index 3 lies 60 bytes in. The sections have to be locked
    // while the pointer is in use.
    CfgSection& d = s[section];
    if (index < 0 || index >= d.count || d.total == 0) return nullptr;
    BYTE* base = CFG_SectionAddress(d);
    return base ? base + static_cast<size_t>(index) * d.entrySize : nullptr;
}

// A text converted from the ANSI code page into a wide entry (terminated by
// the zero fill).
void PutWide(CfgSection* s, int section, LONG index, const PDDText& t) {
    BYTE* p = EntryAt(s, section, index);
    if (!p || t.len == 0) return;
    // The section stores bytes, so halving gives the room in WCHARs. Fewer than 2 cannot hold a
    // character and its terminator.
    const DWORD room = s[section].entrySize / 2;
    if (room < 2u) return;
    WCHAR wide[kPddTextMax + 1];
    // The length is passed explicitly, so no terminator is converted or needed in the source. A
    // text that does not fit the buffer makes the call return 0, and the entry stays empty.
    int n = MultiByteToWideChar(CP_ACP, 0, t.text, t.len, wide, kPddTextMax);
    if (n <= 0) return;
    // The last WCHAR is kept free for the terminator. An entry of 12 bytes has room for 6, so at
    // most 5 characters are copied.
    if (static_cast<DWORD>(n) > room - 1) n = static_cast<int>(room - 1);
    std::memcpy(p, wide, static_cast<size_t>(n) * sizeof(WCHAR));
}

void PutAnsi(CfgSection* s, int section, LONG index, const PDDText& t) {
    BYTE* p = EntryAt(s, section, index);
    if (!p || t.len == 0) return;
    const DWORD room = s[section].entrySize;
    // The final byte stays untouched so that the zero fill ends the text: 8 characters going into
    // 8 bytes are cut to 7.
    size_t n = t.len < room ? t.len : room - 1;
    std::memcpy(p, t.text, n);
}

// Does nothing when the entry does not exist. Copying bytes avoids any demand on the alignment of
// the entry.
void PutWord(CfgSection* s, int section, LONG index, WORD v) {
    if (BYTE* p = EntryAt(s, section, index)) std::memcpy(p, &v, sizeof v);
}

// Builds the string from the stored length, so the text need not be terminated.
std::u16string WideName(const PDDText& t) { return vn::FromAnsi(std::string(t.text, t.len)); }

// Writes the texts of a list and stores the index of its default entry into
// each section of `marked`.
template <class E>
void GrabList(CfgSection* s, const PDDList<E>& list, TextSections ts, std::initializer_list<int> marked) {
    // The index follows list order. Grabbers that add IDs or records walk the same list again with
    // their own counter, and both walks must count every entry for the columns to stay aligned.
    LONG i = 0;
    for (const E* e = list.first; e; e = e->next, ++i) {
        // The default is recognised by its node address, not by its name. If the list has no
        // default, or a section is not in `marked`, defIndex is left as it was.
        if (e == list.def)
            for (int sec : marked) s[sec].defIndex = i;
        if (ts.display >= 0) PutWide(s, ts.display, i, DisplayText(*e));
        if (ts.internal >= 0) PutWide(s, ts.internal, i, e->name);
        if (ts.value >= 0) PutWide(s, ts.value, i, e->value);
    }
}

// ---------------------------------------------------------------------------
// Data grabbers

void GetResolutionData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->res, {SECT_RES_NAMES, SECT_RES_INTERNAL, SECT_RES_VALUES},
             {SECT_RES_NAMES, SECT_RES_INTERNAL, SECT_RES_VALUES, SECT_RES_DPI});
    LONG i = 0;
    for (const PDDResolution* r = c->res.first; r; r = r->next, ++i) {
        // One record per resolution, at the same index as its name, so a choice made by index
        // leads straight to its DPI values.
        CfgResolution rec{r->xres, r->yres};
        if (BYTE* p = EntryAt(s, SECT_RES_DPI, i)) std::memcpy(p, &rec, sizeof rec);
    }
}

void GetPaperIDs(PDDContext* c, CfgSection* s) {
    // Marks the Windows paper IDs already given out. It is indexed directly by a WORD, which is
    // why it has 65536 elements.
    std::vector<bool> used(65536, false);
    DWORD next = kCfgFirstPrivatePaperId;
    LONG i = 0;
    for (const PDDPaper* p = c->papers.first; p; p = p->next, ++i) {
        WORD id;
        // Tested before the size lookup, so the custom paper gets its fixed ID and never uses up
        // the ID of a standard paper with the same dimensions.
        if (p == c->custPaper) {
            id = kCfgCustomPaperId;
        } else {
            WORD win = PDD_GetWinPaper(static_cast<LONG>(p->width), static_cast<LONG>(p->length));
            // A Windows ID goes to the first paper of that size only. If two papers have the same
            // dimensions, the first gets the Windows ID and the second a private one, which keeps
            // them distinguishable.
            if (win != kCfgNotFound && !used[win]) {
                used[win] = true;
                id = win;
            } else {
                // Private IDs count upwards and stop at 0xFFFF instead of wrapping to low values;
                // papers beyond that point all share 0xFFFF.
                id = static_cast<WORD>(next < 0xFFFF ? next++ : 0xFFFF);
            }
        }
        PutWord(s, SECT_PAPER_IDS, i, id);
    }
}

void GetPaperData(PDDContext* c, CfgSection* s, CfgHeader* h) {
    // The header was cleared to zero, and 0 is a valid paper index, so "none" has to be set
    // explicitly before the loop.
    h->custIndex = -1;
    h->aliasIndex = -1;
    GrabList(s, c->papers, {SECT_PAPER_NAMES, SECT_PAPER_INTERNAL, SECT_PAPER_VALUES},
             {SECT_PAPER_NAMES, SECT_PAPER_INTERNAL, SECT_PAPER_GEOMETRY, SECT_PAPER_VALUES});
    // The geometry is addressed by record size from the start of the section and not through
    // EntryAt, because the index of a landscape record goes beyond the section's count.
    BYTE* geo = EntryAt(s, SECT_PAPER_GEOMETRY, 0);
    const LONG count = s[SECT_PAPER_GEOMETRY].count;
    LONG i = 0;
    for (const PDDPaper* p = c->papers.first; p; p = p->next, ++i) {
        if (p == c->custPaper) h->custIndex = i;
        if (p == c->custAlias) h->aliasIndex = i;
        // Comes after the two index assignments, so the custom paper and its alias are still
        // recorded when there is no geometry to write.
        if (!geo) continue;
        CfgPaperGeometry port{static_cast<LONG>(p->width), static_cast<LONG>(p->length), p->feed,
                              p->port[0], p->port[1], p->port[2], p->port[3]};
        // Width, length and feed are the same as in the portrait record; only the last four values
        // depend on the orientation.
        CfgPaperGeometry land{static_cast<LONG>(p->width), static_cast<LONG>(p->length), p->feed,
                              p->land[0], p->land[1], p->land[2], p->land[3]};
        std::memcpy(geo + sizeof(CfgPaperGeometry) * static_cast<size_t>(i), &port, sizeof port);
        // All portrait records come first, then all landscape ones. With 3 papers, paper 1 has its
        // records at positions 1 and 4.
        std::memcpy(geo + sizeof(CfgPaperGeometry) * static_cast<size_t>(count + i), &land, sizeof land);
    }
    GetPaperIDs(c, s);
}

void GetTrayIDs(PDDContext* c, CfgSection* s) {
    DWORD next = kCfgFirstPrivateTrayId;
    LONG i = 0;
    for (const PDDOption* t = c->trays.first; t; t = t->next, ++i) {
        // Trays are matched by internal name. Unlike papers, there is no check for an ID already
        // in use, so two trays that map to the same Windows ID both get it.
        WORD id = PDD_GetWinTray(WideName(t->name).c_str());
        if (id == kCfgNotFound) id = static_cast<WORD>(next < 0xFFFF ? next++ : 0xFFFF);
        PutWord(s, SECT_TRAY_IDS, i, id);
    }
}

void GetTrayData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->trays, {SECT_TRAY_NAMES, SECT_TRAY_INTERNAL, SECT_TRAY_VALUES},
             {SECT_TRAY_NAMES, SECT_TRAY_INTERNAL, SECT_TRAY_VALUES});
    GetTrayIDs(c, s);
}

void GetDBinData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->bins, {SECT_BIN_NAMES, SECT_BIN_INTERNAL, SECT_BIN_VALUES},
             {SECT_BIN_NAMES, SECT_BIN_INTERNAL, SECT_BIN_VALUES, SECT_BIN_FLAGS});
    LONG i = 0;
    for (const PDDOption* b = c->bins.first; b; b = b->next, ++i) {
        // A bin without extra data gets flags of 0. The PDD bits are translated one by one, so a
        // further bin flag needs its own line here.
        WORD flags = 0;
        if (const auto* f = static_cast<const PDDBinFlags*>(b->extra)) {
            if (f->flags & kBinReverseStack) flags |= CFG_BIN_REVERSE_STACK;
            if (f->flags & kBinStapleBottom) flags |= CFG_BIN_STAPLE_BOTTOM;
        }
        PutWord(s, SECT_BIN_FLAGS, i, flags);
    }
}

void GetMediaData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->media, {SECT_MEDIA_NAMES, SECT_MEDIA_INTERNAL, SECT_MEDIA_VALUES},
             {SECT_MEDIA_NAMES, SECT_MEDIA_INTERNAL, SECT_MEDIA_VALUES});
}

void GetMiscData(PDDContext* c, CfgSection* s, CfgHeader*) {
    // Each of these sections holds one entry, hence index 0. An empty text writes nothing.
    PutAnsi(s, SECT_MODEL, 0, c->model);
    PutAnsi(s, SECT_PDD_VERSION, 0, c->version);
    PutAnsi(s, SECT_PJL_PORTRAIT, 0, c->pjlPortrait);
    PutAnsi(s, SECT_PJL_LANDSCAPE, 0, c->pjlLandscape);
    PutWide(s, SECT_PLUGIN, 0, c->plugIn);
    PutWide(s, SECT_RENDERER, 0, c->renderer);
}

WORD GetFontMappingID(const PDDText& name) {
    // The position in this array is the stored ID, so the order is part of the data format:
    // "ForceROM" gives 2. New names belong at the end.
    static const char* const ids[6] = {"AutoMatchROM", "ForceHost", "ForceROM", "UserSub", "AutoMatchHost", "Suppress"};
    for (WORD i = 0; i < 6; ++i)
        if (TextEqualsI(name, ids[i])) return i;
    // An unknown name gets the same ID as "AutoMatchROM".
    return 0;
}

void GetFontMappingData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->fontMaps, {SECT_FONTMAP_NAMES, SECT_FONTMAP_INTERNAL, SECT_FONTMAP_VALUES},
             {SECT_FONTMAP_NAMES, SECT_FONTMAP_INTERNAL, SECT_FONTMAP_VALUES, SECT_FONTMAP_IDS});
    LONG i = 0;
    for (const PDDOption* e = c->fontMaps.first; e; e = e->next, ++i)
        PutWord(s, SECT_FONTMAP_IDS, i, GetFontMappingID(e->name));
}

// Only two IDs exist: 1 for "Outline" and 0 for any other name.
WORD GetDownloadMethodID(const PDDText& name) { return TextEqualsI(name, "Outline") ? 1 : 0; }

void GetDownloadMethodData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->downloads, {SECT_DLMETHOD_NAMES, SECT_DLMETHOD_INTERNAL, -1},
             {SECT_DLMETHOD_NAMES, SECT_DLMETHOD_INTERNAL, SECT_DLMETHOD_IDS});
    LONG i = 0;
    for (const PDDOption* e = c->downloads.first; e; e = e->next, ++i)
        PutWord(s, SECT_DLMETHOD_IDS, i, GetDownloadMethodID(e->name));
}

void GetMonoDitherData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->drvDithers, {SECT_DITHER_NAMES, SECT_DITHER_INTERNAL, -1},
             {SECT_DITHER_NAMES, SECT_DITHER_INTERNAL, SECT_DITHER_IDS, SECT_DITHER_MATRICES});
    BYTE* bytes = CFG_SectionAddress(s[SECT_DITHER_THRESHOLDS]);
    const DWORD room = s[SECT_DITHER_THRESHOLDS].total;
    // Running position in the shared threshold block. For an 8 x 8 matrix followed by a 16 x 16
    // one the records get offsets 0 and 64, and the second fills bytes 64 to 319.
    DWORD offset = 0;
    DWORD next = kCfgFirstPrivateDitherId;
    LONG i = 0;
    for (const PDDOption* e = c->drvDithers.first; e; e = e->next, ++i) {
        const auto* m = static_cast<const PDDMatrix*>(e->extra);
        // An entry without matrix data writes no record and uses no threshold bytes, but it still
        // gets its ID below.
        if (m && m->data) {
            const DWORD n = static_cast<DWORD>(m->rows) * static_cast<DWORD>(m->columns);
            // Columns come before rows in the record. The offset is relative to the start of the
            // thresholds section, so it stays valid wherever that block is locked.
            CfgMatrixRecord rec{m->columns, m->rows, 0, static_cast<LONG>(offset)};
            if (BYTE* p = EntryAt(s, SECT_DITHER_MATRICES, i)) std::memcpy(p, &rec, sizeof rec);
            // The offset is compared first because room - offset is unsigned and would wrap to a
            // huge value if the offset were larger.
            if (bytes && offset <= room && n <= room - offset) std::memcpy(bytes + offset, m->data, n);
            offset += n;
        }
        WORD id = PDD_GetIntMonoDither(WideName(e->name).c_str());
        // Names that are not built-in dithers get private IDs in list order, held at 0xFFFF like
        // those of papers and trays.
        if (id == kCfgNotFound) id = static_cast<WORD>(next < 0xFFFF ? next++ : 0xFFFF);
        PutWord(s, SECT_DITHER_IDS, i, id);
    }
}

void GetInsKeyData(PDDContext* c, CfgSection* s, CfgHeader*) { PutAnsi(s, SECT_INS_KEY, 0, c->insKey); }

// Position of a page type, 14 for a name that is none.
int getInsCodeIndex(const PDDText& name) {
    for (int i = 0; i < 14; ++i)
        if (TextEqualsI(name, Internal_InsTypes[i])) return i;
    return 14;
}

void GetInsCodesData(PDDContext* c, CfgSection* s, CfgHeader*) {
    for (const PDDOption* e = c->insCodes.first; e; e = e->next) {
        // The slot is chosen by page type and not by list order, so a reader can find a code by
        // the type's position. Names that are no page type are skipped.
        int pos = getInsCodeIndex(e->name);
        if (pos >= 14) continue;
        if (BYTE* p = EntryAt(s, SECT_INS_CODES, pos)) {
            // PutAnsi copies no terminator, so without the clearing "AB" written over "WXYZ" would
            // read "ABYZ". An empty later text leaves the entry empty.
            std::memset(p, 0, s[SECT_INS_CODES].entrySize);  // a later entry for the same type wins
            PutAnsi(s, SECT_INS_CODES, pos, e->value);
        }
    }
}

void GetPagePixData(PDDContext* c, CfgSection* s, CfgHeader*) {
    CfgSection& d = s[SECT_PAGE_PIXELS];
    BYTE* base = CFG_SectionAddress(d);
    if (!base) return;
    // Indexes the records by the addresses of their paper and resolution nodes, which saves a walk
    // through the whole list for each pair. emplace keeps the first record if a pair occurs twice.
    std::unordered_map<PDDPaperResKey, const PDDPagePixels*, PDDPaperResKeyHash> records;
    for (const PDDOption* e = c->pagePixels.first; e; e = e->next)
        if (const auto* r = static_cast<const PDDPagePixels*>(e->extra))
            records.emplace(PDDPaperResKey{r->paper, r->res}, r);
    // The number of resolutions is the length of one paper's row in the table.
    const LONG R = c->res.count;
    const size_t half = static_cast<size_t>(d.count);
    LONG p = 0;
    for (const PDDPaper* paper = c->papers.first; paper; paper = paper->next, ++p) {
        LONG r = 0;
        for (const PDDResolution* res = c->res.first; res; res = res->next, ++r) {
            auto it = records.find(PDDPaperResKey{paper, res});
            // A pair without a record is skipped, and its two slots keep the content they were
            // allocated with.
            if (it == records.end()) continue;
            // Papers are the rows and resolutions the columns. With 3 papers and 2 resolutions,
            // paper 1 at resolution 1 is slot 3, and its landscape pair is slot 6 + 3 = 9.
            const size_t at = static_cast<size_t>(p) * R + r;
            CfgPixelPair port{it->second->portX, it->second->portY};
            CfgPixelPair land{it->second->landX, it->second->landY};
            std::memcpy(base + at * sizeof port, &port, sizeof port);
            std::memcpy(base + (half + at) * sizeof land, &land, sizeof land);
        }
    }
}

void GetEnvironmentData(PDDContext* c, CfgSection* s, CfgHeader*) {
    LONG i = 0;
    for (const PDDEnvironment* e = c->env.first; e; e = e->next, ++i) {
        // Name and value share the index i, which is all that ties them together. There is no
        // default entry for this list.
        PutWide(s, SECT_ENV_NAMES, i, e->name);
        PutWide(s, SECT_ENV_VALUES, i, e->value);
    }
}

void GetColorMapData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->colorMaps, {SECT_CMAP_NAMES, SECT_CMAP_INTERNAL, SECT_CMAP_VALUES},
             {SECT_CMAP_INTERNAL, SECT_CMAP_NAMES, SECT_CMAP_VALUES, SECT_CMAP_GRAY});
    LONG i = 0;
    for (const PDDOption* e = c->colorMaps.first; e; e = e->next, ++i) {
        const auto* g = static_cast<const PDDGrayMark*>(e->extra);
        // An entry without a gray mark counts as a colour entry and gets 0.
        PutWord(s, SECT_CMAP_GRAY, i, g && g->gray ? 1 : 0);
    }
}

void GetColorSpaceData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->colorSpaces, {SECT_CSPACE_NAMES, SECT_CSPACE_INTERNAL, SECT_CSPACE_VALUES},
             {SECT_CSPACE_INTERNAL, SECT_CSPACE_NAMES, SECT_CSPACE_VALUES});
}

void GetPrnDitherData(PDDContext* c, CfgSection* s, CfgHeader*) {
    GrabList(s, c->prnDithers, {SECT_PDITHER_NAMES, SECT_PDITHER_INTERNAL, SECT_PDITHER_VALUES},
             {SECT_PDITHER_NAMES, SECT_PDITHER_INTERNAL, SECT_PDITHER_VALUES});
}

typedef void (*DataGrabber)(PDDContext*, CfgSection*, CfgHeader*);
// Run only after all sizes are set and the sections are allocated and locked. Grabbers return
// nothing: a value without a slot is dropped, and the build still succeeds.
const DataGrabber pDataGrabbers[16] = {
    GetResolutionData,  GetPaperData,      GetTrayData,     GetDBinData,       GetMediaData,     GetMiscData,
    GetFontMappingData, GetDownloadMethodData, GetMonoDitherData, GetInsKeyData, GetInsCodesData,
    GetPagePixData,     GetEnvironmentData, GetColorMapData, GetColorSpaceData, GetPrnDitherData,
};

// Capability flags from the PDD flag word.
DWORD CapabilityFlags(DWORD f) {
    // Pairs each configuration bit with its PDD bit, so neither side depends on the other's bit
    // layout. PDD bits not listed here are ignored, apart from the printer dither default handled
    // after the loop.
    static const struct {
        DWORD cfg, pdd;
    } map[] = {
        {CFGF_APPLY_APPS, PDDF_APPLY_APPS},
        {CFGF_APPLY_PRINTERS, PDDF_APPLY_PRINTERS},
        {CFGF_HIDE_ROM_FONTS, PDDF_HIDE_ROM_FONTS},
        {CFGF_PRINTER_HT, PDDF_DITHER_PRINTER},
        {CFGF_DRIVER_HT, PDDF_DITHER_DRIVER},
        {CFGF_DUPLEX, PDDF_DUPLEX},
        {CFGF_COLLATE, PDDF_COLLATE},
        {CFGF_NON_ENGLISH, PDDF_NON_ENGLISH},
        {CFGF_TEXT_CLIP, PDDF_TEXT_CLIP},
        {CFGF_LAND_MINUS90, PDDF_LAND_MINUS90},
        {CFGF_LOCK_BOOKLET, PDDF_LOCK_BOOKLET},
        {CFGF_LOCK_ZOOM, PDDF_LOCK_ZOOM},
        {CFGF_LOCK_FITTOSIZE, PDDF_LOCK_FITTOSIZE},
        {CFGF_LOCK_BINDMRGNS, PDDF_LOCK_BINDMRGNS},
        {CFGF_LOCK_NUP, PDDF_LOCK_NUP},
        {CFGF_SCALING_DRIVER, PDDF_SCALING_DRIVER},
        {CFGF_TRANSLATION_DRIVER, PDDF_TRANSLATION_DRIVER},
        {CFGF_STAPLER, PDDF_STAPLER},
        {CFGF_FILLTRAPS_DRIVER, PDDF_FILLTRAPS_DRIVER},
        {CFGF_STROKETRAPS_DRIVER, PDDF_STROKETRAPS_DRIVER},
        {CFGF_RASTROT_DRIVER, PDDF_RASTROT_DRIVER},
        {CFGF_LOADBALANCE, PDDF_LOADBALANCE},
        {CFGF_RESTRICT_CLIENT, PDDF_RESTRICT_CLIENT},
    };
    DWORD out = 0;
    for (const auto& m : map)
        if (f & m.pdd) out |= m.cfg;
    // The printer can be the default for halftoning only if it offers dithering at all, so both
    // bits are required.
    if ((f & PDDF_DITHER_PRINTER) && (f & PDDF_DEFDITHER_PRINTER)) out |= CFGF_PRINTER_HT_DEFAULT;
    return out;
}

}  // namespace

// Without a custom paper the limits and margins stay as they are in the header, which
// PDD_GetConfig has just cleared to zero.
void CopyCustPaperInfo(CfgHeader* h, const PDDContext* c) {
    if (!c->custPaper) return;
    h->custMinW = c->custMinW;
    h->custMinL = c->custMinL;
    h->custMaxW = c->custMaxW;
    h->custMaxL = c->custMaxL;
    h->custDefW = c->custDefW;
    h->custDefL = c->custDefL;
    h->custLeft = c->custLeft;
    h->custTop = c->custTop;
    h->custRight = c->custRight;
    h->custBottom = c->custBottom;
}

// Expects a header block whose hContext already refers to a parsed context. Returns FALSE if
// either cannot be locked, and in that case the header is left unchanged.
BOOL PDD_GetConfig(HGLOBAL hCfg) {
    auto* h = hCfg ? static_cast<CfgHeader*>(GlobalLock(hCfg)) : nullptr;
    if (!h) return FALSE;
    // Saved before the header is cleared and put back afterwards; otherwise the link to the
    // context would be lost.
    const HGLOBAL hCtx = h->hContext;
    auto* c = hCtx ? static_cast<PDDContext*>(GlobalLock(hCtx)) : nullptr;
    if (!c) {
        GlobalUnlock(hCfg);
        return FALSE;
    }

    // Every field is rebuilt from the context, so nothing of an earlier
    // content of the header (a cache that failed to load) survives.
    std::memset(h, 0, kCfgHeaderSize);
    h->hContext = hCtx;
    // Must precede the calculators, since some of them leave a section untouched when there is
    // nothing to store. Section handles from an earlier build are wiped by the clearing above, so
    // the header must not own any at this point.
    InitSectionInfo(h->sect, kCfgSectionCount);

    BOOL ok = TRUE;
    // Stops at the first calculator that refuses. Nothing has been allocated by then.
    for (SizeCalculator calc : pSizeCalculators)
        if (!calc(c, h->sect)) {
            ok = FALSE;
            break;
        }
    if (ok) ok = SizesWithinLimits(h->sect);
    // The limits are checked first so that an excessive total never reaches the allocation.
    // Locking must succeed as well, as the grabbers write through the section addresses.
    if (ok) ok = AllocSectionHandles(h->sect, kCfgSectionCount) && LockSectionHandles(h->sect, kCfgSectionCount);
    if (ok)
        for (DataGrabber grab : pDataGrabbers) grab(c, h->sect, h);
    // Runs on every path, also when nothing was allocated or only some sections were locked, and
    // before any handle is freed. After success the sections stay allocated but unlocked, so
    // readers have to lock them again.
    UnlockSectionHandles(h->sect, kCfgSectionCount);
    if (!ok) {
        // Frees whatever was allocated before the failure and resets the table, so that no counts
        // or handles of a half-finished build remain in the header.
        FreeSectionHandles(h->sect, kCfgSectionCount);
        InitSectionInfo(h->sect, kCfgSectionCount);
    }

    // The general fields are filled in after a failed build too, so only the return value tells
    // whether the sections are usable.
    h->version = kCfgVersion;
    h->language = c->language;
    h->pdlWord = c->pdlWord;
    h->langId = c->langId;
    // The number of bytes comes from the source array, so the header needs at least that much
    // space from reserved19 on if `unused` ever grows.
    std::memcpy(reinterpret_cast<BYTE*>(h) + offsetof(CfgHeader, reserved19), c->unused, sizeof c->unused);
    h->fontPitch = c->fontPitch;
    h->throughput = c->throughput;
    h->capFlags = CapabilityFlags(c->flags);
    CopyCustPaperInfo(h, c);

    // The context stays locked until here because the flags and custom paper limits are still read
    // from it. It is not freed: the header keeps its handle.
    GlobalUnlock(hCtx);
    GlobalUnlock(hCfg);
    return ok;
}
