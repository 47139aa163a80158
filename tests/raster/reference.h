// The reference page of a raster call, made by a plain per-pixel formula:
// every destination pixel inside the clip takes the source pixel of the
// clamped per mille mapping (or, where the printer enlarges, the printer's
// own mapping), in colour on colour devices and through the gray tables and
// the screen's threshold rule on monochrome ones.
#pragma once

#include <algorithm>
#include <vector>

#include "raster/raster_support.h"
#include "support/pcl_page.h"

namespace vn::test {

// The test's gray transfer tables: gray = 30% red + 59% green + 11% blue.
struct TestGray {
    BYTE r[256], g[256], b[256];
    TestGray() {
        for (int v = 0; v < 256; ++v) {
            r[v] = static_cast<BYTE>(v * 30 / 100);
            g[v] = static_cast<BYTE>(v * 59 / 100);
            b[v] = static_cast<BYTE>(v * 11 / 100);
        }
    }
    int Of(ULONG c) const { return std::min(255, r[c & 0xFF] + g[(c >> 8) & 0xFF] + b[(c >> 16) & 0xFF]); }
};
inline TestGray& Gray() {
    static TestGray g;
    return g;
}
inline void UseTestGray(PDEV* pdev) {
    pdev->xfer[0] = Gray().r;
    pdev->xfer[1] = Gray().g;
    pdev->xfer[2] = Gray().b;
}

struct RefCall {
    RefCall(LONG sx_, LONG sy_, LONG sw_, LONG sh_, LONG dx_, LONG dy_, LONG dw_, LONG dh_)
        : sx(sx_), sy(sy_), sw(sw_), sh(sh_), dx(dx_), dy(dy_), dw(dw_), dh(dh_) {}
    LONG sx, sy, sw, sh;  // source rectangle (already inside the surface)
    LONG dx, dy, dw, dh;  // destination
    bool printerScales = false;
    std::vector<RECTL> clip;  // empty: none
};

// Per mille factor and mapping as a driver with integer factors maps.
inline LONG RefMap(LONG k, LONG s, LONG d) {
    if (s >= d) return static_cast<LONG>(static_cast<long long>(k) * (static_cast<long long>(s) * 1000 / d) / 1000);
    return static_cast<LONG>(static_cast<long long>(k) * 1000 / (static_cast<long long>(d) * 1000 / s));
}

// The colour of source pixel (x, y) from the top, 0x00BBGGRR.
using RefSource = ULONG (*)(const void* ctx, LONG x, LONG y);

template <class F>
void RefPaint(PclPage* page, const RefCall& c, F source, const DitherDesc* screen) {
    for (LONG Y = c.dy; Y < c.dy + c.dh; ++Y)
        for (LONG X = c.dx; X < c.dx + c.dw; ++X) {
            if (X < 0 || Y < 0 || X >= page->width || Y >= page->height) continue;
            bool in = c.clip.empty();
            for (const RECTL& r : c.clip)
                if (X >= r.left && X < r.right && Y >= r.top && Y < r.bottom) in = true;
            if (!in) continue;
            LONG col, row;
            if (c.printerScales) {
                col = (X - c.dx) * c.sw / c.dw;
                row = (Y - c.dy) * c.sh / c.dh;
            } else {
                col = RefMap(X - c.dx, c.sw, c.dw);
                row = RefMap(Y - c.dy, c.sh, c.dh);
            }
            col = c.sx + std::min(col, c.sw - 1);
            row = c.sy + std::min(row, c.sh - 1);
            const ULONG color = source(col, row);
            uint32_t& out = page->pixels[static_cast<size_t>(Y) * page->width + X];
            if (screen == nullptr) {
                out = color;
            } else {
                const BYTE t = screen->thresholds[(Y % screen->height) * screen->width + X % screen->width];
                out = t > Gray().Of(color) ? 0x000000 : 0xFFFFFF;
            }
        }
}

// The first differing pixel, or "" when the pages are equal.
inline std::string Diff(const PclPage& a, const PclPage& b) {
    for (long y = 0; y < a.height; ++y)
        for (long x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "(%ld, %ld): %06X, expected %06X", x, y, a.At(x, y), b.At(x, y));
                return buf;
            }
    return "";
}

inline PclPage WhitePage(long w, long h) {
    PclPage p;
    p.width = w;
    p.height = h;
    p.pixels.assign(static_cast<size_t>(w) * h, 0xFFFFFF);
    return p;
}

}  // namespace vn::test
