// varno print --printer NAME [--input FILE] --output FILE [layout options]
//
// Prints a document script (host/vdoc.h) on an installed printer as an
// application does through GDI: the printer's graphics library is loaded
// from the printer's driver path, a device context is made for the printer
// with its default settings, changed by the layout options, and the
// document's pages go through the DDI calls. The spooler's job on the
// printer writes the printer byte stream to the output file. Without
// --input the bundled sample document prints.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "config/pddread.h"
#include "host/commands.h"
#include "host/doccalls.h"
#include "host/gdihost.h"
#include "host/printdoc.h"
#include "host/printerpdd.h"
#include "host/printsetup.h"
#include "host/vdoc.h"
#include "records/devmode.h"
#include "samples/vncl9000_custdata.h"
#include "settings/ddiapi.h"
#include "vnplat/heldfiles.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace fs = std::filesystem;

namespace {

fs::path ExeDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// The printer's graphics library (its driver path); empty when the printer
// is not installed.
std::u16string DriverPath(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::string buffer(needed, '\0');
    if (!GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) return {};
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    return info->pDriverPath != nullptr ? std::u16string(info->pDriverPath) : std::u16string();
}

// What the printer's PDD (its driver data file) offers, for the options to
// be checked against: the number of output bins and the names of the font
// mappings and download methods it lists. Unread (bins -1) when the PDD
// cannot be read, which leaves the checks to the driver. The stored devmode
// carries no configuration, so the driver data keys alone would take any
// value here.
struct PddOffers {
    int bins = -1;
    std::vector<std::string> binNames;  // "0 Top (Face-Down Bin)", as varno caps lists them
    std::vector<std::string> fontMappings, downloads;

    bool Read() const { return bins >= 0; }
    // True when the list is empty (the printer leaves the choice open) or
    // names `name` (without regard to case).
    static bool Offers(const std::vector<std::string>& list, const char* name) {
        if (list.empty()) return true;
        for (const std::string& n : list)
            if (strcasecmp(n.c_str(), name) == 0) return true;
        return false;
    }
};

std::vector<std::string> Names(const PDDList<PDDOption>& list) {
    std::vector<std::string> names;
    for (const PDDOption* e = list.first; e != nullptr; e = e->next) names.emplace_back(e->name.text, e->name.len);
    return names;
}

PddOffers ReadPddOffers(HANDLE printer) {
    PddOffers offers;
    host::WithPdd(printer, [&](const PDDContext& ctx) {
        offers.bins = static_cast<int>(ctx.bins.count);
        offers.binNames = host::OutputBinNames(ctx);
        offers.fontMappings = Names(ctx.fontMaps);
        offers.downloads = Names(ctx.downloads);
    });
    return offers;
}

// True when `path` lies in the folder `dir` (both absolute and normal).
bool Within(const fs::path& path, const fs::path& dir) {
    auto p = path.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
        if (d->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *d) return false;
    }
    return true;
}

// Whether the kernel would follow the symbolic link at `link`: in a sticky
// folder that everyone may write, only a link of the caller's own or of the
// folder's owner (anyone may plant a link there, pointing wherever they
// like). False, with `error` set, for a link that another user planted.
bool MayFollowLink(const fs::path& link, const fs::path& named, std::string* error) {
    struct stat own {}, folder {};
    const fs::path dir = link.has_parent_path() ? link.parent_path() : fs::path(".");
    if (lstat(link.c_str(), &own) != 0 || stat(dir.c_str(), &folder) != 0) return true;  // the resolving reports it
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!shared || own.st_uid == geteuid() || own.st_uid == folder.st_uid) return true;
    *error = "--output " + host::Shown(named.string()) + ": the symbolic link " + host::Shown(link.string()) +
             " in the shared folder " + host::Shown(dir.string()) + " belongs to another user (uid " +
             std::to_string(own.st_uid) + "); it is not followed";
    return false;
}

// The file that `path` names with every symbolic link on its way resolved,
// those of its folders as well as its last part, whether the file exists or
// not (weakly_canonical stops at a link whose target is missing, and the
// rename would then replace the link itself). The links are followed here,
// one part at a time, not by the kernel, so its rule for shared folders is
// kept here too, for each link met: a folder link that another user planted
// in a sticky folder leads nowhere, as a file link there does not.
bool FollowLinks(fs::path* path, std::string* error) {
    std::error_code ec;
    const fs::path named = *path;
    fs::path done = path->is_absolute() ? fs::path("/") : fs::current_path(ec);
    if (ec) return true;  // the resolving reports it
    std::vector<fs::path> rest;  // the parts still to walk, the next one last
    const std::vector<fs::path> namedParts(path->begin(), path->end());
    rest.assign(namedParts.rbegin(), namedParts.rend());
    for (int hops = 0; !rest.empty();) {
        const fs::path part = rest.back();
        rest.pop_back();
        if (part.empty() || part == "." || part == "/") continue;
        if (part == "..") {
            done = done.parent_path();  // `done` holds no link, so its parent is the real one
            continue;
        }
        const fs::path next = done / part;
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (++hops > 40) {
            *error = "--output " + host::Shown(named.string()) + ": too many levels of symbolic links";
            return false;
        }
        if (!MayFollowLink(next, named, error)) return false;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) {
            done = next;
            continue;
        }
        if (target.is_absolute()) done = "/";
        const std::vector<fs::path> parts(target.begin(), target.end());
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    }
    *path = done;
    return true;
}

// The names of the store's files in the machine root: its lock, its journal
// and the journal's temporary files while it is written.
bool IsStoreFileName(const std::string& name) {
    for (const char* file : {"store.lock", "store.journal"})
        if (name.rfind(file, 0) == 0 && (name.size() == std::strlen(file) || name.compare(std::strlen(file), 4, ".tmp") == 0))
            return true;
    return false;
}

// Resolves the output file (symbolic links followed, a link to a missing
// file as one to an existing file, so that the check and the final rename
// both meet the real file) and refuses one that the job must not replace:
// something other than a regular file, the input script, a file of the
// machine's own folders (the printer store, the driver directory, the
// Windows and temporary folders), or a name longer than its folder takes.
bool CheckOutput(const std::string& input, fs::path* output, std::string* error) {
    std::error_code ec;
    fs::path linked = *output;
    if (!FollowLinks(&linked, error)) return false;
    const long nameMax = pathconf(linked.parent_path().c_str(), _PC_NAME_MAX);
    const size_t limit = nameMax > 0 ? static_cast<size_t>(nameMax) : 255;
    if (linked.filename().string().size() > limit) {
        *error = "--output " + host::Shown(output->string()) + ": the file name is longer than the " +
                 std::to_string(limit) + " bytes its folder takes";
        return false;
    }
    const fs::path real = fs::weakly_canonical(linked, ec);
    if (ec) {
        *error = "--output " + host::Shown(output->string()) + ": not a usable file name (" + ec.message() + ")";
        return false;
    }
    const fs::file_status st = fs::status(real, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        *error = "--output " + host::Shown(output->string()) + " is not a regular file";
        return false;
    }
    if (fs::exists(st) && fs::equivalent(real, input, ec)) {
        *error = "--output " + host::Shown(output->string()) + " is the input script";
        return false;
    }
    // The machine's own folders; the root itself holds outputs too.
    const std::pair<std::string, const char*> stores[] = {
        {vn::PrintersDir(), "the printer store"},
        {vn::DriversDir(), "the printer store"},
        {vn::WindowsDir(), "the machine's Windows folder"},
        {vn::TempDir(), "the machine's temporary folder"},
    };
    for (const auto& [dir, what] : stores) {
        const fs::path store = fs::weakly_canonical(dir, ec);
        if (!ec && Within(real, store)) {
            *error = "--output " + host::Shown(output->string()) + " is a file of " + what + " (" +
                     host::Shown(store.string()) + ")";
            return false;
        }
    }
    // The store's lock and journal lie in the root itself, beside outputs.
    const fs::path root = fs::weakly_canonical(vn::MachineRoot(), ec);
    if (!ec && real.parent_path() == root && IsStoreFileName(real.filename().string())) {
        *error = "--output " + host::Shown(output->string()) + " is a file of the printer store (" +
                 host::Shown(real.string()) + ")";
        return false;
    }
    *output = real;
    return true;
}

// The mark in the name of a job's temporary output: ".NAME" kTempOutputMark
// and six letters or digits.
constexpr char kTempOutputMark[] = ".varno-print.";

bool IsTempOutputName(const char* name) {
    const size_t n = std::strlen(name), mark = sizeof kTempOutputMark - 1;
    if (name[0] != '.' || n < 2 + mark + 6 || std::memcmp(name + n - 6 - mark, kTempOutputMark, mark) != 0)
        return false;
    for (size_t i = n - 6; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The process's file-mode creation mask, read without changing it (umask()
// alone both reads and sets it).
mode_t CreationMask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// The mode the output gets: an output that is replaced keeps its own (its
// permission bits), a new one is made as any new file is, 0666 less the
// creation mask.
mode_t OutputMode(const fs::path& output) {
    struct stat st {};
    if (stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    return 0666 & ~CreationMask();
}

// The job writes a temporary file beside the output, which replaces the
// output only when the whole job printed; a failed job leaves any earlier
// output as it was. The file is held while the job runs, so that the
// partial output of a killed job, which nobody holds, goes at the next
// print into the same folder.
class TempOutput {
public:
    ~TempOutput() {
        if (!path_.empty()) unlink(path_.c_str());
        if (fd_ >= 0) close(fd_);
    }
    bool Create(const fs::path& output) {
        vn::RemoveUnheldFiles(output.parent_path().string(), IsTempOutputName);
        // The mark and the unique letters add 20 bytes to the output's name:
        // a long name is cut so that the temporary name fits wherever the
        // output's own does.
        const long nameMax = pathconf(output.parent_path().c_str(), _PC_NAME_MAX);
        const size_t room = (nameMax > 0 ? static_cast<size_t>(nameMax) : 255) - (sizeof kTempOutputMark - 1) - 7;
        const std::string base = output.filename().string().substr(0, room);
        std::string name = (output.parent_path() / ("." + base + kTempOutputMark + "XXXXXX")).string();
        fd_ = vn::CreateHeldTempFile(name);
        if (fd_ < 0) return false;
        fchmod(fd_, OutputMode(output));
        path_ = name;
        return true;
    }
    const std::string& Path() const { return path_; }
    bool CommitTo(const fs::path& output) {
        if (rename(path_.c_str(), output.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The devmode the document prints with: the printer's default devmode,
// as an application starts from it. Empty when the printer has none that
// is the driver's own.
std::vector<BYTE> DocumentDevmode(HANDLE printer) {
    std::vector<BYTE> dm = vn::PrinterDevmode(printer, 8);
    if (dm.size() < sizeof(DRIVERDEVMODE)) return {};
    return dm;
}

const char kPrintUsage[] =
    "usage: varno print --printer NAME [--input FILE] --output FILE [print settings] [layout options] "
    "[--fill-traps on|off] [--font-mapping MODE] [--download outline|bitmap]";

const char kPrintHelp[] =
    "usage: varno print --printer NAME [--input FILE] --output FILE [print settings]\n"
    "                   [layout options] [--fill-traps on|off] [--font-mapping MODE]\n"
    "                   [--download outline|bitmap]\n"
    "\n"
    "Prints a document script (default: the bundled sample) to FILE. A script is\n"
    "one drawing call a line; the calls follow the options (and \"varno help\n"
    "documents\" lists them alone).\n"
    "\n"
    "  --fill-traps on|off  fills and brush rectangles drawn by the driver's\n"
    "                     trapezoid engine (on) or as HP-GL/2 polygons clipped by\n"
    "                     the printer (off); needs load balancing in the\n"
    "                     printer's settings\n"
    "\n"
    "layout options (they change the printer's default settings for this document):\n"
    "  --nup N            N pages on each side of a sheet (those varno caps lists),\n"
    "                     each drawn with a frame and a shadow round it\n"
    "  --sort MODE        page order: none, booklet (a folded booklet of the whole\n"
    "                     document), duplicate (each page printed twice side by\n"
    "                     side), speed (speed-print order), sheet-booklet (each\n"
    "                     sheet a booklet of its own); the sorted modes print two\n"
    "                     pages a side, the booklets on both sides of the sheet\n"
    "  --booklet          the same as --sort booklet\n"
    "  --duplex MODE      none, long (both sides, bound at the long edge, turned\n"
    "                     like a book's pages) or short (bound at the short edge,\n"
    "                     turned over the top like a notepad's)\n"
    "  --bin N            output bin N (0 the PDD's first); a bin whose pages stack\n"
    "                     in reverse order makes the job print its sheets in reverse\n"
    "\n"
    "covers and inserted sheets (TRAY an input bin, 0 the first that varno caps lists):\n"
    "  --front-cover TRAY[:METHOD]  a cover sheet from TRAY before the first page;\n"
    "                     METHOD 0 a blank cover (default), 1 the first page\n"
    "                     printed on it, 2 the first pages on both its sides\n"
    "  --back-cover TRAY[:METHOD]   a back cover sheet from TRAY after the last page\n"
    "  --insert PAGE:TRAY:KIND      a sheet from TRAY at document page PAGE; KIND 0 a\n"
    "                     blank separator before it, 1 the page printed from TRAY,\n"
    "                     2 a tab sheet that takes the page; repeatable (up to 16);\n"
    "                     needs a printer whose plug-in keeps an insert list (the\n"
    "                     sample's)\n"
    "\n"
    "watermark:\n"
    "  --watermark N      the printer's watermark N (1 the first, 0 none) over every\n"
    "                     page; the sample plug-in answers 1 (CONFIDENTIAL) and 2\n"
    "                     (DRAFT, opaque: it blanks what lies under its box), the\n"
    "                     watermark INI file in the machine's Windows folder the others\n"
    "  --watermark-first-page  the watermark on the first page only\n"
    "\n"
    "fonts (a font line's name that no printer font answers is an installed\n"
    "TrueType face of the machine's windows/fonts/ folder):\n"
    "  --font-mapping MODE  how TrueType text meets the printer's fonts:\n"
    "                     AutoMatchROM (printer fonts stored by name in the\n"
    "                     printer data replace it), ForceHost (no printer fonts:\n"
    "                     every font line must name a TrueType face), ForceROM\n"
    "                     (the nearest printer font always replaces it), UserSub\n"
    "                     (the printer's font substitution table decides),\n"
    "                     AutoMatchHost, Suppress; the printer's PDD says which it\n"
    "                     offers (the sample's: AutoMatchROM, ForceHost, UserSub)\n"
    "  --download METHOD  how TrueType text is sent: outline (the font's outlines\n"
    "                     as a TrueType soft font the printer scales) or bitmap\n"
    "                     (each glyph rendered at its size as a bitmap soft font);\n"
    "                     a new printer's settings download bitmaps, whatever its\n"
    "                     PDD's *DefaultDownloadMethod: names, so bitmap prints\n"
    "                     what the default prints\n";

// The font-mapping names the option takes, in the order of their values.
const char* const kFontMappings[] = {"AutoMatchROM", "ForceHost", "ForceROM", "UserSub", "AutoMatchHost", "Suppress"};
// The download methods, by the value of --download.
const char* const kDownloads[] = {"bitmap", "outline"};

// Names joined for a refusal's "it offers" list.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + host::Shown(n);
    return text.empty() ? "none" : text;
}

// What a printer offers of the option's `count` names: those of its PDD's
// list (spelt as the option takes them) that the option knows, or all of
// them when the PDD leaves the choice open; "none" when none are left.
std::string OfferedOf(const std::vector<std::string>& pdd, const char* const* names, int count) {
    std::vector<std::string> offered;
    for (int i = 0; i < count; ++i)
        if (PddOffers::Offers(pdd, names[i])) offered.push_back(names[i]);
    return Listed(offered);
}

// The layout the options ask for; -1 leaves the printer's default.
struct LayoutChoice {
    int nup = -1;
    int sortMode = -1;
    int duplex = -1;  // the devmode's duplex value
    int bin = -1;
    int frontCover = -1;  // the devmode's cover words
    int backCover = -1;
    int watermark = -1;      // the devmode's watermark index
    bool watermarkFirstPage = false;
    std::vector<vncl9000::SampleInsert> inserts;
    std::vector<std::string> insertTexts;  // each --insert as given, for its warning
    std::vector<host::InputBinUse> trays;  // the covers' and inserted sheets' TRAY
    std::string sortOption;  // the option that chose sortMode ("--booklet", "--sort speed")
    int fillTraps = -1;  // 1 on, 0 off
    int fontMapping = -1;  // the devmode's font-mapping value
    int download = -1;     // 1 outline, 0 bitmap
};

bool HasFlag(int argc, char** argv, const char* name) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// The options of varno print: those that take a value and the flags (the
// print settings' own are host::kSetupValueOptions and kSetupFlagOptions).
const std::initializer_list<const char*> kValueOptions = {"--printer", "--input", "--output", "--nup",
                                                          "--sort", "--duplex", "--bin",
                                                          "--front-cover", "--back-cover", "--insert",
                                                          "--fill-traps", "--watermark",
                                                          "--font-mapping", "--download",
                                                          "--paper", "--paper-size", "--orientation",
                                                          "--copies", "--tray", "--resolution", "--media"};
const std::initializer_list<const char*> kFlagOptions = {"--booklet", "--watermark-first-page", "--help",
                                                         "--collate", "--mono"};

// A whole decimal number in [low, high]; false for anything else.
bool ParseCount(const char* text, int low, int high, int* out) {
    if (text[0] < '0' || text[0] > '9') return false;
    const char* end = nullptr;
    const long long value = vn::ParseLong(text, &end);
    if (end == nullptr || *end != '\0' || value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

// Numbers separated by ':', each in its range; at least `required` of them.
bool ParseFields(const char* text, size_t required, const std::vector<std::pair<int, int>>& ranges,
                 std::vector<int>* out) {
    std::string rest = text;
    out->clear();
    for (;;) {
        const size_t colon = rest.find(':');
        const std::string field = rest.substr(0, colon);
        int value = 0;
        if (out->size() >= ranges.size() ||
            !ParseCount(field.c_str(), ranges[out->size()].first, ranges[out->size()].second, &value))
            return false;
        out->push_back(value);
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    return out->size() >= required;
}

// A cover option's TRAY[:METHOD] as the devmode's cover word: cover on,
// the method in bits 8 and 9, the tray index in the low byte.
bool ParseCover(const char* name, const char* text, int* word, std::string* error) {
    std::vector<int> fields;
    if (!ParseFields(text, 1, {{0, 255}, {0, 2}}, &fields)) {
        *error = std::string(name) +
                 " takes TRAY[:METHOD], an input bin from 0 to 255 and a method from 0 to 2, not '" +
                 host::Shown(text) + "'";
        return false;
    }
    const int method = fields.size() > 1 ? fields[1] : 0;
    *word = DMCOVER_ON | (method << DMCOVER_METHOD_SHIFT) | fields[0];
    return true;
}

// What a cover or an inserted sheet option names as its TRAY, for the
// check against the printer's input bins.
host::InputBinUse TrayUse(const char* name, const std::string& text, int tray) {
    const std::string number = std::to_string(tray);
    return {std::string(name) + " " + text + (text == number ? "" : " (TRAY " + number + ")"), tray};
}

// Driver data key of filling with trapezoids.
constexpr DWORD kKeyFillTraps = 185;
// Driver data keys of the font mapping and the TrueType download method.
constexpr DWORD kKeyFontMapping = 42;
constexpr DWORD kKeyDownloadMethod = 47;

// The devmode's duplex values: the driver prints 3 as PCL's long-edge
// binding ("\x1b&l1S") and 2 as short-edge binding ("\x1b&l2S").
constexpr int kSimplex = 1;
constexpr int kDuplexLongEdge = 3;
constexpr int kDuplexShortEdge = 2;

// Reads the layout options; an error text for a bad one.
bool ReadLayout(int argc, char** argv, LayoutChoice* choice, std::string* error) {
    bool missing = false;
    const char* nup = host::Option(argc, argv, 2, "--nup", &missing);
    const char* sort = host::Option(argc, argv, 2, "--sort", &missing);
    const char* duplex = host::Option(argc, argv, 2, "--duplex", &missing);
    const char* bin = host::Option(argc, argv, 2, "--bin", &missing);
    if (missing) {
        *error = kPrintUsage;
        return false;
    }
    if (nup != nullptr && !ParseCount(nup, 1, 16, &choice->nup)) {
        *error = "--nup takes a number of pages from 1 to 16, not '" + host::Shown(nup) + "'";
        return false;
    }
    if (sort != nullptr) {
        static const char* const kModes[] = {"none", "booklet", "duplicate", "speed", "sheet-booklet"};
        for (int i = 0; i < 5; ++i)
            if (strcasecmp(sort, kModes[i]) == 0) {
                choice->sortMode = i;
                choice->sortOption = std::string("--sort ") + kModes[i];
            }
        if (choice->sortMode < 0) {
            *error = "--sort takes none, booklet, duplicate, speed or sheet-booklet, not '" + host::Shown(sort) + "'";
            return false;
        }
    }
    if (HasFlag(argc, argv, "--booklet")) {
        if (choice->sortMode >= 0 && choice->sortMode != 1) {
            *error = "--booklet and --sort " + std::string(sort) + " contradict each other";
            return false;
        }
        choice->sortMode = 1;
        choice->sortOption = "--booklet";
    }
    if (duplex != nullptr) {
        if (strcasecmp(duplex, "none") == 0) choice->duplex = kSimplex;
        else if (strcasecmp(duplex, "long") == 0) choice->duplex = kDuplexLongEdge;
        else if (strcasecmp(duplex, "short") == 0) choice->duplex = kDuplexShortEdge;
        else {
            *error = "--duplex takes none, long or short, not '" + host::Shown(duplex) + "'";
            return false;
        }
    }
    if (bin != nullptr && !ParseCount(bin, 0, 0xFFFF, &choice->bin)) {
        *error = "--bin takes an output bin number, not '" + host::Shown(bin) + "'";
        return false;
    }
    const char* front = host::Option(argc, argv, 2, "--front-cover", &missing);
    const char* back = host::Option(argc, argv, 2, "--back-cover", &missing);
    if (missing) {
        *error = kPrintUsage;
        return false;
    }
    const char* watermark = host::Option(argc, argv, 2, "--watermark", &missing);
    if (missing) {
        *error = kPrintUsage;
        return false;
    }
    if (watermark != nullptr && !ParseCount(watermark, 0, 0xFFFF, &choice->watermark)) {
        *error = "--watermark takes a watermark number (0 none), not '" + host::Shown(watermark) + "'";
        return false;
    }
    choice->watermarkFirstPage = HasFlag(argc, argv, "--watermark-first-page");
    if (front != nullptr && !ParseCover("--front-cover", front, &choice->frontCover, error)) return false;
    if (back != nullptr && !ParseCover("--back-cover", back, &choice->backCover, error)) return false;
    if (front != nullptr)
        choice->trays.push_back(TrayUse("--front-cover", front, choice->frontCover & DMCOVER_TRAY_MASK));
    if (back != nullptr) choice->trays.push_back(TrayUse("--back-cover", back, choice->backCover & DMCOVER_TRAY_MASK));
    const char* traps = host::Option(argc, argv, 2, "--fill-traps", &missing);
    const char* mapping = host::Option(argc, argv, 2, "--font-mapping", &missing);
    const char* download = host::Option(argc, argv, 2, "--download", &missing);
    if (missing) {
        *error = kPrintUsage;
        return false;
    }
    if (traps != nullptr && !host::ParseTwoWords("--fill-traps", traps, "on", 1, "off", 0, &choice->fillTraps, error))
        return false;
    if (mapping != nullptr) {
        for (int v = 0; v < 6; ++v)
            if (strcasecmp(mapping, kFontMappings[v]) == 0) choice->fontMapping = v;
        if (choice->fontMapping < 0) {
            *error =
                "--font-mapping takes AutoMatchROM, ForceHost, ForceROM, UserSub, AutoMatchHost or Suppress, "
                "not '" +
                host::Shown(mapping) + "'";
            return false;
        }
    }
    if (download != nullptr &&
        !host::ParseTwoWords("--download", download, "outline", 1, "bitmap", 0, &choice->download, error))
        return false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--insert") != 0) continue;
        if (i + 1 >= argc) {
            *error = kPrintUsage;
            return false;
        }
        const char* text = argv[++i];
        std::vector<int> fields;
        if (!ParseFields(text, 3, {{1, 0xFFFF}, {0, 255}, {0, 2}}, &fields)) {
            *error =
                "--insert takes PAGE:TRAY:KIND, a page from 1, an input bin from 0 to 255 and a kind from 0 "
                "to 2, not '" +
                host::Shown(text) + "'";
            return false;
        }
        if (choice->inserts.size() >= vncl9000::kMaxInserts) {
            *error = "--insert is given more than " + std::to_string(vncl9000::kMaxInserts) + " times";
            return false;
        }
        choice->inserts.push_back({static_cast<WORD>(fields[0]), static_cast<BYTE>(fields[1]),
                                   static_cast<BYTE>(fields[2])});
        choice->insertTexts.push_back(text);
        choice->trays.push_back(TrayUse("--insert", text, fields[1]));
    }
    return true;
}

// Sets the devmode fields that the layout and page-order code read.
void ApplyLayout(const LayoutChoice& choice, DRIVERDEVMODE* dm) {
    if (choice.nup >= 0) dm->bNup = static_cast<BYTE>((dm->bNup & ~DMNUP_PAGES_MASK) | choice.nup);
    if (choice.sortMode >= 0) dm->wBooklet = static_cast<WORD>((dm->wBooklet & 0xFF00) | choice.sortMode);
    if (choice.duplex >= 0) {
        dm->dm.dmDuplex = static_cast<SHORT>(choice.duplex);
        dm->dm.dmFields |= DM_DUPLEX;
    }
    if (choice.bin >= 0) dm->wBinIndex = static_cast<WORD>(choice.bin);
    if (choice.frontCover >= 0) dm->wFrontCover = static_cast<WORD>(choice.frontCover);
    if (choice.backCover >= 0) dm->wBackCover = static_cast<WORD>(choice.backCover);
    if (choice.watermark >= 0) dm->wWatermarkIndex = static_cast<WORD>(choice.watermark);
    if (choice.watermarkFirstPage) dm->bWatermarkFirstPage = 1;
}

// The sort modes that make booklets: the whole document's and each sheet's.
bool IsBooklet(int sortMode) { return sortMode == 1 || sortMode == 4; }

// One warning line for each option that the job cannot honour as given:
// an inserted sheet at a page beyond the document's, the watermark's
// first-page flag with no watermark, and a duplex binding that a sorted
// order replaces (every sorted order prints bound at the short edge, and a
// booklet on both sides).
void WarnUnhonouredOptions(const LayoutChoice& layout, const DRIVERDEVMODE& dm, int pages) {
    for (size_t i = 0; i < layout.inserts.size(); ++i)
        if (layout.inserts[i].page > pages)
            host::SayWarning("--insert " + layout.insertTexts[i] + ": the document has " + std::to_string(pages) +
                             " page" + (pages == 1 ? "" : "s") + "; no sheet is inserted");
    if (layout.watermarkFirstPage && dm.wWatermarkIndex == 0)
        host::SayWarning("--watermark-first-page: no watermark is chosen (--watermark N); none prints");
    if (layout.sortMode >= 1 && layout.sortMode <= 4 && layout.duplex == kDuplexLongEdge)
        host::SayWarning("--duplex long: " + layout.sortOption + " prints two-sided bound at the short edge");
    else if (IsBooklet(layout.sortMode) && layout.duplex == kSimplex)
        host::SayWarning("--duplex none: " + layout.sortOption + " prints on both sides of its sheets");
}

// Checks the N-up and duplex options against what the printer's
// capabilities list (those varno caps shows): the driver would otherwise
// take an N-up count caps does not list, and print simplex in place of a
// duplex the printer has no unit for, without a word.
// A booklet is folded from two-sided sheets: on a printer without a duplex
// unit it is refused as --duplex is.
bool CheckLayoutOffers(const LayoutChoice& layout, HANDLE printer, const char* printerArg, std::string* error) {
    const bool duplex = layout.duplex >= 0 && layout.duplex != kSimplex;
    const bool booklet = IsBooklet(layout.sortMode);
    if (layout.nup < 0 && !duplex && !booklet) return true;
    host::FaceLibrary face;
    if (!face.Load(host::InterfacePath(printer), error)) return false;
    std::u16string name = vn::FromUtf8(printerArg);
    constexpr DWORD kDcDuplex = 7, kDcNup = 33, kFailed = 0xFFFFFFFFu;
    if (layout.nup >= 0) {
        const DWORD count = face.deviceCaps(printer, name.data(), kDcNup, nullptr, nullptr);
        std::vector<DWORD> offered(count != kFailed && count <= 64 ? count : 0);
        if (!offered.empty() && face.deviceCaps(printer, name.data(), kDcNup, offered.data(), nullptr) != count)
            offered.clear();
        bool listed = false;
        std::string text;
        for (DWORD n : offered) {
            listed = listed || n == static_cast<DWORD>(layout.nup);
            text += (text.empty() ? "" : ", ") + std::to_string(n);
        }
        if (!listed) {
            *error = "--nup " + std::to_string(layout.nup) + ": printer '" + host::Shown(printerArg) + "' prints " +
                     (text.empty() ? std::string("no N-up layouts") : text + " pages per sheet");
            return false;
        }
    }
    // A failed answer is not a "no": the line then says why there is none.
    const DWORD bothSides = duplex || booklet ? face.deviceCaps(printer, name.data(), kDcDuplex, nullptr, nullptr) : 0;
    const std::string asked = duplex ? std::string("--duplex ") + (layout.duplex == kDuplexLongEdge ? "long" : "short")
                                     : layout.sortOption;
    if ((duplex || booklet) && bothSides == kFailed) {
        *error = asked + ": cannot tell whether printer '" + host::Shown(printerArg) +
                 "' prints on both sides: " + host::NoAnswerReason();
        return false;
    }
    if (duplex && bothSides != 1) {
        *error = asked + ": printer '" + host::Shown(printerArg) + "' does not print on both sides";
        return false;
    }
    if (booklet && bothSides != 1) {
        *error = asked + ": printer '" + host::Shown(printerArg) +
                 "' does not print on both sides, and a booklet needs both sides of its sheets";
        return false;
    }
    return true;
}

// Puts the inserted sheets into the plug-in's insert list behind the
// driver's devmode bytes and turns the plug-in's inserted pages on; false
// when the devmode holds no record of the sample plug-in's.
bool ApplyInserts(const LayoutChoice& choice, std::vector<BYTE>* devmode) {
    if (choice.inserts.empty()) return true;
    if (devmode->size() < DRIVER_DM_SIZE + sizeof(vncl9000::SampleCustData)) return false;
    vncl9000::SampleCustData data;
    std::memcpy(&data, devmode->data() + DRIVER_DM_SIZE, sizeof data);
    if (data.signature != vncl9000::kSignature || data.version != vncl9000::kVersion) return false;
    data.insertCount = static_cast<WORD>(choice.inserts.size());
    std::memcpy(data.inserts, choice.inserts.data(), choice.inserts.size() * sizeof(vncl9000::SampleInsert));
    std::memcpy(devmode->data() + DRIVER_DM_SIZE, &data, sizeof data);
    reinterpret_cast<DRIVERDEVMODE*>(devmode->data())->dwOptions |= DMOPT_INSERTED_PAGES;
    return true;
}

}  // namespace

int RunPrint(int argc, char** argv) {
    if (HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
        std::fputs(kPrintHelp, stdout);
        std::fputs("\n", stdout);
        std::fputs(host::kSetupHelp, stdout);
        std::fputs("\ndrawing calls:\n", stdout);
        std::fputs(vn::host::DocumentHelp().c_str(), stdout);
        return 0;
    }
    std::string optionError;
    if (!host::CheckOptions(argc, argv, 2, kValueOptions, kFlagOptions, kPrintUsage, &optionError,
                             {"--insert"}))
        return host::Fail("%s", optionError.c_str());
    bool missing = false;
    const char* printerArg = host::Option(argc, argv, 2, "--printer", &missing);
    const char* inputArg = host::Option(argc, argv, 2, "--input", &missing);
    const char* outputArg = host::Option(argc, argv, 2, "--output", &missing);
    if (missing) return host::Fail("%s", kPrintUsage);
    if (printerArg == nullptr) return host::FailMissing("print", "--printer NAME", "the installed printer to print on");
    if (outputArg == nullptr)
        return host::FailMissing("print", "--output FILE", "the file the printer's byte stream is written to");
    if (outputArg[0] == '\0')
        return host::Fail("--output is empty: it takes the name of the file the printer's byte stream is written to");
    LayoutChoice layout;
    std::string layoutError;
    if (!ReadLayout(argc, argv, &layout, &layoutError)) return host::Fail("%s", layoutError.c_str());
    host::PrintSetup setup;
    if (!host::ReadPrintSetup(argc, argv, &setup, &layoutError)) return host::Fail("%s", layoutError.c_str());

    const std::string input = inputArg != nullptr ? inputArg : (ExeDir() / "samples" / "sample.vdoc").string();
    vn::host::Document doc;
    std::string error;
    if (!vn::host::LoadDocument(input, &doc, &error)) return host::Fail("%s", error.c_str());

    const std::u16string printer = vn::FromUtf8(printerArg);
    HANDLE h = 0;
    if (!host::OpenNamedPrinter(printerArg, &h)) return 1;
    const std::u16string driverPath = DriverPath(h);
    std::vector<BYTE> devmode = DocumentDevmode(h);
    std::string setupError;
    if (!devmode.empty() && !host::ApplyPrintSetup(setup, h, printerArg, &devmode, &setupError)) {
        ClosePrinter(h);
        return host::Fail("%s", setupError.c_str());
    }
    // A cover or inserted sheet from a tray the printer lacks would be fed
    // with no tray command at all: refused as --tray refuses it.
    if (!host::CheckInputBins(h, printerArg, layout.trays, &setupError) ||
        !CheckLayoutOffers(layout, h, printerArg, &setupError)) {
        ClosePrinter(h);
        return host::Fail("%s", setupError.c_str());
    }
    const bool checkPdd = layout.bin >= 0 || layout.fontMapping >= 0 || layout.download >= 0;
    const PddOffers offers = checkPdd ? ReadPddOffers(h) : PddOffers{};
    const int bins = layout.bin >= 0 ? offers.bins : -1;
    ClosePrinter(h);
    if (driverPath.empty()) {
        if (const int rc = host::FailIfStoreUnreachable("printer '" + host::Shown(printerArg) + "' cannot be read"))
            return rc;
        return host::Fail("printer '%s' has no graphics driver", host::Shown(printerArg).c_str());
    }
    if (devmode.empty())
        return host::Fail("printer '%s' has no default settings (install it again)", host::Shown(printerArg).c_str());
    if (bins >= 0 && layout.bin >= (bins > 0 ? bins : 1))
        return host::Fail("--bin %d: no such output bin on '%s'; it offers %s", layout.bin,
                          host::Shown(printerArg).c_str(),
                          bins == 0 ? "no output bins of its own (--bin 0 only)" : Listed(offers.binNames).c_str());
    ApplyLayout(layout, reinterpret_cast<DRIVERDEVMODE*>(devmode.data()));
    WarnUnhonouredOptions(layout, *reinterpret_cast<const DRIVERDEVMODE*>(devmode.data()), doc.PageCount());
    // Filling with trapezoids is driver data key 185, which the driver
    // takes only while load balancing is on.
    if (layout.fillTraps >= 0 &&
        DDISetDWord(reinterpret_cast<DRIVERDEVMODE*>(devmode.data()), kKeyFillTraps, layout.fillTraps) != 1)
        return host::Fail("--fill-traps %s: printer '%s' does not take it (load balancing is off in its settings)",
                          layout.fillTraps ? "on" : "off", host::Shown(printerArg).c_str());
    // The font mapping and the download method go through the driver data
    // keys, which take only what the printer's PDD offers.
    if (layout.fontMapping >= 0 &&
        ((offers.Read() && !PddOffers::Offers(offers.fontMappings, kFontMappings[layout.fontMapping])) ||
         DDISetDWord(reinterpret_cast<DRIVERDEVMODE*>(devmode.data()), kKeyFontMapping, layout.fontMapping) != 1))
        return host::Fail("--font-mapping %s: printer '%s' does not offer it; it offers %s",
                          kFontMappings[layout.fontMapping], host::Shown(printerArg).c_str(),
                          OfferedOf(offers.fontMappings, kFontMappings, 6).c_str());
    if (layout.download >= 0 &&
        ((offers.Read() && !PddOffers::Offers(offers.downloads, layout.download ? "Outline" : "Bitmap")) ||
         DDISetDWord(reinterpret_cast<DRIVERDEVMODE*>(devmode.data()), kKeyDownloadMethod, layout.download) != 1))
        return host::Fail("--download %s: printer '%s' does not offer it; it offers %s",
                          layout.download ? "outline" : "bitmap", host::Shown(printerArg).c_str(),
                          OfferedOf(offers.downloads, kDownloads, 2).c_str());
    if (!ApplyInserts(layout, &devmode))
        return host::Fail("printer '%s' keeps no insert list for --insert (its plug-in is not the sample's)",
                          host::Shown(printerArg).c_str());

    std::error_code ec;
    fs::path output = fs::absolute(outputArg, ec);
    if (ec) return host::Fail("--output %s: not a usable file name (%s)", host::Shown(outputArg).c_str(), ec.message().c_str());
    std::string outputError;
    if (!CheckOutput(input, &output, &outputError)) return host::Fail("%s", outputError.c_str());
    TempOutput temp;
    if (!temp.Create(output))
        return host::Fail("cannot start the printer job: cannot create a file in %s: %s",
                          host::Shown(output.parent_path().string()).c_str(), std::strerror(errno));

    vn::host::GraphicsDriver driver;
    if (!driver.Load(driverPath)) return host::Fail("%s", driver.Error().c_str());
    int pages = 0;
    {
        vn::host::DeviceContext dc(driver);
        if (!dc.Open(printer, reinterpret_cast<const DEVMODEW*>(devmode.data())))
            return host::Fail("cannot print on '%s': %s", host::Shown(printerArg).c_str(), dc.Error().c_str());
        const std::u16string docName = vn::FromUtf8(fs::path(input).filename().string());
        if (!dc.StartDoc(docName, vn::FromUtf8(temp.Path())))
            return host::Fail("cannot start the document: %s", dc.Error().c_str());
        std::string failure;
        // The job library refuses a job at its first page when it cannot
        // obtain the printer's configuration.
        const auto refused = [&printer]() {
            return host::ConfigurationAvailable(printer)
                       ? std::string()
                       : std::string("the printer refused the job: ") + host::NoAnswerReason();
        };
        if (!vn::host::PrintPages(dc, doc, input, &pages, &failure, refused))
            return host::Fail("%s; %s was left as it was", failure.c_str(), host::Shown(output.string()).c_str());
        dc.Close();
    }
    driver.Unload();
    if (!temp.CommitTo(output))
        return host::Fail("cannot replace %s: %s", host::Shown(output.string()).c_str(), std::strerror(errno));

    const auto size = fs::file_size(output, ec);
    if (ec) return host::Fail("no output was written to %s", host::Shown(output.string()).c_str());
    std::printf("Printed %d page%s of %s on '%s' to %s (%llu bytes)\n", pages, pages == 1 ? "" : "s",
                fs::path(input).filename().string().c_str(), printerArg, output.string().c_str(),
                static_cast<unsigned long long>(size));
    return 0;
}
