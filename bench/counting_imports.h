// A stand-in for the job library's imports that takes every job and counts
// the bytes written to it, for the benchmarks that drive the graphics
// library's output to the printer stream without a spooler.
#pragma once

#include <cstddef>

#include "graphics/device/splimports.h"
#include "records/jobhandle.h"

namespace vn::bench {

// Bytes written since the benchmark last set it to 0.
inline size_t g_bytes = 0;
// The one job every document start gets.
inline SplJobHandle g_job{};

inline SplJob CountingStartDoc(HANDLE, DWORD) { return &g_job; }
inline BOOL CountingOk(SplJob) { return TRUE; }
inline BOOL CountingWrite(SplJob, LPVOID, DWORD size, LPDWORD written) {
    g_bytes += size;
    if (written != nullptr) *written = size;
    return TRUE;
}
inline const SplImports kCountingImports = {CountingStartDoc, CountingOk, CountingWrite,
                                            CountingOk,       CountingOk, CountingOk};

}  // namespace vn::bench
