// varno install --pdd FILE [--printer NAME]
//
// Installs a printer as a driver install does: the PDD (with the files it
// includes), its plug-in and the three driver libraries go into the
// printer-driver directory, the printer is registered with the PDD copy as
// its driver data file, and the install event runs through the printer
// interface library loaded from there.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "config/pddread.h"
#include "host/commands.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace fs = std::filesystem;

namespace {

constexpr INT kPrinterEventInitialize = 3;
constexpr int kMaxIncludeDepth = 8;
const char* const kDeliverables[] = {"Varnograph.so", "Varnospool.so", "Varnoface.so"};

// What the parse reported: the first message and how many there were.
struct ParseReport {
    std::string first;
    int count = 0;
};

void OnPddError(const char* message, int, LPCWSTR, LONG, const char*, int, void* user) {
    auto* report = static_cast<ParseReport*>(user);
    if (report->count++ == 0 && message) {
        report->first = message;
        while (!report->first.empty() && (report->first.back() == '\n' || report->first.back() == '\r'))
            report->first.pop_back();
    }
}

std::string TextOf(const PDDText& t) {
    const size_t n = t.len <= kPddTextMax ? t.len : kPddTextMax;
    return vn::ToUtf8(vn::FromAnsi(std::string(t.text, n)));
}

// Parses the PDD with an error callback, so that an error names the file and
// line; the model name comes back for the default printer name. An error
// text on failure.
bool ParsePdd(const std::string& path, std::string* model, std::string* error) {
    HGLOBAL h = PDD_Startup();
    if (!h) {
        *error = "out of memory reading " + path;
        return false;
    }
    ParseReport report;
    PDD_SetErrorCallback(h, OnPddError, &report);
    const std::u16string wide = vn::FromUtf8(path);
    const int result = PDD_ParseFile(h, wide.c_str());
    if (auto* ctx = static_cast<PDDContext*>(GlobalLock(h))) {
        *model = TextOf(ctx->model);
        GlobalUnlock(h);
    }
    PDD_Shutdown(h);
    if (report.count > 0) {
        *error = report.first;
        if (report.count > 1) *error += " (and " + std::to_string(report.count - 1) + " more)";
        return false;
    }
    switch (result) {
    case 0: return true;
    case 2: *error = path + " is not a PDD file (empty, or no PDD tag on its first line)"; return false;
    case 4: *error = "cannot open PDD " + path; return false;
    default: *error = "cannot read PDD " + path; return false;
    }
}

// The bare file names that the PDD's "Include:" lines name, followed into
// the included files, when they sit in the PDD's folder.
void CollectIncludes(const fs::path& file, int depth, std::set<std::string>* names) {
    if (depth > kMaxIncludeDepth) return;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        static const std::string kKey = "*Include:";
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        const size_t open = line.find('"', kKey.size());
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") continue;
        const fs::path beside = file.parent_path() / name;
        std::error_code ec;
        if (!fs::is_regular_file(beside, ec) || !names->insert(name).second) continue;
        CollectIncludes(beside, depth + 1, names);
    }
}

// The folder of this executable.
fs::path ExeDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// Copies through a temporary file and a rename, so that a library another
// process has mapped keeps its old contents.
bool CopyInto(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    const fs::path tmp = to.string() + ".tmp" + std::to_string(getpid());
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, to, ec);
    if (ec) {
        fs::remove(tmp);
        *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// The plug-in beside the PDD: the PDD's name with the ending "DLL", which
// loads as the same name ending in ".so".
fs::path FindPlugIn(const fs::path& pdd) {
    std::error_code ec;
    for (const char* ext : {".so", ".DLL", ".dll"}) {
        fs::path p = pdd;
        p.replace_extension(ext);
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

}  // namespace

int RunInstall(int argc, char** argv) {
    bool missing = false;
    const char* pddArg = host::Option(argc, argv, 2, "--pdd", &missing);
    const char* nameArg = host::Option(argc, argv, 2, "--printer", &missing);
    if (missing || !pddArg) return host::Fail("usage: varno install --pdd FILE [--printer NAME]");

    std::error_code ec;
    const fs::path pdd = fs::absolute(pddArg, ec);
    if (ec || !fs::is_regular_file(pdd, ec)) return host::Fail("no PDD file %s", pddArg);

    std::string model, error;
    if (!ParsePdd(pdd.string(), &model, &error)) return host::Fail("%s", error.c_str());
    const std::string name = nameArg ? nameArg : model;
    if (name.empty()) return host::Fail("the PDD names no product; give --printer NAME");

    const fs::path plugIn = FindPlugIn(pdd);
    if (plugIn.empty()) {
        fs::path expected = pdd;
        expected.replace_extension(".so");
        return host::Fail("missing plug-in: %s is not beside the PDD", expected.string().c_str());
    }
    const fs::path exeDir = ExeDir();
    for (const char* lib : kDeliverables)
        if (!fs::is_regular_file(exeDir / lib, ec))
            return host::Fail("missing driver library %s", (exeDir / lib).string().c_str());

    const fs::path drivers = vn::DriversDir();
    fs::create_directories(drivers, ec);
    if (ec) return host::Fail("cannot create %s: %s", drivers.string().c_str(), ec.message().c_str());

    std::set<std::string> includes;
    CollectIncludes(pdd, 0, &includes);
    fs::path plugInTarget = drivers / pdd.filename();
    plugInTarget.replace_extension(".so");
    if (!CopyInto(pdd, drivers / pdd.filename(), &error) || !CopyInto(plugIn, plugInTarget, &error))
        return host::Fail("%s", error.c_str());
    for (const std::string& inc : includes)
        if (!CopyInto(pdd.parent_path() / inc, drivers / inc, &error)) return host::Fail("%s", error.c_str());
    for (const char* lib : kDeliverables)
        if (!CopyInto(exeDir / lib, drivers / lib, &error)) return host::Fail("%s", error.c_str());

    const std::u16string printer = vn::FromUtf8(name);
    const std::u16string driverPath = vn::FromUtf8((drivers / "Varnograph.so").string());
    const std::u16string dataFile = vn::FromUtf8((drivers / pdd.filename()).string());
    const std::u16string configFile = vn::FromUtf8((drivers / "Varnoface.so").string());
    HANDLE existing = 0;
    const bool existed = OpenPrinterW(printer.c_str(), &existing, nullptr);
    if (existed) ClosePrinter(existing);
    if (!VnAddPrinter(printer.c_str(), u"Varno PCL 5", driverPath.c_str(), dataFile.c_str(), configFile.c_str(),
                      nullptr))
        return host::Fail("cannot add printer '%s' (error %u)", name.c_str(), static_cast<unsigned>(GetLastError()));

    // A printer this run added is taken away again when its install fails.
    auto undo = [&] {
        if (!existed) VnDeletePrinter(printer.c_str());
    };
    host::FaceLibrary face;
    if (!face.Load((drivers / "Varnoface.so").string(), &error)) {
        undo();
        return host::Fail("%s", error.c_str());
    }
    std::u16string eventName = printer;
    if (!face.printerEvent(eventName.data(), kPrinterEventInitialize, 0, 0)) {
        undo();
        return host::Fail("installing printer '%s' failed: no default settings could be made from %s", name.c_str(),
                          pdd.filename().string().c_str());
    }

    DWORD forms = 0;
    HANDLE h = 0;
    if (OpenPrinterW(printer.c_str(), &h, nullptr)) {
        DWORD needed = 0;
        EnumFormsW(h, 1, nullptr, 0, &needed, &forms);
        std::vector<BYTE> buffer(needed);
        if (needed == 0 || !EnumFormsW(h, 1, buffer.data(), needed, &needed, &forms)) forms = 0;
        ClosePrinter(h);
    }
    std::printf("Installed printer '%s' from %s (%u forms); driver files in %s\n", name.c_str(),
                pdd.filename().string().c_str(), static_cast<unsigned>(forms), drivers.string().c_str());
    return 0;
}
