// The document scripts of varno print: any text either parses or gives one
// error line naming the file and line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/vdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vn::host::Document doc;
    std::string error;
    const bool ok = vn::host::ParseDocument(text, "doc.vdoc", &doc, &error);
    if (ok != (doc.PageCount() > 0) || static_cast<int>(doc.Pages().size()) != doc.PageCount()) std::abort();
    if (!ok && (error.rfind("doc.vdoc:", 0) != 0 || error.find('\n') != std::string::npos)) std::abort();
    return 0;
}
