// Graphics-state setters: the renderers set the language mode, pens, pen
// colours, widths, line types, fills, logical operations, the PCL
// foreground and patterns through these, which compare the wanted value with
// the sink's graphics-state cache and write a command only when it changes.
// They also turn GDI colours into what the device can do: pen colours on
// colour devices; pen 0 (white), pen 1 (black) or a downloaded gray pattern
// on monochrome devices.
//
// Colours are GDI colour values: red in bits 0-7, green 8-15, blue 16-23.
#pragma once

#include "graphics/pcl/brush.h"
#include "records/sink.h"
#include "vnplat/gdi.h"
#include "vnplat/types.h"

// ROP2 (0-16) to PCL / HP-GL/2 logical operation.
extern const BYTE Rop2ToLogicalOp[17];

// Mode OUTMODE_PCL: keeps only the valid bits GSV_KEPT_IN_PCL and writes
// "\x1b%0A"; OUTMODE_HPGL writes "\x1b%0B"; any other mode writes nothing.
// The output mode becomes mode in every case. Writes even when the mode is
// already current: callers test the output mode first.
void SetOutputMode(OutputSink* sink, BYTE mode);
// Hook before pen changes; nothing to close in this driver.
void EndPolyLineMode(OutputSink* sink);

// Selects a pen ("SP%d"; monochrome "SP0" for pen 0, "SP1" for any other).
// A pen outside 0..32767 is refused.
void SetHPGLPen(OutputSink* sink, LONG pen);
// Sets the colour of a pen and selects it. A negative pen is refused
// (FALSE, nothing written); a pen above 2 is pen 0.
BOOL SetHPGLPenColor(OutputSink* sink, LONG pen, DWORD color, LONG unused = 0);
// Pen width in device dots, written in millimetres.
void SetHPGLPenWidth(OutputSink* sink, LONG widthDots);
// Line type: 0 solid, 7 the user style defined by the path code; other
// values change nothing.
void SetHPGLPenStyle(OutputSink* sink, LONG style);
// Fill type: 1 solid, 21 hatch, 22 and 222 user pattern (the two are cached
// apart); other types change nothing.
void SetHPGLFillType(OutputSink* sink, LONG type, LONG parameter);
// Logical operation in mode (OUTMODE_PCL or OUTMODE_HPGL); with isRop2 the
// rop is a ROP2 translated through Rop2ToLogicalOp (above 16: no change).
void SetLogicalOperator(OutputSink* sink, BYTE mode, LONG rop, BOOL isRop2);
// PCL foreground colour for raster and text.
void SetPDLForeColor(OutputSink* sink, DWORD color);
// Fill pattern and colour of a brush; FALSE for a null brush, and on a
// colour device for a non-solid brush without realized data.
BOOL PCLSetPatternAndColor(OutputSink* sink, BRUSHOBJ* brush);
BOOL ColorPCLSetPatternAndColor(OutputSink* sink, BRUSHOBJ* brush);
BOOL MonoPCLSetPatternAndColor(OutputSink* sink, BRUSHOBJ* brush);
// Prepares an HP-GL/2 fill: transparency, logical operation from bits 8-15
// of the mix (with isRop2 a mix above 0x10FF is refused), pattern and
// colour. FALSE when the fill cannot be prepared.
BOOL PrepHPGLFill(OutputSink* sink, DWORD mix, LONG unused, BRUSHOBJ* brush, BOOL isRop2);
// Prepares an HP-GL/2 stroke: transparency, logical operation, pen 0 in the
// brush's solid colour (0x7F7F7F for a brush without one). TRUE.
BOOL PrepHPGLStroke(OutputSink* sink, DWORD mix, LONG unused, BRUSHOBJ* brush, BOOL isRop2);
// Removes an HP-GL/2 clip window ("IW;") when one is in force.
void ClearHPGLClipping(OutputSink* sink);
// HP-GL/2 comment CO"text" when the sink's comment level is non-zero.
// Double quotes inside the text are written as single quotes so that the
// comment cannot end early. TRUE when there is nothing to write; FALSE for a
// missing text or one that does not fit the command buffer (nothing written).
BOOL WriteComment(OutputSink* sink, const char* text);
// Downloads a gray brush as PCL user pattern 2 unless it is the last
// downloaded pattern. FALSE unless the brush is a gray brush and its cell
// can be read.
BOOL PCLWritePattern(OutputSink* sink, const GrayBrush* brush);
// Writes the rows of a gray brush cell, (width + 7) / 8 bytes each. Only
// encoding 1 (one bit per pixel) exists; FALSE for any other or for a cell
// whose rows are shorter than its width needs.
BOOL PCLWritePatternBits(OutputSink* sink, const GrayBrushCell* bits, LONG encoding);

// Gray level of a colour on a monochrome device: the sum of the three gray
// transfer tables, or the default luminance weights without tables.
LONG GrayLevelOf(const OutputSink* sink, DWORD color);
