// A device record for the raster tests: colour or monochrome, at a chosen
// resolution and PDL word, with the stretcher table, a halftone screen on
// monochrome devices, a recording PatCopy slot and its printer bytes
// captured through a recording job-library table.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "graphics/ddi/engines.h"
#include "graphics/ddi/jobctl.h"
#include "graphics/device/channel.h"
#include "graphics/device/pdev.h"
#include "graphics/device/splimports.h"
#include "graphics/pcl/halftone.h"
#include "graphics/raster/compression.h"
#include "graphics/raster/stretch.h"
#include "vnplat/gdi.h"

namespace vn::test {

// What the PatCopy slot received.
struct PatCopyCall {
    bool hadRect = false;
    RECTL rect{};
    ULONG solidColor = 0;
    BRUSHOBJ* brush = nullptr;
    ROP4 rop = 0;
    CLIPOBJ* clip = nullptr;
};
std::vector<PatCopyCall>& PatCopies();

class RasterDevice {
public:
    // pdl 0x8001 colour, 1 monochrome PCL 5, ...; screen: the built-in
    // halftone screen of a monochrome device.
    RasterDevice(WORD pdl, LONG dpi, int screen = 7);
    ~RasterDevice();
    RasterDevice(const RasterDevice&) = delete;
    RasterDevice& operator=(const RasterDevice&) = delete;

    PDEV* operator->() { return pdev_; }
    PDEV* Get() { return pdev_; }
    DRIVERDEVMODE& Devmode() { return dm_; }
    // The printer bytes written since the last call.
    std::string Take();
    const DitherDesc* Screen() const { return list_.currentDesc; }

private:
    PDEV* pdev_ = nullptr;
    DRIVERDEVMODE dm_{};
    char command_[COMMAND_BUFFER_SIZE]{};
    OutputFunctions functions_{};
    DitherList list_{};
    DitherDesc desc_{};
    size_t taken_ = 0;
};

// A bitmap source: its bits, surface object and colour translation.
struct Bitmap {
    std::vector<BYTE> bits;
    SURFOBJ so{};
    std::vector<ULONG> palette;
    XLATEOBJ xlate{};
    // rows from the top; pixel(x, y) gives an index or a 0x00BBGGRR colour.
    template <class F>
    static Bitmap Make(ULONG format, LONG w, LONG h, bool topDown, F pixel, std::vector<ULONG> palette = {},
                       FLONG xlateFlags = 0);
    XLATEOBJ* Xlate() { return xlate.flXlate == 0 && palette.empty() ? nullptr : &xlate; }
};

void PutPixel(std::vector<BYTE>& bits, LONG stride, ULONG format, LONG x, LONG storedRow, ULONG value);

template <class F>
Bitmap Bitmap::Make(ULONG format, LONG w, LONG h, bool topDown, F pixel, std::vector<ULONG> pal, FLONG flags) {
    Bitmap b;
    const LONG stride = GdiRowBytes(w, format);
    b.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) PutPixel(b.bits, stride, format, x, topDown ? y : h - 1 - y, pixel(x, y));
    b.palette = std::move(pal);
    b.so = GdiBitmapSurface(b.bits.data(), static_cast<ULONG>(b.bits.size()), w, h, stride, format, topDown);
    b.xlate.flXlate = flags;
    if (!b.palette.empty()) {
        b.xlate.flXlate |= XO_TABLE;
        b.xlate.cEntries = static_cast<ULONG>(b.palette.size());
        b.xlate.pulXlate = b.palette.data();
    }
    return b;
}

}  // namespace vn::test
