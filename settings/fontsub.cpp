// The font substitution table: enumeration on the printer's device context,
// loading, the stored rows of the device profile, the default match and the
// two stored forms.
#include "settings/fontsub.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/drvini.h"
#include "config/drvlib.h"
#include "settings/oemwrap.h"
#include "settings/prndata.h"
#include "vnplat/kernel.h"
#include "vnplat/memory.h"
#include "vnplat/profile.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"

// Builds one process-wide table that maps TrueType families to printer font families and keeps it
// in step with its stored copies. LoadFontSubTable counts and then fills the device list, does the
// same for the host list, and publishes the handle in hFontSubs only once both are ready.
// FillHostList takes the mapping from the profile's rows or, when none are stored, from a scored
// match run inside the enumeration callback. Host entries name device families by position, so the
// device list is sorted before positions are taken. FS_UpdateFontSubList writes both stores as one
// commit and restores the old positions on a refusal.
DWORD hFontSubs = 0;

namespace {

const WCHAR kCountSection[] = u"SubFontCount";
const WCHAR kCountKey[] = u"Count";
const WCHAR kRowSection[] = u"SubFonts";

// Turns a handle into an address; a 0 handle and a failed lock both give null, so callers test the
// pointer instead of the handle.
template <typename T>
T* Block(DWORD h) {
    if (!h) return nullptr;
    T* p = static_cast<T*>(GlobalLock(h));
    if (p) GlobalUnlock(h);  // the stand-in's blocks do not move while unlocked
    return p;
}

// Takes the handle by reference and zeroes it, so freeing the same field twice does nothing the
// second time.
void FreeBlock(DWORD& h) {
    if (h) GlobalFree(h);
    h = 0;
}

// A 32-character slot as a string (it may fill the slot without a NUL).
std::u16string SlotText(const WCHAR* slot) {
    // The length test comes before the read, so a slot filled to all 32 characters is not read
    // past its end.
    size_t n = 0;
    while (n < FS_NAME_CHARS && slot[n]) ++n;
    return std::u16string(slot, n);
}

// Clears the whole slot before copying. The default match compares slots with memcmp, so leftover
// characters behind the NUL would make equal names differ.
void SetSlot(WCHAR* slot, const WCHAR* text, size_t max = FS_NAME_CHARS) {
    std::memset(slot, 0, FS_NAME_CHARS * sizeof(WCHAR));
    for (size_t i = 0; i < max && i < FS_NAME_CHARS && text[i]; ++i) slot[i] = text[i];
}

// A null devmode gives an empty name, which FS_Enumerate refuses, so Enumerate then returns -1.
std::u16string PrinterName(const DRIVERDEVMODE* dm) { return dm ? ENV_PrinterName(dm) : std::u16string(); }

FS_TABLE* Table() { return Block<FS_TABLE>(hFontSubs); }

// The list handles are kept inside the table block, so they are freed before it. Lists not yet
// allocated have handle 0 and are skipped, which lets LoadFontSubTable drop a half-built table
// here.
void FreeTableBlock(DWORD& h) {
    if (FS_TABLE* t = Block<FS_TABLE>(h)) {
        FreeBlock(t->hHostList);
        FreeBlock(t->hDeviceList);
        FreeBlock(t->hStoredRows);
    }
    FreeBlock(h);
}

// Runs one pass over the printer's families with the table's current lists and counts, and returns
// how many the callback counted or filled. The counts are copied into the request, so a fill pass
// needs the list's capacity set in the table beforehand. -1 means that no device context was made,
// 0 that nothing qualified.
LONG Enumerate(LONG mode, FS_TABLE* table, DRIVERDEVMODE* dm, const std::u16string& printer) {
    FS_REQUEST r{mode, dm, Block<FS_HOSTENTRY>(table->hHostList), Block<FS_DEVICEENTRY>(table->hDeviceList),
                 table->hostCount, table->deviceCount, 0};
    if (!FS_Enumerate(&r, printer.c_str())) return -1;
    return r.counter;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

int FS_CompareSlots(const WCHAR* a, const WCHAR* b) {
    // Folded characters are compared by code, and a NUL sorts before any other character, so
    // "Arial" comes before "Arial Black". Two slots equal in all 32 characters compare as 0
    // without a terminator being read.
    for (int i = 0; i < FS_NAME_CHARS; ++i) {
        const WCHAR x = vn::FoldUpper(a[i]), y = vn::FoldUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

// A shorter name does not match as a prefix: "Ari" against "Arial" ends the loop at n = 3, where
// the slot still holds a character.
BOOL FontNamesMatch(LPCWSTR name, const WCHAR* slot) {
    if (!name || !slot) return FALSE;
    int n = 0;
    while (name[n]) {
        if (n == FS_NAME_CHARS) return FALSE;  // longer than any slot
        if (vn::FoldUpper(name[n]) != vn::FoldUpper(slot[n])) return FALSE;
        ++n;
    }
    // The length test comes first because a 32-character name leaves n at 32, one past the slot's
    // last character.
    return n == FS_NAME_CHARS || slot[n] == 0;
}

// ---------------------------------------------------------------------------
// Enumeration

int HostFontEnumerator(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, DWORD type, LPARAM data) {
    auto* r = reinterpret_cast<FS_REQUEST*>(data);
    if (!r || !font || !metrics) return 0;
    const bool trueType = (type & TRUETYPE_FONTTYPE) != 0;
    // A font flagged both as TrueType and as a device font counts as TrueType only, so one family
    // report cannot enter both lists.
    const bool device = (type & DEVICE_FONTTYPE) != 0 && !trueType;
    const auto* tm = reinterpret_cast<const TEXTMETRICW*>(metrics);
    switch (r->mode) {
    case FS_COUNT_HOST:
        if (trueType) ++r->counter;
        return 1;
    case FS_FILL_HOST:
        if (!r->hosts) return 0;
        if (trueType) {
            // The count and fill passes are separate enumerations and may see different fonts. The
            // list has room for hostCount entries only, so a family beyond that ends the pass.
            if (r->counter >= r->hostCount) return 0;  // more families than counted
            SetSlot(r->hosts[r->counter].name, font->elfLogFont.lfFaceName);
            // -1 is the state of a family without a choice; stored rows or the default match
            // overwrite it later.
            r->hosts[r->counter].device = -1;
            ++r->counter;
        }
        return 1;
    case FS_DEFAULT_MATCH:
        if (trueType) {
            if (r->hosts && r->devices) {
                WCHAR name[FS_NAME_CHARS];
                SetSlot(name, font->elfLogFont.lfFaceName);
                // The host list is sorted by now, so the family is looked up by name and not by
                // its place in the enumeration. The comparison is exact, case included, because
                // both slots were filled by SetSlot from reported face names.
                for (LONG i = 0; i < r->hostCount; ++i)
                    if (std::memcmp(r->hosts[i].name, name, sizeof(name)) == 0) {
                        r->hosts[i].device = NT_FindMatch(r, tm, font->elfLogFont.lfFaceName);
                        break;
                    }
            }
            // Counts TrueType families seen, whether or not a device family was matched, so the
            // result of this mode says nothing about the number of matches.
            ++r->counter;
        }
        return 1;
    case FS_COUNT_DEVICE:
        if (device) ++r->counter;
        return 1;
    case FS_FILL_DEVICE:
        if (!r->devices) return 0;
        if (device) {
            if (r->counter >= r->deviceCount) return 0;
            SetSlot(r->devices[r->counter].name, font->elfLogFont.lfFaceName);
            // The metrics are kept along with the name because CompareDevicetoTrueType scores
            // against them later, when this device font is no longer being reported.
            r->devices[r->counter].tm = *tm;
            ++r->counter;
        }
        return 1;
    default:
        return 0;
    }
}

BOOL FS_Enumerate(FS_REQUEST* request, LPCWSTR printerName) {
    if (!request || !printerName || !*printerName) return FALSE;
    const HDC dc = CreateDCW(u"WINSPOOL", printerName, nullptr, nullptr);
    if (!dc) return FALSE;
    // A null family name asks for one report per family. The return value is not used: a callback
    // that stops early still leaves its count in the request, and the callers judge by that.
    EnumFontFamiliesW(dc, nullptr, HostFontEnumerator, reinterpret_cast<LPARAM>(request));
    DeleteDC(dc);
    return TRUE;
}

// ---------------------------------------------------------------------------
// The default match

const FT_FACEROW FT_FaceTable[73] = {
    {16, 1, u"CG Times"}, {16, 1, u"CG Times (WN)"}, {16, 1, u"CG Times (W1)"}, {16, 1, u"CG Times (US)"},
    {16, 1, u"CG Times (R8)"}, {16, 1, u"CG Times (E1)"},
    {32, 2, u"Univers"}, {32, 2, u"Univers (WN)"}, {32, 2, u"Univers (W1)"}, {32, 2, u"Helv"},
    {32, 2, u"Helvetica"}, {32, 2, u"Swiss"}, {32, 2, u"MS Sans Serif"},
    {32, 3, u"CG Omega"}, {32, 3, u"CG Omega (WN)"}, {32, 3, u"CG Omega (W1)"},
    {16, 4, u"Garamond"}, {16, 4, u"Garmond (WN)"}, {16, 4, u"Garmond (W1)"}, {16, 4, u"ITC Garamond"},
    {16, 4, u"Garamond (US)"}, {16, 4, u"Garamond (R8)"}, {16, 4, u"Garamond (E1)"}, {16, 4, u"AGaramond"},
    {48, 5, u"Letter Gothic"}, {48, 5, u"Letter Gothic (WN)"}, {48, 5, u"LetterGothic"},
    {48, 5, u"Letter Gothic (W1)"},
    {32, 6, u"Univers Condensed"}, {32, 6, u"Univers Cd (WN)"}, {32, 6, u"Univers Cd (W1)"},
    {48, 3, u"Courier"}, {48, 3, u"Courier (WN)"}, {48, 3, u"Courier (W1)"},
    {32, 8, u"Albertus Medium"}, {32, 8, u"Albertus"}, {32, 8, u"Albertus (WN)"}, {32, 8, u"Albertus (W1)"},
    {32, 9, u"Albertus Extra Bold"}, {32, 9, u"Albertus Xb"}, {32, 9, u"Albertus Xb (WN)"},
    {32, 9, u"Albertus Xb (W1)"},
    {32, 10, u"Antique Olive"}, {32, 10, u"Antique Olv (WN)"}, {32, 10, u"Antique Olv (W1)"},
    {16, 11, u"Clarendon Condensed"}, {16, 11, u"Clarendon Cd (WN)"}, {16, 11, u"Clarendon Condensed Bold"},
    {16, 11, u"Clarendon Cd (W1)"},
    {64, 12, u"Coronet"}, {64, 12, u"Coronet (WN)"}, {64, 12, u"Coronet (W1)"},
    {64, 13, u"Marigold"}, {64, 13, u"Marigold (WN)"}, {64, 13, u"Marigold (W1)"},
    {32, 14, u"Arial"}, {32, 14, u"M Arial (WN)"},
    {16, 15, u"Times New Roman"}, {16, 15, u"M Times New (WN)"}, {16, 15, u"Tms Rmn"}, {16, 15, u"Times Roman"},
    {16, 15, u"Times"}, {16, 15, u"TmsRmn"}, {16, 15, u"Varitimes"}, {16, 15, u"Dutch"}, {16, 15, u"MS Serif"},
    {16, 15, u"TimesRoman"}, {16, 15, u"Times New"},
    {16, 16, u"Symbol"}, {16, 16, u"M Symbol (UD)"},
    {32, 17, u"Wingdings"}, {0, 17, u"Wingdings"}, {32, 17, u"Wingdings (UD)"},
};

// Tells whether two different names stand for the same typeface: both must be in FT_FaceTable
// under the TrueType side's family and in the same group. With family 32, "Helvetica" and
// "Univers" are both in group 2 and match, while "Arial" is in group 14 and matches neither.
BOOL aliasFace(LPCWSTR trueTypeName, BYTE pitchAndFamily, LPCWSTR deviceName) {
    if (!trueTypeName || !deviceName) return FALSE;
    const WORD family = pitchAndFamily & 0xF0;
    int c = -1, b = -1;
    for (const FT_FACEROW& row : FT_FaceTable) {
        // Group numbers are unique only within a family: group 3 is CG Omega under 32 and Courier
        // under 48. Without this filter those two would pass as aliases.
        if (row.family != family) continue;
        if (lstrcmpiW(row.name, trueTypeName) == 0) c = row.group;
        if (lstrcmpiW(row.name, deviceName) == 0) b = row.group;
        if (c != -1 && b != -1 && b == c) break;
    }
    return c != -1 && b == c;
}

// Scores how far a device family is from a TrueType one; 0 is a full match. Differences add up in
// steps: character set 0x4000, name 0x2000, pitch 0x800, family 0x400, then small amounts for
// size, slant and weight. Once the sum passes the threshold the partial score is returned, which
// is enough for the caller to reject the entry and saves the name comparisons.
DWORD CompareDevicetoTrueType(const FS_DEVICEENTRY* device, const TEXTMETRICW* tm, LPCWSTR name, DWORD threshold) {
    const TEXTMETRICW& d = device->tm;
    DWORD score = 0;
    if (tm->tmCharSet != d.tmCharSet) {
        score += 0x4000;
        if (score > threshold) return score;
    }
    const bool ttVariable = (tm->tmPitchAndFamily & 0x03) != 0;
    const bool devVariable = (d.tmPitchAndFamily & 0x0B) != 0;
    if (ttVariable != devVariable) {
        score += 0x800;
        if (score > threshold) return score;
    }
    const BYTE ttFamily = tm->tmPitchAndFamily & 0xF0, devFamily = d.tmPitchAndFamily & 0xF0;
    // The family counts only when both sides state one; a zero family on either side costs
    // nothing.
    if (ttFamily && devFamily && ttFamily != devFamily) {
        score += 0x400;
        if (score > threshold) return score;
    }
    const std::u16string devName = SlotText(device->name);
    const bool ttNamed = name && *name;
    if (ttNamed && !devName.empty()) {
        // The same name costs nothing, a known alias 1 and any other name 0x2000. NT_FindMatch
        // accepts at most 1, so an alias passes only if nothing else differs.
        if (lstrcmpiW(name, devName.c_str()) != 0)
            score += aliasFace(name, tm->tmPitchAndFamily, devName.c_str()) ? 1 : 0x2000;
    } else if (!(ttNamed && (tm->tmPitchAndFamily & 0xF3) == 1 && lstrcmpiW(name, u"Courier") != 0)) {
        score += 0x2000;
    }
    if (score > threshold) return score;

    // Height and width count only for a TrueType side that is neither
    // vector nor TrueType, which GDI never reports for a TrueType family.
    long long h = tm->tmHeight == 0 ? -50 : tm->tmHeight;
    // A negative height is turned into a positive one by adding the device font's internal
    // leading: -50 with a leading of 5 becomes 55.
    if (h < 0) h = static_cast<long long>(d.tmInternalLeading) - h;
    if (tm->tmPitchAndFamily & 0x06) h = 0;
    else h -= d.tmHeight;
    // A device font that is too tall costs twice as much as one that is too short: 5 units over
    // add 80, 5 units under add 40.
    long long add = h > 0 ? 8 * h : 16 * -h;
    if (tm->tmAveCharWidth && d.tmAveCharWidth && tm->tmAveCharWidth != d.tmAveCharWidth &&
        !(tm->tmPitchAndFamily & 0x06))
        add += std::llabs(static_cast<long long>(tm->tmAveCharWidth) - d.tmAveCharWidth);
    if ((tm->tmItalic != 0) != (d.tmItalic != 0)) add += 16;
    // The shift makes weight differences below 32 free. 400 against 700 gives 300 >> 5 = 9, which
    // is enough to rule out a match.
    if (tm->tmWeight && d.tmWeight && tm->tmWeight != d.tmWeight)
        add += std::llabs(static_cast<long long>(tm->tmWeight) - d.tmWeight) >> 5;
    const long long total = static_cast<long long>(score) + add;
    // The cap stays one below NT_FindMatch's starting value of 0xFFFFFFFF, and the sum is kept in
    // 64 bits so that it cannot wrap round to a small score.
    return total >= 0xFFFFFFFFll ? 0xFFFFFFFEu : static_cast<DWORD>(total);
}

LONG NT_FindMatch(const FS_REQUEST* request, const TEXTMETRICW* tm, LPCWSTR name) {
    if (!request || !request->devices || !tm) return -1;
    DWORD best = 0xFFFFFFFFu;
    LONG candidate = -1;
    for (LONG i = 0; i < request->deviceCount; ++i) {
        // Passing the best score so far as the threshold lets hopeless entries return early. With
        // a best of 0x2000, an entry of another character set comes back at once with 0x4000.
        const DWORD s = CompareDevicetoTrueType(&request->devices[i], tm, name, best);
        if (s <= best) {
            best = s;
            candidate = i;
        }
        // 0 and 1 are the acceptable scores, so the first entry in list order that reaches either
        // one is taken and the rest are not scored.
        if (s <= 1) break;
    }
    // The closest entry is not enough by itself: a best score of 0x400, say, still gives -1 and
    // the family prints as TrueType. An empty device list ends here too, with the starting value.
    return best <= 1 ? candidate : -1;
}

// ---------------------------------------------------------------------------
// Loading

LONG StillInstalled(const FS_TABLE* table, const WCHAR* name) {
    const FS_HOSTENTRY* hosts = table ? Block<FS_HOSTENTRY>(table->hHostList) : nullptr;
    if (!hosts) return -1;
    // The host list is sorted: a binary search keeps a profile of many rows
    // from costing rows x families.
    LONG lo = 0, hi = table->hostCount;
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        const int c = FS_CompareSlots(hosts[mid].name, name);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

void ApplyFontSubs(FS_TABLE* table) {
    if (!table) return;
    FS_HOSTENTRY* hosts = Block<FS_HOSTENTRY>(table->hHostList);
    const FS_STOREDROW* rows = Block<FS_STOREDROW>(table->hStoredRows);
    if (hosts && rows) {
        // The number of rows is not stored beside them, so it is worked out from the block's size:
        // 340 bytes at 68 a row are 5 rows.
        const LONG n = static_cast<LONG>(GlobalSize(table->hStoredRows) / sizeof(FS_STOREDROW));
        for (LONG i = 0; i < n; ++i) {
            if (rows[i].device < 0 || rows[i].device >= table->deviceCount) continue;  // device not reported
            const LONG host = StillInstalled(table, rows[i].name);
            // When several rows name the same family, the last one wins. Families without a row
            // keep the -1 they were filled with.
            if (host >= 0) hosts[host].device = rows[i].device;
        }
    }
    // The rows are needed only for this one transfer, so they are freed even when there was no
    // host list to apply them to.
    FreeBlock(table->hStoredRows);
}

BOOL FS_DefaultFontSubList(FS_TABLE* table, DRIVERDEVMODE* dm, LONG* indices) {
    if (!table) return FALSE;
    FS_HOSTENTRY* hosts = Block<FS_HOSTENTRY>(table->hHostList);
    if (!hosts) return FALSE;
    // The callback writes only to families it meets again in this pass. Clearing first keeps an
    // old choice from surviving on a family that is no longer reported.
    for (LONG i = 0; i < table->hostCount; ++i) hosts[i].device = -1;
    if (Enumerate(FS_DEFAULT_MATCH, table, dm, PrinterName(dm)) < 0) return FALSE;
    if (indices)
        for (LONG i = 0; i < table->hostCount; ++i) indices[i] = hosts[i].device;
    return TRUE;
}

// Computes the defaults and stores them through the same path as a user's choice, so both stores
// get them. Returns the rows written, 0 when there was nothing to work on, or -1 when the stores
// refused.
LONG InitSubsTable(FS_TABLE* table, DRIVERDEVMODE* dm) {
    if (!table || table->hostCount <= 0) return 0;
    std::vector<LONG> indices(static_cast<size_t>(table->hostCount), -1);
    if (!FS_DefaultFontSubList(table, dm, indices.data())) return 0;
    return FS_UpdateFontSubList(table, dm, indices.data());
}

LONG ReadSubsTable(FS_TABLE* table, DRIVERDEVMODE* dm) {
    if (!table) return 0;
    if (OEMReadFontSubs(dm, nullptr, nullptr) != -1) return 0;  // the plug-in keeps the choices
    const std::u16string printer = PrinterName(dm);
    INT count = DRVINI_GetDevProfileInt(printer.c_str(), kCountSection, kCountKey, -1);
    // A count below -1 means nothing stored: the defaults heal the profile.
    if (count < -1) count = -1;
    // The value steers FillHostList afterwards: 0 means that the choice was made and is empty, so
    // no defaults are computed, while -1 asks for them.
    table->storedCount = count;
    if (count == 0) return 0;
    if (count == -1) {
        count = InitSubsTable(table, dm);
        table->storedCount = count;
        // Without stored rows there is nothing to read back. A refused store leaves storedCount at
        // -1, and FillHostList then computes the defaults for the table alone.
        if (count <= 0) return 0;
    }

    // The section once, as its list of lines. The list never outgrows the
    // profile, which the platform reads only up to 16 MiB.
    LPWSTR profile = DRVINI_GetProfileName(printer.c_str());
    if (!profile) return 0;
    std::vector<WCHAR> buf(4096);
    for (;;) {
        const DWORD got = GetPrivateProfileSectionW(kRowSection, buf.data(), static_cast<DWORD>(buf.size()), profile);
        // A truncated read returns the buffer size less 2, so 4094 from the first buffer of 4096
        // means that there is more. The size grows fourfold each time; 16777216 is still below the
        // limit of 17825792, so the last buffer tried has 67108864 characters.
        if (got + 2 < buf.size() || buf.size() >= (size_t{17} << 20)) break;
        buf.assign(buf.size() * 4, 0);
    }
    DRVLIB_FreeBuffer(profile);

    return FS_ReadStoredRows(table, buf.data(), buf.size(), count);
}

LONG FS_ReadStoredRows(FS_TABLE* table, const WCHAR* lines, size_t length, LONG count) {
    if (!table || !lines) return 0;
    std::vector<FS_STOREDROW> rows;
    const FS_DEVICEENTRY* devices = Block<FS_DEVICEENTRY>(table->hDeviceList);
    // Stops at the empty line, at the end of the buffer or once count rows are kept. Lines without
    // a key or an "=" are skipped and do not use up the count.
    for (size_t at = 0; at < length && lines[at] && static_cast<LONG>(rows.size()) < count;) {
        size_t end = at;
        while (end < length && lines[end]) ++end;
        const std::u16string line(lines + at, end - at);
        at = end + 1;
        const size_t eq = line.find(u'=');
        if (eq == std::u16string::npos || eq == 0) continue;
        const std::u16string key = line.substr(0, eq);
        std::u16string value = line.substr(eq + 1);
        // One pair of matching quotes round the value is dropped. The length test keeps a lone
        // quote character from being taken as both ends.
        if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                                  (value.front() == u'\'' && value.back() == u'\'')))
            value = value.substr(1, value.size() - 2);
        if (value.size() > FS_NAME_CHARS - 1) value.resize(FS_NAME_CHARS - 1);
        FS_STOREDROW row{};
        SetSlot(row.name, key.c_str());
        // A row whose device family is not in the list is still kept, with -1. It counts towards
        // the limit and the result, and ApplyFontSubs passes over it.
        row.device = -1;
        for (LONG d = 0; devices && d < table->deviceCount; ++d)
            if (lstrcmpiW(value.c_str(), SlotText(devices[d].name).c_str()) == 0) {
                row.device = d;
                break;
            }
        rows.push_back(row);
    }
    // Rows from an earlier read are released before the handle is overwritten, even when this read
    // found none.
    FreeBlock(table->hStoredRows);
    if (rows.empty()) return 0;
    table->hStoredRows = GlobalAlloc(GHND, rows.size() * sizeof(FS_STOREDROW));
    FS_STOREDROW* stored = Block<FS_STOREDROW>(table->hStoredRows);
    if (!stored) {
        FreeBlock(table->hStoredRows);
        return 0;
    }
    std::memcpy(stored, rows.data(), rows.size() * sizeof(FS_STOREDROW));
    return static_cast<LONG>(rows.size());
}

BOOL FillHostList(FS_TABLE* table, DRIVERDEVMODE* dm) {
    const LONG filled = Enumerate(FS_FILL_HOST, table, dm, PrinterName(dm));
    // A missing host list also ends here, because the callback then fills nothing; the sort below
    // can rely on the pointer.
    if (filled <= 0) return FALSE;
    FS_HOSTENTRY* hosts = Block<FS_HOSTENTRY>(table->hHostList);
    // Sorting has to come before ReadSubsTable and ApplyFontSubs, whose name lookup is a binary
    // search. Moving entries is harmless at this point, as their device fields are all still -1.
    std::stable_sort(hosts, hosts + filled,
                     [](const FS_HOSTENTRY& a, const FS_HOSTENTRY& b) { return FS_CompareSlots(a.name, b.name) < 0; });
    // Until now hostCount was the capacity from the count pass. It drops to what was really
    // filled, so unused entries at the end are not taken for families.
    table->hostCount = std::min(filled, FS_MAX_FAMILIES);
    table->storedCount = -1;
    if (ReadSubsTable(table, dm) > 0) ApplyFontSubs(table);
    if (table->storedCount == -1) FS_DefaultFontSubList(table, dm, nullptr);
    return TRUE;
}

FS_TABLE* LoadFontSubTable(DRIVERDEVMODE* dm) {
    // An existing table is handed out whatever printer the devmode names; the devmode only
    // receives the handle.
    if (hFontSubs) {
        if (dm) dm->hFontSubTable = hFontSubs;
        return Table();
    }
    if (!dm) return nullptr;
    const std::u16string printer = PrinterName(dm);
    // GHND clears the block, so the counts and list handles start at 0 and FreeTableBlock can be
    // called after a failure at any later step.
    DWORD h = GlobalAlloc(GHND, sizeof(FS_TABLE));
    FS_TABLE* t = Block<FS_TABLE>(h);
    bool ok = t != nullptr;
    if (ok) {
        t->storedCount = -1;
        // The device list is completed before the host list, because FillHostList needs its final
        // order to turn stored names and default matches into positions.
        const LONG devices = Enumerate(FS_COUNT_DEVICE, t, dm, printer);
        ok = devices > 0 && (t->hDeviceList = GlobalAlloc(GHND, static_cast<SIZE_T>(devices) * sizeof(FS_DEVICEENTRY)));
        if (ok) {
            // Set before the fill pass, where the callback uses it as the limit of the list.
            t->deviceCount = devices;
            const LONG filled = Enumerate(FS_FILL_DEVICE, t, dm, printer);
            FS_DEVICEENTRY* list = Block<FS_DEVICEENTRY>(t->hDeviceList);
            ok = filled > 0 && list;
            if (ok) {
                std::stable_sort(list, list + filled, [](const FS_DEVICEENTRY& a, const FS_DEVICEENTRY& b) {
                    return FS_CompareSlots(a.name, b.name) < 0;
                });
                t->deviceCount = std::min(filled, FS_MAX_FAMILIES);
            }
        }
    }
    if (ok) {
        const LONG hostsCounted = Enumerate(FS_COUNT_HOST, t, dm, printer);
        ok = hostsCounted > 0 &&
             (t->hHostList = GlobalAlloc(GHND, static_cast<SIZE_T>(hostsCounted) * sizeof(FS_HOSTENTRY)));
        if (ok) {
            t->hostCount = hostsCounted;
            ok = FillHostList(t, dm);
        }
    }
    if (!ok) {
        FreeTableBlock(h);
        return nullptr;
    }
    // Published only after everything succeeded, so a failed load leaves hFontSubs at 0 and the
    // next call tries again.
    hFontSubs = h;
    dm->hFontSubTable = h;
    return t;
}

// Zeroes hFontSubs as well, so the next load builds a new table. Other devmodes may still hold the
// old handle, which is why the list requests work from hFontSubs and not from that field.
void FreeFontSubTable(DRIVERDEVMODE* dm) {
    FreeTableBlock(hFontSubs);
    if (dm) dm->hFontSubTable = 0;
}

// ---------------------------------------------------------------------------
// Storing

BOOL FS_ProfileHolds(const WCHAR* slot, bool key) {
    const std::u16string name = SlotText(slot);
    if (name.empty()) return FALSE;
    // The profile trims blanks and, from a value, one pair of quotes; it is
    // written in the ANSI code page unless it is UTF-16 already.
    const char16_t first = name.front(), last = name.back();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    if (blank(first) || blank(last)) return FALSE;
    for (char16_t c : name)
        if (c == u'\r' || c == u'\n' || c == 0) return FALSE;
    // In a key these characters would change how the line is read: "A=B" would come back as key
    // "A" with a value starting at "B".
    if (key && (first == u'[' || first == u';' || name.find(u'=') != std::u16string::npos)) return FALSE;
    if (!key && name.size() >= 2 && first == last && (first == u'"' || first == u'\'')) return FALSE;
    // A character that the ANSI code page lacks does not survive the conversion there and back, so
    // the two strings differ and the name is refused.
    return vn::FromAnsi(vn::ToAnsi(name)) == name;
}

BOOL ProfileWriteSubs(LPCWSTR printerName, const WCHAR* rows, LONG n) {
    LPWSTR profile = DRVINI_GetProfileName(printerName);
    if (!profile) return FALSE;
    // The count and its rows in one rewrite of the file: a reader, or a
    // store of another process, never finds the count of one store with the
    // rows of another or none, and a refused write leaves both as they were.
    std::u16string lines;
    for (LONG i = 0; i < n; ++i) {
        // A row that would not read back as written is refused with all
        // the others.
        if (!FS_ProfileHolds(rows + 2 * FS_NAME_CHARS * i, true) ||
            !FS_ProfileHolds(rows + 2 * FS_NAME_CHARS * i + FS_NAME_CHARS, false)) {
            DRVLIB_FreeBuffer(profile);
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Row i has its key at character 64 * i and its value 32 further on. Two rows come out as
        // "A=B", NUL, "C=D", NUL, and one more NUL closes the list.
        lines += SlotText(rows + 2 * FS_NAME_CHARS * i);
        lines += u'=';
        lines += SlotText(rows + 2 * FS_NAME_CHARS * i + FS_NAME_CHARS);
        lines += u'\0';
    }
    lines += u'\0';
    WCHAR count[16];
    VnFormatW(count, 16, u"%d", static_cast<int>(n));
    // An empty section says that the choices were made: none.
    const VNPROFILEEDIT edits[] = {{kCountSection, kCountKey, count, FALSE}, {kRowSection, nullptr, lines.c_str(), TRUE}};
    const BOOL ok = VnWritePrivateProfileEditsW(edits, 2, profile);
    DRVLIB_FreeBuffer(profile);
    return ok;
}

BOOL NT_WriteSubsToReg(DRIVERDEVMODE* dm, const WCHAR* rows, LONG n) {
    if (!dm) return FALSE;
    HANDLE printer = dm->hPrinter;
    HANDLE opened = 0;
    if (!printer) {
        // A devmode without its printer handle: the store opens the printer.
        const std::u16string name = PrinterName(dm);
        if (name.empty() || !OpenPrinterW(name.c_str(), &opened, nullptr)) return FALSE;
        printer = opened;
    }
    const BOOL ok = SaveTrueTypeSubstTable(printer, rows, static_cast<DWORD>(n) * FS_ROW_BYTES);
    // Only a handle opened here is closed; the devmode's own stays open for its owner.
    if (opened) ClosePrinter(opened);
    return ok;
}

LONG FS_WriteSubsTable(FS_TABLE* table, DRIVERDEVMODE* dm) {
    if (!table) return 0;
    if (OEMWriteFontSubs(dm, 0, nullptr, nullptr) != -1) return 0;  // the plug-in stores them
    FS_HOSTENTRY* hosts = Block<FS_HOSTENTRY>(table->hHostList);
    const FS_DEVICEENTRY* devices = Block<FS_DEVICEENTRY>(table->hDeviceList);
    if (!hosts || !devices) return 0;
    // A family whose name the profile cannot hold as a row prints as
    // TrueType: its row would not read back, and both stores stay in step.
    LONG n = 0;
    // This pass counts the rows and sets unstorable families to -1, so the copying pass below
    // picks exactly n rows with the range check alone.
    for (LONG i = 0; i < table->hostCount; ++i) {
        const LONG d = hosts[i].device;
        if (d < 0 || d >= table->deviceCount) continue;
        if (!FS_ProfileHolds(hosts[i].name, true) || !FS_ProfileHolds(devices[d].name, false)) {
            hosts[i].device = -1;
            continue;
        }
        ++n;
    }
    DWORD h = GlobalAlloc(GHND, static_cast<SIZE_T>(n) * FS_ROW_BYTES);
    WCHAR* rows = Block<WCHAR>(h);
    if (!rows) {
        FreeBlock(h);
        return 0;
    }
    LONG k = 0;
    for (LONG i = 0; i < table->hostCount; ++i) {
        const LONG d = hosts[i].device;
        if (d < 0 || d >= table->deviceCount) continue;
        std::memcpy(rows + 2 * FS_NAME_CHARS * k, hosts[i].name, FS_NAME_CHARS * sizeof(WCHAR));
        std::memcpy(rows + 2 * FS_NAME_CHARS * k + FS_NAME_CHARS, devices[d].name, FS_NAME_CHARS * sizeof(WCHAR));
        ++k;
    }
    const std::u16string printer = PrinterName(dm);
    // The printer data and the profile are one store commit: both change or
    // neither, whether the profile refuses the rows or the process is killed
    // between the two writes (the listing reads one, a job the other).
    VnBeginStoreCommit();
    // The printer data goes first, and the profile is not touched if that is refused. The commit
    // is ended on both outcomes, with FALSE asking for neither change to stay.
    const bool written = NT_WriteSubsToReg(dm, rows, n) && ProfileWriteSubs(printer.c_str(), rows, n);
    const LONG result = VnEndStoreCommit(written ? TRUE : FALSE) ? n : -1;
    FreeBlock(h);
    return result;
}

// Replaces the choices of all host families at once, so indices must hold hostCount entries in the
// order of the host list. A result of 0 keeps the new choices in the table, although no rows were
// written here.
LONG FS_UpdateFontSubList(FS_TABLE* table, DRIVERDEVMODE* dm, const LONG* indices) {
    FS_HOSTENTRY* hosts = table ? Block<FS_HOSTENTRY>(table->hHostList) : nullptr;
    if (!hosts || !indices) return 0;
    // A position outside the device list would be read past its end.
    std::vector<LONG> before(static_cast<size_t>(table->hostCount > 0 ? table->hostCount : 0));
    for (LONG i = 0; i < table->hostCount; ++i) {
        before[static_cast<size_t>(i)] = hosts[i].device;
        hosts[i].device = indices[i] >= 0 && indices[i] < table->deviceCount ? indices[i] : -1;
    }
    const LONG rows = FS_WriteSubsTable(table, dm);
    // A refused store leaves the table as the stores still have it.
    if (rows < 0)
        for (LONG i = 0; i < table->hostCount; ++i) hosts[i].device = before[static_cast<size_t>(i)];
    return rows;
}

// ---------------------------------------------------------------------------
// List requests

LONG GetHostFontList(DRIVERDEVMODE* dm, WCHAR* names, LONG* indices) {
    FS_TABLE* t = dm && dm->hFontSubTable && hFontSubs ? Table() : LoadFontSubTable(dm);
    if (!t) return 0;
    if (dm) dm->hFontSubTable = hFontSubs;
    const FS_HOSTENTRY* hosts = Block<FS_HOSTENTRY>(t->hHostList);
    if (!hosts) return 0;
    for (LONG i = 0; i < t->hostCount; ++i) {
        if (names) std::memcpy(names + FS_NAME_CHARS * i, hosts[i].name, FS_NAME_CHARS * sizeof(WCHAR));
        if (indices) indices[i] = hosts[i].device;
    }
    return t->hostCount;
}

// Does not build the table: it returns 0 until a load has succeeded, for instance through
// GetHostFontList. The order of the names is the one that the host list's indices refer to.
LONG GetDeviceFontList(DRIVERDEVMODE*, WCHAR* names) {
    FS_TABLE* t = Table();
    if (!t) return 0;
    const FS_DEVICEENTRY* devices = Block<FS_DEVICEENTRY>(t->hDeviceList);
    if (!devices) return 0;
    if (names)
        for (LONG i = 0; i < t->deviceCount; ++i)
            std::memcpy(names + FS_NAME_CHARS * i, devices[i].name, FS_NAME_CHARS * sizeof(WCHAR));
    return t->deviceCount;
}

LONG UpdateFontSubList(DRIVERDEVMODE* dm, const LONG* indices) { return FS_UpdateFontSubList(Table(), dm, indices); }

// Changes the table and the caller's indices but stores nothing; UpdateFontSubList has to follow
// for the defaults to be written. The indices stay as they were when there is no table or the
// enumeration fails.
void DefaultFontSubList(DRIVERDEVMODE* dm, LONG* indices) { FS_DefaultFontSubList(Table(), dm, indices); }
