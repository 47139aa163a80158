// varno install --pdd FILE [--printer NAME] [--replace]
//
// Installs a printer as a driver install does: the PDD (with the files it
// includes), its plug-in and the three driver libraries go into the
// printer-driver directory, the printer is registered with the PDD copy as
// its driver data file, and the install event runs through the printer
// interface library loaded from there.
//
// Nothing changes until the install has succeeded: the whole PDD is read
// from its source first, the files are copied to temporary names and put in
// place by renames, and a failure puts back the files that were there
// before (host/staging.h; the next command puts them back after a kill). A
// file of the same name but other content that another installed printer uses
// is replaced only with --replace, and so is a printer of the name that was
// installed from another PDD.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "config/pddread.h"
#include "host/commands.h"
#include "host/pddkeys.h"
#include "host/staging.h"
#include "host/ttfonts.h"
#include "vnplat/files.h"
#include "vnplat/kernel.h"
#include "vnplat/machine.h"
#include "vnplat/memory.h"
#include "vnplat/shown.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace fs = std::filesystem;

namespace {

constexpr INT kPrinterEventInitialize = 3;
const char* const kDeliverables[] = {"Varnograph.so", "Varnospool.so", "Varnoface.so"};

// What the parse reported: every error line (the first kMaxErrorLines of
// them, and how many there were), a warning for each line whose keyword is
// none of the PDD keywords (which the parse ignores), and where each paper
// was first named, for a paper that ends up without a size.
constexpr int kMaxErrorLines = 20;
struct ParseReport {
    std::vector<std::string> errors;
    int count = 0;
    std::vector<std::string> warnings;
    std::string keyword;  // the keyword line last told, which an error is about
    std::string rest;
    std::map<std::string, std::string> paperPlaces;  // paper name -> "FILE at line N"
};

std::string Place(LPCWSTR file, LONG line) {
    const std::string name = file ? fs::path(vn::ToUtf8(file)).filename().string() : std::string();
    return host::Shown(vn::FromUtf8(name)) + " at line " + std::to_string(line);
}

// The text of a line as an error shows it: no line end, control characters
// escaped, cut after 60 characters.
std::string LineText(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ' || t.back() == '\t')) t.pop_back();
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
    return host::Shown(vn::FromAnsi(t.substr(0, 60))) + (t.size() > 60 ? "..." : "");
}

// The paper (before the colon, without its suffix) or the resolution (the
// first word after the colon) of a "*PagePixels" line's rest.
std::string PagePixelsField(const std::string& rest, bool resolution) {
    const size_t colon = rest.find(':');
    std::string field = resolution ? (colon == std::string::npos ? "" : rest.substr(colon + 1)) : rest.substr(0, colon);
    const size_t start = field.find_first_not_of(" \t\"");
    field = start == std::string::npos ? "" : field.substr(start);
    field = field.substr(0, field.find_first_of(resolution ? " \t\"\r\n" : "./\r\n"));
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
    return LineText(field);
}

// What is wrong with a line the parse refused: the reason of the checks
// that are not of the line's form, else the form its keyword takes.
std::string Reason(int code, const char* module, int position, const std::string& keyword,
                   const std::string& rest) {
    if (code == PDD_ERR_MEMORY) return "out of memory";
    if (code == PDD_ERR_HALFTONE || std::strcmp(module, "pdd_ht") == 0)
        return "the halftone matrix needs COLUMNS ROWS (1 to " + std::to_string(kPddMaxHalftoneSide) +
               ") and then that many thresholds from 0 to 255";
    if (std::strcmp(module, "pddparse") == 0) switch (position) {
        case 152: return "the included file's name is longer than " + std::to_string(kPddIncludeNameMax) + " characters";
        case 153: return "includes nest deeper than " + std::to_string(kPddMaxIncludeDepth) +
                         " files (a file that includes itself?) or number more than " + std::to_string(kPddMaxIncludes);
        case 155: return "a resolution's name must hold its dots per inch, 1 to " + std::to_string(kPddMaxDpi) +
                         " (600dpi, 600x1200dpi)";
        case 156: case 157: case 158: return "the number is too large";
        case 159: case 161: return "the imageable area reaches outside its paper";
        case 160: return "a paper's width and length must both be above 0";
        case 94: return "*PagePixels names the paper '" + PagePixelsField(rest, false) +
                        "', which no paper line before it defines";
        case 97: return "*PagePixels names the resolution '" + PagePixelsField(rest, true) +
                        "', which no *Resolution line before it defines";
        default: break;
        }
    const host::PddKeywordForm* form = host::FindPddKeywordForm(keyword.c_str());
    if (!form) return "the line cannot be read";
    return "*" + keyword + " takes " + form->value + ", as in " + form->example;
}

void OnPddError(const char*, int code, LPCWSTR file, LONG line, const char* module, int position,
                void* user) {
    auto* report = static_cast<ParseReport*>(user);
    if (report->count++ >= kMaxErrorLines) return;
    std::string text;
    if (code == PDD_ERR_OPEN) {
        // Told while the including file is still the one being read: its
        // line is the "Include:" line, whose value names the missing file.
        text = Place(file, line) + ": cannot open the included file " + LineText(report->rest) +
               " (a name is read beside the file that includes it)";
    } else if (code == PDD_ERR_INVALID) {
        // The parse counts the first line only once it has a tag; a file
        // refused for its first line is refused at line 1.
        text = Place(file, line > 0 ? line : 1) + ": not a PDD file (empty, or no \"*PDD-VNO:\" tag on its first line), or "
               "longer than " + std::to_string(kPddMaxFileBytes >> 20) + " MiB";
    } else {
        text = Place(file, line) + ": " + Reason(code, module ? module : "", position, report->keyword, report->rest) +
               "; the line reads: *" + LineText(report->keyword + " " + report->rest);
    }
    report->errors.push_back(text);
}

// The form of a keyword as the warnings quote it.
std::string FormText(const char* keyword) {
    const host::PddKeywordForm* form = host::FindPddKeywordForm(keyword);
    return form ? std::string("*") + keyword + " takes " + form->value + ", as in " + form->example : std::string();
}

// What is wrong with a keyword field that is none of the PDD keywords: a
// keyword that lacks its colon, has one too many, or lacks the blank after
// it, is named as such.
std::string UnknownKeyword(const std::string& keyword) {
    const std::string shown = "'*" + LineText(keyword) + "'";
    if (keyword.empty()) return shown + " is not a PDD keyword";
    if (keyword.back() != ':' && InterestingKey((keyword + ":").c_str()))
        return shown + " lacks its colon: " + FormText((keyword + ":").c_str());
    if (keyword.back() == ':' && InterestingKey(keyword.substr(0, keyword.size() - 1).c_str()))
        return shown + " has a colon where its option belongs: " + FormText(keyword.substr(0, keyword.size() - 1).c_str());
    const size_t colon = keyword.find(':');
    if (colon != std::string::npos && colon + 1 < keyword.size() && InterestingKey(keyword.substr(0, colon + 1).c_str()))
        return shown + " needs a blank after its colon: " + FormText(keyword.substr(0, colon + 1).c_str());
    return shown + " is not a PDD keyword";
}

// A notice of the parse: a default that names no defined option is an
// error; the others are warnings, each with the form its keyword takes.
void OnPddNotice(const PDDNotice& n, void* user) {
    auto* report = static_cast<ParseReport*>(user);
    const std::string at = Place(n.file, n.line) + ": ";
    const std::string reads = "; the line reads: *" + LineText(report->keyword + " " + report->rest);
    switch (n.kind) {
    case PDD_NOTE_UNDEFINED_DEFAULT: {
        const std::string defined = *n.outcome ? std::string(n.outcome) : std::string("none");
        if (report->count++ < kMaxErrorLines)
            report->errors.push_back(at + "*" + n.keyword + " names '" + LineText(n.value) + "', which no *" +
                                     n.defining + " line defines; the PDD defines " + LineText(defined));
        return;
    }
    case PDD_NOTE_FORM:
        report->warnings.push_back(at + FormText(n.keyword) + "; '" + LineText(n.value) + "' is " + n.outcome +
                                   reads);
        return;
    case PDD_NOTE_OPEN_QUOTE:
        report->warnings.push_back(at + "a double quote is left open, so " + n.outcome + "; " + FormText(n.keyword) +
                                   reads);
        return;
    case PDD_NOTE_REDEFINED:
        report->warnings.push_back(at + "*" + n.keyword + " " + LineText(n.value) +
                                   " is defined again with other values (first defined at " +
                                   Place(n.firstFile, n.firstLine) + "); " + n.outcome + reads);
        return;
    default: return;
    }
}

// The keyword lines: the last one is kept for the error that may follow,
// an unknown keyword is a warning, and a paper's first line is its place.
void OnPddKeyword(const char* keyword, const char* rest, BOOL known, LPCWSTR file, LONG line, void* user) {
    auto* report = static_cast<ParseReport*>(user);
    report->keyword = keyword;
    report->rest = rest;
    if (!known) {
        report->warnings.push_back(Place(file, line) + ": " + UnknownKeyword(keyword) + "; the line is ignored");
        return;
    }
    static const char* const kPaperKeywords[] = {"PageSize", "PaperDimension", "ImageableArea", "PaperFeed",
                                                 "DefaultPageSize:", "CustomPageSize"};
    for (const char* k : kPaperKeywords) {
        if (std::strcmp(keyword, k) != 0) continue;
        // The paper's name: the option up to its "/" or "." (or the value of
        // DefaultPageSize:).
        std::string name = rest;
        const size_t start = name.find_first_not_of(" \t");
        name = start == std::string::npos ? "" : name.substr(start);
        const size_t end = name.find_first_of(std::strcmp(k, "DefaultPageSize:") == 0 ? " \t\r\n" : ":/.\r\n");
        name = name.substr(0, end);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (!name.empty() && !report->paperPlaces.count(name)) report->paperPlaces[name] = Place(file, line);
    }
}

std::string TextOf(const PDDText& t) {
    const size_t n = t.len <= kPddTextMax ? t.len : kPddTextMax;
    return vn::ToUtf8(vn::FromAnsi(std::string(t.text, n)));
}

// The files an "Include:" line of the parse reads, as the reader resolves
// them: each with its place relative to the PDD's folder, which is its place
// in the driver directory. An include that an installed printer could not
// keep inside the driver directory (an absolute name, or one that climbs
// out of the PDD's folder) is an error with file and line.
struct IncludeList {
    fs::path pddDir;
    std::map<std::string, std::string> relative;  // path read -> place under the PDD's folder
    std::string error;
};

void OnInclude(const char* written, LPCWSTR path, LPCWSTR includer, LONG line, void* user) {
    auto* list = static_cast<IncludeList*>(user);
    const std::string name = vn::ToUtf8(vn::FromAnsi(written ? written : ""));
    const std::string from = includer ? vn::ToUtf8(includer) : std::string();
    const std::string where = " (" + fs::path(from).filename().string() + " at line " + std::to_string(line) + ")";
    if (!list->error.empty()) return;
    if (!name.empty() && name[0] == '/') {
        list->error = "the PDD includes " + name + " by an absolute name" + where +
                      "; an installed printer reads only files beside its PDD";
        return;
    }
    const fs::path read = fs::path(vn::ToUtf8(path)).lexically_normal();
    const fs::path rel = read.lexically_relative(list->pddDir);
    if (rel.empty() || *rel.begin() == "..") {
        list->error = "the PDD includes " + name + " from outside its folder" + where;
        return;
    }
    list->relative[read.string()] = rel.string();
}

// Parses the PDD with an error callback, so that an error names the file and
// line; the model name comes back for the default printer name, and the
// files its includes read. An error text on failure.
bool ParsePdd(const std::string& path, std::string* model, IncludeList* includes, std::string* error,
              std::vector<std::string>* warnings = nullptr) {
    HGLOBAL h = PDD_Startup();
    if (!h) {
        *error = "out of memory reading " + path;
        return false;
    }
    ParseReport report;
    PDD_SetErrorCallback(h, OnPddError, &report);
    PDD_SetKeywordCallback(h, OnPddKeyword, &report);
    PDD_SetNoticeCallback(h, OnPddNotice, &report);
    includes->pddDir = fs::path(path).parent_path().lexically_normal();
    PDD_SetIncludeCallback(h, OnInclude, includes);
    const std::u16string wide = vn::FromUtf8(path);
    const int result = PDD_ParseFile(h, wide.c_str());
    // Every paper prints on a sheet of some size: a paper that only a
    // "DefaultPageSize:" or "PageSize" line names has none, and no job
    // could be laid out on it. The custom paper takes its size from its
    // limits, and the paper "CustomPageAlias:" names takes the custom size
    // of the settings.
    std::vector<std::string> unsized;
    if (auto* ctx = static_cast<PDDContext*>(GlobalLock(h))) {
        *model = TextOf(ctx->model);
        for (const PDDPaper* p = ctx->papers.first; p; p = p->next) {
            if (p == ctx->custPaper || p == ctx->custAlias || (p->width > 0 && p->length > 0)) continue;
            const std::string name(p->name.text, p->name.len <= kPddTextMax ? p->name.len : kPddTextMax);
            const auto at = report.paperPlaces.find(name);
            unsized.push_back((at != report.paperPlaces.end() ? at->second : fs::path(path).filename().string()) +
                              ": paper '" + host::Shown(vn::FromAnsi(name)) +
                              "' has no size: no *PaperDimension line gives it one");
        }
        GlobalUnlock(h);
    }
    PDD_Shutdown(h);
    if (warnings) *warnings = report.warnings;
    if (!includes->error.empty()) {
        *error = includes->error;
        return false;
    }
    for (const std::string& u : unsized) {
        if (report.count++ < kMaxErrorLines) report.errors.push_back(u);
    }
    if (report.count > 0) {
        error->clear();
        for (const std::string& e : report.errors) *error += (error->empty() ? "" : "\n") + e;
        if (report.count > kMaxErrorLines)
            *error += "\n(and " + std::to_string(report.count - kMaxErrorLines) + " more errors)";
        return false;
    }
    switch (result) {
    case 0: return true;
    case 2: *error = path + " is not a PDD file (empty, or no PDD tag on its first line)"; return false;
    case 4: *error = "cannot open PDD " + path; return false;
    default: *error = "cannot read PDD " + path; return false;
    }
}

// The folder of this executable.
fs::path ExeDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// True when both files exist with the same bytes.
bool SameContent(const fs::path& a, const fs::path& b) {
    std::vector<BYTE> x, y;
    return vn::ReadFileBounded(a.string(), 256u << 20, x) && vn::ReadFileBounded(b.string(), 256u << 20, y) && x == y;
}

// The driver data file (the PDD copy) an installed printer was registered
// with; empty when no such printer is installed or it has none.
std::string InstalledDataFile(const std::u16string& printer) {
    HANDLE h = 0;
    if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return {};
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::string buffer(needed, '\0');
    std::string dataFile;
    if (needed != 0 && GetPrinterDriverW(h, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) {
        const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
        if (info->pDataFile) dataFile = vn::ToUtf8(info->pDataFile);
    }
    ClosePrinter(h);
    return dataFile;
}

// Why a printer name cannot be registered, or "": an empty name, bytes
// that are not UTF-8 (the store would keep another name than the one
// given), control characters (C0, DEL, C1), the bidirectional controls
// that make a name read as another, and the line and paragraph
// separators. Each such name would be listed, printed on and named in
// later commands' lines as something else than it is.
std::string NameFault(const std::string& name) {
    if (name.empty()) return "the name is empty";
    size_t chars = 0;
    for (size_t i = 0; i < name.size(); ++chars) {
        unsigned code = 0;
        const size_t n = vn::shown::Utf8At(name, i, &code);
        const std::string at = " at character " + std::to_string(chars + 1);
        if (n == 0) return "it holds a byte that is not UTF-8" + at;
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", code);
        if (vn::shown::IsControl(code)) return std::string("it holds the control character ") + hex + at;
        const bool bidi = code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                          (code >= 0x2066 && code <= 0x2069);
        if (bidi) return std::string("it holds the bidirectional control ") + hex + at;
        if (code == 0x2028 || code == 0x2029) return std::string("it holds the line break ") + hex + at;
        i += n;
    }
    return {};
}

// The PDD beside `file` that includes it by name through an "Include:"
// line, or "": a file given as --pdd that is another PDD's include.
std::string IncludedBy(const fs::path& file) {
    std::error_code ec;
    const std::string own = file.filename().string();
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        const fs::path p = entry.path();
        if (p == file || strcasecmp(p.extension().string().c_str(), ".pdd") != 0) continue;
        std::vector<BYTE> bytes;
        if (!vn::ReadFileBounded(p.string(), 16u << 20, bytes)) continue;
        const std::string text(bytes.begin(), bytes.end());
        for (size_t at = text.find("*Include:"); at != std::string::npos; at = text.find("*Include:", at + 1)) {
            const size_t open = text.find('"', at), end = text.find_first_of("\r\n", at);
            if (open == std::string::npos || open > end) continue;
            const size_t close = text.find('"', open + 1);
            if (close == std::string::npos || close > end) continue;
            const fs::path named = fs::path(text.substr(open + 1, close - open - 1)).filename();
            if (strcasecmp(named.string().c_str(), own.c_str()) == 0) return p.filename().string();
        }
    }
    return {};
}

// The installed printers other than `self`, each with the files of the
// driver directory that it reads: its PDD, the files that includes, its
// plug-in.
std::map<std::string, std::set<std::string>> OtherPrintersFiles(const std::string& self) {
    std::map<std::string, std::set<std::string>> users;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(vn::PrintersDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name == self) continue;
        const std::u16string wide = vn::FromUtf8(name);
        const std::string dataFile = InstalledDataFile(wide);
        if (dataFile.empty()) continue;
        std::set<std::string>& files = users[name];
        const fs::path pdd = fs::path(dataFile).lexically_normal();
        files.insert(pdd.string());
        fs::path plugIn = pdd;
        plugIn.replace_extension(".so");
        files.insert(plugIn.string());
        std::string model, error;
        IncludeList includes;
        ParsePdd(pdd.string(), &model, &includes, &error);  // what it reads, whether or not it reads well
        for (const auto& [read, rel] : includes.relative) files.insert((pdd.parent_path() / rel).lexically_normal().string());
    }
    return users;
}

// The plug-in beside the PDD: the PDD's name with the ending "DLL", which
// loads as the same name ending in ".so".
fs::path FindPlugIn(const fs::path& pdd) {
    std::error_code ec;
    for (const char* ext : {".so", ".DLL", ".dll"}) {
        fs::path p = pdd;
        p.replace_extension(ext);
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

// Whether a new process obtains the printer's configuration, as every
// later command does: this process keeps the configuration the install
// event made (before the settings named a model), which a plug-in that
// serves another model would refuse. Asks `varno caps` (its output
// dropped); true when the check cannot be run.
bool ConfigurationLoadsAfresh(const std::string& printer) {
    int err[2];
    if (pipe(err) != 0) return true;
    const pid_t pid = fork();
    if (pid < 0) {
        close(err[0]);
        close(err[1]);
        return true;
    }
    if (pid == 0) {
        host::InstallLockForChild();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        execl("/proc/self/exe", "varno", "caps", "--printer", printer.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (said.size() < 65536) said.append(buffer, static_cast<size_t>(n));
    }
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return !(WIFEXITED(status) && WEXITSTATUS(status) != 0 && said.find(host::kNoConfiguration) != std::string::npos);
}

}  // namespace

int RunInstall(int argc, char** argv) {
    const char* kUsage = "usage: varno install --pdd FILE [--printer NAME] [--replace]";
    if (host::ShowHelp(argc, argv, kUsage,
                       "Checks the PDD with the files it includes, copies it with its plug-in (the PDD's\n"
                       "name ending in .so) and the driver libraries into the machine's driver folder,\n"
                       "registers the printer (named NAME, else the PDD's product name) and stores its\n"
                       "default settings and paper forms.\n"
                       "  --replace  replace files of the same name that another installed printer\n"
                       "             uses (an upgrade of that model), or install a printer of NAME\n"
                       "             that was installed from another PDD from this one\n"))
        return 0;
    std::string error;
    if (!host::CheckOptions(argc, argv, 2, {"--pdd", "--printer"}, {"--replace"}, kUsage, &error))
        return host::Fail("%s", error.c_str());
    bool missing = false;
    const char* pddArg = host::Option(argc, argv, 2, "--pdd", &missing);
    const char* nameArg = host::Option(argc, argv, 2, "--printer", &missing);
    bool replace = false;
    for (int i = 2; i < argc; ++i) replace = replace || std::string(argv[i]) == "--replace";
    if (missing) return host::Fail("%s", kUsage);
    if (!pddArg) return host::FailMissing("install", "--pdd FILE", "the printer's description file");

    std::error_code ec;
    const fs::path pdd = fs::absolute(pddArg, ec).lexically_normal();
    if (ec || !fs::is_regular_file(pdd, ec)) return host::Fail("no PDD file %s", host::Shown(pddArg).c_str());

    // The whole PDD with its includes is read from its source before
    // anything is copied.
    std::string model;
    IncludeList includes;
    std::vector<std::string> warnings;
    const bool parsed = ParsePdd(pdd.string(), &model, &includes, &error, &warnings);
    for (const std::string& w : warnings) host::SayWarning(w);
    if (!parsed) {
        // One line for each error.
        size_t start = 0;
        for (size_t end; (end = error.find('\n', start)) != std::string::npos; start = end + 1)
            host::Fail("%s", error.substr(start, end - start).c_str());
        return host::Fail("%s", error.substr(start).c_str());
    }
    if (model.empty() && !nameArg) {
        const std::string includer = IncludedBy(pdd);
        if (!includer.empty())
            return host::Fail("%s is an include file, not a PDD (%s includes it); give --pdd %s",
                              host::Shown(pdd.filename().string()).c_str(), host::Shown(includer).c_str(),
                              host::Shown((pdd.parent_path() / includer).string()).c_str());
    }
    const std::string name = nameArg ? nameArg : model;
    if (name.empty() && !nameArg) return host::Fail("the PDD names no product; give --printer NAME");
    const std::string fault = NameFault(name);
    if (!fault.empty())
        return host::Fail("%s '%s' cannot name a printer: %s", nameArg ? "--printer" : "the PDD's product name",
                          host::Shown(name).c_str(), fault.c_str());

    const fs::path plugIn = FindPlugIn(pdd);
    if (plugIn.empty()) {
        fs::path expected = pdd;
        expected.replace_extension(".so");
        return host::Fail("missing plug-in: %s is not beside the PDD", host::Shown(expected.string()).c_str());
    }
    const fs::path exeDir = ExeDir();
    for (const char* lib : kDeliverables)
        if (!fs::is_regular_file(exeDir / lib, ec))
            return host::Fail("missing driver library %s", host::Shown((exeDir / lib).string()).c_str());

    // Nothing of the install is written through a folder link that leads
    // out of the machine root: the driver folder, the printer's own folder
    // and the fonts folder are looked at before anything is written.
    const std::string root = vn::MachineRoot();
    for (const std::string& inside :
         {root + "/drivers/2/", root + "/printers/" + name + "/data/", root + "/windows/fonts/"}) {
        const std::string link = vn::FolderLinkOutOfRoot(inside);
        if (!link.empty()) return host::Fail("cannot install printer '%s': %s", host::Shown(name).c_str(), link.c_str());
    }
    const fs::path drivers = vn::DriversDir();
    fs::create_directories(drivers, ec);
    if (ec) return host::Fail("cannot create %s: %s", host::Shown(drivers.string()).c_str(), ec.message().c_str());
    // Installs take turns, and no command reads a printer while one runs.
    if (!host::HoldInstallLock(true, &error))
        return host::Fail("cannot install printer '%s': %s", host::Shown(name).c_str(), host::OneLine(error).c_str());
    host::SweepStagingLeftovers(drivers);

    // What goes where: the printer's own files, then the driver libraries.
    fs::path plugInTarget = drivers / pdd.filename();
    plugInTarget.replace_extension(".so");
    std::vector<std::pair<fs::path, fs::path>> own = {{pdd, drivers / pdd.filename()}, {plugIn, plugInTarget}};
    for (const auto& [read, rel] : includes.relative) own.push_back({read, drivers / rel});

    // A printer installed from another PDD is not turned into another
    // model under its users, unless asked.
    const std::string before = InstalledDataFile(vn::FromUtf8(name));
    const bool repointed = !before.empty() && fs::path(before).lexically_normal() != (drivers / pdd.filename()).lexically_normal();
    if (repointed && !replace)
        return host::Fail("printer '%s' is installed from %s; give --replace to install it from %s in its place",
                          host::Shown(name).c_str(), host::Shown(fs::path(before).filename().string()).c_str(),
                          host::Shown(pdd.filename().string()).c_str());

    // A file another printer reads is not changed under it, unless asked.
    if (!replace) {
        const auto users = OtherPrintersFiles(name);
        for (const auto& [from, to] : own) {
            if (!fs::exists(to, ec) || SameContent(from, to)) continue;
            for (const auto& [printerName, files] : users)
                if (files.count(to.lexically_normal().string()))
                    return host::Fail(
                        "printer '%s' uses %s, which has other content in %s (give --replace to "
                        "replace it)",
                        host::Shown(printerName).c_str(), host::Shown(to.string()).c_str(),
                        host::Shown(pdd.filename().string()).c_str());
        }
    }

    host::Staging staging(drivers);
    for (const auto& [from, to] : own)
        if (!staging.Add(from, to, &error)) return host::Fail("%s", error.c_str());
    for (const char* lib : kDeliverables)
        if (!staging.Add(exeDir / lib, drivers / lib, &error)) return host::Fail("%s", error.c_str());
    // The printer's registration, default settings and forms are put back
    // with the files when the install fails or is killed.
    if (!staging.KeepPrinter(name, &error)) return host::Fail("%s", error.c_str());
    if (!staging.Place(&error)) return host::Fail("%s", error.c_str());

    const std::u16string printer = vn::FromUtf8(name);
    const std::u16string driverPath = vn::FromUtf8((drivers / "Varnograph.so").string());
    const std::u16string dataFile = vn::FromUtf8((drivers / pdd.filename()).string());
    const std::u16string configFile = vn::FromUtf8((drivers / "Varnoface.so").string());
    HANDLE existing = 0;
    const bool existed = OpenPrinterW(printer.c_str(), &existing, nullptr);
    if (existed) ClosePrinter(existing);
    if (!VnAddPrinter(printer.c_str(), u"Varno PCL 5", driverPath.c_str(), dataFile.c_str(), configFile.c_str(),
                      nullptr)) {
        if (const int rc = host::FailIfStoreUnreachable("cannot add printer '" + host::Shown(name) + "'")) return rc;
        return host::Fail("cannot add printer '%s' (error %u)", host::Shown(name).c_str(),
                          static_cast<unsigned>(GetLastError()));
    }

    // A printer this run added is taken away again when its install fails;
    // the staging puts the driver directory back.
    auto undo = [&] {
        if (!existed) VnDeletePrinter(printer.c_str());
    };
    {
        host::FaceLibrary face;
        if (!face.Load((drivers / "Varnoface.so").string(), &error)) {
            undo();
            return host::Fail("%s", error.c_str());
        }
        std::u16string eventName = printer;
        if (!face.printerEvent(eventName.data(), kPrinterEventInitialize, 0, 0)) {
            undo();
            return host::Fail("installing printer '%s' failed: no default settings could be made from %s",
                              host::Shown(name).c_str(), host::Shown(pdd.filename().string()).c_str());
        }
        // A plug-in that serves only another model accepts the install
        // event's settings but no configuration after it: every later
        // command would refuse the printer, so the install is undone.
        if (!ConfigurationLoadsAfresh(name)) {
            undo();
            return host::Fail("installing printer '%s' failed: its plug-in %s refuses the model '%s' of %s (a "
                              "plug-in serves the product names it was built for); nothing was installed",
                              name.c_str(), plugInTarget.filename().string().c_str(), model.c_str(),
                              pdd.filename().string().c_str());
        }
    }
    staging.Commit();

    DWORD forms = 0;
    HANDLE h = 0;
    if (OpenPrinterW(printer.c_str(), &h, nullptr)) {
        DWORD needed = 0;
        EnumFormsW(h, 1, nullptr, 0, &needed, &forms);
        std::vector<BYTE> buffer(needed);
        if (needed == 0 || !EnumFormsW(h, 1, buffer.data(), needed, &needed, &forms)) forms = 0;
        ClosePrinter(h);
    }
    std::printf("Installed printer '%s' from %s (%u forms); driver files in %s\n", host::Shown(name).c_str(),
                host::Shown(pdd.filename().string()).c_str(), static_cast<unsigned>(forms),
                host::Shown(drivers.string()).c_str());
    if (repointed)
        std::printf("It was installed from %s before; it now reads %s\n",
                    host::Shown(fs::path(before).filename().string()).c_str(),
                    host::Shown(pdd.filename().string()).c_str());
    std::string fontError;
    const std::string fonts = vn::host::InstallSampleFonts(&fontError);
    if (!fonts.empty())
        std::printf("TrueType fonts copied to the machine's fonts folder %s (the sample document and watermarks "
                    "use them, whatever the model): %s\n",
                    vn::FontsDir().c_str(), fonts.c_str());
    // The printer is installed; the sample's TrueType text needs the font,
    // which the next install copies again.
    if (!fontError.empty())
        return host::Fail("%s; the printer is installed, but its TrueType text needs the font (install again once "
                          "there is room)",
                          host::OneLine(fontError).c_str());
    return 0;
}
