// Feeds arbitrary bytes as the printer store's stored value, devmode and
// forms files, which other programs can write, through the spooler readers,
// and as the store's commit journal through its reader.
// The store is a folder of the machine: the machine root is in memory, so
// the three files an input is written to never reach a disk.
#include <string>
#include <vector>

#include "memory_files.h"
#include "vnplat/machine.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string root;
    static HANDLE printer = [] {
        root = vn::fuzz::MakeMemoryMachineRoot("store");
        VnAddPrinter(u"Fuzz", u"drv", u"drv.so", u"FUZZ.PDD", u"ui.so", nullptr);
        HANDLE h = 0;
        OpenPrinterW(u"Fuzz", &h, nullptr);
        BYTE one = 1;
        SetPrinterDataW(h, u"A", REG_BINARY, &one, 1);  // makes the value file to overwrite
        return h;
    }();
    static const std::string dir = vn::PrinterDir(u"Fuzz");
    // One answer buffer for every input: allocating and clearing 70 KB an
    // input took a tenth of the run.
    static std::vector<BYTE> buf(70000);
    for (const char* name : {"/data/0041.val", "/devmode.bin", "/forms.bin"})
        if (!vn::fuzz::OverwriteFile(dir + name, data, size)) return 0;
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer, u"A", &type, buf.data(), static_cast<DWORD>(buf.size()), &needed);
    GetPrinterW(printer, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed);
    DWORD count = 0;
    EnumFormsW(printer, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &count);
    std::vector<std::pair<std::string, std::string>> entries;
    vn::ReadStoreJournal(data, size, root, &entries);
    return 0;
}
