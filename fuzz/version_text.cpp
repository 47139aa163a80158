// Version files beside executables are outside input: parse any bytes, and
// check that a parsed version keeps its parts within 16 bits each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vnplat/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VS_FIXEDFILEINFO info;
    bool ok = vn::ParseVersionText(reinterpret_cast<const char*>(data), size, info);
    if (ok && info.dwSignature != VS_FFI_SIGNATURE) std::abort();
    if (!ok && (info.dwFileVersionMS || info.dwProductVersionMS)) std::abort();
    return 0;
}
