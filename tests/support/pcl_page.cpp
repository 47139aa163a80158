// The test-side PCL raster page.
#include "support/pcl_page.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "support/pdl_tokens.h"
#include "support/raster_decoder.h"

namespace vn::test {
namespace {

uint32_t Rop3(int rop, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        if (((rop >> i) & 1) == 0) continue;
        out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return out & 0xFFFFFF;
}

long Number(const std::string& v) { return std::strtol(v.c_str(), nullptr, 10); }

// The raster resolution a PCL 5 printer takes for the one asked: the
// resolutions it lists are 75, 100, 150, 200, 300 and 600 dpi; another is
// taken as the next listed one up, anything above 600 as 600.
long TakenRasterResolution(long asked) {
    for (long r : {75L, 100L, 150L, 200L, 300L})
        if (asked <= r) return r;
    return 600;
}

// The first page dot on or after raster grid line g.
long GridDot(long g, long dpi, long rasterRes) { return (g * dpi + rasterRes - 1) / rasterRes; }

}  // namespace

PclPage DecodePclPage(const std::string& bytes, const PclPageOptions& o) {
    PclPage page;
    page.width = o.width;
    page.height = o.height;
    page.pixels.assign(static_cast<size_t>(o.width) * static_cast<size_t>(o.height), 0xFFFFFF);
    const PdlParse parse = ParsePdl(bytes);
    page.errors = parse.errors;

    long cx = 0, cy = 0;
    long srcW = 0, srcH = 0;
    double dstWdp = 0, dstHdp = 0;
    long rasterRes = TakenRasterResolution(o.dpi);
    int bpp = o.bitsPerPixel;
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = 0;
    palette[0] = 0xFFFFFF;  // the default two-entry palette: white, black
    uint32_t component[3] = {0, 0, 0};
    // Palettes by id, each with its pixel encoding. The active one (id 0 at
    // first, another chosen with "&p#S") is the palette its id holds: what
    // configures or changes it ("*v#W", "*v#I") changes that id's palette,
    // which "&p6C" copies to the palette control id.
    struct Saved {
        int bpp;
        uint32_t entries[256];
    };
    std::map<long, Saved> saved;
    long controlId = 0;
    long activeId = 0;
    auto keepActive = [&] {
        Saved& sv = saved[activeId];
        sv.bpp = bpp;
        std::copy(palette, palette + 256, sv.entries);
    };
    int rop = 252;
    bool sourceOpaque = true;
    uint32_t foreground = 0;

    bool active = false;
    long originX = 0, originY = 0, row = 0;
    long outW = 0, outH = 0;  // printed extent of a scaled raster
    bool scaled = false;
    // An unscaled raster coarser than the page goes on the printer's raster
    // grid, which is one for the whole page: its start is taken down onto
    // the grid line at or before the cursor, and raster pixel k covers the
    // dots from the first on or after grid line k to the first on or after
    // line k + 1.
    bool gridded = false;
    long gridX = 0, gridY = 0;
    int method = 0;
    Row seed;
    size_t rowBytes = 0;

    auto paint = [&](long px, long py, uint32_t s, bool white) {
        if (px < 0 || py < 0 || px >= page.width || py >= page.height) return;
        if (white && !sourceOpaque) return;
        uint32_t& d = page.pixels[static_cast<size_t>(py) * page.width + px];
        d = Rop3(rop, foreground, s, d);
    };
    auto sourcePixel = [&](const Row& r, long x, bool* white) -> uint32_t {
        if (bpp == 24) {
            const size_t k = static_cast<size_t>(x) * 3;
            const uint32_t c = r[k] | (r[k + 1] << 8) | (uint32_t(r[k + 2]) << 16);
            *white = c == 0xFFFFFF;
            return c;
        }
        const size_t bit = static_cast<size_t>(x) * bpp;
        const int index = (r[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
        *white = index == 0;
        return palette[index];
    };

    for (const PdlToken& t : parse.tokens) {
        // An HP-GL/2 pen colour is an entry of the active palette.
        if (t.kind == PdlKind::Hpgl && t.name == "PC") {
            long v[4] = {-1, -1, -1, -1};
            int k = 0;
            for (size_t at = 0; k < 4 && at <= t.params.size(); ++k) {
                const size_t comma = std::min(t.params.find(',', at), t.params.size());
                if (comma == at) break;
                v[k] = Number(t.params.substr(at, comma - at));
                at = comma + 1;
            }
            if (k == 4 && v[0] >= 0 && v[0] < 256)
                palette[v[0]] = static_cast<uint32_t>((v[1] & 0xFF) | ((v[2] & 0xFF) << 8) | ((v[3] & 0xFF) << 16));
            continue;
        }
        if (t.kind != PdlKind::PclEsc) continue;
        const std::string& n = t.name;
        if (n == "*pX") cx = t.value.size() && (t.value[0] == '+' || t.value[0] == '-') ? cx + Number(t.value) : Number(t.value);
        else if (n == "*pY") cy = t.value.size() && (t.value[0] == '+' || t.value[0] == '-') ? cy + Number(t.value) : Number(t.value);
        else if (n == "*rS") srcW = Number(t.value);
        else if (n == "*rT") srcH = Number(t.value);
        else if (n == "*tH") dstWdp = std::strtod(t.value.c_str(), nullptr);
        else if (n == "*tV") dstHdp = std::strtod(t.value.c_str(), nullptr);
        else if (n == "*tR" && Number(t.value) > 0) rasterRes = TakenRasterResolution(Number(t.value));
        else if (n == "&pI") controlId = Number(t.value);
        else if (n == "&pC" && Number(t.value) == 6) {
            keepActive();
            saved[controlId] = saved[activeId];
        } else if (n == "&pS") {
            keepActive();
            auto it = saved.find(Number(t.value));
            if (it != saved.end()) {
                activeId = it->first;
                bpp = it->second.bpp;
                std::copy(it->second.entries, it->second.entries + 256, palette);
            }
        } else if (n == "*lO") rop = static_cast<int>(Number(t.value));
        else if (n == "*vN") sourceOpaque = Number(t.value) != 0;
        else if (n == "*vA") component[0] = static_cast<uint32_t>(Number(t.value));
        else if (n == "*vB") component[1] = static_cast<uint32_t>(Number(t.value));
        else if (n == "*vC") component[2] = static_cast<uint32_t>(Number(t.value));
        else if (n == "*vI") {
            const long i = Number(t.value);
            if (i >= 0 && i < 256) palette[i] = component[0] | (component[1] << 8) | (component[2] << 16);
        } else if (n == "*vW") {
            if (t.data.size() >= 3) {
                const int encoding = static_cast<uint8_t>(t.data[1]);
                bpp = encoding == 3 ? 24 : static_cast<uint8_t>(t.data[2]);
                if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) page.errors.push_back("unknown pixel encoding");
            }
        } else if (n == "*rA") {
            const long mode = Number(t.value);
            active = true;
            ++page.rasterBlocks;
            originX = (mode & 1) ? cx : 0;
            originY = cy;
            row = 0;
            method = 0;
            scaled = (mode & 2) != 0 && dstWdp > 0 && dstHdp > 0;
            outW = scaled ? static_cast<long>(dstWdp * o.dpi / 720 + 1e-6) : srcW * o.dpi / rasterRes;
            outH = scaled ? static_cast<long>(dstHdp * o.dpi / 720 + 1e-6) : srcH * o.dpi / rasterRes;
            gridded = !scaled && rasterRes != o.dpi;
            if (gridded) {
                gridX = originX * rasterRes / o.dpi;
                gridY = originY * rasterRes / o.dpi;
                originX = GridDot(gridX, o.dpi, rasterRes);
                originY = GridDot(gridY, o.dpi, rasterRes);
                outW = GridDot(gridX + srcW, o.dpi, rasterRes) - originX;
                outH = GridDot(gridY + srcH, o.dpi, rasterRes) - originY;
            }
            page.boxes.push_back(RasterBox{originX, originY, outW, outH});
            rowBytes = static_cast<size_t>((srcW * bpp + 7) / 8);
            seed.assign(rowBytes, 0);
        } else if (n == "*bM") {
            method = static_cast<int>(Number(t.value));
        } else if (n == "*bY") {
            row += Number(t.value);
            seed.assign(rowBytes, 0);
        } else if (n == "*bW") {
            if (!active) {
                page.errors.push_back("row outside a raster block");
                continue;
            }
            Row r;
            const auto* p = reinterpret_cast<const uint8_t*>(t.data.data());
            bool ok = true;
            if (method == 0) {
                ok = t.data.size() <= rowBytes;
                r.assign(rowBytes, 0);
                for (size_t k = 0; ok && k < t.data.size(); ++k) r[k] = p[k];
            } else if (method == 2) {
                ok = DecodePackBits(p, t.data.size(), rowBytes, &r);
            } else if (method == 3) {
                ok = DecodeDeltaRow(p, t.data.size(), seed, &r);
            } else {
                ok = false;
            }
            if (!ok) {
                page.errors.push_back("bad row data");
                continue;
            }
            seed = r;
            if (row < srcH) {
                ++page.rowsPainted;
                // The printer's own scaling: every printed row and column
                // takes the source row and column it falls in.
                if (gridded) {
                    const long y0 = GridDot(gridY + row, o.dpi, rasterRes) - originY;
                    const long y1 = GridDot(gridY + row + 1, o.dpi, rasterRes) - originY;
                    for (long sx = 0; sx < srcW; ++sx) {
                        const long x0 = GridDot(gridX + sx, o.dpi, rasterRes) - originX;
                        const long x1 = GridDot(gridX + sx + 1, o.dpi, rasterRes) - originX;
                        bool white = false;
                        const uint32_t s = sourcePixel(r, sx, &white);
                        for (long y = y0; y < y1; ++y)
                            for (long x = x0; x < x1; ++x) paint(originX + x, originY + y, s, white);
                    }
                } else {
                    const long y0 = scaled ? (row * outH + srcH - 1) / srcH : row;
                    const long y1 = scaled ? ((row + 1) * outH + srcH - 1) / srcH : row + 1;
                    for (long y = y0; y < y1; ++y)
                        for (long x = 0; x < outW; ++x) {
                            const long sx = scaled ? x * srcW / outW : x;
                            if (sx >= srcW) break;
                            bool white = false;
                            const uint32_t s = sourcePixel(r, sx, &white);
                            paint(originX + x, originY + y, s, white);
                        }
                }
            }
            ++row;
        } else if (n == "*rC" || n == "*rB") {
            active = false;
        }
    }
    return page;
}

}  // namespace vn::test
