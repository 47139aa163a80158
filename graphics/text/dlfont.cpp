// The soft-font table: its entries and its growth.
#include "graphics/text/dlfont.h"

#include <cstring>

#include "graphics/pcl/writers.h"

DLFontEntry* DLFontAt(PDEV* pdev, DWORD index) {
    // Capacity is tested as well as the count, so that a count ahead of the allocation still
    // cannot lead outside the table.
    if (pdev == nullptr || pdev->softFontTable == nullptr || index >= pdev->softFontCount ||
        index >= pdev->softFontCapacity)
        return nullptr;
    // The pointer goes straight into the table, so it is stale once PCLCheckFontMemory replaces
    // that block.
    return reinterpret_cast<DLFontEntry*>(pdev->softFontTable + static_cast<size_t>(index) * sizeof(DLFontEntry));
}

BOOL PCLCheckFontMemory(PDEV* pdev) {
    if (pdev == nullptr) return FALSE;
    const DWORD oldCount = pdev->softFontCount;
    const DWORD oldCapacity = pdev->softFontCapacity;
    pdev->softFontCount = oldCount + 1;
    if (pdev->softFontCount <= oldCapacity && pdev->softFontTable != nullptr) return TRUE;
    const DWORD capacity = oldCapacity + PDEV_SOFTFONT_START_CAPACITY;
    // From 105 entries the table grows to 110, 62480 bytes. From 110 the next step would take
    // 65320 bytes, over the 63488 limit, so the table starts over instead.
    if (static_cast<ULONGLONG>(capacity) * sizeof(DLFontEntry) <= DLFONT_TABLE_LIMIT) {
        auto* grown = static_cast<BYTE*>(DdiAlloc(static_cast<SIZE_T>(capacity) * sizeof(DLFontEntry)));
        if (grown != nullptr) {
            if (pdev->softFontTable != nullptr)
                std::memcpy(grown, pdev->softFontTable, static_cast<size_t>(oldCapacity) * sizeof(DLFontEntry));
            DdiFree(pdev->softFontTable);
            pdev->softFontTable = grown;
            pdev->softFontCapacity = capacity;
            return TRUE;
        }
    }
    // Full (or out of memory): the printer's temporary fonts are deleted and
    // the table starts over.
    auto* fresh =
        static_cast<BYTE*>(DdiAlloc(static_cast<SIZE_T>(PDEV_SOFTFONT_START_CAPACITY) * sizeof(DLFontEntry)));
    // The old table has not been freed yet, so restoring the two numbers leaves every earlier
    // entry usable.
    if (fresh == nullptr) {
        pdev->softFontCount = oldCount;
        pdev->softFontCapacity = oldCapacity;
        return FALSE;
    }
    DdiFree(pdev->softFontTable);
    pdev->softFontTable = fresh;
    pdev->softFontCapacity = PDEV_SOFTFONT_START_CAPACITY;
    // The reserved entry is now index 0. Entries fetched before this call are gone.
    pdev->softFontCount = 1;
    pdev->softFontParts.clear();
    WriteDeleteAllFonts(pdev);
    return TRUE;
}
