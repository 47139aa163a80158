// A test-side PCL raster page: rebuilds the page bitmap that a printer would
// print from a PCL 5 stream, written from the PCL format and independent of
// the driver's encoders. It follows the cursor, raster starts, source and
// destination extents with the printer's scaling, the raster resolution
// as PCL 5 takes it (an unscaled raster pixel covers page dpi / raster
// resolution dots, on one grid for the whole page, a raster's start taken
// down onto its line; resolutions above 600 dpi are taken as 600), compression methods 0, 2
// and 3 with the seed row, the pixel encodings of the configure-image-data
// and palette commands (an HP-GL/2 pen colour sets an entry of the active
// palette), the logical operation and source transparency.
// Pixels are 0x00BBGGRR colours on a white page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vn::test {

// Where one raster block printed, in page dots: its start and the extent
// its rows cover (the destination size when the printer scales it, else the
// source extent at the raster resolution).
struct RasterBox {
    long left = 0, top = 0, width = 0, height = 0;
};

struct PclPage {
    long width = 0;
    long height = 0;
    std::vector<uint32_t> pixels;  // width x height, row by row
    int rasterBlocks = 0;
    long rowsPainted = 0;
    std::vector<RasterBox> boxes;  // one per raster block, in order
    std::vector<std::string> errors;

    uint32_t At(long x, long y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct PclPageOptions {
    long width = 0;
    long height = 0;
    int dpi = 600;  // the page's dots and the cursor's unit
    // Bits per pixel of rows before any configure-image-data command: 1
    // (the printer's default), or what a test knows the driver sends.
    int bitsPerPixel = 1;
};

PclPage DecodePclPage(const std::string& bytes, const PclPageOptions& options);

}  // namespace vn::test
