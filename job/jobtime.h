// The job-time log: how long a job stays open in the job library, from
// DrvSplStartDoc to DrvSplClose. The switches are "JOBTIME" of section
// "DebugFlags" in the driver INI file: bit 0 shows the time in a message
// box, bit 1 appends a line to "JOBTIME.LOG" in the Windows directory.
#pragma once

#include "vnplat/types.h"

namespace vn::job {

constexpr DWORD JT_POPUP = 0x1;
constexpr DWORD JT_LOG = 0x2;

// Bytes the document name may take in a log line, its terminator included.
constexpr DWORD JT_NAME_BUFFER = 520;

// Nothing when *startTick is already set; otherwise reads the switches into
// *switches and starts the clock when any is set (*startTick 0 means the
// job is not timed).
void JT_SetStartTime(DWORD* startTick, DWORD* switches);
// When the job is timed: reports the time elapsed since *startTick as the
// switches ask, then clears *startTick. docName may be NULL.
void JT_ShowEndTime(DWORD* startTick, DWORD switches, LPCWSTR docName);
// "seconds.milliseconds" in a message box captioned "Elapsed Job Time".
void PopUpJobTime(DWORD elapsed);
// Appends "seconds.milliseconds : name\r\n" to the log; nothing when the
// Windows directory is unknown or the file cannot be opened.
void LogJobTime(DWORD elapsed, LPCWSTR docName);

}  // namespace vn::job
