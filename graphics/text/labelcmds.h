// The HP-GL/2 label commands of text output. Each writes exactly its
// command through the sink and returns the write's result.
#pragma once

#include "records/sink.h"
#include "vnplat/types.h"

constexpr BYTE LABEL_ETX = 3;

BOOL WriteScalableOrBitmapFonts(OutputSink* sink);           // "SB"
BOOL WriteLabelDirection(OutputSink* sink, LONG x, LONG y);   // "DI%d,%d"
BOOL WriteDefaultLabelDirection(OutputSink* sink);            // "DI;"
// "SI%d.%02d,%d.%02d": character width and height in hundredths of a cm.
BOOL WriteCharacterSize(OutputSink* sink, LONG width, LONG height);
BOOL WriteDefaultCharacterSize(OutputSink* sink);             // "SI;"
BOOL WriteHPGLFontID(OutputSink* sink, LONG id);              // "FI%d"
BOOL WriteHPGLSymbolSet(OutputSink* sink, LONG value);        // "SD1,%d"
// "LB", the byte, the ETX terminator and ";".
BOOL WriteLabelByte(OutputSink* sink, BYTE byte);
BOOL WriteFillPolygonNonZero(OutputSink* sink);               // "FP1"
