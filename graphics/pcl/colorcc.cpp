// Object types, per-object palettes, the screen selection of monochrome
// devices, the raster palette download and the job's grayscale test.
//
// The colour-correction records come from the application's devmode, so
// every index taken from them is checked against the configuration list or
// table it indexes; an index past the end counts as no entry.
#include "graphics/pcl/colorcc.h"

#include <cstring>
#include <string>

#include "config/cfgview.h"
#include "graphics/pcl/halftone.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "records/devmode.h"
#include "records/sink.h"
#include "settings/sectacc.h"
#include "vnplat/strings.h"

const BYTE ColorDithers[5] = {4, 11, 7, 0, 11};
const BYTE MonoDithers[5] = {6, 12, 8, 5, 12};
const BYTE PCLColorMaps[8] = {0, 2, 1, 0, 0, 6, 3, 6};

namespace {

// The configuration as seen from one sink: asked for once, then read
// through bounds-checked section views.
class Config {
public:
    explicit Config(OutputSink* sink)
        : dm_(sink ? sink->devmode : nullptr),
          lock_(dm_ && SECTACC_RetrieveDeviceInfo(dm_) ? dm_->hConfig : 0) {}
    explicit operator bool() const { return static_cast<bool>(lock_); }

    LONG Count(int section) const { return lock_ ? lock_->sect[section].count : 0; }

    // Entry `index` of a wide value section read as a number; false when
    // there is no such entry.
    bool Number(int section, LONG index, LONG* out) const {
        if (!lock_) return false;
        CfgSectionLock s(lock_.get(), section);
        const BYTE* e = s.Entry(index);
        if (!e) return false;
        std::string ascii;
        for (size_t i = 0; i < s.entrySize() / 2; ++i) {
            WCHAR c;
            std::memcpy(&c, e + 2 * i, sizeof c);
            if (!c) break;
            ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        *out = vn::AtoI(ascii.c_str());
        return true;
    }

    // The grayscale flag of a colour map, 0 when there is none.
    WORD GrayFlag(LONG map) const {
        if (!lock_) return 0;
        CfgSectionLock s(lock_.get(), SECT_CMAP_GRAY);
        const BYTE* e = s.Entry(map, sizeof(WORD));
        if (!e || s.entrySize() < sizeof(WORD)) return 0;
        WORD w;
        std::memcpy(&w, e, sizeof w);
        return w;
    }

private:
    DRIVERDEVMODE* dm_;
    CfgHeaderLock lock_;
};

void EnterPCL(OutputSink* sink) {
    if (sink->gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
}

// Record slots (0: offset 432, 1: 440, 2: 448, 3: 456) of the object types
// with per-object correction; -1 none.
constexpr int kMonoSlot[CC_TYPE_COUNT] = {1, 2, 3, 1, 3, 3, -1, 2, 3, 2};
constexpr int kColorSlot[CC_TYPE_COUNT] = {1, 2, 3, 1, 3, 3, -1, 2, -1, 2};

struct CidRow {
    BYTE bytes[11];
    BYTE length;
    BYTE spacePos;  // position of the colour-space byte, 0 none
};
constexpr CidRow kRGB = {{0x1b, '*', 'v', '6', 'W', 0x00, 0x03, 0x00, 0x08, 0x08, 0x08}, 11, 5};
constexpr CidRow kCID[CC_TYPE_COUNT] = {
    kRGB,
    kRGB,
    kRGB,
    {{0x1b, '*', 'v', '6', 'W', 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}, 11, 5},
    {{0x1b, '*', 'v', '6', 'W', 0x00, 0x01, 0x04, 0x08, 0x08, 0x08}, 11, 5},
    {{0x1b, '*', 'v', '6', 'W', 0x00, 0x01, 0x08, 0x08, 0x08, 0x08}, 11, 5},
    {{0x1b, '*', 'r', '-', '3', 'U'}, 6, 0},
    kRGB,
    {{0x1b, '*', 'r', '3', 'U'}, 5, 0},
    {{0x1b, '*', 'v', '6', 'W', 0x00, 0x03, 0x02, 0x08, 0x08, 0x08}, 11, 5},
};

}  // namespace

const CCRECORD* CC_RecordOf(const OutputSink* sink, LONG type, bool colour) {
    if (!sink || !sink->devmode) return nullptr;
    const COLORBLOCK& c = sink->devmode->color;
    if (c.sCCMode != 1 || type < 0 || type >= CC_TYPE_COUNT) return &c.ccRecords[0];
    const int slot = colour ? kColorSlot[type] : kMonoSlot[type];
    return slot < 0 ? nullptr : &c.ccRecords[slot];
}

BOOL DRVCC_SetObjectType(OutputSink* sink, LONG type) {
    if (!sink) return FALSE;
    if (sink->gs.ccObjectType == type) return TRUE;
    if (!DRVCC_SetColorCorrect(sink, type)) return FALSE;
    sink->gs.ccObjectType = static_cast<BYTE>(type);
    return TRUE;
}

// The palette-initialised flags have one slot per type 0-9, so any other
// type is refused rather than written past them.
BOOL DRVCC_SetColorCorrect(OutputSink* sink, LONG type) {
    if (!sink || !sink->devmode || type < 0 || type >= CC_TYPE_COUNT) return FALSE;
    if (!sink->IsColor()) {
        const CCRECORD* r = CC_RecordOf(sink, type, false);
        // A type without a record of its own keeps the current screen.
        if (!r) return DRVHT_CurrentDither(sink->ditherList) != nullptr ? TRUE : FALSE;
        return DRVHT_SelectDither(sink->ditherList, r->bRendering) != nullptr ? TRUE : FALSE;
    }
    PDL_PrepPaletteSelect(sink);
    if (PDL_PalInitialized(sink, type)) {
        PDL_SelectPalette(sink, type);
        return TRUE;
    }
    PDL_InitPalette(sink, CC_RecordOf(sink, type, true), type);
    return TRUE;
}

void PDL_InitPalette(OutputSink* sink, const CCRECORD* record, LONG type) {
    if (!sink || !sink->devmode || type < 0 || type >= CC_TYPE_COUNT) return;
    SECTACC_RetrieveDeviceInfo(sink->devmode);
    WriteColorPaletteSelect(sink, type);
    if (record) {
        SetRendAlg(sink, record, type);
        SetColorMap(sink, record, type);
        if (record->bLightness != 100) WriteColorLightness(sink, static_cast<BYTE>(record->bLightness - 100));
        if (record->bSaturation != 100) WriteColorSaturation(sink, static_cast<BYTE>(record->bSaturation - 100));
    } else {
        WriteCID(sink, type, 0);
    }
    const LONG gamma = sink->devmode->color.sGamma;
    if (gamma > 0) WriteColorGamma(sink, gamma / 1000, gamma % 1000);
    WriteColorPaletteSave(sink, type);
    sink->paletteInit[type] = 1;
}

BOOL WriteCID(OutputSink* sink, LONG type, LONG /*flag*/) {
    if (!sink || type < 0 || type >= CC_TYPE_COUNT) return FALSE;
    Config cfg(sink);
    if (!cfg) return FALSE;
    CidRow row = kCID[type];
    if (row.spacePos && cfg.Count(SECT_CSPACE_NAMES) > 0)
        row.bytes[row.spacePos] =
            static_cast<BYTE>(GetKeywordSelection(sink, sink->devmode->color.ccRecords[0].bColorSpace));
    return sink->Write(row.bytes, row.length);
}

BOOL SetColorMap(OutputSink* sink, const CCRECORD* record, LONG type) {
    if (!sink || !record) return FALSE;
    Config cfg(sink);
    if (cfg && cfg.Count(SECT_CMAP_VALUES) > 0) {
        LONG value = 0;
        if (!cfg.Number(SECT_CMAP_VALUES, record->bColorMap, &value)) return FALSE;
        WriteCID(sink, type, 0);
        if ((value & 0xFF) != 0xFF) WriteColorMap(sink, static_cast<BYTE>(value));
        return TRUE;
    }
    const BYTE ccType = record->bColorMap;
    if (ccType == 3 || ccType > 7) return FALSE;
    WriteCID(sink, type, 0);
    WriteColorMap(sink, PCLColorMaps[ccType]);
    return TRUE;
}

BOOL SetRendAlg(OutputSink* sink, const CCRECORD* record, LONG type) {
    if (!sink || !record) return FALSE;
    Config cfg(sink);
    const BYTE selection = record->bRendering;
    const BYTE* table = nullptr;
    LONG algorithm = 0;
    // Both bits of the printer-dither kind: byte 1 names a printer dither.
    if ((record->wKind & CCKIND_PRINTER_DITHER) == CCKIND_PRINTER_DITHER) {
        if (!cfg.Number(SECT_PDITHER_VALUES, selection, &algorithm)) return FALSE;
        if (algorithm == -1) return TRUE;
    } else {
        if (cfg && cfg.Count(SECT_CMAP_NAMES) > 0) {
            table = cfg.GrayFlag(record->bColorMap) != 0 ? MonoDithers : ColorDithers;
        } else {
            const BYTE ccType = record->bColorMap;
            if (ccType > 7) return FALSE;
            if (ccType == 3) {
                algorithm = 1;
            } else {
                table = ccType == 4 ? MonoDithers : ColorDithers;
            }
        }
        if (table) {
            const LONG at = type == 7 ? 1 : selection;
            if (at >= 5) return FALSE;
            algorithm = table[at];
        }
    }
    PCLSetDither(sink, algorithm);
    return TRUE;
}

void PCLSetDither(OutputSink* sink, LONG algorithm) {
    if (!sink) return;
    EnterPCL(sink);
    WriteRenderAlgorithm(sink, algorithm);
}

LONG GetKeywordSelection(OutputSink* sink, LONG index) {
    Config cfg(sink);
    LONG value = 0;
    return cfg.Number(SECT_CSPACE_VALUES, index, &value) ? value : 0;
}

void PDL_PrepPaletteSelect(OutputSink* sink) {
    if (!sink) return;
    EnterPCL(sink);
    // Before the document's first page the printer holds no palette yet.
    if (!(sink->pageFlags & PF_DOC_STARTED)) std::memset(sink->paletteInit, 0, sizeof sink->paletteInit);
}

BOOL PDL_PalInitialized(const OutputSink* sink, LONG id) {
    return sink && id >= 0 && id < PALETTE_ID_COUNT && sink->paletteInit[id] ? TRUE : FALSE;
}

void PDL_SelectPalette(OutputSink* sink, LONG id) {
    if (sink) WriteColorPaletteSelect(sink, id);
}

void PDL_ResetPaletteArray(OutputSink* sink) {
    if (!sink) return;
    sink->paletteCache = PaletteCache{};
    std::memset(sink->paletteInit, 0, sizeof sink->paletteInit);
}

BOOL DRVCC_Initialize(OutputSink* sink) {
    if (!sink) return FALSE;
    for (LONG id = 0; id < PALETTE_ID_COUNT; ++id) WriteColorPaletteSave(sink, id);
    return TRUE;
}

BOOL DRVCC_AllObjectsGrayscale(OutputSink* sink) {
    if (!sink || !sink->devmode) return FALSE;
    // A document asked in monochrome (dmColor 1) prints in grays whatever
    // its colour maps say; without this a colour printer ignored the
    // request and printed it in colour.
    if (sink->devmode->dm.dmColor == DMCOLOR_MONOCHROME) return TRUE;
    Config cfg(sink);
    if (!cfg) return FALSE;
    const bool withMaps = cfg.Count(SECT_CMAP_NAMES) > 0;
    const CCRECORD* records = sink->devmode->color.ccRecords;  // devmode offsets 432, 440, 448, 456
    auto gray = [&](const CCRECORD& r) { return withMaps ? cfg.GrayFlag(r.bColorMap) != 0 : r.bColorMap == 4; };
    switch (sink->devmode->color.sCCMode) {
    case 0: return gray(records[0]) ? TRUE : FALSE;
    case 1: return gray(records[1]) && gray(records[2]) && gray(records[3]) ? TRUE : FALSE;
    default: return FALSE;
    }
}

// ---------------------------------------------------------------------------
// Raster palettes

void SetRasterPalette(OutputSink* sink, LONG depth, const DWORD* palette, LONG count) {
    if (!sink) return;
    switch (depth) {
    case 1: DRVCC_SetObjectType(sink, CC_RASTER1); break;
    case 4:
        DRVCC_SetObjectType(sink, CC_RASTER4);
        if (sink->IsColor()) DownloadPaletteColors(sink, 4, palette, count);
        break;
    case 8:
        DRVCC_SetObjectType(sink, CC_RASTER8);
        if (sink->IsColor()) DownloadPaletteColors(sink, 8, palette, count);
        break;
    case 24:
    case 32:
        DRVCC_SetObjectType(sink, CC_RASTER24);
        if (sink->IsColor()) DownloadPaletteColors(sink, depth, nullptr, 0);
        break;
    default: break;
    }
}

void DownloadPaletteColors(OutputSink* sink, LONG depth, const DWORD* palette, LONG count) {
    if (!sink) return;
    PaletteCache& pc = sink->paletteCache;
    DWORD* cache = nullptr;
    WORD* cached = nullptr;
    WORD bit = 0;
    LONG size = 0;
    switch (depth) {
    case 4: cache = pc.entries16, cached = &pc.count16, bit = PALCACHE_16_VALID, size = 16; break;
    case 8: cache = pc.entries256, cached = &pc.count256, bit = PALCACHE_256_VALID, size = 256; break;
    case 24:
    case 32: break;
    default: return;
    }
    const bool valid = (pc.valid & bit) != 0 && cache;
    if (cache && !valid) std::memset(cache, 0, sizeof(DWORD) * static_cast<size_t>(size));
    // Without a palette there is nothing to send; a count of 0 would
    // otherwise read a whole cache's worth of entries from nothing.
    LONG n = size;
    if (!palette || count < 0) {
        n = 0;
    } else if (count != 0 && count < size) {
        n = count;
    }
    InitPaletteData(sink, n);
    LONG written = 0;
    for (LONG i = 0; i < n; ++i) {
        if (valid && cache[i] == palette[i] && i < *cached) continue;
        const DWORD e = palette[i];
        const BYTE rgb[3] = {static_cast<BYTE>(e & 0xFF), static_cast<BYTE>((e >> 8) & 0xFF),
                             static_cast<BYTE>((e >> 16) & 0xFF)};
        SetPaletteColor(sink, i, rgb, 0);
        cache[i] = e;
        ++written;
    }
    if (cache) {
        *cached = static_cast<WORD>(n);
        pc.valid = static_cast<WORD>(pc.valid | bit);
    }
    EndPaletteData(sink, nullptr, 0, written, 0, n);
}
