// Edits of a configuration block in place, for tests that break or change
// a block the reader built.
#pragma once

#include <gtest/gtest.h>

#include "config/cfgblock.h"
#include "vnplat/memory.h"

namespace vn::test {

// Runs `edit` on the locked header of the block.
template <class F>
void EditCfgHeader(HGLOBAL h, F edit) {
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    ASSERT_NE(hdr, nullptr);
    edit(*hdr);
    GlobalUnlock(h);
}

// Runs `edit` on the locked data of one section, with its section record.
template <class F>
void EditCfgSection(HGLOBAL h, int section, F edit) {
    auto* hdr = static_cast<CfgHeader*>(GlobalLock(h));
    ASSERT_NE(hdr, nullptr);
    BYTE* p = CFG_LockSection(hdr, section);
    ASSERT_NE(p, nullptr);
    edit(p, hdr->sect[section]);
    CFG_UnlockSection(hdr, section);
    GlobalUnlock(h);
}

}  // namespace vn::test
