// Steps of a job that the job library's entry points call and that other
// parts of the system provide: the halftone dithers of watermarks on
// monochrome devices. Each notes its call in a log that tests read, so that
// a test can tell which steps a job ran.
#pragma once

#include <string>
#include <vector>

#include "job/wmfont.h"
#include "records/sink.h"
#include "vnplat/types.h"

struct _UMPDDATA;

namespace vn::job {

// Names of the steps called so far in this process, in order, and forgetting
// them.
const std::vector<std::string>& PendingCalls();
void ClearPendingCalls();

// Halftone dithers made for watermark drawing on monochrome devices.
DitherList* CreateDithers(_UMPDDATA* job);
void DeleteDithers(DitherList* dithers);

}  // namespace vn::job
