// The font side of the device record: the shared glyph set of the resident
// fonts, the resident fonts and the font queries behind the DDI font calls.
#pragma once

#include "graphics/device/pdev.h"
#include "graphics/text/resfont.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

// The glyph set every resident font shares: the 256 codes of the ANSI code
// page, glyph handle = code. Null until ComputePCLGlyphSet made it.
extern FD_GLYPHSET* gpGlyphSet;
BOOL ComputePCLGlyphSet();
void FreePCLGlyphSet();

// The font queries behind the DDI font calls (graphics/text/fontquery.cpp);
// GetFont and FreeFont are in graphics/text/resfont.h.
IFIMETRICS* PDLQueryFont(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR* id, PDEV* pdev);
void* PDLQueryFontTree(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id, PDEV* pdev);
LONG PDLQueryFontData(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer,
                      ULONG size, PDEV* pdev);
BOOL PDLQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count,
                           PDEV* pdev);
ULONG PDLFontManagement(SURFOBJ* surface, FONTOBJ* font, ULONG mode, ULONG inSize, void* in, ULONG outSize,
                        void* out, PDEV* pdev);
