// The event log: where code that runs with no person before it (the
// spooler's process) reports what a user should learn, without waiting for
// an answer. The stand-in writes each event to standard error as one line,
// "[SOURCE] TEXT" (or as the program's own line, see VnShowEventsAs), the
// strings of the event joined by spaces, each escaped and cut as
// vnplat/shown.h escapes a value (control characters and bytes that are not
// UTF-8 as "\xNN", at most 400 characters of each).
#pragma once

#include "vnplat/types.h"

constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

extern "C" {
// A handle for reporting under `source` (the server is ignored); 0 without
// a source.
VNPLAT_API HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
// Writes the event's `count` strings; FALSE for a handle that is not an
// open event source. The user, category, event id and raw data are kept by
// no log here.
VNPLAT_API BOOL ReportEventW(HANDLE log, WORD type, WORD category, DWORD eventId, void* user, WORD count,
                             DWORD dataSize, LPCWSTR* strings, void* data);
VNPLAT_API BOOL DeregisterEventSource(HANDLE log);

// Shows every later event as a line of `program` (a name such as "varno";
// NULL or "" goes back to "[SOURCE] TEXT"): a warning as
// "PROGRAM: warning: TEXT", any other event as "PROGRAM: TEXT", so that a
// program whose own lines start so speaks to its user in one form. Message
// boxes follow it too: "PROGRAM: CAPTION: TEXT".
VNPLAT_API void VnShowEventsAs(const char* program);
}
