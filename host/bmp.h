// BMP files for the document scripts' images and pattern brushes: a
// bounds-checked reader of the Windows bitmap format (1, 4, 8, 16, 24 and 32
// bits a pixel; uncompressed, RLE8 and RLE4), giving bits laid out as a GDI
// bitmap of the matching format.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vnplat/gdi.h"
#include "vnplat/types.h"

namespace vn::host {

// An image's stored bytes: memory of its own, or the image's bytes of a
// file mapped read-only (no copy is made and nothing clears them first).
// Moved, never copied.
class PixelBytes {
public:
    PixelBytes() = default;
    PixelBytes(size_t n, BYTE value) { assign(n, value); }
    PixelBytes(PixelBytes&& other) noexcept { *this = std::move(other); }
    PixelBytes& operator=(PixelBytes&& other) noexcept;
    PixelBytes(const PixelBytes&) = delete;
    PixelBytes& operator=(const PixelBytes&) = delete;
    ~PixelBytes() { Release(); }

    // n bytes of its own, each `value`; throws std::bad_alloc.
    void assign(size_t n, BYTE value);
    // n bytes of its own, not cleared; throws std::bad_alloc.
    void Allocate(size_t n);
    // The n bytes at `at` of an open file, mapped read-only; false (and
    // empty) when the file cannot be mapped.
    bool Map(int fd, size_t at, size_t n);

    // A mapped image is read-only: only bytes of its own may be written.
    BYTE* data() { return data_; }
    const BYTE* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool mapped() const { return map_ != nullptr; }
    BYTE& operator[](size_t i) { return data_[i]; }
    const BYTE& operator[](size_t i) const { return data_[i]; }

private:
    void Release();
    std::unique_ptr<BYTE[]> owned_;
    void* map_ = nullptr;
    size_t mapLength_ = 0;
    BYTE* data_ = nullptr;
    size_t size_ = 0;
};

struct BmpImage {
    LONG width = 0;
    LONG height = 0;
    bool topDown = false;     // a negative height in the file
    ULONG format = 0;         // BMF_*
    LONG stride = 0;          // bytes a stored row (0 for compressed formats)
    PixelBytes bits;          // stored rows, or the compressed stream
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
// the file's own bytes, mapped read-only (read into memory that is not
// cleared first where the file cannot be mapped).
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
