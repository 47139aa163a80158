// The machine's TrueType fonts that the bundled sample needs.
#pragma once

#include <string>

namespace vn::host {

// Copies the free TrueType faces the sample document and the sample
// plug-in's watermarks name (DejaVu Sans, its bold, and DejaVu Sans Mono)
// from the system's font folder into the machine's fonts folder, where
// they are missing or differ from the system's; faces the system lacks are
// passed over. Each file is written under a temporary name and renamed into
// place, so a font file is whole or not there at all. Returns the file
// names copied, separated by ", " (empty when none was); `error` is set to
// one line naming the first file that could not be copied and why (and
// empty when all went well).
std::string InstallSampleFonts(std::string* error);

}  // namespace vn::host
