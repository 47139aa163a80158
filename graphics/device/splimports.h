// The six functions the graphics library imports from the job library,
// reached through one table so that tests can put a recording stand-in in
// its place.
#pragma once

#include "vnplat/types.h"

// The job handle is the job library's own record; this library only keeps
// it and passes it back (and reads the shared page state in it by offset).
// The table's entries have the exports' own types, so that a call through
// it is a call of the function as defined.
struct SplJobHandle;
using SplJob = SplJobHandle*;

struct SplImports {
    SplJob (*StartDoc)(HANDLE printer, DWORD jobId);  // job handle or null
    BOOL (*StartPage)(SplJob job);
    BOOL (*WritePrinter)(SplJob job, LPVOID block, DWORD size, LPDWORD written);
    BOOL (*EndPage)(SplJob job);
    BOOL (*EndDoc)(SplJob job);
    BOOL (*Close)(SplJob job);
};

// The table in force: the test table when one is set, else the job
// library's exports, bound on first use. An export that cannot be found
// behaves as a failing call (null / FALSE, nothing done).
const SplImports& SplApi();

// Puts a table in place of the job library's exports (null restores them,
// bound again on the next use).
// The table must outlive its use; null members behave as failing calls.
void SetSplImportsForTest(const SplImports* table);
