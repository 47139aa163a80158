// Devmodes made byte by byte for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/devmode.h"

namespace dmtest {

using Bytes = std::vector<uint8_t>;

// All the Put and Get helpers index with at(), so a wrong offset throws instead of touching memory
// outside the buffer.
inline void Put8(Bytes& b, size_t at, uint8_t v) { b.at(at) = v; }
// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
    return v;
}
// Writes no terminator: a short text relies on the buffer being zeroed, and one of maxChars or
// more fills the field completely.
inline void PutWide(Bytes& b, size_t at, const std::u16string& s, size_t maxChars) {
    for (size_t i = 0; i < s.size() && i < maxChars; ++i) Put16(b, at + 2 * i, s[i]);
}

constexpr const char* kModel = "VNO Colour 9000";

// A valid driver devmode written by raw offsets: total 484 + custom bytes.
inline Bytes MakeDriverDevmode(const char* model = kModel, size_t custom = 0,
                               const std::u16string& printer = u"Office Laser") {
    Bytes b(484 + custom, 0);
    PutWide(b, 0, printer, 32);
    Put16(b, 64, 0x401);
    Put16(b, 66, 0x50D);
    Put16(b, 68, 220);
    // The private part is 484 - 220 = 264 bytes, and custom data counts as extra too: 24 custom
    // bytes give 288, for a total of 508.
    Put16(b, 70, static_cast<uint16_t>(264 + custom));
    Put32(b, 72, 0x4901);
    Put16(b, 76, 1);
    Put16(b, 86, 1);
    Put16(b, 92, 2);
    // The private size word stays 484 however much custom data follows.
    Put16(b, 220, 484);
    // A model name of 32 bytes or more fills the field without a terminator.
    std::memcpy(&b[240], model, std::min<size_t>(std::strlen(model), 32));
    Put16(b, 310, 0x1010);
    Put8(b, 376, 7);
    Put8(b, 377, 0);
    Put16(b, 378, 60);
    return b;
}

// The casts give views into the vector's own storage, so they must not be used after it is
// resized.
inline const DEVMODEW* Pub(const Bytes& b) { return reinterpret_cast<const DEVMODEW*>(b.data()); }
inline DEVMODEW* Pub(Bytes& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }
inline DRIVERDEVMODE* Drv(Bytes& b) { return reinterpret_cast<DRIVERDEVMODE*>(b.data()); }

}  // namespace dmtest
