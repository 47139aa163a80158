// Job tree: an arbitrary tag file over a data file of arbitrary size is
// refused or built, reordered and written, never read outside the data and
// never leaking a node.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "job/sorter.h"
#include "job/sorttree.h"
#include "vnplat/memory.h"

namespace {

using namespace vn::job;

struct FuzzIO : SortIO {
    const uint8_t* tags = nullptr;
    size_t tagBytes = 0;
    size_t next = 0;
    uint64_t dataSize = 0;

    bool RewindTags() override {
        next = 0;
        return true;
    }
    TagResult ReadTag(DWORD* type, DWORD* offset) override {
        if (next == tagBytes) return TAG_EOF;
        if (tagBytes - next < 8) return TAG_ERROR;
        std::memcpy(type, tags + next, 4);
        std::memcpy(offset, tags + next + 4, 4);
        next += 8;
        return TAG_OK;
    }
    uint64_t DataSize() override { return dataSize; }
    bool CopySection(DWORD offset, DWORD size) override {
        if (uint64_t{offset} + size > dataSize) std::abort();
        return true;
    }
    bool WriteOrigin(DWORD offset, DWORD size, LONG position) override {
        if (uint64_t{offset} + size > dataSize || position < 1) std::abort();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Header: data size (32-bit), pages per sheet, sheet count, sort word
    // (16-bit); then 8-byte tag records, small type values being likelier.
    if (size < 8) return 0;
    FuzzIO io;
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, data, 4);
    io.dataSize = dataSize;
    const LONG pagesPerSheet = data[4] % 20;
    const DWORD sheetCount = data[5] % 40;
    DWORD sortWord = 0;
    std::memcpy(&sortWord, data + 6, 2);
    io.tags = data + 8;
    io.tagBytes = size - 8;

    const size_t live = VnGlobalLiveCount();
    bool built = false;
    {
        CSortDoc doc(sheetCount, pagesPerSheet, (sortWord & 0xFF) == 4 ? 1 : sheetCount);
        built = doc.Read(io);
    }
    // Only a tree that builds is played (a refused one reports on stderr).
    if (built && PlaySortedJob(io, sortWord, sheetCount, pagesPerSheet) != SORTPLAY_OK) std::abort();
    if (VnGlobalLiveCount() != live) std::abort();
    return 0;
}
