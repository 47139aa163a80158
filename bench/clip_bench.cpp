// 100 small fills under a clip of many staircase rectangles, printed by the
// built varno on the sample printer in a fresh machine root: the same
// staircase in 750 steps and in 6,000 (eight times as many rectangles).
// Each iteration prints both and an empty page, timing each run's CPU (user
// and system) as the child process reports it. Counters: the CPU of each
// job, "ratio" (6,000 against 750 rectangles, whole jobs) and "net_ratio"
// (the same less the empty page's job: what the clip and the fills cost).
// Goal: net_ratio within 10.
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
    double Print(const std::string& script) const {
        return RunVarno({"print", "--printer", "Varno ColorLaser 9000", "--input", root + "/" + script, "--output",
                         root + "/out.pcl"});
    }
};

void BM_StaircaseClip(benchmark::State& state) {
    static Setup setup;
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

}  // namespace
