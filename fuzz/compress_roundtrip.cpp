// Arbitrary rows through the raster row compressor: the stream it writes,
// read back by a decoder written from the PCL format, must give every row
// exactly, never repeat the current method and never send more data than
// the row itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/pcl/output.h"
#include "graphics/raster/compression.h"
#include "tests/support/raster_decoder.h"
#include "tests/output/test_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A 16-bit word: the row length (up to 4095) and in bit 15 a sink
    // without output buffer; then per row a mode byte and the row's bytes,
    // taken as they are or XORed onto the previous row so that rows close
    // to their seed occur.
    if (size < 2) return 0;
    const size_t word = size_t(data[0]) | size_t(data[1]) << 8;
    const size_t n = word & 0x0FFF;
    data += 2;
    size -= 2;

    vn::test::TestSink sink((word & 0x8000) == 0);
    if (!PDL_InitCompBuffers(&sink, DWORD(n))) return 0;
    std::vector<vn::test::Row> rows;
    vn::test::Row prev(n, 0);
    while (size > 0 && rows.size() < 64) {
        const uint8_t mode = data[0];
        ++data;
        --size;
        const size_t take = size < n ? size : n;
        vn::test::Row row = (mode & 1) ? prev : vn::test::Row(n, 0);
        for (size_t i = 0; i < take; ++i) row[i] = (mode & 1) ? uint8_t(row[i] ^ data[i]) : data[i];
        data += take;
        size -= take;
        if (!PDLWriteRasterScan(&sink, row.data(), LONG(n), TRUE, 1)) std::abort();
        rows.push_back(row);
        prev = row;
    }
    const vn::test::RasterStream s = vn::test::DecodeRasterStream(sink.Bytes(), n);
    if (!s.error.empty() || s.rows != rows || s.redundantMethodCommands != 0) std::abort();
    for (size_t length : s.dataLengths)
        if (length > n) std::abort();
    PDL_FreeCompBuffers(&sink);
    return 0;
}
