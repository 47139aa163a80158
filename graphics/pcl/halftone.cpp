// The dither list, screen preparation with the screen cache, the row, gray-row
// and run renderers and the gray patterns.
#include "graphics/pcl/halftone.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "config/cfgview.h"
#include "records/sink.h"
#include "settings/sectacc.h"

namespace {

// Mask of pixel k in a 16-pixel word whose first byte in memory is the low byte. Pixels 0 to 7 run
// down from bit 7, pixels 8 to 15 down from bit 15: pixel 3 is 0x0010, pixel 10 is 0x2000.
constexpr WORD Mask16(int k) { return static_cast<WORD>(k < 8 ? 0x80 >> k : 0x8000 >> (k - 8)); }

// Mask of pixels k to 15, used where a span starts inside a word. In this byte order it is not a
// plain shift: k = 5 gives 0xFF07.
constexpr WORD KeepFrom(int k) {
    WORD m = 0;
    for (int i = k; i < 16; ++i) m = static_cast<WORD>(m | Mask16(i));
    return m;
}
// Mask of pixels 0 to k - 1, used where a span ends inside a word; k = 8 gives 0x00FF and k = 0 an
// empty mask.
constexpr WORD KeepBelow(int k) {
    WORD m = 0;
    for (int i = 0; i < k; ++i) m = static_cast<WORD>(m | Mask16(i));
    return m;
}

// Evaluates f for 0 to N - 1 at compile time. The array sits in a struct because a function cannot
// return a bare array.
template <size_t N, class F>
constexpr auto Table(F f) {
    struct T {
        WORD v[N];
    } t{};
    for (size_t i = 0; i < N; ++i) t.v[i] = f(static_cast<int>(i));
    return t;
}

constexpr auto kMasks16 = Table<16>(Mask16);
constexpr auto kRshft = Table<16>(KeepFrom);
// Entry 16 - k keeps pixels 0 to k - 1; entry 0 (k = 16) keeps the word.
constexpr auto kLshft = Table<17>([](int i) { return KeepBelow(16 - i); });

// These pin the byte order down at compile time: pixel 0 in the top bit of the low byte, pixel 8
// in the top bit of the high byte.
static_assert(kMasks16.v[0] == 0x0080 && kMasks16.v[7] == 0x0001 && kMasks16.v[8] == 0x8000 &&
              kMasks16.v[15] == 0x0100);
static_assert(kRshft.v[0] == 0xFFFF && kRshft.v[1] == 0xFF7F && kRshft.v[8] == 0xFF00 && kRshft.v[9] == 0x7F00 &&
              kRshft.v[15] == 0x0100);
static_assert(kLshft.v[15] == 0x0080 && kLshft.v[1] == 0xFEFF);

// Remainder in 0 to n - 1 for negative v too, where % alone would give a negative row or column:
// Mod(-3, 16) is 13. n must be positive.
LONG Mod(LONG v, LONG n) {
    const LONG r = v % n;
    return r < 0 ? r + n : r;
}

// A count of 0 still asks for one element, so a null result means that the allocation failed. The
// memory comes from calloc and has to go back through std::free; no constructor runs here, hence
// the placement new where descriptors and lists are made.
template <class T>
T* Zeroed(size_t count) {
    return static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
}

// Frees what preparing allocated; the thresholds stay.
void FreePrepared(DitherDesc* d) {
    // Also called on a half-prepared screen: std::free accepts null, and the pointers are cleared
    // so that a second call does nothing. With the flag gone, the next selection prepares the
    // screen again.
    std::free(d->cache);
    std::free(d->doubled);
    std::free(d->rowTable);
    std::free(d->scratch);
    std::free(d->levelRow);
    d->cache = d->doubled = d->scratch = d->levelRow = nullptr;
    d->rowTable = nullptr;
    d->flags = static_cast<WORD>(d->flags & ~HTF_PREPARED);
}

// Bits of up to 8 pixels against their thresholds, first pixel in bit 7.
inline BYTE Pack8(const BYTE* t, const BYTE* g, int n) {
    // A bit is set where the threshold exceeds the gray value, so gray 0 sets the most bits and
    // 255 sets none, as no byte is above 255. With n below 8 the unused low bits stay 0.
    unsigned b = 0;
    for (int k = 0; k < n; ++k) b |= static_cast<unsigned>(t[k] > g[k]) << (7 - k);
    return static_cast<BYTE>(b);
}

// Pack8 for exactly eight pixels, unrolled for the inner loops of the row renderers; both must
// keep the same comparison and bit order, or the end of a row would not match its middle.
inline BYTE Pack8Full(const BYTE* t, const BYTE* g) {
    return static_cast<BYTE>((static_cast<unsigned>(t[0] > g[0]) << 7) | (static_cast<unsigned>(t[1] > g[1]) << 6) |
                             (static_cast<unsigned>(t[2] > g[2]) << 5) | (static_cast<unsigned>(t[3] > g[3]) << 4) |
                             (static_cast<unsigned>(t[4] > g[4]) << 3) | (static_cast<unsigned>(t[5] > g[5]) << 2) |
                             (static_cast<unsigned>(t[6] > g[6]) << 1) | static_cast<unsigned>(t[7] > g[7]));
}

// ORs a little-endian pixel word into word `i` of a row, touching only the
// bytes the word has bits in (the last word of a row may stand half
// outside it).
inline void OrWord(BYTE* row, LONG i, WORD w) {
    if (w & 0x00FF) row[2 * i] = static_cast<BYTE>(row[2 * i] | (w & 0xFF));
    if (w & 0xFF00) row[2 * i + 1] = static_cast<BYTE>(row[2 * i + 1] | (w >> 8));
}

// Chooses the functions by cell size. The 16x16 and 8x8 sets rely on the cache and doubled rows
// that HT_InitDither builds; other sizes get HTF_SINGLE, which tells it to build neither. The flag
// is ORed in, so flags set beforehand survive.
void FillDescriptor(DitherDesc* d, LONG width, LONG height, HTScanWriter scanWriter) {
    d->width = width;
    d->height = height;
    d->init = HT_InitDither;
    d->free = HT_FreeDither;
    d->writeGrayRow = HT_WriteGrayRow;
    d->scanWriter = scanWriter;
    if (width == 16 && height == 16) {
        d->renderRow = HT_RenderRow16x16;
        d->runRender = HT_WriteRunRender16x16;
        d->grayPattern = HT_GrayPattern16x16;
    } else if (width == 8 && height == 8) {
        d->renderRow = HT_RenderRow8x8;
        d->runRender = HT_WriteRunRender8x8;
        d->grayPattern = HT_GrayPattern8x8;
    } else {
        d->renderRow = HT_RenderRowANY;
        d->runRender = HT_WriteRunRenderANY;
        d->grayPattern = HT_GrayPatternANY;
        d->flags = static_cast<WORD>(d->flags | HTF_SINGLE);
    }
}

// Sends a finished row through the screen's scan writer.
LONG Send(OutputSink* sink, const DitherDesc* d, const BYTE* out, LONG rowBytes) {
    // Gives back the scan writer's own result, or 0 when the screen has none. The seed row passed
    // along belongs to the sink's compression state.
    return d->scanWriter ? d->scanWriter(sink, out, sink->comp.seed, rowBytes, 0) : 0;
}

}  // namespace

// Pixel k of a byte, first pixel in the top bit.
const BYTE MASKS8[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const WORD MASKS16[16] = {kMasks16.v[0],  kMasks16.v[1],  kMasks16.v[2],  kMasks16.v[3],
                          kMasks16.v[4],  kMasks16.v[5],  kMasks16.v[6],  kMasks16.v[7],
                          kMasks16.v[8],  kMasks16.v[9],  kMasks16.v[10], kMasks16.v[11],
                          kMasks16.v[12], kMasks16.v[13], kMasks16.v[14], kMasks16.v[15]};
// Indexed by the first pixel to keep, 0 to 15.
const WORD RSHFT[16] = {kRshft.v[0],  kRshft.v[1],  kRshft.v[2],  kRshft.v[3], kRshft.v[4],  kRshft.v[5],
                        kRshft.v[6],  kRshft.v[7],  kRshft.v[8],  kRshft.v[9], kRshft.v[10], kRshft.v[11],
                        kRshft.v[12], kRshft.v[13], kRshft.v[14], kRshft.v[15]};
// Indexed by the number of pixels to drop at the end of the word, hence 17 entries: LSHFT[0] keeps
// the word whole and LSHFT[16] keeps nothing.
const WORD LSHFT[17] = {kLshft.v[0],  kLshft.v[1],  kLshft.v[2],  kLshft.v[3],  kLshft.v[4],  kLshft.v[5],
                        kLshft.v[6],  kLshft.v[7],  kLshft.v[8],  kLshft.v[9],  kLshft.v[10], kLshft.v[11],
                        kLshft.v[12], kLshft.v[13], kLshft.v[14], kLshft.v[15], kLshft.v[16]};

// ---------------------------------------------------------------------------
// The list

BOOL DRVHT_AddInternalDither(DitherDesc* d, int builtIn, HTScanWriter scanWriter) {
    LONG w = 0, h = 0;
    // Looked up before the descriptor is reset, so a number without a table leaves `*d` as it was.
    const BYTE* t = HT_BuiltInThresholds(builtIn, &w, &h);
    if (!d || !t) return FALSE;
    *d = DitherDesc{};
    d->thresholds = const_cast<BYTE*>(t);  // never written: built-ins are not owned
    d->stride = w;
    FillDescriptor(d, w, h, scanWriter);
    d->flags = 0;
    return TRUE;
}

// Makes a screen from a matrix stored in a configuration section. The thresholds are copied, so
// the descriptor stays usable after the caller's section lock ends. On failure `*d` is unchanged
// and nothing stays allocated.
BOOL DRVHT_AddExternalDither(DitherDesc* d, LONG width, LONG height, LONG offset, const BYTE* section,
                             size_t sectionBytes, HTScanWriter scanWriter) {
    if (!d || width <= 0 || height <= 0 || offset < 0 || !section) return FALSE;
    // Computed in 64 bits so that two large LONG sizes cannot wrap to a small product.
    const unsigned long long n = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    const unsigned long long at = static_cast<unsigned long long>(offset);
    // The offset is tested first, which keeps the subtraction from wrapping. In a section of 300
    // bytes, a 16x16 matrix at offset 64 needs 256 bytes where 236 remain, and is refused.
    if (at > sectionBytes || n > sectionBytes - at) return FALSE;
    BYTE* copy = Zeroed<BYTE>(static_cast<size_t>(n));
    if (!copy) return FALSE;
    std::memcpy(copy, section + at, static_cast<size_t>(n));
    *d = DitherDesc{};
    d->thresholds = copy;
    d->stride = width / 8;  // set again when the screen is prepared
    // Set before FillDescriptor, which adds HTF_SINGLE for other cell sizes; assigned afterwards
    // it would wipe that flag out.
    d->flags = HTF_OWNED;
    FillDescriptor(d, width, height, scanWriter);
    return TRUE;
}

// Fills an empty list with one descriptor per configured screen, in configuration order, so a list
// index is also the index in the sections. No screen is prepared here; DRVHT_SelectDither does
// that on first use. A list that already has descriptors is refused, as overwriting them would
// leak them.
BOOL DRVHT_InitDitherList(DitherList* list, DRIVERDEVMODE* dm, HTScanWriter scanWriter) {
    if (!list || !dm || list->descs) return FALSE;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr || hdr->version != kCfgVersion) return FALSE;
    const LONG count = hdr->sect[SECT_DITHER_NAMES].count;
    if (count < 0) return FALSE;
    // A configuration that names no screens gets built-in screen 0 as its single entry.
    if (count == 0) {
        auto* one = Zeroed<DitherDesc>(1);
        if (!one) return FALSE;
        new (one) DitherDesc{};
        DRVHT_AddInternalDither(one, 0, scanWriter);
        list->descs = one;
        list->count = 1;
        return TRUE;
    }

    // Every screen needs its id and its matrix record; checking the last
    // of each first keeps a count that the sections do not back from
    // sizing the array.
    CfgSectionLock ids(hdr.get(), SECT_DITHER_IDS);
    CfgSectionLock matrices(hdr.get(), SECT_DITHER_MATRICES);
    CfgSectionLock thresholds(hdr.get(), SECT_DITHER_THRESHOLDS);
    if (ids.entrySize() < sizeof(WORD) || matrices.entrySize() < sizeof(CfgMatrixRecord)) return FALSE;
    if (!ids.Entry(count - 1, sizeof(WORD)) || !matrices.Entry(count - 1, sizeof(CfgMatrixRecord))) return FALSE;

    auto* descs = Zeroed<DitherDesc>(static_cast<size_t>(count));
    if (!descs) return FALSE;
    // The whole array is constructed before the first entry is filled, so the descriptors have
    // defined members whichever entry fails below.
    for (LONG i = 0; i < count; ++i) new (descs + i) DitherDesc{};
    list->descs = descs;
    list->count = count;
    for (LONG i = 0; i < count; ++i) {
        WORD id = 0;
        // Copied out with memcpy, since a section's bytes need not be aligned for a WORD.
        std::memcpy(&id, ids.Entry(i, sizeof(WORD)), sizeof id);
        BOOL ok = FALSE;
        // Low ids select a built-in table and leave the matrix record unread; private ids take
        // size and offset from the record at the same index.
        if (id < HT_BUILTIN_COUNT) {
            ok = DRVHT_AddInternalDither(&descs[i], id, scanWriter);
        } else if (id >= kCfgFirstPrivateDitherId && thresholds) {
            CfgMatrixRecord rec{};
            std::memcpy(&rec, matrices.Entry(i, sizeof rec), sizeof rec);
            ok = DRVHT_AddExternalDither(&descs[i], rec.width, rec.height, rec.offset, thresholds.data(),
                                         thresholds.bytes(), scanWriter);
        }
        // Ids 8 to 256 name no screen: there are eight built-in ones.
        if (!ok) {
            // Undoes the entries before the failing one: if entry 2 fails, 0 and 1 are freed.
            // Entry i needs no release, because the two add functions fail before they store an
            // allocation in it.
            for (LONG k = 0; k < i; ++k)
                if (descs[k].free) descs[k].free(&descs[k]);
            std::free(descs);
            list->descs = nullptr;
            list->count = 0;
            return FALSE;
        }
    }
    return TRUE;
}

// Returns a list whose screen 0 is already prepared and current, or null. The list belongs to the
// caller, who gives it to DRVHT_DeleteDithers.
DitherList* DRVHT_CreateDithers(DRIVERDEVMODE* dm, HTScanWriter scanWriter) {
    if (!dm || !SECTACC_RetrieveDeviceInfo(dm) || !dm->hConfig) return nullptr;
    auto* list = Zeroed<DitherList>(1);
    if (!list) return nullptr;
    new (list) DitherList{};
    if (!DRVHT_InitDitherList(list, dm, scanWriter) || !DRVHT_SelectDither(list, 0)) return DRVHT_DeleteDithers(list);
    return list;
}

// Returns null in every case, so a caller can release a list and clear or return its pointer in
// one statement.
DitherList* DRVHT_DeleteDithers(DitherList* list) {
    if (!list) return nullptr;
    for (LONG i = 0; i < list->count; ++i)
        if (list->descs[i].free) list->descs[i].free(&list->descs[i]);
    std::free(list->descs);
    std::free(list);
    return nullptr;
}

// Makes a screen current, preparing it on its first selection; it then stays prepared until its
// descriptor is freed, so switching back is cheap. If the index is out of range or preparing
// fails, null is returned and the previous screen remains current.
DitherDesc* DRVHT_SelectDither(DitherList* list, LONG index) {
    if (!list || !list->descs || index < 0 || index >= list->count) return nullptr;
    // The index alone proves nothing: without a current descriptor no screen has been selected
    // yet, and the one asked for may still need preparing.
    if (index == list->current && list->currentDesc) return list->currentDesc;
    DitherDesc* d = &list->descs[index];
    if (!(d->flags & HTF_PREPARED) && (!d->init || !d->init(d))) return nullptr;
    list->current = index;
    list->currentDesc = d;
    return d;
}

// ---------------------------------------------------------------------------
// Preparing

BOOL HT_InitDither(DitherDesc* d) {
    // The renderer is required because the cache below is filled by calling it.
    if (!d || !d->thresholds || d->width <= 0 || d->height <= 0 || !d->renderRow) return FALSE;
    if (d->flags & HTF_PREPARED) return TRUE;
    const LONG w = d->width, h = d->height;
    d->cellRowBytes = (w + 7) / 8;
    // Pattern rows are padded to an even number of bytes: a cell 8 pixels wide takes 2 bytes a
    // row, one 20 wide takes 4 instead of 3.
    if (d->cellRowBytes & 1) ++d->cellRowBytes;
    d->cellSize = d->cellRowBytes * h;
    d->rowTable = Zeroed<const BYTE*>(static_cast<size_t>(h));
    d->levelRow = Zeroed<BYTE>(static_cast<size_t>(w));
    bool ok = d->rowTable && d->levelRow;
    // The general renderer wraps its column itself, so the rows can point straight into the
    // thresholds and no cell is rendered in advance.
    if (ok && (d->flags & HTF_SINGLE)) {
        d->scratch = Zeroed<BYTE>(static_cast<size_t>(w));
        ok = d->scratch != nullptr;
        d->stride = w;
        for (LONG y = 0; ok && y < h; ++y) d->rowTable[y] = d->thresholds + static_cast<size_t>(y) * w;
    } else if (ok) {
        // Each threshold row is stored twice side by side, so a renderer can start at its phase
        // and read a full cell width without wrapping. For 16 columns, phase 15 reads up to column
        // 30 of 32.
        d->doubled = Zeroed<BYTE>(static_cast<size_t>(2 * w) * h);
        d->stride = 2 * w;
        // Cache rows are packed without padding: 32 bytes a cell for 16x16, 8 for 8x8. Row y of
        // level g starts at g * cellBytes + y * (w / 8), so row 3 of level 128 in a 16x16 screen
        // is at 4102. The run renderers and gray patterns use the same layout.
        const LONG cellBytes = (w / 8) * h;
        d->cache = Zeroed<BYTE>(static_cast<size_t>(cellBytes) * 257);
        ok = d->doubled && d->cache;
        for (LONG y = 0; ok && y < h; ++y) {
            BYTE* row = d->doubled + static_cast<size_t>(y) * 2 * w;
            std::memcpy(row, d->thresholds + static_cast<size_t>(y) * w, static_cast<size_t>(w));
            std::memcpy(row + w, d->thresholds + static_cast<size_t>(y) * w, static_cast<size_t>(w));
            d->rowTable[y] = row;
        }
        // One cell per gray level, rendered at x phase 0; cell 256 stays 0.
        for (LONG g = 0; ok && g < 256; ++g) {
            std::memset(d->levelRow, static_cast<int>(g), static_cast<size_t>(w));
            BYTE* cell = d->cache + static_cast<size_t>(g) * cellBytes;
            // This works before HTF_PREPARED is set because the row renderers check the row table,
            // not the flag; the table must therefore be complete before this loop.
            for (LONG y = 0; y < h; ++y) d->renderRow(d, w, 0, y, w / 8, d->levelRow, cell + y * (w / 8));
        }
    }
    if (!ok) {
        FreePrepared(d);
        return FALSE;
    }
    // Set last, so a screen that failed halfway is not taken for a prepared one.
    d->flags = static_cast<WORD>(d->flags | HTF_PREPARED);
    return TRUE;
}

// Releases what the descriptor holds but not the descriptor, which is part of the list's array.
// Thresholds are freed only under HTF_OWNED, as built-in screens point at constant tables. With
// the pointer cleared, HT_InitDither refuses the descriptor afterwards.
void HT_FreeDither(DitherDesc* d) {
    if (!d) return;
    FreePrepared(d);
    if (d->flags & HTF_OWNED) {
        std::free(d->thresholds);
        d->flags = static_cast<WORD>(d->flags & ~HTF_OWNED);
    }
    d->thresholds = nullptr;
}

// ---------------------------------------------------------------------------
// Row renderers

void HT_RenderRow16x16(const DitherDesc* d, LONG width, LONG xPhase, LONG y, LONG rowBytes, const BYTE* gray,
                       BYTE* out) {
    if (!d || !d->rowTable || !gray || !out || width <= 0 || rowBytes <= 0) return;
    // The phase is the cell column under pixel 0. At phase 13 the first pixels meet columns 13,
    // 14, 15 and then 0, read from the second copy of the row.
    const BYTE* t = d->rowTable[Mod(y, 16)] + Mod(xPhase, 16);
    LONG full = width / 16;
    if (full > rowBytes / 2) full = rowBytes / 2;
    for (LONG i = 0; i < full; ++i) {
        const BYTE* g = gray + 16 * i;
        out[2 * i] = Pack8Full(t, g);
        out[2 * i + 1] = Pack8Full(t + 8, g + 8);
    }
    const LONG rest = width - 16 * full;
    if (rest <= 0 || rest >= 16) return;
    const BYTE* g = gray + 16 * full;
    const LONG at = 2 * full;
    // The remaining pixels go out byte by byte, because the row may end in the middle of a word.
    // With width 37 and 5 row bytes, two words are full and the last 5 pixels land in byte 4; byte
    // 5 lies outside the row and is not written.
    if (at < rowBytes) out[at] = Pack8(t, g, rest < 8 ? static_cast<int>(rest) : 8);
    if (at + 1 < rowBytes) out[at + 1] = rest > 8 ? Pack8(t + 8, g + 8, static_cast<int>(rest - 8)) : 0;
}

void HT_RenderRow8x8(const DitherDesc* d, LONG width, LONG xPhase, LONG y, LONG rowBytes, const BYTE* gray,
                     BYTE* out) {
    if (!d || !d->rowTable || !gray || !out || width <= 0 || rowBytes <= 0) return;
    // The same doubled-row lookup as in the 16x16 renderer, with the pattern repeating at each
    // output byte.
    const BYTE* t = d->rowTable[Mod(y, 8)] + Mod(xPhase, 8);
    LONG full = width / 8;
    if (full > rowBytes) full = rowBytes;
    for (LONG i = 0; i < full; ++i) out[i] = Pack8Full(t, gray + 8 * i);
    // If the row was too short for the width, `full` equals rowBytes and nothing more is written.
    // Otherwise a width of 20 leaves 4 pixels for the top half of byte 2.
    const LONG rest = width - 8 * full;
    if (rest > 0 && rest < 8 && full < rowBytes) out[full] = Pack8(t, gray + 8 * full, static_cast<int>(rest));
}

// The general renderer walks the threshold row pixel by pixel with a
// wrapping column, so any cell width works, whole bytes or not.
void HT_RenderRowANY(const DitherDesc* d, LONG width, LONG xPhase, LONG y, LONG rowBytes, const BYTE* gray,
                     BYTE* out) {
    if (!d || !d->rowTable || !gray || !out || width <= 0 || rowBytes <= 0 || d->width <= 0) return;
    const LONG w = d->width;
    const BYTE* t = d->rowTable[Mod(y, d->height)];
    LONG n = width;
    // Cuts the width to what the row holds: 20 pixels in 2 bytes become 16. Dividing first means
    // the product is computed only when it is no larger than the width, so it cannot overflow.
    if (n / 8 >= rowBytes) n = rowBytes * 8;
    LONG col = Mod(xPhase, w);
    unsigned acc = 0;
    for (LONG j = 0; j < n; ++j) {
        acc = (acc << 1) | static_cast<unsigned>(t[col] > gray[j]);
        if ((j & 7) == 7) {
            out[j >> 3] = static_cast<BYTE>(acc);
            acc = 0;
        }
        if (++col == w) col = 0;
    }
    // The leftover bits sit at the low end of the accumulator and are moved up so that the first
    // pixel is in the top bit; for 20 pixels the last 4 bits shift left by 4.
    if (n & 7) out[n >> 3] = static_cast<BYTE>(acc << (8 - (n & 7)));
}

// ---------------------------------------------------------------------------
// Writers

LONG HT_WriteGrayRow(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out) {
    // The gray values come from the sink's gray row, which must hold `width` pixels before the
    // call.
    const DitherDesc* d = sink ? DRVHT_CurrentDither(sink->ditherList) : nullptr;
    if (!d || !sink->grayRow || !out || rowBytes <= 0) return 0;
    // The whole row is sent: bytes past the pixels must not be stale.
    std::memset(out, 0, static_cast<size_t>(rowBytes));
    d->renderRow(d, width, xPhase, y, rowBytes, sink->grayRow, out);
    return Send(sink, d, out, rowBytes);
}

// Puts a repeating 16-pixel word into pixels start to end - 1. The end words are ORed so that
// neighbouring runs sharing them survive, which requires a row zeroed beforehand. For 5 to 40,
// word 0 keeps pixels 5 to 15, word 1 is stored whole and word 2 keeps pixels 0 to 7.
void fastgray16(BYTE* row, LONG start, LONG end, WORD word) {
    if (!row || start < 0 || end <= start) return;
    const LONG first = start >> 4, last = (end - 1) >> 4;
    const WORD headMask = RSHFT[start & 15];
    // An end on a word boundary means that the last word is full, so it gets the whole mask and
    // not an empty one.
    const WORD tailMask = (end & 15) ? LSHFT[16 - (end & 15)] : 0xFFFF;
    // A span inside one word needs both masks at once: 3 to 6 keeps pixels 3, 4 and 5, mask
    // 0x001C.
    if (first == last) {
        OrWord(row, first, static_cast<WORD>(word & headMask & tailMask));
        return;
    }
    OrWord(row, first, static_cast<WORD>(word & headMask));
    // Stored as bytes, so the row needs no WORD alignment.
    const BYTE lo = static_cast<BYTE>(word & 0xFF), hi = static_cast<BYTE>(word >> 8);
    for (LONG i = first + 1; i < last; ++i) {
        row[2 * i] = lo;
        row[2 * i + 1] = hi;
    }
    OrWord(row, last, static_cast<WORD>(word & tailMask));
}

// The byte version of fastgray16, with the same need for a zeroed row. For 3 to 20 the head mask
// is 0x1F, byte 1 is filled whole and the tail mask is 0xF0.
void fastgray8(BYTE* row, LONG start, LONG end, BYTE byte) {
    if (!row || start < 0 || end <= start) return;
    const LONG first = start >> 3, last = (end - 1) >> 3;
    const BYTE headMask = static_cast<BYTE>(0xFF >> (start & 7));
    const BYTE tailMask = (end & 7) ? static_cast<BYTE>(0xFF << (8 - (end & 7))) : 0xFF;
    if (first == last) {
        row[first] = static_cast<BYTE>(row[first] | (byte & headMask & tailMask));
        return;
    }
    row[first] = static_cast<BYTE>(row[first] | (byte & headMask));
    if (last > first + 1) std::memset(row + first + 1, byte, static_cast<size_t>(last - first - 1));
    row[last] = static_cast<BYTE>(row[last] | (byte & tailMask));
}

namespace {

// Walks the runs over the pixels the row holds: fill(start, end, value).
template <class Fill>
void ForEachRun(LONG width, LONG rowBytes, const LONG* lengths, const BYTE* values, LONG count, Fill fill) {
    if (!lengths || !values) return;
    LONG limit = width;
    if (limit / 8 >= rowBytes) limit = rowBytes * 8;
    LONG s = 0;
    for (LONG r = 0; r < count && s < limit; ++r) {
        const LONG n = lengths[r];
        // Empty and negative runs are skipped without moving the position.
        if (n <= 0) continue;
        // Compared against the space left instead of adding first, so a huge run length cannot
        // overflow s + n; it is cut at the limit.
        const LONG e = n >= limit - s ? limit : s + n;
        fill(s, e, values[r]);
        s = e;
    }
}

}  // namespace

LONG HT_WriteRunRender16x16(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out,
                            const LONG* runLengths, const BYTE* runValues, LONG runCount) {
    // A run has a single gray value, so its bits for this row are already in the cache and no
    // threshold is compared. Pixels after the last run stay 0 from the memset.
    const DitherDesc* d = sink ? DRVHT_CurrentDither(sink->ditherList) : nullptr;
    if (!d || !d->cache || !out || rowBytes <= 0) return 0;
    std::memset(out, 0, static_cast<size_t>(rowBytes));
    const LONG phase = Mod(xPhase, 16);
    const BYTE* cacheRow = d->cache + 2 * Mod(y, 16);
    ForEachRun(width, rowBytes, runLengths, runValues, runCount, [&](LONG s, LONG e, BYTE v) {
        const BYTE* c = cacheRow + 32 * static_cast<size_t>(v);
        // Rotate the row as pixels (first byte high) so that word position
        // k holds column k + phase, then store it little-endian again.
        unsigned px = (static_cast<unsigned>(c[0]) << 8) | c[1];
        // With phase 4, 0x8001 becomes 0x0018: column 0 moves to position 12 and column 15 to 11.
        // The & 15 turns the shift by 16 at phase 0 into a shift by 0, which leaves the word as it
        // is.
        px = ((px << phase) | (px >> ((16 - phase) & 15))) & 0xFFFF;
        const WORD word = static_cast<WORD>((px >> 8) | ((px & 0xFF) << 8));
        fastgray16(out, s, e, word);
    });
    return Send(sink, d, out, rowBytes);
}

LONG HT_WriteRunRender8x8(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out,
                          const LONG* runLengths, const BYTE* runValues, LONG runCount) {
    const DitherDesc* d = sink ? DRVHT_CurrentDither(sink->ditherList) : nullptr;
    if (!d || !d->cache || !out || rowBytes <= 0) return 0;
    std::memset(out, 0, static_cast<size_t>(rowBytes));
    const LONG phase = Mod(xPhase, 8);
    const BYTE* cacheRow = d->cache + Mod(y, 8);
    ForEachRun(width, rowBytes, runLengths, runValues, runCount, [&](LONG s, LONG e, BYTE v) {
        // One cached byte is a full pattern row. It is rotated left by the phase, so at phase 3
        // 0x81 becomes 0x0C; the pattern is tied to the row's pixel 0 and does not restart with
        // each run.
        const unsigned b = cacheRow[8 * static_cast<size_t>(v)];
        fastgray8(out, s, e, static_cast<BYTE>(((b << phase) | (b >> ((8 - phase) & 7))) & 0xFF));
    });
    return Send(sink, d, out, rowBytes);
}

// Screens of other sizes have no cache, so the run arguments are ignored and the pixels are taken
// from the sink's gray row. A caller has to fill that row even when it also passes runs.
LONG HT_WriteRunRenderANY(OutputSink* sink, LONG width, LONG xPhase, LONG y, LONG rowBytes, BYTE* out,
                          const LONG*, const BYTE*, LONG) {
    const DitherDesc* d = sink ? DRVHT_CurrentDither(sink->ditherList) : nullptr;
    if (!d || !sink->grayRow || !out || rowBytes <= 0) return 0;
    std::memset(out, 0, static_cast<size_t>(rowBytes));
    HT_RenderRowANY(d, width, xPhase, y, rowBytes, sink->grayRow, out);
    return Send(sink, d, out, rowBytes);
}

// ---------------------------------------------------------------------------
// Gray patterns

namespace {
// Clamps a level to 0 to 255, so the patterns stay within the 256 rendered cells: -5 gives 0 and
// 300 gives 255.
BYTE Level(LONG level) { return static_cast<BYTE>(level < 0 ? 0 : level > 255 ? 255 : level); }
}  // namespace

void HT_GrayPattern16x16(const DitherDesc* d, LONG level, BYTE* out) {
    if (!d || !d->cache || !out) return;
    // The cached cell already has the pattern's layout, 16 rows of 2 bytes, so it is copied as it
    // stands; `out` must hold cellSize bytes.
    std::memcpy(out, d->cache + 32 * static_cast<size_t>(Level(level)), 32);
}

void HT_GrayPattern8x8(const DitherDesc* d, LONG level, BYTE* out) {
    if (!d || !d->cache || !out) return;
    const BYTE* cell = d->cache + 8 * static_cast<size_t>(Level(level));
    // Writes each row byte twice: the pattern has 2 bytes a row while the cached cell has 1, so
    // the result is two cells side by side, 16 pixels wide.
    for (int y = 0; y < 8; ++y) out[2 * y] = out[2 * y + 1] = cell[y];
}

void HT_GrayPatternANY(const DitherDesc* d, LONG level, BYTE* out) {
    if (!d || !d->levelRow || !out || !d->renderRow) return;
    // Cleared first because the renderer stops at the cell's last pixel: a cell 20 wide fills 3 of
    // its 4 row bytes, and the padding byte must be 0.
    std::memset(out, 0, static_cast<size_t>(d->cellSize));
    // The level row is the descriptor's own buffer and is overwritten here despite the const
    // pointer, so two patterns of one screen cannot be made at the same time.
    std::memset(d->levelRow, Level(level), static_cast<size_t>(d->width));
    for (LONG y = 0; y < d->height; ++y)
        d->renderRow(d, d->width, 0, y, d->cellRowBytes, d->levelRow, out + static_cast<size_t>(y) * d->cellRowBytes);
}
