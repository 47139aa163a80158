// Drawings under clip regions and across the page's edge, printed by the
// built varno on the sample printer in a fresh machine root. Each iteration
// prints every script of a benchmark, timing each run's CPU (user and
// system) as the child process reports it.
//
// BM_StaircaseClip: 100 small fills under a staircase of 750 rectangles
// and of 6,000 (eight times as many), and an empty page. Counters: the CPU
// of each job, "ratio" (6,000 against 750 rectangles, whole jobs) and
// "net_ratio" (the same less the empty page's job: what the clip and the
// fills cost). Goal: net_ratio within 10.
//
// BM_FarClipRectangles: 12 characters of text under `clip 0 40 200 20`
// plus 1,000 rectangles of 3 x 3 points over y 400-750, and a 2,000-point
// polyline under its rectangle plus 99 such; each against the same drawing
// under the one rectangle it meets. Counters: the bytes and CPU ratios of
// each (far over one). Goal: the bytes within 2.
//
// BM_EdgeImage: `image` of a 1-bit 5,100 x 600 image at 50% gray at the
// origin, wider than the printable area, against `copybits` of the same
// file. Counters: the bytes and CPU ratios. Goal: the bytes within 3.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs varno with these arguments; the child's CPU seconds, or -1 when it
// fails.
double RunVarno(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = VN_VARNO;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// A machine root with the sample printer and the three scripts.
struct Setup {
    std::string root;
    bool ok = false;
    Setup() {
        std::string dir = (std::filesystem::temp_directory_path() / "vnbench-clip-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) return;
        root = dir;
        setenv("VARNO_ROOT", root.c_str(), 1);
        const std::string pdd = std::filesystem::path(VN_VARNO).parent_path().string() + "/samples/VNCL9000.PDD";
        if (RunVarno({"install", "--pdd", pdd}) < 0) return;
        Write("steps750.vdoc", Script(750));
        Write("steps6000.vdoc", Script(6000));
        Write("empty.vdoc", "page\n");
        const std::string near = "clip 0 40 200 20", line = "clip 0 40 560 80";
        Write("text1.vdoc", "page\nfont 12 Courier\n" + near + "\ntext 10 54 Twelve chars\n");
        Write("text1000.vdoc", "page\nfont 12 Courier\n" + near + FarRects(1000) + "\ntext 10 54 Twelve chars\n");
        Write("line1.vdoc", "page\n" + line + "\n" + Polyline() + "\n");
        Write("line100.vdoc", "page\n" + line + FarRects(99) + "\n" + Polyline() + "\n");
        Write("gray.bmp", GrayBmp(5100, 600));
        Write("image.vdoc", "page\nimage gray.bmp 0 0\n");
        Write("copybits.vdoc", "page\ncopybits gray.bmp 0 0\n");
        ok = true;
    }
    ~Setup() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(root + "/" + name, std::ios::binary) << text;
    }
    // A staircase from (36, 36) down 720 points: `steps` rectangles, each
    // a step lower and wider than the one above; then 100 fills of 3 points
    // spread over it. At 600 dpi a dot is 0.12 points, so 6,000 steps are
    // one dot high each.
    static std::string Script(int steps) {
        std::string s = "page\nclip";
        const int dots = 6000;
        char buf[96];
        for (int i = 0; i < steps; ++i) {
            const int top = i * dots / steps, bottom = (i + 1) * dots / steps;
            const int width = 24 + i * 3600 / steps;
            std::snprintf(buf, sizeof buf, " 36 %.2f %.2f %.2f", 36 + 0.12 * top, 0.12 * width, 0.12 * (bottom - top));
            s += buf;
        }
        s += "\n";
        for (int k = 0; k < 100; ++k) {
            const int y = (k * 59) % dots, x = (k * 37) % (24 + y * 3600 / dots);
            std::snprintf(buf, sizeof buf, "fill %.2f %.2f 3 3 solid #336699\n", 36 + 0.12 * x, 36 + 0.12 * y);
            s += buf;
        }
        return s;
    }
    // `count` rectangles of 3 x 3 points spread over y 400-750, far from
    // the drawings at the top of the page.
    static std::string FarRects(int count) {
        std::string s;
        char buf[64];
        for (int i = 0; i < count; ++i) {
            std::snprintf(buf, sizeof buf, " %d %d 3 3", (i * 211) % 540, 400 + (i * 97) % 350);
            s += buf;
        }
        return s;
    }
    // 2,000 points zigzagging across y 60-100.
    static std::string Polyline() {
        std::string s = "polyline";
        char buf[48];
        for (int i = 0; i < 2000; ++i) {
            std::snprintf(buf, sizeof buf, " %.2f %d", 20 + 0.25 * i, 60 + (i * 37) % 41);
            s += buf;
        }
        return s;
    }
    // A 1-bit BMP of alternate black and white pixels.
    static std::string GrayBmp(int width, int height) {
        auto put = [](std::string& s, unsigned v, int bytes) {
            for (int k = 0; k < bytes; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
        };
        const int stride = ((width + 31) / 32) * 4;
        std::string s = "BM";
        put(s, 62 + stride * height, 4);
        put(s, 0, 4);
        put(s, 62, 4);
        for (unsigned v : {40u, static_cast<unsigned>(width), static_cast<unsigned>(height)}) put(s, v, 4);
        put(s, 1, 2);
        put(s, 1, 2);
        for (unsigned v : {0u, static_cast<unsigned>(stride * height), 2835u, 2835u, 2u, 0u}) put(s, v, 4);
        put(s, 0x000000, 4);
        put(s, 0xFFFFFF, 4);
        for (int y = 0; y < height; ++y) s += std::string(static_cast<size_t>(stride), y % 2 ? '\x55' : '\xAA');
        return s;
    }
    double Print(const std::string& script) const {
        return RunVarno({"print", "--printer", "Varno ColorLaser 9000", "--input", root + "/" + script, "--output",
                         root + "/out.pcl"});
    }
    // Prints the script, adding its CPU and output bytes to the sums; false
    // when the print fails.
    bool PrintAdding(const std::string& script, double* cpu, double* bytes) const {
        const double c = Print(script);
        std::error_code ec;
        const auto size = std::filesystem::file_size(root + "/out.pcl", ec);
        if (c < 0 || ec) return false;
        *cpu += c;
        *bytes += static_cast<double>(size);
        return true;
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_StaircaseClip(benchmark::State& state) {
    const Setup& setup = TheSetup();
    if (!setup.ok) {
        state.SkipWithError("cannot install the sample printer");
        return;
    }
    double empty = 0, few = 0, many = 0;
    for (auto _ : state) {
        const double e = setup.Print("empty.vdoc"), a = setup.Print("steps750.vdoc"), b = setup.Print("steps6000.vdoc");
        if (e < 0 || a < 0 || b < 0) {
            state.SkipWithError("varno print failed");
            return;
        }
        empty += e, few += a, many += b;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = 1000 * empty / n;
    state.counters["steps750_ms"] = 1000 * few / n;
    state.counters["steps6000_ms"] = 1000 * many / n;
    state.counters["ratio"] = few > 0 ? many / few : 0;
    state.counters["net_ratio"] = few > empty ? (many - empty) / (few - empty) : 0;
}
BENCHMARK(BM_StaircaseClip)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints each pair of scripts (a drawing, and the one it is measured
// against) every iteration; counters "<name>_bytes_ratio" and
// "<name>_cpu_ratio" of the first over the second.
void PrintPairs(benchmark::State& state, const std::vector<std::vector<std::string>>& pairs) {
    const Setup& setup = TheSetup();
    if (!setup.ok) {
        state.SkipWithError("cannot install the sample printer");
        return;
    }
    std::vector<double> cpu(2 * pairs.size(), 0), bytes(2 * pairs.size(), 0);
    for (auto _ : state)
        for (size_t i = 0; i < pairs.size(); ++i)
            for (size_t k = 0; k < 2; ++k)
                if (!setup.PrintAdding(pairs[i][k + 1], &cpu[2 * i + k], &bytes[2 * i + k])) {
                    state.SkipWithError("varno print failed");
                    return;
                }
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string& name = pairs[i][0];
        state.counters[name + "_bytes_ratio"] = bytes[2 * i + 1] > 0 ? bytes[2 * i] / bytes[2 * i + 1] : 0;
        state.counters[name + "_cpu_ratio"] = cpu[2 * i + 1] > 0 ? cpu[2 * i] / cpu[2 * i + 1] : 0;
        state.counters[name + "_bytes"] = bytes[2 * i] / static_cast<double>(state.iterations());
    }
}

void BM_FarClipRectangles(benchmark::State& state) {
    PrintPairs(state, {{"text", "text1000.vdoc", "text1.vdoc"}, {"polyline", "line100.vdoc", "line1.vdoc"}});
}
BENCHMARK(BM_FarClipRectangles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EdgeImage(benchmark::State& state) { PrintPairs(state, {{"image", "image.vdoc", "copybits.vdoc"}}); }
BENCHMARK(BM_EdgeImage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
