/*
 * Gives each test a folder of its own as machine root, with helpers for the files and printers a
 * test sets up and reads back. SetUp() and TearDown() both change the environment first and call
 * ResetMachineRoot() last.
 */
#include "support/machine_root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vnplat/machine.h"
#include "vnplat/spooler.h"

namespace vn::test {

void MachineRootTest::SetUp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vnroot-XXXXXX").string();
    // mkdtemp() replaces the X's in the buffer itself, so it needs the writable data(), and tmpl
    // holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("VARNO_ROOT", root_.c_str(), 1);
    unsetenv("VARNO_WINVER");
    vn::ResetMachineRoot();
}

void MachineRootTest::TearDown() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing, so the variable is still unset
    // and the root still reset.
    std::filesystem::remove_all(root_, ec);
    unsetenv("VARNO_ROOT");
    vn::ResetMachineRoot();
}

void MachineRootTest::SetWindowsVersion(int code) { setenv("VARNO_WINVER", std::to_string(code).c_str(), 1); }

void WriteTextFile(const std::string& path, const std::string& text) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> FileLines(const std::string& path, const std::string& prefix) {
    std::vector<std::string> lines;
    const std::string text = ReadTextFile(path);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        if (text.compare(start, prefix.size(), prefix) == 0 && nl - start >= prefix.size())
            lines.push_back(text.substr(start, nl - start));
    return lines;
}

HANDLE AddAndOpenPrinter(const std::u16string& name, const std::u16string& driver, const std::u16string& pdd) {
    // EXPECT rather than ASSERT, whose bare return doesn't compile in a function that returns a
    // value. After a failed open, h may still be 0.
    EXPECT_TRUE(VnAddPrinter(name.c_str(), driver.c_str(), u"Varnograph.DLL", pdd.c_str(), u"Varnoface.DLL", nullptr));
    HANDLE h = 0;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &h, nullptr));
    return h;
}

}  // namespace vn::test
