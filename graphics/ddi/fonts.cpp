// The shared glyph set, and the font queries until the resident fonts exist.
#include "graphics/ddi/fonts.h"

FD_GLYPHSET* gpGlyphSet = nullptr;

BOOL ComputePCLGlyphSet() {
    if (gpGlyphSet == nullptr) gpGlyphSet = EngComputeGlyphSet(0, 0, 256);
    return gpGlyphSet != nullptr ? TRUE : FALSE;
}

void FreePCLGlyphSet() {
    EngFreeMem(gpGlyphSet);
    gpGlyphSet = nullptr;
}

// Placeholder until the resident fonts are built.
void* GetFont(PDEV*, ULONG) { return nullptr; }
// Placeholder until the resident fonts are built.
void FreeFont(void*) {}

// Placeholder until the resident fonts are built.
IFIMETRICS* PDLQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR* id, PDEV*) {
    if (id != nullptr) *id = 0;
    return nullptr;
}
// Placeholder until the resident fonts are built.
void* PDLQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR* id, PDEV*) {
    if (id != nullptr) *id = 0;
    return nullptr;
}
// Placeholder until the resident fonts are built.
LONG PDLQueryFontData(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, void*, ULONG, PDEV*) { return 0; }
// Placeholder until the resident fonts are built.
BOOL PDLQueryAdvanceWidths(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, void*, ULONG, PDEV*) { return FALSE; }
// Placeholder until the resident fonts are built.
ULONG PDLFontManagement(SURFOBJ*, FONTOBJ*, ULONG, ULONG, void*, ULONG, void*, PDEV*) { return 0; }
