// The process's configuration block and its model name, shared by the
// loaders of the three libraries.
#include <cstring>

#include "config/cfgview.h"
#include "config/drvlib.h"
#include "settings/cfgload.h"
#include "vnplat/memory.h"

HGLOBAL hCfg = 0;
LPSTR CfgModel = nullptr;

namespace {

void FreeCfgModel() {
    DRVLIB_FreeBuffer(CfgModel);
    CfgModel = nullptr;
}

size_t ModelLength(const DRIVERDEVMODE* dm) { return strnlen(dm->szModelName, CCHMODELNAME); }

// The block is freed when the library leaves the process. The platform's
// memory table is never destroyed, so this may run at any point of the
// process's end.
struct DiscardAtUnload {
    ~DiscardAtUnload() { DiscardDeviceInfo(nullptr); }
} discardAtUnload;

}  // namespace

BOOL ValidCfgModel(const DRIVERDEVMODE* dm) {
    if (!dm || !CfgModel) return FALSE;
    const size_t len = ModelLength(dm);
    return std::strlen(CfgModel) == len && std::memcmp(CfgModel, dm->szModelName, len) == 0;
}

BOOL SetCfgModel(const CfgHeader* lockedHeader) {
    FreeCfgModel();
    if (!lockedHeader) return FALSE;
    CfgSectionLock model(lockedHeader, SECT_MODEL);
    if (!model || model.count() < 1) return FALSE;
    const auto* text = reinterpret_cast<const char*>(model.data());
    const size_t len = strnlen(text, model.bytes());
    if (len == 0) return FALSE;
    HGLOBAL h = GlobalAlloc(GHND, len + 1);
    auto* copy = h ? static_cast<LPSTR>(GlobalLock(h)) : nullptr;
    if (!copy) {
        if (h) GlobalFree(h);
        return FALSE;
    }
    std::memcpy(copy, text, len);
    CfgModel = copy;
    return TRUE;
}

BOOL BuildTreeConfig(DRIVERDEVMODE*) { return TRUE; }

void DiscardDeviceInfo(DRIVERDEVMODE* dm) {
    if (hCfg) CFG_FreeBlock(hCfg);
    hCfg = 0;
    FreeCfgModel();
    if (dm) dm->hConfig = 0;
}
