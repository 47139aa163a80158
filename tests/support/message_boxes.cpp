/*
 * Counts each MessageBoxW call in a plain int, then passes it on to the next definition the
 * dynamic linker finds.
 */
#include "support/message_boxes.h"

#include <dlfcn.h>

#include "vnplat/kernel.h"

namespace {
int g_messageBoxes = 0;
}

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    using Fn = int (*)(HWND, LPCWSTR, LPCWSTR, UINT);
    // RTLD_NEXT skips this definition, which would otherwise call itself.
    static const auto next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "MessageBoxW"));
    ++g_messageBoxes;
    return next(owner, text, caption, type);
}

namespace vn::test {

int MessageBoxesShown() { return g_messageBoxes; }

}  // namespace vn::test
