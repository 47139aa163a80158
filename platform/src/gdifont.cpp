// Font and transform objects of the GDI stand-in.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "vnplat/gdi.h"

namespace {

// What the stand-in keeps behind a font object: the object GDI hands out
// first, so that the driver's pointer is the record's.
struct FontRecord {
    FONTOBJ fo{};
    XFORMOBJ xo{};
    IFIMETRICS* ifi = nullptr;
};

// A device font's realization: its face and the transform's matrix (the
// bits of its numbers, so that any value orders).
using RealizationKey = std::tuple<ULONG, uint32_t, uint32_t, uint32_t, uint32_t>;

uint32_t Bits(FLOATL v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct FontState {
    std::mutex lock;
    std::set<FontRecord*> fonts;
    ULONG nextUniq = 1;
    // The identifier each realization of a device font got first.
    std::map<RealizationKey, ULONG> uniqs;
};

FontState& State() {
    static FontState* s = new FontState;  // lives to process exit
    return *s;
}

FontRecord* Record(FONTOBJ* font) {
    FontState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto* r = reinterpret_cast<FontRecord*>(font);
    return s.fonts.count(r) != 0 ? r : nullptr;
}

// Rounds to the nearest integer, halves away from zero; false outside 32 bits.
bool ToLong(double v, LONG* out) {
    const double r = std::round(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    *out = static_cast<LONG>(r);
    return true;
}

}  // namespace

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) {
    FontRecord* r = font != nullptr ? Record(font) : nullptr;
    return r != nullptr ? r->ifi : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) {
    FontRecord* r = font != nullptr ? Record(font) : nullptr;
    return r != nullptr ? &r->xo : nullptr;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, void* in, void* out) {
    if (xform == nullptr || (count != 0 && (in == nullptr || out == nullptr))) return FALSE;
    if (mode != XF_LTOL && mode != XF_LTOFX) return FALSE;
    const XFORM& m = xform->xform;
    const double scale = mode == XF_LTOFX ? 16.0 : 1.0;
    const auto* src = static_cast<const POINTL*>(in);
    auto* dst = static_cast<POINTL*>(out);  // POINTFIX has the same layout
    for (ULONG i = 0; i < count; ++i) {
        const double x = src[i].x;
        const double y = src[i].y;
        const double tx = (static_cast<double>(m.eM11) * x + static_cast<double>(m.eM21) * y + m.eDx) * scale;
        const double ty = (static_cast<double>(m.eM12) * x + static_cast<double>(m.eM22) * y + m.eDy) * scale;
        POINTL p;
        if (!ToLong(tx, &p.x) || !ToLong(ty, &p.y)) return FALSE;
        dst[i] = p;
    }
    return TRUE;
}

namespace vn {

FONTOBJ* GdiCreateFont(ULONG face, IFIMETRICS* ifi, const XFORM& xform) {
    auto* r = new FontRecord;
    r->xo.xform = xform;
    r->ifi = ifi;
    r->fo.iFace = face;
    r->fo.flFontType = FO_TYPE_DEVICE;
    FontState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    // As GDI's font cache: one face at one size and transform is one
    // realization, whichever object carries it, so the driver sees the font
    // it selected last and need not select it again.
    if (face != 0) {
        const RealizationKey key{face, Bits(xform.eM11), Bits(xform.eM12), Bits(xform.eM21), Bits(xform.eM22)};
        auto [it, added] = s.uniqs.emplace(key, s.nextUniq);
        if (added) ++s.nextUniq;
        r->fo.iUniq = it->second;
    } else {
        r->fo.iUniq = s.nextUniq++;
    }
    s.fonts.insert(r);
    return &r->fo;
}

void GdiDeleteFont(FONTOBJ* font) {
    FontState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    auto* r = reinterpret_cast<FontRecord*>(font);
    if (s.fonts.erase(r) != 0) delete r;
}

size_t GdiLiveFonts() {
    FontState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.fonts.size();
}

}  // namespace vn
