// The plug-in of the bundled sample printer, VNCL9000. The driver loads it
// as the PDD's path with the ending "DLL", so it is built as VNCL9000.so
// beside the PDD. It exports what a real plug-in would: the configuration
// check, sessions, start and end of a document, job and page header text,
// the inserted pages of its insert list and a small custom-data record
// behind the driver's 484 devmode bytes, saved in the printer's data
// (vncl9000_custdata.h).
#include <cstring>

#include "config/oemplugin.h"
#include "devmode/devmode.h"
#include "samples/vncl9000_custdata.h"
#include "vnplat/module.h"
#include "vnplat/spooler.h"
#include "vnplat/strings.h"

namespace {

using vncl9000::kSignature;
using vncl9000::SampleCustData;

constexpr WCHAR kDataValue[] = u"VNCL9000CustData";

// The record in the devmode, or NULL when the devmode has no room for it.
SampleCustData* Record(DRIVERDEVMODE* dm) {
    if (!dm || dm->wPrivSize != DRIVER_DM_SIZE) return nullptr;
    const DWORD total = static_cast<DWORD>(dm->dm.dmSize) + dm->dm.dmDriverExtra;
    if (total < DRIVER_DM_SIZE + sizeof(SampleCustData)) return nullptr;
    return reinterpret_cast<SampleCustData*>(reinterpret_cast<BYTE*>(dm) + DRIVER_DM_SIZE);
}

void Defaults(SampleCustData* r) {
    std::memset(r, 0, sizeof *r);
    r->signature = kSignature;
    r->version = vncl9000::kVersion;
}

// Sends bytes to the job through the job library's device writer.
LONG Send(DRIVERDEVMODE* dm, const char* text) {
    const HMODULE job = GetModuleHandleW(u"Varnospool.DLL");
    auto write = job ? reinterpret_cast<PDL_DEVICEWRITE>(GetProcAddress(job, "PDLDeviceWrite")) : nullptr;
    const LONG length = static_cast<LONG>(std::strlen(text));
    return write ? write(dm, text, length) : 0;
}

OEMSESSION g_lastSession = 0;

}  // namespace

VN_EXPORT OEMSESSION OEM_BeginSession(DRIVERDEVMODE*, HINSTANCE, LPCWSTR, DWORD, DWORD reason) {
    // Any non-zero number will do; it only has to differ from an open one.
    g_lastSession = (g_lastSession + 1) % 0x10000 + (reason + 1) * 0x10000;
    return g_lastSession;
}

VN_EXPORT BOOL OEM_EndSession(DRIVERDEVMODE*) { return TRUE; }

// The configuration is this printer's when its model name is the sample's.
// Accepts the configuration for this model, and for a devmode that has no
// model yet (the driver loads the configuration before it makes the printer's
// first default devmode).
VN_EXPORT BOOL OEM_GetConfig(DRIVERDEVMODE* dm, DWORD) {
    if (!dm) return FALSE;
    return dm->szModelName[0] == 0 ||
           std::strncmp(dm->szModelName, "Varno ColorLaser 9000", CCHMODELNAME) == 0;
}

VN_EXPORT DWORD OEM_StartDoc(DRIVERDEVMODE* dm, LPCWSTR) { return dm ? 1 : 0; }

VN_EXPORT BOOL OEM_EndDoc(DRIVERDEVMODE*) { return TRUE; }

VN_EXPORT BOOL OEM_AbortDoc(DRIVERDEVMODE*) { return TRUE; }

VN_EXPORT LONG OEM_PJLCustJobHeader(DRIVERDEVMODE* dm, DWORD, LPVOID custData) {
    const auto* r = static_cast<const SampleCustData*>(custData);
    if (r && r->signature == kSignature && r->accountId) {
        char line[64];
        VnFormatA(line, sizeof line, "@PJL SET JOBATTR=\"ACCOUNT=%u\"\r\n", r->accountId);
        return Send(dm, line);
    }
    return Send(dm, "@PJL COMMENT \"Varno ColorLaser 9000 sample plug-in\"\r\n");
}

VN_EXPORT LONG OEM_PDLCustPageHeader(DRIVERDEVMODE* dm, DWORD, LPVOID) {
    // Print direction 0: every page starts unrotated.
    return Send(dm, "\x1b&a0P");
}

// The inserted pages of the insert list, one an answer: handle 0 asks for
// the first; the next handle, or 0 after the last. The first answer's count
// is the number of entries after it. NULL pointers end the enumeration.
VN_EXPORT DWORD OEM_GetIPPInfo(DRIVERDEVMODE* dm, DWORD handle, LPDWORD page, LPDWORD tray, LPDWORD kind,
                               LPDWORD count) {
    const SampleCustData* r = Record(dm);
    if (!r || r->signature != kSignature || !page || !tray || !kind || !count) return 0;
    const DWORD entries = r->insertCount < vncl9000::kMaxInserts ? r->insertCount : vncl9000::kMaxInserts;
    if (handle >= entries) return 0;
    const vncl9000::SampleInsert& e = r->inserts[handle];
    *page = e.page;
    *tray = e.tray;
    *kind = e.kind;
    *count = entries - 1;
    return handle + 1 < entries ? handle + 1 : 0;
}

VN_EXPORT DWORD OEM_GetCustDataSize() { return sizeof(SampleCustData); }

VN_EXPORT BOOL OEM_InitCustDataEx(DRIVERDEVMODE* dm, HINSTANCE) {
    SampleCustData* r = Record(dm);
    if (!r) return FALSE;
    Defaults(r);
    return TRUE;
}

VN_EXPORT BOOL OEM_ReadCustData(DRIVERDEVMODE* dm) {
    SampleCustData* r = Record(dm);
    if (!r) return FALSE;
    SampleCustData stored{};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(dm->hPrinter, kDataValue, &type, reinterpret_cast<LPBYTE>(&stored), sizeof stored,
                        &needed) == 0 &&
        type == REG_BINARY && needed == sizeof stored && stored.signature == kSignature)
        *r = stored;
    else if (r->signature != kSignature)
        Defaults(r);
    return TRUE;
}

VN_EXPORT BOOL OEM_WriteCustData(DRIVERDEVMODE* dm) {
    SampleCustData* r = Record(dm);
    if (!r || r->signature != kSignature) return FALSE;
    return SetPrinterDataW(dm->hPrinter, kDataValue, REG_BINARY, reinterpret_cast<LPBYTE>(r), sizeof *r) == 0;
}
