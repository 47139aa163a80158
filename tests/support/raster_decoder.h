// A reader of PCL raster row streams for tests, written from the PCL format
// and independent of the driver's encoders: it parses "ESC * b" sequences
// with their combined parameters ("\x1b*b2m17W"), keeps the compression
// method and the seed row, and rebuilds each transferred row from methods 0
// (unencoded), 2 (PackBits) and 3 (delta row). Malformed input is reported,
// never read past.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vn::test {

using Row = std::vector<uint8_t>;

// Method 2: literal blocks (control 0-127, control + 1 bytes follow) and
// repeat blocks (control 129-255, the next byte 257 - control times);
// control 128 is a no-op. Bytes beyond width are an error; a short row is
// padded with zeros.
inline bool DecodePackBits(const uint8_t* p, size_t n, size_t width, Row* out) {
    out->assign(width, 0);
    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i++];
        if (c < 128) {
            const size_t count = size_t(c) + 1;
            if (i + count > n || o + count > width) return false;
            for (size_t k = 0; k < count; ++k) (*out)[o++] = p[i++];
        } else if (c > 128) {
            const size_t count = 257 - size_t(c);
            if (i >= n || o + count > width) return false;
            const uint8_t v = p[i++];
            for (size_t k = 0; k < count; ++k) (*out)[o++] = v;
        }
    }
    return true;
}

// Method 3: command bytes with (count - 1) in the top 3 bits and an offset
// in the low 5; an offset field of 31 continues in the following bytes,
// each added, while they are 255. The offset counts from the end of the
// previous replacement. Unreplaced bytes keep the seed's value.
inline bool DecodeDeltaRow(const uint8_t* p, size_t n, const Row& seed, Row* out) {
    *out = seed;
    size_t pos = 0;
    size_t i = 0;
    while (i < n) {
        const uint8_t cmd = p[i++];
        const size_t count = size_t(cmd >> 5) + 1;
        size_t offset = cmd & 31;
        if (offset == 31) {
            uint8_t b;
            do {
                if (i >= n) return false;
                b = p[i++];
                offset += b;
            } while (b == 255);
        }
        pos += offset;
        if (i + count > n || pos + count > out->size()) return false;
        for (size_t k = 0; k < count; ++k) (*out)[pos++] = p[i++];
    }
    return true;
}

struct RasterStream {
    std::vector<Row> rows;
    std::vector<int> methods;        // the method of each row
    std::vector<size_t> dataLengths; // the transferred byte count of each row
    int methodCommands = 0;          // "m" parameters seen
    int redundantMethodCommands = 0; // "m" parameters that repeat the current method
    std::string error;
};

// Parses a stream made only of "ESC * b" sequences of rows width bytes wide,
// starting with a zero seed row and an unknown method.
inline RasterStream DecodeRasterStream(const std::string& s, size_t width) {
    RasterStream r;
    Row seed(width, 0);
    int method = -1;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    auto fail = [&](const std::string& what) {
        r.error = what + " at byte " + std::to_string(i);
        return r;
    };
    while (i < n) {
        if (i + 3 > n || p[i] != 0x1b || p[i + 1] != '*' || p[i + 2] != 'b') return fail("no ESC*b");
        i += 3;
        for (;;) {
            int64_t value = 0;
            bool digits = false;
            while (i < n && p[i] >= '0' && p[i] <= '9') {
                value = value * 10 + (p[i] - '0');
                if (value > (int64_t(1) << 40)) return fail("value too large");
                digits = true;
                ++i;
            }
            if (i >= n) return fail("unterminated sequence");
            if (!digits) return fail("parameter without value");
            const uint8_t c = p[i++];
            if (c == 'm') {
                ++r.methodCommands;
                if (value == method) ++r.redundantMethodCommands;
                method = int(value);
                continue;
            }
            if (c != 'W') return fail(std::string("unexpected parameter ") + char(c));
            const size_t count = size_t(value);
            if (count > n - i) return fail("short row data");
            Row row;
            bool ok = false;
            if (method == 0) {
                ok = count <= width;
                if (ok) {
                    row.assign(width, 0);
                    for (size_t k = 0; k < count; ++k) row[k] = p[i + k];
                }
            } else if (method == 2) {
                ok = DecodePackBits(p + i, count, width, &row);
            } else if (method == 3) {
                ok = DecodeDeltaRow(p + i, count, seed, &row);
            } else {
                return fail("row without a known method");
            }
            if (!ok) return fail("bad row data for method " + std::to_string(method));
            i += count;
            r.rows.push_back(row);
            r.methods.push_back(method);
            r.dataLengths.push_back(count);
            seed = row;
            break;
        }
    }
    return r;
}

}  // namespace vn::test
