// DrvEscape on application input: the first byte picks the escape, the next
// four give the output size, the rest is the input block (its exact size,
// so that a read past it is caught).
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/ddi/ddientry.h"
#include "graphics/ddi/pdev.h"
#include "graphics/ddi/splimports.h"

namespace {

BOOL Swallow(SplJob, LPVOID, DWORD size, LPDWORD written) {
    if (written != nullptr) *written = size;
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SplImports table = {nullptr, nullptr, Swallow, nullptr, nullptr, nullptr};
    static bool once = [] {
        SetSplImportsForTest(&table);
        return true;
    }();
    (void)once;
    if (size < 5) return 0;
    const ULONG escapes[] = {QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, 4097};
    const ULONG escape = escapes[data[0] % 4];
    ULONG outSize = 0;
    std::memcpy(&outSize, data + 1, 4);
    outSize %= 9;
    std::vector<uint8_t> in(data + 5, data + size);
    std::vector<uint8_t> out(outSize);

    PDEV* pdev = PDEV_New();
    if (pdev == nullptr) return 0;
    DRIVERDEVMODE dm{};
    dm.dm.dmCopies = 1;
    pdev->devmode = &dm;
    pdev->signature = pdev->signature2 = PDEV_SIGNATURE;
    pdev->layout.info.v[LI_SortWord] = 1;  // printer bytes as records, to the stand-in
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
    DrvEscape(&so, escape, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(), outSize,
              out.empty() ? nullptr : out.data());
    if (dm.dm.dmCopies < 1 || dm.dm.dmCopies > 999) __builtin_trap();
    if (pdev->outputCount >= OUTPUT_BUFFER_SIZE) __builtin_trap();
    pdev->devmode = nullptr;
    PDEV_Delete(pdev);
    return 0;
}
