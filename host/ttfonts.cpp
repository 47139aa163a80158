// Puts the sample's TrueType faces into the machine's fonts folder.
#include "host/ttfonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/shown.h"
#include "host/staging.h"
#include "vnplat/files.h"
#include "vnplat/heldfiles.h"
#include "vnplat/machine.h"

namespace vn::host {
namespace {

const char* const kSampleFonts[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};

// "<font>.tmp" and six letters or digits: a copy being written, or one that
// a killed install left.
bool IsFontTemporary(const char* name) {
    const size_t n = std::strlen(name);
    for (const char* font : kSampleFonts) {
        const size_t f = std::strlen(font);
        if (n != f + 10 || std::strncmp(name, font, f) != 0 || std::strncmp(name + f, ".tmp", 4) != 0) continue;
        bool alnum = true;
        for (size_t i = f + 4; i < n; ++i)
            alnum = alnum && ((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z') ||
                              (name[i] >= 'A' && name[i] <= 'Z'));
        if (alnum) return true;
    }
    return false;
}

// True when `a` and `b` are regular files with the same bytes.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(b, ec) || std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec)
        return false;
    std::vector<BYTE> x, y;
    return vn::ReadFileBounded(a.string(), 64u << 20, x) && vn::ReadFileBounded(b.string(), 64u << 20, y) && x == y;
}

// Writes `from` whole to a held temporary file beside `to` and renames it
// over `to`: 0, or the errno of what failed (the temporary file removed).
int CopyWhole(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::string temp = to.string() + ".tmpXXXXXX";
    const int out = vn::CreateHeldTempFile(temp);
    if (out < 0) return errno;
    int error = ::host::CopyInto(from, out);
    if (error == 0 && fchmod(out, 0644) != 0) error = errno;
    if (error == 0 && fsync(out) != 0) error = errno;
    if (error == 0 && rename(temp.c_str(), to.c_str()) != 0) error = errno;
    if (error != 0) unlink(temp.c_str());
    close(out);
    return error;
}

}  // namespace

std::string InstallSampleFonts(std::string* error) {
    namespace fs = std::filesystem;
    static const char kSystemFonts[] = "/usr/share/fonts/truetype/dejavu/";
    error->clear();
    std::string copied;
    std::error_code ec;
    const fs::path fonts = vn::FontsDir();
    bool swept = false;
    for (const char* file : kSampleFonts) {
        const fs::path from = fs::path(kSystemFonts) / file;
        const fs::path to = fonts / file;
        // A file cut short or changed since is copied again.
        if (!fs::is_regular_file(from, ec) || SameBytes(from, to)) continue;
        fs::create_directories(fonts, ec);
        if (!swept) {
            // Copies that a killed install left half written.
            vn::RemoveUnheldFiles(fonts.string(), IsFontTemporary);
            swept = true;
        }
        const int why = ec ? ec.value() : CopyWhole(from, to);
        if (why != 0) {
            *error = "cannot copy the font " + ::host::Shown(from.string()) + " to " + ::host::Shown(to.string()) + ": " +
                     std::strerror(why);
            return copied;
        }
        copied += (copied.empty() ? "" : ", ") + std::string(file);
    }
    return copied;
}

}  // namespace vn::host
