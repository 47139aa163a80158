// Helpers of the text-output tests: a device record of the sample printer
// whose printer bytes are collected, strings drawn through PDLTextOut, and
// a watched stand-in for the HP-GL/2 clip calls (what text output decides
// and asks for, not the input-window bytes).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fonts/fonts_support.h"
#include "graphics/text/textclip.h"
#include "graphics/text/textout.h"

namespace vn::test {

// What the watched clip calls saw; `kind` says how the clip set-up answers:
// DC_TRIVIAL clears clipping, DC_RECT sets a window, DC_COMPLEX starts the
// rectangle passes.
struct ClipWatch {
    BYTE kind = DC_TRIVIAL;
    int setUps = 0;
    std::vector<RECTL> passes;  // the rectangle of every pass that had one
    int emptyPasses = 0;
    int rects = 0;              // HPGLDrawRect calls
    BOOL lastMulti = FALSE;
};
ClipWatch& Clip();

// One string to draw.
struct Str {
    std::u16string text;
    POINTL origin{600, 600};
    LONG step = 60;          // x advance between the given positions
    FLONG accel = 0;         // SO_FLAG_DEFAULT_PLACEMENT etc.
    ULONG charInc = 0;
    ULONG batch = 0;         // 0: the whole GLYPHPOS array
    DWORD codePage = 0;
    std::vector<RECTL> clip; // none: DC_TRIVIAL
    const RECTL* opaque = nullptr;
};

class TextTest : public FontTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Enables the record (see FontTest::Enable), resets its device state and
    // drops what enabling wrote.
    bool Start(BYTE fontMapping = kOwnFontMapping, WORD extraPdl = 0);
    // The printer bytes written since the last call.
    std::string Take();
    // Draws through PDLTextOut (with drawAtDdi_ through DrvTextOut on the
    // record's surface); the bytes it wrote go to *out when given.
    BOOL Draw(FONTOBJ* font, const Str& s, std::string* out = nullptr);
    bool drawAtDdi_ = false;
    // A font of a resident face at `points` on this 600-dpi device
    // (sx, sy in points; the transform may turn it).
    FONTOBJ* Resident(ULONG face, double points, double angleDegrees = 0.0, double stretchX = 1.0);
    // A TrueType realization of a copy of `ifi` with `family` as its family
    // and face name; kept until tear-down.
    FONTOBJ* TrueType(const IFIMETRICS* ifi, const std::u16string& family, double points, ULONG ttUniq,
                      FLONG simulations = 0);
    // Stores a printer-data value.
    void StoreData(const std::u16string& name, const std::vector<BYTE>& bytes);

    std::vector<std::unique_ptr<GdiClip>> clips_;
    std::vector<std::vector<BYTE>> blocks_;

private:
    TextClipCalls saved_{};
};

// Occurrences of `what` in `bytes`.
size_t Count(const std::string& bytes, const std::string& what);

}  // namespace vn::test
