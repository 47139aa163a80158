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

struct Session {
    host::FaceLibrary* face;
    HANDLE printer;
};

void PrintPages(const host::SheetRun& run) {
    for (const host::SheetPage& page : run.pages) {
        std::printf("Page \"%s\"\n", page.title.c_str());
        for (const host::SheetItem& item : page.items) std::printf("  %s = %s\n", item.name.c_str(), item.value.c_str());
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

int Run(const Session& s, Sheet sheet, const std::vector<host::SheetEdit>& edits, const char* printerName) {
    const bool ok = !edits.empty();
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
                              host::kNoConfiguration);
        return host::Fail("printer '%s' has no settings sheet: its PDD or plug-in cannot be loaded",
                          host::Shown(printerName).c_str());
    }
    if (!run.error.empty()) return host::Fail("%s (%s); nothing was changed", run.error.c_str(), Given(edits).c_str());
    if (!ok) {
        PrintPages(run);
        return 0;
    }
    if (run.destroy != 1)
        return host::Fail("printer '%s' did not store its settings (%s); they stay as they were",
                          host::Shown(printerName).c_str(), Given(edits).c_str());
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
    PrintPages(written);
    return 0;
}

}  // namespace

int RunSettings(int argc, char** argv) {
    const char* usage =
        "usage: varno settings --printer NAME [--document | --user-defaults] [--set NAME=VALUE]...";
    const char* nameArg = nullptr;
    Sheet sheet = Sheet::Printer;
    int sheetFlags = 0;
    std::vector<host::SheetEdit> edits;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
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
            return host::Fail("%s", usage);
        }
    }
    if (!nameArg || sheetFlags > 1) return host::Fail("%s", usage);
    const std::u16string name = vn::FromUtf8(nameArg);
    HANDLE printer = 0;
    if (!OpenPrinterW(name.c_str(), &printer, nullptr))
        return host::Fail("unknown printer '%s'", host::Shown(nameArg).c_str());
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
