// HP-GL/2 label commands and the PCL transparent byte.
#include "graphics/text/labelcmds.h"

#include <cstdio>

namespace {

BOOL Send(OutputSink* sink, const char* text, int length) {
    if (sink == nullptr || length < 0) return FALSE;
    return sink->Write(text, length);
}

template <typename... Args>
BOOL Formatted(OutputSink* sink, const char* format, Args... args) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof(buf), format, args...);
    if (n < 0 || n >= static_cast<int>(sizeof(buf))) return FALSE;
    return Send(sink, buf, n);
}

}  // namespace

BOOL WriteScalableOrBitmapFonts(OutputSink* sink) { return Send(sink, "SB", 2); }
BOOL WriteLabelDirection(OutputSink* sink, LONG x, LONG y) { return Formatted(sink, "DI%d,%d", x, y); }
BOOL WriteDefaultLabelDirection(OutputSink* sink) { return Send(sink, "DI;", 3); }
BOOL WriteCharacterSize(OutputSink* sink, LONG width, LONG height) {
    return Formatted(sink, "SI%d.%02d,%d.%02d", width / 100, width % 100, height / 100, height % 100);
}
BOOL WriteDefaultCharacterSize(OutputSink* sink) { return Send(sink, "SI;", 3); }
BOOL WriteHPGLFontID(OutputSink* sink, LONG id) { return Formatted(sink, "FI%d", id); }
BOOL WriteHPGLSymbolSet(OutputSink* sink, LONG value) { return Formatted(sink, "SD1,%d", value); }
BOOL WriteLabelTerminator(OutputSink* sink, BYTE terminator, LONG mode) {
    return Formatted(sink, "DT%c,%d", static_cast<char>(terminator), mode);
}
BOOL WriteTransparentData(OutputSink* sink, BOOL on) { return Send(sink, on ? "TD1" : "TD0", 3); }
BOOL WriteLabelByte(OutputSink* sink, BYTE byte) {
    const char text[5] = {'L', 'B', static_cast<char>(byte), static_cast<char>(LABEL_ETX), ';'};
    return Send(sink, text, 5);
}
BOOL WriteLabelTerminatorOnly(OutputSink* sink) {
    const char text[4] = {'L', 'B', static_cast<char>(LABEL_ETX), ';'};
    return Send(sink, text, 4);
}
BOOL WriteTransparentByte(OutputSink* sink, BYTE byte) {
    const char text[6] = {'\x1b', '&', 'p', '1', 'X', static_cast<char>(byte)};
    return Send(sink, text, 6);
}
BOOL WriteFillPolygonNonZero(OutputSink* sink) { return Send(sink, "FP1", 3); }
