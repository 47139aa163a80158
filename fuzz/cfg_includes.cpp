// Arbitrary bytes as the include list kept beside a configuration cache
// (read back from printer data or from the list file): reading either
// refuses them with no names, or gives names that are not empty and store
// back to exactly the bytes read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/cfgcache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> files;
    if (!CFG_ReadIncludeList(data, size, &files)) {
        if (!files.empty()) std::abort();
        return 0;
    }
    for (const std::u16string& f : files)
        if (f.empty() || f.size() > kCfgIncludeNameMax || f.find(u'\0') != std::u16string::npos) std::abort();
    const std::vector<BYTE> again = CFG_IncludeListBytes(files);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}
