/*
 * Turns pens, widths, line styles, fills, raster operations, colours and brushes into HP-GL/2 and
 * PCL commands. What the printer was last told is kept in sink->gs, and a cached value counts only
 * while its bit in validBits is set, so a repeated setting can be skipped. Commands belong to one
 * of two printer languages, so setters enter the right one before writing, and entering PCL drops
 * cached bits. PrepHPGLFill and PrepHPGLStroke tie this together: transparency first, then HP-GL/2
 * mode, the logical operator, and last the brush or pen colour.
 */
#include "graphics/pcl/setters.h"

#include <cmath>
#include <cstring>

#include "graphics/pcl/layout.h"
#include "graphics/pcl/output.h"
#include "graphics/pcl/writers.h"
#include "vnplat/memory.h"

// Indexed by the GDI ROP2 code 1-16; entry 0 is filler. The value is the equivalent ROP3 byte:
// code 13 (copy pen) gives 240, or 0xF0, and code 11 (no operation) gives 170, or 0xAA, which
// leaves the destination alone.
const BYTE Rop2ToLogicalOp[17] = {0, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 250, 255};

namespace {

constexpr BYTE LOGOP_DEST_UNCHANGED = 170;
constexpr DWORD COLOR_MASK = 0x00FFFFFF;
constexpr DWORD WHITE = 0x00FFFFFF;
constexpr DWORD BLACK = 0;
// GDI stores this in iSolidColor when a brush is a pattern and has no single colour.
constexpr DWORD NO_SOLID_COLOR = 0xFFFFFFFF;
// Resolution assumed when the devmode holds none, so that a conversion by
// dots per inch never divides by zero.
constexpr LONG FALLBACK_DPI = 300;

// Literal HP-GL/2 or PCL text through the command buffer rules.
BOOL Text(OutputSink* sink, const char* text) {
    const size_t n = std::strlen(text);
    return sink->Write(text, static_cast<LONG>(n));
}

void EnsureHPGL(OutputSink* sink) {
    if (sink->gs.outputMode != OUTMODE_HPGL) SetOutputMode(sink, OUTMODE_HPGL);
}
void EnsurePCL(OutputSink* sink) {
    if (sink->gs.outputMode != OUTMODE_PCL) SetOutputMode(sink, OUTMODE_PCL);
}

LONG Dpi(const OutputSink* sink) {
    const LONG q = sink->devmode ? sink->devmode->dm.dmPrintQuality : 0;
    return q > 0 ? q : FALLBACK_DPI;
}

// Dots to micrometres, saturated at the 32-bit range.
LONG DotsToMicrons(LONG dots, LONG dpi) {
    // An inch is 25400 micrometres. The product is formed in 64 bits because it can pass the
    // 32-bit range long before the quotient does: 3 dots at 300 dpi are 76200 / 300 = 254.
    long long m = static_cast<long long>(dots) * 25400 / dpi;
    if (m > 0x7FFFFFFF) m = 0x7FFFFFFF;
    if (m < -0x7FFFFFFF) m = -0x7FFFFFFF;
    return static_cast<LONG>(m);
}

WORD PdlWord(const OutputSink* sink) { return sink->devmode ? sink->devmode->wPDL : 0; }

// The realized brush of a brush: its own pointer, else the one GDI realizes
// on demand.
RealizedBrush* RealizedOf(BRUSHOBJ* brush) {
    void* rb = brush->pvRbrush ? brush->pvRbrush : BRUSHOBJ_pvGetRbrush(brush);
    return static_cast<RealizedBrush*>(rb);
}

bool HoldsData(const RealizedBrush* rb) {
    return rb != nullptr && rb->bitsSize > 0 && rb->width > 0 && rb->height > 0;
}

// Colour and style of a brush. Returns false when the brush has no solid
// colour and no realized data (rb then null).
bool BrushColorAndStyle(BRUSHOBJ* brush, DWORD* color, LONG* style, RealizedBrush** rb) {
    *color = brush->iSolidColor;
    *style = BRUSHSTYLE_SOLID;
    *rb = nullptr;
    if (brush->iSolidColor != NO_SOLID_COLOR) return true;
    RealizedBrush* r = RealizedOf(brush);
    // Also covers a failed realization, since HoldsData refuses a null record. Callers must test
    // the result before using *rb.
    if (!HoldsData(r)) return false;
    *rb = r;
    *style = r->hatchCode;
    // Only a hatch or solid style uses the colour; the realized record has
    // no solid colour of its own, so its first palette entry stands in.
    *color = r->paletteCount > 0 ? RealizedBrushColor(r, 0) : BLACK;
    return true;
}

// HP-GL/2 hatch fill parameter of the GDI hatch styles 0-5.
constexpr LONG kHatchFill[6] = {1, 2, 4, 3, 5, 6};

}  // namespace

// ---------------------------------------------------------------------------

void SetOutputMode(OutputSink* sink, BYTE mode) {
    if (!sink) return;
    if (mode == OUTMODE_PCL) {
        EndPolyLineMode(sink);
        // HP-GL/2 settings outside this mask are forgotten on the way into PCL, so the next setter
        // sends them again. Code that passes through PCL must therefore not rely on a pen or fill
        // set before it.
        sink->gs.validBits &= GSV_KEPT_IN_PCL;
        WriteEnterPCLMode(sink);
    } else if (mode == OUTMODE_HPGL) {
        // The current mode is not compared here, so a call repeats the enter command even when the
        // mode is unchanged. EnsureHPGL and EnsurePCL make that test first.
        WriteEnterHPGLMode(sink);
    }
    sink->gs.outputMode = mode;
}

void EndPolyLineMode(OutputSink*) {}

void SetHPGLPen(OutputSink* sink, LONG pen) {
    // The upper limit keeps the pen number inside the SHORT that caches it.
    if (!sink || pen < 0 || pen > 0x7FFF) return;
    GraphicsState& gs = sink->gs;
    if ((gs.validBits & GSV_PEN) && gs.pen == pen) return;
    EnsureHPGL(sink);
    EndPolyLineMode(sink);
    if (sink->IsColor())
        WriteFormatted(sink, "SP%d", pen);
    else
        Text(sink, pen != 0 ? "SP1" : "SP0");
    gs.pen = static_cast<SHORT>(pen);
    gs.validBits |= GSV_PEN;
}

// A colour device gets the colour as a palette entry of the pen. A monochrome device ignores the
// requested pen number: white selects pen 0, black selects pen 1, and other colours select pen 1
// with a gray pattern as its fill.
BOOL SetHPGLPenColor(OutputSink* sink, LONG pen, DWORD color, LONG) {
    if (!sink || pen < 0) return FALSE;
    GraphicsState& gs = sink->gs;
    enum { Plain, Gray, Colour } method;
    if (sink->IsColor()) {
        method = Colour;
    } else if ((color & COLOR_MASK) == WHITE) {
        pen = 0;
        method = Plain;
    } else if ((color & COLOR_MASK) == BLACK) {
        pen = 1;
        method = Plain;
    } else {
        pen = 1;
        method = Gray;
    }
    // Keeps the index inside the three penColor entries used here, 0 to 2. It must come before the
    // cache test, which reads penColor[pen].
    if (pen > 2) pen = 0;

    const DWORD both = GSV_PEN_COLOR | GSV_PEN;
    if ((gs.validBits & both) == both && gs.pen == pen && gs.penColor[pen] == color) return TRUE;

    gs.penColor[pen] = color;
    gs.validBits |= GSV_PEN_COLOR;
    EnsureHPGL(sink);
    EndPolyLineMode(sink);

    if (method == Colour) {
        // The low byte of the colour is red, so 0x0000FF on pen 1 becomes "PC1,255,0,0SP1". The
        // pen is selected in the same string, which is why the pen cache can be set below.
        WriteFormatted(sink, "PC%d,%d,%d,%dSP%d", pen, static_cast<int>(color & 0xFF),
                       static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF), pen);
    } else if (method == Gray) {
        GrayBrush* brush = CreateGrayBrush(sink, GrayLevelOf(sink, color));
        if (brush) {
            PCLWritePattern(sink, brush);  // leaves HP-GL/2 for PCL
            DestroyGrayBrush(brush);
            EnsureHPGL(sink);
            Text(sink, "SP1");
            SetHPGLFillType(sink, 222, 2);
            // Entering PCL for the pattern may have dropped cached bits, hence the fresh SP1 and
            // fill above. With this bit cleared, asking for the same gray again takes the whole
            // path instead of returning early.
            gs.validBits &= ~GSV_PEN_COLOR;
        } else {
            // Without a gray pattern the pen prints black, so that the pen
            // the cache names is also the pen the printer has selected.
            Text(sink, "SP1");
            SetHPGLFillType(sink, 1, 1);
        }
        gs.validBits &= ~GSV_FORE_COLOR;
    } else {
        Text(sink, pen == 0 ? "SP0" : "SP1");
        SetHPGLFillType(sink, 1, 1);
    }
    gs.pen = static_cast<SHORT>(pen);
    gs.validBits |= GSV_PEN;
    return TRUE;
}

void SetHPGLPenWidth(OutputSink* sink, LONG widthDots) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    const LONG dpi = Dpi(sink);
    // The cache holds the width after N-up scaling, in micrometres, so the same dot width is
    // written again when the scale changes it.
    const LONG m = ScaleNupWd(sink, DotsToMicrons(widthDots, dpi));
    if ((gs.validBits & GSV_PEN_WIDTH) && gs.penWidth == m) return;
    gs.penWidth = m;
    EnsureHPGL(sink);
    // PW takes millimetres, and the formats below need a fixed number of digits. Without N-up
    // scaling, 1 dot at 300 dpi is 84 micrometres and gives "PW.084", while 12 dots are 1016 and
    // give "PW1.016". One dot at 600 dpi is 42 and becomes "PW0", as do values up to 9, which
    // ".0%d" would misstate tenfold.
    if ((m < 100 && dpi == 600) || m <= 9)
        Text(sink, "PW0");
    else if (m < 100)
        WriteFormatted(sink, "PW.0%d", m);
    else if (m >= 1000)
        WriteFormatted(sink, "PW%d.%03d", m / 1000, m % 1000);
    else
        WriteFormatted(sink, "PW.%d", m);
    gs.validBits |= GSV_PEN_WIDTH;
}

void SetHPGLPenStyle(OutputSink* sink, LONG style) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    // Only the style is compared. A changed styleUnit or lineAttrFlags under the same style writes
    // nothing unless GSV_LINE_TYPE has been cleared.
    if ((gs.validBits & GSV_LINE_TYPE) && gs.lineType == style) return;
    if (style != 0 && style != 7) return;  // no other line type exists here
    EnsureHPGL(sink);
    EndPolyLineMode(sink);
    if (style == 0) {
        Text(sink, "LT;");
    } else if (gs.lineAttrFlags & 1) {
        // Geometric line: the style unit is a length in dots.
        const LONG m = ScaleNupWd(sink, DotsToMicrons(gs.styleUnit, Dpi(sink)));
        // The last LT parameter chooses the unit of the pattern length: 1 means millimetres, 0 a
        // percentage. Lengths up to 9 micrometres use the percentage form, because ".0%d" needs
        // two digits.
        if (m <= 9)
            Text(sink, "LT8,10,0");
        else if (m < 100)
            WriteFormatted(sink, "LT8,.0%d,1", m);
        else if (m >= 1000)
            WriteFormatted(sink, "LT8,%d.%03d,1", m / 1000, m % 1000);
        else
            WriteFormatted(sink, "LT8,.%d,1", m);
    } else {
        const LONG u = gs.styleUnit;
        // The unit is halved, but 1 is passed unchanged because integer division would turn it
        // into 0; 5 becomes 2.
        WriteFormatted(sink, "LT8,%d,1", u < 2 ? u : u / 2);
    }
    gs.lineType = style;
    gs.validBits |= GSV_LINE_TYPE;
}

void SetHPGLFillType(OutputSink* sink, LONG type, LONG parameter) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    const BYTE t = static_cast<BYTE>(type);
    const BYTE p = static_cast<BYTE>(parameter);
    // Types 22 and 222 both write FT22 but are cached as different types, so changing between a
    // brush pattern and the gray pen pattern is sent again.
    if ((gs.validBits & GSV_FILL_TYPE) && gs.fillType == t && gs.fillParam == p) return;
    if (type != 1 && type != 21 && type != 22 && type != 222) return;  // no such fill
    EnsureHPGL(sink);
    if (type == 1) {
        Text(sink, "FT");
        // SV without parameters returns vectors to solid, undoing a screened pen on a monochrome
        // device.
        if (!sink->IsColor()) Text(sink, "SV");
    } else if (type == 21) {
        WriteFormatted(sink, "FT21,%d", parameter);
    } else {
        WriteFormatted(sink, "FT22,%d", parameter);
    }
    gs.fillType = t;
    gs.fillParam = p;
    gs.validBits |= GSV_FILL_TYPE;
}

void SetLogicalOperator(OutputSink* sink, BYTE mode, LONG rop, BOOL isRop2) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    // The mode changes before the range and cache tests, so the sink is in the requested mode even
    // when no operator is written.
    if (gs.outputMode != mode) SetOutputMode(sink, mode);
    if (isRop2) {
        if (rop < 0 || rop > 16) return;
        rop = Rop2ToLogicalOp[rop];
    }
    if ((gs.validBits & GSV_LOGICAL_OP) && gs.logicalOp == rop) return;
    WriteLogicalOp(sink, mode, rop);
    gs.logicalOp = static_cast<BYTE>(rop);
    gs.validBits |= GSV_LOGICAL_OP;
}

void SetPDLForeColor(OutputSink* sink, DWORD color) {
    if (!sink) return;
    GraphicsState& gs = sink->gs;
    const bool colour = sink->IsColor();
    const DWORD cached = colour ? color : (color & COLOR_MASK);
    if ((gs.validBits & GSV_FORE_COLOR) && gs.foreColor == cached) return;
    EnsurePCL(sink);
    // PCL pattern numbers: 0 is solid in the foreground colour, 1 is white and 4 is the downloaded
    // user pattern. A gray for which no brush can be made keeps 0 and prints black.
    LONG pattern = 0;
    if (colour) {
        WriteColorIndex(sink, static_cast<BYTE>(color & 0xFF), static_cast<BYTE>((color >> 8) & 0xFF),
                        static_cast<BYTE>((color >> 16) & 0xFF));
    } else if (cached == WHITE) {
        pattern = 1;
    } else if (cached != BLACK) {
        if (GrayBrush* brush = CreateGrayBrush(sink, GrayLevelOf(sink, color))) {
            PCLWritePattern(sink, brush);
            DestroyGrayBrush(brush);
            pattern = 4;
        }
    }
    WriteSelectPattern(sink, pattern);
    gs.foreColor = cached;
    gs.validBits |= GSV_FORE_COLOR;
}

BOOL ColorPCLSetPatternAndColor(OutputSink* sink, BRUSHOBJ* brush) {
    if (!sink || !brush) return FALSE;
    DWORD color;
    LONG style;
    RealizedBrush* rb;
    if (!BrushColorAndStyle(brush, &color, &style, &rb)) return FALSE;
    const bool hatch = style >= 0 && style <= 5;
    if (hatch) {
        SetHPGLFillType(sink, 21, kHatchFill[style]);
    } else if (style == BRUSHSTYLE_SOLID) {
        SetHPGLFillType(sink, 1, 1);
    } else {
        DWORD fg = BLACK, bg = WHITE;
        PCLNTWritePattern(sink, rb, &fg, &bg);
        // The pattern download belongs to PCL, so HP-GL/2 has to be current again before the fill
        // that refers to pattern 1.
        EnsureHPGL(sink);
        SetHPGLFillType(sink, 22, 1);
        sink->gs.validBits &= ~GSV_FORE_COLOR;
        return TRUE;
    }
    SetHPGLPenColor(sink, 1, color);
    return TRUE;
}

BOOL MonoPCLSetPatternAndColor(OutputSink* sink, BRUSHOBJ* brush) {
    if (!sink || !brush) return FALSE;
    DWORD color;
    LONG style;
    RealizedBrush* rb;
    if (!BrushColorAndStyle(brush, &color, &style, &rb)) {
        // Unlike the colour version, a brush without usable data is not an error here: it fills
        // with white, which selects pen 0.
        color = WHITE;
        style = BRUSHSTYLE_SOLID;
    }
    if (style >= 0 && style <= 5) {
        SetHPGLFillType(sink, 21, kHatchFill[style]);
        SetHPGLPen(sink, 1);
    } else if (style == BRUSHSTYLE_SOLID) {
        SetHPGLPenColor(sink, 1, color);
    } else {
        DWORD fg = BLACK, bg = WHITE;
        PCLNTWritePattern(sink, rb, &fg, &bg);
        EnsureHPGL(sink);
        SetHPGLFillType(sink, 22, 1);
        sink->gs.validBits &= ~(GSV_FORE_COLOR | GSV_PEN_COLOR);
    }
    return TRUE;
}

BOOL PCLSetPatternAndColor(OutputSink* sink, BRUSHOBJ* brush) {
    if (!sink) return FALSE;
    return sink->IsColor() ? ColorPCLSetPatternAndColor(sink, brush) : MonoPCLSetPatternAndColor(sink, brush);
}

BOOL PrepHPGLFill(OutputSink* sink, DWORD mix, LONG, BRUSHOBJ* brush, BOOL isRop2) {
    if (!sink) return FALSE;
    // This may switch to PCL, so it has to come before HP-GL/2 is entered; the other order would
    // leave the operator and fill setup starting from PCL.
    SetPDLTransparency(sink, 1, 1);
    EnsureHPGL(sink);
    EndPolyLineMode(sink);
    LONG rop = (mix >> 8) & 0xFF;
    if (isRop2) {
        // Keeps the high byte at 16 or less, the last index of the table read next.
        if (mix > 0x10FF) return FALSE;
        // A GDI mix holds the foreground ROP2 in its low byte and the background one above it.
        // When the background leaves the destination alone, the foreground decides: 0x0B0D has 11
        // on top, which maps to 170, so 13 is used and becomes 240.
        if (Rop2ToLogicalOp[rop] == LOGOP_DEST_UNCHANGED) rop = mix & 0xFF;
    }
    SetLogicalOperator(sink, OUTMODE_HPGL, rop, isRop2);
    return PCLSetPatternAndColor(sink, brush);
}

BOOL PrepHPGLStroke(OutputSink* sink, DWORD mix, LONG, BRUSHOBJ* brush, BOOL isRop2) {
    if (!sink) return FALSE;
    SetPDLTransparency(sink, 1, 1);
    EnsureHPGL(sink);
    EndPolyLineMode(sink);
    SetLogicalOperator(sink, OUTMODE_HPGL, (mix >> 8) & 0xFF, isRop2);
    DWORD color = brush ? brush->iSolidColor : NO_SOLID_COLOR;
    // A patterned or missing brush strokes in mid gray.
    if (color == NO_SOLID_COLOR) color = 0x7F7F7F;
    SetHPGLPenColor(sink, 0, color);
    return TRUE;
}

void ClearHPGLClipping(OutputSink* sink) {
    if (!sink || !(sink->gs.validBits & GSV_CLIP_WINDOW)) return;
    // With this bit set in the PDL word nothing is written, yet the cached window is still
    // forgotten. IW without parameters restores the default window.
    if (!(PdlWord(sink) & 0x4000)) {
        EnsureHPGL(sink);
        Text(sink, "IW;");
    }
    sink->gs.validBits &= ~GSV_CLIP_WINDOW;
}

BOOL WriteComment(OutputSink* sink, const char* text) {
    if (!sink || sink->commentLevel == 0) return TRUE;
    if (!text || !sink->commandBuffer) return FALSE;
    const size_t n = std::strlen(text);
    // The four extra characters are C, O and the two quotes. No terminator is stored, as Write
    // gets the length.
    if (n + 4 > static_cast<size_t>(COMMAND_BUFFER_SIZE)) return FALSE;
    SetOutputMode(sink, OUTMODE_HPGL);
    char* out = sink->commandBuffer;
    out[0] = 'C';
    out[1] = 'O';
    out[2] = '"';
    // A double quote would end the comment string early, so it becomes an apostrophe.
    for (size_t i = 0; i < n; ++i) out[3 + i] = text[i] == '"' ? '\'' : text[i];
    out[3 + n] = '"';
    return sink->Write(out, static_cast<LONG>(n + 4));
}

BOOL PCLWritePatternBits(OutputSink* sink, const GrayBrushCell* bits, LONG encoding) {
    if (!sink || !bits || encoding != 1 || !bits->bmBits) return FALSE;
    const LONG width = bits->bmWidth & 0xFFFF;
    const LONG rows = bits->bmHeight & 0xFFFF;
    const LONG rowBytes = (width + 7) / 8;
    // The stride may exceed the packed row but not fall short of it, or the copy would run into
    // the next row. A width of 10 needs 2 bytes; with a stride of 4, the other 2 are skipped.
    if (rowBytes > bits->bmWidthBytes || bits->bmWidthBytes <= 0) return FALSE;
    if (!sink->commandBuffer) return FALSE;
    // Rows are gathered in the command buffer and written a buffer at a
    // time.
    char* buf = sink->commandBuffer;
    LONG used = 0;
    size_t offset = 0;
    for (LONG r = 0; r < rows; ++r) {
        const BYTE* row = bits->bmBits + offset;
        LONG left = rowBytes;
        while (left > 0) {
            const LONG take = left < COMMAND_BUFFER_SIZE - used ? left : COMMAND_BUFFER_SIZE - used;
            std::memcpy(buf + used, row + (rowBytes - left), static_cast<size_t>(take));
            used += take;
            left -= take;
            // A row may be split across two writes. Flushing as soon as the buffer is full keeps
            // take above zero in the next pass, so the loop always advances.
            if (used == COMMAND_BUFFER_SIZE) {
                if (!sink->Write(buf, used)) return FALSE;
                used = 0;
            }
        }
        offset += static_cast<size_t>(bits->bmWidthBytes);
    }
    if (used > 0 && !sink->Write(buf, used)) return FALSE;
    return TRUE;
}

BOOL PCLWritePattern(OutputSink* sink, const GrayBrush* brush) {
    if (!sink || !brush || brush->type != GRAYBRUSH_TYPE) return FALSE;
    GraphicsState& gs = sink->gs;
    // The gray level serves as the pattern's identity. Level 0 never matches, because 0 in the
    // cache means no pattern, so it is downloaded each time.
    if (gs.lastPatternId != 0 && gs.lastPatternId == brush->level) return TRUE;
    auto* cell = static_cast<GrayBrushCell*>(GlobalLock(brush->hCell));
    if (!cell) return FALSE;
    BOOL ok = FALSE;
    const LONG width = cell->bmWidth & 0xFFFF;
    const LONG height = cell->bmHeight & 0xFFFF;
    const LONG rowBytes = (width + 7) / 8;
    if (cell->bmBits && rowBytes <= cell->bmWidthBytes) {
        // Format 0 (no resolution) for a PCL 5 monochrome device, else
        // format 20 with the resolution.
        const bool withRes = (PdlWord(sink) & ~0x4000) != 1;
        const BYTE header[8] = {static_cast<BYTE>(withRes ? 20 : 0),
                                0,
                                1,
                                0,
                                static_cast<BYTE>(height >> 8),
                                static_cast<BYTE>(height & 0xFF),
                                static_cast<BYTE>(width >> 8),
                                static_cast<BYTE>(width & 0xFF)};
        const WORD dpi = static_cast<WORD>(sink->devmode ? sink->devmode->dm.dmPrintQuality : 0);
        const BYTE res[4] = {static_cast<BYTE>(dpi >> 8), static_cast<BYTE>(dpi & 0xFF),
                             static_cast<BYTE>(dpi >> 8), static_cast<BYTE>(dpi & 0xFF)};
        // Must equal the bytes that follow the command, or the printer would read pattern data as
        // commands. A 16 x 16 cell with resolution gives 16 * 2 + 8 + 4 = 44.
        const LONG count = height * rowBytes + 8 + (withRes ? 4 : 0);
        EnsurePCL(sink);
        GrayBrushCell rowsToSend = *cell;
        rowsToSend.bmHeight = height;
        if (WritePattern2Data(sink, count, header, withRes ? res : nullptr) &&
            PCLWritePatternBits(sink, &rowsToSend, 1)) {
            // Recorded only after header and rows were both written, so a failed download is tried
            // again. Both outcomes still reach the unlock below.
            gs.lastPatternId = brush->level;
            ok = TRUE;
        }
    }
    GlobalUnlock(brush->hCell);
    return ok;
}

LONG GrayLevelOf(const OutputSink* sink, DWORD color) {
    const unsigned r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // The transfer tables are used only when all three exist; their entries are summed, so the
    // weighting must already be in them.
    if (sink && sink->xfer[0] && sink->xfer[1] && sink->xfer[2])
        return sink->xfer[0][r] + sink->xfer[1][g] + sink->xfer[2][b];
    // Each weighted part is rounded before the sum. White gives 77 + 150 + 28 = 255, and 128 in
    // all three channels gives 38 + 76 + 14 = 128.
    return static_cast<LONG>(std::floor(r * 0.3001 + 0.5) + std::floor(g * 0.59001 + 0.5) +
                             std::floor(b * 0.11 + 0.5));
}
