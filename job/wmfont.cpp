// The watermark font: reading the font's tables, the glyph map, the soft-font
// header with its segments and the download of the text's glyphs, and the
// dispatch of download and deletion by the job's language.
#include "job/wmfont.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "graphics/pcl/ctlcodes.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "job/sortfile.h"
#include "job/umpd.h"
#include "job/userreport.h"
#include "vnplat/eventlog.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/strings.h"

namespace vn::job {

using vn::ttf::Be16;
using vn::ttf::Be32;
using vn::ttf::PutBe16;
using vn::ttf::PutBe32;
using vn::ttf::Tag;
using vn::ttf::TableEntry;

namespace {

// The longest glyph whose descriptor size field (data length + 4) fits 16 bits.
constexpr DWORD kMaxGlyphData = 0xFFFF - 4;

// Copies a table's first `size` bytes; FALSE when it is missing, or shorter
// than `size` and `whole` is asked for.
BOOL CopyTable(const WatermarkFont* font, const TableEntry* e, BYTE* copy, DWORD size, bool whole) {
    if (!e) return FALSE;
    if (whole && e->length < size) return FALSE;
    const DWORD n = e->length < size ? e->length : size;
    std::memset(copy, 0, size);
    std::memcpy(copy, font->file.TableData(e), n);
    return TRUE;
}

SHORT StrokeWeight(LONG weight) {
    switch (weight) {
    case 100: return -5;
    case 200: return -4;
    case 300: return -3;
    case 500: return 1;
    case 600: return 2;
    case 700: return 3;
    case 800: return 4;
    case 900: return 5;
    default: return 0;
    }
}

SHORT WidthType(WORD widthClass) {
    switch (widthClass) {
    case 1: return -5;
    case 2: return -4;
    case 3:
    case 4: return -2;
    case 6:
    case 7: return 2;
    case 8:
    case 9: return 3;
    default: return 0;
    }
}

// One table of the GT segment: its directory entry and its data.
struct GtTable {
    const TableEntry* entry;  // null for "gdir"
    const BYTE* data;
    DWORD length;
};

void Append16(std::vector<BYTE>& b, WORD v) {
    b.push_back(static_cast<BYTE>(v >> 8));
    b.push_back(static_cast<BYTE>(v));
}
void Append32(std::vector<BYTE>& b, DWORD v) {
    Append16(b, static_cast<WORD>(v >> 16));
    Append16(b, static_cast<WORD>(v));
}
// A segment identifier and its size, 2 or 4 bytes.
void SegmentHeader(std::vector<BYTE>& b, char a, char c, DWORD size, bool large) {
    b.push_back(static_cast<BYTE>(a));
    b.push_back(static_cast<BYTE>(c));
    if (large)
        Append32(b, size);
    else
        Append16(b, static_cast<WORD>(size));
}

DWORD Padded(DWORD n) { return (n + 3) & ~3u; }

}  // namespace

// ---------------------------------------------------------------------------
// Reading the font

BOOL InitializeWaterMarkFont(WatermarkFont* font, LPCWSTR path, DWORD offset) {
    if (!font) return FALSE;
    *font = WatermarkFont{};
    std::vector<BYTE> bytes;
    if (!path || !*path || !vn::ReadFileBounded(vn::ToUtf8(path), vn::ttf::MAX_FONT_FILE, bytes)) return FALSE;
    return InitializeWaterMarkFont(font, std::move(bytes), offset);
}

BOOL InitializeWaterMarkFont(WatermarkFont* font, std::vector<BYTE> bytes, DWORD offset) {
    if (!font) return FALSE;
    *font = WatermarkFont{};
    font->bytes = std::move(bytes);
    if (!vn::ttf::ParseFont(font->bytes.data(), font->bytes.size(), offset, &font->file)) {
        font->bytes.clear();
        return FALSE;
    }
    // "cvt" is known by its first three characters.
    vn::ttf::FindDownloadTables(font->file, true, font);
    return TRUE;
}

void CloseWaterMarkFont(WatermarkFont* font, vn::ttf::GlyphMap* map) {
    if (font) *font = WatermarkFont{};
    if (map) *map = vn::ttf::GlyphMap{};
}

// The header is sent from these copies, and the directory counts their
// sizes: a table shorter than its copy would make the two disagree, so it
// counts as unreadable.
BOOL WM_ReadHeadTable(WatermarkFont* font) {
    if (!font->haveHead) font->haveHead = CopyTable(font, font->head, font->headCopy, WM_HEAD_SIZE, true);
    return font->haveHead;
}
BOOL WM_ReadHheaTable(WatermarkFont* font) {
    if (!font->haveHhea) font->haveHhea = CopyTable(font, font->hhea, font->hheaCopy, WM_HHEA_SIZE, true);
    return font->haveHhea;
}
BOOL WM_ReadMaxpTable(WatermarkFont* font) {
    if (!font->haveMaxp) font->haveMaxp = CopyTable(font, font->maxp, font->maxpCopy, WM_MAXP_SIZE, true);
    return font->haveMaxp;
}
// OS/2 only gives header fields; an older, shorter table leaves the rest 0.
BOOL WM_ReadOS2Table(WatermarkFont* font) {
    if (!font->haveOs2) font->haveOs2 = CopyTable(font, font->os2, font->os2Copy, WM_OS2_SIZE, false);
    return font->haveOs2;
}

BOOL WM_BuildGlyphMap(WatermarkFont* font, vn::ttf::GlyphMap* map) {
    if (!font || !map) return FALSE;
    return vn::ttf::BuildGlyphMap(font->file, {0, 1}, map);
}

WORD WM_CharToGlyphIndex(const vn::ttf::GlyphMap* map, const BYTE* bytes, int count) {
    if (!map || map->format != 4 || map->segCount == 0 || !bytes || count <= 0) return 0;
    const bool symbol = map->startCode[0] > 0xEFFF;
    WORD c;
    if (map->encoding == 1) {
        WCHAR w = 0;
        if (MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes), count, &w, 1) < 1) return 0;
        c = w;
    } else {
        c = symbol ? static_cast<WORD>(bytes[0] + 0xF000) : bytes[0];
    }
    return vn::ttf::MapCharacter(*map, c);
}

// ---------------------------------------------------------------------------
// The header

std::vector<BYTE> BuildWaterMarkHeader(const WatermarkInfo* wm, WatermarkFont* font, const vn::ttf::GlyphMap* map) {
    std::vector<BYTE> none;
    if (!wm || !font || !map) return none;
    if (!font->hmtx || !WM_ReadHeadTable(font) || !WM_ReadHheaTable(font) || !WM_ReadMaxpTable(font)) return none;
    const bool os2 = WM_ReadOS2Table(font);
    const BYTE* head = font->headCopy;
    const BYTE* hmtx = font->file.TableData(font->hmtx);

    // The pitch is the space glyph's advance; a glyph beyond the metrics
    // counts as glyph 0.
    const BYTE space = ' ';
    DWORD glyph = WM_CharToGlyphIndex(map, &space, 1);
    const WORD metrics = Be16(font->hheaCopy + 34);
    if (metrics == 0 || glyph > static_cast<DWORD>(metrics) - 1) glyph = 0;
    WORD pitch = 0;
    if (4 * static_cast<size_t>(glyph) + 2 <= font->hmtx->length) pitch = Be16(hmtx + 4 * static_cast<size_t>(glyph));

    // The downloaded tables in their directory order, "gdir" as a tag.
    std::vector<GtTable> tables;
    auto Add = [&](const TableEntry* e, const BYTE* data, DWORD length) { tables.push_back({e, data, length}); };
    if (font->cvt) Add(font->cvt, font->file.TableData(font->cvt), font->cvt->length);
    if (font->fpgm) Add(font->fpgm, font->file.TableData(font->fpgm), font->fpgm->length);
    Add(nullptr, nullptr, 0);
    Add(font->head, font->headCopy, WM_HEAD_SIZE);
    Add(font->hhea, font->hheaCopy, WM_HHEA_SIZE);
    Add(font->hmtx, hmtx, font->hmtx->length);
    Add(font->maxp, font->maxpCopy, WM_MAXP_SIZE);
    if (font->prep) Add(font->prep, font->file.TableData(font->prep), font->prep->length);

    const DWORD entries = static_cast<DWORD>(tables.size());
    unsigned long long gtSize = 12 + 16ull * entries;
    for (const GtTable& t : tables) gtSize += Padded(t.length);
    if (gtSize > 0x7FFFFFFF - 200) return none;
    const bool large = gtSize > 0xFFFF;

    std::vector<BYTE> h;
    h.reserve(static_cast<size_t>(gtSize) + 120);
    Append16(h, 72);
    h.push_back(large ? 16 : 15);
    h.push_back(2);  // font type
    h.push_back(0);  // style MSB
    h.push_back(0);
    Append16(h, 0);  // baseline position
    Append16(h, static_cast<WORD>(Be16(head + 40) - Be16(head + 36)));  // cell width: xMax - xMin
    Append16(h, static_cast<WORD>(Be16(head + 42) - Be16(head + 38)));  // cell height: yMax - yMin
    h.push_back(0);  // orientation
    h.push_back(1);  // proportional
    Append16(h, 629);  // symbol set 19U
    Append16(h, pitch);
    Append16(h, 0);  // height
    Append16(h, 0);  // x-height
    h.push_back(static_cast<BYTE>(os2 ? WidthType(Be16(font->os2Copy + 6)) : 0));
    h.push_back(0);  // style LSB
    h.push_back(static_cast<BYTE>(StrokeWeight(wm->weight)));
    h.push_back(254);  // typeface LSB
    h.push_back(0);    // typeface MSB
    for (int i = 0; i < 5; ++i) h.push_back(0);  // serif, quality, placement, underline position, thickness
    Append16(h, 0);  // text height
    Append16(h, os2 ? Be16(font->os2Copy + 2) : 0);  // text width: xAvgCharWidth
    Append16(h, 0);    // first code
    Append16(h, 255);  // last code
    h.push_back(0);
    h.push_back(0);
    Append16(h, 0);  // cap height
    Append32(h, 0);  // font number
    char name[2 * (WM_FACE_CHARS + 1)] = {};
    const int made =
        WideCharToMultiByte(CP_ACP, 0, wm->face, lstrlenW(wm->face), name, sizeof name - 1, nullptr, nullptr);
    // A face name's control codes would be commands in the header.
    FilterControlBytes(name, made > 0 ? static_cast<size_t>(made) : 0);
    h.insert(h.end(), name, name + 16);
    Append16(h, Be16(head + 18));  // unitsPerEm
    Append16(h, os2 ? Be16(font->os2Copy + 28) : 0);  // yStrikeoutPosition
    Append16(h, os2 ? Be16(font->os2Copy + 26) : 0);  // yStrikeoutSize
    h.push_back(1);  // TrueType
    h.push_back(0);  // variety

    SegmentHeader(h, 'P', 'A', 10, large);
    if (os2)
        h.insert(h.end(), font->os2Copy + 32, font->os2Copy + 42);
    else
        h.insert(h.end(), 10, 0);

    SegmentHeader(h, 'G', 'T', static_cast<DWORD>(gtSize), large);
    BYTE offsetTable[12];
    std::memcpy(offsetTable, font->file.offsetTable, 12);
    PutBe16(offsetTable + 4, static_cast<WORD>(entries));
    h.insert(h.end(), offsetTable, offsetTable + 12);
    DWORD at = 12 + 16 * entries;
    for (const GtTable& t : tables) {
        BYTE e[16] = {};
        if (t.entry) {
            std::memcpy(e, t.entry->raw, 16);
            PutBe32(e + 8, at);
            PutBe32(e + 12, t.length);
            at += Padded(t.length);
        } else {
            PutBe32(e, Tag("gdir"));
        }
        h.insert(h.end(), e, e + 16);
    }
    for (const GtTable& t : tables) {
        if (!t.entry) continue;
        h.insert(h.end(), t.data, t.data + t.length);
        h.insert(h.end(), Padded(t.length) - t.length, 0);
    }

    SegmentHeader(h, 0xFF, 0xFF, 0, large);
    h.push_back(0);  // reserved
    unsigned sum = 0;
    for (size_t i = 64; i < h.size(); ++i) sum += h[i];
    h.push_back(static_cast<BYTE>((256 - sum % 256) % 256));
    return h;
}

BOOL SelectWaterMarkFont(_UMPDDATA* job, const WatermarkInfo* wm, WatermarkFont* font, vn::ttf::GlyphMap* map) {
    if (!job || !map) return FALSE;
    WM_BuildGlyphMap(font, map);  // without a map every character is glyph 0
    const std::vector<BYTE> header = BuildWaterMarkHeader(wm, font, map);
    if (header.empty()) return FALSE;
    return WriteWtrMarkFontID(job, WM_FONT_ID) &&
           WriteWtrMarkFontDescriptor(job, static_cast<LONG>(header.size())) &&
           job->Write(header.data(), static_cast<LONG>(header.size())) && WritePermanentFont(job, WM_FONT_ID);
}

// ---------------------------------------------------------------------------
// The glyphs

GlyphSend GetWaterMarkGlyph(_UMPDDATA* job, const WatermarkFont* font, DWORD code, WORD glyph, const BYTE** data,
                            DWORD* length) {
    *data = nullptr;
    *length = 0;
    if (!font->haveHead) return GlyphSend::Failed;
    const SHORT format = static_cast<SHORT>(Be16(font->headCopy + 50));
    DWORD offset = 0, size = 0;
    if (!vn::ttf::GlyphRange(font->file, glyph, format, &offset, &size)) return GlyphSend::Failed;
    if (size == 0) return GlyphSend::Empty;
    // Longer data would wrap the descriptor's 16-bit size field.
    if (size > kMaxGlyphData) return GlyphSend::Failed;
    const BYTE* bytes = font->file.TableData(font->glyf) + offset;
    BYTE header[8] = {15, 0, 2, 15};
    PutBe16(header + 4, static_cast<WORD>(size + 4));
    PutBe16(header + 6, glyph);
    unsigned sum = header[4] + header[5] + header[6] + header[7];
    for (DWORD i = 0; i < size; ++i) sum += bytes[i];
    const BYTE trailer[2] = {0, static_cast<BYTE>((256 - sum % 256) % 256)};
    if (!WriteCharCodeDescU(job, code, header, bytes, static_cast<LONG>(size), trailer)) return GlyphSend::Failed;
    *data = bytes;
    *length = size;
    return GlyphSend::Sent;
}

LONG DownloadWaterMarkChars(_UMPDDATA* job, const WatermarkInfo* wm, WatermarkFont* font,
                            const vn::ttf::GlyphMap* map) {
    if (!job || !wm || !font || !map) return 0;
    if (!WM_ReadHeadTable(font) || !font->loca || !font->glyf) return 0;
    WORD downloaded[256] = {};  // glyph + 1 last sent under each code
    std::unordered_set<WORD> partsSent;  // under 0xFFFF
    auto Held = [&](WORD glyph) {
        if (partsSent.count(glyph) != 0) return true;
        for (WORD g : downloaded)
            if (g == glyph + 1) return true;
        return false;
    };
    const SHORT format = static_cast<SHORT>(Be16(font->headCopy + 50));
    for (const WCHAR* p = wm->text; *p; ++p) {
        BYTE ansi[2] = {};
        const int n = WideCharToMultiByte(CP_ACP, 0, p, 1, reinterpret_cast<LPSTR>(ansi), 2, nullptr, nullptr);
        if (n < 1) continue;
        const BYTE code = ansi[0];
        const WORD glyph = WM_CharToGlyphIndex(map, ansi, n);
        if (code == 0 || downloaded[code] == glyph + 1) continue;
        downloaded[code] = static_cast<WORD>(glyph + 1);
        const BYTE* data = nullptr;
        DWORD length = 0;
        if (GetWaterMarkGlyph(job, font, code, glyph, &data, &length) != GlyphSend::Sent) continue;
        // A composite: its parts at every depth, each once a font (a part
        // already sent under a code or under 0xFFFF is held); a composite
        // whose parts cannot be read refuses the font.
        std::vector<WORD> parts;
        if (!vn::ttf::CompositeParts(font->file, format, glyph, Held, &parts)) return 0;
        for (WORD part : parts) {
            const BYTE* cd = nullptr;
            DWORD cl = 0;
            if (GetWaterMarkGlyph(job, font, 0xFFFF, part, &cd, &cl) == GlyphSend::Failed) return 0;
            partsSent.insert(part);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Download and deletion

namespace {

// A watermark whose face has no readable font file would print its label
// in font 32766 that the printer does not hold, that is in whatever font
// it has: the user hears of it once a job, and no label is drawn.
void ReportMissingFace(_UMPDDATA* job, const WCHAR* face) {
    if (job->watermarkWarned) return;
    job->watermarkWarned = 1;
    WCHAR shown[WM_FACE_CHARS + 1] = {};
    for (int i = 0; i < WM_FACE_CHARS && face[i] != 0; ++i)
        shown[i] = IsControlUnit(face[i]) ? u'?' : face[i];
    WCHAR text[300];
    VnFormatW(text, 300,
              u"Watermark %u is not printed: its font \"%s\" is not among the machine's fonts or cannot be read.",
              static_cast<unsigned>(job->devmode->wWatermarkIndex), shown);
    ReportToUser(EVENTLOG_WARNING_TYPE, text);
}

// The watermark numbers the printer answers, for the warning about one it
// does not: each number from 1 that the plug-in or the watermark file
// answers, looked at through the job's own devmode with only its index
// changed (put back after), as "1-4" or "1, 2, 5"; "none" when there are
// none. The file's count bounds the numbers looked at, and at least the
// first kPluginProbe are asked of the plug-in.
std::u16string DefinedWatermarks(_UMPDDATA* job) {
    constexpr LONG kPluginProbe = 16, kMostProbed = 256;
    LONG last = kPluginProbe;
    if (HGLOBAL listMem = ReadWaterMarks(job->devmode)) {
        if (const auto* list = static_cast<const WatermarkList*>(GlobalLock(listMem))) {
            if (list->count > last) last = list->count;
            GlobalUnlock(listMem);
        }
        FreeWaterMarks(listMem);
    }
    if (last > kMostProbed) last = kMostProbed;
    const WORD asked = job->devmode->wWatermarkIndex;
    std::u16string shown;
    LONG runStart = 0, runEnd = -1;
    const auto flush = [&]() {
        if (runEnd < runStart) return;
        WCHAR part[32];
        if (runEnd == runStart) VnFormatW(part, 32, u"%ld", static_cast<long>(runStart));
        else VnFormatW(part, 32, u"%ld-%ld", static_cast<long>(runStart), static_cast<long>(runEnd));
        if (!shown.empty()) shown += u", ";
        shown += part;
    };
    for (LONG i = 1; i <= last; ++i) {
        job->devmode->wWatermarkIndex = static_cast<WORD>(i);
        WatermarkInfo record{};
        DWORD flags = 0;
        if (!GetWaterMarkInfo(job->devmode, &record, &flags)) continue;
        if (i != runEnd + 1) {
            flush();
            runStart = i;
        }
        runEnd = i;
    }
    flush();
    job->devmode->wWatermarkIndex = asked;
    return shown.empty() ? u"none" : shown;
}

}  // namespace

DWORD PCLXL_DownloadWaterMarkFont(_UMPDDATA*) { return 0; }

DWORD PCL5_DownloadWaterMarkFont(_UMPDDATA* job) {
    if (!job || !job->devmode) return 0;
    if (!GetWaterMarkInfo(job->devmode, &WM, &WMFlags)) {
        // Asked for again on every page; the user hears of it once a job.
        if (job->devmode->wWatermarkIndex != 0 && !job->watermarkWarned) {
            job->watermarkWarned = 1;
            const std::u16string defined = DefinedWatermarks(job);
            WCHAR text[400];
            VnFormatW(text, 400,
                      u"Watermark %u is not defined for this printer: its plug-in does not answer it and no "
                      u"watermark file lists it; the printer's watermarks are %s. The document prints without it.",
                      static_cast<unsigned>(job->devmode->wWatermarkIndex), defined.c_str());
            ReportToUser(EVENTLOG_WARNING_TYPE, text);
        }
        return 0;
    }
    const bool tagged = SORTRecording(job) && !job->ObjectStreamMode();
    if (tagged) SORTWriteTags(job, SORTTAG_WATERMARK_HEADER);
    WM.size = ScaleNupHt(job, WM.size);
    // Unknown first, so that the switch to PCL is always written.
    const BYTE saved = job->gs.outputMode;
    job->gs.outputMode = OUTMODE_UNKNOWN;
    SetOutputMode(job, OUTMODE_PCL);

    DWORD result = 1;
    WCHAR path[WM_PATH_CHARS] = {};
    FaceLookup lookup{};
    WatermarkFont* font = new WatermarkFont;
    vn::ttf::GlyphMap map;
    WCHAR asked[WM_FACE_CHARS + 1] = {};
    std::memcpy(asked, WM.face, sizeof WM.face);
    const bool found =
        PCLGetWmarkNameFromRegistry(job, path, &WM, &lookup) && InitializeWaterMarkFont(font, path, lookup.collectionOffset);
    // The object stream draws the label with the face itself: it needs no
    // file.
    if (!job->ObjectStreamMode()) {
        if (found && SelectWaterMarkFont(job, &WM, font, &map)) {
            result = static_cast<DWORD>(DownloadWaterMarkChars(job, &WM, font, &map));
        } else {
            // A font that was read but could not be sent is not the font's
            // fault when the job's output failed: the lost job is reported.
            if (!found || !(job->jobFlags & JF_WRITE_ERROR)) ReportMissingFace(job, asked);
            result = 0;
        }
    }
    CloseWaterMarkFont(font, &map);
    delete font;
    if (job->gs.outputMode != saved) SetOutputMode(job, saved);
    if (tagged) SORTWriteTags(job, SORTTAG_END);
    return result;
}

DWORD PCL5_DeleteWaterMarkFont(_UMPDDATA* job) {
    if (job && !job->ObjectStreamMode()) WriteDeleteWatermarkFont(job, WM_FONT_ID);
    return 1;
}

Language LanguageOf(const _UMPDDATA* job) {
    if (!job || !job->devmode) return Language::Other;
    switch (job->devmode->wPDL & ~DMPDL_OBJECTSTREAM) {
    case 1:
    case 2:
    case 8:
    case 0x8001:
    case 0x8002:
    case 0x8008: return Language::Pcl5;
    case 4:
    case 0x8004: return Language::PclXl;
    case 16:
    case 0x8010: return Language::PostScript;
    default: return Language::Other;
    }
}

DWORD DownloadWaterMarkFont(_UMPDDATA* job) {
    switch (LanguageOf(job)) {
    case Language::Pcl5: return PCL5_DownloadWaterMarkFont(job);
    case Language::PclXl: return PCLXL_DownloadWaterMarkFont(job);
    case Language::PostScript: return 1;
    default: return 0;
    }
}

void DeleteWaterMarkFont(_UMPDDATA* job) {
    const bool tagged = SORTRecording(job);
    if (tagged) SORTWriteTags(job, SORTTAG_WATERMARK_FOOTER);
    if (LanguageOf(job) == Language::Pcl5) PCL5_DeleteWaterMarkFont(job);
    if (tagged) SORTWriteTags(job, SORTTAG_END);
}

}  // namespace vn::job
