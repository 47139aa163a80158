// Feeds arbitrary bytes as a printer's device profile through the reading
// of the stored font substitutions and their application to a table of a
// few families.
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/fontsub.h"
#include "devmode/devmode.h"
#include "vnplat/files.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"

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
    static const std::string root = [] {
        char tmpl[] = "/tmp/vnfuzz-fontsub-XXXXXX";
        std::string r = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("VARNO_ROOT", r.c_str(), 1);
        vn::ResetMachineRoot();
        // A graphics library that does not exist: the printer context's
        // enumeration then offers no device fonts and loads (and unloads)
        // no library, whose coverage counters would go with it.
        VnAddPrinter(u"Fuzz", u"Fuzz Driver", u"VnFuzzNoGraphics.DLL", u"FUZZ.PDD", u"Varnoface.DLL", u"FILE:");
        return r;
    }();
    vn::WriteFileAtomic(vn::WindowsDir() + "/FUZZ.INI", data, size);
    static const char16_t* const hosts[] = {u"Arial", u"Helv", u"Times New Roman"};
    static const char16_t* const devices[] = {u"CG Times", u"Courier", u"Univers"};
    FS_TABLE table{};
    table.hostCount = 3;
    table.deviceCount = 3;
    table.hHostList = Names(hosts, 3, sizeof(FS_HOSTENTRY));
    table.hDeviceList = Names(devices, 3, sizeof(FS_DEVICEENTRY));
    DRIVERDEVMODE dm{};
    dm.wPrivSize = DRIVER_DM_SIZE;
    std::memcpy(dm.dm.dmDeviceName, u"Fuzz", 8);
    // A missing count recomputes the defaults from the printer context's
    // families, of which there are none.
    if (ReadSubsTable(&table, &dm) > 0) ApplyFontSubs(&table);
    const auto* list = static_cast<const FS_HOSTENTRY*>(GlobalLock(table.hHostList));
    for (int i = 0; i < 3; ++i)
        if (list[i].device < -1 || list[i].device >= 3) std::abort();
    GlobalUnlock(table.hHostList);
    GlobalFree(table.hHostList);
    GlobalFree(table.hDeviceList);
    if (table.hStoredRows) GlobalFree(table.hStoredRows);
    return 0;
}
