// The recording stand-in for the job library's imports.
#include "ddi/ddi_support.h"
#include "graphics/device/splimports.h"
#include "records/jobhandle.h"

namespace vn::test {
namespace {

SplJobHandle g_job{};  // the address handed out as the job handle

// The call is counted before the comparison, so failFrom counts from 1: with 3, calls 1 and 2
// succeed and call 3 and later ones fail. Zero turns failures off. Only WritePrinterRec asks, so
// the other entries neither count nor fail.
bool Fails() {
    SplRecorder& r = Recorder();
    ++r.calls;
    return r.failFrom != 0 && r.calls >= r.failFrom;
}

SplJob StartDoc(HANDLE, DWORD) { return &g_job; }
BOOL StartPage(SplJob) { return TRUE; }
BOOL WritePrinterRec(SplJob job, LPVOID block, DWORD size, LPDWORD written) {
    // Cleared before the failure check, so a failing write reports 0 bytes.
    if (written != nullptr) *written = 0;
    if (Fails()) return FALSE;
    SplBlock b;
    const auto* p = static_cast<const BYTE*>(block);
    // Byte 0 is the type and the rest the payload; an empty block is recorded without either.
    if (size >= 1) {
        b.type = p[0];
        b.payload.assign(p + 1, p + size);
    }
    Recorder().blocks.push_back(std::move(b));
    Recorder().jobs.push_back(job);
    if (written != nullptr) *written = size;
    return TRUE;
}
BOOL EndPage(SplJob) { return TRUE; }
BOOL EndDoc(SplJob) { return TRUE; }
BOOL Close(SplJob) { return TRUE; }

const SplImports kTable = {StartDoc, StartPage, WritePrinterRec, EndPage, EndDoc, Close};

}  // namespace

void InstallRecorder() {
    Recorder().Clear();
    SetSplImportsForTest(&kTable);
}

void RemoveRecorder() { SetSplImportsForTest(nullptr); }

}  // namespace vn::test
