// Decoders of PCL TrueType font headers and character blocks.
#include "support/pcl_fonts.h"

namespace vn::test {
namespace {

unsigned Be(const std::string& s, size_t at, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<BYTE>(s[at + i]);
    return v;
}

}  // namespace

const std::vector<BYTE>* PclFontHeader::Segment(const std::string& id) const {
    for (const auto& s : segments)
        if (s.first == id) return &s.second;
    return nullptr;
}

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
        if (at + 2 + sizeBytes > d.size()) {
            h.error = "segment header past the data";
            return h;
        }
        const std::string id = d.substr(at, 2);
        const size_t size = Be(d, at + 2, sizeBytes);
        at += 2 + sizeBytes;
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
    if (g.dataSize < 4 || static_cast<size_t>(g.dataSize) + 6 != d.size()) {
        g.error = "data size disagrees with the block";
        return g;
    }
    g.data.assign(d.begin() + 8, d.end() - 2);
    unsigned sum = 0;
    for (size_t i = 4; i < d.size(); ++i) sum += static_cast<BYTE>(d[i]);
    g.checksumOk = d[d.size() - 2] == 0 && sum % 256 == 0;
    return g;
}

}  // namespace vn::test
