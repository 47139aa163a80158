// Feeds arbitrary bytes as the TrueType file of a realization: the font's
// tables (a collection's member by name), the character map, the soft-font
// header and outline characters with their components, into a bare device
// record whose printer bytes go nowhere.
#include <cstring>

#include "graphics/ddi/pdev.h"
#include "graphics/text/softfont.h"
#include "vnplat/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PDEV* pdev = [] {
        static char command[COMMAND_BUFFER_SIZE];
        auto* p = new PDEV;
        p->commandBuffer = command;
        p->layout.pagesPerSheet = -1;
        return p;
    }();
    pdev->jobFlags = 0;
    pdev->outputCount = 0;
    pdev->fontIdKind = FONTID_NONE;

    static IFIMETRICS ifi{};
    TextFontInfo info{};
    info.ifi = &ifi;
    info.size = 1200;
    std::strcpy(info.name, "Test Sans");

    TrueTypeTables tables;
    tables.file = data;
    tables.fileSize = static_cast<ULONG>(size);
    if (TTF_InitTrueTypeTablePtrs(&tables, u"Test Sans")) {
        TTF_BuildHeader(pdev, &tables, &ifi, tables.fileSize, &info);
        DLFontEntry entry{};
        for (WORD code = 0; code < 64; ++code) {
            const WORD glyph = code < 32 ? code : CharToGlyphIndex(&pdev->download, code);
            CharOutline(pdev, static_cast<BYTE>(code), glyph, &tables, &entry);
        }
    }
    ClearDownloadedFonts(pdev);
    return 0;
}
