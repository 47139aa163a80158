// Reading an installed printer's PDD from the host: the subcommands that
// check an option against what the printer's description offers parse the
// PDD the driver was installed with and look at its lists.
#pragma once

#include <string>
#include <vector>

#include "config/pddread.h"
#include "vnplat/memory.h"
#include "vnplat/spooler.h"

namespace host {

// Parses the printer's PDD (its driver's data file) and hands the parsed
// description to `use`; false when it cannot be read.
template <class Use>
bool WithPdd(HANDLE printer, Use use) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return false;
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    if (info->pDataFile == nullptr) return false;
    HGLOBAL h = PDD_Startup();
    if (!h) return false;
    bool read = false;
    if (PDD_ParseFile(h, info->pDataFile) == 0)
        if (auto* ctx = static_cast<PDDContext*>(GlobalLock(h))) {
            use(*ctx);
            read = true;
            GlobalUnlock(h);
        }
    PDD_Shutdown(h);
    return read;
}

// The printer's output bins as varno caps lists them and --bin numbers
// them: "N NAME" for the PDD's N-th bin (0 its first), with its display
// name after it when the PDD gives one ("0 Top (Face-Down Bin)").
inline std::vector<std::string> OutputBinNames(const PDDContext& ctx) {
    std::vector<std::string> names;
    for (const PDDOption* e = ctx.bins.first; e != nullptr; e = e->next) {
        const std::string name(e->name.text, e->name.len), display(e->trans.text, e->trans.len);
        names.push_back(std::to_string(names.size()) + " " + name +
                        (display.empty() || display == name ? "" : " (" + display + ")"));
    }
    return names;
}

}  // namespace host
