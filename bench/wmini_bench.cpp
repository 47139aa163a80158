// Reading a job's watermark settings from a large watermark INI file: the
// whole list of entries, and the one entry a devmode's index chooses, from
// a common file of many watermark lines (about 60 KiB and 3 MiB). The file
// is written once to a machine root of its own; each read parses it again,
// as each job does. The section is read once a job: a return to a read of
// the file for every key shows here as a time that grows with the keys
// times the file's size. Reports the file's bytes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "job/watermark.h"
#include "records/devmode.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"

namespace {

// A machine root for the benchmark's run, removed at exit; empty when it
// could not be made.
const std::string& BenchRoot() {
    // Made before the exit handler is registered, so that the handler runs
    // while the name still stands.
    static std::string root;
    static const bool made = [] {
        std::string r = (std::filesystem::temp_directory_path() / "vnbench-wmini-XXXXXX").string();
        if (mkdtemp(r.data()) == nullptr) return false;
        root = r;
        setenv("VARNO_ROOT", root.c_str(), 1);
        vn::ResetMachineRoot();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        });
        return true;
    }();
    (void)made;
    return root;
}

// Writes the common watermark file with `lines` watermark lines, each with
// its own key, and returns its size in bytes (0 when it could not be
// written). Every line parses.
size_t WriteCommonIni(long lines) {
    if (BenchRoot().empty()) return 0;
    std::string text = "; many watermarks\r\n[Watermarks]\r\n";
    char line[160];
    for (long i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "W%06ld=%ld,%ld,0,%ld,50,0,%ld,700,0,%ld,Univers,CONFIDENTIAL %ld\r\n", i,
                      i % 300, i % 400, i % 360, (i * 10) % 3600, 24 + i % 100, i);
        text += line;
    }
    text += "[Other]\r\nKey=Value\r\n";
    const std::string path = vn::WindowsDir() + "/VNWMARK.INI";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok ? text.size() : 0;
}

// A devmode of a printer with no file of its own, so the common file is read.
DRIVERDEVMODE BenchDevmode(WORD index) {
    DRIVERDEVMODE dm{};
    dm.wPrivSize = DRIVER_DM_SIZE;
    std::memcpy(dm.dm.dmDeviceName, u"Bench", sizeof u"Bench");
    dm.wWatermarkIndex = index;
    return dm;
}

LONG EntryCount(HGLOBAL list) {
    const auto* l = static_cast<const vn::job::WatermarkList*>(GlobalLock(list));
    const LONG count = l != nullptr ? l->count : 0;
    GlobalUnlock(list);
    return count;
}

void BM_ReadWatermarkList(benchmark::State& state) {
    const size_t bytes = WriteCommonIni(state.range(0));
    if (bytes == 0) {
        state.SkipWithError("the watermark file could not be written");
        return;
    }
    const DRIVERDEVMODE dm = BenchDevmode(1);
    LONG entries = 0;
    for (auto _ : state) {
        HGLOBAL list = vn::job::ReadWaterMarks(&dm);
        if (list == 0) {
            state.SkipWithError("no watermark list was read");
            return;
        }
        entries = EntryCount(list);
        vn::job::FreeWaterMarks(list);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadWatermarkList)->Arg(1000)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The entry the job prints, the last one the list holds: what a job's
// start reads.
void BM_WatermarkByIndex(benchmark::State& state) {
    const size_t bytes = WriteCommonIni(state.range(0));
    const DRIVERDEVMODE probe = BenchDevmode(1);
    HGLOBAL list = bytes != 0 ? vn::job::ReadWaterMarks(&probe) : 0;
    if (list == 0) {
        state.SkipWithError("no watermark list was read");
        return;
    }
    const LONG count = EntryCount(list);
    vn::job::FreeWaterMarks(list);
    const DRIVERDEVMODE dm = BenchDevmode(static_cast<WORD>(count));
    for (auto _ : state) {
        vn::job::WatermarkInfo w{};
        if (vn::job::OLD_GetWaterMarkInfo(&dm, &w) != 1) {
            state.SkipWithError("the chosen watermark was not read");
            return;
        }
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WatermarkByIndex)->Arg(1000)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
