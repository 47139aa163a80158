// varno settings --printer NAME [--document | --user-defaults]
//                [--set NAME=VALUE]...
//
// Runs one property sheet of an installed printer headless, as a user at
// the printer's settings would: by default the printer sheet over its
// stored defaults; with --document an application's document sheet, whose
// outcome is an output devmode and nothing stored; with --user-defaults the
// document sheet of the printer's user defaults, whose OK stores them.
// Without --set it lists each page and its items, then cancels. With --set
// it sets the named items, presses OK and lists what was written, read back
// through the same page.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/propsheet.h"
#include "records/oemplugin.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

enum class Sheet { Printer, Document, UserDefaults };

constexpr DWORD kDocumentMode = DM_COPY | DM_MODIFY;

const char kSettingsHelp[] =
    "\n"
    "Runs one of the printer's property sheets with no window. Without --set it lists\n"
    "each page and its items, then cancels; with --set it changes the named items,\n"
    "presses OK and lists what was written.\n"
    "  (default)        the printer sheet: OK stores the printer's default settings\n"
    "  --document       an application's document sheet: nothing is stored, the\n"
    "                   output settings are listed\n"
    "  --user-defaults  the document sheet of the user defaults: OK stores them\n"
    "  --set NAME=VALUE change item NAME (repeatable)\n"
    "The sample printer's page \"Settings\" has these items:\n"
    "  paper    the paper, by its id or name as varno caps lists them and --paper\n"
    "           takes them (paper=A4, \"paper=US Legal\", paper=9)\n"
    "  duplex   0 off, 1 one-sided, 2 two-sided bound at the short edge, 3 two-sided\n"
    "           bound at the long edge\n"
    "  nup      pages on each side of a sheet (1, 2, 4, 6, 9 or 16)\n"
    "  copies   1 to the most copies varno caps lists (999 on the sample)\n"
    "  account  an accounting number the job carries in a PJL line (0 none)\n";

struct Session {
    host::FaceLibrary* face;
    HANDLE printer;
};

// What the printer offers for the items whose values are numbers of its
// own lists: its papers (ids and names, in the order of the page's paper
// index), the most copies and its N-up layouts, as varno caps lists them.
struct ItemOffers {
    std::vector<WORD> paperIds;
    std::vector<std::string> paperNames;
    DWORD copies = 0;  // 0: not known
    std::vector<DWORD> nup;
    bool duplexUnit = true;  // false where the printer prints one side only
};

ItemOffers ReadItemOffers(const Session& s, const char* printerName) {
    constexpr DWORD kPapers = 2, kDuplex = 7, kPaperNames = 16, kCopies = 18, kNup = 33, kFailed = 0xFFFFFFFFu;
    constexpr size_t kNameChars = 64;
    ItemOffers o;
    std::u16string name = vn::FromUtf8(printerName);
    auto ask = [&](DWORD index, void* out) { return s.face->deviceCaps(s.printer, name.data(), index, out, nullptr); };
    const DWORD papers = ask(kPapers, nullptr);
    if (papers != kFailed && papers > 0 && papers <= 0xFFFF && ask(kPaperNames, nullptr) == papers) {
        o.paperIds.resize(papers);
        std::vector<WCHAR> names(static_cast<size_t>(papers) * kNameChars);
        if (ask(kPapers, o.paperIds.data()) == papers && ask(kPaperNames, names.data()) == papers)
            for (DWORD i = 0; i < papers; ++i) o.paperNames.push_back(host::Slot(names, i, kNameChars));
        else o.paperIds.clear();
    }
    o.duplexUnit = ask(kDuplex, nullptr) != 0;
    const DWORD copies = ask(kCopies, nullptr);
    if (copies != kFailed) o.copies = copies;
    const DWORD nup = ask(kNup, nullptr);
    if (nup != kFailed && nup > 0 && nup <= 64) {
        o.nup.resize(nup);
        if (ask(kNup, o.nup.data()) != nup) o.nup.clear();
    }
    return o;
}

std::string Listed(const std::vector<DWORD>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

// The paper item holds the page's paper index; the user names a paper as
// --paper does, by its id or name, and sees it so.
std::string PaperShown(const ItemOffers& o, const std::string& index) {
    for (size_t i = 0; i < o.paperIds.size(); ++i)
        if (index == std::to_string(i)) return std::to_string(o.paperIds[i]) + " (" + o.paperNames[i] + ")";
    return index;
}

// The edits with each paper named by id or name turned into the page's
// paper index; false with the one-line error for a paper the printer does
// not have, an N-up layout it does not list, or a two-sided duplex value
// where it has no duplex unit (as varno print refuses --duplex there).
bool TranslateEdits(const ItemOffers& o, const char* printerName, std::vector<host::SheetEdit>* edits,
                    std::string* error) {
    for (host::SheetEdit& e : *edits) {
        if (e.name == "paper" && !o.paperIds.empty()) {
            long found = -1;
            std::string offered;
            for (size_t i = 0; i < o.paperIds.size(); ++i) {
                offered += (i ? ", " : "") + o.paperNames[i] + " (" + std::to_string(o.paperIds[i]) + ")";
                if (found < 0 && (strcasecmp(o.paperNames[i].c_str(), e.value.c_str()) == 0 ||
                                  std::to_string(o.paperIds[i]) == e.value))
                    found = static_cast<long>(i);
            }
            if (found < 0) {
                *error = "paper='" + host::Shown(e.value) + "': no such paper on '" + host::Shown(printerName) +
                         "' (a paper's name or id, as varno caps lists them); it offers " + offered;
                return false;
            }
            e.value = std::to_string(found);
        } else if (e.name == "duplex" && !o.duplexUnit && (e.value == "2" || e.value == "3")) {
            *error = "duplex=" + e.value + ": printer '" + printerName + "' does not print on both sides";
            return false;
        } else if (e.name == "nup" && !o.nup.empty()) {
            bool listed = false;
            for (DWORD n : o.nup) listed = listed || e.value == std::to_string(n);
            if (!listed) {
                *error = "nup='" + host::Shown(e.value) + "': printer '" + host::Shown(printerName) + "' prints " +
                         Listed(o.nup) +
                         " pages per sheet";
                return false;
            }
        }
    }
    return true;
}

// What the edited items whose values lie outside their ranges take, for
// the line of a page that refused them.
std::string Ranges(const ItemOffers& o, const std::vector<host::SheetEdit>& edits) {
    const auto within = [](const std::string& v, unsigned long long low, unsigned long long high) {
        if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos) return false;
        const unsigned long long n = std::stoull(v);
        return n >= low && n <= high;
    };
    std::string text;
    for (const host::SheetEdit& e : edits) {
        std::string range;
        if (e.name == "copies" && o.copies > 0 && !within(e.value, 1, o.copies))
            range = "copies takes 1 to " + std::to_string(o.copies);
        else if (e.name == "duplex" && !within(e.value, 0, 3)) range = "duplex takes 0 to 3";
        else if (e.name == "account" && !within(e.value, 0, 0x7FFFFFFF)) range = "account takes 0 to 2147483647";
        if (!range.empty() && text.find(range) == std::string::npos) text += (text.empty() ? "" : ", ") + range;
    }
    return text;
}

void PrintPages(const host::SheetRun& run, const ItemOffers& offers) {
    for (const host::SheetPage& page : run.pages) {
        std::printf("Page \"%s\"\n", page.title.c_str());
        for (const host::SheetItem& item : page.items)
            std::printf("  %s = %s\n", item.name.c_str(),
                        (item.name == "paper" ? PaperShown(offers, item.value) : item.value).c_str());
    }
}

// Runs a document sheet with pdmIn `in` (may be empty) and an output of the
// size the library answers; `out` receives the output devmode.
bool DocumentSheet(const Session& s, DWORD mode, const std::vector<BYTE>& in, const std::vector<host::SheetEdit>& edits,
                   bool ok, host::SheetRun* run, std::vector<BYTE>* out) {
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = s.printer;
    const LONG size = s.face->documentSheets(nullptr, reinterpret_cast<LPARAM>(&header));
    if (size <= 0) return false;
    out->assign(static_cast<size_t>(size), 0);
    header.pdmIn = in.empty() ? nullptr : const_cast<BYTE*>(in.data());
    header.pdmOut = out->data();
    header.cbOut = static_cast<DWORD>(size);
    header.fMode = mode;
    auto entry = reinterpret_cast<host::SheetEntry>(s.face->documentSheets);
    return host::RunPropertySheet(entry, reinterpret_cast<LPARAM>(&header), edits, ok, run);
}

bool PrinterSheet(const Session& s, const std::vector<host::SheetEdit>& edits, bool ok, host::SheetRun* run) {
    DEVICEPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = s.printer;
    auto entry = reinterpret_cast<host::SheetEntry>(s.face->deviceSheets);
    return host::RunPropertySheet(entry, reinterpret_cast<LPARAM>(&header), edits, ok, run);
}

// The edits as the user gave them, for an error line.
std::string Given(const std::vector<host::SheetEdit>& edits) {
    std::string given;
    for (const host::SheetEdit& e : edits)
        given += (given.empty() ? "" : ", ") + host::Shown(e.name) + "=" + host::Shown(e.value);
    return given;
}

int Run(const Session& s, Sheet sheet, std::vector<host::SheetEdit> edits, const char* printerName) {
    const bool ok = !edits.empty();
    const ItemOffers offers = ReadItemOffers(s, printerName);
    const std::vector<host::SheetEdit> given = edits;
    std::string editError;
    if (!TranslateEdits(offers, printerName, &edits, &editError))
        return host::Fail("%s; nothing was changed", editError.c_str());
    host::SheetRun run;
    std::vector<BYTE> output;
    bool ran = false;
    switch (sheet) {
    case Sheet::Printer: ran = PrinterSheet(s, edits, ok, &run); break;
    case Sheet::Document:
        ran = DocumentSheet(s, kDocumentMode, vn::PrinterDevmode(s.printer, 2), edits, ok, &run, &output);
        break;
    case Sheet::UserDefaults:
        ran = DocumentSheet(s, kDocumentMode | DM_USER_DEFAULT, vn::PrinterDevmode(s.printer, 2), edits, ok, &run,
                            &output);
        break;
    }
    if (!ran) {
        if (!host::ConfigurationAvailable(*s.face, s.printer, vn::FromUtf8(printerName)))
            return host::Fail("printer '%s' has no settings sheet: %s", host::Shown(printerName).c_str(),
                              host::NoAnswerReason().c_str());
        return host::Fail("printer '%s' has no settings sheet: its PDD or plug-in cannot be loaded",
                          host::Shown(printerName).c_str());
    }
    if (!run.error.empty()) {
        const std::string ranges = run.error.rfind("page ", 0) == 0 ? Ranges(offers, given) : std::string();
        return host::Fail("%s (%s%s%s); nothing was changed", run.error.c_str(), Given(given).c_str(),
                          ranges.empty() ? "" : "; ", ranges.c_str());
    }
    if (!ok) {
        PrintPages(run, offers);
        return 0;
    }
    if (run.destroy != 1)
        return host::Fail("printer '%s' did not store its settings (%s); they stay as they were",
                          host::Shown(printerName).c_str(), Given(given).c_str());
    // What was written, as the page reads it back: the output devmode, or
    // the stored defaults. The second sheet is cancelled.
    host::SheetRun written;
    std::vector<BYTE> unused;
    if (sheet == Sheet::Document) {
        std::printf("Output devmode (%zu bytes):\n", output.size());
        DocumentSheet(s, kDocumentMode, output, {}, false, &written, &unused);
    } else {
        std::printf("Stored defaults:\n");
        DocumentSheet(s, kDocumentMode, {}, {}, false, &written, &unused);
    }
    PrintPages(written, offers);
    return 0;
}

}  // namespace

int RunSettings(int argc, char** argv) {
    const char* usage =
        "usage: varno settings --printer NAME [--document | --user-defaults] [--set NAME=VALUE]...";
    if (host::ShowHelp(argc, argv, usage, kSettingsHelp)) return 0;
    const char* nameArg = nullptr;
    Sheet sheet = Sheet::Printer;
    int sheetFlags = 0;
    std::vector<host::SheetEdit> edits;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--printer" || a == "--set") && i + 1 >= argc)
            return host::Fail("option %s needs a value", a.c_str());
        if (a == "--printer" && i + 1 < argc) {
            nameArg = argv[++i];
        } else if (a == "--document") {
            sheet = Sheet::Document;
            ++sheetFlags;
        } else if (a == "--user-defaults") {
            sheet = Sheet::UserDefaults;
            ++sheetFlags;
        } else if (a == "--set" && i + 1 < argc) {
            const std::string v = argv[++i];
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return host::Fail("--set takes NAME=VALUE, not '%s'", host::Shown(v).c_str());
            edits.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else {
            return host::Fail("%s", host::UnknownOption(a, {"--printer", "--set"}, usage).c_str());
        }
    }
    if (!nameArg) return host::FailMissing("settings", "--printer NAME", "the installed printer whose settings to run");
    if (sheetFlags > 1) return host::Fail("--document and --user-defaults run different sheets: give one; %s", usage);
    const std::u16string name = vn::FromUtf8(nameArg);
    HANDLE printer = 0;
    if (!host::OpenNamedPrinter(nameArg, &printer)) return 1;
    int status = 0;
    {
        host::FaceLibrary face;
        std::string error;
        if (!face.Load(host::InterfacePath(printer), &error))
            status = host::Fail("%s", error.c_str());
        else
            status = Run(Session{&face, printer}, sheet, edits, nameArg);
    }
    ClosePrinter(printer);
    return status;
}
