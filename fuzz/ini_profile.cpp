// Feeds arbitrary bytes as an INI file through the profile readers and a write.
#include <cstdlib>
#include <string>

#include "vnplat/files.h"
#include "vnplat/machine.h"
#include "vnplat/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        char tmpl[] = "/tmp/vnfuzz-ini-XXXXXX";
        std::string r = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("VARNO_ROOT", r.c_str(), 1);
        vn::ResetMachineRoot();
        return r;
    }();
    std::string path = vn::WindowsDir() + "/fuzz.ini";
    vn::WriteFileAtomic(path, data, size);
    WCHAR buf[512];
    GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 512, u"fuzz.ini");
    GetPrivateProfileStringW(u"DebugFlags", nullptr, u"", buf, 512, u"fuzz.ini");
    GetPrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"0", buf, 3, u"fuzz.ini");
    GetPrivateProfileIntW(u"SubFontCount", u"Count", 0, u"fuzz.ini");
    GetPrivateProfileSectionW(u"SubFonts", buf, 512, u"fuzz.ini");
    WritePrivateProfileStringW(u"Watermarks", u"Name", u"x", u"fuzz.ini");
    WritePrivateProfileStringW(u"SubFonts", nullptr, nullptr, u"fuzz.ini");
    return 0;
}
