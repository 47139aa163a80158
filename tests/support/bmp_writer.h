// BMP files for test fixtures: a 24- or 32-bit image from a colour function,
// an indexed one from a colour table and an index function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vn::test {

// A BMP file of 24 or 32 bits a pixel; pixel(x, y), y from the top, gives a
// 0x00BBGGRR colour. Rows are stored bottom-up as most files hold them, or
// top-down with a negative height.
inline std::string MakeBmp(int bits, int w, int h, bool topDown, const std::function<uint32_t(int, int)>& pixel) {
    auto put = [](std::string& s, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    const int stride = ((w * bits + 31) / 32) * 4;
    std::string s = "BM";
    put(s, static_cast<uint32_t>(54 + stride * h), 4);
    put(s, 0, 4);
    put(s, 54, 4);
    put(s, 40, 4);
    put(s, static_cast<uint32_t>(w), 4);
    put(s, static_cast<uint32_t>(topDown ? -h : h), 4);
    put(s, 1, 2);
    put(s, static_cast<uint32_t>(bits), 2);
    put(s, 0, 4);
    put(s, static_cast<uint32_t>(stride * h), 4);
    put(s, 2835, 4);
    put(s, 2835, 4);
    put(s, 0, 4);  // colours used
    put(s, 0, 4);  // important colours
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? row : h - 1 - row;
        std::string line;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);
            line += static_cast<char>((c >> 16) & 0xFF);  // blue first
            line += static_cast<char>((c >> 8) & 0xFF);
            line += static_cast<char>(c & 0xFF);
            if (bits == 32) line += '\0';
        }
        line.resize(static_cast<size_t>(stride), '\0');
        s += line;
    }
    return s;
}

// A 24-bit image stored bottom-up.
inline std::string MakeBmp24(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    return MakeBmp(24, w, h, false, pixel);
}

// An indexed BMP file of 1, 4 or 8 bits a pixel with the colour table
// `colours` (0x00BBGGRR); index(x, y), y from the top, gives each pixel's
// entry. With rle (8 bits only) the rows go RLE8-encoded, one run a pixel.
inline std::string MakeIndexedBmp(int bits, int w, int h, const std::vector<uint32_t>& colours,
                                  const std::function<int(int, int)>& index, bool rle = false) {
    auto put = [](std::string& s, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    std::string data;
    const int stride = ((w * bits + 31) / 32) * 4;
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;
        if (rle) {
            for (int x = 0; x < w; ++x) data += '\1', data += static_cast<char>(index(x, y));
            data += std::string("\0\0", 2);
            continue;
        }
        std::string line(static_cast<size_t>(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const int bit = x * bits;
            line[static_cast<size_t>(bit / 8)] =
                static_cast<char>(line[static_cast<size_t>(bit / 8)] | (index(x, y) << (8 - bits - bit % 8)));
        }
        data += line;
    }
    if (rle) data += std::string("\0\1", 2);
    const uint32_t offset = 54 + 4 * static_cast<uint32_t>(colours.size());
    std::string s = "BM";
    put(s, offset + static_cast<uint32_t>(data.size()), 4);
    put(s, 0, 4);
    put(s, offset, 4);
    put(s, 40, 4);
    put(s, static_cast<uint32_t>(w), 4);
    put(s, static_cast<uint32_t>(h), 4);
    put(s, 1, 2);
    put(s, static_cast<uint32_t>(bits), 2);
    put(s, rle ? 1 : 0, 4);
    put(s, static_cast<uint32_t>(data.size()), 4);
    put(s, 2835, 4);
    put(s, 2835, 4);
    put(s, static_cast<uint32_t>(colours.size()), 4);
    put(s, 0, 4);
    for (uint32_t c : colours) put(s, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF), 4);
    return s + data;
}

}  // namespace vn::test
