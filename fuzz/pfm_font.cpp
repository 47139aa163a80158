// The font-metric reader on arbitrary bytes: the first byte picks the font
// index, the rest is the resource (its exact size, so that a read past it is
// caught). A record that builds is asked for every code's width.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/device/pdev.h"
#include "graphics/text/resfont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ULONG index = 1 + data[0] % 45;
    std::vector<BYTE> resource(data + 1, data + size);
    PDEV* pdev = PDEV_New();
    if (pdev == nullptr) return 0;
    DRIVERDEVMODE dm{};
    dm.dm.dmPrintQuality = 600;
    dm.dm.dmYResolution = 600;
    pdev->devmode = &dm;
    NTM* ntm = PCLBuildNtmFromPfm(pdev, resource.data(), static_cast<DWORD>(resource.size()), index);
    if (ntm != nullptr) {
        LONG sum = 0;
        for (HGLYPH g = 0; g < 300; ++g) {
            LONG w = 0;
            if (NtmWidth(ntm, g, &w)) sum += w;
        }
        (void)sum;
        FreeFont(ntm);
    }
    pdev->devmode = nullptr;
    PDEV_Delete(pdev);
    return 0;
}
