// Arbitrary bytes as the stored form of a configuration block (a cache read
// back from printer data or a file): loading either refuses it with no
// section left or gives a block whose every section reads within its data
// and that stores back to the bytes it was loaded from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/cfgblock.h"
#include "vnplat/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t live = VnGlobalLiveCount();
    HGLOBAL h = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    if (CFG_LoadStoredForm(hdr, data, size)) {
        // Touch every byte of every section through its entries.
        unsigned sum = 0;
        for (int s = 0; s < kCfgSectionCount; ++s) {
            const CfgSection& d = hdr->sect[s];
            const BYTE* p = CFG_LockSection(hdr, s);
            if (d.total && !p) std::abort();
            for (DWORD i = 0; i < d.total; ++i) sum += p[i];
            if (p) CFG_UnlockSection(hdr, s);
        }
        std::vector<BYTE> again;
        if (!CFG_WriteStoredForm(hdr, again) || again.size() > size) std::abort();
        // The bytes stored are the input with the run-time fields cleared.
        if (std::memcmp(again.data() + kCfgHeaderSize, data + kCfgHeaderSize, again.size() - kCfgHeaderSize))
            std::abort();
        (void)sum;
    } else {
        for (const CfgSection& s : hdr->sect)
            if (s.hData) std::abort();
    }
    GlobalUnlock(h);
    CFG_FreeBlock(h);
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
