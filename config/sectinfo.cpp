// Section-info access: entry readers of the configuration block for the
// driver-data API, the paper and resolution records and the option lists.
#include "config/sectinfo.h"

#include <cstring>

#include "config/cfgblock.h"
#include "config/cfgview.h"
#include "vnplat/strings.h"

namespace {

// Stride of the paper geometry section, which holds the portrait records of all papers first and
// then the landscape records in the same order.
constexpr size_t kGeo = sizeof(CfgPaperGeometry);

// The last step of the string protocol: m = min(n, capacity) characters, the
// first m - 1 copied by `copy`, the m-th the NUL.
template <class Copy>
int Deliver(size_t length, LPWSTR dest, int capacity, Copy copy) {
    // The count includes the NUL, so it is at least 1. Callers have already refused a negative
    // capacity, which the cast to size_t below would turn into a huge one.
    const size_t n = length + 1;
    // Capacity 0 asks for the size needed, NUL included, and works without a destination. For "A4"
    // it gives 3. A capacity of 10 also gives 3, while a capacity of 2 stores "A" and the NUL and
    // gives 2. A result equal to the capacity can therefore mean an exact fit or a cut text.
    if (capacity == 0) return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
    if (!dest) return 0;
    const size_t m = n < static_cast<size_t>(capacity) ? n : static_cast<size_t>(capacity);
    if (m > 1) copy(dest, m - 1);
    dest[m - 1] = 0;
    return static_cast<int>(m);
}

// UTF-16 text of at most maxChars units at a possibly unaligned address.
int ProtocolWide(const BYTE* src, size_t maxChars, LPWSTR dest, int capacity) {
    if (capacity < 0 || !src) return 0;
    size_t len = 0;
    for (; len < maxChars; ++len) {
        WCHAR c;
        // Copied bytewise because a WCHAR read through a cast pointer would need an aligned
        // address.
        std::memcpy(&c, src + 2 * len, sizeof c);
        if (!c) break;
    }
    // This also covers the size query: an empty wide text answers 0, not the 1 that its NUL alone
    // would take.
    if (len == 0) return 0;  // an empty UTF-16 text gives 0
    return Deliver(len, dest, capacity, [&](LPWSTR d, size_t k) { std::memcpy(d, src, 2 * k); });
}

// ANSI text of at most maxBytes bytes, widened from Windows-1252.
int ProtocolAnsi(const char* src, size_t maxBytes, LPWSTR dest, int capacity) {
    if (capacity < 0 || !src) return 0;
    // The text may fill its whole slot without a NUL, so the search stops at maxBytes. Unlike the
    // wide reader, an empty text goes on to Deliver, which stores just the NUL and returns 1.
    const size_t len = strnlen(src, maxBytes);
    return Deliver(len, dest, capacity, [&](LPWSTR d, size_t k) {
        // Windows-1252 is one byte per character, so k bytes make k characters.
        if (MultiByteToWideChar(CP_ACP, 0, src, static_cast<int>(k), d, static_cast<int>(k)) != static_cast<int>(k))
            std::memset(d, 0, 2 * k);
    });
}

using vn::cfg::Clamp;
using vn::cfg::Put;
using vn::cfg::ValidSection;

}  // namespace

// ---------------------------------------------------------------------------
// String protocol

int GetString(LPCWSTR source, LPWSTR destination, int capacity) {
    // A null and an empty source both give 0 and leave the destination untouched, so a caller must
    // not read the buffer after a result of 0.
    if (capacity < 0 || !source || !source[0]) return 0;
    const size_t len = static_cast<size_t>(lstrlenW(source));
    return Deliver(len, destination, capacity, [&](LPWSTR d, size_t k) { std::memcpy(d, source, 2 * k); });
}

int GetStringA2W(LPCSTR source, LPWSTR destination, int capacity) {
    if (!source) return 0;
    // An empty source that is not null gives 1 here, where GetString gives 0, because the ANSI
    // path counts the NUL.
    return ProtocolAnsi(source, std::strlen(source), destination, capacity);
}

// ---------------------------------------------------------------------------
// Section readers

int SECTINFO_GetStringTCHAR(const DRIVERDEVMODE* dm, BOOL ansi, LPWSTR destination, int capacity, int index,
                            int section, DWORD) {
    // The section number is checked before anything uses it to pick a descriptor from the header.
    if (!dm || !dm->hConfig || !ValidSection(section) || capacity < 0) return 0;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return 0;
    // Built on the locked header and declared after it, so it is destroyed first, while the header
    // object still exists.
    CfgSectionLock sect(hdr.get(), section);
    const BYTE* e = sect.Entry(index);
    if (!e) return 0;
    if (ansi) return ProtocolAnsi(reinterpret_cast<const char*>(e), sect.entrySize(), destination, capacity);
    // The entry size is in bytes and the limit in UTF-16 units, so a 64-byte entry yields at most
    // 32 units even when no NUL ends it.
    return ProtocolWide(e, sect.entrySize() / 2, destination, capacity);
}

int SECTINFO_GetString(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index, int section,
                       DWORD reserved) {
    return SECTINFO_GetStringTCHAR(dm, FALSE, destination, capacity, index, section, reserved);
}

int SECTINFO_GetStringA2W(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index, int section,
                          DWORD reserved) {
    return SECTINFO_GetStringTCHAR(dm, TRUE, destination, capacity, index, section, reserved);
}

// A result of 0 can be a stored zero or any failure, such as a bad section or an index past the
// end. Callers that must tell these apart have to compare the index with the entry count first.
WORD SECTINFO_GetWord(const DRIVERDEVMODE* dm, int index, int section, DWORD) {
    if (!dm || !dm->hConfig || !ValidSection(section) || index < 0) return 0;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return 0;
    CfgSectionLock sect(hdr.get(), section);
    if (index >= sect.count()) return 0;
    // The section is read as a packed array of 16-bit words, so entry 5 is at byte 10 whatever
    // entry size the descriptor gives.
    const BYTE* p = sect.At(static_cast<size_t>(index) * 2, 2);
    if (!p) return 0;
    WORD w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

LONG SECTINFO_GetEntryCount(const DRIVERDEVMODE* dm, int section) {
    if (!dm || !dm->hConfig || !ValidSection(section)) return 0;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return 0;
    const LONG n = hdr->sect[section].count;
    // A negative stored count is reported as an empty list, so callers can use the result directly
    // as a loop bound.
    return n > 0 ? n : 0;
}

LONG SECTINFO_GetDefaultEntry(const DRIVERDEVMODE* dm, int section) {
    if (!dm || !dm->hConfig || !ValidSection(section)) return -1;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return -1;
    // Handed out as stored, without a comparison with the entry count. The -1 of the failure paths
    // above means that no configuration could be read.
    return hdr->sect[section].defIndex;
}

BOOL DDI_GetCfgSectDataByIndex(const DRIVERDEVMODE* dm, int section, int index, void* destination, int length) {
    if (!dm || !destination || !dm->hConfig || length <= 0 || !ValidSection(section) || index < 0) return FALSE;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return FALSE;
    const CfgSection& d = hdr->sect[section];
    // A length below the entry size is allowed and copies only the start of the entry; a longer
    // one is refused outright, not cut.
    if (index >= d.count || static_cast<DWORD>(length) > d.entrySize) return FALSE;
    CfgSectionLock sect(hdr.get(), section);
    const size_t want = static_cast<size_t>(length);
    BYTE* out = static_cast<BYTE*>(destination);
    // A paper's geometry is not contiguous: its portrait and landscape records lie a whole paper
    // count apart. With 10 papers, index 3 takes record 3 and then record 13, and the caller
    // receives them back to back. A length of at most one record needs the portrait part alone.
    if (section == SECT_PAPER_GEOMETRY) {
        const size_t first = want < kGeo ? want : kGeo;
        const BYTE* port = sect.At(static_cast<size_t>(index) * kGeo, first);
        if (!port) return FALSE;
        const BYTE* land = nullptr;
        if (want > kGeo) {
            land = sect.At((static_cast<size_t>(sect.count()) + static_cast<size_t>(index)) * kGeo, want - kGeo);
            if (!land) return FALSE;
        }
        // Both parts have been located by now, so a failed lookup leaves the destination
        // unwritten.
        std::memcpy(out, port, first);
        if (land) std::memcpy(out + kGeo, land, want - kGeo);
        return TRUE;
    }
    // Passing the wanted length makes the lookup cover exactly the bytes copied below.
    const BYTE* e = sect.Entry(index, want);
    if (!e) return FALSE;
    std::memcpy(out, e, want);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Records

BOOL DDIGetPaperDimensions(DRIVERDEVMODE* dm, int paperIndex, LONG* width, LONG* length, LONG* imageableWidth,
                           LONG* imageableLength, LONG* originX, LONG* originY, LONG* feed) {
    if (!dm || !dm->hConfig || paperIndex < 0) return FALSE;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return FALSE;
    CfgSectionLock geo(hdr.get(), SECT_PAPER_GEOMETRY);
    if (!geo || paperIndex >= geo.count()) return FALSE;
    // 2 is DMORIENT_LANDSCAPE; every other orientation value is treated as portrait.
    const bool landscape = dm->dm.dmOrientation == 2;
    CfgPaperGeometry rec;
    if (!CFG_ReadDevmodePaper(hdr.get(), geo, dm, paperIndex, landscape, &rec)) return FALSE;
    // For the custom paper in portrait the width and length outputs are
    // exchanged: callers of this reader rely on it.
    const bool exchange = paperIndex == hdr->custIndex && !landscape;
    // A custom record of width 6000 and length 9000 thus gives width 9000 and length 6000 in
    // portrait. The imageable size and the origin are passed on unexchanged in both orientations.
    Put(width, exchange ? rec.length : rec.width);
    Put(length, exchange ? rec.width : rec.length);
    Put(imageableWidth, rec.cx);
    Put(imageableLength, rec.cy);
    Put(originX, rec.x);
    Put(originY, rec.y);
    Put(feed, rec.feed);
    return TRUE;
}

BOOL DDIGetResolutionValues(const DRIVERDEVMODE* dm, int index, LONG* x, LONG* y) {
    if (!dm || !dm->hConfig || index < 0) return FALSE;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return FALSE;
    CfgSectionLock sect(hdr.get(), SECT_RES_DPI);
    const BYTE* e = sect.Entry(index, sizeof(CfgResolution));
    if (!e) return FALSE;
    CfgResolution r;
    // Copied into a local record, so the entry's address in the section need not be aligned for
    // CfgResolution.
    std::memcpy(&r, e, sizeof r);
    Put(x, r.x);
    Put(y, r.y);
    return TRUE;
}

// The limits are fields of the header itself, so no section is locked. On FALSE none of the
// outputs has been written.
BOOL DDIGetCustomPageLimits(const DRIVERDEVMODE* dm, LONG* minWidth, LONG* minLength, LONG* maxWidth,
                            LONG* maxLength, LONG* defWidth, LONG* defLength, LONG* left, LONG* top, LONG* right,
                            LONG* bottom) {
    if (!dm || !dm->hConfig) return FALSE;
    CfgHeaderLock hdr(dm->hConfig);
    if (!hdr) return FALSE;
    Put(minWidth, hdr->custMinW);
    Put(minLength, hdr->custMinL);
    Put(maxWidth, hdr->custMaxW);
    Put(maxLength, hdr->custMaxL);
    Put(defWidth, hdr->custDefW);
    Put(defLength, hdr->custDefL);
    Put(left, hdr->custLeft);
    Put(top, hdr->custTop);
    Put(right, hdr->custRight);
    Put(bottom, hdr->custBottom);
    return TRUE;
}

int DDIGetPDDVersion(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity) {
    if (!dm || !dm->hConfig || capacity < 0) return 0;
    // The version is the only text read here, as entry 0 of its section, and it is stored as ANSI,
    // unlike the UTF-16 option names below. An empty version therefore gives 1, not 0.
    return SECTINFO_GetStringA2W(dm, destination, capacity, 0, SECT_PDD_VERSION, 0);
}

// ---------------------------------------------------------------------------
// Option lists

#define VN_DDI_LIST(W, COUNT, NAMES, INTERNAL)                                                       \
    LONG DDIGet##W##Count(const DRIVERDEVMODE* dm) { return SECTINFO_GetEntryCount(dm, COUNT); }    \
    int DDIGet##W##Name(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index) {      \
        return SECTINFO_GetString(dm, destination, capacity, index, NAMES, 0);                       \
    }                                                                                                \
    int DDIGetInternal##W##Name(const DRIVERDEVMODE* dm, LPWSTR destination, int capacity, int index) { \
        return SECTINFO_GetString(dm, destination, capacity, index, INTERNAL, 0);                    \
    }                                                                                                \
    LONG DDIDefault##W(const DRIVERDEVMODE* dm) { return SECTINFO_GetDefaultEntry(dm, COUNT); }

// Each line makes four functions for one list. The count and the default index come from the COUNT
// section and the texts from the other two, so an index is valid for all of them only while the
// sections run in parallel. MonoHT is the one list that counts by a section other than its display
// names.
VN_DDI_LIST(PaperSize, SECT_PAPER_NAMES, SECT_PAPER_NAMES, SECT_PAPER_INTERNAL)
VN_DDI_LIST(PaperSource, SECT_TRAY_NAMES, SECT_TRAY_NAMES, SECT_TRAY_INTERNAL)
VN_DDI_LIST(Resolution, SECT_RES_NAMES, SECT_RES_NAMES, SECT_RES_INTERNAL)
VN_DDI_LIST(PaperDest, SECT_BIN_NAMES, SECT_BIN_NAMES, SECT_BIN_INTERNAL)
VN_DDI_LIST(MediaType, SECT_MEDIA_NAMES, SECT_MEDIA_NAMES, SECT_MEDIA_INTERNAL)
VN_DDI_LIST(FontMapping, SECT_FONTMAP_NAMES, SECT_FONTMAP_NAMES, SECT_FONTMAP_INTERNAL)
VN_DDI_LIST(DownloadMethod, SECT_DLMETHOD_NAMES, SECT_DLMETHOD_NAMES, SECT_DLMETHOD_INTERNAL)
VN_DDI_LIST(MonoHT, SECT_DITHER_IDS, SECT_DITHER_NAMES, SECT_DITHER_INTERNAL)
VN_DDI_LIST(ColorMap, SECT_CMAP_NAMES, SECT_CMAP_NAMES, SECT_CMAP_INTERNAL)
VN_DDI_LIST(ColorSpace, SECT_CSPACE_NAMES, SECT_CSPACE_NAMES, SECT_CSPACE_INTERNAL)
#undef VN_DDI_LIST

LONG DDICurrentPaperSize(const DRIVERDEVMODE* dm) { return dm ? dm->wPaperIndex : -1; }
// The selected index comes straight from the devmode, so these accessors need no configuration
// handle. -1 stands for a null devmode; the index is not compared with the list's entry count.
LONG DDICurrentPaperSource(const DRIVERDEVMODE* dm) { return dm ? dm->wTrayIndex : -1; }
LONG DDICurrentResolution(const DRIVERDEVMODE* dm) { return dm ? dm->wResIndex : -1; }
LONG DDICurrentPaperDest(const DRIVERDEVMODE* dm) { return dm ? dm->wBinIndex : -1; }
LONG DDICurrentMediaType(const DRIVERDEVMODE* dm) { return dm ? dm->wMediaIndex : -1; }
