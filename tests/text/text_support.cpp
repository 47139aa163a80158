/*
 * Swaps the driver's global table of text clip calls for recording functions, then runs strings
 * through text output and hands back the printer bytes. SetUp installs the recorder and the table,
 * Start enables the device, Draw writes one string, and TearDown puts the saved table back. The
 * recording functions share one file-wide record with the tests, while Take collects and empties
 * the byte stream between steps.
 */
#include "text/text_support.h"

#include <cmath>
#include <cstring>

#include "graphics/ddi/ddientry.h"
#include "graphics/ddi/devstate.h"
#include "graphics/device/pdev.h"
#include "vnplat/kernel.h"
#include "vnplat/spooler.h"

namespace vn::test {
namespace {

ClipWatch g_clip;

// FALSE means no clipping, and TRUE with *multi FALSE means one window. TRUE with *multi TRUE
// means the enumeration has been started here and WatchNext must fetch its rectangles.
BOOL WatchSetUp(PDEV*, CLIPOBJ* clip, const RECTL*, BOOL, BOOL* multi) {
    ++g_clip.setUps;
    *multi = FALSE;
    if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return FALSE;
    if (clip->iDComplexity == DC_RECT) return TRUE;
    *multi = TRUE;
    g_clip.lastMulti = TRUE;
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    return TRUE;
}

USHORT WatchNext(PDEV*, CLIPOBJ* clip, ENUMRECTS* buffer, BOOL) {
    const BOOL more = CLIPOBJ_bEnum(clip, sizeof(ENUMRECTS), reinterpret_cast<ULONG*>(buffer));
    // An enumeration may end with an empty batch, so the count is tested before arcl[0] is read.
    if (buffer->c == 0) {
        ++g_clip.emptyPasses;
        return HPGL_CLIP_NOTHING;
    }
    g_clip.passes.push_back(buffer->arcl[0]);
    return more ? HPGL_CLIP_MORE : 0;
}

BOOL WatchRect(PDEV*, POINTL, POINTL, BOOL multi) {
    ++g_clip.rects;
    g_clip.lastMulti = multi;
    return TRUE;
}

}  // namespace

ClipWatch& Clip() { return g_clip; }

// Matches don't overlap: "aa" in "aaaa" counts 2. The search advances by the length of `what`,
// which must therefore not be empty.
size_t Count(const std::string& bytes, const std::string& what) {
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + what.size())) ++n;
    return n;
}

void TextTest::SetUp() {
    FontTest::SetUp();
    InstallRecorder();
    // The record outlives a single test, so counts from the previous one are dropped here.
    g_clip = ClipWatch{};
    saved_ = gTextClip;
    gTextClip = TextClipCalls{WatchSetUp, WatchNext, WatchRect};
}

void TextTest::TearDown() {
    // The table is global to the process; left in place, the watchers would serve later tests too.
    gTextClip = saved_;
    clips_.clear();
    FontTest::TearDown();
    RemoveRecorder();
}

bool TextTest::Start(BYTE fontMapping, WORD extraPdl) {
    if (!Enable(fontMapping, extraPdl)) return false;
    DefaultDevice(Pdev(), TRUE);
    Take();
    return true;
}

std::string TextTest::Take() {
    std::vector<BYTE> sent = Recorder().PrinterBytes();
    std::string out(sent.begin(), sent.end());
    PDEV* pdev = Pdev();
    if (pdev != nullptr) {
        // Bytes still waiting in the device buffer follow those already sent, which keeps stream
        // order. Zeroing the count stops them from being sent again later.
        out.append(reinterpret_cast<const char*>(pdev->outBuf), pdev->outputCount);
        pdev->outputCount = 0;
    }
    Recorder().blocks.clear();
    return out;
}

BOOL TextTest::Draw(FONTOBJ* font, const Str& s, std::string* out) {
    std::vector<HGLYPH> glyphs;
    std::vector<POINTL> positions;
    for (size_t i = 0; i < s.text.size(); ++i) {
        // Only the low byte of a character becomes its glyph handle, so 0x0141 gives 0x41. With
        // the default origin and step, the third glyph sits at x = 600 + 2 * 60 = 720.
        glyphs.push_back(static_cast<HGLYPH>(s.text[i] & 0xFF));
        positions.push_back(POINTL{s.origin.x + static_cast<LONG>(i) * s.step, s.origin.y});
    }
    GdiString str(s.text, glyphs, positions, s.accel, s.charInc, s.batch, s.codePage);
    std::unique_ptr<GdiClip> clip;
    if (s.clip.empty())
        clip = std::make_unique<GdiClip>(RECTL{0, 0, 4800, 6400});
    else
        clip = std::make_unique<GdiClip>(s.clip);
    BRUSHOBJ fore{0x000000, nullptr, 0};
    BRUSHOBJ back{0xFFFFFF, nullptr, 0};
    // Drops earlier output, so *out holds this string's bytes alone.
    Take();
    RECTL opaque = s.opaque != nullptr ? *s.opaque : RECTL{};
    RECTL* opaqueRect = s.opaque != nullptr ? &opaque : nullptr;
    const BOOL ok = drawAtDdi_ ? DrvTextOut(Surface(), str.Get(), font, clip->Get(), nullptr, opaqueRect, &fore, &back,
                                            nullptr, 0x0D0D)
                               : PDLTextOut(nullptr, str.Get(), font, clip->Get(), nullptr, opaqueRect, &fore, &back,
                                            nullptr, 0x0D0D, Pdev());
    if (out != nullptr) *out = Take();
    // The clip object stays alive after the call, until TearDown clears the list.
    clips_.push_back(std::move(clip));
    return ok;
}

FONTOBJ* TextTest::Resident(ULONG face, double points, double angleDegrees, double stretchX) {
    // At 12 points an em is 12 * 600 / 72 = 100 dots, or about 0.0488 dots a unit.
    const double perUnit = points * 600.0 / 72.0 / 2048.0;  // every resident font has 2048 units an em
    const double a = angleDegrees * 3.14159265358979 / 180.0;
    const float c = static_cast<float>(std::cos(a) * perUnit), sn = static_cast<float>(std::sin(a) * perUnit);
    // Notional y grows up, device y down: a counter-clockwise angle turns
    // the baseline (1, 0) to (cos, -sin).
    return Font(face, static_cast<float>(c * stretchX), c, static_cast<float>(-sn * stretchX), -sn);
}

FONTOBJ* TextTest::TrueType(const IFIMETRICS* ifi, const std::u16string& family, double points, ULONG ttUniq,
                            FLONG simulations) {
    const size_t nameBytes = (family.size() + 1) * sizeof(WCHAR);
    std::vector<BYTE> block(sizeof(IFIMETRICS) + nameBytes);
    std::memcpy(block.data(), ifi, sizeof(IFIMETRICS));
    auto* copy = reinterpret_cast<IFIMETRICS*>(block.data());
    copy->cjThis = static_cast<ULONG>(block.size());
    // Name offsets count from the start of the structure, and all four share the one string placed
    // right after it.
    copy->dpwszFamilyName = copy->dpwszFaceName = static_cast<PTRDIFF32>(sizeof(IFIMETRICS));
    copy->dpwszStyleName = copy->dpwszUniqueName = static_cast<PTRDIFF32>(sizeof(IFIMETRICS));
    std::memcpy(block.data() + sizeof(IFIMETRICS), family.c_str(), nameBytes);
    // Moving a vector hands over its heap buffer, so the metrics pointer given to the font stays
    // valid when blocks_ grows.
    blocks_.push_back(std::move(block));
    auto* kept = reinterpret_cast<IFIMETRICS*>(blocks_.back().data());
    const float s = static_cast<float>(points * 600.0 / 72.0 / kept->fwdUnitsPerEm);
    FONTOBJ* f = vn::GdiCreateFont(0, kept, XFORM{s, 0.0f, 0.0f, s, 0.0f, 0.0f});
    f->flFontType = FO_TYPE_TRUETYPE | simulations;
    f->iTTUniq = ttUniq;
    fonts_.push_back(f);
    return f;
}

void TextTest::StoreData(const std::u16string& name, const std::vector<BYTE>& bytes) {
    std::vector<BYTE> copy = bytes;
    // A failed assertion leaves only this helper; the calling test runs on unless it checks for
    // fatal failures.
    ASSERT_EQ(SetPrinterDataW(printer_, name.c_str(), REG_BINARY, copy.data(), static_cast<DWORD>(copy.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace vn::test
