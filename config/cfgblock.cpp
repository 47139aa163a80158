// Configuration block: identifier tables, section handles, the stored form
// and the block-level entry points.
#include "config/cfgblock.h"

#include <cstring>

#include "vnplat/memory.h"
#include "vnplat/strings.h"

// ---------------------------------------------------------------------------
// Identifier tables

namespace {

// Identifiers here are the standard Windows paper numbers: id 1 is 6120 by 7920, that is 8.5 by 11
// inches at 720 units an inch.
struct WinPaper {
    WORD id;
    LONG width, length;  // 1/720 inch
};
// Ascending by width, then length.
const WinPaper WinPapers[50] = {
    {38, 2610, 4680},  {37, 2790, 5400},  {19, 2790, 6246},  {20, 2970, 6840},   {36, 3118, 6520},
    {27, 3120, 6240},  {31, 3231, 4592},  {32, 3231, 6491},  {21, 3240, 7470},   {22, 3420, 7920},
    {23, 3600, 8280},  {6, 3960, 6120},   {11, 4200, 5950},  {28, 4590, 6490},   {64, 4932, 6661},
    {35, 4989, 3543},  {34, 4989, 7087},  {13, 5160, 7290},  {7, 5220, 7560},    {65, 5698, 7824},
    {9, 5950, 8420},   {14, 5950, 9350},  {60, 5953, 9354},  {15, 6100, 7800},   {1, 6120, 7920},
    {40, 6120, 8640},  {59, 6120, 9137},  {41, 6120, 9360},  {5, 6120, 10080},   {47, 6236, 6236},
    {57, 6435, 10091}, {44, 6480, 7920},  {30, 6491, 9184},  {53, 6674, 9137},   {50, 6840, 8640},
    {51, 6840, 10800}, {33, 7087, 10006}, {45, 7200, 7920},  {16, 7200, 10080},  {12, 7285, 10320},
    {3, 7920, 12240},  {52, 8417, 12960}, {8, 8420, 11910},  {58, 8646, 13805},  {63, 9128, 12614},
    {29, 9184, 12983}, {39, 10710, 7920}, {46, 10800, 7920}, {66, 11906, 16838}, {4, 12240, 7920},
};

struct WinTray {
    WORD id;
    const WCHAR* name;
};
// Names are distinct but identifiers are not: "manual" and "manual feed" both give 4, and both
// spellings of cassette give 14. Row order therefore does not affect a lookup.
const WinTray WinTrays[19] = {
    {1, u"upper"},        {1, u"onlyone"},     {2, u"lower"},       {3, u"middle"},
    {4, u"manual"},       {5, u"envelope"},    {6, u"man_env"},     {7, u"autoselect"},
    {8, u"tractor"},      {9, u"small_fmt"},   {10, u"large_fmt"},  {11, u"large_cap"},
    {14, u"cassette"},    {15, u"formsource"}, {4, u"manual feed"}, {6, u"manual envelope feed"},
    {7, u"auto"},         {11, u"large capacity"}, {14, u"casette"},
};

// The position in this table is the identifier PDD_GetIntMonoDither returns, so reordering the
// names would change the identifiers, and a new name also needs the loop bound there raised.
const WCHAR* const IntMonoDithers[8] = {u"VNO_Fine", u"LJ_HighContrast", u"MS_None",    u"MS_Coarse",
                                        u"MS_Fine",  u"MS_LineArt",      u"PS_Cluster", u"VNO_Gray64"};

LONG Diff(LONG a, LONG b) { return a > b ? a - b : b - a; }

}  // namespace

// Rows are taken in order; for each row the match is tested first (both
// sides within 9/720 inch, so a paper a little smaller than a row still
// matches it), then the stop test (the row is already past the paper's size).
WORD PDD_GetWinPaper(LONG width, LONG length) {
    // A paper of 6115 by 7915 passes the rows up to width 6100, then meets 6120 by 7920, differs
    // by 5 both ways and gets id 1. Were the stop test made first, 6120 > 6115 would end the
    // search before that match. The first row within tolerance wins, so ids 14 and 60, only 3 and
    // 4 units apart, both answer as 14.
    for (const WinPaper& row : WinPapers) {
        if (Diff(row.width, width) < 10 && Diff(row.length, length) < 10) return row.id;
        // Stopping here relies on the table's sort order; a row added out of order could hide the
        // rows after it.
        if (row.width > width || (row.width == width && row.length > length)) break;
    }
    // The value 256 lies above the ids in the table, so it cannot be taken for a match; it equals
    // kCfgCustomPaperId.
    return kCfgNotFound;
}

// The comparison ignores case, and a null name counts as not found.
WORD PDD_GetWinTray(LPCWSTR name) {
    if (!name) return kCfgNotFound;
    for (const WinTray& row : WinTrays)
        if (lstrcmpiW(name, row.name) == 0) return row.id;
    return kCfgNotFound;
}

WORD PDD_GetIntMonoDither(LPCWSTR name) {
    if (!name) return kCfgNotFound;
    for (WORD i = 0; i < 8; ++i)
        if (lstrcmpiW(name, IntMonoDithers[i]) == 0) return i;
    return kCfgNotFound;
}

// ---------------------------------------------------------------------------
// Section handles

void InitSectionInfo(CfgSection* s, int count) {
    // Only zeroes the descriptors. Handles still in them would be lost, so blocks must go through
    // FreeSectionHandles first. The test on count also keeps a negative value from turning into a
    // huge size.
    if (s && count > 0) std::memset(s, 0, sizeof(CfgSection) * static_cast<size_t>(count));
}

BOOL AllocSectionHandles(CfgSection* s, int count) {
    // Clearing in a pass of its own means that, when an allocation fails halfway, the later
    // descriptors already hold 0 and FreeSectionHandles skips them. Handles held on entry are
    // overwritten, not freed.
    for (int i = 0; i < count; ++i) {
        s[i].hData = 0;
        s[i].lockId = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (s[i].total == 0) continue;
        HGLOBAL h = GlobalAlloc(GHND, s[i].total);
        if (!h) return FALSE;
        s[i].hData = h;
    }
    return TRUE;
}

// The descriptor has only a DWORD for the address, so the pointer goes into the registry and its
// id is stored instead. After a failure the sections locked so far stay locked, and
// UnlockSectionHandles can undo them.
BOOL LockSectionHandles(CfgSection* s, int count) {
    for (int i = 0; i < count; ++i) {
        if (!s[i].hData) continue;
        void* p = GlobalLock(s[i].hData);
        if (!p) return FALSE;
        DWORD id = VnPtrRegister(p);
        if (!id) {
            // No lockId has been stored for this section yet, so UnlockSectionHandles would pass
            // it by; its lock has to be undone here.
            GlobalUnlock(s[i].hData);
            return FALSE;
        }
        s[i].lockId = id;
    }
    return TRUE;
}

// Goes by lockId, so it suits a partly completed LockSectionHandles and does nothing on a second
// call. The id is released before the memory is unlocked, so that no registered id outlives its
// lock.
void UnlockSectionHandles(CfgSection* s, int count) {
    for (int i = 0; i < count; ++i) {
        if (!s[i].lockId) continue;
        VnPtrRelease(s[i].lockId);
        s[i].lockId = 0;
        if (s[i].hData) GlobalUnlock(s[i].hData);
    }
}

// Clears handles and lock ids but leaves counts, sizes and totals standing; callers that keep the
// header follow with InitSectionInfo, or the descriptors would still claim data.
void FreeSectionHandles(CfgSection* s, int count) {
    for (int i = 0; i < count; ++i) {
        if (!s[i].hData) continue;
        if (s[i].lockId) {
            VnPtrRelease(s[i].lockId);
            s[i].lockId = 0;
        }
        GlobalFree(s[i].hData);
        s[i].hData = 0;
    }
}

// Gives an address only between LockSectionHandles and UnlockSectionHandles; a lock taken by
// CFG_LockSection does not set lockId.
BYTE* CFG_SectionAddress(const CfgSection& s) { return s.lockId ? static_cast<BYTE*>(VnPtrLookup(s.lockId)) : nullptr; }

// The entrySize field is both input and output. A longest length of 11 with addend 1, unit 2 and 3
// entries becomes entrySize 24, count 3 and total 72. A second call would take the 24 as a length
// again, so call it once per collected length.
void SetSizeInfo(CfgSection* s, const CfgSizeRow* rows, int rowCount, LONG entries) {
    for (int i = 0; i < rowCount; ++i) {
        CfgSection& d = s[rows[i].section];
        if (d.entrySize == 0) continue;
        // Computed in 64 bits, so that a product too large for a DWORD is noticed below instead of
        // wrapping to a small size.
        unsigned long long size = (static_cast<unsigned long long>(d.entrySize) + rows[i].addend) * rows[i].unit;
        unsigned long long n = entries > 0 ? static_cast<unsigned long long>(entries) : 0;
        unsigned long long total = size * n;
        d.count = entries > 0 ? entries : 0;
        d.entrySize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(size);
        // An oversized total is kept out of range, so that the build refuses it.
        d.total = (total > 0xFFFFFFFFull || size > 0xFFFFFFFFull) ? 0xFFFFFFFFu : static_cast<DWORD>(total);
    }
}

// ---------------------------------------------------------------------------
// Blocks

HGLOBAL CFG_NewBlock() { return GlobalAlloc(GHND, kCfgHeaderSize); }

void CFG_FreeBlock(HGLOBAL hCfg) {
    if (!hCfg) return;
    // The section handles are stored in the header block, so the sections must be freed while it
    // is still locked and readable.
    if (auto* hdr = static_cast<CfgHeader*>(GlobalLock(hCfg))) {
        FreeSectionHandles(hdr->sect, kCfgSectionCount);
        GlobalUnlock(hCfg);
    }
    GlobalFree(hCfg);
}

namespace {

// The hdr argument must be the locked address of hCfg itself: the context handle is written
// through hdr, and PDD_GetConfig finds it through hCfg.
BOOL ReadPdd(HGLOBAL hCfg, CfgHeader* hdr, LPCWSTR pddFile, PDDErrorProc proc, void* user,
             std::vector<std::u16string>* includedFiles) {
    if (!hCfg || !hdr) return FALSE;
    HGLOBAL hCtx = PDD_Startup();
    if (!hCtx) return FALSE;
    if (proc) PDD_SetErrorCallback(hCtx, proc, user);
    if (includedFiles) PDD_SetIncludeRecorder(hCtx, includedFiles);
    hdr->hContext = hCtx;
    // The callback and the include recorder are attached before this call so that they cover the
    // whole parse; a result of 0 means success.
    int parsed = PDD_ParseFile(hCtx, pddFile);
    // Built even after a failed parse, which still fills the header's fixed fields. It must run
    // before PDD_Shutdown, because it reads the parse context.
    BOOL built = PDD_GetConfig(hCfg);
    PDD_Shutdown(hCtx);
    hdr->hContext = 0;
    if (parsed == 0 && built) return TRUE;
    if (built) {  // a failed parse gives no configuration, whatever was built
        FreeSectionHandles(hdr->sect, kCfgSectionCount);
        InitSectionInfo(hdr->sect, kCfgSectionCount);
    }
    return FALSE;
}

}  // namespace

BOOL DDIReadPDDFileEx(HGLOBAL hCfg, CfgHeader* hdr, LPCWSTR pddFile, PDDErrorProc proc, void* user) {
    return ReadPdd(hCfg, hdr, pddFile, proc, user, nullptr);
}

BOOL DDIReadPDDFile(HGLOBAL hCfg, CfgHeader* hdr, LPCWSTR pddFile) {
    return ReadPdd(hCfg, hdr, pddFile, nullptr, nullptr, nullptr);
}

BOOL DDIReadPDDFileIncludes(HGLOBAL hCfg, CfgHeader* hdr, LPCWSTR pddFile, std::vector<std::u16string>* includedFiles) {
    // Emptied before ReadPdd, whose early returns would otherwise leave the names of an earlier
    // call in the list.
    if (includedFiles) includedFiles->clear();
    return ReadPdd(hCfg, hdr, pddFile, nullptr, nullptr, includedFiles);
}

HGLOBAL CFG_BuildFromPdd(LPCWSTR pddFile, PDDErrorProc proc, void* user) {
    HGLOBAL h = CFG_NewBlock();
    if (!h) return 0;
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    BOOL ok = hdr && DDIReadPDDFileEx(h, hdr, pddFile, proc, user);
    // Unlocked on both paths, so a successful caller receives an unlocked block that it owns and
    // releases with CFG_FreeBlock.
    if (hdr) GlobalUnlock(h);
    if (!ok) {
        CFG_FreeBlock(h);
        return 0;
    }
    return h;
}

BYTE* CFG_LockSection(const CfgHeader* hdr, int section) {
    if (!hdr || section < 0 || section >= kCfgSectionCount) return nullptr;
    const CfgSection& s = hdr->sect[section];
    if (!s.hData || s.total == 0) return nullptr;
    return static_cast<BYTE*>(GlobalLock(s.hData));
}

// Decides by the handle alone and cannot tell whether a lock succeeded, so call it only after
// CFG_LockSection returned an address.
void CFG_UnlockSection(const CfgHeader* hdr, int section) {
    if (!hdr || section < 0 || section >= kCfgSectionCount) return;
    if (hdr->sect[section].hData) GlobalUnlock(hdr->sect[section].hData);
}

// ---------------------------------------------------------------------------
// Stored form

size_t CFG_StoredSize(const CfgHeader* hdr) {
    if (!hdr) return 0;
    size_t n = kCfgHeaderSize;
    for (const CfgSection& s : hdr->sect) n += s.total;
    return n;
}

namespace {
// Handles and registry ids mean nothing outside the run that made them. On loading, this drops
// whatever values the data carried, so that they are not locked or freed as if they were real.
void ClearRunTimeFields(CfgHeader* h) {
    h->hContext = 0;
    for (CfgSection& s : h->sect) {
        s.hData = 0;
        s.lockId = 0;
    }
}
}  // namespace

bool CFG_WriteStoredForm(const CfgHeader* hdr, std::vector<BYTE>& out) {
    out.clear();
    if (!hdr) return false;
    out.resize(CFG_StoredSize(hdr));
    // The run-time fields are cleared in a copy, because the caller's header still needs its live
    // handles.
    CfgHeader copy;
    std::memcpy(&copy, hdr, kCfgHeaderSize);
    ClearRunTimeFields(&copy);
    std::memcpy(out.data(), &copy, kCfgHeaderSize);
    size_t at = kCfgHeaderSize;
    // The data carries no separators: a reader finds a section only by adding up the totals before
    // it, so the order here must match the one in CFG_LoadStoredForm.
    for (int i = 0; i < kCfgSectionCount; ++i) {
        const CfgSection& s = hdr->sect[i];
        if (s.total == 0) continue;
        const BYTE* p = CFG_LockSection(hdr, i);
        if (!p) {
            out.clear();
            return false;
        }
        std::memcpy(out.data() + at, p, s.total);
        CFG_UnlockSection(hdr, i);
        at += s.total;
    }
    return true;
}

namespace {

// Selects the checks a section gets: texts need a terminator, records and pixel pairs a fixed
// entry size, and thresholds only the size arithmetic.
enum class Kind { Wide, Ansi, Record, Thresholds, PagePixels };
struct SectionKind {
    Kind kind;
    DWORD recordSize;  // Record, PagePixels
    bool single;       // at most one entry
};

SectionKind KindOf(int s) {
    switch (s) {
        // One entry holds both halves, so it is 2 x 28 = 56 bytes.
        case SECT_PAPER_GEOMETRY: return {Kind::Record, 2 * sizeof(CfgPaperGeometry), false};
        case SECT_PAPER_IDS:
        case SECT_TRAY_IDS:
        case SECT_BIN_FLAGS:
        case SECT_FONTMAP_IDS:
        case SECT_DLMETHOD_IDS:
        case SECT_DITHER_IDS:
        case SECT_CMAP_GRAY: return {Kind::Record, 2, false};
        case SECT_RES_DPI: return {Kind::Record, sizeof(CfgResolution), false};
        case SECT_DITHER_MATRICES: return {Kind::Record, sizeof(CfgMatrixRecord), false};
        case SECT_DITHER_THRESHOLDS: return {Kind::Thresholds, 0, true};
        // Here the halves are counted outside the entry: 3 entries of 8 bytes make a total of 48,
        // which CFG_CheckStoredHeader allows for by doubling.
        case SECT_PAGE_PIXELS: return {Kind::PagePixels, sizeof(CfgPixelPair), false};
        case SECT_MODEL:
        case SECT_PDD_VERSION:
        case SECT_PJL_PORTRAIT:
        case SECT_PJL_LANDSCAPE:
        case SECT_INS_KEY: return {Kind::Ansi, 0, true};
        case SECT_INS_CODES: return {Kind::Ansi, 0, false};
        case SECT_PLUGIN:
        case SECT_RENDERER: return {Kind::Wide, 0, true};
        // A section not listed above is treated as wide text, so a new section of another kind
        // needs its own case.
        default: return {Kind::Wide, 0, false};
    }
}

}  // namespace

bool CFG_CheckStoredHeader(const CfgHeader* hdr) {
    if (!hdr || hdr->version != kCfgVersion) return false;
    unsigned long long sum = 0;
    for (int i = 0; i < kCfgSectionCount; ++i) {
        const CfgSection& s = hdr->sect[i];
        const SectionKind k = KindOf(i);
        if (s.count < 0 || s.defIndex < 0) return false;
        // The default must name an existing entry; in an empty section any position from 0 up
        // passes.
        if (s.count > 0 && s.defIndex >= s.count) return false;
        if (k.single && s.count > 1) return false;
        if (s.total > kCfgMaxSectionTotal) return false;
        unsigned long long expect = static_cast<unsigned long long>(s.count) * s.entrySize;
        if (k.kind == Kind::PagePixels) expect *= 2;
        // With a count of 0 this also forces the total to 0, so an empty section cannot claim
        // data.
        if (expect != s.total) return false;
        if (s.count > 0) {
            switch (k.kind) {
                case Kind::Record:
                case Kind::PagePixels:
                    if (s.entrySize != k.recordSize) return false;
                    break;
                case Kind::Wide:
                    // Leaves room for at least one whole character, which CheckContents relies on
                    // when it steps back from the end of an entry.
                    if (s.entrySize < 2 || s.entrySize % 2) return false;
                    break;
                case Kind::Ansi:
                    if (s.entrySize < 1) return false;
                    break;
                case Kind::Thresholds: break;
            }
        }
        sum += s.total;
    }
    // The custom paper and its alias are positions in the paper list, or -1.
    const LONG papers = hdr->sect[SECT_PAPER_NAMES].count;
    for (LONG index : {hdr->custIndex, hdr->aliasIndex})
        if (index < -1 || index >= papers) return false;
    return sum <= kCfgMaxBlockTotal;
}

namespace {

// Every text entry ends with a NUL; every matrix lies inside section 37.
bool CheckContents(const CfgHeader* hdr) {
    // Needs a header that passed CFG_CheckStoredHeader and sections held by LockSectionHandles;
    // without the lock the address is null and the check fails.
    for (int i = 0; i < kCfgSectionCount; ++i) {
        const CfgSection& s = hdr->sect[i];
        const SectionKind k = KindOf(i);
        if (s.total == 0 || (k.kind != Kind::Wide && k.kind != Kind::Ansi)) continue;
        const BYTE* p = CFG_SectionAddress(s);
        if (!p) return false;
        const DWORD unit = k.kind == Kind::Wide ? 2 : 1;
        for (LONG e = 0; e < s.count; ++e) {
            // Points at the entry's last character: with entrySize 24 and wide text, entry 0 is
            // tested at bytes 22 and 23. A text may end earlier; this only guarantees that reading
            // stops inside the entry.
            const BYTE* last = p + static_cast<size_t>(e + 1) * s.entrySize - unit;
            if (last[0] || (unit == 2 && last[1])) return false;
        }
    }
    const CfgSection& m = hdr->sect[SECT_DITHER_MATRICES];
    if (m.total) {
        const BYTE* p = CFG_SectionAddress(m);
        if (!p) return false;
        const unsigned long long bytes = hdr->sect[SECT_DITHER_THRESHOLDS].total;
        for (LONG e = 0; e < m.count; ++e) {
            CfgMatrixRecord r;
            std::memcpy(&r, p + static_cast<size_t>(e) * sizeof r, sizeof r);
            // Rejected before the casts below, which would turn a negative value into a huge one.
            if (r.width < 0 || r.height < 0 || r.offset < 0) return false;
            unsigned long long end = static_cast<unsigned long long>(r.width) * static_cast<unsigned long long>(r.height) +
                                     static_cast<unsigned long long>(r.offset);
            // An 8 by 8 matrix at offset 64 needs 128 threshold bytes. A matrix with no columns or
            // no rows reads nothing, so its offset is not compared.
            if (r.width && r.height && end > bytes) return false;
        }
    }
    return true;
}

}  // namespace

BOOL CFG_LoadStoredForm(CfgHeader* hdr, const void* data, size_t size) {
    if (!hdr || !data || size < kCfgHeaderSize) return FALSE;
    std::memcpy(hdr, data, kCfgHeaderSize);
    ClearRunTimeFields(hdr);
    // The descriptors are checked first, so the size comparison adds up totals already known to be
    // within limits. Data longer than needed is accepted and the rest ignored.
    if (!CFG_CheckStoredHeader(hdr) || size < CFG_StoredSize(hdr)) {
        // These descriptors came from the data and have no memory behind them, so they are zeroed;
        // the fixed fields copied above stay.
        InitSectionInfo(hdr->sect, kCfgSectionCount);
        return FALSE;
    }
    BOOL ok = AllocSectionHandles(hdr->sect, kCfgSectionCount) && LockSectionHandles(hdr->sect, kCfgSectionCount);
    if (ok) {
        const BYTE* src = static_cast<const BYTE*>(data) + kCfgHeaderSize;
        for (CfgSection& s : hdr->sect) {
            if (s.total == 0) continue;
            std::memcpy(CFG_SectionAddress(s), src, s.total);
            src += s.total;
        }
        // Runs on the copied data while the sections are still locked, since CheckContents reaches
        // them through their lock ids.
        ok = CheckContents(hdr);
    }
    // Done whatever the result, which also covers a lock pass that failed partway, and before any
    // section is freed.
    UnlockSectionHandles(hdr->sect, kCfgSectionCount);
    if (!ok) {
        FreeSectionHandles(hdr->sect, kCfgSectionCount);
        InitSectionInfo(hdr->sect, kCfgSectionCount);
    }
    return ok;
}
