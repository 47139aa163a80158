// varno: stands in for the application and for GDI's caller side. It drives
// the driver's libraries as the operating system would.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/doccalls.h"
#include "vnplat/eventlog.h"

namespace {

const char kUsage[] =
    "usage: varno <command> [options]\n"
    "\n"
    "commands:\n"
    "  install --pdd FILE [--printer NAME] [--replace]\n"
    "                                        install a printer from its PDD\n"
    "  caps --printer NAME                   show a printer's capabilities\n"
    "  print --printer NAME [--input FILE] --output FILE\n"
    "        [--paper NAME] [--paper-size WxL] [--orientation portrait|landscape]\n"
    "        [--copies N [--collate]] [--tray N] [--resolution XxY] [--media NAME] [--mono]\n"
    "        [--nup N] [--sort MODE | --booklet] [--duplex none|long|short] [--bin N]\n"
    "        [--front-cover TRAY[:METHOD]] [--back-cover TRAY[:METHOD]] [--insert PAGE:TRAY:KIND]...\n"
    "        [--watermark N [--watermark-first-page]]\n"
    "        [--fill-traps on|off] [--font-mapping MODE] [--download outline|bitmap]\n"
    "                                        print a document (default: the sample);\n"
    "                                        \"varno print --help\" explains the options\n"
    "  settings --printer NAME [--document | --user-defaults] [--set NAME=VALUE]...\n"
    "                                        list a printer's settings pages, or change\n"
    "                                        settings and press OK\n"
    "  fonts --printer NAME [--set FAMILY=DEVICE]... | [--defaults] | [--devices]\n"
    "                                        list which device font prints each TrueType\n"
    "                                        family, or change and store the choices\n"
    "  help documents                        list the drawing calls of a document script\n"
    "  --help, -h, help                      show this text; \"varno COMMAND --help\"\n"
    "                                        shows a command's usage\n"
    "  --version                             show the driver version\n"
    "\n"
    "Every command works in the machine root that VARNO_ROOT names, else\n"
    "~/.local/share/varno.\n";

// The subcommands: name and handler (which gets the whole argv).
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};
const Command kCommands[] = {
    {"install", RunInstall},
    {"caps", RunCaps},
    {"print", RunPrint},
    {"settings", RunSettings},
    {"fonts", RunFonts},
};

// A wait for the store's lock is told at once, so that a command held up
// by another process does not sit silent.
void TellStoreWait(const char* line) {
    std::fprintf(stderr, "varno: %s\n", host::OneLine(line).c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit makes a write that passes it fail instead of killing
    // the program without a word: every write's failure is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    // The libraries' reports reach the user as varno's own lines.
    VnShowEventsAs(host::kProgramName);
    vn::SetStoreWaitNotice(TellStoreWait);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "help" && argc == 3 && std::strcmp(argv[2], "documents") == 0) {
        std::fputs(vn::host::DocumentHelp().c_str(), stdout);
        return 0;
    }
    if (cmd == "help" && argc > 2) {
        const char* extra = std::strcmp(argv[2], "documents") == 0 ? argv[3] : argv[2];
        return host::Fail("help takes 'documents' alone (varno help documents), not '%s'", host::Shown(extra).c_str());
    }
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::printf("varno %s\n", VARNO_VERSION);
        return 0;
    }
    for (const Command& c : kCommands)
        if (cmd == c.name) return c.run(argc, argv);
    std::string commands;
    for (const Command& c : kCommands) commands += std::string(commands.empty() ? "" : ", ") + c.name;
    host::SayError("unknown command '" + host::Shown(cmd) + "'; the commands are " + commands +
                   " (varno --help explains them)");
    return 2;
}
