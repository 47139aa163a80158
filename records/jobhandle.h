// The job handle that DrvSplStartDoc returns and every spooler-side entry
// point takes. The graphics library reads and writes the shared page state
// in it (page flags, pages per sheet, sub-page counter) by position, so its
// layout is fixed: 72 bytes of 32-bit slots; pointers are pointer-registry
// ids.
#pragma once

#include <cstddef>

#include "vnplat/types.h"

// Job state bits (offset 20).
constexpr DWORD JOBSTATE_CREATED = 0x01;
constexpr DWORD JOBSTATE_ENDED = 0x02;
constexpr DWORD JOBSTATE_ABORTED = 0x04;
constexpr DWORD JOBSTATE_STARTED = 0x08;  // first page begun: the plug-in's start hook ran

constexpr char kJobHandleSignature[4] = {'Z', 'Q', 'K', 'W'};

#pragma pack(push, 1)
struct SplJobHandle {
    CHAR signature[4];       // 0: "ZQKW"
    HANDLE printer;          // 4: printer handle given to DrvSplStartDoc
    HGLOBAL docName;         // 8: UTF-16 document name with its NUL, or 0
    DWORD jobRecord;         // 12: registry id of the job record
    DWORD jobId;             // 16
    DWORD state;             // 20: JOBSTATE_*
    BYTE reserved24[4];      // 24
    SHORT unused28[3];       // 28, 30, 32: -1
    BYTE pageFlags;          // 34: shared page flags (PF_*)
    BYTE reserved35;         // 35
    LONG pagesPerSheet;      // 36: shared; -1 when N-up is off
    LONG subPageCounter;     // 40: shared; maintained here
    DWORD startTick;         // 44: job start tick, 0 when job timing is off
    DWORD jobTimeFlags;      // 48: job-time switches
    DWORD consumer;          // 52: registry id of the object consumer, or 0
    DWORD watermarkFont;     // 56: non-zero once the watermark font is downloaded
    DWORD pluginSession;     // 60: plug-in session handle (devmode offset 384)
    DWORD pluginPushed;      // 64: saved outer session (devmode offset 392)
    DWORD pluginTable;       // 68: plug-in function table id (devmode offset 388)
};
#pragma pack(pop)

static_assert(sizeof(SplJobHandle) == 72);
static_assert(offsetof(SplJobHandle, signature) == 0);
static_assert(offsetof(SplJobHandle, printer) == 4);
static_assert(offsetof(SplJobHandle, docName) == 8);
static_assert(offsetof(SplJobHandle, jobRecord) == 12);
static_assert(offsetof(SplJobHandle, jobId) == 16);
static_assert(offsetof(SplJobHandle, state) == 20);
static_assert(offsetof(SplJobHandle, reserved24) == 24);
static_assert(offsetof(SplJobHandle, unused28) == 28);
static_assert(offsetof(SplJobHandle, pageFlags) == 34);
static_assert(offsetof(SplJobHandle, reserved35) == 35);
static_assert(offsetof(SplJobHandle, pagesPerSheet) == 36);
static_assert(offsetof(SplJobHandle, subPageCounter) == 40);
static_assert(offsetof(SplJobHandle, startTick) == 44);
static_assert(offsetof(SplJobHandle, jobTimeFlags) == 48);
static_assert(offsetof(SplJobHandle, consumer) == 52);
static_assert(offsetof(SplJobHandle, watermarkFont) == 56);
static_assert(offsetof(SplJobHandle, pluginSession) == 60);
static_assert(offsetof(SplJobHandle, pluginPushed) == 64);
static_assert(offsetof(SplJobHandle, pluginTable) == 68);

// Where the graphics library finds the shared page state in the handle.
constexpr size_t kJobHandlePageFlagsOffset = offsetof(SplJobHandle, pageFlags);
constexpr size_t kJobHandlePagesPerSheetOffset = offsetof(SplJobHandle, pagesPerSheet);
constexpr size_t kJobHandleSubPageCounterOffset = offsetof(SplJobHandle, subPageCounter);

// An object consumer: takes the object stream of a job in object-stream
// mode. The callback gets the record, its user data, the bytes, their
// length and where to store the count it took, and returns TRUE on success.
struct ObjectConsumer;
using ObjectConsumerProc = BOOL (*)(ObjectConsumer* consumer, void* userData, const BYTE* bytes, DWORD length,
                                    DWORD* written);
struct ObjectConsumer {
    ObjectConsumerProc callback;
    void* userData;
};
