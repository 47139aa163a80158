// An install's journal in the driver folder is outside input (a killed
// install's, or one planted there): parse any bytes, check that what reads
// as a journal names only plain relative paths and a printer folder of one
// plain name, and writes back to the same bytes, and that what does not
// read names nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/staging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::InstallJournal journal;
    const bool ok = host::ReadInstallJournal(data, size, &journal);
    if (!ok) {
        if (!journal.files.empty() || !journal.printer.empty()) std::abort();
        return 0;
    }
    const std::string& printer = journal.printer;
    if (printer == "." || printer == ".." || printer.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        std::abort();
    for (const host::JournalFile& f : journal.files) {
        if (f.path.find('\0') != std::string::npos) std::abort();
        for (size_t at = 0; at <= f.path.size();) {
            size_t next = f.path.find('/', at);
            if (next == std::string::npos) next = f.path.size();
            const std::string part = f.path.substr(at, next - at);
            if (part.empty() || part == "." || part == "..") std::abort();
            at = next + 1;
        }
    }
    if (host::FormatInstallJournal(journal) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    return 0;
}
