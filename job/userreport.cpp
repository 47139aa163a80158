// The job library's reports to the user, through the event log.
#include "job/userreport.h"

#include "vnplat/eventlog.h"
#include "vnplat/kernel.h"

namespace vn::job {

void ReportToUser(WORD type, LPCWSTR text) {
    const DWORD error = GetLastError();
    const HANDLE log = RegisterEventSourceW(nullptr, u"Varnospool");
    if (log != 0) {
        ReportEventW(log, type, 0, 0, nullptr, 1, 0, &text, nullptr);
        DeregisterEventSource(log);
    }
    SetLastError(error);
}

}  // namespace vn::job
