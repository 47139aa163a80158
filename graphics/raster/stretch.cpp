// Raster output and the stretchers.
#include "graphics/raster/stretch.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/halftone.h"
#include "graphics/pcl/layout.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "graphics/raster/compression.h"

namespace {

using i64 = long long;

// Bit 0x4000 of wPDL is masked off before the value is compared. Without a devmode the result is
// 0, which CheckInversion takes as not monochrome, so it reads the devmode options only when there
// is a devmode.
WORD Pdl(const PDEV* pdev) { return static_cast<WORD>(pdev->devmode ? (pdev->devmode->wPDL & ~0x4000) : 0); }

bool NupOn(const PDEV* pdev) { return NupMappingActive(pdev) != FALSE; }

// The three gray transfer tables, or the default weights, as 3 x 256 values.
struct GrayTables {
    BYTE r[256], g[256], b[256];
    // Each table is filled by asking GrayLevelOf for colours with just one component set: red in
    // the low byte, green at bit 8, blue at bit 16. That is 768 calls once, so that a dot later
    // costs three lookups and a sum. The levels are cut to 255 before they are narrowed, since a
    // larger one would wrap in a BYTE.
    explicit GrayTables(const OutputSink* sink) {
        for (int v = 0; v < 256; ++v) {
            r[v] = static_cast<BYTE>(std::min<LONG>(255, GrayLevelOf(sink, static_cast<DWORD>(v))));
            g[v] = static_cast<BYTE>(std::min<LONG>(255, GrayLevelOf(sink, static_cast<DWORD>(v) << 8)));
            b[v] = static_cast<BYTE>(std::min<LONG>(255, GrayLevelOf(sink, static_cast<DWORD>(v) << 16)));
        }
    }
    // The three parts are added as unsigned and then cut: 200 + 50 + 30 gives 280, which is stored
    // as 255 and not as the wrapped 24.
    BYTE Of(BYTE red, BYTE green, BYTE blue) const {
        const unsigned s = r[red] + g[green] + b[blue];
        return static_cast<BYTE>(s > 255 ? 255 : s);
    }
};

// Rows of the source: the stored row through pvBits and |lDelta|.
const BYTE* StoredRow(const StretchInfo* si, LONG stored) {
    // `stored` counts rows in memory order from the base pointer. The sign of lDelta is dropped
    // here because MapRow has already turned the row number round for a bottom-up source; using
    // the sign as well would flip the image twice.
    const SURFOBJ* so = si->source;
    const LONG stride = so->lDelta < 0 ? -so->lDelta : so->lDelta;
    const BYTE* base = static_cast<const BYTE*>(so->pvBits ? so->pvBits : so->pvScan0);
    return base + static_cast<size_t>(stored) * static_cast<size_t>(stride);
}

// Maps an output dot to a source cell. A given cells/dots ratio wins over the per mille factor, as
// it loses nothing to rounding of the factor. With factor 2000 and v = 3, a reduction gives 3 *
// 2000 / 1000 = 6 and an enlargement 3 * 1000 / 2000 = 1. The product is formed in 64 bits;
// `scale` must not be 0 when enlarging by factor.
LONG MapAxis(LONG k, LONG skip, LONG scale, SHORT reduce, LONG cells, LONG dots) {
    const i64 v = static_cast<i64>(k) + skip;
    if (cells > 0 && dots > 0) return static_cast<LONG>(v * cells / dots);
    return static_cast<LONG>(reduce ? v * scale / 1000 : v * 1000 / scale);
}

}  // namespace

// Indexed by the surface's bitmap format code. The last two entries are the run-length formats,
// with the depth their pixels have once decoded. A code past the table gives 0, a depth no
// stretcher row has.
LONG FormatDepth(ULONG format) {
    static const LONG depth[9] = {0, 1, 4, 8, 16, 24, 32, 4, 8};
    return format < 9 ? depth[format] : 0;
}
// Gives 1 for RLE8, 2 for RLE4 and 0 for the rest. No stretcher row asks for 2, so GetStretcher
// finds nothing for an RLE4 source.
LONG FormatCompression(ULONG format) {
    static const LONG comp[9] = {0, 0, 0, 0, 0, 0, 0, 2, 1};
    return format < 9 ? comp[format] : 0;
}

// The limits are half open, so the last usable column is limitRight - 1. The inner max keeps the
// upper bound from falling below the lower one when the limits are empty, which std::clamp does
// not allow.
LONG MapColumn(const StretchInfo* si, LONG j) {
    LONG c = MapAxis(j, si->xSkip, si->xScale, si->xReduce, si->xCells, si->xDots) + si->sourceX;
    return std::clamp(c, si->limitLeft, std::max(si->limitLeft, si->limitRight - 1));
}

// The row is mapped and clamped while it still counts from the top of the image, and only then
// turned into a stored row. In a bottom-up source 100 rows high, row 0 is stored row 99. A row at
// or past the height gives stored row 0.
LONG MapRow(const StretchInfo* si, LONG i) {
    LONG r = MapAxis(i, si->ySkip, si->yScale, si->yReduce, si->yCells, si->yDots) + si->sourceY;
    r = std::clamp(r, si->limitTop, std::max(si->limitTop, si->limitBottom - 1));
    if (si->sourceFlags & BMF_TOPDOWN) return r;
    const LONG h = si->source->sizlBitmap.cy;
    return r < h ? h - r - 1 : 0;
}

// The device holds one StretchInfo, made on first use. A later call hands back the same object
// with the values the previous raster left in it, so the caller has to set the fields it relies
// on. Null comes back if there is no device or no memory.
StretchInfo* InitStretchInfo(PDEV* pdev) {
    if (pdev == nullptr) return nullptr;
    if (pdev->stretchInfo == nullptr) pdev->stretchInfo = new (std::nothrow) StretchInfo;
    return pdev->stretchInfo;
}

// Clearing the pointer after the delete lets this be called twice, and lets InitStretchInfo make a
// new object afterwards.
void FreeStretchInfo(PDEV* pdev) {
    if (pdev == nullptr) return;
    InvalidateRasterCache(pdev, nullptr);
    delete pdev->stretchInfo;
    pdev->stretchInfo = nullptr;
}

// Stores the larger size over the smaller one in per mille, with xReduce telling MapAxis which way
// to apply it. 300 to 200 gives 1500 with xReduce 1; 200 to 300 gives 1500 with xReduce 0. Equal
// sizes count as a reduction by 1000, which maps each dot to itself. A size of 0 or less sets 1000
// and leaves xReduce as it was.
LONG SetScaleX(StretchInfo* si, LONG source, LONG destination) {
    if (source <= 0 || destination <= 0) return si->xScale = 1000;
    si->xReduce = source >= destination ? 1 : 0;
    const i64 f = si->xReduce ? static_cast<i64>(source) * 1000 / destination
                              : static_cast<i64>(destination) * 1000 / source;
    // The quotient can pass the range of a LONG, for instance 3000000 columns reduced to one dot,
    // so it is cut before the cast.
    return si->xScale = static_cast<LONG>(std::min<i64>(f, 0x7FFFFFFF));
}

// The same rule as SetScaleX for the vertical axis; the two are kept apart because one axis may
// shrink while the other grows.
LONG SetScaleY(StretchInfo* si, LONG source, LONG destination) {
    if (source <= 0 || destination <= 0) return si->yScale = 1000;
    si->yReduce = source >= destination ? 1 : 0;
    const i64 f = si->yReduce ? static_cast<i64>(source) * 1000 / destination
                              : static_cast<i64>(destination) * 1000 / source;
    return si->yScale = static_cast<LONG>(std::min<i64>(f, 0x7FFFFFFF));
}

// A source without a usable table of two entries counts as black and white. Otherwise the first
// two entries must each have equal components of 0 or 255; their order is not looked at, and two
// equal entries pass as well. GetStretcher matches the answer against a row's twoColor.
BOOL IsBlackAndWhite(const StretchInfo* si) {
    const XLATEOBJ* x = si->xlate;
    if (x == nullptr || !(x->flXlate & XO_TABLE) || x->pulXlate == nullptr || x->cEntries < 2) return TRUE;
    for (int i = 0; i < 2; ++i) {
        const DWORD c = x->pulXlate[i];
        const BYTE r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        if (r != g || g != b || (r != 0 && r != 255)) return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Stretcher tables: constant, every slot filled.

namespace {
// GetStretcher takes the first row whose depth and compression match; the third number counts only
// at depth 1, which is why that depth has two rows. RLE8 shares ColorStretch8 with plain 8-bit
// sources, as Stretch decodes each row before it is sampled.
const StretcherRow kColorRows[] = {
    {1, 0, 1, BitStretch1, BitSet1, BitStretch1},
    {1, 0, 0, BitStretch1, BitSet1, BitStretch1},
    {4, 0, 0, ColorStretch4, ColorStretch4, ColorStretch4},
    {8, 0, 0, ColorStretch8, ColorStretch8, ColorStretch8},
    {8, 1, 0, ColorStretch8, ColorStretch8, ColorStretch8},
    {24, 0, 0, ColorStretch24, ColorStretch24, ColorStretch24},
    {32, 0, 0, ColorStretch32, ColorStretch32, ColorStretch32},
};
// 24-bit sources go out as 8-bit gray, while 32-bit ones are halftoned. There is no row with
// compression 1, so an RLE8 source gets no stretcher from this table.
const StretcherRow kGrayRows[] = {
    {1, 0, 1, BitStretch1, BitSet1, BitStretch1},
    {1, 0, 0, BitStretch1, BitSet1, BitStretch1},
    {4, 0, 0, ColorStretch4, ColorStretch4, ColorStretch4},
    {8, 0, 0, ColorStretch8, ColorStretch8, ColorStretch8},
    {24, 0, 0, GrayStretch24, GrayStretch24, MonoStretch24Wide},
    {32, 0, 0, MonoStretch32, MonoStretch32, MonoStretch32},
};
// Here the two-colour flag matters: a black and white source is copied as bits, whereas one with
// other colours has to be turned into two gray levels and dithered. From 4 bits up, each row ends
// in a halftoning stretcher.
const StretcherRow kMonoRows[] = {
    {1, 0, 1, BitStretch1, BitSet1, BitStretch1},
    {1, 0, 0, DitherStretch1, DitherStretch1, DitherStretch1},
    {4, 0, 0, MonoStretch4, MonoStretch4, MonoStretch4Wide},
    {8, 0, 0, MonoStretch8, MonoStretch8, MonoStretch8Wide},
    {8, 1, 0, MonoStretchRLE8, MonoStretchRLE8, MonoStretchRLE8Wide},
    {24, 0, 0, MonoStretch24, MonoStretch24, MonoStretch24Wide},
    {32, 0, 0, MonoStretch32, MonoStretch32, MonoStretch32},
};
}  // namespace

const StretcherTable ColorPDLStretchers{static_cast<LONG>(std::size(kColorRows)), kColorRows};
const StretcherTable GrayPDLStretchers{static_cast<LONG>(std::size(kGrayRows)), kGrayRows};
const StretcherTable MonoPDLStretchers{static_cast<LONG>(std::size(kMonoRows)), kMonoRows};

// Selects the stretcher for the source and leaves it in the cache. It has to run after
// ValidateRasterCache, which may clear rc.current when it drops the cache.
BOOL GetStretcher(PDEV* pdev, StretchInfo* si) {
    RasterCache& rc = pdev->rasterCache;
    // Set before the search so that a failed one leaves a function that can still be called and
    // answers -1.
    rc.current = NullStretcher;
    const auto* table = static_cast<const StretcherTable*>(pdev->stretcherTable);
    if (table == nullptr || si->source == nullptr) return FALSE;
    const LONG depth = FormatDepth(si->source->iBitmapFormat);
    const LONG comp = FormatCompression(si->source->iBitmapFormat);
    // The palette is examined only at depth 1; at other depths the flag is 0 and the row test
    // below ignores it.
    const LONG two = depth == 1 ? (IsBlackAndWhite(si) ? 1 : 0) : 0;
    for (LONG k = 0; k < table->rows; ++k) {
        const StretcherRow& row = table->row[k];
        if (row.depth != depth || row.compression != comp || (depth == 1 && row.twoColor != two)) continue;
        // The run stretchers give the same rows as the scaling ones; the
        // per mille factor is never below 1000, so they are chosen only
        // through this rule's own threshold.
        if (si->xScale < 300) rc.current = row.run;
        else if (si->destinationWidth == si->sourceWidth && si->sourceHeight == si->destinationHeight &&
                 si->sourceXStart == 0)
            rc.current = row.unit;
        else rc.current = row.scale;
        return TRUE;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// Raster cache and scan buffers.

BOOL AllocateScanBuffers(PDEV* pdev, LONG scanRowBytes) {
    // Any earlier row is freed first, so the call can be repeated. The row starts out zeroed with
    // four spare bytes at its end. If the compression buffers fail, the new row stays with the
    // device and PrepStretch releases it through FreeScanBuffers.
    std::free(pdev->grayRow);
    pdev->grayRow = static_cast<BYTE*>(std::calloc(static_cast<size_t>(scanRowBytes) + 4, 1));
    if (pdev->grayRow == nullptr) return FALSE;
    return PDL_InitCompBuffers(pdev, static_cast<DWORD>(scanRowBytes));
}

// Frees the buffers but leaves the cache keys and rc.current alone, so PrepStretch can call it in
// the middle of a raster without losing the chosen stretcher. Every pointer is reset, which makes
// a second call harmless.
void FreeScanBuffers(PDEV* pdev) {
    RasterCache& rc = pdev->rasterCache;
    std::free(pdev->grayRow);
    pdev->grayRow = nullptr;
    PDL_FreeCompBuffers(pdev);
    std::free(rc.halftoneRow);
    std::free(rc.xMap);
    std::free(rc.runLengths);
    std::free(rc.runValues);
    std::free(rc.grayPalette);
    rc.halftoneRow = rc.runValues = rc.grayPalette = nullptr;
    rc.xMap = nullptr;
    rc.runLengths = nullptr;
    rc.grayCount = 0;
    rc.runCount = 0;
}

// Drops the buffers and the stretcher, then records the key of the raster about to be drawn, so
// that the next ValidateRasterCache can compare with it. With no StretchInfo or source the key is
// zeroed. As valid becomes 0, the next Stretch goes through PrepStretch.
void InvalidateRasterCache(PDEV* pdev, StretchInfo* si) {
    if (pdev == nullptr) return;
    RasterCache& rc = pdev->rasterCache;
    FreeScanBuffers(pdev);
    rc.current = nullptr;
    rc.valid = 0;
    if (si != nullptr && si->source != nullptr) {
        rc.keySourceWidth = static_cast<WORD>(si->sourceWidth);
        rc.keyDestinationWidth = static_cast<WORD>(si->destinationWidth);
        rc.keySourceX = static_cast<WORD>(si->sourceX);
        rc.keyDepth = static_cast<WORD>(FormatDepth(si->source->iBitmapFormat));
        rc.keyCompression = static_cast<WORD>(FormatCompression(si->source->iBitmapFormat));
        rc.keySurfaceWidth = static_cast<WORD>(si->source->sizlBitmap.cx);
        rc.keyXSkip = static_cast<WORD>(si->xSkip);
    } else {
        rc.keySourceWidth = rc.keyDestinationWidth = rc.keySourceX = rc.keyDepth = rc.keyCompression =
            rc.keySurfaceWidth = rc.keyXSkip = 0;
    }
    rc.sourceStride = rc.scanRowBytes = rc.halftoneRowBytes = 0;
}

// Decides whether the buffers of the last raster can serve this one. A match sets valid, and
// Stretch then skips PrepStretch; anything else invalidates the cache and stores the new key. The
// answer is TRUE in both cases, so callers learn the outcome from rc.valid.
BOOL ValidateRasterCache(PDEV* pdev, StretchInfo* si) {
    RasterCache& rc = pdev->rasterCache;
    const SURFOBJ* so = si->source;
    // Monochrome devices rebuild their buffers for every raster: the gray
    // palette and the screen phase depend on the call.
    const bool same = so != nullptr && rc.keySourceWidth == static_cast<WORD>(si->sourceWidth) &&
                      rc.keyDestinationWidth == static_cast<WORD>(si->destinationWidth) &&
                      rc.keySourceX == static_cast<WORD>(si->sourceX) &&
                      rc.keyDepth == static_cast<WORD>(FormatDepth(so->iBitmapFormat)) &&
                      rc.keyCompression == static_cast<WORD>(FormatCompression(so->iBitmapFormat)) &&
                      rc.keySurfaceWidth == static_cast<WORD>(so->sizlBitmap.cx) &&
                      rc.keyXSkip == static_cast<WORD>(si->xSkip);
    // The 1-bit stretchers are kept out of reuse because they prepare differently: BitSet1 asks
    // for no column map, so buffers left by it could not serve BitStretch1, which reads one.
    const bool bitStretcher = rc.current == BitStretch1 || rc.current == BitSet1;
    // The stretcher is chosen again when the scale changed under the same
    // widths (the 1:1 stretcher only fits a 1:1 pass).
    if (same && rc.current != nullptr && !bitStretcher && pdev->IsColor() && pdev->comp.seed != nullptr &&
        pdev->grayRow != nullptr) {
        rc.valid = 1;
    } else {
        InvalidateRasterCache(pdev, si);
    }
    return TRUE;
}

// Tells whether the cached gray palette still fits the current colour table, by computing each
// gray level again and comparing. Depths other than 4 and 8 use no such palette and pass at once.
// A missing palette, a different count or a missing table fails.
BOOL ValidPalette(PDEV* pdev, const StretchInfo* si) {
    const RasterCache& rc = pdev->rasterCache;
    if (si->source == nullptr) return TRUE;
    const LONG depth = FormatDepth(si->source->iBitmapFormat);
    if (depth != 4 && depth != 8) return TRUE;
    const XLATEOBJ* x = si->xlate;
    const bool table = x && (x->flXlate & XO_TABLE) && x->pulXlate;
    const LONG count = table && x->cEntries ? static_cast<LONG>(x->cEntries) : (depth == 4 ? 16 : 256);
    if (rc.grayPalette == nullptr || rc.grayCount != count || !table) return FALSE;
    for (LONG i = 0; i < count; ++i)
        if (rc.grayPalette[i] != static_cast<BYTE>(std::min<LONG>(255, GrayLevelOf(pdev, x->pulXlate[i]))))
            return FALSE;
    return TRUE;
}

// Turns the colour table into gray bytes for indexed sources on a device that is not colour. The
// caller owns the buffer and frees it with std::free. Null is an ordinary answer for colour
// devices, other depths or a missing palette, and `count` is then 0.
BYTE* InitGrayPalette(PDEV* pdev, const StretchInfo* si, const DWORD* palette, LONG* count) {
    *count = 0;
    if (pdev->IsColor() || si->source == nullptr || palette == nullptr) return nullptr;
    const LONG depth = FormatDepth(si->source->iBitmapFormat);
    if (depth != 4 && depth != 8) return nullptr;
    // The count follows the translation's entries but never passes the index range of the depth,
    // while the buffer has the full 16 or 256 bytes. With 200 entries at 8 bits, 0 to 199 are
    // computed and 200 to 255 keep the fill value, so a pixel of any value can index it.
    LONG n = depth == 4 ? 16 : 256;
    const LONG entries = si->xlate ? static_cast<LONG>(si->xlate->cEntries) : 0;
    if (entries > 0 && entries < n) n = entries;
    // Indices past the palette read white (0xFF) rather than past its end.
    auto* gray = static_cast<BYTE*>(std::malloc(depth == 4 ? 16 : 256));
    if (gray == nullptr) return nullptr;
    std::memset(gray, 0xFF, depth == 4 ? 16 : 256);
    for (LONG i = 0; i < n; ++i) gray[i] = static_cast<BYTE>(std::min<LONG>(255, GrayLevelOf(pdev, palette[i])));
    *count = n;
    return gray;
}

// Builds all the buffers a raster needs, or none: a failure at any step frees what was made before
// it and returns FALSE. The sizes are stored in the cache only after everything has succeeded.
BOOL PrepStretch(PDEV* pdev, StretchInfo* si, LONG sourceRowBytes, LONG scanRowBytes, LONG halftoneRowBytes,
                 const DWORD* palette, BOOL wantXMap) {
    RasterCache& rc = pdev->rasterCache;
    FreeScanBuffers(pdev);
    const size_t w = static_cast<size_t>(si->destinationWidth);
    bool ok = AllocateScanBuffers(pdev, scanRowBytes) != FALSE;
    // Only halftoning kinds pass a nonzero size here. The run arrays are sized for the worst case,
    // a row in which every dot differs from its neighbour and so makes w runs of length 1.
    if (ok && halftoneRowBytes != 0) {
        rc.halftoneRow = static_cast<BYTE*>(std::calloc(static_cast<size_t>(halftoneRowBytes) + 4, 1));
        rc.runLengths = static_cast<LONG*>(std::calloc(w + 1, sizeof(LONG)));
        rc.runValues = static_cast<BYTE*>(std::calloc(w + 1, 1));
        ok = rc.halftoneRow && rc.runLengths && rc.runValues;
    }
    // MapColumn is worked out once per output dot, so the row loops need one lookup instead of a
    // division for each dot. The size is at least one entry because malloc(0) may return null,
    // which would look like a failure.
    if (ok && wantXMap) {
        rc.xMap = static_cast<DWORD*>(std::malloc(std::max<size_t>(w, 1) * sizeof(DWORD)));
        ok = rc.xMap != nullptr;
        if (ok)
            for (size_t j = 0; j < w; ++j) rc.xMap[j] = static_cast<DWORD>(MapColumn(si, static_cast<LONG>(j)));
    }
    // A null palette does not count as a failure here, since many kinds need none. Stretch itself
    // refuses the kinds that index it.
    if (ok) rc.grayPalette = InitGrayPalette(pdev, si, palette, &rc.grayCount);
    if (!ok) {
        FreeScanBuffers(pdev);
        return FALSE;
    }
    rc.sourceStride = sourceRowBytes;
    rc.scanRowBytes = scanRowBytes;
    rc.halftoneRowBytes = halftoneRowBytes;
    return TRUE;
}

// Tells whether the bits of a 1-bit row must be flipped on a monochrome output. That is so when
// entry 0, the colour of a clear bit, is black and entry 1 is white or also black. A missing or
// short table means no flip.
BOOL CheckInversion(PDEV* pdev, const StretchInfo* si) {
    const WORD pdl = Pdl(pdev);
    const bool mono = pdl == 1 || pdl == 2 || (pdl == 4 && !(pdev->devmode->dwOptions & DMOPT_PRINTER_HALFTONE));
    if (!mono) return FALSE;
    const XLATEOBJ* x = si->xlate;
    if (!x || !(x->flXlate & XO_TABLE) || !x->pulXlate || x->cEntries < 2) return FALSE;
    // The top byte is masked off because it is not part of the colour and would spoil the
    // comparison.
    const DWORD e0 = x->pulXlate[0] & 0xFFFFFF, e1 = x->pulXlate[1] & 0xFFFFFF;
    return (e0 == 0 && e1 == 0) || (e0 == 0 && e1 == 0xFFFFFF);
}

// Splits the gray row into runs of equal value: 5 5 5 0 0 becomes lengths 3, 2 and values 5, 0
// with a count of 2. The lengths add up to the destination width. It needs the run arrays that
// PrepStretch makes only when there is a halftone row.
LONG CountRuns(PDEV* pdev, StretchInfo* si) {
    RasterCache& rc = pdev->rasterCache;
    const BYTE* g = pdev->grayRow;
    const LONG w = si->destinationWidth;
    LONG n = 0;
    for (LONG j = 0; j < w;) {
        LONG k = j + 1;
        while (k < w && g[k] == g[j]) ++k;
        rc.runLengths[n] = k - j;
        rc.runValues[n] = g[j];
        ++n;
        j = k;
    }
    rc.runCount = n;
    return n;
}

void PositionRasterStart(PDEV* pdev, LONG x, LONG y) {
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The recorded cursor is marked as not valid before the move, so the position written next
    // does not depend on what was known of the old one.
    pdev->gs.validBits &= ~(GSV_CURSOR_X | GSV_CURSOR_Y);
    // On a page turned by N-up the axes change places, so x and y are swapped before they are
    // written.
    if (NupOn(pdev) && pdev->layout.turned == 1) WriteXYPos(pdev, y, x);
    else WriteXYPos(pdev, x, y);
    SetNupPrintDirection(pdev, pdev->layout.angle, 0);
}

// ---------------------------------------------------------------------------
// The stretchers.

namespace {

// 1-bit rows stretched a byte at a time. The eight source columns of an
// output byte that lie within two source bytes (an enlargement, a slight
// reduction) follow one of a few patterns, where in the pair each dot
// lies; for each pattern two tables give the output bits from the first
// and from the second byte, so that such a byte costs two lookups. A byte
// whose columns spread further, one past the patterns kept, and the last
// part byte are gathered a dot at a time. The dots past the width stay 0.
class BitGather {
public:
    // Made from the column map of a stretch once, before its first row;
    // without the memory for it every byte is gathered a dot at a time.
    void Build(const DWORD* xmap, LONG width, LONG sourceBytes) {
        // Set before anything can fail, so that a lack of memory does not make Stretch try the
        // build again for every row. The map is borrowed, not copied: it has to stay in place
        // until the last Row call.
        built = true;
        xmap_ = xmap;
        width_ = width;
        const size_t full = static_cast<size_t>(width / 8);
        try {
            first_.resize(full);
            second_.resize(full);
            pattern_.assign(full, kNone);
            std::unordered_map<DWORD, WORD> ids;
            for (size_t b = 0; b < full; ++b) {
                const DWORD* m = xmap + 8 * b;
                // The first dot's column is rounded down to a whole source byte, and the other
                // dots are measured from there. Offsets 0 to 7 lie in that byte and 8 to 15 in the
                // next. The differences are unsigned, so a column left of the base would become
                // huge and fail the reach test.
                const DWORD base = m[0] & ~7u;
                DWORD reach = 0, key = 0;
                for (int k = 0; k < 8; ++k) {
                    const DWORD d = m[k] - base;
                    // An OR is enough for the range test: an offset of 16 or more sets bit 4 or a
                    // higher one, so reach is below 16 exactly when all eight offsets are. The key
                    // packs them in four bits each; at double size, columns 8 8 9 9 10 10 11 11
                    // give base 8 and key 0x00112233.
                    reach |= d;
                    key = (key << 4) | (d & 15);
                }
                first_[b] = base >> 3;
                // Row reads the second byte even when no dot lies in it. At the end of a source
                // row the first byte is used again, so that this read stays inside the row.
                second_[b] = static_cast<LONG>(first_[b]) + 1 < sourceBytes ? first_[b] + 1 : first_[b];
                // The byte keeps kNone and is gathered dot by dot; the same happens below once all
                // the pattern slots are taken. Patterns already stored go on being found.
                if (reach >= 16) continue;
                auto it = ids.find(key);
                if (it == ids.end()) {
                    if (tables_.size() >= kMostPatterns) continue;
                    it = ids.emplace(key, static_cast<WORD>(tables_.size())).first;
                    tables_.emplace_back();
                    Fill(key, tables_.back().data());
                }
                pattern_[b] = it->second;
            }
        } catch (const std::bad_alloc&) {
            // With pattern_ emptied its size no longer matches the number of full bytes, and this
            // is how Row knows to leave the tables alone.
            first_.clear();
            second_.clear();
            pattern_.clear();
            tables_.clear();
        }
    }

    void Row(const BYTE* src, BYTE* row) const {
        // Bit 7 is the leftmost dot, and ~c & 7 equals 7 - (c & 7). Column 10 is read from byte 1
        // shifted right by 5.
        auto dot = [src](DWORD c) { return (static_cast<unsigned>(src[c >> 3]) >> (~c & 7)) & 1u; };
        const LONG full = width_ / 8;
        const bool tabled = pattern_.size() == static_cast<size_t>(full);
        for (LONG b = 0; b < full; ++b) {
            const WORD p = tabled ? pattern_[b] : kNone;
            if (p != kNone) {
                const BYTE* t = tables_[p].data();
                // The two lookups never claim the same output bit, as each dot lies in one source
                // byte or the other, so an OR joins them.
                row[b] = static_cast<BYTE>(t[src[first_[b]]] | t[256 + src[second_[b]]]);
                continue;
            }
            const DWORD* m = xmap_ + 8 * b;
            unsigned v = 0;
            for (int k = 0; k < 8; ++k) v = (v << 1) | dot(m[k]);
            row[b] = static_cast<BYTE>(v);
        }
        // The leftover dots are moved to the high end of the last byte. A width of 13 leaves 5
        // dots, shifted left by 3, with zeros behind them.
        if (const int rest = static_cast<int>(width_ % 8)) {
            unsigned v = 0;
            for (int k = 0; k < rest; ++k) v = (v << 1) | dot(xmap_[8 * full + k]);
            row[full] = static_cast<BYTE>(v << (8 - rest));
        }
    }

    bool built = false;

private:
    static constexpr WORD kNone = 0xFFFF;
    static constexpr size_t kMostPatterns = 128;  // 64 KiB of tables

    // The two tables of a pattern: `key` holds the eight dots' places in
    // the pair, 0-7 the first byte's bits from the left, 8-15 the second's.
    static void Fill(DWORD key, BYTE* table) {
        // Works out, for every value a source byte can have, which output bits it sets. Key
        // 0x00112233 takes its first two dots from place 0, so x = 0x80 gives 0xC0 in the first
        // table; its second table is all zero because no place is 8 or more.
        for (unsigned x = 0; x < 256; ++x) {
            unsigned fromFirst = 0, fromSecond = 0;
            for (int k = 0; k < 8; ++k) {
                const unsigned d = (key >> (4 * (7 - k))) & 15;
                const unsigned bit = 0x80u >> k;
                if (d < 8 && ((x >> (7 - d)) & 1)) fromFirst |= bit;
                if (d >= 8 && ((x >> (15 - d)) & 1)) fromSecond |= bit;
            }
            table[x] = static_cast<BYTE>(fromFirst);
            table[256 + x] = static_cast<BYTE>(fromSecond);
        }
    }

    const DWORD* xmap_ = nullptr;
    LONG width_ = 0;
    std::vector<DWORD> first_, second_;  // a full byte's two source bytes
    std::vector<WORD> pattern_;          // its tables, or kNone
    std::vector<std::array<BYTE, 512>> tables_;
};

// All the stretchers share one body. The kind decides the row size, which buffers are prepared,
// how a dot is converted and which writer receives the row.
enum class Kind {
    BitSet1, BitStretch1, Dither1, Color4, Color8, Color24, Color32, Gray24,
    Mono4, Mono8, MonoRLE8, Mono24, Mono32, Indexed24,
};

// These kinds put one gray byte per dot into the row and leave it to the screen to make bits of
// it. Gray24 also makes gray bytes but sends them as they are, so it is not listed.
bool Halftoned(Kind k) {
    return k == Kind::Dither1 || k == Kind::Mono4 || k == Kind::Mono8 || k == Kind::MonoRLE8 || k == Kind::Mono24 ||
           k == Kind::Mono32;
}

// Draws the whole raster and returns the number of rows written, or -1. For each output row it
// finds the stored source row, converts it if it differs from the one before, and passes it to the
// raster writer or the screen. `runs` asks for run lengths to be collected for screens that can
// render from them.
LONG Stretch(PDEV* pdev, StretchInfo* si, const DWORD* palette, Kind kind, bool runs) {
    if (pdev == nullptr || si == nullptr || si->source == nullptr) return -1;
    const LONG comp = FormatCompression(si->source->iBitmapFormat);
    const LONG depth = FormatDepth(si->source->iBitmapFormat);
    const bool eightBits = kind == Kind::Color8 || (kind == Kind::Indexed24 && depth == 8);
    // A surface whose compression does not fit the kind is refused, since the row code would read
    // packed data as pixels. MonoRLE8 takes only RLE8, the two 8-bit colour cases take plain or
    // RLE8, and the others take plain rows.
    if (kind == Kind::MonoRLE8 ? comp != 1 : eightBits ? (comp != 0 && comp != 1) : comp != 0) return -1;
    if (kind == Kind::Indexed24 && depth != 1 && depth != 4 && depth != 8) return -1;
    const LONG w = si->destinationWidth, h = si->destinationHeight;
    if (w <= 0 || h <= 0) return -1;
    const bool rle = comp == 1;
    const bool ht = Halftoned(kind);
    const LONG bitRow = (w + 7) / 8;
    LONG scanBytes = 0;
    // Bytes per output row before any halftoning. A width of 13 needs 2 bytes as bits, 7 as 4-bit
    // dots, 39 as direct colour and 13 as gray or 8-bit indices.
    switch (kind) {
    case Kind::BitSet1: case Kind::BitStretch1: scanBytes = bitRow; break;
    case Kind::Color4: scanBytes = (w + 1) / 2; break;
    case Kind::Color24: case Kind::Color32: case Kind::Indexed24: scanBytes = w * 3; break;
    default: scanBytes = w; break;
    }
    RasterCache& rc = pdev->rasterCache;
    const SURFOBJ* so = si->source;
    const LONG stride = so->lDelta < 0 ? -so->lDelta : so->lDelta;
    if (rc.valid) {
        // Reused buffers still hold the end of the previous raster. The seed row is cleared so
        // that the first new row is not compressed against it.
        std::memset(pdev->comp.seed, 0, pdev->comp.rowBytes);
    } else if (!PrepStretch(pdev, si, stride, scanBytes, ht ? bitRow : 0, palette, kind != Kind::BitSet1)) {
        return -1;
    }
    pdev->gs.compression = RASTER_COMP_UNSET;
    pdev->gs.validBits &= ~GSV_RASTER;

    // A screen is needed only for halftoning. Its width is checked here because the phase below is
    // taken modulo that width.
    const DitherDesc* screen = ht ? DRVHT_CurrentDither(pdev->ditherList) : nullptr;
    if (ht && (screen == nullptr || screen->writeGrayRow == nullptr || screen->width <= 0)) return -1;
    const bool invert = (kind == Kind::BitSet1 || kind == Kind::BitStretch1) && CheckInversion(pdev, si);
    // Only the low three flag bits are compared, and a source without a translation counts as
    // trivial. The direct colour cases use this to choose their byte order.
    const bool trivial = si->xlate == nullptr || (si->xlate->flXlate & 7) == XO_TRIVIAL;
    const GrayTables* gray = nullptr;
    std::unique_ptr<GrayTables> grayOwned;
    if (kind == Kind::Gray24 || kind == Kind::Mono24 || kind == Kind::Mono32 || kind == Kind::Dither1) {
        grayOwned.reset(new (std::nothrow) GrayTables(pdev));
        if (!grayOwned) return -1;
        gray = grayOwned.get();
    }
    // Gray levels for a clear and a set bit when there is no palette: white and black. A palette
    // that is given must have at least two entries.
    BYTE dither1[2] = {255, 0};
    if (kind == Kind::Dither1 && palette != nullptr) {
        for (int k = 0; k < 2; ++k) {
            const DWORD c = palette[k];
            dither1[k] = gray->Of(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    // The colours of an indexed source sent as direct colour: its table,
    // or white and black for a two-colour source without one.
    const LONG entries = palette != nullptr && si->xlate != nullptr ? static_cast<LONG>(si->xlate->cEntries) : 0;
    // An index past the palette gives black, except index 0 of a 1-bit source, which gives white.
    // A two-colour source without a table thus comes out as white for clear bits and black for set
    // ones.
    auto entry = [&](LONG k) -> DWORD {
        if (k < entries) return palette[k];
        return depth == 1 && k == 0 ? 0xFFFFFF : 0;
    };
    const BYTE* grayPal = rc.grayPalette;
    // InitGrayPalette makes nothing on a colour device or without a palette, and these kinds have
    // no other way to get a gray level.
    if ((kind == Kind::Mono4 || kind == Kind::Mono8 || kind == Kind::MonoRLE8) && grayPal == nullptr) return -1;

    RLEAccess* access = nullptr;
    std::vector<BYTE> rleRow;
    if (rle) {
        // This comes after the other early returns because the access object has to be released by
        // hand. Once it exists the loop leaves by break, so that EndRLEAccess below is reached.
        access = StartRLEAccess(si);
        if (access == nullptr) return -1;
        rleRow.assign(static_cast<size_t>(std::max<LONG>(so->sizlBitmap.cx, 1)), 0);
    }
    BYTE* row = pdev->grayRow;
    BitGather gather;
    const DWORD* xmap = rc.xMap;
    // The second modulo is for a negative destination: -3 on a screen 8 wide leaves -3, and adding
    // 8 gives phase 5.
    const LONG xPhase = screen ? ((si->destinationX % screen->width) + screen->width) % screen->width : 0;
    // Stored rows count from 0, so -1 matches none of them and the first output row is built.
    LONG previous = -1;
    LONG written = 0;
    for (LONG i = 0; i < h; ++i) {
        LONG stored;
        if (kind == Kind::BitSet1) {
            // At 1:1 the scale factor is left out, but the clamp and the bottom-up flip are the
            // same as in MapRow.
            LONG r = std::clamp(i + si->sourceY + si->ySkip, si->limitTop, std::max(si->limitTop, si->limitBottom - 1));
            stored = (si->sourceFlags & BMF_TOPDOWN) ? r
                     : (r < so->sizlBitmap.cy ? so->sizlBitmap.cy - r - 1 : 0);
        } else {
            stored = MapRow(si, i);
        }
        // When enlarging, neighbouring output rows often share a source row: at double height the
        // source rows run 0, 0, 1, 1. The repeats skip the conversion and use the row still held
        // in the buffer.
        const bool rebuild = stored != previous;
        if (rebuild) {
            previous = stored;
            const BYTE* src;
            if (rle) {
                // Stored rows of an RLE8 stream count from the bottom.
                const LONG top = so->sizlBitmap.cy - 1 - stored;
                // The decoder's row index counts from the top, the reverse of the stored one: with
                // 100 rows, stored row 0 is index 99, whose data begins at offset 0 of the stream.
                // A row the stream never reaches comes back as zeros.
                GetRLEScanLine8(si, access, rleRow.data(), so->sizlBitmap.cx, top);
                src = rleRow.data();
            } else {
                src = StoredRow(si, stored);
            }
            switch (kind) {
            case Kind::BitSet1:
                // The copy starts at the first byte of the source row and shifts nothing, which
                // fits because GetStretcher picks the 1:1 case only for a source that starts at
                // column 0.
                std::memcpy(row, src, static_cast<size_t>(bitRow));
                // The source may have bits beyond the width. For 13 dots the mask is 0xF8, which
                // keeps five bits of the last byte.
                if (w % 8) row[bitRow - 1] &= static_cast<BYTE>(0xFF << (8 - w % 8));
                break;
            case Kind::BitStretch1:
                // Built at the first row because the column map is the same for the whole raster.
                // The stride tells the gatherer where a source row ends.
                if (!gather.built) gather.Build(xmap, w, stride);
                gather.Row(src, row);
                break;
            case Kind::Dither1:
                for (LONG j = 0; j < w; ++j) {
                    const DWORD c = xmap[j];
                    row[j] = dither1[(src[c >> 3] >> (7 - (c & 7))) & 1];
                }
                break;
            case Kind::Color4:
                // The nibbles are ORed in below, so what is left of the previous row has to be
                // cleared first. An even column is the high half of its byte, in the source and in
                // the output alike.
                std::memset(row, 0, static_cast<size_t>(scanBytes));
                for (LONG j = 0; j < w; ++j) {
                    const DWORD c = xmap[j];
                    const BYTE v = (c & 1) ? (src[c >> 1] & 0x0F) : (src[c >> 1] >> 4);
                    row[j >> 1] |= static_cast<BYTE>((j & 1) ? v : v << 4);
                }
                break;
            case Kind::Color8:
                // The indices are passed on unchanged. For an RLE8 source `src` is the decoded
                // row, so both forms share this loop.
                for (LONG j = 0; j < w; ++j) row[j] = src[xmap[j]];
                break;
            case Kind::Color24:
            case Kind::Color32: {
                const int step = kind == Kind::Color24 ? 3 : 4;
                for (LONG j = 0; j < w; ++j) {
                    const BYTE* p = src + static_cast<size_t>(xmap[j]) * step;
                    BYTE* o = row + 3 * j;
                    // The output has red first. Under a trivial translation the source bytes
                    // already have that order; otherwise bytes 0 and 2 change places.
                    if (trivial) o[0] = p[0], o[1] = p[1], o[2] = p[2];
                    else o[0] = p[2], o[1] = p[1], o[2] = p[0];
                }
                // The first xPad dots are painted white over what was just sampled. The min keeps
                // a pad wider than the raster from running past the row.
                if (si->xPad > 0) std::memset(row, 0xFF, static_cast<size_t>(std::min(si->xPad, w)) * 3);
                break;
            }
            case Kind::Indexed24:
                for (LONG j = 0; j < w; ++j) {
                    const DWORD c = xmap[j];
                    const LONG k = depth == 8   ? src[c]
                                   : depth == 4 ? ((c & 1) ? (src[c >> 1] & 0x0F) : (src[c >> 1] >> 4))
                                                : (src[c >> 3] >> (7 - (c & 7))) & 1;
                    // Palette entries carry red in the low byte, so writing the bytes from low to
                    // high gives the red, green, blue order of the output.
                    const DWORD e = entry(k);
                    BYTE* o = row + 3 * j;
                    o[0] = static_cast<BYTE>(e & 0xFF), o[1] = static_cast<BYTE>((e >> 8) & 0xFF);
                    o[2] = static_cast<BYTE>((e >> 16) & 0xFF);
                }
                if (si->xPad > 0) std::memset(row, 0xFF, static_cast<size_t>(std::min(si->xPad, w)) * 3);
                break;
            case Kind::Gray24:
            case Kind::Mono24:
                for (LONG j = 0; j < w; ++j) {
                    const BYTE* p = src + static_cast<size_t>(xmap[j]) * 3;
                    // The byte order is settled here because GrayTables weighs each component on
                    // its own; swapped red and blue would give a different gray.
                    row[j] = trivial ? gray->Of(p[0], p[1], p[2]) : gray->Of(p[2], p[1], p[0]);
                }
                break;
            case Kind::Mono32:
                // The same byte order as the colour rows: byte 0 is red
                // under a trivial translation, else byte 2.
                for (LONG j = 0; j < w; ++j) {
                    const BYTE* p = src + static_cast<size_t>(xmap[j]) * 4;
                    row[j] = trivial ? gray->Of(p[0], p[1], p[2]) : gray->Of(p[2], p[1], p[0]);
                }
                break;
            case Kind::Mono4:
                for (LONG j = 0; j < w; ++j) {
                    const DWORD c = xmap[j];
                    // A nibble is at most 15 and the palette buffer has 16 bytes at this depth, so
                    // the lookup needs no check.
                    row[j] = grayPal[(c & 1) ? (src[c >> 1] & 0x0F) : (src[c >> 1] >> 4)];
                }
                break;
            case Kind::Mono8:
            case Kind::MonoRLE8:
                for (LONG j = 0; j < w; ++j) row[j] = grayPal[src[xmap[j]]];
                break;
            }
            if (invert)
                for (LONG k = 0; k < bitRow; ++k) row[k] = static_cast<BYTE>(~row[k]);
            // Inverting has turned the cleared bits past the width into ones, so they are masked
            // off a second time.
            if (invert && w % 8) row[bitRow - 1] &= static_cast<BYTE>(0xFF << (8 - w % 8));
            // Runs are counted only when the row was rebuilt; repeated rows use the run arrays
            // that are still in the cache.
            if (ht && runs) CountRuns(pdev, si);
        }
        LONG ok;
        if (!ht) {
            LONG bpp = 1;
            switch (kind) {
            case Kind::Color4: bpp = 4; break;
            case Kind::Color8: case Kind::Gray24: bpp = 8; break;
            case Kind::Color24: case Kind::Color32: case Kind::Indexed24: bpp = 24; break;
            default: break;
            }
            // `rebuild` tells the writer whether the row differs from the last one, so a repeated
            // row need not be treated as new data.
            ok = PDLWriteRasterScan(pdev, row, scanBytes, rebuild, bpp);
        } else if (runs && screen->runRender != nullptr) {
            // The vertical position moves on with i even when the gray row is a repeat, because
            // the screen pattern changes from line to line. That is why a halftoned row is
            // rendered again each time and not copied.
            ok = screen->runRender(pdev, w, xPhase, si->destinationY + i, bitRow, rc.halftoneRow, rc.runLengths,
                                   rc.runValues, rc.runCount);
        } else {
            // Used when no runs were asked for or the screen cannot render from them. The gray
            // values are not passed along, as they lie in pdev->grayRow.
            ok = screen->writeGrayRow(pdev, w, xPhase, si->destinationY + i, bitRow, rc.halftoneRow);
        }
        if (!ok) {
            // A failed write turns the whole result into -1, even if earlier rows have already
            // gone out.
            written = -1;
            break;
        }
        ++written;
    }
    // For sources that are not RLE8 this is a null pointer, which EndRLEAccess accepts.
    EndRLEAccess(access);
    return written;
}

}  // namespace

// These wrappers give each kind the signature the stretcher tables need; the last argument says
// whether runs are collected.
LONG BitSet1(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::BitSet1, false); }
LONG BitStretch1(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::BitStretch1, false); }
// Runs are requested here in every slot, since a source with only two gray levels tends to have
// long ones.
LONG DitherStretch1(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Dither1, true); }
LONG ColorStretch4(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Color4, false); }
LONG ColorStretch8(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Color8, false); }
LONG ColorStretch24(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Color24, false); }
LONG ColorStretch32(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Color32, false); }
LONG GrayStretch24(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Gray24, false); }
LONG MonoStretch4(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Mono4, false); }
LONG MonoStretch8(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Mono8, false); }
LONG MonoStretchRLE8(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::MonoRLE8, false); }
LONG MonoStretch24(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Mono24, false); }
LONG MonoStretch32(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Mono32, false); }
// The Wide forms convert dots exactly as their plain namesakes do and differ only in collecting
// runs, which matter when the screen has a runRender.
LONG MonoStretch4Wide(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Mono4, true); }
LONG MonoStretch8Wide(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Mono8, true); }
LONG MonoStretchRLE8Wide(PDEV* p, StretchInfo* s, const DWORD* pal) {
    return Stretch(p, s, pal, Kind::MonoRLE8, true);
}
LONG MonoStretch24Wide(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Mono24, true); }
// None of the three tables lists this one, so GetStretcher does not choose it. It accepts 1, 4 and
// 8-bit indexed sources and sends their palette colours as 24-bit dots.
LONG IndexedStretch24(PDEV* p, StretchInfo* s, const DWORD* pal) { return Stretch(p, s, pal, Kind::Indexed24, false); }
// Stands in rc.current when no row matches and gives the same -1 as a failed stretch, so a caller
// needs only one check.
LONG NullStretcher(PDEV*, StretchInfo*, const DWORD*) { return -1; }
