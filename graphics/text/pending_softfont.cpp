// Placeholders until the soft-font download is built: a TrueType or bitmap
// font cannot be downloaded, so its string is not drawn, and no character
// is ever sent.
#include "graphics/text/dlfont.h"

BOOL PCLTrueTypeFont(PDEV*, FONTOBJ*, BOOL, TrueTypeTables*, TextFontInfo*) { return FALSE; }
BOOL PCLBitmapFont(PDEV*, FONTOBJ*, BOOL, TextFontInfo*) { return FALSE; }
LONG PCLDownloadChar(PDEV*, FONTOBJ*, GLYPHPOS*, DLFontEntry*, TrueTypeTables*, TextFontInfo*, BYTE*) { return 0; }
