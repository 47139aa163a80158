// Feeds arbitrary bytes as the "SubFonts" section of a printer's device
// profile through the reading of the stored font substitutions and their
// application to a table of a few families, all in memory.
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/devmode.h"
#include "settings/fontsub.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

DWORD Names(const char16_t* const* names, LONG n, size_t entry) {
    const DWORD h = GlobalAlloc(GHND, static_cast<size_t>(n) * entry);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    for (LONG i = 0; i < n; ++i) {
        auto* slot = reinterpret_cast<WCHAR*>(p + static_cast<size_t>(i) * entry);
        for (int k = 0; names[i][k] && k < FS_NAME_CHARS; ++k) slot[k] = names[i][k];
        if (entry == sizeof(FS_HOSTENTRY)) reinterpret_cast<FS_HOSTENTRY*>(slot)->device = -1;
    }
    GlobalUnlock(h);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the stored count (1 to 256, or the largest); the
    // rest is the section's text in the ANSI code page, a line to each line
    // break, as the profile reader hands it over. Nothing is written to a
    // file: the profile reader has its own target (ini_profile).
    const LONG count = data[0] == 0xFF ? 0x7FFFFFFF : static_cast<LONG>(data[0]) + 1;
    std::u16string lines = vn::FromAnsi(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    for (char16_t& c : lines)
        if (c == u'\n') c = 0;
    lines.push_back(0);
    lines.push_back(0);
    static const char16_t* const hosts[] = {u"Arial", u"Helv", u"Times New Roman"};
    static const char16_t* const devices[] = {u"CG Times", u"Courier", u"Univers"};
    FS_TABLE table{};
    table.hostCount = 3;
    table.deviceCount = 3;
    table.hHostList = Names(hosts, 3, sizeof(FS_HOSTENTRY));
    table.hDeviceList = Names(devices, 3, sizeof(FS_DEVICEENTRY));
    const LONG kept = FS_ReadStoredRows(&table, lines.data(), lines.size(), count);
    if (kept < 0 || kept > count) std::abort();
    if (kept > 0) ApplyFontSubs(&table);
    const auto* list = static_cast<const FS_HOSTENTRY*>(GlobalLock(table.hHostList));
    for (int i = 0; i < 3; ++i)
        if (list[i].device < -1 || list[i].device >= 3) std::abort();
    GlobalUnlock(table.hHostList);
    GlobalFree(table.hHostList);
    GlobalFree(table.hDeviceList);
    if (table.hStoredRows) GlobalFree(table.hStoredRows);
    return 0;
}
