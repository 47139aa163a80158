// Feeds arbitrary bytes as a TrueType file of the fonts folder: the face's
// realization (IFIMETRICS from its tables) plain, turned and with both
// simulations, character lookups and the rendering of its first glyphs.
// The realization reads a file: the input is an anonymous memory file, and
// the machine root (whose fonts folder each realization scans) an empty one
// in memory.
#include "memory_files.h"
#include "vnplat/gdi.h"
#include "vnplat/gdi_ttfont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vn::fuzz::MemoryFile& file = [] () -> vn::fuzz::MemoryFile& {
        vn::fuzz::MakeMemoryMachineRoot("ttfont");
        static vn::fuzz::MemoryFile f("font.ttf");
        return f;
    }();
    if (!file.Replace(data, size)) return 0;
    const std::string& path = file.path();
    const float s = 100.0f / 2048.0f;
    const XFORM forms[] = {{s, 0, 0, s, 0, 0}, {0, -s, -s, 0, 0, 0}};
    const FLONG sims[] = {0, FO_SIM_BOLD | FO_SIM_ITALIC};
    for (int k = 0; k < 2; ++k) {
        FONTOBJ* font = vn::GdiCreateTrueTypeFontFromFile(path, size > 0 ? data[0] % 2 : 0, sims[k], forms[k]);
        if (font == nullptr) continue;
        for (WCHAR ch : {u'A', u' ', u'\u01ff'}) vn::GdiTrueTypeGlyph(font, ch);
        for (HGLYPH g = 0; g < 8; ++g) {
            void* glyph = nullptr;
            FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &g, &glyph);
        }
        vn::GdiDeleteTrueTypeFont(font);
    }
    return 0;
}
