// The BMP reader: every field is read through bounds checks, and an image
// is taken only when all its bits lie inside the file. A file is read as
// the scripts are: a regular file only, opened without waiting on it, of a
// bounded size; its pixels are mapped from the file, not copied.
#include "host/bmp.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace vn::host {
namespace {

struct Reader {
    const BYTE* b;
    size_t size;
    bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    DWORD U32(size_t at) const {
        return b[at] | (b[at + 1] << 8) | (static_cast<DWORD>(b[at + 2]) << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
    }
    WORD U16(size_t at) const { return static_cast<WORD>(b[at] | (b[at + 1] << 8)); }
};

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Where an image's stored bits lie in its file.
struct BitsPlace {
    size_t at = 0;
    size_t bytes = 0;
};

// Parses the file header, the bitmap header and the palette from the first
// `head.size` bytes of a file of `fileSize` bytes (the head holds at least
// the headers and the palette when the file does): the image without its
// bits, and where they lie.
bool ParseHeaders(const Reader& r, size_t fileSize, BmpImage* out, BitsPlace* place, std::string* error) {
    if (!r.Has(0, 14 + 12) || r.b[0] != 'B' || r.b[1] != 'M') return Fail(error, "not a BMP file");
    const DWORD offBits = r.U32(10);
    const DWORD headerSize = r.U32(14);
    if (headerSize < 40 || !r.Has(14, headerSize)) return Fail(error, "unsupported BMP header");
    const LONG width = static_cast<LONG>(r.U32(18));
    const LONG rawHeight = static_cast<LONG>(r.U32(22));
    const WORD planes = r.U16(26);
    const WORD bitCount = r.U16(28);
    const DWORD compression = r.U32(30);
    const DWORD sizeImage = r.U32(34);
    DWORD colorsUsed = r.U32(46);
    if (planes != 1) return Fail(error, "BMP with more than one plane");
    if (width <= 0 || rawHeight == 0 || rawHeight == static_cast<LONG>(0x80000000) || width > BMP_MAX_SIDE ||
        (rawHeight < 0 ? -rawHeight : rawHeight) > BMP_MAX_SIDE)
        return Fail(error, "BMP size out of range");
    const bool topDown = rawHeight < 0;
    const LONG height = topDown ? -rawHeight : rawHeight;
    BmpImage img;
    img.width = width;
    img.height = height;
    img.topDown = topDown;
    switch (bitCount) {
    case 1: img.format = BMF_1BPP; break;
    case 4: img.format = compression == 2 ? BMF_4RLE : BMF_4BPP; break;
    case 8: img.format = compression == 1 ? BMF_8RLE : BMF_8BPP; break;
    case 16: img.format = BMF_16BPP; break;
    case 24: img.format = BMF_24BPP; break;
    case 32: img.format = BMF_32BPP; break;
    default: return Fail(error, "unsupported BMP bit count");
    }
    const bool rle = compression == 1 || compression == 2;
    if (compression > 3 || (compression == 1 && bitCount != 8) || (compression == 2 && bitCount != 4) ||
        (compression == 3 && bitCount != 16 && bitCount != 32))
        return Fail(error, "unsupported BMP compression");
    if (rle && topDown) return Fail(error, "a compressed BMP cannot be top-down");
    if (bitCount == 16 && compression == 3) {
        // The three masks follow the 40-byte header (or lie in a larger
        // header at the same place).
        if (!r.Has(14 + 40, 12)) return Fail(error, "BMP bit fields outside the file");
        for (int k = 0; k < 3; ++k) {
            const DWORD mask = r.U32(14 + 40 + 4 * static_cast<size_t>(k));
            DWORD field = mask;
            while (field != 0 && (field & 1) == 0) field >>= 1;
            if (mask > 0xFFFF || (field & (field + 1)) != 0) return Fail(error, "unsupported BMP bit fields");
            img.masks[k] = mask;
        }
    }
    if (bitCount <= 8) {
        const DWORD most = 1u << bitCount;
        if (colorsUsed == 0) colorsUsed = most;
        if (colorsUsed > most) return Fail(error, "BMP palette too large");
        const size_t at = 14 + static_cast<size_t>(headerSize);
        if (!r.Has(at, 4 * static_cast<size_t>(colorsUsed))) return Fail(error, "BMP palette outside the file");
        img.palette.resize(colorsUsed);
        for (DWORD i = 0; i < colorsUsed; ++i) {
            const BYTE* p = r.b + at + 4 * static_cast<size_t>(i);
            img.palette[i] = p[2] | (p[1] << 8) | (static_cast<ULONG>(p[0]) << 16);
        }
    }
    size_t bytes;
    if (rle) {
        bytes = sizeImage;
        if (bytes == 0) return Fail(error, "compressed BMP without its size");
    } else {
        img.stride = GdiRowBytes(width, img.format);
        bytes = static_cast<size_t>(img.stride) * static_cast<size_t>(height);
    }
    if (offBits > fileSize || bytes > fileSize - offBits) return Fail(error, "BMP bits outside the file");
    *out = std::move(img);
    place->at = offBits;
    place->bytes = bytes;
    return true;
}

// The head of a file that ParseHeaders needs: the file header, the bitmap
// header and the largest palette.
size_t HeadBytes(const BYTE* first, size_t have, size_t fileSize) {
    size_t want = 14 + 40 + 4 * 256;
    if (have >= 18) {
        const Reader r{first, have};
        want = std::max<size_t>(want, 14 + static_cast<size_t>(r.U32(14)) + 4 * 256);
    }
    return std::min(want, fileSize);
}

// Reads `bytes` bytes at `at` of an open file; false when it holds fewer.
bool ReadAt(int fd, BYTE* out, size_t bytes, size_t at) {
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pread(fd, out + done, bytes - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

PixelBytes& PixelBytes::operator=(PixelBytes&& other) noexcept {
    if (this == &other) return *this;
    Release();
    owned_ = std::move(other.owned_);
    map_ = std::exchange(other.map_, nullptr);
    mapLength_ = std::exchange(other.mapLength_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

void PixelBytes::Release() {
    if (map_ != nullptr) munmap(map_, mapLength_);
    owned_.reset();
    map_ = nullptr;
    mapLength_ = 0;
    data_ = nullptr;
    size_ = 0;
}

void PixelBytes::Allocate(size_t n) {
    std::unique_ptr<BYTE[]> bytes(new BYTE[n > 0 ? n : 1]);
    Release();
    owned_ = std::move(bytes);
    data_ = owned_.get();
    size_ = n;
}

void PixelBytes::assign(size_t n, BYTE value) {
    Allocate(n);
    std::memset(data_, value, n);
}

bool PixelBytes::Map(int fd, size_t at, size_t n) {
    Release();
    if (n == 0) return false;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t start = page > 0 ? at / static_cast<size_t>(page) * static_cast<size_t>(page) : 0;
    const size_t length = at - start + n;
    // Read-only and private: the pages are the file's cached ones, filled in
    // at once rather than a fault at a time.
    void* p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(start));
    if (p == MAP_FAILED) return false;
    map_ = p;
    mapLength_ = length;
    data_ = static_cast<BYTE*>(p) + (at - start);
    size_ = n;
    return true;
}

size_t DecodedBytes(const BmpImage& image) {
    // Compressed and 16-bit images decode to 8 and 32 bits a pixel.
    ULONG format = image.format;
    if (format == BMF_4RLE) format = BMF_4BPP;
    if (format == BMF_8RLE) format = BMF_8BPP;
    if (format == BMF_16BPP) format = BMF_32BPP;
    return static_cast<size_t>(GdiRowBytes(image.width, format)) * static_cast<size_t>(image.height);
}

size_t MemoryAvailable() {
    unsigned long long most = ~0ull;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) most = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            most = std::min<unsigned long long>(most, limit.rlim_cur);
    }
    return static_cast<size_t>(std::min<unsigned long long>(most, static_cast<size_t>(-1)));
}

bool ParseBmp(const std::vector<BYTE>& file, BmpImage* image, std::string* error) {
    BmpImage img;
    BitsPlace place;
    if (!ParseHeaders(Reader{file.data(), file.size()}, file.size(), &img, &place, error)) return false;
    try {
        img.bits.Allocate(place.bytes);
        if (place.bytes > 0) std::memcpy(img.bits.data(), file.data() + place.at, place.bytes);
    } catch (const std::bad_alloc&) {
        return Fail(error, "not enough memory for the image");
    }
    *image = std::move(img);
    return true;
}

bool ReadBmp(const std::string& path, BmpImage* image, std::string* error) {
    // Opened without blocking, so that a FIFO with no writer cannot hold the
    // print; what it is gets checked on the open file itself.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot open the file");
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(error, "not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxBmpFileBytes)
        return Fail(error, "file larger than " + std::to_string(kMaxBmpFileBytes >> 20) + " MiB");
    const size_t fileSize = static_cast<size_t>(st.st_size);
    // The headers and palette first, then the pixels into place.
    BYTE first[18];
    const size_t firstBytes = std::min(sizeof first, fileSize);
    if (!ReadAt(fd, first, firstBytes, 0)) return Fail(error, "cannot read the file");
    try {
        std::vector<BYTE> head(HeadBytes(first, firstBytes, fileSize));
        if (!ReadAt(fd, head.data(), head.size(), 0)) return Fail(error, "cannot read the file");
        BmpImage img;
        BitsPlace place;
        if (!ParseHeaders(Reader{head.data(), head.size()}, fileSize, &img, &place, error)) return false;
        if (DecodedBytes(img) > MemoryAvailable())
            return Fail(error, std::to_string(img.width) + " x " + std::to_string(img.height) +
                                   " pixels take more memory than this machine has");
        // The pixels are mapped where the file allows it, else read. A file
        // that shrank since it was measured is refused here: its missing
        // bytes are never read.
        if (img.bits.Map(fd, place.at, place.bytes)) {
            struct stat now {};
            if (fstat(fd, &now) != 0 || static_cast<unsigned long long>(now.st_size) < place.at + place.bytes)
                return Fail(error, "cannot read the file");
        } else {
            img.bits.Allocate(place.bytes);
            if (!ReadAt(fd, img.bits.data(), place.bytes, place.at)) return Fail(error, "cannot read the file");
        }
        *image = std::move(img);
    } catch (const std::bad_alloc&) {
        return Fail(error, "not enough memory for the image");
    }
    return true;
}

namespace {

// One bit field of a 16-bit pixel widened to 8 bits, rounded.
struct Field {
    int shift = 0;
    DWORD most = 0;  // the field's largest value; 0: no bits
    explicit Field(DWORD mask) {
        if (mask == 0) return;
        while ((mask & 1) == 0) mask >>= 1, ++shift;
        most = mask;
    }
    BYTE Of(DWORD pixel) const {
        if (most == 0) return 0;
        return static_cast<BYTE>((((pixel >> shift) & most) * 255 + most / 2) / most);
    }
};

}  // namespace

bool DecodeForDriver(BmpImage* image, BmpCall call, std::string* error) {
    const ULONG format = image->format;
    const bool rle = format == BMF_4RLE || (format == BMF_8RLE && call != BmpCall::BitBlt);
    const bool widen4 = call == BmpCall::Pattern && (format == BMF_4RLE || format == BMF_4BPP);
    if (!rle && !widen4 && format != BMF_16BPP) return true;
    const ULONG to = widen4 || format == BMF_8RLE ? BMF_8BPP : format == BMF_4RLE ? BMF_4BPP : BMF_32BPP;
    const LONG stride = GdiRowBytes(image->width, to);
    const size_t rows = static_cast<size_t>(image->height);
    PixelBytes bits;
    try {
        bits.assign(static_cast<size_t>(stride) * rows, 0);
        if (format == BMF_4RLE && widen4) {
            // Decoded to 4 bits first, then widened below.
            const LONG four = GdiRowBytes(image->width, BMF_4BPP);
            PixelBytes packed(static_cast<size_t>(four) * rows, 0);
            GdiDecodeRle(image->bits.data(), image->bits.size(), image->width, image->height, true, four,
                         packed.data());
            image->bits = std::move(packed);
            image->stride = four;
        }
    } catch (const std::bad_alloc&) {
        return Fail(error, "not enough memory for the image");
    }
    if (widen4) {
        const size_t from = static_cast<size_t>(image->stride);
        for (size_t y = 0; y < rows; ++y) {
            const BYTE* in = image->bits.data() + from * y;
            BYTE* out = bits.data() + static_cast<size_t>(stride) * y;
            for (LONG x = 0; x < image->width; ++x) out[x] = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
        }
    } else if (rle) {
        GdiDecodeRle(image->bits.data(), image->bits.size(), image->width, image->height, format == BMF_4RLE, stride,
                     bits.data());
    } else {
        const Field red(image->masks[0]), green(image->masks[1]), blue(image->masks[2]);
        const size_t from = static_cast<size_t>(image->stride);
        for (size_t y = 0; y < rows; ++y) {
            const BYTE* in = image->bits.data() + from * y;
            BYTE* out = bits.data() + static_cast<size_t>(stride) * y;
            for (LONG x = 0; x < image->width; ++x, in += 2, out += 4) {
                const DWORD v = in[0] | (in[1] << 8);
                out[0] = blue.Of(v), out[1] = green.Of(v), out[2] = red.Of(v);
            }
        }
    }
    image->format = to;
    image->stride = stride;
    image->bits = std::move(bits);
    return true;
}

BmpSurface MakeSurface(BmpImage& image) {
    BmpSurface s;
    s.so = GdiBitmapSurface(image.bits.empty() ? nullptr : image.bits.data(), static_cast<ULONG>(image.bits.size()),
                            image.width, image.height, image.stride, image.format, image.topDown);
    // Direct colours are stored blue first: not the driver's red-first
    // order, so the translation is not trivial.
    s.xlate.flXlate = image.palette.empty() ? 0 : XO_TABLE;
    s.xlate.cEntries = static_cast<ULONG>(image.palette.size());
    s.xlate.pulXlate = image.palette.empty() ? nullptr : image.palette.data();
    return s;
}

}  // namespace vn::host
