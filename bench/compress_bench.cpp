// Raster row compression of a 600-dpi Letter page (5100 x 6600 pixels):
// 1-bit rows of 638 bytes as the halftone renderers produce them, and 24-bit
// rows of 15300 bytes as the colour stretchers send them. Reports the input
// bytes compressed per second and the output size, and beside them the rate
// of a plain memcpy of the same rows ("copy_bytes_per_second") and how many
// times longer compression takes ("x_copy"). Each iteration times one
// compressed page and one copied page in turn, so that both figures see the
// same machine load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/pcl/output.h"
#include "graphics/raster/compression.h"

namespace {

// Counts what the compressor writes and drops it.
class CountingSink : public OutputSink {
public:
    CountingSink() { commandBuffer = command_; }
    ~CountingSink() { PDL_FreeCompBuffers(this); }
    BOOL Write(const void*, LONG length) override {
        if (length > 0) bytes += static_cast<size_t>(length);
        return TRUE;
    }
    size_t bytes = 0;

private:
    char command_[COMMAND_BUFFER_SIZE];
};

constexpr int kPageRows = 6600;
constexpr int kPixels = 5100;

// A page as a list of rows drawn from a pool of distinct rows: white
// margins and gaps (the same blank row repeated), text lines (sparse marks
// that change from row to row), and a picture band (dense, varying rows).
struct Page {
    size_t rowBytes = 0;
    std::vector<std::vector<BYTE>> pool;
    std::vector<const BYTE*> rows;
};

Page MakePage(size_t rowBytes, bool color) {
    Page page;
    page.rowBytes = rowBytes;
    std::mt19937 rng(600);
    const BYTE white = color ? 0xFF : 0x00;
    page.pool.emplace_back(rowBytes, white);  // blank row
    auto textRow = [&] {
        std::vector<BYTE> r(rowBytes, white);
        // Glyph strokes: short clusters across the line.
        for (size_t at = 300 * rowBytes / 5100; at + 40 < rowBytes; at += 20 + rng() % 60)
            for (size_t k = 0; k < 3 + rng() % 8; ++k) r[at + k] = color ? BYTE(rng() % 64) : BYTE(rng());
        return r;
    };
    auto pictureRow = [&](int y) {
        std::vector<BYTE> r(rowBytes);
        for (size_t i = 0; i < rowBytes; ++i) r[i] = BYTE((i / 3 + y) / 4 + rng() % 3);
        return r;
    };
    for (int i = 0; i < 256; ++i) page.pool.push_back(textRow());
    for (int i = 0; i < 256; ++i) page.pool.push_back(pictureRow(i));

    for (int y = 0; y < kPageRows; ++y) {
        const int band = y / 100;
        const int inBand = y % 100;
        size_t index = 0;
        if (y < 300 || y >= kPageRows - 300) {
            index = 0;  // top and bottom margins
        } else if (band >= 30 && band < 42) {
            index = 257 + size_t(y % 256);  // picture
        } else if (inBand < 60) {
            // A text line: a glyph row repeats for a few scan rows.
            index = 1 + size_t((y / 3) % 256);
        }
        page.rows.push_back(page.pool[index].data());
    }
    return page;
}

// Copies each row of the page into one row buffer, as the compressor copies
// each row into its seed.
void CopyPage(const Page& page, BYTE* dst) {
    for (const BYTE* row : page.rows) {
        std::memcpy(dst, row, page.rowBytes);
        benchmark::ClobberMemory();
    }
}

void CompressPage(benchmark::State& state, size_t rowBytes, bool color) {
    using Clock = std::chrono::steady_clock;
    const Page page = MakePage(rowBytes, color);
    CountingSink sink;
    if (!PDL_InitCompBuffers(&sink, DWORD(rowBytes))) {
        state.SkipWithError("no compression buffers");
        return;
    }
    std::vector<BYTE> copy(rowBytes);
    benchmark::DoNotOptimize(copy.data());
    double compressSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::memset(sink.comp.seed, 0, rowBytes);
        sink.gs.compression = RASTER_COMP_UNSET;
        sink.bytes = 0;
        for (const BYTE* row : page.rows) PDLWriteRasterScan(&sink, row, LONG(rowBytes), TRUE, color ? 24 : 1);
        benchmark::DoNotOptimize(sink.bytes);
        const auto t1 = Clock::now();
        CopyPage(page, copy.data());
        const auto t2 = Clock::now();
        const double compress = std::chrono::duration<double>(t1 - t0).count();
        compressSeconds += compress;
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(compress);
    }
    const double input = double(rowBytes) * double(page.rows.size());
    const double pages = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input));
    state.counters["out_bytes"] = double(sink.bytes);
    state.counters["ratio"] = double(sink.bytes) / input;
    if (copySeconds > 0) {
        state.counters["copy_bytes_per_second"] =
            benchmark::Counter(input * pages / copySeconds, benchmark::Counter::kDefaults,
                               benchmark::Counter::kIs1024);
        state.counters["x_copy"] = compressSeconds / copySeconds;
    }
}

void BM_CompressLetter600_1bit(benchmark::State& state) { CompressPage(state, (kPixels + 7) / 8, false); }
void BM_CompressLetter600_24bit(benchmark::State& state) { CompressPage(state, kPixels * 3, true); }

BENCHMARK(BM_CompressLetter600_1bit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CompressLetter600_24bit)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
