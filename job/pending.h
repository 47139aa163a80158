// Steps of a job that the job library's entry points call and that other
// parts of the system provide: job and page headers and footers, inserted
// sheets, sort files, watermarks, the job's transfer tables, the job-time
// log, halftone dithers for watermarks and the font-substitution table.
// Until a step is built its body here gives the neutral result (success
// without output) and notes the call in a log that tests read, so that a
// test can tell which steps a job ran.
#pragma once

#include <string>
#include <vector>

#include "graphics/pcl/sink.h"
#include "vnplat/types.h"

struct _UMPDDATA;

// The sort record of a job: the two sort files and the recording state.
constexpr DWORD SORTSTATE_RECORDING = 0x01;  // the job is being recorded
constexpr DWORD SORTSTATE_DATAFILE = 0x02;   // printer bytes go to the data file
struct SortFiles {
    DWORD state;
};

namespace vn::job {

// Names of the steps called so far in this process, in order, and forgetting
// them.
const std::vector<std::string>& PendingCalls();
void ClearPendingCalls();

// Job and page composition.
BOOL WriteHeaders(_UMPDDATA* job);
BOOL WritePageFooter(_UMPDDATA* job);
BOOL WriteJobCleanUp(_UMPDDATA* job);
BOOL WriteDocFooter(_UMPDDATA* job);
BOOL WriteJobFooter(_UMPDDATA* job);
// Releases the job's list of inserted pages; the list is empty afterwards.
void ClearInsertList(_UMPDDATA* job);

// The job's own gray transfer tables into the sink's three pointers.
BOOL ReadXferTable(HANDLE printer, _UMPDDATA* job);

// Sort files: the record, starting, ending and aborting the recording, and
// appending bytes to the data file.
SortFiles* SORTCreateRecord();
void SORTFreeRecord(SortFiles* sort);
BOOL SORTStartJob(_UMPDDATA* job);
BOOL SORTEndJob(_UMPDDATA* job);
void SORTAbortJob(_UMPDDATA* job);
BOOL SORTWriteFile(SortFiles* sort, const void* bytes, DWORD length);

// Watermarks: the font, once per job, and the drawing at each page end.
DWORD DownloadWaterMarkFont(_UMPDDATA* job);
void DeleteWaterMarkFont(_UMPDDATA* job);
void DrawWaterMark(_UMPDDATA* job);
// Halftone dithers made for watermark drawing on monochrome devices.
void* CreateDithers(_UMPDDATA* job);
void DeleteDithers(void* dithers);

// Job-time log: start time and switches, and the report at the end.
void JT_SetStartTime(DWORD* startTick, DWORD* switches);
void JT_ShowEndTime(DWORD startTick, DWORD switches, LPCWSTR docName);

// The process's font-substitution table, released when the library unloads.
void FreeFontSubTable();

}  // namespace vn::job
