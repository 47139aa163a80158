// Feeds arbitrary bytes as the common watermark INI file through the
// watermark list reader and the INI source's fetch of every index the list
// could have.
#include <cstdlib>
#include <cstring>
#include <string>

#include "devmode/devmode.h"
#include "job/watermark.h"
#include "vnplat/files.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        char tmpl[] = "/tmp/vnfuzz-wmark-XXXXXX";
        std::string r = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("VARNO_ROOT", r.c_str(), 1);
        vn::ResetMachineRoot();
        return r;
    }();
    vn::WriteFileAtomic(vn::WindowsDir() + "/VNWMARK.INI", data, size);
    // No printer of this name exists: the common file is the only one.
    static DRIVERDEVMODE dm{};
    dm.wPrivSize = DRIVER_DM_SIZE;
    std::memcpy(dm.dm.dmDeviceName, u"Fuzz", 8);
    dm.wWatermarkIndex = 1;
    HGLOBAL list = vn::job::ReadWaterMarks(&dm);
    LONG count = 0;
    if (list) {
        const auto* l = static_cast<const vn::job::WatermarkList*>(GlobalLock(list));
        count = l->count;
        GlobalUnlock(list);
        vn::job::FreeWaterMarks(list);
    }
    vn::job::WatermarkInfo w{};
    for (LONG i = 1; i <= count + 1 && i < 4; ++i) {
        dm.wWatermarkIndex = static_cast<WORD>(i);
        if (vn::job::OLD_GetWaterMarkInfo(&dm, &w) && (w.red > 255 || w.red < 0)) std::abort();
    }
    return 0;
}
