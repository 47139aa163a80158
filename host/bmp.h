// BMP files for the document scripts' images and pattern brushes: a
// bounds-checked reader of the Windows bitmap format (1, 4, 8, 16, 24 and 32
// bits a pixel; uncompressed, RLE8 and RLE4), giving bits laid out as a GDI
// bitmap of the matching format.
#pragma once

#include <string>
#include <vector>

#include "vnplat/gdi.h"
#include "vnplat/types.h"

namespace vn::host {

struct BmpImage {
    LONG width = 0;
    LONG height = 0;
    bool topDown = false;     // a negative height in the file
    ULONG format = 0;         // BMF_*
    LONG stride = 0;          // bytes a stored row (0 for compressed formats)
    std::vector<BYTE> bits;   // stored rows, or the compressed stream
    std::vector<ULONG> palette;  // 0x00BBGGRR
    // The red, green and blue bits of a 16-bit pixel (5-5-5 unless the
    // file gives bit fields).
    DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
};

// Largest image taken, each way, in pixels.
constexpr LONG BMP_MAX_SIDE = 30000;

// Largest BMP file read.
constexpr size_t kMaxBmpFileBytes = size_t{1} << 30;

// Parses a BMP file's bytes; false with `error` saying what is wrong.
bool ParseBmp(const std::vector<BYTE>& file, BmpImage* image, std::string* error);
// Reads and parses a BMP file: only a regular file of at most
// kMaxBmpFileBytes, opened without waiting on it (a FIFO or a device is
// refused), whose decoded image fits in MemoryAvailable(). The pixels are
// read from the file straight into the image.
bool ReadBmp(const std::string& path, BmpImage* image, std::string* error);

// The bytes an image takes decoded: compressed rows expanded, 16-bit
// pixels widened to 32 bits.
size_t DecodedBytes(const BmpImage& image);
// The most memory this process can have: the machine's memory, less where
// an address-space or data limit is set.
size_t MemoryAvailable();

// The driver call an image goes to, for what formats it takes.
enum class BmpCall {
    BitBlt,    // takes RLE8 as it stands
    Stretch,   // StretchBlt and CopyBits
    Pattern,   // a pattern brush: 1, 8, 24 or 32 bits a pixel
};
// Hands the driver only bitmap formats it takes in `call`, decoding the
// others as GDI does before it calls a driver: an RLE4 stream, and an RLE8
// stream but to BitBlt, to 4 and 8 bits a pixel (rows bottom-up, pixels a
// delta skips or the stream never reaches index 0); 16-bit pixels to 32
// bits (blue, green, red, 0), each bit field widened to 8 bits; and for a
// pattern, 4-bit indices to 8 bits. false with `error` when memory runs
// out.
bool DecodeForDriver(BmpImage* image, BmpCall call, std::string* error);

// The surface object and colour translation GDI would hand the driver for
// an image (both point into it).
struct BmpSurface {
    SURFOBJ so{};
    XLATEOBJ xlate{};
    XLATEOBJ* Xlate() { return &xlate; }
};
BmpSurface MakeSurface(BmpImage& image);

}  // namespace vn::host
