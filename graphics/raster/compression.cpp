#include "graphics/raster/compression.h"

#include <cstdint>
#include <cstring>

#include "graphics/pcl/writers.h"

namespace {

// Index of the first byte at or after i where row and seed differ, or n.
// Compares eight bytes at a time: rows are mostly equal to their seed.
inline size_t SkipEqual(const BYTE* seed, const BYTE* row, size_t i, size_t n) {
    while (i + 8 <= n) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, row + i, 8);
        std::memcpy(&b, seed + i, 8);
        if (a != b) break;
        i += 8;
    }
    while (i < n && row[i] == seed[i]) ++i;
    return i;
}

}  // namespace

LONG DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, LONG length) {
    // An empty row equals its seed; nothing is read or written.
    if (length <= 0) return 0;
    if (out == nullptr || seed == nullptr || row == nullptr) return length;  // no gain
    const size_t n = static_cast<size_t>(length);
    // The encoded data must stay at most n - 2 bytes long, else it saves
    // nothing over the row itself.
    const int64_t maxLength = static_cast<int64_t>(length) - 2;

    size_t pos = 0;
    size_t prevEnd = 0;  // end of the previous replacement
    size_t i = 0;
    for (;;) {
        i = SkipEqual(seed, row, i, n);
        if (i == n) break;
        const size_t start = i;
        while (i < n && row[i] != seed[i]) ++i;
        size_t runLength = i - start;
        const BYTE* data = row + start;
        size_t offset = start - prevEnd;
        while (runLength != 0) {
            const size_t count = runLength < 8 ? runLength : 8;
            // Offsets of 31 or more continue in extra bytes: 255 while the
            // rest is 255 or more, then the rest.
            const size_t extra = offset < 31 ? 0 : (offset - 31) / 255 + 1;
            if (static_cast<int64_t>(pos + 1 + extra + count) > maxLength) return length;
            out[pos++] = static_cast<BYTE>(((count - 1) << 5) | (offset < 31 ? offset : 31));
            if (offset >= 31) {
                size_t rest = offset - 31;
                while (rest >= 255) {
                    out[pos++] = 255;
                    rest -= 255;
                }
                out[pos++] = static_cast<BYTE>(rest);
            }
            std::memcpy(out + pos, data, count);
            pos += count;
            data += count;
            runLength -= count;
            offset = 0;  // later commands of a run carry no offset
        }
        prevEnd = i;
    }
    return static_cast<LONG>(pos);
}

namespace {

// PackBits writer with the give-up rule: a block that would bring the
// output to n bytes or more stops the encoding.
class PackBitsOut {
public:
    PackBitsOut(BYTE* out, size_t n) : out_(out), n_(n) {}

    // Literal blocks of at most 128 bytes, control byte count - 1.
    bool Literal(const BYTE* src, size_t count) {
        while (count != 0) {
            const size_t c = count < 128 ? count : 128;
            if (total_ + 1 + c >= n_) return false;
            out_[total_++] = static_cast<BYTE>(c - 1);
            std::memcpy(out_ + total_, src, c);
            total_ += c;
            src += c;
            count -= c;
        }
        return true;
    }

    // Repeat blocks for a run of run >= 2 bytes: control 1 - k as a signed
    // byte (k = 128 gives 0x81). Returns false on give-up; leaves in
    // *leftOver whether one byte remained (a run of 128 k + 1).
    bool Repeat(BYTE value, size_t run, bool* leftOver) {
        while (run >= 128) {
            if (!Block(0x81, value)) return false;
            run -= 128;
        }
        if (run >= 2) {
            if (!Block(static_cast<BYTE>(1 - static_cast<int>(run)), value)) return false;
            run = 0;
        }
        *leftOver = run == 1;
        return true;
    }

    size_t Total() const { return total_; }

private:
    bool Block(BYTE control, BYTE value) {
        if (total_ + 2 >= n_) return false;
        out_[total_++] = control;
        out_[total_++] = value;
        return true;
    }

    BYTE* out_;
    size_t n_;
    size_t total_ = 0;
};

}  // namespace

LONG TIFFComp(BYTE* out, const BYTE* p, LONG length) {
    if (length <= 0) return 0;
    if (out == nullptr || p == nullptr) return length;  // no gain
    if (length == 1) {
        out[0] = 0;
        out[1] = p[0];
        return 2;
    }
    const size_t n = static_cast<size_t>(length);
    PackBitsOut w(out, n);

    // run: length of the current run of equal bytes (0 when none);
    // pend: pending literal bytes, the last pend bytes seen, which include
    // the first byte of the current run. A repeat starts at three equal
    // bytes; a pair stays in the literal.
    size_t run;
    size_t pend;
    if (p[1] == p[0]) {
        run = 2;
        pend = 1;
    } else {
        run = 0;
        pend = 2;
    }
    BYTE prev = p[1];
    for (size_t i = 2; i < n; ++i) {
        const BYTE b = p[i];
        if (b == prev) {
            run = run == 0 ? 2 : run + 1;
            if (run == 3) {
                // The run covers i - 2 .. i; the literal bytes before it end at i - 2.
                if (pend > 1 && !w.Literal(p + (i - 1 - pend), pend - 1)) return length;
                pend = 0;
            }
        } else {
            ++pend;
            if (run == 2) {
                ++pend;
                run = 0;
            } else if (run > 2) {
                bool leftOver = false;
                if (!w.Repeat(prev, run, &leftOver)) return length;
                if (leftOver) ++pend;
                run = 0;
            }
            prev = b;
        }
    }
    if (run == 2) {
        ++pend;
        run = 0;
    }
    if (pend != 0 && !w.Literal(p + (n - pend), pend)) return length;
    if (run > 2) {
        bool leftOver = false;
        if (!w.Repeat(prev, run, &leftOver)) return length;
        if (leftOver && !w.Literal(p + (n - 1), 1)) return length;
    }
    return static_cast<LONG>(w.Total());
}

LONG SetPCLRastComp(OutputSink* sink, BYTE method) {
    if (sink->gs.compression == method) return 0;
    WriteCompressionMode(sink, method);
    sink->gs.compression = method;
    return 1;
}

LONG PDLWriteCompressedScan(OutputSink* sink, const BYTE* row, BYTE* seed, LONG length,
                            LONG /*planeFlag*/) {
    if (sink == nullptr || length < 0) return FALSE;
    const CompressionBuffers& cb = sink->comp;
    // The encoders write into the sink's buffers, made for cb.rowBytes.
    if (cb.packBits == nullptr || cb.deltaRow == nullptr ||
        static_cast<DWORD>(length) > cb.rowBytes)
        return FALSE;
    if (length > 0 && (row == nullptr || seed == nullptr)) return FALSE;

    const LONG n = length;
    const LONG d = DeltaRowComp(cb.deltaRow, seed, row, n);
    const LONG t = d != 0 ? TIFFComp(cb.packBits, row, n) : n;

    BYTE method;
    const BYTE* data;
    LONG count;
    if (t >= n && d >= n) {
        method = RASTER_COMP_NONE;
        data = row;
        count = n;
    } else if (t < d) {
        method = RASTER_COMP_PACKBITS;
        data = cb.packBits;
        count = t;
    } else {
        method = RASTER_COMP_DELTA_ROW;
        data = cb.deltaRow;
        count = d;
    }

    // A new method opens "\x1b*b%dm" and the count completes the same escape
    // sequence ("\x1b*b2m17W"); otherwise the transfer command stands alone.
    LONG result;
    if (SetPCLRastComp(sink, method))
        result = WriteAppendedCompressionData(sink, count, 'W');
    else
        result = WriteRasterTemplate(sink, count, 'W');
    WriteRowData(sink, data, count);

    if (n > 0 && seed != row) std::memmove(seed, row, static_cast<size_t>(n));
    sink->gs.validBits |= GSV_RASTER;
    return result;
}

LONG PDLWriteRasterScan(OutputSink* sink, const BYTE* row, LONG length, BOOL /*newSourceRow*/,
                        LONG /*bitsPerPixel*/) {
    if (sink == nullptr) return FALSE;
    return PDLWriteCompressedScan(sink, row, sink->comp.seed, length, 0);
}
