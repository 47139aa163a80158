// Reading an installed printer's PDD from the host: the subcommands that
// check an option against what the printer's description offers parse the
// PDD the driver was installed with and look at its lists.
#pragma once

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

}  // namespace host
