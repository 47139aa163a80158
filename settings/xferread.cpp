// The graphics library's reading of the gray transfer tables.
#include <cstring>

#include "config/drvlib.h"
#include "settings/prndata.h"
#include "settings/xfer.h"
#include "vnplat/strings.h"

namespace vn::graph {

namespace {
bool KeepsTablesInPrinterData(SHORT platform) {
    return platform == VN_PLATFORM_NT4 || platform == VN_PLATFORM_WIN2K || platform == VN_PLATFORM_WINXP;
}
}  // namespace

BOOL XFER_ReadFile(LPCWSTR dataFile, BYTE* r, BYTE* g, BYTE* b) {
    if (!dataFile || !r || !g || !b) return FALSE;
    // The name goes through a 260-character ANSI buffer; a longer one is
    // refused rather than cut to another file's name.
    if (lstrlenW(dataFile) >= MAX_PATH) return FALSE;
    CHAR ansi[MAX_PATH] = {};
    CopyUnicode2Str(ansi, dataFile, 0);
    CHAR name[MAX_PATH] = {};
    if (!MakeXferTableName(ansi, name, MAX_PATH)) return FALSE;
    WCHAR wide[MAX_PATH] = {};
    strcpy2WChar(wide, name);
    return ReadXferFile(wide, r, g, b);
}

BOOL ReadXferTable(HANDLE printer, const DRIVERDEVMODE* dm, LPCWSTR dataFile, BYTE* r, BYTE* g, BYTE* b) {
    if (!dm || !r || !g || !b) return FALSE;
    if (!KeepsTablesInPrinterData(dm->sPlatform)) return XFER_ReadFile(dataFile, r, g, b);
    if (XFER_ReadRegistry(printer, r, g, b)) return TRUE;
    // No stored tables yet: store the defaults, then read what was stored.
    BYTE *dr = nullptr, *dg = nullptr, *db = nullptr;
    if (!DefaultXfers(&dr, &dg, &db)) return FALSE;
    const BOOL stored = XFER_WriteRegistry(printer, dr, dg, db);
    FreeXfers(&dr, &dg, &db);
    return stored && XFER_ReadRegistry(printer, r, g, b) ? TRUE : FALSE;
}

}  // namespace vn::graph
