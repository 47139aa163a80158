// The list of drawing-call groups and the helpers they share.
#include "host/doccalls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/gdihost.h"
#include "host/shown.h"

namespace vn::host {

namespace {
bool g_warningsSilenced = false;
}  // namespace

void Warn(const std::string& file, int line, const std::string& what) {
    if (g_warningsSilenced) return;
    std::fprintf(stderr, "warning: %s:%d: %s\n", ::host::Shown(file).c_str(), line, ::host::OneLine(what).c_str());
}

void SilenceWarnings() { g_warningsSilenced = true; }

// The groups, each in host/doc_<group>.cpp.
CallGroup PathCalls();
extern const CallGroup kRasterCalls;

const std::vector<CallGroup>& CallGroups() {
    static const std::vector<CallGroup> groups = {
        kRasterCalls,
        TextCallGroup(),
        PathCalls(),
    };
    return groups;
}

const CallGroup* FindCallGroup(const std::string& name) {
    for (const CallGroup& group : CallGroups())
        for (const std::string& known : group.names)
            if (known == name) return &group;
    return nullptr;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

LONG ToDots(double points, LONG dpi) {
    const double dots = std::round(points * dpi / 72.0);
    if (dots > 1e9) return 1000000000;
    if (dots < -1e9) return -1000000000;
    return static_cast<LONG>(dots);
}
}  // namespace

LONG DrawState::DotsX(double points) const { return ToDots(points, dpiX); }
LONG DrawState::DotsY(double points) const { return ToDots(points, dpiY); }

namespace {
// A rectangle with its corners in order.
RECTL Ordered(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}
}  // namespace

RECTL DrawState::Surface() const {
    // GDI never lets a call draw beyond the surface.
    if (const SURFOBJ* so = dc.SurfaceObject()) return RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    return RECTL{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
}

void DrawState::SetClip(const std::vector<RECTL>& rects) {
    region = GdiRegionRects(rects, Surface());
    clipped = true;
}

void DrawState::ClearClip() {
    region.clear();
    clipped = false;
}

bool DrawState::Hidden(const RECTL& reach) const {
    const RECTL r = Ordered(reach);
    auto meets = [&r](const RECTL& c) {
        return c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom;
    };
    if (!clipped) return !meets(Surface());
    // The region's bands run down the page with their bottoms in order: the
    // first band that can meet the reach is found by halving, and the walk
    // stops at the first band below it.
    auto it = std::partition_point(region.begin(), region.end(), [&r](const RECTL& c) { return c.bottom <= r.top; });
    for (; it != region.end() && it->top < r.bottom; ++it)
        if (meets(*it)) return false;
    return true;
}

std::unique_ptr<GdiClip> DrawState::MakeClip(const RECTL& bounds, const RECTL& reach) const {
    // A drawing that crosses the surface's edge gets the surface rectangle
    // as its clip, and the script's rectangles the region of their union on
    // the surface.
    const RECTL surface = Surface();
    if (!clipped) {
        // A mirrored drawing's rectangle is ordered as GDI orders bounds.
        const RECTL b = Ordered(bounds);
        const bool inside =
            b.left >= surface.left && b.top >= surface.top && b.right <= surface.right && b.bottom <= surface.bottom;
        if (inside) return std::make_unique<GdiClip>(b);
        return std::make_unique<GdiClip>(std::vector<RECTL>{surface});
    }
    auto clip = std::make_unique<GdiClip>(region);
    clip->CutBounds(reach);
    return clip;
}

std::string RestOfLine(const std::string& line, size_t skipWords) {
    size_t i = 0;
    for (size_t w = 0; w < skipWords; ++w) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
    }
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t end = line.size();
    while (end > i && IsBlank(line[end - 1])) --end;
    return line.substr(i, end - i);
}

bool ParseNumber(const std::string& word, double* value) {
    size_t i = 0;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
    size_t digits = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    }
    if (digits == 0 || i != word.size() || digits > 15) return false;
    *value = std::strtod(word.c_str(), nullptr);
    return std::isfinite(*value);
}

bool ParseHex(const std::string& digits, size_t maxDigits, ULONG* value) {
    if (digits.empty() || digits.size() > maxDigits || maxDigits > 8) return false;
    ULONG v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = (v << 4) | static_cast<ULONG>(d);
    }
    *value = v;
    return true;
}

bool ParseColor(const std::string& word, ULONG* rgb) {
    return word.size() == 7 && word[0] == '#' && ParseHex(word.substr(1), 6, rgb);
}

}  // namespace vn::host
