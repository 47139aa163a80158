// Feeds arbitrary bytes as an INI file through the profile readers and a write.
// The reader works on a file of the machine: the machine root is in memory,
// so neither the input's file nor the profile's rewrite reaches a disk.
#include <string>

#include "memory_files.h"
#include "vnplat/machine.h"
#include "vnplat/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        vn::fuzz::MakeMemoryMachineRoot("ini");
        return vn::WindowsDir() + "/fuzz.ini";
    }();
    if (!vn::fuzz::OverwriteFile(path, data, size)) return 0;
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
