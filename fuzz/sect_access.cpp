// A stored configuration block (a cache read back from printer data or a
// file) behind eight bytes of request parameters, asked every question of
// the section accessors and the section-info readers: every answer stays
// inside the block's data and the caller's buffers, and every lock taken is
// released.
//
// Input: byte 0 orientation, 1 resolution index, 2-3 custom width, 4-5
// custom length, 6 entry index (signed), 7 section (0-52, others outside),
// then the stored form.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/cfgblock.h"
#include "config/sectinfo.h"
#include "settings/sectacc.h"
#include "vnplat/memory.h"

namespace {

// A buffer with guard bytes on both sides; Check aborts when one changed.
template <class T, size_t N>
struct Guarded {
    // The value is nonzero, so a stray terminator or cleared word shows up. The rear guard follows
    // the last element without a gap: with 41 chars it starts at byte 57.
    static constexpr BYTE kGuard = 0xA5;
    BYTE before[16];
    T data[N];
    BYTE after[16];
    Guarded() {
        std::memset(before, kGuard, sizeof before);
        std::memset(data, kGuard, sizeof data);
        std::memset(after, kGuard, sizeof after);
    }
    void Check() const {
        for (BYTE b : before)
            if (b != kGuard) std::abort();
        for (BYTE b : after)
            if (b != kGuard) std::abort();
    }
};

// The low byte of GlobalFlags is the lock count. A null handle counts as unlocked, so a section's
// handle can be passed untested.
UINT Locks(HGLOBAL h) { return h ? (GlobalFlags(h) & 0xFF) : 0; }

// Return values are dropped, since a refusal is as good as an answer here. What counts is that the
// guards stay intact and that no lock is left, which the caller tests through Locks. One index,
// possibly negative, serves every kind of list.
void AskEverything(DRIVERDEVMODE* dm, int index, int section) {
    LONG v[10];
    Guarded<char, 41> a;
    Guarded<WCHAR, 33> w;
    Guarded<WORD, 8> ids;
    Guarded<SectPaperSize, 8> sizes;
    Guarded<WCHAR, 8 * kSectPaperNameChars> names;
    Guarded<CfgResolution, 8> res;
    Guarded<BYTE, 64> raw;

    IsCfgFlagSet(dm, 0xFFFFFFFFu);
    GetPaperLockingDefault(dm, index);
    GetPrintRate(dm);
    GetStapler(dm);
    IsColorDevice(dm);
    GetDefaultEmulation(dm);
    GetDefaultFontSize(dm);
    GetCustPaperLimits(dm, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    GetCustPaperMargins(dm, &v[0], &v[1], &v[2], &v[3]);
    GetApplyButtonVisibility(dm, index);
    GetModelName(dm);
    GetPDDVersionString(dm, a.data, 41);
    GetPlugInName(dm, w.data, 33);
    GetPJLOrientString(dm, a.data, 41);
    GetInsertionKey(dm, a.data, 41);
    GetInsertionCode(dm, index, a.data, 41);
    GetDefaultFontMapping(dm);
    GetDefaultDownloadMethod(dm);
    GetPaperList(dm, ids.data, sizes.data, names.data, 8);
    GetBinList(dm, ids.data, names.data, 8);
    GetResList(dm, res.data, names.data, 8, sizeof names.data);
    // The cast wraps a negative index: -1 is asked for as ID 0xFFFF.
    GetPaperIndex(dm, static_cast<WORD>(index));
    GetPaperID(dm, index);
    GetTrayIndex(dm, static_cast<WORD>(index));
    GetTraySelect(dm, index);
    GetPaperSelect(dm, index, a.data, 41);
    GetFeed(dm, index);
    IsCustomPaperIndex(dm, index);
    GetDstTraySelect(dm, index);
    GetDstTrayStackOrder(dm, index);
    GetDstTrayStapleDir(dm, index);
    GetPaperDimensionsEx(dm, index, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], dm->dm.dmOrientation);
    GetPaperPixels(dm, index, &v[0], &v[1], dm->dm.dmOrientation);
    GetPaperIndexFromLengthAndWidthEx(dm, 2100, 2970, index);
    // A hold is given back only when a pointer came out. The volatile read keeps the compiler from
    // dropping the access to the first byte.
    if (BYTE* p = GetAndHoldSectionData(dm, index, section)) {
        volatile BYTE first = p[0];
        (void)first;
        ReleaseSectionData(dm, section);
    }
    if (GetAndLockSection(dm, section)) ReleaseSectionLock(dm);

    SECTINFO_GetString(dm, w.data, 33, index, section, 0);
    SECTINFO_GetStringA2W(dm, w.data, 33, index, section, 0);
    SECTINFO_GetString(dm, nullptr, 0, index, section, 0);
    SECTINFO_GetWord(dm, index, section, 0);
    SECTINFO_GetEntryCount(dm, section);
    SECTINFO_GetDefaultEntry(dm, section);
    // The same entry is asked for with room for 64 bytes and then for one, to reach the
    // short-buffer case too.
    DDI_GetCfgSectDataByIndex(dm, section, index, raw.data, 64);
    DDI_GetCfgSectDataByIndex(dm, section, index, raw.data, 1);
    DDIGetPaperDimensions(dm, index, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    DDIGetResolutionValues(dm, index, &v[0], &v[1]);
    DDIGetCustomPageLimits(dm, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
    DDIGetPDDVersion(dm, w.data, 33);
    DDIGetPaperSizeName(dm, w.data, 33, index);
    DDIGetInternalMonoHTName(dm, w.data, 33, index);

    // The buffers are shared by many calls, so a changed guard tells that some call overran, not
    // which.
    a.Check();
    w.Check();
    ids.Check();
    sizes.Check();
    names.Check();
    res.Check();
    raw.Check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    // Counted before the block exists, so the comparison at the end also covers a block whose
    // loading was refused.
    const size_t live = VnGlobalLiveCount();
    HGLOBAL h = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    const BOOL loaded = CFG_LoadStoredForm(hdr, data + 8, size - 8);
    // Unlocked before the questions, so that any count left on the block afterwards comes from an
    // accessor.
    GlobalUnlock(h);
    if (loaded) {
        DRIVERDEVMODE dm;
        std::memset(&dm, 0, sizeof dm);
        dm.dm.dmOrientation = static_cast<SHORT>(data[0] % 4);
        dm.wResIndex = data[1] % 8;
        std::memcpy(&dm.wCustomWidth, data + 2, 2);
        std::memcpy(&dm.wCustomLength, data + 4, 2);
        // The top bit of byte 0 picks the language apart from the orientation: 0x82 gives
        // orientation 2 and wPDL 8.
        dm.wPDL = data[0] & 0x80 ? 8 : 1;
        dm.hConfig = h;
        const int index = static_cast<int8_t>(data[6]);
        // Byte 0 gives -1, 1 gives section 0, 53 gives 52, and 54 and 55 give 53 and 54, so both
        // ends are overstepped.
        const int section = static_cast<int>(data[7] % 56) - 1;  // -1 .. 54
        AskEverything(&dm, index, section);
        // This has to come before the next lock, which would itself be counted.
        if (Locks(h)) std::abort();
        hdr = static_cast<CfgHeader*>(GlobalLock(h));
        for (const CfgSection& s : hdr->sect)
            if (Locks(s.hData)) std::abort();
        GlobalUnlock(h);
    }
    CFG_FreeBlock(h);
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
