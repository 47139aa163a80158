// RLE8 sources: the compressed stream is walked once to find where every
// row starts; rows are then decoded on demand. Everything stays inside the
// stream (cjBits), the rows and the width: a delta below the last row ends
// the bitmap, runs are cut at the row's end, and a stream without an end
// code leaves the rest zero.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/raster/stretch.h"

RLEAccess* StartRLEAccess(const StretchInfo* si) {
    if (si == nullptr || si->source == nullptr) return nullptr;
    const SURFOBJ* so = si->source;
    if (so->sizlBitmap.cx <= 0 || so->sizlBitmap.cy <= 0) return nullptr;
    auto* a = static_cast<RLEAccess*>(std::calloc(1, sizeof(RLEAccess)));
    if (a == nullptr) return nullptr;
    a->start = static_cast<const BYTE*>(so->pvBits);
    a->size = a->start ? so->cjBits : 0;
    a->width = so->sizlBitmap.cx;
    a->rows = so->sizlBitmap.cy;
    a->offsets = static_cast<LONG*>(std::malloc(sizeof(LONG) * static_cast<size_t>(a->rows)));
    a->carry = static_cast<LONG*>(std::calloc(static_cast<size_t>(a->rows), sizeof(LONG)));
    if (a->offsets == nullptr || a->carry == nullptr || !GetRLEOffsets8(si, a)) {
        EndRLEAccess(a);
        return nullptr;
    }
    return a;
}

BOOL GetRLEOffsets8(const StretchInfo*, RLEAccess* a) {
    if (a == nullptr || a->offsets == nullptr || a->carry == nullptr) return FALSE;
    std::fill(a->offsets, a->offsets + a->rows, -1);
    const BYTE* s = a->start;
    const size_t n = a->size;
    LONG row = 0;  // from the bottom
    LONG x = 0;
    size_t pos = 0;
    a->offsets[a->rows - 1] = 0;
    while (pos + 1 < n) {
        const BYTE count = s[pos], code = s[pos + 1];
        if (count > 0) {
            x += count;
            pos += 2;
            continue;
        }
        if (code == 0) {  // end of line
            pos += 2;
            if (++row >= a->rows) break;
            x = 0;
            a->offsets[a->rows - 1 - row] = static_cast<LONG>(pos);
            a->carry[a->rows - 1 - row] = 0;
        } else if (code == 1) {  // end of bitmap
            break;
        } else if (code == 2) {  // delta
            if (pos + 3 >= n) break;
            const LONG dx = s[pos + 2], dy = s[pos + 3];
            pos += 4;
            x += dx;
            if (dy > 0) {
                row += dy;
                if (row >= a->rows) break;
                a->offsets[a->rows - 1 - row] = static_cast<LONG>(pos);
                a->carry[a->rows - 1 - row] = std::min(x, a->width);
            }
        } else {  // literal run, padded to an even count
            pos += 2 + code + (code & 1);
        }
    }
    a->ready = TRUE;
    return TRUE;
}

LONG GetRLEScanLine8(const StretchInfo*, RLEAccess* a, BYTE* buffer, LONG width, LONG row) {
    if (a == nullptr || buffer == nullptr || width <= 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(width));
    if (!a->ready || row < 0 || row >= a->rows || a->offsets[row] < 0) return 0;
    width = std::min(width, a->width);
    const BYTE* s = a->start;
    const size_t n = a->size;
    size_t pos = static_cast<size_t>(a->offsets[row]);
    LONG x = a->carry[row];
    while (pos + 1 < n && x < width) {
        const BYTE count = s[pos], code = s[pos + 1];
        if (count > 0) {
            const LONG k = std::min<LONG>(count, width - x);
            std::memset(buffer + x, code, static_cast<size_t>(k));
            x += count;
            pos += 2;
            continue;
        }
        if (code == 0 || code == 1) break;
        if (code == 2) {
            if (pos + 3 >= n || s[pos + 3] != 0) break;  // a delta to a later row ends this one
            x += s[pos + 2];
            pos += 4;
            continue;
        }
        const size_t literal = code;
        const size_t avail = std::min(literal, n - (pos + 2));
        const LONG k = static_cast<LONG>(std::min<size_t>(avail, static_cast<size_t>(std::max(0, width - x))));
        if (k > 0) std::memcpy(buffer + x, s + pos + 2, static_cast<size_t>(k));
        x += static_cast<LONG>(literal);
        pos += 2 + literal + (literal & 1);
    }
    return std::min(x, width);
}

void EndRLEAccess(RLEAccess* a) {
    if (a == nullptr) return;
    std::free(a->offsets);
    std::free(a->carry);
    std::free(a);
}
