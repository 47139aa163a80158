// Document scripts printed through the driver: each input is a script,
// parsed and, when it parses, printed page by page on the sample printer
// through the DDI entries of its graphics library, as `varno print` prints
// it. The machine root, the installed printer with its TrueType faces and
// a small one of the test font writer's, the BMP files the scripts name
// (the sample document's, copied beside the script) and the loaded driver
// are made once; the job's bytes go into a
// memory file that each print truncates, so no file is made and no process
// started for an input.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/doccalls.h"
#include "host/gdihost.h"
#include "host/printdoc.h"
#include "host/vdoc.h"
#include "support/ttf_writer.h"
#include "vnplat/machine.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

namespace fs = std::filesystem;

struct Printing {
    std::u16string printer = u"Varno ColorLaser 9000";
    std::string script;      // the scripts' name: the files they name lie beside it
    std::u16string sink;     // the memory file the jobs write
    std::vector<BYTE> devmode;
    vn::host::GraphicsDriver driver;
    bool ready = false;
};

Printing& ThePrinting() {
    static Printing* p = [] {
        auto* p = new Printing;  // lives to process exit: the driver stays loaded
        static std::string root = (fs::temp_directory_path() / "vnfuzz-docprint-XXXXXX").string();
        if (!mkdtemp(root.data())) return p;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
        setenv("VARNO_ROOT", root.c_str(), 1);
        vn::ResetMachineRoot();
        // Most inputs draw calls that the driver refuses, each a warning
        // line: the log would hold little else.
        vn::host::SilenceWarnings();
        const std::string pdd = std::string(VN_SAMPLES_DIR) + "/VNCL9000.PDD";
        std::vector<std::string> args = {"varno", "install", "--pdd", pdd};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The install's report is of no use here.
        std::fflush(stdout);
        const int saved = dup(1);
        freopen("/dev/null", "w", stdout);
        const int installed = RunInstall(static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        if (installed != 0) return p;
        const std::string docs = root + "/docs";
        std::error_code ec;
        fs::create_directories(docs, ec);
        for (const fs::directory_entry& e : fs::directory_iterator(VN_SAMPLES_DIR, ec))
            if (e.path().extension() == ".bmp") fs::copy_file(e.path(), docs / e.path().filename(), ec);
        // A small TrueType face beside the sample's: boxes, a blank and a
        // glyph that cannot be loaded ("font 40 Box Sans", text "ABX ").
        fs::create_directories(vn::FontsDir(), ec);
        const vn::test::FontBytes box = vn::test::BuildTtf(vn::test::BoxFontRecipe());
        if (FILE* f = std::fopen((vn::FontsDir() + "/BoxSans.ttf").c_str(), "wb")) {
            std::fwrite(box.data(), 1, box.size(), f);
            std::fclose(f);
        }
        p->script = docs + "/fuzz.vdoc";
        // The plug-in is loaded and freed by the driver again and again; the
        // fuzzer counts coverage in its pages, so they must stay mapped.
        dlopen((root + "/drivers/VNCL9000.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        const int memory = memfd_create("doc_print", MFD_CLOEXEC);
        if (memory < 0) return p;
        p->sink = vn::FromUtf8("/proc/self/fd/" + std::to_string(memory));
        HANDLE h = 0;
        if (!OpenPrinterW(p->printer.c_str(), &h, nullptr)) return p;
        p->devmode = vn::PrinterDevmode(h, 8);
        ClosePrinter(h);
        p->ready = !p->devmode.empty() && p->driver.Load(vn::FromUtf8(root + "/drivers/Varnograph.so"));
        return p;
    }();
    return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Printing& p = ThePrinting();
    if (!p.ready) std::abort();
    vn::host::Document doc;
    std::string error;
    if (!vn::host::ParseDocument(std::string(reinterpret_cast<const char*>(data), size), p.script, &doc, &error))
        return 0;
    vn::host::DeviceContext dc(p.driver);
    if (!dc.Open(p.printer, reinterpret_cast<const DEVMODEW*>(p.devmode.data()))) std::abort();
    if (dc.StartDoc(u"fuzz.vdoc", p.sink)) {
        int pages = 0;
        std::string failure;
        vn::host::PrintPages(dc, doc, p.script, &pages, &failure);
    }
    dc.Close();
    return 0;
}
