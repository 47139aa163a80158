// Arbitrary bytes as a PDD file: parse it, build the configuration block,
// store it and load the stored form back, free everything. Nothing may crash,
// read out of bounds or leak, a block that was built must store and load
// back to the same bytes, and a parse that tells its notices (as install's
// does) must build the same block.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/cfgblock.h"
#include "config/pddread.h"
#include "vnplat/memory.h"
#include "vnplat/strings.h"

namespace {

const std::u16string& InputPath() {
    static std::u16string path = [] {
        char name[] = "/tmp/vn-pdd-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        static std::string keep = name;
        std::atexit([] { unlink(keep.c_str()); });
        return vn::FromUtf8(name);
    }();
    return path;
}

void CountNotice(const PDDNotice& n, void* user) {
    if (!n.keyword || !n.value || !n.outcome || !n.defining || !n.file) std::abort();
    ++*static_cast<size_t*>(user);
}

// The stored form of the block built by a parse with notices; empty when no
// block is built.
std::vector<BYTE> StoredWithNotices() {
    std::vector<BYTE> stored;
    size_t notices = 0;
    HGLOBAL ctx = PDD_Startup();
    if (!ctx) std::abort();
    PDD_SetNoticeCallback(ctx, CountNotice, &notices);
    const int parsed = PDD_ParseFile(ctx, InputPath().c_str());
    HGLOBAL block = CFG_NewBlock();
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(block));
    hdr->hContext = ctx;
    if (PDD_GetConfig(block) && parsed == 0 && !CFG_WriteStoredForm(hdr, stored)) std::abort();
    hdr->hContext = 0;
    GlobalUnlock(block);
    CFG_FreeBlock(block);
    PDD_Shutdown(ctx);
    return stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string path = vn::ToUtf8(InputPath());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    const size_t live = VnGlobalLiveCount();
    HGLOBAL h = CFG_BuildFromPdd(InputPath().c_str(), nullptr, nullptr);
    if (h) {
        auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
        std::vector<BYTE> stored, again;
        if (!CFG_CheckStoredHeader(hdr) || !CFG_WriteStoredForm(hdr, stored)) std::abort();
        if (StoredWithNotices() != stored) std::abort();
        HGLOBAL b = CFG_NewBlock();
        auto* bh = static_cast<CfgHeader*>(GlobalLock(b));
        if (!CFG_LoadStoredForm(bh, stored.data(), stored.size()) || !CFG_WriteStoredForm(bh, again) ||
            again != stored)
            std::abort();
        GlobalUnlock(b);
        CFG_FreeBlock(b);
        GlobalUnlock(h);
        CFG_FreeBlock(h);
    }
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
