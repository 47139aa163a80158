// The HP-GL/2 label commands of text output, and the PCL transparent-data
// prefix of a single character byte. Each writes exactly its command
// through the sink and returns the write's result.
#pragma once

#include "graphics/pcl/sink.h"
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
// "DT%c,%d": the label terminator and whether it is printed (0) or not (1).
BOOL WriteLabelTerminator(OutputSink* sink, BYTE terminator, LONG mode);
BOOL WriteTransparentData(OutputSink* sink, BOOL on);         // "TD1" / "TD0"
// "LB", the byte, the ETX terminator and ";".
BOOL WriteLabelByte(OutputSink* sink, BYTE byte);
// "LB" then the ETX terminator and ";" (the terminator is the text).
BOOL WriteLabelTerminatorOnly(OutputSink* sink);
BOOL WriteTransparentByte(OutputSink* sink, BYTE byte);       // "\x1b&p1X" and the byte
BOOL WriteFillPolygonNonZero(OutputSink* sink);               // "FP1"
