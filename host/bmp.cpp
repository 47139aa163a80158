// The BMP reader: every field is read through bounds checks, and an image
// is taken only when all its bits lie inside the file.
#include "host/bmp.h"

#include <fstream>
#include <iterator>

namespace vn::host {
namespace {

struct Reader {
    const std::vector<BYTE>& b;
    bool Has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
    DWORD U32(size_t at) const {
        return b[at] | (b[at + 1] << 8) | (static_cast<DWORD>(b[at + 2]) << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
    }
    WORD U16(size_t at) const { return static_cast<WORD>(b[at] | (b[at + 1] << 8)); }
};

bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

}  // namespace

bool ParseBmp(const std::vector<BYTE>& file, BmpImage* image, std::string* error) {
    const Reader r{file};
    if (!r.Has(0, 14 + 12) || file[0] != 'B' || file[1] != 'M') return Fail(error, "not a BMP file");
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
    if (bitCount <= 8) {
        const DWORD most = 1u << bitCount;
        if (colorsUsed == 0) colorsUsed = most;
        if (colorsUsed > most) return Fail(error, "BMP palette too large");
        const size_t at = 14 + static_cast<size_t>(headerSize);
        if (!r.Has(at, 4 * static_cast<size_t>(colorsUsed))) return Fail(error, "BMP palette outside the file");
        for (DWORD i = 0; i < colorsUsed; ++i) {
            const size_t p = at + 4 * static_cast<size_t>(i);
            img.palette.push_back(file[p + 2] | (file[p + 1] << 8) | (static_cast<ULONG>(file[p]) << 16));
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
    if (!r.Has(offBits, bytes)) return Fail(error, "BMP bits outside the file");
    img.bits.assign(file.begin() + offBits, file.begin() + offBits + static_cast<ptrdiff_t>(bytes));
    *image = std::move(img);
    return true;
}

bool ReadBmp(const std::string& path, BmpImage* image, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot open the file");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > (static_cast<std::streamoff>(1) << 30)) return Fail(error, "file too large");
    in.seekg(0);
    std::vector<BYTE> file(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(file.data()), size)) return Fail(error, "cannot read the file");
    return ParseBmp(file, image, error);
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
