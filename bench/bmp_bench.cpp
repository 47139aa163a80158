// Loading a full-page 600-dpi Letter image (5100 x 6600, 24 bits, about
// 100 MB) from a BMP file as varno print loads a script's image: the file
// is written once to the temporary folder, then read and parsed again and
// again. Reports bytes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bmp.h"

namespace {

constexpr LONG kWidth = 5100, kHeight = 6600;

void Put(std::vector<BYTE>* b, size_t at, DWORD v, int bytes) {
    for (int i = 0; i < bytes; ++i) (*b)[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// The image file, made on first use and removed at exit.
const std::string& PageFile() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "vnbench-page-XXXXXX").string();
        const int fd = mkstemp(p.data());
        if (fd < 0) return std::string();
        const size_t stride = static_cast<size_t>(kWidth) * 3;  // 15300, a multiple of 4
        const size_t bits = stride * kHeight;
        std::vector<BYTE> head(54, 0);
        head[0] = 'B', head[1] = 'M';
        Put(&head, 2, static_cast<DWORD>(54 + bits), 4);
        Put(&head, 10, 54, 4);
        Put(&head, 14, 40, 4);
        Put(&head, 18, kWidth, 4);
        Put(&head, 22, kHeight, 4);
        Put(&head, 26, 1, 2);
        Put(&head, 28, 24, 2);
        Put(&head, 34, static_cast<DWORD>(bits), 4);
        bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        std::vector<BYTE> row(stride);
        for (LONG y = 0; y < kHeight && ok; ++y) {
            for (size_t x = 0; x < stride; ++x) row[x] = static_cast<BYTE>(x * 7 + y);
            ok = write(fd, row.data(), row.size()) == static_cast<ssize_t>(row.size());
        }
        close(fd);
        std::atexit([] { std::remove(PageFile().c_str()); });
        return ok ? p : std::string();
    }();
    return path;
}

void BM_LoadFullPageBmp(benchmark::State& state) {
    const std::string& path = PageFile();
    if (path.empty()) {
        state.SkipWithError("cannot write the image file");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        vn::host::BmpImage image;
        std::string error;
        if (!vn::host::ReadBmp(path, &image, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        bytes += image.bits.size();
        benchmark::DoNotOptimize(image.bits.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LoadFullPageBmp)->Unit(benchmark::kMillisecond);

}  // namespace
