// Decoders of PCL TrueType font headers and character blocks.
#include "support/pcl_fonts.h"

namespace vn::test {
namespace {

// Reads big-endian bytes from at; the caller must have checked that they lie in s. The cast to
// BYTE keeps a byte above 127 from sign-extending: 01 F4 gives 1 * 256 + 244 = 500.
unsigned Be(const std::string& s, size_t at, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<BYTE>(s[at + i]);
    return v;
}

}  // namespace

// The first match wins when an id occurs twice. The pointer leads into segments, so it lasts only
// while the header and its list stay unchanged.
const std::vector<BYTE>* PclFontHeader::Segment(const std::string& id) const {
    for (const auto& s : segments)
        if (s.first == id) return &s.second;
    return nullptr;
}

// An early return leaves the fields read up to there filled in, with error saying what stopped it.
// A wrong checksum is not an error: it only leaves checksumOk false.
PclFontHeader DecodeFontHeader(const std::string& d) {
    PclFontHeader h;
    if (d.size() < 4) {
        h.error = "no descriptor";
        return h;
    }
    h.descriptorSize = static_cast<int>(Be(d, 0, 2));
    h.format = static_cast<BYTE>(d[2]);
    if (h.descriptorSize < 4 || static_cast<size_t>(h.descriptorSize) > d.size()) {
        h.error = "descriptor size past the data";
        return h;
    }
    h.descriptor.assign(d.begin(), d.begin() + h.descriptorSize);
    const int sizeBytes = h.format == 16 ? 4 : 2;
    size_t at = static_cast<size_t>(h.descriptorSize);
    for (;;) {
        // The null segment has a header too, so data that runs out here has no proper end.
        if (at + 2 + sizeBytes > d.size()) {
            h.error = "segment header past the data";
            return h;
        }
        const std::string id = d.substr(at, 2);
        const size_t size = Be(d, at + 2, sizeBytes);
        at += 2 + sizeBytes;
        // Comparing with what is left avoids the sum at + size, which could wrap for a 4-byte size
        // where size_t has 32 bits.
        if (size > d.size() - at) {
            h.error = "segment " + id + " past the data";
            return h;
        }
        h.segments.emplace_back(id, std::vector<BYTE>(d.begin() + at, d.begin() + at + size));
        at += size;
        if (id == "\xff\xff") break;
    }
    if (d.size() - at != 2) {
        h.error = "not a reserved byte and a checksum after the null segment";
        return h;
    }
    unsigned sum = 0;
    // The sum takes in the checksum byte itself, which has to bring the total to a multiple of
    // 256: if the bytes before it add up to 1000, it is 24.
    for (size_t i = 64; i < d.size(); ++i) sum += static_cast<BYTE>(d[i]);
    h.checksumOk = d[at] == 0 && sum % 256 == 0;
    return h;
}

PclGlyphBlock DecodeGlyphBlock(const std::string& d) {
    PclGlyphBlock g;
    if (d.size() < 10) {
        g.error = "shorter than a descriptor and checksum";
        return g;
    }
    g.format = static_cast<BYTE>(d[0]);
    g.continuation = static_cast<BYTE>(d[1]);
    g.descriptorSize = static_cast<BYTE>(d[2]);
    g.charClass = static_cast<BYTE>(d[3]);
    g.dataSize = static_cast<int>(Be(d, 4, 2));
    g.glyph = static_cast<int>(Be(d, 6, 2));
    // The size field counts itself, the glyph id and the glyph data, but not the four bytes before
    // it or the two at the end: 10 data bytes give 14 in a block of 20.
    if (g.dataSize < 4 || static_cast<size_t>(g.dataSize) + 6 != d.size()) {
        g.error = "data size disagrees with the block";
        return g;
    }
    g.data.assign(d.begin() + 8, d.end() - 2);
    unsigned sum = 0;
    // Unlike the font header's sum, this one starts at the size field.
    for (size_t i = 4; i < d.size(); ++i) sum += static_cast<BYTE>(d[i]);
    g.checksumOk = d[d.size() - 2] == 0 && sum % 256 == 0;
    return g;
}

PclBitmapHeader DecodeBitmapHeader(const std::string& d) {
    PclBitmapHeader h;
    if (d.size() < 64) {
        h.error = "shorter than a bitmap descriptor";
        return h;
    }
    h.size = static_cast<int>(Be(d, 0, 2));
    h.format = static_cast<BYTE>(d[2]);
    h.fontType = static_cast<BYTE>(d[3]);
    const size_t expected = h.format == 0 ? 64 : (h.format == 20 ? 68 : 0);
    if (expected == 0) {
        h.error = "format " + std::to_string(h.format) + " is not a bitmap format";
        return h;
    }
    if (static_cast<size_t>(h.size) != expected || d.size() != expected) {
        h.error = "descriptor size disagrees with the format or the data";
        return h;
    }
    // The cast to SHORT brings back the sign, as Be() gives 0 to 65535 for two bytes: FF FE
    // becomes -2.
    const auto s16 = [&](size_t at) { return static_cast<int>(static_cast<SHORT>(Be(d, at, 2))); };
    h.baseline = s16(6);
    h.cellWidth = s16(8);
    h.cellHeight = s16(10);
    h.spacing = static_cast<BYTE>(d[13]);
    h.symbolSet = static_cast<int>(Be(d, 14, 2));
    h.pitch = static_cast<int>(Be(d, 16, 2));
    h.height = static_cast<int>(Be(d, 18, 2));
    h.name = d.substr(48, 16);
    h.name.resize(h.name.find('\0') == std::string::npos ? 16 : h.name.find('\0'));
    if (h.format == 20) {
        h.xResolution = static_cast<int>(Be(d, 64, 2));
        h.yResolution = static_cast<int>(Be(d, 66, 2));
    }
    return h;
}

PclBitmapChar DecodeBitmapChar(const std::vector<std::string>& blocks) {
    PclBitmapChar c;
    if (blocks.empty() || blocks[0].size() < 16) {
        c.error = "no character descriptor";
        return c;
    }
    const std::string& d = blocks[0];
    if (d[0] != 4 || d[1] != 0 || d[2] != 14 || d[3] != 1) {
        c.error = "not a first bitmap block (format 4, class 1, 14-byte descriptor)";
        return c;
    }
    const auto s16 = [&](size_t at) { return static_cast<int>(static_cast<SHORT>(Be(d, at, 2))); };
    c.left = s16(6);
    c.top = s16(8);
    c.width = static_cast<int>(Be(d, 10, 2));
    c.height = static_cast<int>(Be(d, 12, 2));
    c.deltaX = s16(14);
    c.rows.assign(d.begin() + 16, d.end());
    // Continuation blocks carry two header bytes, then row bytes that go on where the block before
    // stopped, so a row may span two blocks.
    for (size_t i = 1; i < blocks.size(); ++i) {
        const std::string& b = blocks[i];
        if (b.size() < 2 || b[0] != 4 || b[1] != 1) {
            c.error = "block " + std::to_string(i) + " is not a continuation";
            return c;
        }
        c.rows.insert(c.rows.end(), b.begin() + 2, b.end());
    }
    c.blocks = blocks.size();
    // Rows are padded to whole bytes: 10 dots take 2 bytes, so 5 such rows need 10.
    const size_t expected = static_cast<size_t>(c.height) * ((static_cast<size_t>(c.width) + 7) / 8);
    if (c.width <= 0 || c.height <= 0 || c.rows.size() != expected) c.error = "rows disagree with the size";
    return c;
}

}  // namespace vn::test
