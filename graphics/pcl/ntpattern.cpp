// Download of a realized pattern brush as PCL user pattern 1, and the pen
// colours of its two colours.
#include <cstring>
#include <vector>

#include "graphics/pcl/brush.h"
#include "graphics/pcl/colorcc.h"
#include "graphics/pcl/setters.h"
#include "graphics/pcl/writers.h"
#include "vnplat/gdi.h"

namespace {

// A stored 24-bit pixel as a 0x00BBGGRR colour. The rows hold GDI's
// order, blue first, both as realized from a 24-bit pattern and as
// converted from 16 and 32 bits; read red first, red would print as blue.
DWORD Rgb24(const BYTE* p) { return p[2] | (p[1] << 8) | (static_cast<DWORD>(p[0]) << 16); }

// Pixel 0 is the high bit of byte 0, so x = 10 sets mask 0x20 in byte 1. Bits are only ORed in, so
// the row has to start out zeroed.
void PutBit(BYTE* row, LONG x) { row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7)); }

// The next free pattern id: ids are never given out twice in a record, and
// never meet the gray levels 0-255 that gray brushes use as their ids.
WORD TakePatternId(OutputSink* sink) {
    WORD id = sink->gs.nextPatternId;
    if (id < 256) id = 256;
    // 65535 + 1 wraps to 0 in a WORD and is lifted to 256, so id 0 stays free to mean that a brush
    // has no pattern id yet.
    WORD next = static_cast<WORD>(id + 1);
    if (next < 256) next = 256;
    sink->gs.nextPatternId = next;
    return id;
}

}  // namespace

// Reduces the brush to two colours, downloads its bitmap unless it was the last one sent, then
// selects the pens. A brush rejected by the checks leaves both colour arguments untouched; a
// failed write returns FALSE after they have been replaced.
BOOL PCLNTWritePattern(OutputSink* sink, RealizedBrush* brush, DWORD* foreground, DWORD* background) {
    if (sink == nullptr || brush == nullptr || foreground == nullptr || background == nullptr ||
        sink->devmode == nullptr)
        return FALSE;
    const LONG w = brush->width, h = brush->height, stride = brush->stride;
    if (w <= 0 || h <= 0 || stride <= 0) return FALSE;
    const LONG rowBytes = (w + 7) / 8;
    LONG need = 0;
    switch (brush->format) {
    case BMF_1BPP: need = rowBytes; break;
    case BMF_8BPP: need = w; break;
    case BMF_24BPP: need = 3 * w; break;
    default: return FALSE;
    }
    // The stored rows must lie inside the record's bits.
    if (need > stride || static_cast<long long>(stride) * h > brush->bitsSize) return FALSE;
    const BYTE* bits = RealizedBrushBits(brush);
    const bool topDown = (brush->bitmapFlags & BMF_TOPDOWN) != 0;
    // Row 0 is the top row of the picture. In a bottom-up bitmap of height 8 it is stored row 7.
    auto Row = [&](LONG i) -> const BYTE* {
        return bits + static_cast<size_t>(topDown ? i : h - 1 - i) * static_cast<size_t>(stride);
    };
    const bool mono = !sink->IsColor();
    DWORD fg = *foreground, bg = *background;
    LONG fgIndex = -1, bgIndex = -1;
    if (brush->format == BMF_1BPP) {
        if (brush->paletteCount < 2) return FALSE;
        fg = RealizedBrushColor(brush, 1);
        bg = RealizedBrushColor(brush, 0);
    } else if (brush->format == BMF_8BPP) {
        // Every index is checked against the palette before any is used for a colour lookup.
        for (LONG i = 0; i < h; ++i)
            for (LONG x = 0; x < w; ++x)
                if (Row(i)[x] >= brush->paletteCount) return FALSE;
        // The top left pixel defines the background, and the first different pixel in reading
        // order the foreground. Pixels of a third colour are not marked.
        bgIndex = Row(0)[0];
        bg = RealizedBrushColor(brush, bgIndex);
        // The break leaves only the inner loop; the fgIndex test ends the outer one. A brush of
        // one colour keeps fgIndex at -1 and the caller's foreground.
        for (LONG i = 0; i < h && fgIndex < 0; ++i)
            for (LONG x = 0; x < w; ++x)
                if (Row(i)[x] != bgIndex) {
                    fgIndex = Row(i)[x];
                    fg = RealizedBrushColor(brush, fgIndex);
                    break;
                }
    } else {
        bg = Rgb24(Row(0));
        bool found = false;
        for (LONG i = 0; i < h && !found; ++i)
            for (LONG x = 0; x < w; ++x)
                if (Rgb24(Row(i) + 3 * x) != bg) {
                    fg = Rgb24(Row(i) + 3 * x);
                    found = true;
                    break;
                }
    }
    *foreground = fg;
    *background = bg;

    GraphicsState& gs = sink->gs;
    // Pattern id 0 never counts as a match, so a brush without an id is always downloaded.
    if (!(gs.lastPatternId != 0 && gs.lastPatternId == brush->patternId)) {
        if (brush->patternId == 0) brush->patternId = TakePatternId(sink);
        gs.lastPatternId = brush->patternId;

        // Bit 0x4000 is dropped before the comparisons, so 0x4001 is handled like 1.
        const WORD pdl = static_cast<WORD>(sink->devmode->wPDL & ~0x4000);
        const LONG res = sink->devmode->dm.dmPrintQuality;
        BYTE format = 1;
        bool resolution = false;
        if (pdl == 1) {
            format = 0;
        } else if (pdl == 2) {
            format = 20;
            resolution = true;
        } else if (pdl != 0x8001 && (res % 300) != 0) {
            // A resolution of 600 divides by 300 and keeps format 1; 400 gives format 21 and adds
            // the resolution block.
            format = 21;
            resolution = true;
        }
        // Byte data takes one byte per pixel, the other form one bit: a 16 x 8 pattern needs 128
        // bytes or 16.
        const bool byteData = brush->format == BMF_24BPP && pdl != 1 && pdl != 2;
        const LONG dataBytes = byteData ? h * w : h * rowBytes;
        // Height comes before width, each high byte first: a width of 300 is sent as 1, 44.
        const BYTE header[8] = {format, 0, static_cast<BYTE>(byteData ? 8 : 1), 0, static_cast<BYTE>(h >> 8),
                                static_cast<BYTE>(h), static_cast<BYTE>(w >> 8), static_cast<BYTE>(w)};
        const BYTE resBlock[4] = {static_cast<BYTE>(res >> 8), static_cast<BYTE>(res), static_cast<BYTE>(res >> 8),
                                  static_cast<BYTE>(res)};

        std::vector<BYTE> data(static_cast<size_t>(dataBytes), 0);
        // The colour a 1-bit row marks: the foreground, or on a monochrome
        // device the darker of the two.
        const bool chooseBackground = mono && GrayLevelOf(sink, fg) > GrayLevelOf(sink, bg);
        for (LONG i = 0; i < h; ++i) {
            const BYTE* src = Row(i);
            BYTE* out = data.data() + static_cast<size_t>(i) * (byteData ? w : rowBytes);
            if (brush->format == BMF_1BPP) {
                const bool invert = mono && GrayLevelOf(sink, RealizedBrushColor(brush, 1)) >
                                                GrayLevelOf(sink, RealizedBrushColor(brush, 0));
                for (LONG k = 0; k < rowBytes; ++k) out[k] = invert ? static_cast<BYTE>(~src[k]) : src[k];
                // Inverting also sets the padding bits after the last pixel, so they are cleared
                // again: w = 10 keeps mask 0xC0 of the second byte.
                if (invert && (w % 8)) out[rowBytes - 1] &= static_cast<BYTE>(0xFF << (8 - w % 8));
            } else if (brush->format == BMF_8BPP) {
                // With fgIndex at -1 no pixel matches, and the rows stay zero.
                const LONG chosen = chooseBackground ? bgIndex : fgIndex;
                for (LONG x = 0; x < w; ++x)
                    if (src[x] == chosen) PutBit(out, x);
            } else if (byteData) {
                // The values 1 and 0 match the pen numbers that get the foreground and background
                // below.
                for (LONG x = 0; x < w; ++x) out[x] = Rgb24(src + 3 * x) == fg ? 1 : 0;
            } else {
                const DWORD chosen = chooseBackground ? bg : fg;
                for (LONG x = 0; x < w; ++x)
                    if (Rgb24(src + 3 * x) == chosen) PutBit(out, x);
            }
        }
        if (gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
        // The announced size covers the data, the 8 header bytes and the optional 4 resolution
        // bytes: 8 x 8 one-bit pixels with a resolution block make 20.
        if (!WritePattern1Data(sink, dataBytes + 8 + (resolution ? 4 : 0), header, resolution ? resBlock : nullptr))
            return FALSE;
        if (dataBytes > 0 && !WriteRowData(sink, data.data(), dataBytes)) return FALSE;
    }

    // The pens are set even when the download was skipped, because the same pattern may follow
    // drawing in other colours.
    if (!mono) {
        DRVCC_SetObjectType(sink, CC_VECTOR);
        SetHPGLPenColor(sink, 1, fg, 1);
        SetHPGLPenColor(sink, 0, bg, 1);
    } else {
        gs.validBits &= ~GSV_PEN_COLOR;
        // Pen 0 is chosen only when both colours are white; the mask ignores the top byte of each
        // colour.
        SetHPGLPen(sink, ((fg & 0xFFFFFF) == 0xFFFFFF && (bg & 0xFFFFFF) == 0xFFFFFF) ? 0 : 1);
    }
    return TRUE;
}
