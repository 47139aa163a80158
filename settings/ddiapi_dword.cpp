// Numeric keys of the driver-data API: one accessor per key family over the
// driver devmode and the configuration block it holds.
#include <cstring>

#include "config/cfgblock.h"
#include "config/sectinfo.h"
#include "records/devowner.h"
#include "settings/ddiapi.h"
#include "vnplat/memory.h"

namespace {

// The devmode's configuration header, locked for the lifetime of the object.
class CfgLock {
public:
    // h_ must stay declared before hdr_, because members are initialised in declaration order and
    // hdr_ is locked from h_. A null devmode, a zero handle and a failed lock all give an object
    // that tests false.
    explicit CfgLock(const DRIVERDEVMODE* dm)
        : h_(dm ? dm->hConfig : 0), hdr_(h_ ? static_cast<CfgHeader*>(GlobalLock(h_)) : nullptr) {}
    ~CfgLock() {
        // Unlocks only what was locked, which keeps the block's lock count balanced when several
        // of these objects are nested, as happens when a setter holds one and calls a helper that
        // takes another.
        if (hdr_) GlobalUnlock(h_);
    }
    // A copy would unlock the same block a second time.
    CfgLock(const CfgLock&) = delete;
    CfgLock& operator=(const CfgLock&) = delete;
    CfgHeader* operator->() const { return hdr_; }
    explicit operator bool() const { return hdr_ != nullptr; }

private:
    HGLOBAL h_;
    CfgHeader* hdr_;
};

// The temporary lock is gone before the caller continues, so this only tells that a configuration
// can be locked; code that reads the header needs a CfgLock of its own.
bool HasConfig(const DRIVERDEVMODE* dm) { return static_cast<bool>(CfgLock(dm)); }
// Without a configuration the flags read as 0, so every capability tests as absent.
DWORD CapFlags(const DRIVERDEVMODE* dm) {
    CfgLock c(dm);
    return c ? c->capFlags : 0;
}
LONG Count(const DRIVERDEVMODE* dm, int section) { return SECTINFO_GetEntryCount(dm, section); }
// Positions are zero-based: a section of 3 entries admits 0 to 2, and an empty one admits nothing.
bool InList(const DRIVERDEVMODE* dm, int section, LONG v) { return v >= 0 && v < Count(dm, section); }

// Width or length in 1/720 inch to 0.1 mm.
SHORT To01mm(LONG v) { return static_cast<SHORT>(static_cast<long long>(v) * 254 / 720); }

// Colour classes of the key groups.
CCRECORD* Rec(DRIVERDEVMODE* dm, int cls) { return ENV_CCRecord(dm, cls); }

// Emulation code 1-10 against the PDL word.
constexpr WORD kEmulation[10] = {0x0001, 0x0002, 0x8001, 0x8002, 0x0004, 0x8004, 0x0008, 0x8008, 0x0010, 0x8010};
LONG EmulationCode(const DRIVERDEVMODE* dm) {
    // The object-stream bit is dropped first, and the rest must match a table entry exactly. A
    // remaining word of 0x8001 is found at index 2 and gives code 3; a word not in the table gives
    // 11, which DDISetDWord does not accept.
    const WORD pdl = dm->wPDL & static_cast<WORD>(~DMPDL_OBJECTSTREAM);
    for (int i = 0; i < 10; ++i)
        if (kEmulation[i] == pdl) return i + 1;
    return 11;
}
bool PostScriptCodes(const DRIVERDEVMODE* dm) {
    // Codes 9 and 10 are the table words 0x0010 and 0x8010.
    const LONG c = EmulationCode(dm);
    return c == 9 || c == 10;
}

// Duplex code <-> dmDuplex (PostScript exchanges 2 and 3).
LONG DuplexCode(const DRIVERDEVMODE* dm, LONG duplex) {
    if (duplex < 0 || duplex > 3) return 0;
    // 5 - duplex turns 2 into 3 and 3 into 2. The exchange is its own inverse, so key 49 of
    // DDISetDWord applies the same formula when storing.
    if (duplex >= 2 && PostScriptCodes(dm)) return 5 - duplex;
    return duplex;
}

// Orientation code: bit 0 landscape, bit 1 rotated. Landscape comes from
// dmOrientation, rotation from the orientation byte.
LONG OrientCode(SHORT orientation, BYTE orientByte) {
    // The two bits are independent: portrait unrotated is 0, landscape unrotated 1, portrait
    // rotated 2, landscape rotated 3.
    return (orientation == 2 ? 1 : 0) | ((orientByte & DMORIENT_ROTATED) ? 2 : 0);
}

LONG GetFlag(DWORD options, DWORD flag) { return (options & flag) ? 1 : 0; }
// Works on a reference, so it serves both the devmode's options and the capability flags in the
// configuration header.
void SetFlag(DWORD& options, DWORD flag, bool on) { options = on ? (options | flag) : (options & ~flag); }

// Class of the colour key: 0-3.
int ClassOf(DWORD key) {
    // Within a family the key for class 3 is not always the last: 172 is class 3 while 173 to 175
    // are classes 0 to 2, and 179 to 182 follow the same pattern. Any unlisted key also lands in
    // class 3, so a new colour key for another class must be added here.
    switch (key) {
    case 24: case 28: case 31: case 34: case 107: case 173: case 180: return 0;
    case 25: case 29: case 32: case 35: case 108: case 174: case 181: return 1;
    case 26: case 30: case 33: case 36: case 109: case 175: case 182: return 2;
    default: return 3;  // 166-170, 172, 179
    }
}

// --- named accessors of the families with rules of their own ----------------

LONG DDISetPaperSize(DRIVERDEVMODE* dm, LONG index) {
    CfgLock cfg(dm);
    // The index is checked before anything is written, so a refused size leaves the devmode as it
    // was.
    if (!cfg || !InList(dm, SECT_PAPER_IDS, index)) return 0;
    // The index is a position in the configuration's list, while the id is what the public devmode
    // carries. Both are stored, and the id then decides which of the three cases below applies.
    const WORD id = SECTINFO_GetWord(dm, index, SECT_PAPER_IDS, 0);
    const LONG custIndex = cfg->custIndex;
    dm->dm.dmPaperSize = static_cast<SHORT>(id);
    dm->wPaperIndex = static_cast<WORD>(index);
    LONG feed = -1;
    // When the dimensions cannot be had, the earlier paper feed is kept.
    if (DDIGetPaperDimensions(dm, index, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &feed))
        dm->sPaperFeed = static_cast<SHORT>(feed);
    if (id == kCfgCustomPaperId) {
        // A custom size already set is kept. If either side is 0, both are refilled from the
        // geometry of the configuration's custom entry.
        if (dm->wCustomWidth == 0 || dm->wCustomLength == 0) {
            CfgPaperGeometry g{};
            // A negative custIndex skips the read. After a failed read the geometry is zeroed
            // again, so nothing partly written can become the custom size.
            if (custIndex < 0 || !DDI_GetCfgSectDataByIndex(dm, SECT_PAPER_GEOMETRY, custIndex, &g, sizeof g))
                g = CfgPaperGeometry{};
            dm->wCustomWidth = static_cast<WORD>(g.width);
            dm->wCustomLength = static_cast<WORD>(g.length);
        }
        // The public fields are in 0.1 mm: a custom width of 6120 (8.5 inch) becomes 6120 * 254 /
        // 720 = 2159.
        dm->dm.dmPaperWidth = To01mm(dm->wCustomWidth);
        dm->dm.dmPaperLength = To01mm(dm->wCustomLength);
        dm->dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    } else if (id > kCfgCustomPaperId) {
        CfgPaperGeometry g{};
        if (DDI_GetCfgSectDataByIndex(dm, SECT_PAPER_GEOMETRY, index, &g, sizeof g)) {
            dm->dm.dmPaperWidth = To01mm(g.width);
            dm->dm.dmPaperLength = To01mm(g.length);
        }
        dm->dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        // The buffer starts zeroed and is copied whole, so no tail of a longer earlier form name
        // survives. When no name is found, the old one stays.
        WCHAR name[CCHFORMNAME] = {};
        if (DDIGetPaperSizeName(dm, name, CCHFORMNAME, index) > 0)
            std::memcpy(dm->dm.dmFormName, name, sizeof name);
    } else {
        // For ids below the custom one the id alone describes the paper, so the explicit width and
        // length are marked as not in use.
        dm->dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    }
    return 1;
}

LONG DDISetCCRendAlg(DRIVERDEVMODE* dm, CCRECORD* r, LONG v) {
    WORD kind;
    // The colour bit of the PDL word decides what the number means: an algorithm from 0 to 4, or a
    // position in the configuration's list of driver dithers.
    if (dm->wPDL & DMPDL_COLOR) {
        if (v < 0 || v > 4) return 0;
        kind = CCKIND_ALGORITHM;
    } else {  // DDISetMonoHTIndex
        if (!HasConfig(dm)) return 0;
        const LONG n = Count(dm, SECT_DITHER_IDS);
        // With an empty dither list only 0 is accepted; with 3 entries, 0 to 2 are.
        if (v < 0 || (n == 0 ? v != 0 : v >= n)) return 0;
        kind = CCKIND_DRIVER_DITHER;
    }
    r->bRendering = static_cast<BYTE>(v);
    WORD w;
    // The kind word is moved with memcpy, which needs no alignment of the field inside the record.
    // Only the bits under CCKIND_MASK are replaced; the others are carried over.
    std::memcpy(&w, &r->wKind, 2);
    w = static_cast<WORD>((w & ~CCKIND_MASK) | kind);
    std::memcpy(&r->wKind, &w, 2);
    return 1;
}

LONG DDISetCCRendAlgByIndex(DRIVERDEVMODE* dm, CCRECORD* r, LONG v) {
    // Shares bRendering with DDISetCCRendAlg, so the kind must be written together with the
    // number: it alone tells whether the byte is an algorithm, a driver dither or a printer
    // dither.
    if (!InList(dm, SECT_PDITHER_NAMES, v)) return 0;
    r->bRendering = static_cast<BYTE>(v);
    WORD w;
    std::memcpy(&w, &r->wKind, 2);
    w = static_cast<WORD>((w & ~CCKIND_MASK) | CCKIND_PRINTER_DITHER);
    std::memcpy(&r->wKind, &w, 2);
    return 1;
}

// Is `v` one of the section's words? Its position, else -1.
LONG FindWord(const DRIVERDEVMODE* dm, int section, LONG v) {
    const LONG n = Count(dm, section);
    // With duplicate words the first position wins.
    for (LONG i = 0; i < n; ++i)
        if (SECTINFO_GetWord(dm, i, section, 0) == v) return i;
    return -1;
}

LONG DDISetFontMapping(DRIVERDEVMODE* dm, LONG v) {
    if (v < 0 || v > 5) return 0;
    // A printer that lists font mappings restricts the choice to the listed ids; without a list,
    // any value from 0 to 5 is stored.
    if (Count(dm, SECT_FONTMAP_NAMES) > 0 && FindWord(dm, SECT_FONTMAP_IDS, v) < 0) return 0;
    dm->bFontMapping = static_cast<BYTE>(v);
    return 1;
}

LONG DDISetTTDownloadMethod(DRIVERDEVMODE* dm, LONG v) {
    if (v != 0 && v != 1) return -1;
    // The two refusals differ: -1 above for a value that is no method at all, 0 here for a method
    // the printer does not list.
    if (Count(dm, SECT_DLMETHOD_NAMES) > 0 && FindWord(dm, SECT_DLMETHOD_IDS, v) < 0) return 0;
    dm->bDownloadMethod = static_cast<BYTE>(v);
    return 1;
}

LONG DDISetCustomPageSize(DRIVERDEVMODE* dm, bool width, LONG v) {
    CfgLock cfg(dm);
    if (!cfg) return 0;
    // Zero is accepted but changes nothing, so the earlier custom size stays in force.
    if (v == 0) return 1;
    const LONG mn = width ? cfg->custMinW : cfg->custMinL;
    const LONG mx = width ? cfg->custMaxW : cfg->custMaxL;
    // Out-of-range sizes are moved to the nearest limit, not refused, and a limit of 0 means there
    // is none. With a minimum of 1000, a request for 500 stores 1000 and still answers 1, so a
    // caller that needs the real size must read it back.
    if (mn != 0 && v < mn) v = mn;
    else if (mx != 0 && v > mx) v = mx;
    // The custom size is a 16-bit field: a value outside it would wrap and
    // disagree with the paper size computed from it. 0 stands for no size,
    // so a value set is at least 1.
    if (v < 1) v = 1;
    else if (v > 0xFFFF) v = 0xFFFF;
    // Both fields are set from the same limited value, so they agree. The largest, 65535, becomes
    // 23119 in 0.1 mm and still fits the signed 16-bit public field.
    if (width) {
        dm->wCustomWidth = static_cast<WORD>(v);
        dm->dm.dmPaperWidth = To01mm(v);
    } else {
        dm->wCustomLength = static_cast<WORD>(v);
        dm->dm.dmPaperLength = To01mm(v);
    }
    return 1;
}

LONG CoverPrinting(WORD cover) {
    if (cover & 0xEC00) return -1;  // bits 10-11 and 13-15
    // The method field may hold more than the three known values; anything above 2 is reported as
    // unknown.
    const LONG m = (cover & DMCOVER_METHOD_MASK) >> DMCOVER_METHOD_SHIFT;
    return m <= 2 ? m : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Current values of the last option lists.

LONG DDIGetFontMapping(const DRIVERDEVMODE* dm) {
    if (!dm) return -1;
    // DDISetFontMapping stores nothing above 5, so a larger byte came from elsewhere and is read
    // as mapping 0.
    return dm->bFontMapping >= 6 ? 0 : dm->bFontMapping;
}
LONG DDIGetTTDownloadMethod(const DRIVERDEVMODE* dm) { return dm ? dm->bDownloadMethod : -1; }
LONG DDIGetColorSpaceIndex(const DRIVERDEVMODE* dm) {
    if (!dm || SECTINFO_GetEntryCount(dm, SECT_CSPACE_NAMES) == 0) return -1;
    // One class can speak for all of them because key 189 of DDISetDWord writes the index into
    // every colour record.
    return ENV_CCRecord(dm, 3)->bColorSpace;
}

// ---------------------------------------------------------------------------

VN_EXPORT LONG DDIGetDWord(DRIVERDEVMODE* dm, DWORD key) {
    if (!dm || dm->wPrivSize != DRIVER_DM_SIZE) return -1;
    DEVMODEW& pub = dm->dm;
    switch (key) {
    case 9: return static_cast<LONG>(dm->hPlugInSession);
    case 10: return DDICurrentPaperSize(dm);
    case 11: case 12: case 13: case 14: case 15: case 16: case 111: {
        // One call fills all seven values. Keys 11 to 16 pick the first six by position (key 13
        // gives v[2]) and key 111 picks the paper feed; if the call fails, each of these keys
        // answers -1.
        LONG v[7];
        if (!DDIGetPaperDimensions(dm, dm->wPaperIndex, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]))
            return -1;
        return key == 111 ? v[6] : v[key - 11];
    }
    case 17: return DDICurrentMediaType(dm);
    case 18: return DDICurrentPaperSource(dm);
    case 19: return DDICurrentPaperDest(dm);
    case 20: return DDICurrentResolution(dm);
    case 21: return pub.dmCopies;
    case 22: return OrientCode(pub.dmOrientation, dm->bOrientation);
    case 23: return dm->lHTPatSize;
    case 24: case 25: case 26: case 166:
        // Keys 24 to 26 and 166 answer only when the printer has no colour-map list, keys 172 to
        // 175 only when it has one. Both groups read the same byte, so the list decides whether it
        // is a fixed code or a list position.
        if (Count(dm, SECT_CMAP_NAMES) > 0) return -1;
        return Rec(dm, ClassOf(key))->bColorMap;
    case 27: return 1;
    case 28: case 29: case 30: case 167: case 107: case 108: case 109: case 170:
    case 179: case 180: case 181: case 182:
        // The number alone is ambiguous: both the algorithm keys and the printer-dither keys read
        // this byte, and the record's kind is not consulted here.
        return Rec(dm, ClassOf(key))->bRendering;
    // Lightness and saturation are stored with 100 added so that they fit an unsigned byte: 100
    // reads as 0 and 70 as -30. A stored 99 reads as -1, which is a valid value for these keys.
    case 31: case 32: case 33: case 168: return Rec(dm, ClassOf(key))->bLightness - 100;
    case 34: case 35: case 36: case 169: return Rec(dm, ClassOf(key))->bSaturation - 100;
    case 40: return static_cast<LONG>(dm->color.dwPreset);
    case 41: return dm->color.sGamma;
    case 42: return DDIGetFontMapping(dm);
    case 43: return dm->bNup & DMNUP_PAGES_MASK;
    case 44: return (dm->bNup & DMNUP_BORDER) ? 1 : 0;
    case 45: {
        // Only the low byte is the booklet code; the setter preserves the high byte.
        const LONG b = dm->wBooklet & 0xFF;
        return b <= 4 ? b : -1;
    }
    // The cast keeps large ids positive: a field holding -1 is returned as 65535, not as the error
    // value.
    case 46: return static_cast<WORD>(dm->sBookletPaperID);
    case 47: return DDIGetTTDownloadMethod(dm);
    case 48: return EmulationCode(dm);
    case 49: return DuplexCode(dm, pub.dmDuplex);
    case 50: return pub.dmCollate;
    case 51: return dm->bJobStatus;
    case 52: {
        // Undoes the table of key 52 in DDISetDWord: both bits set read back as 2, the code that
        // stores text and paths together.
        static constexpr LONG kCaps[4] = {0, 3, 1, 2};  // by the two low bits
        return kCaps[dm->bOutputFlags & 3];
    }
    case 53: return pub.dmICMMethod <= 2 ? static_cast<LONG>(pub.dmICMMethod) : 0;
    case 54: return pub.dmICMIntent <= 4 ? static_cast<LONG>(pub.dmICMIntent) : 0;
    case 55: {
        const DevmodeOwner* owner = DevmodeOwnerOf(dm);
        // Without an owner there is no running page count, so the first page is assumed.
        return owner ? owner->CurrentPage() : 1;
    }
    // The id is narrowed in the same way as when DDISetPaperSize stores it, so the comparison
    // holds even for ids that turn negative as a SHORT.
    case 56: return pub.dmPaperSize == static_cast<SHORT>(kCfgCustomPaperId) ? 1 : 0;
    case 57: case 58: case 59: case 60: case 61: case 62: case 63: case 64: case 65: case 66: {
        // Keys 57 to 66 map in order to the ten values of one call, so the argument order fixes
        // what each key means.
        LONG v[10];
        if (!DDIGetCustomPageLimits(dm, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]))
            return -1;
        return v[key - 57];
    }
    case 67: return dm->wCustomWidth;
    case 68: return dm->wCustomLength;
    case 69: {
        CfgLock cfg(dm);
        // Without a configuration the language answers 9, not -1.
        return cfg ? cfg->langId : 9;
    }
    case 70: return (CapFlags(dm) & CFGF_NON_ENGLISH) ? 1 : 0;
    case 71: return (dm->bOutputFlags & DMOUT_TEXT_CLIPPING) ? 1 : 0;
    case 72: return static_cast<LONG>(dm->hPrinter);
    case 73: return dm->bWatermarkFirstPage;
    case 74: return dm->wWatermarkIndex;
    case 76: return static_cast<LONG>(dm->dwFirstSheetSource);
    case 77: return dm->bPaperSourceControl <= 1 ? dm->bPaperSourceControl : -1;
    case 78: {
        CfgLock cfg(dm);
        return cfg ? cfg->custIndex : -1;
    }
    case 80: return dm->bVersionMajor;
    case 81: return dm->bVersionMinor;
    case 82: return dm->wVersionBuild;
    case 83: return GetFlag(dm->dwOptions, DMOPT_APPLY_IN_APPS);
    case 84: return GetFlag(dm->dwOptions, DMOPT_APPLY_IN_FOLDER);
    case 85: return (CapFlags(dm) & CFGF_HIDE_ROM_FONTS) ? 1 : 0;
    case 86: return dm->wNupLeftMargin;
    case 87: return dm->wNupRightMargin;
    case 88: return dm->wNupTopMargin;
    case 89: return dm->wNupBottomMargin;
    case 90: return dm->wNupCenterMargin;
    case 91: return static_cast<LONG>((dm->dwOptions & DMOPT_SUBPAGE_CORNER_MASK) >> DMOPT_SUBPAGE_CORNER_SHIFT);
    case 92: return GetFlag(dm->dwOptions, DMOPT_SUBPAGE_ADVANCE);
    case 93: {
        // The two middle choices are exchanged in storage: setting 1 writes 0x80, which shifts
        // down to 2 and is mapped back to 1 here. This table and the one under key 93 of
        // DDISetDWord must change together.
        static constexpr LONG kDest[4] = {0, 2, 1, 3};  // by bits 7-6 as 0x40 -> 1, 0x80 -> 2
        return kDest[(dm->dwOptions & DMOPT_DESTPAPER_MASK) >> 6];
    }
    case 94: return dm->bOutputPaper;
    case 95: return GetFlag(dm->dwOptions, DMOPT_ZOOM);
    case 96: return dm->sZoomPercent;
    // A cover word packs an on flag, a tray and a printing method. Each has its own key, and the
    // setters replace only their own bits.
    case 97: return (dm->wFrontCover & DMCOVER_ON) ? 1 : 0;
    case 100: return (dm->wBackCover & DMCOVER_ON) ? 1 : 0;
    case 98: return dm->wFrontCover & DMCOVER_TRAY_MASK;
    case 101: return dm->wBackCover & DMCOVER_TRAY_MASK;
    case 99: return CoverPrinting(dm->wFrontCover);
    case 102: return CoverPrinting(dm->wBackCover);
    case 103: return GetFlag(dm->dwOptions, DMOPT_INSERTED_PAGES);
    case 104: {
        const DWORD f = CapFlags(dm) & (CFGF_PRINTER_HT | CFGF_DRIVER_HT);
        // 1 means the printer alone can halftone and 2 that both sides can; driver only and
        // neither both give 0.
        return f == CFGF_PRINTER_HT ? 1 : f == (CFGF_PRINTER_HT | CFGF_DRIVER_HT) ? 2 : 0;
    }
    case 105: return (CapFlags(dm) & CFGF_PRINTER_HT_DEFAULT) ? 1 : 0;
    case 106: return GetFlag(dm->dwOptions, DMOPT_PRINTER_HALFTONE);
    case 112: case 113: {
        LONG x = 0, y = 0;
        if (!DDIGetResolutionValues(dm, dm->wResIndex, &x, &y)) return -1;
        return key == 112 ? x : y;
    }
    case 114: {
        if (Count(dm, SECT_FONTMAP_NAMES) == 0) return -1;
        // Turns the stored id into a list position, the reverse of the setter. With listed ids 2,
        // 0, 1 a stored 0 answers 1, whereas key 42 would answer the id itself.
        return FindWord(dm, SECT_FONTMAP_IDS, dm->bFontMapping);
    }
    case 115:
        // The bin's reverse-stacking bit is read by the driver itself; the
        // key answers 0 whatever it holds.
        return 0;
    case 116: return (SECTINFO_GetWord(dm, dm->wBinIndex, SECT_BIN_FLAGS, 0) & CFG_BIN_STAPLE_BOTTOM) ? 1 : 0;
    case 117: case 118: {
        // The running job: its N-up sheet when the layout is on, else the
        // devmode's own settings.
        const DevmodeOwner* owner = DevmodeOwnerOf(dm);
        const LayoutRecord* layout = owner ? owner->JobLayout() : nullptr;
        // Without an owner or a job layout there is no running job to describe.
        if (!layout) return -1;
        // A negative page count marks the layout as off.
        if (layout->pagesPerSheet < 0)
            return key == 117 ? DuplexCode(dm, pub.dmDuplex) : OrientCode(pub.dmOrientation, dm->bOrientation);
        if (key == 117) return DuplexCode(dm, layout->sel.v[PSI_Duplex]);
        // The sheet keeps the selection's orientation, or the best-fit step
        // turned it.
        const bool kept = layout->orientationKept != 0;
        // A selection of 1 (portrait) turns landscape only when the orientation was not kept; a
        // landscape selection stays landscape only when it was.
        const bool landscape = layout->sel.v[PSI_Orientation] == 1 ? !kept : kept;
        return OrientCode(landscape ? 2 : 1, dm->bOrientation);
    }
    case 165: return dm->color.sCCMode;
    case 171: return 0x20006;
    case 172: case 173: case 174: case 175:
        if (Count(dm, SECT_CMAP_NAMES) == 0) return -1;
        return Rec(dm, ClassOf(key))->bColorMap;
    case 176: {
        // Answers the position of the first colour map with a non-zero gray word, or -1 when no
        // map has one.
        const LONG n = Count(dm, SECT_CMAP_GRAY);
        for (LONG i = 0; i < n; ++i)
            if (SECTINFO_GetWord(dm, i, SECT_CMAP_GRAY, 0) != 0) return i;
        return -1;
    }
    case 184: return GetFlag(dm->dwOptions, DMOPT_POSTER);
    case 185: case 186: case 187: {
        static constexpr DWORD kFlag[3] = {DMOPT_FILL_TRAPS, DMOPT_STROKE_TRAPS, DMOPT_RASTER_ROTATION};
        // Both bits must be set: a stored trap or rotation option reads as 0 while load balancing
        // is off.
        const DWORD f = kFlag[key - 185] | DMOPT_LOAD_BALANCE;
        return (dm->dwOptions & f) == f ? 1 : 0;
    }
    case 188: return GetFlag(dm->dwOptions, DMOPT_LOAD_BALANCE);
    case 189: return DDIGetColorSpaceIndex(dm);
    case 190: return 1;  // PDLGetWMOpaque
    case 191: case 192: case 193: case 194: case 195: case 196: case 197: case 198: return 0;
    default: return -1;
    }
}

VN_EXPORT LONG DDISetDWord(DRIVERDEVMODE* dm, DWORD key, LONG v) {
    if (!dm) return 0;
    DEVMODEW& pub = dm->dm;
    switch (key) {
    case 10: return DDISetPaperSize(dm, v);
    case 17:
        if (!HasConfig(dm)) return 0;
        dm->wMediaIndex = static_cast<WORD>(v);
        return 1;
    case 19:
        if (!HasConfig(dm)) return 0;
        dm->wBinIndex = static_cast<WORD>(v);
        return 1;
    case 18:
        // The position must exist in both the id list and the name list. The devmode keeps the
        // position, and its public part gets the id found there.
        if (!InList(dm, SECT_TRAY_IDS, v) || v >= Count(dm, SECT_TRAY_NAMES)) return 0;
        dm->wTrayIndex = static_cast<WORD>(v);
        pub.dmDefaultSource = static_cast<SHORT>(SECTINFO_GetWord(dm, v, SECT_TRAY_IDS, 0));
        return 1;
    case 20: {
        CfgResolution r{};
        // Both tests come before the first write, so the index and the two public resolution
        // fields change together or not at all.
        if (!InList(dm, SECT_RES_DPI, v) || !DDIGetResolutionValues(dm, v, &r.x, &r.y)) return 0;
        dm->wResIndex = static_cast<WORD>(v);
        pub.dmPrintQuality = static_cast<SHORT>(r.x);
        pub.dmYResolution = static_cast<SHORT>(r.y);
        return 1;
    }
    case 21:
        // The whole value against the printer's range: its low 16 bits
        // alone would turn 65537 into 1 copy and 66535 into 999.
        if (v < 1 || v > DRIVER_MAX_COPIES) return 0;
        pub.dmCopies = static_cast<SHORT>(v);
        return 1;
    case 22: {
        // Values 2 and 3 set bit 0 of the orientation byte, values 1 and 3 set bit 1. Landscape is
        // thus recorded twice, in the public field and in the byte, and OrientCode reads it from
        // the public field.
        static constexpr BYTE kByte[4] = {0, 2, 1, 3};
        if (v < 0 || v > 3) {
            // The one refusal that changes the devmode: portrait is written.
            pub.dmOrientation = 1;
            dm->bOrientation = 0;
            return 0;
        }
        pub.dmOrientation = (v & 1) ? 2 : 1;
        dm->bOrientation = kByte[v];
        return 1;
    }
    case 23:
        if (v < 0 || v > 18) return 0;
        dm->lHTPatSize = v;
        return 1;
    case 24: case 25: case 26: case 166:
        if (Count(dm, SECT_CMAP_NAMES) > 0) return -1;
        if (v < 0 || v > 7) return 0;
        Rec(dm, ClassOf(key))->bColorMap = static_cast<BYTE>(v);
        return 1;
    case 28: case 29: case 30: case 167: case 107: case 108: case 109: case 170:
        return DDISetCCRendAlg(dm, Rec(dm, ClassOf(key)), v);
    case 179: case 180: case 181: case 182:
        return DDISetCCRendAlgByIndex(dm, Rec(dm, ClassOf(key)), v);
    case 31: case 32: case 33: case 168:
        if (v < -100 || v > 100) return 0;
        Rec(dm, ClassOf(key))->bLightness = static_cast<BYTE>(v + 100);
        return 1;
    case 34: case 35: case 36: case 169:
        if (v < -100 || v > 100) return 0;
        Rec(dm, ClassOf(key))->bSaturation = static_cast<BYTE>(v + 100);
        return 1;
    case 40: dm->color.dwPreset = static_cast<DWORD>(v); return 1;
    case 41:
        if (v < 0 || v > 4000) return 0;
        dm->color.sGamma = static_cast<SHORT>(v);
        return 1;
    case 42: return DDISetFontMapping(dm, v);
    case 43:
        if (v != 1 && v != 2 && v != 4 && v != 6 && v != 8 && v != 9 && v != 16) return 0;
        // Only the page count is replaced; the border flag in the same byte stays as it was.
        dm->bNup = static_cast<BYTE>((dm->bNup & ~DMNUP_PAGES_MASK) | v);
        return 1;
    case 44:
        dm->bNup = v ? (dm->bNup | DMNUP_BORDER) : (dm->bNup & ~DMNUP_BORDER);
        return 1;
    case 45:
        if (v < 0 || v > 4) return 0;
        dm->wBooklet = static_cast<WORD>((dm->wBooklet & 0xFF00) | v);
        return 1;
    case 46: dm->sBookletPaperID = static_cast<SHORT>(v); return 1;
    case 47: return DDISetTTDownloadMethod(dm, v);
    case 48:
        if (v < 1 || v > 10) return 0;
        // Replaces the language and colour bits with the table word, so code 9 writes 0x0010.
        // dmDuplex is not rewritten: a stored 2 that read as duplex code 2 reads as 3 once code 9
        // or 10 is chosen.
        dm->wPDL = static_cast<WORD>((dm->wPDL & ~(DMPDL_LANGUAGE_MASK | DMPDL_COLOR)) | kEmulation[v - 1]);
        return 1;
    case 49:
        // The 0 returned here is the stored code, not a refusal: duplex is switched off and its
        // field bit is cleared.
        if (v == 0) {
            pub.dmFields &= ~DM_DUPLEX;
            pub.dmDuplex = 0;
            return 0;
        }
        if (v < 1 || v > 3) return -1;
        pub.dmFields |= DM_DUPLEX;
        // With emulation code 9, duplex code 2 is stored as 3, and DuplexCode turns it back into
        // 2.
        pub.dmDuplex = static_cast<SHORT>(v >= 2 && PostScriptCodes(dm) ? 5 - v : v);
        return v;
    case 50:
        // Collation can be set only where the devmode already marks the field as supported. A
        // result of 0 therefore means either this refusal or collation stored as off.
        if (!(pub.dmFields & DM_COLLATE)) return 0;
        if (v != 0 && v != 1) return -1;
        pub.dmCollate = static_cast<SHORT>(v);
        return v;
    case 52: {
        static constexpr BYTE kBits[4] = {0, DMOUT_TEXT_TO_GDI, DMOUT_TEXT_TO_GDI | DMOUT_PATHS_TO_GDI,
                                          DMOUT_PATHS_TO_GDI};
        // A value outside 0 to 3 is ignored, though the answer is still 1.
        if (v >= 0 && v <= 3) dm->bOutputFlags = static_cast<BYTE>((dm->bOutputFlags & ~3) | kBits[v]);
        return 1;
    }
    case 53:
        if (v < 0 || v > 2) return 0;
        pub.dmICMMethod = static_cast<DWORD>(v);
        return 1;
    case 54:
        if (v < 0 || v > 4) return 0;
        pub.dmICMIntent = static_cast<DWORD>(v);
        return 1;
    case 67: return DDISetCustomPageSize(dm, true, v);
    case 68: return DDISetCustomPageSize(dm, false, v);
    case 71:
        dm->bOutputFlags = v ? (dm->bOutputFlags | DMOUT_TEXT_CLIPPING) : (dm->bOutputFlags & ~DMOUT_TEXT_CLIPPING);
        return 1;
    // The answer is the value after narrowing to a byte, so 256 is stored and returned as 0.
    case 73: dm->bWatermarkFirstPage = static_cast<BYTE>(v); return dm->bWatermarkFirstPage;
    case 74: dm->wWatermarkIndex = static_cast<WORD>(v); return dm->wWatermarkIndex;
    case 76:
        if (!InList(dm, SECT_TRAY_NAMES, v)) return 0;
        dm->dwFirstSheetSource = static_cast<DWORD>(v);
        return 1;
    case 77:
        if (v != 0 && v != 1) return 0;
        dm->bPaperSourceControl = static_cast<BYTE>(v);
        return 1;
    case 85: {
        if (v != 0 && v != 1) return 0;
        CfgLock cfg(dm);
        if (!cfg) return 0;
        // This writes to the configuration block, not to the devmode, so every devmode holding the
        // same handle sees the change.
        SetFlag(cfg->capFlags, CFGF_HIDE_ROM_FONTS, v == 1);
        return 1;
    }
    case 86: dm->wNupLeftMargin = static_cast<WORD>(v); return 1;
    case 87: dm->wNupRightMargin = static_cast<WORD>(v); return 1;
    case 88: dm->wNupTopMargin = static_cast<WORD>(v); return 1;
    case 89: dm->wNupBottomMargin = static_cast<WORD>(v); return 1;
    case 90: dm->wNupCenterMargin = static_cast<WORD>(v); return 1;
    case 91:
        if (v < 0 || v > 3) return 0;
        dm->dwOptions = (dm->dwOptions & ~DMOPT_SUBPAGE_CORNER_MASK) | (static_cast<DWORD>(v) << DMOPT_SUBPAGE_CORNER_SHIFT);
        return 1;
    case 92:
        if (v != 0 && v != 1) return 0;
        SetFlag(dm->dwOptions, DMOPT_SUBPAGE_ADVANCE, v == 1);
        return 1;
    case 93: {
        static constexpr DWORD kBits[4] = {0, 0x80, 0x40, 0xC0};
        if (v < 0 || v > 3) return 0;
        dm->dwOptions = (dm->dwOptions & ~DMOPT_DESTPAPER_MASK) | kBits[v];
        return 1;
    }
    case 94: dm->bOutputPaper = static_cast<BYTE>(v); return 1;
    case 95: SetFlag(dm->dwOptions, DMOPT_ZOOM, v != 0); return 1;
    case 96: dm->sZoomPercent = static_cast<SHORT>(v); return 1;
    case 97: case 100: {
        if (v != 0 && v != 1) return 0;
        // The reference selects the front or back cover word, so both keys share one update; keys
        // 98/101 and 99/102 do the same.
        WORD& w = key == 97 ? dm->wFrontCover : dm->wBackCover;
        w = v ? (w | DMCOVER_ON) : (w & ~DMCOVER_ON);
        return 1;
    }
    case 98: case 101: {
        if (!InList(dm, SECT_TRAY_NAMES, v)) return 0;
        WORD& w = key == 98 ? dm->wFrontCover : dm->wBackCover;
        w = static_cast<WORD>((w & ~DMCOVER_TRAY_MASK) | v);
        return 1;
    }
    case 99: case 102: {
        if (v < 0 || v > 2) return 0;
        WORD& w = key == 99 ? dm->wFrontCover : dm->wBackCover;
        w = static_cast<WORD>((w & ~DMCOVER_METHOD_MASK) | (v << DMCOVER_METHOD_SHIFT));
        return 1;
    }
    case 103: SetFlag(dm->dwOptions, DMOPT_INSERTED_PAGES, v != 0); return 1;
    case 106: {
        const DWORD caps = CapFlags(dm);
        if (v == 1) {
            // When the printer lacks the capability the option stays unchanged but the answer is
            // 1, so key 106 must be read back to learn the actual state. Clearing works likewise
            // and needs the driver's own halftoning.
            if (caps & CFGF_PRINTER_HT) dm->dwOptions |= DMOPT_PRINTER_HALFTONE;
            return 1;
        }
        if (v == 0) {
            if (caps & CFGF_DRIVER_HT) dm->dwOptions &= ~DMOPT_PRINTER_HALFTONE;
            return 1;
        }
        return 0;
    }
    case 114:
        // The value is a position checked against the names; what gets stored is the id at that
        // position.
        if (!InList(dm, SECT_FONTMAP_NAMES, v)) return 0;
        dm->bFontMapping = static_cast<BYTE>(SECTINFO_GetWord(dm, v, SECT_FONTMAP_IDS, 0));
        return 1;
    case 165:
        if (v != 0 && v != 1) return 0;
        dm->color.sCCMode = static_cast<SHORT>(v);
        return 1;
    case 172: case 173: case 174: case 175:
        if (!InList(dm, SECT_CMAP_NAMES, v)) return 0;
        Rec(dm, ClassOf(key))->bColorMap = static_cast<BYTE>(v);
        return 1;
    case 184: SetFlag(dm->dwOptions, DMOPT_POSTER, v != 0); return 1;
    case 185: case 186: case 187: {
        static constexpr DWORD kFlag[3] = {DMOPT_FILL_TRAPS, DMOPT_STROKE_TRAPS, DMOPT_RASTER_ROTATION};
        // These options can be changed, even cleared, only while load balancing is on, matching
        // the reader, which reports them as 0 otherwise.
        if ((v != 0 && v != 1) || !(dm->dwOptions & DMOPT_LOAD_BALANCE)) return 0;
        SetFlag(dm->dwOptions, kFlag[key - 185], v == 1);
        return 1;
    }
    case 189:
        if (!InList(dm, SECT_CSPACE_NAMES, v)) return 0;
        // Every colour class gets the same index, which lets DDIGetColorSpaceIndex read just class
        // 3.
        for (CCRECORD& r : dm->color.ccRecords) r.bColorSpace = static_cast<BYTE>(v);
        return 1;
    case 190: return 1;  // PDLSetWMOpaque: nothing is stored
    case 191: case 192: case 193: case 194: case 195: case 196: case 197: case 198: return 1;
    default: return 0;
    }
}
