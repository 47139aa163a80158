// Puts the sample's TrueType faces into the machine's fonts folder.
#include "host/ttfonts.h"

#include <filesystem>
#include <system_error>

#include "vnplat/machine.h"

namespace vn::host {

std::string InstallSampleFonts() {
    namespace fs = std::filesystem;
    static const char kSystemFonts[] = "/usr/share/fonts/truetype/dejavu/";
    std::string copied;
    std::error_code ec;
    const fs::path fonts = vn::FontsDir();
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
        const fs::path from = fs::path(kSystemFonts) / file;
        const fs::path to = fonts / file;
        if (fs::exists(to, ec) || !fs::is_regular_file(from, ec)) continue;
        fs::create_directories(fonts, ec);
        if (!fs::copy_file(from, to, ec)) continue;
        copied += (copied.empty() ? "" : ", ") + std::string(file);
    }
    return copied;
}

}  // namespace vn::host
