// Section accessors over the configuration block.
#include "settings/sectacc.h"

#include <cstring>
#include <string>

#include "config/cfgview.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// One function serves all devmodes, and every Block construction goes through it. While it is
// null, SECTACC_RetrieveDeviceInfo falls back on the handle already in the devmode.
SectRetrieveProc g_retrieve = nullptr;

constexpr size_t kGeo = sizeof(CfgPaperGeometry);
constexpr WCHAR kDefaultPlugIn[] = u"Varnospool.DLL";
constexpr int kDefaultPlugInLength = 14;
static_assert(sizeof(kDefaultPlugIn) / sizeof(WCHAR) == kDefaultPlugInLength + 1);

// The devmode's block, asked for and locked for one call.
class Block {
public:
    // hConfig is read only after the retrieve call has succeeded, because that call may replace
    // the handle. A null devmode or a failed retrieve gives the lock a handle of 0, which callers
    // see as a false Block. So once a Block tests true, its devmode is known to be non-null, and
    // accessors rely on that when they read dm without a check of their own.
    explicit Block(DRIVERDEVMODE* dm) : lock_(dm && SECTACC_RetrieveDeviceInfo(dm) ? dm->hConfig : 0) {}
    const CfgHeader* get() const { return lock_.get(); }
    const CfgHeader* operator->() const { return lock_.get(); }
    explicit operator bool() const { return static_cast<bool>(lock_); }

private:
    // The header stays locked as long as the Block lives. Accessors declare their CfgSectionLock
    // objects after the Block, so these are destroyed first and never outlive the header they were
    // built from.
    CfgHeaderLock lock_;
};

// The text of a wide entry, read only up to the entry's end.
std::u16string WideEntry(const CfgSectionLock& s, LONG index) {
    std::u16string out;
    const BYTE* e = s.Entry(index);
    if (!e) return out;
    // An odd last byte of the entry is ignored. Text that fills the entry needs no NUL: the loop
    // then ends at the entry size instead.
    const size_t units = s.entrySize() / 2;
    for (size_t i = 0; i < units; ++i) {
        WCHAR c;
        // Copied bytewise because nothing here guarantees that the entry is aligned for a WCHAR.
        std::memcpy(&c, e + 2 * i, sizeof c);
        if (!c) break;
        out.push_back(c);
    }
    return out;
}

std::string AnsiEntry(const CfgSectionLock& s, LONG index) {
    const BYTE* e = s.Entry(index);
    if (!e) return {};
    const char* p = reinterpret_cast<const char*>(e);
    // strnlen bounds the scan, so a text that fills its whole entry without a NUL is taken in full
    // and not read past its end.
    return std::string(p, strnlen(p, s.entrySize()));
}

bool WordEntry(const CfgSectionLock& s, LONG index, WORD* out) {
    // Asks for two readable bytes at the entry. On failure *out is left alone, which is why
    // callers set their word to 0 beforehand.
    const BYTE* e = s.Entry(index, sizeof(WORD));
    if (!e) return false;
    std::memcpy(out, e, sizeof *out);
    return true;
}

// A value text read as an integer the way _wtoi does: leading blanks, an
// optional sign, then digits; 0 when there are none.
LONG WideToInt(const std::u16string& text) {
    std::string ascii;
    ascii.reserve(text.size());
    // A character outside ASCII becomes '?', which is no digit and so ends the number: "12"
    // followed by an accented letter still reads as 12.
    for (WCHAR c : text) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return vn::AtoI(ascii.c_str());
}

// Copies at most min(limit, capacity - 1) characters and the NUL; the
// number of characters copied.
template <class C>
size_t CopyText(const std::basic_string<C>& text, size_t limit, C* dest, int capacity) {
    // This test has to come before the size arithmetic: a capacity of 0 would make capacity - 1
    // wrap to a huge size_t and lift the limit.
    if (!dest || capacity <= 0) return 0;
    size_t n = text.size();
    if (n > limit) n = limit;
    // One place is kept for the NUL. A 9-character text with limit 40 and capacity 5 gives n = 4
    // and the NUL at dest[4]; with capacity 1 only the NUL is written.
    if (n > static_cast<size_t>(capacity) - 1) n = static_cast<size_t>(capacity) - 1;
    std::memcpy(dest, text.data(), n * sizeof(C));
    dest[n] = 0;
    return n;
}

using vn::cfg::Clamp;
using vn::cfg::Put;
using vn::cfg::ValidSection;

// The value text of entry `index` of a wide section, read as an integer.
LONG SelectValue(DRIVERDEVMODE* dm, int section, LONG index) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), section);
    // A missing entry and a text without digits both end up as 0, so callers cannot tell them
    // apart from a real value of 0.
    if (!s.Entry(index)) return 0;
    return WideToInt(WideEntry(s, index));
}

// The word of entry `index` of a word section; 0 when there is none.
WORD WordValue(DRIVERDEVMODE* dm, int section, LONG index) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), section);
    WORD w = 0;
    return WordEntry(s, index, &w) ? w : 0;
}

// The flags word of an output bin.
WORD BinFlags(DRIVERDEVMODE* dm, LONG binIndex) { return WordValue(dm, SECT_BIN_FLAGS, binIndex); }

// Index of the first entry of a word section that holds `id`; 0 when none.
LONG FirstWithId(DRIVERDEVMODE* dm, int section, WORD id) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), section);
    for (LONG i = 0; i < s.count(); ++i) {
        WORD w;
        // The search ends at the first entry that cannot be read, even if count() promises more.
        if (!WordEntry(s, i, &w)) break;
        if (w == id) return i;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Obtaining the block

SectRetrieveProc SECTACC_SetRetrieveProc(SectRetrieveProc proc) {
    SectRetrieveProc old = g_retrieve;
    g_retrieve = proc;
    // Handing back the old function lets a caller put it back later; installing null returns to
    // the devmode's own handle.
    return old;
}

BOOL SECTACC_RetrieveDeviceInfo(DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    if (g_retrieve) return g_retrieve(dm, nullptr) ? TRUE : FALSE;
    // Placeholder until each library installs its configuration loader at
    // start-up: the block the devmode already holds is used as it is.
    return dm->hConfig != 0;
}

// ---------------------------------------------------------------------------
// Low-level section access

CfgSection* GetAndLockSection(DRIVERDEVMODE* dm, int section) {
    // The section number is checked before the retrieve, so a bad one never causes a reload.
    // hConfig is tested again afterwards because the installed function's success result alone
    // does not prove that a handle was set.
    if (!dm || !ValidSection(section) || !SECTACC_RetrieveDeviceInfo(dm) || !dm->hConfig) return nullptr;
    const HGLOBAL h = dm->hConfig;
    auto* p = static_cast<CfgHeader*>(GlobalLock(h));
    if (!p) return nullptr;
    // A block shorter than the header could not hold the whole descriptor table. It is unlocked
    // before returning, which keeps the rule that a null result leaves nothing locked.
    if (GlobalSize(h) < kCfgHeaderSize) {
        GlobalUnlock(h);
        return nullptr;
    }
    return &p->sect[section];
}

void ReleaseSectionLock(DRIVERDEVMODE* dm) {
    // The unlock goes through the handle now in the devmode, so hConfig must still be the one
    // GetAndLockSection locked. Other accessors called in between may retrieve the block again and
    // change it.
    if (dm && dm->hConfig) GlobalUnlock(dm->hConfig);
}

BYTE* GetAndHoldSectionData(DRIVERDEVMODE* dm, int index, int section) {
    if (!dm || !ValidSection(section) || index < 0) return nullptr;
    // The header lock ends with this call; only the data lock taken below survives it. The
    // returned address therefore depends on the section's own handle alone.
    Block b(dm);
    if (!b) return nullptr;
    const CfgSection& d = b->sect[section];
    if (index >= d.count || !d.hData || d.entrySize == 0) return nullptr;
    BYTE* base = static_cast<BYTE*>(GlobalLock(d.hData));
    if (!base) return nullptr;
    size_t bytes = GlobalSize(d.hData);
    // The usable size is the smaller of the real allocation and the total the descriptor claims,
    // so neither an overstated total nor spare space after the data is trusted.
    if (d.total < bytes) bytes = d.total;
    const size_t stride = CFG_EntryStride(section, d.entrySize);
    // Stride and needed size are kept apart: a geometry entry has to supply one record of kGeo
    // bytes, whatever the descriptor gives as its entry size.
    const size_t need = section == SECT_PAPER_GEOMETRY ? kGeo : d.entrySize;
    const size_t at = static_cast<size_t>(index) * stride;
    // The first comparison protects the subtraction in the second from wrapping. With 100 usable
    // bytes and 10 needed, an offset of 90 passes, 95 fails on the remainder and 120 fails at
    // once.
    if (at > bytes || need > bytes - at) {
        GlobalUnlock(d.hData);
        return nullptr;
    }
    return base + at;
}

void ReleaseSectionData(DRIVERDEVMODE* dm, int section) {
    if (!dm || !dm->hConfig || !ValidSection(section)) return;
    // No retrieve here: it could swap the block between hold and release, and the unlock would
    // then hit another handle. The header is locked just long enough to look up the data handle.
    CfgHeaderLock hdr(dm->hConfig);
    if (hdr && hdr->sect[section].hData) GlobalUnlock(hdr->sect[section].hData);
}

DWORD CopySectionToBuf(const CfgHeader* hdr, int section, void* destination, size_t capacity) {
    if (!hdr || !destination || !ValidSection(section)) return 0;
    CfgSectionLock s(hdr, section);
    const DWORD total = hdr->sect[section].total;
    // All or nothing: a total larger than the capacity copies no bytes at all, so a caller never
    // receives a cut section.
    if (!s || total == 0 || total > capacity) return 0;
    const BYTE* p = s.At(0, total);
    if (!p) return 0;
    std::memcpy(destination, p, total);
    return total;
}

DWORD CopyHandleToBuf(void* destination, HGLOBAL handle, DWORD count, size_t capacity) {
    if (!destination || !handle || count == 0 || count > capacity) return 0;
    const void* p = GlobalLock(handle);
    if (!p) return 0;
    DWORD copied = 0;
    // The block's real size is checked against the request before copying. A block that is too
    // small leaves copied at 0 but still reaches the unlock below.
    if (GlobalSize(handle) >= count) {
        std::memcpy(destination, p, count);
        copied = count;
    }
    GlobalUnlock(handle);
    return copied;
}

LONG CopySectionToFixedSzBuf(const CfgHeader* hdr, int section, void* destination, DWORD slotSize, LONG slots) {
    if (!hdr || !destination || !ValidSection(section) || slotSize == 0 || slots <= 0) return 0;
    CfgSectionLock s(hdr, section);
    if (!s) return 0;
    const LONG n = s.count() < slots ? s.count() : slots;
    // Only this many bytes are asked of each entry. A 40-byte entry in a 128-byte slot leaves 88
    // zero bytes behind it; a 200-byte entry fills the slot completely, and then no terminator is
    // guaranteed.
    const size_t part = slotSize < s.entrySize() ? slotSize : s.entrySize();
    BYTE* out = static_cast<BYTE*>(destination);
    LONG i = 0;
    for (; i < n; ++i) {
        BYTE* slot = out + static_cast<size_t>(i) * slotSize;
        std::memset(slot, 0, slotSize);
        // An entry that cannot be read leaves its slot zeroed and is still counted, so slot i
        // always belongs to entry i.
        if (const BYTE* e = s.Entry(i, part)) std::memcpy(slot, e, part);
    }
    return i;
}

BOOL IsCfgFlagSet(DRIVERDEVMODE* dm, DWORD mask) {
    if (!dm || mask == 0) return FALSE;
    Block b(dm);
    if (!b) return FALSE;
    return (b->capFlags & mask) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Capability flags

BOOL GetDeviceScaling(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_SCALING_DRIVER); }
BOOL GetDeviceTranslation(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_TRANSLATION_DRIVER); }
BOOL GetDriver_FillTraps(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_FILLTRAPS_DRIVER); }
BOOL GetDriver_StrokeTraps(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_STROKETRAPS_DRIVER); }
BOOL GetDriver_RastRotate(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_RASTROT_DRIVER); }
BOOL GetDriver_LoadBalance(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_LOADBALANCE); }
BOOL GetDuplexSupport(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_DUPLEX); }
BOOL LacksDuplexUnit(DRIVERDEVMODE* dm) {
    if (!dm) return FALSE;
    Block b(dm);
    // Does not use !GetDuplexSupport, because that is also true when there is no block. Here the
    // block must exist before the clear flag counts as an answer.
    return b && !(b->capFlags & CFGF_DUPLEX) ? TRUE : FALSE;
}
BOOL GetCollateSupport(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_COLLATE); }
BOOL GetDefaultTextClip(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_TEXT_CLIP); }
BOOL GetLandscapeReversal(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_LAND_MINUS90); }
BOOL GetHideROMFontFlag(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_HIDE_ROM_FONTS); }
BOOL GetMonoDitherDefault(DRIVERDEVMODE* dm) { return IsCfgFlagSet(dm, CFGF_PRINTER_HT_DEFAULT); }

BOOL GetPaperLockingDefault(DRIVERDEVMODE* dm, int n) {
    // The position in this table is the meaning of n for callers, so the order must not change,
    // and the range check below has to follow the table's length.
    static const DWORD masks[5] = {CFGF_LOCK_BOOKLET, CFGF_LOCK_ZOOM, CFGF_LOCK_FITTOSIZE, CFGF_LOCK_BINDMRGNS,
                                   CFGF_LOCK_NUP};
    if (n < 0 || n > 4) return FALSE;
    return IsCfgFlagSet(dm, masks[n]);
}

DWORD GetPrintRate(const DRIVERDEVMODE* dm) {
    if (!dm || !dm->hConfig) return 0;
    // The devmode is const here, while a retrieve may write its handle, so the block is read
    // through whatever handle is already set.
    CfgHeaderLock hdr(dm->hConfig);
    return hdr ? hdr->throughput : 0;
}

BOOL GetStapler(const DRIVERDEVMODE* dm) {
    if (!dm || !dm->hConfig) return FALSE;
    CfgHeaderLock hdr(dm->hConfig);
    return hdr && (hdr->capFlags & CFGF_STAPLER) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Header fields and single texts

LONG IsColorDevice(DRIVERDEVMODE* dm) {
    Block b(dm);
    // The result is the bit itself, 32768 and not 1, so callers should test for non-zero and not
    // compare with TRUE.
    return b ? (b->pdlWord & 0x8000) : 0;
}

LONG GetDefaultEmulation(DRIVERDEVMODE* dm) {
    Block b(dm);
    if (!b) return 0;
    LONG pdl = b->pdlWord;
    // Both the count and the total must be positive, so an empty renderer section does not count.
    // A PDL word of 8 with a renderer present becomes 0x4008.
    if (b->sect[SECT_RENDERER].count > 0 && b->sect[SECT_RENDERER].total > 0) pdl |= 0x4000;
    return pdl;
}

LONG GetDefaultFontSize(DRIVERDEVMODE* dm) {
    Block b(dm);
    return b ? b->fontPitch : 0;
}

BOOL GetCustPaperLimits(DRIVERDEVMODE* dm, LONG* minWidth, LONG* minLength, LONG* maxWidth, LONG* maxLength,
                        LONG* defWidth, LONG* defLength) {
    Block b(dm);
    if (!b) return FALSE;
    // An index of -1 marks a block without custom paper. The outputs are then zeroed and the call
    // still succeeds, so callers recognise this case by the zeros and not by the result.
    const bool has = b->custIndex != -1;
    Put(minWidth, has ? b->custMinW : 0);
    Put(minLength, has ? b->custMinL : 0);
    Put(maxWidth, has ? b->custMaxW : 0);
    Put(maxLength, has ? b->custMaxL : 0);
    Put(defWidth, has ? b->custDefW : 0);
    Put(defLength, has ? b->custDefL : 0);
    return TRUE;
}

BOOL GetCustPaperMargins(DRIVERDEVMODE* dm, LONG* left, LONG* top, LONG* right, LONG* bottom) {
    Block b(dm);
    if (!b) return FALSE;
    Put(left, b->custLeft);
    Put(top, b->custTop);
    Put(right, b->custRight);
    Put(bottom, b->custBottom);
    return TRUE;
}

LONG GetApplyButtonVisibility(DRIVERDEVMODE* dm, LONG which) {
    Block b(dm);
    if (!b) return which;
    const DWORD mask = which == 0 ? CFGF_APPLY_APPS : CFGF_APPLY_PRINTERS;
    return (b->capFlags & mask) ? 1 : 0;
}

LONG GetModelName(DRIVERDEVMODE* dm) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), SECT_MODEL);
    if (!s.Entry(0)) return 0;
    const std::string name = AnsiEntry(s, 0);
    const size_t n = name.size() < CCHMODELNAME ? name.size() : CCHMODELNAME;
    // The field is cleared only once a model entry has been found; on the earlier returns the
    // devmode keeps the name it had. A name of CCHMODELNAME characters or more fills all the bytes
    // written here, so the returned length marks its end and not a NUL.
    std::memset(dm->szModelName, 0, CCHMODELNAME);
    std::memcpy(dm->szModelName, name.data(), n);
    return static_cast<LONG>(n);
}

LONG GetPDDVersionString(DRIVERDEVMODE* dm, LPSTR destination, int capacity) {
    if (!destination || capacity <= 0) return 0;
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), SECT_PDD_VERSION);
    const std::string text = AnsiEntry(s, 0);
    CopyText(text, 40, destination, capacity);
    // The 40 is a fixed result and not the number of characters copied: a 5-character version also
    // returns 40. Callers that need the length must measure the destination.
    return text.empty() ? 0 : 40;
}

LONG GetDefaultPlugInName(LPWSTR destination, int capacity) {
    // The name is never cut: a capacity of 14 is refused and leaves the destination untouched,
    // while 15 is just enough.
    if (!destination || capacity < kDefaultPlugInLength + 1) return 0;
    std::memcpy(destination, kDefaultPlugIn, sizeof kDefaultPlugIn);
    return kDefaultPlugInLength;
}

LONG GetPlugInName(DRIVERDEVMODE* dm, LPWSTR destination, int capacity) {
    if (!destination || capacity <= 0) return 0;
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), SECT_PLUGIN);
    const std::u16string name = WideEntry(s, 0);
    // The fallback is all or nothing, unlike the copy below, which shortens a long name. With a
    // capacity under 15 the result is 0 and nothing is written.
    if (name.empty()) return GetDefaultPlugInName(destination, capacity);
    return static_cast<LONG>(CopyText(name, 32, destination, capacity));
}

LONG GetPJLOrientString(DRIVERDEVMODE* dm, LPSTR destination, int capacity) {
    if (!destination || capacity <= 0) return 0;
    // Emptied before the other checks, so that each later failure leaves a terminated empty string
    // that can be sent or appended without harm.
    destination[0] = 0;
    if (!dm) return 0;
    const SHORT orient = dm->dm.dmOrientation;
    if (orient != 1 && orient != 2) return 0;
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), orient == 1 ? SECT_PJL_PORTRAIT : SECT_PJL_LANDSCAPE);
    const std::string text = AnsiEntry(s, 0);
    // Tested before copying because CopyText would silently shorten the text. With capacity 10, 9
    // characters pass and 10 are refused.
    if (text.size() > static_cast<size_t>(capacity) - 1) return 0;
    return static_cast<LONG>(CopyText(text, text.size(), destination, capacity));
}

BOOL GetInsertionKey(DRIVERDEVMODE* dm, LPSTR destination, int capacity) {
    if (!destination || capacity <= 0) return FALSE;
    Block b(dm);
    if (!b) return FALSE;
    CfgSectionLock s(b.get(), SECT_INS_KEY);
    // Success depends on the entry being there, not on its text: an empty key gives TRUE and an
    // empty string. On FALSE the destination is not written.
    if (!s.Entry(0)) return FALSE;
    CopyText(AnsiEntry(s, 0), static_cast<size_t>(capacity), destination, capacity);
    return TRUE;
}

BOOL GetInsertionCode(DRIVERDEVMODE* dm, int position, LPSTR destination, int capacity) {
    if (!destination || capacity <= 0 || position < 0 || position > 13) return FALSE;
    Block b(dm);
    if (!b) return FALSE;
    CfgSectionLock s(b.get(), SECT_INS_CODES);
    if (!s.Entry(position)) return FALSE;
    CopyText(AnsiEntry(s, position), static_cast<size_t>(capacity), destination, capacity);
    return TRUE;
}

LONG GetDefaultFontMapping(DRIVERDEVMODE* dm) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), SECT_FONTMAP_IDS);
    // The PDL word decides only when the section itself is not available. If the section is there
    // but its default entry cannot be read, the result is 0 for any PDL.
    if (!s) return (dm->wPDL == 8 || dm->wPDL == 0x8008) ? 1 : 0;
    WORD w = 0;
    return WordEntry(s, s.defIndex(), &w) ? w : 0;
}

LONG GetDefaultDownloadMethod(DRIVERDEVMODE* dm) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), SECT_DLMETHOD_IDS);
    WORD w = 0;
    return WordEntry(s, s.defIndex(), &w) ? w : 0;
}

// ---------------------------------------------------------------------------
// Lists and lookups

namespace {

// The first n WORD ids of a section (0 for an entry that cannot be read).
void CopyWordIds(const CfgHeader* hdr, int section, WORD* ids, LONG n) {
    CfgSectionLock s(hdr, section);
    for (LONG i = 0; i < n; ++i) {
        // Reset on each pass, so an entry that cannot be read yields 0 and not the identifier
        // before it.
        WORD w = 0;
        WordEntry(s, i, &w);
        ids[i] = w;
    }
}

// The first n names of a section into fixed slots of `chars` characters; a
// name as long as the slot keeps its last character for the NUL.
void CopyNameSlots(const CfgHeader* hdr, int section, WCHAR* names, size_t chars, LONG n) {
    const LONG done = CopySectionToFixedSzBuf(hdr, section, names, static_cast<DWORD>(chars * 2), n);
    // Needed because a name that fills its slot arrives without a NUL. With 64-character slots,
    // the second name's last position is 1 x 64 + 63 = 127.
    for (LONG i = 0; i < done; ++i) names[static_cast<size_t>(i) * chars + chars - 1] = 0;
}

}  // namespace

LONG GetPaperList(DRIVERDEVMODE* dm, WORD* ids, SectPaperSize* sizes, WCHAR* names, LONG capacity) {
    Block b(dm);
    if (!b) return 0;
    const LONG count = b->sect[SECT_PAPER_IDS].count > 0 ? b->sect[SECT_PAPER_IDS].count : 0;
    // n stays between 0 and count, while the function returns the full count. With 25 papers and
    // capacity 10, ten entries are filled and 25 is returned; a capacity of 0 just asks for the
    // number.
    const LONG n = capacity < count ? (capacity > 0 ? capacity : 0) : count;
    if (ids && n > 0) CopyWordIds(b.get(), SECT_PAPER_IDS, ids, n);
    if (sizes && n > 0) {
        CfgSectionLock geo(b.get(), SECT_PAPER_GEOMETRY);
        for (LONG i = 0; i < n; ++i) {
            SectPaperSize size{0, 0};
            CfgPaperGeometry rec;
            // Sizes for these two come from the devmode, since the user's custom size is kept
            // there and not in the block. An absent custom paper has index -1, which i never
            // equals.
            if (i == b->custIndex || i == b->aliasIndex)
                size = {dm->wCustomWidth, dm->wCustomLength};
            else if (CFG_ReadPaperGeometry(b.get(), geo, i, false, &rec))
                size = {rec.width, rec.length};
            // SectPaperSize is packed, so the caller's array may start at any address; the copy
            // avoids assuming alignment.
            std::memcpy(&sizes[i], &size, sizeof size);
        }
    }
    if (names && n > 0) CopyNameSlots(b.get(), SECT_PAPER_NAMES, names, kSectPaperNameChars, n);
    return count;
}

LONG GetBinList(DRIVERDEVMODE* dm, WORD* ids, WCHAR* names, LONG capacity) {
    Block b(dm);
    if (!b) return 0;
    const LONG count = b->sect[SECT_TRAY_IDS].count > 0 ? b->sect[SECT_TRAY_IDS].count : 0;
    const LONG n = capacity < count ? (capacity > 0 ? capacity : 0) : count;
    if (ids && n > 0) CopyWordIds(b.get(), SECT_TRAY_IDS, ids, n);
    if (names && n > 0) CopyNameSlots(b.get(), SECT_TRAY_NAMES, names, kSectBinNameChars, n);
    return count;
}

LONG GetResList(DRIVERDEVMODE* dm, CfgResolution* resolutions, WCHAR* names, LONG capacity, size_t namesBytes) {
    Block b(dm);
    if (!b) return 0;
    const LONG count = b->sect[SECT_RES_DPI].count > 0 ? b->sect[SECT_RES_DPI].count : 0;
    const LONG n = capacity < count ? (capacity > 0 ? capacity : 0) : count;
    if (resolutions && n > 0) {
        CfgSectionLock s(b.get(), SECT_RES_DPI);
        for (LONG i = 0; i < n; ++i) {
            CfgResolution r{0, 0};
            if (const BYTE* e = s.Entry(i, sizeof r)) std::memcpy(&r, e, sizeof r);
            std::memcpy(&resolutions[i], &r, sizeof r);
        }
    }
    if (names && namesBytes > 0) {
        CfgSectionLock s(b.get(), SECT_RES_NAMES);
        if (s && s.entrySize() > 0) {
            // Only whole names are copied: 100 bytes with 64-byte entries take one. Names keep the
            // section's own entry size as their spacing, get no added terminator, and are limited
            // by namesBytes and not by capacity.
            size_t whole = namesBytes / s.entrySize();
            if (whole > static_cast<size_t>(s.count())) whole = static_cast<size_t>(s.count());
            if (const BYTE* p = s.At(0, whole * s.entrySize())) std::memcpy(names, p, whole * s.entrySize());
        }
    }
    return count;
}

LONG GetPaperIndex(DRIVERDEVMODE* dm, WORD id) { return FirstWithId(dm, SECT_PAPER_IDS, id); }

WORD GetPaperID(DRIVERDEVMODE* dm, LONG paperIndex) { return WordValue(dm, SECT_PAPER_IDS, paperIndex); }

LONG GetTrayIndex(DRIVERDEVMODE* dm, WORD id) { return FirstWithId(dm, SECT_TRAY_IDS, id); }

LONG GetTraySelect(DRIVERDEVMODE* dm, LONG trayIndex) { return SelectValue(dm, SECT_TRAY_VALUES, trayIndex); }

LONG GetMediaSelect(DRIVERDEVMODE* dm) {
    if (!dm) return -1;
    Block b(dm);
    if (!b) return -1;
    CfgSectionLock s(b.get(), SECT_MEDIA_VALUES);
    const LONG index = dm->wMediaIndex;
    if (!s.Entry(index) || index == s.defIndex()) return -1;
    const std::u16string text = WideEntry(s, index);
    // Five digits at most keep the value within 99999, so the conversion cannot overflow a LONG.
    if (text.empty() || text.size() > 5) return -1;
    for (WCHAR c : text)
        if (c < u'0' || c > u'9') return -1;
    return WideToInt(text);
}

LONG GetPaperSelect(DRIVERDEVMODE* dm, LONG paperIndex, LPSTR destination, int capacity) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock s(b.get(), SECT_PAPER_VALUES);
    if (!s.Entry(paperIndex)) return 0;
    const std::u16string text = WideEntry(s, paperIndex);
    // The copy keeps its terminator inside the destination: at most
    // capacity - 1 characters.
    if (destination && capacity > 0) CopyText(vn::ToAnsi(text), static_cast<size_t>(capacity), destination, capacity);
    // Read from the full text and not from the copy, so a small buffer does not alter the number:
    // "26" with capacity 2 copies "2" but returns 26.
    return WideToInt(text);
}

LONG GetFeed(DRIVERDEVMODE* dm, LONG paperIndex) {
    Block b(dm);
    if (!b) return 0;
    CfgSectionLock geo(b.get(), SECT_PAPER_GEOMETRY);
    CfgPaperGeometry rec;
    return CFG_ReadPaperGeometry(b.get(), geo, paperIndex, false, &rec) ? rec.feed : 0;
}

BOOL IsCustomPaperID(WORD id) { return id == kCfgCustomPaperId ? TRUE : FALSE; }

BOOL IsCustomPaperIndex(DRIVERDEVMODE* dm, LONG paperIndex) {
    // Without this test an index of -1 would match custIndex in a block that has no custom paper.
    if (paperIndex < 0) return FALSE;
    Block b(dm);
    if (!b) return FALSE;
    return (paperIndex == b->custIndex || paperIndex == b->aliasIndex) ? TRUE : FALSE;
}

LONG GetDstTrayCount(DRIVERDEVMODE* dm) {
    Block b(dm);
    if (!b) return 0;
    return b->sect[SECT_BIN_VALUES].count > 0 ? b->sect[SECT_BIN_VALUES].count : 0;
}

LONG GetDstTraySelect(DRIVERDEVMODE* dm, LONG binIndex) { return SelectValue(dm, SECT_BIN_VALUES, binIndex); }

BOOL GetDstTrayStackOrder(DRIVERDEVMODE* dm, LONG binIndex) {
    return (BinFlags(dm, binIndex) & CFG_BIN_REVERSE_STACK) ? TRUE : FALSE;
}

BOOL GetDstTrayStapleDir(DRIVERDEVMODE* dm, LONG binIndex) {
    return (BinFlags(dm, binIndex) & CFG_BIN_STAPLE_BOTTOM) ? TRUE : FALSE;
}

BOOL GetPaperDimensionsEx(DRIVERDEVMODE* dm, LONG paperIndex, LONG* width, LONG* length, LONG* imageableWidth,
                          LONG* imageableLength, LONG* originX, LONG* originY, LONG orientation) {
    if (paperIndex < 0) return FALSE;
    Block b(dm);
    if (!b) return FALSE;
    CfgSectionLock geo(b.get(), SECT_PAPER_GEOMETRY);
    // The range is settled before the read below, which can fill in the devmode's custom size, so
    // a bad index leaves the devmode unchanged.
    if (!geo || paperIndex >= geo.count()) return FALSE;
    // The custom paper is the same in either orientation: the caller that
    // builds the paper format exchanges the pairs for landscape.
    CfgPaperGeometry rec;
    if (!CFG_ReadDevmodePaper(b.get(), geo, dm, paperIndex, orientation == 2, &rec)) return FALSE;
    Put(width, rec.width);
    Put(length, rec.length);
    Put(imageableWidth, rec.cx);
    Put(imageableLength, rec.cy);
    Put(originX, rec.x);
    Put(originY, rec.y);
    return TRUE;
}

BOOL GetPaperDimensions(DRIVERDEVMODE* dm, LONG paperIndex, LONG* width, LONG* length, LONG* imageableWidth,
                        LONG* imageableLength, LONG* originX, LONG* originY) {
    // dmOrientation is read while the arguments are built, before the other function could test
    // dm.
    if (!dm) return FALSE;
    return GetPaperDimensionsEx(dm, paperIndex, width, length, imageableWidth, imageableLength, originX, originY,
                                dm->dm.dmOrientation);
}

BOOL CalcApproxPaperPixels(DRIVERDEVMODE* dm, LONG paperIndex, const CfgHeader* hdr, LONG* x, LONG* y,
                           BOOL isCustom, BOOL isLandscape) {
    if (!dm || !hdr) return FALSE;
    // Works on the header the caller has already locked and does not retrieve again, so the block
    // cannot be replaced under the caller during the calculation.
    CfgSectionLock res(hdr, SECT_RES_DPI);
    const BYTE* e = res.Entry(dm->wResIndex, sizeof(CfgResolution));
    if (!e) return FALSE;
    CfgResolution dpi;
    std::memcpy(&dpi, e, sizeof dpi);
    long long cx, cy;
    if (isCustom) {
        const long long w = dm->wCustomWidth, l = dm->wCustomLength;
        // Only the paper's sides change places in landscape; the left and right margins are still
        // taken from x, and the top and bottom ones from y.
        cx = (isLandscape ? l : w) - hdr->custLeft - hdr->custRight;
        cy = (isLandscape ? w : l) - hdr->custTop - hdr->custBottom;
    } else {
        CfgSectionLock geo(hdr, SECT_PAPER_GEOMETRY);
        CfgPaperGeometry rec;
        if (!CFG_ReadPaperGeometry(hdr, geo, paperIndex, isLandscape != FALSE, &rec)) return FALSE;
        cx = rec.cx;
        cy = rec.cy;
    }
    // The product is formed in long long before the division, so large sizes do not overflow. A
    // width of 6120 with margins of 180 on both sides leaves 5760; at 600 dpi that is 5760 x 600 /
    // 720 = 4800 pixels.
    Put(x, Clamp(cx * dpi.x / 720));
    Put(y, Clamp(cy * dpi.y / 720));
    return TRUE;
}

BOOL GetPaperPixels(DRIVERDEVMODE* dm, LONG paperIndex, LONG* x, LONG* y, LONG orientation) {
    if ((!x && !y) || paperIndex < 0) return FALSE;
    Block b(dm);
    if (!b) return FALSE;
    const bool landscape = orientation == 2;
    const bool custom = paperIndex == b->custIndex;
    CfgSectionLock pix(b.get(), SECT_PAGE_PIXELS);
    const LONG resCount = b->sect[SECT_RES_DPI].count;
    // The resolution index must be below the count, or it would run into the next paper's row:
    // with 3 resolutions, index 3 of paper 2 would land on paper 3's first pair.
    if (!custom && pix && resCount > 0 && dm->wResIndex < resCount) {
        // The table has one row per paper and one column per resolution: paper 2 at resolution 1
        // of 3 is entry 2 x 3 + 1 = 7.
        const long long entry = static_cast<long long>(paperIndex) * resCount + dm->wResIndex;
        if (entry < pix.count()) {
            // The landscape pairs follow all the portrait ones, so with count() = 30 entry 7
            // becomes 37. This lies beyond count(), which is why the pair is fetched by byte
            // offset through At and not through Entry.
            const long long at = landscape ? entry + pix.count() : entry;
            if (const BYTE* p = pix.At(static_cast<size_t>(at) * sizeof(CfgPixelPair), sizeof(CfgPixelPair))) {
                CfgPixelPair pair;
                std::memcpy(&pair, p, sizeof pair);
                // A zero in either value means the table has no usable pair, and control falls
                // through to the calculation at the end.
                if (pair.x != 0 && pair.y != 0) {
                    Put(x, pair.x);
                    Put(y, pair.y);
                    return TRUE;
                }
            }
        }
    }
    return CalcApproxPaperPixels(dm, paperIndex, b.get(), x, y, custom, landscape);
}

LONG GetPaperPixelsAcross(DRIVERDEVMODE* dm, LONG paperIndex, LONG orientation, LONG* pixels, LONG* dpi, LONG max) {
    if (!dm || !pixels || !dpi || max <= 0 || paperIndex < 0) return 0;
    Block b(dm);
    if (!b || paperIndex == b->custIndex) return 0;
    CfgSectionLock pix(b.get(), SECT_PAGE_PIXELS);
    CfgSectionLock res(b.get(), SECT_RES_DPI);
    const LONG resCount = b->sect[SECT_RES_DPI].count;
    if (!pix || !res || resCount <= 0) return 0;
    const bool landscape = orientation == 2;
    LONG n = 0;
    // The extra pass at k = -1 stands for the devmode's resolution. With 4 resolutions and
    // wResIndex 2 the order is 2, 0, 1, 3; with an index out of range that pass is skipped and the
    // order is 0, 1, 2, 3.
    for (LONG k = -1; k < resCount && n < max; ++k) {
        // The devmode's resolution first, then the others in their order.
        const LONG r = k < 0 ? static_cast<LONG>(dm->wResIndex) : k;
        if (r >= resCount || (k >= 0 && r == dm->wResIndex)) continue;
        const long long entry = static_cast<long long>(paperIndex) * resCount + r;
        if (entry >= pix.count()) continue;
        const long long at = landscape ? entry + pix.count() : entry;
        const BYTE* p = pix.At(static_cast<size_t>(at) * sizeof(CfgPixelPair), sizeof(CfgPixelPair));
        const BYTE* d = res.Entry(r, sizeof(CfgResolution));
        if (!p || !d) continue;
        CfgPixelPair pair;
        CfgResolution dots;
        std::memcpy(&pair, p, sizeof pair);
        std::memcpy(&dots, d, sizeof dots);
        const LONG across = landscape ? dots.y : dots.x;
        if (pair.x <= 0 || across <= 0) continue;
        pixels[n] = pair.x;
        dpi[n] = across;
        // Advances only for an accepted pair, so pixels and dpi stay in step without gaps, and max
        // limits the pairs stored and not the resolutions tried.
        ++n;
    }
    return n;
}

LONG GetPaperIndexFromLengthAndWidthEx(DRIVERDEVMODE* dm, LONG width, LONG length, LONG tolerance) {
    Block b(dm);
    if (!b) return -1;
    CfgSectionLock geo(b.get(), SECT_PAPER_GEOMETRY);
    for (LONG i = 0; i < geo.count(); ++i) {
        CfgPaperGeometry rec;
        if (!CFG_ReadPaperGeometry(b.get(), geo, i, false, &rec)) break;
        // Letter paper, 6120 by 7920, becomes 2159 by 2794. Truncation can lose almost one unit,
        // so a tolerance of 0 matches only sizes that were rounded the same way.
        const long long w = static_cast<long long>(rec.width) * 254 / 720;
        const long long l = static_cast<long long>(rec.length) * 254 / 720;
        const long long dw = w > width ? w - width : width - w;
        const long long dl = l > length ? l - length : length - l;
        // The first paper in list order that fits wins, even if a later one is closer. Only
        // portrait records are compared, so a size with its sides exchanged needs a paper of its
        // own.
        if (dw <= tolerance && dl <= tolerance) return i;
    }
    return -1;
}
