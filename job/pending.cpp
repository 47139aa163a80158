// Bodies of the job steps that other parts of the system provide. Each
// notes its call for the tests and gives the neutral result.
#include "job/pending.h"

#include "job/umpd.h"
#include "vnplat/memory.h"

namespace vn::job {
namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void Note(const char* name) { Calls().emplace_back(name); }

}  // namespace

const std::vector<std::string>& PendingCalls() { return Calls(); }
void ClearPendingCalls() { Calls().clear(); }

// Placeholder until the watermark font is built: no font is downloaded.
DWORD DownloadWaterMarkFont(_UMPDDATA*) {
    Note("DownloadWaterMarkFont");
    return 0;
}
// Placeholder until the watermark font is built.
void DeleteWaterMarkFont(_UMPDDATA*) { Note("DeleteWaterMarkFont"); }
// Placeholder until watermark drawing is built.
void DrawWaterMark(_UMPDDATA*) { Note("DrawWaterMark"); }
// Placeholder until the halftone dithers are built.
void* CreateDithers(_UMPDDATA*) {
    Note("CreateDithers");
    return nullptr;
}
// Placeholder until the halftone dithers are built.
void DeleteDithers(void*) { Note("DeleteDithers"); }

// Placeholder until the font-substitution table is built.
void FreeFontSubTable() { Note("FreeFontSubTable"); }

}  // namespace vn::job
