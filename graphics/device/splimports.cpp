// Binding of the job library's spooler-side entry points.
#include "graphics/device/splimports.h"

#include "vnplat/module.h"

namespace {

// Stand-ins for exports that are missing: each fails.
SplJob FailStartDoc(HANDLE, DWORD) { return nullptr; }
BOOL FailStartPage(SplJob) { return FALSE; }
BOOL FailWritePrinter(SplJob, LPVOID, DWORD, LPDWORD written) {
    if (written != nullptr) *written = 0;
    return FALSE;
}
BOOL FailEndPage(SplJob) { return FALSE; }
BOOL FailEndDoc(SplJob) { return FALSE; }
BOOL FailClose(SplJob) { return FALSE; }

constexpr SplImports kFailing = {FailStartDoc, FailStartPage, FailWritePrinter, FailEndPage, FailEndDoc, FailClose};

template <typename Fn>
void Bind(HMODULE module, const char* name, Fn& slot) {
    if (module == 0) return;
    if (FARPROC p = GetProcAddress(module, name)) slot = reinterpret_cast<Fn>(p);
}

// The job library is a link-time dependency of this library, so it is
// already loaded; LoadLibraryW finds it (and keeps it counted).
SplImports BindExports() {
    SplImports t = kFailing;
    HMODULE spool = GetModuleHandleW(u"Varnospool.DLL");
    if (spool == 0) spool = LoadLibraryW(u"Varnospool.DLL");
    Bind(spool, "DrvSplStartDoc", t.StartDoc);
    Bind(spool, "DrvSplStartPage", t.StartPage);
    Bind(spool, "DrvSplWritePrinter", t.WritePrinter);
    Bind(spool, "DrvSplEndPage", t.EndPage);
    Bind(spool, "DrvSplEndDoc", t.EndDoc);
    Bind(spool, "DrvSplClose", t.Close);
    return t;
}

SplImports FillGaps(const SplImports& in) {
    SplImports t = in;
    if (!t.StartDoc) t.StartDoc = kFailing.StartDoc;
    if (!t.StartPage) t.StartPage = kFailing.StartPage;
    if (!t.WritePrinter) t.WritePrinter = kFailing.WritePrinter;
    if (!t.EndPage) t.EndPage = kFailing.EndPage;
    if (!t.EndDoc) t.EndDoc = kFailing.EndDoc;
    if (!t.Close) t.Close = kFailing.Close;
    return t;
}

bool g_bound = false;
SplImports g_exports;
bool g_testSet = false;
SplImports g_test;

}  // namespace

const SplImports& SplApi() {
    if (g_testSet) return g_test;
    if (!g_bound) {
        g_exports = BindExports();
        g_bound = true;
    }
    return g_exports;
}

void SetSplImportsForTest(const SplImports* table) {
    g_testSet = table != nullptr;
    if (table != nullptr) g_test = FillGaps(*table);
    else g_bound = false;  // bind the exports afresh on the next use
}
