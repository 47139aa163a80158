// Drive types, free space and version resources over a Linux file system
// (the rules are described in vnplat/system.h).
#include "vnplat/system.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/strings.h"

namespace {

// Answers Windows-style queries about drives and file versions from Linux file system calls and
// small text files. A drive query turns the root into a native path and asks statfs or statvfs
// about it. A version query reads the text file named like the target with ".version" appended,
// parses it into a fixed-size block and copies that to the caller. Callers ask for the size, fetch
// the block into their own buffer, then query that buffer for a pointer into it. Nothing is
// cached, so the size and fetch steps each read the text again.
constexpr size_t kMaxVersionText = 4096;
constexpr DWORD kBlockMark = 0x42564E56u;  // "VNVB"

// The block that GetFileVersionInfo hands out: a mark, the block's length,
// then the fixed part.
#pragma pack(push, 1)
struct VersionBlock {
    DWORD mark;
    DWORD length;
    VS_FIXEDFILEINFO fixed;
};
#pragma pack(pop)
// The fixed part takes 52 bytes, so 8 + 52 = 60. QueryRoot reads the length at byte 4 and hands
// out byte 8, so padding here would break it.
static_assert(sizeof(VersionBlock) == 60);
static_assert(offsetof(VersionBlock, fixed) == 8);

std::string FromAnsiPath(LPCSTR path) { return vn::ToUtf8(vn::FromAnsi(path)); }

// The canonical form of an existing path, "" when it cannot be resolved.
std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return std::string();
    return buf;
}

// The prefix must end at a component boundary: for dir "/mnt/cd", "/mnt/cd/a" matches but
// "/mnt/cdrom" does not, since its next character is 'r'. The root is handled first because its
// own name already ends in the slash looked for. Both arguments are expected in canonical form.
bool AtOrBelow(const std::string& path, const std::string& dir) {
    if (dir == "/") return true;
    return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

bool MarkedAsCdrom(const std::string& canonical) {
    const char* list = std::getenv("VARNO_CDROM_DIRS");
    if (!list || !*list) return false;
    std::string all = list;
    size_t pos = 0;
    // The last entry has no colon, so pos becomes size + 1 and ends the loop.
    while (pos <= all.size()) {
        size_t colon = all.find(':', pos);
        if (colon == std::string::npos) colon = all.size();
        std::string entry = all.substr(pos, colon - pos);
        pos = colon + 1;
        if (entry.empty()) continue;
        // Resolving the entry lets a symbolic link in the list match the canonical path; an entry
        // that does not resolve is skipped.
        std::string dir = Canonical(entry);
        if (!dir.empty() && AtOrBelow(canonical, dir)) return true;
    }
    return false;
}

// The native path a drive query is about; the current directory for NULL or "".
std::string DrivePath(LPCSTR root) {
    if (root && *root) return FromAnsiPath(root);
    char buf[PATH_MAX];
    // If getcwd fails the result is empty, which callers report as a missing root or path.
    return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

UINT DriveTypeOf(const std::string& path) {
    if (path.empty()) return DRIVE_NO_ROOT_DIR;
    std::string canonical = Canonical(path);
    if (canonical.empty()) return DRIVE_NO_ROOT_DIR;
    // The list is consulted before statfs, so a listed directory counts as a CD-ROM whatever file
    // system holds it.
    if (MarkedAsCdrom(canonical)) return DRIVE_CDROM;
    struct statfs fs;
    if (statfs(canonical.c_str(), &fs) != 0) return DRIVE_UNKNOWN;
    // The cast keeps magic numbers with the top bit set, such as 0xFF534D42, comparable where
    // f_type is a signed 32-bit type.
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x9660ul:      // ISO 9660
        case 0x15013346ul:  // UDF
            return DRIVE_CDROM;
        case 0x6969ul:      // NFS
        case 0x517Bul:      // SMB
        case 0xFF534D42ul:  // CIFS
        case 0xFE534D42ul:  // SMB2
        case 0x01021997ul:  // 9P
            return DRIVE_REMOTE;
        default:
            return DRIVE_FIXED;
    }
}

// Saturates instead of wrapping, so a huge count never looks small.
DWORD Clamp32(unsigned long long v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

void Trim(std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        s.clear();
        return;
    }
    size_t e = s.find_last_not_of(" \t");
    s = s.substr(b, e - b + 1);
}

// Folds only the letters a to z, so the result does not depend on the locale.
bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// "major.minor.build.revision", each part 0 to 65535.
bool ParseQuad(const std::string& s, DWORD& ms, DWORD& ls) {
    DWORD part[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t start = pos;
        DWORD v = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            v = v * 10 + static_cast<DWORD>(s[pos] - '0');
            // Checking after every digit keeps v at 655359 or less, so a long run of digits cannot
            // overflow it.
            if (v > 0xFFFFu) return false;
            ++pos;
        }
        // A part needs at least one digit, so "1..2.3" fails.
        if (pos == start) return false;
        part[i] = v;
        if (i < 3) {
            if (pos >= s.size() || s[pos] != '.') return false;
            ++pos;
        }
    }
    if (pos != s.size()) return false;
    ms = (part[0] << 16) | part[1];
    ls = (part[2] << 16) | part[3];
    return true;
}

// The version block of a native path; false (last error set) when it has none.
bool LoadBlock(const std::string& path, VersionBlock& block) {
    // The target itself must exist; a leftover ".version" file alone is not enough.
    if (path.empty() || !vn::FileExists(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<BYTE> text;
    std::memset(&block, 0, sizeof(block));
    if (!vn::ReadFileBounded(path + ".version", kMaxVersionText, text) ||
        !vn::ParseVersionText(reinterpret_cast<const char*>(text.data()), text.size(), block.fixed)) {
        // A text that cannot be read and one that does not parse give the same error.
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    block.mark = kBlockMark;
    block.length = sizeof(VersionBlock);
    return true;
}

DWORD BlockSize(const std::string& path, LPDWORD handle) {
    if (handle) *handle = 0;
    VersionBlock block;
    return LoadBlock(path, block) ? static_cast<DWORD>(sizeof(VersionBlock)) : 0;
}

// The block is loaded before the buffer is checked, so a missing file or version is reported even
// when data is null.
BOOL FillBlock(const std::string& path, DWORD size, LPVOID data) {
    VersionBlock block;
    if (!LoadBlock(path, block)) return FALSE;
    if (!data || size < sizeof(VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, &block, sizeof(block));
    return TRUE;
}

// The outputs are cleared first, so a failed query leaves null and 0. On success the value points
// into the caller's block and lives only as long as that buffer.
BOOL QueryRoot(LPCVOID block, bool isRoot, LPVOID* value, UINT* length) {
    if (value) *value = nullptr;
    if (length) *length = 0;
    if (!block || !isRoot || !value || !length) return FALSE;
    DWORD mark, size;
    // Copied bytewise because the caller's buffer may not be aligned for a DWORD.
    std::memcpy(&mark, block, 4);
    std::memcpy(&size, static_cast<const BYTE*>(block) + 4, 4);
    if (mark != kBlockMark || size < sizeof(VersionBlock)) return FALSE;
    *value = const_cast<BYTE*>(static_cast<const BYTE*>(block) + offsetof(VersionBlock, fixed));
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // namespace

namespace vn {

bool ParseVersionText(const char* text, size_t size, VS_FIXEDFILEINFO& out) {
    // Zeroed up front and filled only at the end, so a rejected text leaves no partial result.
    std::memset(&out, 0, sizeof(out));
    if (!text || size > kMaxVersionText) return false;
    bool haveFile = false, haveProduct = false;
    DWORD fileMS = 0, fileLS = 0, productMS = 0, productLS = 0;
    size_t pos = 0;
    while (pos < size) {
        // The text has no terminator, so the search is bounded by the bytes left.
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        size_t end = nl ? static_cast<size_t>(nl - text) : size;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        size_t eq = line.find('=');
        DWORD ms, ls;
        if (eq == std::string::npos) {
            // A bare quad sets both versions and must be the only version line; a named line after
            // it fails as a duplicate.
            if (haveFile || haveProduct || !ParseQuad(line, ms, ls)) return false;
            fileMS = productMS = ms;
            fileLS = productLS = ls;
            haveFile = haveProduct = true;
            continue;
        }
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        Trim(name);
        Trim(value);
        if (!ParseQuad(value, ms, ls)) return false;
        if (EqualNoCase(name, "FileVersion") && !haveFile) {
            fileMS = ms;
            fileLS = ls;
            haveFile = true;
        } else if (EqualNoCase(name, "ProductVersion") && !haveProduct) {
            productMS = ms;
            productLS = ls;
            haveProduct = true;
        } else {
            return false;  // an unknown name, or a version given twice
        }
    }
    // One named version is enough; the other stays 0.0.0.0. A text with only comments or blank
    // lines fails.
    if (!haveFile && !haveProduct) return false;
    out.dwSignature = VS_FFI_SIGNATURE;
    out.dwStrucVersion = VS_FFI_STRUCVERSION;
    out.dwFileVersionMS = fileMS;
    out.dwFileVersionLS = fileLS;
    out.dwProductVersionMS = productMS;
    out.dwProductVersionLS = productLS;
    out.dwFileOS = VOS_NT_WINDOWS32;
    return true;
}

}  // namespace vn

extern "C" {

UINT GetDriveTypeA(LPCSTR root) { return DriveTypeOf(DrivePath(root)); }

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) {
    std::string path = DrivePath(root);
    struct statvfs fs;
    if (path.empty() || statvfs(path.c_str(), &fs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    constexpr unsigned long long kSector = 512;
    // Block counts are in units of f_frsize; f_bsize stands in when that is 0.
    unsigned long long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // A 4096-byte unit gives 8 sectors per cluster. A unit below 512 still gives 1, which keeps
    // the cluster size non-zero for the division below.
    unsigned long long spc = unit >= kSector ? unit / kSector : 1;
    unsigned long long cluster = spc * kSector;
    auto clusters = [&](unsigned long long blocks) -> DWORD {
        // Tests by division, as blocks * unit could itself overflow 64 bits.
        if (unit && blocks > ~0ull / unit) return 0xFFFFFFFFu;
        // Converts units to clusters: 10 blocks of 256 bytes make 5 clusters of 512.
        return Clamp32(blocks * unit / cluster);
    };
    if (sectorsPerCluster) *sectorsPerCluster = Clamp32(spc);
    if (bytesPerSector) *bytesPerSector = static_cast<DWORD>(kSector);
    // f_bavail counts the blocks open to unprivileged users, without those reserved for root.
    if (freeClusters) *freeClusters = clusters(fs.f_bavail);
    if (totalClusters) *totalClusters = clusters(fs.f_blocks);
    return TRUE;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
    // A null path becomes an empty one, which LoadBlock reports as file not found.
    return BlockSize(path ? vnplat::NativePath(path) : std::string(), handle);
}

DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
    return BlockSize(path ? FromAnsiPath(path) : std::string(), handle);
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) {
    return FillBlock(path ? vnplat::NativePath(path) : std::string(), size, data);
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) {
    return FillBlock(path ? FromAnsiPath(path) : std::string(), size, data);
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    // Only the root query "\" is answered; a string or translation query returns FALSE.
    return QueryRoot(block, subBlock && std::strcmp(subBlock, "\\") == 0, value, length);
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length) {
    return QueryRoot(block, subBlock && subBlock[0] == u'\\' && subBlock[1] == 0, value, length);
}

}  // extern "C"
