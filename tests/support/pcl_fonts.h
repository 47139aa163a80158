// Decoders of PCL soft-font data for tests: a TrueType font header (format
// 15 or 16: the descriptor, its segments and the closing checksum) and a
// TrueType character block, with every size checked against the bytes.
// Written from the font format, independently of the driver's builders, so
// that tests read back what was sent without restating the code.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vnplat/types.h"

namespace vn::test {

struct PclFontHeader {
    int descriptorSize = 0;
    int format = 0;  // 15, or 16 with 4-byte segment sizes
    std::vector<BYTE> descriptor;                   // descriptorSize bytes
    std::vector<std::pair<std::string, std::vector<BYTE>>> segments;  // in order, "\xff\xff" the null one
    bool checksumOk = false;  // bytes from 64 to the end sum to a multiple of 256
    std::string error;        // empty when well formed
    const std::vector<BYTE>* Segment(const std::string& id) const;
    // Big-endian fields of the descriptor.
    int U8(size_t at) const { return at < descriptor.size() ? descriptor[at] : -1; }
    int S8(size_t at) const { return at < descriptor.size() ? static_cast<signed char>(descriptor[at]) : -1; }
    int U16(size_t at) const { return at + 1 < descriptor.size() ? (descriptor[at] << 8) | descriptor[at + 1] : -1; }
};
PclFontHeader DecodeFontHeader(const std::string& data);

struct PclGlyphBlock {
    int format = 0, continuation = -1, descriptorSize = 0, charClass = 0;
    int dataSize = 0;  // the descriptor's field: glyph data + 4
    int glyph = -1;
    std::vector<BYTE> data;
    bool checksumOk = false;
    std::string error;
};
PclGlyphBlock DecodeGlyphBlock(const std::string& data);

// A bitmap soft font's header: format 0 (64 bytes) or format 20 (68 bytes,
// ending in the x and y resolutions).
struct PclBitmapHeader {
    int size = 0, format = -1, fontType = 0;
    int baseline = 0, cellWidth = 0, cellHeight = 0, spacing = 0, symbolSet = 0, pitch = 0, height = 0;
    std::string name;  // the 16-byte name field without its padding
    int xResolution = -1, yResolution = -1;  // format 20 only
    std::string error;
};
PclBitmapHeader DecodeBitmapHeader(const std::string& data);

// A bitmap character: its first block (format 4, class 1, a 14-byte
// descriptor) and its continuation blocks, joined; the rows must fill
// exactly height x (width + 7) / 8 bytes.
struct PclBitmapChar {
    int left = 0, top = 0, width = 0, height = 0, deltaX = 0;  // deltaX in quarter dots
    std::vector<BYTE> rows;
    size_t blocks = 0;
    std::string error;
};
PclBitmapChar DecodeBitmapChar(const std::vector<std::string>& blocks);

}  // namespace vn::test
