// Process attach and detach of the printer interface library.
#include <atomic>
#include <mutex>

#include "devmode/envdefaults.h"
#include "iface/iface.h"
#include "settings/cfgload.h"
#include "settings/fontsub.h"
#include "settings/oemwrap.h"
#include "settings/sectacc.h"
#include "vnplat/module.h"

namespace {

// Process-wide state, written only at attach and detach.
HMODULE hMod = 0;
HINSTANCE hUIAPI = 0;      // the instance handed to the plug-in
HMODULE hCustUIDLL = 0;
WORD DupedDebugFlags = 0;

std::mutex g_attachLock;
std::atomic<bool> g_attached{false};

void Attach(HMODULE module) {
    ENV_InitDefaultsLock();
    // The job and interface libraries obtain the configuration block only
    // through the plug-in function table.
    SECTACC_SetRetrieveProc(RetrieveDeviceInfo);
    hCfg = 0;
    hCustUIDLL = 0;
    DupedDebugFlags = 0;
    hMod = module;
    hUIAPI = module;
    g_attached = true;
}

void Detach() {
    DiscardDeviceInfo(nullptr);
    // The font-substitution table lives until the process leaves.
    FreeFontSubTable(nullptr);
    SECTACC_SetRetrieveProc(nullptr);
    ENV_DeleteDefaultsLock();
    hMod = 0;
    hUIAPI = 0;
    g_attached = false;
}

}  // namespace

void IFACE_EnsureAttached() {
    if (g_attached.load()) return;
    std::lock_guard<std::mutex> lock(g_attachLock);
    if (!g_attached.load()) Attach(vn::ModuleOfAddress(reinterpret_cast<const void*>(&IFACE_EnsureAttached)));
}

HINSTANCE IFACE_Instance() { return hUIAPI; }

VN_EXPORT BOOL DllInitialize(HMODULE module, DWORD reason, LPVOID) {
    std::lock_guard<std::mutex> lock(g_attachLock);
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        const HMODULE self = module ? module : vn::ModuleOfAddress(reinterpret_cast<const void*>(&DllInitialize));
        if (!g_attached.load()) {
            Attach(self);
        } else {
            // Started already by an export called before the entry point:
            // only the module handle is new.
            hMod = self;
            hUIAPI = self;
        }
        break;
    }
    case DLL_PROCESS_DETACH:
        if (g_attached.load()) Detach();
        break;
    default:
        break;
    }
    return TRUE;
}
