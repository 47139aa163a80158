// Telling the user what went wrong with a job, without waiting for an
// answer: the job library runs in the spooler's process, where no person
// would close a message box, so its reports go to the event log.
#pragma once

#include "vnplat/types.h"

namespace vn::job {

// One event of `type` (EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE) from
// "Varnospool" with the text. Leaves the last error as it was.
void ReportToUser(WORD type, LPCWSTR text);

}  // namespace vn::job
