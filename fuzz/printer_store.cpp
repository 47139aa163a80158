// Feeds arbitrary bytes as the printer store's stored value, devmode and
// forms files, which other programs can write, through the spooler readers.
#include <cstdlib>
#include <string>
#include <vector>

#include "vnplat/files.h"
#include "vnplat/machine.h"
#include "vnplat/spooler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HANDLE printer = [] {
        char tmpl[] = "/tmp/vnfuzz-store-XXXXXX";
        if (mkdtemp(tmpl)) setenv("VARNO_ROOT", tmpl, 1);
        vn::ResetMachineRoot();
        VnAddPrinter(u"Fuzz", u"drv", u"drv.so", u"FUZZ.PDD", u"ui.so", nullptr);
        HANDLE h = 0;
        OpenPrinterW(u"Fuzz", &h, nullptr);
        BYTE one = 1;
        SetPrinterDataW(h, u"A", REG_BINARY, &one, 1);  // makes the value file to overwrite
        return h;
    }();
    std::string dir = vn::PrinterDir(u"Fuzz");
    vn::WriteFileAtomic(dir + "/data/0041.val", data, size);
    vn::WriteFileAtomic(dir + "/devmode.bin", data, size);
    vn::WriteFileAtomic(dir + "/forms.bin", data, size);
    DWORD type = 0, needed = 0;
    std::vector<BYTE> buf(70000);
    GetPrinterDataW(printer, u"A", &type, buf.data(), static_cast<DWORD>(buf.size()), &needed);
    GetPrinterW(printer, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed);
    DWORD count = 0;
    EnumFormsW(printer, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed, &count);
    return 0;
}
