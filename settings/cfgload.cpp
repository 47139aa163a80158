// The graphics library's configuration loader: it reads the cache that the
// job and interface libraries wrote (printer data "BDD_Data" or the file
// beside the PDD), through the same validating reader, and never parses the
// PDD. A cache that is missing or refused leaves no block.
#include "settings/cfgload.h"

#include "config/cfgcache.h"
#include "config/cfgview.h"
#include "config/drvlib.h"
#include "records/devowner.h"
#include "settings/prndata.h"
#include "vnplat/files.h"
#include "vnplat/memory.h"

namespace vn::graph {
namespace {

// The PDD path of the devmode's owner (its device record), or NULL.
LPCWSTR OwnerPddPath(const DRIVERDEVMODE* dm) {
    const DevmodeOwner* owner = DevmodeOwnerOf(dm);
    return owner ? owner->PddPath() : nullptr;
}

bool UsesPrinterData(SHORT platform) {
    return platform == VN_PLATFORM_NT4 || platform == VN_PLATFORM_WIN2K || platform == VN_PLATFORM_WINXP;
}

// Hands out the loaded block when it is the devmode's model; a block of
// another model is discarded. True when handed out.
bool HandOutCurrent(DRIVERDEVMODE* dm) {
    if (!hCfg) return false;
    if (ValidCfgModel(dm)) {
        dm->hConfig = hCfg;
        return true;
    }
    DiscardDeviceInfo(dm);
    return false;
}

// Makes a new header block the devmode's configuration, fills it with
// fill(locked header) and, on success, makes it the process's block and
// records its model name. On failure nothing stays allocated.
template <typename Fill>
BOOL LoadNew(DRIVERDEVMODE* dm, Fill fill) {
    HGLOBAL h = CFG_NewBlock();
    dm->hConfig = h;
    auto* hdr = h ? static_cast<CfgHeader*>(GlobalLock(h)) : nullptr;
    BOOL ok = hdr && fill(hdr);
    if (hdr) GlobalUnlock(h);
    if (!ok) {
        if (h) CFG_FreeBlock(h);
        dm->hConfig = 0;
        return FALSE;
    }
    hCfg = h;
    CfgHeaderLock locked(h);
    SetCfgModel(locked.get());
    return TRUE;
}

}  // namespace

BOOL ReadCfgBinary(CfgHeader* lockedHeader, LPCWSTR cacheFile) {
    if (!lockedHeader) return FALSE;
    LPVOID view = nullptr, data = nullptr;
    DWORD size = 0;
    if (!MAPFILE(cacheFile, &view, &data, &size)) return FALSE;
    BOOL ok = CFG_LoadStoredForm(lockedHeader, data, size);
    UnmapViewOfFile(view);
    return ok;
}

BOOL LoadFileCfgInfo(DRIVERDEVMODE* dm, LPCWSTR pddPath) {
    if (!dm) return FALSE;
    if (HandOutCurrent(dm)) return TRUE;
    WCHAR name[kCfgPathMax];
    if (!MakeCfgBinaryName(pddPath, name, kCfgPathMax, 1)) {
        dm->hConfig = 0;
        return FALSE;
    }
    return LoadNew(dm, [&](CfgHeader* hdr) { return vn::graph::ReadCfgBinary(hdr, name); });
}

BOOL LoadRegistryCfgInfo(DRIVERDEVMODE* dm, LPCWSTR, DWORD) {
    if (!dm) return FALSE;
    if (HandOutCurrent(dm)) return TRUE;
    DWORD size = 0;
    LPBYTE value = DRVLIB_GetPrinterData(dm->hPrinter, VN_BDD_DATA_VALUE, nullptr, &size);
    if (!value) {
        dm->hConfig = 0;
        return FALSE;
    }
    BOOL ok = LoadNew(dm, [&](CfgHeader* hdr) { return CFG_LoadStoredForm(hdr, value, size); });
    DRVLIB_FreeBuffer(value);
    return ok;
}

BOOL LoadCfgInfo(DRIVERDEVMODE* dm, LPCWSTR pddPath) {
    if (!dm) return FALSE;
    return UsesPrinterData(dm->sPlatform) ? LoadRegistryCfgInfo(dm, pddPath) : LoadFileCfgInfo(dm, pddPath);
}

BOOL RetrieveDeviceInfo(DRIVERDEVMODE* dm, LPCWSTR pddPath) {
    if (!dm) return FALSE;
    if (HandOutCurrent(dm)) return TRUE;
    if (!pddPath) pddPath = OwnerPddPath(dm);
    const BOOL loaded = pddPath ? LoadCfgInfo(dm, pddPath) : FALSE;
    if (!hCfg) {
        dm->hConfig = 0;
        return FALSE;
    }
    BuildTreeConfig(dm);
    // The load recorded the block's model name; a block without one is not
    // kept.
    if (!loaded || !CfgModel) {
        DiscardDeviceInfo(dm);
        return FALSE;
    }
    return TRUE;
}

}  // namespace vn::graph
