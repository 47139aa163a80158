#include "support/machine_root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vnplat/machine.h"

namespace vn::test {

void MachineRootTest::SetUp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vnroot-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("VARNO_ROOT", root_.c_str(), 1);
    unsetenv("VARNO_WINVER");
    vn::ResetMachineRoot();
}

void MachineRootTest::TearDown() {
    std::error_code ec;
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

}  // namespace vn::test
