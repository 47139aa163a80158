// The font-substitution session: its copies of the lists and its
// substitution array are memory blocks whose handles sit in the devmode.
#include "settings/fontsubapi.h"

#include <cstring>
#include <vector>

#include "settings/fontsub.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

// Lets a user interface read and edit which device font family stands in for each TrueType host
// family, working on copies until they are stored. Opening a session marks the devmode and
// allocates zeroed blocks for both name lists and the index array; the list requests then fill
// them from the current lists while handing the same data to the caller. Lookups and changes of
// one family go by name through those copies, so the names and the array must be requested first.
// Closing stores or drops the array and frees the blocks. An array entry is a position in the
// device list, or -1 for TrueType.
constexpr WORD kDriverPrivateSize = 484;

bool BadDevmode(const DRIVERDEVMODE* dm) { return !dm || dm->wPrivSize != kDriverPrivateSize; }

// A session block and how many elements of `size` bytes it holds.
template <typename T>
T* SessionBlock(DWORD h, LONG* count = nullptr) {
    T* p = h ? static_cast<T*>(GlobalLock(h)) : nullptr;
    if (p) GlobalUnlock(h);
    // GlobalSize may report more than was asked for, so this is a capacity, not the number of
    // names in use; callers needing that number also check the counts in the devmode.
    if (count) *count = p ? static_cast<LONG>(GlobalSize(h) / sizeof(T)) : 0;
    return p;
}

struct Slot {
    WCHAR c[FS_NAME_CHARS];
};

// Each handle is cleared after its block is freed, so a second call finds nothing to free. The
// callers reset bFontSubSession themselves.
void FreeSession(DRIVERDEVMODE* dm) {
    for (DWORD* h : {&dm->hFontSubDevNames, &dm->hFontSubHostNames, &dm->hFontSubMap}) {
        if (*h) GlobalFree(*h);
        *h = 0;
    }
}

// The position of a name among the first `count` session names, or -1.
LONG FindName(DWORD block, LONG count, LPCWSTR name) {
    LONG have = 0;
    const Slot* slots = SessionBlock<Slot>(block, &have);
    if (!slots) return -1;
    // The block keeps its size from opening, while the count follows later count requests. With 10
    // slots and a count of 12, only 10 are searched.
    if (count > have) count = have;
    for (LONG i = 0; i < count; ++i)
        if (FontNamesMatch(name, slots[i].c)) return i;
    return -1;
}

// Copies `count` slots into the caller's array and the session copy (as
// far as the session block holds).
void CopyNames(const WCHAR* from, LONG count, LPWSTR out, DWORD session) {
    if (count <= 0) return;
    // This copy is not bounded: the caller's array must have room for the whole current list,
    // count times one full slot.
    std::memcpy(out, from, static_cast<size_t>(count) * sizeof(Slot));
    LONG have = 0;
    if (Slot* s = SessionBlock<Slot>(session, &have))
        std::memcpy(s, from, static_cast<size_t>(count < have ? count : have) * sizeof(Slot));
}

DWORD HostCount(DRIVERDEVMODE* dm, SHORT* out) {
    if (!out) return FSR_NO_HOST_COUNT;
    const LONG n = GetHostFontList(dm, nullptr, nullptr);
    *out = static_cast<SHORT>(n);
    // The count stays in the devmode because the lookups by name use it as their search limit.
    dm->sFontSubHostCount = static_cast<SHORT>(n);
    return FSR_OK;
}

DWORD DeviceCount(DRIVERDEVMODE* dm, SHORT* out) {
    if (!out) return FSR_NO_DEVICE_COUNT;
    const LONG n = GetDeviceFontList(dm, nullptr);
    *out = static_cast<SHORT>(n);
    dm->sFontSubDevCount = static_cast<SHORT>(n);
    return FSR_OK;
}

DWORD HostNames(DRIVERDEVMODE* dm, LPWSTR out) {
    if (!out) return FSR_NO_NAMES;
    const LONG n = GetHostFontList(dm, nullptr, nullptr);
    // An empty list counts as success and leaves the caller's array untouched.
    if (n <= 0) return FSR_OK;
    // The first call only counts and this buffer is sized from it; the second call fills it. Slots
    // lie back to back, so the first slot's text serves as the start of one flat character array.
    std::vector<Slot> names(static_cast<size_t>(n));
    GetHostFontList(dm, names[0].c, nullptr);
    CopyNames(names[0].c, n, out, dm->hFontSubHostNames);
    return FSR_OK;
}

DWORD DeviceNames(DRIVERDEVMODE* dm, LPWSTR out) {
    if (!out) return FSR_NO_NAMES;
    const LONG n = GetDeviceFontList(dm, nullptr);
    if (n <= 0) return FSR_OK;
    std::vector<Slot> names(static_cast<size_t>(n));
    GetDeviceFontList(dm, names[0].c);
    CopyNames(names[0].c, n, out, dm->hFontSubDevNames);
    return FSR_OK;
}

DWORD Positions(DRIVERDEVMODE* dm, LONG* out) {
    if (!out) return FSR_NO_MAP;
    const LONG n = GetHostFontList(dm, nullptr, nullptr);
    if (n <= 0) return FSR_OK;
    std::vector<LONG> map(static_cast<size_t>(n));
    GetHostFontList(dm, nullptr, map.data());
    std::memcpy(out, map.data(), map.size() * sizeof(LONG));
    LONG have = 0;
    // The caller has received all n entries by now; the session copy takes only as many as its
    // block holds.
    if (LONG* s = SessionBlock<LONG>(dm->hFontSubMap, &have))
        std::memcpy(s, map.data(), static_cast<size_t>(n < have ? n : have) * sizeof(LONG));
    return FSR_OK;
}

// The session array as a whole table's worth of indices: the table takes
// one a host family, so a shorter array is completed with TrueType.
std::vector<LONG> SessionMap(const DRIVERDEVMODE* dm) {
    LONG have = 0;
    const LONG* map = SessionBlock<LONG>(dm->hFontSubMap, &have);
    const LONG hosts = GetHostFontList(const_cast<DRIVERDEVMODE*>(dm), nullptr, nullptr);
    // Starting from -1 makes every family the block does not cover TrueType. With 5 host families
    // and a block of 3 entries, the last two stay -1.
    std::vector<LONG> out(static_cast<size_t>(hosts > 0 ? hosts : 0), -1);
    for (LONG i = 0; map && i < hosts && i < have; ++i) out[static_cast<size_t>(i)] = map[i];
    return out;
}

}  // namespace

VN_EXPORT DWORD DDIOpenFontSubstitutions(DRIVERDEVMODE* dm) {
    if (BadDevmode(dm)) return FSR_BAD_DEVMODE;
    if (dm->bFontSubSession) return FSR_ALREADY_OPEN;
    // The mark must be set before the counts are requested, because DDIGetSubstitutionFontList
    // answers FSR_NOT_OPEN without it. Each failure below takes it back.
    dm->bFontSubSession = 1;
    // Whatever the devmode carried in these fields is dropped first, so that FreeSession on a
    // failure path frees only blocks allocated here.
    dm->hFontSubDevNames = dm->hFontSubHostNames = dm->hFontSubMap = 0;
    SHORT devices = 0, hosts = 0;
    if (DDIGetSubstitutionFontList(dm, FSL_COUNTS, nullptr, &devices, nullptr, &hosts, nullptr) != FSR_OK) {
        dm->bFontSubSession = 0;
        return FSR_NO_COUNTS;
    }
    DWORD code = FSR_OK;
    // GHND zeroes the block, so names read as empty until a names request fills them. In the index
    // array a zero means the first device family, not TrueType, which is why FSL_MAP or FSL_ALL
    // has to come before lookups or a store.
    if (hosts > 0) dm->hFontSubHostNames = GlobalAlloc(GHND, static_cast<SIZE_T>(hosts) * sizeof(Slot));
    if (devices > 0) dm->hFontSubDevNames = GlobalAlloc(GHND, static_cast<SIZE_T>(devices) * sizeof(Slot));
    // A list with no families leaves its handle at 0, so a session needs at least one host and one
    // device family; otherwise opening fails with FSR_NO_NAMES.
    if (!dm->hFontSubHostNames || !dm->hFontSubDevNames) {
        code = FSR_NO_NAMES;
    } else {
        dm->hFontSubMap = GlobalAlloc(GHND, static_cast<SIZE_T>(hosts) * sizeof(LONG));
        if (!dm->hFontSubMap) code = FSR_NO_MAP;
    }
    if (code != FSR_OK) {
        FreeSession(dm);
        dm->bFontSubSession = 0;
    }
    return code;
}

VN_EXPORT DWORD DDICloseFontSubstitutions(DRIVERDEVMODE* dm, DWORD mode) {
    if (BadDevmode(dm)) return FSR_BAD_DEVMODE;
    if (!dm->bFontSubSession) return FSR_NOT_OPEN;
    if (mode == FSC_STORE) {
        if (!dm->hFontSubMap) return FSR_NO_MAP;
        // SessionMap counts the host families again, so the array passed on fits the list as it is
        // now. With no host families it is empty, and the session closes without storing.
        const std::vector<LONG> map = SessionMap(dm);
        // A refused store leaves the session open, as every failure does.
        if (!map.empty() && UpdateFontSubList(dm, map.data()) < 0) return FSR_STORE_FAILED;
    } else if (mode != FSC_DISCARD) {
        return FSR_BAD_CLOSE_MODE;
    }
    FreeSession(dm);
    dm->bFontSubSession = 0;
    return FSR_OK;
}

VN_EXPORT DWORD DDIGetSubstitutionFont(DRIVERDEVMODE* dm, LPCWSTR host, LPWSTR out) {
    if (BadDevmode(dm)) return FSR_BAD_DEVMODE;
    if (!dm->bFontSubSession) return FSR_NOT_OPEN;
    if (!host || !*host) return FSR_BAD_HOST_FACE;
    if (!out) return FSR_BAD_DEVICE_FACE;
    // The position found among the host names is also the index into the substitution array; both
    // follow the host list's order.
    const LONG i = FindName(dm->hFontSubHostNames, dm->sFontSubHostCount, host);
    if (i < 0) return FSR_BAD_HOST_FACE;
    LONG mapped = 0, devices = 0;
    const LONG* map = SessionBlock<LONG>(dm->hFontSubMap, &mapped);
    const Slot* names = SessionBlock<Slot>(dm->hFontSubDevNames, &devices);
    const LONG d = map && i < mapped ? map[i] : -1;
    // Besides -1, an index beyond the device block or the current device count is answered as
    // TrueType, with an empty name.
    if (d < 0 || !names || d >= devices || d >= dm->sFontSubDevCount) {
        out[0] = 0;
        return FSR_TRUETYPE;
    }
    int n = 0;
    while (n < FS_NAME_CHARS && names[d].c[n]) {
        out[n] = names[d].c[n];
        ++n;
    }
    // A name of 31 characters gets its terminator in the last place; one that fills all 32 gets
    // none, so the caller must not rely on finding one.
    if (n < FS_NAME_CHARS) out[n] = 0;
    return FSR_OK;
}

VN_EXPORT DWORD DDISetSubstitutionFont(DRIVERDEVMODE* dm, LPCWSTR host, LPCWSTR device) {
    if (BadDevmode(dm)) return FSR_BAD_DEVMODE;
    if (!dm->bFontSubSession) return FSR_NOT_OPEN;
    if (!host || !*host) return FSR_BAD_HOST_FACE;
    if (device && !*device) return FSR_BAD_DEVICE_FACE;
    // A NULL device keeps this -1, which returns the family to TrueType. An empty device name is
    // refused above instead of being taken for NULL.
    LONG d = -1;
    if (device) {
        d = FindName(dm->hFontSubDevNames, dm->sFontSubDevCount, device);
        if (d < 0) return FSR_BAD_DEVICE_FACE;
    }
    const LONG i = FindName(dm->hFontSubHostNames, dm->sFontSubHostCount, host);
    if (i < 0) return FSR_BAD_HOST_FACE;
    // A family or device family whose name the profile cannot hold as a row
    // could not be stored: it keeps printing as TrueType.
    if (device) {
        const Slot* hosts = SessionBlock<Slot>(dm->hFontSubHostNames);
        const Slot* devices = SessionBlock<Slot>(dm->hFontSubDevNames);
        if (!hosts || !FS_ProfileHolds(hosts[i].c, true)) return FSR_BAD_HOST_FACE;
        if (!devices || !FS_ProfileHolds(devices[d].c, false)) return FSR_BAD_DEVICE_FACE;
    }
    LONG mapped = 0;
    LONG* map = SessionBlock<LONG>(dm->hFontSubMap, &mapped);
    if (!map || i >= mapped) return FSR_NO_MAP;
    // Only the session copy changes here; the stored table follows when the session is closed with
    // FSC_STORE.
    map[i] = d;
    return FSR_OK;
}

VN_EXPORT DWORD DDIGetSubstitutionFontList(DRIVERDEVMODE* dm, WORD request, LPWSTR deviceNames, SHORT* deviceCount,
                                           LPWSTR hostNames, SHORT* hostCount, LONG* map) {
    if (BadDevmode(dm)) return FSR_BAD_DEVMODE;
    if (!dm->bFontSubSession) return FSR_NOT_OPEN;
    switch (request) {
    case FSL_HOST_COUNT: return HostCount(dm, hostCount);
    case FSL_DEVICE_COUNT: return DeviceCount(dm, deviceCount);
    case FSL_COUNTS: {
        const DWORD code = HostCount(dm, hostCount);
        return code != FSR_OK ? code : DeviceCount(dm, deviceCount);
    }
    case FSL_HOST_NAMES: return HostNames(dm, hostNames);
    case FSL_DEVICE_NAMES: return DeviceNames(dm, deviceNames);
    case FSL_MAP: return Positions(dm, map);
    case FSL_ALL:
        // All pointers are checked before anything is written, so a refused request fills no
        // array. Once their pointer is non-null, the two name calls can only answer FSR_OK, so
        // their results are not needed.
        if (!deviceNames || !hostNames) return FSR_NO_NAMES;
        if (!map) return FSR_NO_MAP;
        DeviceNames(dm, deviceNames);
        HostNames(dm, hostNames);
        return Positions(dm, map);
    default: return FSR_BAD_REQUEST;
    }
}

// Works on the full current host list, copies the result into the session array and stores it
// immediately. Closing with FSC_DISCARD afterwards only frees the session copy and does not bring
// back the earlier table. If the store is refused, the session array already holds the defaults.
VN_EXPORT DWORD DDISetDefaultFontSubstitution(DRIVERDEVMODE* dm) {
    if (BadDevmode(dm)) return FSR_BAD_DEVMODE;
    if (!dm->bFontSubSession) return FSR_NOT_OPEN;
    if (!dm->hFontSubMap) return FSR_NO_MAP;
    const LONG hosts = GetHostFontList(dm, nullptr, nullptr);
    if (hosts <= 0) return FSR_OK;
    std::vector<LONG> map(static_cast<size_t>(hosts), -1);
    DefaultFontSubList(dm, map.data());
    LONG have = 0;
    if (LONG* s = SessionBlock<LONG>(dm->hFontSubMap, &have))
        std::memcpy(s, map.data(), static_cast<size_t>(hosts < have ? hosts : have) * sizeof(LONG));
    return UpdateFontSubList(dm, map.data()) < 0 ? FSR_STORE_FAILED : FSR_OK;  // stored at once
}
