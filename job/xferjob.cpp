// The job library's reading of the gray transfer tables.
#include "job/xferjob.h"

#include "config/drvlib.h"
#include "job/umpd.h"
#include "settings/prndata.h"
#include "settings/xfer.h"
#include "vnplat/files.h"
#include "vnplat/strings.h"

namespace vn::job {
namespace {

bool KeepsTablesInPrinterData(int platform) {
    return platform == VN_PLATFORM_NT4 || platform == VN_PLATFORM_WIN2K || platform == VN_PLATFORM_WINXP;
}

// The xfr file of a data file, named exactly as the interface library
// writes it and the graphics library reads it. FALSE for a name that does
// not fit 260 characters.
BOOL XferFileName(LPCWSTR dataFile, WCHAR (&out)[MAX_PATH]) {
    if (lstrlenW(dataFile) >= MAX_PATH) return FALSE;
    CHAR ansi[MAX_PATH] = {};
    CopyUnicode2Str(ansi, dataFile, 0);
    CHAR name[MAX_PATH] = {};
    if (!MakeXferTableName(ansi, name, MAX_PATH)) return FALSE;
    strcpy2WChar(out, name);
    return TRUE;
}

}  // namespace

BOOL ReadXferFile(LPCWSTR fileName, BYTE** r, BYTE** g, BYTE** b) {
    if (!DefaultXfers(r, g, b)) return FALSE;
    if (!fileName) return FALSE;
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BOOL ok = TRUE;
    for (BYTE* table : {*r, *g, *b}) {
        DWORD read = 0;
        if (!ReadFile(file, table, kXferTableSize, &read, nullptr)) {
            ok = FALSE;
            break;
        }
    }
    CloseHandle(file);
    return ok;
}

BOOL XFER_ReadFile(HANDLE printer, BYTE** r, BYTE** g, BYTE** b) {
    WCHAR dataFile[MAX_PATH] = {};
    WCHAR name[MAX_PATH] = {};
    if (!GetPrinterDriverDataFile(printer, dataFile) || !XferFileName(dataFile, name)) {
        // No file to read: the job still gets the default tables.
        DefaultXfers(r, g, b);
        return FALSE;
    }
    return ReadXferFile(name, r, g, b);
}

BOOL ReadXferTable(HANDLE printer, BYTE** r, BYTE** g, BYTE** b) {
    if (!KeepsTablesInPrinterData(DRVLIB_GetWindowsVersion())) return XFER_ReadFile(printer, r, g, b);
    if (!DefaultXfers(r, g, b)) return FALSE;
    if (XFER_ReadRegistry(printer, *r, *g, *b)) return TRUE;
    // No stored tables yet: store the defaults, then read what was stored.
    if (!XFER_WriteRegistry(printer, *r, *g, *b)) return FALSE;
    return XFER_ReadRegistry(printer, *r, *g, *b);
}

BOOL ReadXferTable(HANDLE printer, _UMPDDATA* job) {
    if (!job) return FALSE;
    return ReadXferTable(printer, &job->xfer[0], &job->xfer[1], &job->xfer[2]);
}

}  // namespace vn::job
