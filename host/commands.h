// The subcommands of varno and what they share: loading the printer
// interface library as the spooler does and reporting errors.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "host/shown.h"
#include "host/staging.h"
#include "vnplat/machine.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/storecommit.h"
#include "vnplat/strings.h"
#include "vnplat/types.h"

struct DEVMODEW;

int RunInstall(int argc, char** argv);
int RunCaps(int argc, char** argv);
int RunPrint(int argc, char** argv);
int RunSettings(int argc, char** argv);
int RunFonts(int argc, char** argv);

namespace host {

// Entry `index` of a capability answer of fixed-width name slots
// (`chars` characters each, not always terminated), as UTF-8; "" past the
// end.
inline std::string Slot(const std::vector<WCHAR>& names, size_t index, size_t chars) {
    if ((index + 1) * chars > names.size()) return "";
    const WCHAR* p = names.data() + index * chars;
    size_t n = 0;
    while (n < chars && p[n]) ++n;
    return vn::ToUtf8(std::u16string(p, n));
}

// One clear line on standard error; returns the exit code 1. The values
// it echoes are given through Shown; whatever a value still holds that
// would end the line or reach the terminal as a command is escaped here.
// When the printer store could not be reached, the line ends with why.
inline int Fail(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(message.data(), message.size() + 1, fmt, again);
    va_end(again);
    const std::string problem = vn::StoreProblem();
    if (!problem.empty() && message.find(problem) == std::string::npos) message += "; " + problem;
    SayError(message);
    return 1;
}

// The refusal of a command run without an option it needs: one line
// naming the option ("varno: print needs --output FILE, the file the job
// is written to"), not the whole usage.
inline int FailMissing(const char* command, const char* option, const char* what) {
    return Fail("%s needs %s, %s (varno %s --help explains the options)", command, option, what, command);
}

// When the printer store could not be reached (its lock held past the
// wait, a store file of the wrong kind, a folder link out of the machine
// root), that is why `what` ("printer 'P' cannot be read") failed: the one
// line that says so, and the exit code 1. 0 when the store was reached, and
// the caller names the failure itself.
inline int FailIfStoreUnreachable(const std::string& what) {
    const std::string problem = vn::StoreProblem();
    if (problem.empty()) return 0;
    SayError(what + ": " + problem);
    return 1;
}

// A name as a terminal may show it on one line: control characters and the
// backslash escaped ("\x1B", "\\"), at most 64 characters and "..." after
// them.
inline std::string Shown(const std::u16string& name) { return Shown(vn::ToUtf8(name), 64); }

// True when the command's words ask for its help ("--help" or "-h"
// anywhere): the usage and `more` (may be NULL) go to standard output, and
// the command exits 0 without doing anything else.
inline bool ShowHelp(int argc, char** argv, const char* usage, const char* more = nullptr) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s\n", usage);
            if (more) std::fputs(more, stdout);
            return true;
        }
    return false;
}

// The names of the installed printers (those the printer store opens), in
// the order of their folder names.
inline std::vector<std::string> InstalledPrinters() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(vn::PrintersDir(), ec)) {
        const std::string name = entry.path().filename().string();
        const std::u16string wide = vn::FromUtf8(name);
        HANDLE h = 0;
        if (!OpenPrinterW(wide.c_str(), &h, nullptr)) continue;
        ClosePrinter(h);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Opens the printer a command names, holding the install lock shared (so
// that no install changes the printer under the command), after undoing
// what a killed install left. An unknown name is the same one line for every
// command: the printers that are installed, or that there are none, and the
// machine root they were looked for in.
inline bool OpenNamedPrinter(const char* nameArg, HANDLE* printer) {
    const std::filesystem::path drivers = std::filesystem::path(vn::MachineRoot()) / "drivers";
    const std::u16string name = vn::FromUtf8(nameArg);
    std::string held;
    if (!HoldInstallLockToRead(drivers, &held)) {
        std::fprintf(stderr, "varno: printer '%s' cannot be opened: %s\n", Shown(name).c_str(), OneLine(held).c_str());
        return false;
    }
    if (OpenPrinterW(name.c_str(), printer, nullptr)) return true;
    const std::string problem = vn::StoreProblem();
    if (!problem.empty()) {
        SayError("printer '" + Shown(name) + "' cannot be opened: " + problem);
        return false;
    }
    // Printer names are matched with case, as the store keeps them; one
    // that differs only in case is named first, as what was meant.
    std::string installed, sameButCase;
    for (const std::string& n : InstalledPrinters()) {
        installed += (installed.empty() ? "'" : ", '") + Shown(vn::FromUtf8(n)) + "'";
        if (sameButCase.empty() && strcasecmp(n.c_str(), nameArg) == 0) sameButCase = Shown(vn::FromUtf8(n));
    }
    const std::string root = Shown(vn::FromUtf8(vn::MachineRoot()));
    std::string message = "no printer named '" + Shown(name) + "' in the machine root " + root + "; ";
    if (!sameButCase.empty())
        message += "printer names are matched with case: the installed printer is '" + sameButCase + "'";
    else if (installed.empty())
        message += "no printer is installed there (varno install --pdd FILE installs one)";
    else
        message += "installed: " + installed;
    SayError(message);
    return false;
}

// The value of option `name` ("--pdd") in argv[first..], or nullptr.
// `missing` is set when the option is given without a value.
inline const char* Option(int argc, char** argv, int first, const char* name, bool* missing) {
    for (int i = first; i < argc; ++i) {
        if (std::string(argv[i]) != name) continue;
        if (i + 1 >= argc) {
            if (missing) *missing = true;
            return nullptr;
        }
        return argv[i + 1];
    }
    return nullptr;
}

// The printer interface library the printer was registered with (its
// configuration file), else the one in the printer-driver directory.
inline std::string InterfacePath(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed > 0) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) {
            const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
            if (info->pConfigFile && info->pConfigFile[0]) return vn::ToUtf8(info->pConfigFile);
        }
    }
    return vn::DriversDir() + "/Varnoface.so";
}

// The refusal of a word that is none of a command's options. A valued
// option written with its value after "=" ("--printer=NAME") is named in
// the form the command takes ("--printer NAME", two words), since an
// option's value may itself hold "=" (a font family, a setting).
inline std::string UnknownOption(const std::string& word, std::initializer_list<const char*> valued,
                                 const char* usage) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos)
        for (const char* o : valued)
            if (word.compare(0, eq, o) == 0)
                return "unknown option '" + Shown(word) + "': write " + o + " and its value as two words (" + o +
                       " '" + Shown(word.substr(eq + 1)) + "')";
    return "unknown option '" + Shown(word) + "'; " + usage;
}

// Checks that every word of argv[first..] is one of the options (`valued`
// take the word after them as their value, `flags` take none), each given
// once (but those in `repeatable`): a misspelt or doubled option would
// otherwise run with settings the user did not ask for. False with a
// one-line error ending in the usage, or naming a valued option that is the
// last word (its value missing).
inline bool CheckOptions(int argc, char** argv, int first, std::initializer_list<const char*> valued,
                         std::initializer_list<const char*> flags, const char* usage, std::string* error,
                         std::initializer_list<const char*> repeatable = {}) {
    std::vector<std::string> seen;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        bool takesValue = false, known = false;
        for (const char* o : valued) takesValue = takesValue || word == o;
        for (const char* o : flags) known = known || word == o;
        if (!takesValue && !known) {
            *error = UnknownOption(word, valued, usage);
            return false;
        }
        bool once = true;
        for (const char* o : repeatable) once = once && word != o;
        for (const std::string& s : seen)
            if (once && s == word) {
                *error = "option " + Shown(word) + " given twice; " + usage;
                return false;
            }
        seen.push_back(word);
        if (takesValue && i + 1 >= argc) {
            *error = "option " + word + " needs a value";
            return false;
        }
        if (takesValue) ++i;  // its value, checked where it is read
    }
    return true;
}

// The value of an option that takes one of two words: `*out` becomes
// `firstValue` for `first` and `secondValue` for `second`. Words are taken
// without regard to case, as every word an option takes (a paper's name, a
// media type, a font mapping, the PDD's own spelling "Outline"). False with
// the one-line error "OPTION takes FIRST or SECOND, not 'VALUE'" for any
// other word.
inline bool ParseTwoWords(const char* option, const char* value, const char* first, int firstValue,
                          const char* second, int secondValue, int* out, std::string* error) {
    if (strcasecmp(value, first) == 0) *out = firstValue;
    else if (strcasecmp(value, second) == 0) *out = secondValue;
    else {
        *error = std::string(option) + " takes " + first + " or " + second + ", not '" + Shown(value) + "'";
        return false;
    }
    return true;
}

// The printer interface library, loaded at run time from a path and
// started and stopped through its entry point, as the spooler does.
class FaceLibrary {
public:
    using InitializeFn = BOOL (*)(HMODULE, DWORD, LPVOID);
    using PrinterEventFn = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
    using DeviceCapsFn = DWORD (*)(HANDLE, LPWSTR, DWORD, LPVOID, DEVMODEW*);
    // DrvDocumentPropertySheets, DrvDevicePropertySheets: (PROPSHEETUI_INFO*,
    // LPARAM).
    using SheetsFn = LONG (*)(void*, LPARAM);

    FaceLibrary() = default;
    FaceLibrary(const FaceLibrary&) = delete;
    FaceLibrary& operator=(const FaceLibrary&) = delete;
    ~FaceLibrary() {
        if (!module_) return;
        if (initialize_) initialize_(module_, 0, nullptr);
        FreeLibrary(module_);
    }

    // Loads the library; an error text when it or one of its entry points
    // is missing.
    bool Load(const std::string& path, std::string* error) {
        const std::u16string wide = vn::FromUtf8(path);
        module_ = LoadLibraryW(wide.c_str());
        if (!module_) {
            *error = "cannot load the printer interface library " + path;
            return false;
        }
        initialize_ = reinterpret_cast<InitializeFn>(GetProcAddress(module_, "DllInitialize"));
        printerEvent = reinterpret_cast<PrinterEventFn>(GetProcAddress(module_, "DrvPrinterEvent"));
        deviceCaps = reinterpret_cast<DeviceCapsFn>(GetProcAddress(module_, "DrvDeviceCapabilities"));
        documentSheets = reinterpret_cast<SheetsFn>(GetProcAddress(module_, "DrvDocumentPropertySheets"));
        deviceSheets = reinterpret_cast<SheetsFn>(GetProcAddress(module_, "DrvDevicePropertySheets"));
        if (!initialize_ || !printerEvent || !deviceCaps || !documentSheets || !deviceSheets) {
            *error = path + " lacks the printer interface entry points";
            return false;
        }
        initialize_(module_, 1, nullptr);
        return true;
    }

    PrinterEventFn printerEvent = nullptr;
    DeviceCapsFn deviceCaps = nullptr;
    SheetsFn documentSheets = nullptr;
    SheetsFn deviceSheets = nullptr;
    HMODULE Module() const { return module_; }

private:
    HMODULE module_ = 0;
    InitializeFn initialize_ = nullptr;
};

// Why a printer's settings cannot be read when the printer interface
// library cannot obtain its configuration (a plug-in serves only the model
// it was made for).
constexpr const char* kNoConfiguration =
    "its configuration is not available (its PDD or plug-in cannot be loaded, or the plug-in refuses its model)";

// Why the printer interface library gave no answer about a printer: the
// store's fault when it could not be reached, else kNoConfiguration.
inline std::string NoAnswerReason() {
    const std::string problem = vn::StoreProblem();
    return problem.empty() ? std::string(kNoConfiguration) : problem;
}

// Whether the printer interface library obtains the printer's
// configuration: it answers the paper count, -1 when it cannot. True also
// when the library itself cannot be loaded, which its users report apart.
inline bool ConfigurationAvailable(FaceLibrary& face, HANDLE printer, const std::u16string& printerName) {
    std::u16string name = printerName;
    constexpr DWORD kPapers = 2;
    return face.deviceCaps(printer, name.data(), kPapers, nullptr, nullptr) != 0xFFFFFFFFu;
}

inline bool ConfigurationAvailable(const std::u16string& printerName) {
    HANDLE printer = 0;
    if (!OpenPrinterW(printerName.c_str(), &printer, nullptr)) return true;
    bool available = true;
    {
        FaceLibrary face;
        std::string error;
        if (face.Load(InterfacePath(printer), &error)) available = ConfigurationAvailable(face, printer, printerName);
    }
    ClosePrinter(printer);
    return available;
}

}  // namespace host
