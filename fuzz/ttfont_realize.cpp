// Feeds arbitrary bytes as a TrueType file of the fonts folder: the face's
// realization (IFIMETRICS from its tables) plain, turned and with both
// simulations, character lookups and the rendering of its first glyphs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vnplat/gdi.h"
#include "vnplat/gdi_ttfont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char dir[] = "/tmp/vn_ttfont_XXXXXX";
        const char* made = mkdtemp(dir);
        return std::string(made != nullptr ? made : "/tmp") + "/font.ttf";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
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
