// The glyph set the resident fonts share.
#include "graphics/text/fonts.h"

FD_GLYPHSET* gpGlyphSet = nullptr;

BOOL ComputePCLGlyphSet() {
    if (gpGlyphSet == nullptr) gpGlyphSet = EngComputeGlyphSet(0, 0, 256);
    return gpGlyphSet != nullptr ? TRUE : FALSE;
}

void FreePCLGlyphSet() {
    EngFreeMem(gpGlyphSet);
    gpGlyphSet = nullptr;
}

