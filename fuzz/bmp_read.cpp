// BMP files of the document scripts: any bytes either parse into an image
// whose bits all lie where its rows say, or give an error; RLE8 images
// decode through the raster path's reader without leaving their stream, and
// every image decodes as the host hands it to the driver (RLE and 16-bit
// images decoded) into rows that are read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/raster/stretch.h"
#include "host/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<BYTE> file(data, data + size);
    vn::host::BmpImage image;
    std::string error;
    if (!vn::host::ParseBmp(file, &image, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    vn::host::BmpSurface s = vn::host::MakeSurface(image);
    if (image.format == BMF_8RLE) {
        StretchInfo si;
        si.source = &s.so;
        RLEAccess* a = StartRLEAccess(&si);
        if (a == nullptr) return 0;
        std::vector<BYTE> row(static_cast<size_t>(image.width));
        for (LONG r = 0; r < image.height; ++r)
            if (GetRLEScanLine8(&si, a, row.data(), image.width, r) > image.width) std::abort();
        EndRLEAccess(a);
    } else if (image.format != BMF_4RLE && image.width * image.height <= 1 << 20) {
        ULONG sum = 0;
        for (LONG y = 0; y < image.height; ++y)
            for (LONG x = 0; x < image.width; ++x) sum += vn::GdiReadPixel(&s.so, s.Xlate(), x, y);
        (void)sum;
    }
    if (static_cast<size_t>(image.width) * static_cast<size_t>(image.height) > size_t{1} << 22) return 0;
    // As a pattern: every format ends up 1, 8, 24 or 32 bits a pixel.
    if (!vn::host::DecodeForDriver(&image, vn::host::BmpCall::Pattern, &error)) return 0;
    if (image.format != BMF_1BPP && image.format != BMF_8BPP && image.format != BMF_24BPP &&
        image.format != BMF_32BPP)
        std::abort();
    if (image.bits.size() != static_cast<size_t>(image.stride) * static_cast<size_t>(image.height)) std::abort();
    vn::host::BmpSurface d = vn::host::MakeSurface(image);
    ULONG sum = 0;
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x) sum += vn::GdiReadPixel(&d.so, d.Xlate(), x, y);
    (void)sum;
    return 0;
}
