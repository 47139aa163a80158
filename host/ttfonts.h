// The machine's TrueType fonts that the bundled sample needs.
#pragma once

#include <string>

namespace vn::host {

// Copies the free TrueType faces the sample document and the sample
// plug-in's watermarks name (DejaVu Sans, its bold, and DejaVu Sans Mono)
// from the system's font folder into the machine's fonts folder, where
// they are not yet; faces the system lacks are passed over. Returns the
// file names copied, separated by ", " (empty when none was).
std::string InstallSampleFonts();

}  // namespace vn::host
